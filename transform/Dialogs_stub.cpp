// Placeholder bodies for the three dialogs until their units are written.
#include "transform/ZeltoKasanUnit.h"
#include "transform/ZeltoRenbanUnit.h"
#include "transform/ZeltoTikanUnit.h"

TZeltoTikanForm::TZeltoTikanForm(QWidget* parent) : QDialog(parent) {}
TZeltoKasanForm::TZeltoKasanForm(QWidget* parent) : QDialog(parent) {}
TZeltoRenbanForm::TZeltoRenbanForm(EditorHost& h, QWidget* parent) : QDialog(parent), host(h) {}
