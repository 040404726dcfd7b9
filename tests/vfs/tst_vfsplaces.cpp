// The places tree that the VFS object builds at start-up, with the network
// switched on and off in the VFS settings. The setting is read once per
// process, so each case builds its tree in a process of its own, against a
// fake VFS service that lists favourites, network resources, network mounts
// and network places, and prints the tree for this process to compare.

#include "entryfactory_p.h"
#include "mounting/entrywatcher.h"
#include "fakevfsservice.h"
#include "favoriteplace.h"
#include "networkplacev2.h"
#include "networkresource.h"
#include "standardpaths.h"
#include "stringmaps.h"
#include "vfs.h"
#include "vfsplacebase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace Marlin;
using MarlinTest::FakeVfsService;
using MarlinTest::networkResource;

namespace {

// tree() starts this same binary again with this argument, and main() then runs printTree() in
// place of the test cases.
const char* const childArgument = "--print-tree";

// Both printTree() and buildTree() use these lists, so the child processes and this process start
// from the same tree. A change here also changes the lines in tree_data() and what the later cases
// expect to find, such as the resource mounted at /mnt/data.
void serveLists(FakeVfsService& service)
{
    const FavoritePlaceList favorites{
        FavoritePlace(1000, QStringLiteral("Projects"), QStringLiteral("/srv/projects")),
        FavoritePlace(1001, QStringLiteral("Music"), QStringLiteral("/srv/music")),
    };
    service.setReply(QStringLiteral("FavoritePlacesManager"), QStringLiteral("favoritePlaces"),
                     {QVariant::fromValue(favorites)});

    // The last argument is the kind, which decides how the place is named: 0 gives "data on srv",
    // 1 gives "C (XRDP)". The third resource, of kind 2, has no mount point, and the expected tree
    // holds no place for it.
    const NetworkResourceList resources{
        networkResource(QStringLiteral("//srv/data"), QStringLiteral("/mnt/data"), 0),
        networkResource(QStringLiteral("xrdp-chansrv"), QStringLiteral("/run/xrdp/C"), 1),
        networkResource(QStringLiteral("vorn"), QString(), 2),
    };
    service.setReply(QStringLiteral("NetworkResourcesManager"), QStringLiteral("networkResources"),
                     {QVariant::fromValue(resources)});

    // The gopher mount carries the FTP type, yet the expected line for FTP lists FTP/host alone.
    // The type by itself must not be enough to put a mount under a place.
    StringEntryMap mounts;
    mounts.insert(QStringLiteral("sftp://ann@host"),
                  EntryFactory::make(QStringLiteral("SFTP/ann@host"), QStringLiteral("/mnt/sftp"),
                                     Entry::SFtpSharePlaceType));
    mounts.insert(QStringLiteral("ftp://host"),
                  EntryFactory::make(QStringLiteral("FTP/host"), QStringLiteral("/mnt/ftp"),
                                     Entry::FtpSharePlaceType));
    mounts.insert(QStringLiteral("gopher://host"),
                  EntryFactory::make(QStringLiteral("Gopher/host"), QStringLiteral("/mnt/gopher"),
                                     Entry::FtpSharePlaceType));
    service.setReply(QStringLiteral("NetworkMountsManager"), QStringLiteral("mounts"),
                     {QVariant::fromValue(mounts)});

    // The place has no local path yet, so its expected description, "Network/Office #4000 @", ends
    // at the @ sign.
    const NetworkPlaceListV2 places{
        NetworkPlaceV2(1000, QStringLiteral("Office"), QStringLiteral("smb://office/share"),
                       QString()),
    };
    service.setReply(QStringLiteral("NetworkPlacesManager"), QStringLiteral("networkPlaces"),
                     {QVariant::fromValue(places)});
}

// Gives path, type number and local path in one string, for example "Favorites/Music #2005
// @/srv/music". Both the child's output and the signal cases compare this form, so a change of
// format touches nearly all expected strings.
QString describe(const Entry& entry)
{
    return QStringLiteral("%1 #%2 @%3").arg(entry.path()).arg(entry.type()).arg(entry.localPath());
}

// The child: builds the tree against the fake service and prints it. The
// pending places (Storage devices, Samba) are left unfilled.
int printTree()
{
    // The order matters: the replies are set before the service starts, and the service runs
    // before VFS::ptr() builds the tree, because the lists are asked for while the tree is built.
    FakeVfsService service;
    serveLists(service);
    // The exit code 2 makes the check in tree() fail there, before any output is compared.
    if (!service.start())
        return 2;

    // The fake is not activatable: start-up reports it as not installed on
    // standard error, and the proxies still reach it.
    VFS* vfs = VFS::ptr();
    const VFSPlaceBase* base = vfs->placeBase();
    // Whatever the stream still buffers is written when it is destroyed on return, so the parent
    // reads complete output only after this function has ended.
    QTextStream out(stdout);

    // The order of the names is the order of the lines that tree() compares. Samba and Storage
    // devices are not listed here, since asking for their children would fill them and raise the
    // call counts printed at the end.
    for (const char* name : {"_", "Places", "Computer", "Favorites", "Network resources",
                             "Network", "FTP", "SFTP", "SMB", "DAVS"}) {
        const Entry place = base->placeEntry(QLatin1String(name));
        // With the network off this is the normal result for Network, FTP, SFTP, SMB and DAVS, so
        // a missing place gets a line of its own and is not an error.
        if (place.isNull()) {
            out << name << ": no place\n";
            continue;
        }
        // The children are joined in the order the tree returns them, so the comparison checks
        // their order too. A place without children ends in a colon and a space, as in "SMB #1010
        // @: ", and the expected strings keep that space.
        QStringList children;
        const EntryList entries = base->childEntries(place);
        for (const Entry& child : entries)
            children.append(describe(child));
        out << describe(place) << ": " << children.join(QLatin1String(" | ")) << '\n';
    }
    out << "null:";
    // Only the names of null entries are printed. With the network on the line is just "null:",
    // with it off it is "null: network samba ftp sftp"; root, places and resources must exist in
    // both cases.
    const std::pair<const char*, Entry> accessors[] = {
        {"network", vfs->networkEntry()},
        {"samba", vfs->sambaNetworkEntry()},
        {"ftp", vfs->ftpNetworkEntry()},
        {"sftp", vfs->sftpNetworkEntry()},
        {"root", vfs->rootEntry()},
        {"places", vfs->placesEntry()},
        {"resources", vfs->networkResourcesEntry()},
    };
    for (const auto& accessor : accessors) {
        if (accessor.second.isNull())
            out << ' ' << accessor.first;
    }
    // Without the network places no path is in the network, and no mount
    // entry passes for an absolute path.
    const Entry ftp = vfs->createEntryForUrl(QStringLiteral("ftp://srv"), QStringLiteral("/mnt"));
    // The leading line break ends the "null:" line. With the network on this prints path=1 and
    // ftp=FTP/srv, with it off path=0 and an empty ftp. The workgroup is empty in both, as
    // /usr/share is a local folder.
    out << "\nnetwork: path=" << vfs->isEntryPathInNetwork(QStringLiteral("Network"))
        << " ftp=" << ftp.path()
        << " workgroup=" << vfs->smbWorkgroup(vfs->entry(QStringLiteral("/usr/share")));
    out << "\ncalls:";
    // The counts are read last, so they cover the lookups above as well. Workgroups and storage
    // places must stay at 0 in both cases, which shows that neither start-up nor listing the other
    // places fills the pending ones. With the network off, mounts and networkPlaces are not asked
    // for either.
    for (const auto& call : {std::make_pair("NetworkMountsManager", "mounts"),
                             std::make_pair("NetworkPlacesManager", "networkPlaces"),
                             std::make_pair("SmbBrowser", "workgroups"),
                             std::make_pair("StoragePlacesManager", "availableStoragePlaces")}) {
        out << ' ' << call.second << '=' << service.callCount(QLatin1String(call.first),
                                                              QLatin1String(call.second));
    }
    out << '\n';
    // Let the bus connection finish what it set up for the event loop.
    QCoreApplication::processEvents();
    // processEvents() does not carry out deleteLater() requests when no event loop runs, and the
    // child never calls exec(). They are therefore sent explicitly, with a null receiver standing
    // for all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

} // namespace

// The cases share one VFS object and one fake service for the whole process, and QTest runs the
// slots in the order they are declared. What a case leaves in the tree is seen by those after it,
// so most cases remove what they added. Moving a slot can change results: tree() has to come
// before the first buildTree(), and storageDevicesFilledOnFirstUse() before any other case that
// lists the storage devices.
class TestVfsPlaces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tree_data();
    void tree();
    void favoritesFollowTheService();
    void storageDevicesFilledOnFirstUse();
    void storageDevicesFollowTheService();
    void networkMountAdded();
    void networkResourceRemoved();
    void networkResourceNames_data();
    void networkResourceNames();
    void networkResourcesSharingAName();
    void networkPlacesFollowTheService();
    void sambaFilledLevelByLevel();

private:
    bool buildTree();
    bool emitSignal(const char* object, const char* name, const QVariant& argument);
    bool syncResources();
    // The places created or deleted when the service reports the resource as
    // added or removed; false when the service's signals did not come.
    bool addResource(const NetworkResource& resource, EntryList* created);
    bool removeResource(const NetworkResource& resource, EntryList* deleted);

    // A member, so that it keeps answering for as long as the cases run. Cases add further replies
    // to it after the tree was built, which works for places that are filled only later.
    FakeVfsService m_service;
    bool m_built = false;
};

// After the tree cases, whose processes each serve the bus name themselves,
// this process builds its own tree, with the network on, for the reactions
// to the service's signals.
bool TestVfsPlaces::buildTree()
{
    // The first successful call builds the tree and the later ones return at once, so each case
    // can start with this call and also be run on its own.
    if (!m_built) {
        serveLists(m_service);
        if (!m_service.start())
            return false;
        // Has to be set before VFS::ptr(), which prints the message while it starts up. QTest also
        // fails a case when an ignored message does not appear, so this belongs to the one call
        // that builds the tree.
        QTest::ignoreMessage(QtCriticalMsg, "service kavolinux.marlin.vfs is not installed");
        // A null network entry means that the settings of this process have the network switched
        // off. The cases below need it on, so they then stop at their first check.
        m_built = !VFS::ptr()->networkEntry().isNull();
    }
    return m_built;
}

// Each row holds the full output of printTree(), line by line. The parts in ${...} stand for
// folders that depend on the user, and tree() fills them in before it compares.
void TestVfsPlaces::tree_data()
{
    QTest::addColumn<bool>("network");
    QTest::addColumn<QStringList>("expected");

    // The tables of the places tree, with what the service lists at start-up.
    const QStringList always{
        "Computer #1001 @: Home #2001 @${H} | Desktop #2003 @${DESKTOP} | Trash #2002 @${TRASH} | "
        "Storage devices #1003 @ | File System #2000 @/",
        "Favorites #1004 @: Favorites/Projects #2005 @/srv/projects | "
        "Favorites/Music #2005 @/srv/music",
        "Network resources #1011 @: Network resources/data on srv #4005 @/mnt/data | "
        "Network resources/C (XRDP) #4006 @/run/xrdp/C",
    };

    QStringList on{
        "_ #1000 @: Favorites #1004 @ | Computer #1001 @ | Network resources #1011 @ | "
        "Network #1002 @",
        "Places #1000 @: Favorites #1004 @ | Home #2001 @${H} | Desktop #2003 @${DESKTOP} | "
        "Trash #2002 @${TRASH} | File System #2000 @/ | Storage devices #1003 @ | "
        "Network resources #1011 @ | Network #1002 @",
    };
    // The shared lines go in the middle because printTree() prints Computer, Favorites and Network
    // resources after Places and before Network.
    on += always;
    // SMB and DAVS exist as places here but are not among the children of Network, as nothing is
    // mounted under them. networkMountAdded() later checks that a first mount brings DAVS in.
    on += QStringList{
        "Network #1002 @: Samba #1005 @ | FTP #1008 @ | SFTP #1009 @ | "
        "Network/Office #4000 @",
        "FTP #1008 @: FTP/host #4002 @/mnt/ftp",
        "SFTP #1009 @: SFTP/ann@host #4003 @/mnt/sftp",
        "SMB #1010 @: ",
        "DAVS #1012 @: ",
        "null:",
        "network: path=1 ftp=FTP/srv workgroup=",
        "calls: mounts=1 networkPlaces=1 workgroups=0 availableStoragePlaces=0",
    };
    QTest::newRow("network on") << true << on;

    QStringList off{
        "_ #1000 @: Favorites #1004 @ | Computer #1001 @ | Network resources #1011 @",
        "Places #1000 @: Favorites #1004 @ | Home #2001 @${H} | Desktop #2003 @${DESKTOP} | "
        "Trash #2002 @${TRASH} | File System #2000 @/ | Storage devices #1003 @ | "
        "Network resources #1011 @",
    };
    off += always;
    // Only the places below Network disappear. Network resources stays, with the same children,
    // and comes from the shared lines above.
    off += QStringList{
        "Network: no place",
        "FTP: no place",
        "SFTP: no place",
        "SMB: no place",
        "DAVS: no place",
        "null: network samba ftp sftp",
        "network: path=0 ftp= workgroup=",
        "calls: mounts=0 networkPlaces=0 workgroups=0 availableStoragePlaces=0",
    };
    QTest::newRow("network off") << false << off;
}

// Runs the child once per row with its own settings and compares its whole output. A separate
// process is needed because a process that has read the setting once keeps it.
void TestVfsPlaces::tree()
{
    QFETCH(bool, network);
    QFETCH(QStringList, expected);

    // The child reads the VFS settings from a configuration folder of its own.
    const QString config = QDir::temp().filePath(network ? QStringLiteral("config-on")
                                                         : QStringLiteral("config-off"));
    QVERIFY(QDir().mkpath(config + QStringLiteral("/norvale")));
    QFile settings(config + QStringLiteral("/norvale/marlin-vfs.conf"));
    // The folders lie in the temporary directory under fixed names, so an earlier run may have
    // left a file there. Truncating makes sure that only the line written now counts.
    QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write(network ? "[Network]\nEnabled=true\n" : "[Network]\nEnabled=false\n");
    // Closing writes the buffered text to disk, which has to happen before the child starts and
    // reads it.
    settings.close();

    QProcess child;
    // Starts from a copy of the present environment, so that the child still finds the session bus
    // and the home folder. Only the configuration folder is replaced.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    child.setProcessEnvironment(env);
    // The child reports the missing service on standard error. Merged channels would mix that
    // message into the lines compared below.
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(childArgument)});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);

    // Skipping empty parts drops the piece after the last line break. Lines such as "DAVS #1012 @:
    // " are not empty and stay.
    const QStringList lines =
        QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The folders are looked up in this process, so the comparison relies on parent and child
    // finding the same home, desktop and trash folders.
    for (QString& line : expected) {
        line.replace(QLatin1String("${H}"), QDir::homePath());
        line.replace(QLatin1String("${DESKTOP}"), StandardPaths::desktopDirPath());
        line.replace(QLatin1String("${TRASH}"), StandardPaths::trashDirPath());
    }
    QCOMPARE(lines, expected);
}

void TestVfsPlaces::favoritesFollowTheService()
{
    QVERIFY(buildTree());
    VFS* vfs = VFS::ptr();
    // The spies are set up before the service sends anything, as a spy records only what is
    // emitted after its creation.
    QSignalSpy created(vfs->entryWatcher(), &EntryWatcher::entryCreated);
    QSignalSpy deleted(vfs->entryWatcher(), &EntryWatcher::entryDeleted);
    const FavoritePlace favorite(1002, QStringLiteral("Photos"), QStringLiteral("/srv/photos"));

    QVERIFY(m_service.emitSignal(QStringLiteral("FavoritePlacesManager"),
                                 QStringLiteral("favoritePlaceAdded"), {QVariant::fromValue(favorite)}));
    // wait() runs the event loop, which is what lets the signal from the bus arrive. It returns
    // true only for an emission that comes during the wait, not for one already recorded.
    QVERIFY(created.wait(10000));
    const Entry place = created.constFirst().constFirst().value<Entry>();
    QCOMPARE(describe(place), QStringLiteral("Favorites/Photos #2005 @/srv/photos"));
    // A new favourite goes to the end, here after Projects and Music.
    QCOMPARE(vfs->placeBase()->childEntries(vfs->favoritesEntry()).constLast(), place);
    // The path alone must lead back to the service's own record, which the id confirms.
    QCOMPARE(vfs->favoritePlace(vfs->entry(QStringLiteral("Favorites/Photos"))).id(), 1002);

    QVERIFY(m_service.emitSignal(QStringLiteral("FavoritePlacesManager"),
                                 QStringLiteral("favoritePlaceRemoved"), {QVariant::fromValue(favorite)}));
    QVERIFY(deleted.wait(10000));
    QCOMPARE(deleted.constFirst().constFirst().value<Entry>(), place);
    QVERIFY(!vfs->placeBase()->hasPlace(place));
}

void TestVfsPlaces::storageDevicesFilledOnFirstUse()
{
    QVERIFY(buildTree());
    // The reply is set long after the tree was built and still takes effect, because the service
    // is not asked for storage places until the place is first listed. Of the two devices only the
    // USB disk gets a place; the XD card is a kind without one, so one device is expected.
    StoragePlace usb;
    usb.m_name = QStringLiteral("Stick");
    usb.m_udi = QStringLiteral("/dev/sdx1");
    usb.m_type = StoragePlace::UsbDisk;
    StoragePlace xd;
    xd.m_name = QStringLiteral("Card");
    xd.m_udi = QStringLiteral("/dev/sdy1");
    xd.m_type = StoragePlace::XdCard;
    m_service.setReply(QStringLiteral("StoragePlacesManager"),
                       QStringLiteral("availableStoragePlaces"),
                       {QVariant::fromValue(StoragePlaceList{usb, xd})});

    VFS* vfs = VFS::ptr();
    QSignalSpy started(vfs, &VFS::longTimeOperationStarted);
    QSignalSpy finished(vfs, &VFS::longTimeOperationFinished);
    // The call returns the filled list directly, so both signals of the long operation have been
    // sent by the time it ends and need no wait.
    const EntryList devices = vfs->placeBase()->childEntries(vfs->storageDevicesEntry());
    QCOMPARE(devices.size(), 1);
    QCOMPARE(describe(devices.constFirst()), QStringLiteral("Storage devices/Stick #3500 @"));
    QCOMPARE(started.size(), 1);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(vfs->storagePlace(devices.constFirst()), usb);

    // A second listing answers from the tree: no new long operation starts and the service's call
    // count stays at 1.
    vfs->placeBase()->childEntries(vfs->storageDevicesEntry());
    QCOMPARE(started.size(), 1);
    QCOMPARE(m_service.callCount(QStringLiteral("StoragePlacesManager"),
                                 QStringLiteral("availableStoragePlaces")), 1);
}

// A short form for the signals with a single argument. mountAdded carries two, so
// networkMountAdded() calls the service directly.
bool TestVfsPlaces::emitSignal(const char* object, const char* name, const QVariant& argument)
{
    return m_service.emitSignal(QLatin1String(object), QLatin1String(name), {argument});
}

void TestVfsPlaces::storageDevicesFollowTheService()
{
    QVERIFY(buildTree());
    VFS* vfs = VFS::ptr();
    StoragePlace usb;
    usb.m_name = QStringLiteral("Stick");
    usb.m_udi = QStringLiteral("/dev/sdx1");
    usb.m_type = StoragePlace::UsbDisk;
    // Needed when this case runs alone. After storageDevicesFilledOnFirstUse() the place is
    // already filled with the same stick and the service is not asked again.
    m_service.setReply(QStringLiteral("StoragePlacesManager"),
                       QStringLiteral("availableStoragePlaces"),
                       {QVariant::fromValue(StoragePlaceList{usb})});
    // The storage signals are heard once the place was first used.
    vfs->placeBase()->childEntries(vfs->storageDevicesEntry());

    QSignalSpy created(vfs->entryWatcher(), &EntryWatcher::entryCreated);
    QSignalSpy reset(vfs->entryWatcher(), &EntryWatcher::entryReset);
    QSignalSpy deleted(vfs->entryWatcher(), &EntryWatcher::entryDeleted);
    QSignalSpy mountState(vfs, &VFS::storagePlaceMountStateChanged);
    QSignalSpy mountability(vfs, &VFS::storagePlaceMountabilityChanged);
    QSignalSpy removed(vfs, &VFS::storagePlaceRemoved);

    StoragePlace card;
    card.m_name = QStringLiteral("Card");
    card.m_udi = QStringLiteral("/dev/mmcblk0p1");
    card.m_type = StoragePlace::SdMmc;
    QVERIFY(emitSignal("StoragePlacesManager", "storagePlaceAdded", QVariant::fromValue(card)));
    QVERIFY(created.wait(10000));
    QCOMPARE(describe(created.constFirst().constFirst().value<Entry>()),
             QStringLiteral("Storage devices/Card #3504 @"));

    // Mounted: the place gets the mount point and keeps its type.
    StoragePlace mounted = usb;
    mounted.m_mounted = true;
    mounted.m_mountPoint = QStringLiteral("/media/stick");
    QVERIFY(emitSignal("StoragePlacesManager", "storagePlaceUpdated", QVariant::fromValue(mounted)));
    QVERIFY(reset.wait(10000));
    QCOMPARE(describe(reset.constFirst().constFirst().value<Entry>()),
             QStringLiteral("Storage devices/Stick #3500 @/media/stick"));
    // Checked without a further wait, so the mount state signal has to be sent while the same
    // update is handled as the reset of the entry.
    QCOMPARE(mountState.size(), 1);
    QCOMPARE(mountState.constFirst().constFirst().value<StoragePlace>().mountPoint(),
             QStringLiteral("/media/stick"));
    // Only the mounted state and the mount point differ from the earlier record, so the signal for
    // mountability must stay silent.
    QCOMPARE(mountability.size(), 0);
    QCOMPARE(describe(vfs->entry(QStringLiteral("Storage devices/Stick"))),
             QStringLiteral("Storage devices/Stick #3500 @/media/stick"));

    // Copied from the mounted record so that mountability is the only difference. That must give
    // one mountability signal and leave the mount state count at 1.
    StoragePlace locked = mounted;
    locked.m_mountable = false;
    QVERIFY(emitSignal("StoragePlacesManager", "storagePlaceUpdated", QVariant::fromValue(locked)));
    QVERIFY(mountability.wait(10000));
    QCOMPARE(mountState.size(), 1);

    // A kind without a place: its removal is still told, nothing is deleted.
    StoragePlace xd;
    xd.m_name = QStringLiteral("XD");
    xd.m_udi = QStringLiteral("/dev/sdz1");
    xd.m_type = StoragePlace::XdCard;
    // The XD card goes first on purpose. Signals arrive in the order they were sent, so once the
    // deletion of the other card is seen, this removal has been handled too, and a single deletion
    // proves that it deleted nothing.
    QVERIFY(emitSignal("StoragePlacesManager", "storagePlaceRemoved", QVariant::fromValue(xd)));
    QVERIFY(emitSignal("StoragePlacesManager", "storagePlaceRemoved", QVariant::fromValue(card)));
    QVERIFY(deleted.wait(10000));
    QCOMPARE(removed.size(), 2);
    QCOMPARE(removed.at(0).constFirst().value<StoragePlace>(), xd);
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(deleted.constFirst().constFirst().value<Entry>().path(),
             QStringLiteral("Storage devices/Card"));
    QCOMPARE(vfs->placeBase()->childEntries(vfs->storageDevicesEntry()).paths(),
             QStringList{QStringLiteral("Storage devices/Stick")});
}

void TestVfsPlaces::networkMountAdded()
{
    QVERIFY(buildTree());
    VFS* vfs = VFS::ptr();
    QSignalSpy added(vfs, &VFS::fuseMountAdded);
    const Entry mount = EntryFactory::make(QStringLiteral("DAVS/host"), QStringLiteral("/mnt/davs"),
                                           Entry::DavsSharePlaceType);
    // The signal carries the address and the finished entry, and fuseMountAdded passes both on in
    // the same order. No later case removes this mount, so DAVS stays under Network from here on.
    QVERIFY(m_service.emitSignal(QStringLiteral("NetworkMountsManager"), QStringLiteral("mountAdded"),
                                 {QStringLiteral("davs://host"), QVariant::fromValue(mount)}));
    QVERIFY(added.wait(10000));
    QCOMPARE(added.constFirst().at(0).toString(), QStringLiteral("davs://host"));
    QCOMPARE(describe(added.constFirst().at(1).value<Entry>()),
             QStringLiteral("DAVS/host #4008 @/mnt/davs"));
    // The DAVS place joins Network with its first mount.
    QCOMPARE(vfs->placeBase()->childEntries(vfs->networkEntry()).constLast().path(),
             QStringLiteral("DAVS"));
}

void TestVfsPlaces::networkResourceRemoved()
{
    QVERIFY(buildTree());
    VFS* vfs = VFS::ptr();
    QSignalSpy deleted(vfs->entryWatcher(), &EntryWatcher::entryDeleted);
    // Found by its mount point alone.
    QVERIFY(m_service.emitSignal(QStringLiteral("NetworkResourcesManager"),
                                 QStringLiteral("networkResourceRemoved"),
                                 {QVariant::fromValue(networkResource(QString(), QStringLiteral("/mnt/data"), 0))}));
    QVERIFY(deleted.wait(10000));
    QCOMPARE(deleted.constFirst().constFirst().value<Entry>().path(),
             QStringLiteral("Network resources/data on srv"));
    // Only the redirected drive is left from the start-up list. The removed share is not put back,
    // so later cases must not count on it.
    QCOMPARE(vfs->placeBase()->childEntries(vfs->networkResourcesEntry()).paths(),
             QStringList{QStringLiteral("Network resources/C (XRDP)")});
}

namespace {

// A resource that no case uses for itself. Its source gives the place name below: the last part
// "s" and the host "sentinel" make "s on sentinel", so the two constants must be changed together.
const NetworkResource sentinel =
    networkResource(QStringLiteral("//sentinel/s"), QStringLiteral("/mnt/sentinel"), 0);
const QString sentinelPlace = QStringLiteral("Network resources/s on sentinel");

// Looks for the place by its path, and works for the created and the deleted signals alike, since
// both carry the entry as their first argument.
bool spyHasSentinel(const QSignalSpy& spy)
{
    for (const QList<QVariant>& arguments : spy) {
        if (arguments.constFirst().value<Entry>().path() == sentinelPlace)
            return true;
    }
    return false;
}

// The entries of the spy's signals but the sentinel's.
EntryList entriesBesidesSentinel(const QSignalSpy& spy)
{
    EntryList entries;
    for (const QList<QVariant>& arguments : spy) {
        const Entry entry = arguments.constFirst().value<Entry>();
        if (entry.path() != sentinelPlace)
            entries.append(entry);
    }
    return entries;
}

} // namespace

// The service's signals arrive in the order they were sent: once the
// sentinel resource came and went, every signal sent before it was handled.
bool TestVfsPlaces::syncResources()
{
    // New spies for each call, so that a sentinel from an earlier call cannot end the wait too
    // soon.
    QSignalSpy created(VFS::ptr()->entryWatcher(), &EntryWatcher::entryCreated);
    QSignalSpy deleted(VFS::ptr()->entryWatcher(), &EntryWatcher::entryDeleted);
    // Some resources create no place and so give no signal to wait for; the sentinel gives one in
    // any case. Sending its removal as well leaves the tree as it was. The condition is checked
    // again while events are handled, for up to 10 seconds.
    return emitSignal("NetworkResourcesManager", "networkResourceAdded",
                      QVariant::fromValue(sentinel))
        && emitSignal("NetworkResourcesManager", "networkResourceRemoved",
                      QVariant::fromValue(sentinel))
        && QTest::qWaitFor(
               [&] { return spyHasSentinel(created) && spyHasSentinel(deleted); }, 10000);
}

bool TestVfsPlaces::addResource(const NetworkResource& added, EntryList* created)
{
    // Set up before the signal is sent, and it stays active during syncResources(). It therefore
    // records the sentinel too, which is filtered out of the result. The list passed in is
    // replaced only on success.
    QSignalSpy spy(VFS::ptr()->entryWatcher(), &EntryWatcher::entryCreated);
    if (!emitSignal("NetworkResourcesManager", "networkResourceAdded", QVariant::fromValue(added))
        || !syncResources())
        return false;
    *created = entriesBesidesSentinel(spy);
    return true;
}

// Works like addResource(), but listens for deletions. An empty list together with true means that
// the removal was handled and matched no place.
bool TestVfsPlaces::removeResource(const NetworkResource& removed, EntryList* deleted)
{
    QSignalSpy spy(VFS::ptr()->entryWatcher(), &EntryWatcher::entryDeleted);
    if (!emitSignal("NetworkResourcesManager", "networkResourceRemoved",
                    QVariant::fromValue(removed))
        || !syncResources())
        return false;
    *deleted = entriesBesidesSentinel(spy);
    return true;
}

// An empty place means that the resource must not appear at all. The names differ from those
// already in the tree, for example drive D beside the C from start-up, because a name that is
// taken creates nothing.
void TestVfsPlaces::networkResourceNames_data()
{
    QTest::addColumn<NetworkResource>("resource");
    QTest::addColumn<QString>("place");

    // For kind 0 the name comes from the source: "//srv/data/projects" gives its last part and its
    // host, "projects on srv", while "single" has no host and is used as it is.
    QTest::newRow("CIFS share") << networkResource("//srv/data2", "/mnt/data2", 0)
                                << "Network resources/data2 on srv #4005 @/mnt/data2";
    QTest::newRow("CIFS folder of a share")
        << networkResource("//srv/data/projects", "/mnt/projects", 0)
        << "Network resources/projects on srv #4005 @/mnt/projects";
    QTest::newRow("CIFS single part") << networkResource("single", "/mnt/single", 0)
                                      << "Network resources/single #4005 @/mnt/single";
    QTest::newRow("redirected drive") << networkResource("xrdp-chansrv", "/run/xrdp/D", 1)
                                      << "Network resources/D (XRDP) #4006 @/run/xrdp/D";
    // For kinds 1 and 2 the name comes from the last folder of the mount point. The closing slash
    // is ignored for the name, "share (VORN)", but kept in the local path.
    QTest::newRow("VORN resource") << networkResource("vorn", "/run/vorn/share/", 2)
                                   << "Network resources/share (VORN) #4007 @/run/vorn/share/";
    QTest::newRow("redirected drive without mount point")
        << networkResource("xrdp-chansrv", "", 1) << "";
    QTest::newRow("VORN resource without mount point") << networkResource("vorn", "", 2) << "";
    QTest::newRow("other kind") << networkResource("//srv/other", "/mnt/other", 3) << "";
}

void TestVfsPlaces::networkResourceNames()
{
    QFETCH(NetworkResource, resource);
    QFETCH(QString, place);
    QVERIFY(buildTree());
    // Resources without a place then go through the same steps, with an empty list expected both
    // for the adding and for the removal.
    const QStringList expected = place.isEmpty() ? QStringList() : QStringList{place};

    EntryList entries;
    // Adding and then removing the resource in the same row leaves the tree as it was, so the rows
    // do not depend on each other.
    QVERIFY(addResource(resource, &entries));
    QStringList created;
    for (const Entry& entry : qAsConst(entries))
        created.append(describe(entry));
    QCOMPARE(created, expected);

    // Removed by its mount point.
    QVERIFY(removeResource(resource, &entries));
    QStringList deleted;
    for (const Entry& entry : qAsConst(entries))
        deleted.append(describe(entry));
    QCOMPARE(deleted, expected);
}

void TestVfsPlaces::networkResourcesSharingAName()
{
    QVERIFY(buildTree());
    // Both have the same source and so the same name, "dup on srv"; only their mount points tell
    // them apart.
    const NetworkResource first = networkResource("//srv/dup", "/mnt/dup-a", 0);
    const NetworkResource second = networkResource("//srv/dup", "/mnt/dup-b", 0);
    const QStringList place{QStringLiteral("Network resources/dup on srv")};
    EntryList entries;
    QVERIFY(addResource(first, &entries));
    QCOMPARE(entries.paths(), place);
    // The second one finds the place taken and keeps it as it is.
    QVERIFY(addResource(second, &entries));
    // An empty list means something here only because addResource() waits for the sentinel, which
    // shows that the second signal has been handled.
    QCOMPARE(entries.size(), 0);
    QCOMPARE(describe(VFS::ptr()->entry(place.constFirst())),
             QStringLiteral("Network resources/dup on srv #4005 @/mnt/dup-a"));
    // Only the mount point of the place removes it.
    QVERIFY(removeResource(second, &entries));
    QCOMPARE(entries.size(), 0);
    QVERIFY(removeResource(first, &entries));
    QCOMPARE(entries.paths(), place);
}

void TestVfsPlaces::networkPlacesFollowTheService()
{
    QVERIFY(buildTree());
    VFS* vfs = VFS::ptr();
    QSignalSpy created(vfs->entryWatcher(), &EntryWatcher::entryCreated);
    QSignalSpy reset(vfs->entryWatcher(), &EntryWatcher::entryReset);
    QSignalSpy deleted(vfs->entryWatcher(), &EntryWatcher::entryDeleted);
    QSignalSpy added(vfs, &VFS::networkPlaceAdded);
    QSignalSpy updated(vfs, &VFS::networkPlaceUpdated);

    NetworkPlaceV2 lab(1001, QStringLiteral("Lab"), QStringLiteral("sftp://lab"), QString());
    QVERIFY(emitSignal("NetworkPlacesManager", "networkPlaceAdded", QVariant::fromValue(lab)));
    QVERIFY(created.wait(10000));
    QCOMPARE(describe(created.constFirst().constFirst().value<Entry>()),
             QStringLiteral("Network/Lab #4000 @"));
    QCOMPARE(added.size(), 1);
    QCOMPARE(added.constFirst().at(0).value<NetworkPlaceV2>().url(), QStringLiteral("sftp://lab"));
    QCOMPARE(added.constFirst().at(1).value<Entry>().path(), QStringLiteral("Network/Lab"));
    QCOMPARE(vfs->placeBase()->childEntries(vfs->networkEntry()).constLast().path(),
             QStringLiteral("Network/Lab"));

    // Mounted: the place gets the local path, and views read it again.
    lab.setLocalPath(QStringLiteral("/mnt/lab"));
    QVERIFY(emitSignal("NetworkPlacesManager", "networkPlaceUpdated", QVariant::fromValue(lab)));
    QVERIFY(updated.wait(10000));
    // The reset has to be sent no later than the update signal that was waited for, as it is
    // checked without another wait.
    QCOMPARE(reset.size(), 1);
    QCOMPARE(reset.constFirst().constFirst().value<Entry>().path(), QStringLiteral("Network/Lab"));
    QCOMPARE(describe(updated.constFirst().constFirst().value<Entry>()),
             QStringLiteral("Network/Lab #4000 @/mnt/lab"));
    QCOMPARE(vfs->localPath(QStringLiteral("Network/Lab")), QStringLiteral("/mnt/lab"));

    // The same name again attaches nothing: the signal carries a null entry.
    QVERIFY(emitSignal("NetworkPlacesManager", "networkPlaceAdded", QVariant::fromValue(lab)));
    // Waits on networkPlaceAdded, since entryCreated must not come this time: its count stays at 1
    // below.
    QVERIFY(added.wait(10000));
    QVERIFY(added.at(1).at(1).value<Entry>().isNull());
    QCOMPARE(created.size(), 1);

    QVERIFY(emitSignal("NetworkPlacesManager", "networkPlaceRemoved", QVariant::fromValue(lab)));
    QVERIFY(deleted.wait(10000));
    QCOMPARE(deleted.constFirst().constFirst().value<Entry>().path(),
             QStringLiteral("Network/Lab"));
    QVERIFY(vfs->entry(QStringLiteral("Network/Lab")).isNull());
}

void TestVfsPlaces::sambaFilledLevelByLevel()
{
    QVERIFY(buildTree());
    const QString browser = QStringLiteral("SmbBrowser");
    // The replies for all three levels are set before the first look into Samba, as each level
    // asks the service when it is first needed.
    m_service.setReply(browser, QStringLiteral("workgroups"),
                       {QStringList{QStringLiteral("WG")}});
    m_service.setReply(browser, QStringLiteral("hosts"), {QStringList{QStringLiteral("HOST")}});
    StringMap shares;
    shares.insert(QStringLiteral("data"), QStringLiteral("/mnt/smb/data"));
    m_service.setReply(browser, QStringLiteral("shares"), {QVariant::fromValue(shares)});

    VFS* vfs = VFS::ptr();
    const VFSPlaceBase* base = vfs->placeBase();
    QSignalSpy started(vfs, &VFS::longTimeOperationStarted);
    QSignalSpy finished(vfs, &VFS::longTimeOperationFinished);

    const EntryList workgroups = base->childEntries(vfs->sambaNetworkEntry());
    QCOMPARE(workgroups.size(), 1);
    QCOMPARE(describe(workgroups.constFirst()), QStringLiteral("Samba/WG #1006 @"));
    // A path two levels down fills the level above it.
    const Entry host = vfs->entry(QStringLiteral("Samba/WG/HOST"));
    QCOMPARE(describe(host), QStringLiteral("Samba/WG/HOST #1007 @"));
    QCOMPARE(describe(vfs->entry(QStringLiteral("Samba/WG/HOST/data"))),
             QStringLiteral("Samba/WG/HOST/data #4001 @/mnt/smb/data"));
    // One long operation for each level: the workgroups for listing Samba, the hosts for
    // "Samba/WG/HOST" and the shares for "Samba/WG/HOST/data". A higher count would mean that a
    // filled level was asked for again.
    QCOMPARE(started.size(), 3);
    QCOMPARE(finished.size(), 3);
    QCOMPARE(vfs->normalizePath(QStringLiteral("Samba/WG/..")), QStringLiteral("Samba"));
}

int main(int argc, char** argv)
{
    // Created before the branch, because the child needs it as much as the test does, for the bus
    // connection and for its events.
    QCoreApplication app(argc, argv);
    // Only this one argument on its own selects the child. Everything else, such as the name of a
    // single case to run, goes on to QTest.
    if (argc == 2 && qstrcmp(argv[1], childArgument) == 0)
        return printTree();
    TestVfsPlaces test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vfsplaces.moc"
