// The text records and the helpers of the three CAD commands.
#include "cad/TextRecords.h"

namespace cad {

bool isBlankLine(const QString& line) {
    for (QChar c : line)
        if (c.unicode() > 32)
            return false;
    return true;
}

int DataLineCount(const QStringList& lines) {
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (!isBlankLine(lines[i]))
            return int(i + 1);
    return 0;
}

namespace {

const Point& pointOf(const Zelto& rec) {
    if (!rec.insPt)
        throw CadError(QStringLiteral("A text record holds no point."), QStringLiteral("NoPoint"));
    return *rec.insPt;
}

} // namespace

void SortTextRecs(TextRecs& recs, int mode) {
    const size_t n = recs.size();
    if (n < 2)
        return;
    if (mode >= 3) {
        double minX = pointOf(recs[0])[0], maxX = minX;
        double minY = pointOf(recs[0])[1], maxY = minY;
        for (size_t i = 1; i < n; ++i) {
            const Point& p = pointOf(recs[i]);
            if (minX > p[0])
                minX = p[0];
            if (maxX < p[0])
                maxX = p[0];
            if (minY > p[1])
                minY = p[1];
            if (maxY < p[1])
                maxY = p[1];
        }
        mode = (maxY - minY) >= (maxX - minX) ? 1 : 0;
    }
    if (mode != 0 && mode != 1)
        return;
    for (size_t i = 0; i + 1 < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            const Point& a = pointOf(recs[i]);
            const Point& b = pointOf(recs[j]);
            if (mode == 0 ? a[0] > b[0] : a[1] < b[1])
                std::swap(recs[i], recs[j]);
        }
    }
}

bool IsCadRunning(Connector& connector) {
    return connector.IsCadRunning();
}

std::shared_ptr<SelectionSet> GetTempSelectionSet(Drawing& drawing) {
    const QString name = QStringLiteral("ssTemp");
    auto sets = drawing.SelectionSets();
    const int count = sets->Count();
    for (int i = 0; i < count; ++i) {
        auto set = sets->Item(i);
        if (set->Name() == name) {
            set->Clear();
            return set;
        }
    }
    return sets->Add(name);
}

std::shared_ptr<Text> FindTemplateText(const TextRecs& recs, Application& app) {
    for (auto it = recs.rbegin(); it != recs.rend(); ++it) {
        if (it->sHnd.isEmpty())
            continue;
        try {
            return app.ActiveDrawing()->ObjectByHandle(it->sHnd)->QueryText();
        } catch (const CadError&) {
            // a text deleted in the CAD: the record before may still have one
        }
    }
    return nullptr;
}

Point placementPoint(Text& text, int alignment) {
    return alignment == kAlignLeft ? text.GetInsertionPoint() : text.GetAlignmentPoint();
}

void placeText(Text& text, int alignment, const Point& p) {
    if (alignment == kAlignLeft)
        text.SetInsertionPoint(p);
    else
        text.SetAlignmentPoint(p);
}

} // namespace cad
