// Hit-testing of drawn entities in view coordinates.
#include "cadhost/PickGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cadhost {

namespace {

// A shape as the view sees it: its strokes flattened to polylines and its area, in pixels.
struct ViewShape {
    QList<QPolygonF> strokes;
    QPolygonF area;
    bool empty() const { return strokes.isEmpty() && area.isEmpty(); }
};

// The outline is flattened into one view polygon per subpath, and the area is mapped point by
// point; a part that is empty stays empty.
ViewShape toView(const PickShape& shape, const QTransform& worldToView) {
    ViewShape v;
    if (!shape.outline.isEmpty())
        v.strokes = shape.outline.toSubpathPolygons(worldToView);
    if (!shape.area.isEmpty())
        v.area = worldToView.map(shape.area);
    return v;
}

// The outline contributes its control-point rectangle, which holds any curve it draws, so this is
// a cheap outer bound used to skip shapes before flattening.
QRectF viewBounds(const PickShape& shape, const QTransform& worldToView) {
    QRectF r;
    if (!shape.outline.isEmpty())
        r = worldToView.mapRect(shape.outline.controlPointRect());
    if (!shape.area.isEmpty())
        r = r.isNull() ? worldToView.mapRect(shape.area.boundingRect())
                       : r.united(worldToView.mapRect(shape.area.boundingRect()));
    return r;
}

// The edges of a closed polygon, the last vertex joined to the first.
template <class F> void forEachEdge(const QPolygonF& poly, bool closed, F&& f) {
    // An open polyline of n points gives n-1 edges; the closing edge is added only for three or
    // more points, so a two-point polygon does not yield the same edge twice.
    for (qsizetype i = 1; i < poly.size(); ++i)
        f(poly[i - 1], poly[i]);
    if (closed && poly.size() > 2)
        f(poly.last(), poly.first());
}

bool contains(const QRectF& box, QPointF p) {
    return p.x() >= box.left() && p.x() <= box.right() && p.y() >= box.top() && p.y() <= box.bottom();
}

// Inclusive, so that a horizontal or vertical line (a bounding box of zero width or height) counts.
bool overlaps(const QRectF& a, const QRectF& b) {
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

// Only vertices are tested: the box is convex, so when every vertex of a straight-edged polyline
// lies inside, every edge does too.
bool whollyInside(const ViewShape& v, const QRectF& box) {
    for (const QPolygonF& poly : v.strokes)
        for (QPointF p : poly)
            if (!contains(box, p))
                return false;
    for (QPointF p : v.area)
        if (!contains(box, p))
            return false;
    return true;
}

bool touches(const ViewShape& v, const QRectF& box) {
    for (const QPolygonF& poly : v.strokes) {
        // A one-point stroke has no edges, so its point is tested on its own.
        if (poly.size() == 1 && contains(box, poly.first()))
            return true;
        bool hit = false;
        forEachEdge(poly, false, [&](QPointF a, QPointF b) { hit = hit || segmentTouchesRect(a, b, box); });
        if (hit)
            return true;
    }
    if (!v.area.isEmpty()) {
        bool hit = false;
        forEachEdge(v.area, true, [&](QPointF a, QPointF b) { hit = hit || segmentTouchesRect(a, b, box); });
        // A box that lies wholly inside the area touches it too.
        if (hit || v.area.containsPoint(box.center(), Qt::OddEvenFill))
            return true;
    }
    return false;
}

} // namespace

// Dragging to the right, or straight up or down, gives Window; dragging to the left gives
// Crossing.
BoxMode boxModeFor(QPointF start, QPointF end) {
    return end.x() >= start.x() ? BoxMode::Window : BoxMode::Crossing;
}

double distanceToSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    // t is the projection of p onto the line, clamped to the segment; a zero-length segment
    // measures to a. Example: p (1,1), a (0,0), b (2,0): t 0.5, nearest point (1,0), distance 1.
    double t = len2 > 0 ? QPointF::dotProduct(p - a, ab) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF d = p - (a + t * ab);
    return std::hypot(d.x(), d.y());
}

bool segmentTouchesRect(QPointF a, QPointF b, const QRectF& rect) {
    // Liang-Barsky: clip the segment's parameter range against each of the four borders.
    double t0 = 0.0, t1 = 1.0;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - rect.left(), rect.right() - a.x(), a.y() - rect.top(),
                         rect.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        // A segment parallel to this border lies wholly outside when a is beyond it (q below
        // zero), otherwise this border does not limit it.
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        // Where p is negative the segment enters across this border, raising t0; where positive it
        // leaves, lowering t1; an empty range means a miss.
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    return true;
}

std::optional<int> pickAt(const QList<PickShape>& shapes, const QTransform& worldToView, QPointF viewPoint,
                          double tolerance) {
    std::optional<int> best;
    bool bestInside = false;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int i = 0; i < shapes.size(); ++i) {
        const QRectF reach =
            viewBounds(shapes[i], worldToView).adjusted(-tolerance, -tolerance, tolerance, tolerance);
        // The bounds grown by the tolerance reject shapes too far from the point before any
        // flattening.
        if (!overlaps(reach, QRectF(viewPoint, viewPoint)))
            continue;
        const ViewShape v = toView(shapes[i], worldToView);
        bool inside = false;
        double distance = std::numeric_limits<double>::infinity();
        if (!v.area.isEmpty()) {
            inside = v.area.containsPoint(viewPoint, Qt::OddEvenFill);
            forEachEdge(v.area, true, [&](QPointF a, QPointF b) {
                distance = std::min(distance, distanceToSegment(viewPoint, a, b));
            });
        }
        for (const QPolygonF& poly : v.strokes) {
            if (poly.size() == 1)
                distance = std::min(distance, distanceToSegment(viewPoint, poly[0], poly[0]));
            forEachEdge(poly, false, [&](QPointF a, QPointF b) {
                distance = std::min(distance, distanceToSegment(viewPoint, a, b));
            });
        }
        // A point inside a filled area counts as distance zero whatever its distance to the area's
        // edges.
        if (inside)
            distance = 0.0;
        if (!inside && distance > tolerance)
            continue;
        // Being inside beats any outside hit; among equals the smaller distance wins, and with <=
        // the later shape wins a tie. Example: shape 0 with the point inside and shape 1 at 2
        // pixels outside leaves shape 0.
        const bool better = (inside && !bestInside) || (inside == bestInside && distance <= bestDistance);
        if (!best || better) {
            best = i;
            bestInside = inside;
            bestDistance = distance;
        }
    }
    return best;
}

QList<int> pickInBox(const QList<PickShape>& shapes, const QTransform& worldToView, const QRectF& viewBox,
                     BoxMode mode) {
    // Normalising lets the box be dragged in any direction with the same result.
    const QRectF box = viewBox.normalized();
    QList<int> picked;
    for (int i = 0; i < shapes.size(); ++i) {
        const QRectF bounds = viewBounds(shapes[i], worldToView);
        if (!overlaps(bounds, box))
            continue;
        const ViewShape v = toView(shapes[i], worldToView);
        if (v.empty())
            continue;
        // Window takes only shapes wholly inside the box; Crossing also takes any shape that an
        // edge crosses or whose area holds the box.
        if (whollyInside(v, box) || (mode == BoxMode::Crossing && touches(v, box)))
            picked << i;
    }
    return picked;
}

} // namespace cadhost
