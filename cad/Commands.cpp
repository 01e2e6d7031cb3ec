// The loops of the CAD commands acquire, write back and align.
#include "cad/Commands.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace cad {

namespace {

QString progressText(int index, qsizetype lineCount) {
    return QStringLiteral("%1 / %2").arg(index + 1).arg(lineCount);
}

// A line at or past the end of the list reads as empty.
QString lineAt(const QStringList& lines, int i) {
    return i >= 0 && i < lines.size() ? lines[i] : QString();
}

Point withXY(Point p, double x, double y) {
    p[0] = x;
    p[1] = y;
    return p;
}

// The drawing's file as the CAD tells it, for messages: empty when it cannot tell.
QString fullNameOf(Drawing& drawing) {
    try {
        return drawing.FullName();
    } catch (const CadError&) {
        return {};
    }
}

// False, after telling the user, when drawing is not the one recs were read from.
bool mayWriteInto(Drawing& drawing, const TextRecs& recs, CadWrite command, CommandView& view) {
    if (isSourceDrawing(recs, drawing))
        return true;
    view.information(otherDrawingMessage(command, recs.source.fullName, fullNameOf(drawing)));
    return false;
}

// Runs a bracket of the view (begin, end) for the lifetime of the object.
template <void (CommandView::*Begin)(), void (CommandView::*End)()> class ViewBracket {
public:
    explicit ViewBracket(CommandView& view) : view(view) { (view.*Begin)(); }
    ~ViewBracket() { (view.*End)(); }
    ViewBracket(const ViewBracket&) = delete;
    ViewBracket& operator=(const ViewBracket&) = delete;

private:
    CommandView& view;
};
using LongOperation = ViewBracket<&CommandView::beginLongOperation, &CommandView::endLongOperation>;
using PickWait = ViewBracket<&CommandView::beginPickWait, &CommandView::endPickWait>;

} // namespace

QString formatStep(double value, const QLocale& locale) {
    QLocale l = locale;
    l.setNumberOptions(l.numberOptions() | QLocale::OmitGroupSeparator);
    return l.toString(value, 'f', 2);
}

double parseStep(const QString& text, const QLocale& locale) {
    // A group separator is refused rather than skipped: "1.500" typed where the decimal separator is
    // a comma is not a number, not 1500.
    QLocale l = locale;
    l.setNumberOptions(l.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = l.toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

namespace {

QString stoppedText(CadWrite command) {
    return command == CadWrite::WriteBack ? QStringLiteral("更新を中止しました．")
                                          : QStringLiteral("整列を中止しました．");
}

} // namespace

QString otherDrawingMessage(CadWrite command, const QString& acquiredFullName, const QString& activeFullName,
                            bool partly) {
    const QString stopped = stoppedText(command);
    const QString again = partly ? QStringLiteral("それまでの変更は[取得]した図面に残っています．"
                                                  "もう一度[取得]してください．")
                                 : QStringLiteral("図面は変更していません．もう一度[取得]してください．");
    if (!acquiredFullName.isEmpty() && acquiredFullName == activeFullName)
        return QStringLiteral("[取得]した後に図面 %1 が開き直されたため、%2\n%3")
            .arg(acquiredFullName, stopped, again);
    const auto shown = [](const QString& fullName) {
        return fullName.isEmpty() ? QStringLiteral("（不明）") : fullName;
    };
    QString text = QStringLiteral("作業中の図面は[取得]した図面ではないため、%1\n%2").arg(stopped, again);
    if (!acquiredFullName.isEmpty() || !activeFullName.isEmpty())
        text += QStringLiteral("\n\n[取得]した図面: %1\n作業中の図面: %2")
                    .arg(shown(acquiredFullName), shown(activeFullName));
    return text;
}

QString staleRecordsMessage(CadWrite command, const std::vector<int>& records) {
    constexpr size_t kShown = 10;
    QStringList shown;
    for (size_t k = 0; k < std::min(records.size(), kShown); ++k)
        shown << QString::number(records[k] + 1);
    if (records.size() > kShown)
        shown << QStringLiteral("…");
    return QStringLiteral("[取得]した文字のうち %1 行（%2 行目）が CAD の図面にありません（CAD での元に戻す"
                          "操作や削除で消えています）．そのため、%3\n図面は変更していません．もう一度[取得]"
                          "してください．")
        .arg(records.size())
        .arg(shown.join(QStringLiteral(", ")), stoppedText(command));
}

namespace {

// --- Acquire ---

// Brings the CAD's window to the front, restoring it first when it is minimised.
void bringCadToFront(Application& app, CommandView& view) {
    view.bringCadToFront(app.MainWindowHandle());
    if (app.GetWindowState() == kWindowMinimised) {
        app.SetWindowState(kWindowNormal);
        view.waitAfterRestore();
    }
    view.bringCadToFront(app.MainWindowHandle());
}

// The temporary selection set of one pick, and what became of the pick.
struct Pick {
    std::shared_ptr<SelectionSet> set;
    bool failed = false;    // cancelled or failed: the set holds what it holds
    bool cadClosed = false; // the CAD or its drawing went during the pick, and the set with it

    // The user closed the CAD or its drawing during the pick, which cancelled it: nothing was picked,
    // as after Escape, and the set went with the drawing.
    bool closedDuringPick(const CadError& e) const {
        return failed && (endsEveryCall(e) || e.kind() == QLatin1String("NotFound"));
    }
};

// Lets the user pick texts into the emptied set; answers how many items the set then holds.
int pickAndCount(Pick& pick, CommandView& view) {
    const QList<qint16> filterTypes{0};
    const QVariantList filterValues{view.acquireMTextAndAttributes() ? QStringLiteral("TEXT,MTEXT,INSERT")
                                                                     : QStringLiteral("TEXT")};
    pick.set->Clear();
    try {
        PickWait wait(view);
        pick.set->PickOnScreen(filterTypes, filterValues);
    } catch (const CadError&) {
        // a cancelled or failed pick: go on with what the set holds
        pick.failed = true;
    }
    try {
        return pick.set->Count();
    } catch (const CadError& e) {
        if (!pick.closedDuringPick(e))
            throw;
        pick.cadClosed = true;
        return 0;
    }
}

// The record of an attribute of a picked block reference.
Zelto attributeRecord(Text& attribute) {
    Zelto r;
    r.text = attribute.GetContents();
    r.sHnd = attribute.Handle();
    r.txtAli = attribute.GetAlignment();
    r.insPt = placementPoint(attribute, r.txtAli);
    r.lay = attribute.Layer();
    r.isAttribute = true;
    return r;
}

// Appends the records of the attributes of the set's item index; none for a CAD that keeps no
// attributes.
void readAttributes(SelectionSet& set, int index, TextRecs& fresh) {
    std::vector<std::shared_ptr<Text>> attributes;
    try {
        attributes = set.Item(index)->GetAttributes();
    } catch (const CadError& e) {
        const QString kind = e.kind();
        if (kind != QLatin1String("NotSupported") && kind != QLatin1String("UnknownMethod") &&
            kind != QLatin1String("UnknownInterface"))
            throw;
    }
    for (const auto& a : attributes)
        fresh.push_back(attributeRecord(*a));
}

// The records of the texts among the first count items of the set: single-line texts, and with wider
// also multi-line texts and the attributes of block references.
TextRecs readPickedTexts(SelectionSet& set, int count, bool wider) {
    TextRecs fresh;
    fresh.reserve(count);
    std::vector<PickedItem> items = set.ReadItems(count);
    for (int i = 0; i < int(items.size()); ++i) {
        PickedItem& item = items[size_t(i)];
        if (wider && item.className == kBlockReferenceClass) {
            readAttributes(set, i, fresh);
            continue;
        }
        if (!item.isText || (item.className != kTextClass && !(wider && item.className == kMTextClass)))
            continue;
        fresh.push_back(Zelto{std::move(item.handle), std::move(item.contents), item.point, item.alignment,
                              std::move(item.layer)});
    }
    return fresh;
}

// Sorts the records read from drawing, makes them the command's records and shows their lines; false
// (recs untouched) when there are none.
bool takeAcquired(TextRecs fresh, Drawing& drawing, TextRecs& recs, CommandView& view) {
    if (fresh.empty())
        return false;
    SortTextRecs(fresh, kSortReadingOrder);
    fresh.source = {drawing.Identity(), fullNameOf(drawing)};
    QStringList lines;
    lines.reserve(qsizetype(fresh.size()));
    for (const Zelto& r : fresh)
        lines << editorLineOf(r.text);
    recs = std::move(fresh);
    view.showAcquired(lines);
    return true;
}

// Clears and deletes the set after the pick, unless it went with the CAD.
void releasePick(const Pick& pick) {
    if (pick.cadClosed)
        return;
    try {
        pick.set->Clear();
        pick.set->Delete();
    } catch (const CadError& e) {
        // the CAD may go while it still answered for the set
        if (!pick.closedDuringPick(e))
            throw;
    }
}

// Picks texts in the active drawing into recs; true when some were acquired (recs and the editor then
// hold them). Everything is read before recs is touched, so that a failure leaves recs and the editor as
// they were.
bool pickTexts(Application& app, TextRecs& recs, CommandView& view) {
    auto drawing = app.ActiveDrawing();
    Pick pick{GetTempSelectionSet(*drawing)};
    bool picked = false;
    try {
        const int count = pickAndCount(pick, view);
        if (count > 0)
            picked = takeAcquired(readPickedTexts(*pick.set, count, view.acquireMTextAndAttributes()),
                                  *drawing, recs, view);
    } catch (...) {
        pick.set->Clear();
        pick.set->Delete();
        throw;
    }
    releasePick(pick);
    return picked;
}

// Proposes the step of the last two records, warns when it is zero and offers the commands the records allow.
void showSteps(const TextRecs& recs, CommandView& view) {
    double dx = 0, dy = 0;
    if (recs.size() >= 2) {
        const Point& last = *recs[recs.size() - 1].insPt;
        const Point& before = *recs[recs.size() - 2].insPt;
        dx = last[0] - before[0];
        dy = last[1] - before[1];
    }
    const QString dxText = formatStep(dx);
    const QString dyText = formatStep(dy);
    view.setStepTexts(dxText, dyText);
    dx = parseStep(dxText);
    dy = parseStep(dyText);
    if (dx == 0 && dy == 0) {
        view.setStepWarning(true);
        view.information(kMsgStepZero);
    } else {
        view.setStepWarning(false);
    }
    view.offerCommands(!recs.empty(), recs.size() >= 2);
}

// --- Write back and align ---

// Lines that need a new text found no template. Without attributes among the records that is the
// usual quiet end (every text was erased); with them, the texts the user picked are there but an
// attribute cannot be copied, and the lines would be lost without a word: the command fails.
void noTemplateFor(const TextRecs& recs) {
    for (const Zelto& r : recs)
        if (r.isAttribute && !r.sHnd.isEmpty())
            throw CadError(QStringLiteral("An attribute cannot serve as the template of a new text."));
}

// The lines a command did not write, and why: told once, in one box, when the command ends.
class Unwritten {
public:
    void add(int line, const CadError& e) { items.emplace_back(line, causeOf(e)); }
    bool empty() const { return items.empty(); }
    QString text() const {
        constexpr size_t kShown = 20;
        QString t = QStringLiteral("書き込めなかった行が %1 行あります．").arg(items.size());
        for (size_t k = 0; k < std::min(items.size(), kShown); ++k)
            t += QStringLiteral("\n%1 行目: %2").arg(items[k].first + 1).arg(items[k].second);
        if (items.size() > kShown)
            t += QStringLiteral("\nほか %1 行").arg(items.size() - kShown);
        return t;
    }

private:
    std::vector<std::pair<int, QString>> items;
};

// How a write-back or an alignment ended: what stopped it, where, and what it has to tell.
struct Ending {
    std::optional<CadError> failure;
    int stoppedAtLine = -1; // the first line not written when the failure ended the command, or -1
    bool changed = false;   // the drawing was changed before the failure
    bool switched = false;  // the failure came from another drawing opened meanwhile
    Unwritten unwritten;
    QStringList notices; // information shown once the undo group has ended

    void fail(const std::exception& e, int line) {
        const auto* cadError = dynamic_cast<const CadError*>(&e);
        failure = cadError ? *cadError : CadError(QString::fromUtf8(e.what()));
        stoppedAtLine = line;
    }

    // Ends the command's undo group; a failure to end it is the command's failure where it had none (a
    // CAD that applies the group's changes at its end reports there what it could not apply).
    void closeGroup(UndoGroup& group) {
        if (std::optional<CadError> e = group.close(); e && !failure)
            failure = std::move(e);
    }
};

// Whether the last of the first `applied` items that was written without being erased belongs to an
// attribute, which is no template: the search for one then starts again from the records. recordOf(k)
// is the record of item k.
bool lastWrittenIsAttribute(const TextRecs& recs, const std::vector<TextWrite>& items, int applied,
                            const std::function<int(int)>& recordOf) {
    for (int k = applied - 1; k >= 0; --k)
        if (!items[size_t(k)].erase)
            return recs[size_t(recordOf(k))].isAttribute;
    return false;
}

// What a write-back or an alignment works on.
struct Job {
    Application& app;
    Drawing& drawing;
    TextRecs& recs;
    const QStringList& lines;
    CommandView& view;
    int dataLines;
    Ending& end;
};

// The step between lines as the user typed it.
std::pair<double, double> stepOf(const CommandView& view) {
    return {parseStep(view.stepXText()), parseStep(view.stepYText())};
}

QString failedMessage(CadWrite command) {
    return command == CadWrite::WriteBack ? kMsgWriteBackFailed : kMsgAlignFailed;
}

// Whether the active drawing is still the records' source (true when the CAD cannot say).
bool sourceStillActive(Application& app, const TextRecs& recs) {
    try {
        return isSourceDrawing(recs, *app.ActiveDrawing());
    } catch (const CadError&) {
        return true;
    }
}

QString activeFullName(Application& app) {
    try {
        return fullNameOf(*app.ActiveDrawing());
    } catch (const CadError&) {
        return {};
    }
}

// Tells the user, in one box after the notices, how the command ended: the failure with its cause, and
// the lines not written.
void showEnding(CadWrite command, Ending& end, Application& app, const TextRecs& recs, CommandView& view) {
    for (const QString& notice : end.notices)
        view.information(notice);
    QString text;
    if (end.failure) {
        end.switched = end.failure->kind() == QLatin1String("OtherDrawing") || !sourceStillActive(app, recs);
        if (end.switched) {
            text = failedMessage(command) + QStringLiteral("\n\n") +
                   otherDrawingMessage(command, recs.source.fullName, activeFullName(app), end.changed);
        } else {
            text = QStringLiteral("%1\n（%2）").arg(failedMessage(command), causeOf(*end.failure));
            if (end.stoppedAtLine >= 0)
                text += QStringLiteral("\n%1 行目から後は書き込んでいません．").arg(end.stoppedAtLine + 1);
        }
    }
    if (!end.unwritten.empty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) + end.unwritten.text();
    if (!text.isEmpty())
        view.information(text);
}

// Before anything changes: whether every record's text is still in the drawing. When some are gone (an
// undo in the CAD, an erase by hand), or the CAD cannot say, the user is told and nothing is done.
bool recordsStillThere(CadWrite command, Application& app, Drawing& drawing, const TextRecs& recs,
                       CommandView& view) {
    QStringList handles;
    std::vector<int> at;
    for (int i = 0; i < int(recs.size()); ++i) {
        if (!recs[i].sHnd.isEmpty()) {
            handles << recs[i].sHnd;
            at.push_back(i);
        }
    }
    if (handles.isEmpty())
        return true;
    std::vector<bool> found;
    try {
        found = drawing.FindTexts(handles);
    } catch (const CadError& e) {
        Ending end;
        end.failure = e;
        showEnding(command, end, app, recs, view);
        return false;
    }
    std::vector<int> gone;
    for (size_t k = 0; k < found.size() && k < at.size(); ++k)
        if (!found[k])
            gone.push_back(at[k]);
    if (gone.empty())
        return true;
    view.information(staleRecordsMessage(command, gone));
    return false;
}

// The write-back's pass over the records and the lines past them. lineNo is the next editor line to
// write; the template is the text that copies are made from.
class WriteBack : Job {
public:
    explicit WriteBack(const Job& job) : Job(job), n(int(recs.size())) {}

    // Writes every record in turn; false when the user stopped the command.
    bool writeRecords() {
        for (int i = 0; i < n; ++i) {
            if (!recs[i].sHnd.isEmpty())
                i = writeBatch(i);
            else
                writeCopy(i);
            if (!view.pump())
                return false;
        }
        return true;
    }

    // Adds a text for each data line past the records, one step on from the one before.
    void appendLines() {
        if (n == 0)
            return;
        tmpl = FindTemplateText(recs, drawing);
        if (lines.size() <= lineNo)
            return;
        if (!tmpl) {
            if (lineNo < dataLines)
                noTemplateFor(recs);
            return;
        }
        const auto [dx, dy] = stepOf(view);
        // Under a thousandth of a unit both ways every new text would land on the one before it.
        if (std::abs(dx) < 0.001 && std::abs(dy) < 0.001) {
            end.notices << kMsgStepZeroNoExtra;
            return;
        }
        if (!recs[n - 1].insPt)
            throw CadError(QStringLiteral("The last text record holds no point."));
        Point running = *recs[n - 1].insPt;
        for (int k = lineNo; k < dataLines; ++k) {
            current = k;
            view.setProgress(progressText(k, lines.size()));
            running[0] += dx;
            running[1] += dy;
            if (!isBlankLine(lines[k]))
                appendText(lines[k], running);
            else
                appendGap(running);
            if (!view.pump())
                break;
        }
    }

    // The editor line the pass works on (-1 past the data lines): where a failure stopped it.
    int lineInWork() const { return current < dataLines ? current : -1; }

private:
    // The writes of the run of records with handles from record i, as many as the drawing takes at a time.
    std::vector<TextWrite> batchFrom(int i) const {
        const int limit = std::max(1, drawing.WriteBatchSize());
        std::vector<TextWrite> batch;
        for (int j = i, line = lineNo; j < n && int(batch.size()) < limit && !recs[j].sHnd.isEmpty(); ++j) {
            const bool pastData = line >= dataLines;
            const bool blank = pastData || isBlankLine(lines[line]);
            // An attribute cannot leave its block reference: a blank line empties its value.
            const bool erase = blank && !recs[j].isAttribute;
            batch.push_back({recs[j].sHnd, erase, blank ? QString() : contentsOfEditorLine(lines[line]), {}});
            line += pastData ? 0 : 1;
        }
        return batch;
    }

    // Writes the run of records with handles from record i as one batch; a failure ends the batch at the
    // record that failed. Answers the last record written or failed.
    int writeBatch(int i) {
        const std::vector<TextWrite> batch = batchFrom(i);
        view.setProgress(progressText(i + int(batch.size()) - 1, lines.size()));
        current = lineNo;
        const TextWriteResult written = drawing.WriteTexts(batch);
        end.changed = end.changed || written.applied > 0;
        for (int k = 0; k < written.applied; ++k) {
            if (batch[k].erase)
                recs[i + k].sHnd.clear();
            lineNo += lineNo < dataLines ? 1 : 0;
        }
        current = lineNo;
        if (written.lastWritten)
            tmpl = lastWrittenIsAttribute(recs, batch, written.applied, [i](int k) { return i + k; })
                       ? nullptr
                       : written.lastWritten;
        if (written.error) {
            view.setProgress(progressText(i + written.applied, lines.size()));
            // Failing to find the text, or to erase it past the data, ends the command, as does the CAD
            // or the drawing gone; any other failure costs this record only.
            if (written.failedStep <= WriteStep::Cast || lineNo >= dataLines || endsEveryCall(*written.error))
                throw *written.error;
            end.unwritten.add(lineNo, *written.error);
            ++lineNo;
        }
        return i + written.applied + (written.error ? 1 : 0) - 1;
    }

    // Writes record i, which has no text, as a copy of the template (erased for a blank or missing line).
    // The record holds the copy from the moment its handle is known, so that a failure after the copy
    // leaves no text the records do not know.
    void writeCopy(int i) {
        view.setProgress(progressText(i, lines.size()));
        current = lineNo;
        if (!tmpl)
            tmpl = FindTemplateText(recs, drawing);
        if (!tmpl) {
            if (lineNo < dataLines && !isBlankLine(lines[lineNo]))
                noTemplateFor(recs);
            return;
        }
        auto fresh = tmpl->Copy();
        end.changed = true;
        recs[i].sHnd = fresh->Handle();
        if (lineNo >= dataLines) {
            fresh->Erase();
            recs[i].sHnd.clear();
        } else if (isBlankLine(lines[lineNo])) {
            fresh->Erase();
            recs[i].sHnd.clear();
            ++lineNo;
        } else {
            fillCopy(i, *fresh);
            ++lineNo;
        }
    }

    // Gives the copy made for record i its line and the last record's alignment, places it and notes
    // its layer. The record takes the copy's code, so that a later alignment moves the copy by the
    // point that code places it by.
    void fillCopy(int i, Text& fresh) {
        Zelto& rec = recs[i];
        const QString line = contentsOfEditorLine(lines[lineNo]);
        if (fresh.GetContents() != line)
            fresh.SetContents(line);
        const int wanted = recs[n - 1].txtAli;
        // A multi-line text has code 0 alone: a copy of one stays placed by its insertion point.
        if (wanted == kAlignLeft || fresh.ClassName() != kMTextClass)
            fresh.SetAlignment(wanted);
        const int code = fresh.GetAlignment();
        rec.txtAli = code;
        if (!rec.insPt)
            rec.insPt = pointAfterEarlier(i);
        if (rec.insPt)
            placeText(fresh, code, *rec.insPt);
        else
            rec.insPt = placementPoint(fresh, code);
        rec.lay = fresh.Layer();
    }

    // Where record i, added empty, belongs: as many steps on from the nearest record before it that holds
    // a point as it lies after it; none without such a record (the copy then stays on its template).
    std::optional<Point> pointAfterEarlier(int i) const {
        const auto [dx, dy] = stepOf(view);
        for (int j = i - 1; j >= 0; --j) {
            if (recs[j].insPt) {
                const Point& p = *recs[j].insPt;
                return withXY(p, p[0] + (i - j) * dx, p[1] + (i - j) * dy);
            }
        }
        return std::nullopt;
    }

    // Adds a record for line as a copy of the template placed at point; the copy becomes the template.
    // The record is added as soon as the copy's handle is known, and filled from the copy afterwards.
    void appendText(const QString& line, const Point& point) {
        auto fresh = tmpl->Copy();
        end.changed = true;
        const size_t at = recs.size();
        Zelto added;
        added.sHnd = fresh->Handle();
        added.insPt = point;
        recs.push_back(std::move(added));
        placeText(*fresh, fresh->GetAlignment(), point);
        fresh->SetContents(contentsOfEditorLine(line));
        recs[at].text = fresh->GetContents();
        recs[at].txtAli = fresh->GetAlignment();
        recs[at].lay = fresh->Layer();
        recs[at].insPt = placementPoint(*fresh, recs[at].txtAli);
        tmpl = fresh;
    }

    // Adds a record without a text for a blank line, holding its point.
    void appendGap(const Point& point) {
        Zelto gap;
        gap.insPt = point;
        recs.push_back(std::move(gap));
    }

    const int n; // the records before the command
    int lineNo = 0;
    int current = 0;
    std::shared_ptr<Text> tmpl;
};

// Asks the CAD to come to the front; for a CAD that cannot, brings its window from here.
void activateCad(Application& app, CommandView& view) {
    try {
        app.Activate();
    } catch (const CadError&) {
        // a CAD that cannot bring itself to the front: ask for its window from here
        view.bringCadToFront(app.MainWindowHandle());
    }
}

// The records of a copy: its handle, alignment and layer.
void holdCopy(Zelto& rec, Text& fresh) {
    rec.sHnd = fresh.Handle();
    rec.txtAli = fresh.GetAlignment();
    rec.lay = fresh.Layer();
}

// Writes line into the placed copy held by rec, or erases the copy for a blank line.
void writeOrEraseCopy(Zelto& rec, Text& fresh, const QString& line) {
    if (!isBlankLine(line)) {
        rec.text = contentsOfEditorLine(line);
        fresh.SetContents(rec.text);
        placeText(fresh, fresh.GetAlignment(), *rec.insPt);
        fresh.Update();
    } else {
        fresh.Erase();
        rec.sHnd.clear();
    }
}

// The alignment's pass: record and line i go to the first record's point plus i steps.
class Aligner : Job {
public:
    Aligner(const Job& job, double stepX, double stepY)
        : Job(job), n(int(recs.size())), dx(stepX), dy(stepY) {
        if (!recs[0].insPt)
            throw CadError(QStringLiteral("The first text record holds no point."));
        baseX = (*recs[0].insPt)[0];
        baseY = (*recs[0].insPt)[1];
    }

    // Places every record (and writes its line): runs of records with texts in batches, as many as the
    // drawing takes at a time, and a copy for each record without one.
    void placeRecords() {
        for (int i = 0; i < n;) {
            if (!recs[i].sHnd.isEmpty()) {
                i = placeBatch(i);
            } else {
                view.setProgress(progressText(i, lines.size()));
                placeCopy(i);
                ++i;
            }
        }
    }

    // Adds a record, a copy of the template, for each data line past the records.
    void appendLines() {
        if (dataLines <= n)
            return;
        if (!tmpl)
            tmpl = FindTemplateText(recs, drawing);
        if (!tmpl) {
            noTemplateFor(recs);
            return;
        }
        for (int i = n; i < dataLines; ++i) {
            auto fresh = tmpl->Copy();
            end.changed = true;
            Zelto& rec = recs.emplace_back();
            holdCopy(rec, *fresh);
            rec.insPt = Point{targetX(i), targetY(i), 0};
            writeOrEraseCopy(rec, *fresh, lineAt(lines, i));
        }
    }

private:
    double targetX(int i) const { return i * dx + baseX; }
    double targetY(int i) const { return i * dy + baseY; }

    // Moves the texts of the run of records with handles from record i to their places and writes their
    // lines (erasing the texts of blank ones); a failure costs its record only, and is told at the end.
    // Records past the data are left to be erased. Answers the record after the run.
    int placeBatch(int i) {
        const int limit = std::max(1, drawing.WriteBatchSize());
        std::vector<TextWrite> batch;
        std::vector<int> of;
        int j = i;
        for (; j < n && !recs[j].sHnd.isEmpty() && int(batch.size()) < limit; ++j) {
            if (j >= dataLines)
                continue;
            Zelto& rec = recs[j];
            const QString line = lineAt(lines, j);
            rec.insPt = withXY(rec.insPt.value_or(Point{0, 0, 0}), targetX(j), targetY(j));
            const bool blank = isBlankLine(line);
            // An attribute cannot leave its block reference: a blank line empties its value.
            batch.push_back({rec.sHnd, blank && !rec.isAttribute,
                             blank ? QString() : contentsOfEditorLine(line),
                             TextPlace{rec.txtAli, *rec.insPt}});
            of.push_back(j);
        }
        view.setProgress(progressText(j - 1, lines.size()));
        size_t done = 0;
        while (done < batch.size()) {
            const std::vector<TextWrite> rest(batch.begin() + qsizetype(done), batch.end());
            const TextWriteResult written = drawing.WriteTexts(rest);
            end.changed = end.changed || written.applied > 0;
            for (int k = 0; k < written.applied; ++k)
                if (rest[k].erase)
                    recs[of[done + k]].sHnd.clear();
            if (written.lastWritten && !lastWrittenIsAttribute(recs, rest, written.applied,
                                                               [&](int k) { return of[done + size_t(k)]; }))
                tmpl = written.lastWritten;
            if (!written.error)
                break;
            if (endsEveryCall(*written.error))
                throw *written.error;
            end.unwritten.add(of[done + written.applied], *written.error);
            done += size_t(written.applied) + 1;
        }
        return j;
    }

    // Gives record i, which has no text, a copy of the template at its place with its line.
    void placeCopy(int i) {
        if (!tmpl)
            tmpl = FindTemplateText(recs, drawing);
        if (!tmpl)
            return;
        Zelto& rec = recs[i];
        auto fresh = tmpl->Copy();
        end.changed = true;
        holdCopy(rec, *fresh);
        rec.insPt = withXY(placementPoint(*fresh, rec.txtAli), targetX(i), targetY(i));
        writeOrEraseCopy(rec, *fresh, lineAt(lines, i));
    }

    const int n; // the records before the command
    const double dx, dy;
    double baseX = 0, baseY = 0;
    std::shared_ptr<Text> tmpl;
};

// Erases the texts of the records past the data lines (each on its own: one that fails is skipped and
// told at the end) and regenerates the drawing; nothing when there are none.
void eraseRecordsPastData(Drawing& drawing, TextRecs& recs, int dataLines, Ending& end) {
    const int m = int(recs.size());
    if (dataLines >= m)
        return;
    for (int i = dataLines; i < m; ++i) {
        if (recs[i].sHnd.isEmpty())
            continue;
        try {
            auto text = drawing.ObjectByHandle(recs[i].sHnd)->QueryText();
            if (recs[i].isAttribute) {
                // an attribute stays with its block reference, emptied
                if (!text->GetContents().isEmpty()) {
                    text->SetContents(QString());
                    end.changed = true;
                }
                continue;
            }
            recs[i].sHnd.clear();
            text->Erase();
            end.changed = true;
        } catch (const CadError& e) {
            if (endsEveryCall(e))
                throw;
            end.unwritten.add(i, e); // gone already, or refused: the next record is still erased
        }
    }
    drawing.Regenerate();
}

} // namespace

void acquireTexts(Connector& connector, TextRecs& recs, CommandView& view) {
    bool picked = false;
    if (IsCadRunning(connector)) {
        auto app = connector.GetApplication();
        bringCadToFront(*app, view);
        picked = pickTexts(*app, recs, view);
    }
    if (picked)
        showSteps(recs, view);
    view.bringEditorToFront();
}

void writeBackTexts(Connector& connector, TextRecs& recs, const QStringList& lines, CommandView& view) {
    if (lines.isEmpty() || !IsCadRunning(connector))
        return;
    auto app = connector.GetApplication();
    auto drawing = app->ActiveDrawing();
    if (!mayWriteInto(*drawing, recs, CadWrite::WriteBack, view))
        return;
    view.cadWriteStarted();
    if (!recordsStillThere(CadWrite::WriteBack, *app, *drawing, recs, view))
        return;
    const int dataLines = DataLineCount(lines);
    Ending end;
    {
        LongOperation op(view);
        UndoGroup group(*drawing);
        WriteBack pass({*app, *drawing, recs, lines, view, dataLines, end});
        try {
            if (pass.writeRecords())
                pass.appendLines();
        } catch (const std::exception& e) {
            end.fail(e, pass.lineInWork());
        }
        end.closeGroup(group);
        showEnding(CadWrite::WriteBack, end, *app, recs, view);
    }
    recs.resize(size_t(dataLines));
    if (end.switched)
        return; // the drawing is closed: nothing to regenerate
    try {
        drawing->Regenerate();
    } catch (const CadError&) {
        if (!end.failure) // after a failure the user has been told already
            throw;
    }
}

void alignTexts(Connector& connector, TextRecs& recs, const QStringList& lines, CommandView& view) {
    if (!IsCadRunning(connector))
        return;
    auto app = connector.GetApplication();
    auto drawing = app->ActiveDrawing();
    if (!mayWriteInto(*drawing, recs, CadWrite::Align, view))
        return;
    activateCad(*app, view);
    view.cadWriteStarted();
    if (recs.size() >= 2 && !recordsStillThere(CadWrite::Align, *app, *drawing, recs, view))
        return;
    LongOperation op(view);
    Ending end;
    {
        UndoGroup group(*drawing);
        try {
            if (recs.size() >= 2) {
                const auto [dx, dy] = stepOf(view);
                const int dataLines = DataLineCount(lines);
                // Below both bars no step was meant, and the texts stay rather than pile up on the first;
                // the bar down is the finer one, as a column's line pitch can be that small.
                if (std::abs(dx) >= 0.1 || std::abs(dy) >= 0.01) {
                    Aligner pass({*app, *drawing, recs, lines, view, dataLines, end}, dx, dy);
                    pass.placeRecords();
                    pass.appendLines();
                }
                eraseRecordsPastData(*drawing, recs, dataLines, end);
            }
        } catch (const std::exception& e) {
            end.fail(e, -1);
        }
        end.closeGroup(group);
    }
    showEnding(CadWrite::Align, end, *app, recs, view);
}

} // namespace cad
