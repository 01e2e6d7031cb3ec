// Turns the entities of a DXF document into what the view draws.
#include "cadhost/DxfScene.h"

#include "cadhost/dxf/DxfDocument.h"

#include <QHash>
#include <QTransform>

#include <cmath>
#include <numbers>

namespace cadhost {

namespace {

QPointF xy(const dxf::Point& p) {
    return {p[0], p[1]};
}

// An arc in drawing coordinates (y up), counter-clockwise for a positive sweep, in degrees.
void addArc(QPainterPath& path, QPointF center, double radius, double startDeg, double sweepDeg, bool move) {
    const double a = startDeg * std::numbers::pi / 180.0;
    const QPointF start = center + QPointF(radius * std::cos(a), radius * std::sin(a));
    if (move)
        path.moveTo(start);
    else
        path.lineTo(start);
    // QPainterPath measures angles for a y-down system; mirrored here for the drawing's y-up one.
    path.arcTo(QRectF(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius), -startDeg,
               -sweepDeg);
}

// The segment from a to b of a polyline, bulged: bulge = tan(included angle / 4), positive counter-clockwise.
void addBulgedSegment(QPainterPath& path, QPointF a, QPointF b, double bulge) {
    const QPointF chord = b - a;
    const double length = std::hypot(chord.x(), chord.y());
    if (std::abs(bulge) < 1e-12 || length == 0 || !std::isfinite(bulge)) {
        path.lineTo(b);
        return;
    }
    const QPointF left(-chord.y() / length, chord.x() / length);
    const QPointF center = (a + b) / 2 + left * (length * (1 - bulge * bulge) / (4 * bulge));
    const double radius = std::hypot(a.x() - center.x(), a.y() - center.y());
    const double start = std::atan2(a.y() - center.y(), a.x() - center.x()) * 180.0 / std::numbers::pi;
    const double sweep = 4 * std::atan(bulge) * 180.0 / std::numbers::pi;
    addArc(path, center, radius, start, sweep, false);
}

QColor entityColor(const dxf::Entity& e) {
    if (e.has(420)) {
        const qint64 rgb = e.integer(420, -1);
        if (rgb >= 0 && rgb <= 0xFFFFFF)
            return QColor(QRgb(rgb));
    }
    const qint64 aci = e.integer(62, 256);
    return aci >= 1 && aci <= 255 ? indexColor(int(aci), QColor()) : QColor();
}

} // namespace

std::optional<SceneItem> sceneItemFor(const dxf::Entity& e, const QFont& font) {
    const QString type = e.type();
    SceneItem item;
    if (type == u"LINE") {
        item.strokes.moveTo(xy(e.point(10)));
        item.strokes.lineTo(xy(e.point(11)));
    } else if (type == u"LWPOLYLINE") {
        const std::vector<dxf::LwVertex> v = e.lwVertices();
        if (v.empty())
            return std::nullopt;
        const bool closed = e.integer(70) & 1;
        item.strokes.moveTo(v[0].x, v[0].y);
        for (size_t i = 1; i < v.size(); ++i)
            addBulgedSegment(item.strokes, {v[i - 1].x, v[i - 1].y}, {v[i].x, v[i].y}, v[i - 1].bulge);
        if (closed && v.size() > 1)
            addBulgedSegment(item.strokes, {v.back().x, v.back().y}, {v[0].x, v[0].y}, v.back().bulge);
    } else if (type == u"CIRCLE") {
        const double r = e.real(40);
        if (!(r > 0))
            return std::nullopt;
        addArc(item.strokes, xy(e.point(10)), r, 0, 360, true);
        item.strokes.closeSubpath();
    } else if (type == u"ARC") {
        const double r = e.real(40);
        if (!(r > 0))
            return std::nullopt;
        const double start = e.real(50), end = e.real(51);
        double sweep = std::fmod(end - start, 360.0);
        if (sweep <= 0)
            sweep += 360.0;
        addArc(item.strokes, xy(e.point(10)), r, start, sweep, true);
    } else if (type == u"TEXT") {
        TextLayout t;
        t.contents = e.string(1);
        t.height = e.real(40, 1.0);
        t.rotation = e.real(50, 0.0);
        t.widthFactor = e.real(41, 1.0);
        t.alignment = e.textAlignment();
        t.insertion = xy(e.point(10));
        t.alignmentPoint = e.has(11) ? xy(e.point(11)) : t.insertion;
        item = layoutText(e.handle(), t, font);
    } else {
        return std::nullopt;
    }
    // An extrusion direction of (0, 0, -1) mirrors the entity's own coordinates in x.
    if (e.real(230, 1.0) < 0) {
        const QTransform mirror(-1, 0, 0, 1, 0, 0);
        item.strokes = mirror.map(item.strokes);
        item.glyphs = mirror.map(item.glyphs);
        item.box = mirror.map(item.box);
    }
    item.handle = e.handle();
    item.color = entityColor(e);
    return item;
}

Scene buildScene(const dxf::Document& document) {
    Scene scene;
    const QFont font = drawingFont();
    int unhandled = 0;
    for (const dxf::Entity& e : document.entities()) {
        std::optional<SceneItem> item = sceneItemFor(e, font);
        if (item && item->handle.isEmpty()) {
            item->handle = QStringLiteral("~%1").arg(unhandled);
            item->pickable = false;
        }
        unhandled += e.handle().isEmpty();
        if (item)
            scene.put(*item);
    }
    return scene;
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
        {QStringLiteral("HATCH"), QStringLiteral("AcDbHatch")},
        {QStringLiteral("SOLID"), QStringLiteral("AcDbSolid")},
        {QStringLiteral("3DFACE"), QStringLiteral("AcDbFace")},
        {QStringLiteral("DIMENSION"), QStringLiteral("AcDbDimension")},
        {QStringLiteral("LEADER"), QStringLiteral("AcDbLeader")},
        {QStringLiteral("VIEWPORT"), QStringLiteral("AcDbViewport")},
    };
    if (const auto it = names.constFind(dxfType.toUpper()); it != names.constEnd())
        return *it;
    // Anything else: the type in the same style ("RAY" gives "AcDbRay").
    const QString t = dxfType.toLower();
    return QStringLiteral("AcDb") + (t.isEmpty() ? QString() : t.left(1).toUpper() + t.mid(1));
}

} // namespace cadhost
