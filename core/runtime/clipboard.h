#pragma once

#include "entrylist.h"
#include "marlincore_export.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <set>

class QClipboard;
class QMimeData;

namespace Marlin {

class ClipboardPrivate;
class ClipboardProcessor;

// Entries on the system clipboard for copy, cut and paste, and in the data
// of drags and drops. The byte formats are read and written by the
// registered processors. While the clipboard holds entries inside mounted
// archives it keeps a reference on each of those mounts, given back at the
// next change of the clipboard. GUI thread only.
class MARLINCORE_EXPORT Clipboard
{
public:
    enum Operation {
        // URLs only, without a copy or cut marker.
        ClipboardDrag = 1,
        ClipboardCopy = 2,
        ClipboardCut = 3,
    };

    // Made on first use, never destroyed.
    static Clipboard* ptr();

    // The application's clipboard; null without a GUI application.
    static QClipboard* clipboard();
    static const QMimeData* clipboardMimeData(QClipboard* clipboard);

    // The clipboard does not take ownership.
    void registerProcessor(ClipboardProcessor* processor);

    void setEntries(const EntryList& entries, Operation operation);
    EntryList entries(Operation operation) const;
    EntryList dropEntries(const QMimeData* data) const;
    // A new object owned by the caller, with the URLs of the entries.
    QMimeData* dragMimeData(const EntryList& entries) const;

    QList<QUrl> urlsFor(Operation operation, const QMimeData* data) const;
    // The registered formats that the data carries.
    QStringList actualMimeTypes(const QMimeData* data) const;
    // Local paths of the archives whose mounts the current content holds.
    std::set<QString> archiveMountPoints() const;

    void clear();

    // The entry as it comes back from the clipboard: through its URL.
    static Entry compatibleEntry(const Entry& entry);

private:
    Clipboard();
    ~Clipboard();
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;

    static Clipboard* m_ptr;
    ClipboardPrivate* const d;
};

} // namespace Marlin
