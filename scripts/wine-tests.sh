#!/usr/bin/env bash
# Runs the tool's end-to-end tests (tests/tool/) twice, against the Linux build
# and against the Windows build under Wine, and compares the two runs: exit
# statuses, console output (CR LF counts as LF), messages and every file left
# behind, byte for byte (see tests/tool/compare_runs.py).
#
#   scripts/wine-tests.sh [LINUX_BUILD] [WINDOWS_BUILD]     (default build/dev build/win64)
#
# LINUX_BUILD must hold the built tests/tool/tool_tests, WINDOWS_BUILD the
# built vortanix.exe (cmake --preset win64 && cmake --build --preset win64).
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build=${1:-build/dev}
windows_build=${2:-build/win64}
tests=$linux_build/tests/tool/tool_tests
wine=/usr/lib/wine/wine64
# Exit status 77 tells ctest that the run was skipped, and why.
if [ ! -x "$wine" ]; then
    echo "SKIPPED: $wine not found; install the Debian package wine64 (or run scripts/setup-debian.sh)"
    exit 77
fi
if [ ! -f "$windows_build/vortanix.exe" ]; then
    echo "SKIPPED: no $windows_build/vortanix.exe; build it first: cmake --preset win64 && cmake --build --preset win64"
    exit 77
fi
exe=$(realpath "$windows_build/vortanix.exe")

# Tests that need what Windows has no counterpart for; left out of the Wine run.
posix_only=(
    BuildJob.DirectoryAndFifoInputsAreRefusedWithoutHanging      # FIFO, /dev/zero
    WriteArchive.FullDeviceIsReported                            # /dev/full
    WriteArchive.SpecialFilesAreWrittenToNotReplaced             # /dev/null, FIFO
    WriteArchive.ReplacedArchiveKeepsItsModeItsLinksAndItsHardLinks  # file modes, symbolic and hard links
    WriteArchive.NamesLongerThan511CharactersWork                # beyond Windows's 260-character MAX_PATH
    Memory.RunningOutIsAnErrorNotAnAbort                         # an address-space limit Wine cannot start in
    ReplaceArchive.LeftoverTemporaryFilesOfEndedRunsAreRemovedBySuccess  # Linux process ids in the names
    ReplaceArchive.WritableTargetInAReadOnlyFolderIsWrittenInPlaceOnlyWhenItFits  # runs as user nobody
    ReplaceArchive.StopSignalDuringTheWriteRemovesTheTemporaryFile  # POSIX signals, a Linux-only test build
    NameClash.DanglingLinkToTheOtherOutputIsRefused              # Wine shows a dangling link as a missing file
)
filter="-$(IFS=:; echo "${posix_only[*]}")"

scratch=$(mktemp -d)
export WINEDEBUG=-all WINEPREFIX=$scratch/prefix
cleanup() {
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# One fresh prefix for the run, made before the tests (that takes some
# seconds) by a first harmless run. The Wine server is kept running from here
# on, so that it does not inherit the file size limits some tests set on the
# program it runs.
echo "== Wine prefix in $WINEPREFIX"
mkdir "$WINEPREFIX"
/usr/lib/wine/wineserver -p
"$wine" "$exe" -? >/dev/null 2>&1 || true

echo "== the Linux build"
VORTANIX_TEST_RECORD=$scratch/linux "$tests" --gtest_filter="$filter" --gtest_brief=1

echo "== the Windows build under Wine"
status=0
VORTANIX_TEST_RECORD=$scratch/windows VORTANIX_TEST_RUNNER=$wine VORTANIX_TEST_EXE=$exe \
    "$tests" --gtest_filter="$filter" --gtest_brief=1 || status=$?
# The tests' own checks expect Linux's wording of system errors; where that is
# all that differs, the comparison below says so and accepts it.
[ $status -eq 0 ] || echo "(some checks above failed under Wine; the comparison decides)"

echo "== comparison"
python3 tests/tool/compare_runs.py "$scratch/linux" "$scratch/windows"

# Names only Windows has: a pattern after '\' or a drive's ':' and in another
# case must pick the files 'gfx/*.bin' picks on Linux, for the same archive and
# include file (labels are cut at '\' as at '/').
echo "== Windows names: patterns after \\ and a drive letter, in either case"
without_time() { sed 's/^\(; Include file automatically created by VORTANIX   \).*$/\1/' "$1"; }
names_case() {
    local folder=$scratch/names/$1
    shift
    mkdir -p "$folder/gfx"
    printf 'title title title' > "$folder/gfx/title.bin"
    printf 'font font font font' > "$folder/gfx/font.bin"
    printf 'not me' > "$folder/gfx/notes.txt"
    (cd "$folder" && "$@" -odata.vtx -idata.inc >/dev/null)
}
names_case linux "$(realpath "$linux_build/vortanix")" 'gfx/*.bin'
for pattern in 'gfx\*.BIN' 'Z:gfx\*.bin' 'gfx/*.bin'; do
    names_case windows "$wine" "$exe" "$pattern"
    cmp "$scratch/names/linux/data.vtx" "$scratch/names/windows/data.vtx"
    diff <(without_time "$scratch/names/linux/data.inc") <(without_time "$scratch/names/windows/data.inc")
    echo "ok: $pattern"
    rm -rf "$scratch/names/windows"
done

# vtx.exe against vtx on one archive of the examples: the same console output
# (CR LF counted as LF), exit status and files for every subcommand that reads
# or writes files, packing included.
echo "== vtx.exe against vtx"
vtx_case() {  # vtx_case HOST PROGRAM...: runs every subcommand in HOST's folder
    local folder=$scratch/vtx/$1 tool
    tool=$(realpath "$linux_build/vortanix")
    shift
    mkdir -p "$folder"
    cp examples/font8x8.fnt examples/game.pal examples/title.pic examples/intro.txt "$folder/"
    (
        cd "$folder"
        "$tool" font8x8.fnt game.pal title.pic intro.txt -oex.vtx -iex.inc >/dev/null
        run() {
            local name=$1 status=0
            shift
            "$@" >"$name.raw" 2>&1 || status=$?
            { tr -d '\r' <"$name.raw"; echo "exit $status"; } >"$name.out"
            rm "$name.raw"
        }
        run list "$@" list ex.vtx -i ex.inc
        run json "$@" list ex.vtx -i ex.inc --json
        run test "$@" test ex.vtx
        run extract "$@" extract ex.vtx -i ex.inc -d out
        run refuse "$@" extract ex.vtx -i ex.inc -d out
        run include "$@" include ex.vtx -i ex.inc --for c -o ex.h
        run margins "$@" margins ex.vtx -i ex.inc -o gap.inc
        run pack "$@" pack font8x8.fnt game.pal title.pic intro.txt -o packed.vtx
        run best "$@" pack --best font8x8.fnt game.pal title.pic intro.txt -o best.vtx
        rm -f ex.inc
    )
}
vtx_case linux "$(realpath "$linux_build/vtx/vtx")"
vtx_case windows "$wine" "$(realpath "$windows_build/vtx/vtx.exe")"
# Names vtx.exe prints are joined with Windows's own separator.
sed -i 's|\\|/|g' "$scratch"/vtx/windows/*.out
diff -r "$scratch/vtx/linux" "$scratch/vtx/windows"
echo "ok: vtx list, test, extract, include, margins, pack and pack --best give the same bytes"

# The Windows shell leaves patterns to the program: vtx.exe must match them
# itself, in any case, as vortanix.exe does.
echo "== vtx.exe expands wildcards"
vtx_exe=$(realpath "$windows_build/vtx/vtx.exe")
(cd "$scratch/vtx/windows" && "$wine" "$vtx_exe" test '*.VTX' | tr -d '\r' >wildcards.out)
for archive in best.vtx ex.vtx packed.vtx; do
    grep -q "^$archive" "$scratch/vtx/windows/wildcards.out" || {
        echo "vtx.exe test '*.VTX' did not test $archive:"
        cat "$scratch/vtx/windows/wildcards.out"
        exit 1
    }
done
echo "ok: vtx.exe test '*.VTX' tests every archive"
