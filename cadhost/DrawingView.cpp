// The drawing on screen: painting, zoom and pan, and the interactive pick.
#include "cadhost/DrawingView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace cadhost {

namespace {
const QColor kBackground(33, 40, 48);
const QColor kForeground(235, 235, 235);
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
    zoomExtents();
}

void DrawingView::sceneChanged() {
    if (scene) {
        const qsizetype before = picked.size();
        picked.removeIf([this](const QString& h) { return scene->indexOf(h) < 0; });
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
    unsetCursor();
    update();
    emit pickFinished(result);
}

void DrawingView::setPrompt(const QString& text) {
    promptText = text;
    update();
}

QList<PickShape> DrawingView::pickShapes() const {
    QList<PickShape> shapes;
    if (!scene)
        return shapes;
    shapes.reserve(scene->items().size());
    for (const SceneItem& item : scene->items())
        shapes << item.pickShape();
    return shapes;
}

void DrawingView::applyPick(const QList<int>& indexes, bool remove) {
    if (!scene)
        return;
    for (int i : indexes) {
        const QString& handle = scene->items()[i].handle;
        if (remove)
            picked.removeAll(handle);
        else if (!picked.contains(handle))
            picked << handle;
    }
    emit selectionChanged(int(picked.size()));
    update();
}

void DrawingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    if (!scene)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    const QTransform xf = worldToView();
    const QRectF visible = xf.inverted().mapRect(QRectF(rect()));
    painter.setTransform(xf);
    for (const SceneItem& item : scene->items()) {
        const QRectF b = item.bounds();
        if (b.right() < visible.left() || b.left() > visible.right() || b.bottom() < visible.top() ||
            b.top() > visible.bottom())
            continue;
        const bool lit = !picked.isEmpty() && picked.contains(item.handle);
        const QColor color = lit ? kHighlight : (item.color.isValid() ? item.color : kForeground);
        if (lit && !item.box.isEmpty()) {
            // A picked text stands on a tinted box; an outline would run through its letters.
            QColor tint = kHighlight;
            tint.setAlpha(70);
            painter.setPen(Qt::NoPen);
            painter.setBrush(tint);
            painter.drawPolygon(item.box);
        }
        QPen pen(color, lit ? 2.0 : 0.0);
        pen.setCosmetic(true);
        if (!item.strokes.isEmpty()) {
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(item.strokes);
        }
        if (!item.glyphs.isEmpty())
            painter.fillPath(item.glyphs, color);
    }
    painter.resetTransform();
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
        const QList<PickShape> shapes = pickShapes();
        if (boxStarted || (p - dragStart).manhattanLength() >= kDragThreshold) {
            const QRectF box = QRectF(QPointF(dragStart), QPointF(p)).normalized();
            applyPick(pickInBox(shapes, worldToView(), box, boxModeFor(dragStart, p)), remove);
        } else if (const auto hit = pickAt(shapes, worldToView(), QPointF(p), kClickTolerance)) {
            applyPick({*hit}, remove);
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
