// What a line of a multi-line text (MTEXT) is to the editor: its visible text, and how an edited visible
// text goes back into the contents without losing the inline codes that the edit did not touch.
#pragma once

#include <QString>

namespace cad {

// The visible text of MTEXT contents: paragraph breaks (\P) become U+2029; escaped backslashes and
// braces (\\, \{, \}) their character; a stacked fraction (\S...;) its upper and lower part around "/"
// ("^" and "#" separators read as "/"); every other inline code (braces, \A \C \c \F \f \H \Q \T \W \p
// with their arguments up to ";", \L \l \O \o \K \k \N \X, \~, \U+XXXX, \M+NXXXX, %%c %%d %%p in
// either case) is left out. Anything else, the yen sign included, is text.
QString mtextVisibleText(const QString& contents);

// The contents that show visible instead of mtextVisibleText(contents): only the smallest changed span
// (the part between the common start and the common end of the old and the new visible text) is
// replaced. Codes outside the span stay as they were; codes inside it go with it, except the half of a
// pair (a brace, or the start or end of a stacked fraction) whose partner stays, which is kept after the
// new text so that the groups stay balanced (braces, stacked fractions, \L \O \K with \l \o \k); a
// stacked fraction replaced whole by text without "/" goes whole. The new text is written with
// backslashes and braces escaped and U+2029 as \P. The same visible text gives the contents back
// unchanged.
QString mtextWithVisibleText(const QString& contents, const QString& visible);

} // namespace cad
