// Build-time tool: turns the contract XML into a C++ header of names (one namespace per interface with
// its name and its method and signal names), a table of in-signatures, a table of signal signatures,
// each interface's introspection XML, and the XML itself. Usage: zelto_contractgen <contract.xml> <header>.
//
// It reads the XML with an XML reader and stops with a message naming the line of anything it does not
// know how to turn into the header (a property, an argument without a type, a repeated name, a signal
// argument said to go in), rather than leaving it out.
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

// Describes both a method and a signal: for a method, `in` joins the types of its "in" arguments
// into one D-Bus signature, so args "s" then "i" give "si"; for a signal it joins all argument
// types.
struct Method {
    QString name;
    QString in; // the in-signature: the types of the "in" arguments in order
};

// Filled by readInterface in one pass over the reader: the member lists feed the header's name
// constants and tables, while `xml` is written alongside by a QXmlStreamWriter as the same
// elements are read.
struct Interface {
    QString name;
    std::vector<Method> methods;
    std::vector<Method> signalList; // in: the signal's argument types in order
    QString xml;                    // the interface element, for introspection
};

// The one error type of the tool; every stop in reading or writing throws it, and only main
// catches it, printing its message after the source path.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const QXmlStreamReader& xml, const QString& what) {
    throw Failure(QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(what).toStdString());
}

// A name that can stand as a C++ identifier and as a D-Bus member name.
bool isIdentifier(const QString& name) {
    // Built once, on the first call; anchored at both ends, so "Get2" passes while "2Get" or "a.b"
    // fail.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

QString requiredAttribute(const QXmlStreamReader& xml, const char* attribute) {
    // An attribute that is absent and one that is present but empty both read as empty, and both
    // fail alike.
    const QString value = xml.attributes().value(QLatin1String(attribute)).toString();
    if (value.isEmpty())
        fail(xml, QStringLiteral("<%1> without %2").arg(xml.name().toString(), QLatin1String(attribute)));
    return value;
}

// Reads up to the end of the current element, copying it to out, skipping comments and whitespace.
void copyElement(QXmlStreamReader& xml, QXmlStreamWriter& out) {
    // Must be called with the reader on a start element. Only elements and their attributes are
    // written, so text and comments inside never reach the introspection XML.
    out.writeStartElement(xml.name().toString());
    out.writeAttributes(xml.attributes());
    // Each nested start element is consumed whole by the recursive call, so the next end element
    // met is this element's own. On a reader error it returns early, and readContract's final
    // hasError check reports it.
    while (xml.readNext() != QXmlStreamReader::EndElement) {
        if (xml.hasError())
            return;
        if (xml.isStartElement())
            copyElement(xml, out);
    }
    out.writeEndElement();
}

Method readMethod(QXmlStreamReader& xml, QXmlStreamWriter& out) {
    Method m;
    m.name = requiredAttribute(xml, "name");
    if (!isIdentifier(m.name))
        fail(xml, QStringLiteral("method name \"%1\" is not an identifier").arg(m.name));
    out.writeStartElement(QStringLiteral("method"));
    out.writeAttributes(xml.attributes());
    // Returns false at the method's end element, leaving the reader there for the caller's loop.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("arg")) {
            const QString type = requiredAttribute(xml, "type");
            const QString direction = xml.attributes().value(QLatin1String("direction")).toString();
            // Out arguments are checked but add nothing to the in-signature.
            if (direction.isEmpty() || direction == QLatin1String("in")) // "in" when not given
                m.in += type;
            else if (direction != QLatin1String("out"))
                fail(xml, QStringLiteral("argument direction \"%1\" is neither in nor out").arg(direction));
        } else if (xml.name() != QLatin1String("annotation")) {
            fail(xml, QStringLiteral("<%1> in a method is not supported").arg(xml.name().toString()));
        }
        // Consumes the arg or annotation up to its end element and copies it into the
        // introspection XML.
        copyElement(xml, out);
    }
    out.writeEndElement();
    return m;
}

// A signal: its arguments all go out, to whoever listens.
Method readSignal(QXmlStreamReader& xml, QXmlStreamWriter& out) {
    Method m;
    m.name = requiredAttribute(xml, "name");
    if (!isIdentifier(m.name))
        fail(xml, QStringLiteral("signal name \"%1\" is not an identifier").arg(m.name));
    out.writeStartElement(QStringLiteral("signal"));
    out.writeAttributes(xml.attributes());
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("arg")) {
            // The type is taken before the direction is checked; an empty or "out" direction both
            // count.
            m.in += requiredAttribute(xml, "type");
            const QString direction = xml.attributes().value(QLatin1String("direction")).toString();
            if (!direction.isEmpty() && direction != QLatin1String("out"))
                fail(xml, QStringLiteral("a signal argument goes out, not \"%1\"").arg(direction));
        } else if (xml.name() != QLatin1String("annotation")) {
            fail(xml, QStringLiteral("<%1> in a signal is not supported").arg(xml.name().toString()));
        }
        copyElement(xml, out);
    }
    out.writeEndElement();
    return m;
}

Interface readInterface(QXmlStreamReader& xml) {
    Interface iface;
    iface.name = requiredAttribute(xml, "name");
    // The writer fills iface.xml directly, so the introspection text is ready when reading ends.
    QXmlStreamWriter out(&iface.xml);
    out.setAutoFormatting(true);
    out.writeStartElement(QStringLiteral("interface"));
    out.writeAttributes(xml.attributes());
    // One set serves methods and signals alike, so a signal cannot take a method's name; the
    // header puts both names into the same namespace.
    QSet<QString> names;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("method")) {
            Method m = readMethod(xml, out);
            if (names.contains(m.name))
                fail(xml, QStringLiteral("method %1 appears twice in %2").arg(m.name, iface.name));
            names.insert(m.name);
            iface.methods.push_back(std::move(m));
        } else if (xml.name() == QLatin1String("signal")) {
            Method m = readSignal(xml, out);
            if (names.contains(m.name))
                fail(xml, QStringLiteral("%1 appears twice in %2").arg(m.name, iface.name));
            names.insert(m.name);
            iface.signalList.push_back(std::move(m));
        } else if (xml.name() == QLatin1String("annotation")) {
            // Interface-level annotations reach only the introspection XML, not the tables.
            copyElement(xml, out);
        } else {
            fail(xml, QStringLiteral("<%1> in an interface is not supported").arg(xml.name().toString()));
        }
    }
    out.writeEndElement();
    return iface;
}

std::vector<Interface> readContract(const QByteArray& text) {
    QXmlStreamReader xml(text);
    std::vector<Interface> interfaces;
    // Anything before the root, or a different root element, stops the tool.
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("node"))
        fail(xml, QStringLiteral("the contract must be one <node> element"));
    QSet<QString> shortNames;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("interface"))
            fail(xml, QStringLiteral("<%1> in the node is not supported").arg(xml.name().toString()));
        Interface iface = readInterface(xml);
        // The text after the last dot, e.g. "org.x.Application" gives "Application"; it becomes
        // the header's namespace, so it must be an identifier and unique among interfaces.
        const QString shortName = iface.name.section(QLatin1Char('.'), -1);
        if (!isIdentifier(shortName) || shortNames.contains(shortName))
            fail(xml, QStringLiteral("interface %1 needs a last element of its own").arg(iface.name));
        shortNames.insert(shortName);
        interfaces.push_back(std::move(iface));
    }
    // A malformed document makes readNextStartElement return false, which ends the loops above
    // early; this check turns that into a failure instead of a short contract.
    if (xml.hasError())
        fail(xml, xml.errorString());
    return interfaces;
}

// A C++ raw string literal of text; the delimiter must not occur in it.
QString rawString(const QString& text) {
    // The literal ends at ")zeltoxml\"", so any text holding that sequence would close it early
    // and is refused.
    const QString delimiter = QStringLiteral("zeltoxml");
    if (text.contains(QStringLiteral(")%1\"").arg(delimiter)))
        throw Failure("the contract contains the raw string's end");
    return QStringLiteral("R\"%1(%2)%1\"").arg(delimiter, text);
}

QString header(const QString& source, const QString& text, const std::vector<Interface>& interfaces) {
    QString names;
    QString table;
    QString signalTable;
    QString introspection;
    for (const Interface& i : interfaces) {
        const QString shortName = i.name.section(QLatin1Char('.'), -1);
        // One namespace per interface: its full name as Interface, then one constant per member
        // whose value equals its name.
        names += QStringLiteral("namespace %1 {\ninline constexpr char Interface[] = \"%2\";\n")
                     .arg(shortName, i.name);
        for (const Method& m : i.methods) {
            names += QStringLiteral("inline constexpr char %1[] = \"%1\";\n").arg(m.name);
            // A row of kMethods: interface, method and in-signature, e.g. {"org.x.Application",
            // "Open", "s"}.
            table += QStringLiteral("    {\"%1\", \"%2\", \"%3\"},\n").arg(i.name, m.name, m.in);
        }
        for (const Method& m : i.signalList) {
            names += QStringLiteral("inline constexpr char %1[] = \"%1\";\n").arg(m.name);
            signalTable += QStringLiteral("    {\"%1\", \"%2\", \"%3\"},\n").arg(i.name, m.name, m.in);
        }
        names += QStringLiteral("} // namespace %1\n").arg(shortName);
        // Trimmed so the leading and trailing whitespace of the writer's output goes, with a
        // single newline put back.
        introspection +=
            QStringLiteral("    {\"%1\", %2},\n").arg(i.name, rawString(i.xml.trimmed() + QLatin1Char('\n')));
    }
    // The multi-argument arg replaces %1 to %6 in one pass, so a "%2" inside the embedded XML
    // stays as it is; %6, the signal table, sits between %3 and %4 in the template.
    return QStringLiteral("// Generated from %1: edit the XML, not this file.\n#pragma once\n\n"
                          "namespace cad::dbus::contract {\n\n%2\n"
                          "struct MethodSignature {\n    const char* interface;\n    const char* method;\n"
                          "    const char* in;\n};\n"
                          "inline constexpr MethodSignature kMethods[] = {\n%3};\n\n"
                          "// The signals, with the types of their arguments (in: what they carry).\n"
                          "inline constexpr MethodSignature kSignals[] = {\n%6};\n\n"
                          "// Each interface's element as introspection shows it.\n"
                          "struct InterfaceXml {\n    const char* interface;\n    const char* xml;\n};\n"
                          "inline constexpr InterfaceXml kInterfaces[] = {\n%4};\n\n"
                          "inline constexpr char kXml[] = %5;\n\n} // namespace cad::dbus::contract\n")
        .arg(source, names, table, introspection, rawString(text), signalTable);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Exit codes: 2 for wrong usage, 1 for any failure, 0 when the header was written.
    if (argc != 3) {
        std::fprintf(stderr, "usage: zelto_contractgen <contract.xml> <header>\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    try {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            throw Failure(in.errorString().toStdString());
        const QByteArray text = in.readAll();
        const std::vector<Interface> interfaces = readContract(text);
        // QSaveFile writes to a temporary file and replaces the header only on commit, so a failed
        // run leaves any earlier header untouched.
        QSaveFile out(QString::fromLocal8Bit(argv[2]));
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(header(source, QString::fromUtf8(text), interfaces).toUtf8()) < 0 || !out.commit())
            throw Failure(out.errorString().toStdString());
    } catch (const Failure& e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(source), e.what());
        return 1;
    }
    return 0;
}
