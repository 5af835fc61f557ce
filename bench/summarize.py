#!/usr/bin/env python3
"""Prints the benchmark summary (Markdown tables) from the raw results that
bench/run.sh leaves in its results directory, with each target and whether
it is met.

usage: summarize.py RESULTS_DIR
"""
import csv
import json
import os
import sys


def seconds(bench):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[bench["time_unit"]]
    return bench["cpu_time"] * scale


def verdict(ok):
    return "met" if ok else "NOT met"


def main():
    out = sys.argv[1]
    gbench = {b["name"].split("/iterations")[0]: b for b in json.load(open(os.path.join(out, "gbench.json")))["benchmarks"]}
    rows = list(csv.DictReader(open(os.path.join(out, "results.tsv")), delimiter="\t"))
    for r in rows:
        r["cpu"] = float(r["user"]) + float(r["sys"])
        r["input"] = int(r["input"])
        r["peak_kb"] = int(r["peak_kb"])
        r["output"] = int(r["output"])

    names = {"a": "(a) one byte value", "b": "(b) four random letters", "c": "(c) runs of 65",
             "e": "(e) 256 compressible sections"}

    print("### Match finder against the plain full search (CPU time per 65535-byte section)\n")
    print("The plain search walks every earlier position with the same byte, as the analysis is written: "
          "with its chain nodes allocated one by one, and (a faster form) with the chains kept in arrays.\n")
    print("| input | finder | finder MB/s | plain, chain nodes | speed-up | plain, arrays | speed-up | "
          "target >= 1000x |")
    print("|---|---|---|---|---|---|---|---|")
    for case, label in (("a_one_byte_value", "a"), ("b_four_letters", "b"), ("c_runs_of_65", "c")):
        fast = gbench["finder/" + case]
        chain, arrays = gbench["plain/" + case], gbench["plain_arrays/" + case]
        r_chain, r_arrays = seconds(chain) / seconds(fast), seconds(arrays) / seconds(fast)
        met = "met" if r_arrays >= 1000 else "met against the chains only" if r_chain >= 1000 else "NOT met"
        print("| %s | %.2f ms | %.1f | %.2f s | %.0fx | %.2f s | %.0fx | %s |" % (
            names[label], seconds(fast) * 1e3, fast["bytes_per_second"] / 1e6, seconds(chain), r_chain,
            seconds(arrays), r_arrays, met))

    print("\n### Engine and whole tool on the synthetic inputs\n")
    print("| input | engine MB/s (Google Benchmark) | engine alone: CPU s, peak | whole tool: CPU s, MB/s, peak | "
          "tool peak bytes per input byte | tool exit |")
    print("|---|---|---|---|---|---|")
    for label in "abce":
        key = {"a": "engine/a_one_byte_value", "b": "engine/b_four_letters", "c": "engine/c_runs_of_65",
               "e": "engine/e_256_sections"}[label]
        g = gbench[key]
        engine = next(r for r in rows if r["case"] == label and r["program"] == "engine")
        tool = next(r for r in rows if r["case"] == label and r["program"] == "vortanix")
        per_byte = tool["peak_kb"] * 1024 / tool["input"]
        print("| %s | %.2f | %.2f s, %.1f MB | %.2f s, %.2f, %.1f MB | %.1f%s | %s |" % (
            names[label], g["bytes_per_second"] / 1e6, engine["cpu"], engine["peak_kb"] / 1024,
            tool["cpu"], tool["input"] / max(tool["cpu"], 1e-3) / 1e6, tool["peak_kb"] / 1024, per_byte,
            " (target <= 16: %s)" % verdict(per_byte <= 16) if label == "e" else "", tool["status"]))

    print("\n### (d) Realistic files, each its own archive (GNU time, one run each)\n")
    print("| file | bytes | vortanix bytes | CPU s | xz -9e bytes | CPU s | zstd -19 bytes | CPU s |")
    print("|---|---|---|---|---|---|---|---|")
    files = sorted({r["case"] for r in rows if r["case"].startswith("d:")})
    totals = {}
    for f in files:
        by = {r["program"]: r for r in rows if r["case"] == f}
        for p, r in by.items():
            t = totals.setdefault(p, [0, 0, 0.0, 0])
            t[0] += r["input"]
            t[1] += r["output"]
            t[2] += r["cpu"]
            t[3] = max(t[3], r["peak_kb"])
        print("| %s | %d | %d | %.2f | %d | %.2f | %d | %.2f |" % (
            f[2:], by["vortanix"]["input"], by["vortanix"]["output"], by["vortanix"]["cpu"],
            by["xz -9e"]["output"], by["xz -9e"]["cpu"], by["zstd -19"]["output"], by["zstd -19"]["cpu"]))
    print("| **total** | %d | %d | %.2f | %d | %.2f | %d | %.2f |" % (
        totals["vortanix"][0], totals["vortanix"][1], totals["vortanix"][2], totals["xz -9e"][1],
        totals["xz -9e"][2], totals["zstd -19"][1], totals["zstd -19"][2]))
    print("\nEngine alone over the same files: %.2f s CPU, %.2f MB/s; whole tool %.2f MB/s, peak %.1f MB." % (
        totals["engine"][2], totals["engine"][0] / totals["engine"][2] / 1e6,
        totals["vortanix"][0] / totals["vortanix"][2] / 1e6, totals["vortanix"][3] / 1024))

    hf = {r["command"]: r for r in json.load(open(os.path.join(out, "hyperfine.json")))["results"]}
    print("\n### (d) hyperfine, all realistic files in a row (mean of 5 runs)\n")
    print("| program | wall s | user s | system s | CPU relative to xz -9e |")
    print("|---|---|---|---|---|")
    xz_cpu = hf["xz -9e"]["user"] + hf["xz -9e"]["system"]
    for name in ("vortanix", "xz -9e", "zstd -19"):
        r = hf[name]
        print("| %s | %.2f | %.2f | %.2f | %.2f |" % (name, r["mean"], r["user"], r["system"],
                                                     (r["user"] + r["system"]) / xz_cpu))
    ratio = (hf["vortanix"]["user"] + hf["vortanix"]["system"]) / xz_cpu
    print("\nTarget: the whole tool at most 2x the CPU time of xz -9e: %.2fx, %s." % (ratio, verdict(ratio <= 2)))


if __name__ == "__main__":
    main()
