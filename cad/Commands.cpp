// The loops of the CAD commands acquire, write back and align.
#include "cad/Commands.h"

#include <algorithm>
#include <cmath>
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

QString otherDrawingMessage(CadWrite command, const QString& acquiredFullName,
                            const QString& activeFullName) {
    const QString stopped = command == CadWrite::WriteBack ? QStringLiteral("更新を中止しました．")
                                                           : QStringLiteral("整列を中止しました．");
    const QString again = QStringLiteral("図面は変更していません．もう一度[取得]してください．");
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

namespace {

// --- Acquire ---

// Brings the CAD's window to the front, restoring it first when it is minimised.
void bringCadToFront(Application& app, CommandView& view) {
    view.bringToFront(app.MainWindowHandle(), false);
    if (app.GetWindowState() == 2) {
        app.SetWindowState(1);
        view.waitAfterRestore();
    }
    view.bringToFront(app.MainWindowHandle(), false);
}

// The temporary selection set of one pick, and what became of the pick.
struct Pick {
    std::shared_ptr<SelectionSet> set;
    bool failed = false;    // cancelled or failed: the set holds what it holds
    bool cadClosed = false; // the CAD or its drawing went during the pick, and the set with it

    // The user closed the CAD or its drawing during the pick, which cancelled it: nothing was picked,
    // as after Escape, and the set went with the drawing.
    bool closedDuringPick(const CadError& e) const {
        return failed && (e.kind() == QLatin1String("Disconnected") || e.kind() == QLatin1String("NotFound"));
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
    SortTextRecs(fresh, 3);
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

// Fills the step fields from the last two records, warns when the step is zero and enables the buttons.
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
    view.setCadButtons(!recs.empty(), recs.size() >= 2);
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

// What a write-back or an alignment works on.
struct Job {
    Application& app;
    Drawing& drawing;
    TextRecs& recs;
    const QStringList& lines;
    CommandView& view;
    int dataLines;
};

// The step between lines as the step fields read.
std::pair<double, double> stepOf(const CommandView& view) {
    return {parseStep(view.stepXText()), parseStep(view.stepYText())};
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
        tmpl = FindTemplateText(recs, app);
        if (lines.size() <= lineNo)
            return;
        if (!tmpl) {
            if (lineNo < dataLines)
                noTemplateFor(recs);
            return;
        }
        const auto [dx, dy] = stepOf(view);
        if (std::abs(dx) < 0.001 && std::abs(dy) < 0.001) {
            view.information(kMsgStepZeroNoExtra);
            return;
        }
        if (!recs[n - 1].insPt)
            throw CadError(QStringLiteral("The last text record holds no point."));
        Point running = *recs[n - 1].insPt;
        for (int k = lineNo; k < dataLines; ++k) {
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
            batch.push_back({recs[j].sHnd, erase, blank ? QString() : contentsOfEditorLine(lines[line])});
            line += pastData ? 0 : 1;
        }
        return batch;
    }

    // Writes the run of records with handles from record i as one batch; a failure ends the batch at the
    // record that failed. Answers the last record written or failed.
    int writeBatch(int i) {
        const std::vector<TextWrite> batch = batchFrom(i);
        view.setProgress(progressText(i + int(batch.size()) - 1, lines.size()));
        const TextWriteResult written = drawing.WriteTexts(batch);
        for (int k = 0; k < written.applied; ++k) {
            if (batch[k].erase)
                recs[i + k].sHnd.clear();
            lineNo += lineNo < dataLines ? 1 : 0;
        }
        if (written.lastWritten)
            tmpl = lastWrittenIsAttribute(i, batch, written.applied) ? nullptr : written.lastWritten;
        if (written.error) {
            view.setProgress(progressText(i + written.applied, lines.size()));
            // Failing to find the text, or to erase it past the data, ends the command; any other
            // failure costs this record only.
            if (written.failedStep <= WriteStep::Cast || lineNo >= dataLines)
                throw *written.error;
            ++lineNo;
        }
        return i + written.applied + (written.error ? 1 : 0) - 1;
    }

    // Whether the last item of the batch from record i that was applied without being erased is an
    // attribute's, which is no template: the search for one starts again from the records.
    bool lastWrittenIsAttribute(int i, const std::vector<TextWrite>& batch, int applied) const {
        for (int k = applied - 1; k >= 0; --k)
            if (!batch[size_t(k)].erase)
                return recs[i + k].isAttribute;
        return false;
    }

    // Writes record i, which has no text, as a copy of the template (erased for a blank or missing line).
    void writeCopy(int i) {
        view.setProgress(progressText(i, lines.size()));
        if (!tmpl)
            tmpl = FindTemplateText(recs, app);
        if (!tmpl) {
            if (lineNo < dataLines && !isBlankLine(lines[lineNo]))
                noTemplateFor(recs);
            return;
        }
        auto fresh = tmpl->Copy();
        if (lineNo >= dataLines) {
            fresh->Erase();
        } else if (isBlankLine(lines[lineNo])) {
            fresh->Erase();
            ++lineNo;
        } else {
            fillCopy(i, *fresh);
            ++lineNo;
        }
    }

    // Gives the copy made for record i its line and the last record's alignment, places it and makes
    // the record hold it.
    void fillCopy(int i, Text& fresh) {
        Zelto& rec = recs[i];
        const QString line = contentsOfEditorLine(lines[lineNo]);
        if (fresh.GetContents() != line)
            fresh.SetContents(line);
        fresh.SetAlignment(recs[n - 1].txtAli);
        const int code = fresh.GetAlignment();
        if (!rec.insPt)
            rec.insPt = pointAfterEarlier(i);
        if (rec.insPt)
            placeText(fresh, code, *rec.insPt);
        else
            rec.insPt = placementPoint(fresh, code);
        rec.lay = fresh.Layer();
        rec.sHnd = fresh.Handle();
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
    void appendText(const QString& line, const Point& point) {
        auto fresh = tmpl->Copy();
        placeText(*fresh, fresh->GetAlignment(), point);
        fresh->SetContents(contentsOfEditorLine(line));
        Zelto added;
        added.text = fresh->GetContents();
        added.sHnd = fresh->Handle();
        added.txtAli = fresh->GetAlignment();
        added.lay = fresh->Layer();
        added.insPt = placementPoint(*fresh, added.txtAli);
        recs.push_back(std::move(added));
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
    std::shared_ptr<Text> tmpl;
};

// Asks the CAD to come to the front; for a CAD that cannot, brings its window from here.
void activateCad(Application& app, CommandView& view) {
    try {
        app.Activate();
    } catch (const CadError&) {
        // a CAD that cannot bring itself to the front: ask for its window from here
        view.bringToFront(app.MainWindowHandle(), false);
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

    // Places every record (and writes its line).
    void placeRecords() {
        for (int i = 0; i < n; ++i) {
            view.setProgress(progressText(i, lines.size()));
            if (!recs[i].sHnd.isEmpty())
                placeRecord(i);
            else
                placeCopy(i);
        }
    }

    // Adds a record, a copy of the template, for each data line past the records.
    void appendLines() {
        if (dataLines <= n)
            return;
        if (!tmpl)
            tmpl = FindTemplateText(recs, app);
        if (!tmpl) {
            noTemplateFor(recs);
            return;
        }
        for (int i = n; i < dataLines; ++i) {
            auto fresh = tmpl->Copy();
            Zelto& rec = recs.emplace_back();
            holdCopy(rec, *fresh);
            rec.insPt = Point{targetX(i), targetY(i), 0};
            writeOrEraseCopy(rec, *fresh, lineAt(lines, i));
        }
    }

private:
    double targetX(int i) const { return i * dx + baseX; }
    double targetY(int i) const { return i * dy + baseY; }

    // Moves record i's text to its place and writes its line (erasing it for a blank one); a failure costs
    // this record only. Records past the data are left to be erased.
    void placeRecord(int i) {
        if (i >= dataLines)
            return;
        Zelto& rec = recs[i];
        const QString line = lineAt(lines, i);
        rec.insPt = withXY(rec.insPt.value_or(Point{0, 0, 0}), targetX(i), targetY(i));
        try {
            auto text = drawing.ObjectByHandle(rec.sHnd)->QueryText();
            placeText(*text, rec.txtAli, *rec.insPt);
            if (isBlankLine(line) && !rec.isAttribute) {
                text->Erase();
                rec.sHnd.clear();
            } else {
                const QString contents = isBlankLine(line) ? QString() : contentsOfEditorLine(line);
                if (text->GetContents() != contents)
                    text->SetContents(contents);
                if (!rec.isAttribute)
                    tmpl = text;
                text->Update();
            }
        } catch (const CadError&) {
            // this record only; its stored point stays
        }
    }

    // Gives record i, which has no text, a copy of the template at its place with its line.
    void placeCopy(int i) {
        if (!tmpl)
            tmpl = FindTemplateText(recs, app);
        if (!tmpl)
            return;
        Zelto& rec = recs[i];
        auto fresh = tmpl->Copy();
        holdCopy(rec, *fresh);
        rec.insPt = withXY(placementPoint(*fresh, rec.txtAli), targetX(i), targetY(i));
        writeOrEraseCopy(rec, *fresh, lineAt(lines, i));
    }

    const int n; // the records before the command
    const double dx, dy;
    double baseX = 0, baseY = 0;
    std::shared_ptr<Text> tmpl;
};

// Erases the texts of the records past the data lines (each on its own: one that fails is skipped) and
// regenerates the drawing; nothing when there are none.
void eraseRecordsPastData(Drawing& drawing, TextRecs& recs, int dataLines) {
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
                if (!text->GetContents().isEmpty())
                    text->SetContents(QString());
                continue;
            }
            recs[i].sHnd.clear();
            text->Erase();
        } catch (const CadError&) {
            // gone already, or refused: the next record is still erased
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
    view.bringToFront(view.mainWindowHandle(), true);
}

void writeBackTexts(Connector& connector, TextRecs& recs, const QStringList& lines, CommandView& view) {
    if (lines.isEmpty() || !IsCadRunning(connector))
        return;
    auto app = connector.GetApplication();
    auto drawing = app->ActiveDrawing();
    if (!mayWriteInto(*drawing, recs, CadWrite::WriteBack, view))
        return;
    view.setAcadRunFlag();
    const int dataLines = DataLineCount(lines);
    {
        LongOperation op(view);
        UndoGroup group(*drawing);
        bool failed = false;
        try {
            WriteBack pass({*app, *drawing, recs, lines, view, dataLines});
            if (pass.writeRecords())
                pass.appendLines();
        } catch (const std::exception&) {
            failed = true;
        }
        if (!group.close())
            failed = true;
        if (failed)
            view.information(kMsgWriteBackFailed);
    }
    recs.resize(size_t(dataLines));
    drawing->Regenerate();
}

void alignTexts(Connector& connector, TextRecs& recs, const QStringList& lines, CommandView& view) {
    if (!IsCadRunning(connector))
        return;
    auto app = connector.GetApplication();
    auto drawing = app->ActiveDrawing();
    if (!mayWriteInto(*drawing, recs, CadWrite::Align, view))
        return;
    activateCad(*app, view);
    view.setAcadRunFlag();
    LongOperation op(view);
    UndoGroup group(*drawing);
    try {
        if (recs.size() < 2)
            return;
        const auto [dx, dy] = stepOf(view);
        const int dataLines = DataLineCount(lines);
        if (std::abs(dx) >= 0.1 || std::abs(dy) >= 0.01) {
            Aligner pass({*app, *drawing, recs, lines, view, dataLines}, dx, dy);
            pass.placeRecords();
            pass.appendLines();
        }
        eraseRecordsPastData(*drawing, recs, dataLines);
        if (!group.close())
            view.information(kMsgAlignFailed);
    } catch (const std::exception&) {
        group.close();
        view.information(kMsgAlignFailed);
    }
}

} // namespace cad
