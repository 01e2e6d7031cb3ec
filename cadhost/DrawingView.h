// The drawing on screen: zoom and pan, and the interactive pick of entities.
#pragma once

#include "cadhost/Scene.h"

#include <QImage>
#include <QPoint>
#include <QStringList>
#include <QTransform>
#include <QWidget>

#include <optional>

namespace cadhost {

class DrawingView : public QWidget {
    Q_OBJECT
public:
    explicit DrawingView(QWidget* parent = nullptr);

    // The scene to draw; the caller keeps it alive and calls update() or sceneChanged() after changing it.
    void setScene(const Scene* scene);
    // Call after the scene changed: drops picked handles that no longer exist and repaints.
    void sceneChanged();

    // Lines drawn as thick as their lineweight (as printed, at 96 pixels an inch), or all one pixel.
    void setShowLineweights(bool on);
    bool showLineweights() const { return lineweights; }

    // Paints the view into painter (a device of the view's size): what paintEvent draws.
    void render(QPainter& painter);

    // --- view ---
    // Drawing units to widget pixels (y up in the drawing, down on screen).
    QTransform worldToView() const;
    // Centres the drawing's extents in the widget with a small margin.
    void zoomExtents();
    // Pixels per drawing unit, and the drawing point shown at the widget's centre.
    double scale() const { return pixelsPerUnit; }
    QPointF center() const { return viewCenter; }
    void setView(QPointF center, double pixelsPerUnit);
    // Zooms by factor keeping the drawing point under viewPoint where it is.
    void zoomAbout(QPointF viewPoint, double factor);

    // --- picking ---
    // Starts a pick: clicks and boxes add entities (Shift removes them), Enter or a right click finishes
    // (pickFinished()), Escape cancels (pickCancelled()). A pick already running is cancelled first.
    void beginPick();
    // Ends a running pick as if the user had pressed Escape; nothing happens when none runs.
    void cancelPick();
    bool picking() const { return pickRunning; }
    // The handles picked so far, in the order they were picked; they are drawn highlighted.
    QStringList pickedHandles() const;
    int pickedCount() const { return int(pickedItems.size()); }
    // What to tell the user during a pick, shown in a band along the top of the view while a pick runs.
    void setPrompt(const QString& text);
    QString prompt() const { return promptText; }

    // Pixels within which a click still hits a line.
    static constexpr double kClickTolerance = 4.0;

    // --- the editor's highlight ---
    // Draws these entities highlighted, framed, in place of those highlighted before (handles of no
    // entity are passed over; an empty list clears) and, when they do not all lie in the view, pans
    // their middle to the view's. The zoom stays, unless the tallest of them would be under
    // kMinShownPixels high: it is then zoomed to kShownPixels. Returns whether an entity was found.
    bool setHighlighted(const QStringList& handles);
    QStringList highlighted() const { return highlightHandles; }
    // A double click of the left button in the middle of the entity, as the user makes it (first panned
    // into the view when it lies outside). False when no pickable entity bears the handle.
    bool doubleClickEntity(const QString& handle);
    static constexpr double kMinShownPixels = 4.0;
    static constexpr double kShownPixels = 16.0;

signals:
    void pickFinished(const QStringList& handles);
    void pickCancelled();
    // The picked set changed (count for a prompt).
    void selectionChanged(int count);
    // The left button was double-clicked on an entity outside a pick.
    void entityActivated(const QString& handle);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finishPick();
    void applyPick(const std::vector<std::uint32_t>& items, bool remove);
    bool isPicked(std::uint32_t item) const { return item < pickedMark.size() && pickedMark[item]; }
    bool isHighlighted(std::uint32_t item) const {
        return item < highlightMark.size() && highlightMark[item];
    }
    // Finds the items of the highlighted handles again (after the scene changed).
    void markHighlighted();
    // Frames the highlighted items that lie in shown (drawing units).
    void frameHighlighted(QPainter& painter, const QTransform& xf, const QRectF& shown) const;
    // The pickable item under a point of the view, or -1.
    int itemAt(QPoint p) const;
    void clearPicked();
    // The pick shapes of the items whose bounds meet the view box (pixels), with their item indexes.
    QList<PickShape> pickShapes(const QRectF& viewBox, std::vector<std::uint32_t>& items) const;
    // The items a box (pixels) picks, by their drawn outline.
    std::vector<std::uint32_t> boxPick(const QRectF& box, BoxMode mode) const;
    // Draws the items in view with painter; the thin lines of a crowded view go straight into image, whose
    // pixel offset is the view's (0, 0), scale image pixels a view pixel, within clip (image pixels less
    // the offset).
    void drawItems(QPainter& painter, QImage& image, QPoint offset, const QRect& clip, double scale,
                   const QTransform& xf);

    const Scene* scene = nullptr;
    QPointF viewCenter;
    double pixelsPerUnit = 1.0;
    bool fitPending = true;

    // Dragging: a pan (middle button, or left outside a pick) or a pick box (left inside a pick).
    enum class Drag { None, Pan, Box };
    Drag drag = Drag::None;
    QPoint dragStart;
    QPoint dragLast;
    bool boxStarted = false;

    bool pickRunning = false;
    bool lineweights = false;
    // Scene items picked, in the order they were picked, and a mark per item.
    std::vector<std::uint32_t> pickedItems;
    std::vector<std::uint8_t> pickedMark;
    QImage frame;
    std::vector<std::uint32_t> visible;
    QString promptText;
    QStringList highlightHandles;
    std::vector<std::uint32_t> highlightItems;
    std::vector<std::uint8_t> highlightMark;
};

} // namespace cadhost
