// What the view draws: items of primitives, their spatial index, text layout and colours.
#include "cadhost/Scene.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainterPath>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace cadhost {

// Elements are summed by their size whatever their sign, so {0.5, -0.25} has a length of 0.75.
double DashPattern::length() const {
    double sum = 0;
    for (double e : elements)
        sum += std::abs(e);
    return sum;
}

// Returns the index of the run's first point. Point i lives at places[i >> kShift] + (i & kMask).
// [next, end) always lies within the last block, and a block's places are consecutive, so every
// run is contiguous in memory and scene code can read it through one pointer.
std::uint32_t PointStore::add(const QPointF* points, std::size_t count) {
    // When the run does not fit in what is left of the current block, the rest of that block is
    // given up and a new block is taken, so that no run is split across blocks.
    if (count > end - next) {
        // A new block, of as many whole places as the run needs.
        const std::size_t need = std::max<std::size_t>(1, (count + kMask) >> kShift);
        // The points are left uninitialised: only places written by std::copy below are ever
        // handed out.
        blocks.push_back(std::make_unique_for_overwrite<QPointF[]>(need << kShift));
        // The new block's first place follows every place already listed, so the indexes handed
        // out before stay valid.
        next = std::uint32_t(places.size()) << kShift;
        for (std::size_t k = 0; k < need; ++k)
            places.push_back(blocks.back().get() + (k << kShift));
        end = std::uint32_t(places.size()) << kShift;
    }
    const std::uint32_t first = next;
    std::copy(points, points + count, places[first >> kShift] + (first & kMask));
    next += std::uint32_t(count);
    return first;
}

// Drops every block at once; any index returned by add before this call no longer names a point.
void PointStore::clear() {
    blocks.clear();
    places.clear();
    next = end = 0;
}

Scene::Scene() {
    // Scene::clear, not only the member initialisers, puts in the continuous pattern 0 and layer
    // "0", so a new scene already holds both.
    clear();
}

void Scene::clear() {
    itemList.clear();
    prims.clear();
    pointStore.clear();
    textList.clear();
    textChars.clear();
    layerList.clear();
    // Pattern 0 is the continuous one with no elements; patternIndex returns 0 for any empty
    // pattern, and fills are always given 0.
    patternList.assign(1, DashPattern{QStringLiteral("CONTINUOUS"), {}});
    byKey.clear();
    later.clear();
    keys.clear();
    layerByName.clear();
    // Layer "0" is made first after each clear, so it always has index 0.
    layerIndex(QStringLiteral("0"));
    building = -1;
    // Bulk building lasts until finish: until then beginItem does not look for an earlier item
    // with the same handle, and endItem records nothing in later.
    bulk = true;
    gridArea = QRectF();
    columns = rows = 0;
    cellStart.clear();
    cellItems.clear();
    loose.clear();
    extentsValid = false;
}

// An upper bound on the number of items, given before the first beginItem.
void Scene::reserve(std::size_t entities) {
    // An entity is drawn as one item at most: room made once is not copied while the drawing is built,
    // which would hold the old and the new room at once.
    itemList.reserve(entities);
}

// Names are matched without regard to case, and the first spelling met is kept: "walls" then
// "WALLS" both return one index, and that layer is named "walls". A new layer starts visible in
// the foreground colour.
int Scene::layerIndex(const QString& name) {
    const QString key = name.toUpper();
    if (const auto it = layerByName.constFind(key); it != layerByName.constEnd())
        return *it;
    const int i = int(layerList.size());
    layerList.push_back(SceneLayer{name, kForeground, true});
    layerByName.insert(key, i);
    return i;
}

void Scene::setLayer(int i, const SceneLayer& layer) {
    // i must be an index already given out by layerIndex: here it is not checked, unlike in
    // setLayerVisible. The whole layer is replaced, its name included.
    layerList[i] = layer;
}

void Scene::setLayerVisible(int i, bool visible) {
    // An index outside the layer list is ignored.
    if (i >= 0 && i < int(layerList.size()))
        layerList[i].visible = visible;
}

int Scene::patternIndex(const DashPattern& pattern) {
    // Patterns are matched by their elements only: a second name with the same elements gets the
    // first pattern's index and keeps the first pattern's name.
    if (pattern.elements.empty())
        return 0;
    for (size_t i = 1; i < patternList.size(); ++i)
        if (patternList[i].elements == pattern.elements)
            return int(i);
    patternList.push_back(pattern);
    return int(patternList.size() - 1);
}

void Scene::beginItem(const QString& handle, bool pickable) {
    // While a whole drawing is built, each handle comes once (the builder keys them uniquely).
    if (!bulk)
        remove(handle);
    // building holds the index of the item being built until endItem. Each primitive added
    // meanwhile goes to it, and because items are built one at a time, an item's primitives form
    // one run in prims starting at firstPrim.
    building = std::int64_t(itemList.size());
    SceneItem item;
    // The handle becomes the numeric key that lookup searches for and finish sorts by.
    item.key = keys.key(handle);
    item.pickable = pickable;
    item.firstPrim = std::uint32_t(prims.size());
    itemList.push_back(item);
}

namespace {
// The float at or below v, and at or above it, within the finite floats.
float floatBelow(double v) {
    // The clamp keeps a double beyond the float range from becoming an infinity. A double that
    // does not round down is stepped down by one float: 0.1 becomes 0.100000001 as a float, above
    // 0.1, so the result is 0.099999994. Stored bounds thus always contain the points.
    const float f = float(std::clamp(v, double(-FLT_MAX), double(FLT_MAX)));
    return double(f) > v ? std::nextafter(f, -FLT_MAX) : f;
}
float floatAbove(double v) {
    const float f = float(std::clamp(v, double(-FLT_MAX), double(FLT_MAX)));
    return double(f) < v ? std::nextafter(f, FLT_MAX) : f;
}
} // namespace

// Widens the item's float bounds outward to take in the points. top holds the smallest y and
// bottom the largest.
void Scene::grow(SceneItem& item, const QPointF* points, std::size_t count) {
    if (count == 0)
        return;
    double x0 = points[0].x(), x1 = x0, y0 = points[0].y(), y1 = y0;
    for (std::size_t i = 1; i < count; ++i) {
        x0 = std::min(x0, points[i].x());
        x1 = std::max(x1, points[i].x());
        y0 = std::min(y0, points[i].y());
        y1 = std::max(y1, points[i].y());
    }
    // primCount is still 0 during the item's first primitive, because each add function calls grow
    // before counting the primitive; the bounds are then taken as they are rather than merged with
    // their defaults.
    const bool first = item.primCount == 0;
    item.left = first ? floatBelow(x0) : std::min(item.left, floatBelow(x0));
    item.top = first ? floatBelow(y0) : std::min(item.top, floatBelow(y0));
    item.right = first ? floatAbove(x1) : std::max(item.right, floatAbove(x1));
    item.bottom = first ? floatAbove(y1) : std::max(item.bottom, floatAbove(y1));
}

namespace {
// A single NaN or infinite coordinate rejects the whole run, so no stored primitive has a point
// that is not finite.
bool finite(const QPointF* points, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(points[i].x()) || !std::isfinite(points[i].y()))
            return false;
    return true;
}
bool finite(const QPolygonF& points) {
    return finite(points.constData(), std::size_t(points.size()));
}
} // namespace

void Scene::addPolyline(const QPolygonF& points, bool closed, const Primitive& style) {
    // Calls made outside beginItem and endItem, runs of fewer than two points and runs with a
    // point that is not finite are dropped without notice.
    if (building < 0 || points.size() < 2 || !finite(points))
        return;
    Primitive p = style;
    p.kind = PrimKind::Polyline;
    // The closing point is not stored: primitivePoints and pickShape repeat the first point when
    // Closed is set.
    p.first = pointStore.add(points.constData(), std::size_t(points.size()));
    p.count = std::uint32_t(points.size());
    // MoreRings and Mask belong to fills and are cleared; the style's other flags are kept, and
    // Closed is added when closed is true.
    p.flags = (style.flags & ~(MoreRings | Mask)) | (closed ? Closed : 0);
    prims.push_back(p);
    SceneItem& item = itemList[building];
    grow(item, points.constData(), std::size_t(points.size()));
    ++item.primCount;
}

// Each ring becomes its own Fill primitive. All but the last carry MoreRings, so a run of fill
// primitives up to the first one without MoreRings makes one fill: three kept rings get MoreRings,
// MoreRings and nothing.
void Scene::addFill(const QList<QPolygonF>& rings, const Primitive& style) {
    if (building < 0)
        return;
    QList<QPolygonF> kept;
    // Rings of fewer than three points or with a point that is not finite are dropped. When none
    // is left, nothing is added, and the item may end empty.
    for (const QPolygonF& r : rings)
        if (r.size() >= 3 && finite(r))
            kept << r;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        Primitive p = style;
        p.kind = PrimKind::Fill;
        p.first = pointStore.add(kept[i].constData(), std::size_t(kept[i].size()));
        p.count = std::uint32_t(kept[i].size());
        p.flags = (style.flags & Mask) | (i + 1 < kept.size() ? MoreRings : 0);
        p.linetype = 0;
        prims.push_back(p);
        grow(itemList[building], kept[i].constData(), std::size_t(kept[i].size()));
        ++itemList[building].primCount;
    }
}

// A text's first field indexes textList, not the point store. Its characters are added to the
// shared textChars buffer, and its box is checked and grown as four points.
void Scene::addText(const SceneText& text, const Primitive& style) {
    if (building < 0 || text.text.isEmpty() || !finite(text.box.data(), text.box.size()))
        return;
    Primitive p = style;
    p.kind = PrimKind::Text;
    p.first = std::uint32_t(textList.size());
    p.count = 1;
    p.linetype = 0;
    const QTransform& m = text.placement;
    // The linear part is kept as floats and the translation as doubles. The box corners are stored
    // as float offsets from that translation, so placing a text far from the origin costs no
    // precision: at x = 1e6 a float steps by 0.0625, while an offset of 5 is exact to about 5e-7.
    StoredText stored{std::uint32_t(textChars.size()),
                      std::uint32_t(text.text.size()),
                      {float(m.m11()), float(m.m12()), float(m.m21()), float(m.m22())},
                      {m.dx(), m.dy()}};
    for (int c = 0; c < 4; ++c) {
        stored.box[2 * c] = float(text.box[c].x() - m.dx());
        stored.box[2 * c + 1] = float(text.box[c].y() - m.dy());
    }
    textList.push_back(stored);
    // UTF-16 code units are copied, which matches the length counted in QChars above.
    textChars.insert(textChars.end(), text.text.utf16(), text.text.utf16() + text.text.size());
    prims.push_back(p);
    grow(itemList[building], text.box.data(), text.box.size());
    ++itemList[building].primCount;
}

void Scene::addPoint(QPointF at, const Primitive& style) {
    if (building < 0 || !std::isfinite(at.x()) || !std::isfinite(at.y()))
        return;
    Primitive p = style;
    p.kind = PrimKind::Point;
    p.first = pointStore.add(&at, 1);
    p.count = 1;
    prims.push_back(p);
    grow(itemList[building], &at, 1);
    ++itemList[building].primCount;
}

void Scene::addArc(QPointF c, QPointF u, QPointF v, double start, double sweep, const Primitive& style) {
    if (building < 0 || !std::isfinite(start) || !std::isfinite(sweep) || sweep == 0)
        return;
    // An arc is stored as four points: the centre c, the axes u and v, and (start, sweep) packed
    // into one point. The sweep is clamped to one turn either way. A point of the arc is c + u cos
    // t + v sin t, so unequal or skewed axes give an elliptical arc.
    const QPolygonF def{c, u, v,
                        QPointF(start, std::clamp(sweep, -2 * std::numbers::pi, 2 * std::numbers::pi))};
    if (!finite(def))
        return;
    Primitive p = style;
    p.kind = PrimKind::Arc;
    p.first = pointStore.add(def.constData(), 4);
    p.count = 4;
    p.flags = style.flags & ~(MoreRings | Mask);
    prims.push_back(p);
    // The bounds come from the arc flattened at 32 segments a turn.
    const QPolygonF outline = flattenArc(def.constData(), 0);
    grow(itemList[building], outline.constData(), std::size_t(outline.size()));
    ++itemList[building].primCount;
}

QPolygonF flattenArc(const QPointF* arc, double tolerance) {
    QPolygonF out;
    flattenArc(arc, tolerance, out);
    return out;
}

// r is the longer axis, so a tolerance met on it is met on the shorter one too.
void flattenArc(const QPointF* arc, double tolerance, QPolygonF& out) {
    const QPointF c = arc[0], u = arc[1], v = arc[2];
    const double start = arc[3].x(), sweep = arc[3].y();
    const double r = std::max(std::hypot(u.x(), u.y()), std::hypot(v.x(), v.y()));
    // Chord error r (1 - cos(a / 2)) within tolerance; 32 segments a turn when none is given.
    int n = 32;
    if (tolerance > 0 && r > 0) {
        // The angle a chord may span, 2 acos(1 - tolerance / r), taken a little short by its first term
        // (acos(1 - x) >= sqrt(2x)): a square root is cheaper, and the error stays within tolerance.
        const double step = 2 * std::sqrt(2 * std::min(tolerance / r, 2.0));
        // Example: r = 100 and tolerance 0.1 give a chord angle of 2 sqrt(0.002), about 0.0894
        // rad, so n = ceil(70.25) = 71 segments a turn. The min with 2 keeps a tolerance larger
        // than the arc down to 4 rad a chord.
        n = step > 0 ? int(std::ceil(2 * std::numbers::pi / step)) : 4;
    }
    // The count per turn is scaled to the sweep and kept between 2 and 4096. Half a turn at 71 a
    // turn gives ceil(35.5) = 36 segments and 37 points, and however tiny the sweep, it gets at
    // least 2 segments.
    n = std::clamp(int(std::ceil(n * std::abs(sweep) / (2 * std::numbers::pi))), 2, 4096);
    out.resize(n + 1);
    // Each point turns the last by the step: one sine and cosine for the whole arc.
    const double step = sweep / n, cs = std::cos(step), sn = std::sin(step);
    // The angle-sum identities carry cos and sin from one point to the next.
    double ca = std::cos(start), sa = std::sin(start);
    for (int i = 0; i <= n; ++i) {
        out[i] = c + u * ca + v * sa;
        const double next = ca * cs - sa * sn;
        sa = sa * cs + ca * sn;
        ca = next;
    }
}

// Returns the points a primitive is drawn through. A text gives its box, an arc is flattened to
// the tolerance, and a closed polyline or a fill repeats its first point at the end, so a
// four-point ring gives five points.
QPolygonF primitivePoints(const Scene& scene, const Primitive& p, double tolerance) {
    if (p.kind == PrimKind::Text)
        return boxPolygon(scene.textBox(p.first));
    const QPointF* pts = scene.points(p);
    if (p.kind == PrimKind::Arc)
        return flattenArc(pts, tolerance);
    QPolygonF out(pts, pts + p.count);
    if ((p.flags & Closed || p.kind == PrimKind::Fill) && !out.isEmpty())
        out << out.first();
    return out;
}

void Scene::endItem() {
    // Does nothing when no item is open.
    if (building < 0)
        return;
    const std::uint32_t i = std::uint32_t(building);
    building = -1;
    SceneItem& item = itemList[i];
    if (item.primCount == 0) {
        // Nothing drawn: nothing to find, paint or pick.
        item.alive = false;
        // The dead item keeps its place in itemList, so the indexes of other items do not move.
        return;
    }
    // After finish, byKey is sorted only by finish, so a new item is found through later instead.
    // A handle added again points to its newest item.
    if (!bulk)
        later.insert(item.key, int(i));
    extentsValid = false;
    // Once a grid exists, a new item is kept loose, so query finds it without the grid being
    // rebuilt.
    if (columns > 0)
        loose.push_back(i);
}

// Only marks the item dead: its primitives, points and text stay stored until clear.
void Scene::remove(const QString& handle) {
    const int i = indexOf(handle);
    if (i < 0)
        return;
    itemList[i].alive = false;
    extentsValid = false;
}

// Returns -1 for a handle never seen and for an item that has been removed.
int Scene::indexOf(const QString& handle) const {
    const std::optional<quint64> key = keys.find(handle);
    return key ? lookup(*key) : -1;
}

int Scene::lookup(quint64 key) const {
    // Items added after finish are found here first. An older item in byKey with the same key is
    // already dead, because beginItem removed it.
    if (const auto it = later.constFind(key); it != later.cend())
        return itemList[*it].alive ? *it : -1;
    // byKey is sorted by key, with the higher index first on a tie, so lower_bound lands on the
    // newest item with that key.
    const auto it = std::lower_bound(byKey.begin(), byKey.end(), key,
                                     [this](std::uint32_t i, quint64 k) { return itemList[i].key < k; });
    return it != byKey.end() && itemList[*it].key == key && itemList[*it].alive ? int(*it) : -1;
}

SceneText Scene::text(std::uint32_t index) const {
    // Rebuilds the text from its stored parts: the float linear part and the double translation
    // make the placement again.
    const StoredText& t = textList[index];
    const float* m = t.linear;
    return SceneText{QString::fromUtf16(textChars.data() + t.first, t.length),
                     QTransform(m[0], m[1], m[2], m[3], t.at[0], t.at[1]), textBox(index),
                     textCapHeight(index)};
}

TextBox Scene::textBox(std::uint32_t index) const {
    const StoredText& t = textList[index];
    TextBox box;
    for (int c = 0; c < 4; ++c)
        box[c] = QPointF(t.at[0] + t.box[2 * c], t.at[1] + t.box[2 * c + 1]);
    return box;
}

double Scene::textCapHeight(std::uint32_t index) const {
    // The box's side from the baseline's start to the cap height's.
    const float* b = textList[index].box;
    // The box's corners run baseline start, baseline end, cap height end and cap height start, as
    // layoutText builds them. Corner 3 minus corner 0 follows a height stretched between two
    // points and does not change with rotation.
    return std::hypot(double(b[6]) - b[0], double(b[7]) - b[1]);
}

QRectF Scene::extents() const {
    // The cache is dropped by endItem and remove. Dead and empty items count for nothing, and with
    // no live item the result is a null QRectF.
    if (extentsValid)
        return cachedExtents;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    for (const SceneItem& item : itemList) {
        if (!item.alive || item.primCount == 0)
            continue;
        const QRectF b = item.bounds();
        if (!any) {
            x0 = b.left(), y0 = b.top(), x1 = b.right(), y1 = b.bottom();
            any = true;
            continue;
        }
        x0 = std::min(x0, b.left());
        y0 = std::min(y0, b.top());
        x1 = std::max(x1, b.right());
        y1 = std::max(y1, b.bottom());
    }
    cachedExtents = any ? QRectF(QPointF(x0, y0), QPointF(x1, y1)) : QRectF();
    extentsValid = true;
    return cachedExtents;
}

// Ends bulk building. It must come after the last item of the build: it sorts the keys for lookup
// and lays out the grid that query walks.
void Scene::finish() {
    bulk = false;
    std::size_t live = 0;
    for (const SceneItem& item : itemList)
        live += item.alive && item.primCount > 0;
    // Handles are found by a binary search over the live items sorted by key: a drawing's handles
    // mostly rise in drawing order, so the sort has little to do.
    later.clear();
    // Items found through later are now in byKey too, so later can start over.
    byKey.clear();
    byKey.reserve(live);
    for (std::uint32_t i = 0; i < itemList.size(); ++i)
        if (itemList[i].alive && itemList[i].primCount > 0)
            byKey.push_back(i);
    std::sort(byKey.begin(), byKey.end(), [this](std::uint32_t a, std::uint32_t b) {
        // Ties go to the higher index, so lookup meets the newest item with a key first.
        return itemList[a].key < itemList[b].key || (itemList[a].key == itemList[b].key && a > b);
    });
    // textChars will barely grow now, so its spare room is given back.
    textChars.shrink_to_fit();
    cellStart.clear();
    cellItems.clear();
    loose.clear();
    columns = rows = 0;
    reach = QSizeF();
    const QRectF ext = extents();
    // With fewer than 256 live items, or extents of no width or height, there is one empty cell
    // and every live item is loose, in drawing order. gridArea is null, so spansMost sends every
    // query down the plain scan.
    if (live < 256 || ext.width() <= 0 || ext.height() <= 0) {
        // Few items: a plain list is as quick as a grid.
        loose = byKey;
        std::sort(loose.begin(), loose.end());
        columns = 1, rows = 1;
        gridArea = QRectF();
        cellStart.assign(2, 0);
        return;
    }
    // About four items a cell, in cells as square as the extents allow. Each item is listed once, in
    // the cell of its bounds' lower left corner; an item larger than a few cells is kept loose.
    const double cells = std::clamp(double(live) / 4.0, 1.0, 1024.0 * 1024.0);
    // Example: 10000 live items over extents of 200 by 100 give 2500 cells and an aspect of 2, so
    // int(sqrt(5000)) = 70 columns and int(2500 / 70) = 35 rows: cells of about 2.86 by 2.86.
    const double aspect = ext.width() / ext.height();
    columns = std::clamp(int(std::sqrt(cells * aspect)), 1, 2048);
    rows = std::clamp(int(cells / columns), 1, 2048);
    gridArea = ext;
    cellWidth = ext.width() / columns;
    cellHeight = ext.height() / rows;
    constexpr double kMaxCellsAcross = 4;
    cellStart.assign(std::size_t(columns) * rows + 1, 0);
    // Dead, empty and loose items keep -1 and appear in no cell.
    std::vector<std::uint32_t> cellOf(itemList.size(), std::uint32_t(-1));
    double reachX = 0, reachY = 0;
    for (std::uint32_t i = 0; i < itemList.size(); ++i) {
        const SceneItem& item = itemList[i];
        if (!item.alive || item.primCount == 0)
            continue;
        const double w = double(item.right) - item.left, h = double(item.bottom) - item.top;
        // An item more than four cells wide or high is kept loose, so reach, and with it the cells
        // every query walks, stays small.
        if (w > kMaxCellsAcross * cellWidth || h > kMaxCellsAcross * cellHeight) {
            loose.push_back(i);
            continue;
        }
        // reach is the largest size of any item in a cell; query widens its search by it.
        reachX = std::max(reachX, w);
        reachY = std::max(reachY, h);
        cellOf[i] = std::uint32_t(cellAt(item.left, item.top));
        // Counting sort: each cell's count goes one place up, and the running sum below turns the
        // counts into starts. Counts 2, 0 and 3 give cellStart {0, 2, 2, 5}: cell c's items lie in
        // [cellStart[c], cellStart[c + 1]).
        ++cellStart[cellOf[i] + 1];
    }
    reach = QSizeF(reachX, reachY);
    for (std::size_t k = 1; k < cellStart.size(); ++k)
        cellStart[k] += cellStart[k - 1];
    cellItems.assign(cellStart.back(), 0);
    // Filled cell by cell in drawing order, each cell's next free place counted from its start.
    std::vector<std::uint32_t> fill(cellStart.begin(), cellStart.end() - 1);
    // Items are taken in index order, so each cell lists its items in drawing order.
    for (std::uint32_t i = 0; i < itemList.size(); ++i)
        if (cellOf[i] != std::uint32_t(-1))
            cellItems[fill[cellOf[i]]++] = i;
}

std::size_t Scene::cellAt(double x, double y) const {
    // Points outside the grid are clamped to its border cells. With the cells above, x = left + 10
    // gives int(3.5) = column 3.
    const int c = std::clamp(int((x - gridArea.left()) / cellWidth), 0, columns - 1);
    const int r = std::clamp(int((y - gridArea.top()) / cellHeight), 0, rows - 1);
    return std::size_t(r) * columns + c;
}

namespace {
bool meets(const QRectF& a, const QRectF& b) {
    // Touching edges count as meeting.
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}
} // namespace

bool Scene::shows(std::uint32_t i, const QRectF& r) const {
    // Borders count: an item that only touches the rectangle's edge is shown. Dead and empty items
    // never are.
    const SceneItem& item = itemList[i];
    return item.alive && item.primCount > 0 && item.left <= r.right() && r.left() <= item.right &&
           item.top <= r.bottom() && r.top() <= item.bottom;
}

bool Scene::spansMost(const QRectF& rect) const {
    const QRectF r = rect.normalized();
    // True before the grid is built (columns 0), for a drawing too small for a grid (gridArea
    // null), and when the rectangle holds the extents or covers more than a quarter of their area.
    // Walking the cells would then cost more than one plain scan.
    return columns == 0 || gridArea.isNull() || r.contains(gridArea) ||
           r.intersected(gridArea).width() * r.intersected(gridArea).height() >
               0.25 * gridArea.width() * gridArea.height();
}

void Scene::query(const QRectF& rect, std::vector<std::uint32_t>& out) const {
    // The result lists each item at most once, as an item sits either in one cell or among the
    // loose ones.
    out.clear();
    const QRectF r = rect.normalized();
    auto take = [&](std::uint32_t i) {
        if (shows(i, r))
            out.push_back(i);
    };
    if (spansMost(r)) {
        // Most of the drawing is in view: one pass in drawing order.
        out.reserve(itemList.size());
        for (std::uint32_t i = 0; i < itemList.size(); ++i)
            take(i);
        return;
    }
    // An item listed in a cell starts there and reaches at most `reach` beyond: the cells from the
    // rectangle's lower left corner less the reach.
    const QRectF cellsOf(QPointF(r.left() - reach.width(), r.top() - reach.height()), r.bottomRight());
    // Example: a rectangle from x = 50 with a reach of 3 starts its cells at x = 47, since an item
    // starting there may reach into the rectangle.
    if (meets(cellsOf, gridArea)) {
        const std::size_t from = cellAt(cellsOf.left(), cellsOf.top());
        const std::size_t to = cellAt(cellsOf.right(), cellsOf.bottom());
        // cellAt clamps, so from and to are real cells; the walk covers every row between them
        // and, in each row, the columns c0 to c1.
        const std::size_t c0 = from % columns, c1 = to % columns;
        for (std::size_t row = from / columns; row <= to / columns; ++row)
            for (std::size_t cell = row * columns + c0; cell <= row * columns + c1; ++cell)
                for (std::uint32_t k = cellStart[cell]; k < cellStart[cell + 1]; ++k)
                    take(cellItems[k]);
    }
    for (std::uint32_t i : loose)
        take(i);
    // The cells give their items in cell order, and the sort puts them back into drawing order, so
    // later items paint over earlier ones.
    std::sort(out.begin(), out.end());
}

bool Scene::anyShown(std::uint32_t i) const {
    const SceneItem& item = itemList[i];
    // True as soon as one of the item's primitives passes shown.
    for (std::uint32_t k = item.firstPrim; k < item.firstPrim + item.primCount; ++k)
        if (shown(prims[k]))
            return true;
    return false;
}

// Primitives that shown rejects do not count, and an item that is dead or not pickable gives an
// empty shape, which pickInBox never picks. Everything is in drawing units.
PickShape Scene::pickShape(std::uint32_t i) const {
    PickShape shape;
    const SceneItem& item = itemList[i];
    if (!item.pickable || !item.alive)
        return shape;
    for (std::uint32_t k = item.firstPrim; k < item.firstPrim + item.primCount; ++k) {
        const Primitive& p = prims[k];
        if (!shown(p))
            continue;
        switch (p.kind) {
        case PrimKind::Polyline:
        // A fill counts only as strokes along its rings; only texts make an area.
        case PrimKind::Fill: {
            const QPointF* pts = pointStore.at(p.first);
            shape.outline.moveTo(pts[0]);
            for (std::uint32_t j = 1; j < p.count; ++j)
                shape.outline.lineTo(pts[j]);
            if (p.flags & Closed || p.kind == PrimKind::Fill)
                shape.outline.lineTo(pts[0]);
            break;
        }
        case PrimKind::Arc: {
            // Arcs are flattened at 32 segments a turn, whatever the zoom.
            const QPolygonF pts = flattenArc(pointStore.at(p.first), 0);
            shape.outline.addPolygon(pts);
            break;
        }
        case PrimKind::Point:
            // A point becomes a subpath of zero length, so distance tests against the outline
            // still reach it.
            shape.outline.moveTo(*pointStore.at(p.first));
            shape.outline.lineTo(*pointStore.at(p.first));
            break;
        case PrimKind::Text: {
            // Several texts (an MTEXT's lines) make one area of their joined boxes.
            const QPolygonF area = boxPolygon(textBox(p.first));
            shape.area = shape.area.isEmpty() ? area : shape.area.united(area);
            break;
        }
        }
    }
    return shape;
}

QFont drawingFont() {
    // The font is chosen once, on the first call, and every later call returns the same one.
    static const QFont chosen = [] {
        QFont font;
        const QString cjk = QStringLiteral("Noto Sans CJK JP");
        if (QFontDatabase::families().contains(cjk))
            font.setFamilies({cjk});
        else
            font.setStyleHint(QFont::SansSerif);
        // Outlines are scaled to drawing units, so the reference size only sets the precision of the curves.
        font.setPixelSize(100);
        font.setHintingPreference(QFont::PreferNoHinting);
        // With kerning off, textWidth may sum cached advances of single characters.
        font.setKerning(false);
        return font;
    }();
    return chosen;
}

// Replaces %% codes, with the letter in either case: "30%%d" gives "30°", "%%P0.5" gives "±0.5",
// and %%u, %%o and %%k vanish. Anything else, such as "%%x" or a "%%" at the end, is kept as it
// stands.
QString displayedText(const QString& contents) {
    QString out;
    out.reserve(contents.size());
    for (qsizetype i = 0; i < contents.size(); ++i) {
        const QChar c = contents[i];
        // A character must follow the %% for it to be a code.
        if (c == u'%' && i + 2 < contents.size() && contents[i + 1] == u'%') {
            const QChar code = contents[i + 2].toLower();
            static const QHash<QChar, QString> symbols = {{u'd', QStringLiteral("°")},
                                                          {u'p', QStringLiteral("±")},
                                                          {u'c', QStringLiteral("⌀")},
                                                          {u'%', QStringLiteral("%")},
                                                          {u'u', QString()},
                                                          {u'o', QString()},
                                                          {u'k', QString()}};
            if (const auto it = symbols.constFind(code); it != symbols.constEnd()) {
                out += *it;
                i += 2;
                continue;
            }
            // %%nnn: the character of that code.
            if (i + 4 < contents.size() && contents[i + 2].isDigit() && contents[i + 3].isDigit() &&
                contents[i + 4].isDigit()) {
                // Three digits read as a decimal number below 1000, which always fits a UTF-16
                // unit: "%%065" gives QChar 65, "A".
                out += QChar(char16_t(contents.mid(i + 2, 3).toInt()));
                i += 4;
                continue;
            }
        }
        out += c;
    }
    return out;
}

namespace {

// One font's metrics and the advances of its characters, measured as they are first met.
struct Advances {
    // advance has one entry for each UTF-16 code unit, all starting at -1 (not yet measured).
    explicit Advances(const QFont& f) : font(f), metrics(f) {}
    QFont font;
    QFontMetricsF metrics;
    std::vector<float> advance = std::vector<float>(0x10000, -1.0f);
};

Advances& advancesOf(const QFont& font) {
    // Texts are laid out in one font nearly always: the last font's measures are kept. They are left
    // to the end of the program, so no font outlives the application at exit.
    static Advances* last = nullptr;
    // One font is kept at a time: asking for another, by QFont equality, throws away every advance
    // measured so far.
    if (!last || !(last->font == font)) {
        delete last;
        last = new Advances(font);
    }
    return *last;
}

// Characters whose advance does not depend on their neighbours once kerning is off: Latin, Greek,
// Cyrillic, symbols, CJK, kana, Hangul and full-width forms.
bool standsAlone(char16_t c) {
    return c < 0x0300 || (c >= 0x0370 && c < 0x0483) || (c >= 0x2000 && c < 0x2DE0) ||
           (c >= 0x3000 && c < 0xA000) || (c >= 0xAC00 && c < 0xD7A4) || (c >= 0xFF00 && c < 0xFFF0);
}

} // namespace

const QFontMetricsF& fontMetrics(const QFont& font) {
    // The reference points into the cache, so it holds only until a call with another font
    // replaces that cache.
    return advancesOf(font).metrics;
}

// With kerning on, the whole string is measured. Otherwise the width is a sum of cached advances:
// "AB" measures 'A' and 'B' once each, and later strings reuse them. The first character outside
// the standsAlone ranges sends the whole string back to one measurement.
double textWidth(const QString& text, const QFont& font) {
    Advances& a = advancesOf(font);
    if (a.font.kerning())
        return a.metrics.horizontalAdvance(text);
    double sum = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!standsAlone(u))
            return a.metrics.horizontalAdvance(text);
        float& w = a.advance[u];
        if (w < 0)
            w = float(a.metrics.horizontalAdvance(c));
        sum += w;
    }
    return sum;
}

SceneText layoutText(const TextLayout& text, const QFont& font) {
    SceneText out;
    out.text = displayedText(text.contents);
    const QFontMetricsF& metrics = fontMetrics(font);
    // Without a cap height, 0.7 of the ascent stands in for it. Font units are scaled so the cap
    // height equals the text height: were the cap height to measure 70, a height of 2.5 would give
    // sy = 2.5 / 70.
    const double cap = metrics.capHeight() > 0 ? metrics.capHeight() : metrics.ascent() * 0.7;
    const double height = text.height > 0 ? text.height : 1.0;
    double sx = height / cap * (text.widthFactor > 0 ? text.widthFactor : 1.0);
    double sy = height / cap;
    double width = textWidth(out.text, font) * sx;
    double angle = text.rotation * std::numbers::pi / 180.0;

    // Anchor within the text (x along the baseline, y up from it) and where it goes in the drawing.
    const int code = text.alignment;
    // The alignment code picks the anchor. 0 is the baseline start at the insertion point; 1 and 2
    // are the baseline centre and end; 3 and 5 fit the baseline between the two points; 4 is the
    // middle of the width and cap height. 6 to 14 combine left, centre or right with top, middle
    // or bottom: 10 gives centre and middle. Any other code anchors the baseline start at the
    // alignment point.
    double ax = 0, ay = 0;
    QPointF at = code == 0 ? text.insertion : text.alignmentPoint;
    double capHeight = height;
    if (code == 3 || code == 5) {
        // Between the two points: the baseline runs from the insertion point to the alignment point.
        const QPointF span = text.alignmentPoint - text.insertion;
        // Example: a natural width of 10 between points 20 apart gives a stretch of 2. Code 3
        // doubles the height as well, while code 5 widens the letters only. With the points
        // together, or an empty text, the usual layout stays, but at the insertion point.
        const double length = std::hypot(span.x(), span.y());
        if (length > 0 && width > 0) {
            const double stretch = length / width;
            sx *= stretch;
            if (code == 3) {
                sy *= stretch;
                capHeight *= stretch;
            }
            width = length;
            angle = std::atan2(span.y(), span.x());
        }
        at = text.insertion;
    } else if (code == 4) {
        ax = width / 2;
        ay = capHeight / 2;
    } else if (code >= 1 && code <= 2) {
        ax = code == 1 ? width / 2 : width;
    } else if (code >= 6 && code <= 14) {
        const int h = (code - 6) % 3;
        const int v = (code - 6) / 3; // 0 top, 1 middle, 2 bottom
        ax = h == 0 ? 0 : h == 1 ? width / 2 : width;
        // Bottom means the lowest descent: ay is negative, so the anchor lies below the baseline.
        ay = v == 0 ? capHeight : v == 1 ? capHeight / 2 : -metrics.descent() * sy;
    }
    // Mirroring flips the text about its own anchor, as a CAD does.
    const double mx = text.backward ? -1 : 1, my = text.upsideDown ? -1 : 1;
    // Clamping the oblique angle to ±85 degrees keeps the tangent finite.
    const double shear = std::tan(std::clamp(text.oblique, -85.0, 85.0) * std::numbers::pi / 180.0);
    const QTransform local = QTransform::fromTranslate(-ax, -ay) * QTransform::fromScale(mx, my);
    const QTransform place =
        local * QTransform().rotateRadians(angle) * QTransform::fromTranslate(at.x(), at.y());
    // Font units run downwards; the drawing's y axis runs upwards. The slant leans letters to the right.
    out.placement = QTransform(sx, 0, 0, -sy, 0, 0) * QTransform(1, 0, shear, 1, 0, 0) * place;
    // QTransform products apply their left factor first: flip and scale, then shear, then the
    // anchor, the mirror, the rotation and the move to at. The box is built from place alone, so
    // it holds neither the slant nor the descent.
    out.box = {place.map(QPointF(0, 0)), place.map(QPointF(width, 0)), place.map(QPointF(width, capHeight)),
               place.map(QPointF(0, capHeight))};
    out.capHeight = capHeight;
    return out;
}

SceneColor indexColor(int aci) {
    // The standard palette of colour numbers 0-255.
    static const QRgb palette[256] = {
        0x000000, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF, 0xFFFFFF, 0x808080, 0xC0C0C0,
        0xFF0000, 0xFF7F7F, 0xA50000, 0xA55252, 0x7F0000, 0x7F3F3F, 0x4C0000, 0x4C2626, 0x260000, 0x261313,
        0xFF3F00, 0xFF9F7F, 0xA52900, 0xA56752, 0x7F1F00, 0x7F4F3F, 0x4C1300, 0x4C2F26, 0x260900, 0x261713,
        0xFF7F00, 0xFFBF7F, 0xA55200, 0xA57C52, 0x7F3F00, 0x7F5F3F, 0x4C2600, 0x4C3926, 0x261300, 0x261C13,
        0xFFBF00, 0xFFDF7F, 0xA57C00, 0xA59152, 0x7F5F00, 0x7F6F3F, 0x4C3900, 0x4C4226, 0x261C00, 0x262113,
        0xFFFF00, 0xFFFF7F, 0xA5A500, 0xA5A552, 0x7F7F00, 0x7F7F3F, 0x4C4C00, 0x4C4C26, 0x262600, 0x262613,
        0xBFFF00, 0xDFFF7F, 0x7CA500, 0x91A552, 0x5F7F00, 0x6F7F3F, 0x394C00, 0x424C26, 0x1C2600, 0x212613,
        0x7FFF00, 0xBFFF7F, 0x52A500, 0x7CA552, 0x3F7F00, 0x5F7F3F, 0x264C00, 0x394C26, 0x132600, 0x1C2613,
        0x3FFF00, 0x9FFF7F, 0x29A500, 0x67A552, 0x1F7F00, 0x4F7F3F, 0x134C00, 0x2F4C26, 0x092600, 0x172613,
        0x00FF00, 0x7FFF7F, 0x00A500, 0x52A552, 0x007F00, 0x3F7F3F, 0x004C00, 0x264C26, 0x002600, 0x132613,
        0x00FF3F, 0x7FFF9F, 0x00A529, 0x52A567, 0x007F1F, 0x3F7F4F, 0x004C13, 0x264C2F, 0x002609, 0x135817,
        0x00FF7F, 0x7FFFBF, 0x00A552, 0x52A57C, 0x007F3F, 0x3F7F5F, 0x004C26, 0x264C39, 0x002613, 0x13581C,
        0x00FFBF, 0x7FFFDF, 0x00A57C, 0x52A591, 0x007F5F, 0x3F7F6F, 0x004C39, 0x264C42, 0x00261C, 0x135858,
        0x00FFFF, 0x7FFFFF, 0x00A5A5, 0x52A5A5, 0x007F7F, 0x3F7F7F, 0x004C4C, 0x264C4C, 0x002626, 0x135858,
        0x00BFFF, 0x7FDFFF, 0x007CA5, 0x5291A5, 0x005F7F, 0x3F6F7F, 0x00394C, 0x26427E, 0x001C26, 0x135858,
        0x007FFF, 0x7FBFFF, 0x0052A5, 0x527CA5, 0x003F7F, 0x3F5F7F, 0x00264C, 0x26397E, 0x001326, 0x131C58,
        0x003FFF, 0x7F9FFF, 0x0029A5, 0x5267A5, 0x001F7F, 0x3F4F7F, 0x00134C, 0x262F7E, 0x000926, 0x131758,
        0x0000FF, 0x7F7FFF, 0x0000A5, 0x5252A5, 0x00007F, 0x3F3F7F, 0x00004C, 0x26267E, 0x000026, 0x131358,
        0x3F00FF, 0x9F7FFF, 0x2900A5, 0x6752A5, 0x1F007F, 0x4F3F7F, 0x13004C, 0x2F267E, 0x090026, 0x171358,
        0x7F00FF, 0xBF7FFF, 0x5200A5, 0x7C52A5, 0x3F007F, 0x5F3F7F, 0x26004C, 0x39267E, 0x130026, 0x1C1358,
        0xBF00FF, 0xDF7FFF, 0x7C00A5, 0x9152A5, 0x5F007F, 0x6F3F7F, 0x39004C, 0x42264C, 0x1C0026, 0x581358,
        0xFF00FF, 0xFF7FFF, 0xA500A5, 0xA552A5, 0x7F007F, 0x7F3F7F, 0x4C004C, 0x4C264C, 0x260026, 0x581358,
        0xFF00BF, 0xFF7FDF, 0xA5007C, 0xA55291, 0x7F005F, 0x7F3F6F, 0x4C0039, 0x4C2642, 0x26001C, 0x581358,
        0xFF007F, 0xFF7FBF, 0xA50052, 0xA5527C, 0x7F003F, 0x7F3F5F, 0x4C0026, 0x4C2639, 0x260013, 0x58131C,
        0xFF003F, 0xFF7F9F, 0xA50029, 0xA55267, 0x7F001F, 0x7F3F4F, 0x4C0013, 0x4C262F, 0x260009, 0x581317,
        0x000000, 0x656565, 0x666666, 0x999999, 0xCCCCCC, 0xFFFFFF};
    // Colour numbers 0 and 7, and any number outside 1 to 255, take the foreground colour.
    if (aci < 1 || aci > 255 || aci == 7)
        return kForeground;
    // Every other colour is the table's entry made fully opaque.
    return 0xFF000000u | palette[aci];
}

} // namespace cadhost
