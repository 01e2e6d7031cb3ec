// The loops of the CAD commands acquire, write back and align.
#include "cad/Commands.h"

#include <algorithm>
#include <cmath>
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

void acquireTexts(Connector& connector, TextRecs& recs, CommandView& view) {
    bool picked = false;
    if (IsCadRunning(connector)) {
        auto app = connector.GetApplication();
        view.bringToFront(app->MainWindowHandle(), false);
        const QList<qint16> filterTypes{0};
        const QVariantList filterValues{QStringLiteral("TEXT")};
        if (app->GetWindowState() == 2) {
            app->SetWindowState(1);
            view.waitAfterRestore();
        }
        view.bringToFront(app->MainWindowHandle(), false);
        auto drawing = app->ActiveDrawing();
        auto set = GetTempSelectionSet(*drawing);
        bool cadClosed = false;
        bool pickFailed = false;
        // The user closed the CAD or its drawing during the pick, which cancelled it: nothing was picked,
        // as after Escape, and the set went with the drawing.
        const auto closedDuringPick = [&](const CadError& e) {
            return pickFailed &&
                   (e.kind() == QLatin1String("Disconnected") || e.kind() == QLatin1String("NotFound"));
        };
        try {
            set->Clear();
            try {
                PickWait wait(view);
                set->PickOnScreen(filterTypes, filterValues);
            } catch (const CadError&) {
                // a cancelled or failed pick: go on with what the set holds
                pickFailed = true;
            }
            int count = 0;
            try {
                count = set->Count();
            } catch (const CadError& e) {
                if (!closedDuringPick(e))
                    throw;
                cadClosed = true;
            }
            if (count > 0) {
                // Read everything before touching recs, so that a failure leaves recs and the editor
                // as they were.
                TextRecs fresh;
                fresh.reserve(count);
                for (PickedItem& item : set->ReadItems(count)) {
                    if (!item.isText)
                        continue;
                    fresh.push_back(Zelto{std::move(item.handle), std::move(item.contents), item.point,
                                          item.alignment, std::move(item.layer)});
                }
                if (!fresh.empty()) {
                    SortTextRecs(fresh, 3);
                    fresh.source = {drawing->Identity(), fullNameOf(*drawing)};
                    QStringList lines;
                    lines.reserve(qsizetype(fresh.size()));
                    for (const Zelto& r : fresh)
                        lines << editorLineOf(r.text);
                    recs = std::move(fresh);
                    picked = true;
                    view.showAcquired(lines);
                }
            }
        } catch (...) {
            set->Clear();
            set->Delete();
            throw;
        }
        if (!cadClosed) {
            try {
                set->Clear();
                set->Delete();
            } catch (const CadError& e) {
                // the CAD may go while it still answered for the set
                if (!closedDuringPick(e))
                    throw;
            }
        }
    }
    if (picked) {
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
    bool failed = false;
    {
        LongOperation op(view);
        UndoGroup group(*drawing);
        try {
            const int n = int(recs.size());
            int lineNo = 0;
            std::shared_ptr<Text> tmpl;
            bool stopped = false;
            for (int i = 0; i < n; ++i) {
                Zelto& rec = recs[i];
                if (!rec.sHnd.isEmpty()) {
                    // A run of records with handles goes out as one batch of writes, as large as the
                    // drawing takes at a time; a failure ends the batch at the record that failed.
                    const int limit = std::max(1, drawing->WriteBatchSize());
                    std::vector<TextWrite> batch;
                    for (int j = i, line = lineNo;
                         j < n && int(batch.size()) < limit && !recs[j].sHnd.isEmpty(); ++j) {
                        const bool pastData = line >= dataLines;
                        const bool erase = pastData || isBlankLine(lines[line]);
                        batch.push_back(
                            {recs[j].sHnd, erase, erase ? QString() : contentsOfEditorLine(lines[line])});
                        line += pastData ? 0 : 1;
                    }
                    view.setProgress(progressText(i + int(batch.size()) - 1, lines.size()));
                    const TextWriteResult written = drawing->WriteTexts(batch);
                    for (int k = 0; k < written.applied; ++k) {
                        if (batch[k].erase)
                            recs[i + k].sHnd.clear();
                        lineNo += lineNo < dataLines ? 1 : 0;
                    }
                    if (written.lastWritten)
                        tmpl = written.lastWritten;
                    if (written.error) {
                        view.setProgress(progressText(i + written.applied, lines.size()));
                        // Failing to find the text, or to erase it past the data, ends the command; any
                        // other failure costs this record only.
                        if (written.failedStep <= WriteStep::Cast || lineNo >= dataLines)
                            throw *written.error;
                        ++lineNo;
                    }
                    // On to the record after the last one written or failed.
                    i += written.applied + (written.error ? 1 : 0) - 1;
                } else {
                    view.setProgress(progressText(i, lines.size()));
                    if (!tmpl)
                        tmpl = FindTemplateText(recs, *app);
                    if (tmpl) {
                        auto fresh = tmpl->Copy();
                        if (lineNo >= dataLines) {
                            fresh->Erase();
                        } else if (isBlankLine(lines[lineNo])) {
                            fresh->Erase();
                            ++lineNo;
                        } else {
                            const QString line = contentsOfEditorLine(lines[lineNo]);
                            if (fresh->GetContents() != line)
                                fresh->SetContents(line);
                            fresh->SetAlignment(recs[n - 1].txtAli);
                            const int code = fresh->GetAlignment();
                            if (!rec.insPt) {
                                // A record added empty: place the text where its line belongs, one step
                                // on from the nearest record before it that holds a point; without one
                                // the copy stays on its template.
                                const double dx = parseStep(view.stepXText());
                                const double dy = parseStep(view.stepYText());
                                for (int j = i - 1; j >= 0; --j) {
                                    if (recs[j].insPt) {
                                        const Point& p = *recs[j].insPt;
                                        rec.insPt = withXY(p, p[0] + (i - j) * dx, p[1] + (i - j) * dy);
                                        break;
                                    }
                                }
                            }
                            if (rec.insPt)
                                placeText(*fresh, code, *rec.insPt);
                            else
                                rec.insPt = placementPoint(*fresh, code);
                            rec.lay = fresh->Layer();
                            rec.sHnd = fresh->Handle();
                            ++lineNo;
                        }
                    }
                }
                if (!view.pump()) {
                    stopped = true;
                    break;
                }
            }
            if (!stopped && n > 0) {
                tmpl = FindTemplateText(recs, *app);
                if (tmpl && lines.size() > lineNo) {
                    const double dx = parseStep(view.stepXText());
                    const double dy = parseStep(view.stepYText());
                    if (std::abs(dx) < 0.001 && std::abs(dy) < 0.001) {
                        view.information(kMsgStepZeroNoExtra);
                    } else {
                        if (!recs[n - 1].insPt)
                            throw CadError(QStringLiteral("The last text record holds no point."));
                        Point running = *recs[n - 1].insPt;
                        for (int k = lineNo; k < dataLines; ++k) {
                            view.setProgress(progressText(k, lines.size()));
                            const QString& line = lines[k];
                            if (!isBlankLine(line)) {
                                auto fresh = tmpl->Copy();
                                running[0] += dx;
                                running[1] += dy;
                                placeText(*fresh, fresh->GetAlignment(), running);
                                fresh->SetContents(contentsOfEditorLine(line));
                                Zelto added;
                                added.text = fresh->GetContents();
                                added.sHnd = fresh->Handle();
                                added.txtAli = fresh->GetAlignment();
                                added.lay = fresh->Layer();
                                added.insPt = placementPoint(*fresh, added.txtAli);
                                recs.push_back(std::move(added));
                                tmpl = fresh;
                            } else {
                                running[0] += dx;
                                running[1] += dy;
                                Zelto gap;
                                gap.insPt = running;
                                recs.push_back(std::move(gap));
                            }
                            if (!view.pump())
                                break;
                        }
                    }
                }
            }
        } catch (const std::exception&) {
            failed = true;
        }
        group.close();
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
    try {
        app->Activate();
    } catch (const CadError&) {
        // a CAD that cannot bring itself to the front: ask for its window from here
        view.bringToFront(app->MainWindowHandle(), false);
    }
    view.setAcadRunFlag();
    LongOperation op(view);
    UndoGroup group(*drawing);
    try {
        const int n = int(recs.size());
        if (n < 2)
            return;
        const double dx = parseStep(view.stepXText());
        const double dy = parseStep(view.stepYText());
        const int dataLines = DataLineCount(lines);
        if (std::abs(dx) >= 0.1 || std::abs(dy) >= 0.01) {
            if (!recs[0].insPt)
                throw CadError(QStringLiteral("The first text record holds no point."));
            const double baseX = (*recs[0].insPt)[0];
            const double baseY = (*recs[0].insPt)[1];
            const auto targetX = [&](int i) { return i * dx + baseX; };
            const auto targetY = [&](int i) { return i * dy + baseY; };
            std::shared_ptr<Text> tmpl;
            for (int i = 0; i < n; ++i) {
                view.setProgress(progressText(i, lines.size()));
                Zelto& rec = recs[i];
                const QString line = lineAt(lines, i);
                if (!rec.sHnd.isEmpty()) {
                    if (i >= dataLines)
                        continue;
                    rec.insPt = withXY(rec.insPt.value_or(Point{0, 0, 0}), targetX(i), targetY(i));
                    try {
                        auto text = drawing->ObjectByHandle(rec.sHnd)->QueryText();
                        placeText(*text, rec.txtAli, *rec.insPt);
                        if (isBlankLine(line)) {
                            text->Erase();
                            rec.sHnd.clear();
                        } else {
                            const QString contents = contentsOfEditorLine(line);
                            if (text->GetContents() != contents)
                                text->SetContents(contents);
                            tmpl = text;
                            text->Update();
                        }
                    } catch (const CadError&) {
                        // this record only; its stored point stays
                    }
                } else {
                    if (!tmpl)
                        tmpl = FindTemplateText(recs, *app);
                    if (!tmpl)
                        continue;
                    auto fresh = tmpl->Copy();
                    rec.sHnd = fresh->Handle();
                    rec.txtAli = fresh->GetAlignment();
                    rec.lay = fresh->Layer();
                    rec.insPt = withXY(placementPoint(*fresh, rec.txtAli), targetX(i), targetY(i));
                    if (!isBlankLine(line)) {
                        rec.text = contentsOfEditorLine(line);
                        fresh->SetContents(rec.text);
                        placeText(*fresh, fresh->GetAlignment(), *rec.insPt);
                        fresh->Update();
                    } else {
                        fresh->Erase();
                        rec.sHnd.clear();
                    }
                }
            }
            if (dataLines > n) {
                if (!tmpl)
                    tmpl = FindTemplateText(recs, *app);
                if (tmpl) {
                    for (int i = n; i < dataLines; ++i) {
                        auto fresh = tmpl->Copy();
                        recs.emplace_back();
                        Zelto& rec = recs.back();
                        rec.sHnd = fresh->Handle();
                        rec.txtAli = fresh->GetAlignment();
                        rec.lay = fresh->Layer();
                        rec.insPt = Point{targetX(i), targetY(i), 0};
                        const QString line = lineAt(lines, i);
                        if (!isBlankLine(line)) {
                            rec.text = contentsOfEditorLine(line);
                            fresh->SetContents(rec.text);
                            placeText(*fresh, fresh->GetAlignment(), *rec.insPt);
                            fresh->Update();
                        } else {
                            fresh->Erase();
                            rec.sHnd.clear();
                        }
                    }
                }
            }
        }
        const int m = int(recs.size());
        if (dataLines < m) {
            for (int i = dataLines; i < m; ++i) {
                if (recs[i].sHnd.isEmpty())
                    continue;
                try {
                    auto text = drawing->ObjectByHandle(recs[i].sHnd)->QueryText();
                    recs[i].sHnd.clear();
                    text->Erase();
                } catch (const CadError&) {
                    // gone already, or refused: the next record is still erased
                }
            }
            drawing->Regenerate();
        }
    } catch (const std::exception&) {
        group.close();
        view.information(kMsgAlignFailed);
    }
}

} // namespace cad
