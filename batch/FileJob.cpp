// One drawing's part of a batch command.
#include "batch/FileJob.h"

#include "batch/DrawingTexts.h"
#include "batch/Messages.h"
#include "cad/TextRecords.h"
#include "cadhost/dxf/DxfDocument.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace batch {

namespace {

// The reason of a DxfError without the file name the library puts first (the caller names the path).
QString reasonOf(const dxf::DxfError& e, const QString& path) {
    QString message = e.message();
    const QString prefix = QFileInfo(path).fileName() + QStringLiteral(": ");
    if (message.startsWith(prefix))
        message.remove(0, prefix.size());
    return message;
}

QString backupPathFor(const Job& job, const QString& path) {
    switch (job.backup) {
    case Backup::Beside:
        return path + QStringLiteral(".bak");
    case Backup::InFolder:
        return QDir(job.backupDir).filePath(QFileInfo(path).fileName() + QStringLiteral(".bak"));
    case Backup::None:
        break;
    }
    return {};
}

// The listing's lines of the texts, in UTF-8: handle, tab and contents, or the contents alone. Each
// text's strings are made and dropped in turn, so that a large drawing costs no string per text.
QByteArray listingOf(const std::vector<DrawingText>& texts, bool plain) {
    QByteArray out;
    out.reserve(qsizetype(texts.size()) * 24);
    for (const DrawingText& t : texts) {
        if (!plain) {
            for (char c : t.entity.handleView())
                out += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
            out += '\t';
        }
        out += escapeField(contentsOf(t)).toUtf8();
        out += '\n';
    }
    return out;
}

// What each selected text becomes under an edited listing: its new contents, or nullopt when it is
// erased. before: the texts' lines. Throws FileFailure for a listing that does not fit the drawing.
struct FileFailure {
    QString reason;
};

std::vector<std::optional<QString>> listedTargets(const Job& job, const dxf::Document& document,
                                                  const std::vector<DrawingText>& selected,
                                                  const std::vector<QString>& before,
                                                  const ListedFile& listed) {
    if (digestOf(document.bytesAsRead()) != listed.digest)
        throw FileFailure{Messages::tr("the file has changed since it was listed")};
    QHash<QString, const QString*> wanted;
    wanted.reserve(qsizetype(listed.texts.size()));
    for (const ListedText& t : listed.texts)
        wanted.insert(t.handle, &t.contents);
    QStringList handles;
    handles.reserve(qsizetype(selected.size()));
    for (const DrawingText& t : selected)
        handles << t.entity.handle();
    const QSet<QString> present(handles.cbegin(), handles.cend());
    for (const ListedText& t : listed.texts)
        if (!present.contains(t.handle))
            throw FileFailure{
                Messages::tr("the listing names %1, which is not among the selected texts of the file")
                    .arg(t.handle)};
    std::vector<std::optional<QString>> after;
    after.reserve(selected.size());
    for (std::size_t i = 0; i < selected.size(); ++i) {
        const auto it = wanted.constFind(handles[qsizetype(i)]);
        if (it != wanted.cend())
            after.push_back(**it);
        else if (!job.eraseMissing)
            after.push_back(before[i]);
        else if (selected[i].kind == TextKind::Attribute)
            after.push_back(QString()); // an attribute cannot leave its block reference: its value empties
        else
            after.push_back(std::nullopt);
    }
    return after;
}

// An outcome of a drawing left as it was: nothing to print, nothing changed.
void failed(FileOutcome& outcome) {
    outcome.output.clear();
    outcome.textsChanged = outcome.textsErased = 0;
}

} // namespace

FileOutcome runFile(const Job& job, const QString& path, const ListedFile* listed) {
    FileOutcome outcome;
    try {
        dxf::Document document = dxf::Document::load(path);
        outcome.bytesRead = document.bytesAsRead().size();
        const std::vector<DrawingText> selected = textsInReadingOrder(document, job.selection);
        outcome.texts = int(selected.size());
        if (job.command == Command::List) {
            if (!job.plain)
                outcome.output = (fileLine(path, digestOf(document.bytesAsRead())) + u'\n').toUtf8();
            outcome.output += listingOf(selected, job.plain);
            return outcome;
        }
        QStringList beforeLines;
        std::vector<std::optional<QString>> afterLines;
        // Text i goes from its line before to after (nullopt: erased); a text that keeps its line is not
        // touched. The drawing's texts are changed through their views, without a look-up by handle.
        const auto change = [&](std::size_t i, const QString& before, const std::optional<QString>& after) {
            const DrawingText& t = selected[i];
            if (!after) {
                document.erase(t.entity.handle());
                ++outcome.textsErased;
            } else if (*after != before) {
                document.setTextContents(t.entity, contentsToWrite(t, *after));
                ++outcome.textsChanged;
            }
            if (job.dryRun) {
                const QString handle = t.entity.handle();
                beforeLines << textLine(handle, before);
                afterLines.push_back(after ? std::optional<QString>(textLine(handle, *after)) : std::nullopt);
            }
        };
        if (job.command == Command::Apply) {
            std::vector<QString> before;
            before.reserve(selected.size());
            for (const DrawingText& t : selected)
                before.push_back(contentsOf(t));
            const std::vector<std::optional<QString>> after =
                listedTargets(job, document, selected, before, *listed);
            for (std::size_t i = 0; i < selected.size(); ++i)
                change(i, before[i], after[i]);
        } else {
            // The text command on the text's editor line, as the editor runs it on the line.
            for (std::size_t i = 0; i < selected.size(); ++i) {
                const QString before = contentsOf(selected[i]);
                QString line = cad::editorLineOf(before);
                job.step(line);
                change(i, before, cad::contentsOfEditorLine(line));
            }
        }
        if (outcome.textsChanged + outcome.textsErased == 0)
            return outcome;
        if (job.dryRun) {
            outcome.output = unifiedDiff(path, beforeLines, afterLines).toUtf8();
            return outcome;
        }
        outcome.save = document.startSave(path, backupPathFor(job, path));
    } catch (const dxf::DxfError& e) {
        outcome.error = reasonOf(e, path);
    } catch (const FileFailure& f) {
        outcome.error = f.reason;
    } catch (const std::exception& e) {
        outcome.error = QString::fromLocal8Bit(e.what());
    }
    if (outcome.error)
        failed(outcome);
    return outcome;
}

void commitSave(FileOutcome& outcome) {
    if (!outcome.save)
        return;
    try {
        outcome.save->commit();
        outcome.written = true;
    } catch (const dxf::DxfError& e) {
        outcome.error = e.message();
        failed(outcome);
    }
    outcome.save.reset();
}

QString unifiedDiff(const QString& path, const QStringList& before,
                    const std::vector<std::optional<QString>>& after) {
    constexpr qsizetype kContext = 3;
    const qsizetype n = before.size();
    const auto changed = [&](qsizetype i) { return !after[size_t(i)] || *after[size_t(i)] != before[i]; };
    QString out;
    qsizetype erasedBefore = 0; // erased lines ahead of the scan, for the new side's numbers
    qsizetype i = 0;
    while (i < n) {
        if (!changed(i)) {
            ++i;
            continue;
        }
        // A hunk from kContext lines before this change to kContext lines after the last change that
        // lies within 2 * kContext lines of the one before it.
        const qsizetype from = std::max<qsizetype>(0, i - kContext);
        qsizetype last = i;
        for (qsizetype k = i + 1; k < n && k <= last + 2 * kContext; ++k)
            if (changed(k))
                last = k;
        const qsizetype to = std::min(n, last + kContext + 1);
        qsizetype newCount = 0;
        QString body;
        for (qsizetype k = from; k < to;) {
            if (!changed(k)) {
                body += u' ' + before[k] + u'\n';
                ++newCount;
                ++k;
                continue;
            }
            qsizetype end = k;
            while (end < to && changed(end))
                ++end;
            for (qsizetype m = k; m < end; ++m)
                body += u'-' + before[m] + u'\n';
            for (qsizetype m = k; m < end; ++m)
                if (after[size_t(m)]) {
                    body += u'+' + *after[size_t(m)] + u'\n';
                    ++newCount;
                }
            k = end;
        }
        qsizetype newStart = from - erasedBefore + 1;
        if (newCount == 0)
            --newStart;
        if (out.isEmpty())
            out = QStringLiteral("--- %1\n+++ %1\n").arg(escapeField(path));
        out +=
            QStringLiteral("@@ -%1,%2 +%3,%4 @@\n").arg(from + 1).arg(to - from).arg(newStart).arg(newCount);
        out += body;
        for (qsizetype k = from; k < to; ++k)
            if (!after[size_t(k)])
                ++erasedBefore;
        i = to;
    }
    return out;
}

} // namespace batch
