#pragma once

#include "runtime/clipboardprocessor.h"

namespace Marlin {

// "x-special/gnome-copied-files": a "copy" or "cut" line, then one URL a
// line. Copy and cut only.
class GnomeProcessor : public ClipboardProcessor
{
public:
    QStringList mimeTypes() const override;
    void writeUrls(QMimeData* data, Clipboard::Operation operation,
                   const QList<QUrl>& urls) const override;
    QList<QUrl> readUrls(const QMimeData* data, Clipboard::Operation operation,
                         bool* handled) const override;
};

} // namespace Marlin
