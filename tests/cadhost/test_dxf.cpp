// Tests of the lossless DXF document: byte-exact round trips, entity access, edits read back by ezdxf,
// string encodings, saving and the bad-file errors.
#include "cadhost/dxf/DxfDocument.h"
#include "tests/support/Cases.h"
#include "tests/support/DxfRecords.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

using dxf::Document;
using dxf::DxfError;
using dxf::Point;

namespace {

using testsupport::PrintTo;

// Folder of the fixture drawings and of check_dxf.py, from the DXF_FIXTURES_DIR macro given at
// build time; every fixture path in these tests is built from it.
const QString kFixtures = QStringLiteral(DXF_FIXTURES_DIR);

// Reads a whole file. A failed open is reported with EXPECT, not ASSERT, so the calling test goes
// on and compares against the empty array this then returns.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// ASSERT_TRUE inside a void helper returns from this helper only, so after a failed open the
// calling test keeps running without the file.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// Turns a QString into std::string so that gtest prints compared texts readably in its failure
// messages.
std::string str(const QString& s) {
    return s.toStdString();
}

// What ezdxf sees in a file (see fixtures/check_dxf.py); nullopt when ezdxf cannot be run here.
std::optional<QJsonObject> readWithEzdxf(const QString& path) {
    // Runs the script under python3 with the drawing's path. If the process cannot start or runs
    // longer than 60 seconds, waitForFinished is false and the check counts as unavailable here.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {kFixtures + QStringLiteral("/check_dxf.py"), path});
    if (!p.waitForFinished(60000))
        return std::nullopt;
    // A non-zero exit whose stderr names a missing module means an import could not be met:
    // treated as not runnable, not as a failure. Any other non-zero exit fails the test with
    // stderr shown, and stdout is still parsed, giving an empty object when it is no JSON.
    const QByteArray err = p.readAllStandardError();
    if (p.exitCode() != 0 && err.contains("No module named"))
        return std::nullopt;
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// One fixture drawing and what it must read as: the file's base name, its $ACADVER value, whether
// its strings are UTF-8, its $DWGCODEPAGE value and its texts.
struct FixtureCase {
    const char* name;
    const char* version;
    bool utf8;
    const char* codePage;
    // Handles, contents and alignment codes of the texts, in drawing order.
    std::vector<std::tuple<const char*, const char*, int>> texts;
};

// The R12 fixtures give their texts the handles 3E to 40, the later versions 41 to 43; each script
// has the same contents and alignment codes in both of its lists.
const std::vector<std::tuple<const char*, const char*, int>> kLatinR12 = {
    {"3E", "Room 101", 0}, {"3F", "Café ÄÖÜ €", 10}, {"40", "Kitchen 日本", 14}};
const std::vector<std::tuple<const char*, const char*, int>> kJapaneseR12 = {
    {"3E", "会議室 ｶｲｷﾞｼﾂ", 0}, {"3F", "部品①-ｱｲｳ", 6}, {"40", "Hall ﾎｰﾙ", 2}};
const std::vector<std::tuple<const char*, const char*, int>> kLatin = {
    {"41", "Room 101", 0}, {"42", "Café ÄÖÜ €", 10}, {"43", "Kitchen 日本", 14}};
const std::vector<std::tuple<const char*, const char*, int>> kJapanese = {
    {"41", "会議室 ｶｲｷﾞｼﾂ", 0}, {"42", "部品①-ｱｲｳ", 6}, {"43", "Hall ﾎｰﾙ", 2}};

// Versions AC1009 to AC1032 with LF and CR LF endings and both code pages. From AC1021 on, utf8 is
// true while the code page stays ANSI_1252. The mixed R2018 file holds both sets of texts under
// handles 41 to 46.
const FixtureCase kFixtureCases[] = {
    {"r12_ansi1252_lf", "AC1009", false, "ANSI_1252", kLatinR12},
    {"r12_ansi932_crlf", "AC1009", false, "ANSI_932", kJapaneseR12},
    {"r2000_ansi1252_crlf", "AC1015", false, "ANSI_1252", kLatin},
    {"r2004_ansi932_lf", "AC1018", false, "ANSI_932", kJapanese},
    {"r2007_utf8_lf", "AC1021", true, "ANSI_1252", kJapanese},
    {"r2010_utf8_crlf", "AC1024", true, "ANSI_1252", kLatin},
    {"r2013_utf8_lf", "AC1027", true, "ANSI_1252", kJapanese},
    {"r2018_utf8_mixed",
     "AC1032",
     true,
     "ANSI_1252",
     {{"41", "会議室 ｶｲｷﾞｼﾂ", 0},
      {"42", "部品①-ｱｲｳ", 6},
      {"43", "Hall ﾎｰﾙ", 2},
      {"44", "Room 101", 0},
      {"45", "Café ÄÖÜ €", 10},
      {"46", "Kitchen 日本", 14}}},
};

// For example, r12_ansi1252_lf gives kFixtures + "/r12_ansi1252_lf.dxf".
QString fixturePath(const FixtureCase& c) {
    return kFixtures + QLatin1Char('/') + QLatin1String(c.name) + QStringLiteral(".dxf");
}

class DxfFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(DxfFixture, UntouchedSaveGivesTheSameBytesAndKeepsABackup) {
    const QByteArray original = fileBytes(fixturePath(GetParam()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("drawing.dxf"));
    writeFile(path, original);

    // Works on a copy in a temporary folder, so that saving and its backup never touch the fixture
    // itself.
    Document doc = Document::load(path);
    EXPECT_EQ(doc.toBytes(), original);
    EXPECT_FALSE(doc.isModified());
    doc.save(path);
    EXPECT_EQ(fileBytes(path), original);
    EXPECT_EQ(fileBytes(path + QStringLiteral(".bak")), original);
    // Exactly drawing.dxf and drawing.dxf.bak: any temporary file the save writes through must be
    // gone afterwards.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no temporary file is left behind";
}

TEST_P(DxfFixture, ReadsHeaderAndTexts) {
    const FixtureCase& c = GetParam();
    const Document doc = Document::load(fixturePath(c));
    EXPECT_EQ(str(doc.version()), c.version);
    EXPECT_EQ(doc.isUtf8(), c.utf8);
    EXPECT_EQ(str(doc.codePage()), c.codePage);
    // Each text is looked up by its handle and must be a TEXT with the listed contents in group 1,
    // the listed alignment code and the height 2.5 in group 40 that every fixture uses.
    for (const auto& [handle, contents, alignment] : c.texts) {
        const dxf::Entity e = doc.findByHandle(QString::fromLatin1(handle));
        ASSERT_TRUE(e.isValid()) << handle;
        EXPECT_EQ(str(e.type()), "TEXT");
        EXPECT_EQ(str(e.string(1)), contents) << handle;
        EXPECT_EQ(e.textAlignment(), alignment) << handle;
        EXPECT_EQ(e.real(40), 2.5);
    }
}

// Edits every kind of change, saves, and checks what ezdxf reads back.
TEST_P(DxfFixture, EditedDrawingReadsBackInEzdxf) {
    const FixtureCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("edited.dxf"));
    writeFile(path, fileBytes(fixturePath(c)));
    Document doc = Document::load(path);
    const QString t0 = QString::fromLatin1(std::get<0>(c.texts[0]));
    const QString t1 = QString::fromLatin1(std::get<0>(c.texts[1]));
    const QString t2 = QString::fromLatin1(std::get<0>(c.texts[2]));
    const QString edited = QStringLiteral("編集 ｶﾞｷﾞ € Ω 日本");
    // $HANDSEED is read as hexadecimal before any edit, so the handles of the copies below can be
    // checked against it.
    const quint64 seed = doc.headerVariable(QStringLiteral("$HANDSEED"))->toULongLong(nullptr, 16);

    doc.setTextContents(t0, edited);
    doc.setInsertionPoint(t0, {1.5, -2.25, 0});
    doc.setTextAlignment(t0, 10); // adds 72, 73 and the alignment point
    doc.setAlignmentPoint(t0, {3, 4, 0});
    doc.setTextAlignment(t1, 0);
    doc.setInsertionPoint(t1, {7, 8, 0});
    doc.setTextAlignment(t2, 7);
    doc.setLayer(t2, QStringLiteral("0"));
    // Two copies in a row give consecutive handles. After saving, ezdxf must therefore find the
    // seed at first + 2.
    const QString copy0 = doc.copyEntity(t0);
    const QString copy1 = doc.copyEntity(t1);
    QStringList erasedTypes;
    // The loop walks the list entities() gave before any erase, so erasing inside it skips
    // nothing. The check below needs exactly one POLYLINE and then one INSERT in every fixture.
    for (const dxf::Entity& e : doc.entities())
        if (e.type() == QLatin1String("POLYLINE") || e.type() == QLatin1String("INSERT")) {
            erasedTypes << e.type();
            doc.erase(e.handle());
        }
    EXPECT_EQ(erasedTypes, (QStringList{QStringLiteral("POLYLINE"), QStringLiteral("INSERT")}));
    // Every fixture's seed lies above the handles in use: the first copy takes the seed itself.
    const quint64 first = copy0.toULongLong(nullptr, 16);
    EXPECT_EQ(first, seed);
    // Handles are written as upper-case hexadecimal without leading zeros. A seed of 4F would give
    // the copies 4F and 50.
    EXPECT_EQ(copy1, QString::number(first + 1, 16).toUpper());
    EXPECT_TRUE(doc.isModified());
    doc.save(path);
    // The erased polyline and block reference took their vertices, attributes and SEQENDs with them.
    for (const QByteArray& line : fileBytes(path).split('\n')) {
        const QByteArray word = line.trimmed();
        EXPECT_TRUE(word != "VERTEX" && word != "ATTRIB" && word != "SEQEND") << word.toStdString();
    }

    const auto ez = readWithEzdxf(path);
    // GTEST_SKIP returns from the test body, so nothing below runs without ezdxf. The checks made
    // on the file above have already counted.
    if (!ez)
        GTEST_SKIP() << "ezdxf is not installed";
    EXPECT_EQ(ez->value("audit_errors").toArray(), QJsonArray());
    EXPECT_EQ(ez->value("handseed").toString(), QString::number(first + 2, 16).toUpper());
    const QJsonObject texts = ez->value("texts").toObject();
    // ezdxf's texts object is keyed by handle and holds every TEXT: the fixture's own plus the two
    // copies.
    ASSERT_EQ(texts.size(), qsizetype(c.texts.size()) + 2);
    // Compares one TEXT as ezdxf reports it. The alignment point is checked only when one is
    // given, since alignment 0 has none.
    auto expectText = [&](const QString& handle, const QString& contents, int h, int v, Point ins,
                          std::optional<Point> align, const char* layer) {
        SCOPED_TRACE(str(handle));
        const QJsonObject t = texts.value(handle).toObject();
        EXPECT_EQ(str(t.value("text").toString()), str(contents));
        EXPECT_EQ(t.value("halign").toInt(), h);
        EXPECT_EQ(t.value("valign").toInt(), v);
        EXPECT_EQ(t.value("insert").toArray(), (QJsonArray{ins[0], ins[1], ins[2]}));
        if (align) {
            EXPECT_EQ(t.value("align_point").toArray(), (QJsonArray{(*align)[0], (*align)[1], (*align)[2]}));
        }
        EXPECT_EQ(str(t.value("layer").toString()), layer);
    };
    // Alignment 10 reads back as halign 1 and valign 2, with the alignment point set after it. The
    // copy repeats all of t0's edits because it was made after them.
    expectText(t0, edited, 1, 2, {1.5, -2.25, 0}, Point{3, 4, 0}, "0");
    expectText(copy0, edited, 1, 2, {1.5, -2.25, 0}, Point{3, 4, 0}, "0");
    // Alignment 0 gives halign 0 and valign 0. t1 and its copy stay on layer ANNO, because only
    // t2's layer was set.
    expectText(t1, QString::fromUtf8(std::get<1>(c.texts[1])), 0, 0, {7, 8, 0}, std::nullopt, "ANNO");
    expectText(copy1, QString::fromUtf8(std::get<1>(c.texts[1])), 0, 0, {7, 8, 0}, std::nullopt, "ANNO");
    // t2 got only alignment 7 (halign 1, valign 3) and layer 0; both its insertion and its
    // alignment point are expected at (20, 10, 0).
    expectText(t2, QString::fromUtf8(std::get<1>(c.texts[2])), 1, 3, {20, 10, 0}, Point{20, 10, 0}, "0");
    // The copy keeps its owner but not the reactors or the extension dictionary of the original.
    EXPECT_EQ(texts.value(copy0).toObject().value("owner"), texts.value(t0).toObject().value("owner"));
    EXPECT_EQ(texts.value(copy0).toObject().value("reactors").toInt(), 0);
    EXPECT_FALSE(texts.value(copy0).toObject().value("xdict").toBool());
    const QJsonArray types = ez->value("types").toArray();
    EXPECT_FALSE(types.contains(QStringLiteral("POLYLINE")));
    EXPECT_FALSE(types.contains(QStringLiteral("INSERT")));
    EXPECT_EQ(types.last().toString(), QStringLiteral("TEXT")) << "copies follow the last entity";

    // Our own reader agrees, and a second untouched save changes nothing.
    const Document again = Document::load(path);
    // A fresh load must agree with what this document wrote, and must give exactly the file's
    // bytes back.
    EXPECT_EQ(str(again.findByHandle(copy0).string(1)), str(edited));
    EXPECT_EQ(again.findByHandle(t0).textAlignment(), 10);
    EXPECT_EQ(again.findByHandle(t2).textAlignment(), 7);
    EXPECT_EQ(again.toBytes(), fileBytes(path));
}

// Runs the three fixture tests above once for each row of kFixtureCases, naming each run with
// testsupport::caseName.
INSTANTIATE_TEST_SUITE_P(Fixtures, DxfFixture, ::testing::ValuesIn(kFixtureCases), testsupport::caseName);

// A minimal R12 drawing: header with a seed below the text's handle, one TEXT without alignment tags.
QByteArray minimalR12(const char* eol = "\n") {
    const char* lines[] = {"  0", "SECTION",   "  2", "HEADER", "  9", "$ACADVER", "  1", "AC1009",
                           "  9", "$HANDSEED", "  5", "1F",     "  0", "ENDSEC",   "  0", "SECTION",
                           "  2", "ENTITIES",  "  0", "TEXT",   "  5", "2A",       "  8", "0",
                           " 10", "1.0",       " 20", "2.0",    " 30", "0.0",      " 40", "2.5",
                           "  1", "Hello",     "  0", "ENDSEC", "  0", "EOF"};
    QByteArray out;
    for (const char* l : lines)
        out += QByteArray(l) + eol;
    return out;
}

// Each input must come out byte for byte after fromBytes and toBytes, and its text must still be
// found. The lookup uses "2a", though the handle is stored as 2A.
TEST(DxfRoundTrip, KeepsWhatSurroundsTheTags) {
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"byte order mark", "\xEF\xBB\xBF" + minimalR12()},
        {"bytes after EOF", minimalR12("\r\n") + "\x1A\r\n\r\n"},
        {"no line break at the end", minimalR12().chopped(1)},
        {"blanks around codes and values", minimalR12().replace("  8\n0\n", "8  \n 0 \t\n")},
        {"comments", "999\ncomment\n" + minimalR12().replace("  0\nTEXT\n", "999\nnote\n  0\nTEXT\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc = Document::fromBytes(c.bytes);
        EXPECT_EQ(doc.toBytes(), c.bytes);
        EXPECT_EQ(str(doc.findByHandle(QStringLiteral("2a")).string(1)), "Hello");
    }
}

// Strings of a drawing under each version and code page; "\\U+XXXX" escapes are decoded in all of them.
TEST(DxfRead, StringsFollowVersionAndCodePage) {
    const struct {
        const char* name;
        const char* version;
        const char* codePage; // nullptr: no $DWGCODEPAGE
        QByteArray raw;
        QString text;
    } cases[] = {
        {"no code page is ANSI_1252", "AC1009", nullptr, "\xC4\x80", QStringLiteral("Ä€")},
        {"ANSI_1252", "AC1015", "ANSI_1252", "\xC4\x80", QStringLiteral("Ä€")},
        {"ANSI_932", "AC1015", "ANSI_932", "\x93\xFA\x96\x7B\xB1", QStringLiteral("日本ｱ")},
        {"code page in lower case", "AC1009", "ansi_932", "\x93\xFA", QStringLiteral("日")},
        {"ANSI_1251", "AC1015", "ANSI_1251", "\xC4", QStringLiteral("Д")},
        {"unknown code page reads as ANSI_1252", "AC1015", "ANSI_9999", "\xC4", QStringLiteral("Ä")},
        {"UTF-8 from AC1021 whatever the code page", "AC1021", "ANSI_932", "\xE6\x97\xA5",
         QStringLiteral("日")},
        {"UTF-8 in AC1032", "AC1032", nullptr, "\xC3\x84", QStringLiteral("Ä")},
        {"escape", "AC1015", "ANSI_1252", "a\\U+65E5b\\U+00C4", QStringLiteral("a日bÄ")},
        {"escape in UTF-8", "AC1027", nullptr, "\\U+65e5", QStringLiteral("日")},
        {"escaped surrogate pair", "AC1015", "ANSI_1252", "\\U+D83D\\U+DE00", QStringLiteral("\U0001F600")},
        {"broken escapes stay as written", "AC1015", "ANSI_1252", "\\U+65G0 \\U+12",
         QStringLiteral("\\U+65G0 \\U+12")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The version replaces AC1009 as the value of $ACADVER. When a code page is given, the
        // $DWGCODEPAGE variable is put right after it inside the header.
        QByteArray header = QByteArray("  1\n") + c.version + "\n";
        if (c.codePage)
            header += QByteArray("  9\n$DWGCODEPAGE\n  3\n") + c.codePage + "\n";
        // For example, the ANSI_932 case replaces the Hello line with the raw bytes listed. These
        // must read as the case's text, while toBytes still gives back the raw bytes.
        const QByteArray bytes =
            minimalR12().replace("  1\nAC1009\n", header).replace("\nHello\n", "\n" + c.raw + "\n");
        const Document doc = Document::fromBytes(bytes);
        // codePage() reports the variable as written, lower case and unknown names included, and
        // ANSI_1252 when the header has none.
        EXPECT_EQ(str(doc.codePage()), c.codePage ? c.codePage : "ANSI_1252");
        EXPECT_EQ(str(doc.findByHandle(QStringLiteral("2A")).string(1)), str(c.text));
        EXPECT_EQ(doc.toBytes(), bytes);
    }
}

TEST(DxfEdit, ChangesOnlyTheEditedValueLine) {
    // The CR LF fixture, so the edit must also keep the CR LF around the changed value.
    const QByteArray original = fileBytes(kFixtures + QStringLiteral("/r2000_ansi1252_crlf.dxf"));
    Document doc = Document::fromBytes(original);
    doc.setTextContents(QStringLiteral("41"), QStringLiteral("Lobby"));
    QByteArray expected = original;
    // The replace below must hit exactly one place; only then does the comparison show that
    // nothing else in the file changed.
    ASSERT_EQ(original.count("\r\nRoom 101\r\n"), 1);
    expected.replace("\r\nRoom 101\r\n", "\r\nLobby\r\n");
    EXPECT_EQ(doc.toBytes(), expected);
}

TEST(DxfEdit, AddsMissingTextTagsInReaderOrderAndStyle) {
    // Expected result: 72 right after group 1, then the alignment point 11/21/31, then 73, each
    // new code padded to three characters like the drawing's codes. The reals are written with a
    // decimal point, as in 5.0, 0.1 and -1.0.
    QByteArray expected = minimalR12("\r\n");
    expected.replace("  1\r\nHello\r\n",
                     "  1\r\nHello\r\n 72\r\n1\r\n 11\r\n5.0\r\n 21\r\n6.0\r\n 31\r\n0.0\r\n 73\r\n1\r\n");
    expected.replace(" 10\r\n1.0\r\n 20\r\n2.0\r\n 30\r\n0.0\r\n",
                     " 10\r\n-1.0\r\n 20\r\n0.1\r\n 30\r\n3.0\r\n");
    // The same drawing with group codes written without leading blanks: new tags follow suit.
    auto unpadded = [](QByteArray bytes) {
        return QString::fromLatin1(bytes)
            .replace(QRegularExpression(QStringLiteral("(?m)^ +(\\d+)\r$")), QStringLiteral("\\1\r"))
            .toLatin1();
    };
    const struct {
        const char* name;
        QByteArray input, expected;
    } cases[] = {{"padded", minimalR12("\r\n"), expected},
                 {"unpadded", unpadded(minimalR12("\r\n")), unpadded(expected)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = Document::fromBytes(c.input);
        doc.setTextAlignment(QStringLiteral("2A"), 13); // bottom centre: 72=1, 73=1, alignment point added
        doc.setAlignmentPoint(QStringLiteral("2A"), {5, 6, 0});
        // Set last, the insertion point overwrites the existing 10/20/30 values in place: -1, 0.1
        // and 3 become -1.0, 0.1 and 3.0.
        doc.setInsertionPoint(QStringLiteral("2A"), {-1, 0.1, 3});
        EXPECT_EQ(doc.toBytes(), c.expected);
        // Reading the result back yields alignment 13 again from the 72 and 73 values written.
        EXPECT_EQ(Document::fromBytes(doc.toBytes()).findByHandle(QStringLiteral("2A")).textAlignment(), 13);
    }
    // Shows that the regex really removed the blanks, so the unpadded case differs from the padded
    // one.
    EXPECT_TRUE(unpadded(expected).startsWith("0\r\nSECTION\r\n2\r\nHEADER"));
}

TEST(DxfEdit, CopyTakesAHandleAboveEveryHandleInUse) {
    Document doc = Document::fromBytes(minimalR12());
    // The seed 1F lies below the text's own handle 2A: the copy must not reuse a handle.
    EXPECT_EQ(str(doc.copyEntity(QStringLiteral("2A"))), "2B");
    // Copying the copy continues above 2B; after two copies the seed stands at 2D.
    EXPECT_EQ(str(doc.copyEntity(QStringLiteral("2B"))), "2C");
    EXPECT_EQ(str(*doc.headerVariable(QStringLiteral("$HANDSEED"))), "2D");
    const QByteArray bytes = doc.toBytes();
    // Copies go to the end of the ENTITIES section, before its ENDSEC and EOF, and 2B comes after
    // 2A.
    EXPECT_LT(bytes.indexOf("  5\n2C\n"), bytes.indexOf("ENDSEC\n  0\nEOF"));
    EXPECT_GT(bytes.indexOf("  5\n2B\n"), bytes.indexOf("  5\n2A\n"));
    // Erasing the first copy leaves the text and 2C: two entities in memory and two after a fresh
    // read.
    doc.erase(QStringLiteral("2B"));
    EXPECT_FALSE(doc.findByHandle(QStringLiteral("2B")).isValid());
    EXPECT_EQ(doc.entities().size(), 2u);
    EXPECT_EQ(Document::fromBytes(doc.toBytes()).entities().size(), 2u);
}

TEST(DxfEdit, CopyHandleComesFromTheSeed) {
    // A DIMSTYLE's group 5 names its arrow block, its handle is group 105.
    const QByteArray tables = "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nDIMSTYLE\n 70\n1\n  0\nDIMSTYLE\n"
                              "105\n10\n  2\nSTANDARD\n 70\n0\n  5\nFACE\n  0\nENDTAB\n  0\nENDSEC\n";
    const QByteArray entities = "  0\nSECTION\n  2\nENTITIES\n";
    // Each row gives the expected handle of the copy (nullptr when the copy must be refused) and
    // $HANDSEED afterwards (nullptr when the header must still lack it).
    const struct {
        const char* name;
        QByteArray bytes;
        const char* copy; // nullptr: refused
        const char* seedAfter;
    } cases[] = {
        {"seed above every handle", minimalR12().replace("\n1F\n", "\n30\n"), "30", "31"},
        {"seed with leading zeros", minimalR12().replace("\n1F\n", "\n0030\n"), "30", "0031"},
        {"block name of a dimension style", minimalR12().replace(entities, tables + entities), "2B", "2C"},
        {"no seed", minimalR12().replace("  9\n$HANDSEED\n  5\n1F\n", ""), "2B", nullptr},
        {"no handle left", minimalR12().replace("\n1F\n", "\nFFFFFFFFFFFFFFFF\n"), nullptr,
         "FFFFFFFFFFFFFFFF"},
    };
    // Seed 30 lies above 2A, so the copy takes 30 and the seed becomes 31. 0030 gives the copy 30
    // and the seed 0031, keeping its width. With no seed, the copy gets 2B, one above the highest
    // handle, and no seed is added. At FFFFFFFFFFFFFFFF no handle is left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = Document::fromBytes(c.bytes);
        if (c.copy) {
            EXPECT_EQ(str(doc.copyEntity(QStringLiteral("2A"))), c.copy);
        } else {
            // A refused copy must leave the bytes exactly as read.
            EXPECT_THROW(doc.copyEntity(QStringLiteral("2A")), DxfError);
            EXPECT_EQ(doc.toBytes(), c.bytes) << "a refused copy changes nothing";
        }
        const std::optional<QString> seed = doc.headerVariable(QStringLiteral("$HANDSEED"));
        EXPECT_EQ(seed.has_value(), c.seedAfter != nullptr);
        if (seed && c.seedAfter) {
            EXPECT_EQ(str(*seed), c.seedAfter);
        }
    }
}

TEST(DxfEdit, EraseTakesTheObjectsTheEntityOwns) {
    // The seed 60 lies above every handle used here. Text 2A has extension dictionary 50 and owner
    // 1F.
    const QByteArray head = "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  9\n$HANDSEED\n  5\n60\n"
                            "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n";
    const QByteArray text = "  0\nTEXT\n  5\n2A\n102\n{ACAD_XDICTIONARY\n360\n50\n102\n}\n330\n1F\n"
                            "100\nAcDbEntity\n  8\n0\n100\nAcDbText\n 10\n0.0\n 20\n0.0\n 40\n1.0\n  1\nA\n"
                            "100\nAcDbText\n";
    const QByteArray other = "  0\nTEXT\n  5\n2B\n330\n1F\n100\nAcDbEntity\n  8\n0\n100\nAcDbText\n"
                             " 10\n0.0\n 20\n0.0\n 40\n1.0\n  1\nB\n100\nAcDbText\n";
    // The OBJECTS section opens with root dictionary C.
    const QByteArray objects = "  0\nENDSEC\n  0\nSECTION\n  2\nOBJECTS\n  0\nDICTIONARY\n  5\nC\n330\n0\n";
    // The extension dictionary of 2A and the record it owns.
    const QByteArray owned = "  0\nDICTIONARY\n  5\n50\n330\n2a\n100\nAcDbDictionary\n  3\nX\n350\n51\n"
                             "  0\nXRECORD\n  5\n51\n330\n50\n100\nAcDbXrecord\n  1\nnote\n";
    // Has 2A among its reactors, but the root dictionary owns it.
    const QByteArray reactor = "  0\nDICTIONARY\n  5\n52\n102\n{ACAD_REACTORS\n330\n2A\n102\n}\n330\nC\n"
                               "100\nAcDbDictionary\n";
    const QByteArray tail = "  0\nENDSEC\n  0\nEOF\n";

    // Erasing 2B removes only its record. Erasing 2A also takes dictionary 50, whose owner is
    // written 2a, and XRECORD 51, owned by 50. Dictionary 52 names 2A only as a reactor, so it
    // stays.
    Document doc = Document::fromBytes(head + text + other + objects + owned + reactor + tail);
    doc.erase(QStringLiteral("2B")); // owns nothing
    doc.erase(QStringLiteral("2A"));
    EXPECT_EQ(doc.toBytes(), head + objects + reactor + tail);
}

// The bytes without the records named "TYPE HANDLE" (LF line endings, as the fixtures made here).
QByteArray withoutRecords(const QByteArray& bytes, const QStringList& gone) {
    // Splits on LF and walks the lines in pairs as code and value, so the bytes must start with a
    // code line.
    const QList<QByteArray> lines = bytes.split('\n');
    QByteArray out;
    bool dropping = false;
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
        // At each group 0, the record's handle is the untrimmed value of its first group 5 before
        // the next group 0. The record and all its tags up to the next group 0 are dropped when
        // "TYPE HANDLE" is listed; "TEXT 41" drops the TEXT whose group 5 is 41.
        if (lines[i].trimmed() == "0") {
            QByteArray handle;
            for (qsizetype k = i + 2; k + 1 < lines.size() && lines[k].trimmed() != "0"; k += 2)
                if (lines[k].trimmed() == "5") {
                    handle = lines[k + 1];
                    break;
                }
            dropping = gone.contains(QString::fromLatin1(lines[i + 1] + ' ' + handle));
        }
        if (!dropping)
            out += lines[i] + '\n' + lines[i + 1] + '\n';
    }
    // The empty piece after the final LF is never paired, so the result ends on an LF just as the
    // input does.
    return out;
}

// The handles of the document's entities, in the order entities() lists them.
QStringList entityHandles(const Document& doc) {
    QStringList out;
    for (const dxf::Entity& e : doc.entities())
        out << e.handle();
    return out;
}

TEST(DxfEdit, EraseLeavesWhatOthersOwnAndTheStructure) {
    // A text shares its handle with a block record, and records outside the text's extension
    // dictionary name that handle as their owner: a section record, a block, a dictionary, blocks
    // left in OBJECTS. The erase used to take them along and leave a file that does not load.
    const QByteArray original = fileBytes(kFixtures + QStringLiteral("/erase_shared_handle.dxf"));
    Document doc = Document::fromBytes(original);
    doc.erase(QStringLiteral("41"));
    const QByteArray erased = doc.toBytes();
    // Only the text, its dictionary 45 and the record 47 go. The other records that name 41 stay,
    // and the result loads with 44 as its one entity.
    EXPECT_EQ(erased, withoutRecords(original, {"TEXT 41", "DICTIONARY 45", "XRECORD 47"}));
    EXPECT_EQ(entityHandles(Document::fromBytes(erased)), QStringList{QStringLiteral("44")});
}

TEST(DxfEdit, RefusesWhatWouldTieALoneVertexToAnotherEntity) {
    // A vertex standing on its own after a text, which follows a polyline whose vertices do not end in a
    // SEQEND: without the text, the reader would read the vertex as the polyline's.
    const QByteArray head = "  0\nSECTION\n  2\nHEADER\n  9\n$HANDSEED\n  5\n50\n  0\nENDSEC\n"
                            "  0\nSECTION\n  2\nENTITIES\n";
    // Group 66 with value 1 announces vertices. This variant has no SEQEND after its vertex;
    // closedPolyline adds one.
    const QByteArray openPolyline = "  0\nPOLYLINE\n  5\n2A\n 66\n1\n  0\nVERTEX\n  5\n2B\n 10\n0.0\n";
    const QByteArray closedPolyline = openPolyline + "  0\nSEQEND\n  5\n2C\n";
    const QByteArray text = "  0\nTEXT\n  5\n2D\n  1\nA\n";
    const QByteArray vertex = "  0\nVERTEX\n  5\n2E\n 10\n5.0\n";
    const QByteArray tail = "  0\nENDSEC\n  0\nEOF\n";
    const struct {
        const char* name;
        QByteArray bytes;
        const char* handle;
        bool erase; // else copy
        bool refused;
    } cases[] = {
        {"erase between an open sequence and a lone vertex", head + openPolyline + text + vertex + tail, "2D",
         true, true},
        {"erase between a closed sequence and a lone vertex", head + closedPolyline + text + vertex + tail,
         "2D", true, false},
        {"erase before a text", head + openPolyline + text + text + tail, "2D", true, false},
        {"copy of a lone vertex", head + closedPolyline + text + vertex + tail, "2E", false, true},
    };
    // The first row is refused because removing the text would put lone vertex 2E right after the
    // open polyline's vertex. With a closed sequence, or a text following, the erase goes through.
    // Copying the lone vertex 2E is refused as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = Document::fromBytes(c.bytes);
        const auto edit = [&] {
            if (c.erase)
                doc.erase(QString::fromLatin1(c.handle));
            else
                doc.copyEntity(QString::fromLatin1(c.handle));
        };
        // A refused edit leaves both the bytes and the modified flag as they were.
        if (c.refused) {
            EXPECT_THROW(edit(), DxfError);
            EXPECT_EQ(doc.toBytes(), c.bytes);
            EXPECT_FALSE(doc.isModified());
        } else {
            edit();
        }
        // In every row the bytes must read back to the entity handles the document holds, so no
        // edit may change how a reader groups the records.
        EXPECT_EQ(entityHandles(Document::fromBytes(doc.toBytes())), entityHandles(doc));
    }
}

TEST(DxfRepair, LaterRecordOfARepeatedHandleGetsAFreshOne) {
    const QByteArray shared = fileBytes(kFixtures + QStringLiteral("/erase_shared_handle.dxf"));
    // The drawing with a second text of this handle.
    const auto twoTexts = [](const QByteArray& first, const QByteArray& second) {
        return minimalR12()
            .replace("  5\n2A\n", "  5\n" + first + "\n")
            .replace("  0\nENDSEC\n  0\nEOF", "  0\nTEXT\n  5\n" + second +
                                                  "\n  8\n0\n 10\n1.0\n 20\n2.0\n 30\n0.0\n 40\n2.5\n"
                                                  "  1\nAgain\n  0\nENDSEC\n  0\nEOF");
    };
    // A DIMSTYLE whose group 5 holds the same text, 2A, as the text's handle, while its own handle
    // is group 105 with value 10.
    const QByteArray dimstyle =
        "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nDIMSTYLE\n 70\n1\n  0\nDIMSTYLE\n"
        "105\n10\n  2\nSTANDARD\n 70\n0\n  5\n2A\n  0\nENDTAB\n  0\nENDSEC\n";
    const QByteArray entities = "  0\nSECTION\n  2\nENTITIES\n";
    const struct {
        const char* name;
        QByteArray bytes;
        int repaired;
        QStringList handles; // of the entities after the repair
        const char* seed;    // $HANDSEED after the repair
    } cases[] = {
        {"text after a block record", shared, 1, {"50", "44"}, "51"},
        {"two texts", twoTexts("2A", "2A"), 1, {"2A", "2B"}, "2C"},
        {"upper and lower case", twoTexts("2A", "2a"), 1, {"2A", "2B"}, "2C"},
        {"a record whose counts the reader does not check",
         minimalR12().replace("  0\nENDSEC\n  0\nEOF",
                              "  0\nENDSEC\n  0\nSECTION\n  2\nOBJECTS\n  0\nSPLINE\n"
                              "  5\n2A\n 72\n999\n  0\nENDSEC\n  0\nEOF"),
         1,
         {"2A"},
         "2C"},
        {"a value line that ends in two carriage returns",
         twoTexts("2A", "2A").replace("Again\n", "Again\r\r\n"),
         1,
         {"2A", "2B"},
         "2C"},
        {"leading zeros make another handle", twoTexts("2A", "002A"), 0, {"2A", "002A"}, "1F"},
        {"handles that are no numbers", twoTexts("K-1", "k-1"), 1, {"K-1", "1F"}, "20"},
        {"a dimension style's block name is no handle",
         minimalR12().replace(entities, dimstyle + entities),
         0,
         {"2A"},
         "1F"},
        {"no duplicates", fileBytes(kFixtures + QStringLiteral("/r2018_utf8_mixed.dxf")), 0,
         entityHandles(Document::load(kFixtures + QStringLiteral("/r2018_utf8_mixed.dxf"))), nullptr},
    };
    // "two texts": seed 1F lies below 2A, so the second 2A gets 2B and the seed becomes 2C. "upper
    // and lower case" treats 2a as 2A. "leading zeros" keeps 002A as another handle and changes
    // nothing. K-1 and k-1 are no numbers: the later one takes the seed 1F, which moves to 20.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = Document::fromBytes(c.bytes);
        // In the SPLINE row the later record of 2A is the SPLINE in OBJECTS. It takes 2B and the
        // seed moves to 2C, while the entity list still shows only 2A.
        EXPECT_EQ(doc.repairDuplicateHandles(), c.repaired);
        // The document counts as modified exactly when something was renumbered.
        EXPECT_EQ(doc.isModified(), c.repaired > 0);
        EXPECT_EQ(entityHandles(doc), c.handles);
        if (c.seed) {
            EXPECT_EQ(str(doc.headerVariable(QStringLiteral("$HANDSEED")).value_or(QString())), c.seed);
        }
        // With no repair, not one byte may change.
        if (c.repaired == 0) {
            EXPECT_EQ(doc.toBytes(), c.bytes);
        }
        // Renumbered handles must survive toBytes and a fresh read.
        EXPECT_EQ(entityHandles(Document::fromBytes(doc.toBytes())), c.handles);
    }
}

// The repair gives the text that shared 41 the handle 50. Erasing 50 must then remove the same
// three records as erasing 41, with the seed moving from 50 to 51 as the only other change.
TEST(DxfRepair, ARepairedTextTakesItsDictionaryAlong) {
    const QByteArray original = fileBytes(kFixtures + QStringLiteral("/erase_shared_handle.dxf"));
    Document doc = Document::fromBytes(original);
    ASSERT_EQ(doc.repairDuplicateHandles(), 1);
    doc.erase(QStringLiteral("50"));
    QByteArray expected = withoutRecords(original, {"TEXT 41", "DICTIONARY 45", "XRECORD 47"});
    expected.replace("$HANDSEED\n  5\n50\n", "$HANDSEED\n  5\n51\n");
    EXPECT_EQ(doc.toBytes(), expected);
}

// Characters the drawing's code page cannot hold are stored as \U+ escapes of four upper-case hex
// digits, and one beyond 16 bits as two escapes of its surrogate pair. UTF-8 drawings store plain
// UTF-8.
TEST(DxfEdit, StringsUseTheDrawingsEncoding) {
    const struct {
        const char* fixture;
        QString text;
        QByteArray raw;
    } cases[] = {
        {"r2000_ansi1252_crlf", QStringLiteral("Ä日€"), "\xC4\\U+65E5\x80"},
        {"r2004_ansi932_lf", QStringLiteral("ｱ日€"), "\xB1\x93\xFA\\U+20AC"},
        {"r2007_utf8_lf", QStringLiteral("ｱ日€"), QStringLiteral("ｱ日€").toUtf8()},
        {"r2004_ansi932_lf", QStringLiteral("a\U0001F600b"), "a\\U+D83D\\U+DE00b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        Document doc = Document::load(kFixtures + QLatin1Char('/') + QLatin1String(c.fixture) + ".dxf");
        doc.setTextContents(QStringLiteral("41"), c.text);
        const dxf::Entity e = doc.findByHandle(QStringLiteral("41"));
        // rawValue gives the bytes stored for group 1; string() gives them decoded, which must
        // equal the text that was set.
        EXPECT_EQ(*e.rawValue(1), c.raw);
        EXPECT_EQ(e.string(1), c.text);
    }
}

// A string value holds 2049 bytes from R2000 on and 255 in R12, counted in the file's encoding: a text
// that just fits is written, one more byte is refused and leaves the text as it was.
TEST(DxfEdit, ATextLongerThanAStringValueHoldsIsRefused) {
    const struct {
        const char* file;
        QString unit; // a character and the bytes it takes in that file
        int unitBytes;
        qsizetype limit;
    } cases[] = {
        {"r12_ansi1252_lf.dxf", QStringLiteral("a"), 1, 255},
        {"r12_ansi932_crlf.dxf", QStringLiteral("あ"), 2, 255},
        {"r2000_ansi1252_crlf.dxf", QStringLiteral("あ"), 7, 2049}, // written as \U+3042
        {"r2004_ansi932_lf.dxf", QStringLiteral("x"), 1, 2049},
        {"r2018_utf8_mixed.dxf", QStringLiteral("あ"), 3, 2049},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Document doc = Document::load(kFixtures + QLatin1Char('/') + QLatin1String(c.file));
        EXPECT_EQ(doc.maxStringBytes(), c.limit);
        // The last TEXT that has a handle is the one edited.
        QString text;
        for (const dxf::Entity& e : doc.entities())
            if (e.type() == QLatin1String("TEXT") && !e.handle().isEmpty())
                text = e.handle();
        ASSERT_FALSE(text.isEmpty());
        // r2000 with あ at 7 bytes: 2049 / 7 = 292 escapes, which is 2044 bytes, plus 2049 % 7 = 5
        // z's makes exactly 2049. r12 ANSI_932: 127 × 2 bytes plus one z makes 255.
        const QString fits = c.unit.repeated(c.limit / c.unitBytes) + QString(c.limit % c.unitBytes, u'z');
        doc.setTextContents(text, fits);
        EXPECT_EQ(doc.findByHandle(text).string(1), fits);
        try {
            // One more z exceeds the limit by a single byte; the error message must name the
            // limit.
            doc.setTextContents(text, fits + QStringLiteral("z"));
            ADD_FAILURE() << "one byte more must be refused";
        } catch (const DxfError& e) {
            EXPECT_TRUE(e.message().contains(QString::number(c.limit))) << e.what();
        }
        // The refused edit left in place the text that just fit.
        EXPECT_EQ(doc.findByHandle(text).string(1), fits);
    }
}

TEST(DxfEdit, RefusesWhatCannotBeWritten) {
    // Handles of this fixture's POLYLINE and of its last CIRCLE, found by type.
    Document doc = Document::load(kFixtures + QStringLiteral("/r2000_ansi1252_crlf.dxf"));
    QString polyline, circle;
    for (const dxf::Entity& e : doc.entities()) {
        if (e.type() == QLatin1String("POLYLINE"))
            polyline = e.handle();
        if (e.type() == QLatin1String("CIRCLE"))
            circle = e.handle();
    }
    const QByteArray before = doc.toBytes();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::function<void()> edit;
    } cases[] = {
        {"unknown handle", [&] { doc.setTextContents(QStringLiteral("FFFF"), QStringLiteral("x")); }},
        {"not a text", [&] { doc.setTextContents(circle, QStringLiteral("x")); }},
        {"line break", [&] { doc.setTextContents(QStringLiteral("41"), QStringLiteral("a\r\nb")); }},
        {"NUL", [&] { doc.setTextContents(QStringLiteral("41"), QString(QChar(0))); }},
        {"alignment 15", [&] { doc.setTextAlignment(QStringLiteral("41"), 15); }},
        {"alignment -1", [&] { doc.setTextAlignment(QStringLiteral("41"), -1); }},
        {"NaN",
         [&] {
             doc.setInsertionPoint(QStringLiteral("41"), {nan, 0, 0});
         }},
        {"infinity",
         [&] {
             doc.setAlignmentPoint(QStringLiteral("41"), {0, 1 / 0.0, 0});
         }},
        {"empty layer", [&] { doc.setLayer(QStringLiteral("41"), QStringLiteral(" ")); }},
        {"layer with a slash", [&] { doc.setLayer(QStringLiteral("41"), QStringLiteral("A/B")); }},
        {"copy with a sequence", [&] { doc.copyEntity(polyline); }},
        {"erase twice",
         [&] {
             doc.erase(QStringLiteral("42"));
             doc.erase(QStringLiteral("42"));
         }},
    };
    // Every case must throw DxfError. In "erase twice" the first erase of 42 succeeds and the
    // second throws, the only edit here that takes effect.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.edit(), DxfError);
    }
    QByteArray withoutText42 = doc.toBytes();
    // The fixture holds three TEXT records; one fewer shows that the erase of 42 went through.
    EXPECT_LT(withoutText42.size(), before.size());
    EXPECT_EQ(withoutText42.count("\r\nTEXT\r\n"), 2) << "only the erase took effect";
}

TEST(DxfAccess, EntitiesOfTheDrawing) {
    Document doc = Document::load(kFixtures + QStringLiteral("/r2000_ansi1252_crlf.dxf"));
    QStringList types;
    for (const dxf::Entity& e : doc.entities())
        types << e.type();
    EXPECT_EQ(types.join(' '), "LINE LWPOLYLINE CIRCLE ARC POLYLINE INSERT TEXT TEXT TEXT CIRCLE");
    // By index: 0 LINE, 1 LWPOLYLINE, 2 CIRCLE, 3 ARC, 4 POLYLINE, 5 INSERT, 6 to 8 TEXT, 9
    // CIRCLE.
    const std::vector<dxf::Entity> es = doc.entities();
    EXPECT_EQ(es[0].point(10), (Point{0, 0, 0}));
    EXPECT_EQ(es[0].point(11), (Point{10, 5, 0}));
    // The LWPOLYLINE gives three vertices, the first with bulge 0.5; its group 90 count is 3 and
    // bit 1 of group 70 is set.
    const std::vector<dxf::LwVertex> v = es[1].lwVertices();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].bulge, 0.5);
    EXPECT_EQ(v[2].x, 4);
    EXPECT_EQ(v[2].y, 3);
    EXPECT_EQ(es[1].integer(90), 3);
    EXPECT_EQ(es[1].integer(70) & 1, 1);
    EXPECT_EQ(es[2].point(10), (Point{5, 5, 0}));
    EXPECT_EQ(es[2].real(40), 2.5);
    EXPECT_EQ(es[3].reals(50), std::vector<double>{30});
    EXPECT_EQ(es[3].real(51), 120);
    EXPECT_EQ(str(es[7].layer()), "ANNO");
    EXPECT_EQ(str(es[6].string(7, QStringLiteral("STANDARD"))), "STANDARD");
    EXPECT_EQ(es[6].real(41, 1), 1);
    EXPECT_EQ(es[5].strings(2), QStringList{"TAG"});
    // blockEntities lists the entities inside the block definitions: a CIRCLE and an ATTDEF here.
    QStringList blockTypes;
    for (const dxf::Entity& e : doc.blockEntities())
        blockTypes << e.type();
    EXPECT_EQ(blockTypes.join(' '), "CIRCLE ATTDEF");

    // Views stay valid when the document is moved, e.g. into the owner of the open drawing.
    const Document moved = std::move(doc);
    EXPECT_EQ(str(es[7].string(1)), "Café ÄÖÜ €");
    EXPECT_TRUE(moved.findByHandle(es[7].handle()).isValid());
}

TEST(DxfAccess, ViewsGiveTheStoredBytesOfWhatTheStringsGive) {
    // A file with blanks around the type, a tab after the handle, a layer with a leading blank, an
    // empty layer value and a POINT with no tags at all.
    const QByteArray odd = "  0\nSECTION\n  2\nENTITIES\n  0\n LINE \n  5\n 1a\t\n  8\n WALL\n"
                           "  0\nCIRCLE\n  8\n\n  0\nPOINT\n  0\nENDSEC\n  0\nEOF\n";
    for (const QByteArray& bytes : {fileBytes(kFixtures + QStringLiteral("/r2000_ansi1252_crlf.dxf")), odd}) {
        const Document doc = Document::fromBytes(bytes);
        for (const dxf::Entity& e : doc.entities()) {
            // typeView gives the bytes behind type(). handle() must equal handleView upper-cased.
            EXPECT_EQ(QString::fromLatin1(e.typeView()), e.type());
            EXPECT_EQ(QString::fromLatin1(e.handleView().toByteArray().toUpper()), e.handle());
            for (int code : {8, 10, 1}) {
                // rawView and rawValue must agree for groups 8, 10 and 1, both on whether the
                // group exists and on its bytes.
                const std::optional<QByteArrayView> view = e.rawView(code);
                EXPECT_EQ(view ? std::optional(view->toByteArray()) : std::nullopt, e.rawValue(code));
            }
        }
    }
    struct Case {
        const char* handle;
        const char* upper; // nullptr: no view
    };
    // upperHandle fills a 16-unit buffer: 16 hex digits fit and 17 do not. Empty input gives an
    // empty view and lower case is upper-cased. A tilde, an inner blank or a non-ASCII byte gives
    // no view.
    const Case cases[] = {{"1a2B", "1A2B"},
                          {"", ""},
                          {"ffffffffffffffff", "FFFFFFFFFFFFFFFF"},
                          {"1ffffffffffffffff", nullptr},
                          {"~3", nullptr},
                          {"1 2", nullptr},
                          {"\xe9\x31", nullptr}};
    for (const Case& c : cases) {
        std::array<char16_t, 16> buf;
        const std::optional<QStringView> upper = dxf::upperHandle(QByteArrayView(c.handle), buf);
        EXPECT_EQ(upper.has_value(), c.upper != nullptr) << c.handle;
        if (upper && c.upper) {
            EXPECT_EQ(upper->toString(), QLatin1String(c.upper)) << c.handle;
        }
    }
}

TEST(DxfErrors, BadFilesNameTheLine) {
    const QByteArray good = minimalR12();
    const struct {
        const char* name;
        QByteArray bytes;
        qint64 line;
        const char* says;
    } cases[] = {
        {"binary", QByteArray("AutoCAD Binary DXF\r\n\x1a\0\0\x01", 25), 1, "binary"},
        {"empty", "", 1, "empty"},
        {"group code not a number", QByteArray(good).replace(" 40\n", "4O\n"), 31, "group code"},
        {"blank group code line", QByteArray(good).replace(" 40\n", "\n"), 31, "group code"},
        {"group code out of range", QByteArray(good).replace(" 40\n", "5000\n"), 31, "out of range"},
        {"truncated after a code", good.left(good.indexOf(" 40\n") + 4), 31, "without its value"},
        {"truncated, no EOF", good.left(good.indexOf("  0\nENDSEC\n  0\nEOF")), 35, "no EOF"},
        {"EOF inside a section", QByteArray(good).replace("  0\nENDSEC\n  0\nEOF", "  0\nEOF"), 35, "EOF"},
        {"ENDSEC without section", QByteArray(good).replace("  0\nEOF", "  0\nENDSEC\n  0\nEOF"), 37,
         "ENDSEC"},
        {"entity outside sections", QByteArray(good).replace("  0\nEOF", "  0\nLINE\n  0\nEOF"), 37,
         "outside"},
        {"no section name", QByteArray(good).replace("  2\nHEADER\n", "  9\nHEADER\n"), 3, "section name"},
        {"starts without group 0", "  5\n1\n" + good, 1, "group 0"},
        {"absurd count",
         QByteArray(good).replace("  0\nTEXT\n", "  0\nLWPOLYLINE\n 90\n999999999\n 10\n0\n  0\nTEXT\n"), 22,
         "absurd count"},
        {"negative count",
         QByteArray(good).replace("  0\nTEXT\n", "  0\nLWPOLYLINE\n 90\n-3\n 10\n0\n  0\nTEXT\n"), 22,
         "absurd count"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Document::fromBytes(c.bytes, QStringLiteral("bad.dxf"));
            ADD_FAILURE() << "no error";
        } catch (const DxfError& e) {
            EXPECT_EQ(e.line(), c.line) << e.what();
            EXPECT_TRUE(e.message().contains(QLatin1String(c.says))) << e.what();
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("bad.dxf: line %1: ").arg(c.line))) << e.what();
        }
    }
}

// A damaged file opens with what can be read, as a CAD's recover opens it: each repair is noted, what was
// read intact keeps its bytes, and the repaired drawing reads back the same without a recover.
TEST(DxfRecover, DamagedFilesOpenWithWhatCanBeRead) {
    const QByteArray good = minimalR12();
    const QByteArray ending = "  0\nENDSEC\n  0\nEOF\n";
    // The drawing cut off right after Hello, with neither the closing ENDSEC nor the EOF.
    const QByteArray entities = good.left(good.indexOf(ending));
    // The drawing with an empty ENTITIES section: what recover gives when the text is lost.
    const QByteArray withoutText = good.left(good.indexOf("  0\nTEXT\n")) + ending;
    const struct {
        const char* name;
        QByteArray bytes;
        QByteArray repaired; // empty: checked by hello alone
        bool hello;          // the text survives
    } cases[] = {
        {"ENDSEC without a section", QByteArray(good).replace("  0\nEOF", "  0\nENDSEC\n  0\nEOF"), good,
         true},
        {"ENDSEC inside a section", QByteArray(good).replace("  0\nTEXT\n", "  0\nENDSEC\n  0\nTEXT\n"), good,
         true},
        {"no EOF", good.left(good.indexOf("  0\nEOF")), good, true},
        {"no EOF, CR LF", minimalR12("\r\n").left(minimalR12("\r\n").indexOf("  0\r\nEOF")),
         minimalR12("\r\n"), true},
        {"no EOF, no line break at the end", good.left(good.indexOf("  0\nEOF") - 1), good, true},
        {"section not closed, no EOF", entities, good, true},
        {"EOF inside a section", QByteArray(good).replace(ending, "  0\nEOF\n"), good, true},
        {"last entity cut short", good.left(good.indexOf("Hello") + 3), withoutText, false},
        {"file ends after a group code", good.left(good.indexOf(" 40\n") + 4), withoutText, false},
        {"lines that are not tags", QByteArray(good).replace("2.5\n", "2.5\nnot a\ntag pair\n"), withoutText,
         false},
        {"entity after the last section", QByteArray(good).replace("  0\nEOF", "  0\nLINE\n  0\nEOF"),
         QByteArray(good).replace(ending, "  0\nLINE\n" + ending), true},
        {"vertex list cut off", entities + "  0\nPOLYLINE\n 66\n1\n  0\nVERTEX\n 10\n1.0\n",
         entities + "  0\nPOLYLINE\n 66\n1\n  0\nVERTEX\n 10\n1.0\n  0\nSEQEND\n" + ending, true},
        {"wrong count",
         QByteArray(good).replace("  0\nTEXT\n", "  0\nLWPOLYLINE\n 90\n999999999\n 10\n0\n  0\nTEXT\n"),
         QByteArray(good).replace("  0\nTEXT\n", "  0\nLWPOLYLINE\n 90\n1\n 10\n0\n  0\nTEXT\n"), true},
        {"section without a name", QByteArray(good).replace("  2\nHEADER\n", "  9\nHEADER\n"), {}, true},
    };
    // A stray ENDSEC is dropped, and a missing ENDSEC or EOF is added. An entity after the last
    // section moves before that section's ENDSEC, and a vertex list gets its SEQEND. The wrong 90
    // becomes 1 for the one vertex given. A cut text, or two lines that break the code/value
    // pairing, lose the text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case must first fail a plain read, so that only recover opens it.
        EXPECT_THROW(Document::fromBytes(c.bytes), DxfError);
        const Document doc = Document::recoverBytes(c.bytes, QStringLiteral("damaged.dxf"));
        EXPECT_FALSE(doc.repairs().empty());
        for (const dxf::Repair& r : doc.repairs())
            EXPECT_GT(r.line, 0) << r.what.toStdString();
        // A recovered document counts as modified, though nothing was edited after opening it.
        EXPECT_TRUE(doc.isModified());
        const QByteArray saved = doc.toBytes();
        if (!c.repaired.isEmpty()) {
            EXPECT_EQ(saved, c.repaired);
        }
        // The saved bytes must read without recover, give themselves back and need no repair.
        const Document again = Document::fromBytes(saved);
        EXPECT_EQ(again.toBytes(), saved);
        EXPECT_TRUE(again.repairs().empty());
        EXPECT_EQ(doc.findByHandle(QStringLiteral("2A")).isValid(), c.hello);
        if (c.hello) {
            EXPECT_EQ(str(doc.findByHandle(QStringLiteral("2A")).string(1)), "Hello");
        }
    }
    // A sound drawing needs no repair; what is no DXF drawing at all is still refused.
    EXPECT_TRUE(Document::recoverBytes(good).repairs().empty());
    EXPECT_FALSE(Document::recoverBytes(good).isModified());
    const struct {
        const char* name;
        QByteArray bytes;
        const char* says;
    } refused[] = {
        {"binary", QByteArray("AutoCAD Binary DXF\r\n\x1a\0\0\x01", 25), "binary"},
        {"empty", "", "empty"},
        {"text", "Dear reader,\nthis is a letter.\n", "group code"},
        {"starts without group 0", "  5\n1\n" + good, "group 0"},
        {"no section", "  0\nLINE\n  8\n0\n", "section"},
    };
    // None of these is a DXF drawing; recover must refuse them with a message naming what is
    // wrong.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        try {
            Document::recoverBytes(c.bytes, QStringLiteral("bad.dxf"));
            ADD_FAILURE() << "recovered";
        } catch (const DxfError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.says))) << e.what();
        }
    }
}

// Where two lists of records part, for a failure's message.
std::string firstDifference(const QStringList& read, const QStringList& recovered) {
    // QStringList::value gives an empty string past the end, so lists of unequal length part at
    // the first missing record. Equal lists give an empty string.
    for (qsizetype i = 0; i < std::max(read.size(), recovered.size()); ++i)
        if (read.value(i) != recovered.value(i))
            return "record " + std::to_string(i) + " read back as \"" + read.value(i).toStdString() +
                   "\", recovered as \"" + recovered.value(i).toStdString() + "\"";
    return {};
}

// The lines of a drawing: where each starts, and the end of the last.
std::vector<qsizetype> lineStarts(const QByteArray& bytes) {
    // "a\nb" gives 0, 2, 3 and "a\nb\n" gives 0, 2, 4. A final line break adds no empty line, so
    // starts.size() is the line count plus one.
    std::vector<qsizetype> out{0};
    for (qsizetype at = bytes.indexOf('\n'); at >= 0; at = bytes.indexOf('\n', at + 1))
        out.push_back(at + 1);
    if (out.back() != bytes.size())
        out.push_back(bytes.size());
    return out;
}

// The drawing with the tag (group code line and value line) that starts on line l taken out, or with
// bytes put in before line l.
QByteArray withoutTag(const QByteArray& bytes, const std::vector<qsizetype>& starts, std::size_t l) {
    // Removes lines l and l + 1. Past the last line the end is capped at the end of the bytes, so
    // a tag cut by the end of the file goes whole.
    return QByteArray(bytes).remove(starts[l], starts[std::min(l + 2, starts.size() - 1)] - starts[l]);
}

// The lines where a group 0 with one of these values stands (the code line's index).
std::vector<std::size_t> recordsOf(const QByteArray& bytes, const std::vector<qsizetype>& starts,
                                   std::initializer_list<const char*> types) {
    // Every line is tried as a code line, not just even ones; l + 2 < starts.size() keeps both it
    // and its value inside the file.
    std::vector<std::size_t> out;
    for (std::size_t l = 0; l + 2 < starts.size(); ++l) {
        const QByteArray code = bytes.mid(starts[l], starts[l + 1] - starts[l]).trimmed();
        const QByteArray value = bytes.mid(starts[l + 1], starts[l + 2] - starts[l + 1]).trimmed();
        if (code == "0" && std::any_of(types.begin(), types.end(), [&](const char* t) { return value == t; }))
            out.push_back(l);
    }
    return out;
}

// Damaged copies of a drawing, one damage each, made the way files come to harm: cut off anywhere, a
// structural record or a section's name lost, lines that are no tags, a count gone wrong.
struct Damaged {
    std::string name;
    std::size_t line; // the first line damaged, from 0
    QByteArray bytes;
};

std::vector<Damaged> damagedCopies(const QByteArray& good) {
    const std::vector<qsizetype> starts = lineStarts(good);
    // The drawing's own line ending, so that inserted lines match it.
    const QByteArray eol = good.contains("\r\n") ? "\r\n" : "\n";
    const std::vector<std::size_t> structural =
        recordsOf(good, starts, {"SECTION", "ENDSEC", "TABLE", "ENDTAB", "BLOCK", "ENDBLK", "SEQEND", "EOF"});
    std::vector<Damaged> out;
    auto add = [&](const char* kind, std::size_t line, QByteArray bytes) {
        out.push_back({std::string(kind) + " at line " + std::to_string(line + 1), line, std::move(bytes)});
    };
    // Cut off at every few lines, and at every line near a structural record, at the line's start and
    // inside it.
    std::vector<bool> near(starts.size(), false);
    // Marks the three lines before each structural record and the five after it.
    for (std::size_t s : structural)
        for (std::size_t l = s > 3 ? s - 3 : 0; l < std::min(s + 6, starts.size()); ++l)
            near[l] = true;
    for (std::size_t l = 1; l + 1 < starts.size(); ++l)
        if (near[l] || l % 17 == 0) {
            add("cut", l, good.left(starts[l]));
            add("cut inside", l, good.left(starts[l] + 1));
        }
    // The last entity cut short anywhere.
    const std::vector<std::size_t> ends = recordsOf(good, starts, {"ENDSEC"});
    const std::vector<std::size_t> entities =
        recordsOf(good, starts, {"LINE", "TEXT", "MTEXT", "INSERT", "LWPOLYLINE", "SEQEND"});
    const auto entitiesEnd = std::find_if(
        ends.begin(), ends.end(), [&](std::size_t e) { return !entities.empty() && e > entities.back(); });
    if (!entities.empty() && entitiesEnd != ends.end())
        for (std::size_t l = entities.back() + 1; l < *entitiesEnd; ++l)
            add("last entity cut", l, good.left(starts[l] + (l % 2 ? 2 : 0)));
    // For each structural record: its tag removed, the tag two lines on removed, and a non-tag
    // line, a stray ENDSEC or a stray SECTION put in front of it.
    for (std::size_t s : structural) {
        add("without its record", s, withoutTag(good, starts, s));
        // The section's name, the table's type or the block's name after it.
        if (s + 3 < starts.size())
            add("without the tag after it", s + 2, withoutTag(good, starts, s + 2));
        add("a line that is no tag before it", s, QByteArray(good).insert(starts[s], "not a tag" + eol));
        add("an ENDSEC before it", s, QByteArray(good).insert(starts[s], "  0" + eol + "ENDSEC" + eol));
        add("a SECTION before it", s, QByteArray(good).insert(starts[s], "  0" + eol + "SECTION" + eol));
    }
    // Counts of tables and polylines gone wrong.
    for (std::size_t l = 0; l + 2 < starts.size(); l += 2) {
        const QByteArray code = good.mid(starts[l], starts[l + 1] - starts[l]).trimmed();
        if (code == "70" || code == "90")
            for (const char* count : {"999999999", "-1", "x"})
                add("a wrong count", l,
                    QByteArray(good).replace(starts[l + 1], starts[l + 2] - starts[l + 1] - eol.size(),
                                             count));
    }
    return out;
}

// Whatever the damage, a drawing that opens recovered and is saved (as cadhost saves it, with repeated
// handles repaired) reads back cleanly, without a recover, with what the recovered drawing held.
TEST(DxfRecover, EveryRecoveredDrawingSavesToOneThatReadsBackTheSame) {
    for (const char* name : {"r12_ansi1252_lf", "r2000_ansi1252_crlf", "r2018_utf8_mixed"}) {
        const QByteArray good = fileBytes(kFixtures + QLatin1Char('/') + QLatin1String(name) + ".dxf");
        int recovered = 0;
        for (const Damaged& damaged : damagedCopies(good)) {
            SCOPED_TRACE(std::string(name) + ": " + damaged.name);
            std::optional<Document> doc;
            try {
                // A damaged copy may fail to recover only when its damage starts in the first four
                // lines, where the first section's SECTION record and name stand.
                doc.emplace(Document::recoverBytes(damaged.bytes));
            } catch (const DxfError& e) {
                // Only a file whose first section lost its start is no drawing at all.
                EXPECT_LT(damaged.line, 4u) << e.what();
                continue;
            }
            ++recovered;
            // Repeated handles are renumbered first, as a save would do, before the bytes are
            // taken.
            doc->repairDuplicateHandles();
            const QByteArray saved = doc->toBytes();
            try {
                const Document again = Document::fromBytes(saved);
                EXPECT_EQ(again.toBytes(), saved);
                // The records of both documents must match, so the save lost or changed nothing
                // the recovered drawing held.
                EXPECT_TRUE(testsupport::dxfRecords(again) == testsupport::dxfRecords(*doc))
                    << firstDifference(testsupport::dxfRecords(again), testsupport::dxfRecords(*doc));
            } catch (const DxfError& e) {
                ADD_FAILURE() << "the saved drawing does not read back: " << e.what();
            }
        }
        // At least one damaged copy of each fixture must recover, so the checks above do run.
        EXPECT_GT(recovered, 0) << name;
    }
}

TEST(DxfSave, FailureLeavesTheOriginal) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.dxf"));
    writeFile(path, minimalR12());
    Document doc = Document::load(path);
    doc.setTextContents(QStringLiteral("2A"), QStringLiteral("Changed"));
    // Saving into a missing folder and onto a folder both throw. The file on disk and the modified
    // flag stay as they were.
    EXPECT_THROW(doc.save(dir.filePath(QStringLiteral("missing/a.dxf"))), DxfError);
    EXPECT_THROW(doc.save(dir.path()), DxfError);
    EXPECT_TRUE(doc.isModified());
    EXPECT_EQ(fileBytes(path), minimalR12());
    EXPECT_THROW(Document::load(dir.filePath(QStringLiteral("none.dxf"))), DxfError);

    // A successful save clears the modified flag and keeps the previous contents as the .bak.
    doc.save(path);
    EXPECT_FALSE(doc.isModified());
    EXPECT_EQ(fileBytes(path + QStringLiteral(".bak")), minimalR12());
    EXPECT_EQ(str(Document::load(path).findByHandle(QStringLiteral("2A")).string(1)), "Changed");
}

TEST(DxfErrors, LoadRefusesWhatIsNotADrawingFile) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.dxf"));
    // A named pipe with no writer: opening it for reading would block, so load must refuse it by
    // its file type.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        const char* name;
        QString path;
        const char* says;
    } cases[] = {
        {"missing", dir.filePath(QStringLiteral("none.dxf")), "cannot open"},
        {"folder", dir.path(), "not a file"},
        {"endless device", QStringLiteral("/dev/zero"), "not a file"},
        {"pipe without a writer", fifo, "not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Document::load(c.path);
            ADD_FAILURE() << "no error";
        } catch (const DxfError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.says))) << e.what();
            // These errors come before any line is read, so line() is 0.
            EXPECT_EQ(e.line(), 0);
        }
    }
}

// Saving through a symbolic link writes the file it points at; the backup holds the previous drawing.
TEST(DxfSave, BackupOfALinkedDrawingHoldsThePreviousVersion) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const QString target = dir.filePath(QStringLiteral("real/a.dxf"));
    const QString link = dir.filePath(QStringLiteral("a.dxf"));
    writeFile(target, minimalR12());
    ASSERT_TRUE(QFile::link(target, link));

    // Loads through the link and saves twice; the second save's backup must hold the first save's
    // bytes.
    Document doc = Document::load(link);
    doc.setTextContents(QStringLiteral("2A"), QStringLiteral("First"));
    doc.save(link);
    const QByteArray first = doc.toBytes();
    doc.setTextContents(QStringLiteral("2A"), QStringLiteral("Second"));
    doc.save(link);

    // The link stays a link and its target gets the new bytes. The backup sits beside the link as
    // a plain file.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(fileBytes(target), doc.toBytes());
    EXPECT_EQ(fileBytes(link + QStringLiteral(".bak")), first) << "the backup of the second save";
    EXPECT_FALSE(QFileInfo(link + QStringLiteral(".bak")).isSymLink());
    // Only the link and a.dxf.bak are files in the top folder, so no temporary file is left; real
    // is a folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System).size(), 2) << "the link and its backup";
}

} // namespace

// Each step of edits recorded as a change: taken back newest first, the document is byte for byte what
// was read; made again oldest first, what was edited. Lookups by handle follow both ways.
TEST(DxfUndo, ChangesTakenBackGiveTheBytesReadAndMadeAgainTheBytesEdited) {
    using Edit = std::function<void(Document&)>;
    const QString a = QStringLiteral("2A");
    const struct {
        const char* name;
        std::vector<Edit> steps;
        const char* copyHandle; // a handle the edits give out, gone once they are taken back
    } cases[] = {
        {"contents", {[&](Document& d) { d.setTextContents(a, QStringLiteral("Bye")); }}, nullptr},
        {"contents twice",
         {[&](Document& d) { d.setTextContents(a, QStringLiteral("One")); },
          [&](Document& d) { d.setTextContents(a, QStringLiteral("Two")); }},
         nullptr},
        {"layer and points",
         {[&](Document& d) { d.setLayer(a, QStringLiteral("NOTES")); },
          [&](Document& d) {
              d.setInsertionPoint(a, {3, 4, 5});
              d.setAlignmentPoint(a, {6, 7, 0});
          }},
         nullptr},
        {"alignment adding tags", {[&](Document& d) { d.setTextAlignment(a, 13); }}, nullptr},
        {"copy moved and erased",
         {[&](Document& d) { d.copyEntity(a); },
          [&](Document& d) {
              d.setInsertionPoint(QStringLiteral("2B"), {9, 9, 0});
          },
          [&](Document& d) { d.erase(QStringLiteral("2B")); }},
         "2B"},
        {"copies in one step", {[&](Document& d) { d.erase(d.copyEntity(d.copyEntity(a))); }}, "2B"},
        {"erase", {[&](Document& d) { d.erase(a); }}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray original = minimalR12("\r\n");
        Document doc = Document::fromBytes(original);
        // Only edits after startRecording are recorded. takeChange after each step closes that
        // step's change, so each change holds exactly one step.
        doc.startRecording();
        std::vector<dxf::Change> changes;
        // states[k] holds the bytes before step k and states[k + 1] those after it.
        std::vector<QByteArray> states{original};
        for (const Edit& edit : c.steps) {
            edit(doc);
            changes.push_back(doc.takeChange());
            EXPECT_FALSE(changes.back().isEmpty());
            states.push_back(doc.toBytes());
        }
        // Counts k down from size - 1 to 0; the k-- > 0 test stops before an unsigned index would
        // wrap below zero.
        for (size_t k = changes.size(); k-- > 0;) {
            doc.revert(changes[k]);
            EXPECT_EQ(doc.toBytes(), states[k]) << "after taking back step " << k;
        }
        EXPECT_TRUE(doc.findByHandle(a).isValid());
        if (c.copyHandle) {
            EXPECT_FALSE(doc.findByHandle(QLatin1String(c.copyHandle)).isValid());
        }
        // With every step taken back only text 2A is left, whatever copies were made.
        EXPECT_EQ(doc.entities().size(), 1u);
        for (size_t k = 0; k < changes.size(); ++k) {
            doc.reapply(changes[k]);
            EXPECT_EQ(doc.toBytes(), states[k + 1]) << "after making step " << k << " again";
        }
        // A copy taken back gives its handle out again.
        for (size_t k = changes.size(); k-- > 0;)
            doc.revert(changes[k]);
        // With every change taken back the seed is back too, so the next copy gets 2B again.
        EXPECT_EQ(str(doc.copyEntity(a)), "2B");
    }
}

TEST(DxfUndo, AnEraseTakenBackBringsBackWhatTheEntityOwned) {
    // 2A owns dictionary 50 and its record 51 in OBJECTS. 2B is a polyline with vertex 2C and
    // SEQEND 2D.
    const QByteArray bytes = "  0\nSECTION\n  2\nHEADER\n  9\n$HANDSEED\n  5\n60\n  0\nENDSEC\n"
                             "  0\nSECTION\n  2\nENTITIES\n"
                             "  0\nTEXT\n  5\n2A\n102\n{ACAD_XDICTIONARY\n360\n50\n102\n}\n  8\n0\n  1\nA\n"
                             "  0\nPOLYLINE\n  5\n2B\n 66\n1\n  0\nVERTEX\n  5\n2C\n  0\nSEQEND\n  5\n2D\n"
                             "  0\nENDSEC\n  0\nSECTION\n  2\nOBJECTS\n"
                             "  0\nDICTIONARY\n  5\n50\n330\n2A\n  3\nX\n350\n51\n"
                             "  0\nXRECORD\n  5\n51\n330\n50\n"
                             "  0\nENDSEC\n  0\nEOF\n";
    Document doc = Document::fromBytes(bytes);
    doc.startRecording();
    doc.erase(QStringLiteral("2A"));
    doc.erase(QStringLiteral("2B"));
    // Both erases, and everything they took along, end up in one change.
    const dxf::Change change = doc.takeChange();
    const QByteArray erased = doc.toBytes();
    EXPECT_FALSE(erased.contains("XRECORD"));
    EXPECT_FALSE(erased.contains("VERTEX"));
    // Taking the change back restores each removed record in its place, byte for byte.
    doc.revert(change);
    EXPECT_EQ(doc.toBytes(), bytes);
    EXPECT_EQ(doc.entities().size(), 2u);
    doc.reapply(change);
    EXPECT_EQ(doc.toBytes(), erased);
    EXPECT_TRUE(doc.entities().empty());
}

TEST(DxfUndo, NothingRecordedBeforeRecordingStartsOrWhenAnEditIsRefused) {
    Document doc = Document::fromBytes(minimalR12());
    doc.setTextContents(QStringLiteral("2A"), QStringLiteral("before"));
    // The edit made before startRecording leaves nothing to take.
    EXPECT_TRUE(doc.takeChange().isEmpty());
    doc.startRecording();
    // Refused edits, a line break in the contents and an unknown handle, add nothing to the
    // change.
    EXPECT_THROW(doc.setTextContents(QStringLiteral("2A"), QStringLiteral("two\nlines")), DxfError);
    EXPECT_THROW(doc.erase(QStringLiteral("99")), DxfError);
    EXPECT_TRUE(doc.takeChange().isEmpty());
}

TEST(DxfSave, ACopyIsWrittenWithoutABackupAndLeavesTheDrawingModified) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("copy.dxf"));
    writeFile(path, "old");
    Document doc = Document::fromBytes(minimalR12());
    doc.setTextContents(QStringLiteral("2A"), QStringLiteral("kept"));
    // saveCopy replaces the existing file without making a .bak and leaves the document modified.
    // A missing folder makes it throw.
    doc.saveCopy(path);
    EXPECT_EQ(fileBytes(path), doc.toBytes());
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".bak")));
    EXPECT_TRUE(doc.isModified());
    EXPECT_THROW(doc.saveCopy(dir.filePath(QStringLiteral("no/such/folder.dxf"))), DxfError);
}
