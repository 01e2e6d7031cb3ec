// The listing that `zeltoedit-batch list` prints and `apply` reads back: a header line, then for each
// drawing a line with its digest and path, then one line per text with its handle and contents.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <stdexcept>
#include <vector>

namespace batch {

// The kinds of text a command can work on, named in the listing and on the command line as "text"
// (TEXT), "mtext" (MTEXT) and "attrib" (a block reference's ATTRIB).
enum class TextKind { Text, MText, Attribute };
// The kind of a name, or nullopt for a name that is none of the three.
std::optional<TextKind> kindNamed(QStringView name);

// Which texts of a drawing a command works on: those of the kinds, on one of the layers (any layer
// when none is named; names compare without regard to letter case, as a CAD compares them).
struct Selection {
    QStringList kinds = {QStringLiteral("text")}; // names that kindNamed() knows
    QStringList layers;
    bool takesKind(TextKind kind) const;
    bool takesLayer(const QString& layer) const;
};

// A field of a listing line: backslash, tab and every break a text may hold are written as escapes
// ("\\" "\t" "\n" "\r" "\v" "\f", and "\u0085" "\u2028" "\u2029"), so that each text keeps its line.
QString escapeField(QStringView s);
// The inverse; nullopt for a backslash that starts no escape above.
std::optional<QString> unescapeField(QStringView s);

// The first word of a listing's first line, and the format's version after it.
inline constexpr char kListingMagic[] = "zeltoedit-batch-listing";
inline constexpr int kListingVersion = 1;

QString headerLine(const Selection& selection);
QString fileLine(const QString& path, const QByteArray& digest);
QString textLine(const QString& handle, const QString& contents);

struct ListedText {
    QString handle;   // upper case, as the drawing's handle() gives it
    QString contents; // unescaped
};
struct ListedFile {
    QString path;
    QByteArray digest; // "sha256:" and the hex digits, as listed
    std::vector<ListedText> texts;
    qsizetype line = 0; // the file line's number in the listing, for messages
};
struct Listing {
    Selection selection;
    std::vector<ListedFile> files;
};

// A listing that cannot be read: line is 1-based (0: the whole listing).
class ListingError : public std::runtime_error {
public:
    ListingError(qsizetype line, const QString& message);
    qsizetype line() const { return line_; }
    QString message() const { return message_; }

private:
    qsizetype line_;
    QString message_;
};

// Reads a listing (UTF-8, LF or CR LF, a byte order mark allowed). Throws ListingError for a header
// that is not a listing's or names an unknown kind, a text line before any file line, a line without its tab,
// a bad escape, a handle given twice for one file, or a file listed twice.
Listing parseListing(const QByteArray& bytes);

// The digest a file line carries for these bytes ("sha256:" and 64 lower-case hex digits).
QByteArray digestOf(QByteArrayView bytes);

} // namespace batch
