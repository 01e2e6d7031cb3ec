// Curves, hatch boundaries and pattern lines of DXF entities in their own coordinates.
#include "cadhost/EntityShapes.h"

#include <QLineF>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace cadhost {

dxf::Point extrusionOf(const dxf::Entity& e) {
    if (!e.has(210) && !e.has(220) && !e.has(230))
        return {0, 0, 1};
    return {e.real(210, 0), e.real(220, 0), e.real(230, 1)};
}

bool mtextTurnedByDirection(const dxf::Entity& e) {
    int rotation = -1, direction = -1;
    for (int i = 1; i < e.tagCount(); ++i) {
        const int code = e.codeAt(i);
        if (code == 50 && rotation < 0)
            rotation = i;
        else if (code == 11 && direction < 0)
            direction = i;
    }
    return direction >= 0 && direction > rotation;
}

namespace {

dxf::Point cross(const dxf::Point& a, const dxf::Point& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A vector of length 1 in its direction, or nullopt for one without a direction.
std::optional<dxf::Point> unit(const dxf::Point& p) {
    const double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    if (!(len > 0) || !std::isfinite(len))
        return std::nullopt;
    return dxf::Point{p[0] / len, p[1] / len, p[2] / len};
}

// The x and y axes of the OCS of the unit normal n, in world coordinates (the arbitrary axis
// algorithm: x = (world y or z) x n, y = n x x).
std::pair<dxf::Point, dxf::Point> ocsAxes(const dxf::Point& n) {
    const dxf::Point ax = *unit(std::abs(n[0]) < 1.0 / 64 && std::abs(n[1]) < 1.0 / 64
                                    ? dxf::Point{n[2], 0, -n[0]}   // world y x n
                                    : dxf::Point{-n[1], n[0], 0}); // world z x n
    return {ax, cross(n, ax)};
}

} // namespace

QTransform mtextFrame(const dxf::Entity& e) {
    const dxf::Point n = unit(extrusionOf(e)).value_or(dxf::Point{0, 0, 1});
    const auto [ax, ay] = ocsAxes(n);
    std::optional<dxf::Point> u;
    if (mtextTurnedByDirection(e))
        u = unit(e.point(11));
    if (!u) {
        // The rotation turns the text in its own plane, whose axes are the OCS's.
        const double a = e.real(50, 0) * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
        u = dxf::Point{ax[0] * c + ay[0] * s, ax[1] * c + ay[1] * s, ax[2] * c + ay[2] * s};
    }
    // Up in the text's plane: the normal crossed with the text's direction. Seen from above, the plane's
    // axes dropped onto the XY plane, at the insertion point (a world point for an MTEXT).
    const dxf::Point v = cross(n, *u);
    const dxf::Point at = e.point(10);
    return QTransform((*u)[0], (*u)[1], v[0], v[1], at[0], at[1]);
}

QTransform ocsToWorld(const dxf::Point& n0, double elevation) {
    const std::optional<dxf::Point> n = unit(n0);
    if (!n)
        return {};
    if (std::abs((*n)[0]) < 1e-12 && std::abs((*n)[1]) < 1e-12 && (*n)[2] > 0)
        return QTransform::fromTranslate(0, 0); // the world itself (elevation has no x-y effect)
    const auto [ax, ay] = ocsAxes(*n);
    return QTransform(ax[0], ax[1], ay[0], ay[1], (*n)[0] * elevation, (*n)[1] * elevation);
}

std::optional<BulgeArc> bulgeArc(QPointF a, QPointF b, double bulge) {
    const QPointF chord = b - a;
    const double length = std::hypot(chord.x(), chord.y());
    if (std::abs(bulge) < 1e-9 || length == 0 || !std::isfinite(bulge))
        return std::nullopt;
    const QPointF left(-chord.y() / length, chord.x() / length);
    const QPointF center = (a + b) / 2 + left * (length * (1 - bulge * bulge) / (4 * bulge));
    return BulgeArc{center, std::hypot(a.x() - center.x(), a.y() - center.y()),
                    std::atan2(a.y() - center.y(), a.x() - center.x()), 4 * std::atan(bulge)};
}

QPolygonF bulgePoints(QPointF a, QPointF b, double bulge) {
    const std::optional<BulgeArc> arc = bulgeArc(a, b, bulge);
    if (!arc)
        return {b};
    // Segments of at most 1/32 of a turn, chord error at most 0.5 % of the radius.
    const int n = std::clamp(int(std::ceil(std::abs(arc->sweep) / (2 * std::numbers::pi / 32))), 2, 32);
    QPolygonF out;
    for (int i = 1; i < n; ++i) {
        const double t = arc->start + arc->sweep * i / n;
        out << arc->center + QPointF(arc->radius * std::cos(t), arc->radius * std::sin(t));
    }
    out << b;
    return out;
}

// --- splines ---

QPolygonF nurbsPoints(int p, const std::vector<double>& knots, const std::vector<QPointF>& ctrl,
                      const std::vector<double>& weights, int samplesPerSpan) {
    const int n = int(ctrl.size());
    if (p < 1 || n < p + 1 || int(knots.size()) != n + p + 1)
        return QPolygonF(ctrl.begin(), ctrl.end());
    const bool rational = weights.size() == ctrl.size();
    std::vector<double> hx(p + 1), hy(p + 1), hw(p + 1);
    auto eval = [&](double u, int span) {
        for (int j = 0; j <= p; ++j) {
            const int k = span - p + j;
            const double w = rational ? weights[k] : 1.0;
            hx[j] = ctrl[k].x() * w;
            hy[j] = ctrl[k].y() * w;
            hw[j] = w;
        }
        // de Boor's algorithm on homogeneous points.
        for (int r = 1; r <= p; ++r)
            for (int j = p; j >= r; --j) {
                const int k = span - p + j;
                const double den = knots[k + p - r + 1] - knots[k];
                const double a = den == 0 ? 0 : (u - knots[k]) / den;
                hx[j] = (1 - a) * hx[j - 1] + a * hx[j];
                hy[j] = (1 - a) * hy[j - 1] + a * hy[j];
                hw[j] = (1 - a) * hw[j - 1] + a * hw[j];
            }
        return hw[p] == 0 ? QPointF(hx[p], hy[p]) : QPointF(hx[p] / hw[p], hy[p] / hw[p]);
    };
    QPolygonF out;
    for (int span = p; span < n; ++span) {
        const double u0 = knots[span], u1 = knots[span + 1];
        if (!(u1 > u0))
            continue;
        for (int s = 0; s < samplesPerSpan; ++s)
            out << eval(u0 + (u1 - u0) * s / samplesPerSpan, span);
    }
    // The end of the last non-empty span.
    int last = n - 1;
    while (last > p && !(knots[last + 1] > knots[last]))
        --last;
    out << eval(knots[last + 1], last);
    return out;
}

namespace {
// The point of a non-rational B-spline at parameter u (within its knots' range).
QPointF nurbsAt(int p, const std::vector<double>& knots, const std::vector<QPointF>& ctrl, double u) {
    const int n = int(ctrl.size());
    int span = p;
    while (span < n - 1 && u >= knots[span + 1])
        ++span;
    std::vector<QPointF> d(p + 1);
    for (int j = 0; j <= p; ++j)
        d[j] = ctrl[span - p + j];
    for (int r = 1; r <= p; ++r)
        for (int j = p; j >= r; --j) {
            const int k = span - p + j;
            const double den = knots[k + p - r + 1] - knots[k];
            const double a = den == 0 ? 0 : (u - knots[k]) / den;
            d[j] = d[j - 1] * (1 - a) + d[j] * a;
        }
    return d[p];
}
} // namespace

QPolygonF fitPointCurve(const std::vector<QPointF>& fit) {
    const int n = int(fit.size());
    if (n < 3)
        return QPolygonF(fit.begin(), fit.end());
    // A cubic through the points: chord-length parameters, averaged knots, control points solved.
    const int p = 3;
    std::vector<double> t(n, 0);
    double total = 0;
    for (int i = 1; i < n; ++i)
        total += std::hypot(fit[i].x() - fit[i - 1].x(), fit[i].y() - fit[i - 1].y());
    if (total == 0)
        return QPolygonF(fit.begin(), fit.end());
    for (int i = 1; i < n; ++i)
        t[i] = t[i - 1] + std::hypot(fit[i].x() - fit[i - 1].x(), fit[i].y() - fit[i - 1].y()) / total;
    const int deg = std::min(p, n - 1);
    std::vector<double> knots(n + deg + 1, 0);
    for (int i = n; i < n + deg + 1; ++i)
        knots[i] = 1;
    for (int j = 1; j < n - deg; ++j) {
        double sum = 0;
        for (int i = j; i < j + deg; ++i)
            sum += t[i];
        knots[j + deg] = sum / deg;
    }
    // Basis functions at each parameter: the matrix of the system N * P = fit.
    auto basis = [&](double u) {
        std::vector<double> row(n, 0);
        if (u >= 1) {
            row[n - 1] = 1;
            return row;
        }
        int span = deg;
        while (span < n - 1 && u >= knots[span + 1])
            ++span;
        std::vector<double> nb(deg + 1, 0), left(deg + 1), right(deg + 1);
        nb[0] = 1;
        for (int j = 1; j <= deg; ++j) {
            left[j] = u - knots[span + 1 - j];
            right[j] = knots[span + j] - u;
            double saved = 0;
            for (int r = 0; r < j; ++r) {
                const double den = right[r + 1] + left[j - r];
                const double temp = den == 0 ? 0 : nb[r] / den;
                nb[r] = saved + right[r + 1] * temp;
                saved = left[j - r] * temp;
            }
            nb[j] = saved;
        }
        for (int j = 0; j <= deg; ++j)
            row[span - deg + j] = nb[j];
        return row;
    };
    if (n > 400) // too many for a dense solve: the points themselves
        return QPolygonF(fit.begin(), fit.end());
    std::vector<std::vector<double>> a(n);
    std::vector<double> bx(n), by(n);
    for (int i = 0; i < n; ++i) {
        a[i] = basis(t[i]);
        bx[i] = fit[i].x();
        by[i] = fit[i].y();
    }
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        std::swap(a[c], a[pivot]);
        std::swap(bx[c], bx[pivot]);
        std::swap(by[c], by[pivot]);
        if (std::abs(a[c][c]) < 1e-14)
            return QPolygonF(fit.begin(), fit.end());
        for (int r = c + 1; r < n; ++r) {
            const double f = a[r][c] / a[c][c];
            if (f == 0)
                continue;
            for (int k = c; k < n; ++k)
                a[r][k] -= f * a[c][k];
            bx[r] -= f * bx[c];
            by[r] -= f * by[c];
        }
    }
    std::vector<QPointF> ctrl(n);
    for (int r = n - 1; r >= 0; --r) {
        double sx = bx[r], sy = by[r];
        for (int k = r + 1; k < n; ++k) {
            sx -= a[r][k] * ctrl[k].x();
            sy -= a[r][k] * ctrl[k].y();
        }
        ctrl[r] = QPointF(sx / a[r][r], sy / a[r][r]);
    }
    // Sampled between the fit points, so that the drawn curve runs through each of them.
    QPolygonF out;
    for (int i = 0; i + 1 < n; ++i)
        for (int s = 0; s < 16; ++s)
            out << nurbsAt(deg, knots, ctrl, t[i] + (t[i + 1] - t[i]) * s / 16);
    out << fit.back();
    return out;
}

QPolygonF splinePoints(const dxf::Entity& e) {
    const QPolygonF ctrl = pointsOf(e, 10);
    if (!ctrl.isEmpty())
        return nurbsPoints(int(e.integer(71, 3)), e.reals(40), std::vector<QPointF>(ctrl.begin(), ctrl.end()),
                           e.reals(41));
    const QPolygonF fit = pointsOf(e, 11);
    return fitPointCurve(std::vector<QPointF>(fit.begin(), fit.end()));
}

QPolygonF pointsOf(const dxf::Entity& e, int xCode) {
    QPolygonF pts;
    const int n = e.tagCount();
    for (int i = 1; i < n; ++i) {
        if (e.codeAt(i) == xCode)
            pts << QPointF(e.realAt(i), 0);
        else if (e.codeAt(i) == xCode + 10 && !pts.isEmpty())
            pts.last().setY(e.realAt(i));
    }
    return pts;
}

namespace {

// An affine map of space: rows of a 3x4 matrix, x' = m[0] x + m[1] y + m[2] z + m[3] and so on.
using Affine = std::array<double, 12>;

constexpr Affine kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

dxf::Point mapped(const Affine& m, const dxf::Point& p) {
    dxf::Point out;
    for (int r = 0; r < 3; ++r)
        out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
    return out;
}

std::optional<Affine> inverted(const Affine& m) {
    const auto at = [&](int r, int c) { return m[4 * r + c]; };
    double inv[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // The cofactor of (c, r): the adjugate's entry (r, c).
            const int r0 = (c + 1) % 3, r1 = (c + 2) % 3, c0 = (r + 1) % 3, c1 = (r + 2) % 3;
            inv[r][c] = at(r0, c0) * at(r1, c1) - at(r0, c1) * at(r1, c0);
        }
    const double det = at(0, 0) * inv[0][0] + at(0, 1) * inv[1][0] + at(0, 2) * inv[2][0];
    if (!(std::abs(det) > 1e-300) || !std::isfinite(det))
        return std::nullopt;
    Affine out{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out[4 * r + c] = inv[r][c] / det;
        out[4 * r + 3] = -(out[4 * r] * m[3] + out[4 * r + 1] * m[7] + out[4 * r + 2] * m[11]);
    }
    return out;
}

} // namespace

std::optional<QPolygonF> spatialFilterBoundary(const dxf::Entity& filter) {
    if (filter.integer(71, 1) == 0)
        return std::nullopt;
    QPolygonF clip = pointsOf(filter, 10);
    if (clip.size() == 2) {
        const QRectF r = QRectF(clip[0], clip[1]).normalized();
        clip = QPolygonF{r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    }
    if (clip.size() > 2 && clip.first() == clip.last())
        clip.removeLast();
    if (clip.size() < 3)
        return std::nullopt;
    // The two matrices are the last 24 values of group 40 (a front clipping distance may come first).
    const std::vector<double> values = filter.reals(40);
    Affine placedInverse = kIdentity, toClip = kIdentity;
    if (values.size() >= 24) {
        std::copy(values.end() - 24, values.end() - 12, placedInverse.begin());
        std::copy(values.end() - 12, values.end(), toClip.begin());
    }
    const std::optional<Affine> fromClip = inverted(toClip);
    if (!fromClip)
        return std::nullopt;
    for (QPointF& p : clip) {
        const dxf::Point b = mapped(placedInverse, mapped(*fromClip, {p.x(), p.y(), 0}));
        p = QPointF(b[0], b[1]);
    }
    return clip;
}

// --- hatches ---

namespace {

// Reads tags in order from index i on.
struct TagReader {
    const dxf::Entity& e;
    int i;
    int n;
    bool at(int code) const { return i < n && e.codeAt(i) == code; }
    double real(int code, double fallback = 0) {
        if (!at(code))
            return fallback;
        return e.realAt(i++, fallback);
    }
    qint64 integer(int code, qint64 fallback = 0) {
        if (!at(code))
            return fallback;
        return e.integerAt(i++, fallback);
    }
    QPointF point(int xCode) {
        const double x = real(xCode);
        const double y = real(xCode + 10);
        return {x, y};
    }
};

void appendArc(QPolygonF& loop, QPointF c, QPointF u, QPointF v, double start, double end, bool ccw) {
    // Angles counter-clockwise from u; a clockwise edge states them mirrored.
    if (!ccw) {
        start = -start;
        end = -end;
    }
    double sweep = end - start;
    if (ccw) {
        while (sweep <= 0)
            sweep += 2 * std::numbers::pi;
    } else {
        while (sweep >= 0)
            sweep -= 2 * std::numbers::pi;
    }
    if (std::abs(sweep) > 2 * std::numbers::pi)
        sweep = std::copysign(2 * std::numbers::pi, sweep);
    const int n = std::clamp(int(std::ceil(std::abs(sweep) / (2 * std::numbers::pi / 64))), 2, 128);
    for (int i = 0; i <= n; ++i) {
        const double t = start + sweep * i / n;
        const QPointF p = c + u * std::cos(t) + v * std::sin(t);
        if (loop.isEmpty() || loop.last() != p)
            loop << p;
    }
}

QPolygonF edgeLoop(TagReader& r) {
    QPolygonF loop;
    const qint64 edges = r.integer(93);
    for (qint64 k = 0; k < edges && r.i < r.n; ++k) {
        const qint64 type = r.integer(72);
        if (type == 1) {
            const QPointF a = r.point(10), b = r.point(11);
            if (loop.isEmpty() || loop.last() != a)
                loop << a;
            loop << b;
        } else if (type == 2) {
            const QPointF c = r.point(10);
            const double radius = r.real(40);
            const double s = r.real(50) * std::numbers::pi / 180, e = r.real(51) * std::numbers::pi / 180;
            const bool ccw = r.integer(73, 1) != 0;
            appendArc(loop, c, QPointF(radius, 0), QPointF(0, radius), s, e, ccw);
        } else if (type == 3) {
            const QPointF c = r.point(10), major = r.point(11);
            const double ratio = r.real(40, 1);
            const double s = r.real(50) * std::numbers::pi / 180, e = r.real(51) * std::numbers::pi / 180;
            const bool ccw = r.integer(73, 1) != 0;
            // Elliptic edges state their angles as parameters (as ELLIPSE does).
            appendArc(loop, c, major, QPointF(-major.y(), major.x()) * ratio, s, e, ccw);
        } else if (type == 4) {
            const int degree = int(r.integer(94, 3));
            r.integer(73);
            r.integer(74);
            const qint64 nk = r.integer(95), nc = r.integer(96);
            std::vector<double> knots, weights;
            std::vector<QPointF> ctrl, fit;
            for (qint64 j = 0; j < nk && r.at(40); ++j)
                knots.push_back(r.real(40));
            for (qint64 j = 0; j < nc && r.at(10); ++j) {
                ctrl.push_back(r.point(10));
                if (r.at(42))
                    weights.push_back(r.real(42));
            }
            if (r.at(97)) {
                const qint64 nf = r.integer(97);
                for (qint64 j = 0; j < nf && r.at(11); ++j)
                    fit.push_back(r.point(11));
                if (r.at(12))
                    r.point(12);
                if (r.at(13))
                    r.point(13);
            }
            const QPolygonF pts =
                ctrl.empty() ? fitPointCurve(fit) : nurbsPoints(degree, knots, ctrl, weights);
            for (QPointF p : pts)
                if (loop.isEmpty() || loop.last() != p)
                    loop << p;
        } else {
            break;
        }
    }
    return loop;
}

} // namespace

HatchBoundary hatchBoundary(const dxf::Entity& e) {
    HatchBoundary out;
    out.solid = e.integer(70, 0) == 1;
    out.gradient = e.integer(450, 0) == 1;
    out.style = int(e.integer(75, 0));
    TagReader r{e, 1, e.tagCount()};
    while (r.i < r.n && !r.at(91))
        ++r.i;
    const qint64 paths = r.integer(91);
    struct Loop {
        QPolygonF points;
        qint64 flags;
    };
    std::vector<Loop> loops;
    for (qint64 k = 0; k < paths && r.i < r.n; ++k) {
        while (r.i < r.n && !r.at(92))
            ++r.i;
        const qint64 flags = r.integer(92);
        QPolygonF loop;
        if (flags & 2) {
            const bool bulges = r.integer(72) != 0;
            r.integer(73);
            const qint64 count = r.integer(93);
            std::vector<std::pair<QPointF, double>> v;
            for (qint64 j = 0; j < count && r.at(10); ++j) {
                const QPointF p = r.point(10);
                const double b = bulges && r.at(42) ? r.real(42) : 0;
                v.emplace_back(p, b);
            }
            if (!v.empty()) {
                loop << v[0].first;
                for (size_t j = 0; j < v.size(); ++j)
                    loop << bulgePoints(v[j].first, v[(j + 1) % v.size()].first, v[j].second);
            }
        } else {
            loop = edgeLoop(r);
        }
        // Source boundary objects.
        const qint64 sources = r.integer(97);
        for (qint64 j = 0; j < sources && r.at(330); ++j)
            ++r.i;
        if (loop.size() >= 3 && !(flags & 8))
            loops.push_back(Loop{loop, flags});
    }
    bool anyExternal = false, anyOutermost = false;
    for (const Loop& l : loops) {
        anyExternal = anyExternal || (l.flags & 1);
        anyOutermost = anyOutermost || (l.flags & 16);
    }
    for (const Loop& l : loops) {
        bool keep = true;
        if (out.style == 2 && anyExternal)
            keep = l.flags & 1;
        else if (out.style == 1 && (anyExternal || anyOutermost))
            keep = l.flags & (1 | 16);
        if (keep)
            out.loops << l.points;
    }
    return out;
}

namespace {

// One line of a hatch pattern's definition: its direction, a point it passes, the offset from one of
// its parallels to the next, and its dashes (dashes positive, gaps negative, dots 0; none: solid).
struct PatternLine {
    QPointF direction;
    QPointF base;
    QPointF offset;
    std::vector<double> dash;
    double period = 0; // the length of one repeat of the dashes
};

PatternLine readPatternLine(TagReader& r) {
    PatternLine l;
    const double angle = r.real(53) * std::numbers::pi / 180;
    l.direction = QPointF(std::cos(angle), std::sin(angle));
    // 43/44 base point, 45/46 offset between the lines.
    const double bx = r.real(43);
    l.base = QPointF(bx, r.real(44));
    const double ox = r.real(45);
    l.offset = QPointF(ox, r.real(46));
    const qint64 dashes = r.integer(79);
    for (qint64 j = 0; j < dashes && r.at(49); ++j)
        l.dash.push_back(r.real(49));
    for (double v : l.dash)
        l.period += std::abs(v);
    return l;
}

// Where the line through origin along d crosses the loops' edges, as distances along d, in order.
std::vector<double> crossings(const QList<QPolygonF>& loops, QPointF origin, QPointF d, QPointF normal) {
    std::vector<double> cuts;
    for (const QPolygonF& loop : loops)
        for (qsizetype i = 0; i < loop.size(); ++i) {
            const QPointF a = loop[i], b = loop[(i + 1) % loop.size()];
            const double da = QPointF::dotProduct(a - origin, normal);
            const double db = QPointF::dotProduct(b - origin, normal);
            if ((da > 0) == (db > 0))
                continue;
            const QPointF hit = a + (b - a) * (da / (da - db));
            cuts.push_back(QPointF::dotProduct(hit - origin, d));
        }
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

// The dashes of the pattern line through origin that fall between t0 and t1 (distances along the line;
// the pattern repeats from origin), appended to out. False once out holds more than maxSegments.
bool walkDashes(const PatternLine& l, QPointF origin, double t0, double t1, std::vector<QLineF>& out,
                std::size_t maxSegments) {
    const QPointF d = l.direction;
    auto segment = [&](double a, double b) {
        if (b > a)
            out.emplace_back(origin + d * a, origin + d * b);
    };
    if (l.period <= 0 || l.dash.empty()) {
        segment(t0, t1);
        return true;
    }
    double t = std::floor(t0 / l.period) * l.period;
    while (t < t1) {
        for (double v : l.dash) {
            const double len = std::abs(v);
            if (v >= 0) {
                const double a = std::max(t, t0), b = std::min(t + std::max(len, 0.0), t1);
                if (len == 0 && t >= t0 && t <= t1)
                    out.emplace_back(origin + d * t, origin + d * t);
                else
                    segment(a, b);
            }
            t += len;
            if (t >= t1)
                break;
        }
        if (out.size() > maxSegments)
            return false;
    }
    return true;
}

} // namespace

std::optional<std::vector<QLineF>> hatchPatternLines(const dxf::Entity& e, const QList<QPolygonF>& loops,
                                                     std::size_t maxSegments) {
    std::vector<QLineF> out;
    TagReader r{e, 1, e.tagCount()};
    // The pattern definition follows group 78 (its count of lines).
    while (r.i < r.n && !r.at(78))
        ++r.i;
    const qint64 count = r.integer(78);
    QRectF box;
    for (const QPolygonF& l : loops)
        box = box.isNull() ? l.boundingRect() : box.united(l.boundingRect());
    for (qint64 k = 0; k < count && r.i < r.n; ++k) {
        const PatternLine l = readPatternLine(r);
        const QPointF d = l.direction;
        const QPointF normal(-d.y(), d.x());
        const double step = QPointF::dotProduct(l.offset, normal);
        // Parallels that (nearly) coincide would never cover the box.
        if (std::abs(step) < 1e-9)
            continue;
        // The parallels that cross the loops' box: numbered from the one through the base point.
        double lo = 1e300, hi = -1e300;
        for (QPointF c : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()}) {
            const double s = QPointF::dotProduct(c - l.base, normal) / step;
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        // More than a million parallels: too dense to draw as lines.
        if (hi - lo > 1e6)
            return std::nullopt;
        for (qint64 line = qint64(std::floor(lo)); line <= qint64(std::ceil(hi)); ++line) {
            const QPointF origin = l.base + l.offset * double(line);
            const std::vector<double> cuts = crossings(loops, origin, d, normal);
            // Inside the loops by even-odd: between the first and second crossing, the third and fourth...
            for (size_t c = 0; c + 1 < cuts.size(); c += 2)
                if (!walkDashes(l, origin, cuts[c], cuts[c + 1], out, maxSegments) ||
                    out.size() > maxSegments)
                    return std::nullopt;
        }
    }
    return out;
}

} // namespace cadhost
