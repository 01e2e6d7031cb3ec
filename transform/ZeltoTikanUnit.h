// The find-and-replace dialog "文字列置換".
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Created once and reused: its fields and the check box keep what they hold between uses.
// "実行" accepts, "取り消し" and the title bar's close button reject; Enter and Escape close nothing.
class TZeltoTikanForm : public QDialog {
    Q_OBJECT
public:
    explicit TZeltoTikanForm(QWidget* parent = nullptr);

    QLineEdit* Edit1 = nullptr; // search text
    QLineEdit* Edit2 = nullptr; // replacement text
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Button1 = nullptr; // 実行
    QPushButton* Button2 = nullptr; // 取り消し
    QCheckBox* CheckBox1 = nullptr; // 大文字/小文字を無視

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    bool selectOnActivation = false;
};
