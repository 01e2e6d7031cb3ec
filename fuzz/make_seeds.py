#!/usr/bin/python3
"""Writes the seed drawings of the DXF fuzz target into a folder (scripts/fuzz.sh calls it).

Usage: /usr/bin/python3 make_seeds.py FOLDER   (Debian's python3, with python3-ezdxf)

Every version from R12 to R2018, twice: every section (tables, nested blocks with attributes,
extension dictionaries and XRECORDs, a group, a layout with a viewport, extended data) with the entity
kinds of R12, and every entity kind ezdxf writes for the version (modelling data, surfaces, underlays,
multileaders and every kind of dimension among them) with only the header; several code pages and both
line endings; then one small drawing per entity kind. Every drawing stays under 32 KiB, the fuzzer's
input limit, and most are a few hundred bytes, so that executions stay cheap. The output is the same on
every run but for the dates and GUIDs ezdxf stamps.
"""
import io
import os
import sys

import ezdxf
from ezdxf.enums import TextEntityAlignment
from ezdxf.render.mleader import ConnectionSide
from ezdxf.math import Vec2, Vec3

VERSIONS = ["R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"]
# Code pages of the versions before UTF-8 (R2007 on is UTF-8 whatever the header says).
CODE_PAGES = {"R12": "ANSI_932", "R2000": "ANSI_1252", "R2004": "ANSI_1251"}


def add_texts(msp, japanese):
    msp.add_text("Room 101", dxfattribs={"height": 2.5}).set_placement((0, 0))
    label = "会議室 ｶｲｷﾞｼﾂ" if japanese else "Café €"
    msp.add_text(label, dxfattribs={"height": 2.5, "layer": "ANNO"}).set_placement(
        (10, 0), align=TextEntityAlignment.MIDDLE_CENTER)
    msp.add_text("%%c50 %%d %%p", dxfattribs={"height": 1, "rotation": 30, "width": 0.8, "oblique": 15})


def add_r12_entities(doc, msp):
    msp.add_line((0, 0), (10, 5))
    msp.add_point((3, 3))
    msp.add_circle((5, 5), 2.5)
    msp.add_arc((1, 2), 3, 30, 120)
    msp.add_solid([(0, 0), (1, 0), (0, 1), (1, 1)])
    msp.add_trace([(0, 0), (1, 0), (0, 1), (1, 1)])
    msp.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 1), (0, 1, 0)])
    msp.add_polyline2d([(0, 0, 0.2, 0.2, 0.5), (4, 0), (4, 3)], format="xyseb", close=True)
    msp.add_polyline3d([(0, 0, 0), (1, 1, 1), (2, 0, 2)])
    mesh = msp.add_polymesh((3, 3))
    for m in range(3):
        for n in range(3):
            mesh.set_mesh_vertex((m, n), (m, n, m * n))
    face = msp.add_polyface()
    face.append_face([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)])
    inner = doc.blocks.new("INNER")
    inner.add_circle((0, 0), 0.5, dxfattribs={"color": 0})  # BYBLOCK
    outer = doc.blocks.new("TAG", base_point=(1, 1))
    outer.add_blockref("INNER", (0, 0), dxfattribs={"xscale": -1})
    outer.add_attdef("NO", (0, 0), dxfattribs={"height": 0.5})
    ref = msp.add_blockref("TAG", (7, 7), dxfattribs={"rotation": 45, "layer": "ANNO", "color": 3})
    ref.add_attrib("NO", "A-1", (7, 7))
    if doc.dxfversion == "AC1009":  # from R2000 on the dimensions have drawings of their own
        msp.add_linear_dim(base=(0, 8), p1=(0, 0), p2=(10, 0)).render()


def add_later_entities(doc, msp):
    """What R2000 and later add; a kind the version lacks is left out."""

    def hatches():
        hatch = msp.add_hatch(color=2)
        hatch.paths.add_polyline_path([(0, 0), (5, 0), (5, 5), (0, 5)], is_closed=True)
        edges = hatch.paths.add_edge_path()
        edges.add_line((10, 0), (15, 0))
        edges.add_arc((15, 2.5), 2.5, -90, 90)
        edges.add_ellipse((12.5, 5), (2.5, 0), 0.5, 0, 180)
        edges.add_spline(control_points=[(10, 5), (9, 3), (10, 0)], degree=2)
        pattern = msp.add_hatch()
        pattern.set_pattern_fill("ANSI31", scale=0.5)
        pattern.paths.add_polyline_path([(20, 0), (25, 0), (25, 5)], is_closed=True)

    def gradient():
        fill = msp.add_hatch()
        fill.set_gradient((255, 0, 0), (0, 0, 255))
        fill.paths.add_polyline_path([(30, 0), (35, 0), (35, 5)], is_closed=True)

    def mesh():
        m = msp.add_mesh()
        with m.edit_data() as data:
            data.vertices = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
            data.faces = [(0, 1, 2, 3)]

    def image():
        image_def = doc.add_image_def("plan.png", size_in_pixel=(640, 480))
        msp.add_image(image_def, insert=(0, 0), size_in_units=(6.4, 4.8))

    def underlay():
        underlay_def = doc.add_underlay_def("sheet.pdf", fmt="pdf", name="1")
        msp.add_underlay(underlay_def, insert=(0, 0), scale=(2, 2, 2))

    def multileader():
        builder = msp.add_multileader_mtext("Standard")
        builder.set_content("Note")
        builder.add_leader_line(ConnectionSide.left, [Vec2(-5, -5)])
        builder.build(insert=Vec2(0, 0))

    def acis(add):
        # Modelling data: encoded text lines in the entity up to R2010; from R2013 the entity keeps
        # only the GUID of data stored elsewhere.
        body = add()
        body.sat = ["700 0 1 0", "@33 ZeltoEdit seed @4 none @12 no timestamp",
                    "1 9.9999999999999995e-07 1e-10", "body $-1 -1 $-1 $1 $-1 $-1 #", "End-of-ACIS-data"]

    def mpolygon():
        polygon = msp.add_mpolygon(color=1, fill_color=3)
        polygon.paths.add_polyline_path([(0, 0), (3, 0), (3, 3), (0, 3)], is_closed=True)

    kinds = [
        lambda: msp.add_lwpolyline([(0, 0, 0, 0, 0.5), (4, 0), (4, 3)], format="xyseb",
                                   dxfattribs={"closed": True}),
        lambda: msp.add_ellipse((0, 0), major_axis=(4, 1), ratio=0.5, start_param=0, end_param=3),
        lambda: msp.add_spline([(0, 0), (2, 3), (5, 1), (8, 4)]),
        lambda: msp.add_rational_spline([(0, 0), (2, 3), (5, 1), (8, 4)], [1, 2, 1, 1]),
        lambda: msp.add_spline(fit_points=[(0, 0), (3, 2), (6, 0)]),
        lambda: msp.add_xline((0, 0), (1, 1)),
        lambda: msp.add_ray((0, 0), (1, -1)),
        lambda: msp.add_mtext("Line one\\PLine {\\C1;red} \\U+2205 %%d",
                              dxfattribs={"char_height": 1, "width": 20}),
        hatches,
        gradient,
        lambda: msp.add_leader([(0, 0), (3, 3), (6, 3)]),
        lambda: msp.add_linear_dim(base=(0, 8), p1=(0, 0), p2=(10, 0)).render(),
        lambda: msp.add_radius_dim(center=(5, 5), radius=2.5, angle=45).render(),
        lambda: msp.add_aligned_dim(p1=(0, 0), p2=(3, 4), distance=1).render(),
        lambda: msp.add_mline([(0, 0), (5, 0), (5, 5)]),
        mesh,
        lambda: msp.add_wipeout([(0, 0), (2, 0), (2, 2), (0, 2)]),
        image,
        underlay,
        multileader,
        mpolygon,
        lambda: acis(msp.add_3dsolid),
        lambda: acis(msp.add_region),
        lambda: acis(msp.add_body),
        lambda: acis(msp.add_extruded_surface),
        lambda: msp.add_helix(radius=2, pitch=1, turns=3),
        lambda: msp.add_shape("ARROW", (1, 1), size=2),
        lambda: msp.add_mtext_static_columns(["first", "second"], width=10, gutter_width=1, height=20),
        lambda: msp.add_angular_dim_2l(base=(5, 5), line1=((0, 0), (5, 0)), line2=((0, 0), (0, 5))).render(),
        lambda: msp.add_arc_dim_3p(base=(5, 5), center=(0, 0), p1=(3, 0), p2=(0, 3)).render(),
        lambda: msp.add_diameter_dim(center=(0, 0), radius=3, angle=30).render(),
        lambda: msp.add_ordinate_x_dim(feature_location=(4, 2), offset=(0, 3)).render(),
    ]
    for add in kinds:
        try:
            add()
        except ezdxf.DXFVersionError:
            pass


def add_objects(doc, msp):
    """Extension dictionaries with XRECORDs, extended data, a reactor and a named dictionary."""
    doc.appids.add("ZELTO")
    first = next(iter(msp.query("TEXT")))
    first.set_xdata("ZELTO", [(1000, "note"), (1040, 2.5), (1070, 7), (1005, first.dxf.handle)])
    xdict = first.new_extension_dict()
    xrecord = xdict.add_xrecord("ZELTO_DATA")
    xrecord.reset([(1, "kept"), (40, 1.5), (90, 3)])
    xdict.dictionary.add_new_dict("NESTED", hard_owned=True).add_xrecord("INNER").reset([(1, "deep")])
    first.append_reactor_handle(xdict.dictionary.dxf.handle)
    named = doc.rootdict.add_new_dict("ZELTO_SETTINGS")
    named.add_xrecord("ROW").reset([(1, "value"), (70, 1)])


def paper_space(doc):
    layout = doc.layouts.new("Sheet")
    layout.add_text("paper", dxfattribs={"height": 2})
    layout.add_line((0, 0), (100, 100))
    layout.add_viewport(center=(50, 50), size=(80, 60), view_center_point=(5, 5), view_height=20)
    group = doc.groups.new("ROOMS")
    group.extend(list(doc.modelspace().query("TEXT")))


def drawing(version, later=True):
    """A drawing of this version; without later, only the entity kinds R12 has."""
    doc = ezdxf.new(version)
    if version in CODE_PAGES:
        doc.header["$DWGCODEPAGE"] = CODE_PAGES[version]
    doc.layers.add("ANNO", color=1, linetype="DASHED")
    doc.layers.add("OFF", color=5).off()
    msp = doc.modelspace()
    add_texts(msp, japanese=version in ("R12", "R2007", "R2018"))
    add_r12_entities(doc, msp)
    if version != "R12":
        if later:
            add_later_entities(doc, msp)
        add_objects(doc, msp)
        paper_space(doc)
    return doc


def text_of(doc):
    stream = io.StringIO()
    doc.write(stream)
    return stream.getvalue()


def cut_down(text, header_variables=None):
    """The header and the entities only: the smallest drawing the reader takes. With header_variables,
    the header keeps only those."""
    lines = text.split("\n")
    out, keep, section, i = [], True, "", 0
    while i + 1 < len(lines):
        code, value = lines[i].strip(), lines[i + 1].strip()
        if code == "0" and value == "SECTION":
            section = lines[i + 3].strip() if i + 3 < len(lines) else ""
            keep = section in ("HEADER", "ENTITIES")
        if code == "9" and section == "HEADER" and header_variables is not None:
            keep = value in header_variables
        if keep or (code == "0" and (value == "EOF" or (value == "ENDSEC" and section in ("HEADER", "ENTITIES")))):
            out += [lines[i], lines[i + 1]]
        if code == "0" and value in ("ENDSEC", "EOF"):
            keep, section = False, ""
        i += 2
    return "\n".join(out) + "\n"


def trim_header(text, header_variables):
    """Every section, the header with only header_variables."""
    lines = text.split("\n")
    out, keep, section, i = [], True, "", 0
    while i + 1 < len(lines):
        code, value = lines[i].strip(), lines[i + 1].strip()
        if code == "0":
            keep = True
            if value == "SECTION":
                section = lines[i + 3].strip()
        if code == "9" and section == "HEADER":
            keep = value in header_variables
        if keep:
            out += [lines[i], lines[i + 1]]
        i += 2
    return "\n".join(out) + "\n"


def write(folder, name, text, encoding, crlf):
    if crlf:
        text = text.replace("\n", "\r\n")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(text.encode(encoding, errors="strict"))


def main(folder):
    os.makedirs(folder, exist_ok=True)
    encodings = {"ANSI_932": "cp932", "ANSI_1252": "cp1252", "ANSI_1251": "cp1251"}
    # Short inputs keep the fuzzer fast: most headers keep only the variables the reader looks at.
    short_header = ("$ACADVER", "$DWGCODEPAGE", "$HANDSEED")
    # Every section, with the entity kinds of R12 (the later ones have drawings of their own below); the
    # entities of every kind, with the header.
    for n, version in enumerate(VERSIONS):
        encoding = encodings[CODE_PAGES[version]] if version in CODE_PAGES else "utf-8"
        full, every_kind = (text_of(drawing(version, later)) for later in (False, True))
        if encoding == "cp1251":
            full, every_kind = (t.replace("Café €", "Кафе €") for t in (full, every_kind))
        if version != "R2018":
            full = trim_header(full, short_header)
        write(folder, f"{version.lower()}_full.dxf", full, encoding, crlf=n % 2 == 1)
        write(folder, f"{version.lower()}_entities.dxf", cut_down(every_kind, short_header), encoding,
              crlf=n % 2 == 0)
    # One small drawing per entity kind (R2010, header and entities only).
    source = drawing("R2010")
    kinds = sorted({e.dxftype() for e in source.modelspace()})
    for kind in kinds:
        doc = drawing("R2010")
        msp = doc.modelspace()
        for e in list(msp):
            if e.dxftype() != kind:
                msp.delete_entity(e)
        if kind != "TEXT":
            msp.add_text("label", dxfattribs={"height": 1})
        write(folder, f"kind_{kind.lower()}.dxf", cut_down(text_of(doc), short_header), "utf-8", crlf=False)


if __name__ == "__main__":
    main(sys.argv[1])
