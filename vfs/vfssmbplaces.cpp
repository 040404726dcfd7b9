// The SMB network below the Samba place, as the VFS service's SMB browser
// sees it: each level is a pending place filled by the first listing or
// look-up below it, and rescans arrive as the browser's signals.

#include "vfs.h"
#include "vfs_p.h"

#include "clients/smbbrowserproxy.h"

namespace Marlin {

// Builds the entries without attaching them, so the first fill and the change signal share it.
// Each place carries a callback that receives the place's own path and fills the hosts below it;
// the callback captures this, so it must not run after this object is gone.
EntryList VFSPrivate::createWorkgroupPlaces(const QStringList& workgroups)
{
    EntryList places;
    for (const QString& name : workgroups) {
        places.append(placeBase.createPendingPlace(
            sambaNetworkEntry.path() % QLatin1Char('/') % name, Entry::SambaWorkgroupPlaceType, q,
            [this](const QString& workgroupPath) { _q_createSambaHosts(workgroupPath); }));
    }
    return places;
}

EntryList VFSPrivate::createHostPlaces(const Entry& workgroup, const QStringList& hosts)
{
    EntryList places;
    for (const QString& name : hosts) {
        places.append(placeBase.createPendingPlace(
            workgroup.path() % QLatin1Char('/') % name, Entry::SambaServerPlaceType, q,
            [this](const QString& hostPath) { _q_createSambaShares(hostPath); }));
    }
    return places;
}

// Shares end the chain of pending places: they are made with createPlace and carry no callback.
// The map's key is the share name and becomes the last path part, so key "docs" under host path H
// gives H/docs.
EntryList VFSPrivate::createSharePlaces(const Entry& host, const StringMap& shares)
{
    EntryList places;
    for (auto it = shares.cbegin(); it != shares.cend(); ++it) {
        places.append(placeBase.createPlace(host.path() % QLatin1Char('/') % it.key(),
                                            Entry::SambaSharePlaceType, it.value()));
    }
    return places;
}

// Shared last step of the three fill routines. The signal handlers bypass it and call
// addPlaceChildren directly with true, even when nothing was added.
void VFSPrivate::attachFilledChildren(const EntryList& children, const Entry& place)
{
    // A level found empty is reset, so that views showing it list it again.
    if (!children.isEmpty())
        addPlaceChildren(children, place, false);
    else
        q->notifyWatchers(place);
}

void VFSPrivate::_q_createSambaWorkgroups(const QString& path)
{
    // There is a single Samba network place, so its stored entry serves as the parent and the path
    // is not needed.
    Q_UNUSED(path);
    Q_EMIT q->longTimeOperationStarted();
    // Without a browser the list is empty, which takes the same route as a network where no
    // workgroup was found.
    const QStringList names = smbBrowser ? smbBrowser->workgroups() : QStringList();
    attachFilledChildren(createWorkgroupPlaces(names), sambaNetworkEntry);
    Q_EMIT q->longTimeOperationFinished();
}

// The last section of the path is the name given to the browser: a path ending in "/OFFICE" asks
// for the hosts of "OFFICE".
void VFSPrivate::_q_createSambaHosts(const QString& workgroupPath)
{
    Q_EMIT q->longTimeOperationStarted();
    const Entry workgroup = q->entry(workgroupPath);
    // A path that no longer resolves attaches nothing, but there is no early return, because the
    // finished signal has to match the started signal already sent.
    if (!workgroup.isNull()) {
        const QStringList names =
            smbBrowser ? smbBrowser->hosts(workgroup.lastPathSection()) : QStringList();
        attachFilledChildren(createHostPlaces(workgroup, names), workgroup);
    }
    Q_EMIT q->longTimeOperationFinished();
}

void VFSPrivate::_q_createSambaShares(const QString& hostPath)
{
    Q_EMIT q->longTimeOperationStarted();
    const Entry host = q->entry(hostPath);
    if (!host.isNull()) {
        // A host is looked up by its name together with its workgroup, which is derived from the
        // host's entry.
        const StringMap shares = smbBrowser
            ? smbBrowser->shares(host.lastPathSection(), q->smbWorkgroup(host))
            : StringMap();
        attachFilledChildren(createSharePlaces(host, shares), host);
    }
    Q_EMIT q->longTimeOperationFinished();
}

// Removed names have no entry at hand, so one is rebuilt from path and type. The path must be
// joined exactly as in createWorkgroupPlaces to denote the same place.
void VFSPrivate::_q_smbWorkgroupsChanged(const QStringList& added, const QStringList& removed)
{
    addPlaceChildren(createWorkgroupPlaces(added), sambaNetworkEntry, true);
    for (const QString& name : removed) {
        removePlace(Entry(sambaNetworkEntry.path() % QLatin1Char('/') % name, QString(),
                          Entry::SambaWorkgroupPlaceType));
    }
}

void VFSPrivate::_q_smbWorkgroupUpdated(const QString& workgroup, const QStringList& added,
                                        const QStringList& removed)
{
    const Entry place =
        placeBase.placeEntry(sambaNetworkEntry.path() % QLatin1Char('/') % workgroup);
    // With no place for this workgroup there is no parent to add to or remove from, so the update
    // is dropped.
    if (place.isNull())
        return;
    addPlaceChildren(createHostPlaces(place, added), place, true);
    for (const QString& name : removed) {
        removePlace(Entry(place.path() % QLatin1Char('/') % name, QString(),
                          Entry::SambaServerPlaceType));
    }
}

void VFSPrivate::_q_smbHostUpdated(const QString& host, const QString& workgroup,
                                   const StringMap& added, const StringMap& removed)
{
    // Both names are needed to find the host: workgroup "OFFICE" and host "PC1" give the Samba
    // path followed by "/OFFICE/PC1".
    const Entry place = placeBase.placeEntry(sambaNetworkEntry.path() % QLatin1Char('/')
                                             % workgroup % QLatin1Char('/') % host);
    if (place.isNull())
        return;
    addPlaceChildren(createSharePlaces(place, added), place, true);
    for (auto it = removed.cbegin(); it != removed.cend(); ++it) {
        removePlace(Entry(place.path() % QLatin1Char('/') % it.key(), it.value(),
                          Entry::SambaSharePlaceType));
    }
}

void VFSPrivate::_q_smbShareUpdated(const QString& share, const QString& host,
                                    const QString& workgroup, const QString& localPath)
{
    const Entry entry = q->smbShareEntry(share, host, workgroup);
    if (entry.isNull())
        return;
    // The local path is set before anyone is notified, so that a watcher looking the place up in
    // response finds the new value.
    placeBase.setPlaceLocalPath(entry, localPath);
    q->notifyWatchers(entry);
    Q_EMIT q->smbShareUpdated(entry);
}

} // namespace Marlin
