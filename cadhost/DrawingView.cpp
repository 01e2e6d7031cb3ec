// The drawing on screen: painting, zoom and pan, and the interactive pick.
#include "cadhost/DrawingView.h"

#include <QKeyEvent>
#include <QMouseEvent>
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
    picked.clear();
    pickedSet.clear();
    zoomExtents();
}

void DrawingView::sceneChanged() {
    if (scene) {
        const qsizetype before = picked.size();
        picked.removeIf([this](const QString& h) { return scene->indexOf(h) < 0; });
        pickedSet = QSet<QString>(picked.begin(), picked.end());
        if (picked.size() != before)
            emit selectionChanged(int(picked.size()));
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
    picked.clear();
    pickedSet.clear();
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
    picked.clear();
    pickedSet.clear();
    unsetCursor();
    update();
    emit pickCancelled();
}

void DrawingView::finishPick() {
    if (!pickRunning)
        return;
    pickRunning = false;
    drag = Drag::None;
    const QStringList result = picked;
    picked.clear();
    pickedSet.clear();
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

QList<int> DrawingView::boxPick(const QRectF& box, BoxMode mode) const {
    QList<int> out;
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
        const QRectF bounds = xf.mapRect(item.bounds);
        if (box.contains(bounds) ||
            (bounds.width() == 0 && bounds.height() == 0 && box.contains(bounds.center())))
            out << int(i);
        else if (mode == BoxMode::Crossing && !pickInBox({scene->pickShape(i)}, xf, box, mode).isEmpty())
            out << int(i);
    }
    return out;
}

void DrawingView::applyPick(const QList<int>& indexes, bool remove) {
    if (!scene)
        return;
    // The set answers "already picked?", so that a window over a whole drawing costs its size, not
    // its size squared.
    if (remove) {
        QSet<QString> gone;
        for (int i : indexes)
            gone.insert(scene->items()[i].handle);
        picked.removeIf([&](const QString& h) { return gone.contains(h); });
        for (const QString& h : gone)
            pickedSet.remove(h);
    } else {
        for (int i : indexes) {
            const QString& handle = scene->items()[i].handle;
            if (!pickedSet.contains(handle)) {
                pickedSet.insert(handle);
                picked << handle;
            }
        }
    }
    emit selectionChanged(int(picked.size()));
    update();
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

void DrawingView::drawItems(QPainter& painter, QImage& image, const QTransform& xf) {
    const double s = pixelsPerUnit;
    const QRectF shown = xf.inverted().mapRect(QRectF(rect()).adjusted(-2, -2, 2, 2));
    scene->query(shown, visible);
    const std::vector<Primitive>& prims = scene->primitives();
    const std::vector<QPointF>& points = scene->points();
    const int w = image.width(), h = image.height();
    const QFont font = drawingFont();
    // Items smaller than a pixel become one dot in the colour of what they draw first, written straight
    // into the frame; the rest are drawn in full afterwards.
    const double m11 = xf.m11(), m22 = xf.m22(), dx = xf.dx(), dy = xf.dy();
    QRgb* const bits = reinterpret_cast<QRgb*>(image.bits());
    const qsizetype stride = image.bytesPerLine() / 4;
    std::vector<std::uint32_t> full;
    for (std::uint32_t i : visible) {
        const SceneItem& item = scene->items()[i];
        if (item.bounds.width() * s >= 1.5 || item.bounds.height() * s >= 1.5 ||
            (!pickedSet.isEmpty() && pickedSet.contains(item.handle))) {
            full.push_back(i);
            continue;
        }
        for (std::uint32_t k = item.firstPrim; k < item.firstPrim + item.primCount; ++k) {
            const Primitive& p = prims[k];
            if (!scene->shown(p) || p.flags & Mask)
                continue;
            const QPointF c = item.bounds.center();
            const int x = int(c.x() * m11 + dx), y = int(c.y() * m22 + dy);
            if (x >= 0 && y >= 0 && x < w && y < h)
                bits[y * stride + x] = qAlpha(p.color) ? p.color : kInk.rgb();
            break;
        }
    }
    // Many items at once: without antialiasing, as the pixels would not tell the difference.
    painter.setRenderHint(QPainter::Antialiasing, full.size() < 3'000);
    painter.setTransform(xf);
    const double tolerance = 0.35 / s;
    for (std::uint32_t i : full) {
        const SceneItem& item = scene->items()[i];
        const bool lit = !pickedSet.isEmpty() && pickedSet.contains(item.handle);
        const std::uint32_t endPrim = item.firstPrim + item.primCount;
        for (std::uint32_t k = item.firstPrim; k < endPrim; ++k) {
            const Primitive& p = prims[k];
            if (!scene->shown(p))
                continue;
            const QColor color = lit ? kHighlight : toColor(p.color, kInk);
            switch (p.kind) {
            case PrimKind::Polyline:
            case PrimKind::Arc:
            case PrimKind::Point: {
                QPen pen(color, lineweights ? lineweightPixels(p.lineweight) : (lit ? 2.0 : 0.0));
                pen.setCosmetic(true);
                if (p.linetype)
                    penDashes(pen, scene->patterns()[p.linetype], s);
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                if (p.kind == PrimKind::Point) {
                    painter.drawPoint(points[p.first]);
                } else if (p.kind == PrimKind::Arc) {
                    painter.drawPolyline(flattenArc(points.data() + p.first, tolerance));
                } else if (p.flags & Closed) {
                    painter.drawPolygon(points.data() + p.first, int(p.count));
                } else {
                    painter.drawPolyline(points.data() + p.first, int(p.count));
                }
                break;
            }
            case PrimKind::Fill: {
                painter.setPen(Qt::NoPen);
                painter.setBrush(p.flags & Mask ? kBackground : color);
                if (!(p.flags & MoreRings) && (k == item.firstPrim || !(prims[k - 1].flags & MoreRings))) {
                    painter.drawPolygon(points.data() + p.first, int(p.count));
                    break;
                }
                // Rings of one fill: holes by even-odd.
                QPainterPath path;
                path.setFillRule(Qt::OddEvenFill);
                std::uint32_t r = k;
                for (;; ++r) {
                    path.addPolygon(QPolygonF(points.data() + prims[r].first,
                                              points.data() + prims[r].first + prims[r].count));
                    path.closeSubpath();
                    if (!(prims[r].flags & MoreRings) || r + 1 >= endPrim)
                        break;
                }
                painter.drawPath(path);
                k = r;
                break;
            }
            case PrimKind::Text: {
                const SceneText& t = scene->texts()[p.first];
                if (lit) {
                    QColor tint = kHighlight;
                    tint.setAlpha(70);
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(tint);
                    painter.drawPolygon(t.box);
                }
                if (t.capHeight * s < 4) {
                    // Too small to read: its box.
                    QPen pen(color, 0);
                    pen.setCosmetic(true);
                    painter.setPen(pen);
                    painter.setBrush(Qt::NoBrush);
                    painter.drawPolygon(t.box);
                    break;
                }
                painter.setTransform(t.placement * xf);
                painter.setFont(font);
                painter.setPen(color);
                painter.drawText(QPointF(0, 0), t.text);
                painter.setTransform(xf);
                break;
            }
            }
        }
    }
    painter.resetTransform();
}

void DrawingView::render(QPainter& out) {
    const qreal dpr = devicePixelRatioF();
    const QSize size = (QSizeF(this->size()) * dpr).toSize();
    if (frame.size() != size)
        frame = QImage(size, QImage::Format_RGB32);
    frame.setDevicePixelRatio(dpr);
    frame.fill(kBackground);
    if (scene) {
        QPainter painter(&frame);
        drawItems(painter, frame, worldToView());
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
        std::vector<std::uint32_t> items;
        auto toItems = [&](const QList<int>& hits) {
            QList<int> out;
            for (int k : hits)
                out << int(items[k]);
            return out;
        };
        if (boxStarted || (p - dragStart).manhattanLength() >= kDragThreshold) {
            const QRectF box = QRectF(QPointF(dragStart), QPointF(p)).normalized();
            applyPick(boxPick(box, boxModeFor(dragStart, p)), remove);
        } else {
            const QRectF reach(QPointF(p) - QPointF(kClickTolerance, kClickTolerance),
                               QSizeF(2 * kClickTolerance, 2 * kClickTolerance));
            const QList<PickShape> shapes = pickShapes(reach, items);
            if (const auto hit = pickAt(shapes, worldToView(), QPointF(p), kClickTolerance))
                applyPick(toItems({*hit}), remove);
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
