// Resolution of texts that come from outside (typed paths, URLs from the
// command line, histories and URL lists) into entries, and back into URL
// lists. A password written into a URL never reaches an entry's path.

#include "fuzzsupport.h"
#include "vfs.h"

#include <QUrl>

using namespace Marlin;

namespace {

void checkNoPassword(const Entry& entry, const QString& input)
{
    const QUrl url(entry.path(), QUrl::TolerantMode);
    MARLIN_FUZZ_CHECK(url.password(QUrl::FullyDecoded).isEmpty(),
                      input + QStringLiteral(" -> ") + entry.path());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    VFS::ptr();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VFS* vfs = VFS::ptr();
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    // The same bytes as a file name and as a URL list's line.
    const QString text = QString::fromLocal8Bit(bytes);
    const QList<QUrl> urls{QUrl(text, QUrl::TolerantMode), QUrl::fromEncoded(bytes, QUrl::TolerantMode)};

    const Entry entry = vfs->entry(text);
    checkNoPassword(entry, text);
    const QString normalized = vfs->normalizePath(text);
    checkNoPassword(vfs->entry(normalized), text);

    const EntryList entries = vfs->entriesFromUrls(urls);
    for (const Entry& e : entries)
        checkNoPassword(e, text);
    // The URL list of the entries names the same entries again.
    const QList<QUrl> written = vfs->urlsFromEntries(entries);
    const EntryList again = vfs->entriesFromUrls(written);
    for (const Entry& e : again)
        checkNoPassword(e, text);
    return 0;
}
