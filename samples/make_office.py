#!/usr/bin/python3
"""Writes samples/office.dxf: a small office floor with what real drawings hold: desks as blocks with
numbered attributes, dimensions, hatched walls and floors, MTEXT notes, a spline and an ellipse, 2D and
3D polylines, layer colours and linetypes, and Japanese room labels as TEXT for the editor to pick.

Run with Debian's python3 (python3-ezdxf): /usr/bin/python3 samples/make_office.py [output.dxf]
"""
import pathlib
import sys

import ezdxf
from ezdxf.enums import TextEntityAlignment

OUT = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).with_name("office.dxf")

doc = ezdxf.new("R2018", setup=True)
doc.header["$INSUNITS"] = 4  # millimetres
doc.header["$LTSCALE"] = 200
doc.header["$DIMASZ"] = 150
for name, color, linetype in [("WALL", 7, "Continuous"), ("HATCH", 8, "Continuous"), ("FURN", 3, "Continuous"),
                              ("GRID", 1, "CENTER"), ("HIDDEN", 4, "DASHED"), ("DIM", 2, "Continuous"),
                              ("ROOM", 6, "Continuous"), ("NOTE", 5, "Continuous")]:
    doc.layers.add(name, color=color, linetype=linetype)
msp = doc.modelspace()

# Walls: the outline with a bay, hatched solid between the outer and inner lines.
outer = [(0, 0), (12000, 0), (12000, 8000), (0, 8000)]
inner = [(200, 200), (11800, 200), (11800, 7800), (200, 7800)]
msp.add_lwpolyline(outer, close=True, dxfattribs={"layer": "WALL", "const_width": 0})
msp.add_lwpolyline(inner, close=True, dxfattribs={"layer": "WALL"})
wall = msp.add_hatch(color=8, dxfattribs={"layer": "HATCH"})
wall.paths.add_polyline_path(outer, is_closed=True, flags=1)
wall.paths.add_polyline_path(inner, is_closed=True, flags=16)
# Partition between the office and the meeting room, with a door swing.
msp.add_line((7000, 200), (7000, 3000), dxfattribs={"layer": "WALL"})
msp.add_line((7000, 4000), (7000, 7800), dxfattribs={"layer": "WALL"})
msp.add_arc((7000, 3000), 1000, 90, 180, dxfattribs={"layer": "FURN"})
msp.add_line((7000, 3000), (7000, 4000), dxfattribs={"layer": "FURN"})

# The meeting room's floor: a pattern hatch; a round table (an ellipse) in it.
floor = msp.add_hatch(dxfattribs={"layer": "HATCH"})
floor.set_pattern_fill("ANSI37", scale=30, color=9)
floor.paths.add_polyline_path([(7200, 200), (11800, 200), (11800, 7800), (7200, 7800)], is_closed=True)
table = msp.add_hatch(color=30, dxfattribs={"layer": "FURN"})
edges = table.paths.add_edge_path()
edges.add_ellipse((9500, 4000), major_axis=(1400, 0), ratio=0.55)
msp.add_ellipse((9500, 4000), major_axis=(1400, 0), ratio=0.55, dxfattribs={"layer": "FURN"})

# Desks: a block with a chair and a numbered attribute, inserted in rows, one of them mirrored.
desk = doc.blocks.new("DESK", base_point=(0, 0))
desk.add_lwpolyline([(0, 0), (1400, 0), (1400, 700), (0, 700)], close=True, dxfattribs={"color": 0})
desk.add_circle((700, 1000), 250, dxfattribs={"layer": "0"})
desk.add_attdef("NO", (80, 80), dxfattribs={"height": 150, "color": 2})
for row in range(2):
    for col in range(3):
        # The third desk of a row is mirrored: its insertion point is its right-hand corner.
        at = (800 + col * 2000 + (1400 if col == 2 else 0), 1500 + row * 3000)
        ref = msp.add_blockref("DESK", at, dxfattribs={"layer": "FURN", "xscale": 1 if col < 2 else -1})
        ref.add_auto_attribs({"NO": f"D-{row * 3 + col + 1:02d}"})

# Column grid in the centre linetype; hidden ducts dashed.
for x in (0, 7000, 12000):
    msp.add_line((x, -800), (x, 8800), dxfattribs={"layer": "GRID"})
msp.add_polyline2d([(400, 7400), (3000, 7400), (3000, 6000), (6600, 6000)], dxfattribs={"layer": "HIDDEN"})
msp.add_polyline3d([(7400, 7400, 0), (9000, 7000, 300), (11400, 7400, 600)], dxfattribs={"layer": "HIDDEN"})

# A curved planter along the south wall: a spline through fit points.
msp.add_spline(fit_points=[(400, 400), (1800, 900), (3400, 500), (5000, 1000), (6600, 450)],
               dxfattribs={"layer": "FURN", "color": 94})

# Dimensions of the outline.
# Dimensions of the outline, scaled for a drawing in millimetres.
scaled = {"dimlfac": 1, "dimtxt": 250, "dimasz": 200, "dimexo": 100, "dimexe": 150, "dimgap": 60}
msp.add_linear_dim(base=(0, -600), p1=(0, 0), p2=(12000, 0), override=scaled,
                   dxfattribs={"layer": "DIM"}).render()
msp.add_linear_dim(base=(12700, 0), p1=(12000, 0), p2=(12000, 8000), angle=90, override=scaled,
                   dxfattribs={"layer": "DIM"}).render()
msp.add_linear_dim(base=(0, 8600), p1=(0, 8000), p2=(7000, 8000), override=scaled,
                   dxfattribs={"layer": "DIM"}).render()

# Room labels as TEXT (what the editor picks), and notes as MTEXT.
for text, at in [("事務室", (3500, 4300)), ("会議室", (9500, 6300)), ("ﾐｰﾃｨﾝｸﾞ ｽﾍﾟｰｽ", (9500, 2000))]:
    msp.add_text(text, dxfattribs={"layer": "ROOM", "height": 350}).set_placement(
        at, align=TextEntityAlignment.MIDDLE_CENTER)
msp.add_text("2F 平面図 S=1:100", dxfattribs={"layer": "ROOM", "height": 300}).set_placement((0, -1500))
msp.add_mtext("{\\C1;注意:}\\P床荷重 300 kg/m²\\P天井高 %%c2600", dxfattribs={
    "layer": "NOTE", "char_height": 180, "insert": (400, 7600), "width": 2500, "attachment_point": 1})
msp.add_mtext("Meeting room: ANSI37 floor tiles, table 2800 x 1540", dxfattribs={
    "layer": "NOTE", "char_height": 150, "insert": (7400, 7600), "width": 2200})

doc.saveas(OUT)
