#!/usr/bin/env python3
"""Builds the benchmark's set of realistic files: the kinds of data that
programs for DOS-class machines carry.

Every file is at most 65535 bytes. The sources are files of installed Debian
packages (an icon picture, a TrueType font, licence texts, machine code) and,
where no such file exists, data generated here with a fixed seed. Only the
Python standard library and binutils' objcopy are used.

usage: make_corpus.py OUTPUT_DIR PROJECT_DIR
"""
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

LIMIT = 65535
WIDTH, HEIGHT = 320, 200

ICON = "/usr/share/icons/Adwaita/512x512/mimetypes/image-x-generic.png"  # adwaita-icon-theme
ICON2 = "/usr/share/icons/Adwaita/512x512/places/folder-pictures.png"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"  # fonts-dejavu-core
TEXTS = ["/usr/share/common-licenses/GPL-3"]  # base-files
CODE = ["/usr/bin/nasm", "/usr/lib/x86_64-linux-gnu/liblzma.so.5"]  # nasm, liblzma5


# ---- pictures ----------------------------------------------------------------

def read_png_rgba(path):
    """Decodes an 8-bit RGB or RGBA, non-interlaced PNG."""
    data = open(path, "rb").read()
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, path
            channels = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * channels:x * channels + channels]) + ((255,) if channels == 3 else ())
                     for x in range(width)])
        prev = line
    return rows


def scene(icon_rows, flat):
    """A 320x200 true-colour scene: a sky and ground backdrop with the icon."""
    size = len(icon_rows)
    out = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            if y < 130:
                t = y / 130
                bg = (int(40 + 120 * t), int(60 + 120 * t), int(170 + 60 * t))
            else:
                t = (y - 130) / 70
                bg = (int(60 - 30 * t), int(140 - 60 * t), int(50 - 20 * t))
            if flat:
                bg = tuple(c // 48 * 48 for c in bg)
            ix, iy = x - 80, y - 20
            if 0 <= ix < 170 and 0 <= iy < 170:
                r, g, b, a = icon_rows[iy * size // 170][ix * size // 170]
                bg = tuple((c1 * a + c0 * (255 - a)) // 255 for c0, c1 in zip(bg, (r, g, b)))
            row.append(bg)
        out.append(row)
    return out


def palette_cube():
    """6x6x6 colour cube and 40 greys: a common 256-colour VGA palette."""
    pal = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
    pal += [(i * 255 // 39,) * 3 for i in range(40)]
    return pal


def nearest(pal, colour, cache):
    if colour not in cache:
        cache[colour] = min(range(len(pal)), key=lambda i: sum((p - c) ** 2 for p, c in zip(pal[i], colour)))
    return cache[colour]


def dithered(img, pal):
    """Floyd-Steinberg error diffusion to the palette."""
    err = [[[0.0] * 3 for _ in range(WIDTH + 2)] for _ in range(2)]
    out, cache = bytearray(), {}
    for y in range(HEIGHT):
        err[1] = [[0.0] * 3 for _ in range(WIDTH + 2)]
        for x in range(WIDTH):
            want = [min(255, max(0, img[y][x][c] + err[0][x + 1][c])) for c in range(3)]
            index = nearest(pal, tuple(int(v) // 4 * 4 for v in want), cache)
            out.append(index)
            for c in range(3):
                e = want[c] - pal[index][c]
                err[0][x + 2][c] += e * 7 / 16
                err[1][x][c] += e * 3 / 16
                err[1][x + 1][c] += e * 5 / 16
                err[1][x + 2][c] += e * 1 / 16
        err[0] = err[1]
    return bytes(out)


def flat_colours(img):
    """Posterised to the few colours present, no dithering: large flat areas."""
    pal, index, out = [], {}, bytearray()
    for row in img:
        for colour in row:
            colour = tuple(c // 32 * 32 for c in colour)
            if colour not in index:
                index[colour] = len(pal) if len(pal) < 256 else 0
                pal.append(colour)
            out.append(index[colour])
    pal = (pal + [(0, 0, 0)] * 256)[:256]
    return bytes(out), pal


def vga_palette(pal):
    return bytes(c >> 2 for colour in pal for c in colour)


def plasma(rng):
    """A generated demo-style plasma picture, smooth and full of gradients."""
    a, b = rng.uniform(0.02, 0.05), rng.uniform(0.02, 0.05)
    return bytes(int(128 + 42 * math.sin(x * a) + 42 * math.sin(y * b) + 42 * math.sin((x + y) * 0.03)) & 255
                 for y in range(HEIGHT) for x in range(WIDTH))


# ---- fonts -------------------------------------------------------------------

def ttf_outlines(path):
    """Glyph outlines of simple TrueType glyphs, by Unicode code point."""
    f = open(path, "rb").read()
    count = struct.unpack(">H", f[4:6])[0]
    tables = {}
    for i in range(count):
        tag, _, off, length = struct.unpack(">4sIII", f[12 + 16 * i:28 + 16 * i])
        tables[tag.decode()] = (off, length)
    head = tables["head"][0]
    units = struct.unpack(">H", f[head + 18:head + 20])[0]
    long_loca = struct.unpack(">h", f[head + 50:head + 52])[0]
    glyphs = struct.unpack(">H", f[tables["maxp"][0] + 4:tables["maxp"][0] + 6])[0]
    loca = tables["loca"][0]
    if long_loca:
        offsets = struct.unpack(">%dI" % (glyphs + 1), f[loca:loca + 4 * (glyphs + 1)])
    else:
        offsets = [o * 2 for o in struct.unpack(">%dH" % (glyphs + 1), f[loca:loca + 2 * (glyphs + 1)])]
    cmap = tables["cmap"][0]
    code_to_glyph = {}
    for i in range(struct.unpack(">H", f[cmap + 2:cmap + 4])[0]):
        platform, encoding, sub = struct.unpack(">HHI", f[cmap + 4 + 8 * i:cmap + 12 + 8 * i])
        at = cmap + sub
        if platform == 3 and encoding == 1 and struct.unpack(">H", f[at:at + 2])[0] == 4:
            segs = struct.unpack(">H", f[at + 6:at + 8])[0] // 2
            ends = struct.unpack(">%dH" % segs, f[at + 14:at + 14 + 2 * segs])
            starts = struct.unpack(">%dH" % segs, f[at + 16 + 2 * segs:at + 16 + 4 * segs])
            deltas = struct.unpack(">%dh" % segs, f[at + 16 + 4 * segs:at + 16 + 6 * segs])
            ranges_at = at + 16 + 6 * segs
            ranges = struct.unpack(">%dH" % segs, f[ranges_at:ranges_at + 2 * segs])
            for s in range(segs):
                for c in range(starts[s], min(ends[s], 0x2600) + 1):
                    if ranges[s] == 0:
                        g = (c + deltas[s]) & 0xFFFF
                    else:
                        ga = ranges_at + 2 * s + ranges[s] + 2 * (c - starts[s])
                        g = struct.unpack(">H", f[ga:ga + 2])[0]
                        g = (g + deltas[s]) & 0xFFFF if g else 0
                    code_to_glyph[c] = g
    glyf = tables["glyf"][0]

    def outline(g):
        at = glyf + offsets[g]
        if offsets[g + 1] == offsets[g]:
            return []
        contours = struct.unpack(">h", f[at:at + 2])[0]
        if contours < 0:
            return []  # composite glyph: left blank
        ends = struct.unpack(">%dH" % contours, f[at + 10:at + 10 + 2 * contours])
        points = ends[-1] + 1
        at += 10 + 2 * contours
        at += 2 + struct.unpack(">H", f[at:at + 2])[0]
        flags = []
        while len(flags) < points:
            flag = f[at]
            at += 1
            flags.append(flag)
            if flag & 8:
                flags += [flag] * f[at]
                at += 1
        coords = []
        for short, same in ((2, 16), (4, 32)):
            value, values = 0, []
            for flag in flags:
                if flag & short:
                    d = f[at]
                    at += 1
                    value += d if flag & same else -d
                elif not flag & same:
                    value += struct.unpack(">h", f[at:at + 2])[0]
                    at += 2
                values.append(value)
            coords.append(values)
        result, start = [], 0
        for end in ends:
            result.append([(coords[0][i], coords[1][i], flags[i] & 1) for i in range(start, end + 1)])
            start = end + 1
        return result

    return units, code_to_glyph, outline


def flatten(contour):
    """Quadratic contour to line segments."""
    pts = []
    n = len(contour)
    for i in range(n):
        x, y, on = contour[i]
        if on:
            pts.append((x, y))
            continue
        px, py, pon = contour[i - 1]
        nx, ny, non = contour[(i + 1) % n]
        if not pon:
            px, py = (px + x) / 2, (py + y) / 2
        if not non:
            nx, ny = (nx + x) / 2, (ny + y) / 2
        for t in (0.25, 0.5, 0.75, 1.0):
            pts.append(((1 - t) ** 2 * px + 2 * (1 - t) * t * x + t * t * nx,
                        (1 - t) ** 2 * py + 2 * (1 - t) * t * y + t * t * ny))
    return pts


def bitmap_font(path, height):
    """A 256-character 8-pixel-wide bitmap font in code page 437 order."""
    units, code_to_glyph, outline = ttf_outlines(path)
    scale = height / units * 0.95
    out = bytearray()
    for code in range(256):
        ch = bytes([code]).decode("cp437") if code >= 32 else " "
        polys = [flatten(c) for c in outline(code_to_glyph.get(ord(ch), 0))]
        for row in range(height):
            bits = 0
            for col in range(8):
                inside = 0
                for sy in (0.25, 0.75):
                    for sx in (0.25, 0.75):
                        x = (col + sx) / scale
                        y = (height * 0.78 - (row + sy)) / scale
                        winding = 0
                        for poly in polys:
                            for i in range(len(poly)):
                                x0, y0 = poly[i - 1]
                                x1, y1 = poly[i]
                                if (y0 <= y) != (y1 <= y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
                                    winding += 1 if y1 > y0 else -1
                        inside += winding != 0
                if inside >= 2:
                    bits |= 0x80 >> col
            out.append(bits)
    return bytes(out)


# ---- sound -------------------------------------------------------------------

def pluck_sample(rng, length):
    """8-bit unsigned mono: plucked-string notes (Karplus-Strong)."""
    out = bytearray()
    while len(out) < length:
        period = rng.choice([84, 75, 67, 63, 56, 50, 42])
        ring = [rng.uniform(-1, 1) for _ in range(period)]
        for i in range(rng.randint(3000, 8000)):
            v = ring[i % period]
            ring[i % period] = 0.996 * (v + ring[(i + 1) % period]) / 2
            out.append(max(0, min(255, int(128 + 100 * v))))
    return bytes(out[:length])


def drum_loop(rng, length):
    """8-bit signed mono: kick and snare hits, as a tracker sample stores them."""
    out = bytearray()
    step = 2750
    for beat in range(length // step + 1):
        for i in range(step):
            t = i / 11025
            if beat % 2 == 0:
                v = math.sin(2 * math.pi * (60 + 100 * math.exp(-t * 30)) * t) * math.exp(-t * 8)
            else:
                v = rng.uniform(-1, 1) * math.exp(-t * 20) * 0.8
            out.append(int(v * 120) & 255)
    return bytes(out[:length])


def tracker_module(rng):
    """A 4-channel tracker module: header, pattern rows, 8-bit signed samples."""
    samples = [drum_loop(rng, 2750), drum_loop(rng, 5500)[2750:], pluck_sample(rng, 6000),
               bytes((int(90 * math.sin(i * 2 * math.pi / 32)) & 255) for i in range(3200))]
    head = bytearray(b"bench tune".ljust(20, b"\0"))
    for i in range(31):
        s = samples[i] if i < len(samples) else b""
        head += (b"sample %d" % i if s else b"").ljust(22, b"\0")
        head += struct.pack(">HBBHH", len(s) // 2, 0, 64 if s else 0, 0, 1)
    patterns = 6
    order = [0, 1, 0, 2, 3, 4, 3, 5, 0, 1, 0, 2]
    head += bytes([len(order), 127]) + bytes(order + [0] * (128 - len(order))) + b"M.K."
    periods = [428, 381, 339, 320, 285, 254, 226, 214, 190, 170]
    body = bytearray()
    for p in range(patterns):
        melody = [rng.choice(periods) for _ in range(16)]
        for row in range(64):
            for ch in range(4):
                sample, period, effect = 0, 0, 0
                if ch == 0 and row % 8 == 0:
                    sample, period = 1, 428
                elif ch == 1 and row % 8 == 4:
                    sample, period = 2, 428
                elif ch == 2 and row % 4 == 0:
                    sample, period = 3, melody[(row // 4 + p) % 16]
                elif ch == 3 and row % 16 == 0:
                    sample, period, effect = 4, periods[(row // 16 + p) % 10] * 2, 0xC20
                body += struct.pack(">HH", (sample & 0xF0) << 8 | period, (sample & 0x0F) << 12 | effect)
    return bytes(head + body + b"".join(samples))


# ---- main --------------------------------------------------------------------

def text_of(paths, project):
    out = []
    for p in paths:
        out.append(("text_" + os.path.basename(p).lower(), open(p, "rb").read()))
    asm = os.path.join(project, "depack", "x86_16", "unpack16.asm")
    if os.path.exists(asm):
        out.append(("text_unpack16.asm", open(asm, "rb").read()))
    return out


def code_of(paths):
    out = []
    for p in paths:
        with tempfile.TemporaryDirectory() as tmp:
            text = os.path.join(tmp, "text.bin")
            subprocess.run(["objcopy", "-O", "binary", "--only-section=.text", p, text], check=True)
            data = open(text, "rb").read()
        out.append(("code_" + os.path.basename(p).split(".")[0] + ".bin", data[len(data) // 3:][:LIMIT]))
    return out


def main():
    out_dir, project = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(20261212)
    files = []

    cube = palette_cube()
    icon = read_png_rgba(ICON)
    files.append(("pic_dithered.raw", dithered(scene(icon, flat=False), cube)))
    files.append(("pic_cube.pal", vga_palette(cube)))
    flat, flat_pal = flat_colours(scene(read_png_rgba(ICON2), flat=True))
    files.append(("pic_flat.raw", flat))
    files.append(("pic_flat.pal", vga_palette(flat_pal)))
    files.append(("pic_plasma.raw", plasma(rng)))
    files.append(("pic_plasma.pal", bytes(int(31 + 31 * math.sin(i * math.pi / 128 + k)) for i in range(256)
                                          for k in (0, 2, 4))))
    files.append(("font_8x16.fnt", bitmap_font(FONT, 16)))
    files.append(("font_8x8.fnt", bitmap_font(FONT, 8)))
    files += code_of(CODE)
    files += text_of(TEXTS, project)
    files.append(("music.mod", tracker_module(rng)))
    files.append(("sample_pluck.raw", pluck_sample(rng, 40000)))
    files.append(("sample_drums.raw", drum_loop(rng, 30000)))

    for name, data in files:
        assert 0 < len(data) <= LIMIT, (name, len(data))
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        print("%-24s %6d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
