#!/usr/bin/env bash
# The installed tree on its own: install into a fresh prefix and import a
# sample with the installed meshport, which finds MESHPORT.arx, the
# solid-body module and the support library in the installed layout.
#   install_test.sh BUILD_DIR SAMPLE.stl PYTHON DXFCHECK
set -euo pipefail
build="$1" sample="$2" python="$3" check="$4"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
cd "$prefix"
for method in faces solid; do
    env -u CADHOST_COMMON_FILES XDG_CONFIG_HOME="$prefix/config" LD_DEBUG=files \
        "$prefix/bin/meshport" import "$sample" --create "$method" -o "$method.dxf" 2>"$method.log"
    grep -q "calling init: $prefix/bin/Common Files/Autodesk Shared/QvAcLib17.dll" "$method.log"
    "$python" "$check" "$method.dxf" >"$method.json"
done
grep -q '"type": "3DFACE"' faces.json
grep -q '"type": "3DSOLID"' solid.json
echo "installed meshport imports"
