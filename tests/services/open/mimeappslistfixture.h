#pragma once

// The application folders of the open service's tests: the test's own share
// before a folder that links only the system's MIME database.

#include "fixturefile.h"

#include <QDir>
#include <QFile>

namespace MarlinTest {

// Sets XDG_DATA_DIRS below root; gives the test's applications folder.
inline QString setUpMimeAppsShare(const QString& root)
{
    const QDir dir(root);
    if (!dir.mkpath(QStringLiteral("share/applications")) || !dir.mkpath(QStringLiteral("system"))
        || !QFile::link(QStringLiteral("/usr/share/mime"), dir.filePath(QStringLiteral("system/mime"))))
        return QString();
    qputenv("XDG_DATA_DIRS", QFile::encodeName(dir.filePath(QStringLiteral("share")) + QLatin1Char(':')
                                               + dir.filePath(QStringLiteral("system"))));
    return dir.filePath(QStringLiteral("share/applications"));
}

// An application entry named after its file, running "true".
inline QString writeApplication(const QString& folder, const QString& relative, const QByteArray& mimeTypes,
                                const QByteArray& more = QByteArray())
{
    const QByteArray name = QFile::encodeName(relative).replace('/', '-');
    return writeFixtureFile(QDir(folder), relative,
                            "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\nMimeType=" + mimeTypes
                                + "\n" + more);
}

// An application entry named name running exec.
inline bool writeRunningApplication(const QString& folder, const QByteArray& name, const QByteArray& mimeTypes,
                                    const QByteArray& exec, const QByteArray& more = QByteArray())
{
    return !writeFixtureFile(QDir(folder), QFile::decodeName(name) + QStringLiteral(".desktop"),
                             "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec
                                 + "\nMimeType=" + mimeTypes + "\n" + more)
                .isEmpty();
}

} // namespace MarlinTest
