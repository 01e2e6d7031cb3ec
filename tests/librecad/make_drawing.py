#!/usr/bin/python3
"""Writes the drawing the LibreCAD tests open: four part labels stacked 600 apart and a wall line.

Usage: /usr/bin/python3 make_drawing.py FILE
"""
import sys

import ezdxf


def main(path):
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    msp.add_line((0, 0), (8000, 0))
    for i, label in enumerate(["P-001 BOLT M12", "P-002 NUT M12", "P-003 WASHER 12", "P-004 BRACKET A"]):
        msp.add_text(label, dxfattribs={"height": 250, "insert": (1000, 3000 - 600 * i)})
    doc.saveas(path)


if __name__ == "__main__":
    main(sys.argv[1])
