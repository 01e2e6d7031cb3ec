// The number-addition dialog "加算".
#pragma once

#include <QDialog>

class TZeltoKasanForm : public QDialog {
    Q_OBJECT
public:
    explicit TZeltoKasanForm(QWidget* parent = nullptr);
};
