// The client's ear for Gcad.Application.ObjectActivated (a slot for the bus to call).
#pragma once

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantList>

#include <functional>

namespace cad::dbus {

// Hands each ObjectActivated signal on with the identity of the drawing it names, which is what the
// client's drawing object gives as its Identity(): the sender's unique name and the drawing's path.
class ActivationReceiver : public QObject {
    Q_OBJECT
public:
    std::function<void(const QString& drawing, const QString& handle)> activated;

public slots:
    void received(const QDBusMessage& signal) {
        if (!activated || signal.signature() != QLatin1String("os"))
            return;
        const QVariantList args = signal.arguments();
        const QString drawing = qvariant_cast<QDBusObjectPath>(args[0]).path();
        activated(signal.service() + QLatin1Char(' ') + drawing, args[1].toString());
    }
};

} // namespace cad::dbus
