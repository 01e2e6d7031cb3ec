#!/usr/bin/python3
"""Writes the drawings bench_batch works on: COUNT drawings of about 200 KB (a few hundred texts each,
with lines and circles) and one drawing of about 50 MB, made with ezdxf.

Usage: /usr/bin/python3 make_batch_set.py FOLDER [COUNT]   (COUNT defaults to 1000)
FOLDER/set/sheetNNNN.dxf and FOLDER/big.dxf; the sheets differ in their sheet number only.
"""
import os
import sys

import ezdxf

FOLDER = sys.argv[1]
COUNT = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
ROOMS = ["Room", "会議室", "Office", "倉庫", "Hall", "ﾎｰﾙ", "Kitchen", "WC"]


def drawing(texts, path):
    """A drawing with `texts` texts in a grid, each beside a line and a circle."""
    doc = ezdxf.new("R2018")
    for name in ("ROOMS", "TITLE"):
        doc.layers.add(name)
    msp = doc.modelspace()
    msp.add_text("SHEET-0000", dxfattribs={"layer": "TITLE", "height": 5, "insert": (0, -20)})
    for i in range(texts):
        x, y = (i % 40) * 30.0, (i // 40) * 12.0
        msp.add_text(f"{ROOMS[i % len(ROOMS)]} {100 + i % 500}", dxfattribs={
            "layer": "ROOMS", "height": 2.5, "insert": (x, y)})
        msp.add_line((x, y - 1), (x + 25, y - 1))
        msp.add_circle((x + 27, y + 1), 1.2)
    doc.saveas(path)


os.makedirs(os.path.join(FOLDER, "set"), exist_ok=True)
template = os.path.join(FOLDER, "template.dxf")
drawing(520, template)
with open(template, "rb") as f:
    data = f.read()
for n in range(COUNT):
    with open(os.path.join(FOLDER, "set", f"sheet{n:04d}.dxf"), "wb") as f:
        f.write(data.replace(b"SHEET-0000", b"SHEET-%04d" % n))
os.remove(template)
drawing(141000, os.path.join(FOLDER, "big.dxf"))
