// Bytes typed into a panel's address line (trimmed, the backslash form of
// SMB addresses, resolved below the panel's folder, then the decision what
// to do), and the same bytes as the path shown by the path buttons. The
// entry holds no zero byte; a relative path without ".." stays below the
// panel's folder; from the head of the path on, each step's path is the
// start of the next one's.

#include "places/entrycombobox.h"
#include "fuzzsupport.h"
#include "places/pathbuttonsbar.h"
#include "vfs.h"
#include "vfsplacebase.h"

#include <QApplication>
#include <QDir>
#include <QUrl>

using namespace Marlin;

namespace {

Entry folder;

QString itemsText(const QVector<PathButtonsBar::Item>& items)
{
    QStringList parts;
    for (const PathButtonsBar::Item& item : items)
        parts << item.text + QLatin1String(" | ") + item.path;
    return parts.join(QLatin1String("; "));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startWidgetApplication([](int& argc, char** argv) { new QApplication(argc, argv); });
    VFS::ptr();
    const QString scratch = Fuzz::scratchFolder() + QStringLiteral("/panel");
    QDir().mkpath(scratch + QStringLiteral("/docs/in"));
    folder = VFS::ptr()->entry(scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VFS* vfs = VFS::ptr();
    const QString text =
        QString::fromLocal8Bit(QByteArray(reinterpret_cast<const char*>(data), int(size)));

    // As typed.
    const Entry typed = EntryComboBox::addressEntry(text, folder);
    MARLIN_FUZZ_CHECK(!typed.path().contains(QChar(0)), text);
    const QString address = VFS::filterPath(text.trimmed());
    const bool relative = !address.isEmpty() && !address.startsWith(QLatin1Char('/'))
        && QUrl(address, QUrl::TolerantMode).scheme().isEmpty()
        && !vfs->placeBase()->isPathContainsPlace(address)
        && !address.split(QLatin1Char('/')).contains(QStringLiteral(".."));
    if (relative && !typed.isNull()) {
        const QString local = typed.localPath();
        MARLIN_FUZZ_CHECK(local == folder.localPath()
                              || local.startsWith(folder.localPath() + QLatin1Char('/')),
                          text + QStringLiteral(" -> ") + local);
    }
    const EntryComboBox::AddressAction action = EntryComboBox::addressAction(typed);
    if (action == EntryComboBox::AddressAction::OpenService)
        MARLIN_FUZZ_CHECK(typed.isCustomUrl(), text);
    if (action == EntryComboBox::AddressAction::Navigate)
        MARLIN_FUZZ_CHECK(!typed.isNull(), text);

    // As the path shown.
    for (const Entry& shown : {vfs->entry(text), typed}) {
        const QVector<PathButtonsBar::Item> items =
            PathButtonsBar::breadcrumbs(shown, vfs->rootEntry());
        MARLIN_FUZZ_CHECK(items.isEmpty() == shown.path().isEmpty(), itemsText(items));
        if (items.isEmpty())
            continue;
        // The places above the head come first; the head and its path's
        // components follow, each one level below the one before.
        const QString path = shown.path();
        const Entry head = path.startsWith(QLatin1Char('/'))
            ? vfs->fileSystemEntry()
            : vfs->entry(path.section(QLatin1Char('/'), 0, 0));
        const int first = vfs->exploreParentPlacesHistory(head.path(), vfs->rootEntry()).size();
        MARLIN_FUZZ_CHECK(first < items.size(), itemsText(items));
        for (int i = first + 1; i < items.size(); ++i) {
            MARLIN_FUZZ_CHECK(items.at(i).path.startsWith(items.at(i - 1).path + QLatin1Char('/')),
                              itemsText(items));
        }
    }
    return 0;
}
