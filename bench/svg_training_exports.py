#!/usr/bin/env python3
"""Writes documents as design tools export them, for the SVG framework's profile
to learn from (scripts/train-svg-profile): a style sheet of class rules (fills,
strokes, fonts with sizes in pixels, clip paths by reference, a few descendant
and compound selectors), lengths written in pixels, small PNG images embedded as
data URLs in defs and drawn through use, gradients, clip paths, groups under
transforms, and text in classes, drawn from a fixed seed so that every run
writes the same bytes.

    python3 bench/svg_training_exports.py <folder> [count] [first seed]

These are made for training only: the reading benchmark's exported documents
(bench/data/documents) are written by hand and stay out of what the profile
learns, so that they tell whether what it learnt holds for documents it has
not seen.
"""

import base64
import random
import struct
import sys
import zlib
from pathlib import Path


def num(value):
    text = f"{value:.2f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def colour(rng):
    return "#" + "".join(f"{rng.randrange(256):02X}" for _ in range(3))


def png(rng, width, height):
    """A small opaque RGB picture, as tools embed thumbnails and photos."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    base = [rng.randrange(256) for _ in range(3)]
    rows = b"".join(b"\0" + bytes((base[c] + x * 3 + y * 5) % 256 for x in range(width) for c in range(3))
                    for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def style_sheet(rng, prefix, count, fonts):
    rules = []
    for index in range(count):
        kind = rng.random()
        if kind < 0.45:
            body = f"fill:{colour(rng)};"
        elif kind < 0.65:
            body = f"fill:none;stroke:{colour(rng)};stroke-width:{rng.choice([1, 1.5, 2, 3])};stroke-miterlimit:10;"
        elif kind < 0.8:
            body = f"font-family:'{rng.choice(fonts)}';"
        elif kind < 0.92:
            body = f"font-size:{rng.choice([11, 12, 13, 14, 16, 18, 24, 32])}px;"
        else:
            body = f"opacity:{num(rng.uniform(0.3, 0.9))};"
        rules.append(f"\t.{prefix}{index}{{{body}}}")
    rules.append(f"\t.panel rect{{fill:{colour(rng)};}}")
    rules.append(f"\t.badge.active{{fill:{colour(rng)};}}")
    return "\n".join(rules)


def document(rng, seed):
    width, height = rng.choice([(1200, 800), (1440, 900), (800, 600), (375, 812)])
    prefix = rng.choice(["st", "cls-"])
    rules = rng.randrange(10, 22)
    fonts = ["Helvetica", "Georgia-Bold", "Inter-Regular", "Menlo"]
    cls = lambda: f"{prefix}{rng.randrange(rules)}"
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           f"<!-- Generator: training export {seed} -->",
           f'<svg version="1.1" id="Artboard_{seed}" xmlns="http://www.w3.org/2000/svg" '
           f'xmlns:xlink="http://www.w3.org/1999/xlink" x="0px" y="0px" viewBox="0 0 {width} {height}" '
           f'style="enable-background:new 0 0 {width} {height};" xml:space="preserve">',
           '<style type="text/css">', style_sheet(rng, prefix, rules, fonts), "</style>", "<defs>"]
    images = rng.randrange(2, 6)
    for index in range(images):
        w, h = rng.randrange(8, 28), rng.randrange(8, 28)
        data = base64.b64encode(png(rng, w, h)).decode()
        out.append(f'\t<image id="image{index}" width="{w}" height="{h}" xlink:href="data:image/png;base64,{data}"/>')
    out.append(f'\t<linearGradient id="grad0" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="{width}" y2="0">')
    for offset in (0, 0.5, 1):
        out.append(f'\t\t<stop offset="{offset}" style="stop-color:{colour(rng)}"/>')
    out.append("\t</linearGradient>")
    out.append(f'\t<rect id="clipShape" x="20px" y="20px" width="{width - 40}px" height="{height // 2}px" rx="16"/>')
    out.append("</defs>")
    out.append('<clipPath id="clip0"><use xlink:href="#clipShape" style="overflow:visible;"/></clipPath>')
    out.append(f'<rect class="{cls()}" width="{width}" height="{height}"/>')
    out.append(f'<rect x="0px" y="0px" width="{width}px" height="{height // 3}px" fill="url(#grad0)"/>')
    for panel in range(rng.randrange(4, 10)):
        x, y = rng.uniform(0, width * 0.8), rng.uniform(0, height * 0.8)
        group = "panel" if rng.random() < 0.3 else cls()
        out.append(f'<g class="{group}" transform="translate({num(x)} {num(y)})">')
        out.append(f'\t<rect class="{cls()}" x="0px" y="0px" width="{num(rng.uniform(80, 300))}px" '
                   f'height="{num(rng.uniform(40, 160))}px" rx="{rng.choice([4, 8, 12])}"/>')
        for _ in range(rng.randrange(1, 4)):
            out.append(f'\t<text transform="matrix(1 0 0 1 {num(rng.uniform(8, 60))} {num(rng.uniform(16, 90))})" '
                       f'class="{cls()} {cls()} {cls()}">{rng.choice(["Total", "Revenue", "Weekly plan", "Inbox"])}'
                       f'<tspan x="0" y="18" class="{cls()}">{rng.randrange(1000)}</tspan></text>')
        if rng.random() < 0.7:
            image = rng.randrange(images)
            out.append(f'\t<use xlink:href="#image{image}" transform="matrix({num(rng.uniform(1, 3))} 0 0 '
                       f'{num(rng.uniform(1, 3))} {num(rng.uniform(0, 40))} {num(rng.uniform(0, 40))})" '
                       f'style="overflow:visible;"/>')
        if rng.random() < 0.5:
            out.append(f'\t<circle class="badge{" active" if rng.random() < 0.5 else ""}" cx="{num(rng.uniform(0, 200))}" '
                       f'cy="{num(rng.uniform(0, 100))}" r="{num(rng.uniform(3, 12))}"/>')
        if rng.random() < 0.5:
            points = " ".join(f"{num(rng.uniform(0, 200))},{num(rng.uniform(0, 100))}" for _ in range(6))
            out.append(f'\t<polyline class="{cls()}" points="{points}"/>')
        out.append("</g>")
    out.append(f'<g class="{cls()}" clip-path="url(#clip0)">')
    for _ in range(rng.randrange(3, 8)):
        out.append(f'\t<path class="{cls()}" d="M{num(rng.uniform(0, width))},{num(rng.uniform(0, height))}'
                   f'c{num(rng.uniform(-90, 90))},{num(rng.uniform(-90, 90))} {num(rng.uniform(-90, 90))},'
                   f'{num(rng.uniform(-90, 90))} {num(rng.uniform(-90, 90))},{num(rng.uniform(-90, 90))}z"/>')
    out.append("</g>")
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    folder = Path(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 16
    first = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    folder.mkdir(parents=True, exist_ok=True)
    for seed in range(first, first + count):
        (folder / f"export-{seed:03d}.svg").write_text(document(random.Random(seed), seed))


if __name__ == "__main__":
    main()
