// Hit-testing of drawn entities in view (screen pixel) coordinates: click, window and crossing picks.
#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QTransform>

#include <optional>

namespace cadhost {

// What a pick sees of one entity, in drawing (world) units.
struct PickShape {
    // The entity's strokes (lines, arcs, polylines); may be empty.
    QPainterPath outline;
    // A closed region that counts as solid (a text's box); may be empty.
    QPolygonF area;
};

// The two kinds of box pick: a window takes what lies wholly inside, a crossing also what the box touches.
enum class BoxMode { Window, Crossing };

// A box dragged from start to end is a window when dragged left to right, a crossing when right to left.
BoxMode boxModeFor(QPointF start, QPointF end);

// The index of the shape a click at viewPoint picks, or nullopt. A shape is hit when the point lies inside
// its area or within tolerance pixels of its outline; of several, the one whose area holds the point wins,
// then the nearest (the later one on a tie, as it is drawn on top).
std::optional<int> pickAt(const QList<PickShape>& shapes, const QTransform& worldToView, QPointF viewPoint,
                          double tolerance);

// The indexes, in order, of the shapes a box (view coordinates) picks in the given mode. Empty shapes
// (no outline and no area) are never picked.
QList<int> pickInBox(const QList<PickShape>& shapes, const QTransform& worldToView, const QRectF& viewBox,
                     BoxMode mode);

// Distance from p to the segment a-b.
double distanceToSegment(QPointF p, QPointF a, QPointF b);
// Whether the segment a-b meets the rectangle (its inside or its border).
bool segmentTouchesRect(QPointF a, QPointF b, const QRectF& rect);

} // namespace cadhost
