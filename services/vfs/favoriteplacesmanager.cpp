/*
 * Holds the session's favourite places in one list and hands the complete list to the VFS settings
 * after an add or remove. The constructor loads the stored list, appends places found under an
 * older settings key with new ids, and falls back to the defaults when neither source has a place.
 * Changes update the list first, then save, then emit, so a slot that reads the list back already
 * sees the change.
 */
#include "favoriteplacesmanager.h"

#include "favouriteplace.h"
#include "runtime/global.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QSettings>

#include <algorithm>

namespace Marlin {

namespace {

const QString legacyKey = QStringLiteral("favouritePlaces");

// The list of older settings; anything else counts as none.
FavouritePlaceList legacyFavourites(const QVariant& value)
{
    if (value.userType() != qMetaTypeId<FavouritePlaceList>())
        return FavouritePlaceList();
    return value.value<FavouritePlaceList>();
}

} // namespace

FavoritePlacesManager::FavoritePlacesManager(QObject* parent) : QObject(parent)
{
    // The first use of the VFS object in this process builds it.
    m_places = VFS::ptr()->settings()->favoritePlaces();

    QSettings* settings = Global::ptr()->settings();
    const FavouritePlaceList legacy = legacyFavourites(settings->value(legacyKey, QVariant()));
    FavoritePlaceList migrated;
    if (!legacy.isEmpty()) {
        // Old places are numbered upwards from the first user id or from one past the highest
        // stored id, whichever is larger: if both rules meet at 1005, three places get 1005, 1006
        // and 1007.
        int highest = FavoritePlace::firstUserFavoritePlaceId() - 1;
        for (const FavoritePlace& place : qAsConst(m_places))
            highest = std::max(highest, place.m_id);
        for (int i = 0; i < legacy.size(); ++i)
            migrated.append(FavoritePlace(highest + 1 + i, legacy.at(i).m_name, legacy.at(i).m_path));
        settings->remove(legacyKey);
        settings->sync();
    }

    if (!migrated.isEmpty()) {
        m_places.append(migrated);
        saveFavoritePlaces();
    } else if (m_places.isEmpty()) {
        // Not saved: the defaults reach the file with the first change.
        m_places = VFS::ptr()->settings()->defaultFavoritePlaces();
    }
}

FavoritePlacesManager::~FavoritePlacesManager() = default;

void FavoritePlacesManager::addFavoritePlace(const FavoritePlace& place)
{
    m_places.append(place);
    saveFavoritePlaces();
    Q_EMIT favoritePlaceAdded(place);
}

void FavoritePlacesManager::removeFavoritePlace(const FavoritePlace& place)
{
    // A place that matches nothing is no error: the list is still saved and the signal still sent.
    m_places.removeAll(place);
    saveFavoritePlaces();
    Q_EMIT favoritePlaceRemoved(place);
}

FavoritePlaceList FavoritePlacesManager::favoritePlaces() const
{
    return m_places;
}

void FavoritePlacesManager::saveFavoritePlaces()
{
    VFS::ptr()->settings()->setFavoritePlaces(m_places);
}

} // namespace Marlin
