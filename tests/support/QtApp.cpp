// The QApplication of a test or benchmark process.
#include "tests/support/QtApp.h"

#include <QApplication>

namespace testsupport {

void ensureApp() {
    if (QCoreApplication::instance())
        return;
    // Also when CTest lists the tests, which it does without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "zelto-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

} // namespace testsupport
