// The recovery file: written after each completed step and at an interval while changes are unsaved.
#include "cadhost/Recovery.h"

#include "cadhost/HostDrawing.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace cadhost {

namespace {
// Each completed step is written at once; only for a large drawing do the writes after steps keep to
// about a tenth of the time: after a write that took t, the next waits 10 t. Judged by size, not by the
// time measured, so that a busy machine does not put off the writes of a small drawing.
constexpr qint64 kCostFactor = 10;
constexpr qint64 kLargeBytes = qint64(16) << 20;
} // namespace

Recovery::Recovery(HostDrawing& d, QString f, QObject* parent)
    : QObject(parent), drawing(d), folder(std::move(f)) {
    connect(&drawing, &HostDrawing::opened, this, &Recovery::onOpened);
    connect(&drawing, &HostDrawing::edited, this, [this] { dirty = true; });
    connect(&drawing, &HostDrawing::stepCompleted, this, &Recovery::onStepCompleted);
    connect(&drawing, &HostDrawing::saved, this, &Recovery::onSaved);
    interval.setInterval(kIntervalMs);
    connect(&interval, &QTimer::timeout, this, [this] {
        if (dirty)
            autosave();
    });
    interval.start();
    soon.setSingleShot(true);
    connect(&soon, &QTimer::timeout, this, &Recovery::autosave);
    if (drawing.isOpen())
        onOpened();
}

QString Recovery::defaultFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/cadhost/recovery");
}

QString Recovery::fileFor(const QString& drawingPath) const {
    const QFileInfo info(drawingPath);
    const QByteArray key =
        QCryptographicHash::hash(info.absoluteFilePath().toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return folder + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('-') + QString::fromLatin1(key) +
           QStringLiteral(".dxf");
}

QString Recovery::pending() const {
    if (!drawing.isOpen())
        return {};
    const QFileInfo copy(fileFor(drawing.path()));
    if (!copy.exists() || copy.absoluteFilePath() == QFileInfo(written).absoluteFilePath())
        return {};
    return copy.lastModified() >= QFileInfo(drawing.path()).lastModified() ? copy.filePath() : QString();
}

QDateTime Recovery::pendingTime() const {
    return QFileInfo(pending()).lastModified();
}

void Recovery::restore() {
    const QString copy = pending();
    if (copy.isEmpty())
        return;
    drawing.openRecovered(drawing.path(), copy);
    held = false;
    written = copy;
    dirty = false;
}

void Recovery::discard() {
    remove(pending());
    held = false;
}

void Recovery::changesGivenUp() {
    soon.stop();
    remove(written);
    // Should the drawing keep unsaved changes after all (a failed open), the next write brings it back.
    dirty = drawing.isModified();
}

bool Recovery::writeNow() {
    soon.stop();
    if (held || !drawing.isOpen() || !drawing.isModified())
        return false;
    QElapsedTimer cost;
    cost.start();
    QDir().mkpath(folder);
    const QString file = fileFor(drawing.path());
    drawing.doc().saveCopy(file);
    written = file;
    dirty = false;
    writeCostMs = cost.elapsed();
    writtenBytes = QFileInfo(file).size();
    sinceWrite.start();
    return true;
}

void Recovery::autosave() {
    try {
        writeNow();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cadhost: cannot write the recovery file: %s\n", e.what());
    }
}

void Recovery::onOpened() {
    soon.stop();
    written.clear();
    dirty = false;
    held = !pending().isEmpty();
}

void Recovery::onStepCompleted() {
    if (held)
        return;
    if (!drawing.isModified()) {
        // Back where the file stands: nothing to recover.
        soon.stop();
        remove(written);
        dirty = false;
        return;
    }
    const qint64 wait = sinceWrite.isValid() && writtenBytes >= kLargeBytes
                            ? kCostFactor * writeCostMs - sinceWrite.elapsed()
                            : 0;
    if (wait <= 0)
        autosave();
    else if (!soon.isActive())
        soon.start(int(std::min<qint64>(wait, kIntervalMs)));
}

void Recovery::onSaved(const QString& oldPath) {
    soon.stop();
    remove(written);
    // A file left by an earlier cadhost and never answered is now older than the drawing: it is no
    // longer offered, and the next write replaces it.
    if (!held) {
        remove(fileFor(oldPath));
        remove(fileFor(drawing.path()));
    }
    held = false;
    dirty = false;
}

void Recovery::remove(const QString& file) {
    if (file.isEmpty())
        return;
    QFile::remove(file);
    if (QFileInfo(file).absoluteFilePath() == QFileInfo(written).absoluteFilePath())
        written.clear();
}

} // namespace cadhost
