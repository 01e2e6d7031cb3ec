// Shared pieces of the command tests: a view that records what the commands show, and drawing builders.
#pragma once

#include "cad/Commands.h"
#include "cad/memory/MemoryCad.h"

#include <QLocale>

#include <gtest/gtest.h>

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
    bool acadRunFlag = false;
    // pump answers false (Stop) from this pump on (1-based); 0 never.
    int stopAtPump = 0;
    // The switch "マルチテキストと属性も取得".
    bool mtextAndAttributes = false;
    bool acquireMTextAndAttributes() const override { return mtextAndAttributes; }

    QString stepXText() const override { return dx; }
    QString stepYText() const override { return dy; }
    void information(const QString& text) override { informations << text; }
    quint64 mainWindowHandle() const override { return 7; }
    void bringToFront(quint64 window, bool force) override { fronts.append({window, force}); }
    void waitAfterRestore() override { ++waits; }
    void setAcadRunFlag() override { acadRunFlag = true; }
    void beginLongOperation() override { ++begins; }
    void endLongOperation() override { ++ends; }
    bool pump() override {
        ++pumps;
        return !(stopAtPump > 0 && pumps >= stopAtPump);
    }
    void setProgress(const QString& text) override { progress << text; }
    void showAcquired(const QStringList& lines) override { acquired = lines; }
    void setStepTexts(const QString& x, const QString& y) override { shownStep = {x, y}; }
    void setStepWarning(bool r) override { red = r; }
    void setCadButtons(bool writeBack, bool align) override { buttons = {writeBack, align}; }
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

// Counts of the write-back fault matrix: runs that ended with the command's message, and runs whose
// failure cost one record and showed nothing.
struct WriteBackTally {
    int messages = 0;
    int swallowed = 0;
};

// Checks one run of the write-back fault matrix (k: the failing call) and counts it: only reaching the
// drawing and the final regenerate lie outside the command's guard; otherwise the long operation was
// bracketed once, the records were cut to the data lines, and the run showed the command's message or
// nothing.
inline void tallyWriteBackRun(int k, const Outcome& o, size_t dataLines, WriteBackTally& tally) {
    if (o.errorBox) {
        EXPECT_TRUE(o.errorBox->contains("ActiveDrawing") || o.errorBox->contains("Regenerate")) << k;
        if (o.errorBox->contains("ActiveDrawing"))
            return;
    }
    EXPECT_EQ(o.view.begins, 1) << k;
    EXPECT_EQ(o.view.ends, 1) << k;
    EXPECT_EQ(o.recs.size(), dataLines) << "call " << k;
    if (o.view.informations == QStringList{cad::kMsgWriteBackFailed})
        ++tally.messages;
    else if (!o.errorBox && o.view.informations.isEmpty())
        ++tally.swallowed;
    else if (!(o.errorBox && o.view.informations.isEmpty()))
        ADD_FAILURE() << "call " << k << ": " << o.view.informations.join("|").toStdString();
}

} // namespace cadtest
