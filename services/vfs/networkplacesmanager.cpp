/*
 * Holds the network places in one list and strips the password from URLs on each way in: from the
 * settings file, from an older settings key and from clients. The constructor saves only when it
 * migrated places or stripped a stored password. Adding and removing change the list, save it and
 * then emit; an update changes the element in memory and emits without saving.
 */
#include "networkplacesmanager.h"

#include "runtime/global.h"
#include "networkplace.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QSettings>

#include <algorithm>

namespace Marlin {

namespace {

const QString legacyKey = QStringLiteral("networkPlaces");

// A value of another type, such as the invalid one for a missing key, gives an empty list and so
// no migration.
NetworkPlaceList legacyPlaces(const QVariant& value)
{
    if (value.userType() != qMetaTypeId<NetworkPlaceList>())
        return NetworkPlaceList();
    return value.value<NetworkPlaceList>();
}

NetworkPlaceV2 withoutPassword(NetworkPlaceV2 place)
{
    place.m_url = NetworkPlacesManager::urlWithoutPassword(place.m_url);
    return place;
}

} // namespace

NetworkPlacesManager::NetworkPlacesManager(QObject* parent) : QObject(parent)
{
    bool strippedStored = false;
    for (NetworkPlaceV2 place : VFS::ptr()->settings()->networkPlaces()) {
        const NetworkPlaceV2 stripped = withoutPassword(place);
        // Once set by one place the flag stays set, whatever the later places hold.
        strippedStored |= stripped.m_url != place.m_url;
        m_places.append(stripped);
    }

    QSettings* settings = Global::ptr()->settings();
    const NetworkPlaceList legacy = legacyPlaces(settings->value(legacyKey, QVariant()));
    if (!legacy.isEmpty()) {
        for (int i = 0; i < legacy.size(); ++i) {
            // Every step sees the places added before it, so the ids leave
            // growing gaps (1000, 1002, 1005 ...): kept, as clients may
            // already know them.
            int highest = NetworkPlaceV2::firstUserNetworkPlaceId() - 1;
            for (const NetworkPlaceV2& place : qAsConst(m_places))
                highest = std::max(highest, place.m_id);
            // From an empty list: 999 + 1 + 0 = 1000, then 1000 + 1 + 1 = 1002, then 1002 + 1 + 2
            // = 1005.
            m_places.append(NetworkPlaceV2(highest + 1 + i, legacy.at(i).m_name,
                                           urlWithoutPassword(legacy.at(i).m_url), QString()));
        }
        saveNetworkPlaces();
        // The old key goes after the places were handed to the new settings; the other order could
        // lose them if the process ended in between.
        settings->remove(legacyKey);
        settings->sync();
    } else if (strippedStored) {
        // A password found in the file does not stay there.
        saveNetworkPlaces();
    }
}

NetworkPlacesManager::~NetworkPlacesManager() = default;

bool NetworkPlacesManager::addNetworkPlace(const NetworkPlaceV2& place)
{
    const NetworkPlaceV2 stored = withoutPassword(place);
    m_places.append(stored);
    saveNetworkPlaces();
    Q_EMIT networkPlaceAdded(stored);
    return true;
}

void NetworkPlacesManager::removeNetworkPlace(const NetworkPlaceV2& place)
{
    m_places.removeAll(place);
    saveNetworkPlaces();
    // The signal carries the caller's place, not the stored one, so its password has to be taken
    // out here too.
    Q_EMIT networkPlaceRemoved(withoutPassword(place));
}

void NetworkPlacesManager::updateNetworkPlace(const NetworkPlaceV2& place)
{
    // A name that is not in the list changes nothing and sends no signal.
    for (NetworkPlaceV2& element : m_places) {
        if (element.m_name != place.m_name)
            continue;
        element = withoutPassword(place);
        Q_EMIT networkPlaceUpdated(element);
        return;
    }
}

NetworkPlaceListV2 NetworkPlacesManager::networkPlaces() const
{
    return m_places;
}

void NetworkPlacesManager::saveNetworkPlaces()
{
    VFS::ptr()->settings()->setNetworkPlaces(m_places);
}

QString NetworkPlacesManager::urlWithoutPassword(const QString& url)
{
    // scheme "://" userinfo "@" host ...: the authority ends at the first
    // '/', '?' or '#', the user information at its last '@', and the
    // password starts after the first ':' of the user information.
    const int separator = url.indexOf(QLatin1String("://"));
    if (separator < 0)
        return url;
    const int authorityStart = separator + 3;
    int authorityEnd = url.size();
    for (const QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const int at = url.indexOf(c, authorityStart);
        if (at >= 0)
            authorityEnd = std::min(authorityEnd, at);
    }
    const int userInfoEnd = url.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
    if (userInfoEnd < authorityStart)
        return url;
    const int colon = url.indexOf(QLatin1Char(':'), authorityStart);
    if (colon < 0 || colon > userInfoEnd)
        return url;
    return url.left(colon) + url.mid(userInfoEnd);
}

} // namespace Marlin
