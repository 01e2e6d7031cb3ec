// Filters for cad::dbus::DbusServer::offerOnly: the methods a CAD with less than the whole contract
// offers.
#pragma once

#include "cad/dbus/Contract.h"

#include <QString>

namespace cadtest {

// All but the batch calls of Gcad.Scripting (ReadItems, WriteItems, FindItems).
inline bool withoutBatchCalls(const QString& interface, const QString& method) {
    namespace c = cad::dbus::contract;
    return interface != QLatin1String(c::Scripting::Interface) ||
           (method != QLatin1String(c::Scripting::ReadItems) &&
            method != QLatin1String(c::Scripting::WriteItems) &&
            method != QLatin1String(c::Scripting::FindItems));
}

// A CAD that serves only the automation interface: no batch calls and no undo groups.
inline bool contractOnly(const QString& interface, const QString& method) {
    namespace c = cad::dbus::contract;
    return withoutBatchCalls(interface, method) && (interface != QLatin1String(c::Drawing::Interface) ||
                                                    (method != QLatin1String(c::Drawing::StartUndoMark) &&
                                                     method != QLatin1String(c::Drawing::EndUndoMark)));
}

} // namespace cadtest
