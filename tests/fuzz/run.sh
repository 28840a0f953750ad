#!/bin/sh
# Runs the fuzz targets of a built fuzz tree side by side, each for SECONDS (default 60),
# from copies of the seed corpora; builds nothing. Exits non-zero when a target finds a
# fault. Each target is one process, so they share the machine's cores without slowing
# each other down.
#   tests/fuzz/run.sh BUILD_DIR [SECONDS]      e.g. tests/fuzz/run.sh build-fuzz 120
#   tests/fuzz/run.sh SECONDS                  (BUILD_DIR defaults to build-fuzz)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
case "${1:-}" in
'' | *[!0-9]*) build=${1:-$here/../../build-fuzz}; seconds=${2:-60} ;;
*) build=$here/../../build-fuzz; seconds=$1 ;;
esac
# target:corpus
targets="readstl:stl readobj:obj hive:hive dxftext:dxftext"
work=$(mktemp -d /tmp/meshport-fuzz-XXXXXX)
for entry in $targets; do
    exe=$build/bin/fuzz_${entry%%:*}
    if [ ! -x "$exe" ]; then
        echo "run.sh: $exe not built (cmake --preset fuzz && cmake --build --preset fuzz)" >&2
        exit 2
    fi
done
echo "== ${targets} for ${seconds}s each, side by side"
pids=""
for entry in $targets; do
    target=${entry%%:*}
    corpus=${entry#*:}
    mkdir -p "$work/$target"
    cp "$here/corpus_$corpus"/* "$work/$target/"
    "$build/bin/fuzz_$target" -max_total_time="$seconds" -max_len=16384 -timeout=20 \
        -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/$target-" \
        "$work/$target" >"$work/$target.log" 2>&1 &
    pids="$pids $!:$target"
done
status=0
for entry in $pids; do
    target=${entry#*:}
    if wait "${entry%%:*}"; then
        echo "== fuzz_$target"
        grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units)' "$work/$target.log" || true
    else
        tail -n 60 "$work/$target.log" >&2
        echo "run.sh: fuzz_$target failed; inputs kept in $work" >&2
        status=1
    fi
done
[ "$status" -eq 0 ] && rm -rf "$work"
exit "$status"
