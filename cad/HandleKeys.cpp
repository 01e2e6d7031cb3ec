// Entity handles as 64-bit keys.
#include "cad/HandleKeys.h"

namespace cad {

std::optional<quint64> HandleKeys::valueOf(QStringView handle) {
    // A leading zero is refused so that "0A" is numbered rather than valued: handle() prints
    // values without leading zeros, and "0A" would come back as "A".
    if (handle.isEmpty() || handle.size() > 16 || (handle.size() > 1 && handle[0] == u'0'))
        return std::nullopt;
    quint64 v = 0;
    for (QChar c : handle) {
        const char16_t u = c.unicode();
        int digit;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else
            return std::nullopt;
        v = v << 4 | quint64(digit);
    }
    // Values with the top bit set would collide with table keys, so they are numbered instead.
    if (v & kTableBit)
        return std::nullopt;
    return v;
}

quint64 HandleKeys::key(const QString& handle) {
    if (const auto v = valueOf(handle))
        return *v;
    if (const auto it = numbered.constFind(handle); it != numbered.cend())
        return *it;
    // The key is the string's index in others with the top bit set: the third numbered string gets
    // kTableBit | 2.
    const quint64 k = kTableBit | quint64(others.size());
    others.push_back(handle);
    numbered.insert(handle, k);
    return k;
}

std::optional<quint64> HandleKeys::find(QStringView handle) const {
    if (const auto v = valueOf(handle))
        return v;
    if (const auto it = numbered.constFind(handle.toString()); it != numbered.cend())
        return *it;
    return std::nullopt;
}

QString HandleKeys::handle(quint64 key) const {
    // Usual-form values print back as upper-case hex, e.g. 42 as "2A".
    if (!(key & kTableBit))
        return QString::number(key, 16).toUpper();
    const quint64 i = key & ~kTableBit;
    // A table key past the end, as after clear(), gives an empty string.
    return i < others.size() ? others[i] : QString();
}

void HandleKeys::clear() {
    others.clear();
    numbered.clear();
}

} // namespace cad
