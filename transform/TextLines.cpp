// Line-list helpers shared by the editor and every text command.
#include "transform/TextLines.h"

namespace text {

QString trimBlanks(const QString& s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b).unicode() <= 32)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 32)
        --e;
    return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

QStringList splitLines(const QString& s) {
    const char16_t* const begin = reinterpret_cast<const char16_t*>(s.constData());
    const char16_t* const end = begin + s.size();
    qsizetype breaks = 0;
    for (const char16_t* p = begin; p != end; ++p)
        breaks += (*p == u'\n' || *p == u'\r');
    QStringList out;
    out.reserve(breaks + 1);
    const char16_t* start = begin;
    for (const char16_t* p = begin; p != end; ++p) {
        if (*p == u'\r' || *p == u'\n') {
            out.emplace_back(reinterpret_cast<const QChar*>(start), p - start);
            if (*p == u'\r' && p + 1 != end && p[1] == u'\n')
                ++p;
            start = p + 1;
        }
    }
    if (start != end)
        out.emplace_back(reinterpret_cast<const QChar*>(start), end - start);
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

QString fromSelectedText(QString s) {
    s.replace(QChar::ParagraphSeparator, u'\n');
    s.replace(QChar::LineSeparator, u'\n');
    return s;
}

} // namespace text
