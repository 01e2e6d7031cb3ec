// Collecting a drawing's texts and putting them in reading order.
#include "batch/DrawingTexts.h"

#include "cad/MText.h"
#include "cad/TextRecords.h"

#include <QHash>

namespace batch {

// Texts go into found in drawing order, with the point that places each one at the same index in
// points. The sort then gives a permutation of those indices, so both vectors must grow together;
// both reserve space for every entity so that pushing never reallocates.
std::vector<DrawingText> textsInReadingOrder(const dxf::Document& document, const Selection& selection) {
    const bool texts = selection.takesKind(TextKind::Text);
    const bool mtexts = selection.takesKind(TextKind::MText);
    const bool attributes = selection.takesKind(TextKind::Attribute);
    std::vector<DrawingText> found;
    std::vector<cad::Point> points;
    found.reserve(document.entityBound());
    points.reserve(document.entityBound());
    // Layers repeat: each one's answer is kept by its bytes in the document ("\n" stands for none).
    QHash<QByteArrayView, bool> layerTaken;
    // Each candidate goes through this filter. A text with an empty handle is dropped before its
    // layer is looked at, and a layer's answer is computed once and then read from the hash.
    const auto take = [&](const dxf::Entity& e, TextKind kind) {
        if (e.handleView().isEmpty())
            return;
        if (!selection.layers.isEmpty()) {
            // The key is the raw group 8 bytes. Two spellings of one layer that differ in case get
            // two entries, but takesLayer gives both the same answer.
            const QByteArrayView raw = e.rawView(8).value_or(QByteArrayView("\n"));
            auto it = layerTaken.constFind(raw);
            if (it == layerTaken.cend())
                it = layerTaken.insert(raw, selection.takesLayer(e.layer()));
            if (!*it)
                return;
        }
        // An MTEXT is placed by its insertion point: its group 11 is its direction.
        const bool byAlignment = kind != TextKind::MText && e.textAlignment() != 0 && e.has(11);
        // A TEXT or ATTRIB whose alignment code is nonzero but which has no group 11 still falls
        // back to group 10.
        points.push_back(byAlignment ? e.point(11) : e.point(10));
        found.push_back({e, kind});
    };
    document.forEachEntity([&](const dxf::Entity& e) {
        const QByteArrayView type = e.typeView();
        if (type == "TEXT") {
            if (texts)
                take(e, TextKind::Text);
        } else if (type == "MTEXT") {
            if (mtexts)
                take(e, TextKind::MText);
        } else if (type == "INSERT" && attributes) {
            // Attributes are visited only while their INSERT is visited, so in found they follow
            // it directly.
            for (const dxf::Entity& a : e.attached())
                if (a.typeView() == "ATTRIB")
                    take(a, TextKind::Attribute);
        }
    });
    // order[k] is the index in found of the k-th text in reading order.
    const std::vector<std::size_t> order = cad::SortOrder(points, cad::kSortReadingOrder);
    std::vector<DrawingText> sorted;
    sorted.reserve(found.size());
    for (std::size_t i : order)
        sorted.push_back(found[i]);
    return sorted;
}

QString contentsOf(const DrawingText& text) {
    // Only an MTEXT's contents are reduced to visible text; a TEXT or ATTRIB line is its group 1
    // string as stored.
    if (text.kind == TextKind::MText)
        return cad::mtextVisibleText(text.entity.textContents());
    return text.entity.string(1);
}

QString contentsToWrite(const DrawingText& text, const QString& line) {
    // For a TEXT or ATTRIB the line itself is the new group 1 value.
    if (text.kind == TextKind::MText)
        return cad::mtextWithVisibleText(text.entity.textContents(), line);
    return line;
}

} // namespace batch
