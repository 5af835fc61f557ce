#!/bin/bash
# End to end in DOSBox for the fast 16-bit unpacker: the real-mode client
# UNPALL16F unpacks every section of an archive written by the tool from the
# sample files and of two corpus archives (one longer than 64 KiB), section 0
# through the first entry and the others through the second, and every file
# is compared with its original.
#
# usage: run_fast.sh DOSBOX NASM TOOL DEPACK_SRC CORPUS EXAMPLES WORKDIR
set -u
dosbox=$1 nasm=$2 tool=$3 src=$4 corpus=$5 examples=$6 work=$7
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work/c" "$work/home"
cd "$work/c" || exit 2

cp "$corpus/big.arc" BIG.ARC
cp "$corpus/multi.arc" MULTI.ARC
cp "$examples/intro.txt" title.bin
cp "$examples/font8x8.fnt" font.dat
cp "$examples/game.pal" game.pal
cp "$examples/title.pic" title.pic
"$tool" -oDATA.ARC -iDATA.INC title.bin font.dat game.pal title.pic >tool.log || { cat tool.log; exit 2; }
"$nasm" -f bin -I"$src/x86_16/" -o UNPALL.COM "$here/unpall16f.asm" || exit 2

printf '%s\r\n' "UNPALL BIG.ARC" "UNPALL MULTI.ARC" "UNPALL DATA.ARC" >RUN.BAT
HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 60 "$dosbox" \
    -conf "$here/dosbox.conf" -c "mount c $work/c" -c "c:" -c "call RUN.BAT" -c "exit" \
    </dev/null >"$work/dosbox.log" 2>&1
rc=$?
if [ $rc -ne 0 ] || grep -q "^Exit to error" "$work/dosbox.log"; then
    echo "DOSBox failed (exit $rc; 124 = timed out)"
    tail -5 "$work/dosbox.log"
    exit 1
fi

passed=0 failed=0
expect() {  # expect DOS_FILE ORIGINAL
    if cmp -s "$1" "$2"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL $1 differs from $2 or is missing"; fi
}
for i in 0 1; do expect "B00$i.F16" "$corpus/big.$i"; done
for i in 0 1 2 3 4 5 6; do expect "M00$i.F16" "$corpus/multi.$i"; done
expect D000.F16 title.bin
expect D001.F16 font.dat
expect D002.F16 game.pal
expect D003.F16 title.pic
for extra in B002.F16 M007.F16 D004.F16; do
    [ -e "$extra" ] && { failed=$((failed + 1)); echo "FAIL $extra should not exist"; }
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ] && [ $passed -eq 13 ]
