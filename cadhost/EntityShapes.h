// The shapes of DXF entities in their own coordinates: curves (bulges, splines), hatch boundaries and
// pattern lines; the scene builder places and colours them.
#pragma once

#include "cadhost/DrawingTables.h"
#include "cadhost/Scene.h"
#include "cadhost/dxf/DxfDocument.h"

#include <QList>
#include <QPolygonF>
#include <QTransform>

#include <optional>
#include <vector>

namespace cadhost {

// Whether an MTEXT is turned by its x direction (11) rather than its rotation (50): the one of them read
// last wins, as the DXF reference says; an MTEXT with neither is not turned.
bool mtextTurnedByDirection(const dxf::Entity& e);
// An MTEXT's frame: its own x and y axes (from its direction or its rotation in the plane of its
// extrusion) seen from above, placed at its insertion point, which is a world point.
QTransform mtextFrame(const dxf::Entity& e);

// The map from an entity's object coordinates (OCS, by its extrusion direction in groups 210/220/230)
// to the drawing's x-y plane; elevation is the OCS z of the entity's points.
QTransform ocsToWorld(const dxf::Point& extrusion, double elevation = 0);
dxf::Point extrusionOf(const dxf::Entity& entity);

// Every point of groups xCode / xCode + 10 of the entity, in order.
QPolygonF pointsOf(const dxf::Entity& entity, int xCode);

// The arc from a to b with the given bulge (tan of a quarter of its angle, positive counter-clockwise):
// its centre, radius, start angle and sweep in radians; nullopt for a straight segment.
struct BulgeArc {
    QPointF center;
    double radius = 0;
    double start = 0;
    double sweep = 0;
};
std::optional<BulgeArc> bulgeArc(QPointF a, QPointF b, double bulge);

// The points of the arc from a to b with the given bulge, a left out and b included; just b for a
// straight segment.
QPolygonF bulgePoints(QPointF a, QPointF b, double bulge);

// A NURBS curve: degree, knots, control points and weights (empty: all 1), sampled along its parameter
// range; fit points alone give a curve through them.
QPolygonF nurbsPoints(int degree, const std::vector<double>& knots, const std::vector<QPointF>& control,
                      const std::vector<double>& weights, int samplesPerSpan = 16);
QPolygonF fitPointCurve(const std::vector<QPointF>& fit);
// SPLINE in drawing coordinates (x-y of its world points).
QPolygonF splinePoints(const dxf::Entity& spline);

// SPATIAL_FILTER (the clip of a block reference): its boundary in the coordinates of the block, a
// rectangle by two corners or a polygon. The boundary's points are mapped out of the clip's own
// coordinates (the inverse of its transform matrix) and by the inverse of the reference's placement at
// the time of the clip (its first matrix); each matrix is 12 values of group 40, the rows of a 3x4
// affine map. nullopt when the filter does not clip: switched off (71 = 0), fewer than two points, or a
// matrix that cannot be inverted.
std::optional<QPolygonF> spatialFilterBoundary(const dxf::Entity& filter);

// HATCH: its boundary loops in OCS (polyline and edge loops, curves flattened), those its style keeps
// (0 odd parity: every loop; 1 outermost: outer loops and the first level of islands; 2 ignore: outer
// loops only).
struct HatchBoundary {
    QList<QPolygonF> loops;
    bool solid = false;
    bool gradient = false;
    int style = 0;
};
HatchBoundary hatchBoundary(const dxf::Entity& hatch);
// The pattern lines of a hatch (its own definition lines, groups 53 43 44 45 46 79 49) clipped to the
// loops by even-odd, as segments in OCS; at most maxSegments (nullopt when there would be more).
std::optional<std::vector<QLineF>> hatchPatternLines(const dxf::Entity& hatch, const QList<QPolygonF>& loops,
                                                     std::size_t maxSegments);

} // namespace cadhost
