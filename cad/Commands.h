// The three CAD commands (acquire, write back, align) as functions over the automation interface, so
// that they run against any drawing without widgets. The main window's handlers are thin calls.
#pragma once

#include "cad/TextRecords.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <vector>

namespace cad {

// The messages the commands show (information boxes centred on the screen).
inline const QString kMsgStepZero =
    QStringLiteral("dX, dY が 0 です．\ndX, dY の値を設定するか、[取得]で複数の TEXT を選択してください．");
inline const QString kMsgStepZeroNoExtra = QStringLiteral("dX, dY が 0 のため、追加を中止しました．");
inline const QString kMsgWriteBackFailed = QStringLiteral("エラーのため、更新を中止しました．");
inline const QString kMsgAlignFailed = QStringLiteral("エラーのため、更新処理を中止しました．");

// Which command refuses to write into a drawing other than the records' (see otherDrawingMessage).
enum class CadWrite { WriteBack, Align };

// The message of a write-back or align that the active drawing refuses because the records were read
// from another one (or from an earlier opening of the same file): names both drawings where the CAD
// told their files. partly: the command had changed the records' drawing before it found another one
// open.
QString otherDrawingMessage(CadWrite command, const QString& acquiredFullName, const QString& activeFullName,
                            bool partly = false);

// The message of a write-back or align that changes nothing because the texts of these records (indexes
// from 0; they pair with the editor's lines) are no longer in the drawing.
QString staleRecordsMessage(CadWrite command, const std::vector<int>& records);

// What the commands need of the window they run from: the step the user set, the boxes that tell the
// user what happened, the long-operation state and where the acquired lines go. Every hook has a
// harmless default so that a test overrides only what it watches.
class CommandView {
public:
    virtual ~CommandView() = default;

    // The step between texts (dX, dY) as the user typed it; parseStep reads it.
    virtual QString stepXText() const { return {}; }
    virtual QString stepYText() const { return {}; }

    // An information box.
    virtual void information(const QString& text) { Q_UNUSED(text); }

    // Asks the window system to bring the CAD's window (Application::MainWindowHandle) to the front; a
    // plain request, which the window system may refuse.
    virtual void bringCadToFront(quint64 cadWindow) { Q_UNUSED(cadWindow); }
    // Brings the editor's own window to the front (ForceForeground), as an acquisition does at its end.
    virtual void bringEditorToFront() {}
    // The pause after a minimised CAD window was restored, before the pick starts in it.
    virtual void waitAfterRestore() {}

    // A write-back or an alignment has reached the records' drawing and may write into it from now on.
    virtual void cadWriteStarted() {}

    // The long operation of write-back and align: from begin to end the window shows that the command
    // runs, with its progress text, and offers Stop. pump lets pending window messages run (write-back
    // only) and answers whether the command may go on (false once the user stopped it).
    virtual void beginLongOperation() {}
    virtual void endLongOperation() {}
    virtual bool pump() { return true; }
    // The progress text ("i / n").
    virtual void setProgress(const QString& text) { Q_UNUSED(text); }

    // Around the pick of an acquisition, which lasts as long as the person picks in the CAD; the
    // window's event loop runs meanwhile. begin shows that the editor waits for the CAD and holds back
    // every key and click made in the window; end lets them through again. Both are called once.
    virtual void beginPickWait() {}
    virtual void endPickWait() {}

    // Whether the acquisition also picks multi-line texts and block references (one line per attribute);
    // off, it picks single-line texts only.
    virtual bool acquireMTextAndAttributes() const { return false; }

    // Acquisition results, in the order the acquisition delivers them: the lines that replace the edited
    // text (the undo snapshot is dropped, the caret goes to the start), the proposed step, whether it is
    // zero (shown as a warning), and which commands the new records allow.
    virtual void showAcquired(const QStringList& lines) { Q_UNUSED(lines); }
    virtual void setStepTexts(const QString& dx, const QString& dy) {
        Q_UNUSED(dx);
        Q_UNUSED(dy);
    }
    virtual void setStepWarning(bool zero) { Q_UNUSED(zero); }
    virtual void offerCommands(bool writeBack, bool align) {
        Q_UNUSED(writeBack);
        Q_UNUSED(align);
    }
};

// The step as the editor shows it: "%.2f" with the user's locale, without group separators.
QString formatStep(double value, const QLocale& locale = QLocale());
// A step's text read with the user's locale; text that is not a number gives 0.
double parseStep(const QString& text, const QLocale& locale = QLocale());

// Acquire ("取得"): lets the user pick texts, rebuilds recs in display order and hands the lines to the
// view; recs.source names the drawing they were picked in. recs and the editor change together or not at all:
// a failure while reading the picked texts leaves both as they were. Picked items that are not single-line
// texts get no record; with view.acquireMTextAndAttributes(), a multi-line text gets one and a block
// reference one per attribute, all sorted together. Failures other than the pick's propagate (after the
// temporary selection set is cleared and deleted).
void acquireTexts(Connector& connector, TextRecs& recs, CommandView& view);

// Write back ("更新(Ctrl+Enter)"): makes the drawing follow lines (the edited lines, line i paired with
// record i; the list must not change while the command runs). When the active drawing is not the records'
// source, or texts of the records are gone from it (one batched lookup before any change), nothing changes
// (neither the drawing nor recs) and the view says why. Every call goes to the records' drawing or fails:
// another drawing opened meanwhile ends the command with otherDrawingMessage. Failures inside the command end
// it with kMsgWriteBackFailed and their cause; recs then holds DataLineCount(lines) records. Lines not
// written (refused by the CAD) are listed once, in the same box. The undo group ends before any box.
// A failure of IsCadRunning, of reaching the drawing or of the final Regenerate (after a command that
// did not fail) propagates.
void writeBackTexts(Connector& connector, TextRecs& recs, const QStringList& lines, CommandView& view);

// Align ("整列"): re-places the records' texts at an even step from the first and writes the lines;
// into the records' source drawing only, with the same checks before any change as the write-back, and
// the moves and writes of the records' texts in batches where the CAD takes them. The CAD is asked to
// come to the front (Application::Activate); for a CAD that cannot, the view asks for its window.
// Failures inside the command (the CAD gone among them) end it with kMsgAlignFailed and their cause;
// lines not written are listed in the same box. A failure of IsCadRunning or of reaching the drawing
// and the CAD's window propagates. recs is never shortened.
void alignTexts(Connector& connector, TextRecs& recs, const QStringList& lines, CommandView& view);

} // namespace cad
