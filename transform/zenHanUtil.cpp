// The ten class tables and their one-pass conversions.
#include "transform/zenHanUtil.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <vector>

namespace xform {

// Entry i pairs with entry i of HanKata. At any position the first matching entry in table order
// wins, so reordering entries changes the result wherever two entries begin with the same unit.
const char16_t* const ZenKata[84] = {
    u"\u30F4", u"\u30AC", u"\u30AE", u"\u30B0", u"\u30B2", u"\u30B4", u"\u30B6", u"\u30B8", u"\u30BA",
    u"\u30BC", u"\u30BE", u"\u30C0", u"\u30C2", u"\u30C5", u"\u30C7", u"\u30C9", u"\u30D0", u"\u30D3",
    u"\u30D6", u"\u30D9", u"\u30DC", u"\u30D1", u"\u30D4", u"\u30D7", u"\u30DA", u"\u30DD", u"\u30F2",
    u"\u30A1", u"\u30A3", u"\u30A5", u"\u30A7", u"\u30A9", u"\u30E3", u"\u30E5", u"\u30E7", u"\u30C3",
    u"\u30FC", u"\u30A2", u"\u30A4", u"\u30A6", u"\u30A8", u"\u30AA", u"\u30AB", u"\u30AD", u"\u30AF",
    u"\u30B1", u"\u30B3", u"\u30B5", u"\u30B7", u"\u30B9", u"\u30BB", u"\u30BD", u"\u30BF", u"\u30C1",
    u"\u30C4", u"\u30C6", u"\u30C8", u"\u30CA", u"\u30CB", u"\u30CC", u"\u30CD", u"\u30CE", u"\u30CF",
    u"\u30D2", u"\u30D5", u"\u30D8", u"\u30DB", u"\u30DE", u"\u30DF", u"\u30E0", u"\u30E1", u"\u30E2",
    u"\u30E4", u"\u30E6", u"\u30E8", u"\u30E9", u"\u30EA", u"\u30EB", u"\u30EC", u"\u30ED", u"\u30EF",
    u"\u30F3", u"\u300C", u"\u300D",
};

// The 26 two-unit entries come before every one-unit entry, so HanKataToZen takes a letter
// followed by its mark as a pair before the letter alone can match; in the other order the mark
// would be left unconverted.
const char16_t* const HanKata[84] = {
    u"\uFF73\uFF9E", u"\uFF76\uFF9E", u"\uFF77\uFF9E", u"\uFF78\uFF9E", u"\uFF79\uFF9E", u"\uFF7A\uFF9E",
    u"\uFF7B\uFF9E", u"\uFF7C\uFF9E", u"\uFF7D\uFF9E", u"\uFF7E\uFF9E", u"\uFF7F\uFF9E", u"\uFF80\uFF9E",
    u"\uFF81\uFF9E", u"\uFF82\uFF9E", u"\uFF83\uFF9E", u"\uFF84\uFF9E", u"\uFF8A\uFF9E", u"\uFF8B\uFF9E",
    u"\uFF8C\uFF9E", u"\uFF8D\uFF9E", u"\uFF8E\uFF9E", u"\uFF8A\uFF9F", u"\uFF8B\uFF9F", u"\uFF8C\uFF9F",
    u"\uFF8D\uFF9F", u"\uFF8E\uFF9F", u"\uFF66",       u"\uFF67",       u"\uFF68",       u"\uFF69",
    u"\uFF6A",       u"\uFF6B",       u"\uFF6C",       u"\uFF6D",       u"\uFF6E",       u"\uFF6F",
    u"\uFF70",       u"\uFF71",       u"\uFF72",       u"\uFF73",       u"\uFF74",       u"\uFF75",
    u"\uFF76",       u"\uFF77",       u"\uFF78",       u"\uFF79",       u"\uFF7A",       u"\uFF7B",
    u"\uFF7C",       u"\uFF7D",       u"\uFF7E",       u"\uFF7F",       u"\uFF80",       u"\uFF81",
    u"\uFF82",       u"\uFF83",       u"\uFF84",       u"\uFF85",       u"\uFF86",       u"\uFF87",
    u"\uFF88",       u"\uFF89",       u"\uFF8A",       u"\uFF8B",       u"\uFF8C",       u"\uFF8D",
    u"\uFF8E",       u"\uFF8F",       u"\uFF90",       u"\uFF91",       u"\uFF92",       u"\uFF93",
    u"\uFF94",       u"\uFF95",       u"\uFF96",       u"\uFF97",       u"\uFF98",       u"\uFF99",
    u"\uFF9A",       u"\uFF9B",       u"\uFF9C",       u"\uFF9D",       u"\uFF62",       u"\uFF63",
};

const char16_t* const ZenNum[10] = {
    u"\uFF10", u"\uFF11", u"\uFF12", u"\uFF13", u"\uFF14",
    u"\uFF15", u"\uFF16", u"\uFF17", u"\uFF18", u"\uFF19",
};

const char16_t* const HanNum[10] = {
    u"\x30", u"\x31", u"\x32", u"\x33", u"\x34", u"\x35", u"\x36", u"\x37", u"\x38", u"\x39",
};

// The first ten entries are the same as ZenNum's, so the Val conversions cover the digits and four
// more units.
const char16_t* const ZenVal[14] = {
    u"\uFF10", u"\uFF11", u"\uFF12", u"\uFF13", u"\uFF14", u"\uFF15", u"\uFF16",
    u"\uFF17", u"\uFF18", u"\uFF19", u"\uFF0B", u"\uFF0D", u"\uFF0E", u"\uFF0C",
};

const char16_t* const HanVal[14] = {
    u"\x30", u"\x31", u"\x32", u"\x33", u"\x34", u"\x35", u"\x36",
    u"\x37", u"\x38", u"\x39", u"\x2B", u"\x2D", u"\x2E", u"\x2C",
};

const char16_t* const ZenAlpha[52] = {
    u"\uFF21", u"\uFF22", u"\uFF23", u"\uFF24", u"\uFF25", u"\uFF26", u"\uFF27", u"\uFF28", u"\uFF29",
    u"\uFF2A", u"\uFF2B", u"\uFF2C", u"\uFF2D", u"\uFF2E", u"\uFF2F", u"\uFF30", u"\uFF31", u"\uFF32",
    u"\uFF33", u"\uFF34", u"\uFF35", u"\uFF36", u"\uFF37", u"\uFF38", u"\uFF39", u"\uFF3A", u"\uFF41",
    u"\uFF42", u"\uFF43", u"\uFF44", u"\uFF45", u"\uFF46", u"\uFF47", u"\uFF48", u"\uFF49", u"\uFF4A",
    u"\uFF4B", u"\uFF4C", u"\uFF4D", u"\uFF4E", u"\uFF4F", u"\uFF50", u"\uFF51", u"\uFF52", u"\uFF53",
    u"\uFF54", u"\uFF55", u"\uFF56", u"\uFF57", u"\uFF58", u"\uFF59", u"\uFF5A",
};

const char16_t* const HanAlpha[52] = {
    u"\x41", u"\x42", u"\x43", u"\x44", u"\x45", u"\x46", u"\x47", u"\x48", u"\x49", u"\x4A", u"\x4B",
    u"\x4C", u"\x4D", u"\x4E", u"\x4F", u"\x50", u"\x51", u"\x52", u"\x53", u"\x54", u"\x55", u"\x56",
    u"\x57", u"\x58", u"\x59", u"\x5A", u"\x61", u"\x62", u"\x63", u"\x64", u"\x65", u"\x66", u"\x67",
    u"\x68", u"\x69", u"\x6A", u"\x6B", u"\x6C", u"\x6D", u"\x6E", u"\x6F", u"\x70", u"\x71", u"\x72",
    u"\x73", u"\x74", u"\x75", u"\x76", u"\x77", u"\x78", u"\x79", u"\x7A",
};

// Every Num, Val, Alpha and Kigo entry is a single unit on both sides, so those conversions never
// change the length of s.
const char16_t* const ZenKigo[33] = {
    u"\uFF01", u"\u201D", u"\uFF03", u"\uFF04", u"\uFF05", u"\uFF06", u"\u2019", u"\u3000", u"\uFF08",
    u"\uFF09", u"\uFF0A", u"\uFF0B", u"\uFF0C", u"\uFF0D", u"\uFF0E", u"\uFF0F", u"\uFF1A", u"\uFF1B",
    u"\uFF1C", u"\uFF1D", u"\uFF1E", u"\uFF1F", u"\uFF20", u"\uFF3B", u"\uFF3D", u"\uFF3E", u"\uFF3F",
    u"\u2018", u"\uFF5B", u"\uFF5D", u"\uFF5C", u"\uFF5E", u"\uFFE5",
};

const char16_t* const HanKigo[33] = {
    u"\x21", u"\x22", u"\x23", u"\x24", u"\x25", u"\x26", u"\x27", u"\x20", u"\x28", u"\x29", u"\x2A",
    u"\x2B", u"\x2C", u"\x2D", u"\x2E", u"\x2F", u"\x3A", u"\x3B", u"\x3C", u"\x3D", u"\x3E", u"\x3F",
    u"\x40", u"\x5B", u"\x5D", u"\x5E", u"\x5F", u"\x60", u"\x7B", u"\x7D", u"\x7C", u"\x7E", u"\x5C",
};

namespace {

// A table pair compiled for one pass: for each UTF-16 unit, the entries that begin with it, lowest
// index first. Taking the lowest-index entry that matches at a position gives the table-order
// result because no two entries of a table overlap and no output is matched by a later entry.
class TableConversion {
public:
    // Construction reads the first unit of every from string, so each entry needs at least one
    // unit. The views point into string literals, which have static storage, so the entries never
    // dangle.
    TableConversion(const char16_t* const* from, const char16_t* const* to, int n) {
        // slotOf maps a UTF-16 unit to 1 plus its index in heads, and 0 means no entry begins with
        // it. Being a quint8, it allows at most 255 distinct first units per table, well above the
        // 84 entries of the largest table.
        slotOf.fill(0);
        for (int i = 0; i < n; ++i) {
            entries.push_back({QStringView(from[i]), QStringView(to[i])});
            // maxGrowth is the longest output entry: 2 for ZenKataToHan, where one unit can become
            // two, and 1 for every other conversion.
            maxGrowth = std::max(maxGrowth, entries.back().to.size());
            const char16_t head = from[i][0];
            if (slotOf[head] == 0) {
                heads.emplace_back();
                slotOf[head] = static_cast<quint8>(heads.size());
            }
            // Indices are appended in increasing i, so each head's list is in table order, which
            // apply relies on to pick the lowest-index match.
            heads[slotOf[head] - 1].push_back(i);
        }
    }

    void apply(QString& s) const {
        const qsizetype n = s.size();
        const char16_t* const src = reinterpret_cast<const char16_t*>(s.constData());
        qsizetype first = 0;
        // Scanning for the first unit that can begin an entry lets text with nothing to convert
        // return untouched, with no allocation. Every char16_t value indexes the 65536-slot array,
        // so lone surrogates need no check.
        while (first < n && slotOf[src[first]] == 0)
            ++first;
        if (first == n)
            return;
        // The buffer is sized for the worst case so the writes below never outgrow it: n = 10,
        // first = 4 and maxGrowth = 2 give 4 + 6 * 2 = 16 units.
        QString out(first + (n - first) * maxGrowth, Qt::Uninitialized);
        char16_t* const begin = reinterpret_cast<char16_t*>(out.data());
        char16_t* dst = std::copy(src, src + first, begin);
        for (qsizetype p = first; p < n;) {
            const quint8 slot = slotOf[src[p]];
            if (slot != 0) {
                const QStringView rest(src + p, n - p);
                const Entry* hit = nullptr;
                for (int i : heads[slot - 1]) {
                    // startsWith over the remaining text means a two-unit entry cut off by the end
                    // of s does not match, and the loop moves on to a later one-unit entry with
                    // the same head.
                    if (rest.startsWith(entries[i].from)) {
                        hit = &entries[i];
                        break;
                    }
                }
                // Without a hit, control falls through to the plain copy below, exactly as for a
                // unit outside the class.
                if (hit) {
                    dst = std::copy(hit->to.utf16(), hit->to.utf16() + hit->to.size(), dst);
                    p += hit->from.size();
                    continue;
                }
            }
            *dst++ = src[p++];
        }
        // Drops the unused tail of the worst-case buffer before s takes over out's storage.
        out.truncate(dst - begin);
        s = std::move(out);
    }

private:
    struct Entry {
        QStringView from;
        QStringView to;
    };
    // Holds one byte for each possible UTF-16 unit, which is 64 KiB for each compiled conversion.
    std::array<quint8, 0x10000> slotOf;
    std::vector<std::vector<int>> heads;
    std::vector<Entry> entries;
    qsizetype maxGrowth = 1; // output units per input unit at most (every entry's from has one unit or more)
};

} // namespace

void HanKataToZen(QString& s) {
    // A function-local static compiles the tables once, on the first call, with thread-safe
    // initialisation since C++11; every later call only runs apply.
    static const TableConversion conversion(HanKata, ZenKata, KataCount);
    conversion.apply(s);
}
void ZenKataToHan(QString& s) {
    static const TableConversion conversion(ZenKata, HanKata, KataCount);
    conversion.apply(s);
}
void HanNumToZen(QString& s) {
    static const TableConversion conversion(HanNum, ZenNum, NumCount);
    conversion.apply(s);
}
void ZenNumToHan(QString& s) {
    static const TableConversion conversion(ZenNum, HanNum, NumCount);
    conversion.apply(s);
}
void HanValToZen(QString& s) {
    static const TableConversion conversion(HanVal, ZenVal, ValCount);
    conversion.apply(s);
}
void ZenValToHan(QString& s) {
    static const TableConversion conversion(ZenVal, HanVal, ValCount);
    conversion.apply(s);
}
void HanAlphaToZen(QString& s) {
    static const TableConversion conversion(HanAlpha, ZenAlpha, AlphaCount);
    conversion.apply(s);
}
void ZenAlphaToHan(QString& s) {
    static const TableConversion conversion(ZenAlpha, HanAlpha, AlphaCount);
    conversion.apply(s);
}
void HanKigoToZen(QString& s) {
    static const TableConversion conversion(HanKigo, ZenKigo, KigoCount);
    conversion.apply(s);
}
void ZenKigoToHan(QString& s) {
    static const TableConversion conversion(ZenKigo, HanKigo, KigoCount);
    conversion.apply(s);
}

} // namespace xform
