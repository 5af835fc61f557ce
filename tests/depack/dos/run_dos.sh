#!/bin/bash
# End to end in DOSBox: test clients built for one VARIANT of the unpackers
# run as real DOS programs, and every file they write is compared with its
# original.
#   all      UNPALL16 (the 16-bit unpacker) and the protected-mode client with
#            the 32-bit routines (UNPALL32, UNPALL3F) and with the C unpacker (UNPALLC)
#            unpack every section of an archive the tool writes from the
#            sample files and of two corpus archives (one longer than 64 KiB);
#            the README's example program prints a file chosen through the
#            tool's include file.
#   fast     the same archives through UNPALL16 built for the fast unpacker.
#   small    the same through UNPALL16 built for the small unpacker, which is
#            told how many sections each archive has.
#   inplace  for each of three one-file archives the tool writes (a palette, a
#            text followed by already packed bytes, whose margin is wide, and
#            64 KiB of machine code), vtx writes the margins file and a .COM
#            built with it loads the archive file so that it ends GAP bytes
#            past the output buffer and unpacks it over itself. A second build
#            of the wide-margin client, one byte closer, must not give the
#            original back.
#
# usage: run_dos.sh all        WORKDIR DOSBOX NASM TOOL DEPACK_SRC CORPUS EXAMPLES DEPACK_BIN C32_BIN
#        run_dos.sh fast|small WORKDIR DOSBOX NASM TOOL DEPACK_SRC CORPUS EXAMPLES
#        run_dos.sh inplace    WORKDIR DOSBOX NASM TOOL DEPACK_SRC VTX REALISTIC_DIR
# (C32_BIN: the C unpacker's flat 32-bit build)
set -u
variant=$1 work=$2 dosbox=$3 nasm=$4 tool=$5 src=$6
shift 6
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work/c" "$work/home"
cd "$work/c" || exit 2

asm() {  # asm OUTPUT.COM SOURCE NASM_OPTION...: a client, with the routines' and these includes
    local out=$1 source=$2
    shift 2
    "$nasm" -f bin -I"$src/x86_16/" -I"$here/" "$@" -o "$out" "$source" || exit 2
}

# DOSBox drops -c commands past its first ten or so, so the programs run from a
# batch file (CR LF line ends; `call` returns to the next -c).
run_dosbox() {  # run_dosbox DOS_COMMAND...
    printf '%s\r\n' "$@" >RUN.BAT
    HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 60 "$dosbox" \
        -conf "$here/dosbox.conf" -c "mount c $work/c" -c "c:" -c "call RUN.BAT" -c "exit" \
        </dev/null >"$work/dosbox.log" 2>&1
    local rc=$?
    if [ $rc -ne 0 ] || grep -q "^Exit to error" "$work/dosbox.log"; then
        echo "DOSBox failed (exit $rc; 124 = timed out)"
        tail -5 "$work/dosbox.log"
        exit 1
    fi
}

passed=0 failed=0
pass() { passed=$((passed + 1)); [ $# -eq 0 ] || echo "ok $*"; }
fail() { failed=$((failed + 1)); echo "FAIL $*"; }
expect() {  # expect DOS_FILE ORIGINAL
    if cmp -s "$1" "$2"; then pass; else fail "$1 differs from $2 or is missing"; fi
}
absent() {
    if [ -e "$1" ]; then fail "$1 should not exist"; else pass; fi
}
finish() {
    echo "$passed passed, $failed failed"
    exit $((failed != 0))
}

# The archives of all, fast and small: two from the corpus and DATA.ARC, which
# the tool writes from the sample files.
sample_archives() {  # sample_archives CORPUS EXAMPLES
    cp "$1/big.arc" BIG.ARC
    cp "$1/multi.arc" MULTI.ARC
    cp "$2/intro.txt" title.bin
    cp "$2/font8x8.fnt" font.dat
    cp "$2/game.pal" game.pal
    cp "$2/title.pic" title.pic
    "$tool" -oDATA.ARC -iDATA.INC title.bin font.dat game.pal title.pic >tool.log || { cat tool.log; exit 2; }
}
check_archives() {  # check_archives EXT CORPUS: every section came out, and nothing past the last
    local ext=$1 corpus=$2 i
    for i in 0 1; do expect "B00$i.$ext" "$corpus/big.$i"; done
    absent "B002.$ext"
    for i in 0 1 2 3 4 5 6; do expect "M00$i.$ext" "$corpus/multi.$i"; done
    absent "M007.$ext"
    expect "D000.$ext" title.bin
    expect "D001.$ext" font.dat
    expect "D002.$ext" game.pal
    expect "D003.$ext" title.pic
    absent "D004.$ext"
}

case $variant in
all)
    corpus=$1 examples=$2 bin=$3 c32=$4
    sample_archives "$corpus" "$examples"
    asm UNPALL16.COM "$here/unpall16.asm"
    asm UNPALL32.COM "$here/unpall32.asm" -I"$bin/"
    asm UNPALLC.COM "$here/unpall32.asm" -I"$(dirname "$c32")/" -DC_UNPACKER
    asm UNPALL3F.COM "$here/unpall32.asm" -I"$bin/" -DFAST
    asm EXAMPLE.COM "$src/x86_16/example.asm"
    run_dosbox "UNPALL16 BIG.ARC" "UNPALL16 MULTI.ARC" "UNPALL16 DATA.ARC" \
        "UNPALL32 BIG.ARC" "UNPALL32 MULTI.ARC" "UNPALL32 DATA.ARC" \
        "UNPALLC BIG.ARC" "UNPALLC MULTI.ARC" "UNPALLC DATA.ARC" \
        "UNPALL3F BIG.ARC" "UNPALL3F MULTI.ARC" "UNPALL3F DATA.ARC" \
        "EXAMPLE > EXAMPLE.OUT"
    for ext in R16 P32 C32 F32; do check_archives $ext "$corpus"; done
    expect EXAMPLE.OUT title.bin
    ;;
fast)
    sample_archives "$1" "$2"
    asm UNPALL16.COM "$here/unpall16.asm" -DFAST
    run_dosbox "UNPALL16 BIG.ARC" "UNPALL16 MULTI.ARC" "UNPALL16 DATA.ARC"
    check_archives F16 "$1"
    ;;
small)
    sample_archives "$1" "$2"
    asm UNPALL16.COM "$here/unpall16.asm" -DSMALL
    run_dosbox "UNPALL16 BIG.ARC 2" "UNPALL16 MULTI.ARC 7" "UNPALL16 DATA.ARC 4"
    check_archives S16 "$1"
    ;;
inplace)
    vtx=$1 realistic=$2
    cp "$realistic/pic_plasma.pal" pal.bin
    { head -c 12000 "$realistic/text_unpack16.asm"; cat "$realistic/REAL3.ARC"; } | head -c 20000 >skew.bin
    cp "$realistic/code_nasm.bin" code.bin
    build() {  # build NAME FILE LABEL COM DELTA: archive, margins and client
        local name=$1 file=$2 label=$3 com=$4 delta=$5
        "$tool" -o"$name.ARC" -i"$name.INC" "$file" >"$name.LOG" || { cat "$name.LOG"; exit 2; }
        "$vtx" margins "$name.ARC" -i "$name.INC" -o "${name}M.INC" || exit 2
        asm "$com.COM" "$here/inplace.asm" -P"$name.INC" -P"${name}M.INC" -DLEN="${label}_LEN" \
            -DGAP="${label}_GAP$delta" -DARCNAME="'$name.ARC'" -DOUTNAME="'$com.OUT'"
    }
    build PAL pal.bin PAL.BIN PAL ""
    build SKEW skew.bin SKEW.BIN SKEW ""
    build SKEW skew.bin SKEW.BIN CLOSER "-1"
    build CODE code.bin CODE.BIN CODE ""
    gap=$(grep -a "^SKEW.BIN_GAP" SKEWM.INC | awk '{print $3}')
    [ "${gap:-0}" -gt 8 ] || { echo "FAIL the skewed file's margin is only ${gap:-?}"; exit 1; }
    run_dosbox PAL SKEW CLOSER CODE
    for pair in PAL:pal.bin SKEW:skew.bin CODE:code.bin; do
        out=${pair%%:*}.OUT original=${pair#*:}
        if cmp -s "$out" "$original"; then
            pass "$original in place, margin $(grep -a "^[A-Z].*_GAP" "${pair%%:*}M.INC" | awk '{print $3}')"
        else
            fail "$out differs from $original or is missing"
        fi
    done
    if [ -e CLOSER.OUT ] && cmp -s CLOSER.OUT skew.bin; then
        fail "one byte closer than its margin, the skewed file still came out right"
    else
        pass "one byte closer, the skewed file does not come out"
    fi
    ;;
*)
    echo "run_dos.sh: unknown variant '$variant'"
    exit 2
    ;;
esac
finish
