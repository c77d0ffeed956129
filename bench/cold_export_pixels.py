#!/usr/bin/env python3
"""The pixels a facettool exports, as one digest per picture, to tell whether a change to
the export path changed what users get.

Exports the six renditions of the sample at 16, 1024 and 2048 px, and one-layer icons at
16, 1024 and 2048 px: the sample's sun, and the reference corpus's application icon scaled
to fill its frame, under plain and under translucent glass (from the shared folder beside
the source, or $FACETRY_SHARED_DIR; left out when it is not there). Decodes every PNG to
its raw samples (the header's size, depth and colour type, then every row unfiltered) and
prints one line per picture: its name and the SHA-256 of what it decoded to. Run it with
the tool before and after a change and compare the two outputs (diff): the encoding may
differ, the pixels may not.

    bench/cold_export_pixels.py <facettool> <work folder>
"""

import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

RENDITIONS = ["Default", "Dark", "TintedLight", "TintedDark", "ClearLight", "ClearDark"]
SIZES = [16, 1024, 2048]
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLE = os.path.join(SOURCE, "samples", "Sample.icon")
SHARED = os.environ.get("FACETRY_SHARED_DIR", os.path.join(os.path.dirname(SOURCE), "shared"))
FULL_FRAME = os.path.join(SHARED, "corpus", "svg-reference", "resources", "image.svg")


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfiltered_rows(data, width, height, bpp):
    """The rows of an image's inflated IDAT data with their filters undone."""
    stride = width * bpp
    previous = bytearray(stride)
    rows = []
    offset = 0
    for _ in range(height):
        kind = data[offset]
        row = bytearray(data[offset + 1 : offset + 1 + stride])
        offset += 1 + stride
        if kind == 1:
            for i in range(bpp, stride):
                row[i] = (row[i] + row[i - bpp]) & 0xFF
        elif kind == 2:
            row = bytearray((x + y) & 0xFF for x, y in zip(row, previous))
        elif kind == 3:
            for i in range(stride):
                left = row[i - bpp] if i >= bpp else 0
                row[i] = (row[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                left = row[i - bpp] if i >= bpp else 0
                corner = previous[i - bpp] if i >= bpp else 0
                row[i] = (row[i] + paeth(left, previous[i], corner)) & 0xFF
        elif kind != 0:
            raise ValueError("unknown filter type %d" % kind)
        rows.append(bytes(row))
        previous = row
    return rows


def pixel_digest(path):
    with open(path, "rb") as file:
        png = file.read()
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + " is not a PNG file")
    offset, idat, header = 8, bytearray(), None
    while offset < len(png):
        (length,) = struct.unpack(">I", png[offset : offset + 4])
        kind = png[offset + 4 : offset + 8]
        body = png[offset + 8 : offset + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat += body
        offset += 12 + length
    width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", header)
    if interlace:
        raise ValueError(path + " is interlaced")
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[color]
    bpp = channels * depth // 8
    digest = hashlib.sha256(header[:10])
    for row in unfiltered_rows(zlib.decompress(bytes(idat)), width, height, bpp):
        digest.update(row)
    return digest.hexdigest()


def export(tool, document, rendition, size, output):
    side = str(size)
    subprocess.run(
        [tool, document, "--export-image", "--platform", "Pocketa", "--rendition", rendition, "--width", side,
         "--height", side, "--scale", "1", "--output-file", output],
        check=True, stdout=subprocess.DEVNULL)


def view_box_width(drawing):
    """The width of an SVG file's view box, which it is drawn at in points when it names
    no width of its own."""
    with open(drawing, encoding="utf-8") as file:
        match = re.search(r"""viewBox\s*=\s*["']\s*[-+.\d]+[\s,]+[-+.\d]+[\s,]+([.\d]+)""", file.read())
    if not match or float(match.group(1)) <= 0:
        sys.exit("no view box to scale to the frame: " + drawing)
    return float(match.group(1))


def one_layer_icon(icon, drawing, fill_frame, translucent_glass=False):
    """A one-layer icon whose only layer is the SVG file `drawing`: at its own size, or
    scaled to span the icon's 1024-point canvas when `fill_frame`; its group's glass
    translucent and blurred when `translucent_glass`."""
    os.makedirs(os.path.join(icon, "Assets"), exist_ok=True)
    name = os.path.basename(drawing)
    shutil.copyfile(drawing, os.path.join(icon, "Assets", name))
    layer = {"name": "Drawing", "image-name": name}
    if fill_frame:
        layer["position"] = {"scale": 1024 / view_box_width(drawing), "translation-in-points": [0, 0]}
    with open(os.path.join(icon, "icon.json"), "w") as file:
        group = {"layers": [layer]}
        if translucent_glass:
            group.update({"blur-material": 0.6, "translucency": {"enabled": True, "value": 0.7}})
        json.dump({"groups": [group]}, file)
    return icon


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    tool, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(work, exist_ok=True)
    pictures = [(SAMPLE, rendition, size, "%s-%d" % (rendition, size)) for size in SIZES for rendition in RENDITIONS]
    drawings = [("OneLayer", os.path.join(SAMPLE, "Assets", "sun.svg"), False, False)]
    if os.path.exists(FULL_FRAME):
        drawings.append(("FullFrame", FULL_FRAME, True, False))
        drawings.append(("FullFrameGlass", FULL_FRAME, True, True))
    for name, drawing, fill_frame, translucent_glass in drawings:
        icon = one_layer_icon(os.path.join(work, name + ".icon"), drawing, fill_frame, translucent_glass)
        pictures += [(icon, "Default", size, "%s-%d" % (name, size)) for size in SIZES]
    for document, rendition, size, name in pictures:
        output = os.path.join(work, name + ".png")
        export(tool, document, rendition, size, output)
        print(name, pixel_digest(output), flush=True)


if __name__ == "__main__":
    main()
