#include "vfssettings.h"

#include "macdetect.h"
#include "wrencore.h"

#include <KConfig>
#include <KConfigGroup>
#include <KUser>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QRecursiveMutex>
#include <QMutexLocker>
#include <QReadLocker>
#include <QReadWriteLock>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QVector>
#include <QWriteLocker>
#include <atomic>

#include <iterator>
#include <memory>

#include <sys/stat.h>

namespace Marlin {

namespace {

const QString kNetworkPlacePrefix = QStringLiteral("Network Place ");
const QString kLegacyNetworkPlacePrefix = QStringLiteral("Network%20Place%20");
const QString kFavoritePlacePrefix = QStringLiteral("Favorite Place");
const QLatin1Char kReadOnlyMark('~');

const QStringList& builtInExtensions()
{
    static const QStringList list{
        QStringLiteral(".zip"),    QStringLiteral(".rar~"),    QStringLiteral(".7z"),
        QStringLiteral(".tar"),    QStringLiteral(".tgz"),     QStringLiteral(".tar.gz"),
        QStringLiteral(".tar.bz2"), QStringLiteral(".tar.xz"), QStringLiteral(".iso~"),
    };
    return list;
}

// The id part of a place group name: a decimal integer of 0 or more, with
// white space around it allowed; -1 otherwise.
int placeId(const QString& rest)
{
    bool ok = false;
    const int id = rest.trimmed().toInt(&ok);
    return ok && id >= 0 ? id : -1;
}

// The group names that the writer gives the places.
QString networkGroupName(int id)
{
    return kNetworkPlacePrefix + QString::number(id);
}

QString favoriteGroupName(int id)
{
    return kFavoritePlacePrefix + QLatin1Char(' ') + QString::number(id);
}

QString runtimeLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

// Takes every permission but the owner's reading and writing from an existing
// file; a missing file is left alone.
void restrictToOwner(const QByteArray& path)
{
    struct stat st;
    if (::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07177) != 0)
        ::chmod(path.constData(), st.st_mode & 0600);
}

// Bumped, under the write lock, whenever any settings object's values are
// replaced: what a thread derived from the values stays good while it holds.
std::atomic<quint64> valuesGeneration{0};

struct ArchiveSuffix
{
    QString text;
    QChar lastFolded;
    // Case folding goes by code point, so a surrogate half is left to the
    // whole compare.
    bool lastIsSingle = false;
};

} // namespace

// Everything the getters return: replaced as a whole under the write lock,
// copied under the read lock. Only the owning code path (serialised by
// configLock) ever writes it.
struct VFSSettingsValues
{
    QList<VFSSettings::ArchiveExtensionInfo> archiveExtensions;
    bool archivesEnabled = false;
    bool networkEnabled = false;
    bool networkSlow = true;
    bool externalMountsSlow = false;
    bool useSmbtree = true;
    bool useWsDiscovery = true;
    bool emptyLabel = false;
    QString defaultSmbUser;
    QStringList badPaths;
    bool autoDetectBadPaths = true;
    QList<NetworkPlaceV2> networkPlaces;
    QList<FavoritePlace> favoritePlaces;
    bool filterCIFSByUid = true;
    bool filterCIFSByUidAndGid = true;
    bool filterCIFSByUsername = false;
    bool hasSmb1Support = false;
    bool smbclientUseIpInsteadOfHost = true;
    QString kioFuseDBusAddress;
    QString kioFuseMountPath;
};

class VFSSettingsPrivate
{
public:
    template<typename T>
    T get(T VFSSettingsValues::*member) const
    {
        QReadLocker lock(&valuesLock);
        return values.*member;
    }
    void replace(const VFSSettingsValues& newValues)
    {
        QWriteLocker lock(&valuesLock);
        values = newValues;
        valuesGeneration.fetch_add(1, std::memory_order_release);
    }
    // Runs change on a copy of the values, publishes it and writes the file.
    template<typename F>
    void update(VFSSettings* q, F change)
    {
        QMutexLocker lock(&configLock);
        VFSSettingsValues v = values;
        change(v);
        replace(v);
        q->sync();
    }
    void readFile(VFSSettingsValues& v);
    // The user's file, where the configuration object writes.
    QString userFilePath() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QLatin1Char('/') + config->name();
    }
    void writeFile(const VFSSettingsValues& v);

    // Serialises every use of the configuration object and every change of
    // the values (refresh, sync, setters), whatever thread they come from.
    QRecursiveMutex configLock;
    std::unique_ptr<KConfig> config;
    QFileSystemWatcher* watcher = nullptr;

    mutable QReadWriteLock valuesLock;
    VFSSettingsValues values;
};

void VFSSettingsPrivate::readFile(VFSSettingsValues& v)
{
    const bool fuseAllowed =
        v.emptyLabel || KConfigGroup(config.get(), "FUSE").readEntry("EnabledForMAC", false);

    const KConfigGroup network(config.get(), "Network");
    if (fuseAllowed) {
        v.networkEnabled = network.readEntry("Enabled", true);
        const QString login = KUser(KUser::UseEffectiveUID).loginName();
        const QString userPrefix = QStringLiteral("Enabled/");
        const QStringList keys = network.keyList();
        for (const QString& key : keys) {
            if (key.startsWith(userPrefix) && key.midRef(userPrefix.size()) == login) {
                v.networkEnabled = network.readEntry(key, true);
                break;
            }
        }
    }
    v.networkSlow = network.readEntry("Slow", true);
    v.externalMountsSlow = network.readEntry("ExternalMountsSlow", false);
    v.useSmbtree = network.readEntry("UseSmbtree", true);
    v.useWsDiscovery = network.readEntry("UseWsDiscovery", true);
    v.defaultSmbUser = network.readEntry("DefaultSmbUser", QStringLiteral("guest"));
    v.hasSmb1Support = network.readEntry("HasSmb1Support", false);
    v.smbclientUseIpInsteadOfHost = network.readEntry("SmbclientUseIpInsteadOfHost", true);

    const KConfigGroup general(config.get(), "General");
    v.badPaths = general.readEntry("BadPaths", v.badPaths);
    v.autoDetectBadPaths = general.readEntry("AutoDetectBadPaths", v.autoDetectBadPaths);

    const KConfigGroup archives(config.get(), "Archives");
    v.archiveExtensions.clear();
    const QStringList extensions = archives.readEntry("Extensions", builtInExtensions());
    for (const QString& extension : extensions) {
        if (extension.endsWith(kReadOnlyMark)) {
            // A lone mark names no kind: an empty extension would make every
            // file an archive.
            if (extension.size() > 1)
                v.archiveExtensions.append({extension.chopped(1), true});
        } else if (!extension.isEmpty()) {
            // Kinds that are read-only by nature stay so without the mark.
            const bool readOnly = builtInExtensions().contains(extension + kReadOnlyMark);
            v.archiveExtensions.append({extension, readOnly});
        }
    }
    v.archivesEnabled = fuseAllowed && archives.readEntry("Enabled", true);

    v.networkPlaces.clear();
    v.favoritePlaces.clear();
    const QStringList groups = config->groupList();
    // A place's group as the writer names it stands over other spellings of
    // the same id (the older form, extra blanks or zeros): a write leaves
    // such a group behind when it cannot delete it (a key that is not UTF-8
    // survives the deletion), and it would come back as a second place.
    const QSet<QString> groupSet(groups.cbegin(), groups.cend());
    const auto shadowed = [&groupSet](const QString& name, const QString& ownName) {
        return name != ownName && groupSet.contains(ownName);
    };
    for (const QString& name : groups) {
        QString networkId;
        if (name.startsWith(kNetworkPlacePrefix))
            networkId = name.mid(kNetworkPlacePrefix.size());
        else if (name.startsWith(kLegacyNetworkPlacePrefix))
            networkId = name.mid(kLegacyNetworkPlacePrefix.size());
        if (!networkId.isNull()) {
            const int id = placeId(networkId);
            if (id >= 0 && !shadowed(name, networkGroupName(id))) {
                const KConfigGroup group(config.get(), name);
                v.networkPlaces.append(NetworkPlaceV2(id, group.readEntry("Name", QString()),
                                                      group.readEntry("Url", QString()), QString()));
            }
        } else if (name.startsWith(kFavoritePlacePrefix)) {
            const int id = placeId(name.mid(kFavoritePlacePrefix.size()));
            if (id >= 0 && !shadowed(name, favoriteGroupName(id))) {
                const KConfigGroup group(config.get(), name);
                v.favoritePlaces.append(FavoritePlace(id, group.readEntry("Name", QString()),
                                                      group.readEntry("Path", QString())));
            }
        }
    }

    const KConfigGroup resources(config.get(), "NetworkResources");
    v.filterCIFSByUid = resources.readEntry("filterCIFSByUid", v.filterCIFSByUid);
    v.filterCIFSByUidAndGid = resources.readEntry("filterCIFSByUidAndGid", v.filterCIFSByUidAndGid);
    v.filterCIFSByUsername = resources.readEntry("filterCIFSByUsername", v.filterCIFSByUsername);

    const KConfigGroup kioFuse(config.get(), "kio-fuse");
    v.kioFuseDBusAddress = kioFuse.readEntry("KioFuseDBusAddress", v.kioFuseDBusAddress);
    v.kioFuseMountPath = kioFuse.readEntry("KioFuseMountPath", v.kioFuseMountPath);
}

void VFSSettingsPrivate::writeFile(const VFSSettingsValues& v)
{
    KConfigGroup general(config.get(), "General");
    if (v.badPaths.isEmpty())
        general.deleteEntry("BadPaths");
    else
        general.writeEntry("BadPaths", v.badPaths);
    general.writeEntry("AutoDetectBadPaths", v.autoDetectBadPaths);

    QStringList extensions;
    for (const VFSSettings::ArchiveExtensionInfo& info : v.archiveExtensions)
        extensions << (info.readOnly ? info.extension + kReadOnlyMark : info.extension);
    KConfigGroup(config.get(), "Archives").writeEntry("Extensions", extensions);

    // Sets, not lists: with thousands of places, taking each written name
    // out of a list made every write quadratic.
    QSet<QString> oldGroups;
    const QStringList groups = config->groupList();
    for (const QString& name : groups) {
        if (name.startsWith(kNetworkPlacePrefix) || name.startsWith(kLegacyNetworkPlacePrefix)
            || name.startsWith(kFavoritePlacePrefix))
            oldGroups.insert(name);
    }

    // System places (ids up to 999) live in the system files only.
    for (const NetworkPlaceV2& place : v.networkPlaces) {
        if (place.isSystem())
            continue;
        const QString name = kNetworkPlacePrefix + QString::number(place.id());
        KConfigGroup group(config.get(), name);
        group.writeEntry("Name", place.name());
        group.writeEntry("Url", place.url());
        oldGroups.remove(name);
    }
    for (const FavoritePlace& place : v.favoritePlaces) {
        if (place.isSystem())
            continue;
        const QString name = kFavoritePlacePrefix + QLatin1Char(' ') + QString::number(place.id());
        KConfigGroup group(config.get(), name);
        group.writeEntry("Name", place.name());
        group.writeEntry("Path", place.m_path);
        oldGroups.remove(name);
    }
    // Removed user places and the older group form go; groups that a system
    // file defines stay.
    for (const QString& name : qAsConst(oldGroups)) {
        KConfigGroup group(config.get(), name);
        if (!group.hasDefault("Name"))
            group.deleteGroup();
    }

    // The file may hold logins in its URLs: it is the user's alone, also when
    // it was made with wider permissions. Narrowed before the write, so that
    // the new file does not take over the old mode, and after it, in case
    // the file was made meanwhile.
    const QByteArray path = QFile::encodeName(userFilePath());
    restrictToOwner(path);
    config->sync();
    restrictToOwner(path);
}

VFSSettings::VFSSettings()
    : d(new VFSSettingsPrivate)
{
    const char* organization = GetOrganization();
    const QString fileName = QString::fromLocal8Bit(organization ? organization : "")
        + QStringLiteral("/marlin-vfs.conf");
    d->config.reset(new KConfig(fileName, KConfig::CascadeConfig, QStandardPaths::GenericConfigLocation));

    d->watcher = new QFileSystemWatcher(this);
    refreshSettingsWatcher();
    connect(d->watcher, &QFileSystemWatcher::fileChanged, this, &VFSSettings::refresh);

    VFSSettingsValues initial;
    initial.emptyLabel = MACDetect::isCurrentProcessHasEmptyMAC();
    const QString runtime = runtimeLocation();
    const QString socketDir =
        runtime.isEmpty() ? QDir::homePath() + QStringLiteral("/.marlin") : runtime + QStringLiteral("/marlin");
    initial.kioFuseDBusAddress = QStringLiteral("unix:path=%1/kio-fuse.socket").arg(socketDir);
    initial.kioFuseMountPath = QStringLiteral("%1/kio-fuse").arg(mountRootPath());
    d->replace(initial);

    refresh();

    // Made on a worker thread (the first caller may be a folder listing), the
    // watcher would never deliver: the file is watched on the application's
    // thread instead.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && thread() != app->thread())
        moveToThread(app->thread());
}

VFSSettings::~VFSSettings()
{
    delete d;
}

void VFSSettings::refresh()
{
    QMutexLocker lock(&d->configLock);
    d->config->sync();
    refreshSettingsWatcher();
    // Another process may have written the file: read it again rather than
    // trusting what the configuration object holds.
    d->config->reparseConfiguration();
    VFSSettingsValues v = d->values;
    d->readFile(v);
    d->replace(v);
}

void VFSSettings::sync()
{
    QMutexLocker lock(&d->configLock);
    d->writeFile(d->values);
    refreshSettingsWatcher();
}

void VFSSettings::refreshSettingsWatcher()
{
    // The watcher may only be touched on its own thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { refreshSettingsWatcher(); }, Qt::QueuedConnection);
        return;
    }
    const QString path = d->userFilePath();
    if (QFile::exists(path) && !d->watcher->files().contains(path))
        d->watcher->addPath(path);
}

bool VFSSettings::isNetworkEnabled() const
{
    return d->get(&VFSSettingsValues::networkEnabled);
}

bool VFSSettings::isNetworkSlow() const
{
    return d->get(&VFSSettingsValues::networkSlow);
}

bool VFSSettings::isNetworkExternalMountsSlow() const
{
    return d->get(&VFSSettingsValues::externalMountsSlow);
}

bool VFSSettings::useSmbtree() const
{
    return d->get(&VFSSettingsValues::useSmbtree);
}

bool VFSSettings::useWsDiscovery() const
{
    return d->get(&VFSSettingsValues::useWsDiscovery);
}

QString VFSSettings::defaultSmbUser() const
{
    return d->get(&VFSSettingsValues::defaultSmbUser);
}

bool VFSSettings::hasSmb1Support() const
{
    return d->get(&VFSSettingsValues::hasSmb1Support);
}

bool VFSSettings::smbclientUseIpInsteadOfHost() const
{
    return d->get(&VFSSettingsValues::smbclientUseIpInsteadOfHost);
}

QStringList VFSSettings::badPaths() const
{
    return d->get(&VFSSettingsValues::badPaths);
}

bool VFSSettings::autoDetectBadPaths() const
{
    return d->get(&VFSSettingsValues::autoDetectBadPaths);
}

QList<VFSSettings::ArchiveExtensionInfo> VFSSettings::archiveExtensions() const
{
    QReadLocker lock(&d->valuesLock);
    if (!d->values.archivesEnabled)
        return QList<ArchiveExtensionInfo>();
    return d->values.archiveExtensions;
}

bool VFSSettings::isArchiveFileName(const QString& name) const
{
    struct Cache
    {
        const VFSSettingsPrivate* owner = nullptr;
        quint64 generation = 0;
        QVector<ArchiveSuffix> suffixes;
        // The folded last characters of the suffixes, where every one is an
        // ASCII character: a name ending in another is no archive name.
        quint64 asciiLast[2] = {0, 0};
        bool allLastAscii = false;
    };
    thread_local Cache cache;
    if (cache.owner != d || cache.generation != valuesGeneration.load(std::memory_order_acquire)) {
        QReadLocker lock(&d->valuesLock);
        cache.owner = d;
        cache.generation = valuesGeneration.load(std::memory_order_relaxed);
        cache.suffixes.clear();
        cache.asciiLast[0] = cache.asciiLast[1] = 0;
        cache.allLastAscii = true;
        if (d->values.archivesEnabled) {
            for (const ArchiveExtensionInfo& info : qAsConst(d->values.archiveExtensions)) {
                const QChar last = info.extension.isEmpty() ? QChar() : info.extension.back();
                const ArchiveSuffix suffix{info.extension, last.toCaseFolded(),
                                           !info.extension.isEmpty() && !last.isSurrogate()};
                cache.suffixes.append(suffix);
                const ushort folded = suffix.lastFolded.unicode();
                if (suffix.lastIsSingle && folded < 128)
                    cache.asciiLast[folded >> 6] |= quint64(1) << (folded & 63);
                else
                    cache.allLastAscii = false;
            }
        }
    }
    if (cache.suffixes.isEmpty())
        return false;
    // Most names are turned away on their last character.
    const QChar last = name.isEmpty() ? QChar() : name.back();
    const bool lastIsSingle = !last.isSurrogate();
    const QChar lastFolded = last.toCaseFolded();
    if (cache.allLastAscii && lastIsSingle && lastFolded.unicode() < 128
        && !(cache.asciiLast[lastFolded.unicode() >> 6] & (quint64(1) << (lastFolded.unicode() & 63))))
        return false;
    for (const ArchiveSuffix& suffix : qAsConst(cache.suffixes)) {
        if (suffix.text.size() > name.size())
            continue;
        if (lastIsSingle && suffix.lastIsSingle && suffix.lastFolded != lastFolded)
            continue;
        if (name.endsWith(suffix.text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool VFSSettings::isArchivesEnabled() const
{
    return d->get(&VFSSettingsValues::archivesEnabled);
}

bool VFSSettings::filterCIFSByUid() const
{
    return d->get(&VFSSettingsValues::filterCIFSByUid);
}

bool VFSSettings::filterCIFSByUidAndGid() const
{
    return d->get(&VFSSettingsValues::filterCIFSByUidAndGid);
}

bool VFSSettings::filterCIFSByUsername() const
{
    return d->get(&VFSSettingsValues::filterCIFSByUsername);
}

QString VFSSettings::kioFuseDBusAddress() const
{
    return d->get(&VFSSettingsValues::kioFuseDBusAddress);
}

QString VFSSettings::kioFuseMountPath() const
{
    return d->get(&VFSSettingsValues::kioFuseMountPath);
}

QList<NetworkPlaceV2> VFSSettings::networkPlaces() const
{
    return d->get(&VFSSettingsValues::networkPlaces);
}

QList<FavoritePlace> VFSSettings::favoritePlaces() const
{
    return d->get(&VFSSettingsValues::favoritePlaces);
}

QList<FavoritePlace> VFSSettings::defaultFavoritePlaces() const
{
    struct Kind
    {
        const char* name;
        QStandardPaths::StandardLocation location;
    };
    static const Kind kinds[] = {
        {QT_TR_NOOP("Documents"), QStandardPaths::DocumentsLocation},
        {QT_TR_NOOP("Pictures"), QStandardPaths::PicturesLocation},
        {QT_TR_NOOP("Music"), QStandardPaths::MusicLocation},
        {QT_TR_NOOP("Videos"), QStandardPaths::MoviesLocation},
        {QT_TR_NOOP("Downloads"), QStandardPaths::DownloadLocation},
    };
    const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    const int first = FavoritePlace::firstUserFavoritePlaceId();
    QList<FavoritePlace> places;
    for (int offset = 0; offset < int(std::size(kinds)); ++offset) {
        const QString location = QStandardPaths::writableLocation(kinds[offset].location);
        if (location.isEmpty() || location == home || !QFile::exists(location))
            continue;
        places.append(FavoritePlace(first + offset, tr(kinds[offset].name), location));
    }
    return places;
}

QString VFSSettings::mountRootPath() const
{
    const QString runtime = runtimeLocation();
    if (runtime.isEmpty())
        return QDir::homePath() + QStringLiteral("/.marlin-vfs");
    return runtime + QStringLiteral("/marlin-vfs");
}

void VFSSettings::setArchiveExtensions(const QList<ArchiveExtensionInfo>& extensions)
{
    d->update(this, [&](VFSSettingsValues& v) {
        v.archiveExtensions.clear();
        // An empty extension would make every file an archive.
        for (const ArchiveExtensionInfo& info : extensions) {
            if (!info.extension.isEmpty())
                v.archiveExtensions.append(info);
        }
    });
}

void VFSSettings::setAutoDetectBadPaths(bool autoDetect)
{
    d->update(this, [&](VFSSettingsValues& v) { v.autoDetectBadPaths = autoDetect; });
}

void VFSSettings::setBadPaths(const QStringList& paths)
{
    d->update(this, [&](VFSSettingsValues& v) { v.badPaths = paths; });
}

void VFSSettings::addBadPath(const QString& path)
{
    QMutexLocker lock(&d->configLock);
    if (d->values.badPaths.contains(path))
        return;
    d->update(this, [&](VFSSettingsValues& v) { v.badPaths.append(path); });
}

void VFSSettings::setNetworkPlaces(const QList<NetworkPlaceV2>& places)
{
    d->update(this, [&](VFSSettingsValues& v) { v.networkPlaces = places; });
}

void VFSSettings::setFavoritePlaces(const QList<FavoritePlace>& places)
{
    d->update(this, [&](VFSSettingsValues& v) { v.favoritePlaces = places; });
}

} // namespace Marlin
