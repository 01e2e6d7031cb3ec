// The width mapping: every character that has a full-width or half-width form, converted at once.
#pragma once

#include <QString>

namespace xform {

// Replaces s by its full-width form: printable ASCII U+0021–U+007E to U+FF01–U+FF5E, the space to
// U+3000, half-width katakana and punctuation U+FF61–U+FF9F to their full-width letters (a letter
// followed by U+FF9E or U+FF9F becomes the one voiced or semi-voiced letter where one exists; a lone
// sound mark becomes U+309B or U+309C), and ¢ £ ¬ ¯ ¦ ¥ ₩ to U+FFE0–U+FFE6. Everything else, lone
// surrogates included, is kept. Never fails.
void ToZenkaku(QString& s);

// The inverse: full-width forms to half width, voiced and semi-voiced letters split into the letter
// and U+FF9E or U+FF9F (the combining marks U+3099 and U+309A become U+FF9E and U+FF9F as well).
// Full-width letters without a half-width form (ヮ ヰ ヱ ヵ ヶ, hiragana, kanji) are kept. Never fails.
void ToHankaku(QString& s);

// ToHankaku of one unit: writes its one or two half-width units to out and returns how many. ToHankaku
// maps each unit on its own, so a text's half-width form is its units' forms one after another.
qsizetype ToHankakuUnit(char16_t c, char16_t* out);

// Whether ToZenkaku joins the half-width letter and the sound mark U+FF9E or U+FF9F that follows it
// into one voiced or semi-voiced letter.
bool joinsSoundMark(char16_t letter, char16_t mark);

} // namespace xform
