// cadhost's window place between runs.
#include "cadhost/WindowPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>

namespace cadhost {

namespace {
const QString kGeometryKey = QStringLiteral("Window/Geometry");
} // namespace

// Centres the editor, then takes the wider strip beside it. Example: available 0,0 1920×1080 and
// editor 333 wide give editorLeft 793, editorRight 1126, leftRoom 769 and rightRoom 770, so x =
// 1150 and the size is 754×1040.
QRect firstPlace(const QRect& available, QSize editorOuter) {
    const int editorLeft = available.left() + (available.width() - editorOuter.width()) / 2;
    const int editorRight = editorLeft + editorOuter.width();
    const int leftRoom = editorLeft - available.left() - kWindowGap;
    const int rightRoom = available.right() + 1 - editorRight - kWindowGap;
    const int outerWidth = std::max(leftRoom, rightRoom);
    // On equal room the left strip wins.
    const int x = leftRoom >= rightRoom ? available.left() : editorRight + kWindowGap;
    // The max with 1 keeps a non-empty size even when the screen has no room beside the editor.
    return {x, available.top(), std::max(1, outerWidth - kFrameAllowance),
            std::max(1, available.height() - kTitleAllowance)};
}

WindowPlace::WindowPlace(QString f) : file(std::move(f)) {
    if (file.isEmpty())
        file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/cadhost/cadhost.conf");
}

void WindowPlace::restore(QWidget& window) const {
    const QSettings settings(file, QSettings::IniFormat);
    const QByteArray stored = settings.value(kGeometryKey).toByteArray();
    // Stored bytes that restoreGeometry rejects fall through to the first place, like a missing
    // key.
    if (!stored.isEmpty() && window.restoreGeometry(stored)) {
        const QRect frame = window.frameGeometry();
        // A place that meets no screen's available area (a screen since removed) is dropped for
        // the first place.
        const bool onAScreen =
            std::any_of(QGuiApplication::screens().cbegin(), QGuiApplication::screens().cend(),
                        [&](const QScreen* s) { return s->availableGeometry().intersects(frame); });
        if (onAScreen)
            return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the window keeps whatever size and place it had.
    if (!screen)
        return;
    const QRect place = firstPlace(screen->availableGeometry());
    window.resize(place.size());
    window.move(place.topLeft());
}

void WindowPlace::save(const QWidget& window) const {
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(kGeometryKey, window.saveGeometry());
    settings.sync();
}

} // namespace cadhost
