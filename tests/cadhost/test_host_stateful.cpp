// A randomized, reproducible run of the editor's CAD commands against a real cadhost on a private bus,
// interleaved with what a user does in cadhost meanwhile: opening another drawing or the same one again,
// undo and redo, a cancelled pick, quitting and starting cadhost again. After every step the drawing in
// cadhost is compared with a small reference model of the write-back and the alignment.
//
// The suite runs new seeds until 2,000 steps are done. Each run prints its seed; ZELTO_STATEFUL_SEED=<seed>
// replays it, ZELTO_STATEFUL_STEPS=<n> sets the steps of one run (200) and ZELTO_STATEFUL_SECONDS=<s> runs
// new seeds until that time is up (scripts/soak.sh).
#include "../cad/CommandTestKit.h"
#include "HostProcess.h"
#include "cad/Commands.h"
#include "cad/dbus/DbusCad.h"
#include "tests/support/TestServerProcess.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cad::Point;
using cad::TextRecs;

// Each generated drawing holds this many texts, so its handles run from 100 to 10B in hex.
constexpr int kTexts = 12;

// Gives the hex handle of the i-th text in upper case; for example, i = 11 gives 0x10B, shown as
// "10B".
QString handleOf(int i) {
    return QString::number(0x100 + i, 16).toUpper();
}

// A drawing of kTexts texts stacked 10 apart, their contents led by prefix.
QByteArray dxfOf(const QString& prefix) {
    // The header sets $HANDSEED to 200 hex, which is also the value maxHandle starts from in
    // StatefulRun.
    QByteArray out = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n9\n$DWGCODEPAGE\n3\nANSI_1252\n"
                     "9\n$HANDSEED\n5\n200\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    // Text i sits at (0, -10*i) on layer 0 with height 2.5 and contents "prefix i". These are
    // exactly the values the StatefulRun constructor writes into fileTexts as a drawing's expected
    // state.
    for (int i = 0; i < kTexts; ++i)
        out += "0\nTEXT\n5\n" + handleOf(i).toLatin1() +
               "\n100\nAcDbEntity\n8\n0\n100\nAcDbText\n10\n0.0\n20\n" + QByteArray::number(-10 * i) +
               "\n30\n0.0\n40\n2.5\n1\n" + prefix.toUtf8() + ' ' + QByteArray::number(i) +
               "\n100\nAcDbText\n";
    // Closes the ENTITIES section and ends the file.
    return out + "0\nENDSEC\n0\nEOF\n";
}

// A drawing as the checks see it: each text's contents and placement point, by handle.
struct TextState {
    // Compared exactly, unlike the coordinates.
    QString contents;
    Point p{0, 0, 0};
    bool operator==(const TextState& o) const {
        // Coordinates match within 1e-6 on each axis. Because Texts is a std::map, comparing two
        // Texts also requires the same handles in the same order, and each pair is then compared
        // here.
        return contents == o.contents && std::abs(p[0] - o.p[0]) < 1e-6 && std::abs(p[1] - o.p[1]) < 1e-6 &&
               std::abs(p[2] - o.p[2]) < 1e-6;
    }
};
using Texts = std::map<QString, TextState>;

// Formats a drawing for failure messages, in handle order, showing only x and y of each point.
std::string show(const Texts& texts) {
    std::ostringstream out;
    for (const auto& [h, t] : texts)
        out << h.toStdString() << "=" << t.contents.toStdString() << "@" << t.p[0] << "," << t.p[1] << " ";
    return out.str();
}

// Formats records for failure messages as [handle|text|x,y|alignment|layer]. The point field is
// left empty when a record has none.
std::string show(const TextRecs& recs) {
    std::ostringstream out;
    for (const auto& r : recs) {
        out << "[" << r.sHnd.toStdString() << "|" << r.text.toStdString() << "|";
        if (r.insPt)
            out << (*r.insPt)[0] << "," << (*r.insPt)[1];
        out << "|" << r.txtAli << "|" << r.lay.toStdString() << "] ";
    }
    return out.str();
}

// Compares records position by position: handle, text, alignment, layer, whether a point is
// present, and the point itself.
bool sameRecords(const TextRecs& a, const TextRecs& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto& x = a[i];
        const auto& y = b[i];
        if (x.sHnd != y.sHnd || x.text != y.text || x.txtAli != y.txtAli || x.lay != y.lay ||
            bool(x.insPt) != bool(y.insPt))
            return false;
        // Reuses TextState's tolerant comparison for points by wrapping each point with empty
        // contents.
        if (x.insPt && !(TextState{{}, *x.insPt} == TextState{{}, *y.insPt}))
            return false;
    }
    return true;
}

// ---- the reference model: the write-back and the alignment over a map of texts ----

struct Model {
    // The drawing as the model predicts it, keyed by handle.
    Texts texts;
    // The editor's records, changed the way the command is predicted to change them.
    TextRecs recs;
    // The messages the command is expected to show, in order.
    QStringList informations;
    // Counts the placeholder handles "#1", "#2", … given to texts the model creates. adoptHandles
    // later swaps them for the handles cadhost gave.
    int nextNew = 0;
    // Set when the command is predicted to end with its failure message, which the model does not
    // follow any further.
    bool failed = false;

    // Makes a new text under the next placeholder handle, copying the contents and point of the
    // text named by from. texts.at throws when from is missing, so callers pass only templates
    // they have seen present.
    QString copyOf(const QString& from) {
        const QString h = QStringLiteral("#%1").arg(++nextNew);
        texts[h] = texts.at(from);
        return h;
    }
    // Searches from the last record backwards for the first record whose handle still names a
    // text. Returns an empty string when no record qualifies.
    QString findTemplate() const {
        for (auto it = recs.rbegin(); it != recs.rend(); ++it)
            if (!it->sHnd.isEmpty() && texts.count(it->sHnd))
                return it->sHnd;
        return {};
    }
    // The records whose texts are gone; informs and answers true when there are some.
    bool refusedAsStale(cad::CadWrite command) {
        // Collects the indices of records that hold a handle whose text is no longer in the
        // drawing, for example after an undo in cadhost.
        std::vector<int> gone;
        for (int i = 0; i < int(recs.size()); ++i)
            if (!recs[i].sHnd.isEmpty() && !texts.count(recs[i].sHnd))
                gone.push_back(i);
        if (gone.empty())
            return false;
        informations << cad::staleRecordsMessage(command, gone);
        return true;
    }

    // stopAfterRecord / stopAfterExtra: the record or extra line after which "中止" takes effect (-1: never).
    void writeBack(const QStringList& lines, double dx, double dy, int stopAfterRecord, int stopAfterExtra) {
        // No lines means nothing to write. Stale records make the whole command refuse with one
        // message and change nothing.
        if (lines.isEmpty() || refusedAsStale(cad::CadWrite::WriteBack))
            return;
        // Editor lines are consumed only up to data. At the end, the records are cut or padded to
        // that same count.
        const int data = cad::DataLineCount(lines);
        const int n = int(recs.size());
        int line = 0;
        QString tmpl;
        bool stopped = false;
        // Walks the records against the lines. A record with a handle always takes one line while
        // lines remain. A record without a handle takes a line only when a template text exists to
        // copy.
        for (int i = 0; i < n && !stopped; ++i) {
            auto& r = recs[i];
            if (!r.sHnd.isEmpty()) {
                // The record has run past the data lines, so its text is deleted and the record
                // loses its handle.
                if (line >= data) {
                    texts.erase(r.sHnd);
                    r.sHnd.clear();
                } else {
                    if (cad::isBlankLine(lines[line])) {
                        texts.erase(r.sHnd);
                        r.sHnd.clear();
                    } else {
                        texts[r.sHnd].contents = cad::contentsOfEditorLine(lines[line]);
                        // The last text written becomes the template for the next record that has
                        // no handle.
                        tmpl = r.sHnd;
                    }
                    ++line;
                }
            } else {
                // Without a template, the record is skipped and consumes no line.
                if (tmpl.isEmpty())
                    tmpl = findTemplate();
                if (!tmpl.isEmpty()) {
                    const QString h = copyOf(tmpl);
                    // Past the data lines, the fresh copy is removed again and no line is
                    // consumed.
                    if (line >= data) {
                        texts.erase(h);
                    } else if (cad::isBlankLine(lines[line])) {
                        texts.erase(h);
                        ++line;
                    } else {
                        texts[h].contents = cad::contentsOfEditorLine(lines[line]);
                        // A record without a point takes the nearest earlier point, plus one step
                        // per record between them. For example, a point at (0,-20) on record 2,
                        // with record 4 and step (0,-10), gives (0,-40).
                        if (!r.insPt) {
                            for (int j = i - 1; j >= 0; --j) {
                                if (recs[j].insPt) {
                                    Point p = *recs[j].insPt;
                                    p[0] += (i - j) * dx;
                                    p[1] += (i - j) * dy;
                                    r.insPt = p;
                                    break;
                                }
                            }
                        }
                        // A record that had a point places the new text there; otherwise the
                        // record takes over the point of the template copy.
                        if (r.insPt)
                            texts[h].p = *r.insPt;
                        else
                            r.insPt = texts[h].p;
                        // New texts are always recorded on layer "0".
                        r.lay = QStringLiteral("0");
                        r.sHnd = h;
                        ++line;
                    }
                }
            }
            // stopAfterRecord is a record index. -1 never matches, because i starts at 0.
            stopped = i == stopAfterRecord;
        }
        // Lines left over after the last record become extra texts, but only when no stop was hit
        // and a template exists.
        if (!stopped && n > 0) {
            tmpl = findTemplate();
            if (!tmpl.isEmpty() && lines.size() > line) {
                // A step below 0.001 on both axes gives a message and no extra texts. For example,
                // the randomStep pair (0, 0) lands here.
                if (std::abs(dx) < 0.001 && std::abs(dy) < 0.001) {
                    informations << cad::kMsgStepZeroNoExtra;
                } else if (!recs[n - 1].insPt) {
                    failed = true;
                } else {
                    // Each extra line moves one step beyond the one before it, starting from the
                    // last record. A blank line still advances the position and adds a record that
                    // has a point but no handle.
                    Point running = *recs[n - 1].insPt;
                    for (int k = line; k < data; ++k) {
                        running[0] += dx;
                        running[1] += dy;
                        cad::Zelto added;
                        if (!cad::isBlankLine(lines[k])) {
                            const QString h = copyOf(tmpl);
                            texts[h] = {cad::contentsOfEditorLine(lines[k]), running};
                            added = {h, texts[h].contents, running, 0, QStringLiteral("0")};
                            tmpl = h;
                        } else {
                            added.insPt = running;
                        }
                        recs.push_back(added);
                        // stopAfterExtra is an index into lines, not a count of extras, so the
                        // stop is checked after that line's record is pushed.
                        if (k == stopAfterExtra)
                            break;
                    }
                }
            }
        }
        // Records beyond the data lines are dropped. When there are fewer records than data lines,
        // for example after a zero step, default records pad the list.
        recs.resize(size_t(data));
    }

    void align(const QStringList& lines, double dx, double dy) {
        // Alignment needs at least two records, and refuses with one message when any record is
        // stale.
        if (recs.size() < 2 || refusedAsStale(cad::CadWrite::Align))
            return;
        // Reading past the end of the lines gives an empty string.
        const auto lineAt = [&](int i) { return i < lines.size() ? lines[i] : QString(); };
        const int data = cad::DataLineCount(lines);
        const int n = int(recs.size());
        // Positions are rewritten only when |dx| is at least 0.1 or |dy| is at least 0.01. For
        // example, dx = 0.05 with dy = 0 skips this block, but dy = 0.05 enters it. Either way,
        // the trimming loop below still runs.
        if (std::abs(dx) >= 0.1 || std::abs(dy) >= 0.01) {
            // All positions are measured from the first record's point, so the model predicts
            // failure when that point is missing.
            if (!recs[0].insPt) {
                failed = true;
                return;
            }
            const double bx = (*recs[0].insPt)[0], by = (*recs[0].insPt)[1];
            // Record i goes to base + i·step and keeps its own z. For example, base (0,0) with dy
            // = -4 puts i = 3 at y = -12.
            const auto at = [&](Point p, int i) {
                p[0] = i * dx + bx;
                p[1] = i * dy + by;
                return p;
            };
            QString tmpl;
            for (int i = 0; i < n; ++i) {
                auto& r = recs[i];
                if (!r.sHnd.isEmpty()) {
                    // Records past the data lines are left for the trimming loop below.
                    if (i >= data)
                        continue;
                    // The point is moved before the blank check, so a text that is then erased was
                    // still repositioned in the record.
                    r.insPt = at(r.insPt.value_or(Point{0, 0, 0}), i);
                    texts[r.sHnd].p = *r.insPt;
                    if (cad::isBlankLine(lineAt(i))) {
                        texts.erase(r.sHnd);
                        r.sHnd.clear();
                    } else {
                        texts[r.sHnd].contents = cad::contentsOfEditorLine(lineAt(i));
                        tmpl = r.sHnd;
                    }
                } else {
                    // A record without a handle gets a copy of the latest template at its aligned
                    // position. It is skipped when no template exists.
                    if (tmpl.isEmpty())
                        tmpl = findTemplate();
                    if (tmpl.isEmpty())
                        continue;
                    const QString h = copyOf(tmpl);
                    r.sHnd = h;
                    r.txtAli = 0;
                    r.lay = QStringLiteral("0");
                    r.insPt = at(texts[h].p, i);
                    placeOrErase(r, h, lineAt(i));
                }
            }
            // Surplus data lines append new records, each a copy of the latest template. The loop
            // stops at once if no template can be found.
            if (data > n) {
                if (tmpl.isEmpty())
                    tmpl = findTemplate();
                for (int i = n; !tmpl.isEmpty() && i < data; ++i) {
                    const QString h = copyOf(tmpl);
                    cad::Zelto& r = recs.emplace_back();
                    r.sHnd = h;
                    r.lay = QStringLiteral("0");
                    r.insPt = at(Point{0, 0, 0}, i);
                    placeOrErase(r, h, lineAt(i));
                }
            }
        }
        // Texts of records beyond the data lines are erased. Unlike writeBack, align keeps these
        // records but with no handle.
        for (int i = data; i < int(recs.size()); ++i) {
            if (!recs[i].sHnd.isEmpty()) {
                texts.erase(recs[i].sHnd);
                recs[i].sHnd.clear();
            }
        }
    }

    // A blank line removes the new text, and the record keeps its point but no handle. Otherwise
    // the record and the drawing get the line's contents at the record's point.
    void placeOrErase(cad::Zelto& r, const QString& h, const QString& line) {
        if (!cad::isBlankLine(line)) {
            r.text = cad::contentsOfEditorLine(line);
            texts[h] = {r.text, *r.insPt};
        } else {
            texts.erase(h);
            r.sHnd.clear();
        }
    }

    // Gives the model's new texts the handles cadhost gave them, by the records that hold them; false
    // when they do not pair.
    bool adoptHandles(const TextRecs& real) {
        // Pairing is by position, so the record counts must match.
        if (real.size() != recs.size())
            return false;
        for (size_t i = 0; i < recs.size(); ++i) {
            const QString mine = recs[i].sHnd;
            // Only placeholder handles, the ones copyOf made, need replacing.
            if (!mine.startsWith(u'#'))
                continue;
            if (real[i].sHnd.isEmpty() || !texts.count(mine))
                return false;
            // Moves the predicted text under cadhost's handle and records that handle, so the
            // later sameRecords and text comparisons see real handles on both sides.
            texts[real[i].sHnd] = texts.at(mine);
            texts.erase(mine);
            recs[i].sHnd = real[i].sHnd;
        }
        // A placeholder still in the drawing is a predicted text that no record points to.
        for (const auto& [h, t] : texts)
            if (h.startsWith(u'#'))
                return false; // a new text the records do not hold
        return true;
    }
};

// ---- the run ----

class StatefulRun {
public:
    // Writes a.dxf and b.dxf into the temporary directory and stores the texts each file should
    // show when opened, then starts cadhost on a.dxf. Throws when a file cannot be written.
    StatefulRun(quint32 seed, const QTemporaryDir& dir) : rng(seed) {
        for (const char* name : {"a", "b"}) {
            const QString path = dir.filePath(QStringLiteral("%1.dxf").arg(QLatin1String(name)));
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(dxfOf(QLatin1String(name))) < 0)
                throw std::runtime_error("cannot write a drawing");
            files << path;
            Texts initial;
            for (int i = 0; i < kTexts; ++i)
                initial[handleOf(i)] = {QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(i),
                                        {0, -10.0 * i, 0}};
            fileTexts.push_back(initial);
        }
        startCad();
    }

    // Steps whose checks failed. The test's loop stops a run after the first one.
    int faults = 0;
    int steps = 0;
    // Keyed by the step names in history, and includes the time of each step's check.
    std::map<std::string, double> timeByKind; // seconds spent in each kind of step
    // The first failing check, together with the names of the steps before it.
    std::string firstFault;

    // One random step and its checks; false once a check failed.
    bool step() {
        ++steps;
        // pick falls into bands of 0–99. For example, 40 lies in [38, 56) and so is a write-back,
        // which makes 18 of 100 steps write-backs. The bounds in names must match the if-chain
        // below, because history.back() names the timing entry.
        const int pick = std::uniform_int_distribution<int>(0, 99)(rng);
        static const std::pair<int, const char*> names[] = {
            {14, "acquire"},         {34, "edit"},           {38, "editor undo"},
            {56, "write back"},      {68, "align"},          {76, "undo in cadhost"},
            {81, "redo in cadhost"}, {86, "open a drawing"}, {91, "open the same again"},
            {93, "restart cadhost"}, {96, "cancelled pick"}, {100, "write back while another opens"}};
        for (const auto& [below, name] : names) {
            if (pick < below) {
                history.push_back(name);
                break;
            }
        }
        QElapsedTimer clock;
        clock.start();
        if (pick < 14)
            acquire();
        else if (pick < 34)
            edit();
        else if (pick < 38)
            editorUndo();
        else if (pick < 56)
            writeBack();
        else if (pick < 68)
            align();
        else if (pick < 76)
            cadUndoRedo(true);
        else if (pick < 81)
            cadUndoRedo(false);
        else if (pick < 86)
            openFile(std::uniform_int_distribution<int>(0, 1)(rng));
        else if (pick < 91)
            openFile(activeFile); // the same again
        else if (pick < 93)
            restartCad();
        else if (pick < 96)
            cancelledPick();
        else
            writeBackWhileAnotherOpens();
        // Every step ends with a comparison of the drawing against the expected state.
        const bool ok = check();
        timeByKind[history.back()] += double(clock.nsecsElapsed()) / 1e9;
        return ok;
    }

private:
    // Seeded once per run, so a seed replays the same sequence of choices.
    std::mt19937 rng;
    QStringList files;
    // What each drawing holds when opened from its file, indexed like files.
    std::vector<Texts> fileTexts;
    std::unique_ptr<hosttest::CadhostProcess> cad;
    std::shared_ptr<cad::Connector> connector = cad::dbus::makeSessionConnector();
    int activeFile = 0;
    // Updated by commands, by undo and redo, and by opening a file. check() then resets it to what
    // cadhost actually shows.
    Texts expected;                // what the active drawing must hold
    // undo holds the expected states before each change a command made; redo holds the states that
    // cadhost's undo took back.
    std::vector<Texts> undo, redo; // visible states before the steps cadhost can take back
    // The editor's records, kept across steps, so a command may run against a drawing that is no
    // longer active or against texts already gone.
    TextRecs recs;
    // previousLines is a one-level editor undo, saved before each edit and replaced on each
    // acquisition.
    QStringList lines, previousLines;
    // Holds only the first failed check of the current step.
    QString why;                      // the first failed check of this step
    std::vector<std::string> history; // the steps so far, by name
    // The highest handle seen in the records, starting at the drawings' $HANDSEED. snapshot probes
    // 64 handles past it.
    int maxHandle = 0x200;

    // Later faults in the same step are ignored, so the report shows the first one.
    void fault(const std::string& what) {
        if (why.isEmpty())
            why = QString::fromStdString(what);
    }

    double randomStep() {
        // 0 and 0.05 are included to exercise the thresholds. A zero step hits writeBack's
        // no-extra message. 0.05 is below align's 0.1 for dx but above its 0.01 for dy.
        static const double steps[] = {0, -10, -4, 5, 0.05};
        return steps[std::uniform_int_distribution<int>(0, 4)(rng)];
    }

    // A new cadhost opens a.dxf and has no undo history, so expected and both stacks are reset.
    void startCad() {
        cad = std::make_unique<hosttest::CadhostProcess>(files[0]);
        if (!cad->serving())
            throw std::runtime_error("cadhost did not start");
        activeFile = 0;
        expected = fileTexts[0];
        undo.clear();
        redo.clear();
    }

    // Every text of the active drawing, read through a pick of every handle it may hold.
    Texts snapshot() {
        // Queues a pick of every handle from 100 hex up to maxHandle+64 and picks on screen with a
        // TEXT filter. A text whose handle lies above that range would go unseen.
        auto drawing = connector->GetApplication()->ActiveDrawing();
        auto set = drawing->SelectionSets()->Add(QStringLiteral("probe"));
        QStringList all;
        for (int h = 0x100; h <= maxHandle + 64; ++h)
            all << QString::number(h, 16).toUpper();
        if (cadtest::scripting("QueuePick", {all}).type() != QDBusMessage::ReplyMessage)
            throw std::runtime_error("QueuePick failed");
        set->PickOnScreen({0}, {QStringLiteral("TEXT")});
        Texts out;
        for (const cad::PickedItem& item : set->ReadItems(set->Count()))
            out[item.handle] = {item.contents, item.point};
        // Removes the probe selection set again before returning.
        set->Delete();
        return out;
    }

    // The model of a command on the records' drawing, or nothing when the drawing is not the active one
    // (the command then refuses with the other-drawing message and changes nothing).
    bool sourceActive() {
        // Any error from the check counts as not the source drawing, and the command is then
        // expected to refuse.
        try {
            return cad::isSourceDrawing(recs, *connector->GetApplication()->ActiveDrawing());
        } catch (const cad::CadError&) {
            return false;
        }
    }

    // The model standing where the drawing stood and the records were before a command.
    Model modelBefore(const TextRecs& before) const {
        // Starts from expected rather than a new snapshot, since check() has just set expected to
        // what cadhost shows.
        Model m;
        m.texts = expected;
        m.recs = before;
        return m;
    }

    // Reads each handle as hex. A handle that is not hex parses as 0 and leaves the maximum
    // unchanged.
    void noteHandles() {
        for (const auto& r : recs)
            if (!r.sHnd.isEmpty())
                maxHandle = std::max(maxHandle, r.sHnd.toInt(nullptr, 16));
    }

    // Takes what a command did to the drawing as the new expected state, one undo step when it changed.
    void changedTo(const Texts& now) {
        // A command that changed nothing visible adds no undo step. A change clears redo.
        if (now == expected)
            return;
        undo.push_back(expected);
        redo.clear();
        expected = now;
    }

    // Each text of the active drawing is queued for the pick with a chance of 5 in 6.
    void acquire() {
        QStringList picked;
        for (const auto& [h, t] : expected)
            if (std::uniform_int_distribution<int>(0, 5)(rng) > 0)
                picked << h;
        cadtest::scripting("QueuePick", {picked});
        cadtest::RecordingView view;
        cad::acquireTexts(*connector, recs, view);
        if (view.acquired) {
            // Acquisition sets both the lines and their saved copy, so an editor undo straight
            // after it changes nothing.
            previousLines = lines = *view.acquired;
            // Each picked handle must come back as one record.
            if (int(recs.size()) != picked.size())
                fault("the acquisition did not deliver every picked text");
        } else if (!picked.isEmpty()) {
            fault("a pick of texts acquired nothing");
        }
    }

    void cancelledPick() {
        const TextRecs before = recs;
        // After a cancelled pick, the records must stay exactly as they were and nothing may be
        // acquired.
        cadtest::scripting("QueueCancel");
        cadtest::RecordingView view;
        cad::acquireTexts(*connector, recs, view);
        if (view.acquired || !sameRecords(before, recs))
            fault("a cancelled pick changed the records");
    }

    void edit() {
        // Saved before the edits, so one editorUndo reverts all of them.
        previousLines = lines;
        std::uniform_int_distribution<int> what(0, 4);
        // One to three edits. Each picks one of 5 kinds: rewrite a line (2 in 5), blank a line,
        // append a line, or drop the last line.
        const int times = std::uniform_int_distribution<int>(1, 3)(rng);
        for (int t = 0; t < times; ++t) {
            const int at =
                lines.isEmpty() ? 0 : std::uniform_int_distribution<int>(0, int(lines.size()) - 1)(rng);
            switch (what(rng)) {
            case 0:
            case 1:
                if (!lines.isEmpty())
                    lines[at] = QStringLiteral("e%1 %2").arg(steps).arg(t);
                break;
            case 2:
                if (!lines.isEmpty())
                    lines[at] =
                        std::uniform_int_distribution<int>(0, 1)(rng) ? QString() : QStringLiteral("  ");
                break;
            case 3:
                // An appended line is text 3 times in 4 and empty otherwise.
                lines << (std::uniform_int_distribution<int>(0, 3)(rng)
                              ? QStringLiteral("x%1 %2").arg(steps).arg(t)
                              : QString());
                break;
            case 4:
                if (!lines.isEmpty())
                    lines.removeLast();
                break;
            }
        }
    }

    // A swap, so a second editor undo restores the edit.
    void editorUndo() { std::swap(lines, previousLines); }

    // A command on the records' drawing, run and then checked against the model; run is the command,
    // model the model's prediction for a stop at (record, extra line).
    template <class Command, class Predict>
    void command(cad::CadWrite which, Command run, Predict predict, bool stoppable) {
        // Decided from the records before the command runs, since the command may change them.
        const bool active = sourceActive();
        const TextRecs before = recs;
        cadtest::RecordingView view;
        // The steps are given as text, and the model later reads them through the same parseStep.
        view.dx = QString::number(randomStep());
        view.dy = QString::number(randomStep());
        // One in four stoppable commands gets a "中止" at a pump from 1 to 4.
        if (stoppable && std::uniform_int_distribution<int>(0, 3)(rng) == 0)
            view.stopAtPump = std::uniform_int_distribution<int>(1, 4)(rng);
        try {
            run(view);
        } catch (const std::exception& e) {
            fault(std::string("a command threw: ") + e.what());
            return;
        }
        const Texts now = snapshot();
        // A refused command must leave the drawing and the records as they were, and give exactly
        // one message when there are records.
        if (!active) {
            if (!(now == expected))
                fault("a command changed a drawing the records do not come from");
            if (!sameRecords(before, recs))
                fault("a command refused by the drawing changed the records");
            if (!recs.empty() && view.informations.size() != 1)
                fault("a command refused by the drawing did not say so");
            return;
        }
        const double dx = cad::parseStep(view.dx), dy = cad::parseStep(view.dy);
        // "中止" takes effect after some record or extra line (where depends on the batches): any one.
        std::vector<std::pair<int, int>> stops{{-1, -1}};
        if (view.stopAtPump > 0) {
            for (int r = 0; r < int(before.size()); ++r)
                stops.push_back({r, -1});
            for (int k = 0; k < int(lines.size()); ++k)
                stops.push_back({-1, k});
        }
        std::string last, first;
        for (const auto& [atRecord, atExtra] : stops) {
            // Keeps the mismatch of the earliest candidate that produced one, normally the run
            // without a stop, for the report.
            if (first.empty() && !last.empty())
                first = last;
            Model m = modelBefore(before);
            predict(m, dx, dy, atRecord, atExtra);
            // For a predicted failure, only the message is checked, and whatever the drawing now
            // holds is taken as the new state.
            if (m.failed) {
                // the command ends with its message; what it did before is not modelled
                if (view.informations.size() != 1 ||
                    !view.informations[0].startsWith(
                        which == cad::CadWrite::WriteBack ? cad::kMsgWriteBackFailed : cad::kMsgAlignFailed))
                    continue;
                changedTo(now);
                noteHandles();
                return;
            }
            if (m.informations != view.informations) {
                last = "messages: " + view.informations.join("|").toStdString() + " / expected " +
                       m.informations.join("|").toStdString();
                continue;
            }
            // Placeholders must become real handles before records and drawings can be compared.
            if (!m.adoptHandles(recs)) {
                last = "records do not pair: " + show(recs) + " / expected " + show(m.recs);
                continue;
            }
            if (!sameRecords(m.recs, recs)) {
                last = "records: " + show(recs) + " / expected " + show(m.recs);
                continue;
            }
            if (!(m.texts == now)) {
                last = "drawing: " + show(now) + " / expected " + show(m.texts);
                continue;
            }
            // The first matching candidate settles the step, and the drawing becomes the expected
            // state.
            changedTo(now);
            noteHandles();
            return;
        }
        // With a single candidate, the loop never copies last into first, so it is copied here.
        if (first.empty())
            first = last;
        fault(first + "\nlines: " + lines.join(u'|').toStdString() + "\nrecords before: " + show(before) +
              "\nstep " + view.dx.toStdString() + ", " + view.dy.toStdString() + ", stop at pump " +
              std::to_string(view.stopAtPump) + "; shown: " + view.informations.join(u'|').toStdString());
    }

    // Write-back can be stopped, so the model is told where the stop landed.
    void writeBack() {
        command(
            cad::CadWrite::WriteBack,
            [&](cadtest::RecordingView& view) { cad::writeBackTexts(*connector, recs, lines, view); },
            [&](Model& m, double dx, double dy, int atRecord, int atExtra) {
                m.writeBack(lines, dx, dy, atRecord, atExtra);
            },
            true);
    }

    // Align is never stopped, so its prediction ignores the stop arguments.
    void align() {
        command(
            cad::CadWrite::Align,
            [&](cadtest::RecordingView& view) { cad::alignTexts(*connector, recs, lines, view); },
            [&](Model& m, double dx, double dy, int, int) { m.align(lines, dx, dy); }, false);
    }

    // A write-back during which the user opens another drawing (or the same one again): that drawing
    // must come out untouched.
    void writeBackWhileAnotherOpens() {
        // next may be the active drawing, which covers opening the same drawing again.
        const int next = std::uniform_int_distribution<int>(0, 1)(rng);
        cadtest::RecordingView view;
        // A nonzero step, so leftover lines produce extra texts rather than the zero-step message.
        view.dy = QStringLiteral("-10");
        bool opened = false;
        // Opens the drawing on the first pump only; std::exchange returns the previous value of
        // opened.
        view.onPump = [&](int) {
            if (std::exchange(opened, true))
                return;
            cadtest::scripting("Open", {files[next]});
        };
        try {
            cad::writeBackTexts(*connector, recs, lines, view);
        } catch (const std::exception& e) {
            fault(std::string("a write-back threw: ") + e.what());
        }
        // The drawing opened mid-command must match its file, which check() verifies; it starts
        // with no undo history.
        if (opened) {
            activeFile = next;
            expected = fileTexts[next];
            undo.clear();
            redo.clear();
        } else {
            // Nothing pumped: the write-back refused, or had nothing to do. Whatever it did is the state now.
            changedTo(snapshot());
        }
    }

    void cadUndoRedo(bool back) {
        const QDBusMessage reply = cadtest::scripting(back ? "Undo" : "Redo");
        // The reply's first argument tells whether cadhost took a step back or forward.
        const bool done = reply.arguments().value(0).toBool();
        auto& from = back ? undo : redo;
        auto& to = back ? redo : undo;
        // With a change on the stack, cadhost is required to take it back or forward.
        if (!from.empty() && !done)
            fault(back ? "cadhost could not undo a command (an undo group left open?)"
                       : "cadhost could not redo");
        if (done && !from.empty()) {
            to.push_back(expected);
            expected = from.back();
            from.pop_back();
        } else if (done) {
            // a step that changed nothing visible
            expected = snapshot();
        }
    }

    void openFile(int which) {
        // An opened drawing must hold what its file holds, even when it is the active one
        // reopened.
        if (cadtest::scripting("Open", {files[which]}).type() != QDBusMessage::ReplyMessage)
            fault("Open failed");
        activeFile = which;
        expected = fileTexts[which];
        undo.clear();
        redo.clear();
    }

    // The records still name handles of the old process; the next command must judge on its own
    // whether their drawing is active.
    void restartCad() {
        cad->kill();
        cad.reset();
        startCad();
    }

    bool check() {
        const Texts now = snapshot();
        // After reporting a mismatch, later checks compare against what cadhost actually shows.
        if (!(now == expected))
            fault("the active drawing: " + show(now) + " / expected " + show(expected));
        // The records pair with the drawing: each handle names a text of it while it is the source
        // (after an undo in cadhost some may not, which the next command must refuse).
        expected = now;
        if (why.isEmpty())
            return true;
        ++faults;
        if (firstFault.empty()) {
            firstFault = "step " + std::to_string(steps) + ": " + why.toStdString() + "\nthe steps before:";
            // The history already contains the failing step, so the report lists at most eight
            // names ending with it.
            for (size_t k = history.size() > 8 ? history.size() - 8 : 0; k < history.size(); ++k)
                firstFault += " " + history[k] + ";";
        }
        why.clear();
        return false;
    }
};

// Unset or unparsable seeds fall back to a random one.
quint32 seedToRun() {
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("ZELTO_STATEFUL_SEED").toUInt(&ok);
    return ok ? seed : std::random_device{}();
}

// A missing, unparsable or non-positive value gives 200 steps.
int stepsToRun() {
    bool ok = false;
    const int steps = qEnvironmentVariable("ZELTO_STATEFUL_STEPS").toInt(&ok);
    return ok && steps > 0 ? steps : 200;
}

// The steps the suite runs, in runs of new seeds, when no time and no seed are given.
constexpr int kSuiteSteps = 2000;

} // namespace

TEST(Stateful, CommandsAndTheUserInCadhostKeepEveryDrawingAsTheModelSays) {
    // An unset or unparsable value reads as 0, which selects the step budget instead of a time
    // limit.
    const double seconds = qEnvironmentVariable("ZELTO_STATEFUL_SECONDS").toDouble();
    const bool replay = !qEnvironmentVariableIsEmpty("ZELTO_STATEFUL_SEED");
    QElapsedTimer clock;
    clock.start();
    int totalSteps = 0, runs = 0;
    std::map<std::string, double> timeByKind;
    // A replay runs its one seed only. Otherwise runs continue until the time is up or, by
    // default, 2,000 steps are done, for example 10 fault-free runs of 200.
    const auto goOn = [&] {
        if (replay)
            return false;
        return seconds > 0 ? clock.elapsed() < seconds * 1000 : totalSteps < kSuiteSteps;
    };
    do {
        const quint32 seed = seedToRun();
        std::printf("stateful run: seed %u (replay with ZELTO_STATEFUL_SEED=%u)\n", seed, seed);
        std::fflush(stdout);
        // Each run gets its own directory, removed when it goes out of scope at the end of the
        // iteration.
        QTemporaryDir dir;
        StatefulRun run(seed, dir);
        const int steps = stepsToRun();
        // The run ends at its step count or at the first step whose checks fail.
        while (run.steps < steps && run.step()) {
        }
        totalSteps += run.steps;
        for (const auto& [kind, spent] : run.timeByKind)
            timeByKind[kind] += spent;
        ++runs;
        // The seed is in the message so the failure can be replayed.
        EXPECT_EQ(run.faults, 0) << "seed " << seed << ", " << run.firstFault;
        // No further seeds are tried once a run has failed.
        if (run.faults > 0)
            break;
    } while (goOn());
    // Seconds spent per step kind, summed over all runs.
    for (const auto& [kind, spent] : timeByKind)
        std::printf("  %s: %.2f s\n", kind.c_str(), spent);
    std::printf("stateful: %d steps in %d runs, %.1f s\n", totalSteps, runs, double(clock.elapsed()) / 1000);
}
