// The entry point of the tests that need Qt's event loop or widgets: a QApplication around GoogleTest.
#include "tests/support/QtApp.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testsupport::ensureApp();
    return RUN_ALL_TESTS();
}
