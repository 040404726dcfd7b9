#include "fopsadaptor.h"

#include "fopsservice.h"
#include "unloadlocker_p.h"

namespace Marlin {

FOpsAdaptor::FOpsAdaptor(FOpsService* service) : QDBusAbstractAdaptor(service), m_service(service)
{
    setAutoRelaySignals(true);
}

void FOpsAdaptor::makeDir(const QString& stamp, const Entry& entry)
{
    const UnloadLocker lock(m_service);
    m_service->makeDir(stamp, entry);
}

void FOpsAdaptor::makeFile(const QString& stamp, const Entry& entry)
{
    const UnloadLocker lock(m_service);
    m_service->makeFile(stamp, entry);
}

void FOpsAdaptor::makeShortcut(const QString& stamp, const Entry& entry)
{
    const UnloadLocker lock(m_service);
    m_service->makeShortcut(stamp, entry);
}

void FOpsAdaptor::makeFromTemplate(const QString& stamp, const Entry& entry, const QString& templatePath)
{
    const UnloadLocker lock(m_service);
    m_service->makeFromTemplate(stamp, entry, templatePath);
}

void FOpsAdaptor::makeShortcuts(const QString& stamp, const EntryList& entryList, const Entry& dest)
{
    const UnloadLocker lock(m_service);
    m_service->makeShortcuts(stamp, entryList, dest);
}

void FOpsAdaptor::makeTitledShortcut(const QString& stamp, const QString& url, const QString& title, const Entry& dest)
{
    const UnloadLocker lock(m_service);
    m_service->makeTitledShortcut(stamp, url, title, dest);
}

void FOpsAdaptor::copy(const QString& stamp, const EntryList& sources, const Entry& dest)
{
    const UnloadLocker lock(m_service);
    m_service->copy(stamp, sources, dest);
}

void FOpsAdaptor::rename(const QString& stamp, const Entry& source, const Entry& dest)
{
    const UnloadLocker lock(m_service);
    m_service->rename(stamp, source, dest);
}

void FOpsAdaptor::move(const QString& stamp, const EntryList& sources, const Entry& dest)
{
    const UnloadLocker lock(m_service);
    m_service->move(stamp, sources, dest);
}

void FOpsAdaptor::remove(const QString& stamp, const EntryList& entryList, bool silent)
{
    const UnloadLocker lock(m_service);
    m_service->remove(stamp, entryList, silent);
}

void FOpsAdaptor::trash(const QString& stamp, const EntryList& entryList, bool silent)
{
    const UnloadLocker lock(m_service);
    m_service->trash(stamp, entryList, silent);
}

void FOpsAdaptor::restore(const QString& stamp, const EntryList& entryList)
{
    const UnloadLocker lock(m_service);
    m_service->restore(stamp, entryList);
}

void FOpsAdaptor::cleanTrash(const QString& stamp)
{
    const UnloadLocker lock(m_service);
    m_service->cleanTrash(stamp);
}

void FOpsAdaptor::removeFromDavs(const QString& stamp, const Entry& dest, const EntryList& entries, bool silent)
{
    const UnloadLocker lock(m_service);
    m_service->removeFromDavs(stamp, dest, entries, silent);
}

void FOpsAdaptor::uploadToDavs(const QString& stamp, const EntryList& sources, const Entry& dest)
{
    const UnloadLocker lock(m_service);
    m_service->uploadToDavs(stamp, sources, dest);
}

qulonglong FOpsAdaptor::actualTrashSize()
{
    const UnloadLocker lock(m_service);
    return m_service->actualTrashSize();
}

int FOpsAdaptor::operationProgress(const QString& stamp)
{
    const UnloadLocker lock(m_service);
    return m_service->operationProgress(stamp);
}

} // namespace Marlin
