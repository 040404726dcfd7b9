#pragma once

#include "entry.h"
#include "entrylist.h"
#include "marlinvfs_export.h"

#include <QSharedPointer>
#include <QStringList>

#include <functional>

class QObject;

namespace Marlin {

class VFSPlaceBasePrivate;

// The process's tree of places: each place's entry, the places and entries
// below it in the order they were added, and the places it was added to.
// Places whose children are expensive to find are registered as pending and
// filled by their filler the first time someone asks below them.
//
// Reached from the GUI thread and from folder-listing pool threads: every
// operation holds one recursive lock for its whole run, fillers included.
class MARLINVFS_EXPORT VFSPlaceBase
{
public:
    struct PlaceTreeNode;

    VFSPlaceBase();
    ~VFSPlaceBase();

    Entry createPlace(const QString& path, int type, const QString& localPath);
    Entry createPlace(const Entry& entry);
    // The filler is called with the place path, on the thread that first asks
    // for the children, and only while the receiver is alive.
    Entry createPendingPlace(const QString& path, int type, QObject* receiver,
                             std::function<void(const QString&)> filler);
    void createIfPendingPlace(const QString& path) const;
    bool destroyPlace(const Entry& place);
    void clearPlace(const Entry& place);
    void setPlaceLocalPath(const Entry& place, const QString& localPath);

    bool addEntryToPlace(const Entry& entry, const Entry& place);
    EntryList addEntriesToPlace(const EntryList& entries, const Entry& place);
    bool removeEntryFromPlace(const Entry& entry, const Entry& place);

    bool hasPlace(const QString& path) const;
    bool hasPlace(const Entry& entry) const;
    Entry placeEntry(const QString& path) const;
    Entry dirPlaceEntry(const QString& localPath) const;
    QString placeRelatedPath(const QString& path) const;
    bool isPathContainsPlace(const QString& path) const;
    int placeOrderIndex(const Entry& entry, const Entry& parentPlace);
    bool hasChilds(const Entry& place) const;
    EntryList childEntries(const Entry& place) const;
    bool placeHasChildEntry(const Entry& place, const Entry& entry) const;
    Entry checkAndGetParentPlace(const Entry& entry, const Entry& topPlace) const;
    QStringList exploreParentPlacesHistory(const QString& path,
                                           const QString& fromPlacePath) const;
    QStringList _exploreParentPlacesHistory(const QString& path,
                                            QSharedPointer<PlaceTreeNode> node) const;

private:
    Q_DISABLE_COPY(VFSPlaceBase)
    VFSPlaceBasePrivate* const d;
    friend class VFSPlaceBasePrivate;
};

} // namespace Marlin
