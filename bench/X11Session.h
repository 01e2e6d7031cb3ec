// What the benchmarks on a real X display share: an Xvfb and a bus of the run's own, drawings of many
// texts, calls into the CAD on that bus, and stopping a process started for the run.
#pragma once

#include "app/IJcad23_ZeltoUnit.h"
#include "cad/dbus/DbusCad.h"
#include "tests/support/ChildProcess.h"
#include "transform/MessageSink.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QPlainTextEdit>
#include <QPoint>
#include <QWindow>

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>

#include <memory>
#include <optional>
#include <stdexcept>

namespace benchx11 {

inline QString handleOf(int i) {
    return QString::number(0x100 + i, 16).toUpper();
}

// A DXF R2000 header, and texts in a grid of 100 columns (what zoom to extents then shows at once):
// single-line texts, or with mtext multi-line texts whose contents carry inline codes.
inline QByteArray drawingOf(int texts, bool mtext = false) {
    QByteArray out = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n9\n$DWGCODEPAGE\n3\nANSI_1252\n"
                     "9\n$HANDSEED\n5\n" +
                     handleOf(texts + 16).toLatin1() + "\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < texts; ++i) {
        const int col = i % 100, row = i / 100;
        if (mtext) {
            out += "0\nMTEXT\n5\n" + handleOf(i).toLatin1() +
                   "\n100\nAcDbEntity\n8\nTEXTS\n100\nAcDbMText\n10\n" + QByteArray::number(col * 60) +
                   "\n20\n" + QByteArray::number(-row * 4) +
                   "\n30\n0.0\n40\n2.5\n41\n50.0\n71\n1\n1\n{\\C1;line} " + QByteArray::number(i) +
                   " of the {\\H1.2x;\\fArial|b1;drawing}\n";
            continue;
        }
        out += "0\nTEXT\n5\n" + handleOf(i).toLatin1() + "\n100\nAcDbEntity\n8\nTEXTS\n100\nAcDbText\n10\n" +
               QByteArray::number(col * 60) + "\n20\n" + QByteArray::number(-row * 4) +
               "\n30\n0.0\n40\n2.5\n1\nline " + QByteArray::number(i) + " of the drawing\n100\nAcDbText\n";
    }
    return out + "0\nENDSEC\n0\nEOF\n";
}

inline void stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

// An X server and a bus of this run's own; set up before the application object exists.
class Session {
public:
    Session() {
        int display = 90;
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)) ||
               QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
            ++display;
        testsupport::endWithParent(x);
        x.start(QStringLiteral("Xvfb"),
                {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                 QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                 QStringLiteral("-noreset")});
        x.waitForStarted(10000);
        for (int i = 0; i < 500 && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)); ++i)
            QThread::msleep(10);
        if (x.state() != QProcess::Running)
            throw std::runtime_error("Xvfb did not start");
        qputenv("DISPLAY", QByteArray(":") + QByteArray::number(display));
        qputenv("QT_QPA_PLATFORM", "xcb");
        testsupport::endWithParent(bus);
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address")});
        if (!bus.waitForReadyRead(10000))
            throw std::runtime_error("dbus-daemon did not start");
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());
    }
    ~Session() {
        stop(bus);
        stop(x);
    }

private:
    QProcess x;
    QProcess bus;
};

inline QDBusMessage callHost(const QString& path, const char* interface, const char* method,
                             const QVariantList& args = {}) {
    auto m = QDBusMessage::createMethodCall(QLatin1String(cad::dbus::kServiceName), path,
                                            QLatin1String(interface), QLatin1String(method));
    m.setArguments(args);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 120000);
}

// Waits until the CAD's bus name is owned (or free) for up to tries × 10 ms; whether it is.
inline bool waitForService(bool owned, int tries = 500) {
    auto* bus = QDBusConnection::sessionBus().interface();
    const auto is = [&] { return bus->isServiceRegistered(QLatin1String(cad::dbus::kServiceName)) == owned; };
    for (int i = 0; i < tries && !is(); ++i)
        QThread::msleep(10);
    return is();
}

// The editor's main window shown on the display, with its settings in folder and its messages recorded.
struct ShownEditor {
    explicit ShownEditor(const QString& folder, std::optional<QPoint> at = std::nullopt) {
        setIniFilePathOverride(QDir(folder).filePath(QStringLiteral("zeltoedit.ini")));
        xform::setMessageSink(&sink);
        textRecs.clear();
        form = std::make_unique<TZeltoMainForm>(cad::dbus::makeSessionConnector());
        if (at)
            form->move(*at);
        form->show();
        while (!form->windowHandle() || !form->windowHandle()->isExposed())
            QCoreApplication::processEvents();
    }
    ~ShownEditor() {
        form.reset();
        textRecs.clear();
        xform::setMessageSink(nullptr);
        setIniFilePathOverride({});
    }
    ShownEditor(const ShownEditor&) = delete;
    ShownEditor& operator=(const ShownEditor&) = delete;

    // Puts count lines, every one changed for this round, into the editor with the focus, ready for
    // Ctrl+Enter.
    void changeEveryLine(int count, int round) {
        QStringList lines;
        lines.reserve(count);
        for (int i = 0; i < count; ++i)
            lines << QStringLiteral("line %1 edit %2").arg(i).arg(round);
        form->setEditorLines(lines);
        form->Memo1->setFocus();
        QCoreApplication::processEvents();
    }
    // Throws when the editor said anything.
    void requireSilence() const {
        if (!sink.informations.isEmpty() || !sink.errors.isEmpty())
            throw std::runtime_error((sink.informations + sink.errors).join('|').toStdString());
    }

    xform::RecordingSink sink;
    std::unique_ptr<TZeltoMainForm> form;
};

} // namespace benchx11
