#!/usr/bin/python3
"""Writes the drawing the LibreCAD tests open: four part labels stacked 600 apart, a wall line and a
multi-line note below the wall, or, given a count, that many numbered texts in rows of 20 above the wall
line.

Usage: /usr/bin/python3 make_drawing.py FILE [COUNT]
"""
import sys

import ezdxf


def main(path, count=None):
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    msp.add_line((0, 0), (8000, 0))
    if count is None:
        labels = ["P-001 BOLT M12", "P-002 NUT M12", "P-003 WASHER 12", "P-004 BRACKET A"]
        for i, label in enumerate(labels):
            msp.add_text(label, dxfattribs={"height": 250, "insert": (1000, 3000 - 600 * i)})
        # A note of two paragraphs below the wall line.
        msp.add_mtext("MEMO 1\\Pline 2", dxfattribs={"char_height": 250, "insert": (1000, -600)})
    else:
        rows = (count + 19) // 20
        for i in range(count):
            row, col = divmod(i, 20)
            msp.add_text("T%05d" % i, dxfattribs={"height": 100, "insert": (col * 400, 400 + (rows - row) * 200)})
    doc.saveas(path)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else None)
