// Line-list helpers shared by the editor and every text command.
#include "transform/TextLines.h"

#include <algorithm>

namespace xform {

QStringView trimmedView(QStringView s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    // Codes up to 32 cover space, tab, CR, LF and the other control codes; an all-blank string
    // gives an empty view at its end.
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

QString trimBlanks(const QString& s) {
    const QStringView t = trimmedView(s);
    // An untrimmed string comes back as s itself rather than a new copy.
    return t.size() == s.size() ? s : t.toString();
}

qsizetype lineCount(const QString& s) {
    qsizetype n = 0;
    forEachLine(s, [&](const QChar*, qsizetype) { ++n; });
    return n;
}

QStringList splitLines(const QString& s) {
    QStringList out;
    // Counting first lets the list allocate once, at the cost of a second walk over the text.
    out.reserve(lineCount(s));
    forEachLine(s, [&](const QChar* start, qsizetype length) { out.emplace_back(start, length); });
    return out;
}

QString joinLines(const QStringList& lines) {
    qsizetype total = 0;
    for (const QString& l : lines)
        total += l.size() + 1;
    QString out;
    out.reserve(total);
    for (const QString& l : lines) {
        out += l;
        out += u'\n';
    }
    return out;
}

TextChange changedSpan(QStringView before, QStringView after) {
    const qsizetype shorter = std::min(before.size(), after.size());
    // For "abcd" to "abXd": start is 2, tail is 1, so 1 unit is removed and 1 inserted.
    const auto firstDiff = std::mismatch(before.begin(), before.begin() + shorter, after.begin());
    const qsizetype start = firstDiff.first - before.begin();
    // The common tail, not reaching back into the common head.
    const auto lastDiff =
        std::mismatch(before.rbegin(), before.rend() - start, after.rbegin(), after.rend() - start);
    const qsizetype tail = lastDiff.first - before.rbegin();
    return {start, before.size() - start - tail, after.size() - start - tail};
}

QString fromSelectedText(QString s) {
    s.replace(QChar::ParagraphSeparator, u'\n');
    return s;
}

namespace {

bool isForeignBreak(char16_t c) {
    switch (c) {
    case u'\r':
    case u'\v':
    case u'\f':
    case 0x0085:
    case 0x2028:
    case 0x2029:
    case 0xFDD0:
    case 0xFDD1:
        return true;
    default:
        return false;
    }
}

} // namespace

QString withPlainBreaks(QString s) {
    qsizetype i = 0;
    while (i < s.size() && !isForeignBreak(s.at(i).unicode()))
        ++i;
    // Text without any foreign break is returned as given, without copying.
    if (i == s.size())
        return s;
    QString out;
    out.reserve(s.size());
    out.append(QStringView(s).left(i));
    for (; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (c == u'\r' && i + 1 < s.size() && s.at(i + 1) == u'\n')
            continue; // the LF that follows makes the break
        out.append(isForeignBreak(c) ? QChar(u'\n') : QChar(c));
    }
    return out;
}

TextInsertion linesInsertion(QStringView text, std::optional<qsizetype> before, const QStringList& lines) {
    if (before) {
        qsizetype line = 0;
        // Each CR, LF or CR LF ends one line; the run goes right after the break that ends line
        // before-1, provided text follows it.
        for (qsizetype i = 0; line < *before && i < text.size(); ++i) {
            const QChar c = text[i];
            if (c != u'\r' && c != u'\n')
                continue;
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            if (++line == *before && i + 1 < text.size())
                return {i + 1, joinLines(lines)};
        }
        // before 0 on a non-empty text inserts at the very start.
        if (*before == 0 && !text.isEmpty())
            return {0, joinLines(lines)};
    }
    if (text.isEmpty())
        return {0, lines.join(u'\n')};
    const QChar last = text.back();
    if (last == u'\n' || last == u'\r')
        return {text.size(), joinLines(lines)};
    // For "a" this inserts "\n" plus the joined lines at the end, so line "a" keeps its text and
    // the text still ends without a break.
    return {text.size(), u'\n' + lines.join(u'\n')};
}

} // namespace xform
