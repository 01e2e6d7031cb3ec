// The drawing on screen: painting, zoom and pan, and the interactive pick.
#include "cadhost/DrawingView.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace cadhost {

namespace {
const QColor kBackground(33, 40, 48);
const QColor kInk(235, 235, 235);
const QColor kHighlight(255, 170, 40);
// The frame around what the editor highlights.
const QColor kHighlightFrame(90, 200, 255);
constexpr double kMinScale = 1e-9;
constexpr double kMaxScale = 1e9;
// A press that moves less than this is a click, not a box.
constexpr int kDragThreshold = 4;
} // namespace

DrawingView::DrawingView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 150);
}

void DrawingView::setScene(const Scene* s) {
    scene = s;
    clearPicked();
    zoomExtents();
}

void DrawingView::clearPicked() {
    pickedItems.clear();
    pickedMark.clear();
}

QStringList DrawingView::pickedHandles() const {
    QStringList out;
    out.reserve(qsizetype(pickedItems.size()));
    for (std::uint32_t i : pickedItems)
        out << scene->handleOf(i);
    return out;
}

void DrawingView::sceneChanged() {
    markHighlighted();
    if (scene && !pickedItems.empty()) {
        // A picked entity that was redrawn is picked in its new item; one that is gone leaves the pick.
        const std::size_t before = pickedItems.size();
        std::vector<std::uint32_t> kept;
        kept.reserve(before);
        pickedMark.assign(scene->items().size(), 0);
        for (std::uint32_t i : pickedItems) {
            int now = int(i);
            if (i >= scene->items().size() || !scene->items()[i].alive)
                now = i < scene->items().size() ? scene->indexOf(scene->handleOf(i)) : -1;
            if (now >= 0 && !pickedMark[now]) {
                pickedMark[now] = 1;
                kept.push_back(std::uint32_t(now));
            }
        }
        pickedItems = std::move(kept);
        if (pickedItems.size() != before)
            emit selectionChanged(pickedCount());
    }
    update();
}

QTransform DrawingView::worldToView() const {
    return QTransform::fromTranslate(-viewCenter.x(), -viewCenter.y()) *
           QTransform::fromScale(pixelsPerUnit, -pixelsPerUnit) *
           QTransform::fromTranslate(width() / 2.0, height() / 2.0);
}

void DrawingView::zoomExtents() {
    const QRectF ext = scene ? scene->extents() : QRectF();
    if (ext.isNull() && ext.topLeft().isNull()) {
        setView(QPointF(0, 0), 1.0);
        fitPending = true;
        return;
    }
    const double w = std::max(ext.width(), 1e-9), h = std::max(ext.height(), 1e-9);
    double s = std::min(width() * 0.92 / w, height() * 0.92 / h);
    if (ext.width() <= 1e-9 && ext.height() <= 1e-9)
        s = 1.0;
    setView(ext.center(), s);
    // Until the user zooms or pans, a resized window keeps showing the whole drawing.
    fitPending = true;
}

void DrawingView::setView(QPointF c, double s) {
    viewCenter = c;
    pixelsPerUnit = std::clamp(std::isfinite(s) ? s : 1.0, kMinScale, kMaxScale);
    fitPending = false;
    update();
}

void DrawingView::zoomAbout(QPointF viewPoint, double factor) {
    const QPointF anchor = worldToView().inverted().map(viewPoint);
    pixelsPerUnit = std::clamp(pixelsPerUnit * factor, kMinScale, kMaxScale);
    // Move the centre so that the anchor maps back onto viewPoint.
    const QPointF offset = viewPoint - QPointF(width() / 2.0, height() / 2.0);
    viewCenter = QPointF(anchor.x() - offset.x() / pixelsPerUnit, anchor.y() + offset.y() / pixelsPerUnit);
    fitPending = false;
    update();
}

void DrawingView::beginPick() {
    if (pickRunning)
        cancelPick();
    pickRunning = true;
    clearPicked();
    emit selectionChanged(0);
    setFocus(Qt::OtherFocusReason);
    setCursor(Qt::CrossCursor);
    update();
}

void DrawingView::cancelPick() {
    if (!pickRunning)
        return;
    pickRunning = false;
    drag = Drag::None;
    clearPicked();
    unsetCursor();
    update();
    emit pickCancelled();
}

void DrawingView::finishPick() {
    if (!pickRunning)
        return;
    pickRunning = false;
    drag = Drag::None;
    const QStringList result = pickedHandles();
    clearPicked();
    unsetCursor();
    update();
    emit pickFinished(result);
}

void DrawingView::setPrompt(const QString& text) {
    promptText = text;
    update();
}

QList<PickShape> DrawingView::pickShapes(const QRectF& viewBox, std::vector<std::uint32_t>& items) const {
    QList<PickShape> shapes;
    items.clear();
    if (!scene)
        return shapes;
    std::vector<std::uint32_t> candidates;
    scene->query(worldToView().inverted().mapRect(viewBox), candidates);
    for (std::uint32_t i : candidates) {
        if (!scene->items()[i].pickable)
            continue;
        shapes << scene->pickShape(i);
        items.push_back(i);
    }
    return shapes;
}

std::vector<std::uint32_t> DrawingView::boxPick(const QRectF& box, BoxMode mode) const {
    std::vector<std::uint32_t> out;
    if (!scene)
        return out;
    const QTransform xf = worldToView();
    std::vector<std::uint32_t> candidates;
    scene->query(xf.inverted().mapRect(box), candidates);
    for (std::uint32_t i : candidates) {
        const SceneItem& item = scene->items()[i];
        if (!item.pickable || !scene->anyShown(i))
            continue;
        // What lies wholly inside the box is taken by either kind; what the box only partly covers can
        // be taken by a crossing alone, when its drawn outline touches the box.
        const QRectF bounds = xf.mapRect(item.bounds());
        if (box.contains(bounds) ||
            (bounds.width() == 0 && bounds.height() == 0 && box.contains(bounds.center())))
            out.push_back(i);
        else if (mode == BoxMode::Crossing && !pickInBox({scene->pickShape(i)}, xf, box, mode).isEmpty())
            out.push_back(i);
    }
    return out;
}

void DrawingView::applyPick(const std::vector<std::uint32_t>& items, bool remove) {
    if (!scene)
        return;
    if (pickedMark.size() < scene->items().size())
        pickedMark.resize(scene->items().size(), 0);
    if (remove) {
        bool any = false;
        for (std::uint32_t i : items)
            if (pickedMark[i]) {
                pickedMark[i] = 0;
                any = true;
            }
        if (any)
            std::erase_if(pickedItems, [this](std::uint32_t i) { return !pickedMark[i]; });
    } else {
        for (std::uint32_t i : items)
            if (!pickedMark[i]) {
                pickedMark[i] = 1;
                pickedItems.push_back(i);
            }
    }
    emit selectionChanged(pickedCount());
    update();
}

void DrawingView::markHighlighted() {
    for (std::uint32_t i : highlightItems)
        if (i < highlightMark.size())
            highlightMark[i] = 0;
    highlightItems.clear();
    if (!scene || highlightHandles.isEmpty())
        return;
    if (highlightMark.size() < scene->items().size())
        highlightMark.resize(scene->items().size(), 0);
    for (const QString& h : highlightHandles) {
        const int i = scene->indexOf(h);
        if (i >= 0 && !highlightMark[std::size_t(i)]) {
            highlightMark[std::size_t(i)] = 1;
            highlightItems.push_back(std::uint32_t(i));
        }
    }
}

bool DrawingView::setHighlighted(const QStringList& handles) {
    highlightHandles = handles;
    markHighlighted();
    update();
    if (highlightItems.empty())
        return false;
    QRectF all;
    double tallest = 0;
    for (std::uint32_t i : highlightItems) {
        const QRectF b = scene->items()[i].bounds();
        all = all.isNull() ? b : all.united(b);
        tallest = std::max(tallest, std::max(b.height(), 0.0));
    }
    double s = pixelsPerUnit;
    if (tallest > 0 && tallest * s < kMinShownPixels)
        s = kShownPixels / tallest;
    const QRectF shown = worldToView().inverted().mapRect(QRectF(rect()).adjusted(8, 8, -8, -8));
    if (s != pixelsPerUnit || !shown.contains(all))
        setView(all.center(), s);
    return true;
}

void DrawingView::frameHighlighted(QPainter& painter, const QTransform& xf, const QRectF& shown) const {
    if (highlightItems.empty())
        return;
    painter.save();
    painter.resetTransform();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(kHighlightFrame, 2));
    painter.setBrush(Qt::NoBrush);
    for (std::uint32_t i : highlightItems) {
        const QRectF b = scene->items()[i].bounds();
        if (b.intersects(shown) || shown.contains(b.center()))
            painter.drawRect(xf.mapRect(b).adjusted(-3, -3, 3, 3));
    }
    painter.restore();
}

bool DrawingView::doubleClickEntity(const QString& handle) {
    const int i = scene ? scene->indexOf(handle) : -1;
    if (i < 0 || !scene->items()[std::size_t(i)].pickable)
        return false;
    const QPointF middle = scene->items()[std::size_t(i)].bounds().center();
    if (!QRectF(rect()).contains(worldToView().map(middle)))
        setView(middle, pixelsPerUnit);
    const QPointF at = worldToView().map(middle);
    QMouseEvent click(QEvent::MouseButtonDblClick, at, mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(this, &click);
    QMouseEvent release(QEvent::MouseButtonRelease, at, mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(this, &release);
    return true;
}

int DrawingView::itemAt(QPoint p) const {
    const QRectF reach(QPointF(p) - QPointF(kClickTolerance, kClickTolerance),
                       QSizeF(2 * kClickTolerance, 2 * kClickTolerance));
    std::vector<std::uint32_t> items;
    const QList<PickShape> shapes = pickShapes(reach, items);
    if (const auto hit = pickAt(shapes, worldToView(), QPointF(p), kClickTolerance))
        return int(items[*hit]);
    return -1;
}

void DrawingView::setShowLineweights(bool on) {
    lineweights = on;
    update();
}

namespace {

// A linetype's pattern as a pen's dashes in pixels (in units of the pen's width), or nothing when it
// would draw solid at this scale.
bool penDashes(QPen& pen, const DashPattern& pattern, double pixelsPerUnit) {
    const double width = std::max(1.0, pen.widthF());
    if (pattern.length() * pixelsPerUnit < 3)
        return false;
    QList<qreal> dashes;
    double lead = 0; // a gap the pattern starts with, moved to its end
    bool started = false;
    for (double e : pattern.elements) {
        const double px = std::max(std::abs(e) * pixelsPerUnit / width, 0.0);
        const bool dash = e >= 0;
        if (!started && !dash) {
            lead += px;
            continue;
        }
        const double len = dash ? std::max(px, 1.0 / width) : px;
        const bool wantDash = dashes.size() % 2 == 0;
        if (dash == wantDash)
            dashes << len;
        else
            dashes.last() += len;
        started = true;
    }
    if (dashes.isEmpty())
        return false;
    if (dashes.size() % 2 == 1)
        dashes << lead;
    else
        dashes.last() += lead;
    if (dashes.size() < 2 || dashes[1] <= 0)
        return false;
    pen.setDashPattern(dashes);
    return true;
}

// Pixels of a lineweight in hundredths of a millimetre, at 96 pixels an inch.
double lineweightPixels(int hundredths) {
    return std::max(1.0, hundredths / 100.0 * 96.0 / 25.4);
}

} // namespace

// Thin opaque lines and dots written straight into a 32-bit image, clipped: what the painter draws
// without antialiasing, at a fraction of its cost a line. Used when many small items are in view.
// Points are in the view's pixels, scaled by scale to the image's (its device pixel ratio); the view's
// pixel (0, 0) is the image's pixel offset, and clip is in the image's pixels less the offset.
class FrameLines {
public:
    FrameLines(QImage& image, QPoint offset, const QRect& clip, double scale)
        : bits(reinterpret_cast<QRgb*>(image.bits())), stride(image.bytesPerLine() / 4), ox(offset.x()),
          oy(offset.y()), x0(clip.left()), y0(clip.top()), x1(clip.right() + 1), y1(clip.bottom() + 1),
          k(scale) {}

    void dot(QPointF p, QRgb color) {
        p *= k;
        const int x = int(std::floor(p.x())), y = int(std::floor(p.y()));
        if (x >= x0 && y >= y0 && x < x1 && y < y1)
            put(x, y, color);
    }

    void line(QPointF a, QPointF b, QRgb color) {
        a *= k;
        b *= k;
        if (inside(a) && inside(b)) {
            segment(int(a.x()), int(a.y()), int(b.x()), int(b.y()), color);
            return;
        }
        // Liang-Barsky against the frame, in floating point, so that far ends cannot overflow.
        double t0 = 0, t1 = 1;
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        auto clip = [&](double p, double q) {
            if (p == 0)
                return q >= 0;
            const double r = q / p;
            if (p < 0) {
                if (r > t1)
                    return false;
                t0 = std::max(t0, r);
            } else {
                if (r < t0)
                    return false;
                t1 = std::min(t1, r);
            }
            return true;
        };
        if (!clip(-dx, a.x() - x0) || !clip(dx, x1 - 1e-6 - a.x()) || !clip(-dy, a.y() - y0) ||
            !clip(dy, y1 - 1e-6 - a.y()))
            return;
        int x = int(std::floor(a.x() + t0 * dx)), y = int(std::floor(a.y() + t0 * dy));
        const int xe = std::clamp(int(std::floor(a.x() + t1 * dx)), x0, x1 - 1);
        const int ye = std::clamp(int(std::floor(a.y() + t1 * dy)), y0, y1 - 1);
        segment(std::clamp(x, x0, x1 - 1), std::clamp(y, y0, y1 - 1), xe, ye, color);
    }

    // Bresenham from one pixel to the other, both within the clip.
    void segment(int x, int y, int xe, int ye, QRgb color) {
        const int sx = x < xe ? 1 : -1, sy = y < ye ? 1 : -1;
        const int ex = std::abs(xe - x), ey = -std::abs(ye - y);
        int err = ex + ey;
        for (;;) {
            put(x, y, color);
            if (x == xe && y == ye)
                break;
            const int e2 = 2 * err;
            if (e2 >= ey) {
                err += ey;
                x += sx;
            }
            if (e2 <= ex) {
                err += ex;
                y += sy;
            }
        }
    }

    // A polyline of drawing points through the view's scale and offset (no rotation). A vertex in the
    // pixel of the last one drawn adds nothing.
    void polyline(const QPointF* pts, qsizetype n, bool closed, const QTransform& xf, QRgb color) {
        if (n <= 0)
            return;
        const double m11 = xf.m11(), m22 = xf.m22(), dx = xf.dx(), dy = xf.dy();
        auto map = [&](QPointF p) { return QPointF(p.x() * m11 + dx, p.y() * m22 + dy); };
        const QPointF first = map(pts[0]);
        QPointF last = first;
        dot(first, color);
        for (qsizetype k = 1; k < n; ++k) {
            const QPointF next = map(pts[k]);
            if (std::floor(next.x()) == std::floor(last.x()) && std::floor(next.y()) == std::floor(last.y()))
                continue;
            line(last, next, color);
            last = next;
        }
        if (closed)
            line(last, first, color);
    }

private:
    void put(int x, int y, QRgb color) { bits[qsizetype(y + oy) * stride + (x + ox)] = color; }
    bool inside(QPointF p) const { return p.x() >= x0 && p.y() >= y0 && p.x() < x1 && p.y() < y1; }

    QRgb* bits;
    qsizetype stride;
    int ox, oy;         // the image's pixel of the view's (0, 0)
    int x0, y0, x1, y1; // what may be written
    double k;
};

namespace {

// Items smaller than a pixel become one dot in the colour of what they draw first, written straight
// into the frame; returns the rest, to be drawn in full. visible lists the items in view (nullptr: every
// item, each tested against shown).
template <class Picked>
std::vector<std::uint32_t> dotSmallItems(const Scene& scene, const std::vector<std::uint32_t>* visible,
                                         const QRectF& shown, const QTransform& xf, double s, Picked isPicked,
                                         FrameLines& direct) {
    const std::deque<Primitive>& prims = scene.primitives();
    const QRgb ink = kInk.rgb();
    const std::size_t walked = visible ? visible->size() : scene.items().size();
    std::vector<std::uint32_t> full;
    for (std::size_t n = 0; n < walked; ++n) {
        const std::uint32_t i = visible ? (*visible)[n] : std::uint32_t(n);
        if (!visible && !scene.shows(i, shown))
            continue;
        const SceneItem& item = scene.items()[i];
        if ((item.right - item.left) * s >= 1.5 || (item.bottom - item.top) * s >= 1.5 || isPicked(i)) {
            full.push_back(i);
            continue;
        }
        for (std::uint32_t k = item.firstPrim; k < item.firstPrim + item.primCount; ++k) {
            const Primitive& p = prims[k];
            if (!scene.shown(p) || p.flags & Mask)
                continue;
            const QPointF c((double(item.left) + item.right) / 2 * xf.m11() + xf.dx(),
                            (double(item.top) + item.bottom) / 2 * xf.m22() + xf.dy());
            direct.dot(c, qAlpha(p.color) ? p.color : ink);
            break;
        }
    }
    return full;
}

// Draws items in full with one painter, a function per kind of primitive. The pen last set is kept, so
// that runs of primitives of one style set it once; in a crowded view (not smooth) thin solid lines go
// straight into the frame.
class ItemPainter {
public:
    ItemPainter(QPainter& painter, FrameLines& direct, const Scene& scene, const QTransform& xf, double s,
                bool smooth, bool lineweights)
        : painter(painter), direct(direct), scene(scene), prims(scene.primitives()), xf(xf), s(s),
          smooth(smooth), lineweights(lineweights), tolerance(0.35 / s), font(drawingFont()) {}

    void drawItem(const SceneItem& item, bool lit) {
        const std::uint32_t endPrim = item.firstPrim + item.primCount;
        for (std::uint32_t k = item.firstPrim; k < endPrim; ++k) {
            const Primitive& p = prims[k];
            if (!scene.shown(p))
                continue;
            const Style style = styleOf(p, lit);
            switch (p.kind) {
            case PrimKind::Polyline:
            case PrimKind::Arc:
            case PrimKind::Point:
                drawStroke(p, style);
                break;
            case PrimKind::Fill:
                k = drawFill(k, item.firstPrim, endPrim, style);
                break;
            case PrimKind::Text:
                drawText(p, style);
                break;
            }
        }
    }

private:
    // How one primitive is drawn: its colour, its pen's width in pixels, and whether the frame takes it
    // directly (thin, solid at this scale, not highlighted).
    struct Style {
        QRgb rgb;
        double width;
        bool thin;
        bool lit;
    };
    Style styleOf(const Primitive& p, bool lit) const {
        const QRgb rgb = lit ? kHighlight.rgb() : qAlpha(p.color) ? p.color : kInk.rgb();
        const double width = lineweights ? lineweightPixels(p.lineweight) : (lit ? 2.0 : 0.0);
        const bool thin =
            !smooth && width <= 1.0 && (!p.linetype || scene.patterns()[p.linetype].length() * s < 3);
        return Style{rgb, width, thin, lit};
    }

    void usePen(QRgb color, double width, std::uint16_t linetype) {
        const PenKey key{color, width, linetype};
        if (key == current)
            return;
        QPen pen(QColor::fromRgb(color), width);
        pen.setCosmetic(true);
        if (linetype)
            penDashes(pen, scene.patterns()[linetype], s);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        current = key;
    }
    // The painter's pen or brush was set outside usePen.
    void forgetPen() { current = PenKey{}; }

    // A polyline, an arc (flattened for this scale) or a point.
    void drawStroke(const Primitive& p, const Style& style) {
        const QPointF* pts = scene.points(p);
        qsizetype n = p.count;
        if (p.kind == PrimKind::Arc) {
            flattenArc(pts, tolerance, arc);
            pts = arc.constData();
            n = arc.size();
        }
        if (style.thin) {
            direct.polyline(pts, n, p.flags & Closed && p.kind == PrimKind::Polyline, xf, style.rgb);
            return;
        }
        usePen(style.rgb, style.width, p.linetype);
        if (p.kind == PrimKind::Point)
            painter.drawPoint(pts[0]);
        else if (p.kind == PrimKind::Polyline && p.flags & Closed)
            painter.drawPolygon(pts, int(n));
        else
            painter.drawPolyline(pts, int(n));
    }

    // The fill at primitive k, with the rings that follow it when it has holes; returns the last
    // primitive it took.
    std::uint32_t drawFill(std::uint32_t k, std::uint32_t firstPrim, std::uint32_t endPrim,
                           const Style& style) {
        const Primitive& p = prims[k];
        painter.setPen(Qt::NoPen);
        painter.setBrush(p.flags & Mask ? kBackground : QColor::fromRgb(style.rgb));
        forgetPen();
        if (!(p.flags & MoreRings) && (k == firstPrim || !(prims[k - 1].flags & MoreRings))) {
            painter.drawPolygon(scene.points(p), int(p.count));
            return k;
        }
        // Rings of one fill: holes by even-odd.
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        std::uint32_t r = k;
        for (;; ++r) {
            const QPointF* ring = scene.points(prims[r]);
            path.addPolygon(QPolygonF(ring, ring + prims[r].count));
            path.closeSubpath();
            if (!(prims[r].flags & MoreRings) || r + 1 >= endPrim)
                break;
        }
        painter.drawPath(path);
        return r;
    }

    // A text: tinted when highlighted; its box when too small to read.
    void drawText(const Primitive& p, const Style& style) {
        const TextBox box = scene.textBox(p.first);
        if (style.lit) {
            QColor tint = kHighlight;
            tint.setAlpha(70);
            painter.setPen(Qt::NoPen);
            painter.setBrush(tint);
            forgetPen();
            painter.drawPolygon(box.data(), int(box.size()));
        }
        // Below 4 pixels of cap height no letter can be told apart.
        if (scene.textCapHeight(p.first) * s < 4) {
            if (style.thin && !style.lit) {
                direct.polyline(box.data(), qsizetype(box.size()), true, xf, style.rgb);
                return;
            }
            usePen(style.rgb, 0, 0);
            painter.drawPolygon(box.data(), int(box.size()));
            return;
        }
        const SceneText t = scene.text(p.first);
        painter.setTransform(t.placement * xf);
        painter.setFont(font);
        painter.setPen(QColor::fromRgb(style.rgb));
        forgetPen();
        painter.drawText(QPointF(0, 0), t.text);
        painter.setTransform(xf);
    }

    struct PenKey {
        QRgb color = 0;
        double width = -1;
        std::uint16_t linetype = 0;
        bool operator==(const PenKey&) const = default;
    };

    QPainter& painter;
    FrameLines& direct;
    const Scene& scene;
    const std::deque<Primitive>& prims;
    const QTransform& xf;
    const double s; // pixels per drawing unit
    const bool smooth;
    const bool lineweights;
    const double tolerance; // of a flattened arc, in drawing units
    const QFont font;
    PenKey current;
    QPolygonF arc;
};

} // namespace

void DrawingView::drawItems(QPainter& painter, QImage& image, QPoint offset, const QRect& clip, double scale,
                            const QTransform& xf) {
    const double s = pixelsPerUnit;
    const QRectF shown = xf.inverted().mapRect(QRectF(rect()).adjusted(-2, -2, 2, 2)).normalized();
    // Most of the drawing in view: every item is walked, with no list of them.
    const bool all = scene->spansMost(shown);
    if (all)
        visible.clear();
    else
        scene->query(shown, visible);
    FrameLines direct(image, offset, clip, scale);
    const std::vector<std::uint32_t> full = dotSmallItems(
        *scene, all ? nullptr : &visible, shown, xf, s,
        [this](std::uint32_t i) { return isPicked(i) || isHighlighted(i); }, direct);
    // Many items at once: without antialiasing, as the pixels would not tell the difference. Thin solid
    // lines then go straight into the frame.
    const bool smooth = full.size() < 3'000;
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    painter.setTransform(xf);
    ItemPainter items(painter, direct, *scene, xf, s, smooth, lineweights);
    for (std::uint32_t i : full)
        items.drawItem(scene->items()[i], isPicked(i) || isHighlighted(i));
    painter.resetTransform();
    frameHighlighted(painter, xf, shown);
}

void DrawingView::render(QPainter& out) {
    // A painter on an image of opaque 32-bit pixels, not scaled (a window's backing store, a picture of
    // the view): the drawing goes straight into it, within what the painter may paint.
    QPaintEngine* engine = out.isActive() ? out.paintEngine() : nullptr;
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    const QTransform toDevice = out.deviceTransform();
    if (scene && device && device->devType() == QInternal::Image &&
        toDevice.type() <= QTransform::TxTranslate) {
        QImage& image = *static_cast<QImage*>(device);
        const QImage::Format f = image.format();
        if (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
            f == QImage::Format_ARGB32_Premultiplied) {
            const QPoint offset(qRound(toDevice.dx()), qRound(toDevice.dy()));
            QRect allowed = image.rect().translated(-offset) & rect();
            if (!engine->systemClip().isEmpty())
                allowed &= engine->systemClip().boundingRect().translated(-offset);
            if (out.hasClipping())
                allowed &= out.clipBoundingRect().toAlignedRect();
            frame = QImage();
            out.save();
            out.fillRect(rect(), kBackground);
            drawItems(out, image, offset, allowed, 1.0, worldToView());
            out.restore();
            return;
        }
    }
    const qreal dpr = devicePixelRatioF();
    const QSize size = (QSizeF(this->size()) * dpr).toSize();
    if (frame.size() != size)
        frame = QImage(size, QImage::Format_RGB32);
    frame.setDevicePixelRatio(dpr);
    frame.fill(kBackground);
    if (scene) {
        QPainter painter(&frame);
        drawItems(painter, frame, QPoint(), frame.rect(), dpr, worldToView());
    }
    out.drawImage(QPointF(0, 0), frame);
}

void DrawingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    render(painter);
    if (pickRunning && !promptText.isEmpty()) {
        const QRect band(0, 0, width(), fontMetrics().height() * 2 + 8);
        const QRect text = band.adjusted(8, 4, -8, -4);
        painter.fillRect(band, QColor(0, 0, 0, 170));
        painter.setPen(kHighlight);
        painter.drawText(text, Qt::AlignCenter | Qt::TextWordWrap, promptText);
    }
    if (drag == Drag::Box && boxStarted) {
        const QRect box = QRect(dragStart, dragLast).normalized();
        const bool window = boxModeFor(dragStart, dragLast) == BoxMode::Window;
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(window ? QColor(90, 150, 255) : QColor(90, 220, 120), 1,
                            window ? Qt::SolidLine : Qt::DashLine));
        painter.setBrush(window ? QColor(90, 150, 255, 50) : QColor(90, 220, 120, 50));
        painter.drawRect(box);
    }
}

void DrawingView::resizeEvent(QResizeEvent*) {
    if (fitPending)
        zoomExtents();
}

void DrawingView::wheelEvent(QWheelEvent* event) {
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        zoomAbout(event->position(), std::pow(1.25, steps));
    event->accept();
}

void DrawingView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton && pickRunning) {
        finishPick();
        return;
    }
    if (event->button() == Qt::MiddleButton || (event->button() == Qt::LeftButton && !pickRunning)) {
        drag = Drag::Pan;
    } else if (event->button() == Qt::LeftButton) {
        drag = Drag::Box;
        boxStarted = false;
    } else {
        return;
    }
    dragStart = dragLast = event->position().toPoint();
}

void DrawingView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (drag == Drag::Pan) {
        const QPoint d = p - dragLast;
        viewCenter -= QPointF(d.x() / pixelsPerUnit, -d.y() / pixelsPerUnit);
        fitPending = false;
        update();
    } else if (drag == Drag::Box) {
        if ((p - dragStart).manhattanLength() >= kDragThreshold)
            boxStarted = true;
        update();
    }
    dragLast = p;
}

void DrawingView::mouseReleaseEvent(QMouseEvent* event) {
    if (drag == Drag::Box && event->button() == Qt::LeftButton && pickRunning) {
        const QPoint p = event->position().toPoint();
        const bool remove = event->modifiers() & Qt::ShiftModifier;
        if (boxStarted || (p - dragStart).manhattanLength() >= kDragThreshold) {
            const QRectF box = QRectF(QPointF(dragStart), QPointF(p)).normalized();
            applyPick(boxPick(box, boxModeFor(dragStart, p)), remove);
        } else if (const int hit = itemAt(p); hit >= 0) {
            applyPick({std::uint32_t(hit)}, remove);
        }
    }
    if ((drag == Drag::Pan && event->button() != Qt::RightButton) || drag == Drag::Box)
        drag = Drag::None;
    boxStarted = false;
    update();
}

void DrawingView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click of the middle button (the wheel) fits the drawing to the window.
    if (event->button() == Qt::MiddleButton) {
        zoomExtents();
        return;
    }
    // Outside a pick, a double click on an entity tells who listens which one it was.
    if (event->button() == Qt::LeftButton && !pickRunning && scene) {
        if (const int hit = itemAt(event->position().toPoint()); hit >= 0)
            emit entityActivated(scene->handleOf(std::uint32_t(hit)));
    }
    mousePressEvent(event);
}

void DrawingView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (pickRunning) {
            finishPick();
            return;
        }
        break;
    case Qt::Key_Escape:
        if (pickRunning) {
            cancelPick();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

} // namespace cadhost
