/*
 * Hands out the property holders of entries, maps columns to property sets and runs the refining
 * of queued sets on a pool thread. A holder is taken with allocPropertyDataHolder() and given back
 * with releasePropertyDataHolder(); without references it waits in an idle list, from which the
 * longest idle are deleted first. updatePropertySets() queues a request, processNextHolder() runs
 * one at a time through updateHolder(), holderUpdated() collects the result and
 * flushUpdatedHolders() reports the collected ones in one signal. The queue stands still until
 * startProcessing() is called.
 */
#include "models/propertyenumerator.h"
#include "models/propertyenumerator_p.h"

#include "entry.h"
#include "models/entrybasepropertyset.h"
#include "models/entrypropertyset.h"
#include "runtime/entryviewparameters.h"
#include "models/propertydataholder.h"
#include "models/propsplugin.h"

#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <utility>

namespace Marlin {

// The destructor does not take its enumerator out; the QPointer turns null and
// cleanOutdatedEnumerators() sweeps it up.
QList<QPointer<PropertyEnumerator>> PropertyEnumerator::m_enumerators;

namespace {

const QLatin1String desktopSuffix(".desktop");

qint64 monotonicMs()
{
    static QElapsedTimer base = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return base.elapsed();
}

} // namespace

void PropertyEnumeratorPrivate::prependIdle(PropertyDataHolder* holder)
{
    holder->m_idle = true;
    holder->m_idlePrevious = nullptr;
    holder->m_idleNext = idleFirst;
    if (idleFirst)
        idleFirst->m_idlePrevious = holder;
    else
        idleLast = holder;
    idleFirst = holder;
    ++idleCount;
}

void PropertyEnumeratorPrivate::unlinkIdle(PropertyDataHolder* holder)
{
    // A missing neighbour means the holder was at that end: taking C from A, B, C makes B the
    // idleLast and leaves B without a next.
    if (holder->m_idlePrevious)
        holder->m_idlePrevious->m_idleNext = holder->m_idleNext;
    else
        idleFirst = holder->m_idleNext;
    if (holder->m_idleNext)
        holder->m_idleNext->m_idlePrevious = holder->m_idlePrevious;
    else
        idleLast = holder->m_idlePrevious;
    holder->m_idlePrevious = holder->m_idleNext = nullptr;
    holder->m_idle = false;
    --idleCount;
}

void PropertyEnumeratorPrivate::setFlushClock(PropertyEnumerator* enumerator,
                                              std::function<qint64()> clock)
{
    PropertyEnumeratorPrivate* d = enumerator->d.get();
    d->now = clock ? std::move(clock) : std::function<qint64()>(monotonicMs);
    d->restartFlushClock();
}

PropertyEnumerator::PropertyEnumerator(const QList<PropsPlugin*>& plugins, QObject* parent)
    : QObject(parent)
    , d(new PropertyEnumeratorPrivate)
{
    d->plugins = plugins;
    d->now = monotonicMs;
    d->restartFlushClock();
    // Both spellings are registered, since a queued connection looks up the argument type by the
    // name written in the signal.
    qRegisterMetaType<EntryPropertyRequestList>("EntryPropertyRequestList");
    qRegisterMetaType<EntryPropertyRequestList>("Marlin::EntryPropertyRequestList");

    d->releaseTimer = new QTimer(this);
    connect(d->releaseTimer, &QTimer::timeout, this,
            &PropertyEnumerator::releaseDataHoldersTimeout);

    d->watcher = new QFutureWatcher<EntryPropertyRequest>(this);
    connect(d->watcher, &QFutureWatcher<EntryPropertyRequest>::finished, this,
            &PropertyEnumerator::holderUpdated);

    // An idle holder's sets were prepared under the options of their time;
    // one reused after these change would show what they showed then.
    EntryViewParameters* parameters = EntryViewParameters::ptr();
    for (auto signal : EntryViewParameters::presentationSignals())
        connect(parameters, signal, this, [this] { releaseDataHolders(0); });

    m_enumerators.append(QPointer<PropertyEnumerator>(this));
}

PropertyEnumerator::~PropertyEnumerator()
{
    stopProcessing();
    // The request on the worker holds a reference to its holder and uses
    // its set objects: let it end before anything goes.
    d->watcher->disconnect(this);
    // The finished signal is disconnected by now, so a request that ends during the wait cannot
    // reach holderUpdated() and start the next one.
    d->watcher->waitForFinished();
    d->busy = false;
    releaseDataHolders(0);
}

int PropertyEnumerator::count() const
{
    int n = 2;
    for (PropsPlugin* plugin : d->plugins)
        n += plugin->propertySetSize();
    return n;
}

// Columns 0 and 1 belong to the base set, the rest to the plugins in order. With plugins of 3 and
// 2 columns, column 6 starts with rest 4, passes the first plugin with rest 1, and gives set 2,
// index 1. Column 7 gives -1.
int PropertyEnumerator::indexInPropertySet(int column, int* set) const
{
    if (column < 0)
        return -1;
    if (column < 2) {
        if (set)
            *set = 0;
        return column;
    }
    int rest = column - 2;
    for (int k = 0; k < d->plugins.size(); ++k) {
        const int size = d->plugins.at(k)->propertySetSize();
        if (rest < size) {
            if (set)
                *set = k + 1;
            return rest;
        }
        rest -= size;
    }
    return -1;
}

QVariant PropertyEnumerator::propertyNameData(int column, int role)
{
    int set = 0;
    const int index = indexInPropertySet(column, &set);
    if (index == -1)
        return QVariant();
    if (set == 0)
        return EntryBasePropertySet::propertyHeaderData(index, role);
    return d->plugins.at(set - 1)->propertyHeaderData(index, role);
}

bool PropertyEnumerator::isSortableProperty(int column)
{
    int set = 0;
    const int index = indexInPropertySet(column, &set);
    if (index == -1)
        return false;
    if (set == 0)
        return true;
    return d->plugins.at(set - 1)->isPropertySortable(index);
}

// Set numbers are one above plugin indexes because 0 is the base set. The caller owns the result;
// a holder keeps it in its slot and deletes it with itself.
EntryPropertySet* PropertyEnumerator::createPropertySet(int set) const
{
    if (set == 0)
        return new EntryBasePropertySet;
    if (set >= 1 && set <= d->plugins.size())
        return d->plugins.at(set - 1)->createPropertySet();
    return nullptr;
}

QVector<int> PropertyEnumerator::propertySetsProvidingEmblems() const
{
    QVector<int> sets;
    for (int k = 0; k < d->plugins.size(); ++k) {
        if (d->plugins.at(k)->providesEmblems())
            sets.append(k + 1);
    }
    return sets;
}

QStringList PropertyEnumerator::emblems(const Entry& entry,
                                        const QVector<EntryPropertySet*>& sets) const
{
    QStringList names{QString(), QString(), QString(), QString()};
    if (d->showLinkEmblem
        && (entry.fileName().endsWith(desktopSuffix, Qt::CaseSensitive) || entry.isSymLink()))
        names[0] = QStringLiteral("emblem-symbolic-link");
    if (d->showPropertyEmblems) {
        for (EntryPropertySet* set : sets) {
            if (!set)
                continue;
            const QStringList l = set->emblems(entry);
            for (int i = 0; i < l.size() && i < 4; ++i) {
                // A later set replaces the emblem of an earlier one at the same position, the link
                // emblem at 0 included; an empty name replaces nothing.
                if (!l.at(i).isEmpty())
                    names[i] = l.at(i);
            }
        }
    }
    // Trailing empty names go, but one in the middle stays, as the position decides the corner.
    while (!names.isEmpty() && names.last().isEmpty())
        names.removeLast();
    return names;
}

bool PropertyEnumerator::showLinkEmblem() const
{
    return d->showLinkEmblem;
}

void PropertyEnumerator::setShowLinkEmblem(bool show)
{
    d->showLinkEmblem = show;
}

bool PropertyEnumerator::showPropertyEmblems() const
{
    return d->showPropertyEmblems;
}

void PropertyEnumerator::setShowPropertyEmblems(bool show)
{
    d->showPropertyEmblems = show;
}

PropertyDataHolder* PropertyEnumerator::allocPropertyDataHolder(const Entry& entry)
{
    return allocPropertyDataHolder(entry, holderHash(entry));
}

uint PropertyEnumerator::holderHash(const Entry& entry)
{
    return PropertyHolderTable::hashOf(entry.path());
}

PropertyDataHolder* PropertyEnumerator::allocPropertyDataHolder(const Entry& entry, uint hash)
{
    PropertyDataHolder* holder = d->holders.findOrAdd(entry.path(), hash, d->plugins.size() + 1);
    // The count is read before this call adds its own reference, so it tells whether the holder
    // was in use already; one without users is handed out without waiting.
    if (!d->asideWork.isEmpty() && holder->references() > 0)
        d->waitForAsideWork();
    holder->incrementReferenceCount();
    // An idle holder left in the list could be deleted by releaseDataHolders() while in use.
    if (holder->m_idle)
        d->unlinkIdle(holder);
    return holder;
}

void PropertyEnumeratorPrivate::addAsideWork(const QFuture<void>& work)
{
    // Finished work is dropped on each addition, so the list does not grow with every call.
    asideWork.erase(std::remove_if(asideWork.begin(), asideWork.end(),
                                   [](const QFuture<void>& f) { return f.isFinished(); }),
                    asideWork.end());
    asideWork.append(work);
}

void PropertyEnumeratorPrivate::waitForAsideWork()
{
    // Taken first: what the wait lets run may add work of its own.
    const QList<QFuture<void>> work = std::exchange(asideWork, {});
    for (QFuture<void> f : work)
        f.waitForFinished();
}

void PropertyEnumerator::releasePropertyDataHolder(PropertyDataHolder* holder)
{
    if (!holder || holder->decrementReferenceCount())
        return;
    if (holder->m_idle)
        return;
    // The holder stays in the table, so the next request for the path finds its set objects again;
    // at the front of the list it is the last to be evicted.
    d->prependIdle(holder);
}

void PropertyEnumerator::reserveDataHolders(int count)
{
    if (count > 0)
        d->holders.reserve(d->holders.size() + count);
}

void PropertyEnumerator::prefetchDataHolder(const Entry& entry) const
{
    d->holders.prefetch(entry.path());
}

void PropertyEnumerator::prefetchDataHolder(uint hash) const
{
    d->holders.prefetch(hash);
}

void PropertyEnumerator::releaseDataHolders(int number)
{
    while (d->idleCount > number) {
        // The tail has been idle longest. With 5003 idle holders and number 5000, three are
        // deleted. The table entry goes before the holder, so no lookup can find a deleted one.
        PropertyDataHolder* holder = d->idleLast;
        d->unlinkIdle(holder);
        d->holders.remove(holder);
        delete holder;
    }
}

void PropertyEnumerator::releaseDataHoldersTimeout()
{
    releaseDataHolders(5000);
}

QString PropertyEnumerator::displayedName(const Entry& entry)
{
    PropertyDataHolder* holder = allocPropertyDataHolder(entry);
    holder->refinePropertyAtIndex(0, this);
    const QString name = holder->propertyValueData(entry, 0, Qt::DisplayRole, this).toString();
    releasePropertyDataHolder(holder);
    return name;
}

QIcon PropertyEnumerator::icon(const Entry& entry)
{
    PropertyDataHolder* holder = allocPropertyDataHolder(entry);
    // refinePropertyAtIndex() ignores column 0; column 1 belongs to the same set 0, from which the
    // icon is read below.
    holder->refinePropertyAtIndex(1, this);
    const QVariant value = holder->propertyValueData(entry, 0, Qt::DecorationRole, this);
    releasePropertyDataHolder(holder);
    if (value.userType() == QMetaType::QIcon || value.canConvert<QIcon>())
        return value.value<QIcon>();
    return QIcon();
}

void PropertyEnumerator::updatePropertySets(const QVector<EntryPropertySet*>& sets,
                                            PropertyDataHolder* holder, const Entry& entry)
{
    // The request's own reference keeps the holder from going idle and being deleted while the
    // worker uses its sets; flushUpdatedHolders() gives it back.
    holder->incrementReferenceCount();
    EntryPropertyRequest request;
    request.propertySets = sets;
    request.holder = holder;
    request.entry = entry;
    for (EntryPropertySet* set : sets) {
        const int i = holder->propertySets.indexOf(set);
        // Sets in slots 0 and 2 give 1 | 4 = 5, the marks that setRefined() sets in the end.
        if (i >= 0)
            request.setBits |= quint64(1) << i;
    }
    // Taken now, so that marks cleared while the request waits or runs make its setRefined() fail.
    request.generation = holder->generation();
    d->requests.append(request);
    d->restartFlushClock();
    processNextHolder();
}

EntryPropertyRequest PropertyEnumerator::updateHolder(const EntryPropertyRequest& request)
{
    for (EntryPropertySet* set : request.propertySets) {
        if (set)
            set->refineData(request.entry);
    }
    // Marked after the last set is refined, so that a reader on another thread does not see the
    // mark early. The request is returned for holderUpdated() to collect even if nothing was
    // marked.
    request.holder->setRefined(request.setBits, request.generation);
    return request;
}

void PropertyEnumerator::startProcessing()
{
    // Calls are counted; the first one starts the release timer, with rounds of three minutes, and
    // the requests queued so far.
    if (d->processing++ == 0) {
        d->releaseTimer->start(180000);
        d->restartFlushClock();
        processNextHolder();
    }
}

void PropertyEnumerator::stopProcessing()
{
    if (d->processing-- == 0) {
        d->processing = 0;
        d->releaseTimer->stop();
        d->requests.clear();
        d->updates.clear();
    }
}

// With requests A and B, A starts and B waits as the worker is busy. When A ends it is collected
// and B starts; when B ends the queue is empty and both are reported together, unless 200 ms had
// passed before B started and A was reported then.
void PropertyEnumerator::processNextHolder()
{
    if (d->processing == 0)
        return;
    if (d->requests.isEmpty()) {
        flushUpdatedHolders();
        return;
    }
    if (d->flushClockExpired(200))
        flushUpdatedHolders();
    // Tested after the flush, whose receivers may queue a request and start the worker themselves.
    if (d->busy)
        return;
    d->busy = true;
    const EntryPropertyRequest request = d->requests.takeFirst();
    d->watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), &PropertyEnumerator::updateHolder,
                          request));
}

void PropertyEnumerator::holderUpdated()
{
    d->busy = false;
    const QFuture<EntryPropertyRequest> future = d->watcher->future();
    if (future.resultCount() > 0)
        d->updates.append(future.resultAt(0));
    processNextHolder();
}

void PropertyEnumerator::flushUpdatedHolders()
{
    if (d->updates.isEmpty())
        return;
    EntryPropertyRequestList outgoing;
    // Taken out first, as receivers of the signal may come back into this function through
    // updatePropertySets().
    const QList<EntryPropertyRequest> updates = d->updates;
    d->updates.clear();
    for (const EntryPropertyRequest& update : updates) {
        // The update holds one reference itself; a count above 1 means something else refers to
        // the holder too, so the update is reported. Otherwise giving the reference back sends the
        // holder to the idle list unreported.
        if (update.holder->references() > 1) {
            update.holder->decrementReferenceCount();
            outgoing.append(update);
        } else {
            releasePropertyDataHolder(update.holder);
        }
    }
    // Sent even if no update was left to report, so receivers have to accept an empty list.
    Q_EMIT dataHoldersUpdated(outgoing);
    d->restartFlushClock();
}

// Does not give back the reference of a dropped request: ~PropertyDataHolder() gets here while the
// holder is going.
int PropertyEnumerator::removeSelfRequests(const PropertyDataHolder* holder)
{
    int n = 0;
    for (auto it = d->requests.begin(); it != d->requests.end();) {
        if (it->holder == holder) {
            it = d->requests.erase(it);
            ++n;
        } else {
            ++it;
        }
    }
    return n;
}

int PropertyEnumerator::removeSelfUpdates(const PropertyDataHolder* holder)
{
    int n = 0;
    for (auto it = d->updates.begin(); it != d->updates.end();) {
        if (it->holder == holder) {
            it = d->updates.erase(it);
            ++n;
        } else {
            ++it;
        }
    }
    return n;
}

// A holder does not know its enumerator, so all live ones are asked to drop their requests for it.
void PropertyEnumerator::removeSelfRequestsForAllEnumerators(const PropertyDataHolder* holder)
{
    cleanOutdatedEnumerators();
    for (const QPointer<PropertyEnumerator>& e : qAsConst(m_enumerators)) {
        if (e)
            e->removeSelfRequests(holder);
    }
}

void PropertyEnumerator::removeSelfUpdatesForAllEnumerators(const PropertyDataHolder* holder)
{
    cleanOutdatedEnumerators();
    for (const QPointer<PropertyEnumerator>& e : qAsConst(m_enumerators)) {
        if (e)
            e->removeSelfUpdates(holder);
    }
}

void PropertyEnumerator::cleanOutdatedEnumerators()
{
    m_enumerators.erase(std::remove_if(m_enumerators.begin(), m_enumerators.end(),
                                       [](const QPointer<PropertyEnumerator>& e) {
                                           return e.isNull();
                                       }),
                        m_enumerators.end());
}

} // namespace Marlin
