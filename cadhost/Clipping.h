// Geometry cut to a boundary: what a clipped block reference shows of its block. The boundary is a
// simple polygon in drawing units; a point on it counts as inside.
#pragma once

#include <QList>
#include <QPointF>
#include <QPolygonF>

#include <utility>
#include <vector>

namespace cadhost {

// Whether a point lies inside the boundary (or on it).
bool insideBoundary(QPointF p, const QPolygonF& boundary);

// The runs of a polyline that lie inside the boundary, in order (a closed polyline along its closing
// side too); the whole polyline when it lies inside.
QList<QPolygonF> clipPolyline(const QPolygonF& line, bool closed, const QPolygonF& boundary);

// The parts of the arc c + u cos t + v sin t, t from start over sweep, that lie inside the boundary,
// as (start, sweep) pairs in order along the arc.
std::vector<std::pair<double, double>> clipArc(QPointF c, QPointF u, QPointF v, double start, double sweep,
                                               const QPolygonF& boundary);

// The area of a fill (its rings read by even-odd) that lies inside the boundary, as rings read the same
// way; empty when none does.
QList<QPolygonF> clipRings(const QList<QPolygonF>& rings, const QPolygonF& boundary);

// The boundary two polygons have in common (a clipped reference inside a clipped reference).
QPolygonF commonBoundary(const QPolygonF& a, const QPolygonF& b);

} // namespace cadhost
