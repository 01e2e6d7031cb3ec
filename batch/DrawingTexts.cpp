// Collecting a drawing's texts and putting them in reading order.
#include "batch/DrawingTexts.h"

#include "cad/TextRecords.h"

#include <QHash>

namespace batch {

std::vector<dxf::Entity> textsInReadingOrder(const dxf::Document& document, const Selection& selection) {
    std::vector<dxf::Entity> found;
    std::vector<cad::Point> points;
    found.reserve(document.entityBound());
    points.reserve(document.entityBound());
    // Layers repeat: each one's answer is kept by its bytes in the document ("\n" stands for none).
    QHash<QByteArrayView, bool> layerTaken;
    document.forEachEntity([&](const dxf::Entity& e) {
        if (e.typeView() != "TEXT")
            return;
        const QByteArrayView handle = e.handleView();
        if (handle.isEmpty())
            return;
        if (!selection.layers.isEmpty()) {
            const QByteArrayView raw = e.rawView(8).value_or(QByteArrayView("\n"));
            auto it = layerTaken.constFind(raw);
            if (it == layerTaken.cend())
                it = layerTaken.insert(raw, selection.takesLayer(e.layer()));
            if (!*it)
                return;
        }
        const int alignment = e.textAlignment();
        points.push_back(alignment != 0 && e.has(11) ? e.point(11) : e.point(10));
        found.push_back(e);
    });
    const std::vector<std::size_t> order = cad::SortOrder(points, cad::kSortReadingOrder);
    std::vector<dxf::Entity> sorted;
    sorted.reserve(found.size());
    for (std::size_t i : order)
        sorted.push_back(found[i]);
    return sorted;
}

} // namespace batch
