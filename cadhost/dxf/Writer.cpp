// Writing a drawing: the bytes as read for everything untouched, edited records tag by tag, saved through
// a temporary file with a backup of the previous version.
#include "DocumentData.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

namespace dxf {

using namespace detail;

// Hands the file, as it would be saved, to sink(data, size) in pieces: runs of untouched records as
// slices of the buffer, edited records tag by tag. Stops and returns false when sink fails.
template <class Sink> bool detail::DocumentData::writeTo(Sink&& sink) const {
    if (tags.empty())
        return sink(buf.constData(), buf.size());
    std::uint32_t runStart = 0, runEnd = prefixLen; // a run of untouched bytes of the file
    auto flush = [&] {
        const bool ok = runEnd <= runStart || sink(buf.constData() + runStart, qsizetype(runEnd - runStart));
        runStart = runEnd;
        return ok;
    };
    auto writeOwned = [&](std::uint32_t r) {
        for (const OwnedTag& t : edits[records[r].edit])
            if (!sink(t.codeLine.constData(), t.codeLine.size()) ||
                !sink(t.value.constData(), t.value.size()) || !sink(t.eol.constData(), t.eol.size()))
                return false;
        return true;
    };
    for (std::uint32_t r = 0; r < originalRecords; ++r) {
        const Record& rec = records[r];
        if (r == entitiesEnd && !copies.empty()) {
            if (!flush())
                return false;
            for (std::uint32_t c : copies)
                if (!(records[c].flags & Erased) && !writeOwned(c))
                    return false;
        }
        const std::uint32_t from = tags[rec.first].start, to = tags[rec.end].start;
        if (rec.flags & Erased || rec.edit >= 0) {
            if (!flush() || (!(rec.flags & Erased) && !writeOwned(r)))
                return false;
            runStart = runEnd = to;
            continue;
        }
        if (from != runEnd) {
            if (!flush())
                return false;
            runStart = from;
        }
        runEnd = to;
    }
    runEnd = std::uint32_t(buf.size()); // the bytes after EOF
    return flush();
}

QByteArray Document::toBytes() const {
    QByteArray out;
    out.reserve(d_->buf.size() + 4096);
    d_->writeTo([&out](const char* data, qsizetype size) {
        out.append(data, size);
        return true;
    });
    return out;
}

namespace {

QString cannotWrite(const QString& path, const QString& why) {
    return QCoreApplication::translate("dxf", "cannot write \"%1\": %2").arg(path, why);
}

// The first step of a save: the file's bytes written to a temporary file beside path.
std::unique_ptr<QSaveFile> writeTemporary(const DocumentData& d, const QString& path) {
    auto out = std::make_unique<QSaveFile>(path);
    if (!out->open(QIODevice::WriteOnly))
        throw DxfError(cannotWrite(path, out->errorString()));
    if (!d.writeTo([&out](const char* data, qsizetype size) { return out->write(data, size) == size; })) {
        const QString why = out->errorString();
        out->cancelWriting();
        throw DxfError(cannotWrite(path, why));
    }
    return out;
}

// The second step: with a backup path, a file already at path is first kept there; then the temporary
// file is made durable and renamed over path. On failure the file at path stays as it was.
void commitTemporary(QSaveFile& out, const QString& path, const QString& bak) {
    if (!bak.isEmpty() && QFileInfo::exists(path)) {
        // A hard link keeps the previous file as it is once the new one is renamed over it; a copy where
        // the file system has no links. A link to a symbolic link would show the new drawing: link what
        // it points at. The rename replaces an older backup in one step.
        const QString bakTmp = bak + QStringLiteral(".tmp");
        QFile::remove(bakTmp);
        const bool kept = ::linkat(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD,
                                   QFile::encodeName(bakTmp).constData(), AT_SYMLINK_FOLLOW) == 0 ||
                          QFile::copy(path, bakTmp);
        if (!kept ||
            ::rename(QFile::encodeName(bakTmp).constData(), QFile::encodeName(bak).constData()) != 0) {
            QFile::remove(bakTmp);
            out.cancelWriting();
            throw DxfError(QCoreApplication::translate("dxf", "cannot keep a backup of \"%1\" as \"%2\"")
                               .arg(path, bak));
        }
    }
    if (!out.commit())
        throw DxfError(cannotWrite(path, out.errorString()));
}

} // namespace

PendingSave::PendingSave() = default;
PendingSave::~PendingSave() {
    if (file_)
        file_->cancelWriting();
}
PendingSave::PendingSave(PendingSave&&) noexcept = default;
PendingSave& PendingSave::operator=(PendingSave&&) noexcept = default;

void PendingSave::commit() {
    if (!file_)
        throw DxfError(QCoreApplication::translate("dxf", "nothing to save"));
    const std::unique_ptr<QSaveFile> file = std::move(file_);
    commitTemporary(*file, path_, backupPath_);
}

PendingSave Document::startSave(const QString& path, const QString& backupPath) const {
    PendingSave save;
    save.file_ = writeTemporary(*d_, path);
    save.path_ = path;
    save.backupPath_ = backupPath;
    return save;
}

void Document::save(const QString& path) {
    save(path, path + QStringLiteral(".bak"));
}

void Document::save(const QString& path, const QString& backupPath) {
    startSave(path, backupPath).commit();
    d_->modified = false;
}

void Document::saveCopy(const QString& path) const {
    startSave(path, {}).commit();
}

} // namespace dxf
