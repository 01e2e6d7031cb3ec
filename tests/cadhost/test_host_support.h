// Helpers shared by cadhost's tests: a scratch copy of the sample drawing and ezdxf's reading of a file.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hosttest {

// A copy of a drawing (samples/floorplan.dxf unless told) in a fresh folder, removed with this object.
class SampleCopy {
public:
    explicit SampleCopy(const QString& source = QStringLiteral(HOST_SAMPLE_DXF)) {
        path = dir.filePath(QFileInfo(source).fileName());
        EXPECT_TRUE(QFile::copy(source, path)) << source.toStdString();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
    QByteArray bytes() const { return bytesOf(path); }
    static QByteArray bytesOf(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Writes another file of that folder and returns its path.
    QString write(const QString& name, const QByteArray& contents) const {
        const QString file = dir.filePath(name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(contents) == contents.size())
            << name.toStdString();
        return file;
    }
    QTemporaryDir dir;
    QString path;
};

// Whether a file holds these bytes (its text as UTF-8).
inline bool fileContains(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.readAll().contains(bytes);
}

// ezdxf's view of a file (fixtures/check_dxf.py): {"audit_errors", "handseed", "texts": {handle: {...}},
// "types"}. An empty object when the script fails (the failure is reported).
inline QJsonObject readWithEzdxf(const QString& path) {
    QString python = qEnvironmentVariable("ZELTO_PYTHON");
    if (python.isEmpty())
        python = QStringLiteral("/usr/bin/python3");
    QProcess p;
    p.start(python, {QStringLiteral(HOST_CHECK_SCRIPT), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "ezdxf could not read " << path.toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// The handle of the text with these contents in ezdxf's view; empty when there is none.
inline QString handleOfText(const QJsonObject& dump, const QString& contents) {
    const QJsonObject texts = dump[QStringLiteral("texts")].toObject();
    for (auto it = texts.begin(); it != texts.end(); ++it)
        if (it.value().toObject()[QStringLiteral("text")].toString() == contents)
            return it.key();
    return {};
}

} // namespace hosttest
