// Character-class conversions between full and half width by fixed tables: katakana, digits, numerals,
// Latin letters and symbols, one class at a time.
#pragma once

#include <QString>

namespace xform {

// Entry i of a full-width table pairs with entry i of its half-width partner. Every entry is one UTF-16
// unit, except the first 26 of HanKata (a letter followed by the half-width voiced or semi-voiced mark).
inline constexpr int KataCount = 84;
inline constexpr int NumCount = 10;
inline constexpr int ValCount = 14;
inline constexpr int AlphaCount = 52;
inline constexpr int KigoCount = 33;
extern const char16_t* const ZenKata[KataCount];
extern const char16_t* const HanKata[KataCount];
extern const char16_t* const ZenNum[NumCount];
extern const char16_t* const HanNum[NumCount];
extern const char16_t* const ZenVal[ValCount];
extern const char16_t* const HanVal[ValCount];
extern const char16_t* const ZenAlpha[AlphaCount];
extern const char16_t* const HanAlpha[AlphaCount];
extern const char16_t* const ZenKigo[KigoCount];
extern const char16_t* const HanKigo[KigoCount];

// Each conversion rewrites s in place. The result is exactly that of replacing every occurrence of
// from[i] by to[i] (left to right, without overlap, replaced text not searched again) for i in table
// order, but it is computed in one pass over s. Characters outside the class are kept as they are;
// any UTF-16 (lone surrogates included) is accepted.
void HanKataToZen(QString& s);
void ZenKataToHan(QString& s);
void HanNumToZen(QString& s);
void ZenNumToHan(QString& s);
void HanValToZen(QString& s);
void ZenValToHan(QString& s);
void HanAlphaToZen(QString& s);
void ZenAlphaToHan(QString& s);
void HanKigoToZen(QString& s);
void ZenKigoToHan(QString& s);

} // namespace xform
