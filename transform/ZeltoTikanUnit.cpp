// The find-and-replace dialog: two fields, the ignore-case box and the two buttons.
#include "transform/ZeltoTikanUnit.h"

#include "transform/DialogParts.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace {

// Dialog heights with the options panel hidden and shown, and the pause after the last edit before
// the matching lines are counted.
constexpr int kPlainHeight = 128;
constexpr int kWithOptionsHeight = 232;
constexpr int kCountDelayMs = 150;

} // namespace

// Places every control at fixed coordinates in a fixed-size tool window that starts with the
// options panel collapsed. FormCreate at the end clears both fields, and through textChanged that
// runs searchEdited.
TZeltoTikanForm::TZeltoTikanForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("文字列置換"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(203, kPlainHeight);

    Label1 = new QLabel(QStringLiteral("検索文字列"), this);
    Label1->move(8, 34);
    Label2 = new QLabel(QStringLiteral("置換文字列"), this);
    Label2->move(8, 61);

    const QFont editFont = xform::uiFont(12, true);
    // The "Edit1" and "Edit2" texts last only until FormCreate clears them.
    Edit1 = new QLineEdit(QStringLiteral("Edit1"), this);
    Edit1->setGeometry(74, 31, 121, 22);
    Edit1->setFont(editFont);
    Edit2 = new QLineEdit(QStringLiteral("Edit2"), this);
    Edit2->setGeometry(74, 58, 121, 22);
    Edit2->setFont(editFont);

    Button1 = new QPushButton(QStringLiteral("実行"), this);
    Button1->setGeometry(23, 95, 75, 25);
    Button2 = new QPushButton(QStringLiteral("取り消し"), this);
    Button2->setGeometry(104, 95, 75, 25);
    // Neither button is the default one: Enter in a field must not run the replacement.
    for (QPushButton* b : {Button1, Button2}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    CheckBox1 = new QCheckBox(QStringLiteral("大文字/小文字を無視"), this);
    CheckBox1->setGeometry(74, 8, 137, 17);
    // Ignoring case is on by default.
    CheckBox1->setChecked(true);
    // The box reaches past the dialog's right edge: its caption must fit in the part that shows.
    xform::fitFont(CheckBox1, font(), std::min(CheckBox1->width(), width() - CheckBox1->x()));

    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, CheckBox1);

    OptionsButton = new QToolButton(this);
    OptionsButton->setText(QStringLiteral("»"));
    OptionsButton->setToolTip(QStringLiteral("検索オプション"));
    OptionsButton->setCheckable(true);
    OptionsButton->setAutoRaise(true);
    OptionsButton->setGeometry(182, 95, 18, 25);
    CheckBox2 = new QCheckBox(QStringLiteral("全角・半角を区別しない"), this);
    // The option controls sit below the collapsed height of 128, and showOptions also hides them.
    CheckBox2->setGeometry(8, 130, 190, 17);
    CheckBox3 = new QCheckBox(QStringLiteral("正規表現"), this);
    CheckBox3->setGeometry(8, 150, 190, 17);
    Button3 = new QPushButton(QStringLiteral("次を検索"), this);
    Button3->setGeometry(23, 172, 75, 25);
    Button3->setAutoDefault(false);
    Button3->setDefault(false);
    Label3 = new QLabel(this);
    Label3->setGeometry(8, 200, 187, 30);
    Label3->setWordWrap(true);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTabOrder(CheckBox1, OptionsButton);
    setTabOrder(OptionsButton, CheckBox2);
    setTabOrder(CheckBox2, CheckBox3);
    setTabOrder(CheckBox3, Button3);
    // The options button is already unchecked here, so this call changes no check state. It hides
    // the panel, sets the height to 128 and runs searchEdited.
    showOptions(false);

    // Every edit restarts the single-shot timer, so the count runs once, 150 ms after typing
    // pauses.
    countTimer.setSingleShot(true);
    countTimer.setInterval(kCountDelayMs);
    connect(&countTimer, &QTimer::timeout, this, &TZeltoTikanForm::recount);
    for (QLineEdit* e : {Edit1, Edit2})
        connect(e, &QLineEdit::textChanged, this, &TZeltoTikanForm::searchEdited);
    for (QCheckBox* b : {CheckBox1, CheckBox2, CheckBox3})
        connect(b, &QCheckBox::toggled, this, &TZeltoTikanForm::searchEdited);
    connect(OptionsButton, &QToolButton::toggled, this, &TZeltoTikanForm::showOptions);
    connect(Button3, &QPushButton::clicked, this, &TZeltoTikanForm::findNextRequested);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

// The order follows SearchOptions: ignore case, width, then regular expression.
xform::SearchOptions TZeltoTikanForm::searchOptions() const {
    return {CheckBox1->isChecked(), CheckBox2->isChecked(), CheckBox3->isChecked()};
}

// A new TextSearch is built from the fields on each call, so it always reflects their current
// text.
xform::TextSearch TZeltoTikanForm::search() const {
    return xform::TextSearch(Edit1->text(), Edit2->text(), searchOptions());
}

// The scope is a callable, so each count fetches the lines as they are at that moment. Setting it
// recounts at once.
void TZeltoTikanForm::setSearchScope(std::function<QStringList()> lines) {
    scope = std::move(lines);
    searchEdited();
}

// setChecked re-enters this slot through toggled with the same value. The inner call does the
// work, and the outer one repeats it with the same result. The width is kept and only the height
// changes.
void TZeltoTikanForm::showOptions(bool on) {
    if (OptionsButton->isChecked() != on)
        OptionsButton->setChecked(on); // comes back here through toggled
    OptionsButton->setText(on ? QStringLiteral("«") : QStringLiteral("»"));
    for (QWidget* w : std::initializer_list<QWidget*>{CheckBox2, CheckBox3, Button3, Label3})
        w->setVisible(on);
    setFixedSize(width(), on ? kWithOptionsHeight : kPlainHeight);
    searchEdited();
}

// An invalid search disables "実行" and shows the error in red. An empty search text keeps "実行"
// enabled but disables "次を検索". Counting happens only while the panel is open and a scope is set.
void TZeltoTikanForm::searchEdited() {
    const xform::TextSearch s = search();
    Button1->setEnabled(s.isValid());
    Button3->setEnabled(s.isValid() && !s.find().isEmpty());
    QPalette p = Label3->palette();
    p.setColor(QPalette::WindowText, s.isValid() ? palette().color(QPalette::WindowText) : QColor(Qt::red));
    Label3->setPalette(p);
    if (!s.isValid()) {
        countTimer.stop();
        Label3->setText(s.error());
        return;
    }
    if (s.find().isEmpty() || !scope || !OptionsButton->isChecked()) {
        countTimer.stop();
        Label3->clear();
        return;
    }
    // start() also restarts a timer that is already running.
    countTimer.start();
}

// The search is built again because the fields may have changed since the timer started. The
// checks repeat the ones in searchEdited for that reason.
void TZeltoTikanForm::recount() {
    const xform::TextSearch s = search();
    if (!scope || !s.isValid() || s.find().isEmpty())
        return;
    Label3->setText(QStringLiteral("%1 行が一致").arg(xform::countMatchingLines(scope(), s)));
}

// Clears the fields at construction only; afterwards they keep their text between openings.
void TZeltoTikanForm::FormCreate() {
    Edit1->clear();
    Edit2->clear();
}

void TZeltoTikanForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The field that takes the focus as the dialog opens has its whole text selected, so that typing
    // replaces the prefilled text: the field that had the focus when the dialog closed, else the search
    // text. Once more when the window becomes active, which may take the selection away.
    auto* field = qobject_cast<QLineEdit*>(focusWidget());
    if (!field)
        field = Edit1;
    field->setFocus(Qt::ActiveWindowFocusReason);
    field->selectAll();
    // Activation may come after the show event and take the selection away, so the changeEvent
    // override selects the text once more.
    selectOnActivation = true;
}

// Selects again only on the first activation after a show, so later switches back to the window
// keep the user's selection.
void TZeltoTikanForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || !selectOnActivation)
        return;
    selectOnActivation = false;
    if (auto* field = qobject_cast<QLineEdit*>(focusWidget()))
        field->selectAll();
}

// Swallowing Escape keeps QDialog from rejecting, so the dialog closes only through "取り消し" or the
// title bar.
void TZeltoTikanForm::keyPressEvent(QKeyEvent* event) {
    // Without a default or cancel button, Enter and Escape do nothing here.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
