// The find-and-replace dialog: two fields, the ignore-case box and the two buttons.
#include "transform/ZeltoTikanUnit.h"

#include "transform/DialogParts.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

TZeltoTikanForm::TZeltoTikanForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("文字列置換"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(203, 128);

    Label1 = new QLabel(QStringLiteral("検索文字列"), this);
    Label1->move(8, 34);
    Label2 = new QLabel(QStringLiteral("置換文字列"), this);
    Label2->move(8, 61);

    const QFont editFont = xform::uiFont(12, true);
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
    CheckBox1->setChecked(true);
    // The box reaches past the dialog's right edge: its caption must fit in the part that shows.
    xform::fitFont(CheckBox1, font(), std::min(CheckBox1->width(), width() - CheckBox1->x()));

    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, CheckBox1);

    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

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
    selectOnActivation = true;
}

void TZeltoTikanForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || !selectOnActivation)
        return;
    selectOnActivation = false;
    if (auto* field = qobject_cast<QLineEdit*>(focusWidget()))
        field->selectAll();
}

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
