// Between the editor's lines and the drawing, on the in-memory drawing: the highlight of the caret's texts
// (coalesced, never during a pick or a long command, off by the popup item and remembered), and the
// caret brought to the line of a text the CAD reports as double-clicked.
#include "app/HighlightLink.h"
#include "app/IJcad23_ZeltoUnit.h"
#include "cad/memory/MemoryCad.h"
#include "tests/support/CountingCad.h"
#include "tests/support/EditorFixture.h"
#include "tests/support/Fixture.h"
#include "transform/MessageSink.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A drawing whose highlight requests stay unanswered until the test answers them.
class SlowDrawing final : public cad::Drawing {
public:
    std::vector<QStringList> asked;
    std::vector<std::function<void(std::optional<cad::CadError>)>> pending;
    std::shared_ptr<cad::SelectionSets> SelectionSets() override { return nullptr; }
    std::shared_ptr<cad::Entity> ObjectByHandle(const QString&) override { return nullptr; }
    void Regenerate() override {}
    void HighlightAsync(const QStringList& handles,
                        std::function<void(std::optional<cad::CadError>)> done) override {
        asked.push_back(handles);
        pending.push_back(std::move(done));
    }
    void answer(std::optional<cad::CadError> error = std::nullopt) {
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done(error);
    }
};

class SlowConnector final : public cad::Connector {
public:
    std::shared_ptr<SlowDrawing> drawing = std::make_shared<SlowDrawing>();
    bool IsCadRunning() override { return true; }
    std::shared_ptr<cad::Application> GetApplication() override { return nullptr; }
    std::shared_ptr<cad::Drawing> DrawingOf(const QString& identity) override {
        return identity == QLatin1String("d") ? drawing : nullptr;
    }
};

} // namespace

// A burst of caret moves makes one request once the caret rests; moves while it is answered make one
// more, with the latest wish, and nothing after.
TEST(HighlightLink, ABurstOfMovesGivesAtMostTwoRequests) {
    auto connector = std::make_shared<SlowConnector>();
    cad::HighlightWish wish{QStringLiteral("d"), {}};
    cad::HighlightLink link(
        connector, [&wish] { return std::optional(wish); }, 20);
    for (int i = 0; i < 50; ++i) {
        wish.handles = {QString::number(i)};
        link.moved();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !connector->drawing->asked.empty(); }, 2000));
    for (int i = 50; i < 100; ++i) {
        wish.handles = {QString::number(i)};
        link.moved();
        QTest::qWait(1);
    }
    QTest::qWait(100);
    EXPECT_EQ(connector->drawing->asked.size(), 1u);
    EXPECT_TRUE(link.waiting());
    connector->drawing->answer();
    ASSERT_EQ(connector->drawing->asked.size(), 2u);
    EXPECT_EQ(connector->drawing->asked[1], QStringList{QStringLiteral("99")});
    connector->drawing->answer();
    QTest::qWait(100);
    EXPECT_EQ(connector->drawing->asked.size(), 2u);
}

// A CAD that cannot highlight is not asked again; one that has gone is no error and is asked again for
// the next wish.
TEST(HighlightLink, NotSupportedStopsTheRequestsAGoneCadDoesNot) {
    auto connector = std::make_shared<SlowConnector>();
    cad::HighlightWish wish{QStringLiteral("d"), {QStringLiteral("1")}};
    cad::HighlightLink link(
        connector, [&wish] { return std::optional(wish); }, 1);
    link.moved();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connector->drawing->asked.size() == 1; }, 2000));
    connector->drawing->answer(cad::CadError(QStringLiteral("gone"), QStringLiteral("Disconnected")));
    wish.handles = {QStringLiteral("2")};
    link.moved();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connector->drawing->asked.size() == 2; }, 2000));
    connector->drawing->answer(cad::CadError(QStringLiteral("no"), QStringLiteral("NotSupported")));
    wish.handles = {QStringLiteral("3")};
    link.moved();
    QTest::qWait(50);
    EXPECT_EQ(connector->drawing->asked.size(), 2u);
}

namespace {

class Navigation : public ::testing::Test, protected apptest::EditorFixture {
protected:
    void SetUp() override {
        cad::fixture::parse(model, QStringLiteral("TEXT\tA0\t0\t0\t0\t40\t0\ttext 0\n"
                                                  "TEXT\tA1\t0\t0\t0\t30\t0\ttext 1\n"
                                                  "TEXT\tA2\t0\t0\t0\t20\t0\ttext 2\n"
                                                  "TEXT\tA3\t0\t0\t0\t10\t0\ttext 3\n"
                                                  "ENTITY\tL1\tAcDbLine\tLINE\t0\n"));
        model.setHighlighter([this](const QStringList& h) { shown.push_back(h); });
        openEditor(dir.path(), model.connector());
        model.queuePick({"A0", "A1", "A2", "A3"});
        form->SpeedButton1Click();
        ASSERT_EQ(textRecs.size(), 4u);
    }
    void TearDown() override { closeEditor(); }
    void reopen() {
        form.reset();
        form = std::make_unique<TZeltoMainForm>(model.connector());
    }
    void caretTo(int line, int toLine = -1) {
        QTextDocument* doc = form->Memo1->document();
        QTextCursor c(doc);
        c.setPosition(doc->findBlockByNumber(line).position());
        if (toLine >= 0)
            c.setPosition(doc->findBlockByNumber(toLine).position() + 1, QTextCursor::KeepAnchor);
        form->Memo1->setTextCursor(c);
    }
    // Waits for the highlight to show handles (it comes after the caret rested).
    bool shows(const QStringList& handles) {
        return QTest::qWaitFor([&] { return !shown.empty() && shown.back() == handles; }, 2000);
    }

    QTemporaryDir dir;
    cadtest::CountedModel model;
    std::vector<QStringList> shown;
};

} // namespace

TEST_F(Navigation, TheCaretsLinesAreHighlighted) {
    caretTo(2);
    EXPECT_TRUE(shows({"A2"}));
    caretTo(1, 3); // into the fourth line
    EXPECT_TRUE(shows({"A1", "A2", "A3"}));
    // A line past the records, and an emptied editor, clear it.
    form->Memo1->appendPlainText(QStringLiteral("new"));
    caretTo(4);
    EXPECT_TRUE(shows({}));
    caretTo(0);
    EXPECT_TRUE(shows({"A0"}));
    form->N20Click();
    EXPECT_TRUE(shows({}));
    EXPECT_TRUE(sink.errors.isEmpty());
}

TEST_F(Navigation, NothingIsAskedDuringALongCommandOrAPick) {
    caretTo(1);
    ASSERT_TRUE(shows({"A1"}));
    const int before = model.callCount(QStringLiteral("Highlight"));
    {
        TZeltoMainForm::LongOperation op(*form);
        caretTo(2);
        QTest::qWait(400);
        EXPECT_EQ(model.callCount(QStringLiteral("Highlight")), before);
    }
    EXPECT_TRUE(shows({"A2"}));
    form->beginPickWait();
    caretTo(3);
    QTest::qWait(400);
    EXPECT_EQ(shown.back(), QStringList{"A2"});
    form->endPickWait();
    EXPECT_TRUE(shows({"A3"}));
}

TEST_F(Navigation, ThePopupItemTurnsItOffAndIsRemembered) {
    EXPECT_EQ(form->N30->text(), QStringLiteral("CAD で表示"));
    EXPECT_TRUE(form->N30->isChecked());
    caretTo(1);
    ASSERT_TRUE(shows({"A1"}));
    form->N30->trigger();
    EXPECT_FALSE(form->N30->isChecked());
    EXPECT_TRUE(shows({}));
    const std::size_t asked = shown.size();
    caretTo(2);
    QTest::qWait(400);
    EXPECT_EQ(shown.size(), asked);
    reopen();
    EXPECT_FALSE(form->N30->isChecked());
    EXPECT_FALSE(QSettings(dir.filePath(QStringLiteral("zeltoedit.ini")), QSettings::IniFormat)
                     .value(QStringLiteral("ZeltoEdit/CadHighlight"))
                     .toBool());
}

// A CAD that cannot highlight (no highlighter) shows no error box.
TEST_F(Navigation, ACadThatCannotHighlightIsNoError) {
    model.setHighlighter({});
    caretTo(2);
    QTest::qWait(400);
    EXPECT_TRUE(sink.errors.isEmpty());
    EXPECT_EQ(model.callCount(QStringLiteral("Highlight")), 1);
    caretTo(3);
    QTest::qWait(400);
    EXPECT_EQ(model.callCount(QStringLiteral("Highlight")), 1);
}

TEST_F(Navigation, ADoubleClickedTextBringsTheCaretToItsLine) {
    form->Memo1->setTextCursor(QTextCursor(form->Memo1->document()));
    model.activate(QStringLiteral("A2"));
    EXPECT_EQ(form->Memo1->textCursor().blockNumber(), 2);
    EXPECT_EQ(form->Memo1->textCursor().positionInBlock(), 0);
    EXPECT_TRUE(form->StatusBar1->currentMessage().contains(QStringLiteral("3 行目")));
    // Another entity, or a text of another drawing, moves nothing.
    model.activate(QStringLiteral("L1"));
    EXPECT_EQ(form->Memo1->textCursor().blockNumber(), 2);
    textRecs.source.identity = QStringLiteral("elsewhere");
    model.activate(QStringLiteral("A0"));
    EXPECT_EQ(form->Memo1->textCursor().blockNumber(), 2);
}
