// The main window's text commands: thin handlers over transform/.
#include "app/TransformCommands.h"

#include "app/IJcad23_ZeltoUnit.h"
#include "transform/AcadCtrl2016.h"
#include "transform/MessageSink.h"
#include "transform/NumberCommands.h"
#include "transform/TextLines.h"
#include "transform/TextSearch.h"
#include "transform/ZeltoKasanUnit.h"
#include "transform/ZeltoRenbanUnit.h"
#include "transform/ZeltoTikanUnit.h"
#include "transform/zenHanUtil.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// Takes the undo snapshot and answers the text it holds, read out of the editor once.
QString takeSnapshot(TZeltoMainForm& form) {
    form.UndoMark(true);
    return form.undoText;
}

// Puts after into the editor in place of before (its whole text), in one step, with what setting the
// whole text does: the editor's own undo is reset and the caret goes to the start. When less than half
// of the text changed (a command stopped early, a replacement with few hits) only the changed span is
// rewritten, which spares laying out the whole text again.
// revision: the document's revision when before was read from it; a document edited since then is
// replaced as a whole.
void putEditorText(TZeltoMainForm& form, const QString& before, int revision, const QString& after) {
    QTextDocument* doc = form.Memo1->document();
    const xform::TextChange change = xform::changedSpan(before, after);
    const bool documentIsBefore = doc->revision() == revision && doc->characterCount() - 1 == before.size();
    if (!documentIsBefore || std::max(change.removed, change.inserted) > before.size() / 2) {
        form.Memo1->setPlainText(after);
        return;
    }
    if (change.removed != 0 || change.inserted != 0) {
        QTextCursor edit(doc);
        edit.setPosition(static_cast<int>(change.start));
        edit.setPosition(static_cast<int>(change.start + change.removed), QTextCursor::KeepAnchor);
        edit.insertText(QStringView(after).mid(change.start, change.inserted).toString());
    }
    doc->clearUndoRedoStacks();
    form.Memo1->setTextCursor(QTextCursor(doc));
}

// The whole editor text through step, line by line, put back in one step. The text is neither split into
// a list nor joined again: lines are read from the snapshot and written straight into the new text.
void processAllLines(TZeltoMainForm& form, const QString& text, const xform::LineStep& step,
                     xform::Breaks breaks = xform::Breaks::EveryLine) {
    const int revision = form.Memo1->document()->revision();
    const QString after = xform::processText(text, step, breaks); // runs the window's messages
    putEditorText(form, text, revision, after);
}

// Every line through convert, under the snapshot and the long-operation protocol.
void convertAllLines(TZeltoMainForm& form, xform::LineConversion convert,
                     xform::Breaks breaks = xform::Breaks::EveryLine) {
    if (form.busy())
        return;
    const QString text = takeSnapshot(form);
    TZeltoMainForm::LongOperation op(form);
    processAllLines(form, text, xform::convertStep(convert, [&] { return op.pump(); }), breaks);
}

// The selection's range, so that the result goes back where the text came from even if a click during
// the command's message processing moved the selection.
struct SelectionRange {
    int start = 0;
    int end = 0;
};

SelectionRange currentSelection(const TZeltoMainForm& form) {
    const QTextCursor c = form.Memo1->textCursor();
    return {c.selectionStart(), c.selectionEnd()};
}

void replaceSelectionAt(TZeltoMainForm& form, SelectionRange range, const QString& text) {
    QTextCursor c = form.Memo1->textCursor();
    c.setPosition(range.start);
    c.setPosition(range.end, QTextCursor::KeepAnchor);
    form.Memo1->setTextCursor(c);
    form.replaceMemoSelection(text);
    // The replacement is not one of the editor's own edits: "Undo" goes back through the snapshot.
    form.Memo1->document()->clearUndoRedoStacks();
}

// The selected lines through step (which pumps), written back without losing a line break.
void processSelection(TZeltoMainForm& form, const xform::LineStep& step) {
    const SelectionRange range = currentSelection(form);
    const QString selected = form.selectedMemoText();
    const QStringList done = xform::processLines(xform::selectionLines(selected), step);
    replaceSelectionAt(form, range, xform::selectionResult(selected, done));
}

void convertSelection(TZeltoMainForm& form, xform::LineConversion convert) {
    if (form.busy())
        return;
    TZeltoMainForm::LongOperation op(form);
    if (form.selectedMemoText().isEmpty())
        return;
    form.UndoMark(true);
    processSelection(form, xform::convertStep(convert, [&] { return op.pump(); }));
}

// Selects the next match of search after the editor's selection, within range, starting again at the
// range's start after its end; answers whether one was found. Empty matches are passed over.
bool selectNextMatch(QPlainTextEdit& memo, const xform::TextSearch& search, SelectionRange range) {
    QTextDocument* doc = memo.document();
    const QTextCursor now = memo.textCursor();
    const int from = std::clamp(now.selectionEnd(), range.start, range.end);
    // Once from the selection to the range's end, then from the range's start to the selection.
    const std::pair<int, int> passes[] = {{from, range.end}, {range.start, from}};
    for (const auto& [begin, end] : passes) {
        for (QTextBlock b = doc->findBlock(begin); b.isValid() && b.position() <= end; b = b.next()) {
            const QString line = b.text();
            qsizetype at = std::max(0, begin - b.position());
            while (at <= line.size()) {
                const std::optional<xform::MatchSpan> m = search.findIn(line, at);
                if (!m)
                    break;
                const int start = b.position() + int(m->start);
                const int stop = start + int(m->length);
                if (stop > end)
                    break;
                if (m->length == 0) {
                    at = m->start + 1;
                    continue;
                }
                QTextCursor c(doc);
                c.setPosition(start);
                c.setPosition(stop, QTextCursor::KeepAnchor);
                memo.setTextCursor(c);
                memo.ensureCursorVisible();
                return true;
            }
        }
    }
    return false;
}

// Find and replace on all lines or on the selection, after the dialog closed with OK.
void replaceCommand(TZeltoMainForm& form, bool selectionOnly) {
    if (form.busy() || !form.ZeltoTikanForm)
        return;
    TZeltoTikanForm& dialog = *form.ZeltoTikanForm;
    // Only the first line is needed: read it from the document rather than splitting a large text.
    const QTextDocument* doc = form.Memo1->document();
    if (!doc->isEmpty()) {
        QString proposal = doc->firstBlock().text();
        if (selectionOnly) {
            proposal = form.selectedMemoText();
            for (qsizetype i = 0; i < proposal.size(); ++i) {
                if (proposal.at(i) == u'\r' || proposal.at(i) == u'\n') {
                    proposal.truncate(i);
                    break;
                }
            }
        }
        dialog.Edit1->setText(proposal);
        dialog.Edit2->setText(dialog.Edit1->text());
    }
    // While the dialog shows, it counts matches in the lines the command works on, and "次を検索" steps
    // through them in the editor; the selection a command on the selection works on is put back after.
    const SelectionRange range = selectionOnly
                                     ? currentSelection(form)
                                     : SelectionRange{0, form.Memo1->document()->characterCount() - 1};
    const QString selected = selectionOnly ? form.selectedMemoText() : QString();
    dialog.setSearchScope([&form, selectionOnly, selected] {
        return selectionOnly ? xform::selectionLines(selected) : form.editorLines();
    });
    const QMetaObject::Connection stepping =
        QObject::connect(&dialog, &TZeltoTikanForm::findNextRequested, &form,
                         [&form, &dialog, range] { selectNextMatch(*form.Memo1, dialog.search(), range); });
    const int result = dialog.exec();
    QObject::disconnect(stepping);
    dialog.setSearchScope(nullptr);
    if (selectionOnly &&
        (currentSelection(form).start != range.start || currentSelection(form).end != range.end)) {
        QTextCursor c = form.Memo1->textCursor();
        c.setPosition(range.start);
        c.setPosition(range.end, QTextCursor::KeepAnchor);
        form.Memo1->setTextCursor(c);
    }
    if (result != QDialog::Accepted)
        return;
    const xform::TextSearch search = dialog.search();
    if (search.find().isEmpty() || !search.isValid())
        return;
    const QString text = takeSnapshot(form);
    TZeltoMainForm::LongOperation op(form);
    const xform::LineStep step = xform::replaceStep(search, [&] { return op.pump(); });
    if (selectionOnly)
        processSelection(form, step);
    else
        processAllLines(form, text, step);
}

// Number addition on all lines or on the selection, after the dialog closed with OK.
void addCommand(TZeltoMainForm& form, bool selectionOnly) {
    if (form.busy() || !form.ZeltoKasanForm)
        return;
    if (form.ZeltoKasanForm->exec() != QDialog::Accepted)
        return;
    TZeltoMainForm::LongOperation op(form);
    const xform::AddSettings settings = form.ZeltoKasanForm->settings();
    if (settings.addend == 0)
        return;
    const xform::LineStep step = xform::addStep(settings, [&] { return op.pump(); });
    if (selectionOnly) {
        if (form.selectedMemoText().isEmpty())
            return;
        form.UndoMark(true);
        processSelection(form, step);
    } else {
        processAllLines(form, takeSnapshot(form), step);
    }
}

} // namespace

xform::LineConversion tableConversionFor(const TZeltoMainForm& form, const QAction* item) {
    if (!item)
        return nullptr;
    const std::pair<const QAction*, xform::LineConversion> items[] = {
        {form.N23, xform::HanKataToZen},  {form.N24, xform::ZenKataToHan},  {form.N091, xform::HanNumToZen},
        {form.N092, xform::ZenNumToHan},  {form.N094, xform::HanValToZen},  {form.N093, xform::ZenValToHan},
        {form.AZ1, xform::HanAlphaToZen}, {form.AZ2, xform::ZenAlphaToHan}, {form.N27, xform::HanKigoToZen},
        {form.N26, xform::ZenKigoToHan},
    };
    for (const auto& [action, convert] : items) {
        if (action == item)
            return convert;
    }
    return nullptr;
}

void runTableConversion(TZeltoMainForm& form, const QAction* item) {
    if (const xform::LineConversion convert = tableConversionFor(form, item))
        convertAllLines(form, convert, xform::Breaks::AsGiven); // lines replaced one by one, in place
}

void TZeltoMainForm::N1Click() {
    xform::guarded([this] { convertAllLines(*this, xform::ToZenkaku); });
}
void TZeltoMainForm::N2Click() {
    xform::guarded([this] { convertSelection(*this, xform::ToZenkaku); });
}
void TZeltoMainForm::N4Click() {
    xform::guarded([this] { convertAllLines(*this, xform::ToHankaku); });
}
void TZeltoMainForm::N5Click() {
    xform::guarded([this] { convertSelection(*this, xform::ToHankaku); });
}
void TZeltoMainForm::N28Click() {
    xform::guarded([this] { convertAllLines(*this, xform::fullWidthParens); });
}
void TZeltoMainForm::N23Click() {
    const QAction* item = qobject_cast<const QAction*>(sender());
    xform::guarded([this, item] { runTableConversion(*this, item); });
}
void TZeltoMainForm::N7Click() {
    xform::guarded([this] { replaceCommand(*this, false); });
}
void TZeltoMainForm::N8Click() {
    xform::guarded([this] { replaceCommand(*this, true); });
}
void TZeltoMainForm::N14Click() {
    xform::guarded([this] { addCommand(*this, false); });
}
void TZeltoMainForm::N15Click() {
    xform::guarded([this] { addCommand(*this, true); });
}
void TZeltoMainForm::N17Click() {
    xform::guarded([this] {
        if (busy() || !ZeltoRenbanForm)
            return;
        ZeltoRenbanForm->exec();
    });
}
