#!/usr/bin/env python3
"""Compares two records of the tool's end-to-end runs (VORTANIX_TEST_RECORD),
one made with the Linux build and one with the Windows build under Wine.

Every run must have the same exit status, the same standard output, the same
files byte for byte, and the same messages on standard error. Two differences
are allowed, and each one found is listed:
  - the time an include file gives in its second line (the runs were made at
    different moments);
  - the system's reason at the end of an error message (what follows the last
    "': " or " : "), which each host's C library words in its own way.
Exit status 0 when the records agree, 1 otherwise."""
import pathlib
import re
import sys

INCLUDE_TIME = re.compile(rb"^(; Include file automatically created by VORTANIX   ).*$", re.M)
REASON = re.compile(r"^(.*(?:': | : ))(.+)$")


def files_of(folder):
    return {p.relative_to(folder).as_posix(): p for p in sorted(folder.rglob("*")) if p.is_file()}


def without_time(data):
    return INCLUDE_TIME.sub(rb"\1<time>", data)


def compare_stderr(a, b):
    """None when equal; 'reason' when only the system's reasons differ; else 'different'."""
    if a == b:
        return None
    lines_a, lines_b = a.split("\n"), b.split("\n")
    if len(lines_a) != len(lines_b):
        return "different"
    for x, y in zip(lines_a, lines_b):
        if x == y:
            continue
        mx, my = REASON.match(x), REASON.match(y)
        if not (mx and my and mx.group(1) == my.group(1)):
            return "different"
    return "reason"


def main(linux_dir, windows_dir):
    linux, windows = pathlib.Path(linux_dir), pathlib.Path(windows_dir)
    runs_l = {p.parent.relative_to(linux).as_posix() for p in linux.rglob("status")}
    runs_w = {p.parent.relative_to(windows).as_posix() for p in windows.rglob("status")}
    failures, notes = [], []
    for run in sorted(runs_l ^ runs_w):
        failures.append(f"{run}: made on one host only")
    for run in sorted(runs_l & runs_w):
        rl, rw = linux / run, windows / run
        for part in ("status", "stdout"):
            if (rl / part).read_bytes() != (rw / part).read_bytes():
                failures.append(f"{run}: {part} differs:\n  linux:   {(rl / part).read_bytes()!r}\n"
                                f"  windows: {(rw / part).read_bytes()!r}")
        err_l = (rl / "stderr").read_text(errors="replace")
        err_w = (rw / "stderr").read_text(errors="replace")
        verdict = compare_stderr(err_l, err_w)
        if verdict == "different":
            failures.append(f"{run}: stderr differs:\n  linux:   {err_l!r}\n  windows: {err_w!r}")
        elif verdict == "reason":
            notes.append(f"{run}: the system's reason differs: {err_l.strip()!r} / {err_w.strip()!r}")
        fl, fw = files_of(rl / "files"), files_of(rw / "files")
        for name in sorted(fl.keys() ^ fw.keys()):
            failures.append(f"{run}: file {name} left on one host only")
        for name in sorted(fl.keys() & fw.keys()):
            a, b = fl[name].read_bytes(), fw[name].read_bytes()
            if a == b:
                continue
            if without_time(a) == without_time(b):
                notes.append(f"{run}: {name} differs only in its time line")
            else:
                failures.append(f"{run}: file {name} differs")
    same = len(runs_l & runs_w)
    for note in notes:
        print("allowed: " + note)
    for failure in failures:
        print("FAILED:  " + failure)
    print(f"compare: {same} runs on both hosts, {len(notes)} allowed differences, {len(failures)} failures")
    return 1 if failures or same == 0 else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: compare_runs.py LINUX_RECORD WINDOWS_RECORD")
    sys.exit(main(sys.argv[1], sys.argv[2]))
