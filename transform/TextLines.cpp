// Line-list helpers shared by the editor and every text command.
#include "transform/TextLines.h"

#include <algorithm>

namespace xform {

QStringView trimmedView(QStringView s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

QString trimBlanks(const QString& s) {
    const QStringView t = trimmedView(s);
    return t.size() == s.size() ? s : t.toString();
}

qsizetype lineCount(const QString& s) {
    qsizetype n = 0;
    forEachLine(s, [&](const QChar*, qsizetype) { ++n; });
    return n;
}

QStringList splitLines(const QString& s) {
    QStringList out;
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

} // namespace xform
