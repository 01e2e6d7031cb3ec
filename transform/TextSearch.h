// The search of the find-and-replace dialog with its options: letter case, character width and regular
// expressions, for counting matching lines, stepping through matches and replacing them.
#pragma once

#include "transform/LineCommands.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace xform {

struct SearchOptions {
    // Letters compare through the system locale's upper-case mapping.
    bool ignoreCase = false;
    // Full-width and half-width forms compare equal, by the width mapping of ToHankaku: ＡＢＣ１２３
    // finds ABC123 and the reverse, ガ finds ｶﾞ; a match never ends inside a character, nor between a
    // half-width letter and the sound mark that voices it.
    bool widthInsensitive = false;
    // The search text is a regular expression (Qt's, as QRegularExpression reads it); in the replacement
    // \0 … \9 and $0 … $9 stand for the match and its groups, \\ and $$ for a backslash and a dollar sign.
    bool regularExpression = false;
};

// Where a match lies in a line.
struct MatchSpan {
    qsizetype start = 0;
    qsizetype length = 0;
};

// One search, prepared once for many lines.
class TextSearch {
public:
    TextSearch(const QString& find, const QString& replacement, SearchOptions options);

    // Empty when the search can run; else why not, for the user: an expression that does not parse, or a
    // replacement that names a group the expression lacks. An empty search text is valid and finds nothing.
    QString error() const { return problem; }
    bool isValid() const { return problem.isEmpty(); }

    // The first match in line that starts at or after from; none for an invalid or empty search.
    std::optional<MatchSpan> findIn(const QString& line, qsizetype from = 0) const;
    bool matches(const QString& line) const { return findIn(line).has_value(); }

    // Every match replaced, scanning from the left; a match never overlaps an earlier one and replaced text
    // is never searched again. The replacement is inserted as typed (with the groups filled in for an
    // expression). With every option off this is replaceAll's result.
    QString replaceIn(const QString& line) const;

    const QString& find() const { return findText; }
    const QString& replacementText() const { return replacement; }
    const SearchOptions& searchOptions() const { return options; }

private:
    struct Folded;
    // The line as the search compares it, with the way back to the line's positions.
    Folded fold(const QString& line) const;
    // The next acceptable match in folded text at or after folded position from (its folded span, and
    // the captures' folded spans for an expression).
    bool nextMatch(const Folded& f, qsizetype from, MatchSpan& span, std::vector<MatchSpan>& groups) const;
    QString expandReplacement(const QString& line, const Folded& f,
                              const std::vector<MatchSpan>& groups) const;

    QString findText;
    QString replacement;
    SearchOptions options;
    QString foldedFind;
    QRegularExpression expression;
    QString problem;
    bool plainAscii = false;
};

// How many of the lines hold a match.
int countMatchingLines(const QStringList& lines, const TextSearch& search);

// Each line through search.replaceIn, then pump: the step of a find-and-replace command with options.
LineStep replaceStep(const TextSearch& search, const Pump& pump);

} // namespace xform
