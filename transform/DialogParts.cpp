// Fonts and radix buttons shared by the dialogs.
#include "transform/DialogParts.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace xform {

// The family list lets a character missing from the first family come from Noto Sans CJK JP. The
// size is set in pixels, not points.
QFont uiFont(int pixelSize, bool bold) {
    QFont f;
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Noto Sans CJK JP")});
    else
        f.setFamilies({QStringLiteral("sans-serif"), QStringLiteral("Noto Sans CJK JP")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// Decimal falls through to the return after the switch, so any value other than Hexadecimal or
// Octal gets "10進". The octal caption alone starts with a space.
QString radixCaption(Radix radix) {
    switch (radix) {
    case Radix::Hexadecimal:
        return QStringLiteral("16進");
    case Radix::Octal:
        return QStringLiteral(" 8進");
    case Radix::Decimal:
        break;
    }
    return QStringLiteral("10進");
}

// Hexadecimal is checked before octal; decimal is the answer whenever neither of those two is
// down.
Radix RadixButtons::radix() const {
    if (hexadecimal->isChecked())
        return Radix::Hexadecimal;
    if (octal->isChecked())
        return Radix::Octal;
    return Radix::Decimal;
}

RadixButtons makeRadixButtons(QWidget* parent, const QString& labelText) {
    auto* group = new QButtonGroup(parent);
    // The exclusive group unchecks the others when one is pressed. Because the decimal button is
    // checked below, one button is down from the start. The group is parented to parent and is
    // deleted with it.
    group->setExclusive(true);
    auto make = [&](const QString& caption) {
        auto* b = new QToolButton(parent);
        b->setText(caption);
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumSize(52, 26);
        group->addButton(b);
        return b;
    };
    RadixButtons r;
    r.decimal = make(QStringLiteral("10 進"));
    r.hexadecimal = make(QStringLiteral("16 進"));
    r.octal = make(QStringLiteral("8 進"));
    r.decimal->setChecked(true);
    r.label = new QLabel(labelText, parent);
    r.label->setFont(uiFont(20, true));
    // The row is created without a parent; the dialog owns it only once it adds the row to its own
    // layout.
    r.row = new QHBoxLayout;
    r.row->addWidget(r.decimal);
    r.row->addWidget(r.hexadecimal);
    r.row->addWidget(r.octal);
    r.row->addSpacing(12);
    r.row->addWidget(r.label);
    r.row->addStretch();
    return r;
}

void fitFont(QWidget* w, const QFont& base, int width, int minPixelSize) {
    QFont f = base;
    // QFontInfo gives the pixel size the font resolves to, so a base given in points also has a
    // starting pixel size. If base resolves to 20 px and the hint fits only at 18, the loop stops
    // at 18.
    int size = QFontInfo(base).pixelSize();
    f.setPixelSize(size);
    w->setFont(f);
    // A negative width skips the loop. The size never goes below minPixelSize even when the text
    // still does not fit.
    while (width >= 0 && size > minPixelSize && w->sizeHint().width() > width) {
        f.setPixelSize(--size);
        w->setFont(f);
    }
}

QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    // The leading stretch takes the free space, which pushes the buttons to the right edge in the
    // given order.
    row->addStretch();
    for (QPushButton* b : buttons) {
        // No button of these dialogs is the default: Enter in a field runs none of them.
        b->setAutoDefault(false);
        b->setDefault(false);
        row->addWidget(b);
    }
    return row;
}

} // namespace xform
