// The QApplication of a test or benchmark process.
#pragma once

namespace testsupport {

// Makes the process's QApplication on the first call (offscreen unless QT_QPA_PLATFORM names a
// platform); later calls do nothing. It is never destroyed: widgets that a test keeps in static storage
// must not outlive it at exit.
void ensureApp();

} // namespace testsupport
