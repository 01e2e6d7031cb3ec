// The serial-number dialog "連作成番".
#pragma once

#include "transform/EditorHost.h"

#include <QDialog>

class TZeltoRenbanForm : public QDialog {
    Q_OBJECT
public:
    TZeltoRenbanForm(EditorHost& host, QWidget* parent = nullptr);

private:
    EditorHost& host;
};
