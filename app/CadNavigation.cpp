// Between the editor's lines and the drawing: the CAD highlights the texts of the caret's lines, and a
// double click on a text in the CAD brings the caret to its line.
#include "app/HighlightLink.h"
#include "app/IJcad23_ZeltoUnit.h"

#include "transform/MessageSink.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// How long, in milliseconds, the status bar tells which line the text picked in the CAD belongs
// to.
constexpr int kActivatedMessageMs = 5000;

} // namespace

TZeltoMainForm::~TZeltoMainForm() {
    // The activation callback captures this window, so the watch is replaced by an empty one
    // before the window goes away.
    if (cadConnector)
        cadConnector->WatchActivations({});
}

void TZeltoMainForm::setUpCadNavigation() {
    // The link asks highlightWish each time the caret has rested; a null connector is handed to it
    // as it is.
    highlightLink = std::make_unique<cad::HighlightLink>(cadConnector, [this] { return highlightWish(); });
    QSettings ini(iniFilePath(), QSettings::IniFormat);
    // A missing key counts as on, so highlighting starts enabled.
    const bool on = ini.value(kIniSection + QLatin1Char('/') + kIniCadHighlight, true).toBool();
    N30->setChecked(on);
    highlightLink->setEnabled(on);
    // Caret moves, selection changes and edits all restart the link's rest timer, so a wish is
    // taken only once they stop.
    const auto moved = [this] { highlightLink->moved(); };
    connect(Memo1, &QPlainTextEdit::cursorPositionChanged, this, moved);
    connect(Memo1, &QPlainTextEdit::selectionChanged, this, moved);
    connect(Memo1->document(), &QTextDocument::contentsChanged, this, moved);
    if (cadConnector)
        cadConnector->WatchActivations([this](const QString& drawing, const QString& handle) {
            // Runs under xform::guarded so that a failure in it does not escape into the
            // connector's callback.
            xform::guarded([&] { objectActivated(drawing, handle); });
        });
}

void TZeltoMainForm::N30Click() {
    xform::guarded([this] {
        const bool on = N30->isChecked();
        highlightLink->setEnabled(on);
        QSettings ini(iniFilePath(), QSettings::IniFormat);
        ini.setAtomicSyncRequired(false);
        ini.setValue(kIniSection + QLatin1Char('/') + kIniCadHighlight, on);
    });
}

std::optional<cad::HighlightWish> TZeltoMainForm::highlightWish() const {
    // While busy there is no wish: the link asks again after another rest instead of highlighting
    // during a pick or a long command.
    if (busy())
        return std::nullopt;
    cad::HighlightWish wish;
    wish.drawing = textRecs.source.identity;
    const QTextDocument* doc = Memo1->document();
    // An empty editor or no records still names the drawing, with no handles, so the highlight
    // there is cleared.
    if (doc->isEmpty() || textRecs.empty())
        return wish;
    const QTextCursor c = Memo1->textCursor();
    const int first = doc->findBlock(c.selectionStart()).blockNumber();
    const QTextBlock lastBlock = doc->findBlock(c.selectionEnd());
    int last = lastBlock.blockNumber();
    // A selection that ends at the start of a line does not take that line.
    if (c.selectionEnd() > c.selectionStart() && c.selectionEnd() == lastBlock.position())
        --last;
    last = std::min(last, int(textRecs.size()) - 1);
    for (int i = first; i <= last; ++i) {
        // Records without a handle are skipped.
        if (!textRecs[size_t(i)].sHnd.isEmpty())
            wish.handles << textRecs[size_t(i)].sHnd;
    }
    return wish;
}

void TZeltoMainForm::objectActivated(const QString& drawing, const QString& handle) {
    // Only activations in the drawing the records came from move the caret; records with no
    // drawing identity take none.
    if (busy() || textRecs.source.identity.isEmpty() || drawing != textRecs.source.identity)
        return;
    QTextDocument* doc = Memo1->document();
    for (size_t i = 0; i < textRecs.size(); ++i) {
        // Handles compare case-insensitively; the first matching record wins and the search ends
        // there.
        if (textRecs[i].sHnd.compare(handle, Qt::CaseInsensitive) != 0)
            continue;
        const QTextBlock line = doc->findBlockByNumber(int(i));
        // A record whose index has no editor line leaves the caret where it is.
        if (!line.isValid() || doc->isEmpty())
            return;
        QTextCursor c(doc);
        c.setPosition(line.position());
        Memo1->setTextCursor(c);
        Memo1->ensureCursorVisible();
        // The line number shown is one-based.
        StatusBar1->showMessage(QStringLiteral("CAD で選んだ文字は %1 行目です").arg(i + 1),
                                kActivatedMessageMs);
        return;
    }
}
