#pragma once

#include "entry.h"

namespace Marlin {

// Makes entries with content. Internal to the VFS library (and its tests):
// the exported interface of Entry has no constructor with arguments.
class EntryFactory
{
public:
    static Entry make(const QString& path, const QString& localPath, int type)
    {
        return Entry(path, localPath, type);
    }
};

} // namespace Marlin
