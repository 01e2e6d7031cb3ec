// A real cadhost process on the test's private bus, and who holds the bus name.
#pragma once

#include "cad/dbus/DbusCad.h"
#include "tests/support/ChildProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

namespace hosttest {

inline const QString kService = QString::fromLatin1(cad::dbus::kServiceName);

inline bool nameOwned() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value();
}

// The process that holds the name (0 when none does).
inline qint64 ownerPid() {
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(kService);
    return pid.isValid() ? qint64(pid.value()) : 0;
}

// cadhost on the test's bus with a drawing (none for an empty path); killed (SIGKILL: unsaved changes
// and all) with this object. Its state (the recovery files) goes to stateHome, a folder of its own unless
// told.
class CadhostProcess {
public:
    explicit CadhostProcess(const QString& drawing, const QStringList& options = {},
                            const QString& stateHome = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome.isEmpty() ? ownState.path() : stateHome);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        testsupport::endWithParent(process);
        process.start(QStringLiteral(CADHOST_EXE),
                      drawing.isEmpty() ? options : options + QStringList{drawing});
        process.waitForStarted(10000);
        started = process.processId();
        for (int i = 0; i < 500 && !nameOwned() && process.state() != QProcess::NotRunning; ++i)
            QThread::msleep(20);
    }
    ~CadhostProcess() { kill(); }
    // Ends the process (once; later calls do nothing) and waits until the bus has let its name go.
    void kill() {
        if (started == 0)
            return;
        process.kill();
        process.waitForFinished(5000);
        // The bus notices the lost connection on its own time: the next test needs the name free.
        for (int i = 0; i < 1000 && ownerPid() == started; ++i)
            QThread::msleep(5);
        started = 0;
    }
    bool serving() const { return process.state() == QProcess::Running && nameOwned(); }
    qint64 pid() const { return process.processId(); }

private:
    QTemporaryDir ownState;
    QProcess process;
    qint64 started = 0; // the process's id while it may run
};

} // namespace hosttest
