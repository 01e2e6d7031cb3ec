// Runs cad_test_server on the test's private session bus with a drawing written for the test.
#pragma once

#include "tests/support/ChildProcess.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace cadtest {

class TestServerProcess {
public:
    // fixture: the drawing in the fixture format (see tests/support/Fixture.h).
    // contractOnly: the server answers only the automation interface's calls and Gcad.Scripting's
    // Open, Save, SaveAs, QueuePick and QueueCancel, not the batched calls ReadItems and WriteItems.
    // options: further options of cad_test_server, such as {"--slow-pick", "1500"}.
    explicit TestServerProcess(const QString& fixture, bool contractOnly = false,
                               const QStringList& options = {}) {
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        path = dir.filePath(QStringLiteral("drawing.txt"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(fixture.toUtf8()) < 0)
            throw std::runtime_error("cannot write the fixture");
        f.close();
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args = options;
        args << path;
        if (contractOnly)
            args.prepend(QStringLiteral("--contract-only"));
        testsupport::endWithParent(process);
        process.start(QStringLiteral(CAD_TEST_SERVER), args);
        if (!process.waitForReadyRead(10000) || !process.readAll().startsWith("ready"))
            throw std::runtime_error("cad_test_server did not start");
    }
    ~TestServerProcess() { kill(); }

    void kill() {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(5000);
        // The bus notices the lost connection on its own time: wait until the name is free.
        for (int i = 0; i < 200; ++i) {
            if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    QStringLiteral("Gcad.Application._23")))
                break;
            QThread::msleep(10);
        }
    }
    QString fixturePath() const { return path; }
    qint64 processId() const { return process.processId(); }
    QString filePath(const QString& name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
    QString path;
    QProcess process;
};

// The name of a test run on one kind of server (the parameter is contractOnly).
inline std::string serverKindName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "ContractOnly" : "Batched";
}

// A call of the test server's scripting interface on the session bus.
inline QDBusMessage scripting(const char* method, const QVariantList& args = {}) {
    auto m = QDBusMessage::createMethodCall(QStringLiteral("Gcad.Application._23"),
                                            QStringLiteral("/Gcad/Application"),
                                            QStringLiteral("Gcad.Scripting"), QLatin1String(method));
    m.setArguments(args);
    return QDBusConnection::sessionBus().call(m);
}

} // namespace cadtest
