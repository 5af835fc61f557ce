#!/usr/bin/env bash
# Checks what a user gets: `cmake --install` into a temporary prefix, the
# .tar.gz and the .deb that CPack makes, and the manual pages.
#
#   scripts/check-packages.sh [BUILD]       (default build/release, already built)
#
# Each installed vortanix packs the examples and must give the archive the
# build tree's vortanix gives. The .deb is installed with apt and removed with
# dpkg only when this runs as root (as in CI); otherwise that part is skipped
# with a message.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
examples=(examples/font8x8.fnt examples/game.pal examples/title.pic examples/intro.txt)

"$build/vortanix" "${examples[@]}" -o"$scratch/expected.vtx" >/dev/null

# Packs the examples with the given vortanix and compares the archive.
check_program() {
    local program=$1 where=$2
    "$program" "${examples[@]}" -v -o"$scratch/got.vtx" -i"$scratch/got.inc" >/dev/null
    cmp "$scratch/expected.vtx" "$scratch/got.vtx"
    echo "ok: $where: $program packs the examples as the build does"
}

# The files every installation must hold, relative to its prefix.
check_tree() {
    local prefix=$1 where=$2
    local expected=(bin/vortanix share/man/man1/vortanix.1 share/doc/vortanix/README.md
                    share/doc/vortanix/LICENSE share/vortanix/depack/README.md share/vortanix/depack/LICENSE
                    share/vortanix/depack/c/vx_unpack.c share/vortanix/depack/c/vx_unpack.h
                    share/vortanix/depack/x86_16/unpack16.asm share/vortanix/depack/x86_32/unpack32.asm
                    share/vortanix/depack/x86_32/unpack32f.asm
                    share/vortanix/depack/bin/unpack16.bin share/vortanix/depack/bin/unpack32.bin
                    share/vortanix/depack/bin/unpack32f.bin share/vortanix/depack/fasm/nasm2fasm.py)
    # The FASM sources, generated with Python whether or not fasm is installed.
    local routine
    for routine in unpack16 unpack16s unpack16f unpack32 unpack32f; do
        expected+=("share/vortanix/depack/fasm/$routine.asm")
    done
    # vtx, where the build has it (its own folder, or beside vortanix).
    if [ -f "$build/vtx/vtx" ] || [ -f "$build/vtx" ]; then
        expected+=(bin/vtx share/man/man1/vtx.1)
    fi
    for file in "${expected[@]}"; do
        [ -f "$prefix/$file" ] || { echo "FAILED: $where lacks $file" >&2; exit 1; }
    done
    echo "ok: $where holds all ${#expected[@]} expected files"
}

# The shipped FASM sources are what the shipped converter makes from the
# shipped NASM sources, and, where fasm is installed here, assemble to the
# shipped NASM binaries byte for byte.
check_fasm() {
    local depack=$1/share/vortanix/depack where=$2 source name
    for source in "$depack"/x86_16/unpack16.asm "$depack"/x86_16/unpack16s.asm "$depack"/x86_16/unpack16f.asm \
                  "$depack"/x86_32/unpack32.asm; do
        name=$(basename "$source" .asm)
        # The same file name: the converter writes it into the source's header.
        mkdir -p "$scratch/fasm"
        python3 "$depack/fasm/nasm2fasm.py" "$source" "$scratch/fasm/$name.asm"
        cmp "$depack/fasm/$name.asm" "$scratch/fasm/$name.asm"
        if command -v fasm >/dev/null; then
            fasm "$depack/fasm/$name.asm" "$scratch/fasm/$name.bin" >/dev/null
            cmp "$depack/bin/$name.bin" "$scratch/fasm/$name.bin"
        fi
    done
    if command -v fasm >/dev/null; then
        echo "ok: $where: the FASM sources are the converter's output and assemble to the NASM binaries"
    else
        echo "ok: $where: the FASM sources are the converter's output (fasm is not installed here to assemble them)"
    fi
}

echo "== manual pages"
for page in "$build"/doc/*.1; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "FAILED: $page: $warnings" >&2; exit 1; }
    grep -q "$(sed -n 's/^project(vortanix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" "$page"
    echo "ok: $(basename "$page") renders without warnings and carries the version"
done

echo "== cmake --install"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
find "$scratch/prefix" -type f | sed "s|^$scratch/prefix/||" | sort
check_tree "$scratch/prefix" "cmake --install"
check_fasm "$scratch/prefix" "cmake --install"
check_program "$scratch/prefix/bin/vortanix" "cmake --install"

echo "== packages"
(cd "$build" && cpack >/dev/null)
tarball=$(ls "$build"/vortanix-*-linux-*.tar.gz)
deb=$(ls "$build"/vortanix_*.deb)
mkdir "$scratch/tar"
tar -xzf "$tarball" -C "$scratch/tar"
check_tree "$scratch/tar"/vortanix-* "$(basename "$tarball")"
check_fasm "$scratch/tar"/vortanix-* "$(basename "$tarball")"
check_program "$scratch/tar"/vortanix-*/bin/vortanix "$(basename "$tarball")"

if [ "$(id -u)" != 0 ]; then
    echo "skipped: installing $(basename "$deb") needs root (apt install, dpkg -r); run this as root to check it"
    exit 0
fi
if dpkg-query -W -f='${Status}' vortanix 2>/dev/null | grep -q "ok installed"; then
    echo "skipped: a vortanix package is installed already; not replacing it"
    exit 0
fi
apt-get install -y --no-install-recommends "$deb" >/dev/null
check_tree /usr "$(basename "$deb") installed"
check_fasm /usr "$(basename "$deb") installed"
check_program /usr/bin/vortanix "$(basename "$deb") installed"
man -w vortanix >/dev/null
installed=$(dpkg -L vortanix)
dpkg -r vortanix >/dev/null
left=()
for path in $installed; do
    # Shared folders such as /usr/share/man stay; nothing of ours may.
    if [ -f "$path" ] || [ -L "$path" ] || { [ -d "$path" ] && [[ $path == */vortanix* ]]; }; then
        left+=("$path")
    fi
done
[ ${#left[@]} -eq 0 ] || { echo "FAILED: dpkg -r left ${left[*]}" >&2; exit 1; }
echo "ok: $(basename "$deb") installs with apt and dpkg -r removes every file"
