// Times the VFS settings file with many places: reading it, and each setter,
// which rewrites the whole file, against a bare KConfig reading of the same
// file. Prints milliseconds and the ratio of each step to the bare reading.
//
//   bench_vfssettings [PLACES...]     (default: 1000 5000 20000)
//
// Half the places are network places, half favourites. The file lives in a
// temporary configuration folder that is removed at the end.

#include "vfssettings.h"
#include "wrencore.h"

#include <KConfig>
#include <KConfigGroup>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace Marlin;

namespace {

QString userFile(const QString& configHome)
{
    const char* organization = GetOrganization();
    return configHome + QLatin1Char('/') + QString::fromLocal8Bit(organization ? organization : "")
        + QStringLiteral("/marlin-vfs.conf");
}

bool writePlaces(const QString& path, int places)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (int i = 0; i < places; ++i) {
        const QByteArray id = QByteArray::number(1000 + i / 2);
        if (i % 2 == 0)
            file.write("[Network Place " + id + "]\nName=Share " + id + "\nUrl=smb://host.invalid/s" + id + "\n");
        else
            file.write("[Favorite Place " + id + "]\nName=Folder " + id + "\nPath=/data/f" + id + "\n");
    }
    return true;
}

double millis(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir config;
    if (!config.isValid())
        return 1;
    // Before the application object, so that nothing reads the user's own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(config.path() + QStringLiteral("/system")));
    QCoreApplication app(argc, argv);

    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {1000, 5000, 20000};

    const QString path = userFile(config.path());
    std::printf("%8s %12s %12s %12s %12s %12s %10s\n", "places", "KConfig ms", "read ms", "set same ms",
                "drop half ms", "drop all ms", "set/KConfig");
    for (const int places : qAsConst(sizes)) {
        if (places <= 0 || !writePlaces(path, places))
            return 1;
        const double bare = millis([&] {
            const KConfig file(path, KConfig::SimpleConfig);
            int found = 0;
            const QStringList groups = file.groupList();
            for (const QString& group : groups)
                found += !file.group(group).readEntry("Name", QString()).isEmpty();
            if (found != places)
                std::fprintf(stderr, "read %d of %d places\n", found, places);
        });
        VFSSettings* settings = nullptr;
        const double read = millis([&] { settings = new VFSSettings; });
        const QList<FavoritePlace> favorites = settings->favoritePlaces();
        const double same = millis([&] { settings->setFavoritePlaces(favorites); });
        const double half = millis([&] { settings->setFavoritePlaces(favorites.mid(0, favorites.size() / 2)); });
        const double all = millis([&] { settings->setNetworkPlaces({}); });
        std::printf("%8d %12.1f %12.1f %12.1f %12.1f %12.1f %10.2f\n", places, bare, read, same, half, all,
                    same / bare);
        delete settings;
    }
    return 0;
}
