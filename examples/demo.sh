#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs meshport on the bundled samples:
# info, convert, and import into DXF drawings.
#   bash examples/demo.sh            install what is missing, build, run
#   bash examples/demo.sh BUILDDIR   run with an existing build
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if [ $# -ge 1 ]; then
    build="$1"
else
    bash .ci/deps.sh
    cmake --preset default >/dev/null
    cmake --build --preset default -j "$(nproc)"
    build=build
fi
bin="$root/$build/bin"
out="${DEMO_OUT:-$root/$build/demo}"
mkdir -p "$out"

echo "-- meshport info examples/bracket.stl"
"$bin/meshport" info examples/bracket.stl
echo "-- meshport info --json examples/torus.stl"
"$bin/meshport" info examples/torus.stl --json
echo "-- meshport convert examples/bracket.stl $out/bracket.obj"
"$bin/meshport" convert examples/bracket.stl "$out/bracket.obj"
"$bin/meshport" convert "$out/bracket.obj" "$out/bracket-ascii.stl" --ascii
"$bin/meshport" info "$out/bracket-ascii.stl"
echo "-- meshport import: examples/bracket.stl as faces and as a polyface mesh, examples/torus.stl as a solid"
"$bin/meshport" import examples/bracket.stl --create faces -o "$out/bracket-faces.dxf"
"$bin/meshport" import examples/bracket.stl --create polyface -o "$out/bracket-polyface.dxf"
"$bin/meshport" import examples/torus.stl --create solid --ucs-origin 100,0,0 \
    --layer Torus -o "$out/torus-solid.dxf"
echo "demo output in $out"
