// Turns the model space of a DXF document into what the view draws: styles resolved through layers and
// blocks, geometry placed through nested block references.
#include "cadhost/DxfScene.h"

#include "cadhost/Clipping.h"
#include "cadhost/DrawingTables.h"
#include "cadhost/EntityShapes.h"
#include "cadhost/MTextLayout.h"
#include "cadhost/dxf/DxfDocument.h"

#include <QHash>
#include <QLineF>

#include <cmath>
#include <numbers>
#include <optional>

namespace cadhost {

namespace {

// Each block reference adds one to Context::depth, and insert() and geometryBlock() stop at this
// depth, which also ends any loop of blocks that refer to one another.
constexpr int kMaxDepth = 16; // nested block references deeper than this are not drawn
// Cap passed to hatchPatternLines; when a pattern would need more lines than this, the hatch is
// drawn as a solid fill instead.
constexpr std::size_t kMaxHatchLines = 200'000;
// Counted across all rows and columns of one INSERT, row by row: a 100 × 200 array draws rows 0 to
// 49 in full, then insert() returns.
constexpr int kMaxInsertCells = 10'000; // MINSERT rows x columns drawn at most

QPointF xy(const dxf::Point& p) {
    return {p[0], p[1]};
}

// How a block reference's contents inherit: what BYBLOCK means and what layer "0" becomes.
struct Context {
    // Built in inside() as placement * outer xf; QTransform products apply left to right, so block
    // coordinates pass through the placement first, then the outer context.
    QTransform xf; // the entity's world coordinates (block coordinates inside a block) to the drawing
    SceneColor blockColor = kForeground;
    QString blockLinetype; // empty: continuous
    // The value a top-level entity's BYBLOCK lineweight (-2) resolves to; lineweightOf turns this
    // and any other negative result into 25.
    int blockLineweight = -3;
    // What a layer "0" entity inside the block becomes; at depth 0 it is not used, because
    // effectiveLayer only substitutes it when depth > 0.
    QString layer = QStringLiteral("0");
    int depth = 0;
};

// Converts degrees to radians, as ARC angles (groups 50/51) and INSERT rotation are stored in
// degrees.
double degrees(double d) {
    return d * std::numbers::pi / 180.0;
}

} // namespace

// Holds the document, its resolved tables and the Scene being filled; scene is only set while
// build() or redraw() runs, and every emitting call writes through it.
struct SceneBuilder::Impl {
    const dxf::Document& doc;
    DrawingTables tables;
    QFont font = drawingFont();
    Scene* scene = nullptr;
    // Default arrowhead length in drawing units, replaced by $DIMASZ and then multiplied by
    // $DIMSCALE in the constructor.
    double arrowSize = 2.5;

    explicit Impl(const dxf::Document& document) : doc(document), tables(document) {
        if (const auto s = doc.headerVariable(QStringLiteral("$DIMASZ"))) {
            const double v = s->trimmed().toDouble();
            if (v > 0 && std::isfinite(v))
                arrowSize = v;
        }
        // Any non-zero integer turns frames on; a drawing without the variable keeps the default
        // of true.
        if (const auto s = doc.headerVariable(QStringLiteral("$XCLIPFRAME")))
            clipFrames = s->trimmed().toInt() != 0;
        // Applied after $DIMASZ, so with $DIMASZ 0.18 and $DIMSCALE 10 the arrow is 1.8; with only
        // $DIMSCALE 4 it is 2.5 × 4 = 10.
        if (const auto s = doc.headerVariable(QStringLiteral("$DIMSCALE"))) {
            const double v = s->trimmed().toDouble();
            if (v > 0 && std::isfinite(v))
                arrowSize *= v;
        }
    }

    // Registers every layer of the tables in the scene with its colour and a visible flag that is
    // false when the layer is off or frozen.
    void addLayers() {
        for (const LayerStyle& l : tables.layers()) {
            const int i = scene->layerIndex(l.name);
            scene->setLayer(i, SceneLayer{l.name, l.color, !l.off && !l.frozen});
        }
    }

    // --- properties ---

    QString effectiveLayer(const dxf::Entity& e, const Context& ctx) const {
        // Layer "0" inside a block takes the layer of the reference holding it; because
        // inner.layer is itself the reference's effective layer, this passes down through nested
        // references.
        const QString layer = e.layer();
        return layer == u"0" && ctx.depth > 0 ? ctx.layer : layer;
    }

    // An explicit colour wins, BYBLOCK takes the colour of the reference being drawn, and BYLAYER
    // falls to the layer's colour.
    SceneColor colorOf(const dxf::Entity& e, const Context& ctx, const LayerStyle& layer) const {
        const StatedColor c = statedColor(e);
        switch (c.kind) {
        case StatedColor::Value:
            return c.color;
        case StatedColor::ByBlock:
            return ctx.blockColor;
        case StatedColor::ByLayer:
            break;
        }
        return layer.color;
    }

    QString linetypeOf(const dxf::Entity& e, const Context& ctx, const LayerStyle& layer) const {
        // Group 6 is compared in upper case, so "ByLayer" and "BYLAYER" match; an empty result
        // stands for a continuous line, both here and in Context::blockLinetype.
        const QString name = e.string(6).trimmed().toUpper();
        if (name.isEmpty() || name == u"BYLAYER")
            return layer.linetype;
        if (name == u"BYBLOCK")
            return ctx.blockLinetype;
        return name == u"CONTINUOUS" ? QString() : name;
    }

    // Group 370 absent gives -1 (BYLAYER); the layer's value is looked up first, so a layer that
    // itself says -2 also resolves to the block's lineweight.
    int lineweightOf(const dxf::Entity& e, const Context& ctx, const LayerStyle& layer) const {
        int lw = int(e.integer(370, -1));
        if (lw == -1)
            lw = layer.lineweight;
        if (lw == -2)
            lw = ctx.blockLineweight;
        // Remaining negatives, such as the -3 default, become 25; for example an entity without
        // 370 on a layer with -3 ends up at 25.
        return lw < 0 ? 25 : lw;
    }

    // Builds the scene style of an entity from its resolved layer, colour, lineweight and
    // linetype; a linetype without a pattern in the tables leaves p.linetype at its default, which
    // the callers test as "no dashes".
    Primitive style(const dxf::Entity& e, const Context& ctx) {
        const QString layerName = effectiveLayer(e, ctx);
        const LayerStyle& layer = tables.layer(layerName);
        Primitive p;
        p.layer = std::uint16_t(scene->layerIndex(layerName));
        p.color = colorOf(e, ctx, layer);
        p.lineweight = std::uint16_t(lineweightOf(e, ctx, layer));
        const QString lt = linetypeOf(e, ctx, layer);
        if (!lt.isEmpty()) {
            const std::vector<double>& pattern = tables.linetype(lt);
            if (!pattern.empty()) {
                DashPattern scaled{lt, pattern};
                // Dash lengths are scaled by the drawing-wide scale times the entity's group 48;
                // with a scale of 10 and no group 48, a pattern of 0.5, -0.25 becomes 5, -2.5.
                const double scale = tables.ltscale() * e.real(48, 1.0);
                for (double& v : scaled.elements)
                    v *= scale;
                // The scaled pattern is stored as its own scene pattern, so the same linetype at
                // two scales gives two indexes.
                p.linetype = std::uint16_t(scene->patternIndex(scaled));
            }
        }
        return p;
    }

    // The context for the contents of a block reference e drawn in ctx.
    Context inside(const dxf::Entity& e, const Context& ctx, const QTransform& placement) {
        // The reference's own resolved properties become what BYBLOCK and layer "0" mean for its
        // contents, one level deeper.
        const QString layerName = effectiveLayer(e, ctx);
        const LayerStyle& layer = tables.layer(layerName);
        Context inner;
        inner.xf = placement * ctx.xf;
        inner.blockColor = colorOf(e, ctx, layer);
        inner.blockLinetype = linetypeOf(e, ctx, layer);
        inner.blockLineweight = lineweightOf(e, ctx, layer);
        inner.layer = layerName;
        inner.depth = ctx.depth + 1;
        return inner;
    }

    // --- emitting: into the scene, cut to the boundary of a clipped block reference being drawn ---

    // That boundary in drawing units; null outside clipped references.
    const QPolygonF* clip = nullptr;

    // With a clip boundary the polyline is cut into runs; a closed polyline stays closed only when
    // clipping returned it unchanged as a single run, since a cut ring no longer joins itself.
    void addPolyline(const QPolygonF& pts, bool closed, const Primitive& p) {
        if (!clip) {
            scene->addPolyline(pts, closed, p);
            return;
        }
        const QList<QPolygonF> runs = clipPolyline(pts, closed, *clip);
        const bool whole = runs.size() == 1 && runs[0] == pts;
        for (const QPolygonF& run : runs)
            scene->addPolyline(run, whole && closed, p);
    }

    // clipArc returns the parts of the sweep inside the boundary as start/sweep pairs; each
    // becomes its own arc on the same centre and axes.
    void addArc(QPointF c, QPointF u, QPointF v, double start, double sweep, const Primitive& p) {
        if (!clip) {
            scene->addArc(c, u, v, start, sweep, p);
            return;
        }
        for (const auto& [from, over] : clipArc(c, u, v, start, sweep, *clip))
            scene->addArc(c, u, v, from, over, p);
    }

    void addFill(const QList<QPolygonF>& rings, const Primitive& p) {
        if (!clip) {
            scene->addFill(rings, p);
            return;
        }
        // A fill wholly outside the boundary adds nothing.
        const QList<QPolygonF> inside = clipRings(rings, *clip);
        if (!inside.isEmpty())
            scene->addFill(inside, p);
    }

    // A point is kept or dropped whole by whether it lies inside the boundary.
    void addPoint(QPointF at, const Primitive& p) {
        if (!clip || insideBoundary(at, *clip))
            scene->addPoint(at, p);
    }

    // A text is kept whole where any of it lies inside.
    void addText(const SceneText& t, const Primitive& p) {
        // The test uses the text's box polygon, so a text straddling the boundary is drawn uncut.
        if (!clip || boxPolygon(t.box).intersects(*clip))
            scene->addText(t, p);
    }

    // Maps the points through the context and hands them to the clipping-aware addPolyline.
    void polyline(const QPolygonF& pts, bool closed, const Context& ctx, const Primitive& p) {
        addPolyline(ctx.xf.map(pts), closed, p);
    }

    void arc(QPointF c, QPointF u, QPointF v, double start, double sweep, const QTransform& xf,
             const Primitive& p) {
        // Axis vectors are mapped as differences from the mapped origin, so only the linear part
        // of xf applies to them: with a translation of (100, 50) and a scale of 2, u = (r, 0)
        // becomes (2r, 0).
        const QPointF o = xf.map(QPointF(0, 0));
        addArc(xf.map(c), xf.map(u) - o, xf.map(v) - o, start, sweep, p);
    }

    void text(const SceneText& t, const QTransform& xf, const Primitive& p) {
        SceneText placed = t;
        // The placement and each box corner are mapped into the drawing.
        placed.placement = t.placement * xf;
        for (QPointF& corner : placed.box)
            corner = xf.map(corner);
        // The height is taken again from the mapped box side between corners 0 and 3, so a scaled
        // or skewed reference changes it accordingly.
        const QLineF side = QLineF(placed.box[0], placed.box[3]);
        placed.capHeight = side.length();
        addText(placed, p);
    }

    // --- entities ---

    void draw(const dxf::Entity& e, const Context& ctx) {
        // Group 60 equal to 1 hides an entity at any depth.
        const QString type = e.type();
        if (e.integer(60, 0) == 1)
            return; // invisible
        // A top-level INSERT is checked in insert(); other top-level entities on frozen layers are
        // still emitted, leaving them to the layer's visible flag set in addLayers, while inside
        // blocks a frozen layer drops the entity here.
        if (ctx.depth > 0 || type != u"INSERT") {
            const LayerStyle& layer = tables.layer(effectiveLayer(e, ctx));
            if (layer.frozen && ctx.depth > 0)
                return;
        }
        if (type == u"LINE") {
            polyline(QPolygonF{xy(e.point(10)), xy(e.point(11))}, false, ctx, style(e, ctx));
        } else if (type == u"CIRCLE" || type == u"ARC") {
            // A zero, negative or NaN radius fails r > 0 and draws nothing.
            const double r = e.real(40);
            if (!(r > 0))
                return;
            // Group 30, the centre's z, is passed to ocsToWorld along with the extrusion.
            const QTransform xf = ocsToWorld(extrusionOf(e), e.real(30)) * ctx.xf;
            double start = 0, sweep = 2 * std::numbers::pi;
            if (type == u"ARC") {
                start = degrees(e.real(50));
                // An ARC from 350° to 10° gives 0.17 - 6.11 = -5.93 radians, which fmod keeps
                // negative; the test below adds 2π to give 0.35 (20°), and equal angles give a
                // full circle.
                sweep = std::fmod(degrees(e.real(51)) - start, 2 * std::numbers::pi);
                if (sweep <= 1e-12)
                    sweep += 2 * std::numbers::pi;
            }
            arc(xy(e.point(10)), QPointF(r, 0), QPointF(0, r), start, sweep, xf, style(e, ctx));
        } else if (type == u"ELLIPSE") {
            ellipse(e, ctx);
        } else if (type == u"LWPOLYLINE") {
            lwpolyline(e, ctx);
        } else if (type == u"POLYLINE") {
            polylineEntity(e, ctx);
        } else if (type == u"SPLINE") {
            // Bit 1 of group 70 closes the spline.
            polyline(splinePoints(e), e.integer(70) & 1, ctx, style(e, ctx));
        } else if (type == u"POINT") {
            // Definition points of dimensions are for snapping, not for showing.
            if (effectiveLayer(e, ctx).compare(QStringLiteral("Defpoints"), Qt::CaseInsensitive) == 0)
                return;
            // Points are mapped here and clipped by addPoint.
            addPoint(ctx.xf.map(xy(e.point(10))), style(e, ctx));
        } else if (type == u"SOLID" || type == u"TRACE") {
            const QTransform xf = ocsToWorld(extrusionOf(e)) * ctx.xf;
            // Corners are taken in the order 10, 11, 13, 12 so the fill runs round the outline;
            // without group 13, index 2 is removed to leave the triangle 10, 11, 12.
            QPolygonF q{xy(e.point(10)), xy(e.point(11)), xy(e.point(13)), xy(e.point(12))};
            if (!e.has(13))
                q.remove(2);
            Primitive p = style(e, ctx);
            // Fills carry no dash pattern, here and in every fill below.
            p.linetype = 0;
            addFill({xf.map(q)}, p);
        } else if (type == u"3DFACE") {
            face(e, ctx);
        } else if (type == u"TEXT" || type == u"ATTRIB" || type == u"ATTDEF") {
            textEntity(e, ctx);
        } else if (type == u"MTEXT") {
            mtext(e, ctx);
        } else if (type == u"INSERT") {
            insert(e, ctx);
        } else if (type == u"DIMENSION" || type == u"ARC_DIMENSION" || type == u"LARGE_RADIAL_DIMENSION") {
            // Dimensions are drawn from their block moved by group 12; tables use group 10.
            geometryBlock(e, ctx, 12);
        } else if (type == u"ACAD_TABLE") {
            geometryBlock(e, ctx, 10);
        } else if (type == u"LEADER") {
            leader(e, ctx);
        } else if (type == u"HATCH") {
            hatch(e, ctx);
        } else if (type == u"IMAGE" || type == u"WIPEOUT") {
            image(e, ctx, type == u"WIPEOUT");
        } else if (type == u"XLINE" || type == u"RAY") {
            infiniteLine(e, ctx, type == u"XLINE");
        } else if (type == u"MESH") {
            mesh(e, ctx);
        }
        // Anything else (VIEWPORT, OLE2FRAME, 3DSOLID, proxies, ...) is kept in the file, not drawn.
    }

    // Builds the ellipse as an arc whose u axis is the major axis (group 11) and whose v axis is
    // the minor one.
    void ellipse(const dxf::Entity& e, const Context& ctx) {
        const QPointF c = xy(e.point(10));
        const dxf::Point m = e.point(11);
        const dxf::Point n = extrusionOf(e);
        const double ratio = e.real(40, 1.0);
        // The minor axis: ratio times the extrusion direction crossed with the major axis.
        const dxf::Point minor{n[1] * m[2] - n[2] * m[1], n[2] * m[0] - n[0] * m[2],
                               n[0] * m[1] - n[1] * m[0]};
        // Groups 41/42 are parameters in radians, defaulting to a whole turn.
        double start = e.real(41, 0), end = e.real(42, 2 * std::numbers::pi);
        double sweep = end - start;
        // A sweep of about 0 or about ±2π is a full ellipse; a negative sweep such as 1 - 5 = -4
        // becomes -4 + 2π ≈ 2.28.
        if (std::abs(sweep) < 1e-12 || std::abs(std::abs(sweep) - 2 * std::numbers::pi) < 1e-9)
            sweep = 2 * std::numbers::pi;
        else if (sweep < 0)
            sweep = std::fmod(sweep, 2 * std::numbers::pi) + 2 * std::numbers::pi;
        // Only the x and y of the axes are used; the extrusion enters only through the minor axis.
        arc(c, QPointF(m[0], m[1]), QPointF(minor[0], minor[1]) * ratio, start, sweep, ctx.xf, style(e, ctx));
    }

    struct Vertex {
        QPointF at;
        double bulge = 0;
        double startWidth = 0;
        double endWidth = 0;
    };

    // Reads the tags in order: group 10 opens a new vertex, and groups 20, 42, 40 and 41 that
    // follow fill in that vertex; any of them before the first 10 is ignored.
    void lwpolyline(const dxf::Entity& e, const Context& ctx) {
        std::vector<Vertex> v;
        double constant = 0;
        const int n = e.tagCount();
        // Scanning starts at tag 1.
        for (int i = 1; i < n; ++i) {
            switch (e.codeAt(i)) {
            case 10:
                v.push_back(Vertex{QPointF(e.realAt(i), 0)});
                break;
            case 20:
                if (!v.empty())
                    v.back().at.setY(e.realAt(i));
                break;
            case 42:
                if (!v.empty())
                    v.back().bulge = e.realAt(i);
                break;
            case 40:
                if (!v.empty())
                    v.back().startWidth = e.realAt(i);
                break;
            case 41:
                if (!v.empty())
                    v.back().endWidth = e.realAt(i);
                break;
            case 43:
                constant = e.realAt(i);
                break;
            default:
                break;
            }
        }
        // A positive constant width (group 43) replaces every vertex's start and end width.
        if (constant > 0)
            for (Vertex& x : v)
                x.startWidth = x.endWidth = constant;
        // Group 38 is given to ocsToWorld with the extrusion; bit 1 of group 70 closes the outline
        // and bit 128 is passed as continuous.
        const QTransform xf = ocsToWorld(extrusionOf(e), e.real(38)) * ctx.xf;
        vertices(v, e.integer(70) & 1, xf, style(e, ctx), e.integer(70) & 128);
    }

    // Whether any segment of a polyline is an arc.
    static bool bulged(const std::vector<Vertex>& v, bool closed) {
        // An open polyline of n vertices has n - 1 segments; a closed one has n, the last wrapping
        // to vertex 0. An empty list makes the loop bound false, so it returns false.
        for (std::size_t i = 0; i + 1 < v.size() + (closed ? 1 : 0); ++i)
            if (bulgeArc(v[i].at, v[(i + 1) % v.size()].at, v[i].bulge))
                return true;
        return false;
    }

    // A 2D polyline's vertices: a line with bulges, or bands where it has widths.
    void vertices(const std::vector<Vertex>& v, bool closed, const QTransform& xf, Primitive p,
                  bool continuous) {
        // Open polylines are described by n - 1 segments and closed ones by n; the widths, the
        // linetype and the bulges choose among three ways to emit them.
        if (v.empty())
            return;
        // The flag goes on the primitive when the continuous flag is off.
        if (!continuous)
            p.flags |= NoContinuity;
        bool wide = false;
        for (const Vertex& x : v)
            wide = wide || x.startWidth > 0 || x.endWidth > 0;
        // This path is taken only for unwidened, undashed outlines with at least one real arc
        // segment.
        if (!wide && !p.linetype && bulged(v, closed)) {
            // Arcs stay arcs, which the view draws as finely as its scale asks, with the straight runs
            // between them as polylines; a closed outline starts after an arc, so that its runs join
            // across its first vertex.
            const std::size_t n = v.size(), segments = closed ? n : n - 1;
            // For a closed square whose only arc is segment 2→3, first becomes 3, so one run 3, 0,
            // 1, 2 is emitted before the arc and the leftover run holding vertex 3 alone is
            // dropped.
            std::size_t first = 0;
            for (std::size_t i = 0; closed && i < n; ++i)
                if (bulgeArc(v[i].at, v[(i + 1) % n].at, v[i].bulge)) {
                    first = (i + 1) % n;
                    break;
                }
            // Straight segments extend the current run; an arc flushes the run (when it has more
            // than one point), emits the arc and starts a new run at the arc's end vertex.
            QPolygonF run{v[first].at};
            for (std::size_t k = 0; k < segments; ++k) {
                const std::size_t i = (first + k) % n, j = (i + 1) % n;
                const std::optional<BulgeArc> a = bulgeArc(v[i].at, v[j].at, v[i].bulge);
                if (!a) {
                    run << v[j].at;
                    continue;
                }
                // Runs are emitted open even for closed outlines, since the arcs close the gaps.
                if (run.size() > 1)
                    addPolyline(xf.map(run), false, p);
                arc(a->center, QPointF(a->radius, 0), QPointF(0, a->radius), a->start, a->sweep, xf, p);
                run = QPolygonF{v[j].at};
            }
            if (run.size() > 1)
                addPolyline(xf.map(run), false, p);
            return;
        }
        if (!wide) {
            // Each segment's bulgePoints are appended after the start vertex already in pts, so
            // the arcs come out as point chains.
            QPolygonF pts{v[0].at};
            for (size_t i = 1; i < v.size(); ++i)
                pts << bulgePoints(v[i - 1].at, v[i].at, v[i - 1].bulge);
            if (closed && v.size() > 1) {
                pts << bulgePoints(v.back().at, v[0].at, v.back().bulge);
                // The closing segment ends on vertex 0 again; that repeated point is dropped
                // because the polyline is marked closed.
                if (pts.size() > 1 && pts.last() == pts.first())
                    pts.removeLast();
            }
            // A lone vertex, or a chain that collapsed to one point, is emitted as a point.
            if (pts.size() == 1)
                addPoint(xf.map(pts[0]), p);
            else
                addPolyline(xf.map(pts), closed && v.size() > 1, p);
            return;
        }
        // Each segment a band of its start and end width, following its arc.
        const size_t segments = closed ? v.size() : v.size() - 1;
        // Each segment is handled on its own: its path follows the bulge, and its two sides are
        // offset by half the interpolated width.
        Primitive fill = p;
        fill.linetype = 0;
        for (size_t i = 0; i < segments; ++i) {
            const Vertex& a = v[i];
            const Vertex& b = v[(i + 1) % v.size()];
            QPolygonF path{a.at};
            path << bulgePoints(a.at, b.at, a.bulge);
            QPolygonF left, right;
            for (qsizetype k = 0; k < path.size(); ++k) {
                // The direction is the forward step, or the backward step at the last point; a
                // zero-length step is skipped, and a segment left with fewer than two side points
                // draws nothing.
                const QPointF d = k + 1 < path.size() ? path[k + 1] - path[k] : path[k] - path[k - 1];
                const double len = std::hypot(d.x(), d.y());
                if (len == 0)
                    continue;
                const QPointF normal(-d.y() / len, d.x() / len);
                // The width is interpolated by point index along the path, not by length.
                const double t = path.size() > 1 ? double(k) / double(path.size() - 1) : 0;
                const double w = (a.startWidth + (a.endWidth - a.startWidth) * t) / 2;
                left << path[k] + normal * w;
                // Left points run forward and right points are prepended, so left + right is one
                // ring: a straight segment from (0,0) to (10,0) with widths 2 and 0 (path of its
                // two ends) gives (0,1), (10,0), (10,0), (0,-1).
                right.prepend(path[k] - normal * w);
            }
            if (left.size() < 2)
                continue;
            // A segment without width inside a wide polyline stays a line in the full style,
            // dashes included.
            if (a.startWidth == 0 && a.endWidth == 0)
                addPolyline(xf.map(path), false, p);
            else
                addFill({xf.map(left + right)}, fill);
        }
    }

    void polylineEntity(const dxf::Entity& e, const Context& ctx) {
        // Group 70 bits choose the kind: 64 a polyface mesh, 16 a polygon mesh, 8 a 3D polyline,
        // otherwise a 2D polyline in its OCS.
        const qint64 flags = e.integer(70, 0);
        const std::vector<dxf::Entity> verts = e.attached();
        Primitive p = style(e, ctx);
        if (flags & 64) {
            // Polyface mesh: vertices first, then faces naming them (negative: the edge is hidden).
            std::vector<QPointF> points;
            // A mesh vertex has bits 128 and 64 set; a vertex with neither bit 128 nor a group 71
            // is taken as one too.
            for (const dxf::Entity& v : verts)
                if ((v.integer(70) & 192) == 192 || ((v.integer(70) & 128) == 0 && !v.has(71)))
                    points.push_back(xy(v.point(10)));
            for (const dxf::Entity& v : verts) {
                // Face records have bit 128 without bit 64; their groups 71 to 74 are 1-based
                // vertex numbers, and zeros are left out.
                if ((v.integer(70) & 192) != 128)
                    continue;
                std::vector<qint64> idx;
                for (int code : {71, 72, 73, 74})
                    if (const qint64 k = v.integer(code, 0); k != 0)
                        idx.push_back(k);
                for (size_t i = 0; i < idx.size(); ++i) {
                    // Edge i runs from idx[i] to the next index, wrapping; a negative idx[i] hides
                    // that edge, and the end index is read as its absolute value.
                    const qint64 a = idx[i], b = idx[(i + 1) % idx.size()];
                    if (a < 0)
                        continue;
                    const size_t ia = size_t(std::abs(a) - 1), ib = size_t(std::abs(b) - 1);
                    // Indexes beyond the points read are skipped.
                    if (ia < points.size() && ib < points.size())
                        polyline(QPolygonF{points[ia], points[ib]}, false, ctx, p);
                }
            }
            return;
        }
        if (flags & 16) {
            // Polygon mesh: m rows of n vertices, closed in either direction by flags 1 and 32.
            const int m = int(e.integer(71, 0)), n = int(e.integer(72, 0));
            std::vector<QPointF> points;
            for (const dxf::Entity& v : verts)
                points.push_back(xy(v.point(10)));
            if (m <= 0 || n <= 0 || size_t(m) * size_t(n) > points.size())
                return;
            for (int i = 0; i < m; ++i) {
                QPolygonF row;
                for (int j = 0; j < n; ++j)
                    row << points[size_t(i) * n + j];
                // Bit 32 closes each row and bit 1 each column.
                polyline(row, flags & 32, ctx, p);
            }
            for (int j = 0; j < n; ++j) {
                QPolygonF column;
                for (int i = 0; i < m; ++i)
                    column << points[size_t(i) * n + j];
                polyline(column, flags & 1, ctx, p);
            }
            return;
        }
        const bool is3d = flags & 8;
        std::vector<Vertex> v;
        // Groups 40/41 of the POLYLINE are the widths used by vertices that state none.
        const double defaultStart = e.real(40, 0), defaultEnd = e.real(41, 0);
        for (const dxf::Entity& x : verts) {
            const qint64 vf = x.integer(70, 0);
            // A curve-fitted or spline-fitted polyline draws its fitted vertices, not its frame.
            if (vf & 16)
                continue;
            // 3D polylines lose their bulges and widths, so they always take the unwidened path in
            // vertices().
            Vertex vertex{xy(x.point(10)), is3d ? 0 : x.real(42, 0), x.real(40, defaultStart),
                          x.real(41, defaultEnd)};
            if (is3d)
                vertex.startWidth = vertex.endWidth = 0;
            v.push_back(vertex);
        }
        // A 3D polyline is used as world x and y; a 2D one goes through its OCS with elevation
        // from the z of the POLYLINE's own group 10.
        const QTransform xf = is3d ? ctx.xf : ocsToWorld(extrusionOf(e), e.point(10)[2]) * ctx.xf;
        vertices(v, flags & 1, xf, p, flags & 128);
    }

    void face(const dxf::Entity& e, const Context& ctx) {
        // Without group 13 the fourth corner repeats the third, giving a triangle.
        const QPointF c[4] = {xy(e.point(10)), xy(e.point(11)), xy(e.point(12)),
                              e.has(13) ? xy(e.point(13)) : xy(e.point(12))};
        const qint64 hidden = e.integer(70, 0);
        const Primitive p = style(e, ctx);
        // Bits 1, 2, 4 and 8 of group 70 hide edges 0 to 3; with none set the face is drawn as one
        // closed outline.
        if ((hidden & 15) == 0) {
            polyline(QPolygonF{c[0], c[1], c[2], c[3]}, true, ctx, p);
            return;
        }
        // Edges that are hidden or of zero length, such as a triangle's repeated corner, are
        // skipped.
        for (int i = 0; i < 4; ++i)
            if (!(hidden & (1 << i)) && c[i] != c[(i + 1) % 4])
                polyline(QPolygonF{c[i], c[(i + 1) % 4]}, false, ctx, p);
    }

    void textEntity(const dxf::Entity& e, const Context& ctx) {
        const QString type = e.type();
        // Bit 1 of group 70 on ATTRIB and ATTDEF marks them invisible; TEXT uses no such flag.
        if (type != u"TEXT" && (e.integer(70, 0) & 1))
            return; // an invisible attribute
        if (type == u"ATTDEF" && ctx.depth > 0)
            return; // definitions inside blocks show through their ATTRIBs only
        const TextStyle& st = tables.textStyle(e.string(7));
        TextLayout t;
        // ATTDEF shows its tag (group 2); TEXT and ATTRIB show their value (group 1).
        t.contents = e.string(type == u"ATTDEF" ? 2 : 1);
        // Height, width factor, oblique angle and the backward/upside-down flags fall back to the
        // text style when the entity omits them, and the height falls to 2.5 when the style's is
        // not positive.
        t.height = e.real(40, st.height > 0 ? st.height : 2.5);
        t.rotation = e.real(50, 0);
        t.widthFactor = e.real(41, st.widthFactor);
        t.oblique = e.real(51, st.oblique);
        // Bit 2 means backward and bit 4 upside down.
        const qint64 generation = e.integer(71, (st.backward ? 2 : 0) | (st.upsideDown ? 4 : 0));
        t.backward = generation & 2;
        t.upsideDown = generation & 4;
        t.alignment = e.textAlignment();
        t.insertion = xy(e.point(10));
        // Without group 11 the alignment point is the insertion point.
        t.alignmentPoint = e.has(11) ? xy(e.point(11)) : t.insertion;
        const QTransform xf = ocsToWorld(extrusionOf(e)) * ctx.xf;
        text(layoutText(t, font), xf, style(e, ctx));
    }

    // Lays out the MTEXT in runs; each run may override the colour resolved for the whole entity.
    void mtext(const dxf::Entity& e, const Context& ctx) {
        const TextStyle& st = tables.textStyle(e.string(7));
        const Primitive base = style(e, ctx);
        const QTransform xf = mtextFrame(e) * ctx.xf;
        for (const MTextRun& run : layoutMText(e, st, font)) {
            Primitive p = base;
            // Inline colour codes resolve as properties do: BYBLOCK to the reference's colour,
            // BYLAYER to the effective layer's colour, else an explicit colour; a run without any
            // keeps the base colour.
            if (run.byBlock)
                p.color = ctx.blockColor;
            else if (run.byLayer)
                p.color = tables.layer(effectiveLayer(e, ctx)).color;
            else if (run.color)
                p.color = *run.color;
            text(run.text, xf, p);
        }
    }

    void insert(const dxf::Entity& e, const Context& ctx) {
        if (ctx.depth >= kMaxDepth)
            return;
        // Unlike draw(), this check also holds at the top level.
        const QString layerName = effectiveLayer(e, ctx);
        if (tables.layer(layerName).frozen)
            return;
        // Attributes stand in the reference's own space.
        for (const dxf::Entity& a : e.attached())
            if (a.type() == u"ATTRIB")
                draw(a, ctx);
        // Attributes are drawn before the block lookup, so they still show when the block is
        // missing.
        const BlockDefinition* block = tables.block(e.string(2));
        if (!block)
            return;
        const double sx = e.real(41, 1), sy = e.real(42, 1);
        const double rotation = degrees(e.real(50, 0));
        // Counts below 1 become 1, so a plain INSERT is one cell.
        const int columns = std::max<qint64>(1, e.integer(70, 1)),
                  rows = std::max<qint64>(1, e.integer(71, 1));
        const double dx = e.real(44, 0), dy = e.real(45, 0);
        const QTransform ocs = ocsToWorld(extrusionOf(e), e.point(10)[2]);
        const QPointF at = xy(e.point(10));
        // Read once per reference and placed again for each cell.
        const std::optional<QPolygonF> boundary = clipBoundary(e);
        int cells = 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                if (++cells > kMaxInsertCells)
                    return;
                // Block point → minus base → scaled → rotated → at the insertion point (plus the cell's
                // offset along the rotated axes) → OCS to world → the outer context.
                const QTransform placement =
                    QTransform::fromTranslate(-block->base[0], -block->base[1]) *
                    QTransform::fromScale(sx, sy) * QTransform::fromTranslate(c * dx, r * dy) *
                    QTransform().rotateRadians(rotation) * QTransform::fromTranslate(at.x(), at.y()) * ocs;
                // Each cell gets its own context, since the placement differs by the cell offset.
                const Context inner = inside(e, ctx, placement);
                if (!boundary) {
                    for (const dxf::Entity& x : block->entities)
                        draw(x, inner);
                    continue;
                }
                // The boundary is given in block coordinates; placement.map puts it in the
                // reference's context space, and drawClipped maps it on into drawing units.
                drawClipped(e, *block, ctx, inner, placement.map(*boundary));
            }
    }

    // The contents of a clipped block reference e (one cell of it) inside its boundary, placed as the
    // cell is in the reference's context, and within the boundary the reference is itself drawn in.
    void drawClipped(const dxf::Entity& e, const BlockDefinition& block, const Context& ctx,
                     const Context& inner, const QPolygonF& placed) {
        // The outer boundary is saved and restored around the contents, so clipped references
        // nested inside clipped references cut to both boundaries and the clip is back as it was
        // afterwards.
        const QPolygonF* outer = clip;
        const QPolygonF own = outer ? commonBoundary(*outer, ctx.xf.map(placed)) : ctx.xf.map(placed);
        // A common boundary with fewer than three points draws none of the contents, though the
        // frame below is still drawn.
        if (own.size() >= 3) {
            clip = &own;
            for (const dxf::Entity& x : block.entities)
                draw(x, inner);
            clip = outer;
        }
        // The boundary shows as the reference's own line where the drawing says so.
        if (clipFrames)
            polyline(placed, true, ctx, style(e, ctx));
    }

    // --- clipped block references ---

    // Whether clip boundaries are drawn ($XCLIPFRAME 1 or 2; a drawing without it shows them).
    bool clipFrames = true;
    // The dictionaries and spatial filters of OBJECTS by handle, read when a reference first needs
    // them.
    std::optional<QHash<QString, dxf::Entity>> clipObjects;

    // The hash is filled on the first call only; keys are the objects' handles, and lookups use
    // the trimmed, upper-case handle.
    const dxf::Entity* clipObject(const QString& handle) {
        if (!clipObjects) {
            clipObjects.emplace();
            for (const dxf::Entity& o : doc.objectRecords()) {
                const QByteArrayView type = o.typeView();
                if (type == "DICTIONARY" || type == "SPATIAL_FILTER")
                    clipObjects->insert(o.handle(), o);
            }
        }
        const auto it = clipObjects->constFind(handle.trimmed().toUpper());
        return it == clipObjects->cend() ? nullptr : &*it;
    }

    // The handle a dictionary gives to the entry of this name, or empty.
    static QString entry(const dxf::Entity& dictionary, QLatin1StringView name) {
        // Looks for a group 3 tag with the name followed at once by a 350 or 360 handle, and
        // returns the first match.
        const int n = dictionary.tagCount();
        for (int i = 1; i + 1 < n; ++i)
            if (dictionary.codeAt(i) == 3 && dictionary.stringAt(i) == name &&
                (dictionary.codeAt(i + 1) == 350 || dictionary.codeAt(i + 1) == 360))
                return dictionary.stringAt(i + 1);
        return {};
    }

    // A block reference's clip boundary in its block's coordinates: the SPATIAL_FILTER its extension
    // dictionary holds under ACAD_FILTER / SPATIAL; nullopt when it is not clipped.
    std::optional<QPolygonF> clipBoundary(const dxf::Entity& e) {
        QString xdictionary;
        const int n = e.tagCount();
        // The extension dictionary is the 360 handle right after the 102 "{ACAD_XDICTIONARY" tag.
        for (int i = 1; i + 1 < n && xdictionary.isEmpty(); ++i)
            if (e.codeAt(i) == 102 && e.codeAt(i + 1) == 360 &&
                e.stringAt(i).trimmed() == QLatin1String("{ACAD_XDICTIONARY"))
                xdictionary = e.stringAt(i + 1);
        if (xdictionary.isEmpty())
            return std::nullopt;
        const dxf::Entity* found = clipObject(xdictionary);
        // Two steps, ACAD_FILTER then SPATIAL, each needing the object found so far to be a
        // DICTIONARY; a missing step leaves found null.
        for (const char* name : {"ACAD_FILTER", "SPATIAL"})
            found = found && found->typeView() == "DICTIONARY"
                        ? clipObject(entry(*found, QLatin1StringView(name)))
                        : nullptr;
        if (!found || found->typeView() != "SPATIAL_FILTER")
            return std::nullopt;
        return spatialFilterBoundary(*found);
    }

    // DIMENSION, ACAD_TABLE and the like: the anonymous block holding their picture, moved by the point
    // of group pointCode.
    void geometryBlock(const dxf::Entity& e, const Context& ctx, int pointCode) {
        // Shares the nesting limit with insert().
        if (ctx.depth >= kMaxDepth)
            return;
        const BlockDefinition* block = tables.block(e.string(2));
        if (!block)
            return;
        const dxf::Point at = e.point(pointCode);
        // Through inside(), the contents take their BYBLOCK properties and layer "0" from the
        // dimension or table.
        const Context inner = inside(e, ctx, QTransform::fromTranslate(at[0], at[1]));
        for (const dxf::Entity& x : block->entities)
            draw(x, inner);
    }

    void leader(const dxf::Entity& e, const Context& ctx) {
        // Vertices are read from the repeated group 10 points.
        const QPolygonF pts = pointsOf(e, 10);
        if (pts.size() < 2)
            return;
        const Primitive p = style(e, ctx);
        polyline(pts, false, ctx, p);
        // Group 71 equal to 0 turns the arrowhead off; absent means on.
        if (e.integer(71, 1) == 0)
            return;
        // A closed filled arrow at the first vertex, pointing at it.
        const double size = e.real(41, 0) > 0 ? arrowSize : arrowSize;
        // The arrow is drawn only when the first segment is longer than the arrow.
        const QLineF first(pts[0], pts[1]);
        if (first.length() <= size)
            return;
        const QPointF d = (pts[1] - pts[0]) / first.length();
        const QPointF normal(-d.y(), d.x());
        // A triangle with its tip at the first vertex, base one arrow length back along the first
        // segment, and base width a third of the arrow: an arrow of 2.5 has a base 0.83 wide.
        const QPointF back = pts[0] + d * size;
        Primitive fill = p;
        fill.linetype = 0;
        addFill({ctx.xf.map(QPolygonF{pts[0], back + normal * size / 6, back - normal * size / 6})}, fill);
    }

    void hatch(const dxf::Entity& e, const Context& ctx) {
        // A hatch without boundary loops draws nothing.
        const HatchBoundary b = hatchBoundary(e);
        if (b.loops.isEmpty())
            return;
        // The loops are in OCS with elevation from the z of group 10.
        const QTransform xf = ocsToWorld(extrusionOf(e), e.point(10)[2]) * ctx.xf;
        Primitive p = style(e, ctx);
        p.linetype = 0;
        if (b.solid || b.gradient) {
            QList<QPolygonF> rings;
            for (const QPolygonF& l : b.loops)
                rings << xf.map(l);
            addFill(rings, p);
            return;
        }
        // The lines are generated in OCS and each is mapped and clipped as its own two-point
        // polyline.
        const auto lines = hatchPatternLines(e, b.loops, kMaxHatchLines);
        if (!lines) {
            // Too dense to draw line by line: shown as a fill, as the lines would cover it anyway.
            QList<QPolygonF> rings;
            for (const QPolygonF& l : b.loops)
                rings << xf.map(l);
            addFill(rings, p);
            return;
        }
        for (const QLineF& l : *lines)
            addPolyline(xf.map(QPolygonF{l.p1(), l.p2()}), false, p);
    }

    void image(const dxf::Entity& e, const Context& ctx, bool wipeout) {
        // Groups 11 and 12 are the vectors of one pixel along the image's width and height; groups
        // 13/23 are its size in pixels.
        const QPointF origin = xy(e.point(10)), u = xy(e.point(11)), v = xy(e.point(12));
        const double w = e.real(13, 1), h = e.real(23, 1);
        // The clip boundary (groups 14/24) in pixels from the image's top-left corner; a rectangle by
        // two corners.
        QPolygonF clip = pointsOf(e, 14);
        // Two points are expanded to the four corners of their rectangle.
        if (clip.size() == 2)
            clip = QPolygonF{clip[0], QPointF(clip[1].x(), clip[0].y()), clip[1],
                             QPointF(clip[0].x(), clip[1].y())};
        // Without a usable boundary the frame is the outline of the pixel edges, from -0.5 to size
        // - 0.5.
        if (clip.size() < 3)
            clip = QPolygonF{QPointF(-0.5, -0.5), QPointF(w - 0.5, -0.5), QPointF(w - 0.5, h - 0.5),
                             QPointF(-0.5, h - 0.5)};
        // Pixel y runs down from the top: the default corners map to origin, origin + u·w, origin
        // + u·w + v·h and origin + v·h, the full picture with y turned over.
        const QPointF corner = origin + u * 0.5 - v * 0.5;
        QPolygonF frame;
        for (QPointF c : clip)
            frame << corner + u * c.x() + v * (h - c.y());
        if (frame.size() > 1 && frame.last() == frame.first())
            frame.removeLast();
        Primitive p = style(e, ctx);
        // A wipeout becomes a masking fill of the frame; an image is drawn only as the outline of
        // its frame.
        if (wipeout) {
            Primitive mask = p;
            mask.flags |= Mask;
            mask.linetype = 0;
            addFill({ctx.xf.map(frame)}, mask);
            // The frame shows when the drawing says so (WIPEFRAME lives in an object; drawn by default).
            return;
        }
        polyline(frame, true, ctx, p);
    }

    void infiniteLine(const dxf::Entity& e, const Context& ctx, bool both) {
        const QPointF at = xy(e.point(10));
        QPointF d = xy(e.point(11));
        // A zero-length direction draws nothing.
        const double len = std::hypot(d.x(), d.y());
        if (len == 0)
            return;
        d /= len;
        // Long enough to cross any view of the drawing: clipped by the view when painted.
        const double reach = 1e9;
        // An XLINE runs both ways from its point, a RAY only forward.
        polyline(QPolygonF{both ? at - d * reach : at, at + d * reach}, false, ctx, style(e, ctx));
    }

    void mesh(const dxf::Entity& e, const Context& ctx) {
        std::vector<QPointF> v;
        const int n = e.tagCount();
        // Skips to the vertex count (group 92) and reads the following run of 10/20/30 tags as
        // vertices, keeping x and y.
        int i = 1;
        for (; i < n && e.codeAt(i) != 92; ++i) {
        }
        for (++i; i < n && (e.codeAt(i) == 10 || e.codeAt(i) == 20 || e.codeAt(i) == 30); ++i) {
            if (e.codeAt(i) == 10)
                v.push_back(QPointF(e.realAt(i), 0));
            else if (e.codeAt(i) == 20 && !v.empty())
                v.back().setY(e.realAt(i));
        }
        // Then skips to group 93 and reads the run of group 90 values as the face list.
        for (; i < n && e.codeAt(i) != 93; ++i) {
        }
        const Primitive p = style(e, ctx);
        std::vector<qint64> list;
        for (++i; i < n && e.codeAt(i) == 90; ++i)
            list.push_back(e.integerAt(i));
        // The list holds a count followed by that many vertex indexes, so 3, 0, 1, 2 is one
        // triangle; a negative count reads as 0 and moves on by one entry.
        for (size_t k = 0; k < list.size();) {
            const size_t count = size_t(std::max<qint64>(0, list[k]));
            QPolygonF face;
            for (size_t j = 1; j <= count && k + j < list.size(); ++j)
                if (list[k + j] >= 0 && size_t(list[k + j]) < v.size())
                    face << v[size_t(list[k + j])];
            polyline(face, true, ctx, p);
            k += count + 1;
        }
    }

    // The item of one entity of ENTITIES.
    void item(const dxf::Entity& e, const QString& key, bool pickable) {
        // Every entity of ENTITIES becomes one item keyed by its handle, drawn from a default
        // top-level context (identity transform, depth 0).
        scene->beginItem(key, pickable);
        draw(e, Context{});
        scene->endItem();
    }
};

SceneBuilder::SceneBuilder(const dxf::Document& document) : d(std::make_unique<Impl>(document)) {}
SceneBuilder::~SceneBuilder() = default;

// Forwards to the tables, which decide by the entity.
bool SceneBuilder::inPaperSpace(const dxf::Entity& entity) const {
    return d->tables.inPaperSpace(entity);
}

Scene SceneBuilder::build() {
    Scene scene;
    d->scene = &scene;
    d->addLayers();
    int unhandled = 0;
    // Room is reserved from the document's entity bound before the walk.
    scene.reserve(d->doc.entityBound());
    d->doc.forEachEntity([&](const dxf::Entity& e) {
        const QString handle = e.handle();
        const bool paper = d->tables.inPaperSpace(e);
        // Entities without a handle get keys "~0", "~1", ... and cannot be picked; the counter
        // also advances for paper-space ones, so the keys follow the document order.
        if (handle.isEmpty()) {
            if (!paper)
                d->item(e, QStringLiteral("~%1").arg(unhandled), false);
            ++unhandled;
            return;
        }
        // Paper-space entities are left out of the scene.
        if (!paper)
            d->item(e, handle, true);
    });
    scene.finish();
    // The scene is local, so the pointer is cleared before it is returned.
    d->scene = nullptr;
    return scene;
}

// An invalid or paper-space entity is removed from the scene; any other is drawn again as the item
// of the given handle.
void SceneBuilder::redraw(Scene& scene, const dxf::Entity& entity, const QString& handle) {
    d->scene = &scene;
    if (!entity.isValid() || d->tables.inPaperSpace(entity))
        scene.remove(handle);
    else
        d->item(entity, handle, true);
    d->scene = nullptr;
}

QString classNameFor(const QString& dxfType) {
    static const QHash<QString, QString> names = {
        {QStringLiteral("TEXT"), QStringLiteral("AcDbText")},
        {QStringLiteral("MTEXT"), QStringLiteral("AcDbMText")},
        {QStringLiteral("LINE"), QStringLiteral("AcDbLine")},
        {QStringLiteral("LWPOLYLINE"), QStringLiteral("AcDbPolyline")},
        {QStringLiteral("POLYLINE"), QStringLiteral("AcDb2dPolyline")},
        {QStringLiteral("CIRCLE"), QStringLiteral("AcDbCircle")},
        {QStringLiteral("ARC"), QStringLiteral("AcDbArc")},
        {QStringLiteral("ELLIPSE"), QStringLiteral("AcDbEllipse")},
        {QStringLiteral("SPLINE"), QStringLiteral("AcDbSpline")},
        {QStringLiteral("POINT"), QStringLiteral("AcDbPoint")},
        {QStringLiteral("INSERT"), QStringLiteral("AcDbBlockReference")},
        {QStringLiteral("ATTDEF"), QStringLiteral("AcDbAttributeDefinition")},
        {QStringLiteral("ATTRIB"), QStringLiteral("AcDbAttribute")},
        {QStringLiteral("HATCH"), QStringLiteral("AcDbHatch")},
        {QStringLiteral("SOLID"), QStringLiteral("AcDbSolid")},
        {QStringLiteral("3DFACE"), QStringLiteral("AcDbFace")},
        {QStringLiteral("DIMENSION"), QStringLiteral("AcDbDimension")},
        {QStringLiteral("LEADER"), QStringLiteral("AcDbLeader")},
        {QStringLiteral("VIEWPORT"), QStringLiteral("AcDbViewport")},
    };
    // Known types are looked up in upper case.
    if (const auto it = names.constFind(dxfType.toUpper()); it != names.constEnd())
        return *it;
    // Anything else: the type in the same style ("RAY" gives "AcDbRay").
    const QString t = dxfType.toLower();
    // Unknown types get "AcDb" and the type with only its first letter in capitals, so "3DSOLID"
    // gives "AcDb3dsolid"; an empty type gives "AcDb".
    return QStringLiteral("AcDb") + (t.isEmpty() ? QString() : t.left(1).toUpper() + t.mid(1));
}

} // namespace cadhost
