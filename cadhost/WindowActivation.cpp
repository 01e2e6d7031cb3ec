// Activation of cadhost's window on the user's behalf (X11: an EWMH message to the window manager).
#include "cadhost/WindowActivation.h"

#include <QGuiApplication>
#include <QWindow>

#ifdef CADHOST_WITH_XCB
#include <xcb/xcb.h>

#include <cstring>
#include <memory>
#endif

namespace cadhost {

void requestActivationForUser(QWindow& window) {
#ifdef CADHOST_WITH_XCB
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    static constexpr char kName[] = "_NET_ACTIVE_WINDOW";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(kName), kName), nullptr), &std::free);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!atom || !screen)
        return;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window.winId());
    event.type = atom->atom;
    event.data.data32[0] = 2; // source indication: a pager, that is, on the user's behalf
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
#else
    Q_UNUSED(window);
#endif
}

} // namespace cadhost
