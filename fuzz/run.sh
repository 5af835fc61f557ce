#!/usr/bin/env bash
# Fuzzes the section decoder with libFuzzer under AddressSanitizer and UBSan.
#   fuzz/run.sh [seconds]      (default 60)
# Builds with clang into build/fuzz; new inputs go to a scratch copy of the
# corpus, crashes to build/fuzz/crashes/. Add a crash to fuzz/corpus/decoder
# once fixed, so that every build replays it.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer -g -O1"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DVORTANIX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" --target decoder_fuzzer -j2 >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$root"/fuzz/corpus/decoder/* "$scratch"/
mkdir -p "$build/crashes"
"$build/fuzz/decoder_fuzzer" "$scratch" -max_total_time="$seconds" -max_len=2048 \
    -artifact_prefix="$build/crashes/" -print_final_stats=1
