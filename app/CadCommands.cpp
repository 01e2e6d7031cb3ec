// The main window's CAD commands: thin handlers over cad/.
#include "app/IJcad23_ZeltoUnit.h"

#include <QKeyEvent>

void TZeltoMainForm::SpeedButton1Click() {}
void TZeltoMainForm::SpeedButton2Click() {}
void TZeltoMainForm::SpeedButton6Click() {}
bool TZeltoMainForm::Memo1KeyPress(QKeyEvent*) {
    return false;
}
