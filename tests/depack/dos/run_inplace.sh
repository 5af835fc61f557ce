#!/bin/bash
# In place, end to end in DOSBox: for each of three one-file archives the tool
# writes (a palette, a text followed by already packed bytes, whose margin is
# wide, and 64 KiB of machine code), vtx writes the margins file and a .COM
# built with it loads the archive file so that it ends GAP bytes past the
# output buffer and unpacks it over itself. Each output is compared with its
# original. A second build of the wide-margin client, one byte closer, must
# not give the original back.
#
# usage: run_inplace.sh DOSBOX NASM TOOL VTX DEPACK_SRC REALISTIC_DIR WORKDIR
set -u
dosbox=$1 nasm=$2 tool=$3 vtx=$4 src=$5 realistic=$6 work=$7
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work/c" "$work/home"
cd "$work/c" || exit 2

cp "$realistic/pic_plasma.pal" pal.bin
{ head -c 12000 "$realistic/text_unpack16.asm"; cat "$realistic/REAL3.ARC"; } | head -c 20000 >skew.bin
cp "$realistic/code_nasm.bin" code.bin

build() {  # build NAME FILE LABEL COM DELTA: archive, margins and client
    local name=$1 file=$2 label=$3 com=$4 delta=$5
    "$tool" -o"$name.ARC" -i"$name.INC" "$file" >"$name.LOG" || { cat "$name.LOG"; exit 2; }
    "$vtx" margins "$name.ARC" -i "$name.INC" -o "${name}M.INC" || exit 2
    "$nasm" -f bin -I"$src/x86_16/" -P"$name.INC" -P"${name}M.INC" -DLEN="${label}_LEN" \
        -DGAP="${label}_GAP$delta" -DARCNAME="'$name.ARC'" -DOUTNAME="'$com.OUT'" -o "$com.COM" \
        "$here/inplace.asm" || exit 2
}
build PAL pal.bin PAL.BIN PAL ""
build SKEW skew.bin SKEW.BIN SKEW ""
build SKEW skew.bin SKEW.BIN CLOSER "-1"
build CODE code.bin CODE.BIN CODE ""
gap=$(grep -a "^SKEW.BIN_GAP" SKEWM.INC | awk '{print $3}')
[ "${gap:-0}" -gt 8 ] || { echo "FAIL the skewed file's margin is only ${gap:-?}"; exit 1; }

printf '%s\r\n' PAL SKEW CLOSER CODE >RUN.BAT
HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 60 "$dosbox" \
    -conf "$here/dosbox.conf" -c "mount c $work/c" -c "c:" -c "call RUN.BAT" -c "exit" \
    </dev/null >"$work/dosbox.log" 2>&1
rc=$?
if [ $rc -ne 0 ] || grep -q "^Exit to error" "$work/dosbox.log"; then
    echo "DOSBox failed (exit $rc; 124 = timed out)"
    tail -5 "$work/dosbox.log"
    exit 1
fi

failed=0
for pair in PAL:pal.bin SKEW:skew.bin CODE:code.bin; do
    if cmp -s "${pair%%:*}.OUT" "${pair#*:}"; then echo "ok ${pair#*:} in place, margin $(grep -a "^[A-Z].*_GAP" "${pair%%:*}M.INC" | awk '{print $3}')"
    else failed=1; echo "FAIL ${pair%%:*}.OUT differs from ${pair#*:} or is missing"; fi
done
if [ -e CLOSER.OUT ] && cmp -s CLOSER.OUT skew.bin; then
    failed=1; echo "FAIL one byte closer than its margin, the skewed file still came out right"
else
    echo "ok one byte closer, the skewed file does not come out"
fi
exit $failed
