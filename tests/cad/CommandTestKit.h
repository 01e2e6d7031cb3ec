// Shared pieces of the command tests: a view that records what the commands show, and drawing builders.
#pragma once

#include "cad/Commands.h"
#include "cad/memory/MemoryCad.h"
#include "tests/support/CountingCad.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace cadtest {

class RecordingView : public cad::CommandView {
public:
    QString dx = QStringLiteral("0.00");
    QString dy = QStringLiteral("0.00");
    QStringList informations;
    QStringList progress;
    std::optional<QStringList> acquired;
    std::optional<std::pair<QString, QString>> shownStep;
    std::optional<bool> red;
    std::optional<std::pair<bool, bool>> buttons;
    QList<std::pair<quint64, bool>> fronts;
    int waits = 0;
    int begins = 0;
    int ends = 0;
    int pumps = 0;
    bool cadWrite = false;
    // pump answers false (Stop) from this pump on (1-based); 0 never.
    int stopAtPump = 0;
    // The switch "マルチテキストと属性も取得".
    bool mtextAndAttributes = false;
    bool acquireMTextAndAttributes() const override { return mtextAndAttributes; }
    // Runs at every pump and progress text, with their count so far: what a user or the CAD does while
    // the command runs.
    std::function<void(int pumps)> onPump;
    std::function<void(int shown)> onProgress;

    QString stepXText() const override { return dx; }
    QString stepYText() const override { return dy; }
    void information(const QString& text) override { informations << text; }
    // The editor's own window is recorded as window 7, brought to the front by force.
    void bringCadToFront(quint64 cadWindow) override { fronts.append({cadWindow, false}); }
    void bringEditorToFront() override { fronts.append({7, true}); }
    void waitAfterRestore() override { ++waits; }
    void cadWriteStarted() override { cadWrite = true; }
    void beginLongOperation() override { ++begins; }
    void endLongOperation() override { ++ends; }
    bool pump() override {
        ++pumps;
        if (onPump)
            onPump(pumps);
        return !(stopAtPump > 0 && pumps >= stopAtPump);
    }
    void setProgress(const QString& text) override {
        progress << text;
        if (onProgress)
            onProgress(int(progress.size()));
    }
    void showAcquired(const QStringList& lines) override { acquired = lines; }
    void setStepTexts(const QString& x, const QString& y) override { shownStep = {x, y}; }
    void setStepWarning(bool r) override { red = r; }
    void offerCommands(bool writeBack, bool align) override { buttons = {writeBack, align}; }
};

// Commands format and parse with the default locale: make it the C locale for the tests.
inline void useCLocale() {
    QLocale::setDefault(QLocale::c());
}

inline cad::memory::TextState textAt(const QString& handle, const QString& contents, double x, double y,
                                     int alignment = 0, double z = 0) {
    cad::memory::TextState t;
    t.handle = handle;
    t.contents = contents;
    t.alignment = alignment;
    t.insertion = {x, y, z};
    t.alignmentPoint = {x, y, z};
    return t;
}

// The record an acquisition makes of a text of the model.
inline cad::Zelto recordOf(const cad::memory::MemoryModel& m, const QString& handle) {
    const auto t = *m.text(handle);
    return cad::Zelto{handle, t.contents, t.alignment == 0 ? t.insertion : t.alignmentPoint, t.alignment,
                      t.layer};
}

inline cad::Point placed(const cad::memory::TextState& t) {
    return t.alignment == 0 ? t.insertion : t.alignmentPoint;
}

// The records' handles in order.
inline QStringList handlesOf(const cad::TextRecs& recs) {
    QStringList out;
    for (const auto& r : recs)
        out << r.sHnd;
    return out;
}

// What a command run with a failing call left: a failure that reached the standard error box, what the
// view saw and the records.
struct Outcome {
    std::optional<QString> errorBox;
    RecordingView view;
    cad::TextRecs recs;
};

// The box of a failed command: its message, then the failure's cause in parentheses.
inline bool isFailureBox(const QString& box, const QString& message) {
    return box.startsWith(message + QStringLiteral("\n（"));
}

// The box that lists the lines a command could not write (after the command's message, if any).
inline bool listsUnwrittenLines(const QString& box) {
    return box.contains(QStringLiteral("書き込めなかった行が"));
}

// Counts of the write-back fault matrix: runs that ended with the command's message, and runs whose
// failure cost one record, which the closing box lists.
struct WriteBackTally {
    int messages = 0;
    int swallowed = 0;
};

// Checks one run of the write-back fault matrix (k: the failing call) and counts it: only reaching the
// drawing lies outside the command's guard; a failure of the lookup before any change changes nothing;
// otherwise the long operation was bracketed once, the records were cut to the data lines, and the run
// showed one box: the command's message with the cause, or the list of the lines not written.
inline void tallyWriteBackRun(int k, const Outcome& o, size_t dataLines, WriteBackTally& tally) {
    if (o.errorBox) {
        EXPECT_TRUE(o.errorBox->contains("ActiveDrawing") || o.errorBox->contains("Regenerate")) << k;
        if (o.errorBox->contains("ActiveDrawing"))
            return;
    }
    if (o.view.begins == 0) { // the lookup of the records' texts failed: nothing was changed
        EXPECT_EQ(o.view.informations.size(), 1) << k;
        EXPECT_TRUE(isFailureBox(o.view.informations.value(0), cad::kMsgWriteBackFailed)) << k;
        ++tally.messages;
        return;
    }
    EXPECT_EQ(o.view.begins, 1) << k;
    EXPECT_EQ(o.view.ends, 1) << k;
    EXPECT_EQ(o.recs.size(), dataLines) << "call " << k;
    EXPECT_LE(o.view.informations.size(), 1) << k;
    const QString box = o.view.informations.value(0);
    if (isFailureBox(box, cad::kMsgWriteBackFailed))
        ++tally.messages;
    else if (!o.errorBox && listsUnwrittenLines(box))
        ++tally.swallowed;
    else if (!box.isEmpty())
        ADD_FAILURE() << "call " << k << ": " << box.toStdString();
}

} // namespace cadtest
