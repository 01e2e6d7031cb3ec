// The visible text of an MTEXT's contents, and the contents that an edited visible text gives.
#include "cad/MText.h"

#include <algorithm>
#include <vector>

namespace cad {

namespace {

constexpr char16_t kParagraph = 0x2029;

// A run of the contents: one visible character, or one code that shows nothing. A brace, the start of a
// stacked fraction and an under-, over- or strike-through line turned on name the code that ends them
// (and that one names them back).
struct Token {
    qsizetype start = 0;
    qsizetype end = 0;
    bool visible = false;
    QChar shown;
    qsizetype partner = -1;
    bool stack = false; // the start of a stacked fraction
};

bool isHex(QStringView s) {
    for (QChar c : s)
        if (!c.isDigit() && !(c >= u'A' && c <= u'F') && !(c >= u'a' && c <= u'f'))
            return false;
    return true;
}

// The length of a backslash code at i (s.at(i) is the backslash, s.at(i + 1) exists) that shows nothing, or 0
// when the backslash shows a character.
qsizetype hiddenCodeLength(const QString& s, qsizetype i) {
    const qsizetype n = s.size();
    switch (s.at(i + 1).unicode()) {
    case 'A':
    case 'C':
    case 'c':
    case 'F':
    case 'f':
    case 'H':
    case 'Q':
    case 'T':
    case 'W':
    case 'p': {
        const qsizetype semicolon = s.indexOf(u';', i + 2);
        return (semicolon < 0 ? n : semicolon + 1) - i;
    }
    case 'N':
    case 'X':
    case '~':
        return 2;
    case 'U':
        return i + 7 <= n && s.at(i + 2) == u'+' && isHex(QStringView(s).mid(i + 3, 4)) ? 7 : 0;
    case 'M':
        return i + 8 <= n && s.at(i + 2) == u'+' && isHex(QStringView(s).mid(i + 3, 5)) ? 8 : 0;
    default:
        return 0;
    }
}

bool isPercentCode(const QString& s, qsizetype i) {
    if (s.at(i) != u'%' || i + 2 >= s.size() || s.at(i + 1) != u'%')
        return false;
    const QChar k = s.at(i + 2).toLower();
    return k == u'c' || k == u'd' || k == u'p';
}

// The line codes that are turned on and off: \L \l, \O \o, \K \k.
int lineCode(QChar c) {
    switch (c.toLower().unicode()) {
    case 'l':
        return 0;
    case 'o':
        return 1;
    case 'k':
        return 2;
    default:
        return -1;
    }
}

// What a code that shows nothing does to the groups around it.
enum class CodeKind { Plain, OpenBrace, CloseBrace, StackStart, StackEnd, LineOn, LineOff };

// Walks the contents once, in order: visitor.shown(from, to, c) for each visible character and
// visitor.code(from, to, kind, line) for each code (line: 0 \L, 1 \O, 2 \K for the line codes).
template <class Visitor> void scan(const QString& s, Visitor& visitor) {
    bool inStack = false; // inside a stacked fraction, which ";" ends
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = s.at(i);
        if (c == u'{') {
            visitor.code(i, i + 1, CodeKind::OpenBrace, -1);
            ++i;
        } else if (c == u'}') {
            visitor.code(i, i + 1, CodeKind::CloseBrace, -1);
            ++i;
        } else if (inStack && c == u';') {
            visitor.code(i, i + 1, CodeKind::StackEnd, -1);
            inStack = false;
            ++i;
        } else if (inStack && (c == u'^' || c == u'#')) {
            visitor.shown(i, i + 1, QChar(u'/'));
            ++i;
        } else if (c == u'\\' && i + 1 < n) {
            const QChar k = s.at(i + 1);
            if (k == u'P') {
                visitor.shown(i, i + 2, QChar(kParagraph));
                i += 2;
            } else if (k == u'S' && !inStack) {
                visitor.code(i, i + 2, CodeKind::StackStart, -1);
                inStack = true;
                i += 2;
            } else if (const int line = lineCode(k); line >= 0) {
                visitor.code(i, i + 2, k.isUpper() ? CodeKind::LineOn : CodeKind::LineOff, line);
                i += 2;
            } else if (const qsizetype len = hiddenCodeLength(s, i)) {
                visitor.code(i, i + len, CodeKind::Plain, -1);
                i += len;
            } else {
                visitor.shown(i, i + 2, k);
                i += 2;
            }
        } else if (isPercentCode(s, i)) {
            visitor.code(i, i + 3, CodeKind::Plain, -1);
            i += 3;
        } else {
            visitor.shown(i, i + 1, c);
            ++i;
        }
    }
}

// The runs of the contents, each code that opens a group paired with the one that closes it.
class Tokenizer {
public:
    explicit Tokenizer(qsizetype size) { out.reserve(size_t(size)); }

    void shown(qsizetype from, qsizetype to, QChar c) { out.push_back(Token{from, to, true, c, -1}); }
    void code(qsizetype from, qsizetype to, CodeKind kind, int line) {
        const qsizetype t = qsizetype(out.size());
        out.push_back(Token{from, to, false, {}, -1});
        switch (kind) {
        case CodeKind::OpenBrace:
            braces.push_back(t);
            break;
        case CodeKind::CloseBrace:
            if (!braces.empty()) {
                pair(braces.back(), t);
                braces.pop_back();
            }
            break;
        case CodeKind::StackStart:
            stack = t;
            out.back().stack = true;
            break;
        case CodeKind::StackEnd:
            pair(stack, t);
            break;
        case CodeKind::LineOn:
            linesOn[line].push_back(t);
            break;
        case CodeKind::LineOff:
            if (!linesOn[line].empty()) {
                pair(linesOn[line].back(), t);
                linesOn[line].pop_back();
            }
            break;
        case CodeKind::Plain:
            break;
        }
    }
    std::vector<Token> out;

private:
    void pair(qsizetype opener, qsizetype closer) {
        out[size_t(opener)].partner = closer;
        out[size_t(closer)].partner = opener;
    }
    std::vector<qsizetype> braces;
    std::vector<qsizetype> linesOn[3]; // open \L, \O, \K codes
    qsizetype stack = -1;              // the open stacked fraction's start code
};

std::vector<Token> tokenize(const QString& s) {
    Tokenizer t(s.size());
    scan(s, t);
    return std::move(t.out);
}

// The visible characters alone, without the runs: what the editor shows of the contents.
struct VisibleText {
    QString out;
    void shown(qsizetype, qsizetype, QChar c) { out += c; }
    void code(qsizetype, qsizetype, CodeKind, int) {}
};

// New text as contents: backslashes and braces escaped, paragraph breaks as \P.
QString escaped(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'\\' || c == u'{' || c == u'}')
            out += QLatin1Char('\\');
        if (c == QChar(kParagraph))
            out += QStringLiteral("\\P");
        else
            out += c;
    }
    return out;
}

} // namespace

QString mtextVisibleText(const QString& contents) {
    VisibleText visible;
    visible.out.reserve(contents.size());
    scan(contents, visible);
    return visible.out;
}

QString mtextWithVisibleText(const QString& contents, const QString& visible) {
    const std::vector<Token> tokens = tokenize(contents);
    std::vector<qsizetype> shownAt; // token index of each visible character
    QString old;
    for (qsizetype k = 0; k < qsizetype(tokens.size()); ++k)
        if (tokens[size_t(k)].visible) {
            shownAt.push_back(k);
            old += tokens[size_t(k)].shown;
        }
    if (old == visible)
        return contents;
    const qsizetype common = std::min(old.size(), visible.size());
    qsizetype prefix = 0;
    while (prefix < common && old.at(prefix) == visible.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < common - prefix &&
           old.at(old.size() - 1 - suffix) == visible.at(visible.size() - 1 - suffix))
        ++suffix;
    const qsizetype spanEnd = old.size() - suffix; // the changed span of the old text: [prefix, spanEnd)
    const QString inserted = escaped(QStringView(visible).mid(prefix, visible.size() - prefix - suffix));

    if (spanEnd == prefix) {
        // Nothing of the old text goes: the new text follows the character before it, or precedes the
        // first one (after the codes that open the text).
        qsizetype cut = contents.size();
        if (prefix > 0)
            cut = tokens[size_t(shownAt[size_t(prefix - 1)])].end;
        else if (!shownAt.empty())
            cut = tokens[size_t(shownAt.front())].start;
        return contents.left(cut) + inserted + contents.mid(cut);
    }
    qsizetype first = shownAt[size_t(prefix)];
    qsizetype last = shownAt[size_t(spanEnd - 1)];
    // A stacked fraction replaced whole by something that is no fraction goes whole, its start and end
    // codes too.
    for (qsizetype k = 0, seen = 0; k < qsizetype(tokens.size()); seen += tokens[size_t(k)].visible, ++k) {
        const Token& t = tokens[size_t(k)];
        if (!t.stack || t.partner < 0)
            continue;
        qsizetype inside = 0;
        for (qsizetype j = k + 1; j < t.partner; ++j)
            inside += tokens[size_t(j)].visible;
        if (inside > 0 && seen >= prefix && seen + inside <= spanEnd &&
            !inserted.contains(QLatin1Char('/'))) {
            first = std::min(first, k);
            last = std::max(last, t.partner);
        }
    }
    QString kept; // halves of pairs inside the span whose partner stays
    for (qsizetype k = first + 1; k < last; ++k) {
        const Token& t = tokens[size_t(k)];
        if (!t.visible && t.partner >= 0 && (t.partner < first || t.partner > last))
            kept += QStringView(contents).mid(t.start, t.end - t.start);
    }
    return contents.left(tokens[size_t(first)].start) + inserted + kept +
           contents.mid(tokens[size_t(last)].end);
}

} // namespace cad
