// The serial-number dialog "連作成番".
#pragma once

#include "transform/EditorHost.h"
#include "transform/NumberCommands.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// Created once and reused: its fields keep their texts between uses. It adds the lines to the host's
// editor itself: "追加" appends them, "挿入" inserts them at the caret line; both then accept.
// "取り消し" rejects. A start or count that does not parse is shown in the standard error box (while
// typing and on "追加"/"挿入"); the dialog then stays open and the editor is unchanged.
class TZeltoRenbanForm : public QDialog {
    Q_OBJECT
public:
    TZeltoRenbanForm(EditorHost& host, QWidget* parent = nullptr);

    QToolButton* SpeedButton1 = nullptr; // 10 進
    QToolButton* SpeedButton2 = nullptr; // 16 進
    QToolButton* SpeedButton3 = nullptr; // 8 進
    QLabel* Label5 = nullptr;            // the radix of the start number
    QLabel* Label1 = nullptr;            // 前固定
    QLineEdit* Edit1 = nullptr;          // fixed text in front
    QLabel* Label2 = nullptr;            // 開始数
    QLineEdit* Edit2 = nullptr;          // start number; its length is the digit count
    QLabel* Label3 = nullptr;            // 後固定
    QLineEdit* Edit3 = nullptr;          // fixed text behind
    QLabel* Label6 = nullptr;            // アップ数
    QLineEdit* Edit5 = nullptr;          // step (digits only)
    QLabel* Label4 = nullptr;            // 作成数
    QLineEdit* Edit4 = nullptr;          // number of lines (digits only, at most six)
    QLabel* Label7 = nullptr;
    QLabel* StaticText1 = nullptr;  // the preview
    QPushButton* Button3 = nullptr; // 挿入
    QPushButton* Button1 = nullptr; // 追加
    QPushButton* Button2 = nullptr; // 取り消し

    // What the fields hold now.
    xform::SerialSettings settings() const;

public slots:
    // Any field or radix button: recomputes the preview (errors go to the standard error box).
    void Edit1Change();
    // "追加" or "挿入" (told apart by sender()): adds the lines to the editor and accepts.
    void Button1Click();

public:
    // The body of Button1Click; insert chooses "挿入". Throws xform::ConvertError before the editor changes.
    void addLines(bool insert);
    // The body of Edit1Change. Throws xform::ConvertError; the preview then keeps its previous text.
    void updatePreview();

private:
    void FormCreate();

    EditorHost& host;
};
