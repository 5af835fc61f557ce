#!/usr/bin/env bash
# Runs every benchmark and prints the summary that bench/README.md records.
#
#   bench/run.sh            (from any directory; takes about ten minutes)
#
# Builds the `bench` preset, then measures:
#   1. Google Benchmark (build/bench/bench/engine_bench): the match finder
#      against the plain full search, and the engine, on the synthetic inputs;
#   2. GNU time: CPU time and peak memory of the whole tool (build/bench/vortanix)
#      and of the engine alone (engine_run) on every input, and of xz -9e and
#      zstd -19 on the realistic files, each file its own archive;
#   3. hyperfine: wall and CPU time of the three programs over all realistic files.
# Needs cmake, Google Benchmark, python3, objcopy, xz, zstd, hyperfine, GNU time.
# Raw results go to build/bench/bench-results/.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset bench >/dev/null
cmake --build --preset bench -j2 >/dev/null

build=$root/build/bench
tool=$build/vortanix
engine_run=$build/bench/engine_run
data=$build/bench-data
out=$build/bench-results
rm -rf "$data" "$out"
mkdir -p "$data" "$out"
"$build/bench/make_inputs" "$data/synthetic"
python3 bench/make_corpus.py "$data/corpus" "$root" >"$out/corpus.txt"

echo "== 1. Google Benchmark"
"$build/bench/engine_bench" --benchmark_out="$out/gbench.json" --benchmark_out_format=json

# measure CASE PROGRAM OUTPUT_FILE INPUT_BYTES COMMAND...: one line of
# results.tsv with the input bytes, user and system CPU seconds, wall seconds,
# peak resident KB, exit status and output bytes.
results=$out/results.tsv
printf 'case\tprogram\tinput\tuser\tsys\twall\tpeak_kb\tstatus\toutput\n' >"$results"
measure() {
    local case=$1 program=$2 output=$3 input=$4
    shift 4
    local status=0
    /usr/bin/time -f '%U %S %e %M' -o "$out/time.txt" "$@" >/dev/null 2>"$out/stderr.txt" || status=$?
    read -r user sys wall peak < <(tail -n 1 "$out/time.txt")
    local size=0
    [ -f "$output" ] && size=$(stat -c %s "$output")
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$case" "$program" "$input" \
        "$user" "$sys" "$wall" "$peak" "$status" "$size" >>"$results"
}
bytes() { cat "$@" | wc -c; }

echo "== 2. Whole tool and engine alone (GNU time)"
syn=$data/synthetic
for c in a b c; do
    measure "$c" vortanix "$data/$c.vx" "$(bytes "$syn/$c.bin")" "$tool" "$syn/$c.bin" "-o$data/$c.vx"
    measure "$c" engine "" "$(bytes "$syn/$c.bin")" "$engine_run" "$syn/$c.bin"
done
measure e vortanix "$data/e.vx" "$(bytes "$syn"/e/*.bin)" "$tool" "$syn"/e/*.bin "-o$data/e.vx"
measure e engine "" "$(bytes "$syn"/e/*.bin)" "$engine_run" "$syn"/e/*.bin
for f in "$data"/corpus/*; do
    name=d:$(basename "$f")
    size=$(bytes "$f")
    measure "$name" vortanix "$f.vx" "$size" "$tool" "$f" "-o$f.vx"
    measure "$name" engine "" "$size" "$engine_run" "$f"
    measure "$name" "xz -9e" "$f.xz" "$size" sh -c 'xz -9e -k -c "$1" >"$1.xz"' sh "$f"
    measure "$name" "zstd -19" "$f.zst" "$size" sh -c 'zstd -19 -q -c "$1" >"$1.zst"' sh "$f"
done

echo "== 3. hyperfine over the realistic files"
files=$(find "$data/corpus" -type f ! -name '*.vx' ! -name '*.xz' ! -name '*.zst' | sort | tr '\n' ' ')
hyperfine --warmup 1 --runs 5 --export-json "$out/hyperfine.json" \
    -n vortanix "for f in $files; do $tool \$f -o\$f.vx >/dev/null; done" \
    -n "xz -9e" "for f in $files; do xz -9e -k -c \$f >\$f.xz; done" \
    -n "zstd -19" "for f in $files; do zstd -19 -q -c \$f >\$f.zst; done"

echo
python3 "$root/bench/summarize.py" "$out"
