/*
 * Declares the adaptor that puts the service's archive type queries and change notices on the bus.
 */
#pragma once

#include "entrylist.h"

#include <QDBusAbstractAdaptor>
#include <QStringList>

namespace Marlin {

class VFSService;

// The "kavolinux.FileManager.FileSystem" interface of "/".
class VFSAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.FileSystem")
public:
    explicit VFSAdaptor(VFSService* service);

Q_SIGNALS:
    void notifyWatchersSignal(Marlin::EntryList entryList);

public Q_SLOTS:
    QStringList supportedFileArchiveMimeTypes();
    bool isSupportedArchiveMimeType(const QString& mimeType);
    void notifyWatchers(const Marlin::EntryList& entryList);

private:
    // Also the parent, which deletes the adaptor, so the pointer holds for the adaptor's whole
    // life.
    VFSService* const m_service;
};

} // namespace Marlin
