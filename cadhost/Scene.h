// What the view draws: the drawing's items, each a run of coloured primitives (polylines, fills, texts,
// points) in drawing units, with the layers they lie on and a spatial index for painting and picking.
#pragma once

#include "cad/HandleKeys.h"
#include "cadhost/PickGeometry.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace cadhost {

// A colour as drawn; kForeground stands for the view's foreground colour (colour number 7).
using SceneColor = QRgb;
inline constexpr SceneColor kForeground = 0x00FFFFFF; // alpha 0 marks it

enum class PrimKind : std::uint8_t { Polyline, Fill, Text, Point, Arc };

enum PrimFlag : std::uint8_t {
    Closed = 1,       // a polyline whose last point joins its first
    MoreRings = 2,    // a fill ring followed by another ring of the same fill (holes by even-odd)
    Mask = 4,         // a fill in the background colour (WIPEOUT)
    NoContinuity = 8, // a linetype pattern restarts at every vertex
};

// One drawn primitive. Polyline, Fill (one ring) and Point use the count points from index first
// (Scene::points()); a Text uses Scene::text(first); an Arc (of a circle or an ellipse, in any affine
// image) uses four points: its centre c, axis vectors u and v, and (start, sweep) in radians, for the
// curve c + u cos t + v sin t.
struct Primitive {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    SceneColor color = kForeground;
    std::uint16_t layer = 0;      // index into Scene::layers()
    std::uint16_t linetype = 0;   // 0 continuous, else index into Scene::patterns()
    std::uint16_t lineweight = 0; // hundredths of a millimetre; 0 the thinnest line
    PrimKind kind = PrimKind::Polyline;
    std::uint8_t flags = 0;
};

// A text's box in drawing units: baseline start, baseline end, cap-height end, cap-height start.
using TextBox = std::array<QPointF, 4>;
inline QPolygonF boxPolygon(const TextBox& box) {
    return QPolygonF(box.begin(), box.end());
}

// A line of text placed in the drawing.
struct SceneText {
    QString text;
    // Font units of drawingFont() (baseline at y = 0, y downwards) to drawing units.
    QTransform placement;
    TextBox box;
    double capHeight = 1.0; // in drawing units
};

// A dash pattern in drawing units: dashes positive, gaps negative, dots 0 (as a DXF linetype states it,
// already scaled).
struct DashPattern {
    QString name;
    std::vector<double> elements;
    double length() const;
};

struct SceneLayer {
    QString name;
    SceneColor color = kForeground;
    bool visible = true; // shown in the view (a layer that is off or frozen starts hidden)
};

// One drawn entity of model space.
struct SceneItem {
    quint64 key = 0; // the handle's key: Scene::handleOf() gives the handle
    // What every primitive covers, in drawing units, widened to the floats around it.
    float left = 0, top = 0, right = 0, bottom = 0;
    std::uint32_t firstPrim = 0;
    std::uint32_t primCount : 30 = 0;
    // False for an entity that has no handle: drawn, but no pick can take it.
    std::uint32_t pickable : 1 = 1;
    std::uint32_t alive : 1 = 1;
    // Null for an item that draws nothing.
    QRectF bounds() const { return QRectF(QPointF(left, top), QPointF(right, bottom)); }
};

// Points in blocks that never move: a run of points added together lies in one block, so that it can
// be read as an array, and growing copies nothing (a large drawing's points are never held twice).
class PointStore {
public:
    // Adds a run of points; returns the index of its first.
    std::uint32_t add(const QPointF* points, std::size_t count);
    // The run that starts at index first.
    const QPointF* at(std::uint32_t first) const { return places[first >> kShift] + (first & kMask); }
    void clear();

private:
    static constexpr int kShift = 16;
    static constexpr std::uint32_t kBlock = 1u << kShift, kMask = kBlock - 1;
    std::vector<std::unique_ptr<QPointF[]>> blocks;
    std::vector<QPointF*> places; // per kBlock indexes: where they lie (a long run takes several)
    std::uint32_t next = 0;       // the index the next point gets
    std::uint32_t end = 0;        // the end of the last block's indexes
};

// The drawing's items in drawing order, found by handle.
class Scene {
public:
    Scene();

    void clear();
    // Makes room for a drawing of that many entities before it is built.
    void reserve(std::size_t entities);

    // --- building: begin an item, add its primitives, end it ---
    // Starts the item drawn for handle; an item with the same handle is replaced (in the drawing order
    // of the new one).
    void beginItem(const QString& handle, bool pickable = true);
    // Primitives of the item begun; points in drawing units.
    void addPolyline(const QPolygonF& points, bool closed, const Primitive& style);
    // A filled area of one or more rings (even-odd: a ring inside another is a hole).
    void addFill(const QList<QPolygonF>& rings, const Primitive& style);
    void addText(const SceneText& text, const Primitive& style);
    void addPoint(QPointF at, const Primitive& style);
    // The arc c + u cos t + v sin t for t from start over sweep (radians; a full turn closes it).
    void addArc(QPointF c, QPointF u, QPointF v, double start, double sweep, const Primitive& style);
    void endItem();
    // Ends the building of a whole drawing: builds the spatial index. Until then (from clear()), each
    // handle must come once; afterwards beginItem() replaces an item of the same handle.
    void finish();

    // The layer's index, added (visible, in the foreground colour) when new.
    int layerIndex(const QString& name);
    void setLayer(int index, const SceneLayer& layer);
    void setLayerVisible(int index, bool visible);
    const std::vector<SceneLayer>& layers() const { return layerList; }
    // The pattern's index (1 and up), added when new.
    int patternIndex(const DashPattern& pattern);
    const std::vector<DashPattern>& patterns() const { return patternList; }

    void remove(const QString& handle);
    const std::vector<SceneItem>& items() const { return itemList; }
    // The handle an item was begun with.
    QString handleOf(std::uint32_t item) const { return keys.handle(itemList[item].key); }
    const std::deque<Primitive>& primitives() const { return prims; }
    // The points of a polyline, fill, point or arc primitive (an arc's centre, axes and angles); not of
    // a text.
    const QPointF* points(const Primitive& p) const { return pointStore.at(p.first); }
    // A text primitive's text (Primitive::first), its box and its cap height.
    SceneText text(std::uint32_t index) const;
    TextBox textBox(std::uint32_t index) const;
    double textCapHeight(std::uint32_t index) const;
    // -1 when no live item bears the handle.
    int indexOf(const QString& handle) const;
    // The union of every live item's bounds; a null rectangle when nothing is drawn.
    QRectF extents() const;

    // The live items whose bounds meet rect, in drawing order.
    void query(const QRectF& rect, std::vector<std::uint32_t>& out) const;
    // Whether rect takes in most of the drawing, so that a walk over every item (testing each with
    // shows()) is as quick as a query and needs no list.
    bool spansMost(const QRectF& rect) const;
    // Whether an item is live, draws something and its bounds meet rect.
    bool shows(std::uint32_t item, const QRectF& rect) const;
    // What a pick sees of an item: its polylines and fill rings as outlines, its texts' boxes as areas.
    PickShape pickShape(std::uint32_t item) const;
    // Whether any primitive of an item lies on a shown layer.
    bool anyShown(std::uint32_t item) const;
    // Whether a primitive's layer is shown.
    bool shown(const Primitive& p) const { return layerList[p.layer].visible; }

private:
    void grow(SceneItem& item, const QPointF* points, std::size_t count);
    // The live item of a key, or -1.
    int lookup(quint64 key) const;

    // A text as kept: its characters in textChars, its placement as an affine map, its box's corners
    // from the placement's origin (a text's size in floats loses nothing that shows).
    struct StoredText {
        std::uint32_t first = 0;
        std::uint32_t length = 0;
        float linear[4] = {1, 0, 0, 1}; // the placement's m11 m12 m21 m22: a text's size and turn
        double at[2] = {0, 0};          // its dx dy
        float box[8] = {};              // x, y of each corner
    };

    std::vector<SceneItem> itemList;
    std::deque<Primitive> prims; // grows without copying what it holds
    PointStore pointStore;
    std::deque<StoredText> textList; // grows without copying what it holds
    std::vector<char16_t> textChars;
    std::vector<SceneLayer> layerList;
    std::vector<DashPattern> patternList;
    cad::HandleKeys keys;
    // The items of the whole drawing by key (made by finish()), and items begun after it by key.
    std::vector<std::uint32_t> byKey;
    QHash<quint64, int> later;
    QHash<QString, int> layerByName;
    std::int64_t building = -1;
    bool bulk = true; // building a whole drawing, before finish(): every handle comes once

    // Uniform grid over the extents at finish(); items too large for it, and items added after it,
    // are kept in a list of their own and always tested.
    QRectF gridArea;
    int columns = 0, rows = 0;
    double cellWidth = 1, cellHeight = 1;
    std::vector<std::uint32_t> cellStart; // per cell, into cellItems; one more than cells
    std::vector<std::uint32_t> cellItems;
    std::vector<std::uint32_t> loose;
    QSizeF reach; // the largest item listed in a cell
    std::size_t cellAt(double x, double y) const;
    mutable QRectF cachedExtents;
    mutable bool extentsValid = false;
};

// The points of an arc primitive, segments chosen for the given tolerance in drawing units.
QPolygonF flattenArc(const QPointF* arc, double tolerance);
// The same into out (replacing what it held), which keeps its room from one arc to the next.
void flattenArc(const QPointF* arc, double tolerance, QPolygonF& out);
// A primitive's points as a polyline (an arc flattened within tolerance; a fill ring closed).
QPolygonF primitivePoints(const Scene& scene, const Primitive& p, double tolerance);

// The font texts are drawn with: "Noto Sans CJK JP" where installed, the default sans-serif otherwise.
QFont drawingFont();

// The metrics of a font, and the width (in the font's pixels) of a line of text in it: the sum of its
// characters' advances, each measured once per font; a line in a script whose letters are shaped
// together is measured whole.
const QFontMetricsF& fontMetrics(const QFont& font);
double textWidth(const QString& text, const QFont& font);

// A single-line text as a drawing states it.
struct TextLayout {
    QString contents;
    double height = 1.0;
    double rotation = 0.0;    // degrees, counter-clockwise
    double widthFactor = 1.0; // horizontal stretch
    double oblique = 0.0;     // degrees the letters lean to the right
    bool backward = false;    // mirrored in x
    bool upsideDown = false;  // mirrored in y
    int alignment = 0;        // the alignment code of cad/Cad.h (0-14)
    QPointF insertion;
    QPointF alignmentPoint;
};

// Lays a text out in drawing units: the glyphs scaled so that a capital letter is `height` tall,
// stretched, slanted, mirrored, rotated and placed by the alignment code (code 0 by the insertion point,
// any other by the alignment point; 3 "aligned" and 5 "fit" between the two points).
SceneText layoutText(const TextLayout& text, const QFont& font = drawingFont());

// The string a text shows: the control codes %%d, %%p, %%c, %%% and %%nnn become their symbols, the
// underline, overline and strike toggles (%%u, %%o, %%k) vanish.
QString displayedText(const QString& contents);

// The colour of a DXF colour number 1-255 in the standard palette; 7 (and anything outside 1-255) is the
// foreground.
SceneColor indexColor(int aci);
// The colour drawn for a scene colour.
inline QColor toColor(SceneColor c, const QColor& foreground) {
    return qAlpha(c) == 0 ? foreground : QColor::fromRgb(c);
}

} // namespace cadhost
