// What the view draws: items, text layout and colours.
#include "cadhost/Scene.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTransform>

#include <cmath>
#include <numbers>

namespace cadhost {

QRectF SceneItem::bounds() const {
    QRectF r = strokes.boundingRect();
    if (!box.isEmpty())
        r = r.isNull() ? box.boundingRect() : r.united(box.boundingRect());
    if (!glyphs.isEmpty())
        r = r.isNull() ? glyphs.boundingRect() : r.united(glyphs.boundingRect());
    return r;
}

void Scene::clear() {
    list.clear();
    index.clear();
}

void Scene::put(const SceneItem& item) {
    if (const int i = indexOf(item.handle); i >= 0) {
        list[i] = item;
        return;
    }
    index.insert(item.handle, int(list.size()));
    list.append(item);
}

void Scene::remove(const QString& handle) {
    const int i = indexOf(handle);
    if (i < 0)
        return;
    list.removeAt(i);
    index.remove(handle);
    for (int k = i; k < list.size(); ++k)
        index[list[k].handle] = k;
}

QRectF Scene::extents() const {
    QRectF r;
    for (const SceneItem& item : list) {
        const QRectF b = item.bounds();
        if (b.isNull() && b.topLeft().isNull())
            continue;
        r = r.isNull() ? b : r.united(b);
    }
    return r;
}

QFont drawingFont() {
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
        font.setKerning(false);
        return font;
    }();
    return chosen;
}

QString displayedText(const QString& contents) {
    QString out;
    out.reserve(contents.size());
    for (qsizetype i = 0; i < contents.size(); ++i) {
        const QChar c = contents[i];
        if (c == u'%' && i + 2 < contents.size() && contents[i + 1] == u'%') {
            const QChar code = contents[i + 2].toLower();
            static const QHash<QChar, QString> symbols = {
                {u'd', QStringLiteral("°")}, {u'p', QStringLiteral("±")}, {u'c', QStringLiteral("⌀")},
                {u'%', QStringLiteral("%")}, {u'u', QString()},           {u'o', QString()}};
            if (const auto it = symbols.constFind(code); it != symbols.constEnd()) {
                out += *it;
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

SceneItem layoutText(const QString& handle, const TextLayout& text, const QFont& font) {
    SceneItem item;
    item.handle = handle;
    const QString shown = displayedText(text.contents);
    const QFontMetricsF metrics(font);
    const double cap = metrics.capHeight() > 0 ? metrics.capHeight() : metrics.ascent() * 0.7;
    const double height = text.height > 0 ? text.height : 1.0;
    double sx = height / cap * (text.widthFactor > 0 ? text.widthFactor : 1.0);
    double sy = height / cap;
    double width = metrics.horizontalAdvance(shown) * sx;
    double angle = text.rotation * std::numbers::pi / 180.0;

    // Anchor within the text (x along the baseline, y up from it) and where it goes in the drawing.
    const int code = text.alignment;
    double ax = 0, ay = 0;
    QPointF at = code == 0 ? text.insertion : text.alignmentPoint;
    if (code == 3 || code == 5) {
        // Between the two points: the baseline runs from the insertion point to the alignment point.
        const QPointF span = text.alignmentPoint - text.insertion;
        const double length = std::hypot(span.x(), span.y());
        if (length > 0 && width > 0) {
            const double stretch = length / width;
            sx *= stretch;
            if (code == 3)
                sy *= stretch;
            width = length;
            angle = std::atan2(span.y(), span.x());
        }
        at = text.insertion;
    } else if (code == 4) {
        ax = width / 2;
        ay = height / 2;
    } else if (code >= 1 && code <= 2) {
        ax = code == 1 ? width / 2 : width;
    } else if (code >= 6 && code <= 14) {
        const int h = (code - 6) % 3;
        const int v = (code - 6) / 3; // 0 top, 1 middle, 2 bottom
        ax = h == 0 ? 0 : h == 1 ? width / 2 : width;
        ay = v == 0 ? height : v == 1 ? height / 2 : -metrics.descent() * sy;
    }

    const QTransform place = QTransform::fromTranslate(-ax, -ay) * QTransform().rotateRadians(angle) *
                             QTransform::fromTranslate(at.x(), at.y());
    QPainterPath glyphs;
    glyphs.addText(0, 0, font, shown);
    // Font outlines run downwards; the drawing's y axis runs upwards.
    item.glyphs = (QTransform(sx, 0, 0, -sy, 0, 0) * place).map(glyphs);
    item.box = place.map(QPolygonF(QRectF(0, 0, width, cap * sy)));
    return item;
}

QColor indexColor(int aci, const QColor& foreground) {
    static const QColor basic[] = {QColor(255, 0, 0),   QColor(255, 255, 0), QColor(0, 255, 0),
                                   QColor(0, 255, 255), QColor(0, 0, 255),   QColor(255, 0, 255)};
    if (aci >= 1 && aci <= 6)
        return basic[aci - 1];
    if (aci == 8)
        return QColor(128, 128, 128);
    if (aci == 9)
        return QColor(192, 192, 192);
    if (aci >= 10 && aci <= 249) {
        // Twenty-four hues of ten shades each: even shades full, odd shades pale, darker downwards.
        const int hue = (aci / 10 - 1) * 15;
        const int shade = aci % 10;
        static const int values[] = {255, 255, 204, 204, 153, 153, 127, 127, 76, 76};
        return QColor::fromHsv(hue, shade % 2 ? 128 : 255, values[shade]);
    }
    if (aci >= 250 && aci <= 255)
        return QColor::fromHsv(0, 0, 51 + (aci - 250) * 41);
    return foreground;
}

} // namespace cadhost
