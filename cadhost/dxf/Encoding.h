// Strings of a DXF file: UTF-8 from R2007 on, before that the code page of $DWGCODEPAGE with "\U+XXXX"
// escapes for what the page cannot hold.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <optional>

namespace dxf::detail {

// The codec name of a $DWGCODEPAGE value (ANSI_932 is Shift-JIS); windows-1252 for a page not known.
QByteArray codecForCodePage(const QString& page);

// Decodes and encodes the string values of one drawing.
class StringCodec {
public:
    // utf8: the drawing is R2007 or later; codePage: its $DWGCODEPAGE.
    void setUp(bool utf8, const QString& codePage);
    bool isUtf8() const { return utf8; }

    // A value as stored, decoded, with its "\U+XXXX" escapes turned into the characters. Safe to call
    // from several threads at once.
    QString decode(QByteArrayView raw) const;
    // A string as the drawing stores it: UTF-8, or the code page with "\U+XXXX" for the characters the
    // page cannot hold.
    QByteArray encode(const QString& s);

private:
    bool utf8 = false;
    QByteArray codec = "windows-1252";
    mutable std::optional<QStringDecoder> decoder;
    std::optional<QStringEncoder> encoder;
};

} // namespace dxf::detail
