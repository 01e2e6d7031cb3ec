// Geometry cut to a boundary: each piece is cut where it crosses the boundary's sides, and the parts
// between the cuts whose middle lies inside are kept.
#include "cadhost/Clipping.h"

#include <QLineF>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cadhost {

namespace {

double cross(QPointF a, QPointF b) {
    return a.x() * b.y() - a.y() * b.x();
}

// How close to a side a point counts as lying on it: a little of the boundary's size.
double onSideTolerance(const QPolygonF& boundary) {
    const QRectF r = boundary.boundingRect();
    return 1e-9 * std::max({std::hypot(r.width(), r.height()), std::abs(r.left()), std::abs(r.top()), 1.0});
}

double distanceToSide(QPointF p, QPointF a, QPointF b) {
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0) : 0.0;
    return QLineF(p, a + ab * t).length();
}

// The parameters in (0, 1) where the segment a + t (b - a) crosses a side of the boundary, added to out.
void sideCrossings(QPointF a, QPointF b, const QPolygonF& boundary, std::vector<double>& out) {
    const QPointF d = b - a;
    const qsizetype n = boundary.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF p = boundary[i];
        const QPointF e = boundary[(i + 1) % n] - p;
        const double den = cross(d, e);
        // A side along the segment: its ends are where the neighbouring sides cross it.
        if (den == 0)
            continue;
        const double t = cross(p - a, e) / den;
        const double s = cross(p - a, d) / den;
        if (t > 0 && t < 1 && s >= 0 && s <= 1)
            out.push_back(t);
    }
}

} // namespace

bool insideBoundary(QPointF p, const QPolygonF& boundary) {
    if (boundary.containsPoint(p, Qt::OddEvenFill))
        return true;
    const double tolerance = onSideTolerance(boundary);
    const qsizetype n = boundary.size();
    for (qsizetype i = 0; i < n; ++i)
        if (distanceToSide(p, boundary[i], boundary[(i + 1) % n]) <= tolerance)
            return true;
    return false;
}

QList<QPolygonF> clipPolyline(const QPolygonF& line, bool closed, const QPolygonF& boundary) {
    const qsizetype n = line.size();
    if (n < 2)
        return n == 1 && insideBoundary(line[0], boundary) ? QList<QPolygonF>{line} : QList<QPolygonF>{};
    const qsizetype segments = closed ? n : n - 1;
    QList<QPolygonF> runs;
    bool running = false;      // the last run goes on from the point reached
    bool firstAtStart = false; // the first run begins at the polyline's first point
    bool cut = false;
    std::vector<double> cuts;
    for (qsizetype i = 0; i < segments; ++i) {
        const QPointF a = line[i], b = line[(i + 1) % n];
        cuts.assign({0.0, 1.0});
        sideCrossings(a, b, boundary, cuts);
        std::sort(cuts.begin(), cuts.end());
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
            const double t0 = cuts[k], t1 = cuts[k + 1];
            if (t1 - t0 <= 1e-12)
                continue;
            if (!insideBoundary(a + (b - a) * ((t0 + t1) / 2), boundary)) {
                running = false;
                cut = true;
                continue;
            }
            const QPointF to = t1 == 1.0 ? b : a + (b - a) * t1;
            if (running) {
                runs.last() << to;
                continue;
            }
            if (runs.isEmpty())
                firstAtStart = i == 0 && t0 == 0.0;
            runs << QPolygonF{t0 == 0.0 ? a : a + (b - a) * t0, to};
            running = true;
        }
    }
    if (!cut)
        return {line};
    // A closed polyline inside at its first point: the run that reaches it goes on into the first.
    if (closed && running && firstAtStart && runs.size() > 1) {
        runs.last() += runs.first().mid(1);
        runs.removeFirst();
    }
    return runs;
}

std::vector<std::pair<double, double>> clipArc(QPointF c, QPointF u, QPointF v, double start, double sweep,
                                               const QPolygonF& boundary) {
    constexpr double kTurn = 2 * std::numbers::pi;
    // Offsets from start where the arc crosses a side: on the side's line n.(x - p) = 0, the curve gives
    // A cos t + B sin t = C, that is R cos(t - phi) = C.
    std::vector<double> cuts{0.0, sweep};
    const qsizetype n = boundary.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF p = boundary[i];
        const QPointF e = boundary[(i + 1) % n] - p;
        const double len2 = QPointF::dotProduct(e, e);
        if (len2 == 0)
            continue;
        const QPointF normal(-e.y(), e.x());
        const double A = QPointF::dotProduct(normal, u), B = QPointF::dotProduct(normal, v);
        const double C = QPointF::dotProduct(normal, p - c);
        const double R = std::hypot(A, B);
        if (R == 0 || std::abs(C) > R)
            continue;
        const double phi = std::atan2(B, A), delta = std::acos(std::clamp(C / R, -1.0, 1.0));
        for (double t : {phi + delta, phi - delta}) {
            const QPointF at = c + u * std::cos(t) + v * std::sin(t);
            const double s = QPointF::dotProduct(at - p, e) / len2;
            if (s < -1e-12 || s > 1 + 1e-12)
                continue;
            double offset = std::fmod(t - start, kTurn);
            if (offset < 0)
                offset += kTurn;
            if (offset > 0 && offset < sweep)
                cuts.push_back(offset);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::pair<double, double>> out;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const double t0 = cuts[k], t1 = cuts[k + 1];
        if (t1 - t0 <= 1e-12)
            continue;
        const double mid = start + (t0 + t1) / 2;
        if (!insideBoundary(c + u * std::cos(mid) + v * std::sin(mid), boundary))
            continue;
        if (!out.empty() && std::abs(out.back().first + out.back().second - (start + t0)) <= 1e-12)
            out.back().second = start + t1 - out.back().first;
        else
            out.emplace_back(start + t0, t1 - t0);
    }
    // A full circle inside at its start: its last part goes on into its first.
    if (sweep >= kTurn && out.size() > 1 && out.front().first == start &&
        std::abs(out.back().first + out.back().second - (start + sweep)) <= 1e-12) {
        out.back().second += out.front().second;
        out.erase(out.begin());
    }
    return out;
}

QList<QPolygonF> clipRings(const QList<QPolygonF>& rings, const QPolygonF& boundary) {
    QPainterPath area;
    area.setFillRule(Qt::OddEvenFill);
    for (const QPolygonF& ring : rings) {
        area.addPolygon(ring);
        area.closeSubpath();
    }
    QPainterPath inside;
    inside.addPolygon(boundary);
    inside.closeSubpath();
    QList<QPolygonF> out = area.intersected(inside).toSubpathPolygons();
    out.removeIf([](const QPolygonF& ring) { return ring.size() < 3; });
    return out;
}

QPolygonF commonBoundary(const QPolygonF& a, const QPolygonF& b) {
    QPolygonF out = a.intersected(b);
    if (out.size() > 1 && out.first() == out.last())
        out.removeLast();
    return out;
}

} // namespace cadhost
