// The automation interface over the D-Bus session bus (client side).
#pragma once

#include "cad/Cad.h"

#include <QDBusConnection>

#include <memory>

namespace cad::dbus {

// The well-known bus name: "Gcad.Application.23" with each element that begins with a digit prefixed by "_".
inline constexpr const char* kServiceName = "Gcad.Application._23";

// A connector on the user's session bus.
std::shared_ptr<cad::Connector> makeSessionConnector();

// A connector on any bus (tests and benchmarks use private ones). IsCadRunning: true when serviceName
// (default kServiceName) has an owner; false when it has none but is activatable; CadError when it is
// neither. Nothing is ever started. Calls go to the process that owned the name when GetApplication was
// called; each error reply, a lost connection included, throws CadError.
std::shared_ptr<cad::Connector> makeConnector(const QDBusConnection& bus,
                                              const QString& serviceName = QString());

} // namespace cad::dbus
