#pragma once

#include "marlincore_export.h"

#include <QPair>
#include <QString>
#include <QStringList>

namespace Marlin {

// MIME type of a file; with full the name and the contents decide (a
// symbolic link is followed one level), otherwise the name alone. Kernel
// and log pseudo-files are never read.
MARLINCORE_EXPORT QString mimeTypeForFile(const QString& path, bool full);

// A file name in folder that no object uses yet: base.suffix, then
// "base (2).suffix", "base (3).suffix", ...
MARLINCORE_EXPORT QString uniqueFileName(const QString& folder, const QString& base,
                                         const QString& suffix);

// Folder and free file name for a copy of path made in its own folder.
MARLINCORE_EXPORT QPair<QString, QString> pathForCopy(const QString& path);

// Breadth-first search for a file called name in folders, down to depth
// levels below each; a null string when none is found.
MARLINCORE_EXPORT QString locateFile(const QString& name, const QStringList& folders, int depth);

// Replaces path components that start with "$" by the environment
// variable's value; null when a variable is unset or empty. URLs are
// returned unchanged.
MARLINCORE_EXPORT QString resolveEnvironmentVariables(const QString& text);

// A path of at most 50 characters, or its first three components and its
// last one with long components cut in the middle, for messages.
MARLINCORE_EXPORT QString shortedPathView(const QString& path);

// The template files offered for new files, system templates first; each
// folder is listed again only when its modification time changed.
MARLINCORE_EXPORT QStringList newFileTemplates();

} // namespace Marlin
