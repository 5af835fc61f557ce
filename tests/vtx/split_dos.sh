#!/bin/bash
# A split set used from a real DOS program: vtx pack --split packs the sample
# files and pieces of them, and for two files -- one inside a merged section,
# one in a section of its own where the set has one -- a .COM built with the
# set's NASM include file finds the file's archive, loads it, unpacks the
# section with unpack16 and writes the file, which must equal its original.
#
# usage: split_dos.sh WORKDIR DOSBOX NASM VTX DEPACK_SRC EXAMPLES
set -u
work=$1 dosbox=$2 nasm=$3 vtx=$4 src=$5 examples=$6
here=$(cd "$(dirname "$0")" && pwd)
dos=$here/../depack/dos
rm -rf "$work"
mkdir -p "$work/c" "$work/home"
cd "$work/c" || exit 2

cp "$examples/font8x8.fnt" "$examples/game.pal" "$examples/title.pic" "$examples/intro.txt" .
for i in 0 1 2 3; do dd if=title.pic of=spr$i.spr bs=500 skip=$((2 + 5 * i)) count=3 status=none; done
for i in 0 1; do dd if=intro.txt of=msg$i.txt bs=100 skip=$((2 * i)) count=4 status=none; done
"$vtx" pack --split font8x8.fnt game.pal title.pic intro.txt spr*.spr msg*.txt -o SET#.VTX -i SET.INC \
    --manifest SET.JSON -q || exit 2

# Two files: the first at a nonzero offset of a merged section, and the first
# at a nonzero section index; each as "name label" from the include file.
picks=$(python3 - <<'PY'
import json, re
files = json.load(open("SET.JSON"))["files"]
labels = [m.group(1) for m in re.finditer(r"^(\S+) +EQU +\d+ +; section of file", open("SET.INC").read(), re.M)]
merged = [i for i, f in enumerate(files) if f["offset"] > 0]
own = [i for i, f in enumerate(files) if f["section"] > 0]
for i in dict.fromkeys((merged or [0])[:1] + (own or [len(files) - 1])[:1]):
    print(files[i]["file"], labels[i])
PY
) || exit 2

passed=0 failed=0 n=0 commands=()
while read -r name label; do
    "$nasm" -f bin -I"$src/x86_16/" -I"$dos/" -PSET.INC -DARC="${label}_ARC" -DSEC="$label" \
        -DOFS="${label}_OFS" -DLEN="${label}_LEN" -DOUTNAME="'OUT$n.BIN'" -o "FIND$n.COM" "$here/split_find.asm" || exit 2
    commands+=("FIND$n")
    expected[$n]=$name
    n=$((n + 1))
done <<<"$picks"

printf '%s\r\n' "${commands[@]}" >RUN.BAT
HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 60 "$dosbox" \
    -conf "$dos/dosbox.conf" -c "mount c $work/c" -c "c:" -c "call RUN.BAT" -c "exit" \
    </dev/null >"$work/dosbox.log" 2>&1 || { echo "DOSBox failed"; tail -5 "$work/dosbox.log"; exit 1; }

for ((i = 0; i < n; i++)); do
    if [ -f "OUT$i.BIN" ] && cmp -s "OUT$i.BIN" "${expected[$i]}"; then
        passed=$((passed + 1))
    else
        echo "FAIL: FIND$i did not write ${expected[$i]}"
        failed=$((failed + 1))
    fi
done
echo "$passed passed, $failed failed"
exit $((failed != 0 || passed == 0))
