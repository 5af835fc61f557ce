#!/usr/bin/env bash
# Installs, on Debian 12, every package that building, testing, fuzzing,
# packaging and the Windows cross-build need (with --build, only what building
# the programs needs). Quick when all of them are already there: apt is only
# asked when something is missing.
set -euo pipefail

packages=(
    # build and tests
    cmake make g++ libgtest-dev libbenchmark-dev python3
    # sanitizers and fuzzing
    clang libclang-rt-14-dev
    # the second program's header-only libraries
    libcli11-dev nlohmann-json3-dev
    # unpackers: assemblers, emulator, cost model, DOSBox, 16-bit C
    nasm fasm bcc bin86 elks-libc libunicorn-dev python3-unicorn python3-capstone
    dosbox gcc-multilib g++-multilib xvfb xauth
    # the HTML report in a real browser
    chromium fonts-dejavu-core
    # Windows build and its tests under Wine
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64
    # packaging and manual pages
    zip unzip dpkg-dev file man-db groff-base
    # benchmarks
    hyperfine
)

# --build: only what building the programs needs (the quick start's first
# command), not the tools the tests, packaging and Windows checks use.
if [ "${1:-}" = "--build" ]; then
    packages=(cmake make g++ libcli11-dev nlohmann-json3-dev nasm python3)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
