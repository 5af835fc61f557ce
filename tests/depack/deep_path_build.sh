#!/bin/bash
# Builds the unpackers from a copy of the sources whose folder path is at
# least 200 characters long, as a clone under a long home folder would be.
# The 8086 tools have short name buffers (as86 refuses a source name of more
# than 64 characters), so this catches a build step that hands one of them a
# full path. The C unpacker's 8086 build must come out byte for byte as the
# build tree's own.
#
# usage: deep_path_build.sh CMAKE PROJECT_DIR SCRATCH_DIR EXPECTED_C16_BIN
set -eu
cmake=$1 project=$2 scratch=$3 expected=$4
rm -rf "$scratch"
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT

deep=$(cd "$scratch" && pwd)
while [ ${#deep} -lt 200 ]; do
    deep=$deep/a_rather_long_folder_name
done
src=$deep/vortanix
mkdir -p "$src"
echo "sources in a folder of ${#src} characters: $src"
# The sources only: no build trees, no repository.
tar -C "$project" --exclude=./build --exclude=./.git -cf - . | tar -C "$src" -xf -

"$cmake" -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Debug >"$scratch/configure.log" 2>&1 ||
    { cat "$scratch/configure.log"; exit 1; }
"$cmake" --build "$src/build" --target depack_c16 vx_unpack_asm vx_unpack_link vx_unpack_small vx_unpack_fast \
    vx_unpack_fasm_sources
cmp "$expected" "$src/build/tests/depack/unpack_c16.bin"
echo "ok: the unpackers build from a folder of ${#src} characters; the 8086 C unpacker is the same bytes"
