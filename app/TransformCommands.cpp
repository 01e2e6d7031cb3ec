// The main window's text commands: thin handlers over transform/.
#include "app/IJcad23_ZeltoUnit.h"

void TZeltoMainForm::N1Click() {}
void TZeltoMainForm::N2Click() {}
void TZeltoMainForm::N4Click() {}
void TZeltoMainForm::N5Click() {}
void TZeltoMainForm::N28Click() {}
void TZeltoMainForm::N23Click() {}
void TZeltoMainForm::N7Click() {}
void TZeltoMainForm::N8Click() {}
void TZeltoMainForm::N14Click() {}
void TZeltoMainForm::N15Click() {}
void TZeltoMainForm::N17Click() {}
