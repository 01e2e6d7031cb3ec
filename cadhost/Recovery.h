// The recovery file of the open drawing: its unsaved state, kept beside cadhost's own state (never over
// the user's file) while it has unsaved changes, so that a crash loses little.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace cadhost {

class HostDrawing;

class Recovery : public QObject {
    Q_OBJECT
public:
    // The interval at which unsaved changes made since the last write are written.
    static constexpr int kIntervalMs = 10000;

    // drawing must outlive this object. folder: where recovery files are kept (made when first needed).
    Recovery(HostDrawing& drawing, QString folder, QObject* parent = nullptr);

    // $XDG_STATE_HOME/cadhost/recovery, or ~/.local/state/cadhost/recovery without it.
    static QString defaultFolder();
    // The recovery file for a drawing's file: one per absolute path.
    QString fileFor(const QString& drawingPath) const;

    // The open drawing's recovery file when one is there that is not older than the drawing's file (left
    // by a cadhost that ended with unsaved changes, and not yet restored or discarded); else empty.
    QString pending() const;
    // When that file was written.
    QDateTime pendingTime() const;
    // Opens the drawing from its pending recovery file: the drawing's own file, with the changes unsaved.
    // Throws dxf::DxfError (the drawing open before stays, and so does the file).
    void restore();
    // Removes the pending recovery file: its changes are given up.
    void discard();
    // The user gave up the open drawing's unsaved changes (closing or opening another without saving):
    // the recovery file this cadhost wrote goes.
    void changesGivenUp();

    // Writes the open drawing's recovery file now if the drawing has unsaved changes (throws
    // dxf::DxfError when it cannot). Returns whether it wrote.
    bool writeNow();

private:
    void onOpened();
    void onStepCompleted();
    void onSaved(const QString& oldPath);
    // Writes, reporting a failure on stderr: autosave never interrupts the user.
    void autosave();
    void remove(const QString& file);

    HostDrawing& drawing;
    QString folder;
    // A recovery file left by an earlier cadhost and not yet answered: kept as it is, not written over.
    bool held = false;
    // Changes made since the last write.
    bool dirty = false;
    QString written; // the file last written, while it stands
    QElapsedTimer sinceWrite;
    qint64 writeCostMs = 0;
    qint64 writtenBytes = 0;
    QTimer interval;
    QTimer soon; // a write put off after a step completed soon after the last one
};

} // namespace cadhost
