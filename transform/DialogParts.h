// Pieces the three text-command dialogs share: their fonts and the group of radix buttons.
#pragma once

#include "transform/NumberCommands.h"

#include <QFont>

#include <initializer_list>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace xform {

// The font of every window of the editor: Tahoma where installed, else the default sans-serif, either
// with the Japanese glyphs of Noto Sans CJK JP; height in pixels.
QFont uiFont(int pixelSize, bool bold = false);

// The caption of the large label that names the radix: "10進", "16進" or " 8進".
QString radixCaption(Radix radix);

// The three speed buttons "10 進", "16 進", "8 進": checkable, auto-raised, never taking focus, one
// always down (decimal at first); beside them the large label that names the radix.
struct RadixButtons {
    QToolButton* decimal = nullptr;
    QToolButton* hexadecimal = nullptr;
    QToolButton* octal = nullptr;
    QLabel* label = nullptr;
    QHBoxLayout* row = nullptr; // the buttons and the label, for the dialog's layout
    Radix radix() const;
};
RadixButtons makeRadixButtons(QWidget* parent, const QString& labelText);

// Gives w the largest font of base's family and weight, from base's pixel size down to minPixelSize,
// at which w's size hint is at most width wide: a text whose place and size are fixed then fits them
// with whatever font the system has. base's own size when it fits or width is negative.
void fitFont(QWidget* w, const QFont& base, int width, int minPixelSize = 8);

// The dialog's bottom row: the buttons, right-aligned, none of them the default (nor made the default
// by taking the focus), so that Enter in a field does nothing.
QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons);

} // namespace xform
