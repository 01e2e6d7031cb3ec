// What client and server agree on beyond the contract XML: object paths, error names and points.
#pragma once

#include "cad/Cad.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QList>
#include <QMetaType>
#include <QString>

namespace cad::dbus::wire {

inline const QString kApplicationPath = QStringLiteral("/Gcad/Application");
inline const QString kDrawingsPath = QStringLiteral("/Gcad/Drawings");
inline const QString kErrorPrefix = QStringLiteral("Gcad.Error.");

// Each opened document has a path of its own, /Gcad/Drawings/<n>; its objects lie below it.
inline QString drawingPath(int document) {
    return kDrawingsPath + QLatin1Char('/') + QString::number(document);
}
inline QString selectionSetsPath(const QString& drawing) {
    return drawing + QStringLiteral("/SelectionSets");
}
inline QString selectionSetPath(const QString& drawing, int id) {
    return selectionSetsPath(drawing) + QLatin1Char('/') + QString::number(id);
}
inline QString entityPath(const QString& drawing, const QString& handle) {
    return drawing + QStringLiteral("/Entities/") + handle;
}

// Handles travel inside object paths, whose elements allow only [A-Za-z0-9_].
inline bool isPathElement(const QString& s) {
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!(c.isDigit() || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'))
            return false;
    return true;
}

inline QList<double> toWire(const Point& p) {
    return {p[0], p[1], p[2]};
}
// Throws CadError unless the list holds exactly three doubles.
inline Point fromWire(const QList<double>& list) {
    if (list.size() != 3)
        throw CadError(QStringLiteral("A point must hold exactly three numbers, not %1.").arg(list.size()),
                       QStringLiteral("InvalidArgs"));
    return {list[0], list[1], list[2]};
}

// One element of Gcad.Scripting.ReadItems' answer, "(sssiads)": class name, contents, handle,
// alignment, placement point, layer.
struct ItemRecord {
    QString className;
    QString contents;
    QString handle;
    int alignment = 0;
    QList<double> point;
    QString layer;
};
using ItemRecords = QList<ItemRecord>;

inline QDBusArgument& operator<<(QDBusArgument& out, const ItemRecord& r) {
    out.beginStructure();
    out << r.className << r.contents << r.handle << r.alignment << r.point << r.layer;
    out.endStructure();
    return out;
}
inline const QDBusArgument& operator>>(const QDBusArgument& in, ItemRecord& r) {
    in.beginStructure();
    in >> r.className >> r.contents >> r.handle >> r.alignment >> r.point >> r.layer;
    in.endStructure();
    return in;
}

inline ItemRecord toWire(const PickedItem& item) {
    if (!item.isText)
        return {item.className, {}, {}, 0, toWire(Point{0, 0, 0}), {}};
    return {item.className, item.contents, item.handle, item.alignment, toWire(item.point), item.layer};
}
// Throws CadError when the point does not hold three numbers.
inline PickedItem fromWire(ItemRecord&& r) {
    PickedItem item;
    item.className = std::move(r.className);
    item.isText = isTextClass(item.className);
    if (item.isText) {
        item.contents = std::move(r.contents);
        item.handle = std::move(r.handle);
        item.alignment = r.alignment;
        item.point = fromWire(r.point);
        item.layer = std::move(r.layer);
    }
    return item;
}

// The cast's verdict on a class name: throws unless it names a text.
inline void requireText(const QString& className) {
    if (!isTextClass(className))
        throw CadError(QStringLiteral("The entity is a %1, not a text.").arg(className),
                       QStringLiteral("NoInterface"));
}

// One element of Gcad.Scripting.WriteItems' items, "(sbsiad)": handle, erase, contents, the alignment
// code that places the text (-1: not placed) and the point (empty when not placed).
struct WriteRecord {
    QString handle;
    bool erase = false;
    QString contents;
    int place = -1;
    QList<double> point;
};
using WriteRecords = QList<WriteRecord>;

inline QDBusArgument& operator<<(QDBusArgument& out, const WriteRecord& r) {
    out.beginStructure();
    out << r.handle << r.erase << r.contents << r.place << r.point;
    out.endStructure();
    return out;
}
inline const QDBusArgument& operator>>(const QDBusArgument& in, WriteRecord& r) {
    in.beginStructure();
    in >> r.handle >> r.erase >> r.contents >> r.place >> r.point;
    in.endStructure();
    return in;
}

} // namespace cad::dbus::wire

Q_DECLARE_METATYPE(cad::dbus::wire::ItemRecord)
Q_DECLARE_METATYPE(cad::dbus::wire::WriteRecord)

namespace cad::dbus::wire {

// Makes the types above known to the D-Bus marshalling; call before the first call that carries them.
inline void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<ItemRecord>();
        qDBusRegisterMetaType<ItemRecords>();
        qDBusRegisterMetaType<WriteRecord>();
        qDBusRegisterMetaType<WriteRecords>();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace cad::dbus::wire
