// Our own width mapping table, written from the Unicode half-width and full-width forms.
#include "transform/AcadCtrl2016.h"

#include <algorithm>
#include <array>

namespace xform {

namespace {

// Full-width forms of U+FF61–U+FF9F, in code order.
constexpr char16_t kHalfKanaToFull[0x3F] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
};
constexpr char16_t kHalfVoiced = 0xFF9E;
constexpr char16_t kHalfSemiVoiced = 0xFF9F;

// ¢ £ ¬ ¯ ¦ ¥ ₩, the partners of U+FFE0–U+FFE6.
constexpr char16_t kHalfSigns[7] = {0x00A2, 0x00A3, 0x00AC, 0x00AF, 0x00A6, 0x00A5, 0x20A9};

// The voiced form of a full-width letter, or 0.
char16_t voicedOf(char16_t c) {
    switch (c) {
    case 0x30A6: // ウ
        return 0x30F4;
    case 0x30EF: // ワ
        return 0x30F7;
    case 0x30F2: // ヲ
        return 0x30FA;
    default:
        break;
    }
    // カ … ト and ハ … ホ: the voiced letter follows the plain one.
    if ((c >= 0x30AB && c <= 0x30C2 && (c - 0x30AB) % 2 == 0) || c == 0x30C4 || c == 0x30C6 || c == 0x30C8)
        return c + 1;
    if (c >= 0x30CF && c <= 0x30DB && (c - 0x30CF) % 3 == 0)
        return c + 1;
    return 0;
}

// The semi-voiced form (ハ … ホ only), or 0.
char16_t semiVoicedOf(char16_t c) {
    return (c >= 0x30CF && c <= 0x30DB && (c - 0x30CF) % 3 == 0) ? c + 2 : 0;
}

// Half-width text for U+3000–U+30FF: up to two units, 0 where there is none.
struct HalfForm {
    char16_t first = 0;
    char16_t mark = 0;
};
const std::array<HalfForm, 0x100>& halfOfFullKana() {
    static const std::array<HalfForm, 0x100> table = [] {
        std::array<HalfForm, 0x100> t{};
        for (char16_t h = 0; h < 0x3F; ++h) {
            const char16_t full = kHalfKanaToFull[h];
            const char16_t half = 0xFF61 + h;
            t[full - 0x3000].first = half;
            if (char16_t v = voicedOf(full))
                t[v - 0x3000] = {half, kHalfVoiced};
            if (char16_t sv = semiVoicedOf(full))
                t[sv - 0x3000] = {half, kHalfSemiVoiced};
        }
        t[0x99] = {kHalfVoiced, 0}; // combining voiced mark
        t[0x9A] = {kHalfSemiVoiced, 0};
        return t;
    }();
    return table;
}

} // namespace

namespace {

// Runs map over s, which writes at most maxGrowth units per input unit through its output pointer and
// returns how many input units it consumed; s is replaced only when the text changed.
template <class Map> void mapInto(QString& s, qsizetype maxGrowth, Map&& map) {
    const qsizetype n = s.size();
    if (n == 0)
        return;
    QString out(n * maxGrowth, Qt::Uninitialized);
    const char16_t* const src = reinterpret_cast<const char16_t*>(s.constData());
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data());
    char16_t* dst = begin;
    for (qsizetype i = 0; i < n;)
        i += map(src, i, n, dst);
    const qsizetype written = dst - begin;
    if (written == n && std::equal(begin, dst, src))
        return;
    out.truncate(written);
    s = std::move(out);
}

} // namespace

void ToZenkaku(QString& s) {
    mapInto(s, 1, [](const char16_t* src, qsizetype i, qsizetype n, char16_t*& dst) -> qsizetype {
        const char16_t c = src[i];
        if (c == 0x20) {
            *dst++ = 0x3000;
        } else if (c >= 0x21 && c <= 0x7E) {
            *dst++ = c + 0xFEE0;
        } else if (c >= 0xFF61 && c <= 0xFF9F) {
            const char16_t full = kHalfKanaToFull[c - 0xFF61];
            const char16_t next = i + 1 < n ? src[i + 1] : 0;
            char16_t composed = 0;
            if (next == kHalfVoiced)
                composed = voicedOf(full);
            else if (next == kHalfSemiVoiced)
                composed = semiVoicedOf(full);
            *dst++ = composed != 0 ? composed : full;
            return composed != 0 ? 2 : 1;
        } else if (c < 0xA2 || (c > 0xAF && c != 0x20A9)) {
            *dst++ = c;
        } else {
            char16_t mapped = c;
            for (int k = 0; k < 7; ++k) {
                if (kHalfSigns[k] == c)
                    mapped = 0xFFE0 + k;
            }
            *dst++ = mapped;
        }
        return 1;
    });
}

qsizetype ToHankakuUnit(char16_t c, char16_t* out) {
    static const auto& kana = halfOfFullKana();
    if (c == 0x3000) {
        out[0] = 0x20;
    } else if (c >= 0xFF01 && c <= 0xFF5E) {
        out[0] = c - 0xFEE0;
    } else if (c >= 0xFFE0 && c <= 0xFFE6) {
        out[0] = kHalfSigns[c - 0xFFE0];
    } else if (c > 0x3000 && c <= 0x30FF && kana[c - 0x3000].first != 0) {
        out[0] = kana[c - 0x3000].first;
        if (kana[c - 0x3000].mark == 0)
            return 1;
        out[1] = kana[c - 0x3000].mark;
        return 2;
    } else {
        out[0] = c;
    }
    return 1;
}

bool joinsSoundMark(char16_t letter, char16_t mark) {
    if (letter < 0xFF61 || letter > 0xFF9F)
        return false;
    const char16_t full = kHalfKanaToFull[letter - 0xFF61];
    if (mark == kHalfVoiced)
        return voicedOf(full) != 0;
    if (mark == kHalfSemiVoiced)
        return semiVoicedOf(full) != 0;
    return false;
}

void ToHankaku(QString& s) {
    mapInto(s, 2, [](const char16_t* src, qsizetype i, qsizetype, char16_t*& dst) -> qsizetype {
        dst += ToHankakuUnit(src[i], dst);
        return 1;
    });
}

} // namespace xform
