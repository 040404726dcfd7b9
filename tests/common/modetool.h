#pragma once

// A stand-in for the operating system's mode switch program that answers
// "get" with one mode, for tests of the plug-in loaders.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace MarlinTest {

inline bool writeModeTool(const QString& path, int mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("#!/bin/sh\n[ \"$1\" = get ] && echo " + QByteArray::number(mode) + '\n');
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace MarlinTest
