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
// The lines are those of the text read from the document at `from` (the whole text, or a selection), one
// block each. Whatever else changes the document meanwhile stops the writing in place: the command then
// puts its whole result in at the end instead.
class InPlaceWriter {
public:
    InPlaceWriter(QTextDocument* d, const QString& text, int from, bool fits)
        : doc(d), before(text), next(d->findBlock(from)), firstOffset(from - next.position()),
          revision(d->revision()), foreign(!fits) {}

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
            const int at = e.block.position() + (e.line == 0 ? firstOffset : 0) + e.start;
            edit.setPosition(at);
            edit.setPosition(at + e.removed, QTextCursor::KeepAnchor);
            edit.insertText(e.text);
        }
        edit.endEditBlock();
        revision = doc->revision();
    }

    // True once the document was changed by anything but this writer.
    bool wasForeign() const { return foreign; }

    // The command's result from the text it read and the edits: as an editor text with its breaks as
    // breaks says, or as the list of the lines.
    QString replayed(xform::Breaks breaks) const { return xform::processText(before, replayStep(), breaks); }
    QStringList replayedLines() const { return xform::processLines(xform::splitLines(before), replayStep()); }

private:
    struct Edit {
        QTextBlock block;
        qsizetype line;
        int start; // in the line
        int removed;
        QString text;
    };

    xform::LineStep replayStep() const {
        return [this, line = qsizetype(0), edit = edits.begin()](QString& l) mutable {
            if (edit != edits.end() && edit->line == line) {
                l = l.left(edit->start) + edit->text + l.mid(edit->start + edit->removed);
                ++edit;
            }
            return ++line < lines;
        };
    }

    QTextDocument* doc;
    const QString& before;
    QTextBlock next;
    int firstOffset;
    int revision;
    bool foreign;
    qsizetype lines = 0;
    std::vector<Edit> edits;
    std::size_t written = 0;
};

// Ends a command on the whole text with what setting the whole text does: the editor holds the lines with
// their breaks as breaks says, its own undo is reset and the caret is at the start.
void finishAllLines(QPlainTextEdit* memo, InPlaceWriter& writer, const QString& before,
                    xform::Breaks breaks) {
    writer.flush();
    QTextDocument* doc = memo->document();
    const bool addBreak = breaks == xform::Breaks::EveryLine && !before.isEmpty() && before.back() != u'\n' &&
                          before.back() != u'\r';
    if (writer.wasForeign()) {
        memo->setPlainText(writer.replayed(breaks));
    } else if (addBreak) {
        QTextCursor end(doc);
        end.movePosition(QTextCursor::End);
        end.insertText(QStringLiteral("\n"));
    }
    doc->clearUndoRedoStacks();
    memo->setTextCursor(QTextCursor(doc));
}

// The whole editor text through step, line by line, each line written into the editor as the command goes.
// The text is neither split into a list nor joined again: lines are read from the snapshot.
void processAllLines(TZeltoMainForm& form, TZeltoMainForm::LongOperation& op, const QString& text,
                     const xform::LineStep& step, xform::Breaks breaks = xform::Breaks::EveryLine) {
    QTextDocument* doc = form.Memo1->document();
    InPlaceWriter writer(doc, text, 0, doc->characterCount() - 1 == text.size());
    op.beforeMessages = [&writer] { writer.flush(); };
    xform::stepLines(text, step, [&writer](QStringView was, const QString& now) {
        writer.put(was, now);
    }); // runs the window's messages
    op.beforeMessages = nullptr;
    finishAllLines(form.Memo1, writer, text, breaks);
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

// Takes the blanks (codes up to 32) at the two ends of the editor's text between from and to out of it,
// but not the line breaks among them, as xform::selectionResult trims a selection's result; the caret
// goes to the end of what is left, as after replacing the selection. Only the ends are read.
void trimEnds(QPlainTextEdit* memo, int from, int to) {
    QTextDocument* doc = memo->document();
    const auto isBreak = [doc](int at) { return doc->characterAt(at) == QChar::ParagraphSeparator; };
    const auto isBlank = [doc, &isBreak](int at) {
        return doc->characterAt(at).unicode() <= 32 || isBreak(at);
    };
    int head = from;
    while (head < to && isBlank(head))
        ++head;
    int tail = to;
    while (tail > head && isBlank(tail - 1))
        --tail;
    // Each run of blanks between breaks goes in one step, the last first, so that the positions before it
    // hold.
    QTextCursor edit(doc);
    edit.beginEditBlock();
    int removed = 0;
    const auto removeBlanks = [&](int begin, int end) {
        for (int at = end; at > begin;) {
            if (isBreak(at - 1)) {
                --at;
                continue;
            }
            const int runEnd = at;
            while (at > begin && !isBreak(at - 1))
                --at;
            edit.setPosition(at);
            edit.setPosition(runEnd, QTextCursor::KeepAnchor);
            edit.removeSelectedText();
            removed += runEnd - at;
        }
    };
    removeBlanks(tail, to);
    removeBlanks(from, head);
    edit.endEditBlock();
    QTextCursor caret(doc);
    caret.setPosition(to - removed);
    memo->setTextCursor(caret);
}

// The selected lines through step (which pumps), each written into the editor as the command goes (so
// that a stop costs nothing more), then the result's blank ends trimmed; no line break is lost or added.
void processSelection(TZeltoMainForm& form, TZeltoMainForm::LongOperation& op, const xform::LineStep& step) {
    const SelectionRange range = currentSelection(form);
    const QString selected = form.selectedMemoText();
    QTextDocument* doc = form.Memo1->document();
    // The result's end: a cursor in the document moves with the edits before it.
    QTextCursor end(doc);
    end.setPosition(range.end);
    // Each line of the selected text stands in a block of its own (a CR inside a block would split it).
    const bool fits = selected.size() == range.end - range.start && !selected.contains(u'\r');
    InPlaceWriter writer(doc, selected, range.start, fits);
    op.beforeMessages = [&writer] { writer.flush(); };
    xform::stepLines(selected, step, [&writer](QStringView was, const QString& now) {
        writer.put(was, now);
    }); // runs the window's messages
    op.beforeMessages = nullptr;
    writer.flush();
    if (writer.wasForeign())
        replaceSelectionAt(form, {range.start, end.position()},
                           xform::selectionResult(selected, writer.replayedLines()));
    else
        trimEnds(form.Memo1, range.start, end.position());
    // The edits are not the editor's own: "Undo" goes back through the snapshot.
    doc->clearUndoRedoStacks();
}

void convertSelection(TZeltoMainForm& form, xform::LineConversion convert) {
    if (form.busy())
        return;
    TZeltoMainForm::LongOperation op(form);
    if (form.selectedMemoText().isEmpty())
        return;
    form.UndoMark(true);
    processSelection(form, op, xform::convertStep(convert, [&] { return op.pump(); }));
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
        processSelection(form, op, step);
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
        processSelection(form, op, step);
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
