// The automation interface over the D-Bus session bus (client side).
#pragma once

#include "cad/Cad.h"

#include <memory>

namespace cad::dbus {

// The well-known bus name: "Gcad.Application.23" with each element that begins with a digit prefixed by "_".
inline constexpr const char* kServiceName = "Gcad.Application._23";

// A connector on the user's session bus.
std::shared_ptr<cad::Connector> makeSessionConnector();

} // namespace cad::dbus
