#pragma once

#include "models/entrypropertyrequest.h"
#include "marlincore_export.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>

namespace Marlin {

class Entry;
class EntryPropertySet;
class PropertyDataHolder;
class PropertyEnumeratorPrivate;
class PropsPlugin;

// One numbered row of property columns: the base set's "Name" and "Type",
// then the columns of each plug-in in list order. Keeps one data holder per
// entry path, refines queued holders one at a time on the global thread
// pool and reports them in batches; idle holders are trimmed to 5000 every
// three minutes. Used on the thread that made it.
class MARLINCORE_EXPORT PropertyEnumerator : public QObject
{
    Q_OBJECT
public:
    explicit PropertyEnumerator(const QList<PropsPlugin*>& plugins, QObject* parent = nullptr);
    // Waits for a request still on the worker.
    ~PropertyEnumerator() override;

    int count() const;
    // The index of column inside its set, and the set in *set; -1 past the
    // last column, leaving *set alone.
    int indexInPropertySet(int column, int* set) const;
    QVariant propertyNameData(int column, int role);
    bool isSortableProperty(int column);
    // A new set object, owned by the caller; null for an unknown set.
    EntryPropertySet* createPropertySet(int set) const;
    QVector<int> propertySetsProvidingEmblems() const;
    QStringList emblems(const Entry& entry, const QVector<EntryPropertySet*>& sets) const;

    bool showLinkEmblem() const;
    void setShowLinkEmblem(bool show);
    bool showPropertyEmblems() const;
    void setShowPropertyEmblems(bool show);

    // The holder of entry's path with one more reference, owned by the caller.
    PropertyDataHolder* allocPropertyDataHolder(const Entry& entry);
    // The same with holderHash(entry) known: a listing hashes each path once.
    PropertyDataHolder* allocPropertyDataHolder(const Entry& entry, uint hash);
    static uint holderHash(const Entry& entry);
    void releasePropertyDataHolder(PropertyDataHolder* holder);
    // Room for count more holders at once, before a large listing asks.
    void reserveDataHolders(int count);
    // Starts reading the memory where entry's holder is looked up, a few
    // entries ahead of allocPropertyDataHolder() in a large listing.
    void prefetchDataHolder(const Entry& entry) const;
    void prefetchDataHolder(uint hash) const;

    QString displayedName(const Entry& entry);
    QIcon icon(const Entry& entry);

    // Queues the refinement of sets of holder.
    void updatePropertySets(const QVector<EntryPropertySet*>& sets, PropertyDataHolder* holder,
                            const Entry& entry);
    // Runs on a pool thread.
    static EntryPropertyRequest updateHolder(const EntryPropertyRequest& request);

    // Each model starts once when it is set up and stops once when it goes.
    void startProcessing();
    void stopProcessing();

    void processNextHolder();
    // Deletes the idle holders released longest ago until number are left.
    void releaseDataHolders(int number);

    int removeSelfRequests(const PropertyDataHolder* holder);
    int removeSelfUpdates(const PropertyDataHolder* holder);
    static void removeSelfRequestsForAllEnumerators(const PropertyDataHolder* holder);
    static void removeSelfUpdatesForAllEnumerators(const PropertyDataHolder* holder);
    static void cleanOutdatedEnumerators();

Q_SIGNALS:
    void dataHoldersUpdated(const Marlin::EntryPropertyRequestList& requests);

public Q_SLOTS:
    void releaseDataHoldersTimeout();
    void flushUpdatedHolders();
    void holderUpdated();

private:
    friend class PropertyEnumeratorPrivate;
    std::unique_ptr<PropertyEnumeratorPrivate> d;

    static QList<QPointer<PropertyEnumerator>> m_enumerators;
};

} // namespace Marlin
