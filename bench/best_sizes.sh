#!/usr/bin/env bash
# Best mode against the default on the realistic files (bench/make_corpus.py),
# each file its own archive; prints the tables that bench/README.md records.
#
#   bench/best_sizes.sh     (from any directory; takes about a minute)
#
# Needs cmake, python3 and objcopy. Builds only the best_sizes target of the
# `bench` preset (Google Benchmark is still needed to configure it).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset bench >/dev/null
cmake --build --preset bench --target best_sizes -j2 >/dev/null

data=$root/build/bench/best-data
rm -rf "$data"
mkdir -p "$data"
python3 bench/make_corpus.py "$data" "$root" >/dev/null
"$root/build/bench/bench/best_sizes" "$data"/*
