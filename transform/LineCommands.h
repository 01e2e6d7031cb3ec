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

// One line's work in a command's loop: may change the line, and answers whether the command goes on
// (false once "中止" was clicked).
using LineStep = std::function<bool(QString&)>;

// step on each line from the first, until a step answers false; the remaining lines stay as they are.
QStringList processLines(QStringList lines, const LineStep& step);

// How processText writes the breaks of its result.
enum class Breaks {
    EveryLine, // every line followed by "\n", as xform::joinLines writes a line list back
    AsGiven,   // each line followed by the break that followed it in the text, and none after a last
               // line that had none: a text whose lines the step leaves alone comes back unchanged
};

// The same over an editor text, without making a list of it: each line (as xform::splitLines splits)
// is handed to step as a string that refers to text's buffer until it is changed. Returns the editor
// text of the resulting lines with their breaks as breaks says; after a stop the remaining lines are
// copied as they are.
QString processText(const QString& text, const LineStep& step, Breaks breaks = Breaks::EveryLine);

// step on each line of text (as xform::splitLines splits) from the first, until a step answers false;
// done is told each line that went through step, as it was and as step left it. Nothing else is built.
using LineDone = std::function<void(QStringView before, const QString& after)>;
void stepLines(const QString& text, const LineStep& step, const LineDone& done);

// convert, then pump: the step of the width, parenthesis and table commands.
LineStep convertStep(LineConversion convert, const Pump& pump);

// processLines with convertStep.
QStringList convertLines(QStringList lines, LineConversion convert, const Pump& pump);

// "(" to "（" and ")" to "）", exact, every occurrence.
void fullWidthParens(QString& line);

// The find-and-replace rule: scan line from the left; where find occurs, append replacement and go on
// after that occurrence; so occurrences never overlap and replacement text is never searched again.
// With ignoreCase, letters compare through the system locale's upper-case mapping (QLocale::toUpper).
// An empty find leaves the line as it is.
QString replaceAll(const QString& line, const QString& find, const QString& replacement, bool ignoreCase);

// replaceAll, then pump.
LineStep replaceStep(const QString& find, const QString& replacement, bool ignoreCase, const Pump& pump);

// processLines with replaceStep.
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
