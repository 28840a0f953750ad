#!/bin/sh
# Runs both fuzz targets of a built fuzz tree, each for SECONDS (default 60), from copies
# of the seed corpora; builds nothing. Exits non-zero when a target finds a fault.
#   tests/fuzz/run.sh BUILD_DIR [SECONDS]      e.g. tests/fuzz/run.sh build-fuzz 120
#   tests/fuzz/run.sh SECONDS                  (BUILD_DIR defaults to build-fuzz)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
case "${1:-}" in
'' | *[!0-9]*) build=${1:-$here/../../build-fuzz}; seconds=${2:-60} ;;
*) build=$here/../../build-fuzz; seconds=$1 ;;
esac
work=$(mktemp -d /tmp/meshport-fuzz-XXXXXX)
status=0
for target in stl obj; do
    exe=$build/bin/fuzz_read$target
    if [ ! -x "$exe" ]; then
        echo "run.sh: $exe not built (cmake --preset fuzz && cmake --build --preset fuzz)" >&2
        exit 2
    fi
    mkdir -p "$work/$target"
    cp "$here/corpus_$target"/* "$work/$target/"
    echo "== fuzz_read$target for ${seconds}s"
    if ! "$exe" -max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$work/" "$work/$target" 2>"$work/$target.log"; then
        tail -n 60 "$work/$target.log" >&2
        echo "run.sh: fuzz_read$target failed; inputs kept in $work" >&2
        status=1
    else
        grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units)' "$work/$target.log" || true
    fi
done
[ "$status" -eq 0 ] && rm -rf "$work"
exit "$status"
