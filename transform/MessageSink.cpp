// The real message boxes, centred on the primary screen, and the switch to a test's sink.
#include "transform/MessageSink.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace xform {
namespace {

// Sizes the box before reading its frame so the centring uses its real size; with no primary
// screen it stays where Qt puts it, and exec blocks until the box is closed.
void showCentred(QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = box.frameGeometry();
        frame.moveCenter(screen->geometry().center());
        box.move(frame.topLeft());
    }
    box.exec();
}

class BoxSink : public MessageSink {
public:
    void information(const QString& text) override { showCentred(QMessageBox::Information, text); }
    void critical(const QString& text) override { showCentred(QMessageBox::Critical, text); }
};

// The default sink lives for the whole program, so current always points at a live sink once
// setMessageSink falls back to it.
BoxSink realBoxes;
MessageSink* current = &realBoxes;

} // namespace

MessageSink& messages() {
    return *current;
}

void setMessageSink(MessageSink* sink) {
    // A null sink restores the real boxes.
    current = sink ? sink : &realBoxes;
}

} // namespace xform
