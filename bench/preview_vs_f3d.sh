#!/usr/bin/env bash
# meshport preview of a 1M-triangle torus at 800 x 600 in Gouraud shading
# with edges, side by side with f3d rendering the same file to PNG (under a
# virtual X server), and each program's peak memory.
#   bash bench/preview_vs_f3d.sh [BUILDDIR]
# BASELINE=/path/to/an/older/meshport adds that build's preview to the same
# interleaved run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
bin="$build/bin"
for tool in hyperfine f3d xvfb-run; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$bin/tool_genmesh" closed 1000000 "$work/mesh.stl" >/dev/null
ls -l "$work/mesh.stl"

baseline=()
if [ -n "${BASELINE:-}" ]; then
    baseline=(-n "baseline meshport preview (gouraud-edges, 800x600)"
              "'$BASELINE' preview '$work/mesh.stl' -o '$work/baseline.png'")
fi
hyperfine --warmup 1 --runs "${RUNS:-5}" "${baseline[@]}" \
    -n "meshport preview (gouraud-edges, 800x600)" \
    "'$bin/meshport' preview '$work/mesh.stl' -o '$work/meshport.png'" \
    -n "meshport preview --create solid" \
    "'$bin/meshport' preview '$work/mesh.stl' --create solid -o '$work/solid.png'" \
    -n "f3d --output (800x600)" \
    "xvfb-run -a f3d --output='$work/f3d.png' --resolution=800,600 '$work/mesh.stl'"

for run in "meshport:'$bin/meshport' preview '$work/mesh.stl' -o '$work/meshport.png'" \
           "f3d:xvfb-run -a f3d --output='$work/f3d.png' --resolution=800,600 '$work/mesh.stl'"; do
    name="${run%%:*}"
    printf '%s peak memory: ' "$name"
    /usr/bin/time -f '%M kB' bash -c "${run#*:}" 2>&1 >/dev/null | tail -1
done
