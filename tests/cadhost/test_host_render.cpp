// What cadhost draws, against ezdxf's drawing add-on: for small drawings made by ezdxf (one per entity
// kind or property), the same entities are drawn, in the same colours, along the same geometry.
#include "cadhost/DrawingView.h"
#include "cadhost/DxfScene.h"
#include "cadhost/EntityShapes.h"
#include "cadhost/MTextLayout.h"
#include "cadhost/Scene.h"
#include "cadhost/dxf/DxfDocument.h"
#include "tests/support/Cases.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineF>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace cadhost;

namespace {

using testsupport::PrintTo;

// The interpreter that runs the reference script: ZELTO_PYTHON when it is set and not empty,
// otherwise /usr/bin/python3.
QString python() {
    const QString p = qEnvironmentVariable("ZELTO_PYTHON");
    return p.isEmpty() ? QStringLiteral("/usr/bin/python3") : p;
}

// Runs render_reference.py from the fixtures directory with args and returns its standard output.
// It waits up to two minutes. A non-zero exit code fails the current test with the script's
// standard error, but the output is still returned, so the caller goes on with whatever was
// printed.
QByteArray runReference(const QStringList& args) {
    QProcess p;
    p.start(python(), QStringList{QStringLiteral(HOST_FIXTURES_DIR "/render_reference.py")} + args);
    p.waitForFinished(120000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// One drawn primitive, as both sides describe it.
struct Drawn {
    QString kind; // stroke, fill, point, text
    QString color;
    // A stroke's polyline, a fill's boundary rings, or a point's single point; empty for a text.
    QList<QPolygonF> rings;
    QString text;
    // Where the text's own (0, 0) lands; cap is its capital height.
    QPointF origin;
    double cap = 0;
};
using Picture = QMap<QString, std::vector<Drawn>>;

// The script prints one JSON object keyed by entity handle, each value an array of primitives with
// kind, color, rings as lists of [x, y] pairs, text, origin and cap. Absent fields read as empty
// strings and zeros, so a stroke comes out with origin (0, 0) and cap 0.
Picture fromReference(const QByteArray& json) {
    Picture out;
    const QJsonObject all = QJsonDocument::fromJson(json).object();
    for (auto it = all.begin(); it != all.end(); ++it)
        for (const QJsonValue& v : it.value().toArray()) {
            const QJsonObject o = v.toObject();
            Drawn d;
            d.kind = o[QStringLiteral("kind")].toString();
            d.color = o[QStringLiteral("color")].toString();
            for (const QJsonValue& ring : o[QStringLiteral("rings")].toArray()) {
                QPolygonF poly;
                for (const QJsonValue& pt : ring.toArray())
                    poly << QPointF(pt.toArray()[0].toDouble(), pt.toArray()[1].toDouble());
                d.rings << poly;
            }
            d.text = o[QStringLiteral("text")].toString();
            const QJsonArray origin = o[QStringLiteral("origin")].toArray();
            d.origin = QPointF(origin.at(0).toDouble(), origin.at(1).toDouble());
            d.cap = o[QStringLiteral("cap")].toDouble();
            out[it.key()].push_back(d);
        }
    return out;
}

// A polyline cut into the dashes of a pattern, the pattern running on over its vertices.
QList<QPolygonF> dashed(const QPolygonF& line, const DashPattern& pattern) {
    // Positive elements are dashes, negative ones gaps, and 0 a dot.
    std::vector<double> dashes;
    for (double e : pattern.elements)
        dashes.push_back(e == 0 ? 0.1 : e); // a dot as the reference draws it
    QList<QPolygonF> out;
    size_t k = 0;
    // left is what remains of the current element k; the pattern needs at least one element.
    double left = std::abs(dashes[0]);
    // With elements {2, -1} on (0, 0)-(5, 0), the walk makes a dash to (2, 0), skips the gap to
    // (3, 0) without drawing, then starts a new piece from (3, 0) to (5, 0): two pieces.
    for (qsizetype i = 1; i < line.size(); ++i) {
        QPointF a = line[i - 1];
        const QPointF b = line[i];
        double segment = QLineF(a, b).length();
        while (segment > 1e-12) {
            const double step = std::min(left, segment);
            // Each step ends at whichever comes first, the element's end or the segment's end, so
            // a dash that runs past a vertex carries on in the same piece.
            const QPointF c = a + (b - a) * (step / segment);
            if (dashes[k] >= 0) {
                // A piece is only extended if it ends exactly at a; otherwise a new piece starts
                // there.
                if (out.isEmpty() || out.last().isEmpty() || out.last().last() != a)
                    out << QPolygonF{a};
                out.last() << c;
            }
            a = c;
            segment -= step;
            left -= step;
            if (left <= 1e-12) {
                k = (k + 1) % dashes.size();
                left = std::abs(dashes[k]);
                // An empty polygon marks a break after each finished element; while one is already
                // waiting and a dash follows, no second one is pushed.
                if (dashes[k] < 0 || out.isEmpty() || !out.last().isEmpty())
                    out << QPolygonF{};
            }
        }
    }
    // Drops the empty break markers and any piece of a single point.
    out.removeIf([](const QPolygonF& p) { return p.size() < 2; });
    return out;
}

QString colorName(SceneColor c) {
    // A colour with zero alpha is named white.
    return qAlpha(c) == 0 ? QStringLiteral("#ffffff") : QColor::fromRgb(c).name();
}

// Describes the scene the way the reference JSON does. The primitives of each live item that
// scene.shown lets through are listed under that item's handle.
Picture fromScene(const Scene& scene) {
    Picture out;
    const auto& prims = scene.primitives();
    for (std::uint32_t i = 0; i < scene.items().size(); ++i) {
        const SceneItem& item = scene.items()[i];
        if (!item.alive)
            continue;
        for (std::uint32_t k = item.firstPrim; k < item.firstPrim + item.primCount; ++k) {
            const Primitive& p = prims[k];
            if (!scene.shown(p))
                continue;
            Drawn d;
            d.color = colorName(p.color);
            switch (p.kind) {
            case PrimKind::Polyline:
            case PrimKind::Arc: {
                d.kind = QStringLiteral("stroke");
                const QPolygonF pts = primitivePoints(scene, p, 1e-4);
                // A primitive with a non-zero linetype is cut by its pattern into one stroke per
                // dash, as the reference draws them; the continue skips the push below.
                if (p.linetype) {
                    for (const QPolygonF& dash : dashed(pts, scene.patterns()[p.linetype])) {
                        Drawn piece = d;
                        piece.rings << dash;
                        out[scene.handleOf(i)].push_back(piece);
                    }
                    continue;
                }
                d.rings << pts;
                break;
            }
            case PrimKind::Point:
                d.kind = QStringLiteral("point");
                d.rings << QPolygonF{*scene.points(p)};
                break;
            case PrimKind::Fill:
                d.kind = QStringLiteral("fill");
                // Masked fills are named background instead of by their colour.
                if (p.flags & Mask)
                    d.color = QStringLiteral("background");
                // A fill's rings are consecutive primitives, each but the last flagged MoreRings.
                // Advancing k here also keeps the outer loop from reading them again as fills of
                // their own.
                for (;; ++k) {
                    d.rings << primitivePoints(scene, prims[k], 1e-4);
                    if (!(prims[k].flags & MoreRings))
                        break;
                }
                break;
            case PrimKind::Text: {
                const SceneText t = scene.text(p.first);
                d.kind = QStringLiteral("text");
                d.text = t.text;
                // The text's origin is where its placement maps its own (0, 0).
                d.origin = t.placement.map(QPointF(0, 0));
                d.cap = t.capHeight;
                break;
            }
            }
            out[scene.handleOf(i)].push_back(d);
        }
    }
    return out;
}

// Points along every ring, at most step apart.
std::vector<QPointF> samples(const std::vector<Drawn>& drawn, double step) {
    std::vector<QPointF> out;
    for (const Drawn& d : drawn)
        for (const QPolygonF& ring : d.rings) {
            for (qsizetype i = 0; i < ring.size(); ++i) {
                out.push_back(ring[i]);
                if (i + 1 < ring.size()) {
                    // n is the segment's length divided by step, rounded down, and points are
                    // added at j / n along it, at most 999 of them. For example, a segment 2.5
                    // long with step 1 gives n = 2 and adds its midpoint.
                    const int n = int(QLineF(ring[i], ring[i + 1]).length() / step);
                    for (int j = 1; j < n && j < 1000; ++j)
                        out.push_back(ring[i] + (ring[i + 1] - ring[i]) * (double(j) / n));
                }
            }
        }
    return out;
}

// Shortest distance from p to any segment of the rings, each segment clamped to its ends. Fills
// are closed back to their first vertex, and an open ring's last vertex counts as a zero-length
// segment. With no rings at all the result is infinity, so comparing against nothing fails.
double distanceTo(QPointF p, const std::vector<Drawn>& drawn) {
    double best = std::numeric_limits<double>::infinity();
    for (const Drawn& d : drawn)
        for (const QPolygonF& ring : d.rings) {
            const bool closed = d.kind == u"fill";
            for (qsizetype i = 0; i < ring.size(); ++i) {
                const QPointF a = ring[i];
                const QPointF b = i + 1 < ring.size() ? ring[i + 1] : (closed ? ring[0] : ring[i]);
                const QPointF ab = b - a;
                const double len2 = QPointF::dotProduct(ab, ab);
                const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0) : 0.0;
                best = std::min(best, QLineF(p, a + ab * t).length());
            }
        }
    return best;
}

// Keeps the text primitives when texts is true, and everything else when it is false.
std::vector<Drawn> ofKind(const std::vector<Drawn>& all, bool texts) {
    std::vector<Drawn> out;
    for (const Drawn& d : all)
        if ((d.kind == u"text") == texts)
            out.push_back(d);
    return out;
}

// The distinct colour names, so how often each one appears does not count.
std::set<std::string> colors(const std::vector<Drawn>& drawn) {
    std::set<std::string> out;
    for (const Drawn& d : drawn)
        out.insert(d.color.toStdString());
    return out;
}

// Text as both sides show it, for comparing: blanks and stacking marks left out, one diameter sign.
QString letters(const std::vector<Drawn>& texts) {
    QString all;
    // Texts are joined in drawing order, so both sides must list the same texts in the same order.
    for (const Drawn& d : texts)
        all += d.text;
    all.remove(u' ').remove(u'/').remove(QChar(0xA0));
    all.replace(QChar(0x2300), QChar(0xD8));
    return all;
}

// Union of every ring's bounding rect; with no rings the rect stays null.
QRectF boundsOf(const std::vector<Drawn>& drawn) {
    QRectF r;
    for (const Drawn& d : drawn)
        for (const QPolygonF& ring : d.rings)
            r = r.isNull() ? ring.boundingRect() : r.united(ring.boundingRect());
    return r;
}

struct RenderCase {
    const char* name;
    // Texts whose position depends on the font's widths are compared by contents, colour and height.
    bool textOrigins;
    // Handles whose colours the reference does not resolve as a CAD does (its LEADER ignores the
    // entity's colour).
    bool leaderColours;
    // Tolerance as a share of an entity's size.
    double tolerance = 0.01;
};

class Reference : public testing::TestWithParam<RenderCase> {
public:
    // Runs the script's make step once per test suite, before its first test, writing the fixture
    // drawings into a fresh temporary directory that every test reads by name.
    static void SetUpTestSuite() {
        dir = new QTemporaryDir();
        runReference({QStringLiteral("make"), dir->path()});
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir removes the directory and the fixtures in it.
        delete dir;
        dir = nullptr;
    }

protected:
    static QTemporaryDir* dir;
};
QTemporaryDir* Reference::dir = nullptr;

TEST_P(Reference, DrawsWhatTheReferenceRendererDraws) {
    const RenderCase& c = GetParam();
    // Each case's drawing is the file named after the case, written by the make step.
    const QString path = dir->filePath(QString::fromLatin1(c.name) + QStringLiteral(".dxf"));
    // The reference picture comes from the script's record step on that file; the scene's picture
    // comes from loading the same file and building it.
    const Picture expected = fromReference(runReference({QStringLiteral("record"), path}));
    const dxf::Document doc = dxf::Document::load(path);
    const Picture actual = fromScene(SceneBuilder(doc).build());

    // Handles are compared as sorted key lists, so an entity drawn by one side only fails here and
    // is then skipped below.
    EXPECT_EQ(actual.keys(), expected.keys()) << "the same entities are drawn";
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const std::string h = it.key().toStdString();
        if (!actual.contains(it.key()))
            continue;
        const std::vector<Drawn>& mine = actual[it.key()];
        const std::vector<Drawn> refShapes = ofKind(*it, false), myShapes = ofKind(mine, false);
        const std::vector<Drawn> refTexts = ofKind(*it, true), myTexts = ofKind(mine, true);
        const QRectF box = boundsOf(refShapes).united(boundsOf(myShapes));
        // The tolerance scales with the entity's size over both sides. A 30 by 40 box has a
        // diagonal of 50, which at the default 0.01 gives 0.5; small entities get no less than
        // 0.05.
        const double tol = std::max(0.05, c.tolerance * std::hypot(box.width(), box.height()));
        // LEADER colours go unchecked only in cases that set leaderColours.
        if (!(c.leaderColours && doc.findByHandle(it.key()).type() == u"LEADER")) {
            EXPECT_EQ(colors(myShapes), colors(refShapes)) << h;
        }
        // Points of each side must lie near the other side's shapes, both ways, so missing and
        // extra geometry both fail; ASSERT stops at the first stray point.
        for (QPointF p : samples(refShapes, tol))
            ASSERT_LE(distanceTo(p, myShapes), tol) << h << ": reference point " << p.x() << ", " << p.y();
        for (QPointF p : samples(myShapes, tol))
            ASSERT_LE(distanceTo(p, refShapes), tol) << h << ": drawn point " << p.x() << ", " << p.y();
        EXPECT_EQ(letters(myTexts), letters(refTexts)) << h;
        EXPECT_EQ(colors(myTexts), colors(refTexts)) << h;
        // Cap heights are compared as sets, rounded to thousandths.
        std::set<long> refCaps, myCaps;
        for (const Drawn& d : refTexts)
            refCaps.insert(std::lround(d.cap * 1000));
        for (const Drawn& d : myTexts)
            myCaps.insert(std::lround(d.cap * 1000));
        EXPECT_EQ(myCaps, refCaps) << h;
        // Origins are paired by index, and only when both sides drew the same number of texts.
        if (c.textOrigins && !refTexts.empty() && refTexts.size() == myTexts.size()) {
            for (size_t i = 0; i < refTexts.size(); ++i)
                EXPECT_LE(QLineF(refTexts[i].origin, myTexts[i].origin).length(), tol) << h;
        }
        // Dashes: as many as the reference draws.
        size_t refStrokes = 0, myStrokes = 0;
        for (const Drawn& d : refShapes)
            refStrokes += d.kind == u"stroke";
        for (const Drawn& d : myShapes)
            myStrokes += d.kind == u"stroke";
        // Dash counts are checked only for entities with more than 8 strokes. The count may differ
        // by 5% plus 2, so 40 reference strokes allow 36 to 44.
        if (refStrokes > 8) {
            EXPECT_NEAR(double(myStrokes), double(refStrokes), 0.05 * refStrokes + 2) << h;
        }
    }
}

// dimensions and mtexts compare texts without their origins, and small_kinds is the one case whose
// LEADER colours go unchecked.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Reference,
    testing::Values(RenderCase{"lines_and_colours", true, false}, RenderCase{"curves", true, false},
                    RenderCase{"polylines", true, false}, RenderCase{"splines", true, false},
                    RenderCase{"blocks", true, false}, RenderCase{"attributes", true, false},
                    RenderCase{"dimensions", false, false}, RenderCase{"hatches", true, false},
                    RenderCase{"mtexts", false, false}, RenderCase{"texts", true, false},
                    RenderCase{"layers", true, false}, RenderCase{"paper_space", true, false},
                    RenderCase{"linetypes", true, false}, RenderCase{"small_kinds", true, true},
                    RenderCase{"polyline3d_r12", true, false}, RenderCase{"survey", true, false},
                    RenderCase{"mtext_direction", true, false}, RenderCase{"extrusions", true, false},
                    RenderCase{"visibility", true, false}, RenderCase{"polyface", true, false}),
    testsupport::caseName);

} // namespace

namespace {

// A spline given by fit points alone runs through each of them (its end tangents are estimated, so its
// course between them is compared with no reference).
TEST(FitPointSpline, PassesThroughEveryFitPoint) {
    const std::vector<QPointF> fit{{30, 0}, {35, 6}, {40, 2}, {46, 8}, {50, 5}};
    const QPolygonF curve = fitPointCurve(fit);
    std::vector<Drawn> drawn(1);
    drawn[0].kind = QStringLiteral("stroke");
    drawn[0].rings << curve;
    for (QPointF p : fit)
        EXPECT_LT(distanceTo(p, drawn), 1e-6) << p.x() << ", " << p.y();
    EXPECT_EQ(curve.first(), fit.front());
    EXPECT_LT(QLineF(curve.last(), fit.back()).length(), 1e-9);
}

// An MTEXT given both a rotation (50) and an x direction (11) is turned by the one read last.
TEST(MText, TheTurnReadLastWins) {
    const struct {
        const char* name;
        QByteArray tags;
        bool byDirection;
    } cases[] = {
        {"rotation, then direction", " 50\n45\n 11\n0\n 21\n1\n 31\n0\n", true},
        {"direction, then rotation", " 11\n0\n 21\n1\n 31\n0\n 50\n45\n", false},
        {"direction alone", " 11\n0\n 21\n1\n 31\n0\n", true},
        {"rotation alone", " 50\n45\n", false},
    };
    for (const auto& c : cases) {
        // Each case appends its group codes to a minimal DXF holding one MTEXT with handle 2A: 50
        // carries 45, and 11, 21 and 31 give the direction (0, 1, 0).
        const dxf::Document doc = dxf::Document::fromBytes(
            "  0\nSECTION\n  2\nENTITIES\n  0\nMTEXT\n  5\n2A\n 10\n0\n 20\n0\n 40\n1\n  1\nA\n" + c.tags +
            "  0\nENDSEC\n  0\nEOF\n");
        // mtextTurnedByDirection is true when the direction decides the turn.
        EXPECT_EQ(mtextTurnedByDirection(doc.findByHandle(QStringLiteral("2A"))), c.byDirection) << c.name;
    }
}

// Texts out of the XY plane as a CAD's plan view shows them: an MTEXT stands at its insertion point (a
// world point) with its axes those of its plane seen from above; a negative extrusion mirrors X.
TEST(MText, TheFrameIsThePlaneSeenFromAbove) {
    // The insertion point is (10, 20, 5); the extrusion comes in 210, 220 and 230, and the
    // rotation in 50. Turning by 90 sends x to (0, 1), and the extrusion (0, 0, -1) mirrors x. The
    // tilt (0, -0.6, 0.8) shortens the y axis to 0.8 seen from above, while x stays (1, 0).
    const struct {
        const char* name;
        QByteArray tags;
        QPointF x, y; // where the text's own (1, 0) and (0, 1) land, from the insertion point (10, 20)
    } cases[] = {
        {"flat", "", {1, 0}, {0, 1}},
        {"flat, turned", " 50\n90\n", {0, 1}, {-1, 0}},
        {"mirrored", "210\n0\n220\n0\n230\n-1\n", {-1, 0}, {0, 1}},
        {"mirrored, turned", "210\n0\n220\n0\n230\n-1\n 50\n90\n", {0, 1}, {1, 0}},
        {"mirrored, by direction", "210\n0\n220\n0\n230\n-1\n 11\n0\n 21\n1\n 31\n0\n", {0, 1}, {1, 0}},
        {"tilted about X", "210\n0\n220\n-0.6\n230\n0.8\n", {1, 0}, {0, 0.8}},
    };
    for (const auto& c : cases) {
        const dxf::Document doc = dxf::Document::fromBytes(
            "  0\nSECTION\n  2\nENTITIES\n  0\nMTEXT\n  5\n2A\n 10\n10\n 20\n20\n 30\n5\n 40\n1\n  1\nA\n" +
            c.tags + "  0\nENDSEC\n  0\nEOF\n");
        const QTransform frame = mtextFrame(doc.findByHandle(QStringLiteral("2A")));
        const QPointF at = frame.map(QPointF(0, 0));
        // The frame's origin lands on (10, 20) in every case, whatever the z of 5 and the tilt.
        EXPECT_LT(QLineF(at, QPointF(10, 20)).length(), 1e-9) << c.name;
        EXPECT_LT(QLineF(frame.map(QPointF(1, 0)) - at, c.x).length(), 1e-9) << c.name;
        EXPECT_LT(QLineF(frame.map(QPointF(0, 1)) - at, c.y).length(), 1e-9) << c.name;
    }
}

// Stacked MTEXT reads as a/b; paragraphs become lines; codes vanish.
TEST(MText, PlainTextKeepsParagraphsAndStacks) {
    // The font group's braces and code go and \P becomes a newline. \S1^2; stacks to 1/2 after the
    // 1, and \~ becomes a no-break space. %%c becomes the diameter sign, and the colour code \C1;
    // disappears.
    EXPECT_EQ(plainMText(QStringLiteral("{\\fArial|b1;Room}\\P1\\S1^2; inch\\~%%c5 \\C1;red")),
              QStringLiteral("Room\n11/2 inch\u00A0\u23005 red"));
}

} // namespace

namespace {

// Fills and masks as pixels: the hatch fills around its hole, the wipeout hides what lies under it.
TEST_F(Reference, AWipeoutMasksWhatLiesUnderIt) {
    // masks.dxf is one of the drawings the suite's make step writes.
    const dxf::Document doc = dxf::Document::load(dir->filePath(QStringLiteral("masks.dxf")));
    const Scene scene = SceneBuilder(doc).build();
    DrawingView view;
    view.resize(220, 220);
    view.setScene(&scene);
    view.setView(QPointF(10, 10), 10.0); // 10 pixels a unit, the hatch's centre in the middle
    QImage image(view.size(), QImage::Format_RGB32);
    QPainter painter(&image);
    view.render(painter);
    // The painter is ended before the image is read.
    painter.end();
    // The pixel that a world point falls on in this view.
    auto at = [&](double x, double y) {
        return image.pixelColor(view.worldToView().map(QPointF(x, y)).toPoint());
    };
    // The pixel at world (-0.5, -0.5) gives the colour the other checks treat as undrawn.
    const QColor background = at(-0.5, -0.5);
    EXPECT_EQ(at(8, 4), QColor(Qt::red)) << "the hatch";
    EXPECT_EQ(at(4, 11), background) << "its hole";
    // The line runs along a pixel border: antialiased, it is half green.
    EXPECT_GE(at(8, 10).green(), 120) << "the line over the hatch";
    // Both the hatch and the line reach under the wipeout, and there they must show only
    // background.
    EXPECT_EQ(at(16, 4), background) << "the hatch under the wipeout";
    EXPECT_EQ(at(16, 10), background) << "the line under the wipeout";
}

} // namespace

namespace {

// Clipped block references: what a reference draws lies inside its clip boundary (its frame on it), all
// of its unclipped twin that lies inside is drawn, and of its texts only the one inside is left.
TEST_F(Reference, AClippedBlockReferenceIsDrawnInsideItsBoundary) {
    // The four INSERTs in file order: the first two clipped, the last two their unclipped twins.
    const dxf::Document doc = dxf::Document::load(dir->filePath(QStringLiteral("xclip.dxf")));
    const Picture drawn = fromScene(SceneBuilder(doc).build());
    QStringList inserts;
    for (const dxf::Entity& e : doc.entities())
        if (e.type() == u"INSERT")
            inserts << e.handle();
    ASSERT_EQ(inserts.size(), 4);
    const struct {
        const char* name;
        QString clipped, whole; // the clipped reference and its unclipped twin
        QPolygonF boundary;     // in drawing units, as computed by hand from the fixture
    } cases[] = {
        {"rectangle in block coordinates", inserts[0], inserts[2], QPolygonF{{2, 3}, {7, 3}, {7, 8}, {2, 8}}},
        {"triangle where the turned reference stood", inserts[1], inserts[3],
         QPolygonF{{14, 4}, {28, 6}, {20, 18}}},
    };
    const double tol = 0.01;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // On a const map a missing handle yields an empty list, which the point checks below then
        // fail.
        const std::vector<Drawn> shapes = ofKind(drawn[c.clipped], false);
        const std::vector<Drawn> whole = ofKind(drawn[c.whole], false);
        std::vector<Drawn> frame(1);
        frame[0].kind = QStringLiteral("fill");
        frame[0].rings << c.boundary;
        // Zero inside the boundary, otherwise the distance to it. The frame is a fill, so
        // distanceTo closes the polygon back to its first corner.
        auto outside = [&](QPointF p) {
            return c.boundary.containsPoint(p, Qt::OddEvenFill) ? 0.0 : distanceTo(p, frame);
        };
        // Nothing drawn may stray more than tol outside the boundary.
        for (QPointF p : samples(shapes, 0.05))
            ASSERT_LE(outside(p), tol) << "drawn point " << p.x() << ", " << p.y();
        std::size_t inside = 0;
        // Every twin point inside the boundary and more than tol from its edge must be drawn by
        // the clipped reference. Needing over 100 such points keeps the check from passing on a
        // near-empty twin.
        for (QPointF p : samples(whole, 0.05))
            if (c.boundary.containsPoint(p, Qt::OddEvenFill) && distanceTo(p, frame) > tol) {
                ++inside;
                ASSERT_LE(distanceTo(p, shapes), tol) << "unclipped point " << p.x() << ", " << p.y();
            }
        EXPECT_GT(inside, 100u);
        // $XCLIPFRAME 2: the boundary is drawn.
        frame[0].kind = QStringLiteral("stroke");
        // As a stroke the ring is closed by neither distanceTo nor samples, so the first corner is
        // appended to sample the closing side too.
        frame[0].rings[0] << c.boundary.first();
        for (QPointF p : samples(frame, 0.05))
            ASSERT_LE(distanceTo(p, shapes), tol) << "frame point " << p.x() << ", " << p.y();
        // Only IN lies inside the boundary, while the twin shows both IN and OUT.
        EXPECT_EQ(letters(ofKind(drawn[c.clipped], true)), QStringLiteral("IN"));
        EXPECT_EQ(letters(ofKind(drawn[c.whole], true)), QStringLiteral("INOUT"));
    }
    // A filter switched off clips nothing: the twin covers the whole block.
    EXPECT_EQ(boundsOf(ofKind(drawn[inserts[2]], false)), QRectF(0, 0, 10, 10));
}

} // namespace
