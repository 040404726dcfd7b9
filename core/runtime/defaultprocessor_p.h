#pragma once

#include "runtime/clipboardprocessor.h"

namespace Marlin {

// "text/uri-list", with "application/x-kde-cutselection" telling a cut from
// a copy.
class DefaultProcessor : public ClipboardProcessor
{
public:
    QStringList mimeTypes() const override;
    void writeUrls(QMimeData* data, Clipboard::Operation operation,
                   const QList<QUrl>& urls) const override;
    QList<QUrl> readUrls(const QMimeData* data, Clipboard::Operation operation,
                         bool* handled) const override;
};

} // namespace Marlin
