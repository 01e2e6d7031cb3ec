// Serves a drawing over D-Bus under "Gcad.Application._23" (cadhost and the test server).
#pragma once

#include "cad/Serving.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace cad::dbus {

// Serves model on connection: /Gcad/Application (Gcad.Application, Gcad.Scripting), the open document
// /Gcad/Drawings/<n> (n = the model's document number), its SelectionSets collection and sets, and
// its Entities/<handle>; calls on paths of an earlier document fail as Gcad.Error.OtherDrawing. Calls run on
// the thread of this object, which must be the model's thread. PickOnScreen replies when the model's pick
// finishes, without blocking the event loop meanwhile. The undo groups a client leaves open are closed
// when it leaves the bus.
class DbusServer : public QObject {
    Q_OBJECT
public:
    // host may be nullptr: Open, Save and SaveAs then answer with an error ("not supported").
    DbusServer(cad::ServedDrawing& model, QDBusConnection connection, cad::ScriptingHost* host = nullptr,
               QObject* parent = nullptr);
    ~DbusServer() override;

    // Registers the objects and asks for the service name (serviceName defaults to kServiceName).
    // Returns true when the name was free and is now served. Returns false when another process holds
    // it: this server then waits in the bus's queue and takes the name over when that one releases it
    // (nameAcquired). Throws CadError with the bus's reason when the objects or the request fail.
    bool start(const QString& serviceName = QString());
    // Whether this server holds the service name.
    bool serving() const;
    // Which methods of the contract are served, by interface and method name: all by default. The others
    // are answered as unknown methods, as a CAD that lacks them answers.
    using MethodFilter = std::function<bool(const QString& interface, const QString& method)>;
    void offerOnly(const MethodFilter& offered);
    // Called before each call of the contract is served, with its interface and method. A host whose
    // drawing lives elsewhere (a plugin inside another CAD) brings its model up to date here; a CadError
    // thrown here becomes the call's error reply.
    void setCallHook(std::function<void(const QString& interface, const QString& method)> hook);
    // Tells every listener that the user activated the entity of handle in the open drawing (the signal
    // Gcad.Application.ObjectActivated); nothing while this server does not hold the name.
    void objectActivated(const QString& handle);
    // Releases the name (or leaves the queue for it) and unregisters the objects; also done by the
    // destructor.
    void stop();

signals:
    // The service name became this server's (at start, or later from the queue).
    void nameAcquired();
    // The name is no longer this server's (another process was let replace it).
    void nameLost();

public:
    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace cad::dbus
