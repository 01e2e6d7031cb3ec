// Shared pieces of the command tests: a view that records what the commands show, and drawing builders.
#pragma once

#include "cad/Commands.h"
#include "cad/memory/MemoryCad.h"

#include <QLocale>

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

} // namespace cadtest
