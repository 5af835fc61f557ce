#!/usr/bin/env bash
# Builds the Windows release zip in one command:
#   scripts/release-win64.sh   ->  build/win64/vortanix-<version>-win64.zip
# holding, in one folder, vortanix.exe and vtx.exe (static x86-64 builds made
# with mingw-w64), README.md, LICENSE and depack/ (the unpackers' sources,
# their assembled binaries and their FASM sources).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j2
(cd build/win64 && cpack -G ZIP >/dev/null)
zip=$(ls build/win64/vortanix-*-win64.zip)
unzip -l "$zip"
echo "release: $zip"
