#pragma once

#include "entry.h"

#include <QDataStream>

namespace Marlin {
namespace Test {

// The local path an entry carries itself, without asking the VFS.
inline QString storedLocalPath(const Entry& entry)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << entry;
    }
    QDataStream in(bytes);
    QString path;
    QString localPath;
    in >> path >> localPath;
    return localPath;
}

} // namespace Test
} // namespace Marlin
