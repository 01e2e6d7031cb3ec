// What the view draws: one item per drawn entity, its strokes and text outlines in drawing units.
#pragma once

#include "cadhost/PickGeometry.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>

namespace cadhost {

// A single-line text as a drawing states it.
struct TextLayout {
    QString contents;
    double height = 1.0;
    double rotation = 0.0;    // degrees, counter-clockwise
    double widthFactor = 1.0; // horizontal stretch
    int alignment = 0;        // the alignment code of cad/Cad.h (0-14)
    QPointF insertion;
    QPointF alignmentPoint;
};

struct SceneItem {
    QString handle;
    QColor color;
    // Lines, arcs and polylines, stroked one pixel wide.
    QPainterPath strokes;
    // Glyph outlines of a text, filled.
    QPainterPath glyphs;
    // A text's box (baseline to cap height, start to end of the string); what picks and highlights use.
    QPolygonF box;
    // False for an entity that has no handle: drawn, but no pick can take it.
    bool pickable = true;

    PickShape pickShape() const { return pickable ? PickShape{strokes, box} : PickShape{}; }
    QRectF bounds() const;
};

// The drawing's items in drawing order, found by handle.
class Scene {
public:
    void clear();
    // Adds the item, or replaces the item with the same handle in place.
    void put(const SceneItem& item);
    void remove(const QString& handle);
    const QList<SceneItem>& items() const { return list; }
    // -1 when no item bears the handle.
    int indexOf(const QString& handle) const { return index.value(handle, -1); }
    // The union of every item's bounds; a null rectangle when nothing is drawn.
    QRectF extents() const;

private:
    QList<SceneItem> list;
    QHash<QString, int> index;
};

// The font texts are drawn with: "Noto Sans CJK JP" where installed, the default sans-serif otherwise.
QFont drawingFont();

// Lays a text out in drawing units: the glyph outlines scaled so that a capital letter is `height` tall,
// stretched, rotated and placed by the alignment code (code 0 by the insertion point, any other by the
// alignment point; 3 "aligned" and 5 "fit" between the two points).
SceneItem layoutText(const QString& handle, const TextLayout& text, const QFont& font = drawingFont());

// The string a text shows: the control codes %%d, %%p, %%c, %%% become their symbols, the underline and
// overline toggles (%%u, %%o) vanish.
QString displayedText(const QString& contents);

// The colour of a DXF colour number (group 62, 1-255); 7 and anything unknown draw in the foreground colour.
QColor indexColor(int aci, const QColor& foreground);

} // namespace cadhost
