// The line loops of the width, table and find-and-replace commands, and the selection write-back.
#include "transform/LineCommands.h"

#include "transform/TextLines.h"

#include <QLocale>

#include <vector>

namespace xform {

QStringList processLines(QStringList lines, const LineStep& step) {
    const qsizetype n = lines.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!step(lines[i]))
            break;
    }
    return lines;
}

QString processText(const QString& text, const LineStep& step, Breaks breaks) {
    QString out;
    out.reserve(text.size() + text.size() / 8 + 16);
    bool goOn = true;
    const QChar* const end = text.constData() + text.size();
    xform::forEachLine(text, [&](const QChar* start, qsizetype length) {
        if (goOn) {
            QString line = QString::fromRawData(start, length);
            goOn = step(line);
            out.append(line);
        } else {
            out.append(QStringView(start, length));
        }
        if (breaks == Breaks::EveryLine) {
            out.append(u'\n');
            return;
        }
        const QChar* after = start + length;
        if (after != end)
            out.append(after[0] == u'\r' && after + 1 != end && after[1] == u'\n' ? QStringView(after, 2)
                                                                                  : QStringView(after, 1));
    });
    return out;
}

void stepLines(const QString& text, const LineStep& step, const LineDone& done) {
    xform::forEachLineWhile(text, [&](const QChar* start, qsizetype length) {
        QString line = QString::fromRawData(start, length);
        const bool goOn = step(line);
        done(QStringView(start, length), line);
        return goOn;
    });
}

LineStep convertStep(LineConversion convert, const Pump& pump) {
    return [convert, pump](QString& line) {
        convert(line);
        return pump();
    };
}

QStringList convertLines(QStringList lines, LineConversion convert, const Pump& pump) {
    return processLines(std::move(lines), convertStep(convert, pump));
}

void fullWidthParens(QString& line) {
    if (line.contains(u'('))
        line.replace(u'(', QChar(0xFF08));
    if (line.contains(u')'))
        line.replace(u')', QChar(0xFF09));
}

namespace {

// The upper-case form of a line for case-blind search, with the position in the original line where
// each of its units comes from, and whether a match may start or end there. Built per code point so
// that an expanding mapping (ß to SS) still maps back to whole characters of the original.
struct FoldedLine {
    QString upper;
    std::vector<qsizetype> source; // upper[k] comes from line[source[k]]; source[upper.size()] = line.size()
    std::vector<bool> boundary;    // a match may start/end before upper[k]
};

FoldedLine foldPerCharacter(const QString& line, const QLocale& locale) {
    FoldedLine f;
    f.upper.reserve(line.size());
    for (qsizetype i = 0; i < line.size();) {
        const qsizetype len =
            (line.at(i).isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate()) ? 2 : 1;
        const QString up = locale.toUpper(line.mid(i, len));
        for (qsizetype k = 0; k < up.size(); ++k) {
            f.source.push_back(i);
            f.boundary.push_back(k == 0);
        }
        f.upper += up;
        i += len;
    }
    f.source.push_back(line.size());
    f.boundary.push_back(true);
    return f;
}

// One command's search, prepared once for all its lines.
struct Search {
    QString find;
    QString replacement;
    bool ignoreCase = false;
    QLocale locale;          // the system's, for the upper-case mapping
    QString upperFind;       // find through that mapping
    bool plainAscii = false; // the locale upper-cases ASCII as plain ASCII does (not so in Turkish)
};

Search prepareSearch(const QString& find, const QString& replacement, bool ignoreCase) {
    Search s{find, replacement, ignoreCase, QLocale(), QString(), false};
    if (ignoreCase) {
        s.upperFind = s.locale.toUpper(find);
        s.plainAscii = s.locale.toUpper(QStringLiteral("abcdefghijklmnopqrstuvwxyz")) ==
                       QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    }
    return s;
}

// The upper case of one unit where it needs no locale: ASCII (when the locale maps it plainly), the
// full-width forms, and the caseless CJK block U+3000–U+9FFF (kana, ideographs, CJK symbols); 0 for
// every other unit.
char16_t upperWithoutLocale(char16_t c, bool plainAscii) {
    if (c < 0x80)
        return plainAscii ? ((c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c) : 0;
    if (c >= 0x3000 && c <= 0x9FFF)
        return c;
    if (c >= 0xFF01 && c <= 0xFFEF)
        return (c >= 0xFF41 && c <= 0xFF5A) ? char16_t(c - 0x20) : c;
    return 0;
}

// The upper case of a line made of such units only, one unit for one; false (upper untouched) for
// any other line, which then goes through the locale.
bool upperWithoutLocale(const QString& line, bool plainAscii, QString& upper) {
    const char16_t* src = reinterpret_cast<const char16_t*>(line.constData());
    const qsizetype n = line.size();
    QString out(n, Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < n; ++i) {
        dst[i] = upperWithoutLocale(src[i], plainAscii);
        if (dst[i] == 0 && src[i] != 0)
            return false;
    }
    upper = std::move(out);
    return true;
}

QString replaceIn(const QString& line, const Search& s) {
    if (s.find.isEmpty() || line.isEmpty())
        return line;
    if (!s.ignoreCase) {
        qsizetype at = line.indexOf(s.find);
        if (at < 0)
            return line;
        QString out;
        out.reserve(line.size());
        qsizetype from = 0;
        while (at >= 0) {
            out.append(QStringView(line).mid(from, at - from));
            out.append(s.replacement);
            from = at + s.find.size();
            at = line.indexOf(s.find, from);
        }
        out.append(QStringView(line).mid(from));
        return out;
    }
    QString upper;
    FoldedLine folded;
    bool oneToOne = upperWithoutLocale(line, s.plainAscii, upper);
    if (!oneToOne) {
        upper = s.locale.toUpper(line);
        oneToOne = upper.size() == line.size();
        if (!oneToOne) {
            folded = foldPerCharacter(line, s.locale);
            upper = folded.upper;
        }
    }
    const QString& upperFind = s.upperFind;
    QString out;
    out.reserve(line.size());
    qsizetype from = 0;   // in upper
    qsizetype copied = 0; // in line
    qsizetype at = upper.indexOf(upperFind, from);
    while (at >= 0) {
        const qsizetype end = at + upperFind.size();
        if (!oneToOne && !(folded.boundary[at] && folded.boundary[end])) {
            at = upper.indexOf(upperFind, at + 1);
            continue;
        }
        const qsizetype lineAt = oneToOne ? at : folded.source[at];
        const qsizetype lineEnd = oneToOne ? end : folded.source[end];
        out.append(QStringView(line).mid(copied, lineAt - copied));
        out.append(s.replacement);
        copied = lineEnd;
        from = end;
        at = upper.indexOf(upperFind, from);
    }
    if (copied == 0 && out.isEmpty())
        return line;
    out.append(QStringView(line).mid(copied));
    return out;
}

} // namespace

QString replaceAll(const QString& line, const QString& find, const QString& replacement, bool ignoreCase) {
    return replaceIn(line, prepareSearch(find, replacement, ignoreCase));
}

LineStep replaceStep(const QString& find, const QString& replacement, bool ignoreCase, const Pump& pump) {
    return [search = prepareSearch(find, replacement, ignoreCase), pump](QString& line) {
        line = replaceIn(line, search);
        return pump();
    };
}

QStringList replaceLines(QStringList lines, const QString& find, const QString& replacement, bool ignoreCase,
                         const Pump& pump) {
    return processLines(std::move(lines), replaceStep(find, replacement, ignoreCase, pump));
}

QStringList selectionLines(const QString& selected) {
    return xform::splitLines(selected);
}

QString selectionResult(const QString& selected, const QStringList& processed) {
    const bool endsWithBreak = !selected.isEmpty() && (selected.back() == u'\n' || selected.back() == u'\r');
    QString joined = processed.join(u'\n');
    if (endsWithBreak)
        joined += u'\n';
    auto isBreak = [](QChar c) { return c == u'\n' || c == u'\r'; };
    // [b, e): joined without its blank ends; all blank: b = e = the end, so every break comes first.
    const QStringView core = xform::trimmedView(joined);
    const qsizetype b = core.isEmpty() ? joined.size() : core.data() - joined.constData();
    const qsizetype e = b + core.size();
    QString out;
    out.reserve(joined.size());
    for (qsizetype i = 0; i < b; ++i) {
        if (isBreak(joined.at(i)))
            out += u'\n';
    }
    out.append(QStringView(joined).mid(b, e - b));
    for (qsizetype i = e; i < joined.size(); ++i) {
        if (isBreak(joined.at(i)))
            out += u'\n';
    }
    return out;
}

} // namespace xform
