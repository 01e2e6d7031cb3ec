// Processes that a test or a benchmark starts end with it, also when it dies without cleaning up.
#pragma once

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace testsupport {

// The process p starts next is sent SIGTERM when the thread that starts it ends, however it ends (a
// failed assertion, a crash, a kill from outside): no bus, X server or CAD outlives its run.
inline void endWithParent(QProcess& p) {
    const pid_t parent = ::getpid();
    p.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) // the parent went before the request was made
            ::raise(SIGTERM);
    });
}

} // namespace testsupport
