// Line-list helpers shared by the editor and every text command.
#pragma once

#include <QString>
#include <QStringList>

namespace text {

// Removes every character whose code is 32 or less from both ends (U+3000 is text and stays).
QString trimBlanks(const QString& s);
inline bool isBlank(const QString& s) {
    return trimBlanks(s).isEmpty();
}

// Splits at CR LF, CR or LF; a break at the very end starts no further line; empty text has no line.
QStringList splitLines(const QString& s);

// The editor's text for a line list: every line followed by a line break ("\n"), as a memo's line
// list is written back.
QString joinLines(const QStringList& lines);

// Converts QTextCursor's paragraph separators (U+2029) to "\n".
QString fromSelectedText(QString s);

} // namespace text
