#!/usr/bin/python3
"""Writes samples/floorplan.dxf: a small floor plan with room labels, a numbered column of part labels
and Japanese texts (with half-width katakana), for trying cadhost and zeltoedit together.

Run with Debian's python3 (python3-ezdxf): /usr/bin/python3 samples/make_sample.py [output.dxf]
"""
import math
import pathlib
import sys

import ezdxf
from ezdxf.enums import TextEntityAlignment

OUT = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).with_name("floorplan.dxf")

doc = ezdxf.new("R2018", setup=False)
doc.header["$INSUNITS"] = 4  # millimetres
for name, color in [("WALL", 7), ("DOOR", 3), ("WINDOW", 4), ("COLUMN", 1), ("ROOM", 2), ("PARTS", 6),
                    ("TITLE", 7)]:
    doc.layers.add(name, color=color)
msp = doc.modelspace()


def attribs(layer):
    # Each entity carries its layer's colour too, so that viewers without layer colours still tell them apart.
    return {"layer": layer, "color": doc.layers.get(layer).color}


# Outer walls with a rounded bay window on the south side: a bulge of 2 * 600 / 2600 bows the wall
# 600 mm outwards between x = 5200 and x = 7800.
msp.add_lwpolyline([(0, 0, 0), (5200, 0, 2 * 600 / 2600), (7800, 0, 0), (13000, 0, 0), (13000, 9000, 0),
                    (0, 9000, 0)], format="xyb", close=True, dxfattribs=attribs("WALL"))
msp.add_line((5200, 0), (7800, 0), dxfattribs=attribs("WINDOW"))

# Inner walls (the short one at x = 1500 closes a storage room off the living room).
for a, b in [((6000, 0), (6000, 5000)), ((0, 5000), (13000, 5000)), ((9500, 5000), (9500, 9000)),
             ((3500, 5000), (3500, 9000)), ((11200, 5000), (11200, 9000)), ((0, 2500), (2400, 2500)),
             ((1500, 2500), (1500, 5000))]:
    msp.add_line(a, b, dxfattribs=attribs("WALL"))

# Doors: a leaf and its swing.
for hinge, start, leaf in [((6000, 1200), 90, 800), ((3500, 5000), 0, 800), ((9500, 5000), 90, 800),
                           ((11200, 5800), 90, 700), ((2400, 2500), 90, 700), ((1500, 3200), 0, 600)]:
    x, y = hinge
    end = (x + leaf * math.cos(math.radians(start)), y + leaf * math.sin(math.radians(start)))
    msp.add_line(hinge, end, dxfattribs=attribs("DOOR"))
    msp.add_arc(hinge, leaf, start - 90, start, dxfattribs=attribs("DOOR"))

# Columns.
for x in (0, 6500, 13000):
    for y in (0, 9000):
        msp.add_circle((x, y), 200, dxfattribs=attribs("COLUMN"))


def label(text, at, height, layer="ROOM", align=None, rotation=0.0):
    t = msp.add_text(text, height=height, rotation=rotation, dxfattribs=attribs(layer))
    if align is None:
        t.set_placement(at)
    else:
        t.set_placement(at, align=align)
    return t


# Room labels, centred in their rooms; Japanese with half-width katakana.
mc = TextEntityAlignment.MIDDLE_CENTER
label("ﾘﾋﾞﾝｸﾞ・ﾀﾞｲﾆﾝｸﾞ 18.5帖", (3750, 3800), 250, align=mc)
label("ｷｯﾁﾝ", (9500, 2500), 300, align=mc)
label("洋室1 (6帖)", (1750, 7000), 280, align=mc)
label("洋室2 (6帖)", (6500, 7000), 280, align=mc)
label("浴室", (10350, 7000), 250, align=mc)
label("ﾄｲﾚ", (12100, 7000), 250, align=mc)
label("玄関", (1200, 1200), 250, align=mc)
label("収納", (750, 3750), 200, align=mc)
label("Bay window", (6500, -850), 150, layer="WINDOW", align=mc)

# A numbered column of part labels beside the plan, left-aligned at their insertion points.
parts = ["ｱﾝｶｰﾎﾞﾙﾄ M12", "ﾅｯﾄ M12", "ﾜｯｼｬｰ 12", "ﾌﾞﾗｹｯﾄ A", "ﾌﾞﾗｹｯﾄ B", "ｽﾍﾟｰｻｰ 10mm", "ﾋﾝｼﾞ 右",
         "ﾋﾝｼﾞ 左", "ﾊﾟｯｷﾝ", "ｶﾞｲﾄﾞﾚｰﾙ 1800"]
label("部品表", (14500, 8700), 300, layer="PARTS")
for i, name in enumerate(parts, start=1):
    label(f"P-{i:03d} {name}", (14500, 8000 - 600 * i), 220, layer="PARTS")

# Title block.
msp.add_lwpolyline([(14200, -1200), (20500, -1200), (20500, 600), (14200, 600)], close=True,
                   dxfattribs=attribs("TITLE"))
label("平面図 S=1/100", (20300, 200), 300, layer="TITLE", align=TextEntityAlignment.TOP_RIGHT)
label("ZeltoEdit ｻﾝﾌﾟﾙ図面", (20300, -1000), 220, layer="TITLE", align=TextEntityAlignment.BOTTOM_RIGHT)
label("N", (-800, 8200), 400, layer="TITLE", align=mc, rotation=0)
msp.add_line((-800, 7200), (-800, 7900), dxfattribs=attribs("TITLE"))
label("ENTRANCE", (-300, 700), 180, layer="TITLE", rotation=90)

auditor = doc.audit()
if auditor.has_errors:
    sys.exit(f"the sample drawing does not audit clean: {auditor.errors}")
doc.saveas(OUT)
print(f"wrote {OUT}")
