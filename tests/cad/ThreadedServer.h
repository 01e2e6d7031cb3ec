// An in-memory drawing served over the session bus from a thread of the test's own process, so that a
// test reaches the model (fault injection, call counts) while the client calls it over the bus.
#pragma once

#include "cad/dbus/DbusServer.h"
#include "tests/support/ContractOnly.h"
#include "tests/support/CountingCad.h"

#include <QDBusConnection>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>

namespace cadtest {

class ThreadedServer {
public:
    // contractOnly: the server leaves out Gcad.Scripting.ReadItems and WriteItems, as a CAD without them.
    explicit ThreadedServer(bool contractOnly) {
        context.moveToThread(&thread);
        thread.start();
        onServerThread([&] {
            auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection);
            server = std::make_unique<cad::dbus::DbusServer>(model, bus);
            if (contractOnly)
                server->offerOnly(cadtest::withoutBatchCalls);
            server->start();
        });
    }
    ~ThreadedServer() {
        onServerThread([&] {
            server.reset();
            QDBusConnection::disconnectFromBus(kConnection);
        });
        thread.quit();
        thread.wait();
    }
    ThreadedServer(const ThreadedServer&) = delete;
    ThreadedServer& operator=(const ThreadedServer&) = delete;

    // Runs f on the server's thread and waits for it; what f throws is thrown here.
    void onServerThread(const std::function<void()>& f) {
        std::exception_ptr failure;
        QMetaObject::invokeMethod(
            &context,
            [&] {
                try {
                    f();
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (failure)
            std::rethrow_exception(failure);
    }
    // Runs f with the model on the server's thread: the only way a test touches the model.
    void withModel(const std::function<void(CountedModel&)>& f) {
        onServerThread([&] { f(model); });
    }

private:
    static constexpr const char* kConnection = "threaded-test-server";
    CountedModel model;
    std::unique_ptr<cad::dbus::DbusServer> server;
    QThread thread;
    QObject context;
};

} // namespace cadtest
