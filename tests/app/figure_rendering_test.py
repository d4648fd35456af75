#!/usr/bin/env python3
"""The example's figures as two SVG renderers draw them: librsvg
(rsvg-convert) and ImageMagick's own renderer (convert). A small map drawn by
svg_figures.py must show every data cell in the colour of its legend class
(river cells in theirs), and every axis title (a text turned by -90 degrees)
must be an element that both renderers turn and draw.

    figure_rendering_test.py EXAMPLE_FOLDER WORK_FOLDER
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

NS = "{http://www.w3.org/2000/svg}"
NODATA = -9999.0


def fail(message):
    sys.stderr.write("FAILED: %s\n" % message)
    sys.exit(1)


def read_png(path):
    """Width, height and rows of (r, g, b, a) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("%s is no PNG" % path)
    pos, idat, head = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = head
    if depth != 8 or colour not in (2, 6) or interlace:
        fail("%s: depth %d, colour type %d, interlace %d not read here"
             % (path, depth, colour, interlace))
    bpp = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            corner = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else
                                      up if pb <= pc else corner)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) + ((line[x * bpp + 3],) if bpp == 4 else
                                                        (255,)) for x in range(width)])
        previous = line
    return width, height, rows


def render(tool, svg, png):
    """Renders svg into png (8-bit RGBA) with one of the two renderers."""
    if tool == "rsvg":
        command = ["rsvg-convert", "-f", "png", "-o", png, svg]
    else:
        command = ["convert", svg, "png32:" + png]
    found = shutil.which(command[0])
    if found is None:
        fail("%s not found (scripts/install-deps.sh installs it)" % command[0])
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0 or not os.path.exists(png):
        fail("%s failed on %s: %s" % (" ".join(command), svg, done.stderr))
    return read_png(png)


def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def legend(root):
    """The legend of a map: (label, fill) of each box, in document order."""
    items, pending = [], None
    for element in root:
        if element.tag == NS + "rect" and element.get("width") == "22.0":
            pending = element.get("fill")
        elif element.tag == NS + "text" and pending:
            items.append((element.text, pending))
            pending = None
    return items


def class_fill(items, value):
    """The fill of the legend class whose bounds hold value."""
    for label, fill in items:
        numbers = [float(v.replace(",", "")) for v in re.findall(r"-?[\d,]+(?:\.\d+)?", label)]
        if label.startswith("<") and value < numbers[0]:
            return fill
        if label.startswith(">") and value >= numbers[0]:
            return fill
        if " to " in label and numbers[0] <= value < numbers[1]:
            return fill
    fail("no legend class holds %g: %s" % (value, items))


def close(pixel, colour, tolerance=3):
    return all(abs(p - c) <= tolerance for p, c in zip(pixel, colour)) and pixel[3] == 255


def check_map(tool, work, svg_figures):
    """Every cell of a small map in its legend colour."""
    rows = [[NODATA, 12.0, 37.0, 61.0, 88.0, NODATA],
            [5.0, 140.0, 260.0, 2400.0, 320.0, 410.0],
            [NODATA, 55.0, 2900.0, 175.0, 230.0, NODATA],
            [NODATA, NODATA, 3100.0, 95.0, NODATA, NODATA]]
    rivers = {(1, 3), (2, 2), (3, 2)}
    values = [v for r, row in enumerate(rows) for c, v in enumerate(row)
              if v != NODATA and (r, c) not in rivers]
    scale = svg_figures.class_breaks(values, steps=(50.0, 100.0))
    path = os.path.join(work, "map.svg")
    svg_figures.grid_map(path, "Runoff", rows, NODATA, scale, "mm per year", "a note", 500.0,
                         (rivers, "#d7301f", "river cells"), ("a footnote",), "EPSG:3035")
    root = ET.parse(path).getroot()
    items = legend(root)
    group = next(g for g in root.iter(NS + "g") if g.get("data-map") == "cells")
    tx, ty, s = (float(v) for v in re.fullmatch(r"translate\((\S+) (\S+)\) scale\((\S+)\)",
                                                 group.get("transform")).groups())
    width, height, pixels = render(tool, path, os.path.join(work, "map-%s.png" % tool))
    river_fill = dict(items)["river cells"]
    checked = 0
    for r, row in enumerate(rows):
        for c, v in enumerate(row):
            if v == NODATA:
                continue
            # The data cells span rows 0..3 and columns 0..5: no offset.
            x, y = int(tx + (c + 0.5) * s), int(ty + (r + 0.5) * s)
            expected = hex_colour(river_fill if (r, c) in rivers else class_fill(items, v))
            if not close(pixels[y][x], expected):
                fail("%s: cell (%d, %d) of value %g drawn %s at pixel (%d, %d), its class "
                     "colour is %s" % (tool, r, c, v, pixels[y][x], x, y, expected))
            checked += 1
    print("%s: %d cells of the map in their class colours" % (tool, checked))


def check_titles(tool, work, name, svg_path, titles):
    """Every axis title is a text element turned by a translation and a
    rotation about the origin, and the renderer draws ink where it stands."""
    root = ET.parse(svg_path).getroot()
    turned = {}
    for text in root.iter(NS + "text"):
        transform = text.get("transform")
        if transform is None:
            continue
        m = (re.fullmatch(r"translate\((\S+) (\S+)\) rotate\(-90\)", transform) or
             re.fullmatch(r"rotate\(-90 (\S+) (\S+)\)", transform))
        if not m:
            fail("%s: the text %r has the transform %r" % (name, text.text, transform))
        turned[text.text] = (float(m.group(1)), float(m.group(2)), transform)
    for title in titles:
        if title not in turned:
            fail("%s: no axis title %r among %s" % (name, title, sorted(turned)))
    width, height, pixels = render(tool, svg_path, os.path.join(work, "%s-%s.png" % (name, tool)))
    for title in titles:
        cx, cy, _ = turned[title]
        half = 3 * len(title)  # about half the text's length at 12 px
        ink = sum(1 for y in range(int(cy - half), int(cy + half))
                  for x in range(int(cx - 9), int(cx + 4))
                  if 0 <= x < width and 0 <= y < height and max(pixels[y][x][:3]) < 128)
        if ink < 2 * len(title):
            fail("%s: %s draws %d dark pixels where the axis title %r stands (%.0f, %.0f)"
                 % (name, tool, ink, title, cx, cy))
    # The form both renderers know: a rotation about the origin after a translation.
    for title in titles:
        if not turned[title][2].startswith("translate("):
            fail("%s: the axis title %r is turned by %r" % (name, title, turned[title][2]))
    print("%s: %s draws the axis titles %s" % (name, tool, titles))


def main():
    example, work = sys.argv[1], sys.argv[2]
    sys.path.insert(0, example)
    import svg_figures
    import datetime
    os.makedirs(work, exist_ok=True)
    work = tempfile.mkdtemp(dir=work)
    bars = os.path.join(work, "bars.svg")
    svg_figures.bar_chart(bars, "Balance", "of a year", [("1990", [1.0, 2.0, 1.5, None, -0.5])],
                          ["P", "ET", "Q", "Q observed", "dS"],
                          ["#4575b4", "#1a9850", "#74add1", "#08306b", "#999999"], "mm")
    hydrograph = os.path.join(work, "hydrograph.svg")
    days = 40
    sim = [1.0 + (d % 7) for d in range(days)]
    obs = [1.5 + (d % 5) if d % 9 else None for d in range(days)]
    svg_figures.hydrograph(hydrograph, "Discharge", "a test", datetime.date(1990, 1, 1),
                           [("observed", obs, "#222222", 1.0), ("simulated", sim, "#e66101", 1.2)],
                           "m3/s", [float(d % 4) for d in range(days)])
    for tool in ("imagemagick", "rsvg"):
        check_map(tool, work, svg_figures)
        check_titles(tool, work, "bars", bars, ["mm"])
        check_titles(tool, work, "hydrograph", hydrograph,
                     ["P (mm/d)", "discharge (m3/s)", "m3/s, log scale"])
    shutil.rmtree(work)
    print("PASSED")


if __name__ == "__main__":
    main()
