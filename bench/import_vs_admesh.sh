#!/usr/bin/env bash
# meshport import of a 1M-triangle binary STL (faces, points, lines) side by
# side with admesh writing DXF from the same file, and the start-up of the
# host with MESHPORT loaded.
#   bash bench/import_vs_admesh.sh [BUILDDIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
bin="$build/bin"
for tool in hyperfine admesh; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"

# A binary STL of about a million triangles (the generator of the reader
# benchmarks).
"$bin/tool_genmesh" closed 1000000 "$work/mesh.stl" >/dev/null
ls -l "$work/mesh.stl"

hyperfine --warmup 1 --runs "${RUNS:-5}" --export-markdown "$work/import.md" \
    -n "meshport import --create faces" \
    "'$bin/meshport' import '$work/mesh.stl' --create faces -o '$work/faces.dxf'" \
    -n "meshport import --create points" \
    "'$bin/meshport' import '$work/mesh.stl' --create points -o '$work/points.dxf'" \
    -n "meshport import --create lines" \
    "'$bin/meshport' import '$work/mesh.stl' --create lines -o '$work/lines.dxf'" \
    -n "admesh -c --write-dxf" \
    "admesh -c --write-dxf='$work/admesh.dxf' '$work/mesh.stl'"
cat "$work/import.md"

# Start-up: the host, MESHPORT loaded (its shared modules and menus), the
# drawing, and the unload at exit.
hyperfine --warmup 3 --runs "${RUNS_STARTUP:-30}" -N \
    -n "cadhost --load MESHPORT.arx" "'$bin/cadhost' --load MESHPORT.arx -c QUIT"
