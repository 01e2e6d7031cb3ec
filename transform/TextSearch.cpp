// The find-and-replace search with its options: each line is folded (width, case) into the text the
// search compares, keeping where each folded unit came from, so that matches map back to whole
// characters of the line.
#include "transform/TextSearch.h"

#include "transform/AcadCtrl2016.h"

#include <QLocale>

namespace xform {

namespace {

constexpr char16_t kVoicedMark = 0xFF9E;
constexpr char16_t kSemiVoicedMark = 0xFF9F;

bool isSoundMark(QChar c) {
    return c.unicode() == kVoicedMark || c.unicode() == kSemiVoicedMark;
}

// The upper case of one unit where no locale is needed (ASCII when the locale maps it plainly, kana,
// ideographs, half-width katakana); 0 for any other unit.
char16_t plainUpper(char16_t c, bool plainAscii) {
    if (c < 0x80)
        return plainAscii ? ((c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c) : 0;
    if ((c >= 0x3000 && c <= 0x9FFF) || (c >= 0xFF61 && c <= 0xFF9F))
        return c;
    return 0;
}

// The replacement's references to the match (\0) and its groups (\1 … \9, $0 … $9); what stands
// between them is literal, \\ and $$ giving one backslash and one dollar sign.
struct ReplacementPart {
    QString literal;
    int group = -1; // -1: literal only
};

std::vector<ReplacementPart> parseReplacement(const QString& replacement, int& largestGroup) {
    std::vector<ReplacementPart> parts(1);
    largestGroup = -1;
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement.at(i);
        const QChar next = i + 1 < replacement.size() ? replacement.at(i + 1) : QChar();
        if ((c == u'\\' || c == u'$') && next == c) {
            parts.back().literal += c;
            ++i;
        } else if ((c == u'\\' || c == u'$') && next >= u'0' && next <= u'9') {
            const int group = next.unicode() - u'0';
            parts.back().group = group;
            largestGroup = std::max(largestGroup, group);
            parts.emplace_back();
            ++i;
        } else {
            parts.back().literal += c;
        }
    }
    return parts;
}

} // namespace

struct TextSearch::Folded {
    QString text;
    // text[k] comes from the line's character that starts at source[k]; source[text.size()] is the
    // line's length. Empty: text is the line itself.
    std::vector<qsizetype> source;
    // Whether a character of the line starts at text[k] (and at text.size()).
    std::vector<bool> boundary;

    bool identity() const { return source.empty(); }
    bool isBoundary(qsizetype k) const { return identity() || boundary[k]; }
    // The line's position where the character that holds text[k] starts.
    qsizetype startOf(qsizetype k) const { return identity() ? k : source[k]; }
    // The line's position after the character that holds text[k - 1].
    qsizetype endOf(qsizetype k) const {
        if (identity())
            return k;
        while (!boundary[k])
            ++k;
        return source[k];
    }
};

TextSearch::TextSearch(const QString& find, const QString& replacementText, SearchOptions opts)
    : findText(find), replacement(replacementText), options(opts) {
    const QLocale locale;
    plainAscii = locale.toUpper(QStringLiteral("abcdefghijklmnopqrstuvwxyz")) ==
                 QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    if (options.regularExpression) {
        QString pattern = find;
        if (options.widthInsensitive)
            ToHankaku(pattern);
        QRegularExpression::PatternOptions flags = QRegularExpression::UseUnicodePropertiesOption;
        if (options.ignoreCase)
            flags |= QRegularExpression::CaseInsensitiveOption;
        expression = QRegularExpression(pattern, flags);
        if (!expression.isValid()) {
            problem = QStringLiteral("正規表現の誤り（%1 文字目）: %2")
                          .arg(expression.patternErrorOffset() + 1)
                          .arg(expression.errorString());
            return;
        }
        int largestGroup = -1;
        parseReplacement(replacement, largestGroup);
        if (largestGroup > expression.captureCount())
            problem =
                QStringLiteral("置換文字列の \\%1 に当たるグループが式にありません．").arg(largestGroup);
        return;
    }
    foldedFind = fold(find).text;
}

TextSearch::Folded TextSearch::fold(const QString& line) const {
    Folded f;
    const bool caseFold = options.ignoreCase && !options.regularExpression;
    if (!caseFold && !options.widthInsensitive) {
        f.text = line;
        return f;
    }
    const QLocale locale;
    f.text.reserve(line.size() + line.size() / 4);
    f.source.reserve(size_t(line.size()) + 1);
    f.boundary.reserve(size_t(line.size()) + 1);
    for (qsizetype i = 0; i < line.size();) {
        const bool pair =
            line.at(i).isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate();
        const qsizetype length = pair ? 2 : 1;
        char16_t units[2] = {line.at(i).unicode(), pair ? line.at(i + 1).unicode() : char16_t(0)};
        qsizetype count = length;
        if (options.widthInsensitive && !pair)
            count = ToHankakuUnit(units[0], units);
        QString piece(reinterpret_cast<const QChar*>(units), count);
        if (caseFold) {
            const char16_t upper = count == 1 ? plainUpper(units[0], plainAscii) : 0;
            if (upper != 0)
                piece[0] = QChar(upper);
            else
                piece = locale.toUpper(piece);
        }
        for (qsizetype k = 0; k < piece.size(); ++k) {
            f.source.push_back(i);
            f.boundary.push_back(k == 0);
        }
        f.text += piece;
        i += length;
    }
    f.source.push_back(line.size());
    f.boundary.push_back(true);
    return f;
}

bool TextSearch::nextMatch(const Folded& f, qsizetype from, MatchSpan& span,
                           std::vector<MatchSpan>& groups) const {
    const QString& t = f.text;
    // A match must cover whole characters of the line, and with the width option it must not part a
    // half-width letter from the sound mark that voices it.
    auto acceptable = [&](qsizetype s, qsizetype e) {
        if (!f.isBoundary(s) || !f.isBoundary(e))
            return false;
        if (!options.widthInsensitive)
            return true;
        if (s > 0 && s < t.size() && isSoundMark(t.at(s)) &&
            joinsSoundMark(t.at(s - 1).unicode(), t.at(s).unicode()))
            return false;
        if (e > s && e < t.size() && isSoundMark(t.at(e)) &&
            joinsSoundMark(t.at(e - 1).unicode(), t.at(e).unicode()))
            return false;
        return true;
    };
    while (from <= t.size()) {
        qsizetype s = -1;
        qsizetype e = -1;
        QRegularExpressionMatch m;
        if (options.regularExpression) {
            m = expression.match(t, from);
            if (!m.hasMatch())
                return false;
            s = m.capturedStart();
            e = m.capturedEnd();
        } else {
            s = t.indexOf(foldedFind, from);
            if (s < 0)
                return false;
            e = s + foldedFind.size();
        }
        if (!acceptable(s, e)) {
            from = s + 1;
            continue;
        }
        span = {s, e - s};
        groups.clear();
        if (options.regularExpression) {
            for (int g = 0; g <= m.lastCapturedIndex(); ++g)
                groups.push_back({m.capturedStart(g), m.capturedLength(g)});
        }
        return true;
    }
    return false;
}

std::optional<MatchSpan> TextSearch::findIn(const QString& line, qsizetype from) const {
    if (!isValid() || findText.isEmpty())
        return std::nullopt;
    const Folded f = fold(line);
    // from is a position in the line: start at the first folded unit of that character or later.
    qsizetype k = 0;
    if (f.identity()) {
        k = from;
    } else {
        while (k < f.text.size() && f.source[k] < from)
            ++k;
    }
    MatchSpan span;
    std::vector<MatchSpan> groups;
    if (!nextMatch(f, k, span, groups))
        return std::nullopt;
    const qsizetype start = f.startOf(span.start);
    return MatchSpan{start, f.endOf(span.start + span.length) - start};
}

QString TextSearch::expandReplacement(const QString& line, const Folded& f,
                                      const std::vector<MatchSpan>& groups) const {
    int largest = -1;
    const std::vector<ReplacementPart> parts = parseReplacement(replacement, largest);
    QString out;
    for (const ReplacementPart& part : parts) {
        out += part.literal;
        if (part.group < 0 || part.group >= int(groups.size()) || groups[part.group].start < 0)
            continue; // a group that took no part in the match stands for nothing
        const MatchSpan& g = groups[part.group];
        const qsizetype start = f.startOf(g.start);
        out += QStringView(line).mid(start, f.endOf(g.start + g.length) - start);
    }
    return out;
}

QString TextSearch::replaceIn(const QString& line) const {
    if (!isValid() || findText.isEmpty() || line.isEmpty())
        return line;
    if (!options.widthInsensitive && !options.regularExpression)
        return replaceAll(line, findText, replacement, options.ignoreCase);
    const Folded f = fold(line);
    QString out;
    qsizetype copied = 0; // in line
    qsizetype from = 0;   // in f.text
    MatchSpan span;
    std::vector<MatchSpan> groups;
    bool any = false;
    while (from <= f.text.size() && nextMatch(f, from, span, groups)) {
        const qsizetype end = span.start + span.length;
        const qsizetype lineStart = f.startOf(span.start);
        out += QStringView(line).mid(copied, lineStart - copied);
        out += options.regularExpression ? expandReplacement(line, f, groups) : replacement;
        copied = f.endOf(end);
        any = true;
        from = span.length > 0 ? end : end + 1; // an empty match: the next one starts further on
    }
    if (!any)
        return line;
    out += QStringView(line).mid(copied);
    return out;
}

int countMatchingLines(const QStringList& lines, const TextSearch& search) {
    int n = 0;
    for (const QString& line : lines)
        n += search.matches(line) ? 1 : 0;
    return n;
}

LineStep replaceStep(const TextSearch& search, const Pump& pump) {
    const SearchOptions& o = search.searchOptions();
    if (!o.widthInsensitive && !o.regularExpression)
        return replaceStep(search.find(), search.replacementText(), o.ignoreCase, pump);
    return [search, pump](QString& line) {
        line = search.replaceIn(line);
        return pump();
    };
}

} // namespace xform
