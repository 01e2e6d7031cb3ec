// Where cadhost's window stands: remembered per user between runs, and on a first start beside the
// editor's default place instead of over it.
#pragma once

#include <QRect>
#include <QString>

class QWidget;

namespace cadhost {

// The editor's window on its first start: its design size with a frame, centred on the screen.
inline constexpr QSize kEditorDefaultOuterSize{333, 280};

// The frame a window manager puts around a window, allowed for when a place is chosen before the window
// shows (the frame is known only then).
inline constexpr int kFrameAllowance = 16;
inline constexpr int kTitleAllowance = 40;
// Room left between the two windows.
inline constexpr int kWindowGap = 24;

// The window's place (frame's top left) and client size on a first start on a screen whose available
// area is available: the wider of the strips left and right of the editor's centred default place,
// the screen's height, leaving the editor's place and a gap free.
QRect firstPlace(const QRect& available, QSize editorOuter = kEditorDefaultOuterSize);

// The remembered window geometry in the user's configuration folder ($XDG_CONFIG_HOME/cadhost/
// cadhost.conf, ~/.config/cadhost/cadhost.conf without it).
class WindowPlace {
public:
    // file: where the place is kept; empty for the user's configuration folder.
    explicit WindowPlace(QString file = {});

    // Puts window where it stood when it last closed, or on a first start (or when that place lies
    // off every screen now) at firstPlace() on the primary screen. Call before the window shows.
    void restore(QWidget& window) const;
    // Remembers where window stands (place, size, maximised).
    void save(const QWidget& window) const;

    QString fileName() const { return file; }

private:
    QString file;
};

} // namespace cadhost
