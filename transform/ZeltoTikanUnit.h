// The find-and-replace dialog "文字列置換".
#pragma once

#include "transform/TextSearch.h"

#include <QDialog>
#include <QStringList>
#include <QTimer>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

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

    // The search options, below the dialog's first part: shown by OptionsButton ("»"), which makes the
    // dialog taller; shown or not, the boxes apply. Both boxes off, the dialog is the plain one.
    QToolButton* OptionsButton = nullptr;
    QCheckBox* CheckBox2 = nullptr; // 全角・半角を区別しない
    QCheckBox* CheckBox3 = nullptr; // 正規表現
    QPushButton* Button3 = nullptr; // 次を検索: emits findNextRequested
    QLabel* Label3 = nullptr;       // "n 行が一致", or why the expression cannot run (in red)

    // The options the check boxes give.
    xform::SearchOptions searchOptions() const;
    // The search the fields and the boxes give now.
    xform::TextSearch search() const;
    // The lines the command will work on, which the dialog counts matches in while the options show;
    // set by the command before it shows the dialog (none: nothing is counted).
    void setSearchScope(std::function<QStringList()> lines);
    // Shows or hides the options part.
    void showOptions(bool on);

signals:
    void findNextRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    // Checks the search as typed: "実行" and "次を検索" are refused for one that cannot run, and the
    // count follows shortly after.
    void searchEdited();
    void recount();
    bool selectOnActivation = false;
    std::function<QStringList()> scope;
    QTimer countTimer;
};
