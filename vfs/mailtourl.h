#pragma once

#include "marlinvfs_export.h"

#include <QByteArray>
#include <QStringList>

namespace Marlin {

// A "mailto:" URL that attaches the local files, in order. Each value is the
// file's byte-exact "file:" URL percent-encoded once more as a whole (all but
// the unreserved characters), so that a reader that decodes the mailto
// values gets that URL back and every name reaches it with its own bytes,
// also names that hold "%", "#", "?", "&" or bytes that are not UTF-8.
MARLINVFS_EXPORT QByteArray mailtoWithAttachments(const QStringList& localPaths);

} // namespace Marlin
