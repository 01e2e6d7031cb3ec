// The lines of an MTEXT: its inline codes read, its paragraphs wrapped and placed by its attachment.
#include "cadhost/MTextLayout.h"

#include <QFontMetricsF>

#include <cmath>
#include <vector>

namespace cadhost {

namespace {

struct RunState {
    double height = 1;
    double widthFactor = 1;
    double oblique = 0;
    std::optional<SceneColor> color;
    bool byBlock = false;
    bool byLayer = false;
    bool operator==(const RunState& o) const {
        return height == o.height && widthFactor == o.widthFactor && oblique == o.oblique &&
               color == o.color && byBlock == o.byBlock && byLayer == o.byLayer;
    }
};

struct Piece {
    QString text;
    RunState state;
};

// Reads an MTEXT's contents into paragraphs of pieces, the inline codes applied: braces keep the state
// of a group, caret codes are control characters, backslash codes set the state or stand for a sign.
class Parser {
public:
    Parser(const QString& s, const RunState& initial) : s(s), state(initial) {}

    std::vector<std::vector<Piece>> paragraphs() && {
        while (i < s.size()) {
            const QChar c = s[i];
            if (c == u'{')
                openGroup();
            else if (c == u'}')
                closeGroup();
            else if (c == u'^' && i + 1 < s.size())
                caretCode();
            else if (c == u'\\' && i + 1 < s.size())
                backslashCode();
            else {
                pending += c;
                ++i;
            }
        }
        flush();
        return std::move(out);
    }

private:
    // The text read since the state last changed becomes a piece.
    void flush() {
        if (!pending.isEmpty())
            out.back().push_back(Piece{displayedText(pending), state});
        pending.clear();
    }
    void newParagraph() {
        flush();
        out.emplace_back();
    }
    // A code's argument: up to the terminating ';' (or the end).
    QString argument() {
        const qsizetype end = s.indexOf(u';', i);
        const QString arg = s.mid(i, end < 0 ? -1 : end - i);
        i = end < 0 ? s.size() : end + 1;
        return arg;
    }
    // A height or width factor: a value, or a multiple of the current one ("2x"); the current one
    // stays for anything not above zero.
    static double relative(const QString& arg, double current) {
        QString a = arg.trimmed();
        const bool rel = a.endsWith(u'x') || a.endsWith(u'X');
        if (rel)
            a.chop(1);
        bool ok = false;
        const double v = a.toDouble(&ok);
        if (!ok || !(v > 0))
            return current;
        return rel ? current * v : v;
    }

    void openGroup() {
        flush();
        stack.push_back(state);
        ++i;
    }
    void closeGroup() {
        flush();
        if (!stack.empty()) {
            state = stack.back();
            stack.pop_back();
        }
        ++i;
    }
    // ^J and ^M break the paragraph, ^I is a tab (a blank), "^ " a caret; any other stands for itself.
    void caretCode() {
        const QChar k = s[i + 1];
        i += 2;
        if (k == u'J' || k == u'M')
            newParagraph();
        else if (k == u'I')
            pending += u' ';
        else
            pending += k == u' ' ? QChar(u'^') : k;
    }
    void backslashCode() {
        const QChar code = s[i + 1];
        i += 2;
        switch (code.unicode()) {
        case 'P':
        case 'N':
            newParagraph();
            break;
        case '~':
            pending += QChar(0x00A0);
            break;
        case '\\':
        case '{':
        case '}':
            pending += code;
            break;
        case 'C':
            flush();
            setIndexColor(argument().trimmed().toInt());
            break;
        case 'c':
            flush();
            setTrueColor(argument().trimmed().toLongLong() & 0xFFFFFF);
            break;
        case 'H':
            flush();
            state.height = relative(argument(), state.height);
            break;
        case 'W':
            flush();
            state.widthFactor = relative(argument(), state.widthFactor);
            break;
        case 'Q':
            flush();
            state.oblique = argument().trimmed().toDouble();
            break;
        case 'S':
            stacked();
            break;
        case 'T':
        case 'A':
        case 'F':
        case 'f':
        case 'p':
            // Tracking, alignment, font and paragraph settings: read and not shown.
            argument();
            break;
        case 'L':
        case 'l':
        case 'O':
        case 'o':
        case 'K':
        case 'k':
        case 'X':
            // Under-, over- and strike-through lines, and the column break: not shown.
            break;
        default:
            pending += code;
            break;
        }
    }
    // \C: an index colour; 0 is by block, 256 by layer.
    void setIndexColor(int aci) {
        state.byBlock = aci == 0;
        state.byLayer = aci == 256;
        state.color = aci >= 1 && aci <= 255 ? std::optional<SceneColor>(indexColor(aci)) : std::nullopt;
    }
    // \c: a true colour, written as blue-green-red.
    void setTrueColor(qint64 bgr) {
        state.byBlock = state.byLayer = false;
        state.color = 0xFF000000u | QRgb(((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF));
    }
    // \S: stacked, shown on one line as upper/lower.
    void stacked() {
        QString arg = argument();
        for (QChar& ch : arg)
            if (ch == u'^' || ch == u'#')
                ch = u'/';
        pending += arg;
    }

    const QString& s;
    qsizetype i = 0;
    RunState state;
    std::vector<RunState> stack;
    QString pending;
    std::vector<std::vector<Piece>> out = std::vector<std::vector<Piece>>(1);
};

std::vector<std::vector<Piece>> parse(const QString& s, const RunState& initial) {
    return Parser(s, initial).paragraphs();
}

struct Placed {
    Piece piece;
    double x = 0;
    double width = 0;
};

struct Line {
    std::vector<Placed> pieces;
    double width = 0;
    double height = 0; // the tallest piece
};

// The width of a text in drawing units, at a piece's height and width factor.
class Measure {
public:
    explicit Measure(const QFont& font) : font(font) {
        const QFontMetricsF& metrics = fontMetrics(font);
        cap = metrics.capHeight() > 0 ? metrics.capHeight() : metrics.ascent() * 0.7;
    }
    double operator()(const QString& text, const RunState& st) const {
        return textWidth(text, font) * st.height / cap * st.widthFactor;
    }

private:
    const QFont& font;
    double cap;
};

// The paragraphs broken into lines: words with their following blank go onto a line until the next
// would pass wrapAt (0: no wrapping); neighbours of one state join into one piece.
std::vector<Line> wrapLines(const std::vector<std::vector<Piece>>& paragraphs, double initialHeight,
                            double wrapAt, const Measure& widthOf) {
    std::vector<Line> lines;
    for (const std::vector<Piece>& paragraph : paragraphs) {
        lines.emplace_back();
        lines.back().height = initialHeight;
        bool first = true;
        for (const Piece& piece : paragraph) {
            qsizetype from = 0;
            while (from < piece.text.size()) {
                qsizetype to = piece.text.indexOf(u' ', from);
                to = to < 0 ? piece.text.size() : to + 1;
                const QString word = piece.text.mid(from, to - from);
                from = to;
                const double w = widthOf(word, piece.state);
                Line* line = &lines.back();
                if (wrapAt > 0 && !line->pieces.empty() &&
                    line->width + widthOf(word.trimmed(), piece.state) > wrapAt) {
                    lines.emplace_back();
                    line = &lines.back();
                    line->height = 0;
                }
                if (first || line->pieces.empty())
                    line->height = piece.state.height;
                first = false;
                line->height = std::max(line->height, piece.state.height);
                if (!line->pieces.empty() && line->pieces.back().piece.state == piece.state) {
                    line->pieces.back().piece.text += word;
                    line->pieces.back().width += w;
                } else {
                    line->pieces.push_back(Placed{Piece{word, piece.state}, line->width, w});
                }
                line->width += w;
            }
        }
    }
    return lines;
}

// Trailing blanks do not count towards a line's width when it is centred or right-aligned.
void dropTrailingBlanks(std::vector<Line>& lines, const Measure& widthOf) {
    for (Line& line : lines)
        if (!line.pieces.empty()) {
            Placed& last = line.pieces.back();
            const QString trimmed = last.piece.text;
            qsizetype end = trimmed.size();
            while (end > 0 && trimmed[end - 1] == u' ')
                --end;
            const double cut = last.width - widthOf(trimmed.left(end), last.piece.state);
            line.width -= cut;
        }
}

// The lines placed by the attachment point (71) and the line spacing factor (44) as runs; blank
// pieces are left out.
std::vector<MTextRun> placeLines(const std::vector<Line>& lines, const dxf::Entity& e, const QFont& font) {
    const double factor = e.real(44, 1.0) > 0 ? e.real(44, 1.0) : 1.0;
    std::vector<double> baselines(lines.size());
    baselines[0] = -lines[0].height;
    // Lines are 5/3 of their height apart at a spacing factor of 1.
    for (size_t i = 1; i < lines.size(); ++i)
        baselines[i] = baselines[i - 1] - factor * 5.0 / 3.0 * lines[i].height;
    const double total = -baselines.back();
    const int attachment = int(std::clamp<qint64>(e.integer(71, 1), 1, 9));
    const int column = (attachment - 1) % 3, row = (attachment - 1) / 3;
    const double shiftY = row == 0 ? 0 : row == 1 ? total / 2 : total;

    std::vector<MTextRun> out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const double startX = column == 0 ? 0 : column == 1 ? -line.width / 2 : -line.width;
        for (const Placed& p : line.pieces) {
            QString text = p.piece.text;
            while (text.endsWith(u' '))
                text.chop(1);
            if (text.trimmed().isEmpty())
                continue;
            TextLayout t;
            t.contents = text;
            t.height = p.piece.state.height;
            t.widthFactor = p.piece.state.widthFactor;
            t.oblique = p.piece.state.oblique;
            t.insertion = QPointF(startX + p.x, baselines[i] + shiftY);
            MTextRun run;
            // The pieces are already free of %% codes; lay them out as they are.
            run.text = layoutText(t, font);
            run.text.text = text;
            run.color = p.piece.state.color;
            run.byBlock = p.piece.state.byBlock;
            run.byLayer = p.piece.state.byLayer;
            out.push_back(run);
        }
    }
    return out;
}

} // namespace

QString plainMText(const QString& contents) {
    QStringList lines;
    for (const auto& paragraph : parse(contents, RunState{})) {
        QString line;
        for (const Piece& p : paragraph)
            line += p.text;
        lines << line;
    }
    return lines.join(u'\n');
}

std::vector<MTextRun> layoutMText(const dxf::Entity& e, const TextStyle& style, const QFont& font) {
    RunState initial;
    // Without a height of its own, the style's, or 2.5 units.
    initial.height = e.real(40, style.height > 0 ? style.height : 2.5);
    if (!(initial.height > 0))
        initial.height = 2.5;
    initial.widthFactor = style.widthFactor > 0 ? style.widthFactor : 1;
    initial.oblique = style.oblique;
    const Measure widthOf(font);
    std::vector<Line> lines =
        wrapLines(parse(e.textContents(), initial), initial.height, e.real(41, 0), widthOf);
    if (lines.empty())
        return {};
    dropTrailingBlanks(lines, widthOf);
    return placeLines(lines, e, font);
}

} // namespace cadhost
