// The serial-number dialog: fixed texts, start, step and count, the live preview, append and insert.
#include "transform/ZeltoRenbanUnit.h"

#include "transform/DialogParts.h"
#include "transform/MessageSink.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>

#include <algorithm>

// Builds the fields with their starting texts: start "00", step 1 and count 16. FormCreate runs at
// the end so the preview shows these values before any edit.
TZeltoRenbanForm::TZeltoRenbanForm(EditorHost& h, QWidget* parent) : QDialog(parent), host(h) {
    setWindowTitle(QStringLiteral("連作成番"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    const xform::RadixButtons radix =
        xform::makeRadixButtons(this, xform::radixCaption(xform::Radix::Decimal));
    SpeedButton1 = radix.decimal;
    SpeedButton2 = radix.hexadecimal;
    SpeedButton3 = radix.octal;
    Label5 = radix.label;

    const QFont editFont = xform::uiFont(14, true);
    // Each field is centred and bold, with the input method off. The validators are set
    // afterwards, and only on the step and count fields.
    auto makeEdit = [&](const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setAlignment(Qt::AlignCenter);
        e->setFont(editFont);
        e->setAttribute(Qt::WA_InputMethodEnabled, false);
        return e;
    };
    Label1 = new QLabel(QStringLiteral("前固定"), this);
    Edit1 = makeEdit(QString());
    Label2 = new QLabel(QStringLiteral("開始数"), this);
    Edit2 = makeEdit(QStringLiteral("00"));
    Label3 = new QLabel(QStringLiteral("後固定"), this);
    Edit3 = makeEdit(QString());
    Label6 = new QLabel(QStringLiteral("アップ数"), this);
    Edit5 = makeEdit(QStringLiteral("1"));
    Label4 = new QLabel(QStringLiteral("作成数"), this);
    Edit4 = makeEdit(QStringLiteral("16"));
    // The pattern allows an empty text, so the step and count fields can be cleared. The same
    // validator object serves both fields.
    auto* digitsOnly = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    Edit5->setValidator(digitsOnly);
    Edit4->setValidator(digitsOnly);
    // Six digits keep a slip of the finger from asking for more lines than memory holds.
    Edit4->setMaxLength(6);
    // Label7 tells the user that leaving the start empty creates lines of fixed text only.
    Label7 = new QLabel(QStringLiteral("( 開始数なしで固定文字作成 )"), this);

    StaticText1 = new QLabel(this);
    StaticText1->setAlignment(Qt::AlignCenter);
    StaticText1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StaticText1->setFont(xform::uiFont(14, true));
    StaticText1->setMinimumWidth(300);

    Button3 = new QPushButton(QStringLiteral("挿入"), this);
    Button1 = new QPushButton(QStringLiteral("追加"), this);
    Button2 = new QPushButton(QStringLiteral("取り消し"), this);

    auto* grid = new QGridLayout(this);
    grid->addLayout(radix.row, 0, 0, 1, 3);
    grid->addWidget(Label1, 1, 0, Qt::AlignHCenter);
    grid->addWidget(Label2, 1, 1, Qt::AlignHCenter);
    grid->addWidget(Label3, 1, 2, Qt::AlignHCenter);
    grid->addWidget(Edit1, 2, 0);
    grid->addWidget(Edit2, 2, 1);
    grid->addWidget(Edit3, 2, 2);
    grid->addWidget(Label6, 3, 1, Qt::AlignHCenter);
    grid->addWidget(Label4, 3, 2, Qt::AlignHCenter);
    grid->addWidget(Edit5, 4, 1);
    grid->addWidget(Edit4, 4, 2);
    grid->addWidget(Label7, 5, 0, 1, 3, Qt::AlignHCenter);
    grid->addWidget(StaticText1, 6, 0, 1, 3);
    auto* buttons = xform::buttonRow({Button3, Button1, Button2});
    grid->addLayout(buttons, 7, 0, 1, 3);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // Any change to a field, or a click on a radix button, recomputes the preview.
    for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit5, Edit4})
        connect(e, &QLineEdit::textChanged, this, &TZeltoRenbanForm::Edit1Change);
    for (QToolButton* b : {SpeedButton1, SpeedButton2, SpeedButton3})
        connect(b, &QToolButton::clicked, this, &TZeltoRenbanForm::Edit1Change);
    connect(Button1, &QPushButton::clicked, this, &TZeltoRenbanForm::Button1Click);
    // Both add buttons share one slot, and Button1Click tells them apart by sender().
    connect(Button3, &QPushButton::clicked, this, &TZeltoRenbanForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    // FormCreate calls Edit1Change directly, since setting the starting texts happened before the
    // connections existed.
    FormCreate();
}

void TZeltoRenbanForm::FormCreate() {
    Edit1Change();
}

xform::SerialSettings TZeltoRenbanForm::settings() const {
    xform::SerialSettings s;
    s.radix = xform::RadixButtons{SpeedButton1, SpeedButton2, SpeedButton3}.radix();
    s.front = Edit1->text();
    s.start = Edit2->text();
    s.back = Edit3->text();
    s.step = Edit5->text();
    s.count = Edit4->text();
    return s;
}

// guarded runs the update so that a conversion error goes to the standard error box instead of
// leaving the slot.
void TZeltoRenbanForm::Edit1Change() {
    xform::guarded([this] { updatePreview(); });
}

// An empty start disables the step, because only fixed text is produced. In that case the radix
// label is left as it was.
void TZeltoRenbanForm::updatePreview() {
    const xform::SerialSettings s = settings();
    const bool hasStart = !s.start.isEmpty();
    Label6->setEnabled(hasStart);
    Edit5->setEnabled(hasStart);
    if (hasStart) {
        // The start is read here so that one that does not parse in the chosen radix throws before
        // the radix label or the preview changes.
        xform::readSerialStart(s.radix, s.start);
        Label5->setText(xform::radixCaption(s.radix));
    }
    StaticText1->setText(xform::serialPreview(s));
}

// The sender is read before guarded runs its callable, and the callable only captures the
// resulting flag.
void TZeltoRenbanForm::Button1Click() {
    const bool insert = sender() == Button3;
    xform::guarded([this, insert] { addLines(insert); });
}

// The caret line is taken before anything changes. The undo mark is set before the lines are built
// and inserted.
void TZeltoRenbanForm::addLines(bool insert) {
    const int caret = host.caretLine();
    host.UndoMark(true);
    const QStringList run = xform::serialLines(settings());
    if (!run.isEmpty())
        host.insertEditorLines(insert ? std::optional<int>(std::max(caret, 0)) : std::nullopt, run);
    accept();
}
