// The contract generator reads the XML as XML: any valid spelling of a method and its arguments gives
// the same header, and what it cannot turn into the header stops the build with the line named.
#include "tests/support/Cases.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testsupport::PrintTo;

// Outcome of one generator run; exitCode keeps -1 only as a default, since generate always fills
// it from the process, and header stays empty whenever no output file could be opened afterwards.
struct Generated {
    int exitCode = -1;
    QString header;
    QString errors;
};

// Writes the XML into a fresh temporary directory, runs the generator with the input and output
// paths as its two arguments, then collects the exit code, standard error and whatever header file
// exists; the directory and both files vanish when dir goes out of scope, after the header has
// been read.
Generated generate(const QByteArray& xml) {
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("contract.xml"));
    const QString out = dir.filePath(QStringLiteral("Contract.h"));
    QFile f(in);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void; comparing the written count with the size also reports a short write.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(xml) == xml.size());
    f.close();
    QProcess p;
    p.start(QStringLiteral(CONTRACTGEN), {in, out});
    EXPECT_TRUE(p.waitForFinished(30000));
    Generated run{p.exitCode(), {}, QString::fromUtf8(p.readAllStandardError())};
    QFile h(out);
    // A missing output file leaves header empty, which is what the failure cases check to prove
    // nothing was written.
    if (h.open(QIODevice::ReadOnly))
        run.header = QString::fromUtf8(h.readAll());
    return run;
}

QByteArray node(const char* body) {
    // Every case body is wrapped in an XML declaration, a comment and a root node, so each one
    // also passes a comment before its interface.
    return QByteArray("<?xml version=\"1.0\"?>\n<!-- a comment -->\n<node>\n") + body + "\n</node>\n";
}

// One input the generator must accept: a name for the test, the body inside the node, and a
// substring the header must contain.
struct GoodCase {
    const char* name;
    const char* xml;
    const char* row; // the table row the method gets
};

class ReadsAsXml : public testing::TestWithParam<GoodCase> {};

TEST_P(ReadsAsXml, GivesTheMethodItsNameAndInSignature) {
    const Generated run = generate(node(GetParam().xml));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // Besides the row, every good case names the method X and the interface T.I, so the name
    // constants are checked identically for all of them.
    EXPECT_TRUE(run.header.contains(QLatin1String(GetParam().row))) << run.header.toStdString();
    EXPECT_TRUE(run.header.contains(QStringLiteral("inline constexpr char X[] = \"X\";")));
    EXPECT_TRUE(run.header.contains(QStringLiteral("inline constexpr char Interface[] = \"T.I\";")));
}

// Each case spells the same method differently, and only the in-argument types, concatenated, form
// the signature: in the one-line case 'i' (in) and 'ad' (no direction, so counted as in) give
// "iad", while the out 's' is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadsAsXml,
    testing::Values(
        GoodCase{
            "DirectionBeforeType",
            R"(<interface name="T.I"><method name="X"><arg direction="in" type="s" name="a"/></method></interface>)",
            R"({"T.I", "X", "s"})"},
        GoodCase{
            "TypeBeforeDirection",
            R"(<interface name="T.I"><method name="X"><arg name="a" type="s" direction="in"/></method></interface>)",
            R"({"T.I", "X", "s"})"},
        GoodCase{"SelfClosingMethod", R"(<interface name="T.I"><method name="X"/></interface>)",
                 R"({"T.I", "X", ""})"},
        GoodCase{"ArgumentsOnOneLineInSingleQuotes",
                 R"(<interface name='T.I'><method name='X'><arg type='i' direction='in'/><arg type='ad'/>)"
                 R"(<arg type='s' direction='out'/></method></interface>)",
                 R"({"T.I", "X", "iad"})"},
        GoodCase{"AnnotationsAndCommentsAreSkipped",
                 "<interface name=\"T.I\"><!-- c --><annotation name=\"a\" value=\"b\"/>\n"
                 "  <method name=\"X\">\n    <!-- c -->\n    <annotation name=\"a\" value=\"b\"/>\n"
                 "    <arg type=\"as\" direction=\"in\"/>\n  </method>\n</interface>",
                 R"({"T.I", "X", "as"})"}),
    testsupport::caseName);

// A signal gets its name, a row of its argument types and its place in the introspection XML.
TEST(ReadsSignals, GivesTheSignalItsNameAndSignature) {
    // A signal's row concatenates all its argument types, here "o" and then "s" for "os"; an
    // argument without direction or with direction out is accepted.
    const Generated run = generate(node(R"(<interface name="T.I"><signal name="S"><arg name="d" type="o"/>)"
                                        R"(<arg type="s" direction="out"/></signal></interface>)"));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.header.contains(QStringLiteral("inline constexpr char S[] = \"S\";")));
    // The row must be the first entry of kSignals, right after its opening brace and newline.
    EXPECT_TRUE(run.header.contains(QStringLiteral("kSignals[] = {\n    {\"T.I\", \"S\", \"os\"},")))
        << run.header.toStdString();
    EXPECT_TRUE(run.header.contains(QStringLiteral("<signal name=\"S\">"))) << run.header.toStdString();
}

// One input the generator must refuse; message is only a substring of the error text, not all of
// it.
struct BadCase {
    const char* name;
    const char* xml;
    const char* message; // part of the error
};

class FailsLoudly : public testing::TestWithParam<BadCase> {};

// Every refusal must exit non-zero, leave no header behind, and mention a line in its error.
TEST_P(FailsLoudly, NamesTheLineAndWritesNoHeader) {
    const Generated run = generate(node(GetParam().xml));
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.header.isEmpty());
    EXPECT_TRUE(run.errors.contains(QLatin1String(GetParam().message))) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(QLatin1String("line "))) << run.errors.toStdString();
}

// Each case breaks one rule: an in-argument on a signal, one name for a method and a signal, any
// property, an argument without type, a method without name, a repeated method, the direction
// "up", unbalanced tags, and a name with a hyphen.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailsLoudly,
    testing::Values(
        BadCase{
            "SignalArgumentGoingIn",
            R"(<interface name="T.I"><signal name="S"><arg type="s" direction="in"/></signal></interface>)",
            "goes out"},
        BadCase{"SignalNamedAsAMethod",
                R"(<interface name="T.I"><method name="S"/><signal name="S"/></interface>)", "twice"},
        BadCase{"Property",
                R"(<interface name="T.I"><property name="P" type="s" access="read"/></interface>)",
                "<property>"},
        BadCase{"ArgumentWithoutType",
                R"(<interface name="T.I"><method name="X"><arg direction="in"/></method></interface>)",
                "without type"},
        BadCase{"MethodWithoutName", R"(<interface name="T.I"><method/></interface>)", "without name"},
        BadCase{"MethodTwice", R"(<interface name="T.I"><method name="X"/><method name="X"/></interface>)",
                "twice"},
        BadCase{
            "OddDirection",
            R"(<interface name="T.I"><method name="X"><arg type="s" direction="up"/></method></interface>)",
            "direction"},
        BadCase{"UnclosedElement", R"(<interface name="T.I"><method name="X"></interface>)", "line"},
        BadCase{"NotAnIdentifier", R"(<interface name="T.I"><method name="X-Y"/></interface>)",
                "identifier"}),
    testsupport::caseName);

} // namespace
