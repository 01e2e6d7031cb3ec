// Bringing cadhost's own window to the front when the user asked for it in the editor.
#pragma once

class QWindow;

namespace cadhost {

// Asks the window manager to activate window as on the user's behalf. cadhost comes to the front
// only when the user clicked a command of the editor that wants the CAD in front (a pick, an
// alignment); a window manager that prevents focus stealing refuses an application's own request
// made so soon after the user's click in another window, and grants one made for the user, as a
// task bar makes it. On X11 this is the _NET_ACTIVE_WINDOW message with the source of a pager; on
// other platforms nothing beyond QWidget::activateWindow is possible.
void requestActivationForUser(QWindow& window);

} // namespace cadhost
