#pragma once

#include "favoriteplace.h"
#include "marlinvfs_export.h"

#include <QObject>
#include <QWeakPointer>

namespace Marlin {

class FavoritePlacesManagerProxyPrivate;
class VFSServiceInterface;

// Client of the VFS service's favourite places. The list is read once and
// then follows the service's signals.
class MARLINVFS_EXPORT FavoritePlacesManagerProxy : public QObject
{
    Q_OBJECT
public:
    FavoritePlacesManagerProxy(QWeakPointer<VFSServiceInterface> interface,
                               QObject* parent = nullptr);
    ~FavoritePlacesManagerProxy() override;

    // The list changes only when the service's signal comes back.
    void addFavoritePlace(const FavoritePlace& place);
    void removeFavoritePlace(const FavoritePlace& place);
    FavoritePlaceList favoritePlaces();
    // The id for a new favourite: one above the highest one known, at least
    // the first user id.
    int freeNetworkPlaceId();

Q_SIGNALS:
    void favoritePlaceAdded(Marlin::FavoritePlace place);
    void favoritePlaceRemoved(Marlin::FavoritePlace place);

public Q_SLOTS:
    void slotFavoritePlaceAdded(Marlin::FavoritePlace place);
    void slotFavoritePlaceRemoved(Marlin::FavoritePlace place);

private:
    FavoritePlacesManagerProxyPrivate* const d;
};

} // namespace Marlin
