// The loops of the text commands, free of widgets: each works on a list of lines, lets the caller's
// pump run after each line and stops when the pump says so.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace xform {

// Called after each processed line: lets pending window messages run and answers whether the command
// may go on (false once "中止" was clicked).
using Pump = std::function<bool()>;
// An in-place conversion of one line (ToZenkaku, HanKataToZen, ...).
using LineConversion = void (*)(QString&);

// The lines of an editor text (as text::splitLines) without copying them: each line refers to text's
// buffer until it is changed. The caller keeps text (or a copy of it) alive while the lines are in use.
QStringList linesReferring(const QString& text);

// Applies convert to each line from the first, calling pump after each; after a stop the remaining
// lines are returned unchanged.
QStringList convertLines(QStringList lines, LineConversion convert, const Pump& pump);

// "(" to "（" and ")" to "）", exact, every occurrence.
void fullWidthParens(QString& line);

// The find-and-replace rule: scan line from the left; where find occurs, append replacement and go on
// after that occurrence; so occurrences never overlap and replacement text is never searched again.
// With ignoreCase, letters compare through the system locale's upper-case mapping (QLocale::toUpper).
// An empty find leaves the line as it is.
QString replaceAll(const QString& line, const QString& find, const QString& replacement, bool ignoreCase);

// replaceAll on each line, with the pump and stop of convertLines.
QStringList replaceLines(QStringList lines, const QString& find, const QString& replacement, bool ignoreCase,
                         const Pump& pump);

// The lines of a selected text ("\n", "\r\n" or "\r" breaks; a break at the very end starts no further
// line).
QStringList selectionLines(const QString& selected);

// The text that replaces a selection after its lines were processed: the lines joined by "\n", with a
// final "\n" when the selection ended with a break, then the blanks (codes up to 32) at the two ends
// removed except the line breaks themselves. So the editor keeps its number of lines: no line is
// joined to its neighbour and none is added, whatever the selection's ends hold.
QString selectionResult(const QString& selected, const QStringList& processed);

} // namespace xform
