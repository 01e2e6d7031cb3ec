// Reads and writes the test drawings of the in-memory model.
#include "tests/support/Fixture.h"

#include <QFile>
#include <QSaveFile>

namespace cad::fixture {

namespace {

// Reverses escape(): a backslash followed by 't' or 'n' becomes tab or line feed, and before any
// other character it is dropped with that character kept, so "\\" gives one backslash. A backslash
// at the very end is kept as it stands.
QString unescape(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'\\' && i + 1 < s.size()) {
            const QChar n = s[++i];
            out += n == u't' ? QChar(u'\t') : n == u'n' ? QChar(u'\n') : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

QString escape(QString s) {
    // Backslashes are doubled first; otherwise the backslash that the next two replacements add
    // would be doubled too.
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    s.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return s;
}

CadError bad(int line, const QString& why) {
    // Callers pass n + 1, so the line named is 1-based.
    return CadError(QStringLiteral("Fixture line %1: %2").arg(line).arg(why));
}

} // namespace

void parse(memory::MemoryModel& model, const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        // Dropping a trailing '\r' lets files with CRLF line ends parse.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Contents are unescaped only after this split, so a raw tab in contents adds a field and
        // fails the field-count check.
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f[0] == QLatin1String("TEXT")) {
            if (f.size() != 8)
                throw bad(n + 1, QStringLiteral("TEXT takes 7 fields"));
            memory::TextState t;
            t.handle = f[1];
            t.layer = f[2];
            bool ok[4];
            t.alignment = f[3].toInt(&ok[0]);
            // All four conversions run before the one check, and any failure rejects the whole
            // line.
            const Point p{f[4].toDouble(&ok[1]), f[5].toDouble(&ok[2]), f[6].toDouble(&ok[3])};
            if (!(ok[0] && ok[1] && ok[2] && ok[3]))
                throw bad(n + 1, QStringLiteral("alignment or point is not a number"));
            // Both points get the same value, so write() gives back p whichever point it reads.
            t.insertion = p;
            t.alignmentPoint = p;
            t.contents = unescape(f[7]);
            model.addText(t);
        } else if (f[0] == QLatin1String("ENTITY")) {
            if (f.size() != 5)
                throw bad(n + 1, QStringLiteral("ENTITY takes 4 fields"));
            model.addEntity(f[1], f[2], f[3], f[4]);
        } else {
            throw bad(n + 1, QStringLiteral("unknown entry \"%1\"").arg(f[0]));
        }
    }
}

QString write(const memory::MemoryModel& model) {
    QString out;
    for (const QString& h : model.handles()) {
        const auto t = model.text(h);
        // Handles without a text, such as ENTITY lines, are left out of the output.
        if (!t)
            continue;
        // Precision 17 with 'g' prints enough digits for parse() to read back the same double.
        const Point& p = t->alignment == kAlignLeft ? t->insertion : t->alignmentPoint;
        out += QStringLiteral("TEXT\t%1\t%2\t%3\t%4\t%5\t%6\t%7\n")
                   .arg(h, t->layer)
                   .arg(t->alignment)
                   .arg(p[0], 0, 'g', 17)
                   .arg(p[1], 0, 'g', 17)
                   .arg(p[2], 0, 'g', 17)
                   .arg(escape(t->contents));
    }
    return out;
}

void load(memory::MemoryModel& model, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CadError(QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()));
    // Read as UTF-8, which is also how save() writes.
    parse(model, QString::fromUtf8(file.readAll()));
}

void save(const memory::MemoryModel& model, const QString& path) {
    // QSaveFile replaces the target only on commit(), so a failed write leaves the old file in
    // place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(write(model).toUtf8()) < 0 || !file.commit())
        throw CadError(QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()));
}

} // namespace cad::fixture
