// Layers, linetypes, text styles and blocks read from a DXF drawing for drawing its entities.
#include "cadhost/DrawingTables.h"

namespace cadhost {

namespace {

// Every table lookup and insert goes through this key, so names match after trimming and
// upper-casing: " layer1" and "LAYER1" name one record.
QString key(const QString& name) {
    return name.trimmed().toUpper();
}

// Group 62 is the colour number, 7 when absent; a negative number marks the layer off and its
// absolute value still gives the colour (62 = -5: off, colour 5). A true colour in 420 within 24
// bits replaces it.
void readLayer(const dxf::Entity& e, LayerStyle& layer) {
    layer.name = e.string(2);
    const qint64 aci = e.integer(62, 7);
    layer.off = aci < 0;
    layer.color = indexColor(int(std::abs(aci)));
    if (e.has(420)) {
        const qint64 rgb = e.integer(420, -1);
        if (rgb >= 0 && rgb <= 0xFFFFFF)
            layer.color = 0xFF000000u | QRgb(rgb);
    }
    // Only bit 1 of group 70 is read.
    layer.frozen = e.integer(70) & 1;
    const QString lt = key(e.string(6));
    // CONTINUOUS is kept as the empty string, which LayerStyle takes as continuous.
    layer.linetype = lt == u"CONTINUOUS" ? QString() : lt;
    // An absent group 370 gives -3, the default lineweight.
    layer.lineweight = int(e.integer(370, -3));
}

} // namespace

DrawingTables::DrawingTables(const dxf::Document& document) {
    defaultLayer.name = QStringLiteral("0");
    // $LTSCALE is kept only when it parses to a positive finite number; otherwise the scale stays
    // 1.
    if (const auto s = document.headerVariable(QStringLiteral("$LTSCALE"))) {
        bool ok = false;
        const double v = s->trimmed().toDouble(&ok);
        if (ok && v > 0 && std::isfinite(v))
            ltScale = v;
    }
    for (const dxf::Entity& e : document.tableRecords()) {
        const QString type = e.type();
        if (type == u"LAYER") {
            LayerStyle layer;
            readLayer(e, layer);
            const QString k = key(layer.name);
            // The first layer of a key wins and later duplicates are dropped; layerIndex holds its
            // place in layerList, so layers() keeps table order.
            if (!layerIndex.contains(k)) {
                layerIndex.insert(k, int(layerList.size()));
                layerList.push_back(layer);
            }
        } else if (type == u"LTYPE") {
            std::vector<double> pattern = e.reals(49);
            // A pattern with no dash or gap length draws solid.
            bool any = false;
            for (double v : pattern)
                any = any || v != 0;
            // A single length, or lengths that are all zero ({0, 0}), leaves an empty pattern,
            // which draws solid.
            if (!any || pattern.size() < 2)
                pattern.clear();
            // Unlike layers, a later linetype, style or block with the same key replaces the
            // earlier one.
            linetypes.insert(key(e.string(2)), pattern);
        } else if (type == u"STYLE") {
            TextStyle s;
            s.height = e.real(40, 0);
            s.widthFactor = e.real(41, 1);
            s.oblique = e.real(50, 0);
            // Bit 2 of group 71 is backward text, bit 4 upside down.
            const qint64 flags = e.integer(71, 0);
            s.backward = flags & 2;
            s.upsideDown = flags & 4;
            styles.insert(key(e.string(2)), s);
        } else if (type == u"BLOCK_RECORD") {
            if (key(e.string(2)).startsWith(QStringLiteral("*PAPER_SPACE")))
                paperOwners.insert(e.handle());
        }
    }
    // Entities between a BLOCK and its ENDBLK go into that block's definition; any outside such a
    // pair are dropped.
    BlockDefinition* open = nullptr;
    for (const dxf::Entity& e : document.blockSection()) {
        const QString type = e.type();
        if (type == u"BLOCK") {
            const QString name = e.string(2);
            BlockDefinition def;
            def.name = name;
            def.base = e.point(10);
            open = &*blocks.insert(key(name), def);
            // The block record's handle is the owner of the block's entities.
            if (key(name).startsWith(QStringLiteral("*PAPER_SPACE")) && e.has(330))
                paperOwners.insert(e.string(330).trimmed().toUpper());
        } else if (type == u"ENDBLK") {
            open = nullptr;
        } else if (open) {
            open->entities.push_back(e);
        }
    }
}

const LayerStyle& DrawingTables::layer(const QString& name) const {
    const auto it = layerIndex.constFind(key(name));
    // An unknown name gets defaultLayer, named "0" with LayerStyle's defaults.
    return it == layerIndex.constEnd() ? defaultLayer : layerList[*it];
}

const std::vector<double>& DrawingTables::linetype(const QString& name) const {
    const auto it = linetypes.constFind(key(name));
    // An unknown name gets the empty member vector, so the reference stays valid.
    return it == linetypes.constEnd() ? continuous : *it;
}

const TextStyle& DrawingTables::textStyle(const QString& name) const {
    // An empty style name is looked up as STANDARD; an unknown one gets defaultStyle (height 0,
    // width factor 1).
    const auto it = styles.constFind(key(name.isEmpty() ? QStringLiteral("STANDARD") : name));
    return it == styles.constEnd() ? defaultStyle : *it;
}

const BlockDefinition* DrawingTables::block(const QString& name) const {
    const auto it = blocks.constFind(key(name));
    return it == blocks.constEnd() ? nullptr : &*it;
}

bool DrawingTables::inPaperSpace(const dxf::Entity& e) const {
    // Group 67 = 1 is paper space whatever the owner.
    if (e.integer(67, 0) == 1)
        return true;
    if (paperOwners.isEmpty())
        return false;
    // This runs for every entity of the drawing: an owner that is a plain handle is looked up without a
    // string of its own.
    std::array<char16_t, 16> buf;
    // upperHandle writes the upper-cased handle into buf, and fromRawData wraps buf without
    // copying, so the string lives only within this contains call; otherwise the owner string is
    // keyed in full.
    if (const auto owner = dxf::upperHandle(e.rawView(330).value_or(QByteArrayView()).trimmed(), buf))
        return paperOwners.contains(
            QString::fromRawData(reinterpret_cast<const QChar*>(owner->data()), owner->size()));
    return paperOwners.contains(key(e.string(330)));
}

// A true colour in 24 bits wins; then 62 (256 when absent): 0 is ByBlock, 1 to 255 a value, and
// anything else, 256 or -3 alike, stays ByLayer.
StatedColor statedColor(const dxf::Entity& e) {
    StatedColor c;
    if (e.has(420)) {
        const qint64 rgb = e.integer(420, -1);
        if (rgb >= 0 && rgb <= 0xFFFFFF) {
            c.kind = StatedColor::Value;
            c.color = 0xFF000000u | QRgb(rgb);
            return c;
        }
    }
    const qint64 aci = e.integer(62, 256);
    if (aci == 0) {
        c.kind = StatedColor::ByBlock;
    } else if (aci >= 1 && aci <= 255) {
        c.kind = StatedColor::Value;
        c.color = indexColor(int(aci));
    }
    return c;
}

} // namespace cadhost
