#!/usr/bin/env bash
# Renders vtx reports in headless Chromium and checks what the script drew:
# one finished view per section and no script error. Keeps the examples'
# report and its screenshot in ARTEFACTS for a person to look at.
#   report_in_browser.sh VORTANIX VTX EXAMPLES_DIR ARTEFACTS
# Exit 77 (skipped) when Chromium is not installed.
set -euo pipefail
vortanix=$1 vtx=$2 examples=$3 artefacts=$4

browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
    echo "SKIPPED: no chromium; install the Debian package 'chromium' (scripts/setup-debian.sh does)"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$examples"/font8x8.fnt "$examples"/game.pal "$examples"/title.pic "$examples"/intro.txt .
"$vortanix" font8x8.fnt game.pal title.pic intro.txt -oex.vtx -iex.inc >/dev/null
"$vortanix" font8x8.fnt game.pal title.pic intro.txt -m -om.vtx -im.inc >/dev/null
# A text screen (4000 bytes) and an empty section, drawn with --width too.
head -c 4000 /dev/zero | tr '\0' 'A' >screen.bin
: >empty.bin
"$vortanix" screen.bin empty.bin intro.txt -oodd.vtx -iodd.inc >/dev/null
# 1 KiB that decodes to 256 sections of 65535 bytes: a table with one symbol,
# whose code has no bits, so that every stream is empty. Too large to hold
# whole, most sections are drawn from a sample.
{
    printf '\001'
    for _ in 1 2 3 4 5 6 7 8 9 10; do printf '\377\000'; done
    printf '\000\006\000'
    for _ in $(seq 256); do printf '\004\000\377\377'; done
} >huge.vtx

"$vtx" report ex.vtx -i ex.inc -o ex.html
"$vtx" report m.vtx -i m.inc -o m.html
"$vtx" report odd.vtx -i odd.inc -o odd.html
"$vtx" report odd.vtx -o odd-width.html --width 64
"$vtx" report huge.vtx -o huge.html

flags=(--headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --user-data-dir="$work/profile")

failed=0
# check PAGE SECTIONS [SAMPLED]: the page's DOM after its script ran.
check() {
    local page=$1 sections=$2 sampled=${3:-0}
    timeout 120 "$browser" "${flags[@]}" --enable-logging=stderr --v=0 --dump-dom "file://$work/$page" \
        >"$page.dom" 2>"$page.log" || true
    local views rendered
    views=$(grep -o 'class="section-view"' "$page.dom" | wc -l)
    rendered=$(grep -o 'data-rendered="yes"' "$page.dom" | wc -l)
    if [ "$views" != "$sections" ] || [ "$rendered" != "$sections" ]; then
        echo "FAIL $page: $views section views, $rendered drawn, expected $sections"
        failed=1
    fi
    local drawn_sampled
    drawn_sampled=$( (grep -o 'data-sampled="yes"' "$page.dom" || true) | wc -l)
    if [ "$drawn_sampled" != "$sampled" ]; then
        echo "FAIL $page: $drawn_sampled sections drawn from a sample, expected $sampled"
        failed=1
    fi
    if ! grep -q 'data-complete="yes"' "$page.dom"; then
        echo "FAIL $page: the script did not finish"
        failed=1
    fi
    if grep -q "Uncaught" "$page.log"; then
        echo "FAIL $page: script error:"
        grep "Uncaught" "$page.log"
        failed=1
    fi
    echo "$page: $views section views drawn"
}
check ex.html 4
check m.html 1
check odd.html 3
check odd-width.html 3
# The smallest first while 1 MiB lasts: 16 whole sections of 65535 bytes.
check huge.html 256 240

mkdir -p "$artefacts"
cp ex.html "$artefacts/report-examples.html"
timeout 120 "$browser" "${flags[@]}" --window-size=1280,4000 \
    --screenshot="$artefacts/report-examples.png" "file://$work/ex.html" >/dev/null 2>&1 || true
if [ ! -s "$artefacts/report-examples.png" ]; then
    echo "FAIL: no screenshot"
    failed=1
fi
echo "screenshot: $artefacts/report-examples.png"
exit $failed
