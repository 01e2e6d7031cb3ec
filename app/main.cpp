// zeltoedit's entry point: one copy per user, the main window and its three dialogs, the message loop.
#include "app/IJcad23_ZeltoUnit.h"
#include "cad/dbus/DbusCad.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTimer>

namespace {

// The lock that marks a running copy: per user, in the runtime folder, named after the main window's class.
QString instanceLockPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("TZeltoMainForm.lock"));
}

// For the README's picture: ZELTOEDIT_PRELOAD names a UTF-8 text file to show in the editor, and
// ZELTOEDIT_SNAPSHOT a PNG file to which the window is saved after its first ticks; the program then ends.
void prepareSnapshot(TZeltoMainForm& form) {
    const QString preload = qEnvironmentVariable("ZELTOEDIT_PRELOAD");
    if (!preload.isEmpty()) {
        QFile f(preload);
        if (f.open(QIODevice::ReadOnly))
            form.Memo1->setPlainText(QString::fromUtf8(f.readAll()));
    }
    const QString snapshot = qEnvironmentVariable("ZELTOEDIT_SNAPSHOT");
    if (!snapshot.isEmpty()) {
        QTimer::singleShot(700, &form, [&form, snapshot] {
            form.grab().save(snapshot);
            form.close();
        });
    }
}

} // namespace

int main(int argc, char** argv) {
    // A second copy ends at once and silently; the running one is left as it is. A lock left behind by a
    // copy that died is taken over (QLockFile checks its process); a live lock never goes stale by age.
    // Only a lock held by another copy stops the start: a lock that cannot be made at all (an unwritable
    // or broken runtime folder) must not keep the program from ever starting.
    QLockFile instanceLock(instanceLockPath());
    instanceLock.setStaleLockTime(0);
    if (!instanceLock.tryLock(0) && instanceLock.error() == QLockFile::LockFailedError)
        return 0;

    QApplication app(argc, argv);
    installJapaneseQtTexts();
    TZeltoMainForm form(cad::dbus::makeSessionConnector());
    createDialogs(form);
    prepareSnapshot(form);
    form.show();
    return app.exec();
}
