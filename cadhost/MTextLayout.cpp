// The lines of an MTEXT: its inline codes read, its paragraphs wrapped and placed by its attachment.
#include "cadhost/EntityShapes.h"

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

// The contents: group 3 chunks, then group 1.
QString contentsOf(const dxf::Entity& e) {
    QString head, tail;
    const int n = e.tagCount();
    for (int i = 1; i < n; ++i) {
        if (e.codeAt(i) == 3)
            head += e.stringAt(i);
        else if (e.codeAt(i) == 1)
            tail = e.stringAt(i);
    }
    return head + tail;
}

// Paragraphs of pieces, the inline codes applied.
std::vector<std::vector<Piece>> parse(const QString& s, const RunState& initial) {
    std::vector<std::vector<Piece>> paragraphs(1);
    std::vector<RunState> stack;
    RunState state = initial;
    QString pending;
    auto flush = [&] {
        if (!pending.isEmpty())
            paragraphs.back().push_back(Piece{displayedText(pending), state});
        pending.clear();
    };
    auto argument = [&](qsizetype& i) {
        // Up to the terminating ';' (or the end).
        const qsizetype end = s.indexOf(u';', i);
        const QString arg = s.mid(i, end < 0 ? -1 : end - i);
        i = end < 0 ? s.size() : end + 1;
        return arg;
    };
    auto relative = [](const QString& arg, double current) {
        QString a = arg.trimmed();
        const bool rel = a.endsWith(u'x') || a.endsWith(u'X');
        if (rel)
            a.chop(1);
        bool ok = false;
        const double v = a.toDouble(&ok);
        if (!ok || !(v > 0))
            return current;
        return rel ? current * v : v;
    };
    for (qsizetype i = 0; i < s.size();) {
        const QChar c = s[i];
        if (c == u'{') {
            flush();
            stack.push_back(state);
            ++i;
            continue;
        }
        if (c == u'}') {
            flush();
            if (!stack.empty()) {
                state = stack.back();
                stack.pop_back();
            }
            ++i;
            continue;
        }
        if (c == u'^' && i + 1 < s.size()) {
            const QChar k = s[i + 1];
            i += 2;
            if (k == u'J' || k == u'M') {
                flush();
                paragraphs.emplace_back();
            } else if (k == u'I') {
                pending += u' ';
            } else {
                pending += k == u' ' ? QChar(u'^') : k;
            }
            continue;
        }
        if (c != u'\\' || i + 1 >= s.size()) {
            pending += c;
            ++i;
            continue;
        }
        const QChar code = s[i + 1];
        i += 2;
        switch (code.unicode()) {
        case 'P':
        case 'N':
            flush();
            paragraphs.emplace_back();
            break;
        case '~':
            pending += QChar(0x00A0);
            break;
        case '\\':
        case '{':
        case '}':
            pending += code;
            break;
        case 'C': {
            flush();
            const int aci = argument(i).trimmed().toInt();
            state.byBlock = aci == 0;
            state.byLayer = aci == 256;
            state.color = aci >= 1 && aci <= 255 ? std::optional<SceneColor>(indexColor(aci)) : std::nullopt;
            break;
        }
        case 'c': {
            flush();
            const qint64 bgr = argument(i).trimmed().toLongLong() & 0xFFFFFF;
            state.byBlock = state.byLayer = false;
            state.color = 0xFF000000u | QRgb(((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF));
            break;
        }
        case 'H':
            flush();
            state.height = relative(argument(i), state.height);
            break;
        case 'W':
            flush();
            state.widthFactor = relative(argument(i), state.widthFactor);
            break;
        case 'Q':
            flush();
            state.oblique = argument(i).trimmed().toDouble();
            break;
        case 'S': {
            // Stacked: shown on one line as upper/lower.
            QString arg = argument(i);
            for (QChar& ch : arg)
                if (ch == u'^' || ch == u'#')
                    ch = u'/';
            pending += arg;
            break;
        }
        case 'T':
        case 'A':
        case 'F':
        case 'f':
        case 'p':
            argument(i);
            break;
        case 'L':
        case 'l':
        case 'O':
        case 'o':
        case 'K':
        case 'k':
        case 'X':
            break;
        default:
            pending += code;
            break;
        }
    }
    flush();
    return paragraphs;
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
    initial.height = e.real(40, style.height > 0 ? style.height : 2.5);
    if (!(initial.height > 0))
        initial.height = 2.5;
    initial.widthFactor = style.widthFactor > 0 ? style.widthFactor : 1;
    initial.oblique = style.oblique;
    const QFontMetricsF& metrics = fontMetrics(font);
    const double cap = metrics.capHeight() > 0 ? metrics.capHeight() : metrics.ascent() * 0.7;
    auto widthOf = [&](const QString& text, const RunState& st) {
        return textWidth(text, font) * st.height / cap * st.widthFactor;
    };
    const double wrapAt = e.real(41, 0);

    std::vector<Line> lines;
    for (const std::vector<Piece>& paragraph : parse(contentsOf(e), initial)) {
        lines.emplace_back();
        lines.back().height = initial.height;
        bool first = true;
        for (const Piece& piece : paragraph) {
            // Words with their following blank, so that a line breaks between words.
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
    if (lines.empty())
        return {};
    // Trailing blanks do not count towards a line's width when it is centred or right-aligned.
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
    const double factor = e.real(44, 1.0) > 0 ? e.real(44, 1.0) : 1.0;
    std::vector<double> baselines(lines.size());
    baselines[0] = -lines[0].height;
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

} // namespace cadhost
