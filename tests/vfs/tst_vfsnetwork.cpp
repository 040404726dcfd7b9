// Network entries and URL conversions of the VFS object, with the network
// switched on, against a fake VFS service that lists mounted network
// resources and user network places and answers for the kio-fuse mount.

#include "entryfactory_p.h"
#include "fakevfsservice.h"
#include "mounting/mountswatcher.h"
#include "mounting/mountswatcher_p.h"
#include "networkplacev2.h"
#include "networkresource.h"
#include "vfs.h"
#include "vfsplacebase.h"
#include "vfssettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

const QString kioFuse = QStringLiteral("KioFuseMountsManager");

Entry make(const QString& path, int type)
{
    return EntryFactory::make(path, QString(), type);
}

// A file-system entry, named by its local path.
Entry fileEntry(const QString& localPath, int type = Entry::FileType)
{
    return EntryFactory::make(localPath, localPath, type);
}

bool makeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

class TestVfsNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void isEntryPathInNetwork_data();
    void isEntryPathInNetwork();
    void hasNetworkFileEntries_data();
    void hasNetworkFileEntries();
    void hasSambaRelativeEntries_data();
    void hasSambaRelativeEntries();
    void topNetworkResourceEntry_data();
    void topNetworkResourceEntry();
    void networkResource();
    void networkResourceCifsParts_data();
    void networkResourceCifsParts();
    void networkResourceEntryForSmb_data();
    void networkResourceEntryForSmb();
    void networkPlace();
    void smbWorkgroupAndHost_data();
    void smbWorkgroupAndHost();
    void slowFileSystem_data();
    void slowFileSystem();

    void placeUrl_data();
    void placeUrl();
    void toCustomUrl();
    void createEntryForUrl_data();
    void createEntryForUrl();
    void getOriginalUrlForNetworkEntry_data();
    void getOriginalUrlForNetworkEntry();
    void networkPlaceUrl_data();
    void networkPlaceUrl();
    void urlsFromEntries_data();
    void urlsFromEntries();
    void entriesFromUrls();
    void urlForKioFuseLocalPath();

private:
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    void setMountClass(const QString& path, int mountClass);
    void setSlowSettings(bool slow, bool externalMountsSlow);

    FakeVfsService m_service;
    QTemporaryDir m_dir;
    QString m_root;
    QString m_desktop;
};

void TestVfsNetwork::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    for (const char* folder : {"data/dir", "sub/x", "C", "folder", "kio-fuse/davs",
                               "kio-fuse/webdavs", "kio-fuse/sftp", "kio-fuse/none", "real/dir"})
        QVERIFY(QDir().mkpath(path(QLatin1String(folder))));

    // The places of the desktop and documents folders are made at start-up.
    QVERIFY(QDir().mkpath(QDir::home().filePath(QStringLiteral("Desktop"))));
    QVERIFY(QDir().mkpath(QDir::home().filePath(QStringLiteral("Documents"))));
    m_desktop = QFileInfo(QDir::home().filePath(QStringLiteral("Desktop"))).canonicalFilePath();

    // Symbolic links of the URL lists.
    QVERIFY(makeFile(path(QStringLiteral("real/dir/file"))));
    QVERIFY(makeFile(path(QStringLiteral("plain"))));
    QVERIFY(makeFile(m_desktop + QStringLiteral("/note.txt")));
    const std::pair<const char*, QString> links[] = {
        {"linkdir", QStringLiteral("real/dir")},
        {"filelink", QStringLiteral("real/dir/file")},
        {"linkfile", QStringLiteral("plain")},
        {"loop1", QStringLiteral("loop2")},
        {"loop2", QStringLiteral("loop1")},
        {"chain1", QStringLiteral("chain2")},
        {"chain2", QStringLiteral("real/dir")},
        {"desklink", m_desktop},
    };
    for (const auto& link : links)
        QVERIFY(QFile::link(link.second, path(QLatin1String(link.first))));
    QVERIFY(QFile::link(path(QStringLiteral("real/dir")), m_desktop + QStringLiteral("/inner")));

    QVERIFY(MarlinTest::writeVfsSettings("[Network]\nEnabled=true\nSlow=true\n"
                                         "ExternalMountsSlow=false\n[kio-fuse]\nKioFuseMountPath="
                                         + QFile::encodeName(path(QStringLiteral("kio-fuse")))
                                         + '\n'));

    const auto resource = &MarlinTest::networkResource;
    const NetworkResourceList resources{
        resource(QStringLiteral("//srv/data"), path(QStringLiteral("data")), 0),
        resource(QStringLiteral("//srv/data/sub"), path(QStringLiteral("sub")), 0),
        // Longer than both, but no CIFS share.
        resource(QStringLiteral("//srv/data/sub/x"), path(QStringLiteral("C")), 1),
    };
    m_service.setReply(QStringLiteral("NetworkResourcesManager"), QStringLiteral("networkResources"),
                       {QVariant::fromValue(resources)});
    const NetworkPlaceListV2 places{
        NetworkPlaceV2(1000, QStringLiteral("lab"), QStringLiteral("smb://lab/share"), QString()),
        NetworkPlaceV2(1001, QStringLiteral("secure"),
                       QStringLiteral("smb://anna:secret@vault/share"), QString()),
        NetworkPlaceV2(1002, QStringLiteral("Lab #2"), QStringLiteral("ftp://lab2"), QString()),
    };
    m_service.setReply(QStringLiteral("NetworkPlacesManager"), QStringLiteral("networkPlaces"),
                       {QVariant::fromValue(places)});
    // kio-fuse knows the folders named after a scheme.
    m_service.setHandler(kioFuse, QStringLiteral("urlForLocalPath"), [](const QDBusMessage& call) {
        const QString scheme = QFileInfo(call.arguments().value(0).toString()).fileName();
        const QString url =
            scheme == QLatin1String("none") ? QString() : scheme + QStringLiteral("://host/x");
        return call.createReply(url);
    });
    QVERIFY(m_service.start());

    QTest::ignoreMessage(QtCriticalMsg, "service kavolinux.marlin.vfs is not installed");
    QVERIFY(!VFS::ptr()->networkEntry().isNull());
}

void TestVfsNetwork::cleanup()
{
    // Back to the machine's mount table and the default slow settings.
    VFS::ptr()->mountsWatcher()->scanMounts();
    setSlowSettings(true, false);
}

void TestVfsNetwork::cleanupTestCase()
{
    // Nothing here waits for a signal: run what the bus connection posted,
    // so that it is released before the process exits.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The device of the path gets the mount class. Nothing here runs the event
// loop, so the watcher does not scan the real table in between.
void TestVfsNetwork::setMountClass(const QString& path, int mountClass)
{
    MountsWatcherPrivate* watcher = MountsWatcherPrivate::get(VFS::ptr()->mountsWatcher());
    QWriteLocker lock(&watcher->lock);
    watcher->sets = MountDeviceSets();
    struct stat st;
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
    switch (mountClass) {
    case 0:
        break;
    case MountsWatcher::RemoteMount:
        watcher->sets.remoteDevices.insert(st.st_dev);
        break;
    case MountsWatcher::RemoteMount | MountsWatcher::CifsMount:
        watcher->sets.cifsDevices.insert(st.st_dev);
        break;
    case MountsWatcher::RemoteMount | MountsWatcher::CifsMount | MountsWatcher::HomeMount:
        watcher->sets.homeCifsDevices.insert(st.st_dev);
        break;
    case MountsWatcher::RemoteMount | MountsWatcher::RedirectMount:
        watcher->sets.redirectDevices.insert(st.st_dev);
        break;
    default:
        QFAIL("no such mount class");
    }
}

void TestVfsNetwork::setSlowSettings(bool slow, bool externalMountsSlow)
{
    const QByteArray kioFusePath = QFile::encodeName(path(QStringLiteral("kio-fuse")));
    QVERIFY(MarlinTest::writeVfsSettings(
        "[Network]\nEnabled=true\nSlow=" + QByteArray(slow ? "true" : "false")
        + "\nExternalMountsSlow=" + QByteArray(externalMountsSlow ? "true" : "false")
        + "\n[kio-fuse]\nKioFuseMountPath=" + kioFusePath + '\n'));
    VFS::settings()->refresh();
    QCOMPARE(VFS::settings()->isNetworkSlow(), slow);
    QCOMPARE(VFS::settings()->isNetworkExternalMountsSlow(), externalMountsSlow);
}

void TestVfsNetwork::isEntryPathInNetwork_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inNetwork");

    QTest::newRow("Samba place") << "Samba" << true;
    QTest::newRow("below Samba") << "Samba/WG/HOST" << true;
    QTest::newRow("below SMB") << "SMB/srv/share" << true;
    QTest::newRow("FTP place") << "FTP" << true;
    QTest::newRow("below SFTP") << "SFTP/anna@srv/x" << true;
    QTest::newRow("Network place") << "Network" << true;
    QTest::newRow("user network place") << "Network/lab/dir" << true;
    QTest::newRow("below DAVS") << "DAVS/host" << true;
    QTest::newRow("same letters") << "Networking" << false;
    QTest::newRow("Network resources") << "Network resources" << false;
    QTest::newRow("below a network resource") << "Network resources/data on srv/dir" << false;
    QTest::newRow("absolute path") << "/srv/Samba" << false;
    QTest::newRow("Home") << "Home/Network" << false;
}

void TestVfsNetwork::isEntryPathInNetwork()
{
    QFETCH(QString, path);
    QFETCH(bool, inNetwork);
    QCOMPARE(VFS::ptr()->isEntryPathInNetwork(path), inNetwork);
    QCOMPARE(VFS::ptr()->isEntryInNetwork(make(path, Entry::DirType)), inNetwork);
}

void TestVfsNetwork::hasNetworkFileEntries_data()
{
    QTest::addColumn<EntryList>("entries");
    QTest::addColumn<bool>("expected");

    QTest::newRow("empty") << EntryList() << false;
    QTest::newRow("file in the network") << EntryList(make("Network/lab/f", Entry::FileType))
                                         << true;
    QTest::newRow("folder in the network") << EntryList(make("Network/lab/d", Entry::DirType))
                                           << false;
    QTest::newRow("archive in the network")
        << EntryList(make("SMB/srv/share/a.zip", Entry::ArchiveMountPointType)) << true;
    QTest::newRow("folder link in the network")
        << EntryList(make("SFTP/srv/l", Entry::DirLinkType)) << true;
    QTest::newRow("local file") << EntryList(make("/srv/f", Entry::FileType)) << false;
    QTest::newRow("file in a network resource")
        << EntryList(make("Network resources/data on srv/f", Entry::FileType)) << false;
    QTest::newRow("second of two")
        << EntryList(QVector<Entry>{make("/srv/f", Entry::FileType),
                                    make("FTP/srv/f", Entry::FileLinkType)})
        << true;
}

void TestVfsNetwork::hasNetworkFileEntries()
{
    QFETCH(EntryList, entries);
    QFETCH(bool, expected);
    QCOMPARE(VFS::ptr()->hasNetworkFileEntries(entries), expected);
}

void TestVfsNetwork::hasSambaRelativeEntries_data()
{
    QTest::addColumn<EntryList>("entries");
    QTest::addColumn<bool>("expected");

    QTest::newRow("empty") << EntryList() << false;
    QTest::newRow("workgroup") << EntryList(make("Samba/WG", Entry::SambaWorkgroupPlaceType))
                               << true;
    // A plain prefix: no '/' is needed after the Samba place's path.
    QTest::newRow("name beginning with Samba") << EntryList(make("Sambashare", Entry::DirType))
                                               << true;
    QTest::newRow("SMB mount") << EntryList(make("SMB/srv", Entry::SmbServerPlaceType)) << false;
}

void TestVfsNetwork::hasSambaRelativeEntries()
{
    QFETCH(EntryList, entries);
    QFETCH(bool, expected);
    QCOMPARE(VFS::ptr()->hasSambaRelativeEntries(entries), expected);
}

void TestVfsNetwork::topNetworkResourceEntry_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("top");
    QTest::addColumn<bool>("cifs");

    QTest::newRow("Network resources") << "Network resources" << 1011 << "" << false;
    QTest::newRow("ends after the slash") << "Network resources/" << 10001 << "" << false;
    QTest::newRow("CIFS resource") << "Network resources/data on srv" << 4005
                                   << "Network resources/data on srv" << true;
    QTest::newRow("two levels below")
        << "Network resources/data on srv/dir/f" << 10000 << "Network resources/data on srv"
        << true;
    QTest::newRow("XRDP resource") << "Network resources/C (XRDP)" << 4006
                                   << "Network resources/C (XRDP)" << false;
    QTest::newRow("below XRDP") << "Network resources/C (XRDP)/x" << 10001
                                << "Network resources/C (XRDP)" << false;
    QTest::newRow("no such resource") << "Network resources/none/x" << 10001 << "" << false;
    QTest::newRow("no slash after the place") << "Network resourcesX/y" << 10001 << "" << false;
    QTest::newRow("user network place") << "Network/lab" << 4000 << "" << false;
}

void TestVfsNetwork::topNetworkResourceEntry()
{
    QFETCH(QString, path);
    QFETCH(int, type);
    QFETCH(QString, top);
    QFETCH(bool, cifs);
    const Entry entry = make(path, type);
    QCOMPARE(VFS::ptr()->topNetworkResourceEntry(entry).path(), top);
    QCOMPARE(VFS::ptr()->isEntryInCIFSNetworkResource(entry), cifs);
}

void TestVfsNetwork::networkResource()
{
    VFS* vfs = VFS::ptr();
    const Entry sub = vfs->placeBase()->placeEntry(QStringLiteral("Network resources/sub on srv"));
    QCOMPARE(sub.type(), int(Entry::CifsNetworkResourceType));
    QCOMPARE(vfs->networkResource(sub), MarlinTest::networkResource(QStringLiteral("//srv/data/sub"),
                                                                    path(QStringLiteral("sub")), 0));
    const Entry xrdp = vfs->placeBase()->placeEntry(QStringLiteral("Network resources/C (XRDP)"));
    QCOMPARE(vfs->networkResource(xrdp).getMountPoint(), path(QStringLiteral("C")));
    // Below a resource, or not registered: no record.
    const Entry below = make("Network resources/sub on srv/x", Entry::DirType);
    QVERIFY(!vfs->networkResource(below).isValid());
    QVERIFY(!vfs->networkResource(make("/srv", Entry::DirType)).isValid());
}

void TestVfsNetwork::networkResourceCifsParts_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("host");

    QTest::newRow("share") << "//srv/data" << "data" << "srv";
    QTest::newRow("folder of a share") << "//srv/data/projects" << "projects" << "srv";
    QTest::newRow("single part") << "data" << "data" << "";
    QTest::newRow("empty") << "" << "" << "";
}

void TestVfsNetwork::networkResourceCifsParts()
{
    QFETCH(QString, device);
    QFETCH(QString, name);
    QFETCH(QString, host);
    const NetworkResource record = MarlinTest::networkResource(device, QStringLiteral("/mnt"), 0);
    QCOMPARE(VFS::ptr()->networkResourceCifsName(record), name);
    QCOMPARE(VFS::ptr()->networkResourceCifsHost(record), host);
}

void TestVfsNetwork::networkResourceEntryForSmb_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("entryPath");
    QTest::addColumn<QString>("localPath");

    QTest::newRow("folder of a share")
        << "smb://srv/data/dir" << "Network resources/data on srv/dir"
        << path(QStringLiteral("data/dir"));
    QTest::newRow("share itself") << "smb://srv/data" << "Network resources/data on srv"
                                  << path(QStringLiteral("data"));
    // The longest CIFS device wins; the XRDP drive's longer device counts not.
    QTest::newRow("longest device") << "smb://srv/data/sub/x" << "Network resources/sub on srv/x"
                                    << path(QStringLiteral("sub/x"));
    // The device is a prefix of the text, but the name that results is no
    // place, so nothing is named.
    QTest::newRow("device followed by letters") << "smb://srv/database" << "" << "";
    QTest::newRow("no device") << "smb://srv/dat" << "" << "";
    QTest::newRow("other host") << "smb://other/data" << "" << "";
    QTest::newRow("scheme case") << "SMB://srv/data/dir" << "" << "";
    QTest::newRow("no scheme") << "//srv/data/dir" << "" << "";
}

void TestVfsNetwork::networkResourceEntryForSmb()
{
    QFETCH(QString, text);
    QFETCH(QString, entryPath);
    QFETCH(QString, localPath);
    const Entry entry = VFS::ptr()->networkResourceEntryForSmb(text);
    QCOMPARE(entry.path(), entryPath);
    QCOMPARE(entry.localPath(), localPath);
}

void TestVfsNetwork::networkPlace()
{
    VFS* vfs = VFS::ptr();
    const Entry lab = vfs->placeBase()->placeEntry(QStringLiteral("Network/lab"));
    QCOMPARE(lab.type(), int(Entry::FavoriteNetworkPlaceType));
    const NetworkPlaceV2 place = vfs->networkPlace(lab);
    QCOMPARE(place.id(), 1000);
    QCOMPARE(place.url(), QStringLiteral("smb://lab/share"));
    // Only for user network places.
    QVERIFY(vfs->networkPlace(make("Network/lab", Entry::DirType)).isNull());
    QVERIFY(vfs->networkPlace(make("Network/none", Entry::FavoriteNetworkPlaceType)).isNull());
}

void TestVfsNetwork::smbWorkgroupAndHost_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("workgroup");
    QTest::addColumn<QString>("host");

    QTest::newRow("Samba") << "Samba" << "" << "";
    QTest::newRow("workgroup") << "Samba/WG" << "WG" << "";
    QTest::newRow("host") << "Samba/WG/HOST" << "WG" << "HOST";
    QTest::newRow("below a share") << "Samba/WG/HOST/share/dir" << "WG" << "HOST";
    QTest::newRow("SMB mount") << "SMB/srv/share" << "" << "";
    QTest::newRow("absolute path") << "/home/user/x" << "" << "";
}

void TestVfsNetwork::smbWorkgroupAndHost()
{
    QFETCH(QString, path);
    QFETCH(QString, workgroup);
    QFETCH(QString, host);
    const Entry entry = make(path, Entry::DirType);
    QCOMPARE(VFS::ptr()->smbWorkgroup(entry), workgroup);
    QCOMPARE(VFS::ptr()->smbHost(entry), host);
}

void TestVfsNetwork::slowFileSystem_data()
{
    QTest::addColumn<bool>("slowSetting");
    QTest::addColumn<bool>("externalSetting");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("localPath");
    QTest::addColumn<int>("mountClass");
    QTest::addColumn<bool>("slow");
    QTest::addColumn<bool>("nonHomeNetwork");

    const QString folder = path(QStringLiteral("folder"));
    const int remote = MountsWatcher::RemoteMount;
    const int cifs = remote | MountsWatcher::CifsMount;
    const int homeCifs = cifs | MountsWatcher::HomeMount;
    const int redirect = remote | MountsWatcher::RedirectMount;

    // Slow off: nothing is slow, not even the network places.
    QTest::newRow("off, network place") << false << true << "Network/lab" << "" << 0 << false
                                        << true;
    QTest::newRow("off, redirected drive") << false << true << folder << folder << redirect
                                           << false << true;
    QTest::newRow("network place") << true << false << "Network/lab" << "" << 0 << true << true;
    QTest::newRow("below Samba") << true << false << "Samba/WG/HOST" << "" << 0 << true << true;
    for (const char* scheme : {"davs", "webdavs", "sftp", "none"}) {
        const QString local = path(QStringLiteral("kio-fuse/") + QLatin1String(scheme));
        const bool davs = qstrcmp(scheme, "davs") == 0 || qstrcmp(scheme, "webdavs") == 0;
        QTest::addRow("kio-fuse %s", scheme) << true << false << local << local << 0 << davs
                                             << false;
    }
    QTest::newRow("local") << true << true << folder << folder << 0 << false << false;
    QTest::newRow("remote, external not slow") << true << false << folder << folder << remote
                                               << false << true;
    QTest::newRow("remote, external slow") << true << true << folder << folder << remote << true
                                           << true;
    QTest::newRow("CIFS, external not slow") << true << false << folder << folder << cifs
                                             << false << true;
    QTest::newRow("CIFS, external slow") << true << true << folder << folder << cifs << true
                                         << true;
    QTest::newRow("CIFS at home, external slow") << true << true << folder << folder << homeCifs
                                                 << false << false;
    QTest::newRow("redirected drive") << true << false << folder << folder << redirect << true
                                      << true;
    QTest::newRow("network resource place") << true << false << "Network resources/data on srv"
                                            << folder << 0 << false << false;
}

void TestVfsNetwork::slowFileSystem()
{
    QFETCH(bool, slowSetting);
    QFETCH(bool, externalSetting);
    QFETCH(QString, path);
    QFETCH(QString, localPath);
    QFETCH(int, mountClass);
    QFETCH(bool, slow);
    QFETCH(bool, nonHomeNetwork);

    setSlowSettings(slowSetting, externalSetting);
    setMountClass(m_root, mountClass);
    VFS* vfs = VFS::ptr();
    QCOMPARE(vfs->isOnSlowFileSystem(path, localPath), slow);
    // The entry's local path is found through its path.
    QCOMPARE(vfs->isOnNonHomeNetworkFileSystem(make(path, Entry::DirType)), nonHomeNetwork);
}

void TestVfsNetwork::placeUrl_data()
{
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("url");

    VFS* vfs = VFS::ptr();
    QTest::newRow("Computer") << vfs->computerEntry() << "marlin:Computer";
    QTest::newRow("Home") << vfs->homeEntry() << "marlin:Home";
    QTest::newRow("Trash") << vfs->trashEntry() << "marlin:Trash";
    QTest::newRow("Desktop") << vfs->desktopEntry() << "marlin:Desktop";
    // No place, but named by its keyword.
    QTest::newRow("documents folder") << vfs->documentsEntry() << "marlin:Documents";
    QTest::newRow("File System") << vfs->fileSystemEntry() << "marlin:FileSystem";
    QTest::newRow("Network") << vfs->networkEntry() << "marlin:Network";
    QTest::newRow("user network place")
        << vfs->placeBase()->placeEntry(QStringLiteral("Network/lab")) << "marlin:Network/lab";
    QTest::newRow("Favorites") << vfs->favoritesEntry() << "marlin:Favorites";
    QTest::newRow("Storage devices") << vfs->storageDevicesEntry() << "marlin:StorageDevices";
    QTest::newRow("root") << vfs->rootEntry() << "marlin:_";
    QTest::newRow("Samba") << vfs->sambaNetworkEntry() << "marlin:Samba";
    QTest::newRow("network resource")
        << vfs->placeBase()->placeEntry(QStringLiteral("Network resources/data on srv"))
        << "marlin:Network resources/data on srv";
    QTest::newRow("folder below Home") << make("Home/x", Entry::DirType) << "marlin:Home/x";
    QTest::newRow("absolute path") << vfs->entry(QStringLiteral("/etc")) << "marlin:/etc";
}

void TestVfsNetwork::placeUrl()
{
    QFETCH(Entry, entry);
    QFETCH(QString, url);
    QVERIFY(!entry.isNull());
    QCOMPARE(VFS::ptr()->placeUrl(entry), url);
}

void TestVfsNetwork::toCustomUrl()
{
    VFS* vfs = VFS::ptr();
    const Entry custom = vfs->toCustomUrl(make("ftp://srv/x", Entry::FuseUrlType));
    QCOMPARE(custom.path(), QStringLiteral("ftp://srv/x"));
    QCOMPARE(custom.type(), int(Entry::CustomUrlType));
    QVERIFY(vfs->toCustomUrl(make("ftp://srv/x", Entry::CustomUrlType)).isNull());
    QVERIFY(vfs->toCustomUrl(make("/srv", Entry::DirType)).isNull());
}

void TestVfsNetwork::createEntryForUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("entryPath");
    QTest::addColumn<int>("type");

    // Path and password take no part in the name; a port does.
    QTest::newRow("ftp") << "ftp://anna@srv:2121/pub" << "FTP/anna@srv:2121" << 4002;
    QTest::newRow("ftp default port") << "ftp://anna@srv/pub" << "FTP/anna@srv" << 4002;
    // An SFTP home folder is a mount of its own.
    QTest::newRow("sftp home") << "sftp://anna@srv:2222/~/docs" << "SFTP/anna@srv:2222~" << 4003;
    QTest::newRow("sftp") << "sftp://srv/home" << "SFTP/srv" << 4003;
    QTest::newRow("davs") << "davs://bob:secret@dav.example/remote.php" << "DAVS/bob@dav.example"
                          << 4008;
    QTest::newRow("webdavs") << "webdavs://dav.example" << "DAVS/dav.example" << 4008;
    QTest::newRow("encoded user") << "ftp://a%20b@srv" << "FTP/a b@srv" << 4002;
    QTest::newRow("smb") << "smb://WG;anna@srv/data/dir" << "SMB/srv" << 4004;
    QTest::newRow("web") << "http://srv/x" << "" << 0;
    QTest::newRow("no server") << "ftp:///pub" << "" << 0;
}

void TestVfsNetwork::createEntryForUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, entryPath);
    QFETCH(int, type);
    const Entry entry = VFS::ptr()->createEntryForUrl(url, QStringLiteral("/mnt/x"));
    QCOMPARE(entry.path(), entryPath);
    QCOMPARE(entry.type(), type);
    if (!entry.isNull()) {
        QCOMPARE(entry.localPath(), QStringLiteral("/mnt/x"));
        // Made, not registered: the mount job adds it.
        QVERIFY(!VFS::ptr()->placeBase()->hasPlace(entry));
    }
}

void TestVfsNetwork::getOriginalUrlForNetworkEntry_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("url");

    QTest::newRow("Samba") << "Samba" << 1005 << "smb:/";
    QTest::newRow("workgroup") << "Samba/WG" << 1006 << "";
    QTest::newRow("host") << "Samba/WG/HOST" << 1007 << "smb://WG;HOST/";
    QTest::newRow("share") << "Samba/WG/HOST/data" << 4001 << "smb://WG;HOST/data/";
    QTest::newRow("file of a share") << "Samba/WG/HOST/data/dir/f" << 10000
                                     << "smb://WG;HOST/data/dir/f";
    QTest::newRow("SMB mount") << "SMB/srv" << 4004 << "smb://srv/";
    QTest::newRow("below an SMB mount") << "SMB/srv/share/x" << 10001 << "smb://srv/share/x";
    QTest::newRow("FTP place") << "FTP" << 1008 << "ftp:/";
    QTest::newRow("below an FTP mount") << "FTP/anna@srv/pub" << 10001 << "ftp://anna@srv/pub";
    QTest::newRow("SFTP mount") << "SFTP/srv" << 4003 << "sftp://srv";
    QTest::newRow("SFTP home mount") << "SFTP/anna@srv~" << 4003 << "sftp://anna@srv/~/";
    QTest::newRow("below an SFTP home mount") << "SFTP/anna@srv:2222~/docs/a" << 10001
                                              << "sftp://anna@srv:2222/~/docs/a";
    QTest::newRow("Network") << "Network" << 1002 << "";
    QTest::newRow("user network place") << "Network/lab" << 4000 << "smb://lab/share//";
    QTest::newRow("below a user network place") << "Network/lab/dir/f" << 10000
                                                << "smb://lab/share/dir/f";
    // The stored password does not go to the clipboard.
    QTest::newRow("stored password") << "Network/secure/x" << 10000 << "smb://anna@vault/share/x";
    QTest::newRow("no such network place") << "Network/none/x" << 10000 << "";
    QTest::newRow("CIFS resource") << "Network resources/data on srv" << 4005 << "smb://srv/data";
    QTest::newRow("below a CIFS resource") << "Network resources/data on srv/dir" << 10001
                                           << "smb://srv/data/dir";
    QTest::newRow("below an XRDP drive") << "Network resources/C (XRDP)/x" << 10001 << "";
    QTest::newRow("DAVS mount") << "DAVS/host/x" << 10001 << "";
    QTest::newRow("local folder") << "/etc" << 10001 << "";
}

void TestVfsNetwork::getOriginalUrlForNetworkEntry()
{
    QFETCH(QString, path);
    QFETCH(int, type);
    QFETCH(QString, url);
    QCOMPARE(VFS::ptr()->getOriginalUrlForNetworkEntry(make(path, type)), url);
}

void TestVfsNetwork::networkPlaceUrl_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url");

    QTest::newRow("two levels inside") << "Network/lab/a/b" << "marlin:Network/lab/a/b";
    QTest::newRow("the place itself") << "Network/lab" << "marlin:Network/lab/";
    QTest::newRow("no such place") << "Network/none/a" << "";
    QTest::newRow("network resource") << "Network resources/data on srv/x" << "";
    QTest::newRow("local folder") << "/etc" << "";
}

void TestVfsNetwork::networkPlaceUrl()
{
    QFETCH(QString, path);
    QFETCH(QString, url);
    QCOMPARE(VFS::ptr()->networkPlaceUrl(make(path, Entry::DirType)).toString(), url);
}

void TestVfsNetwork::urlsFromEntries_data()
{
    QTest::addColumn<EntryList>("entries");
    QTest::addColumn<QStringList>("urls");

    VFS* vfs = VFS::ptr();
    const auto file = [this](const char* name) { return fileEntry(path(QLatin1String(name))); };
    const auto url = [this](const char* name) {
        return QUrl::fromLocalFile(path(QLatin1String(name))).toString(QUrl::FullyEncoded);
    };
    const auto desktopUrl = [this](const char* name) {
        return QUrl::fromLocalFile(m_desktop + QLatin1String(name)).toString(QUrl::FullyEncoded);
    };

    QTest::newRow("empty") << EntryList() << QStringList();
    // The trash has a local path, but goes as its place.
    QTest::newRow("Trash") << EntryList(vfs->trashEntry()) << QStringList{"marlin:Trash"};
    QTest::newRow("place without local path")
        << EntryList(vfs->placeBase()->placeEntry(QStringLiteral("Network/lab")))
        << QStringList{"marlin:Network/lab"};
    QTest::newRow("place name with '#'")
        << EntryList(vfs->placeBase()->placeEntry(QStringLiteral("Network/Lab #2")))
        << QStringList{"marlin:Network/Lab%20%232"};
    QTest::newRow("plain file") << EntryList(file("plain")) << QStringList{url("plain")};
    QTest::newRow("through a folder link") << EntryList(file("linkdir/file"))
                                           << QStringList{url("real/dir/file")};
    QTest::newRow("through a chain of links") << EntryList(file("chain1/file"))
                                              << QStringList{url("real/dir/file")};
    QTest::newRow("link last") << EntryList(file("filelink")) << QStringList{url("filelink")};
    QTest::newRow("folder link last") << EntryList(file("linkdir")) << QStringList{url("linkdir")};
    QTest::newRow("missing last") << EntryList(file("real/dir/missing"))
                                  << QStringList{url("real/dir/missing")};
    QTest::newRow("below a link to a file") << EntryList(file("linkfile/x")) << QStringList();
    QTest::newRow("below a file") << EntryList(file("plain/x")) << QStringList();
    QTest::newRow("cycle last") << EntryList(file("loop1")) << QStringList{url("loop1")};
    QTest::newRow("below a cycle") << EntryList(file("loop1/x")) << QStringList();
    QTest::newRow("desktop file") << EntryList(fileEntry(m_desktop + QStringLiteral("/note.txt")))
                                  << QStringList{desktopUrl("/note.txt")};
    // Inside the desktop folder links stay.
    QTest::newRow("below a link in the desktop")
        << EntryList(fileEntry(m_desktop + QStringLiteral("/inner/file")))
        << QStringList{desktopUrl("/inner/file")};
    // Reached through a link, the desktop is the start of a path like any other.
    QTest::newRow("desktop through a link") << EntryList(file("desklink/inner/file"))
                                            << QStringList{url("real/dir/file")};
    QTest::newRow("link to the desktop") << EntryList(file("desklink"))
                                         << QStringList{desktopUrl("")};
    // URL entries go as their own URLs, and come back as the same entries
    // (see entriesFromUrls).
    for (const char* text : {"smb://h/s", "smb://h/s/dir%20x/a#b", "davs://host/dir",
                             "sftp://anna@srv/home", "mailto:someone@example.org",
                             "https://example.org/a?b=c", "marlin:Network/lab/dir"}) {
        QTest::newRow(text) << EntryList(vfs->entry(QLatin1String(text)))
                            << QStringList{QLatin1String(text)};
    }
    QTest::newRow("several, one left out")
        << EntryList(QVector<Entry>{file("plain"), file("plain/x"), vfs->computerEntry(),
                                    file("linkdir/file")})
        << QStringList{url("plain"), "marlin:Computer", url("real/dir/file")};
}

void TestVfsNetwork::urlsFromEntries()
{
    QFETCH(EntryList, entries);
    QFETCH(QStringList, urls);
    QStringList texts;
    const QList<QUrl> result = VFS::ptr()->urlsFromEntries(entries);
    for (const QUrl& url : result)
        texts.append(url.toString(QUrl::FullyEncoded));
    QCOMPARE(texts, urls);
}

void TestVfsNetwork::entriesFromUrls()
{
    VFS* vfs = VFS::ptr();
    const QList<QUrl> urls{QUrl::fromLocalFile(path(QStringLiteral("plain"))),
                           QUrl(QStringLiteral("marlin:Computer")),
                           QUrl(QStringLiteral("ftp://srv/pub")), QUrl()};
    const EntryList entries = vfs->entriesFromUrls(urls);
    QCOMPARE(entries.size(), 4);
    QCOMPARE(entries.at(0).path(), path(QStringLiteral("plain")));
    QCOMPARE(entries.at(0).type(), int(Entry::FileType));
    QCOMPARE(entries.at(1), vfs->computerEntry());
    QCOMPARE(entries.at(2).path(), QStringLiteral("ftp://srv/pub"));
    QCOMPARE(entries.at(2).type(), int(Entry::FuseUrlType));
    QVERIFY(entries.at(3).isNull());

    // The clipboard's round trip: a file reached through a link comes back
    // as the file in the link's target.
    const Entry linked = fileEntry(path(QStringLiteral("linkdir/file")));
    const EntryList back = vfs->entriesFromUrls(vfs->urlsFromEntries(EntryList(linked)));
    QCOMPARE(back.paths(), QStringList{path(QStringLiteral("real/dir/file"))});
    QCOMPARE(back.constFirst().type(), int(Entry::FileType));

    // Entries of URLs without a local path come back as themselves.
    EntryList remote;
    for (const char* text : {"smb://h/s", "davs://host/dir", "mailto:someone@example.org",
                             "marlin:Network/lab/dir"})
        remote.append(vfs->entry(QLatin1String(text)));
    const EntryList remoteBack = vfs->entriesFromUrls(vfs->urlsFromEntries(remote));
    QCOMPARE(remoteBack.paths(), remote.paths());
    for (int i = 0; i < remote.size(); ++i) {
        QVERIFY(!remote.at(i).isNull());
        QCOMPARE(remoteBack.at(i).type(), remote.at(i).type());
    }
}

void TestVfsNetwork::urlForKioFuseLocalPath()
{
    VFS* vfs = VFS::ptr();
    const QString method = QStringLiteral("urlForLocalPath");
    const int before = m_service.callCount(kioFuse, method);
    // Outside the mount root nothing is asked.
    QVERIFY(vfs->urlForKioFuseLocalPath(path(QStringLiteral("folder"))).isEmpty());
    QCOMPARE(m_service.callCount(kioFuse, method), before);

    const QString davs = path(QStringLiteral("kio-fuse/davs"));
    QCOMPARE(vfs->urlForKioFuseLocalPath(davs), QUrl(QStringLiteral("davs://host/x")));
    QCOMPARE(m_service.calls(kioFuse, method).constLast(), QVariantList{davs});
    QVERIFY(vfs->urlForKioFuseLocalPath(path(QStringLiteral("kio-fuse/none"))).isEmpty());
    QCOMPARE(m_service.callCount(kioFuse, method), before + 2);
}

QTEST_GUILESS_MAIN(TestVfsNetwork)

#include "tst_vfsnetwork.moc"
