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
#include <vector>

namespace {

// Takes the undo snapshot and answers the text it holds, read out of the editor once.
QString takeSnapshot(TZeltoMainForm& form) {
    form.UndoMark(true);
    return form.undoText;
}

// Writes a command's lines into the editor's document where they stand, while the command runs: one edit
// per changed line, over the changed part only, so that no block is made anew, and a batch at a time in one
// edit block, laid out once. The long-operation pump writes each batch just before it lets messages run, so
// that when "中止" is clicked the lines done are in the editor already and the stop costs nothing more.
// Whatever else changes the document meanwhile makes it set the whole text at the end instead.
class InPlaceWriter {
public:
    InPlaceWriter(QTextDocument* d, const QString& text)
        : doc(d), before(text), next(d->begin()), revision(d->revision()),
          foreign(d->characterCount() - 1 != text.size()) {}

    // The next line, as it was and as the command left it.
    void put(QStringView was, const QString& now) {
        const QTextBlock block = next;
        next = next.next();
        ++lines;
        if (was == now)
            return;
        const xform::TextChange change = xform::changedSpan(was, now);
        edits.push_back({block, lines - 1, int(change.start), int(change.removed),
                         now.mid(change.start, change.inserted)});
    }

    // Writes the lines that came since the last batch.
    void flush() {
        if (foreign || written == edits.size())
            return;
        if (doc->revision() != revision) {
            foreign = true;
            return;
        }
        QTextCursor edit(doc);
        edit.beginEditBlock();
        for (; written < edits.size(); ++written) {
            const Edit& e = edits[written];
            const int at = e.block.position() + e.start;
            edit.setPosition(at);
            edit.setPosition(at + e.removed, QTextCursor::KeepAnchor);
            edit.insertText(e.text);
        }
        edit.endEditBlock();
        revision = doc->revision();
    }

    // Ends the command with what setting the whole text does: the editor holds the lines with their breaks
    // as breaks says, its own undo is reset and the caret is at the start.
    void finish(QPlainTextEdit* memo, xform::Breaks breaks) {
        flush();
        const bool addBreak = breaks == xform::Breaks::EveryLine && !before.isEmpty() &&
                              before.back() != u'\n' && before.back() != u'\r';
        if (foreign) {
            memo->setPlainText(replayed(breaks));
        } else if (addBreak) {
            QTextCursor end(doc);
            end.movePosition(QTextCursor::End);
            end.insertText(QStringLiteral("\n"));
        }
        doc->clearUndoRedoStacks();
        memo->setTextCursor(QTextCursor(doc));
    }

private:
    struct Edit {
        QTextBlock block;
        qsizetype line;
        int start;
        int removed;
        QString text;
    };

    // The command's result from the text it read and the edits.
    QString replayed(xform::Breaks breaks) const {
        qsizetype line = 0;
        auto edit = edits.begin();
        return xform::processText(
            before,
            [&](QString& l) {
                if (edit != edits.end() && edit->line == line) {
                    l = l.left(edit->start) + edit->text + l.mid(edit->start + edit->removed);
                    ++edit;
                }
                return ++line < lines;
            },
            breaks);
    }

    QTextDocument* doc;
    const QString& before;
    QTextBlock next;
    int revision;
    bool foreign;
    qsizetype lines = 0;
    std::vector<Edit> edits;
    std::size_t written = 0;
};

// The whole editor text through step, line by line, each line written into the editor as the command goes.
// The text is neither split into a list nor joined again: lines are read from the snapshot.
void processAllLines(TZeltoMainForm& form, TZeltoMainForm::LongOperation& op, const QString& text,
                     const xform::LineStep& step, xform::Breaks breaks = xform::Breaks::EveryLine) {
    InPlaceWriter writer(form.Memo1->document(), text);
    op.beforeMessages = [&writer] { writer.flush(); };
    xform::stepLines(text, step, [&writer](QStringView was, const QString& now) {
        writer.put(was, now);
    }); // runs the window's messages
    op.beforeMessages = nullptr;
    writer.finish(form.Memo1, breaks);
}

// Every line through convert, under the snapshot and the long-operation protocol.
void convertAllLines(TZeltoMainForm& form, xform::LineConversion convert,
                     xform::Breaks breaks = xform::Breaks::EveryLine) {
    if (form.busy())
        return;
    const QString text = takeSnapshot(form);
    TZeltoMainForm::LongOperation op(form);
    processAllLines(form, op, text, xform::convertStep(convert, [&] { return op.pump(); }), breaks);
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
        processAllLines(form, op, text, step);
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
        processAllLines(form, op, takeSnapshot(form), step);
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
