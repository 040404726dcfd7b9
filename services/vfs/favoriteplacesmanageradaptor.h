/*
 * Declares the D-Bus adaptor for the favourite places, with slots as bus methods and signals that
 * repeat the manager's.
 */
#pragma once

#include "favoriteplace.h"

#include <QDBusAbstractAdaptor>

namespace Marlin {

class FavoritePlacesManager;
class Service;

// The "kavolinux.FileManager.FavoritePlacesManager" interface.
class FavoritePlacesManagerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.FavoritePlacesManager")
public:
    FavoritePlacesManagerAdaptor(FavoritePlacesManager* manager, Service* service);

Q_SIGNALS:
    // Name and parameters must stay the same as in the manager, or automatic relaying finds no
    // match.
    void favoritePlaceAdded(Marlin::FavoritePlace place);
    void favoritePlaceRemoved(Marlin::FavoritePlace place);

public Q_SLOTS:
    void addFavoritePlace(const Marlin::FavoritePlace& place);
    void removeFavoritePlace(const Marlin::FavoritePlace& place);
    Marlin::FavoritePlaceList favoritePlaces();

private:
    // As QObject parent the manager deletes this adaptor.
    FavoritePlacesManager* const m_manager;
    Service* const m_service;
};

} // namespace Marlin
