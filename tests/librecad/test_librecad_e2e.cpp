// LibreCAD with the plugin and the editor's main window side by side, on the test's bus and X display:
// the editing round on texts picked by a script (write-back with changed, blanked and extra lines, then
// alignment), a save by LibreCAD read back by ezdxf, and a pick of the same texts by their handles after.
#include "app/IJcad23_ZeltoUnit.h"
#include "cad/dbus/DbusCad.h"
#include "tests/support/EditorFixture.h"
#include "transform/MessageSink.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString kService = QString::fromLatin1(cad::dbus::kServiceName);

QString python() {
    const QString p = qEnvironmentVariable("ZELTO_PYTHON");
    return p.isEmpty() ? QStringLiteral("/usr/bin/python3") : p;
}

bool nameOwned() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value();
}

QDBusMessage scripting(const QString& method, const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, QStringLiteral("/Gcad/Application"),
                                                    QStringLiteral("Gcad.Scripting"), method);
    m.setArguments(args);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 30000);
}

// ezdxf's view of the texts of a file: contents → placement point (the insertion point of these
// left-aligned texts).
QMap<QString, QPointF> textsOf(const QString& path) {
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

class WithLibrecad : public testing::Test, protected apptest::EditorFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        drawing = dir.filePath(QStringLiteral("parts.dxf"));
        ASSERT_EQ(QProcess::execute(python(), {QStringLiteral(MAKE_DRAWING_SCRIPT), drawing}), 0);
        // A home of LibreCAD's own: the plugin in its plugin folder and no first-start dialog.
        const QDir home(dir.filePath(QStringLiteral("home")));
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral(".librecad/plugins"))));
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral(".config/LibreCAD"))));
        ASSERT_TRUE(QFile::copy(QStringLiteral(PLUGIN_FILE),
                                home.filePath(QStringLiteral(".librecad/plugins/"
                                                             "libzeltoedit_librecad.so"))));
        QFile conf(home.filePath(QStringLiteral(".config/LibreCAD/LibreCAD.conf")));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[Startup]\nFirstLoad=0\nShowSplash=0\n");
        conf.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        librecad.setProcessEnvironment(env);
        librecad.setProcessChannelMode(QProcess::ForwardedChannels);
        librecad.start(QStringLiteral("librecad"), {drawing});
        ASSERT_TRUE(librecad.waitForStarted(20000));
        for (int i = 0; i < 300 && !nameOwned(); ++i)
            QThread::msleep(50);
        ASSERT_TRUE(nameOwned()) << "the plugin did not claim " << kService.toStdString();
        // The plugin serves from LibreCAD's start; the drawing is there once its window bears its name.
        const auto drawingShown = [] {
            QProcess search;
            search.start(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QStringLiteral("parts.dxf")});
            return search.waitForFinished(5000) && search.exitCode() == 0;
        };
        for (int i = 0; i < 100 && !drawingShown(); ++i)
            QThread::msleep(100);
        ASSERT_TRUE(drawingShown()) << "LibreCAD did not show the drawing";
        openEditor(dir.path(), cad::dbus::makeSessionConnector());
    }
    void TearDown() override {
        closeEditor();
        librecad.kill();
        librecad.waitForFinished(5000);
    }

    // Every handle LibreCAD can have given this small drawing's entities: the interface has no call that
    // lists a drawing, and a pick skips handles that no entity bears.
    static QStringList everyHandle() {
        QStringList out;
        for (int id = 0; id < 4096; ++id)
            out << QString::number(id, 16).toUpper();
        return out;
    }

    QTemporaryDir dir;
    QString drawing;
    QProcess librecad;
};

TEST_F(WithLibrecad, EditAlignSaveAndPickTheSameTextsAgain) {
    const QString p1 = QStringLiteral("P-001 BOLT M12"), p2 = QStringLiteral("P-002 NUT M12"),
                  p3 = QStringLiteral("P-003 WASHER 12"), p4 = QStringLiteral("P-004 BRACKET A");
    ASSERT_EQ(scripting(QStringLiteral("QueuePick"), {everyHandle()}).type(), QDBusMessage::ReplyMessage);
    form->SpeedButton1Click();
    ASSERT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();
    // Top to bottom; the wall line is not a text.
    ASSERT_EQ(form->editorLines(), (QStringList{p1, p2, p3, p4}));
    QStringList handles;
    for (const auto& rec : textRecs) {
        EXPECT_EQ(rec.sHnd, rec.sHnd.toUpper());
        handles << rec.sHnd;
    }

    // The first changed, the second blanked (erased), a new fifth line.
    const QString p1New = QStringLiteral("P-001 BOLT M16"), p5 = QStringLiteral("P-005 PIN 8");
    form->setEditorLines({p1New, QString(), p3, p4, p5});
    QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(sink.informations.isEmpty()) << sink.informations.join(u'|').toStdString();
    ASSERT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();
    // Aligned at a step of 500 down from the first.
    form->Edit1->setText(QStringLiteral("0"));
    form->Edit2->setText(QStringLiteral("-500"));
    form->SpeedButton6Click();
    ASSERT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();

    const QDBusMessage saved = scripting(QStringLiteral("Save"));
    ASSERT_EQ(saved.type(), QDBusMessage::ReplyMessage) << saved.errorMessage().toStdString();
    const QMap<QString, QPointF> after = textsOf(drawing);
    EXPECT_EQ(after.keys(), (QStringList{p1New, p3, p4, p5}));
    // Each line keeps its place in the step, the blanked one too.
    EXPECT_EQ(after.value(p1New), QPointF(1000, 3000));
    EXPECT_EQ(after.value(p3), QPointF(1000, 2000));
    EXPECT_EQ(after.value(p4), QPointF(1000, 1500));
    EXPECT_EQ(after.value(p5), QPointF(1000, 1000));

    // The same texts by their handles, as a script picks them: the handles outlive LibreCAD's
    // replacement of each changed text.
    // The blanked line keeps its record, without a handle.
    QStringList kept;
    for (const auto& rec : textRecs)
        if (!rec.sHnd.isEmpty())
            kept << rec.sHnd;
    ASSERT_EQ(kept.size(), 4);
    EXPECT_EQ(kept.first(), handles.first());
    form->setEditorLines({});
    ASSERT_EQ(scripting(QStringLiteral("QueuePick"), {kept}).type(), QDBusMessage::ReplyMessage);
    form->SpeedButton1Click();
    ASSERT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();
    EXPECT_EQ(form->editorLines(), (QStringList{p1New, p3, p4, p5}));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
