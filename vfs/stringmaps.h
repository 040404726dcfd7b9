#pragma once

#include "entry.h"

#include <QMap>
#include <QString>

namespace Marlin {

// URL to local mount folder of the FUSE mounts; D-Bus a{ss}.
using StringMap = QMap<QString, QString>;
// Mount key to entry of the network mounts; D-Bus a{s(ssi)}.
using StringEntryMap = QMap<QString, Entry>;

} // namespace Marlin

// Both are Qt's own container types: they are registered under these names
// as aliases at start-up rather than declared here, so that every user of the
// plain container types sees the same meta type.
