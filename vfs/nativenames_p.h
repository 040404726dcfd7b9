#pragma once

#include "legacycodec.h"

#include <QTextCodec>

namespace Marlin {

// Whether the locale codec turns every ASCII byte into the same character
// and back, so that ASCII file names may skip it.
inline bool localeCodecKeepsAscii()
{
    const QTextCodec* codec = QTextCodec::codecForLocale();
    if (!codec)
        return false;
    switch (codec->mibEnum()) {
    case LegacyCodec::MibEnum:
    case 3: // US-ASCII
    case 4: // ISO-8859-1
    case 106: // UTF-8
    case 111: // ISO-8859-15
        return true;
    default:
        return false;
    }
}

inline bool isAscii(const char* text, int length)
{
    unsigned char any = 0;
    for (int i = 0; i < length; ++i)
        any |= static_cast<unsigned char>(text[i]);
    return any < 0x80;
}

} // namespace Marlin
