// The main window: the editor with its gutter, the CAD buttons, the step fields, the status bar,
// the housekeeping timer and the popup menu of text commands.
#pragma once

#include "app/HighlightLink.h"
#include "cad/Cad.h"
#include "cad/TextRecords.h"
#include "transform/EditorHost.h"

#include <QColor>
#include <QElapsedTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace cad {
class CommandView;
}

class QAction;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QStatusBar;
class QTimer;
class QToolButton;
class TZeltoTikanForm;
class TZeltoKasanForm;
class TZeltoRenbanForm;

// The text records of the current acquisition; record i belongs to editor line i.
extern cad::TextRecs textRecs;

class TZeltoMainForm : public QWidget, public EditorHost {
    Q_OBJECT
public:
    // connector: how the CAD is reached (the D-Bus client in the program, the in-memory drawing in tests;
    // may be null where no CAD command runs). Builds every control in its state after creation, places the
    // window from the INI file (centred where a key is missing or not an integer) and starts Timer1.
    explicit TZeltoMainForm(std::shared_ptr<cad::Connector> connector, QWidget* parent = nullptr);
    ~TZeltoMainForm() override;

    // --- public fields ---
    QString undoText;
    bool undoFlag = false;
    bool runFlag = false;
    // Set once a write-back or an alignment has reached the CAD's drawing; never cleared.
    bool AcadRunFlag = false;
    // The data-line count as of the last housekeeping tick, which shows it.
    int iLineLast = 0;

    // true: copies the editor's whole text into undoText, sets undoFlag and enables "Undo".
    // false: puts undoText back as the editor's whole text (which also clears the editor's own undo),
    // clears undoFlag and disables "Undo".
    void UndoMark(bool flag) override;

    // The editor's whole text with "\n" between lines; every other character exactly as it is held.
    QString memoText() const;

    // --- EditorHost ---
    QStringList editorLines() const override;
    void setEditorLines(const QStringList& lines) override;
    void insertEditorLines(std::optional<int> before, const QStringList& lines) override;
    int caretLine() const override;

    // --- controls (designer names) ---
    QToolButton* SpeedButton1 = nullptr; // 取得
    QToolButton* SpeedButton2 = nullptr; // 更新(Ctrl+Enter)
    QToolButton* SpeedButton6 = nullptr; // 整列
    QLabel* Label3 = nullptr;            // dX :
    QLabel* Label4 = nullptr;            // dY :
    QLineEdit* Edit1 = nullptr;          // dX
    QLineEdit* Edit2 = nullptr;          // dY
    QLabel* Label1 = nullptr;            // データ行数
    QLabel* Label2 = nullptr;            // progress
    QToolButton* SpeedButton3 = nullptr; // すべて選択
    QToolButton* SpeedButton5 = nullptr; // 中止
    QToolButton* SpeedButton4 = nullptr; // Undo
    QWidget* Panel1 = nullptr;
    QPlainTextEdit* Memo2 = nullptr; // line-number gutter
    QPlainTextEdit* Memo1 = nullptr; // the editor
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanel0 = nullptr; // "Row : r / n"
    QLabel* StatusPanel1 = nullptr; // "selRows : k"
    QTimer* Timer1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction *N20 = nullptr, *N10 = nullptr, *N11 = nullptr, *N12 = nullptr, *N9 = nullptr;
    QAction *N1 = nullptr, *N2 = nullptr, *N3 = nullptr, *N4 = nullptr, *N5 = nullptr, *N22 = nullptr;
    QAction *N28 = nullptr, *N29 = nullptr, *N21 = nullptr;
    QAction *N23 = nullptr, *N24 = nullptr, *N091 = nullptr, *N092 = nullptr, *N094 = nullptr,
            *N093 = nullptr;
    QAction *AZ1 = nullptr, *AZ2 = nullptr, *N27 = nullptr, *N26 = nullptr;
    QAction *N6 = nullptr, *N7 = nullptr, *N8 = nullptr, *N13 = nullptr, *N14 = nullptr, *N15 = nullptr;
    QAction *N16 = nullptr, *N17 = nullptr, *N18 = nullptr, *N19 = nullptr, *N25 = nullptr;
    QAction* N31 = nullptr; // separator
    QAction* N30 =
        nullptr; // CAD で表示: the CAD highlights the texts of the caret's lines (checkable, in the INI)
    // The check item "マルチテキストと属性も取得", last in the menu after a separator: acquisitions also
    // pick multi-line texts and the attributes of block references. Off by default; remembered in the INI
    // file (section "ZeltoEdit", key "MTextAndAttributes").
    QAction *mtextAndAttributesSeparator = nullptr, *mtextAndAttributesItem = nullptr;

    // The three dialogs, created once by the entry point (or a test) after the main window.
    TZeltoTikanForm* ZeltoTikanForm = nullptr;
    TZeltoKasanForm* ZeltoKasanForm = nullptr;
    TZeltoRenbanForm* ZeltoRenbanForm = nullptr;

    std::shared_ptr<cad::Connector> cadConnector;

    // --- the long-operation protocol ---
    // True from the start of a long command to its end (also after Stop was clicked), and while an
    // acquisition waits for the pick. While it holds, every command that would change the editor's text
    // or the text records is refused.
    bool busy() const { return longOpDepth > 0 || inputHold != nullptr; }

    // --- the wait for a pick in the CAD ---
    // While an acquisition waits for the person to pick in the CAD, the window's timers and painting go
    // on, the status bar says kMsgWaitingForPick, and every key, click and wheel turn made in the window
    // is dropped (not queued for later): nothing typed meanwhile reaches the editor's text, no button
    // runs. Closing the window is still allowed; the program then ends without acquiring.
    void beginPickWait();
    void endPickWait();
    // Lets pending window messages run (at most every ~10 ms; the stop test follows every call) and
    // answers whether the command may go on (runFlag still set). beforeMessages, when given, runs just
    // before the messages do.
    bool pumpMessages(const std::function<void()>& beforeMessages = {});

    // Start: runFlag set, "中止" enabled, the editor read-only. End (destructor): runFlag cleared,
    // "中止" disabled, the editor writable again.
    class LongOperation {
    public:
        explicit LongOperation(TZeltoMainForm& form);
        ~LongOperation();
        LongOperation(const LongOperation&) = delete;
        LongOperation& operator=(const LongOperation&) = delete;
        bool pump() { return form.pumpMessages(beforeMessages); }
        // Runs before each time the pump lets messages run (a command brings its editor up to date there).
        std::function<void()> beforeMessages;

    private:
        TZeltoMainForm& form;
    };

    // Shows (true) or hides the progress label Label2 in place of "すべて選択". While it shows, the
    // data-line count Label1 beside it takes a smaller font where its text would reach into it.
    void showProgress(bool on);

    // The editor's selected text with "\n" line breaks.
    QString selectedMemoText() const;
    // Replaces the selection (one step); "\r\n" and "\r" become the editor's line breaks.
    void replaceMemoSelection(const QString& text);

public slots:
    // The housekeeping tick: data-line count, shading, "Undo" state, status panels, gutter length and
    // scroll. Never changes the editor's text; writes a control only when its value changes.
    void Timer1Timer();
    // Enables the whole-text items when the editor has a line, the selection items when it has a
    // selection; touches no other item.
    void PopupMenu1Popup();
    void SpeedButton3Click(); // すべて選択: selects the whole text
    // Undo: the editor's own undo when it has one, else the snapshot when one is offered; refused while busy.
    void SpeedButton4Click();
    void SpeedButton5Click(); // 中止: clears runFlag, lets pending messages run, disables itself
    void N10Click();          // カット: the editor's own cut, no snapshot; refused while busy
    void N11Click();          // コピー
    void N12Click();          // ペースト: snapshot, then the editor's paste; refused while busy
    void N20Click();          // クリア: snapshot, then an empty editor; refused while busy

    // Text commands.
    void N1Click();
    void N2Click();
    void N4Click();
    void N5Click();
    void N28Click();
    void N23Click(); // the ten items of その他のすべてを変換 (reads sender())
    void N7Click();
    void N8Click();
    void N14Click();
    void N15Click();
    void N17Click();
    void mtextAndAttributesToggled(bool on);

    // CAD で表示: turns the highlight in the CAD on or off and remembers the choice in the INI file.
    void N30Click();

    // CAD commands.
    void SpeedButton1Click(); // 取得
    void SpeedButton2Click(); // 更新(Ctrl+Enter)
    void SpeedButton6Click(); // 整列

public:
    // The editor's key handler: true when the key was swallowed (Ctrl+Enter runs the write-back).
    bool Memo1KeyPress(QKeyEvent* event);

    // --- between the lines and the drawing ---
    // What the CAD should highlight now: the texts of the records of the lines the caret or the selection
    // covers, in the records' drawing; nothing to ask while busy.
    std::optional<cad::HighlightWish> highlightWish() const;
    // The CAD reports a double click on an entity: when it is the text of a record of the current
    // acquisition, from that drawing, the caret goes to the start of its line, which is scrolled into
    // view, and the status bar says which line; the window is not raised. Anything else is passed over.
    void objectActivated(const QString& drawing, const QString& handle);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The CAD buttons' one handler: refused while busy or without a CAD link, errors shown in a box.
    void runCadCommand(const std::function<void(cad::Connector&, cad::CommandView&)>& command);
    void FormCreate();
    void FormCloseQuery();
    // Moves the window to the INI file's place, centring it on the primary screen by its outer size
    // along an axis without a stored value.
    void placeWindow();
    void keepCentredDefault();
    std::optional<int> iniLeft, iniTop;
    bool recentreOnFrame = false; // a centred default waits for the window's frame to be known
    QSize placedWithFrame;        // the frame's share of the outer size when the window was placed
    void syncGutterScroll();
    void fitDataLineCount();
    // Appends numbers to the gutter up to editorLineCount + 10 when the editor has outgrown it.
    void extendGutter(int editorLineCount);
    void layoutAnchoredControls();
    void buildPopupMenu();
    // The highlight of the caret's texts in the CAD and the double clicks the CAD reports.
    void setUpCadNavigation();
    std::unique_ptr<cad::HighlightLink> highlightLink;

    int longOpDepth = 0;
    std::unique_ptr<QObject> inputHold; // set while an acquisition waits for the pick
    QElapsedTimer lastPump;
    Qt::TextInteractionFlags memoFlagsBeforeLongOp;
    QColor windowColour; // the editor's background on lines that belong to an acquired text
    int gutterLines = 0; // the gutter's line count, kept here so the tick needs not ask the gutter

    // The tick's counts (caret row, data lines, selected rows, line count) as of the last tick: the line
    // counts are taken again only when the editor's text has changed since, the caret row and the selected
    // rows when the text or the selection has.
    struct TickCounts {
        quint64 edits = ~quint64(0);
        int selStart = -1, selEnd = -1;
        int r = 1, n = 0, k = 0, lines = 0;
    };
    TickCounts lastCounts;
    quint64 memoEdits = 0; // bumped on every change of the editor's text
    void recount(int selStart, int selEnd, bool textChanged);
};

// The status bar while an acquisition waits for the person to pick in the CAD.
inline const QString kMsgWaitingForPick = QStringLiteral("CAD での選択を待っています…");

// The INI file's section, and its key that remembers "CAD で表示" (true when missing).
inline const QString kIniSection = QStringLiteral("ZeltoEdit");
inline const QString kIniCadHighlight = QStringLiteral("CadHighlight");

// The editor's background while the caret stands on a line without a CAD text yet.
inline const QColor kNewLineShade{0xEB, 0xEB, 0xEB};

// Qt's own texts (the buttons of message boxes, the context menus of edits) in Japanese, as the rest
// of the editor, from Debian's Qt translations; the translator lives as long as the application.
// Returns whether they were found.
bool installJapaneseQtTexts();

// Creates the three dialogs once, in this order, and stores them in the window's dialog pointers:
// find and replace, number addition, serial numbers. The window owns them.
void createDialogs(TZeltoMainForm& form);

// The INI file that remembers the window's position: the override if one is set, else the environment
// variable ZELTOEDIT_INI when set, else iniFileFor(the running executable, the user's config folder).
QString iniFilePath();
// Where the editor at exePath keeps its INI file when nothing overrides it: beside the executable (its path
// with the extension replaced by ".ini", appended when it has none) when it runs from where it was built and
// can write that file; an installed editor (its prefix holds share/applications/zeltoedit.desktop) or one
// that cannot write beside itself keeps configHome/zeltoedit/zeltoedit.ini.
QString iniFileFor(const QString& exePath, const QString& configHome);
// Makes iniFilePath() answer path (an empty path removes the override); for tests.
void setIniFilePathOverride(const QString& path);
