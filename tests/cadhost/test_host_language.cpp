// cadhost in the user's language: Japanese for a Japanese locale, English otherwise, Qt's own texts too.
#include "cadhost/HostDrawing.h"
#include "cadhost/HostWindow.h"
#include "cadhost/Translations.h"

#include <QAbstractButton>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Collects the text of each top-level menu-bar action, mnemonic ampersands included, so the titles
// can be compared with strings such as "&File".
QStringList menuTitles(const cadhost::HostWindow& window) {
    QStringList out;
    for (const QAction* a : window.menuBar()->actions())
        out << a->text();
    return out;
}

// Each case builds its own Translations for one locale and reads the window's menus and title and
// a Qt message box while that object lives.
TEST(Language, TheWindowAndQtsButtonsFollowTheLocale) {
    const struct {
        const char* locale;
        QStringList menus;
        QString noDrawing;
        QString cancel;
    } cases[] = {
        {"ja_JP", {"ファイル(&F)", "表示(&V)"}, "（図面なし） - cadhost", "キャンセル"},
        {"en_US", {"&File", "&View"}, "(no drawing) - cadhost", "Cancel"},
        {"C", {"&File", "&View"}, "(no drawing) - cadhost", "Cancel"},
    };
    for (const auto& c : cases) {
        const cadhost::Translations translations{QLocale(QString::fromLatin1(c.locale))};
        // Only ja_JP is expected to load a translation; en_US and the C locale both count as
        // untranslated and fall back to English.
        EXPECT_EQ(translations.translated(), QByteArray(c.locale) == "ja_JP") << c.locale;
        cadhost::HostDrawing drawing;
        cadhost::HostWindow window(drawing);
        const QStringList menus = menuTitles(window);
        for (const QString& menu : c.menus)
            EXPECT_TRUE(menus.contains(menu)) << c.locale << ": " << menus.join(u' ').toStdString();
        // The "[*]" placeholder for the modified mark is stripped before comparing, since
        // windowTitle() keeps it in its raw text.
        EXPECT_EQ(window.windowTitle().remove(QStringLiteral("[*]")), c.noDrawing) << c.locale;
        // A plain QMessageBox, not one of cadhost's own, checks that Qt's own button texts follow
        // the locale too.
        QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Save | QMessageBox::Cancel);
        EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), c.cancel) << c.locale;
    }
}

// Why an action of the DXF document failed, or empty when it did not.
QString reasonOf(const std::function<void()>& action) {
    // Only dxf::DxfError is caught; any other exception passes through to the test.
    try {
        action();
    } catch (const dxf::DxfError& e) {
        return e.message();
    }
    return {};
}

// Why a file cannot be opened or written, or an edit is refused, is in the user's language too.
TEST(Language, TheReasonsOfTheDxfReaderAndWriterAreTranslated) {
    const QTemporaryDir dir;
    const QString missingFolder = dir.filePath(QStringLiteral("gone/drawing.dxf"));
    // Runs the same five failing actions each time it is called, so calling it with and without a
    // Japanese Translations alive gives matching English and translated reasons by index.
    const auto reasons = [&] {
        QStringList out;
        for (const QByteArray& bytes : {QByteArray("AutoCAD Binary DXF\r\n\x1a"),
                                        QByteArray("  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n")})
            out << reasonOf([&] { dxf::Document::fromBytes(bytes, QStringLiteral("a.dxf")); });
        // Saving into a folder that does not exist under the temporary directory must fail to
        // write, which gives the "cannot write" reason.
        out << reasonOf([&] { dxf::Document::fromBytes("  0\nEOF\n").save(missingFolder); });
        dxf::Document mtext = dxf::Document::fromBytes(
            "  0\nSECTION\n  2\nENTITIES\n  0\nMTEXT\n  5\n2A\n  1\nA\n  0\nENDSEC\n  0\nEOF\n");
        // Both edits target the MTEXT with handle 2A, and both English reasons are expected to
        // name MTEXT.
        out << reasonOf([&] {
            mtext.setAlignmentPoint(QStringLiteral("2A"), {1, 2, 0});
        }) << reasonOf([&] { mtext.setTextAlignment(QStringLiteral("2A"), 5); });
        return out;
    };
    // Computed before any Translations object exists in this test, so the reasons come out in
    // English.
    const QStringList english = reasons();
    ASSERT_EQ(english.size(), 5);
    EXPECT_TRUE(english[0].contains(QStringLiteral("binary DXF"))) << english[0].toStdString();
    EXPECT_TRUE(english[2].startsWith(QStringLiteral("cannot write"))) << english[2].toStdString();
    EXPECT_TRUE(english[3].contains(QStringLiteral("MTEXT"))) << english[3].toStdString();
    EXPECT_TRUE(english[4].contains(QStringLiteral("MTEXT"))) << english[4].toStdString();
    // Kept alive to the end of the test so the second call of reasons() runs under it.
    const cadhost::Translations japanese{QLocale(QStringLiteral("ja_JP"))};
    const QStringList translated = reasons();
    for (int i = 0; i < english.size(); ++i) {
        EXPECT_NE(translated[i], english[i]) << english[i].toStdString();
        // Each translated reason must hold at least one kana or CJK ideograph from the Unicode
        // ranges matched here.
        EXPECT_TRUE(translated[i].contains(
            QRegularExpression(QStringLiteral("[\\x{3040}-\\x{30FF}\\x{4E00}-\\x{9FFF}]"))))
            << translated[i].toStdString();
    }
    // The file name passed to fromBytes stays as the prefix of the reason even when translated.
    EXPECT_TRUE(translated[0].startsWith(QStringLiteral("a.dxf: "))) << translated[0].toStdString();
}

// The program reads the locale from the environment as the user's session sets
// it; the locale need not be installed on the machine for that.
TEST(Language, TheProgramSpeaksTheLanguageOfLang) {
    const struct {
        const char* lang;
        const char* says;
    } cases[] = {
        {"ja_JP.UTF-8", "開く DXF 図面。"},
        {"C", "The DXF drawing to open."},
    };
    for (const auto& c : cases) {
        // Starts from the test's own environment and removes LANGUAGE, LC_ALL and LC_MESSAGES,
        // which would otherwise override LANG, so LANG alone decides the language.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(c.lang));
        QProcess p;
        p.setProcessEnvironment(env);
        // CADHOST_EXE is the program path given at build time; --help prints the option
        // descriptions on standard output.
        p.start(QStringLiteral(CADHOST_EXE), {QStringLiteral("--help")});
        // Waits up to sixty seconds; a timeout fails that case and names its LANG.
        ASSERT_TRUE(p.waitForFinished(60000)) << c.lang;
        const QString help = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(help.contains(QString::fromUtf8(c.says))) << c.lang << ":\n" << help.toStdString();
    }
}

} // namespace
