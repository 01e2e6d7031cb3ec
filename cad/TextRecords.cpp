// The text records and the helpers of the three CAD commands.
#include "cad/TextRecords.h"

#include <optional>
#include <utility>
#include <vector>

namespace cad {

namespace {

// A sign that stands in a text itself is followed by this in the editor.
constexpr char16_t kLiteralMark = 0xFE0F;

struct BreakSign {
    char16_t character;
    char16_t sign;
};
constexpr BreakSign kBreakSigns[] = {
    {0x000A, 0x21B5}, {0x000D, 0x23CE}, {0x000B, 0x21E3}, {0x000C, 0x21A1}, {0x0085, 0x21B2},
    {0x2028, 0x21A9}, {0x2029, 0x204B}, {0xFDD0, 0x21A5}, {0xFDD1, 0x21A7},
};

std::optional<char16_t> signOf(char16_t c) {
    for (const BreakSign& b : kBreakSigns)
        if (b.character == c)
            return b.sign;
    return std::nullopt;
}
std::optional<char16_t> breakOf(char16_t sign) {
    for (const BreakSign& b : kBreakSigns)
        if (b.sign == sign)
            return b.character;
    return std::nullopt;
}
bool needsCoding(const QString& s) {
    for (QChar c : s)
        if (signOf(c.unicode()) || breakOf(c.unicode()))
            return true;
    return false;
}

} // namespace

QString editorLineOf(const QString& contents) {
    if (!needsCoding(contents))
        return contents;
    QString out;
    out.reserve(contents.size() + 8);
    for (QChar c : contents) {
        if (const auto sign = signOf(c.unicode())) {
            out += QChar(*sign);
        } else {
            out += c;
            if (breakOf(c.unicode()))
                out += QChar(kLiteralMark);
        }
    }
    return out;
}

QString contentsOfEditorLine(const QString& line) {
    if (!needsCoding(line))
        return line;
    QString out;
    out.reserve(line.size());
    const QChar* const end = line.constData() + line.size();
    for (const QChar* p = line.constData(); p != end; ++p) {
        const auto character = breakOf(p->unicode());
        if (!character) {
            out += *p;
        } else if (p + 1 != end && p[1] == QChar(kLiteralMark)) {
            out += *p;
            ++p;
        } else {
            out += QChar(*character);
        }
    }
    return out;
}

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

// Puts the records in the order given by their former indexes.
void reorder(TextRecs& recs, const std::vector<size_t>& order) {
    TextRecs sorted;
    sorted.source = recs.source;
    sorted.reserve(recs.size());
    for (size_t from : order)
        sorted.push_back(std::move(recs[from]));
    recs = std::move(sorted);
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
    // The sort's decisions depend on the keys alone, so it runs on a key array and a permutation, which
    // are cheap to exchange, and moves each record once at the end: the same order for a fraction of the
    // cost (an acquisition may hold thousands of texts). Mode 1 exchanges when Y(i) < Y(j), that is when
    // -Y(i) > -Y(j): both modes test key(i) > key(j).
    std::vector<std::optional<double>> key(n);
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) {
        if (recs[i].insPt)
            key[i] = mode == 0 ? (*recs[i].insPt)[0] : -(*recs[i].insPt)[1];
        order[i] = i;
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        std::optional<double> ki = key[i];
        size_t oi = order[i];
        for (size_t j = i + 1; j < n; ++j) {
            if (!ki || !key[j]) {
                // A record without a point stops the sort where it is read, the list left as far as
                // the sort got.
                order[i] = oi;
                reorder(recs, order);
                pointOf(recs[i]);
                pointOf(recs[j]);
            }
            if (*ki > *key[j]) {
                std::swap(ki, key[j]);
                std::swap(oi, order[j]);
            }
        }
        key[i] = ki;
        order[i] = oi;
    }
    reorder(recs, order);
}

bool isSourceDrawing(const TextRecs& recs, const Drawing& drawing) {
    const QString active = drawing.Identity();
    return recs.source.identity.isEmpty() || active.isEmpty() || recs.source.identity == active;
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
