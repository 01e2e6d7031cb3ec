// The two programs together on a private bus: a real cadhost process serving a copy of the sample
// drawing, and the editor's main window talking to it through the D-Bus client, as a user runs them side
// by side. What cadhost saves is read back by ezdxf.
#include "app/IJcad23_ZeltoUnit.h"
#include "cad/dbus/DbusCad.h"
#include "test_host_support.h"
#include "tests/support/Cases.h"
#include "tests/support/EditorFixture.h"
#include "transform/MessageSink.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

using hosttest::handleOfText;
using hosttest::readWithEzdxf;

namespace {

using testsupport::PrintTo;

const QString kService = QString::fromLatin1(cad::dbus::kServiceName);

bool nameOwned() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value();
}

// cadhost on the test's bus with a drawing (none for an empty path); killed (unsaved changes and all)
// with this object.
class CadhostProcess {
public:
    explicit CadhostProcess(const QString& drawing) {
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(CADHOST_EXE), drawing.isEmpty() ? QStringList() : QStringList{drawing});
        process.waitForStarted(10000);
        for (int i = 0; i < 500 && !nameOwned() && process.state() != QProcess::NotRunning; ++i)
            QThread::msleep(20);
    }
    ~CadhostProcess() {
        process.kill();
        process.waitForFinished(5000);
        // The bus notices the lost connection on its own time: the next test needs the name free.
        for (int i = 0; i < 250 && nameOwned(); ++i)
            QThread::msleep(20);
    }
    bool serving() const { return process.state() == QProcess::Running && nameOwned(); }

private:
    QProcess process;
};

// A call to cadhost on an object and interface of the contract; returns the reply (or the error reply).
QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                  const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, interface, method);
    m.setArguments(args);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 20000);
}

QDBusMessage scripting(const QString& method, const QVariantList& args = {}) {
    return call(QStringLiteral("/Gcad/Application"), QStringLiteral("Gcad.Scripting"), method, args);
}

QDBusMessage application(const QString& method, const QVariantList& args = {}) {
    return call(QStringLiteral("/Gcad/Application"), QStringLiteral("Gcad.Application"), method, args);
}

std::string why(const QDBusMessage& reply) {
    return (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString();
}

class SideBySide : public testing::Test, protected apptest::EditorFixture {
protected:
    // drawing: the file cadhost opens a copy of.
    explicit SideBySide(const QString& drawing = QStringLiteral(HOST_SAMPLE_DXF)) : sample(drawing) {}
    void SetUp() override {
        before = readWithEzdxf(sample.path);
        ASSERT_FALSE(before.isEmpty());
        host.emplace(sample.path);
        ASSERT_TRUE(host->serving()) << "cadhost did not claim " << kService.toStdString();
        openEditor(sample.dir.path(), cad::dbus::makeSessionConnector());
    }
    void TearDown() override { closeEditor(); }
    QString handle(const QString& contents) const { return handleOfText(before, contents); }
    QJsonObject textBefore(const QString& contents) const {
        return before[QStringLiteral("texts")][handle(contents)].toObject();
    }
    int selectionSets() const {
        const QDBusMessage r = call(QStringLiteral("/Gcad/Drawings/1/SelectionSets"),
                                    QStringLiteral("Gcad.SelectionSets"), QStringLiteral("Count"));
        return r.arguments().value(0, -1).toInt();
    }

    hosttest::SampleCopy sample;
    QJsonObject before;
    std::optional<CadhostProcess> host;
};

TEST_F(SideBySide, AcquireEditWriteBackAlignAndSaveThenEzdxfReadsTheEdits) {
    const QByteArray original = sample.bytes();
    const QString p1 = QStringLiteral("P-001 ｱﾝｶｰﾎﾞﾙﾄ M12"), p2 = QStringLiteral("P-002 ﾅｯﾄ M12"),
                  p3 = QStringLiteral("P-003 ﾜｯｼｬｰ 12"), p4 = QStringLiteral("P-004 ﾌﾞﾗｹｯﾄ A");
    // The user picks four part labels in any order, and a wall line that the filter leaves out.
    const QString wall = before[QStringLiteral("handles")][1].toString();
    ASSERT_EQ(before[QStringLiteral("types")][1].toString(), QStringLiteral("LINE"));
    // cadhost lies minimised: the acquisition restores it.
    ASSERT_EQ(application(QStringLiteral("SetWindowState"), {2}).type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(application(QStringLiteral("GetWindowState")).arguments().value(0).toInt(), 2);
    const QDBusMessage queued = scripting(
        QStringLiteral("QueuePick"), {QStringList{handle(p3), wall, handle(p1), handle(p4), handle(p2)}});
    ASSERT_EQ(queued.type(), QDBusMessage::ReplyMessage) << why(queued);

    form->SpeedButton1Click();
    ASSERT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();
    EXPECT_EQ(application(QStringLiteral("GetWindowState")).arguments().value(0).toInt(), 1);
    EXPECT_EQ(selectionSets(), 0) << "the temporary selection set is deleted";
    // Top to bottom, the step between the last two proposed.
    ASSERT_EQ(form->editorLines(), (QStringList{p1, p2, p3, p4}));
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("0.00"));
    EXPECT_EQ(form->Edit2->text(), QStringLiteral("-600.00"));

    // Full-width katakana for the first, the second blanked (erased), a new fifth line.
    const QString p1Full = QStringLiteral("P-001 アンカーボルト M12"), p5 = QStringLiteral("P-005 新規 ﾎﾞﾙﾄ");
    form->setEditorLines({p1Full, QString(), p3, p4, p5});
    QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(sink.informations.isEmpty()) << sink.informations.join(u'|').toStdString();
    ASSERT_EQ(textRecs.size(), 5u);
    const QString added = textRecs[4].sHnd;
    EXPECT_EQ(added, before[QStringLiteral("handseed")].toString()) << "a new text takes the handle seed";

    // Align at a step of 500 down from the first.
    form->Edit1->setText(QStringLiteral("0"));
    form->Edit2->setText(QStringLiteral("-500"));
    form->SpeedButton6Click();
    ASSERT_TRUE(sink.informations.isEmpty()) << sink.informations.join(u'|').toStdString();
    ASSERT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();

    const QDBusMessage saved = scripting(QStringLiteral("Save"));
    ASSERT_EQ(saved.type(), QDBusMessage::ReplyMessage) << why(saved);
    const QJsonObject after = readWithEzdxf(sample.path);
    EXPECT_EQ(after[QStringLiteral("audit_errors")].toArray(), QJsonArray());

    QJsonObject expected = before[QStringLiteral("texts")].toObject();
    const auto place = [&](const QString& h, double y, const QString& contents) {
        QJsonObject t = expected[h].toObject();
        t[QStringLiteral("text")] = contents;
        t[QStringLiteral("insert")] = QJsonArray{14500, y, 0};
        expected[h] = t;
    };
    place(handle(p1), 7400, p1Full);
    expected.remove(handle(p2));
    place(handle(p3), 6400, p3);
    place(handle(p4), 5900, p4);
    // The new text is a copy of the one before it (P-004): its layer, height and alignment.
    expected[added] = textBefore(p4);
    place(added, 5400, p5);
    EXPECT_EQ(QJsonDocument(after[QStringLiteral("texts")].toObject()).toJson().toStdString(),
              QJsonDocument(expected).toJson().toStdString());
    EXPECT_EQ(after[QStringLiteral("types")].toArray().size(),
              before[QStringLiteral("types")].toArray().size());

    QFile bak(sample.path + QStringLiteral(".bak"));
    ASSERT_TRUE(bak.open(QIODevice::ReadOnly));
    EXPECT_EQ(bak.readAll(), original);
}

TEST_F(SideBySide, ACancelledPickChangesNothingAndShowsNoMessage) {
    form->setEditorLines({QStringLiteral("kept")});
    ASSERT_EQ(scripting(QStringLiteral("QueueCancel")).type(), QDBusMessage::ReplyMessage);
    form->SpeedButton1Click();
    EXPECT_EQ(form->editorLines(), QStringList{QStringLiteral("kept")});
    EXPECT_TRUE(textRecs.empty());
    EXPECT_TRUE(sink.informations.isEmpty());
    EXPECT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();
    EXPECT_EQ(selectionSets(), 0);
    EXPECT_EQ(scripting(QStringLiteral("Save")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(readWithEzdxf(sample.path)[QStringLiteral("texts")], before[QStringLiteral("texts")]);
}

// cadhost without a drawing: ActiveDrawing is an error, and an acquisition reports it instead of
// starting a pick on an empty window.
TEST(WithoutADrawing, AnAcquisitionReportsThatNoDrawingIsOpen) {
    CadhostProcess empty{QString()};
    ASSERT_TRUE(empty.serving());
    const QDBusMessage reply = application(QStringLiteral("ActiveDrawing"));
    EXPECT_EQ(reply.errorName(), QStringLiteral("Gcad.Error.NotFound"));
    EXPECT_EQ(reply.errorMessage(), QStringLiteral("No drawing is open."));

    struct Editor : apptest::EditorFixture {
        void run() {
            QTemporaryDir dir;
            openEditor(dir.path(), cad::dbus::makeSessionConnector());
            form->setEditorLines({QStringLiteral("kept")});
            form->SpeedButton1Click();
            ASSERT_EQ(sink.errors.size(), 1);
            EXPECT_TRUE(sink.errors[0].contains(QStringLiteral("No drawing is open.")))
                << sink.errors[0].toStdString();
            EXPECT_EQ(form->editorLines(), QStringList{QStringLiteral("kept")});
            EXPECT_TRUE(textRecs.empty());
            closeEditor();
        }
    } editor;
    editor.run();
}

TEST_F(SideBySide, ScriptingErrorsAreErrorRepliesAndTheDrawingStays) {
    const QString broken =
        sample.write(QStringLiteral("broken.dxf"), "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n");
    const QDBusMessage opened = scripting(QStringLiteral("Open"), {broken});
    EXPECT_EQ(opened.type(), QDBusMessage::ErrorMessage);
    EXPECT_TRUE(opened.errorName().startsWith(QStringLiteral("Gcad.Error."))) << why(opened);
    const QDBusMessage savedAs =
        scripting(QStringLiteral("SaveAs"), {sample.dir.filePath(QStringLiteral("no/such/folder/x.dxf"))});
    EXPECT_EQ(savedAs.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(application(QStringLiteral("SetWindowState"), {7}).type(), QDBusMessage::ErrorMessage);
    // Still the sample, still served.
    const QString copy = sample.dir.filePath(QStringLiteral("copy.dxf"));
    ASSERT_EQ(scripting(QStringLiteral("SaveAs"), {copy}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(readWithEzdxf(copy)[QStringLiteral("texts")], before[QStringLiteral("texts")]);
    EXPECT_NE(application(QStringLiteral("MainWindowHandle")).arguments().value(0).toULongLong(), 0u);
}

// A drawing whose text repeats the handle of a block record that a section record, blocks and
// dictionaries name as their owner: cadhost opens it with the text's handle repaired, and erasing every
// text over the bus leaves a drawing that saves and opens again.
class RepeatedHandles : public SideBySide {
protected:
    RepeatedHandles() : SideBySide(QStringLiteral(HOST_FIXTURES_DIR "/erase_shared_handle.dxf")) {}
};

TEST_F(RepeatedHandles, EveryTextErasedOverTheBusSavesADrawingThatOpensAgain) {
    const QByteArray original = sample.bytes();
    // The later holder of handle 41, the text, took the seed 50.
    for (const QString& h : {QStringLiteral("50"), QStringLiteral("44")}) {
        const QDBusMessage erased = call(QStringLiteral("/Gcad/Drawings/1/Entities/") + h,
                                         QStringLiteral("Gcad.Text"), QStringLiteral("Erase"));
        ASSERT_EQ(erased.type(), QDBusMessage::ReplyMessage) << h.toStdString() << " " << why(erased);
    }
    EXPECT_EQ(sample.bytes(), original) << "the file changes only when it is saved";
    const QDBusMessage saved = scripting(QStringLiteral("Save"));
    ASSERT_EQ(saved.type(), QDBusMessage::ReplyMessage) << why(saved);

    const QJsonObject after = readWithEzdxf(sample.path);
    EXPECT_EQ(after[QStringLiteral("types")].toArray(), QJsonArray());
    EXPECT_EQ(after[QStringLiteral("handseed")].toString(), QStringLiteral("51"));
    const QByteArray bytes = sample.bytes();
    for (const char* kept : {"*Paper_Space0", "*Paper_Space1", "LAYOUT", "BLOCK_RECORD"})
        EXPECT_TRUE(bytes.contains(kept)) << kept;
    const QDBusMessage reopened = scripting(QStringLiteral("Open"), {sample.path});
    EXPECT_EQ(reopened.type(), QDBusMessage::ReplyMessage) << why(reopened);
}

// Older drawings keep their code page: what it cannot hold is written as \U+XXXX escapes, which ezdxf
// reads back as the characters typed.
struct EncodingCase {
    const char* name;
    const char* file;
    const char* codePage;
};

class Encodings : public SideBySide, public testing::WithParamInterface<EncodingCase> {
protected:
    Encodings() : SideBySide(QStringLiteral(HOST_FIXTURES_DIR "/") + QString::fromLatin1(GetParam().file)) {}
};

TEST_P(Encodings, TypedTextsReadBackAsTyped) {
    const QByteArray original = sample.bytes();
    const QStringList handles = before[QStringLiteral("texts")].toObject().keys();
    ASSERT_EQ(scripting(QStringLiteral("QueuePick"), {handles}).type(), QDBusMessage::ReplyMessage);
    form->SpeedButton1Click();
    QStringList lines = form->editorLines();
    ASSERT_EQ(lines.size(), handles.size()) << sink.errors.join(u'|').toStdString();
    // A kanji (not in ANSI_1252), a euro sign (not in Shift-JIS) and full-width katakana; a new text too.
    QStringList expected;
    for (QString& line : lines)
        expected << (line += QStringLiteral(" 改€ カナ"));
    lines << QStringLiteral("新 ﾃｷｽﾄ ä");
    expected << lines.last();
    form->setEditorLines(lines);
    QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(sink.informations.isEmpty()) << sink.informations.join(u'|').toStdString();
    ASSERT_EQ(scripting(QStringLiteral("Save")).type(), QDBusMessage::ReplyMessage);

    const QJsonObject after = readWithEzdxf(sample.path);
    EXPECT_EQ(after[QStringLiteral("audit_errors")].toArray(), QJsonArray());
    QStringList got;
    for (const QJsonValue& t : after[QStringLiteral("texts")].toObject())
        got << t[QStringLiteral("text")].toString();
    got.sort();
    expected.sort();
    EXPECT_EQ(got, expected);
    const QByteArray saved = sample.bytes();
    EXPECT_TRUE(saved.contains(GetParam().codePage));
    EXPECT_EQ(saved.count("\r\n") > 0, original.count("\r\n") > 0) << "the line endings stay";
}

INSTANTIATE_TEST_SUITE_P(Cases, Encodings,
                         testing::Values(EncodingCase{"R12ShiftJis", "r12_ansi932_crlf.dxf", "ANSI_932"},
                                         EncodingCase{"R2004ShiftJis", "r2004_ansi932_lf.dxf", "ANSI_932"},
                                         EncodingCase{"R2000Latin", "r2000_ansi1252_crlf.dxf", "ANSI_1252"}),
                         testsupport::caseName);

} // namespace
