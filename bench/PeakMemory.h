// The peak resident size of the running process, for the benchmarks' memory figures.
#pragma once

#include <QByteArray>
#include <QFile>

// In KiB (VmHWM; unlike ru_maxrss it does not carry over the parent's peak through fork and exec).
inline long maxRssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}
