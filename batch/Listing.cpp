// Writing and reading the listing's lines.
#include "batch/Listing.h"

#include "batch/Messages.h"

#include <QSet>

#include <openssl/evp.h>

namespace batch {

namespace {

// One row of the escape table: a character that a listing field must not hold raw.
struct Escape {
    char16_t character;
    // Every letter is distinct apart from 0, so a letter names one character at most.
    char16_t letter; // after the backslash; 0: written as \uXXXX
};
constexpr Escape kEscapes[] = {
    {u'\\', u'\\'}, {u'\t', u't'}, {u'\n', u'n'}, {u'\r', u'r'}, {u'\v', u'v'},
    {u'\f', u'f'},  {0x0085, 0},   {0x2028, 0},   {0x2029, 0},
};

// Linear scan of the nine rows. Null means the character is written as it is.
const Escape* escapeOf(char16_t c) {
    for (const Escape& e : kEscapes)
        if (e.character == c)
            return &e;
    return nullptr;
}

// Accepts one to sixteen hex digits in either case: "1a3F" passes, while "" and "G1" fail.
bool isHandle(QStringView s) {
    if (s.isEmpty() || s.size() > 16)
        return false;
    for (QChar c : s)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

// The two keys end in '=', so a header field is matched by its prefix and its value is whatever
// follows.
const QString kFileWord = QStringLiteral("file");
const QString kKindsKey = QStringLiteral("kinds=");
const QString kLayerKey = QStringLiteral("layer=");

} // namespace

// Only exact lower-case names match, so "TEXT" gives nullopt.
std::optional<TextKind> kindNamed(QStringView name) {
    if (name == u"text")
        return TextKind::Text;
    if (name == u"mtext")
        return TextKind::MText;
    if (name == u"attrib")
        return TextKind::Attribute;
    return std::nullopt;
}

// True when any entry of kinds names this kind. An empty kinds list, or one with only unknown
// names, takes nothing.
bool Selection::takesKind(TextKind kind) const {
    for (const QString& k : kinds)
        if (kindNamed(k) == kind)
            return true;
    return false;
}

// An empty layers list takes every layer.
bool Selection::takesLayer(const QString& layer) const {
    if (layers.isEmpty())
        return true;
    for (const QString& l : layers)
        if (l.compare(layer, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The first pass finds out whether any character needs an escape, so a plain field is copied
// without building a new string. For example, "a<TAB>b" becomes "a\tb".
QString escapeField(QStringView s) {
    bool plain = true;
    for (QChar c : s)
        plain = plain && !escapeOf(c.unicode());
    if (plain)
        return s.toString();
    QString out;
    out.reserve(s.size() + 8);
    for (QChar c : s) {
        const Escape* e = escapeOf(c.unicode());
        if (!e) {
            out += c;
        } else if (e->letter) {
            out += u'\\';
            out += QChar(e->letter);
        } else {
            out += QStringLiteral("\\u%1").arg(int(e->character), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

// Without a backslash the field is returned unchanged, and a trailing lone backslash gives
// nullopt.
std::optional<QString> unescapeField(QStringView s) {
    if (!s.contains(u'\\'))
        return s.toString();
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != u'\\') {
            out += s[i];
            continue;
        }
        if (++i == s.size())
            return std::nullopt;
        const char16_t letter = s[i].unicode();
        const Escape* found = nullptr;
        if (letter == u'u') {
            // The four hex digits sit at i+1 to i+4, so all of them must lie before the end.
            if (i + 4 >= s.size())
                return std::nullopt;
            bool ok = false;
            const char16_t code = char16_t(s.mid(i + 1, 4).toUInt(&ok, 16));
            const Escape* e = ok ? escapeOf(code) : nullptr;
            if (!e || e->letter)
                return std::nullopt;
            found = e;
            i += 4;
        } else {
            for (const Escape& e : kEscapes)
                if (e.letter == letter)
                    found = &e;
            if (!found)
                return std::nullopt;
        }
        out += QChar(found->character);
    }
    return out;
}

// For kinds text and mtext and a layer A this gives "zeltoedit-batch-listing 1", then
// "kinds=text,mtext" and "layer=A", separated by tabs. Kind names are joined unescaped, while
// layers are escaped.
QString headerLine(const Selection& selection) {
    QString line = QString::fromLatin1(kListingMagic) + u' ' + QString::number(kListingVersion);
    line += u'\t' + kKindsKey + selection.kinds.join(u',');
    for (const QString& layer : selection.layers)
        line += u'\t' + kLayerKey + escapeField(layer);
    return line;
}

// The digest goes between the two tabs and the escaped path after them, which is where
// parseListing splits a file line.
QString fileLine(const QString& path, const QByteArray& digest) {
    return kFileWord + u'\t' + QString::fromLatin1(digest) + u'\t' + escapeField(path);
}

// The handle is written as given; only the contents are escaped.
QString textLine(const QString& handle, const QString& contents) {
    return handle + u'\t' + escapeField(contents);
}

// The QString is kept beside the std::string so that a translated message reaches the caller
// intact.
ListingError::ListingError(qsizetype line, const QString& message)
    : std::runtime_error(message.toStdString()), line_(line), message_(message) {}

// The first line must be the header, so a listing that opens with a blank line fails the magic
// check. After the header, blank lines are skipped, and each text line belongs to the last file
// line before it.
Listing parseListing(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(u'\n');
    Listing listing;
    bool header = false;
    QSet<QString> paths;
    QSet<QString> handles;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QStringView line = lines[n];
        if (line.endsWith(u'\r'))
            line.chop(1);
        const qsizetype number = n + 1;
        if (!header) {
            // split always yields at least one field, so reading fields[0] is valid even for an
            // empty line.
            const QStringList fields = line.toString().split(u'\t');
            const QString magic = QString::fromLatin1(kListingMagic) + u' ';
            if (!fields[0].startsWith(magic))
                throw ListingError(number, Messages::tr("not a listing of zeltoedit-batch"));
            // The version must match exactly: "zeltoedit-batch-listing 2" is refused.
            if (fields[0].mid(magic.size()) != QString::number(kListingVersion))
                throw ListingError(number, Messages::tr("a listing of another version"));
            for (qsizetype f = 1; f < fields.size(); ++f) {
                if (fields[f].startsWith(kKindsKey)) {
                    // A repeated kinds field replaces the earlier one, while layer fields
                    // accumulate. Because empty parts are skipped, "kinds=" leaves no kinds, and
                    // then nothing is taken.
                    listing.selection.kinds = fields[f].mid(kKindsKey.size()).split(u',', Qt::SkipEmptyParts);
                    for (const QString& k : listing.selection.kinds)
                        if (!kindNamed(k))
                            throw ListingError(number, Messages::tr("an unknown kind of text in the header"));
                } else if (fields[f].startsWith(kLayerKey)) {
                    const auto layer = unescapeField(QStringView(fields[f]).mid(kLayerKey.size()));
                    if (!layer)
                        throw ListingError(number, Messages::tr("a bad escape"));
                    listing.selection.layers << *layer;
                } else {
                    throw ListingError(number, Messages::tr("an unknown field in the header"));
                }
            }
            header = true;
            continue;
        }
        if (line.trimmed().isEmpty())
            continue;
        // Raw tabs never occur inside an escaped field, so the first tab ends the handle or the
        // word "file".
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0)
            throw ListingError(number, Messages::tr("a line without a tab"));
        const QStringView first = line.left(tab);
        const QStringView rest = line.mid(tab + 1);
        if (first == kFileWord) {
            const qsizetype second = rest.indexOf(u'\t');
            // The digest is only read here. listedTargets later compares it with the digest of the
            // file's current bytes.
            const auto path = second < 0 ? std::nullopt : unescapeField(rest.mid(second + 1));
            if (!path || path->isEmpty())
                throw ListingError(number, Messages::tr("a file line without its digest and path"));
            if (paths.contains(*path))
                throw ListingError(number, Messages::tr("a file listed twice"));
            paths.insert(*path);
            // Handles are checked for duplicates within one file only; the same handle may appear
            // under two files.
            handles.clear();
            listing.files.push_back({*path, rest.left(second).toLatin1(), {}, number});
            continue;
        }
        if (listing.files.empty())
            throw ListingError(number, Messages::tr("a text line before any file line"));
        if (!isHandle(first))
            throw ListingError(number, Messages::tr("a line that starts with no handle"));
        // Handles are upper-cased, so "1a" and "1A" count as the same handle and match what
        // handle() gives.
        const QString handle = first.toString().toUpper();
        if (handles.contains(handle))
            throw ListingError(number, Messages::tr("a handle listed twice for one file"));
        handles.insert(handle);
        const auto contents = unescapeField(rest);
        if (!contents)
            throw ListingError(number, Messages::tr("a bad escape"));
        listing.files.back().texts.push_back({handle, *contents});
    }
    if (!header)
        throw ListingError(0, Messages::tr("the listing is empty"));
    return listing;
}

// SHA-256 is computed in one call. The 32 bytes are wrapped without a copy, and toHex builds a new
// array before md goes out of scope.
QByteArray digestOf(QByteArrayView bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), size_t(bytes.size()), md, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return QByteArrayLiteral("sha256:") +
           QByteArray::fromRawData(reinterpret_cast<const char*>(md), int(size)).toHex();
}

} // namespace batch
