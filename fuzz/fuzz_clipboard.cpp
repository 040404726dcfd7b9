// Clipboard and drop data, which any program puts there: the URL list and
// the copy/cut formats. Reading never fails, and the entries read write a
// drag that reads back as the same entries, none lost.

#include "runtime/clipboard.h"
#include "fuzzsupport.h"
#include "vfs.h"

#include <QMimeData>

#include <memory>

using namespace Marlin;

namespace {

QString describe(const EntryList& entries)
{
    QStringList paths;
    for (const Entry& e : entries)
        paths << e.path();
    return paths.join(QLatin1Char('\n'));
}

EntryList throughDrag(const EntryList& entries)
{
    const std::unique_ptr<QMimeData> data(Clipboard::ptr()->dragMimeData(entries));
    return Clipboard::ptr()->dropEntries(data.get());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    VFS::ptr();
    Clipboard::ptr();
    return 0;
}

// Parts: the URL list, the copy/cut list, the cut marker; a format is on
// the data when its part is in the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const formats[] = {"text/uri-list", "x-special/gnome-copied-files",
                                          "application/x-kde-cutselection"};
    const QList<QByteArray> parts = Fuzz::splitInput(data, size, 3);
    QMimeData mime;
    for (int i = 0; i < parts.size(); ++i)
        mime.setData(QLatin1String(formats[i]), parts.at(i));

    Clipboard* clipboard = Clipboard::ptr();
    for (Clipboard::Operation op :
         {Clipboard::ClipboardDrag, Clipboard::ClipboardCopy, Clipboard::ClipboardCut})
        clipboard->urlsFor(op, &mime);
    clipboard->actualMimeTypes(&mime);

    const EntryList dropped = clipboard->dropEntries(&mime);
    // Links in local paths are resolved on the way: from the second round
    // on, nothing changes.
    const EntryList once = throughDrag(dropped);
    const EntryList twice = throughDrag(once);
    MARLIN_FUZZ_CHECK(twice == once, describe(once) + QStringLiteral("\n-- became --\n") + describe(twice));
    return 0;
}
