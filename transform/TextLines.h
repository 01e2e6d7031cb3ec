// Line-list helpers shared by the editor and every text command.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace xform {

// Removes every character whose code is 32 or less from both ends (U+3000 is text and stays).
QStringView trimmedView(QStringView s);
QString trimBlanks(const QString& s);
inline bool isBlank(QStringView s) {
    return trimmedView(s).isEmpty();
}

// Splits at CR LF, CR or LF; a break at the very end starts no further line; empty text has no line.
QStringList splitLines(const QString& s);

// The number of lines splitLines gives.
qsizetype lineCount(const QString& s);

// Calls line(start, length) for each line of s, as splitLines splits, while it answers true; start points
// into s.
template <class F> void forEachLineWhile(const QString& s, F&& line) {
    const QChar* const end = s.constData() + s.size();
    const QChar* start = s.constData();
    for (const QChar* p = start; p != end; ++p) {
        if (*p == u'\r' || *p == u'\n') {
            if (!line(start, p - start))
                return;
            if (*p == u'\r' && p + 1 != end && p[1] == u'\n')
                ++p;
            start = p + 1;
        }
    }
    if (start != end)
        line(start, end - start);
}

// Calls line(start, length) for each line of s, as splitLines splits; start points into s.
template <class F> void forEachLine(const QString& s, F&& line) {
    forEachLineWhile(s, [&line](const QChar* start, qsizetype length) {
        line(start, length);
        return true;
    });
}

// The editor's text for a line list: every line followed by a line break ("\n"), as a memo's line
// list is written back.
QString joinLines(const QStringList& lines);

// Where after differs from before: the two agree on their first `start` units and on the units after
// start + removed in before and after start + inserted in after. Both counts are 0 for equal texts.
struct TextChange {
    qsizetype start = 0;
    qsizetype removed = 0;
    qsizetype inserted = 0;
};
TextChange changedSpan(QStringView before, QStringView after);

// Converts the block breaks of an editor's raw or selected text (U+2029) to "\n". Every other character
// stays as it is: a no-break space or a line separator inside a line belongs to that line's text.
QString fromSelectedText(QString s);

// Text from outside the editor (pasted, dropped, put in by an input method) with every line break in it
// made the editor's own "\n": CR LF, a lone CR, VT, FF, U+0085, U+2028, U+2029 and the text document's
// frame marks U+FDD0 and U+FDD1. So each of them starts a new editor line, and no line holds a break.
QString withPlainBreaks(QString s);

// Where and what to insert into an editor text so that lines stand before its line `before` (as
// splitLines counts), or after its last line when before is not given or lies past it. The text keeps
// its lines and its final break: a run that is appended to a text without a final break comes after a
// break of its own and ends without one.
struct TextInsertion {
    qsizetype position = 0;
    QString text;
};
TextInsertion linesInsertion(QStringView text, std::optional<qsizetype> before, const QStringList& lines);

} // namespace xform
