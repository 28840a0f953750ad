#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs meshport on the bundled samples.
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
echo "demo output in $out"
