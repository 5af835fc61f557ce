#!/usr/bin/env bash
# Fuzzes a target with libFuzzer under AddressSanitizer and UBSan.
#   fuzz/run.sh [seconds] [target]    (default 60 s, target decoder)
# Targets: decoder (the section decoder), vtx_test (what `vtx test' does with
# a file). Builds with clang into build/fuzz; new inputs go to a scratch copy
# of the corpus, crashes to build/fuzz/crashes/. Add a crash to
# fuzz/corpus/<target> once fixed, so that every build replays it.
set -euo pipefail
seconds=${1:-60}
target=${2:-decoder}
# Room for a few real archives and include files in the vtx_test seeds.
max_len=2048
[ "$target" = vtx_test ] && max_len=8192
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer -g -O1"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DVORTANIX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" --target "${target}_fuzzer" -j2 >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$root"/fuzz/corpus/"$target"/* "$scratch"/
mkdir -p "$build/crashes"
"$build/fuzz/${target}_fuzzer" "$scratch" -max_total_time="$seconds" -max_len="$max_len" \
    -artifact_prefix="$build/crashes/" -print_final_stats=1
