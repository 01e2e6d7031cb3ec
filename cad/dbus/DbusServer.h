// Serves a drawing over D-Bus under "Gcad.Application._23" (cadhost and the test server).
#pragma once

#include "cad/Serving.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace cad::dbus {

// Serves model on connection: /Gcad/Application (Gcad.Application, Gcad.Scripting), /Gcad/Drawings/1,
// its SelectionSets collection and sets, and /Gcad/Drawings/1/Entities/<handle>. Calls run on the
// thread of this object, which must be the model's thread. PickOnScreen replies when the model's pick
// finishes, without blocking the event loop meanwhile.
class DbusServer : public QObject {
    Q_OBJECT
public:
    // host may be nullptr: Open, Save and SaveAs then answer with an error ("not supported").
    DbusServer(cad::ServedDrawing& model, QDBusConnection connection, cad::ScriptingHost* host = nullptr,
               QObject* parent = nullptr);
    ~DbusServer() override;

    // Registers the objects and claims the service name (serviceName defaults to kServiceName).
    // Throws CadError with the bus's reason when either fails (for instance the name is taken).
    void start(const QString& serviceName = QString());
    // Whether Gcad.Scripting.ReadItems is served (on by default). Off, the server answers it as a CAD
    // that serves only the automation interface does: as an unknown method.
    void setBatchReads(bool on);
    // Called before each call of the contract is served, with its interface and method. A host whose
    // drawing lives elsewhere (a plugin inside another CAD) brings its model up to date here; a CadError
    // thrown here becomes the call's error reply.
    void setCallHook(std::function<void(const QString& interface, const QString& method)> hook);
    // Releases the name and unregisters the objects; also done by the destructor.
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace cad::dbus
