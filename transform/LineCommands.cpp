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

QString processText(const QString& text, const LineStep& step) {
    QString out;
    out.reserve(text.size() + text.size() / 8 + 16);
    bool goOn = true;
    text::forEachLine(text, [&](const QChar* start, qsizetype length) {
        if (goOn) {
            QString line = QString::fromRawData(start, length);
            goOn = step(line);
            out.append(line);
        } else {
            out.append(QStringView(start, length));
        }
        out.append(u'\n');
    });
    return out;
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

} // namespace

QString replaceAll(const QString& line, const QString& find, const QString& replacement, bool ignoreCase) {
    if (find.isEmpty() || line.isEmpty())
        return line;
    if (!ignoreCase) {
        qsizetype at = line.indexOf(find);
        if (at < 0)
            return line;
        QString out;
        out.reserve(line.size());
        qsizetype from = 0;
        while (at >= 0) {
            out.append(QStringView(line).mid(from, at - from));
            out.append(replacement);
            from = at + find.size();
            at = line.indexOf(find, from);
        }
        out.append(QStringView(line).mid(from));
        return out;
    }
    const QLocale locale;
    const QString upperFind = locale.toUpper(find);
    QString upper = locale.toUpper(line);
    FoldedLine folded;
    const bool oneToOne = upper.size() == line.size();
    if (!oneToOne) {
        folded = foldPerCharacter(line, locale);
        upper = folded.upper;
    }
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
        out.append(replacement);
        copied = lineEnd;
        from = end;
        at = upper.indexOf(upperFind, from);
    }
    if (copied == 0 && out.isEmpty())
        return line;
    out.append(QStringView(line).mid(copied));
    return out;
}

LineStep replaceStep(const QString& find, const QString& replacement, bool ignoreCase, const Pump& pump) {
    return [find, replacement, ignoreCase, pump](QString& line) {
        line = replaceAll(line, find, replacement, ignoreCase);
        return pump();
    };
}

QStringList replaceLines(QStringList lines, const QString& find, const QString& replacement, bool ignoreCase,
                         const Pump& pump) {
    return processLines(std::move(lines), replaceStep(find, replacement, ignoreCase, pump));
}

QStringList selectionLines(const QString& selected) {
    return text::splitLines(selected);
}

QString selectionResult(const QString& selected, const QStringList& processed) {
    const bool endsWithBreak = !selected.isEmpty() && (selected.back() == u'\n' || selected.back() == u'\r');
    QString joined = processed.join(u'\n');
    if (endsWithBreak)
        joined += u'\n';
    auto isBreak = [](QChar c) { return c == u'\n' || c == u'\r'; };
    // [b, e): joined without its blank ends; all blank: b = e = the end, so every break comes first.
    const QStringView core = text::trimmedView(joined);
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
