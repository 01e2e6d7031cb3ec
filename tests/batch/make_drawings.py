#!/usr/bin/python3
"""Writes the small drawings the zeltoedit-batch tests work on.

Usage: /usr/bin/python3 make_drawings.py FOLDER
plan.dxf (R2018, UTF-8): texts on layers A and B, in a column and a row, Japanese and Latin, one with a
tab; sheet.dxf (R2000, Shift-JIS): Japanese texts for the width commands; spare.dxf (R2018): texts none
of the commands' finds touch. Each drawing holds a line and a circle besides. tags.dxf (R2018): a
single-line text, a multi-line text with inline codes and a block reference with two attributes.
"""
import os
import sys

import ezdxf
from ezdxf.enums import TextEntityAlignment

OUT = sys.argv[1]

# contents, placement point, alignment (None: by the insertion point), layer
PLAN = [
    ("Room 101", (0, 30), None, "A"),
    ("room 102", (0, 20), "MIDDLE_CENTER", "B"),
    ("会議室 No.7", (0, 10), None, "A"),
    ("Sheet\t1/2", (0, 0), "RIGHT", "B"),
    ("A-009B", (5, 20), None, "A"),
]
SHEET = [
    ("ｶｲｷﾞｼﾂ 12", (0, 0), None, "0"),
    ("部品 ０１２", (10, 0), None, "0"),
    ("f(x)=ABC", (20, 0), None, "0"),
]
SPARE = [("Plot", (0, 0), None, "0"), ("Legend", (0, -10), None, "0")]


def write(name, version, texts, codepage=None):
    doc = ezdxf.new(version)
    if codepage:
        doc.encoding = "cp932"
        doc.header["$DWGCODEPAGE"] = codepage
    msp = doc.modelspace()
    for layer in {t[3] for t in texts}:
        if layer != "0":
            doc.layers.add(layer)
    msp.add_line((0, 0), (10, 5))
    for content, point, align, layer in texts:
        t = msp.add_text(content, dxfattribs={"height": 2.5, "layer": layer})
        if align:
            t.set_placement(point, align=TextEntityAlignment[align])
        else:
            t.dxf.insert = (point[0], point[1], 0)
    msp.add_circle((5, 5), 2)
    doc.saveas(os.path.join(OUT, name))


write("plan.dxf", "R2018", PLAN)
write("sheet.dxf", "R2000", SHEET, "ANSI_932")
write("spare.dxf", "R2018", SPARE)


def write_tags():
    doc = ezdxf.new("R2018")
    block = doc.blocks.new("ROOMTAG")
    block.add_circle((0, 0), 1)
    msp = doc.modelspace()
    msp.add_text("Room 301", dxfattribs={"height": 2.5, "insert": (0, 30)})
    msp.add_mtext("{\\fArial|b1;Room} 101\\PNorth wing", dxfattribs={"char_height": 2.5, "insert": (0, 20)})
    ref = msp.add_blockref("ROOMTAG", (0, 0))
    ref.add_attrib("NAME", "Room 201", (0, 10))
    ref.add_attrib("NO", "R-7", (0, 0))
    doc.saveas(os.path.join(OUT, "tags.dxf"))


write_tags()
