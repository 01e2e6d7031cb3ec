// What client and server agree on beyond the contract XML: object paths, error names and points.
#pragma once

#include "cad/Cad.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QString>

namespace cad::dbus::wire {

inline const QString kApplicationPath = QStringLiteral("/Gcad/Application");
inline const QString kDrawingPath = QStringLiteral("/Gcad/Drawings/1");
inline const QString kSelectionSetsPath = QStringLiteral("/Gcad/Drawings/1/SelectionSets");
inline const QString kErrorPrefix = QStringLiteral("Gcad.Error.");

inline QString selectionSetPath(int id) {
    return kSelectionSetsPath + QLatin1Char('/') + QString::number(id);
}
inline QString entityPath(const QString& handle) {
    return kDrawingPath + QStringLiteral("/Entities/") + handle;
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

} // namespace cad::dbus::wire
