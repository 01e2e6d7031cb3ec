// The automation interface over the D-Bus session bus (client side).
#include "cad/dbus/DbusCad.h"

namespace cad::dbus {

std::shared_ptr<cad::Connector> makeSessionConnector() {
    return nullptr;
}

} // namespace cad::dbus
