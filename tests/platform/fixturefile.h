#pragma once

// Writes a fixture file below a folder, making the folders on the way.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace MarlinTest {

// The file's path; empty when it could not be written.
inline QString writeFixtureFile(const QDir& folder, const QString& relative, const QByteArray& content)
{
    const QString path = folder.filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        return QString();
    return path;
}

} // namespace MarlinTest
