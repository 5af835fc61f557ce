#!/bin/bash
# End to end in DOSBox: the real-mode and the protected-mode test clients
# (the latter with the 32-bit routine and with the C unpacker) unpack every
# section of archive files -- one written by the tool from the
# sample files, and two from the corpus (one longer than 64 KiB) -- and write
# them out; the README's example program prints a file chosen through the
# tool's include file. Every file is compared with its original.
#
# usage: run_dos.sh DOSBOX NASM TOOL DEPACK_SRC DEPACK_BIN C32_BIN CORPUS EXAMPLES WORKDIR
# (C32_BIN: the C unpacker's flat 32-bit build, run by a third client)
set -u
dosbox=$1 nasm=$2 tool=$3 src=$4 bin=$5 c32=$6 corpus=$7 examples=$8 work=$9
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
"$nasm" -f bin -I"$src/x86_16/" -o UNPALL16.COM "$here/unpall16.asm" || exit 2
"$nasm" -f bin -I"$bin/" -o UNPALL32.COM "$here/unpall32.asm" || exit 2
"$nasm" -f bin -I"$(dirname "$c32")/" -DC_UNPACKER -o UNPALLC.COM "$here/unpall32.asm" || exit 2
"$nasm" -f bin -I"$src/x86_16/" -o EXAMPLE.COM "$src/x86_16/example.asm" || exit 2

# DOSBox drops -c commands past its first ten or so, so the programs run
# from a batch file (CR LF line ends; `call` returns to the next -c).
printf '%s\r\n' "UNPALL16 BIG.ARC" "UNPALL16 MULTI.ARC" "UNPALL16 DATA.ARC" \
    "UNPALL32 BIG.ARC" "UNPALL32 MULTI.ARC" "UNPALL32 DATA.ARC" \
    "UNPALLC BIG.ARC" "UNPALLC MULTI.ARC" "UNPALLC DATA.ARC" \
    "EXAMPLE > EXAMPLE.OUT" >RUN.BAT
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
absent() {
    if [ -e "$1" ]; then failed=$((failed + 1)); echo "FAIL $1 should not exist"; else passed=$((passed + 1)); fi
}
for ext in R16 P32 C32; do
    expect "B000.$ext" "$corpus/big.0"
    expect "B001.$ext" "$corpus/big.1"
    absent "B002.$ext"
    for i in 0 1 2 3 4 5 6; do expect "M00$i.$ext" "$corpus/multi.$i"; done
    absent "M007.$ext"
    expect "D000.$ext" title.bin
    expect "D001.$ext" font.dat
    expect "D002.$ext" game.pal
    expect "D003.$ext" title.pic
    absent "D004.$ext"
done
expect EXAMPLE.OUT title.bin
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
