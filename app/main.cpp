// zeltoedit's entry point.
#include "app/IJcad23_ZeltoUnit.h"
#include "cad/dbus/DbusCad.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TZeltoMainForm form(cad::dbus::makeSessionConnector());
    form.show();
    return app.exec();
}
