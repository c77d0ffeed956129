#!/usr/bin/env python3
"""Writes the reading benchmark's realistically sized icons: application icons
as a designer's tool exports them, each a 1024-unit artboard of several hundred
elements (a gradient-filled plate with its shadow and highlights, groups of
artwork under transforms, paths with long curve data, strokes, clip paths and
a blur), drawn from a fixed seed so that every run writes the same bytes.

    python3 bench/make_svg_icons.py bench/data/icons [first seed]

Other seeds write other icons of the same kind (the SVG framework's profile is
trained on some, so that the benchmark's own are not among what it learns).
"""

import math
import random
import sys
from pathlib import Path


def num(value):
    text = f"{value:.3f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def blob(rng, cx, cy, radius, points, wobble):
    """A closed organic outline of cubic curves around (cx, cy)."""
    angles = [2 * math.pi * i / points for i in range(points)]
    radii = [radius * (1 + rng.uniform(-wobble, wobble)) for _ in angles]
    anchors = [(cx + r * math.cos(a), cy + r * math.sin(a)) for a, r in zip(angles, radii)]
    handle = 4 / 3 * math.tan(math.pi / (2 * points))
    parts = [f"M{num(anchors[0][0])} {num(anchors[0][1])}"]
    for i in range(points):
        a0, a1 = angles[i], angles[(i + 1) % points]
        r0, r1 = radii[i], radii[(i + 1) % points]
        p1 = anchors[(i + 1) % points]
        c0 = (anchors[i][0] - r0 * handle * math.sin(a0), anchors[i][1] + r0 * handle * math.cos(a0))
        c1 = (p1[0] + r1 * handle * math.sin(a1), p1[1] - r1 * handle * math.cos(a1))
        parts.append(f"C{num(c0[0])} {num(c0[1])} {num(c1[0])} {num(c1[1])} {num(p1[0])} {num(p1[1])}")
    parts.append("Z")
    return "".join(parts)


def squiggle(rng, x, y, steps, length):
    """An open stroke of relative curves, as hand-drawn detail exports."""
    parts = [f"M{num(x)} {num(y)}"]
    for _ in range(steps):
        dx, dy = rng.uniform(-length, length), rng.uniform(-length, length)
        parts.append(f"c{num(dx / 3)} {num(rng.uniform(-length, length) / 3)} "
                     f"{num(2 * dx / 3)} {num(rng.uniform(-length, length) / 3)} {num(dx)} {num(dy)}")
    return "".join(parts)


def color(rng, hue, spread=30, light=(35, 75)):
    h = (hue + rng.uniform(-spread, spread)) % 360
    s = rng.uniform(45, 85) / 100
    lum = rng.uniform(*light) / 100
    c = (1 - abs(2 * lum - 1)) * s
    x = c * (1 - abs((h / 60) % 2 - 1))
    m = lum - c / 2
    r, g, b = [(c, x, 0), (x, c, 0), (0, c, x), (0, x, c), (x, 0, c), (c, 0, x)][int(h // 60) % 6]
    return "#%02x%02x%02x" % tuple(round((v + m) * 255) for v in (r, g, b))


def icon(seed):
    rng = random.Random(seed)
    hue = rng.uniform(0, 360)
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
           'width="1024" height="1024" viewBox="0 0 1024 1024" version="1.1">',
           f"  <title>Application icon {seed}</title>", "  <defs>"]
    gradients = []
    for i in range(24):
        gid = f"g{seed}-{i}"
        gradients.append(gid)
        stops = "".join(
            f'<stop offset="{num(k / 3)}" stop-color="{color(rng, hue + 40 * (i % 5))}"'
            f'{" stop-opacity=" + chr(34) + num(rng.uniform(0.3, 1)) + chr(34) if k == 3 else ""}/>'
            for k in range(4))
        if i % 3 == 0:
            out.append(f'    <radialGradient id="{gid}" cx="{num(rng.uniform(0.3, 0.7))}" '
                       f'cy="{num(rng.uniform(0.2, 0.6))}" r="{num(rng.uniform(0.5, 0.9))}" '
                       f'fx="{num(rng.uniform(0.3, 0.6))}" fy="{num(rng.uniform(0.2, 0.5))}">{stops}</radialGradient>')
        elif i % 3 == 1:
            out.append(f'    <linearGradient id="{gid}" x1="0" y1="0" x2="{num(rng.uniform(0, 1))}" y2="1" '
                       f'gradientUnits="objectBoundingBox">{stops}</linearGradient>')
        else:
            out.append(f'    <linearGradient id="{gid}" xlink:href="#{gradients[i - 1]}" '
                       f'gradientTransform="rotate({num(rng.uniform(0, 90))} 0.5 0.5)"/>')
    out.append(f'    <clipPath id="plate{seed}"><rect x="100" y="100" width="824" height="824" rx="184"/></clipPath>')
    out.append(f'    <filter id="shadow{seed}" x="-10%" y="-10%" width="120%" height="130%">'
               '<feGaussianBlur in="SourceAlpha" stdDeviation="18"/><feOffset dy="14" result="o"/>'
               '<feComponentTransfer><feFuncA type="linear" slope="0.35"/></feComponentTransfer>'
               '<feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge></filter>')
    out.append("  </defs>")
    out.append(f'  <g id="icon{seed}" filter="url(#shadow{seed})">')
    out.append(f'    <rect x="100" y="100" width="824" height="824" rx="184" fill="url(#{gradients[0]})"/>')
    out.append(f'    <g clip-path="url(#plate{seed})">')
    elements = 0
    for group in range(14):
        tx, ty = rng.uniform(-60, 60), rng.uniform(-60, 60)
        angle, scale = rng.uniform(-25, 25), rng.uniform(0.8, 1.15)
        out.append(f'      <g id="layer{seed}-{group}" transform="translate({num(tx)} {num(ty)}) '
                   f'rotate({num(angle)} 512 512) scale({num(scale)})" opacity="{num(rng.uniform(0.6, 1))}">')
        for item in range(rng.randint(20, 30)):
            kind = rng.random()
            cx, cy = rng.uniform(180, 844), rng.uniform(180, 844)
            fill = f"url(#{rng.choice(gradients)})" if rng.random() < 0.45 else color(rng, hue + group * 15)
            if kind < 0.45:
                d = blob(rng, cx, cy, rng.uniform(20, 180), rng.randint(8, 24), rng.uniform(0.05, 0.3))
                out.append(f'        <path d="{d}" fill="{fill}" fill-rule="evenodd"/>')
            elif kind < 0.65:
                d = squiggle(rng, cx, cy, rng.randint(10, 40), rng.uniform(10, 40))
                out.append(f'        <path d="{d}" fill="none" stroke="{color(rng, hue + 180, light=(20, 50))}" '
                           f'stroke-width="{num(rng.uniform(1.5, 9))}" stroke-linecap="round" '
                           f'stroke-linejoin="round"/>')
            elif kind < 0.78:
                out.append(f'        <circle cx="{num(cx)}" cy="{num(cy)}" r="{num(rng.uniform(4, 60))}" '
                           f'fill="{fill}" stroke="#ffffff" stroke-opacity="0.4" stroke-width="2"/>')
            elif kind < 0.88:
                out.append(f'        <rect x="{num(cx)}" y="{num(cy)}" width="{num(rng.uniform(10, 160))}" '
                           f'height="{num(rng.uniform(10, 160))}" rx="{num(rng.uniform(0, 24))}" '
                           f'fill="{fill}" transform="rotate({num(rng.uniform(0, 360))} {num(cx)} {num(cy)})"/>')
            elif kind < 0.95:
                pts = " ".join(f"{num(cx + rng.uniform(-90, 90))},{num(cy + rng.uniform(-90, 90))}"
                               for _ in range(rng.randint(5, 14)))
                out.append(f'        <polygon points="{pts}" fill="{fill}" fill-opacity="0.8"/>')
            else:
                out.append(f'        <ellipse cx="{num(cx)}" cy="{num(cy)}" rx="{num(rng.uniform(10, 120))}" '
                           f'ry="{num(rng.uniform(10, 80))}" style="fill:{color(rng, hue)};opacity:0.5"/>')
            elements += 1
        out.append("      </g>")
    out.append("    </g>")
    out.append('    <path d="M284 100h456c101.6 0 184 82.4 184 184v80c-120-60-300-92-412-92s-292 32-412 92v-80'
               'c0-101.6 82.4-184 184-184z" fill="#ffffff" fill-opacity="0.18"/>')
    out.append('    <rect x="102" y="102" width="820" height="820" rx="182" fill="none" stroke="#000000" '
               'stroke-opacity="0.12" stroke-width="4"/>')
    out.append("  </g>")
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else "bench/data/icons")
    folder.mkdir(parents=True, exist_ok=True)
    first = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    for seed in range(first, first + 4):
        (folder / f"icon-{seed - first + 1}.svg").write_text(icon(seed))


if __name__ == "__main__":
    main()
