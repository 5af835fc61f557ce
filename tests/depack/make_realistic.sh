#!/bin/bash
# Writes the realistic archives that the in-place tests unpack whole: the
# benchmark's files (pictures, palettes, fonts, text, music, samples, code),
# packed by the tool into three archives, each with its include file -- as
# many files per archive as its section offsets allow.
#
# usage: make_realistic.sh PYTHON3 TOOL PROJECT_DIR OUT_DIR
set -eu
python=$1 tool=$2 project=$3 out=$4
rm -rf "$out"
mkdir -p "$out"
cd "$out"
"$python" "$project/bench/make_corpus.py" . "$project" >make_corpus.log
"$tool" -oREAL1.ARC -iREAL1.INC pic_flat.raw pic_plasma.pal font_8x16.fnt font_8x8.fnt text_unpack16.asm \
    music.mod sample_drums.raw code_nasm.bin >REAL1.LOG
"$tool" -oREAL2.ARC -iREAL2.INC pic_dithered.raw pic_cube.pal pic_plasma.raw pic_flat.pal text_gpl-3 \
    sample_pluck.raw >REAL2.LOG
"$tool" -oREAL3.ARC -iREAL3.INC code_liblzma.bin >REAL3.LOG
