#pragma once

#include "runtime/clipboard.h"
#include "marlincore_export.h"

#include <QList>
#include <QStringList>
#include <QUrl>

class QMimeData;

namespace Marlin {

// Writes and reads one family of clipboard and drag formats.
class MARLINCORE_EXPORT ClipboardProcessor
{
public:
    virtual ~ClipboardProcessor();

    virtual QStringList mimeTypes() const = 0;
    virtual void writeUrls(QMimeData* data, Clipboard::Operation operation,
                           const QList<QUrl>& urls) const = 0;
    // Sets handled when the data is in this processor's format, whether or
    // not it yields URLs for the operation.
    virtual QList<QUrl> readUrls(const QMimeData* data, Clipboard::Operation operation,
                                 bool* handled) const = 0;
};

} // namespace Marlin
