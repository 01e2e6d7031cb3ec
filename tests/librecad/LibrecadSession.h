// LibreCAD with the plugin on the test's bus and X display, started on a drawing made with ezdxf, and the
// helpers the LibreCAD tests share: the scripting interface, ezdxf's reading of a saved file, and xdotool.
#pragma once

#include "cad/dbus/DbusCad.h"
#include "tests/support/LibrecadHome.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPointF>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>

namespace lctest {

inline const QString kService = QString::fromLatin1(cad::dbus::kServiceName);

inline QString python() {
    const QString p = qEnvironmentVariable("ZELTO_PYTHON");
    return p.isEmpty() ? QStringLiteral("/usr/bin/python3") : p;
}

inline bool nameOwned() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value();
}

inline QDBusMessage scripting(const QString& method, const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, QStringLiteral("/Gcad/Application"),
                                                    QStringLiteral("Gcad.Scripting"), method);
    m.setArguments(args);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 30000);
}

// ezdxf's view of the texts of a file: contents → placement point (the insertion point of these
// left-aligned texts).
inline QMap<QString, QPointF> textsOf(const QString& path) {
    QProcess p;
    p.start(python(), {QStringLiteral(CHECK_SCRIPT), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "ezdxf could not read " << path.toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return {};
    }
    QMap<QString, QPointF> out;
    const QJsonObject texts =
        QJsonDocument::fromJson(p.readAllStandardOutput())[QStringLiteral("texts")].toObject();
    for (const QJsonValue& t : texts) {
        const QJsonArray at = t[QStringLiteral("insert")].toArray();
        out.insert(t[QStringLiteral("text")].toString(), QPointF(at[0].toDouble(), at[1].toDouble()));
    }
    return out;
}

// The texts of the drawing make_drawing.py writes, top to bottom.
// The contents of the multi-line texts of a drawing, as ezdxf reads them.
inline QStringList mtextsOf(const QString& path) {
    QProcess p;
    p.start(python(), {QStringLiteral(CHECK_SCRIPT), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {QStringLiteral("<unreadable>")};
    QStringList out;
    const QJsonObject others =
        QJsonDocument::fromJson(p.readAllStandardOutput())[QStringLiteral("others")].toObject();
    for (const QJsonValue& o : others)
        if (o[QStringLiteral("contents")].isString())
            out << o[QStringLiteral("contents")].toString();
    return out;
}

inline QStringList drawingTexts() {
    return {QStringLiteral("P-001 BOLT M12"), QStringLiteral("P-002 NUT M12"),
            QStringLiteral("P-003 WASHER 12"), QStringLiteral("P-004 BRACKET A")};
}

inline bool xdotool(const QStringList& args) {
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// A visible window whose title bears name (its id in decimal), or empty.
inline QString windowNamed(const QString& name) {
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name});
    if (!search.waitForFinished(5000) || search.exitCode() != 0)
        return {};
    return QString::fromLatin1(search.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
}

// Every handle LibreCAD can have given a small drawing's entities: the interface has no call that lists
// a drawing, and a pick skips handles that no entity bears.
inline QStringList everyHandle() {
    QStringList out;
    for (int id = 0; id < 4096; ++id)
        out << QString::number(id, 16).toUpper();
    return out;
}

// Starts LibreCAD on parts.dxf (make_drawing.py) in a home of its own before each test and ends it after.
class LibrecadTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        drawing = dir.filePath(QStringLiteral("parts.dxf"));
        QStringList make{QStringLiteral(MAKE_DRAWING_SCRIPT), drawing};
        if (textCount > 0)
            make << QString::number(textCount);
        ASSERT_EQ(QProcess::execute(python(), make), 0);
        librecadLog = dir.filePath(QStringLiteral("librecad.log"));
        const QDir home(dir.filePath(QStringLiteral("home")));
        ASSERT_EQ(lchome::prepare(home, QStringLiteral(PLUGIN_FILE)), QString());
        librecad.setProcessEnvironment(lchome::environment(home));
        librecad.setProcessChannelMode(QProcess::MergedChannels);
        librecad.setStandardOutputFile(librecadLog);
        librecad.start(QStringLiteral("librecad"), {drawing});
        ASSERT_TRUE(librecad.waitForStarted(20000));
        for (int i = 0; i < 600 && !nameOwned(); ++i)
            QThread::msleep(50);
        ASSERT_TRUE(nameOwned()) << "the plugin did not claim " << kService.toStdString();
        // The plugin serves from LibreCAD's start; the drawing is there once its window bears its name.
        for (int i = 0; i < 300 && window.isEmpty(); ++i) {
            window = windowNamed(QStringLiteral("parts.dxf"));
            QThread::msleep(100);
        }
        ASSERT_FALSE(window.isEmpty()) << "LibreCAD did not show the drawing";
    }
    void TearDown() override {
        stopLibrecad();
        if (HasFailure()) {
            QFile log(librecadLog);
            if (log.open(QIODevice::ReadOnly))
                std::cerr << "LibreCAD said:\n" << log.readAll().toStdString();
        }
    }

    void stopLibrecad() {
        librecad.kill();
        librecad.waitForFinished(5000);
        for (int i = 0; i < 100 && nameOwned(); ++i)
            QThread::msleep(50);
    }

    // LibreCAD's window over the whole screen, the pointer over it (there is no window manager: keys go
    // where the pointer is), and the drawing zoomed to fill its view (View ▸ Auto Zoom).
    void showWholeDrawing() {
        ASSERT_TRUE(
            xdotool({QStringLiteral("windowmove"), window, QStringLiteral("0"), QStringLiteral("0"),
                     QStringLiteral("windowsize"), window, QStringLiteral("1280"), QStringLiteral("900")}));
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("450")}));
        QThread::msleep(500);
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+v")}));
        QThread::msleep(300);
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("a")}));
        QThread::msleep(500);
    }

    // Whether LibreCAD said text on its standard output within ms milliseconds.
    bool librecadSays(const QString& text, int ms) {
        for (int waited = 0; waited < ms; waited += 100) {
            QFile log(librecadLog);
            if (log.open(QIODevice::ReadOnly) && QString::fromUtf8(log.readAll()).contains(text))
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    // Set before SetUp: the drawing holds that many numbered texts ("T00000" on) instead of the four
    // part labels.
    int textCount = 0;
    QTemporaryDir dir;
    QString drawing;
    QString librecadLog;
    QString window; // LibreCAD's main window for xdotool
    QProcess librecad;
};

} // namespace lctest
