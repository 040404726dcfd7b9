// The VFS settings file, which any program of the user may write: reading it,
// writing it back and reading it again keeps every user place as it was.

#include "fuzzsupport.h"
#include "vfssettings.h"
#include "wrencore.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>

using namespace Marlin;

namespace {

QString settingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QLatin1Char('/') + QString::fromLocal8Bit(GetOrganization())
        + QStringLiteral("/marlin-vfs.conf");
}

// The user places (the system ones live in the system files only), the
// last one of an id standing, as a writer keeps them.
QMap<int, QStringList> userPlaces(const VFSSettings& settings)
{
    QMap<int, QStringList> places;
    const QList<NetworkPlaceV2> network = settings.networkPlaces();
    for (const NetworkPlaceV2& place : network) {
        if (!place.isSystem())
            places.insert(place.id(), {QStringLiteral("network"), place.name(), place.url()});
    }
    const QList<FavoritePlace> favorites = settings.favoritePlaces();
    for (const FavoritePlace& place : favorites) {
        // Network and favourite ids are counted apart: keep them apart here.
        if (!place.isSystem())
            places.insert(-place.id(), {QStringLiteral("favorite"), place.name(), place.m_path});
    }
    return places;
}

QString describe(const QMap<int, QStringList>& places)
{
    QStringList lines;
    for (auto it = places.cbegin(); it != places.cend(); ++it)
        lines << QString::number(it.key()) + QLatin1Char(' ') + it.value().join(QLatin1Char('|'));
    return lines.join(QLatin1Char('\n'));
}

// Two objects made once and refreshed for each input: a new object's file
// watcher costs the kernel a wait of about 15 ms when it goes, a hundred
// times the input's own work. A refresh reads every place afresh from the
// file, as a new object does.
VFSSettings* reader = nullptr;
VFSSettings* rereader = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
    reader = new VFSSettings;
    rereader = new VFSSettings;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = settingsFile();
    Fuzz::writeFile(path, QByteArray(reinterpret_cast<const char*>(data), int(size)));

    reader->refresh();
    const QMap<int, QStringList> before = userPlaces(*reader);
    reader->archiveExtensions();
    reader->badPaths();
    reader->sync();

    rereader->refresh();
    const QMap<int, QStringList> after = userPlaces(*rereader);
    MARLIN_FUZZ_CHECK(after == before,
                      describe(before) + QStringLiteral("\n-- became --\n") + describe(after));
    return 0;
}
