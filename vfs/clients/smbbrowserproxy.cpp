/*
 * Keeps a tree of workgroups, hosts and shares, each level fetched from the service when first
 * read. A rescan request loads and announces its level if needed, then starts the service's scan
 * without waiting. When the service reports the scan finished with changes, a slot fetches the
 * level again, merges it and emits the differences. One mutex guards the tree and is released
 * around every D-Bus call, so records are looked up again after each call.
 */
#include "clients/smbbrowserproxy.h"

#include "clients/serviceproxy_p.h"

#include <optional>

namespace Marlin {

namespace {

// The shares of one host, as share name to local path.
struct SmbProxyHost
{
    StringMap shares;
    // Tells a host without shares from one whose shares were never fetched; both have an empty
    // map.
    bool sharesLoaded = false;
};

struct SmbProxyWorkgroup
{
    QMap<QString, SmbProxyHost> hosts;
    // Set by the first fetch, so an empty host list is a valid answer afterwards.
    bool hostsLoaded = false;
};

// One reported local path, kept whole so that it can be stored and announced after its share has
// been fetched.
struct ShareUpdate
{
    QString share;
    QString host;
    QString workgroup;
    QString localPath;
};

// Brings a level of names (the workgroups, or the hosts of a workgroup) in
// line with a fetched list. A level not fetched before is replaced whole and
// everything counts as added; otherwise names that are gone are removed with
// everything below them, and new names are added with empty records.
template<typename Record>
void mergeNames(QMap<QString, Record>& level, bool& loaded, const QStringList& names,
                QStringList* added, QStringList* removed)
{
    if (!loaded) {
        // Records may exist before the first fetch, because rescanWorkgroup() and rescanHost()
        // create them; they go here, with anything loaded below them.
        level.clear();
        for (const QString& name : names)
            level.insert(name, Record());
        *added = names;
        loaded = true;
        return;
    }
    // With A, B and C known and B and D fetched, A and C are erased and reported as removed, B
    // keeps its record and D is added below.
    for (auto it = level.begin(); it != level.end();) {
        if (names.contains(it.key())) {
            ++it;
        } else {
            removed->append(it.key());
            // erase() returns the next entry, so only the other branch advances the iterator.
            it = level.erase(it);
        }
    }
    for (const QString& name : names) {
        // Without this check insert() would replace the record of a name that stays and lose
        // everything loaded below it.
        if (!level.contains(name)) {
            level.insert(name, Record());
            added->append(name);
        }
    }
}

// The same for the shares of a host; shares that stay keep the local path
// already known.
void mergeShares(SmbProxyHost& host, const StringMap& fetched, StringMap* added,
                 StringMap* removed)
{
    if (!host.sharesLoaded) {
        host.shares = fetched;
        *added = fetched;
        host.sharesLoaded = true;
        return;
    }
    for (auto it = host.shares.begin(); it != host.shares.end();) {
        if (fetched.contains(it.key())) {
            ++it;
        } else {
            // The removed map carries the last known local path of the share.
            removed->insert(it.key(), it.value());
            it = host.shares.erase(it);
        }
    }
    for (auto it = fetched.cbegin(); it != fetched.cend(); ++it) {
        // If docs is known with the path /m/docs and the fetch gives docs and pics, both with
        // empty paths, docs keeps /m/docs and only pics is inserted and reported.
        if (!host.shares.contains(it.key())) {
            host.shares.insert(it.key(), it.value());
            added->insert(it.key(), it.value());
        }
    }
}

} // namespace

// The tree is read by listing threads while the proxy's thread merges into
// it; the lock is never held during a D-Bus call (see ProxyCache).
class SmbBrowserProxyPrivate
{
public:
    explicit SmbBrowserProxyPrivate(SmbBrowserProxy* q)
        : q(q)
    {
    }

    // Call with the lock held and drop the pointer before unlocking, since a merge may erase the
    // record. Returns null when the workgroup or the host is missing, and creates neither.
    SmbProxyHost* findHost(const QString& host, const QString& workgroup)
    {
        const auto group = workgroupItems.find(workgroup);
        if (group == workgroupItems.end())
            return nullptr;
        const auto it = group->hosts.find(host);
        return it == group->hosts.end() ? nullptr : &it.value();
    }

    // Stores the local path of a cached share; false when it is not cached.
    bool applyShareUpdate(const ShareUpdate& update)
    {
        SmbProxyHost* host = findHost(update.host, update.workgroup);
        if (!host || !host->shares.contains(update.share))
            return false;
        host->shares.insert(update.share, update.localPath);
        return true;
    }

    // Under the lock, after a fetch stored its level: a local path that came
    // in while the share's level was being fetched is stored now and
    // announced from the proxy's thread.
    void endFetch()
    {
        --fetching;
        for (auto it = pendingShareUpdates.begin(); it != pendingShareUpdates.end();) {
            // Not in the tree yet: the update stays in the list, as another running fetch may
            // still bring its share.
            if (!applyShareUpdate(*it)) {
                ++it;
                continue;
            }
            // Copied because the entry is erased below, before the queued call runs.
            const ShareUpdate update = *it;
            // Queued even on the proxy's own thread, so that receivers run after the lock is
            // released and can call back into the proxy.
            QMetaObject::invokeMethod(
                q,
                [q = q, update] {
                    Q_EMIT q->shareUpdated(update.share, update.host, update.workgroup,
                                           update.localPath);
                },
                Qt::QueuedConnection);
            it = pendingShareUpdates.erase(it);
        }
        // No counted fetch is left that could bring the remaining shares.
        if (fetching == 0)
            pendingShareUpdates.clear();
    }

    // Answers lookup() from the tree; when it has no answer yet, fetches
    // unlocked, hands the result to store() and answers lookup() again.
    template<typename R, typename Lookup, typename Fetch, typename Store>
    R cachedLevel(Lookup lookup, Fetch fetch, Store store)
    {
        {
            QMutexLocker lock(&mutex);
            if (const std::optional<R> cached = lookup())
                return *cached;
            // Raised under the same lock as the failed lookup, so no share update can slip in
            // between and be dropped.
            ++fetching;
        }
        // Several threads may get here for the same level; each store() leaves a level alone that
        // was loaded in the meantime.
        const auto fetched = fetch();
        QMutexLocker lock(&mutex);
        // Has to come before endFetch(), which looks for the shares of pending updates in the
        // level stored here.
        store(fetched);
        endFetch();
        // The stores in this file load a level they find unloaded, and a record that has vanished
        // reads as empty, so the default is only a fallback.
        return lookup().value_or(R());
    }

    SmbBrowserProxy* const q;
    QWeakPointer<VFSServiceInterface> interface;
    // Guards the members below. It is not recursive, so signals are emitted and the reading
    // methods called only after it is released.
    QMutex mutex;
    QMap<QString, SmbProxyWorkgroup> workgroupItems;
    bool workgroupsLoaded = false;
    // Number of running cachedLevel() fetches; the slots' own fetches are not counted.
    int fetching = 0;
    QVector<ShareUpdate> pendingShareUpdates;
};

SmbBrowserProxy::SmbBrowserProxy(QWeakPointer<VFSServiceInterface> interface, QObject* parent)
    : QObject(parent)
    , d(new SmbBrowserProxyPrivate(this))
{
    d->interface = interface;
    const QSharedPointer<VFSServiceInterface> strong = interface.toStrongRef();
    if (!strong)
        return;
    // The signature letters are D-Bus types, s for a string and b for a boolean, in the order of
    // the slot's parameters.
    strong->connectSignal(QStringLiteral("rescanFinished"), QStringLiteral("b"), this,
                          SLOT(slotRescanFinished(bool)));
    strong->connectSignal(QStringLiteral("rescanWorkgroupFinished"), QStringLiteral("sb"), this,
                          SLOT(slotRescanWorkgroupFinished(QString, bool)));
    strong->connectSignal(QStringLiteral("rescanHostFinished"), QStringLiteral("ssb"), this,
                          SLOT(slotRescanHostFinished(QString, QString, bool)));
    strong->connectSignal(QStringLiteral("shareUpdated"), QStringLiteral("ssss"), this,
                          SLOT(slotSharedUpdated(QString, QString, QString, QString)));
    strong->connectSignal(QStringLiteral("workgroupAdded"), QStringLiteral("s"), this,
                          SLOT(slotWorkgroupAdded(QString)));
    strong->connectSignal(QStringLiteral("workgroupRemoved"), QStringLiteral("s"), this,
                          SLOT(slotWorkgroupRemoved(QString)));
    // The workgroup comes first here, while rescanHostFinished gives the host first; since both
    // are strings, the signature would not reveal a swap.
    strong->connectSignal(QStringLiteral("hostAdded"), QStringLiteral("ss"), this,
                          SLOT(slotHostAdded(QString, QString)));
    strong->connectSignal(QStringLiteral("hostRemoved"), QStringLiteral("ss"), this,
                          SLOT(slotHostRemoved(QString, QString)));
}

SmbBrowserProxy::~SmbBrowserProxy()
{
    delete d;
}

void SmbBrowserProxy::rescan()
{
    bool loaded;
    {
        // The lock is released before workgroups() takes it again; holding it across that call
        // would deadlock.
        QMutexLocker lock(&d->mutex);
        loaded = d->workgroupsLoaded;
    }
    if (!loaded) {
        // workgroups() fills the tree without emitting anything, so the whole first list is
        // announced here as added.
        const QStringList names = workgroups();
        if (!names.isEmpty())
            Q_EMIT workgroupsChanged(names, QStringList());
    }
    callServiceAsync(d->interface, QStringLiteral("rescan"));
}

void SmbBrowserProxy::rescanWorkgroup(QString workgroup)
{
    bool loaded;
    {
        QMutexLocker lock(&d->mutex);
        // operator[] creates a missing record on purpose for what follows: hosts() answers an
        // unknown workgroup with an empty list and does not ask the service.
        loaded = d->workgroupItems[workgroup].hostsLoaded;
    }
    if (!loaded) {
        const QStringList names = hosts(workgroup);
        if (!names.isEmpty())
            Q_EMIT workgroupUpdated(workgroup, names, QStringList());
    }
    callServiceAsync(d->interface, QStringLiteral("rescanWorkgroup"), workgroup);
}

void SmbBrowserProxy::rescanHost(QString host, QString workgroup, QString user)
{
    bool loaded;
    {
        QMutexLocker lock(&d->mutex);
        // Creates the workgroup and host records if needed, as shares() fetches only for a host in
        // the tree.
        loaded = d->workgroupItems[workgroup].hosts[host].sharesLoaded;
    }
    if (!loaded) {
        const StringMap found = shares(host, workgroup);
        if (!found.isEmpty())
            Q_EMIT hostUpdated(host, workgroup, found, StringMap());
    }
    // The user goes only to the scan; the first load above asks without it.
    callServiceAsync(d->interface, QStringLiteral("rescanHost"), host, workgroup, user);
}

QStringList SmbBrowserProxy::workgroups()
{
    return d->cachedLevel<QStringList>(
        [this]() -> std::optional<QStringList> {
            if (!d->workgroupsLoaded)
                return std::nullopt;
            return d->workgroupItems.keys();
        },
        [this] { return callService<QStringList>(d->interface, QStringLiteral("workgroups")); },
        [this](const QStringList& names) {
            // Another thread or a finished rescan loaded the level during this fetch; its result
            // stays.
            if (d->workgroupsLoaded)
                return;
            // The differences are dropped, as a plain read announces nothing.
            QStringList added, removed;
            mergeNames(d->workgroupItems, d->workgroupsLoaded, names, &added, &removed);
        });
}

QStringList SmbBrowserProxy::hosts(QString workgroup)
{
    return d->cachedLevel<QStringList>(
        [&]() -> std::optional<QStringList> {
            const auto it = d->workgroupItems.constFind(workgroup);
            // An unknown workgroup counts as answered, so no call is made.
            if (it == d->workgroupItems.cend())
                return QStringList();
            if (!it->hostsLoaded)
                return std::nullopt;
            return it->hosts.keys();
        },
        [&] {
            return callService<QStringList>(d->interface, QStringLiteral("hosts"), workgroup);
        },
        [&](const QStringList& names) {
            const auto it = d->workgroupItems.find(workgroup);
            if (it == d->workgroupItems.end() || it->hostsLoaded)
                return;
            QStringList added, removed;
            mergeNames(it->hosts, it->hostsLoaded, names, &added, &removed);
        });
}

StringMap SmbBrowserProxy::shares(QString host, QString workgroup)
{
    return d->cachedLevel<StringMap>(
        [&]() -> std::optional<StringMap> {
            const SmbProxyHost* record = d->findHost(host, workgroup);
            // Also covers an unknown workgroup; as in hosts(), the service is not asked.
            if (!record)
                return StringMap();
            if (!record->sharesLoaded)
                return std::nullopt;
            return record->shares;
        },
        [&] {
            return callService<StringMap>(d->interface, QStringLiteral("shares"), host, workgroup);
        },
        [&](const StringMap& fetched) {
            SmbProxyHost* record = d->findHost(host, workgroup);
            if (!record || record->sharesLoaded)
                return;
            StringMap added, removed;
            mergeShares(*record, fetched, &added, &removed);
        });
}

QString SmbBrowserProxy::smbNetworkLocalPath()
{
    // This path, like the share path and the host address below, is not cached: each call asks the
    // service.
    return callService<QString>(d->interface, QStringLiteral("smbNetworkLocalPath"));
}

QString SmbBrowserProxy::shareLocalPath(QString share, QString host, QString workgroup,
                                        QString hostForKerberos)
{
    return callService<QString>(d->interface, QStringLiteral("shareLocalPath"), share, host,
                                workgroup, hostForKerberos);
}

QString SmbBrowserProxy::hostIp(QString host, QString workgroup)
{
    return callService<QString>(d->interface, QStringLiteral("hostIp"), host, workgroup);
}

void SmbBrowserProxy::slotRescanFinished(bool changed)
{
    if (!changed) {
        Q_EMIT workgroupsNotChanged();
        return;
    }
    const QStringList names = callService<QStringList>(d->interface, QStringLiteral("workgroups"));
    QStringList added, removed;
    {
        QMutexLocker lock(&d->mutex);
        // Both lists can end up empty when a reading thread stored the same names first; the
        // signal is emitted all the same.
        mergeNames(d->workgroupItems, d->workgroupsLoaded, names, &added, &removed);
    }
    Q_EMIT workgroupsChanged(added, removed);
}

void SmbBrowserProxy::slotRescanWorkgroupFinished(QString workgroup, bool changed)
{
    {
        QMutexLocker lock(&d->mutex);
        // A workgroup that is not in the tree is ignored, without even the signal for no change.
        if (!d->workgroupItems.contains(workgroup))
            return;
    }
    if (!changed) {
        Q_EMIT workgroupNotUpdated(workgroup);
        return;
    }
    const QStringList names =
        callService<QStringList>(d->interface, QStringLiteral("hosts"), workgroup);
    QStringList added, removed;
    {
        QMutexLocker lock(&d->mutex);
        // The workgroup may have gone with a merge while the call ran.
        const auto it = d->workgroupItems.find(workgroup);
        if (it == d->workgroupItems.end())
            return;
        mergeNames(it->hosts, it->hostsLoaded, names, &added, &removed);
    }
    Q_EMIT workgroupUpdated(workgroup, added, removed);
}

void SmbBrowserProxy::slotRescanHostFinished(QString host, QString workgroup, bool changed)
{
    {
        QMutexLocker lock(&d->mutex);
        // Checked before the call to spare a fetch for an unknown host, and again after it,
        // because a merge may have removed the record while the lock was free.
        if (!d->findHost(host, workgroup))
            return;
    }
    if (!changed) {
        Q_EMIT hostNotUpdated(host, workgroup);
        return;
    }
    const StringMap fetched =
        callService<StringMap>(d->interface, QStringLiteral("shares"), host, workgroup);
    StringMap added, removed;
    {
        QMutexLocker lock(&d->mutex);
        SmbProxyHost* record = d->findHost(host, workgroup);
        if (!record)
            return;
        mergeShares(*record, fetched, &added, &removed);
    }
    Q_EMIT hostUpdated(host, workgroup, added, removed);
}

void SmbBrowserProxy::slotSharedUpdated(QString share, QString host, QString workgroup,
                                        QString localPath)
{
    const ShareUpdate update{share, host, workgroup, localPath};
    {
        QMutexLocker lock(&d->mutex);
        if (!d->applyShareUpdate(update)) {
            // A listing thread may be fetching this share right now.
            if (d->fetching > 0)
                d->pendingShareUpdates.append(update);
            // Nothing is emitted yet: a kept update is announced by endFetch() once its share is
            // stored.
            return;
        }
    }
    Q_EMIT shareUpdated(share, host, workgroup, localPath);
}

// This slot and the three below only relay the service's signal in the form of a list change. They
// leave the tree alone, so a loaded level shows the change only after a later merge.
void SmbBrowserProxy::slotWorkgroupAdded(QString workgroup)
{
    Q_EMIT workgroupsChanged(QStringList{workgroup}, QStringList());
}

void SmbBrowserProxy::slotWorkgroupRemoved(QString workgroup)
{
    Q_EMIT workgroupsChanged(QStringList(), QStringList{workgroup});
}

void SmbBrowserProxy::slotHostAdded(QString workgroup, QString host)
{
    Q_EMIT workgroupUpdated(workgroup, QStringList{host}, QStringList());
}

void SmbBrowserProxy::slotHostRemoved(QString workgroup, QString host)
{
    Q_EMIT workgroupUpdated(workgroup, QStringList(), QStringList{host});
}

} // namespace Marlin
