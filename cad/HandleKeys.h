// Entity handles as 64-bit keys, so that a large drawing keeps no string per entity.
//
// A handle in its usual form (upper-case hexadecimal, 1 to 16 digits, no leading zero, below 2^63) is
// its own value. Any other string ("~3", "0A", "h1") is numbered in a table of its own and gets that
// number with the top bit set. Either way the handle comes back exactly as it was given.
#pragma once

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace cad {

class HandleKeys {
public:
    static constexpr quint64 kTableBit = quint64(1) << 63;

    // The value of a handle in the usual form; nullopt for any other string.
    static std::optional<quint64> valueOf(QStringView handle);

    // The handle's key, numbering it first when it is not in the usual form.
    quint64 key(const QString& handle);
    // The handle's key when it has one (always, in the usual form); nullopt for a string never numbered.
    std::optional<quint64> find(QStringView handle) const;
    // The handle of a key given by this table.
    QString handle(quint64 key) const;
    // Forgets the numbered strings.
    void clear();

private:
    std::vector<QString> others;
    QHash<QString, quint64> numbered;
};

} // namespace cad
