// A generated drawing of about the size asked for, as a large real drawing is made: layers with colours
// and linetypes, a block with an attribute, and a grid of lines, circles, arcs, polylines, texts, block
// references with attributes, hatches and multi-line texts. Needs Debian's /usr/bin/python3 with ezdxf,
// which writes the tables and blocks.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <cstdio>
#include <string>

namespace benchdrawing {

inline QString python() {
    return QStringLiteral("/usr/bin/python3");
}

// The tables and blocks: layers with colours and linetypes, a block with an attribute.
inline QByteArray seedDrawing() {
    // Each call writes the seed to the same temporary name and overwrites the last one; after the
    // -c script, the path reaches the script as sys.argv[1].
    const QString seed = QDir::temp().filePath(QStringLiteral("zelto_bench_render_seed.dxf"));
    QProcess p;
    p.start(python(), {QStringLiteral("-c"), QStringLiteral(R"(
import sys, ezdxf
doc = ezdxf.new("R2000", setup=True)
doc.layers.add("WALL", color=1)
doc.layers.add("FURN", color=3, linetype="DASHED")
doc.layers.add("HATCH", color=8)
doc.layers.add("NOTE", color=4)
chair = doc.blocks.new("CHAIR")
chair.add_lwpolyline([(0, 0), (3, 0), (3, 3), (0, 3)], close=True)
chair.add_arc((1.5, 3), 1.5, 0, 180, dxfattribs={"color": 0})
chair.add_circle((1.5, 1.5), 0.5, dxfattribs={"layer": "0"})
chair.add_attdef("NO", (0, -1), dxfattribs={"height": 0.5})
doc.saveas(sys.argv[1])
)"),
                       seed});
    // A timeout of -1 waits for ezdxf however long it takes.
    p.waitForFinished(-1);
    QFile f(seed);
    // A nonzero exit or an unreadable seed ends the run, printing ezdxf's error output.
    if (p.exitCode() != 0 || !f.open(QIODevice::ReadOnly))
        qFatal("cannot make the seed drawing with ezdxf: %s", p.readAllStandardError().constData());
    // Line endings become plain LF so that the searches below, which look for "\n  5\n" and
    // similar, match whatever ezdxf wrote.
    return f.readAll().replace("\r\n", "\n");
}

// The model-space block record's handle: the owner of every entity written.
inline QByteArray modelOwner(const QByteArray& dxf) {
    // The first "*Model_Space" name after the BLOCK_RECORD table marks the model-space record.
    const qsizetype name = dxf.indexOf("\n*Model_Space\n", dxf.indexOf("BLOCK_RECORD"));
    // The record's handle is the group-5 value just before its name; +5 skips the five characters
    // of "\n  5\n".
    const qsizetype handle = dxf.lastIndexOf("\n  5\n", name) + 5;
    return dxf.mid(handle, dxf.indexOf('\n', handle) - handle);
}

// Writes the drawing into the temporary folder under name; its path.
inline QString generateDrawing(qint64 targetBytes, const QString& name) {
    const QByteArray base = seedDrawing();
    const QByteArray owner = modelOwner(base);
    // The generated entities are spliced in where the ENTITIES section ends, just before its "
    // 0\nENDSEC".
    const qsizetype entitiesEnd = base.indexOf("  0\nENDSEC\n", base.indexOf("ENTITIES\n"));
    QByteArray body;
    // The loop stops only after a grid cell takes the body past targetBytes, so the body
    // overshoots by up to one cell's entities.
    body.reserve(targetBytes + 4096);
    // Each entity takes the next handle, counting up from 0x10000 and written as uppercase hex by
    // %llX.
    quint64 handle = 0x10000;
    char buf[2048];
    // Formats one entity into buf with snprintf and appends the formatted bytes to the body.
    auto put = [&](const std::string& fmt, auto... args) {
        const int n = std::snprintf(buf, sizeof buf, fmt.c_str(), args...);
        body.append(buf, n);
    };
    // Every entity format starts with common, so its first two arguments are always the handle and
    // then the layer name.
    const std::string common = "  5\n%llX\n330\n" + owner.toStdString() + "\n100\nAcDbEntity\n  8\n%s\n";
    auto h = [&] { return (unsigned long long)handle++; };
    // Cells lie on a grid of 1000 columns, 10 units apart; for example, i = 1234 gives x = 2340
    // and y = 10.
    for (int i = 0; body.size() < targetBytes; ++i) {
        const double x = (i % 1000) * 10.0, y = (i / 1000) * 10.0;
        put("  0\nLINE\n" + common +
                "100\nAcDbLine\n 10\n%.3f\n 20\n%.3f\n 30\n0.0\n 11\n%.3f\n 21\n%.3f\n 31\n0.0\n",
            h(), "WALL", x, y, x + 5.5, y + 2.25);
        put("  0\nCIRCLE\n" + common + "100\nAcDbCircle\n 10\n%.3f\n 20\n%.3f\n 30\n0.0\n 40\n1.5\n", h(),
            "0", x, y);
        put("  0\nARC\n" + common +
                "100\nAcDbCircle\n 10\n%.3f\n 20\n%.3f\n 30\n0.0\n 40\n2.5\n100\nAcDbArc\n 50\n30.0\n "
                "51\n120.0\n",
            h(), "FURN", x, y);
        put("  0\nLWPOLYLINE\n" + common +
                "100\nAcDbPolyline\n 90\n4\n 70\n1\n 10\n%.3f\n 20\n%.3f\n 10\n%.3f\n 20\n%.3f\n 42\n0.5\n"
                " 10\n%.3f\n 20\n%.3f\n 10\n%.3f\n 20\n%.3f\n",
            h(), "WALL", x, y, x + 4, y, x + 4, y + 3, x, y + 3);
        put("  0\nTEXT\n" + common +
                "100\nAcDbText\n 10\n%.3f\n 20\n%.3f\n 30\n0.0\n 40\n2.5\n  1\nRoom %d\n100\nAcDbText\n",
            h(), "NOTE", x, y, i);
        // Every fourth cell gets a CHAIR reference; 66 = 1 says an ATTRIB and a closing SEQEND
        // follow, and the SEQEND's owner (330) is the reference's handle ref.
        if (i % 4 == 0) {
            const unsigned long long ref = h();
            put("  0\nINSERT\n" + common +
                    "100\nAcDbBlockReference\n 66\n1\n  2\nCHAIR\n 10\n%.3f\n 20\n%.3f\n 30\n0.0\n 50\n%d\n",
                ref, "FURN", x + 5, y + 5, (i * 7) % 360);
            put("  0\nATTRIB\n" + common +
                    "100\nAcDbText\n 10\n%.3f\n 20\n%.3f\n 30\n0.0\n 40\n0.5\n  1\nC%d\n100\nAcDbAttribute\n "
                    " 2\nNO\n 70\n0\n",
                h(), "FURN", x + 5, y + 4, i);
            put("  0\nSEQEND\n  5\n%llX\n330\n%llX\n100\nAcDbEntity\n  8\nFURN\n", h(), ref);
        }
        // Cells with i % 8 == 2 get a hatch: i = 2, 18, … are solid, while i = 10, 26, … use
        // ANSI31 and also get the pattern groups below.
        if (i % 8 == 2) {
            const bool solid = i % 16 == 2;
            put("  0\nHATCH\n" + common +
                    "100\nAcDbHatch\n 10\n0.0\n 20\n0.0\n 30\n0.0\n210\n0.0\n220\n0.0\n230\n1.0\n  2\n%s\n "
                    "70\n%d\n"
                    " 71\n0\n 91\n1\n 92\n7\n 72\n0\n 73\n1\n 93\n4\n 10\n%.3f\n 20\n%.3f\n 10\n%.3f\n "
                    "20\n%.3f\n"
                    " 10\n%.3f\n 20\n%.3f\n 10\n%.3f\n 20\n%.3f\n 97\n0\n 75\n1\n 76\n1\n",
                h(), "HATCH", solid ? "SOLID" : "ANSI31", solid ? 1 : 0, x + 6, y + 6, x + 9, y + 6, x + 9,
                y + 9, x + 6, y + 9);
            if (!solid)
                put(" 52\n0.0\n 41\n1.0\n 77\n0\n 78\n1\n 53\n45.0\n 43\n0.0\n 44\n0.0\n 45\n-0.7071\n "
                    "46\n0.7071\n 79\n0\n");
            put(" 98\n0\n");
        }
        // Cells with i % 8 == 5 get a multi-line text with colour and stacking codes.
        if (i % 8 == 5)
            put("  0\nMTEXT\n" + common +
                    "100\nAcDbMText\n 10\n%.3f\n 20\n%.3f\n 30\n0.0\n 40\n0.8\n 41\n6.0\n 71\n1\n"
                    "  1\n{\\C1;Unit %d}\\PArea 12.5 m\\S2^;\n",
                h(), "NOTE", x + 1, y + 8, i);
    }
    QByteArray out = base.left(entitiesEnd) + body + base.mid(entitiesEnd);
    // The offset +14 skips "$HANDSEED\n  5\n"; the seed becomes the next unused handle, in
    // uppercase hex.
    const qsizetype seed = out.indexOf("$HANDSEED\n  5\n") + 14;
    out.replace(seed, out.indexOf('\n', seed) - seed, QByteArray::number(handle, 16).toUpper());
    const QString path = QDir::temp().filePath(name);
    QFile f(path);
    // Both a failed open and a short write end the run.
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size())
        qFatal("cannot write the generated drawing");
    return path;
}

} // namespace benchdrawing
