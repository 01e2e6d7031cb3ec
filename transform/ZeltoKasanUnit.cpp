// The number-addition dialog: radix, head/tail, digit count and addend.
#include "transform/ZeltoKasanUnit.h"

#include "transform/DialogParts.h"
#include "transform/ZeltoUnit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>

// Builds the controls in a grid whose fixed size comes from the layout. The head/tail choice
// starts enabled and the digit count starts disabled, the same state SpeedButton1Click gives for
// the decimal radix.
TZeltoKasanForm::TZeltoKasanForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("加算"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    const xform::RadixButtons radix = xform::makeRadixButtons(this, QStringLiteral("10 進"));
    SpeedButton1 = radix.decimal;
    SpeedButton2 = radix.hexadecimal;
    SpeedButton3 = radix.octal;
    Label5 = radix.label;

    Label2 = new QLabel(QStringLiteral("数値検出"), this);
    GroupBox1 = new QGroupBox(this);
    RadioButton1 = new QRadioButton(QStringLiteral("先頭から"), GroupBox1);
    RadioButton2 = new QRadioButton(QStringLiteral("末尾から"), GroupBox1);
    // The tail is the default choice, and SpeedButton1Click puts it back on every radix change.
    RadioButton2->setChecked(true);
    auto* radios = new QHBoxLayout(GroupBox1);
    radios->addWidget(RadioButton1);
    radios->addWidget(RadioButton2);

    Label3 = new QLabel(QStringLiteral("対象桁数"), this);
    UpDown1 = new QSpinBox(this);
    UpDown1->setRange(1, 8);
    UpDown1->setValue(2);
    UpDown1->setAlignment(Qt::AlignRight);
    UpDown1->setAttribute(Qt::WA_InputMethodEnabled, false);
    // Edit2 is the spin box's own inner line edit, which is what receives the keystrokes. The
    // input method is turned off on it as well as on the spin box, and the slot enables and
    // disables it together with UpDown1.
    Edit2 = UpDown1->findChild<QLineEdit*>();
    Edit2->setAttribute(Qt::WA_InputMethodEnabled, false);
    // The digit count applies only to the hexadecimal and octal radixes, so it stays disabled
    // until one of those is chosen.
    Label3->setEnabled(false);
    UpDown1->setEnabled(false);

    Label1 = new QLabel(QStringLiteral("加算数"), this);
    Edit1 = new QLineEdit(QStringLiteral("1"), this);
    Edit1->setAlignment(Qt::AlignRight);
    Edit1->setFont(xform::uiFont(14, true));
    Edit1->setAttribute(Qt::WA_InputMethodEnabled, false);
    Label4 = new QLabel(QStringLiteral("(10進表記)"), this);

    Button1 = new QPushButton(QStringLiteral("実行"), this);
    Button2 = new QPushButton(QStringLiteral("取り消し"), this);

    auto* grid = new QGridLayout(this);
    grid->addLayout(radix.row, 0, 0, 1, 3);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(GroupBox1, 1, 1, 1, 2);
    grid->addWidget(Label3, 2, 0);
    grid->addWidget(UpDown1, 2, 1);
    grid->addWidget(Label1, 3, 0);
    grid->addWidget(Edit1, 3, 1);
    grid->addWidget(Label4, 3, 2);
    auto* buttons = xform::buttonRow({Button1, Button2});
    grid->addLayout(buttons, 4, 0, 1, 3);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // All three radix buttons share one slot, which works out the radix from whichever button is
    // checked.
    for (QToolButton* b : {SpeedButton1, SpeedButton2, SpeedButton3})
        connect(b, &QToolButton::clicked, this, &TZeltoKasanForm::SpeedButton1Click);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TZeltoKasanForm::SpeedButton1Click() {
    // Example: choosing the hexadecimal radix checks "末尾から", disables both head/tail buttons and
    // enables the digit count. A non-decimal radix therefore always yields fromTail true.
    RadioButton2->setChecked(true);
    const bool decimal = SpeedButton1->isChecked();
    RadioButton1->setEnabled(decimal);
    RadioButton2->setEnabled(decimal);
    Label3->setEnabled(!decimal);
    Edit2->setEnabled(!decimal);
    UpDown1->setEnabled(!decimal);
    Label5->setText(
        xform::radixCaption(xform::RadixButtons{SpeedButton1, SpeedButton2, SpeedButton3}.radix()));
}

// The digit count is read even while its control is disabled. An addend of "12a" or an empty field
// gives 0, and "1" gives 1.
xform::AddSettings TZeltoKasanForm::settings() const {
    xform::AddSettings s;
    s.radix = xform::RadixButtons{SpeedButton1, SpeedButton2, SpeedButton3}.radix();
    s.fromTail = RadioButton2->isChecked();
    s.digits = UpDown1->value();
    s.addend = xform::StrToIntDef(Edit1->text(), 0);
    return s;
}
