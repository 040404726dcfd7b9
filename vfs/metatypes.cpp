/*
 * Enters the library's record types in Qt's run-time type tables so that they can travel in D-Bus
 * messages and in values written through QDataStream. One helper template adds a type's D-Bus
 * operators and the other its stream operators; a type used both ways, such as FavoritePlace, goes
 * through both.
 */
#include "metatypes.h"

#include "clients/archivemount.h"
#include "entry.h"
#include "entrylist.h"
#include "favoriteplace.h"
#include "favouriteplace.h"
#include "networkplace.h"
#include "networkplacev2.h"
#include "networkresource.h"
#include "storagedeviceinfo.h"
#include "storageplace.h"
#include "stringmaps.h"

#include <QDBusMetaType>
#include <QDataStream>

namespace Marlin {

// Registering under the full name also gives the containers Qt's iterable
// converters.
template<typename T>
static void registerDBus(const char* name)
{
    qRegisterMetaType<T>(name);
    qDBusRegisterMetaType<T>();
}

template<typename T>
static void registerStream(const char* name)
{
    // QDataStream writes a QVariant of a custom type with the type's name in front and finds the
    // operators by that name on reading. A name changed here can therefore leave values that were
    // stored earlier unreadable.
    qRegisterMetaTypeStreamOperators<T>(name);
}

void registerMetaTypes()
{
    // Queued signals look up their argument types by the name as spelled in the signature, so
    // these two are known by the short name as well as the qualified one.
    qRegisterMetaType<Entry>("Entry");
    qRegisterMetaType<EntryList>("EntryList");

    registerDBus<Entry>("Marlin::Entry");
    registerDBus<EntryList>("Marlin::EntryList");
    registerStream<Entry>("Marlin::Entry");

    registerDBus<StringMap>("Marlin::StringMap");
    registerDBus<StringEntryMap>("Marlin::StringEntryMap");

    registerStream<FavouritePlace>("Marlin::FavouritePlace");
    registerStream<FavouritePlaceList>("Marlin::FavouritePlaceList");
    registerStream<FavoritePlace>("Marlin::FavoritePlace");
    registerStream<FavoritePlaceList>("Marlin::FavoritePlaceList");
    registerStream<NetworkPlace>("Marlin::NetworkPlace");
    registerStream<NetworkPlaceList>("Marlin::NetworkPlaceList");
    registerStream<NetworkPlaceV2>("Marlin::NetworkPlaceV2");
    registerStream<NetworkPlaceListV2>("Marlin::NetworkPlaceListV2");

    registerDBus<StoragePlace>("Marlin::StoragePlace");
    registerDBus<StoragePlaceList>("Marlin::StoragePlaceList");
    registerDBus<StorageDeviceInfo>("Marlin::StorageDeviceInfo");
    registerDBus<FavoritePlace>("Marlin::FavoritePlace");
    registerDBus<FavoritePlaceList>("Marlin::FavoritePlaceList");
    registerDBus<NetworkPlaceV2>("Marlin::NetworkPlaceV2");
    registerDBus<NetworkPlaceListV2>("Marlin::NetworkPlaceListV2");
    registerDBus<ArchiveMount>("Marlin::ArchiveMount");
    registerDBus<ArchiveMounts>("Marlin::ArchiveMounts");
    registerDBus<NetworkResource>("Marlin::NetworkResource");
    registerDBus<NetworkResourceList>("Marlin::NetworkResourceList");
}

} // namespace Marlin
