// The tag scanner's messages and the formatting of single values.
#include "TagScanner.h"

#include "cadhost/dxf/DxfDocument.h"

#include <QCoreApplication>

#include <algorithm>

namespace dxf::detail {

// std::to_chars without a format gives the shortest text that reads back the same: 2.0 gives "2",
// which becomes "2.0", while 1e+20 keeps its 'e' and is left as it is.
QByteArray formatReal(double v) {
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
    QByteArray out(buf, ptr - buf);
    if (!out.contains('.') && !out.contains('e') && !out.contains('E'))
        out += ".0";
    return out;
}

QByteArray formatHex(quint64 v, qsizetype width) {
    return QByteArray::number(v, 16).toUpper().rightJustified(width, '0');
}

QString shown(QByteArrayView v) {
    v = trimmed(v);
    // At most 40 bytes are kept, and fromLatin1 turns each byte into one character.
    return QString::fromLatin1(v.first(std::min<qsizetype>(40, v.size())));
}

void failAt(const QString& source, const QString& what, qint64 line) {
    // A line of 0 or less means no line is known, and only what is shown.
    QString msg = line > 0 ? QCoreApplication::translate("dxf", "line %1: %2").arg(line).arg(what) : what;
    if (!source.isEmpty())
        msg = source + QStringLiteral(": ") + msg;
    throw DxfError(msg, line);
}

// The code line from pos to codeEnd is quoted through shown(), so it is trimmed and cut to 40
// bytes.
void TagScanner::badCode(std::uint32_t index, qsizetype codeEnd) const {
    failAt(source,
           QCoreApplication::translate("dxf", "a group code was expected, found \"%1\"")
               .arg(shown(QByteArrayView(data + pos, codeEnd - pos))),
           lineOf(index));
}

} // namespace dxf::detail
