// The number-addition dialog "加算".
#pragma once

#include "transform/NumberCommands.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

// Created once and reused: every control keeps its last state between uses. "実行" accepts,
// "取り消し" rejects; the caller reads settings() after an accepted exec().
class TZeltoKasanForm : public QDialog {
    Q_OBJECT
public:
    explicit TZeltoKasanForm(QWidget* parent = nullptr);

    QToolButton* SpeedButton1 = nullptr; // 10 進
    QToolButton* SpeedButton2 = nullptr; // 16 進
    QToolButton* SpeedButton3 = nullptr; // 8 進
    QLabel* Label5 = nullptr;            // the chosen radix
    QLabel* Label2 = nullptr;            // 数値検出
    QGroupBox* GroupBox1 = nullptr;
    QRadioButton* RadioButton1 = nullptr; // 先頭から
    QRadioButton* RadioButton2 = nullptr; // 末尾から
    QLabel* Label3 = nullptr;             // 対象桁数
    QSpinBox* UpDown1 = nullptr;          // digit count 1–8
    QLineEdit* Edit2 = nullptr;           // the digit count's text field (inside UpDown1)
    QLabel* Label1 = nullptr;             // 加算数
    QLineEdit* Edit1 = nullptr;           // the addend
    QLabel* Label4 = nullptr;             // (10進表記)
    QPushButton* Button1 = nullptr;       // 実行
    QPushButton* Button2 = nullptr;       // 取り消し

    // The controls' choice: radix, head or tail, digit count, and the addend by the defaulting
    // decimal parse (0 when it does not parse).
    xform::AddSettings settings() const;

public slots:
    // Any radix button: resets the choice to "末尾から" and enables what the radix uses.
    void SpeedButton1Click();
};
