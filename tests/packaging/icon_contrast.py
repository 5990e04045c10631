#!/usr/bin/python3
"""Every digit of the game's icons stands out from its pad by a contrast of
at least 4.5:1 (WCAG's measure for text): in tavlo.svg, whose digits must be
drawn paths, not text in whatever font is installed, and in each PNG, whose
pads are found by the colours of the SVG's pads.

Usage: icon_contrast.py DATA_DIR
"""

import glob
import os
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree
import zlib

SVG = "{http://www.w3.org/2000/svg}"
LEAST_CONTRAST = 4.5


def luminance(rgb):
    def linear(value):
        value /= 255
        return value / 12.92 if value <= 0.04045 else ((value + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(v) for v in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(one, other):
    light, dark = sorted((luminance(one), luminance(other)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


def colour(text):
    if not re.fullmatch(r"#[0-9a-fA-F]{6}", text or ""):
        raise ValueError(f"not a colour #RRGGBB: {text!r}")
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def path_box(data):
    """The bounding box of a path of straight lines in absolute commands."""
    xs, ys, x, y = [], [], 0.0, 0.0
    for command, args in re.findall(r"([A-Za-z])([^A-Za-z]*)", data):
        numbers = [float(n) for n in re.findall(r"-?[0-9.]+", args)]
        if command in "ML":
            for i in range(0, len(numbers), 2):
                x, y = numbers[i], numbers[i + 1]
                xs.append(x), ys.append(y)
        elif command == "H":
            for x in numbers:
                xs.append(x), ys.append(y)
        elif command == "V":
            for y in numbers:
                xs.append(x), ys.append(y)
        elif command != "Z":
            raise ValueError(f"path command {command} is not read here")
    return min(xs), min(ys), max(xs), max(ys)


def svg_pads_and_digits(path):
    """The pads, as (box, colour), and the digits, as (box, colour)."""
    root = ElementTree.parse(path).getroot()
    texts = root.findall(f".//{SVG}text")
    if texts:
        raise AssertionError(f"{path}: {len(texts)} digits are text in a font, not paths")
    pads = []
    for rect in root.iter(f"{SVG}rect"):
        x, y = float(rect.get("x", 0)), float(rect.get("y", 0))
        width, height = float(rect.get("width")), float(rect.get("height"))
        if (x, y) != (0, 0):  # not the background
            pads.append(((x, y, x + width, y + height), colour(rect.get("fill"))))
    digits = [(path_box(p.get("d")), colour(p.get("fill"))) for p in root.iter(f"{SVG}path")]
    return pads, digits


def inside(box, outer):
    return (outer[0] <= box[0] and outer[1] <= box[1] and
            box[2] <= outer[2] and box[3] <= outer[3])


def check_svg(path):
    pads, digits = svg_pads_and_digits(path)
    if len(pads) != 4 or len(digits) != 4:
        raise AssertionError(f"{path}: {len(pads)} pads and {len(digits)} digits, not 4 of each")
    for pad_box, pad_colour in pads:
        on_pad = [ink for box, ink in digits if inside(box, pad_box)]
        if len(on_pad) != 1:
            raise AssertionError(f"{path}: the pad {pad_box} has {len(on_pad)} digits")
        check_contrast(path, pad_colour, on_pad[0])
    return [pad_colour for _, pad_colour in pads]


def read_png(path):
    """The rows of an 8-bit RGBA PNG without row filters, as draw_icons.py
    writes them, each a list of (r, g, b, a)."""
    with open(path, "rb") as png:
        data = png.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is not a PNG file")
    offset, image = 8, b""
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        if kind == b"IHDR":
            width, height, depth, kind_of_colour = struct.unpack(">IIBB", body[:10])
            if (depth, kind_of_colour) != (8, 6):
                raise AssertionError(f"{path} is not 8-bit RGBA")
        elif kind == b"IDAT":
            image += body
        offset += 12 + length
    raw, stride, rows = zlib.decompress(image), 1 + 4 * width, []
    for y in range(height):
        row = raw[y * stride:(y + 1) * stride]
        if row[0] != 0:
            raise AssertionError(f"{path}: row {y} has a filter this check does not undo")
        rows.append([tuple(row[1 + 4 * x:5 + 4 * x]) for x in range(width)])
    return rows


def check_png(path, pad_colours):
    rows = read_png(path)
    for pad_colour in pad_colours:
        spots = [(x, y) for y, row in enumerate(rows) for x, pixel in enumerate(row)
                 if pixel[:3] == pad_colour and pixel[3] == 255]
        if not spots:
            raise AssertionError(f"{path}: no pad of colour {pad_colour}")
        left, top = min(x for x, _ in spots), min(y for _, y in spots)
        right, bottom = max(x for x, _ in spots), max(y for _, y in spots)
        inks = {rows[y][x] for y in range(top, bottom + 1) for x in range(left, right + 1)
                if rows[y][x][:3] != pad_colour}
        if len(inks) != 1:
            raise AssertionError(f"{path}: the pad {pad_colour} holds {len(inks)} other colours")
        ink = inks.pop()
        if ink[3] != 255:
            raise AssertionError(f"{path}: the digit on {pad_colour} is not opaque")
        check_contrast(path, pad_colour, ink[:3])


def check_contrast(path, pad_colour, ink):
    ratio = contrast(pad_colour, ink)
    if ratio < LEAST_CONTRAST:
        raise AssertionError(
            f"{path}: the digit {ink} on the pad {pad_colour} has a contrast of {ratio:.1f}:1")


def main():
    data = sys.argv[1]
    try:
        pad_colours = check_svg(os.path.join(data, "tavlo.svg"))
        pngs = sorted(glob.glob(os.path.join(data, "icons", "*", "tavlo.png")))
        if not pngs:
            raise AssertionError("no PNG icons")
        for png in pngs:
            check_png(png, pad_colours)
    except (AssertionError, ValueError) as problem:
        print(f"FAIL: {problem}", file=sys.stderr)
        return 1
    print(f"every digit stands out from its pad, in tavlo.svg and {len(pngs)} PNGs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
