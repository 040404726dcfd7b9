#pragma once

#include "marlinvfs_export.h"

#include <QString>
#include <QUrl>

namespace Marlin {

// A mount key names one mounted server and account: the URL's scheme, user
// name, host, port and query, then "/~/" for a URL in the remote home folder
// ("/~" at the start of its path) and "/" otherwise. The FUSE and network
// mount registries are keyed by it, so that a second URL on the same account
// finds the first one's mount. The password never enters a key: keys are
// answered to every client of the registries.
MARLINVFS_EXPORT QString mountKeyForUrl(const QUrl& url);

// The part of the URL below its mount key, as a relative local path (its
// percent-encoded bytes decoded through the locale codec, so file names
// that are not UTF-8 or hold "%" come back as they are). A fragment stays in
// it; empty when the URL's text does not begin with its key (a URL with a
// query, a path that is only "/~" or starts "/~other").
MARLINVFS_EXPORT QString pathBelowMountKey(const QUrl& url);

// The URL's path as a local path: its percent-encoded bytes decoded through
// the locale codec.
MARLINVFS_EXPORT QString decodedUrlPath(const QUrl& url);

// Whether a user name or host of a URL may name a mount folder below the
// mount root and go to a mount program's arguments: no leading "-" (read as
// an option), no blank, control character, "/" or character of forbidden,
// and neither "." nor "..". An empty value passes (a URL without a user).
MARLINVFS_EXPORT bool isSafeMountUrlValue(const QString& value, const QString& forbidden);

} // namespace Marlin
