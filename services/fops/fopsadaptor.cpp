/*
 * Receives the file operation requests from D-Bus and passes them to the service. A request with
 * entries takes the unload lock, has the entries checked for relative paths by refused(), and only
 * then calls the service with the entries put through PathAnalyzer::named(). The stamp travels
 * unchanged from the client to the service, and a refused request is ended under it as well. The
 * adaptor keeps no state of its own besides the pointer to the service, which is also its parent.
 */
#include "fopsadaptor.h"

#include "fopsservice.h"
#include "runtime/pathanalyzer.h"
#include "runtime/unloadlocker_p.h"

namespace Marlin {

namespace {

// A path the service would take relative to its own working folder. An
// entry is judged by its local path where it has one: below a place (the
// trash, the home, a favourite) its own path is the place's name and the
// object's, "Trash/NAME", and only the local path names the file.
bool isRelative(const Entry& entry)
{
    const QString local = entry.localPath();
    if (!local.isEmpty())
        return !local.startsWith(QLatin1Char('/'));
    // Without one, an object of the file system is named by its path.
    return entry.type() >= Entry::FileType && entry.type() <= Entry::ArchiveMountPointLinkType
        && !entry.path().startsWith(QLatin1Char('/'));
}

} // namespace

// Returns true once the stamp has its result, so the caller must return without calling the
// service, or the request would go on after it was ended. An empty list is not refused.
bool FOpsAdaptor::refused(const QString& stamp, const char* method, const EntryList& entries)
{
    // The first relative entry ends the whole request: copying "/a/b" and "c" to "/d" copies
    // nothing, not even "/a/b". However many entries are relative, one result goes out.
    for (const Entry& entry : entries) {
        if (!isRelative(entry))
            continue;
        // Refused as any request that cannot be done, with its result.
        qWarning("%s refused: '%s' is not an absolute path", method, qUtf8Printable(entry.path()));
        m_service->releaseOperation(stamp, -1);
        return true;
    }
    return false;
}

FOpsAdaptor::FOpsAdaptor(FOpsService* service) : QDBusAbstractAdaptor(service), m_service(service)
{
    // Signals of the service that match one declared in this adaptor go out on the bus without a
    // connect() for each.
    setAutoRelaySignals(true);
}

void FOpsAdaptor::makeDir(const QString& stamp, const Entry& entry)
{
    // A named local, so that it lives to the end of the call and covers the refusal too; a
    // temporary would release the lock at once.
    const UnloadLocker lock(m_service);
    // The check sees the entry as the client sent it, so the warning shows the client's own
    // spelling.
    if (refused(stamp, "makeDir", EntryList(entry)))
        return;
    m_service->makeDir(stamp, PathAnalyzer::named(entry));
}

void FOpsAdaptor::makeFile(const QString& stamp, const Entry& entry)
{
    const UnloadLocker lock(m_service);
    if (refused(stamp, "makeFile", EntryList(entry)))
        return;
    m_service->makeFile(stamp, PathAnalyzer::named(entry));
}

void FOpsAdaptor::makeShortcut(const QString& stamp, const Entry& entry)
{
    const UnloadLocker lock(m_service);
    if (refused(stamp, "makeShortcut", EntryList(entry)))
        return;
    // Returns only when the create dialog has been closed, so the lock above spans all the time
    // the user takes.
    m_service->makeShortcut(stamp, PathAnalyzer::named(entry));
}

void FOpsAdaptor::makeFromTemplate(const QString& stamp, const Entry& entry, const QString& templatePath)
{
    const UnloadLocker lock(m_service);
    if (refused(stamp, "makeFromTemplate", EntryList(entry)))
        return;
    // This can return while a template's command still runs. The service holds an unload lock of
    // its own for that time, as the one above ends with this call.
    m_service->makeFromTemplate(stamp, PathAnalyzer::named(entry), templatePath);
}

void FOpsAdaptor::makeShortcuts(const QString& stamp, const EntryList& entryList, const Entry& dest)
{
    const UnloadLocker lock(m_service);
    // The list is copied to add the destination, so one check covers both and the sources passed
    // on below stay without it.
    if (refused(stamp, "makeShortcuts", EntryList(entryList) << dest))
        return;
    m_service->makeShortcuts(stamp, PathAnalyzer::named(entryList), PathAnalyzer::named(dest));
}

void FOpsAdaptor::makeTitledShortcut(const QString& stamp, const QString& url, const QString& title, const Entry& dest)
{
    const UnloadLocker lock(m_service);
    if (refused(stamp, "makeTitledShortcut", EntryList(dest)))
        return;
    // Only dest names a place in the file system here; url and title are content of the link and
    // go on as they came.
    m_service->makeTitledShortcut(stamp, url, title, PathAnalyzer::named(dest));
}

void FOpsAdaptor::copy(const QString& stamp, const EntryList& sources, const Entry& dest)
{
    const UnloadLocker lock(m_service);
    if (refused(stamp, "copy", EntryList(sources) << dest))
        return;
    m_service->copy(stamp, PathAnalyzer::named(sources), PathAnalyzer::named(dest));
}

void FOpsAdaptor::rename(const QString& stamp, const Entry& source, const Entry& dest)
{
    const UnloadLocker lock(m_service);
    // Source comes first: if both are relative, the warning names the source and the request is
    // still ended just once.
    if (refused(stamp, "rename", EntryList() << source << dest))
        return;
    m_service->rename(stamp, PathAnalyzer::named(source), PathAnalyzer::named(dest));
}

void FOpsAdaptor::move(const QString& stamp, const EntryList& sources, const Entry& dest)
{
    const UnloadLocker lock(m_service);
    if (refused(stamp, "move", EntryList(sources) << dest))
        return;
    m_service->move(stamp, PathAnalyzer::named(sources), PathAnalyzer::named(dest));
}

void FOpsAdaptor::remove(const QString& stamp, const EntryList& entryList, bool silent)
{
    const UnloadLocker lock(m_service);
    // There is no destination to add, so the list is checked as it is, without a copy.
    if (refused(stamp, "remove", entryList))
        return;
    m_service->remove(stamp, PathAnalyzer::named(entryList), silent);
}

void FOpsAdaptor::trash(const QString& stamp, const EntryList& entryList, bool silent)
{
    const UnloadLocker lock(m_service);
    if (refused(stamp, "trash", entryList))
        return;
    m_service->trash(stamp, PathAnalyzer::named(entryList), silent);
}

void FOpsAdaptor::restore(const QString& stamp, const EntryList& entryList)
{
    const UnloadLocker lock(m_service);
    if (refused(stamp, "restore", entryList))
        return;
    m_service->restore(stamp, PathAnalyzer::named(entryList));
}

void FOpsAdaptor::cleanTrash(const QString& stamp)
{
    // No entries come with this request, so there is nothing to check or rename and the lock is
    // all it needs.
    const UnloadLocker lock(m_service);
    m_service->cleanTrash(stamp);
}

void FOpsAdaptor::removeFromDavs(const QString& stamp, const Entry& dest, const EntryList& entries, bool silent)
{
    const UnloadLocker lock(m_service);
    // The service takes dest first, but the check sees it last: a relative entry is reported
    // before a relative dest.
    if (refused(stamp, "removeFromDavs", EntryList(entries) << dest))
        return;
    m_service->removeFromDavs(stamp, PathAnalyzer::named(dest), PathAnalyzer::named(entries), silent);
}

void FOpsAdaptor::uploadToDavs(const QString& stamp, const EntryList& sources, const Entry& dest)
{
    const UnloadLocker lock(m_service);
    if (refused(stamp, "uploadToDavs", EntryList(sources) << dest))
        return;
    m_service->uploadToDavs(stamp, PathAnalyzer::named(sources), PathAnalyzer::named(dest));
}

void FOpsAdaptor::moveBack(const QString& stamp, const MoveBackItem& item)
{
    const UnloadLocker lock(m_service);
    m_service->moveBack(stamp, item);
}

void FOpsAdaptor::removeMade(const QString& stamp, const EntryList& entries, const QVector<MadeItem>& items)
{
    const UnloadLocker lock(m_service);
    if (refused(stamp, "removeMade", entries))
        return;
    m_service->removeMade(stamp, PathAnalyzer::named(entries), items);
}

qulonglong FOpsAdaptor::actualTrashSize()
{
    const UnloadLocker lock(m_service);
    // The result is computed before the lock goes out of scope, so the service stays loaded while
    // it works out the size.
    return m_service->actualTrashSize();
}

int FOpsAdaptor::operationProgress(const QString& stamp)
{
    const UnloadLocker lock(m_service);
    return m_service->operationProgress(stamp);
}

bool FOpsAdaptor::busy()
{
    // Without the unload lock, which would count this call as work.
    return m_service->isBusy();
}

} // namespace Marlin
