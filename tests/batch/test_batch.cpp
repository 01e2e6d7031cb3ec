// zeltoedit-batch run as a program on small drawings made by ezdxf; what it writes is read back by ezdxf.
#include "batch/Listing.h"
#include "tests/support/Cases.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

using testsupport::PrintTo;

// Interpreter for the ezdxf helper scripts; the ZELTO_PYTHON environment variable overrides the
// default path.
const QString kPython = qEnvironmentVariable("ZELTO_PYTHON", QStringLiteral("/usr/bin/python3"));

// A file that cannot be opened reads as an empty array, so a later comparison with real drawing
// bytes fails instead of throwing.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE inside a void helper returns only from this helper, so the calling test goes on
// after a failed open, with the failure already recorded.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// exit stays -1 when the tool crashed or had to be killed, which no real exit code matches.
struct ToolRun {
    int exit = -1;
    QString out;
    QString err;
};

// Runs the tool in folder; lang sets LANG (the other locale variables are cleared).
ToolRun runBatch(const QString& folder, const QStringList& args, const char* lang = "C.UTF-8",
                 const QByteArray& input = {}) {
    // The tool reads the stdin bytes in input; closing the write channel right after writing gives
    // it end of input, so an "apply -" run does not wait for more.
    QProcess p;
    p.setWorkingDirectory(folder);
    // LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG for message selection, so they
    // are removed for the LANG value to decide the language of the tool's messages.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LANG"), QString::fromLatin1(lang));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(BATCH_EXE), args);
    p.write(input);
    p.closeWriteChannel();
    // After 60 seconds the process is killed; a killed process does not end with NormalExit, so
    // the result reports -1.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// What ezdxf reads from a drawing: the contents by handle of its texts (an MTEXT's with its codes, an
// attribute's value), and whether its audit is clean.
struct EzdxfView {
    std::map<QString, QString> texts;
    QJsonArray auditErrors;
};
// The check script prints one JSON object: "texts" maps handles to objects with a "text" value,
// "others" maps handles to objects carrying "contents" or "text", and "audit_errors" lists
// problems. Invalid JSON yields an empty object and so an empty view. A timeout returns nullopt. A
// nonzero exit is recorded as a failure, but its output is still parsed.
std::optional<EzdxfView> readWithEzdxf(const QString& path) {
    QProcess p;
    p.start(kPython, {QStringLiteral(CHECK_SCRIPT), path});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    EzdxfView view;
    const QJsonObject texts = o.value(QStringLiteral("texts")).toObject();
    for (auto it = texts.begin(); it != texts.end(); ++it)
        view.texts[it.key()] = it.value().toObject().value(QStringLiteral("text")).toString();
    const QJsonObject others = o.value(QStringLiteral("others")).toObject();
    for (auto it = others.begin(); it != others.end(); ++it) {
        const QJsonObject other = it.value().toObject();
        // "text" is looked up after "contents", so when an entry has both, the "text" value is the
        // one kept.
        for (const char* key : {"contents", "text"})
            if (other.contains(QLatin1String(key)))
                view.texts[it.key()] = other.value(QLatin1String(key)).toString();
    }
    view.auditErrors = o.value(QStringLiteral("audit_errors")).toArray();
    return view;
}

// The lines of two versions of a file that differ; both must have as many lines.
QList<int> differingLines(const QByteArray& before, const QByteArray& after) {
    // Lines are split only on '\n', so a CR at the end of a line stays in its line and counts in
    // the comparison. When the counts differ, the failure is recorded and only the shared leading
    // lines are compared.
    const QList<QByteArray> a = before.split('\n'), b = after.split('\n');
    EXPECT_EQ(a.size(), b.size());
    QList<int> out;
    for (int i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            out << i;
    return out;
}

// Every copied drawing gets this fixed UTC time as its modification time. Any later write moves
// the time away from it, even one that leaves the bytes unchanged, and untouched() detects that.
const QDateTime kOld = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);

// A folder with fresh copies of the drawings, their files dated kOld.
class Drawings {
public:
    // The static lambda runs MAKE_SCRIPT only once per test process. The generated drawings stay
    // in a static temporary directory until the process ends. Each Drawings object then copies
    // every *.dxf into its own fresh directory and dates it kOld, so one test's edits never reach
    // another test.
    Drawings() {
        static const QString made = [] {
            static QTemporaryDir store;
            QProcess p;
            p.start(kPython, {QStringLiteral(MAKE_SCRIPT), store.path()});
            // The result of waitForFinished is not checked here; a script that failed or did not
            // finish shows up as a nonzero exit code.
            p.waitForFinished(60000);
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
            return store.path();
        }();
        for (const QString& name : QDir(made).entryList({QStringLiteral("*.dxf")}, QDir::Files)) {
            QFile::copy(made + u'/' + name, path(name));
            age(name);
        }
    }
    QString folder() const { return dir.path(); }
    QString path(const QString& name) const { return dir.filePath(name); }
    // setFileTime works only on an open file. ReadWrite opens it without truncating, so the
    // contents stay as they are.
    void age(const QString& name) const {
        QFile f(path(name));
        f.open(QIODevice::ReadWrite);
        f.setFileTime(kOld, QFileDevice::FileModificationTime);
    }
    // A file counts as untouched only when both its bytes and its modification time are unchanged.
    bool untouched(const QString& name, const QByteArray& original) const {
        return bytesOf(path(name)) == original && QFileInfo(path(name)).lastModified().toUTC() == kOld;
    }
    // contents → handle, from what ezdxf reads.
    std::map<QString, QString> handlesOf(const QString& name) const {
        std::map<QString, QString> out;
        if (const auto view = readWithEzdxf(path(name)))
            for (const auto& [handle, text] : view->texts)
                out[text] = handle;
        return out;
    }

private:
    QTemporaryDir dir;
};

// ---- the text commands on drawings ----

struct CommandCase {
    const char* name;
    QStringList args; // before the files
    QStringList files;
    // file → (contents before → contents after) for every text that changes; the others stay.
    std::map<QString, std::map<QString, QString>> changes;
};

class TextCommands : public testing::TestWithParam<CommandCase> {};

TEST_P(TextCommands, ChangeExactlyTheirTextsAndNothingElse) {
    const CommandCase& c = GetParam();
    Drawings d;
    std::map<QString, QByteArray> before;
    std::map<QString, std::map<QString, QString>> handles;
    for (const QString& f : c.files) {
        before[f] = bytesOf(d.path(f));
        handles[f] = d.handlesOf(f);
    }
    const ToolRun run = runBatch(d.folder(), c.args + c.files);
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    for (const QString& f : c.files) {
        // at() would throw for a file without an entry, hence the count() check.
        const auto changes = c.changes.count(f) ? c.changes.at(f) : std::map<QString, QString>{};
        if (changes.empty()) {
            EXPECT_TRUE(d.untouched(f, before[f])) << f.toStdString() << " was rewritten";
            EXPECT_FALSE(QFile::exists(d.path(f) + QStringLiteral(".bak")));
            continue;
        }
        const auto view = readWithEzdxf(d.path(f));
        ASSERT_TRUE(view);
        EXPECT_TRUE(view->auditErrors.isEmpty()) << f.toStdString();
        for (const auto& [contents, handle] : handles[f]) {
            const auto it = changes.find(contents);
            // at() throws if the edit removed the handle from the drawing.
            EXPECT_EQ(view->texts.at(handle), it == changes.end() ? contents : it->second)
                << f.toStdString() << " " << handle.toStdString();
        }
        // Only the value lines of the changed texts' group 1 differ.
        const QByteArray after = bytesOf(d.path(f));
        // In DXF each value line follows its group-code line. An edit that only rewrites values
        // changes exactly one line per changed text, and the line above each changed value holds
        // code 1. For example, replace_ignoring_case must produce two differing lines.
        const QList<int> lines = differingLines(before[f], after);
        EXPECT_EQ(lines.size(), qsizetype(changes.size()));
        const QList<QByteArray> original = before[f].split('\n');
        for (int line : lines)
            EXPECT_EQ(original[line - 1].trimmed(), "1");
        // Without backup options, the original bytes are kept beside the drawing as name.dxf.bak.
        EXPECT_EQ(bytesOf(d.path(f) + QStringLiteral(".bak")), before[f]);
    }
}

// Expected results show how numbers change. "add 1" changes the last number and keeps its zero
// padding, so "A-009B" becomes "A-010B" and "Sheet\t1/2" becomes "Sheet\t1/3". With --from-head,
// "-5" changes the first number, so "Room 101" becomes "Room 096". In the hexadecimal case
// "A-009B" becomes "A-009C". spare.dxf appears in some cases but must stay untouched.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextCommands,
    testing::Values(
        CommandCase{"replace",
                    {"replace", "Room", "Hall"},
                    {"plan.dxf", "spare.dxf"},
                    {{"plan.dxf", {{"Room 101", "Hall 101"}}}}},
        CommandCase{"replace_ignoring_case",
                    {"replace", "-i", "ROOM", "Hall"},
                    {"plan.dxf"},
                    {{"plan.dxf", {{"Room 101", "Hall 101"}, {"room 102", "Hall 102"}}}}},
        CommandCase{"replace_on_a_layer",
                    {"replace", "--layer", "b", "-i", "room", "Hall"},
                    {"plan.dxf"},
                    {{"plan.dxf", {{"room 102", "Hall 102"}}}}},
        CommandCase{"replace_with_a_tab_and_japanese",
                    {"replace", "\t1/2", "\t第１葉"},
                    {"plan.dxf"},
                    {{"plan.dxf", {{"Sheet\t1/2", "Sheet\t第１葉"}}}}},
        CommandCase{"width_full",
                    {"width", "--full", "--class", "digits"},
                    {"sheet.dxf"},
                    {{"sheet.dxf", {{"ｶｲｷﾞｼﾂ 12", "ｶｲｷﾞｼﾂ １２"}}}}},
        CommandCase{"width_full_katakana_and_parens",
                    {"width", "--full", "--class", "katakana,parens"},
                    {"sheet.dxf"},
                    {{"sheet.dxf", {{"ｶｲｷﾞｼﾂ 12", "カイギシツ 12"}, {"f(x)=ABC", "f（x）=ABC"}}}}},
        CommandCase{
            "width_half", {"width", "--half"}, {"sheet.dxf"}, {{"sheet.dxf", {{"部品 ０１２", "部品 012"}}}}},
        CommandCase{"add_decimal",
                    {"add", "1"},
                    {"plan.dxf"},
                    {{"plan.dxf",
                      {{"Room 101", "Room 102"},
                       {"room 102", "room 103"},
                       {"会議室 No.7", "会議室 No.8"},
                       {"A-009B", "A-010B"},
                       {"Sheet\t1/2", "Sheet\t1/3"}}}}},
        CommandCase{
            "add_negative_from_the_head",
            {"add", "--from-head", "-5", "--layer", "A"},
            {"plan.dxf"},
            {{"plan.dxf", {{"Room 101", "Room 096"}, {"会議室 No.7", "会議室 No.2"}, {"A-009B", "A-004B"}}}}},
        CommandCase{"replace_in_multiline_texts_and_attributes",
                    {"replace", "--kinds", "mtext,attrib", "Room", "Hall"},
                    {"tags.dxf"},
                    {{"tags.dxf",
                      {{"{\\fArial|b1;Room} 101\\PNorth wing", "{\\fArial|b1;Hall} 101\\PNorth wing"},
                       {"Room 201", "Hall 201"}}}}},
        CommandCase{"width_in_a_multiline_text_keeps_its_codes",
                    {"width", "--kinds", "mtext", "--full", "--class", "digits"},
                    {"tags.dxf"},
                    {{"tags.dxf",
                      {{"{\\fArial|b1;Room} 101\\PNorth wing", "{\\fArial|b1;Room} １０１\\PNorth wing"}}}}},
        CommandCase{"add_to_attributes",
                    {"add", "--kinds", "attrib", "1"},
                    {"tags.dxf"},
                    {{"tags.dxf", {{"Room 201", "Room 202"}, {"R-7", "R-8"}}}}},
        CommandCase{
            "add_hexadecimal",
            {"add", "--radix", "16", "--digits", "2", "1"},
            {"spare.dxf", "plan.dxf"},
            {{"plan.dxf", {{"Room 101", "Room 102"}, {"room 102", "room 103"}, {"A-009B", "A-009C"}}}}}),
    testsupport::caseName);

// With --dry-run, the tool writes a unified-diff-style listing of "handle<TAB>text" lines to
// stdout and leaves the drawing untouched.
TEST(BatchOptions, DryRunPrintsADiffAndWritesNothing) {
    Drawings d;
    const QByteArray before = bytesOf(d.path("plan.dxf"));
    const auto handle = d.handlesOf("plan.dxf").at("Room 101");
    const ToolRun run = runBatch(d.folder(), {"replace", "--dry-run", "Room", "Hall", "plan.dxf"});
    EXPECT_EQ(run.exit, 0) << run.err.toStdString();
    EXPECT_TRUE(d.untouched("plan.dxf", before));
    EXPECT_TRUE(run.out.startsWith("--- plan.dxf\n+++ plan.dxf\n@@ -1,")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("\n-" + handle + "\tRoom 101\n+" + handle + "\tHall 101\n"))
        << run.out.toStdString();
}

// --backup-dir is resolved against the working folder, and its nested directories are created. No
// .bak is left beside the drawing.
TEST(BatchOptions, BackupsGoWhereTheyAreAsked) {
    Drawings d;
    const QByteArray before = bytesOf(d.path("plan.dxf"));
    ASSERT_EQ(runBatch(d.folder(), {"replace", "--backup-dir", "old/kept", "Room", "Hall", "plan.dxf"}).exit,
              0);
    EXPECT_EQ(bytesOf(d.path("old/kept/plan.dxf.bak")), before);
    EXPECT_FALSE(QFile::exists(d.path("plan.dxf.bak")));
    const QByteArray second = bytesOf(d.path("plan.dxf"));
    // Replacing back with --no-backup must restore the original bytes exactly, with no .bak beside
    // the file. Comparing with second proves the first run really changed the file.
    ASSERT_EQ(runBatch(d.folder(), {"replace", "--no-backup", "Hall", "Room", "plan.dxf"}).exit, 0);
    EXPECT_FALSE(QFile::exists(d.path("plan.dxf.bak")));
    EXPECT_EQ(bytesOf(d.path("plan.dxf")), before);
    EXPECT_NE(second, before);
}

TEST(BatchOptions, OneBadFileIsReportedAndTheOthersAreDone) {
    Drawings d;
    // The explicit length 22 keeps the embedded NUL bytes, which a plain C-string constructor
    // would cut off at the first NUL.
    writeBytes(d.path("binary.dxf"), QByteArray("AutoCAD Binary DXF\r\n\x1a\0", 22) + QByteArray(64, '\0'));
    // The first 3000 bytes of a valid drawing make a truncated file the tool cannot finish
    // reading.
    writeBytes(d.path("cut.dxf"), bytesOf(d.path("spare.dxf")).left(3000));
    // The rewritten files are dated kOld as well, so untouched() can also check their times.
    d.age("binary.dxf");
    d.age("cut.dxf");
    const QByteArray binary = bytesOf(d.path("binary.dxf")), cut = bytesOf(d.path("cut.dxf"));
    // plan.dxf is already edited by the first pass, so the Japanese pass finds nothing to replace
    // there. It still exits 1 because of the three bad files.
    for (const char* lang : {"C.UTF-8", "ja_JP.UTF-8"}) {
        const ToolRun run = runBatch(
            d.folder(),
            {"replace", "-j", "2", "Room", "Hall", "binary.dxf", "plan.dxf", "missing.dxf", "cut.dxf"}, lang);
        EXPECT_EQ(run.exit, 1);
        EXPECT_TRUE(d.untouched("binary.dxf", binary));
        EXPECT_TRUE(d.untouched("cut.dxf", cut));
        // The error output must name each failing file, including the one that does not exist.
        for (const char* name : {"binary.dxf", "missing.dxf", "cut.dxf"})
            EXPECT_TRUE(run.err.contains(QString::fromLatin1(name))) << run.err.toStdString();
        if (QByteArray(lang).startsWith("ja"))
            EXPECT_TRUE(run.err.contains(QStringLiteral("そのまま"))) << run.err.toStdString();
        else
            EXPECT_TRUE(run.err.contains(QStringLiteral("left as it was"))) << run.err.toStdString();
    }
    // plan.dxf was processed despite the bad files next to it, and exactly once.
    EXPECT_EQ(d.handlesOf("plan.dxf").count("Hall 101"), 1u);
}

// Every malformed command line must exit with 2, print something to stderr and leave the drawing
// untouched. The cases cover: no arguments, an unknown command, missing operands, an empty search
// string, width without a direction, --half with the parens class, a non-numeric amount, list with
// --dry-run, an unknown kind, the same file named twice by two paths, and a missing listing.
TEST(BatchOptions, UsageErrorsExitWithTwoAndTouchNothing) {
    Drawings d;
    const QByteArray before = bytesOf(d.path("plan.dxf"));
    const QStringList cases[] = {
        {},
        {"frobnicate", "plan.dxf"},
        {"replace", "Room"},
        {"replace", "", "x", "plan.dxf"},
        {"width", "plan.dxf"},
        {"width", "--half", "--class", "parens", "plan.dxf"},
        {"add", "one", "plan.dxf"},
        {"list", "--dry-run", "plan.dxf"},
        {"list", "--kinds", "text,polyline", "plan.dxf"},
        {"replace", "a", "b", "plan.dxf", "./plan.dxf"},
        {"apply", "no-such-listing"},
    };
    for (const QStringList& args : cases) {
        const ToolRun run = runBatch(d.folder(), args);
        EXPECT_EQ(run.exit, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(run.err.isEmpty());
    }
    EXPECT_TRUE(d.untouched("plan.dxf", before));
    // Under a Japanese locale the usage message is Japanese too.
    EXPECT_TRUE(runBatch(d.folder(), {"list", "--kinds", "polyline", "plan.dxf"}, "ja_JP.UTF-8")
                    .err.contains(QStringLiteral("詳しくは")));
}

// Six copies, alternating sheet.dxf (even index) and plan.dxf (odd), are widened in two separate
// folders with one and with four threads. The results must be byte-identical. Both "-j 1" and
// "-j4" spellings are used.
TEST(BatchOptions, OneOrFourThreadsWriteTheSameFiles) {
    Drawings one, four;
    QStringList names;
    for (Drawings* d : {&one, &four})
        for (int i = 0; i < 6; ++i) {
            const QString name = QStringLiteral("copy%1.dxf").arg(i);
            QFile::copy(d->path(i % 2 ? "plan.dxf" : "sheet.dxf"), d->path(name));
            // Names are collected only on the first pass, because both folders use the same six
            // names.
            if (d == &one)
                names << name;
        }
    const ToolRun a = runBatch(one.folder(), QStringList{"width", "-j", "1", "--full"} + names),
                  b = runBatch(four.folder(), QStringList{"width", "-j4", "--full"} + names);
    ASSERT_EQ(a.exit, 0);
    ASSERT_EQ(b.exit, 0);
    for (const QString& name : names)
        EXPECT_EQ(bytesOf(one.path(name)), bytesOf(four.path(name))) << name.toStdString();
    // The listing order must not depend on thread scheduling.
    const ToolRun la = runBatch(one.folder(), QStringList{"list", "-j", "1"} + names),
                  lb = runBatch(one.folder(), QStringList{"list", "-j", "4"} + names);
    EXPECT_EQ(la.out, lb.out);
}

// ---- the listing ----

TEST(Listing, EscapesRoundTrip) {
    // Cases include tabs, backslashes, every line-break character the escaper must hide (including
    // U+2028, U+2029 and U+0085), and the empty string.
    const QString cases[] = {QStringLiteral("会議室\t第１葉"),
                             QStringLiteral("back\\slash \\n"),
                             QStringLiteral("a\nb\rc\vd\fe"),
                             QString(QChar(0x2028)) + QChar(0x2029) + QChar(0x85),
                             QString(),
                             QStringLiteral("plain")};
    for (const QString& s : cases) {
        const QString escaped = batch::escapeField(s);
        // Escaped fields never contain a tab, LF, CR or U+2028, so each field stays on one listing
        // line.
        for (QChar c : {QChar(u'\t'), QChar(u'\n'), QChar(u'\r'), QChar(0x2028)})
            EXPECT_FALSE(escaped.contains(c));
        EXPECT_EQ(batch::unescapeField(escaped), s);
    }
    EXPECT_FALSE(batch::unescapeField(u"trailing\\"));
    EXPECT_FALSE(batch::unescapeField(u"\\q"));
    EXPECT_FALSE(batch::unescapeField(u"\\u0041"));
}

// A listing starts with a header line ("zeltoedit-batch-listing 1", a tab, then more). Each file
// then gets a "file<TAB>sha256:…<TAB>name" line followed by one "handle<TAB>escaped text" line per
// text.
TEST(Listing, ListsInReadingOrderAndAppliesAnEditedListing) {
    Drawings d;
    const ToolRun list = runBatch(d.folder(), {"list", "plan.dxf", "sheet.dxf"});
    ASSERT_EQ(list.exit, 0) << list.err.toStdString();
    const auto handles = d.handlesOf("plan.dxf");
    QStringList lines = list.out.split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("zeltoedit-batch-listing 1\t"));
    EXPECT_TRUE(lines[1].startsWith("file\tsha256:")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith("\tplan.dxf"));
    // Top to bottom (the Y spread is larger); at equal Y, the sort's own order.
    const QStringList expected = {handles.at("Room 101") + "\tRoom 101",
                                  handles.at("room 102") + "\troom 102", handles.at("A-009B") + "\tA-009B",
                                  handles.at("会議室 No.7") + "\t会議室 No.7",
                                  handles.at("Sheet\t1/2") + "\tSheet\\t1/2"};
    EXPECT_EQ(lines.mid(2, 5), expected);

    // An unchanged listing writes nothing.
    const QByteArray plan = bytesOf(d.path("plan.dxf")), sheet = bytesOf(d.path("sheet.dxf"));
    // Applying the listing exactly as printed must not write either drawing, not even to refresh
    // its time.
    writeBytes(d.path("listing.txt"), list.out.toUtf8());
    ASSERT_EQ(runBatch(d.folder(), {"apply", "listing.txt"}).exit, 0);
    EXPECT_TRUE(d.untouched("plan.dxf", plan));
    EXPECT_TRUE(d.untouched("sheet.dxf", sheet));

    // A changed line, a deleted line (left alone), breaks and tabs escaped; then with --erase-missing.
    lines[2] = handles.at("Room 101") + "\t応接室\\t２";
    lines.removeAt(3);
    writeBytes(d.path("listing.txt"), lines.join('\n').toUtf8());
    const ToolRun apply = runBatch(d.folder(), {"apply", "listing.txt"});
    ASSERT_EQ(apply.exit, 0) << apply.err.toStdString();
    EXPECT_TRUE(d.untouched("sheet.dxf", sheet));
    auto view = readWithEzdxf(d.path("plan.dxf"));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->texts.at(handles.at("Room 101")), "応接室\t２");
    EXPECT_EQ(view->texts.at(handles.at("room 102")), "room 102");
    // --plain prints only the escaped texts, so the first line is the edited text.
    EXPECT_EQ(runBatch(d.folder(), {"list", "--plain", "plan.dxf"}).out.split('\n').first(), "応接室\\t２");

    // The listing is stale now: plan.dxf is refused, as it is.
    const QByteArray changed = bytesOf(d.path("plan.dxf"));
    // The listing's sha256 for plan.dxf no longer matches the edited file, so apply must refuse
    // that file with exit 1. Dating the file kOld lets untouched() prove it was not written again.
    d.age("plan.dxf");
    const ToolRun stale = runBatch(d.folder(), {"apply", "--erase-missing", "listing.txt"});
    EXPECT_EQ(stale.exit, 1);
    EXPECT_TRUE(stale.err.contains("plan.dxf")) << stale.err.toStdString();
    EXPECT_TRUE(d.untouched("plan.dxf", changed));

    // A fresh listing with a line deleted and --erase-missing erases that text.
    QStringList fresh = runBatch(d.folder(), {"list", "plan.dxf"}).out.split('\n');
    fresh.removeAt(3);
    writeBytes(d.path("listing.txt"), fresh.join('\n').toUtf8());
    ASSERT_EQ(
        runBatch(d.folder(), {"apply", "--erase-missing", "-"}, "C.UTF-8", fresh.join('\n').toUtf8()).exit,
        0);
    view = readWithEzdxf(d.path("plan.dxf"));
    ASSERT_TRUE(view);
    // With --erase-missing the omitted text is gone from the drawing, leaving four of the five,
    // and the audit stays clean.
    EXPECT_EQ(view->texts.count(handles.at("room 102")), 0u);
    EXPECT_EQ(view->texts.size(), 4u);
    EXPECT_TRUE(view->auditErrors.isEmpty());
}

// A multi-line text is listed as its visible text and an attribute as its value; an edited listing changes
// an MTEXT only where its visible text changed, and --erase-missing empties an attribute.
TEST(Listing, MultilineTextsAndAttributes) {
    Drawings d;
    const auto handles = d.handlesOf("tags.dxf");
    const QString mtext = handles.at("{\\fArial|b1;Room} 101\\PNorth wing");
    const ToolRun list = runBatch(d.folder(), {"list", "--kinds", "text,mtext,attrib", "tags.dxf"});
    ASSERT_EQ(list.exit, 0) << list.err.toStdString();
    QStringList lines = list.out.split('\n');
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0], "zeltoedit-batch-listing 1\tkinds=text,mtext,attrib");
    const QStringList expected = {handles.at("Room 301") + "\tRoom 301",
                                  mtext + "\tRoom 101\\u2029North wing",
                                  handles.at("Room 201") + "\tRoom 201", handles.at("R-7") + "\tR-7"};
    EXPECT_EQ(lines.mid(2, 4), expected);

    // Only the visible "North" changes to "South". The font code and the \P must survive in the
    // written MTEXT.
    lines[3] = mtext + "\tRoom 101\\u2029South wing";
    // Index 5 is the R-7 attribute. --erase-missing empties its value, but its handle stays, as
    // the check below shows.
    lines.removeAt(5);
    writeBytes(d.path("listing.txt"), lines.join('\n').toUtf8());
    const ToolRun apply = runBatch(d.folder(), {"apply", "--erase-missing", "listing.txt"});
    ASSERT_EQ(apply.exit, 0) << apply.err.toStdString();
    const auto view = readWithEzdxf(d.path("tags.dxf"));
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->auditErrors.isEmpty());
    EXPECT_EQ(view->texts.at(mtext), "{\\fArial|b1;Room} 101\\PSouth wing");
    EXPECT_EQ(view->texts.at(handles.at("R-7")), "");
    // The unedited listed texts keep their contents.
    EXPECT_EQ(view->texts.at(handles.at("Room 201")), "Room 201");
    EXPECT_EQ(view->texts.at(handles.at("Room 301")), "Room 301");
}

} // namespace
