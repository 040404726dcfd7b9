/*
 * Keeps the list of storage places (optical and floppy drives, volumes, MTP players) that Solid
 * reports, and runs mount, unmount and eject requests that arrive over D-Bus. The first call to
 * availableStoragePlaces fills four maps and connects to Solid's notifier; from then on the slots
 * keep the maps current and emit the added, updated and removed signals. A medium in a known drive
 * gets no entry of its own: its state is shown on the drive's entry, and mediumDrives leads from
 * one to the other. Requests are answered late: the D-Bus message is parked in a pending map under
 * the device's udi until Solid reports the result or the sweep times it out.
 */
#include "storageplacesmanager.h"

#include <Solid/Block>
#include <Solid/Device>
#include <Solid/DeviceNotifier>
#include <Solid/OpticalDrive>
#include <Solid/PortableMediaPlayer>
#include <Solid/Predicate>
#include <Solid/StorageAccess>
#include <Solid/StorageDrive>
#include <Solid/StorageVolume>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include <sys/quota.h>
#include <unistd.h>

namespace Marlin {

namespace {

using DeviceNumber = std::pair<int, int>;
using PlaceMap = std::map<DeviceNumber, StoragePlace>;

// Both are milliseconds. Expiry is checked only when a sweep runs, so a request is answered with a
// timeout at the first sweep after its 15 seconds, not at the exact moment.
const int requestTimeout = 15000;
const int sweepInterval = 1000;

const QString notSupportedError = QStringLiteral("org.freedesktop.DBus.Error.NotSupported");
const QString failedError = QStringLiteral("org.freedesktop.DBus.Error.Failed");
const QString timeoutError = QStringLiteral("org.freedesktop.DBus.Error.Timeout");
const QString inProgressError = QStringLiteral("kavolinux.FileManager.OperationInProgress");

// Gives the key used by the place maps, which also fixes their order: 8,1 is listed before 8,17. A
// device without a block interface gets -1,-1, so two such devices in one map would have the same
// key.
DeviceNumber deviceNumber(const Solid::Device& device)
{
    const auto* block = device.as<Solid::Block>();
    return block ? DeviceNumber(block->deviceMajor(), block->deviceMinor()) : DeviceNumber(-1, -1);
}

// Solid reports USB disks and built-in disks both as HardDisk, so the bus decides between them.
// This matters for the name shown: typeName calls a UsbDisk removable media and a HardDiskDrive a
// local disc.
StoragePlace::Type typeOfDrive(const Solid::StorageDrive* drive)
{
    switch (drive->driveType()) {
    case Solid::StorageDrive::HardDisk:
        return drive->bus() == Solid::StorageDrive::Usb ? StoragePlace::UsbDisk
                                                        : StoragePlace::HardDiskDrive;
    case Solid::StorageDrive::CdromDrive:
        return StoragePlace::CdromDrive;
    case Solid::StorageDrive::Floppy:
        return StoragePlace::FloppyDrive;
    case Solid::StorageDrive::CompactFlash:
        return StoragePlace::CompactFlash;
    case Solid::StorageDrive::MemoryStick:
        return StoragePlace::MemoryStick;
    case Solid::StorageDrive::SmartMedia:
        return StoragePlace::SmartMedia;
    case Solid::StorageDrive::SdMmc:
        return StoragePlace::SdMmc;
    case Solid::StorageDrive::Xd:
        return StoragePlace::XdCard;
    default:
        return StoragePlace::UnknownStorage;
    }
}

// All card types and USB disks share one text. The default gives an empty string, which also
// covers MtpPlayer, whose name createStoragePlace builds from the product instead.
QString typeName(StoragePlace::Type type)
{
    switch (type) {
    case StoragePlace::FloppyDrive:
        return StoragePlacesManager::tr("Floppy Drive");
    case StoragePlace::CdromDrive:
        return StoragePlacesManager::tr("Optical drive");
    case StoragePlace::UsbDisk:
    case StoragePlace::SdMmc:
    case StoragePlace::MemoryStick:
    case StoragePlace::CompactFlash:
    case StoragePlace::SmartMedia:
    case StoragePlace::XdCard:
        return StoragePlacesManager::tr("Removable media");
    case StoragePlace::HardDiskDrive:
        return StoragePlacesManager::tr("Local disc");
    default:
        return QString();
    }
}

QString busName(Solid::StorageDrive::Bus bus)
{
    switch (bus) {
    case Solid::StorageDrive::Ide:
        return QStringLiteral("IDE");
    case Solid::StorageDrive::Usb:
        return QStringLiteral("USB");
    case Solid::StorageDrive::Ieee1394:
        return QStringLiteral("Firewire");
    case Solid::StorageDrive::Scsi:
        return QStringLiteral("SCSI");
    case Solid::StorageDrive::Sata:
        return QStringLiteral("SATA");
    case Solid::StorageDrive::Platform:
        return StoragePlacesManager::tr("legacy", "storage drive bus name");
    default:
        return StoragePlacesManager::tr("unknown", "storage drive bus name");
    }
}

// Turns /dev/sdb1 into sdb1. A path outside /dev/ gives an empty string rather than the full path.
QString shortDeviceName(const QString& blockDevice)
{
    const QLatin1String prefix("/dev/");
    return blockDevice.startsWith(prefix) ? blockDevice.mid(prefix.size()) : QString();
}

// The maps are keyed by device number, which can no longer be asked for once a device is gone, so
// removals and mount reports look through the entries by udi. Returns end() when nothing matches.
PlaceMap::iterator findByUdi(PlaceMap& map, const QString& udi)
{
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it->second.m_udi == udi)
            return it;
    }
    return map.end();
}

// Asks the kernel for one user's or group's quota on a block device. If the call fails, for
// instance because quotas are off, the answer comes back with answered still unset and mergeQuota
// ignores it.
StoragePlacesManager::QuotaAnswer queryQuota(const QByteArray& blockDevice, int kind, int id)
{
    StoragePlacesManager::QuotaAnswer answer;
    if_dqblk record {};
    if (::quotactl(QCMD(Q_GETQUOTA, kind), blockDevice.constData(), id,
                   reinterpret_cast<caddr_t>(&record))
        != 0)
        return answer;
    answer.answered = true;
    // The kernel flags which fields it filled in, so limits and usage are taken as separate facts.
    // The units differ: limits are counted in blocks of 1024 bytes, while the current space is
    // already in bytes.
    answer.hasLimits = record.dqb_valid & QIF_BLIMITS;
    answer.hardLimitBlocks = record.dqb_bhardlimit;
    answer.softLimitBlocks = record.dqb_bsoftlimit;
    answer.hasSpace = record.dqb_valid & QIF_SPACE;
    answer.spaceBytes = record.dqb_curspace;
    return answer;
}

} // namespace

// A D-Bus call still waiting for its answer. Connection and message are copies because the
// manager's own connection() and message() are valid only while the call is being handled.
// QDBusConnection has no default constructor, so entries must be put in complete with emplace;
// operator[] on the map would not compile.
struct PendingReply
{
    QElapsedTimer timer;
    QDBusConnection connection;
    QDBusMessage message;
};

using PendingMap = std::map<QString, PendingReply>;

class StoragePlacesManagerPrivate
{
public:
    explicit StoragePlacesManagerPrivate(StoragePlacesManager* manager) : q(manager) {}

    StoragePlace createStoragePlace(const Solid::Device& device);
    bool addVolume(const Solid::Device& device, StoragePlace* place = nullptr);
    bool addPlayer(const Solid::Device& device, StoragePlace* place = nullptr);
    void addDrive(const Solid::Device& device, const StoragePlace& place);
    void listDevices();
    QString operationUdi(const StoragePlace& place) const;
    void watch(const Solid::Device& device);
    bool request(PendingMap& pending, const QString& udi, const QString& inProgressText,
                 const std::function<bool()>& start, const QString& refusalError,
                 const QString& refusalText);
    void complete(PendingMap& pending, const QString& failedError, int errorType,
                  const QVariant& errorData, const QString& udi);
    void sweep();

    // The public object, which also serves as the context of the Solid connections, so they end
    // when it is destroyed.
    StoragePlacesManager* const q;
    // Set once the first listing is complete. The notifier is connected in the same run, so no
    // device slot fires through it before the maps are filled.
    bool devicesListed = false;
    Solid::Predicate drivePredicate;
    Solid::Predicate volumePredicate;
    Solid::Predicate rootPredicate;
    Solid::Predicate playerPredicate;
    PlaceMap opticalDrives;
    PlaceMap floppyDrives;
    PlaceMap volumes;
    PlaceMap players;
    // Udis of the drives passed to addDrive. addVolume checks a volume's parent against this set
    // to tell a medium from an independent volume.
    QSet<QString> driveUdis;
    // Maps a medium's udi to the udi of the drive that holds it. Mounting works on the medium
    // while the list shows the drive, so operationUdi searches it by value and the slots by key.
    std::map<QString, QString> mediumDrives;
    // One map per kind of operation, keyed by the udi the operation was started on. A device can
    // therefore have a mount and an eject waiting together, but not two mounts.
    PendingMap pendingMounts;
    PendingMap pendingUnmounts;
    PendingMap pendingEjects;
    // Single shot and owned by the manager as its QObject parent. It runs only while requests are
    // waiting: request starts it and sweep restarts it as long as something is left.
    QTimer* timeoutTimer = nullptr;
    // The devices whose reports are followed. Holding them keeps Solid's
    // interface objects, and with them the connections, alive; each is
    // connected once.
    QHash<QString, Solid::Device> watched;
};

// Follows a device's mount, unmount and eject reports. Calling it again for the same udi does
// nothing, which matters because createStoragePlace and each request call it.
void StoragePlacesManagerPrivate::watch(const Solid::Device& device)
{
    if (!device.isValid() || watched.contains(device.udi()))
        return;
    watched.insert(device.udi(), device);
    // The interfaces must be taken from the stored copy, not from the argument, since it is the
    // stored one that outlives this call.
    Solid::Device& held = watched[device.udi()];
    if (auto* access = held.as<Solid::StorageAccess>()) {
        QObject::connect(access, &Solid::StorageAccess::accessibilityChanged, q,
                         &StoragePlacesManager::slotAccessibilityChanged, Qt::UniqueConnection);
        // Qt::UniqueConnection does not work with lambdas, so only the check on watched above
        // prevents a second connection.
        QObject::connect(
            access, &Solid::StorageAccess::setupDone, q,
            [this](Solid::ErrorType error, const QVariant& data, const QString& udi) {
                q->mountDone(error, data, udi);
            });
        QObject::connect(
            access, &Solid::StorageAccess::teardownDone, q,
            [this](Solid::ErrorType error, const QVariant& data, const QString& udi) {
                q->unmountDone(error, data, udi);
            });
    }
    if (auto* drive = held.as<Solid::OpticalDrive>()) {
        QObject::connect(drive, &Solid::OpticalDrive::ejectDone, q,
                         [this](Solid::ErrorType error, const QVariant& data, const QString& udi) {
                             q->ejectDone(error, data, udi);
                         });
    }
}

// Takes a snapshot of what Solid knows about a device; later changes reach the stored copy only
// through the slots. It also starts watching the device, so each place built here gets its reports
// followed.
StoragePlace StoragePlacesManagerPrivate::createStoragePlace(const Solid::Device& device)
{
    const auto* access = device.as<Solid::StorageAccess>();
    const auto* volume = device.as<Solid::StorageVolume>();
    const auto* block = device.as<Solid::Block>();
    const auto* player = device.as<Solid::PortableMediaPlayer>();

    StoragePlace place;
    place.m_udi = device.udi();
    QString shortName;
    if (block) {
        place.m_blockDevice = block->device();
        shortName = shortDeviceName(place.m_blockDevice);
    }
    if (volume)
        place.m_label = volume->label();
    if (access) {
        place.m_mounted = access->isAccessible();
        // The path is kept only while the device is accessible, so an unmounted place starts with
        // an empty mount point.
        place.m_mountPoint = place.m_mounted ? access->filePath() : QString();
        place.m_mountable = true;
    }
    // Only the optical drive itself has this interface. This is why a drive's entry must keep its
    // own udi when a medium is shown on it.
    place.m_ejectable = device.is<Solid::OpticalDrive>();

    const QString space = QStringLiteral(" ");
    // The order of the branches decides the name. A drive is named by type, as in "Optical drive
    // sr0"; a volume prefers its label; a player uses its product name and MTP handle.
    if (const auto* drive = device.as<Solid::StorageDrive>()) {
        place.m_type = typeOfDrive(drive);
        place.m_name = typeName(place.m_type) + space + shortName;
    } else if (volume) {
        // A volume has no drive type of its own, so it takes its parent's. If the parent is no
        // drive, the type keeps its default.
        const Solid::Device parent = device.parent();
        if (const auto* parentDrive = parent.as<Solid::StorageDrive>())
            place.m_type = typeOfDrive(parentDrive);
        // With the label BACKUP, a USB volume sdb1 becomes "BACKUP sdb1"; without a label it
        // becomes "Removable media sdb1". Media in floppy and optical drives are named by type
        // even when they have a label.
        if (place.m_type == StoragePlace::FloppyDrive || place.m_type == StoragePlace::CdromDrive
            || place.m_label.isEmpty())
            place.m_name = typeName(place.m_type) + space + shortName;
        else
            place.m_name = place.m_label + space + shortName;
    } else if (player) {
        place.m_type = StoragePlace::MtpPlayer;
        place.m_name = device.product() + QStringLiteral(" (")
            + player->driverHandle(QStringLiteral("mtp")).toString() + QLatin1Char(')');
    }

    watch(device);
    return place;
}

// Files a drive under its kind. The udi is recorded even for a drive of another type, so volumes
// on such a drive are not listed as independent ones either.
void StoragePlacesManagerPrivate::addDrive(const Solid::Device& device, const StoragePlace& place)
{
    if (place.m_type == StoragePlace::CdromDrive)
        opticalDrives[deviceNumber(device)] = place;
    else if (place.m_type == StoragePlace::FloppyDrive)
        floppyDrives[deviceNumber(device)] = place;
    driveUdis.insert(device.udi());
}

// Returns true when the volume became an entry of its own, and false when its parent is a known
// drive. slotDeviceAdded picks between the added and updated signals by this, and announces what
// was written to out: for a medium, the changed entry of the drive.
bool StoragePlacesManagerPrivate::addVolume(const Solid::Device& device, StoragePlace* out)
{
    const StoragePlace place = createStoragePlace(device);
    if (out)
        *out = place;
    const QString parentUdi = device.parentUdi();
    if (!driveUdis.contains(parentUdi)) {
        volumes[deviceNumber(device)] = place;
        return true;
    }
    // The drive's entry is stored under the drive's device number, not the medium's, so the key
    // comes from the parent.
    const DeviceNumber driveNumber = deviceNumber(device.parent());
    StoragePlace* drive = nullptr;
    if (opticalDrives.count(driveNumber))
        drive = &opticalDrives[driveNumber];
    else if (floppyDrives.count(driveNumber))
        drive = &floppyDrives[driveNumber];
    if (drive) {
        // The entry stays the drive's (its udi, name and type), so that
        // the lookups by the drive's udi and ejecting keep working; it
        // shows the medium's mount state and label.
        mediumDrives[place.m_udi] = parentUdi;
        drive->m_mountPoint = place.m_mountPoint;
        drive->m_mounted = place.m_mounted;
        drive->m_label = place.m_label;
        if (out)
            *out = *drive;
    }
    return false;
}

bool StoragePlacesManagerPrivate::addPlayer(const Solid::Device& device, StoragePlace* out)
{
    const StoragePlace place = createStoragePlace(device);
    players[deviceNumber(device)] = place;
    if (out)
        *out = place;
    return true;
}

// Fills the maps once; later calls return at once. Drives must come before volumes, because
// addVolume recognises a medium only if its drive is already in driveUdis. In the other order a
// disc would be listed as a separate volume.
void StoragePlacesManagerPrivate::listDevices()
{
    if (devicesListed)
        return;
    for (const Solid::Device& device : Solid::Device::listFromQuery(drivePredicate)) {
        if (device.is<Solid::Block>())
            addDrive(device, createStoragePlace(device));
    }
    for (const Solid::Device& device : Solid::Device::listFromQuery(volumePredicate)) {
        // The root file system is left out here and in slotDeviceAdded, so it never becomes a
        // place.
        if (device.is<Solid::Block>() && !rootPredicate.matches(device))
            addVolume(device);
    }
    for (const Solid::Device& device : Solid::Device::listFromQuery(playerPredicate)) {
        if (device.is<Solid::Block>() && device.is<Solid::PortableMediaPlayer>()
            && device.is<Solid::StorageAccess>())
            addPlayer(device);
    }
    auto* notifier = Solid::DeviceNotifier::instance();
    QObject::connect(notifier, &Solid::DeviceNotifier::deviceAdded, q,
                     &StoragePlacesManager::slotDeviceAdded);
    QObject::connect(notifier, &Solid::DeviceNotifier::deviceRemoved, q,
                     &StoragePlacesManager::slotDeviceRemoved);
    devicesListed = true;
}

// Finds the device an operation should act on. For a drive holding a medium that is the medium,
// since it is the volume that can be mounted; an empty drive or any other place gives its own udi.
QString StoragePlacesManagerPrivate::operationUdi(const StoragePlace& place) const
{
    if (driveUdis.contains(place.m_udi)) {
        for (const auto& pair : mediumDrives) {
            if (pair.second == place.m_udi)
                return pair.first;
        }
    }
    return place.m_udi;
}

// Common path of mount, unmount and eject. It refuses a second request for the same udi, runs
// start, and parks the call only if start accepted it, so a refused operation leaves nothing to
// undo. sendErrorReply also turns off the automatic reply, so after a refusal the caller gets the
// error and not the false returned here.
bool StoragePlacesManagerPrivate::request(PendingMap& pending, const QString& udi,
                                          const QString& inProgressText,
                                          const std::function<bool()>& start,
                                          const QString& refusalError, const QString& refusalText)
{
    if (pending.count(udi)) {
        q->sendErrorReply(inProgressError, inProgressText);
        return false;
    }
    if (!start()) {
        q->sendErrorReply(refusalError, refusalText);
        return false;
    }
    // From here on Qt ignores the value returned to D-Bus. The caller gets its answer from
    // complete or sweep, whichever removes the entry first.
    q->setDelayedReply(true);
    PendingReply reply{QElapsedTimer(), q->connection(), q->message()};
    reply.timer.start();
    pending.emplace(udi, std::move(reply));
    timeoutTimer->start(sweepInterval);
    return true;
}

// Sends the result of a finished operation and forgets the request. The parameter failedError
// hides the constant of the same name; here it is the error name handed in by mountDone,
// unmountDone or ejectDone.
void StoragePlacesManagerPrivate::complete(PendingMap& pending, const QString& failedError,
                                           int errorType, const QVariant& errorData,
                                           const QString& udi)
{
    const auto it = pending.find(udi);
    // Reports without a waiting request are normal: the request may already have timed out, in
    // which case its caller has had its one answer.
    if (it == pending.end())
        return;
    PendingReply& reply = it->second;
    if (errorType != Solid::NoError) {
        reply.connection.send(reply.message.createErrorReply(
            failedError, StoragePlacesManager::solidErrorText(errorType, errorData)));
    } else {
        reply.connection.send(reply.message.createReply(QVariant(true)));
    }
    pending.erase(it);
}

// Answers overdue requests with a timeout error. This ends only the waiting and does not cancel
// the operation in Solid, so a mount that finishes later still updates its place through
// slotAccessibilityChanged.
void StoragePlacesManagerPrivate::sweep()
{
    const std::pair<PendingMap*, QString> kinds[] = {
        {&pendingMounts, StoragePlacesManager::tr("Mount operation timeout")},
        {&pendingUnmounts, StoragePlacesManager::tr("Unmount operation timeout")},
        {&pendingEjects, StoragePlacesManager::tr("Eject operation timeout")},
    };
    bool left = false;
    for (const auto& kind : kinds) {
        PendingMap& pending = *kind.first;
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->second.timer.hasExpired(requestTimeout)) {
                it->second.connection.send(
                    it->second.message.createErrorReply(timeoutError, kind.second));
                // Erasing invalidates this iterator, so the loop continues from the one erase
                // returns and advances by itself only in the other branch.
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        left |= !pending.empty();
    }
    // The timer is single shot, so it has to be started again while any of the three maps has
    // entries. With all of them empty it stays off until the next request.
    if (left)
        timeoutTimer->start(sweepInterval);
}

StoragePlacesManager::StoragePlacesManager(QObject* parent)
    : QObject(parent), d(new StoragePlacesManagerPrivate(this))
{
    using Solid::DeviceInterface;
    using Solid::Predicate;
    d->drivePredicate = Predicate(DeviceInterface::StorageDrive, QStringLiteral("driveType"), 1)
        | Predicate(DeviceInterface::StorageDrive, QStringLiteral("driveType"), 2);
    d->volumePredicate = (Predicate(DeviceInterface::StorageVolume, QStringLiteral("usage"), 2)
                          | Predicate(DeviceInterface::StorageVolume, QStringLiteral("usage"), 5))
        & Predicate(DeviceInterface::StorageVolume, QStringLiteral("ignored"), false);
    d->rootPredicate =
        Predicate(DeviceInterface::StorageAccess, QStringLiteral("filePath"), QStringLiteral("/"));
    // Players are offered only if the aft-mtp-mount program is installed. Otherwise the predicate
    // stays default-constructed and invalid, and slotDeviceAdded matches no player with it.
    if (!QStandardPaths::findExecutable(QStringLiteral("aft-mtp-mount")).isEmpty())
        d->playerPredicate = Predicate(DeviceInterface::PortableMediaPlayer,
                                       QStringLiteral("supportedProtocols"),
                                       QStringList{QStringLiteral("mtp")});
    d->timeoutTimer = new QTimer(this);
    d->timeoutTimer->setSingleShot(true);
    d->timeoutTimer->setInterval(sweepInterval);
    connect(d->timeoutTimer, &QTimer::timeout, this, [this] { d->sweep(); });
}

StoragePlacesManager::~StoragePlacesManager()
{
    delete d;
}

// True from the moment a request is parked until its reply has been sent, whether by complete or
// by the timeout.
bool StoragePlacesManager::hasPendingRequests() const
{
    return !d->pendingMounts.empty() || !d->pendingUnmounts.empty() || !d->pendingEjects.empty();
}

// The first call does the listing, so before it no signals about places are sent. The order is
// floppy drives, optical drives, volumes, then players, each group sorted by device number.
StoragePlaceList StoragePlacesManager::availableStoragePlaces()
{
    d->listDevices();
    StoragePlaceList result;
    for (const PlaceMap* map : {&d->floppyDrives, &d->opticalDrives, &d->volumes, &d->players}) {
        for (const auto& entry : *map)
            result.append(entry.second);
    }
    return result;
}

bool StoragePlacesManager::mountStoragePlace(const StoragePlace& place)
{
    // The answer goes to a D-Bus caller, and without one there is no message to park or reply to,
    // so a direct call does nothing.
    if (!calledFromDBus())
        return false;
    const QString udi = d->operationUdi(place);
    Solid::Device device(udi);
    auto* access = device.as<Solid::StorageAccess>();
    const QString notSupported = tr("Mount operation is not supported");
    // An optical drive without a disc ends here, because operationUdi then gives the drive itself,
    // which has no storage access.
    if (!access) {
        sendErrorReply(notSupportedError, notSupported);
        return false;
    }
    d->watch(device);
    // The lambda holds a plain pointer into the local device. That is enough because request runs
    // it before returning and does not keep it.
    return d->request(d->pendingMounts, udi, tr("Already mounting this device"),
                      [access] { return access->setup(); }, notSupportedError, notSupported);
}

bool StoragePlacesManager::unmountStoragePlace(const StoragePlace& place)
{
    if (!calledFromDBus())
        return false;
    const QString udi = d->operationUdi(place);
    Solid::Device device(udi);
    auto* access = device.as<Solid::StorageAccess>();
    const QString notSupported = tr("Unmount operation is not supported");
    if (!access) {
        sendErrorReply(notSupportedError, notSupported);
        return false;
    }
    d->watch(device);
    return d->request(d->pendingUnmounts, udi, tr("Already unmounting this device"),
                      [access] { return access->teardown(); }, notSupportedError, notSupported);
}

bool StoragePlacesManager::ejectStoragePlaceDevice(const StoragePlace& place)
{
    if (!calledFromDBus())
        return false;
    // Unlike mounting, ejecting acts on the drive, so the place's udi is used as it is and not
    // changed to the medium's by operationUdi.
    const QString udi = place.m_udi;
    Solid::Device device(udi);
    auto* drive = device.as<Solid::OpticalDrive>();
    if (!drive) {
        sendErrorReply(notSupportedError, tr("Eject operation is not supported"));
        return false;
    }
    d->watch(device);
    return d->request(d->pendingEjects, udi, tr("Already ejecting this device"),
                      [drive] { return drive->eject(); }, failedError, tr("Eject failed"));
}

void StoragePlacesManager::mountDone(int errorType, const QVariant& errorData, const QString& udi)
{
    d->complete(d->pendingMounts, QStringLiteral("kavolinux.FileManager.MountFailed"), errorType,
                errorData, udi);
}

void StoragePlacesManager::unmountDone(int errorType, const QVariant& errorData,
                                       const QString& udi)
{
    d->complete(d->pendingUnmounts, QStringLiteral("kavolinux.FileManager.UnmountFailed"),
                errorType, errorData, udi);
}

void StoragePlacesManager::ejectDone(int errorType, const QVariant& errorData, const QString& udi)
{
    d->complete(d->pendingEjects, QStringLiteral("kavolinux.FileManager.EjectFailed"), errorType,
                errorData, udi);
}

// An unauthorized operation with details gives two lines, the fixed text and then the details.
// Other errors show only the details, or "Unknown error" if there are none, so the text is never
// empty.
QString StoragePlacesManager::solidErrorText(int errorType, const QVariant& errorData)
{
    QString text;
    if (errorType == Solid::UnauthorizedOperation)
        text = tr("Unauthorized operation");
    const QString data = errorData.toString();
    if (!data.isEmpty()) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += data;
    }
    if (text.isEmpty())
        text = tr("Unknown error");
    return text;
}

// Combines the user's and the group's quota into info, the user's first, because the group's part
// compares against what is already there. It relies on the quota fields of info being unset on
// entry.
void StoragePlacesManager::mergeQuota(StorageDeviceInfo& info, const QuotaAnswer& user,
                                      const QuotaAnswer& group)
{
    // Zero stands for no limit, so it must not win the minimum: 0 and 500 give 500, while 1000 and
    // 500 give 500 as the stricter one.
    const auto merged = [](quint64 present, quint64 other) {
        if (present == 0)
            return other;
        if (other == 0)
            return present;
        return std::min(present, other);
    };
    quint64 userSoft = 0;
    if (user.answered && user.hasLimits) {
        info.hasQuota = true;
        info.quotaHardLimit = user.hardLimitBlocks * 1024;
        info.quotaSoftLimit = userSoft = user.softLimitBlocks * 1024;
        if (user.hasSpace) {
            info.hasQuotaUsage = true;
            info.quotaUsage = user.spaceBytes;
        }
    }
    if (group.answered && group.hasLimits) {
        const bool userUsage = info.hasQuotaUsage;
        info.hasQuota = true;
        info.quotaHardLimit = merged(info.quotaHardLimit, group.hardLimitBlocks * 1024);
        info.quotaSoftLimit = merged(info.quotaSoftLimit, group.softLimitBlocks * 1024);
        // With soft limits of 1000 blocks for the user and 500 for the group, the limit shown is
        // 512000 bytes and the usage is the group's. With 2000 for the group the limit stays at
        // 1024000 and the user's usage is kept.
        if (group.hasSpace && !(userUsage && group.softLimitBlocks * 1024 > userSoft)) {
            info.hasQuotaUsage = true;
            info.quotaUsage = group.spaceBytes;
        }
    }
}

// Collects details fresh from Solid rather than from the stored place. For a drive with a medium
// it describes the medium. It returns early as facts run out: a device that is no volume gets no
// size, and an unmounted volume gets no free space or quota.
StorageDeviceInfo StoragePlacesManager::storageDeviceInfo(const StoragePlace& place)
{
    StorageDeviceInfo info;
    const Solid::Device device(d->operationUdi(place));
    info.product = device.product();
    if (place.m_type == StoragePlace::MtpPlayer) {
        if (const auto* player = device.as<Solid::PortableMediaPlayer>())
            info.mtpHandle = player->driverHandle(QStringLiteral("mtp")).toString();
    }
    if (const auto* block = device.as<Solid::Block>())
        info.blockDevice = block->device();
    const auto* volume = device.as<Solid::StorageVolume>();
    if (!volume) {
        if (const auto* drive = device.as<Solid::StorageDrive>())
            info.bus = busName(drive->bus());
        return info;
    }
    const Solid::Device parent = device.parent();
    if (const auto* drive = parent.as<Solid::StorageDrive>())
        info.bus = busName(drive->bus());
    info.isVolume = true;
    if (const auto* access = device.as<Solid::StorageAccess>())
        info.mountPath = access->filePath();
    info.fsType = volume->fsType();
    info.label = volume->label();
    info.uuid = volume->uuid();
    info.size = volume->size();
    if (info.mountPath.isEmpty())
        return info;

    const QStorageInfo storage(info.mountPath);
    if (storage.isValid()) {
        // Root may use the blocks a file system reserves, so it is shown all free bytes; other
        // users see only what they can fill.
        info.freeBytes = quint64(::getuid() == 0 ? storage.bytesFree() : storage.bytesAvailable());
        info.blockSizeText = QString::number(storage.blockSize()) + QLatin1Char(' ') + tr("b");
    } else {
        // Cannot be a real free space: marks it as not available.
        info.freeBytes = info.size + 1;
    }
    if (info.blockDevice.isEmpty())
        return info;
    const QByteArray blockDevice = QFile::encodeName(info.blockDevice);
    // quotactl takes the block device and not the mount point, which is why an empty device path
    // returns above. The ids are the real user and group of this process.
    mergeQuota(info, queryQuota(blockDevice, USRQUOTA, int(::getuid())),
               queryQuota(blockDevice, GRPQUOTA, int(::getgid())));
    return info;
}

// The root check comes first because the root volume could match the volume predicate as well. A
// medium put into a known drive is announced as an update of that drive, not as a new place.
void StoragePlacesManager::slotDeviceAdded(const QString& udi)
{
    const Solid::Device device(udi);
    if (d->rootPredicate.matches(device))
        return;
    StoragePlace place;
    if (d->drivePredicate.matches(device)) {
        place = d->createStoragePlace(device);
        d->addDrive(device, place);
        Q_EMIT storagePlaceAdded(place);
    } else if (d->volumePredicate.matches(device)) {
        if (d->addVolume(device, &place))
            Q_EMIT storagePlaceAdded(place);
        else
            Q_EMIT storagePlaceUpdated(place);
    } else if (d->playerPredicate.matches(device) && device.is<Solid::StorageAccess>()) {
        d->addPlayer(device, &place);
        Q_EMIT storagePlaceAdded(place);
    }
}

// Tries three cases in turn: a drive, a medium in a drive, then an independent volume or player.
// The device is already gone, so everything is found by udi in the stored data. A udi that was
// never listed ends without a signal.
void StoragePlacesManager::slotDeviceRemoved(const QString& udi)
{
    if (d->driveUdis.remove(udi)) {
        // The media go with their drive. A mapping left behind would lead later reports for that
        // udi to an entry that no longer exists.
        for (auto it = d->mediumDrives.begin(); it != d->mediumDrives.end();) {
            if (it->second == udi) {
                d->watched.remove(it->first);
                it = d->mediumDrives.erase(it);
            } else {
                ++it;
            }
        }
        d->watched.remove(udi);
        for (PlaceMap* map : {&d->opticalDrives, &d->floppyDrives}) {
            const auto it = findByUdi(*map, udi);
            if (it != map->end()) {
                // The copy is needed because erase destroys the entry. Erasing before the signal
                // means that a receiver asking for the list no longer finds the place.
                const StoragePlace copy = it->second;
                map->erase(it);
                Q_EMIT storagePlaceRemoved(copy);
                return;
            }
        }
        return;
    }
    const auto medium = d->mediumDrives.find(udi);
    if (medium != d->mediumDrives.end()) {
        const QString driveUdi = medium->second;
        d->mediumDrives.erase(medium);
        d->watched.remove(udi);
        // The drive itself is still there, so its entry is rebuilt from Solid, which drops the
        // label and mount state that addVolume had copied from the medium. The watch on the drive
        // is kept.
        const StoragePlace fresh = d->createStoragePlace(Solid::Device(driveUdi));
        PlaceMap* map = fresh.m_type == StoragePlace::CdromDrive ? &d->opticalDrives
            : fresh.m_type == StoragePlace::FloppyDrive          ? &d->floppyDrives
                                                                 : nullptr;
        if (!map)
            return;
        const auto it = findByUdi(*map, driveUdi);
        if (it != map->end()) {
            it->second = fresh;
            Q_EMIT storagePlaceUpdated(fresh);
        }
        return;
    }
    for (PlaceMap* map : {&d->volumes, &d->players}) {
        const auto it = findByUdi(*map, udi);
        if (it != map->end()) {
            const StoragePlace copy = it->second;
            map->erase(it);
            d->watched.remove(udi);
            Q_EMIT storagePlaceRemoved(copy);
            return;
        }
    }
}

// Handles mounts and unmounts from any source, not just requests made here. A medium's report is
// applied to its drive's entry, so the signal then carries the drive's udi and name.
void StoragePlacesManager::slotAccessibilityChanged(bool accessible, const QString& udi)
{
    Q_UNUSED(accessible)
    StoragePlace* target = nullptr;
    const auto medium = d->mediumDrives.find(udi);
    if (medium != d->mediumDrives.end()) {
        for (PlaceMap* map : {&d->opticalDrives, &d->floppyDrives}) {
            const auto it = findByUdi(*map, medium->second);
            if (it != map->end()) {
                target = &it->second;
                break;
            }
        }
    } else {
        for (PlaceMap* map : {&d->volumes, &d->players}) {
            const auto it = findByUdi(*map, udi);
            if (it != map->end()) {
                target = &it->second;
                break;
            }
        }
    }
    if (!target)
        return;
    // The state is read from Solid again instead of using the accessible argument, so path and
    // flag come from the same source. A device without storage access counts as unmounted.
    const Solid::Device device(udi);
    if (const auto* access = device.as<Solid::StorageAccess>()) {
        target->m_mountPoint = access->filePath();
        target->m_mounted = access->isAccessible();
    } else {
        target->m_mountPoint.clear();
        target->m_mounted = false;
    }
    Q_EMIT storagePlaceUpdated(*target);
}

} // namespace Marlin
