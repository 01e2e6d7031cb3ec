// A home of LibreCAD's own for a run that starts it: the plugin in its plugin folder, no first-start
// dialog or splash, and the environment that makes LibreCAD use that home on the X display.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace lchome {

// Fills home; returns what went wrong, or an empty string.
inline QString prepare(const QDir& home, const QString& pluginFile) {
    if (!QDir().mkpath(home.filePath(QStringLiteral(".librecad/plugins"))) ||
        !QDir().mkpath(home.filePath(QStringLiteral(".config/LibreCAD"))))
        return QStringLiteral("cannot make LibreCAD's folders");
    if (!QFile::copy(pluginFile, home.filePath(QStringLiteral(".librecad/plugins/libzeltoedit_librecad.so"))))
        return QStringLiteral("cannot copy the plugin");
    QFile conf(home.filePath(QStringLiteral(".config/LibreCAD/LibreCAD.conf")));
    if (!conf.open(QIODevice::WriteOnly) || conf.write("[Startup]\nFirstLoad=0\nShowSplash=0\n") < 0)
        return QStringLiteral("cannot write LibreCAD's settings");
    return {};
}

inline QProcessEnvironment environment(const QDir& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

} // namespace lchome
