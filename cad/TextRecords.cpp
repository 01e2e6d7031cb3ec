// The text records and the helpers of the three CAD commands.
#include "cad/TextRecords.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace cad {

namespace {

// In the editor, a sign that stands for a break of the text is followed by kBreakMark; a sign without
// it is the character itself. A sign of the text that is followed by either mark in the text gets
// kSignEscape in between, so that it is not read as a break.
constexpr char16_t kBreakMark = 0xFE00;
constexpr char16_t kSignEscape = 0xFE01;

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
bool isMark(const QChar* p, const QChar* end) {
    return p != end && (p->unicode() == kBreakMark || p->unicode() == kSignEscape);
}

} // namespace

QString editorLineOf(const QString& contents) {
    if (!needsCoding(contents))
        return contents;
    QString out;
    out.reserve(contents.size() + 16);
    const QChar* const end = contents.constData() + contents.size();
    for (const QChar* p = contents.constData(); p != end; ++p) {
        if (const auto sign = signOf(p->unicode())) {
            out += QChar(*sign);
            out += QChar(kBreakMark);
        } else {
            out += *p;
            if (breakOf(p->unicode()) && isMark(p + 1, end))
                out += QChar(kSignEscape);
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
        out += *p;
        const auto character = breakOf(p->unicode());
        if (!character || !isMark(p + 1, end))
            continue;
        ++p;
        if (p->unicode() == kBreakMark)
            out.back() = QChar(*character);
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

namespace {

// kSortReadingOrder or more becomes kSortTopToBottom when the Y spread is at least the X spread, else
// kSortLeftToRight.
template <class PointAt> int axisMode(size_t n, int mode, PointAt&& pointAt) {
    if (mode < kSortReadingOrder)
        return mode;
    double minX = pointAt(0)[0], maxX = minX;
    double minY = pointAt(0)[1], maxY = minY;
    for (size_t i = 1; i < n; ++i) {
        const Point& p = pointAt(i);
        if (minX > p[0])
            minX = p[0];
        if (maxX < p[0])
            maxX = p[0];
        if (minY > p[1])
            minY = p[1];
        if (maxY < p[1])
            maxY = p[1];
    }
    return (maxY - minY) >= (maxX - minX) ? kSortTopToBottom : kSortLeftToRight;
}

// Top to bottom exchanges when Y(i) < Y(j), that is when -Y(i) > -Y(j): both orders test key(i) > key(j).
double keyOf(const Point& p, int mode) {
    return mode == kSortLeftToRight ? p[0] : -p[1];
}

// The exchange sort over all pairs as the procedure states it, on keys and a permutation. A missing key
// stops it where it is read: `missing` then holds the two positions being compared, and the order is the
// one the sort had reached.
struct Exchange {
    std::vector<size_t> order;
    std::optional<std::pair<size_t, size_t>> missing;
};
Exchange exchangeSort(std::vector<std::optional<double>> key) {
    const size_t n = key.size();
    Exchange out;
    out.order.resize(n);
    for (size_t i = 0; i < n; ++i)
        out.order[i] = i;
    for (size_t i = 0; i + 1 < n; ++i) {
        std::optional<double> ki = key[i];
        size_t oi = out.order[i];
        for (size_t j = i + 1; j < n; ++j) {
            if (!ki || !key[j]) {
                out.order[i] = oi;
                out.missing = std::make_pair(i, j);
                return out;
            }
            if (*ki > *key[j]) {
                std::swap(ki, key[j]);
                std::swap(oi, out.order[j]);
            }
        }
        key[i] = ki;
        out.order[i] = oi;
    }
    return out;
}

// Counts of marked positions below an index (a Fenwick tree).
class PositionCounts {
public:
    explicit PositionCounts(size_t n) : tree(n + 1, 0) {}
    void mark(size_t position) {
        for (size_t i = position + 1; i < tree.size(); i += i & (~i + 1))
            ++tree[i];
    }
    // How many marked positions lie below `end`.
    size_t below(size_t end) const {
        size_t sum = 0;
        for (size_t i = end; i > 0; i -= i & (~i + 1))
            sum += tree[i];
        return sum;
    }

private:
    std::vector<size_t> tree;
};

// The exchange sort's result without its n² comparisons, for keys that all compare (no NaN). The sort
// leaves the keys ascending; what is left to find is the order within each run of equal keys.
// Restricted to the keys up to some value v, the exchange sort acts as the same sort on that subsequence
// alone. Within it, a record of key v moves only when a pass starts at it, and then to the first smaller
// key after it; so the records of key v form a queue that gains each one as the scan over the original
// list meets it, and turns by one (front to back) at each smaller key met while it holds any.
std::vector<size_t> orderByRuns(const std::vector<double>& key) {
    const size_t n = key.size();
    std::vector<size_t> byKey(n);
    for (size_t i = 0; i < n; ++i)
        byKey[i] = i;
    std::sort(byKey.begin(), byKey.end(),
              [&](size_t a, size_t b) { return key[a] < key[b] || (!(key[b] < key[a]) && a < b); });
    std::vector<size_t> out;
    out.reserve(n);
    PositionCounts smaller(n);
    std::vector<size_t> queue;
    for (size_t first = 0; first < n;) {
        size_t end = first + 1;
        while (end < n && !(key[byKey[first]] < key[byKey[end]]))
            ++end;
        // The queue as a ring: `front` is where it starts; a new record goes in just before the front.
        queue.clear();
        size_t front = 0;
        for (size_t k = first; k < end; ++k) {
            queue.insert(queue.begin() + std::ptrdiff_t(front), byKey[k]);
            front = (front + 1) % queue.size();
            const size_t next = k + 1 < end ? byKey[k + 1] : n;
            const size_t turns = smaller.below(next) - smaller.below(byKey[k] + 1);
            front = (front + turns) % queue.size();
        }
        out.insert(out.end(), queue.begin() + std::ptrdiff_t(front), queue.end());
        out.insert(out.end(), queue.begin(), queue.begin() + std::ptrdiff_t(front));
        for (size_t k = first; k < end; ++k)
            smaller.mark(byKey[k]);
        first = end;
    }
    return out;
}

} // namespace

std::vector<size_t> SortOrder(const std::vector<Point>& points, int mode) {
    const size_t n = points.size();
    if (n >= 2)
        mode = axisMode(n, mode, [&](size_t i) -> const Point& { return points[i]; });
    if (n < 2 || (mode != kSortLeftToRight && mode != kSortTopToBottom)) {
        std::vector<size_t> same(n);
        for (size_t i = 0; i < n; ++i)
            same[i] = i;
        return same;
    }
    std::vector<double> key(n);
    bool ordered = true;
    for (size_t i = 0; i < n; ++i) {
        key[i] = keyOf(points[i], mode);
        ordered = ordered && !std::isnan(key[i]);
    }
    if (ordered)
        return orderByRuns(key);
    // A NaN compares false with everything, so runs of equal keys are not what the sort sees.
    return exchangeSort(std::vector<std::optional<double>>(key.begin(), key.end())).order;
}

void SortTextRecs(TextRecs& recs, int mode) {
    const size_t n = recs.size();
    if (n < 2)
        return;
    if (std::all_of(recs.begin(), recs.end(), [](const Zelto& r) { return r.insPt.has_value(); })) {
        std::vector<Point> points(n);
        for (size_t i = 0; i < n; ++i)
            points[i] = *recs[i].insPt;
        reorder(recs, SortOrder(points, mode));
        return;
    }
    mode = axisMode(n, mode, [&](size_t i) -> const Point& { return pointOf(recs[i]); });
    if (mode != kSortLeftToRight && mode != kSortTopToBottom)
        return;
    std::vector<std::optional<double>> key(n);
    for (size_t i = 0; i < n; ++i)
        if (recs[i].insPt)
            key[i] = keyOf(*recs[i].insPt, mode);
    const Exchange sorted = exchangeSort(std::move(key));
    // A record without a point stops the sort where it is read, the list left as far as the sort got.
    reorder(recs, sorted.order);
    if (sorted.missing) {
        pointOf(recs[sorted.missing->first]);
        pointOf(recs[sorted.missing->second]);
    }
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

std::shared_ptr<Text> FindTemplateText(const TextRecs& recs, Drawing& drawing) {
    for (auto it = recs.rbegin(); it != recs.rend(); ++it) {
        if (it->sHnd.isEmpty() || it->isAttribute)
            continue;
        try {
            return drawing.ObjectByHandle(it->sHnd)->QueryText();
        } catch (const CadError& e) {
            if (endsEveryCall(e))
                throw;
            // a text deleted in the CAD: the record before may still have one
        }
    }
    return nullptr;
}

bool endsEveryCall(const CadError& error) {
    return error.kind() == QLatin1String("Disconnected") || error.kind() == QLatin1String("OtherDrawing");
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
