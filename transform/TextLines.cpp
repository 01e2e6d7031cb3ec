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
    QStringList out;
    const qsizetype n = s.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s.at(i).unicode();
        if (c == u'\r' || c == u'\n') {
            out << s.mid(start, i - start);
            if (c == u'\r' && i + 1 < n && s.at(i + 1).unicode() == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        out << s.mid(start);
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
