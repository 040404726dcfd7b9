#pragma once

#include "favoriteplace.h"

#include <QObject>

namespace Marlin {

// The user's favourite places for the whole session, kept in the VFS
// settings file. Ids, names and paths are stored as clients send them; the
// list may hold equal elements.
class FavoritePlacesManager : public QObject
{
    Q_OBJECT
public:
    explicit FavoritePlacesManager(QObject* parent);
    ~FavoritePlacesManager() override;

    void addFavoritePlace(const Marlin::FavoritePlace& place);
    // Removes every element with the place's id and path.
    void removeFavoritePlace(const Marlin::FavoritePlace& place);
    FavoritePlaceList favoritePlaces() const;

Q_SIGNALS:
    void favoritePlaceAdded(Marlin::FavoritePlace place);
    void favoritePlaceRemoved(Marlin::FavoritePlace place);

private:
    void saveFavoritePlaces();

    FavoritePlaceList m_places;
};

} // namespace Marlin
