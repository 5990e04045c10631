#!/usr/bin/python3
"""Draws the game's small icons, pixel by pixel, as PNG files beside this
script: 16x16, 24x24, 32x32 and 48x48. They show what tavlo.svg shows, the
four pads in their colours with their digits, but with digits drawn for each
size from a pixel font, so that they stay readable where the scalable icon's
smoothed strokes turn to a blur. Each digit is black or white, whichever
stands out more from its pad.

Usage: draw_icons.py [FOLDER]   (writes FOLDER/NxN/tavlo.png)
"""

import os
import struct
import sys
import zlib

FONT_3X5 = {
    1: [".#.", "##.", ".#.", ".#.", "###"],
    2: ["##.", "..#", ".#.", "#..", "###"],
    3: ["##.", "..#", ".#.", "..#", "##."],
    4: ["#.#", "#.#", "###", "..#", "..#"],
}
FONT_5X7 = {
    1: ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    2: [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    3: ["####.", "....#", "....#", ".###.", "....#", "....#", "####."],
    4: ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
}
BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)
# Pad: its colour and the colour of its digit.
PADS = {
    1: ((0, 0, 0xAA, 255), WHITE),
    2: ((0, 0xAA, 0, 255), BLACK),
    3: ((0, 0xAA, 0xAA, 255), BLACK),
    4: ((0xAA, 0, 0, 255), WHITE),
}
# Size: margin, pad, gap between pads, font, font scale, rounded corners.
LAYOUTS = {
    16: (0, 7, 2, FONT_3X5, 1, False),
    24: (1, 10, 2, FONT_5X7, 1, True),
    32: (1, 14, 2, FONT_3X5, 2, True),
    48: (3, 20, 2, FONT_5X7, 2, True),
}


def draw(size):
    margin, pad, gap, font, scale, rounded = LAYOUTS[size]
    pixels = [[BLACK] * size for _ in range(size)]
    if rounded:
        for x, y in ((0, 0), (size - 1, 0), (0, size - 1), (size - 1, size - 1)):
            pixels[y][x] = (0, 0, 0, 0)
    for number, (colour, ink) in PADS.items():
        left = margin + (number - 1) % 2 * (pad + gap)
        top = margin + (number - 1) // 2 * (pad + gap)
        for y in range(top, top + pad):
            for x in range(left, left + pad):
                pixels[y][x] = colour
        glyph = font[number]
        width, height = len(glyph[0]) * scale, len(glyph) * scale
        gx, gy = left + (pad - width) // 2, top + (pad - height) // 2
        for y in range(height):
            for x in range(width):
                if glyph[y // scale][x // scale] == "#":
                    pixels[gy + y][gx + x] = ink
    return pixels


def png(pixels):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    height, width = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in pixels)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for size in LAYOUTS:
        path = os.path.join(folder, f"{size}x{size}", "tavlo.png")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(png(draw(size)))


if __name__ == "__main__":
    main()
