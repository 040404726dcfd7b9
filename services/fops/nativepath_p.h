#pragma once

#include "nativenames_p.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace Marlin {

// The bytes of a path for the system calls of an item. An ASCII path is its
// own bytes, which saves the locale codec's pass over it several times per
// item; any other path goes through the codec.
inline QByteArray nativePath(const QString& path)
{
    const QChar* text = path.constData();
    const int length = path.size();
    int i = 0;
    while (i < length && text[i].unicode() < 0x80 && text[i].unicode() != 0)
        ++i;
    return i == length && localeCodecKeepsAscii() ? path.toLatin1() : QFile::encodeName(path);
}

} // namespace Marlin
