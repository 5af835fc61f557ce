#!/usr/bin/env python3
"""Benchmark of `vtx pack --split` on three asset sets built here.

  small  about 200 small assets (<= 4 KiB each) cut from the corpus of
         make_corpus.py: sprites and tiles of three pictures, glyph ranges of
         two fonts, palettes and their fades, text passages, sample snippets
         and machine code;
  level  a 50-file level set: per level a tile map, an object list, a
         palette and a briefing text, with a shared tile sheet;
  mixed  larger files: the whole corpus and large pieces of it.

Each strategy's total bytes and CPU time (user + system of the vtx process,
both threads counted) are given as ratios to packing every file alone, which
bench/split_alone.cpp does in the same run with the engine on one thread.

Each ratio is the median of --repeat runs (3 by default).

usage: split_sets.py VTX PROJECT_DIR WORK_DIR [--repeat N]
"""
import math
import os
import random
import re
import resource
import subprocess
import sys

LIMIT = 4096


def corpus(project, work):
    path = os.path.join(work, "corpus")
    if not os.path.isdir(path):
        subprocess.run([sys.executable, os.path.join(project, "bench", "make_corpus.py"), path, project], check=True,
                       stdout=subprocess.DEVNULL)
    return {name: open(os.path.join(path, name), "rb").read() for name in sorted(os.listdir(path))}


def block(picture, x, y, w, h):
    return b"".join(picture[(y + row) * 320 + x:(y + row) * 320 + x + w] for row in range(h))


def small_set(c, rng):
    files = []
    pictures = [("dith", c["pic_dithered.raw"]), ("flat", c["pic_flat.raw"]), ("plas", c["pic_plasma.raw"])]
    for kind, pic in pictures:
        for i in range(25):
            w, h = rng.choice([(16, 16), (32, 32), (32, 24), (48, 32), (64, 64), (24, 40)])
            x, y = rng.randrange(0, 320 - w), rng.randrange(0, 200 - h)
            files.append(("%s%02d.spr" % (kind, i), block(pic, x, y, w, h)))
    for i in range(12):
        x, y = (i % 6) * 16 + 80, (i // 6) * 16 + 40
        files.append(("tile%02d.til" % i, b"".join(block(pictures[1][1], x + 16 * k, y, 16, 16) for k in range(4))))
    for name, height in (("font_8x8.fnt", 8), ("font_8x16.fnt", 16)):
        font = c[name]
        for first in range(0, 256, 64):
            files.append(("%s%d_%d.fnt" % (name[:4], height, first), font[first * height:(first + 64) * height]))
    for name in ("pic_cube.pal", "pic_flat.pal", "pic_plasma.pal"):
        pal = c[name]
        for step in range(0, 8):
            files.append(("%s%d.pal" % (name[4:8], step), bytes(v * step // 7 for v in pal)))
    text = c["text_gpl-3"] + c["text_unpack16.asm"]
    at = 0
    for i in range(34):
        n = rng.randrange(300, 3000)
        files.append(("msg%02d.txt" % i, text[at:at + n]))
        at += n + rng.randrange(0, 400)
    for name in ("sample_pluck.raw", "sample_drums.raw", "music.mod"):
        sample = c[name][-30000:]
        for i in range(10):
            n = rng.randrange(800, LIMIT)
            x = rng.randrange(0, len(sample) - n)
            files.append(("%s%02d.snd" % (name[7:11], i), sample[x:x + n]))
    for name in ("code_nasm.bin", "code_liblzma.bin"):
        for i in range(8):
            n = rng.randrange(600, LIMIT)
            x = rng.randrange(0, len(c[name]) - n)
            files.append(("%s%d.bin" % (name[5:9], i), c[name][x:x + n]))
    return files


def level_set(c, rng):
    files = [("tiles.til", block(c["pic_flat.raw"], 64, 64, 64, 64))]
    text = c["text_gpl-3"]
    for level in range(12):
        w, h = 64, rng.choice([32, 48, 64])
        ground = rng.randrange(h // 2, h - 4)
        rows = bytearray()
        for y in range(h):
            for x in range(w):
                hill = ground - int(4 * math.sin((x + level * 7) / 6.0))
                if y > hill:
                    t = 1 + (y - hill > 2)
                elif y == hill and rng.random() < 0.1:
                    t = 3 + rng.randrange(4)
                elif y < 8 and rng.random() < 0.02:
                    t = 8
                else:
                    t = 0
                rows.append(t + 16 * (level % 3))
        files.append(("level%02d.map" % level, bytes(rows)))
        objects = bytearray()
        for i in range(rng.randrange(20, 80)):
            objects += bytes([rng.randrange(12), rng.randrange(w), rng.randrange(h), rng.choice([0, 0, 1, 2]), 0, 100])
        files.append(("level%02d.obj" % level, bytes(objects)))
        pal = c[["pic_cube.pal", "pic_flat.pal", "pic_plasma.pal"][level % 3]]
        files.append(("level%02d.pal" % level, bytes(min(63, v + level % 4) for v in pal)))
        at = rng.randrange(0, len(text) - 1500)
        files.append(("level%02d.txt" % level, text[at:at + rng.randrange(300, 1500)]))
    files.append(("title.spr", block(c["pic_dithered.raw"], 80, 20, 96, 40)))
    return files


def mixed_set(c, rng):
    files = [(name, data) for name, data in c.items()]
    for i in range(14):
        for name in ("pic_dithered.raw", "pic_flat.raw", "sample_pluck.raw", "text_gpl-3", "code_nasm.bin"):
            data = c[name]
            n = rng.randrange(4000, 24000)
            x = rng.randrange(0, len(data) - n)
            files.append(("%s_%02d.%s" % (name.split(".")[0], i, name.split(".")[-1][:3]), data[x:x + n]))
            if len(files) >= 61:
                return files
    return files


def cpu_of(command, cwd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), result.stderr))
    return result.stdout, after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime


STRATEGIES = [
    ("fast, --merge never", ["--merge", "never"]),
    ("fast", []),
    ("thorough", ["--effort", "thorough"]),
]


def median(values):
    return sorted(values)[len(values) // 2]


def run_set(vtx, alone_tool, work, name, files, repeat):
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        os.remove(os.path.join(folder, old))
    for file, data in files:
        assert 0 < len(data) <= 65535, file
        open(os.path.join(folder, file), "wb").write(data)
    names = [file for file, _ in files]
    # CPU times wander with whatever else the machine does, so every run is
    # repeated, each strategy right after the yardstick, and each strategy's
    # ratio is the median of its runs; the bytes come out the same each time.
    ratios = {label: [] for label, _ in STRATEGIES}
    alone_cpus = []
    outputs = {}
    for _ in range(repeat):
        for label, extra in STRATEGIES:
            out, _ = cpu_of([alone_tool] + names, folder)
            alone_bytes, alone_cpu = int(out.split()[0]), float(out.split()[1])
            alone_cpus.append(alone_cpu)
            out, cpu = cpu_of([vtx, "pack", "--split"] + names + ["-oSET#.VTX", "-iSET.INC"] + extra, folder)
            assert outputs.setdefault(label, out) == out, "the same run gave other bytes"
            ratios[label].append(cpu / alone_cpu)
    rows = []
    for label, _ in STRATEGIES:
        out = outputs[label]
        total = int(re.search(r"archives of (\d+) bytes", out).group(1))
        archives = int(re.search(r"into (\d+) archives", out).group(1))
        kinds = int(re.search(r"one archive per kind \((\d+) bytes", out).group(1))
        per_file = int(re.search(r"one archive per file \((\d+) bytes", out).group(1))
        assert per_file == alone_bytes, (per_file, alone_bytes)
        rows.append((label, total, archives, median(ratios[label])))
    alone_cpu = median(alone_cpus)
    size = sum(len(d) for _, d in files)
    return {"name": name, "files": len(files), "bytes": size, "alone": alone_bytes, "kinds": kinds, "rows": rows,
            "alone_cpu": alone_cpu}


def percent(total, against):
    return "%+.1f %%" % (100.0 * (total - against) / against)


def main():
    args = sys.argv[1:]
    repeat = 3
    if "--repeat" in args:
        i = args.index("--repeat")
        repeat = int(args[i + 1])
        del args[i:i + 2]
    vtx, project, work = (os.path.abspath(a) for a in args[:3])
    os.makedirs(work, exist_ok=True)
    alone_tool = os.path.join(work, "split_alone")
    engine = os.path.join(project, "engine")
    sources = [os.path.join(engine, f) for f in sorted(os.listdir(engine)) if f.endswith(".cpp")]
    subprocess.run(["g++", "-O2", "-std=c++20", "-I" + engine, "-o", alone_tool,
                    os.path.join(project, "bench", "split_alone.cpp")] + sources, check=True)
    c = corpus(project, work)
    sets = [("200 small assets", small_set(c, random.Random(18))), ("level set", level_set(c, random.Random(50))),
            ("mixed larger files", mixed_set(c, random.Random(61)))]
    results = [run_set(vtx, alone_tool, work, re.sub(r"\W+", "_", name), files, repeat) for name, files in sets]
    head = "| set | one archive per file | one per kind |"
    rule = "|---|---:|---:|"
    for label, _ in STRATEGIES:
        head += " %s |" % label
        rule += "---:|"
    print(head)
    print(rule)
    for (title, _), r in zip(sets, results):
        line = "| %s (%d files, %d KB) | %d B, CPU 1.00 (%.2f s) | %s |" % (
            title, r["files"], r["bytes"] // 1000, r["alone"], r["alone_cpu"], percent(r["kinds"], r["alone"]))
        for label, total, archives, cpu in r["rows"]:
            line += " %s, %d archives, CPU %.2f |" % (percent(total, r["alone"]), archives, cpu)
        print(line)


if __name__ == "__main__":
    main()
