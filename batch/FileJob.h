// One drawing's part of a batch command: list its texts, or change them (by a text command or by an
// edited listing) and save it, or show what would change.
#pragma once

#include "batch/Listing.h"
#include "cadhost/dxf/DxfDocument.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace batch {

enum class Command { List, Apply, Replace, Width, Add };

enum class Backup {
    Beside,   // FILE.bak beside the file
    InFolder, // backupDir/NAME.bak
    None,
};

// What a command does to every drawing.
struct Job {
    Command command = Command::List;
    Selection selection;
    bool plain = false;        // list: the contents alone
    bool dryRun = false;       // print a unified diff of the listing instead of saving
    bool eraseMissing = false; // apply: erase the selected texts the listing leaves out
    Backup backup = Backup::Beside;
    QString backupDir;
    // replace, width, add: the text command's work on one editor line (the editor's line of a text:
    // its breaks shown as signs); its answer is not used.
    std::function<bool(QString&)> step;
};

// What became of one drawing.
struct FileOutcome {
    QByteArray output;            // its part of standard output (UTF-8): listing lines or a diff
    qint64 bytesRead = 0;         // the size of the drawing
    int texts = 0;                // texts selected
    int textsChanged = 0;         // texts whose contents changed (or would)
    int textsErased = 0;          // texts erased (or that would be)
    bool written = false;         // the drawing was saved
    std::optional<QString> error; // why the drawing was left as it was
    // The changed drawing's save, written to its temporary file and still to be committed (commitSave).
    std::optional<dxf::PendingSave> save;
};

// Does the job on the drawing at path, up to the commit of its save. listed: for apply, the listing's
// part for this drawing. Never throws: a drawing that cannot be read, changed or written gives an
// outcome with its error, and is then left byte for byte as it was. A drawing that nothing changes is
// not written.
FileOutcome runFile(const Job& job, const QString& path, const ListedFile* listed = nullptr);

// Commits the outcome's save, if it has one: then the drawing is written, or left as it was with the
// error of the commit.
void commitSave(FileOutcome& outcome);

// A unified diff (three lines of context) from before to after, for the listing lines of one drawing:
// after[i] is what line i becomes, nullopt when it goes. Empty when nothing changes.
QString unifiedDiff(const QString& path, const QStringList& before,
                    const std::vector<std::optional<QString>>& after);

} // namespace batch
