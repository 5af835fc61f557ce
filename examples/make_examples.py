#!/usr/bin/env python3
"""Makes the sample input files in this folder: the kinds of data a DOS demo
or game packs into one archive. Run it again to get the very same bytes.

  font8x8.fnt  256 glyphs of 8x8 pixels, one byte per row (2048 bytes)
  game.pal     256 VGA colours, 6-bit red, green, blue (768 bytes)
  title.pic    a 160x100 picture, one palette index per pixel (16000 bytes)
  intro.txt    the story text shown before the game starts
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# Glyphs drawn on a 5x7 grid; they sit in columns 1..5 and rows 0..6 of the
# 8x8 cell, leaving a gap to the right and a row below for descenders.
GLYPHS = {
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
    "!": ["..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."],
    '"': [".#.#.", ".#.#.", ".....", ".....", ".....", ".....", "....."],
    "'": ["..#..", "..#..", ".....", ".....", ".....", ".....", "....."],
    "(": ["...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."],
    ")": [".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."],
    "+": [".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."],
    ",": [".....", ".....", ".....", ".....", "..#..", "..#..", ".#..."],
    "-": [".....", ".....", ".....", "#####", ".....", ".....", "....."],
    ".": [".....", ".....", ".....", ".....", ".....", ".##..", ".##.."],
    "/": ["....#", "...#.", "...#.", "..#..", ".#...", ".#...", "#...."],
    ":": [".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."],
    "?": [".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."],
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "3": [".###.", "#...#", "....#", "..##.", "....#", "#...#", ".###."],
    "4": ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    "5": ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    "6": ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
    "7": ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    "8": [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    "9": [".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "J": ["..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "Q": [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "Y": ["#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."],
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
}


def glyph_rows(drawing):
    rows = []
    for line in drawing:
        bits = 0
        for column, pixel in enumerate(line):
            if pixel == "#":
                bits |= 0x80 >> (column + 1)
        rows.append(bits)
    return rows + [0]


def shrink(rows):
    """A lower-case letter: the capital squeezed into rows 2..6."""
    keep = [rows[0], rows[2], rows[3], rows[5], rows[6]]
    return [0, 0] + keep + [0]


def pattern_glyph(code):
    """Graphics characters for the codes that have no letter: shades, lines
    and corners, in the spirit of the PC's upper half."""
    kind = code % 8
    if kind == 0:  # light shade
        return [0x88, 0x22] * 4
    if kind == 1:  # medium shade
        return [0xAA, 0x55] * 4
    if kind == 2:  # dark shade
        return [0xEE, 0xBB] * 4
    if kind == 3:  # vertical line
        return [0x18] * 8
    if kind == 4:  # horizontal line
        return [0, 0, 0, 0xFF, 0xFF, 0, 0, 0]
    if kind == 5:  # cross
        return [0x18, 0x18, 0x18, 0xFF, 0xFF, 0x18, 0x18, 0x18]
    if kind == 6:  # lower half block
        return [0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF]
    return [0x3C, 0x7E, 0xFF, 0xFF, 0xFF, 0xFF, 0x7E, 0x3C]  # ball


def make_font():
    font = bytearray()
    for code in range(256):
        char = chr(code)
        if char in GLYPHS:
            rows = glyph_rows(GLYPHS[char])
        elif "a" <= char <= "z":
            rows = shrink(glyph_rows(GLYPHS[char.upper()]))
        elif 32 <= code < 127:
            rows = glyph_rows(GLYPHS["?"])
        elif code == 0:
            rows = [0] * 8
        else:
            rows = pattern_glyph(code)
        font += bytes(rows)
    return bytes(font)


def make_palette():
    """Four ramps of 64 colours with 6-bit components, as the VGA DAC takes
    them: grey, fire (black-red-yellow-white), sky blue, and grass green."""
    palette = bytearray()
    for i in range(64):
        palette += bytes((i, i, i))
    for i in range(64):
        red = min(63, i * 2)
        green = max(0, min(63, i * 2 - 48))
        blue = max(0, i * 4 - 192)
        palette += bytes((red, green, blue))
    for i in range(64):
        palette += bytes((i // 4, i // 2 + 8, min(63, 24 + i)))
    for i in range(64):
        palette += bytes((i // 5, min(63, 12 + i), i // 6))
    return bytes(palette)


def make_picture(width=160, height=100):
    """A sunset: a sky gradient, a sun, hills and a checked floor, using the
    ramps of the palette above."""
    pixels = bytearray(width * height)
    sun_x, sun_y, sun_r = 110, 42, 16
    for y in range(height):
        for x in range(width):
            hill = 62 + int(6 * math.sin(x / 13.0) + 3 * math.sin(x / 5.0 + 1.0))
            if y >= 75:
                depth = y - 75
                checker = ((x - width // 2) * 8 // (depth + 8) + depth // 3) & 1
                colour = 192 + 20 + depth + (12 if checker else 0)
            elif y >= hill:
                colour = 192 + 8 + (y - hill)
            elif (x - sun_x) ** 2 + (y - sun_y) ** 2 <= sun_r * sun_r:
                colour = 64 + 40 + (y - sun_y + sun_r) // 2
            else:
                colour = 128 + 63 - (y * 63) // 75
            pixels[y * width + x] = colour
    return bytes(pixels)


INTRO = """\
THE LAST LIGHTHOUSE

For three hundred years the keepers of Skerry Point have kept the lamp
burning. Ships that once steered by its beam now sail with satellites and
radar, and the company that owns the tower has decided that a keeper is a
luxury it can no longer afford. Tomorrow the lamp goes dark for good.

You are Ada Fenwick, the last keeper. Tonight a storm is coming in from the
west, the radio is dead, and somewhere out past the reef a small boat is
trying to find the harbour. Climb the tower, mend what the years have broken,
and keep the light alive until morning.

CONTROLS

  Cursor keys   walk and climb
  Space         use or pick up
  Tab           look at what you carry
  F1            help
  Esc           pause, save or quit

HINTS

The lamp needs oil, a wick and a clean lens; the oil is in the store by the
quay, but the store is locked. The old logbooks on the second floor remember
more than anyone alive. Listen to the foghorn: it tells you how far the boat
has drifted.

Code, graphics and music by the Skerry Point crew. Greetings to everybody who
still writes code that fits on a floppy.
"""


def main():
    files = {
        "font8x8.fnt": make_font(),
        "game.pal": make_palette(),
        "title.pic": make_picture(),
        "intro.txt": INTRO.replace("\n", "\r\n").encode("ascii"),
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(data)
        print(f"{name:12} {len(data):6} bytes")


if __name__ == "__main__":
    main()
