#pragma once

#include "marlinvfs_export.h"

#include <QString>
#include <QUrl>

namespace Marlin {

// File URLs that carry a local file's name byte for byte, so that names which
// are not UTF-8 reach other programs as the same files and come back from
// them unchanged.

// "file://" and the path's own bytes (the locale encoding) with every byte
// percent-encoded that is not plain in a URL path.
MARLINVFS_EXPORT QUrl fileUrlFromLocalPath(const QString& path);

// The local path of a "file:" URL without a host or with the host
// "localhost": its percent-encoded bytes decoded through the locale codec.
// A null text for any other URL, for a relative path and for a path that
// holds a NUL byte, which no file name can.
MARLINVFS_EXPORT QString localPathFromFileUrl(const QUrl& url);

// Whether the URL names this machine's files: scheme "file" with no host or
// the host "localhost".
MARLINVFS_EXPORT bool isLocalFileUrl(const QUrl& url);

} // namespace Marlin
