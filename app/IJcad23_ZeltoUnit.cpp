// The main window: controls, shell handlers, housekeeping timer, undo and the long-operation protocol.
#include "app/IJcad23_ZeltoUnit.h"

#include "transform/DialogParts.h"
#include "transform/MessageSink.h"
#include "transform/TextLines.h"
#include "transform/ZeltoKasanUnit.h"
#include "transform/ZeltoRenbanUnit.h"
#include "transform/ZeltoTikanUnit.h"
#include "transform/ZeltoUnit.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QWindow>

#include <algorithm>
#include <utility>

// The records of the drawing's texts; record i belongs to editor line i (block i), which the
// highlight, the activation and the shading of new lines rely on.
cad::TextRecs textRecs;

namespace {

// The window's size at design; the anchored buttons keep the distance they have from its right
// edge at this width.
constexpr int kDesignWidth = 317;
constexpr int kDesignHeight = 240;
// The editor panel fills the height between this top and the status bar's height at the bottom.
constexpr int kPanelTop = 79;
constexpr int kStatusHeight = 19;
constexpr int kGutterWidth = 40;
// The gutter starts with the numbers 1 to 99 and grows later to the editor's line count plus
// kGutterSpare.
constexpr int kGutterStartLines = 99;
constexpr int kGutterSpare = 10;
// pumpMessages processes events at most once per this many milliseconds.
constexpr qint64 kPumpIntervalMs = 10;
const QColor kSilver{0xC0, 0xC0, 0xC0};

// 1: acquisitions also pick multi-line texts and block attributes.
const QString kIniMTextAndAttributes = QStringLiteral("MTextAndAttributes");

// The INI path set by setIniFilePathOverride; empty means none, and iniFilePath then falls back to
// the environment and iniFileFor.
QString& iniOverride() {
    static QString path;
    return path;
}

// The memo's line list length: a break at the very end starts no further line, empty text has none.
int lineListCount(const QTextDocument* doc) {
    const int blocks = doc->blockCount();
    // Examples: empty text has one block of length 1, giving 0; "a\nb" gives 2; "a\nb\n" has three
    // blocks, the last of length 1, giving 2.
    return doc->lastBlock().length() <= 1 ? blocks - 1 : blocks;
}

QToolButton* speedButton(QWidget* parent, const QString& caption, const QRect& geometry, bool enabled) {
    auto* b = new QToolButton(parent);
    b->setText(caption);
    b->setAutoRaise(true);
    // Buttons take no focus, so clicking one leaves the caret and the selection in the editor.
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setGeometry(geometry);
    b->setEnabled(enabled);
    return b;
}

QLabel* label(QWidget* parent, const QString& caption, QPoint at) {
    auto* l = new QLabel(caption, parent);
    l->move(at);
    l->adjustSize();
    return l;
}

QLineEdit* stepEdit(QWidget* parent, const QRect& geometry) {
    auto* e = new QLineEdit(parent);
    e->setGeometry(geometry);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The step is a number: the Japanese input method stays off while the field has the focus.
    e->setAttribute(Qt::WA_InputMethodEnabled, false);
    e->setInputMethodHints(Qt::ImhPreferLatin | Qt::ImhNoPredictiveText);
    // The field takes the focus only by a click.
    e->setFocusPolicy(Qt::ClickFocus);
    return e;
}

// The editor control. Every line break that reaches it, by key, paste, drop or input method, is its
// ordinary one, so that each line the user sees is one line of the line list (and one text record).
class MemoEdit final : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        const Qt::KeyboardModifiers keypad = e->modifiers() & Qt::KeypadModifier;
        // Ctrl+Enter never gets here: the main window's key handler takes it. Shift+Enter and the other
        // modified Enters would put a line separator inside the line.
        if (enter && e->modifiers() != keypad) {
            // The Enter goes on with only the keypad modifier kept and "\r" as its text, the same
            // as an unmodified Enter.
            QKeyEvent plain(e->type(), e->key(), keypad, QStringLiteral("\r"), e->isAutoRepeat(), e->count());
            QPlainTextEdit::keyPressEvent(&plain);
            e->setAccepted(plain.isAccepted());
            return;
        }
        // Typed text holding other break characters is passed on with xform::withPlainBreaks
        // applied; text that comes out unchanged goes through as the original event.
        const QString text = xform::withPlainBreaks(e->text());
        if (!enter && text != e->text()) {
            QKeyEvent plain(e->type(), e->key(), e->modifiers(), text, e->isAutoRepeat(), e->count());
            QPlainTextEdit::keyPressEvent(&plain);
            e->setAccepted(plain.isAccepted());
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }

    void insertFromMimeData(const QMimeData* source) override {
        // Data with no text goes to the base class unchanged; with text, only the text, its breaks
        // made plain, is inserted, so any rich form of it is dropped.
        if (!source->hasText()) {
            QPlainTextEdit::insertFromMimeData(source);
            return;
        }
        QMimeData plain;
        plain.setText(xform::withPlainBreaks(source->text()));
        QPlainTextEdit::insertFromMimeData(&plain);
    }

    void inputMethodEvent(QInputMethodEvent* e) override {
        const QString commit = xform::withPlainBreaks(e->commitString());
        // An unchanged commit goes to the base class as it came.
        if (commit == e->commitString()) {
            QPlainTextEdit::inputMethodEvent(e);
            return;
        }
        // The new event keeps the preedit and its attributes and carries the converted commit with
        // the same replacement range; the original's accepted state follows the copy.
        QInputMethodEvent plain(e->preeditString(), e->attributes());
        plain.setCommitString(commit, e->replacementStart(), e->replacementLength());
        QPlainTextEdit::inputMethodEvent(&plain);
        e->setAccepted(plain.isAccepted());
    }
};

// Sets a widget's background (Base) and text colours through its palette.
void setColours(QWidget* w, const QColor& base, const QColor& text) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::Text, text);
    w->setPalette(p);
}

} // namespace

// The connector may be null; runCadCommand and the destructor check it before use.
TZeltoMainForm::TZeltoMainForm(std::shared_ptr<cad::Connector> connector, QWidget* parent)
    : QWidget(parent), cadConnector(std::move(connector)) {
    setObjectName(QStringLiteral("TZeltoMainForm"));
    // Title bar, system menu, minimise and close, with no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("IJcad23_ZeltoEdit ('23.2.11)"));
    setFont(xform::uiFont(12));
    // The window's background takes the palette's button colour.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);
    resize(kDesignWidth, kDesignHeight);

    SpeedButton1 = speedButton(this, QStringLiteral("取得"), {6, 2, 49, 22}, true);
    SpeedButton2 = speedButton(this, QStringLiteral("更新(Ctrl+Enter)"), {56, 2, 105, 22}, false);
    SpeedButton6 = speedButton(this, QStringLiteral("整列"), {161, 2, 44, 22}, false);
    Label3 = label(this, QStringLiteral("dX :"), {213, 5});
    Label4 = label(this, QStringLiteral("dY :"), {213, 25});
    Edit1 = stepEdit(this, {240, 2, 71, 22});
    Edit2 = stepEdit(this, {240, 23, 71, 22});
    Label1 = label(this, QStringLiteral("Label1"), {9, 32});
    Label2 = label(this, QStringLiteral("Label2"), {104, 32});
    Label2->resize(200, Label2->height()); // room for the progress texts of the CAD commands
    SpeedButton3 = speedButton(this, QStringLiteral("すべて選択"), {131, 51, 74, 22}, true);
    SpeedButton5 = speedButton(this, QStringLiteral("中止"), {208, 51, 52, 22}, false);
    SpeedButton4 = speedButton(this, QStringLiteral("Undo"), {264, 51, 45, 22}, false);

    Panel1 = new QWidget(this);
    // The panel holds gutter and editor side by side; layoutAnchoredControls resizes it with the
    // window.
    Panel1->setGeometry(0, kPanelTop, kDesignWidth, kDesignHeight - kPanelTop - kStatusHeight);
    auto* panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);

    const QFont memoFont = xform::uiFont(13);
    // Memo2 is the line-number gutter: disabled, read-only, without scroll bars or focus, scrolled
    // only by syncGutterScroll so its numbers stay level with the editor's lines.
    Memo2 = new QPlainTextEdit(Panel1);
    Memo2->setFont(memoFont);
    Memo2->setFixedWidth(kGutterWidth);
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo2->setReadOnly(true);
    Memo2->setUndoRedoEnabled(false);
    Memo2->setFocusPolicy(Qt::NoFocus);
    Memo2->setEnabled(false);
    setColours(Memo2, kSilver, Qt::white);
    QTextOption right = Memo2->document()->defaultTextOption();
    right.setAlignment(Qt::AlignRight);
    Memo2->document()->setDefaultTextOption(right);

    Memo1 = new MemoEdit(Panel1);
    Memo1->setFont(memoFont);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The application's base colour is kept before the editor is set to white; Timer1Timer uses it
    // as the normal background and kNewLineShade when the caret is past the records.
    windowColour = QGuiApplication::palette().color(QPalette::Base);
    setColours(Memo1, Qt::white, Qt::black);
    panelLayout->addWidget(Memo2);
    panelLayout->addWidget(Memo1, 1);

    StatusBar1 = new QStatusBar(this);
    StatusPanel0 = new QLabel(QStringLiteral("Row="), StatusBar1);
    StatusPanel1 = new QLabel(QStringLiteral("SelRows:"), StatusBar1);
    for (QLabel* panel : {StatusPanel0, StatusPanel1}) {
        panel->setFixedWidth(100);
        StatusBar1->addWidget(panel);
    }

    buildPopupMenu();
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(Memo1->viewport()->mapToGlobal(at)); });
    // Key presses for the editor pass through eventFilter first, where Ctrl+Enter is taken.
    Memo1->installEventFilter(this);
    // The gutter follows every scroll of the editor, not only the next tick: the scroll bar reports the
    // user's drags, updateRequest the editor's own scrolling (caret moves), which it does with the bar's
    // signals blocked.
    connect(Memo1->document(), &QTextDocument::contentsChanged, this, [this] { ++memoEdits; });
    connect(Memo1->verticalScrollBar(), &QScrollBar::valueChanged, this, &TZeltoMainForm::syncGutterScroll);
    // updateRequest carries a non-zero dy only when the editor scrolled its contents.
    connect(Memo1, &QPlainTextEdit::updateRequest, this, [this](const QRect&, int dy) {
        if (dy != 0)
            syncGutterScroll();
    });

    connect(SpeedButton1, &QToolButton::clicked, this, &TZeltoMainForm::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TZeltoMainForm::SpeedButton2Click);
    connect(SpeedButton6, &QToolButton::clicked, this, &TZeltoMainForm::SpeedButton6Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TZeltoMainForm::SpeedButton3Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &TZeltoMainForm::SpeedButton5Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &TZeltoMainForm::SpeedButton4Click);

    // The popup menu must exist before FormCreate, which sets mtextAndAttributesItem, and
    // setUpCadNavigation, which sets N30.
    layoutAnchoredControls();
    FormCreate();
    setUpCadNavigation();

    Timer1 = new QTimer(this);
    // The housekeeping tick every 200 ms; Timer1Timer stops and restarts the timer around each
    // tick.
    Timer1->setInterval(200);
    connect(Timer1, &QTimer::timeout, this, &TZeltoMainForm::Timer1Timer);
    Timer1->start();
}

void TZeltoMainForm::buildPopupMenu() {
    PopupMenu1 = new QMenu(this);
    // Adds an action with a UTF-8 caption, connects its triggered signal to the slot and returns
    // it.
    auto item = [this](QMenu* menu, const char* caption, void (TZeltoMainForm::*slot)()) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QMenu* m = PopupMenu1;
    N20 = item(m, "クリア", &TZeltoMainForm::N20Click);
    N10 = item(m, "カット", &TZeltoMainForm::N10Click);
    N11 = item(m, "コピー", &TZeltoMainForm::N11Click);
    N12 = item(m, "ペースト", &TZeltoMainForm::N12Click);
    N9 = m->addSeparator();
    N1 = item(m, "すべて全角に", &TZeltoMainForm::N1Click);
    N2 = item(m, "選択範囲を全角に", &TZeltoMainForm::N2Click);
    N3 = m->addSeparator();
    N4 = item(m, "すべて半角に", &TZeltoMainForm::N4Click);
    N5 = item(m, "選択範囲を半角に", &TZeltoMainForm::N5Click);
    N22 = m->addSeparator();
    N28 = item(m, "すべての半角 ( ) を全角に ", &TZeltoMainForm::N28Click);
    N29 = m->addSeparator();
    QMenu* sub = m->addMenu(QStringLiteral("その他のすべてを変換"));
    N21 = sub->menuAction();
    // All the conversion items share the one slot N23Click.
    const auto convert = &TZeltoMainForm::N23Click;
    N23 = item(sub, "半角カタカナを全角に", convert);
    N24 = item(sub, "全角カタカナを半角に", convert);
    N091 = item(sub, "半角数字(0..9)を全角に", convert);
    N092 = item(sub, "全角数字(0..9)を半角に", convert);
    N094 = item(sub, "半角数値(0..9+-.,)を全角に", convert);
    N093 = item(sub, "全角数値(0..9+-.,)を半角に", convert);
    AZ1 = item(sub, "半角アルファベット(A..Z)を全角に", convert);
    AZ2 = item(sub, "全角アルファベット(A..Z)を半角に", convert);
    N27 = item(sub, "半角記号を全角に", convert);
    N26 = item(sub, "全角記号を半角に", convert);
    N6 = m->addSeparator();
    N7 = item(m, "すべて置換", &TZeltoMainForm::N7Click);
    N8 = item(m, "選択範囲を置換", &TZeltoMainForm::N8Click);
    N13 = m->addSeparator();
    N14 = item(m, "すべて加算", &TZeltoMainForm::N14Click);
    N15 = item(m, "選択範囲を加算", &TZeltoMainForm::N15Click);
    N16 = m->addSeparator();
    N17 = item(m, "連番作成", &TZeltoMainForm::N17Click);
    N31 = m->addSeparator();
    N30 = item(m, "CAD で表示", &TZeltoMainForm::N30Click);
    N30->setCheckable(true);
    N18 = m->addSeparator();
    // Choosing either of these only closes the menu.
    N19 = m->addAction(QStringLiteral("取り消し"));
    N25 = m->addAction(QStringLiteral("半角"));
    mtextAndAttributesSeparator = m->addSeparator();
    mtextAndAttributesItem = m->addAction(QStringLiteral("マルチテキストと属性も取得"));
    mtextAndAttributesItem->setCheckable(true);
    connect(mtextAndAttributesItem, &QAction::toggled, this, &TZeltoMainForm::mtextAndAttributesToggled);
    // PopupMenu1Popup enables or disables the items just before each showing.
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TZeltoMainForm::PopupMenu1Popup);
}

void TZeltoMainForm::FormCreate() {
    Edit1->clear();
    Edit2->clear();
    Label1->clear();
    // Label2 stays hidden until a long operation shows its progress.
    Label2->hide();
    Memo1->clear();

    QSettings ini(iniFilePath(), QSettings::IniFormat);
    ini.beginGroup(kIniSection);
    // The integer parse of the text commands, which also takes "$" and "0x" (hexadecimal).
    auto read = [&ini](const QString& key) -> std::optional<int> {
        try {
            return xform::StrToInt(ini.value(key).toString());
        } catch (const xform::ConvertError&) {
            return std::nullopt;
        }
    };
    // A missing or unparsable value gives nothing, which placeWindow treats as "centre".
    iniLeft = read(QStringLiteral("Left"));
    iniTop = read(QStringLiteral("Top"));
    {
        // The blocker keeps the load from firing toggled, which would write the value straight
        // back to the INI file.
        const QSignalBlocker quiet(mtextAndAttributesItem);
        mtextAndAttributesItem->setChecked(read(kIniMTextAndAttributes).value_or(0) != 0);
    }
    // With either coordinate missing the window is centred, and centred again once its frame size
    // is known.
    recentreOnFrame = !iniLeft || !iniTop;
    placeWindow();

    QStringList numbers;
    numbers.reserve(kGutterStartLines);
    for (int i = 1; i <= kGutterStartLines; ++i)
        numbers << QString::number(i);
    // The gutter starts with 99 numbers so it has lines to scroll with a short editor text.
    Memo2->setPlainText(xform::joinLines(numbers));
    gutterLines = kGutterStartLines;
}

void TZeltoMainForm::placeWindow() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the design size is used as the area.
    const QSize area = screen ? screen->geometry().size() : QSize(kDesignWidth, kDesignHeight);
    const QSize outer = frameGeometry().size();
    // The frame's extra size at placing time is kept so keepCentredDefault can tell when the
    // window system has changed it.
    placedWithFrame = outer - size();
    // Example: a 1920×1080 screen and a 333×279 outer size centre the window at (793, 400); stored
    // values are used as they are.
    move(iniLeft.value_or((area.width() - outer.width()) / 2),
         iniTop.value_or((area.height() - outer.height()) / 2));
}

void TZeltoMainForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Each showing, like each move, lets a centred default be placed once more when the frame has
    // become known.
    keepCentredDefault();
}

void TZeltoMainForm::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    keepCentredDefault();
}

void TZeltoMainForm::keepCentredDefault() {
    // The window system tells the frame's size only once the window is shown (on X11 once the window
    // manager has framed it): a centred default is placed again, once, with the real outer size.
    if (!recentreOnFrame || frameGeometry().size() - size() == placedWithFrame)
        return;
    recentreOnFrame = false;
    placeWindow();
}

void TZeltoMainForm::FormCloseQuery() {
    QSettings ini(iniFilePath(), QSettings::IniFormat);
    // A writable INI file in a folder the user may not write to is still written, in place.
    ini.setAtomicSyncRequired(false);
    ini.beginGroup(kIniSection);
    // The frame's position (x(), y()) is stored, the same position placeWindow's move takes back.
    ini.setValue(QStringLiteral("Left"), x());
    ini.setValue(QStringLiteral("Top"), y());
    ini.endGroup();
    ini.sync();
    // The position is only a convenience: an unwritable file costs the remembered place, never the close.
    if (ini.status() != QSettings::NoError)
        qWarning("zeltoedit: the window position could not be saved to %s", qPrintable(ini.fileName()));
}

void TZeltoMainForm::mtextAndAttributesToggled(bool on) {
    QSettings ini(iniFilePath(), QSettings::IniFormat);
    ini.setAtomicSyncRequired(false);
    ini.beginGroup(kIniSection);
    // Stored as 1 or 0, the form FormCreate reads back through StrToInt.
    ini.setValue(kIniMTextAndAttributes, on ? 1 : 0);
    ini.endGroup();
    ini.sync();
    if (ini.status() != QSettings::NoError)
        qWarning("zeltoedit: the choice could not be saved to %s", qPrintable(ini.fileName()));
}

void TZeltoMainForm::closeEvent(QCloseEvent* e) {
    // The position is saved on every close, and the close always goes on.
    FormCloseQuery();
    e->accept();
}

void TZeltoMainForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutAnchoredControls();
}

void TZeltoMainForm::layoutAnchoredControls() {
    const int w = width();
    const int h = height();
    // These keep their design distance from the right edge.
    const std::pair<QToolButton*, int> anchored[] = {{SpeedButton3, kDesignWidth - 131},
                                                     {SpeedButton5, kDesignWidth - 208},
                                                     {SpeedButton4, kDesignWidth - 264}};
    // Example: at width 400, SpeedButton3 (186 from the right at design) moves to x 214; its y is
    // kept.
    for (const auto& [button, fromRight] : anchored)
        button->move(w - fromRight, button->y());
    // On a very small window the panel's height goes no lower than zero.
    Panel1->setGeometry(0, kPanelTop, w, std::max(0, h - kPanelTop - kStatusHeight));
    StatusBar1->setGeometry(0, h - kStatusHeight, w, kStatusHeight);
}

bool TZeltoMainForm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == Memo1 && e->type() == QEvent::KeyPress) {
        bool swallowed = false;
        // The key handler runs guarded so a failure in it does not leave the event filter; a
        // swallowed Ctrl+Enter never reaches the editor.
        xform::guarded([&] { swallowed = Memo1KeyPress(static_cast<QKeyEvent*>(e)); });
        if (swallowed)
            return true;
    }
    return QWidget::eventFilter(watched, e);
}

// ---- editor access ----

QString TZeltoMainForm::memoText() const {
    // toPlainText() would turn no-break spaces into spaces and split lines at line separators, so the
    // texts written back to the drawing would differ from what the editor holds.
    return xform::fromSelectedText(Memo1->document()->toRawText());
}

QStringList TZeltoMainForm::editorLines() const {
    // The line list that commands work on and write back to the drawing.
    return xform::splitLines(memoText());
}

void TZeltoMainForm::setEditorLines(const QStringList& lines) {
    // Replacing the text this way also clears the editor's own undo history.
    Memo1->setPlainText(xform::joinLines(lines));
}

void TZeltoMainForm::insertEditorLines(std::optional<int> before, const QStringList& lines) {
    // xform::linesInsertion works out where in the text the lines go and the text to insert there.
    const xform::TextInsertion insertion = xform::linesInsertion(memoText(), before, lines);
    // The caret and the selection keep their place in the text: before the run they stay, behind it they
    // move on with their text; at the very end of the text (an appended run) they stay where they were.
    const QTextCursor caret = Memo1->textCursor();
    // characterCount counts the final paragraph separator, so one less is the end of the text.
    const bool atEnd = insertion.position == Memo1->document()->characterCount() - 1;
    const auto moved = [&](int p) {
        // Example: five characters inserted at position 10: a caret at 8 stays, one at 12 moves to
        // 17, one at 10 moves to 15 unless 10 is the end of the text.
        return p < insertion.position || (p == insertion.position && atEnd)
                   ? p
                   : p + static_cast<int>(insertion.text.size());
    };
    const int anchor = moved(caret.anchor());
    const int position = moved(caret.position());
    QTextCursor edit(Memo1->document());
    edit.setPosition(static_cast<int>(insertion.position));
    edit.insertText(insertion.text);
    // The insertion does not become an undoable step of the editor.
    Memo1->document()->clearUndoRedoStacks();
    QTextCursor kept(Memo1->document());
    kept.setPosition(anchor);
    kept.setPosition(position, QTextCursor::KeepAnchor);
    Memo1->setTextCursor(kept);
}

int TZeltoMainForm::caretLine() const {
    const QTextCursor c = Memo1->textCursor();
    // The zero-based line where the selection starts.
    return Memo1->document()->findBlock(c.selectionStart()).blockNumber();
}

QString TZeltoMainForm::selectedMemoText() const {
    // QTextCursor::selectedText marks breaks as U+2029; the text goes through
    // xform::fromSelectedText, as memoText does.
    return xform::fromSelectedText(Memo1->textCursor().selectedText());
}

void TZeltoMainForm::replaceMemoSelection(const QString& t) {
    QString normal = t;
    // CRLF first, then lone CR, so "\r\n" becomes one break and not two.
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normal.replace(u'\r', u'\n');
    QTextCursor c = Memo1->textCursor();
    // One edit block makes the replacement a single step of the editor's undo.
    c.beginEditBlock();
    c.insertText(normal);
    c.endEditBlock();
    Memo1->setTextCursor(c);
}

// ---- undo snapshot ----

void TZeltoMainForm::UndoMark(bool flag) {
    // true snapshots the text before a change and enables Undo; false puts the snapshot back,
    // which clears the editor's undo history too, and disables the button.
    if (flag) {
        undoText = memoText();
        SpeedButton4->setEnabled(true);
        undoFlag = true;
    } else {
        Memo1->setPlainText(undoText);
        SpeedButton4->setEnabled(false);
        undoFlag = false;
    }
}

// ---- the long-operation protocol ----

bool TZeltoMainForm::pumpMessages(const std::function<void()>& beforeMessages) {
    // Events are processed at most every kPumpIntervalMs; beforeMessages runs only when they are,
    // and the first call after lastPump is invalidated processes at once.
    if (!lastPump.isValid() || lastPump.elapsed() >= kPumpIntervalMs) {
        if (beforeMessages)
            beforeMessages();
        QCoreApplication::processEvents();
        lastPump.start();
    }
    // runFlag turns false once the abort button is clicked, so the caller can stop at this point.
    return runFlag;
}

TZeltoMainForm::LongOperation::LongOperation(TZeltoMainForm& f) : form(f) {
    // Nested operations count up; only the outermost saves the editor's interaction flags, and
    // only its end restores them.
    if (form.longOpDepth++ == 0) {
        form.memoFlagsBeforeLongOp = form.Memo1->textInteractionFlags();
        // Selecting, scrolling and copying go on; typing, cutting, pasting and dropping do not.
        form.Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Invalidating lastPump makes the operation's first pump process events at once.
        form.lastPump.invalidate();
    }
    form.runFlag = true;
    form.SpeedButton5->setEnabled(true);
}

TZeltoMainForm::LongOperation::~LongOperation() {
    // Ending clears the run flag and disables the abort button.
    form.runFlag = false;
    form.SpeedButton5->setEnabled(false);
    if (--form.longOpDepth == 0)
        form.Memo1->setTextInteractionFlags(form.memoFlagsBeforeLongOp);
}

// ---- the wait for a pick ----

namespace {

// Drops the user's input to one window (its widgets and its native window), so that none of it is
// handled then or queued for later.
class InputHold final : public QObject {
public:
    explicit InputHold(QWidget& window) : window(window) {}

    bool eventFilter(QObject* watched, QEvent* e) override {
        // Only user input is dropped; every other event goes on.
        if (!isUserInput(e->type()))
            return false;
        // Input to a widget is dropped when the widget sits in the held window; other top-level
        // windows, such as the dialogs, still get theirs.
        if (watched->isWidgetType())
            return static_cast<QWidget*>(watched)->window() == &window;
        // A native window's input is dropped only when it is the held window's own handle.
        return watched->isWindowType() && watched == window.windowHandle();
    }

private:
    static bool isUserInput(QEvent::Type t) {
        switch (t) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }

    QWidget& window;
};

} // namespace

void TZeltoMainForm::beginPickWait() {
    // A second begin while a wait is on does nothing.
    if (inputHold)
        return;
    inputHold = std::make_unique<InputHold>(*this);
    // Installed on the application, the filter sees the events of every object before they are
    // delivered.
    QCoreApplication::instance()->installEventFilter(inputHold.get());
    StatusBar1->showMessage(kMsgWaitingForPick);
}

void TZeltoMainForm::endPickWait() {
    if (!inputHold)
        return;
    // What the window system still holds of the input made during the wait is dropped too.
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(inputHold.get());
    inputHold.reset();
    StatusBar1->clearMessage();
}

// ---- progress ----

void TZeltoMainForm::showProgress(bool on) {
    // While progress shows, Label2 takes the place of the select-all button, and Label1 is
    // refitted to the room left.
    Label2->setVisible(on);
    SpeedButton3->setVisible(!on);
    fitDataLineCount();
}

void TZeltoMainForm::fitDataLineCount() {
    constexpr int kGap = 4;
    // The room is the width from Label1 to Label2 less a 4-pixel gap, or -1 while Label2 is
    // hidden.
    const int room = Label2->isHidden() ? -1 : Label2->x() - Label1->x() - kGap;
    xform::fitFont(Label1, font(), room);
    Label1->adjustSize();
}

// ---- housekeeping timer ----

void TZeltoMainForm::Timer1Timer() {
    // Stopped during the tick and started again after it, so a slow tick never overlaps the next.
    Timer1->stop();
    xform::guarded([this] {
        const QTextCursor cursor = Memo1->textCursor();
        const int selStart = cursor.selectionStart();
        const int selEnd = cursor.selectionEnd();
        // memoEdits counts document changes; comparing it with the last recount's value finds text
        // changes without comparing texts.
        const bool textChanged = lastCounts.edits != memoEdits;
        // A recount runs only when the text or the selection changed since the last one.
        if (textChanged || lastCounts.selStart != selStart || lastCounts.selEnd != selEnd)
            recount(selStart, selEnd, textChanged);
        const int r = lastCounts.r;
        const int k = lastCounts.k;
        iLineLast = lastCounts.n;

        const QString count = QStringLiteral("データ行数 = %1").arg(iLineLast);
        if (Label1->text() != count) {
            Label1->setText(count);
            fitDataLineCount();
        }

        const QColor wanted = textRecs.size() < static_cast<std::size_t>(r) ? kNewLineShade : windowColour;
        if (Memo1->palette().color(QPalette::Base) != wanted)
            setColours(Memo1, wanted, Qt::black);

        // Undo stays enabled while the editor can undo or a snapshot is held.
        const bool undoable = Memo1->document()->isUndoAvailable() || undoFlag;
        if (SpeedButton4->isEnabled() != undoable)
            SpeedButton4->setEnabled(undoable);

        const QString selRows = QStringLiteral("selRows : %1").arg(k);
        if (StatusPanel1->text() != selRows)
            StatusPanel1->setText(selRows);
        const QString row = QStringLiteral("Row : %1 / %2").arg(r).arg(iLineLast);
        if (StatusPanel0->text() != row)
            StatusPanel0->setText(row);

        // The gutter is kept at least as long as the editor's line list and level with its
        // scrolling.
        extendGutter(lastCounts.lines);
        syncGutterScroll();
    });
    Timer1->start();
}

void TZeltoMainForm::recount(int selStart, int selEnd, bool textChanged) {
    const QTextDocument* doc = Memo1->document();
    TickCounts& c = lastCounts;
    if (textChanged) {
        // Scans back from the end only over the trailing blank lines, so a long text costs no more.
        const QTextBlock last = doc->lastBlock();
        // Example: "a\nb\n\n" has four blocks ending in an empty one: lines is 3, and n counts
        // down over the two blank last blocks to 2.
        c.n = doc->blockCount();
        c.lines = last.length() <= 1 ? c.n - 1 : c.n; // a final break starts no further line
        for (QTextBlock b = last; c.n > 0 && xform::isBlank(b.text()); b = b.previous())
            --c.n;
        c.edits = memoEdits;
    }

    const QTextBlock startBlock = doc->findBlock(selStart);
    c.selStart = selStart;
    c.selEnd = selEnd;
    // r is the one-based line where the selection starts.
    c.r = startBlock.blockNumber() + 1;
    c.k = 0;
    // Each line feed in the selection is a block boundary, so the count comes from block numbers
    // rather than from a copy of the selected text.
    if (selEnd > selStart) {
        const QTextBlock endBlock = doc->findBlock(selEnd);
        c.k = endBlock.blockNumber() - startBlock.blockNumber();
        if (c.k == 0 || selEnd > endBlock.position())
            ++c.k;
    }
}

void TZeltoMainForm::extendGutter(int editorLineCount) {
    // The gutter only ever grows.
    if (editorLineCount <= gutterLines)
        return;
    QString numbers;
    const int from = gutterLines + 1;
    // Example: a gutter of 99 numbers and 120 editor lines gets 100 to 130 appended, each followed
    // by a break.
    gutterLines = editorLineCount + kGutterSpare;
    for (int i = from; i <= gutterLines; ++i) {
        numbers += QString::number(i);
        numbers += u'\n';
    }
    QTextCursor end(Memo2->document());
    end.movePosition(QTextCursor::End);
    end.insertText(numbers);
}

void TZeltoMainForm::syncGutterScroll() {
    // With no wrapping, each scroll step is one line: the bar's value is the first visible line.
    const int first = Memo1->verticalScrollBar()->value();
    QScrollBar* gutter = Memo2->verticalScrollBar();
    if (gutter->value() == first)
        return;
    // A first line beyond the gutter's scroll range grows the gutter to the editor's line list
    // before the scroll.
    if (first > gutter->maximum())
        extendGutter(lineListCount(Memo1->document()));
    gutter->setValue(first);
}

// ---- editing commands ----

void TZeltoMainForm::SpeedButton3Click() {
    xform::guarded([this] { Memo1->selectAll(); });
}

void TZeltoMainForm::SpeedButton4Click() {
    xform::guarded([this] {
        if (busy())
            return;
        // The editor's own undo goes first; the snapshot is restored only once the editor has
        // nothing left to undo.
        if (Memo1->document()->isUndoAvailable())
            Memo1->undo();
        else if (undoFlag)
            UndoMark(false);
    });
}

void TZeltoMainForm::SpeedButton5Click() {
    xform::guarded([this] {
        // The running operation learns of the abort when its next pumpMessages returns false.
        runFlag = false;
        QCoreApplication::processEvents();
        SpeedButton5->setEnabled(false);
    });
}

void TZeltoMainForm::N10Click() {
    xform::guarded([this] {
        if (busy())
            return;
        Memo1->cut();
    });
}

void TZeltoMainForm::N11Click() {
    xform::guarded([this] { Memo1->copy(); });
}

void TZeltoMainForm::N12Click() {
    xform::guarded([this] {
        if (busy())
            return;
        // Paste and clear snapshot the text first, so Undo can put it back.
        UndoMark(true);
        Memo1->paste();
    });
}

void TZeltoMainForm::N20Click() {
    xform::guarded([this] {
        if (busy())
            return;
        UndoMark(true);
        Memo1->clear();
    });
}

void TZeltoMainForm::PopupMenu1Popup() {
    xform::guarded([this] {
        // Whole-text items need at least one line; the selection items, cut and copy among them,
        // need a selection.
        const bool hasLines = lineListCount(Memo1->document()) > 0;
        const QTextCursor c = Memo1->textCursor();
        const bool hasSelection = c.selectionEnd() > c.selectionStart();
        for (QAction* a : {N1, N4, N7, N14})
            a->setEnabled(hasLines);
        for (QAction* a : {N2, N5, N8, N10, N11, N15})
            a->setEnabled(hasSelection);
    });
}

// ---- Qt's texts, creation of the dialogs and the INI path ----

bool installJapaneseQtTexts() {
    auto* qt = new QTranslator(QCoreApplication::instance());
    // Loads qtbase's Japanese translation from Qt's translations folder; the translator belongs to
    // the application and is deleted again when loading fails.
    if (!qt->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    // Returns whether the texts were both loaded and installed.
    return QCoreApplication::installTranslator(qt);
}

void createDialogs(TZeltoMainForm& form) {
    // The dialogs are children of the main window and are destroyed with it.
    form.ZeltoTikanForm = new TZeltoTikanForm(&form);
    form.ZeltoKasanForm = new TZeltoKasanForm(&form);
    form.ZeltoRenbanForm = new TZeltoRenbanForm(form, &form);
}

void setIniFilePathOverride(const QString& path) {
    iniOverride() = path;
}

QString iniFileFor(const QString& exePath, const QString& configHome) {
    const QFileInfo exe(exePath);
    const QDir folder = exe.dir();
    const QString name = exe.fileName();
    // Example: "zeltoedit.exe" gives "zeltoedit.ini" beside it; a name with no dot, or with its
    // only dot first, gets ".ini" appended whole.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QFileInfo beside(folder.filePath((dot > 0 ? name.left(dot) : name) + QStringLiteral(".ini")));
    // A desktop file under ../share/applications marks an installed program, whose INI goes to the
    // user's configuration folder.
    const bool installed = folder.exists(QStringLiteral("../share/applications/zeltoedit.desktop"));
    // An existing INI must itself be writable; otherwise its folder must be, so the file can be
    // created there.
    const bool writable =
        beside.exists() ? beside.isWritable() : QFileInfo(folder.absolutePath()).isWritable();
    if (!installed && writable)
        return beside.filePath();
    return QDir(configHome).filePath(QStringLiteral("zeltoedit/zeltoedit.ini"));
}

QString iniFilePath() {
    // An override comes first, then the ZELTOEDIT_INI environment variable, then the file
    // iniFileFor chooses.
    if (!iniOverride().isEmpty())
        return iniOverride();
    const QString fromEnv = qEnvironmentVariable("ZELTOEDIT_INI");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return iniFileFor(QCoreApplication::applicationFilePath(),
                      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}
