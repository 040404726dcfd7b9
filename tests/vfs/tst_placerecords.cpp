/*
 * Tests how the place, device and archive mount records compare, and how they travel as registered
 * meta types, over D-Bus and as QDataStream bytes. Helpers in the unnamed namespace build records,
 * turn them into bytes and compare them field by field, so a lost field shows even where
 * operator== would miss it. The D-Bus tests send records through MarlinTest::DBusEcho and compare
 * what returns, or unpack the raw reply to pin the field order. The stream tests feed whole, cut
 * and hand-built bytes to the readers and check the stream status along with the record. The tests
 * share no members, but they rely on the library's start-up having registered the types.
 */
#include "clients/archivemount.h"
#include "dbusecho.h"
#include "entryfactory_p.h"
#include "favoriteplace.h"
#include "favouriteplace.h"
#include "networkplace.h"
#include "networkplacev2.h"
#include "networkresource.h"
#include "storagedeviceinfo.h"
#include "storageplace.h"
#include "stringmaps.h"
#include "vfs.h"

#include <QAssociativeIterable>
#include <QBitArray>
#include <QBuffer>
#include <QDBusMetaType>
#include <QDataStream>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QSequentialIterable>
#include <QtTest>

#include <functional>

using namespace Marlin;

namespace {

// Field-by-field comparisons: the records' own operator== looks at their
// identity only.
bool sameFields(const FavoritePlace& a, const FavoritePlace& b)
{
    return a.m_id == b.m_id && a.m_name == b.m_name && a.m_path == b.m_path
        && a.m_flags == b.m_flags;
}

// The record's operator== stops at id and name, so only this overload notices a url, local path or
// flags value that was lost on the way.
bool sameFields(const NetworkPlaceV2& a, const NetworkPlaceV2& b)
{
    return a.m_id == b.m_id && a.m_name == b.m_name && a.m_url == b.m_url
        && a.m_localPath == b.m_localPath && a.m_flags == b.m_flags;
}

bool sameFields(const FavouritePlace& a, const FavouritePlace& b)
{
    return a.m_name == b.m_name && a.m_path == b.m_path;
}

bool sameFields(const NetworkPlace& a, const NetworkPlace& b)
{
    return a.m_name == b.m_name && a.m_url == b.m_url && a.m_localPath == b.m_localPath;
}

// This includes the block device, which D-Bus does not carry. Callers that compare a record after
// a D-Bus trip must first clear m_blockDevice in their expected copy.
bool sameFields(const StoragePlace& a, const StoragePlace& b)
{
    return a.m_mountPoint == b.m_mountPoint && a.m_blockDevice == b.m_blockDevice
        && a.m_ejectable == b.m_ejectable && a.m_mounted == b.m_mounted
        && a.m_mountable == b.m_mountable && a.m_name == b.m_name && a.m_label == b.m_label
        && a.m_iconName == b.m_iconName && a.m_udi == b.m_udi && a.m_type == b.m_type;
}

// Compares lists by position, picking the element overload for T. The element overloads must stay
// above this template: they live in the unnamed namespace, where argument-dependent lookup for a
// Marlin type does not search, so one declared further down would not be found.
template<typename T>
bool sameFields(const QList<T>& a, const QList<T>& b)
{
    // The size check comes first because the loop indexes both lists with the bounds of a.
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!sameFields(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

// The flags come in as a raw number, so a test can also build bit patterns that no enumerator
// names, such as 0xFFFFFFFF. The constructor leaves the flags at zero, which is why they are set
// afterwards.
FavoritePlace favorite(int id, const QString& name, const QString& path, quint32 flags)
{
    FavoritePlace p(id, name, path);
    p.m_flags = FavoritePlace::Flags(flags);
    return p;
}

// Sets the flags after construction, as favorite() does, because the constructor takes none and
// starts them at zero.
NetworkPlaceV2 networkPlace(int id, const QString& name, const QString& url,
                            const QString& localPath, quint32 flags)
{
    NetworkPlaceV2 p(id, name, url, localPath);
    p.m_flags = NetworkPlaceV2::Flags(flags);
    return p;
}

NetworkResource resource(const QString& device, const QString& mountPoint, int type)
{
    NetworkResource r;
    r.device = device;
    r.mountPoint = mountPoint;
    r.type = type;
    return r;
}

// Only the udi and the three flags vary; the rest is fixed. The three bools follow the order of
// the D-Bus structure (mounted, mountable, ejectable), which differs from the order of the
// assignments below. The name "sdb1" and the label "STICK" differ, so a test can tell which one
// labelName() returned.
StoragePlace storage(const QString& udi, bool mounted, bool mountable, bool ejectable)
{
    StoragePlace p;
    p.m_mountPoint = QStringLiteral("/media/user/STICK");
    p.m_blockDevice = QStringLiteral("/dev/sdb1");
    p.m_mounted = mounted;
    p.m_mountable = mountable;
    p.m_ejectable = ejectable;
    p.m_name = QStringLiteral("sdb1");
    p.m_label = QStringLiteral("STICK");
    p.m_iconName = QStringLiteral("drive-removable-media-usb");
    p.m_udi = udi;
    p.m_type = StoragePlace::UsbDisk;
    return p;
}

// Writes with the default stream version and byte order. unstreamed() reads with the same
// defaults, so the two fit together; bytes written with another version need a stream of their
// own, as in storedVariantTypes().
template<typename T>
QByteArray streamed(const T& value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << value;
    return bytes;
}

// Reads one T and reports the status the stream was left in. Bytes remaining after the value are
// not noticed, so tests that care about the exact length check atEnd() themselves.
template<typename T>
T unstreamed(const QByteArray& bytes, QDataStream::Status* status = nullptr)
{
    QDataStream in(bytes);
    T value;
    in >> value;
    if (status)
        *status = in.status();
    return value;
}

// A variant's stream form as another program may have written it: the type
// number, the null flag, a user type's name and the value's bytes.
QByteArray variantBytes(quint32 type, const QByteArray& value, const char* userName = nullptr,
                        int version = QDataStream::Qt_DefaultCompiledVersion)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Affects only how this header is written. The caller has to supply the value's bytes in the
    // form of the same version, and the reading stream must be set to it too.
    out.setVersion(version);
    // The header is 4 bytes of type number and 1 byte of null flag. With a count behind it, as in
    // variantBytes(QMetaType::QVariantList, count(1)), the result is 9 bytes.
    out << type << qint8(0);
    if (userName)
        out << userName;
    // Copied raw because the value is already in stream form; writing it with operator<< would put
    // a length in front and shift everything after it.
    out.writeRawData(value.constData(), value.size());
    return bytes;
}

// The 4-byte big-endian number that a stream puts before a container's items: count(1) gives 00 00
// 00 01. It lets a test state a count that does not match the items which follow.
QByteArray count(quint32 n)
{
    return streamed(n);
}

} // namespace

using Reader = std::function<QDataStream::Status(const QByteArray&)>;
// Makes the function type storable in a QVariant, which addColumn<Reader>() and QFETCH need in
// order to keep a reader in a test table.
Q_DECLARE_METATYPE(Reader)

class TestPlaceRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds the tests through these private slots. A slot ending in _data is not a test
    // itself: it fills the table for the slot of the same name without the ending, which then runs
    // once per row. The two names must change together.
    void registeredNames_data();
    void registeredNames();
    void entryAliases();
    void containersAreIterable();

    void favoritePlaceRules();
    void networkPlaceV2Rules_data();
    void networkPlaceV2Rules();
    void oldRecordRules();
    void networkResourceRules();
    void networkResourceDebug();
    void storagePlaceRules();
    void storagePlaceName();

    void dbusRoundTrip();
    void storagePlaceFlagOrder_data();
    void storagePlaceFlagOrder();
    void storageDeviceInfoRoundTrip();
    void mapsRoundTrip();
    void dbusReaderKeepsUnreadFields();

    void favoritePlaceStreamForm();
    void networkPlaceV2StreamForm();
    void oldRecordStreamForms();
    void streamRoundTripThroughVariant();
    void flagsVariant_data();
    void flagsVariant();
    void truncatedStream_data();
    void truncatedStream();
    void storedVariantTypes_data();
    void storedVariantTypes();
    void listCountClaims_data();
    void listCountClaims();
};

// A false in the streamable column means only that the stream check is left out for that type; the
// test does not claim that streaming it fails.
void TestPlaceRecords::registeredNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<bool>("streamable");

    QTest::newRow("Entry") << "Marlin::Entry" << "(ssi)" << true;
    QTest::newRow("EntryList") << "Marlin::EntryList" << "a(ssi)" << false;
    QTest::newRow("StringMap") << "Marlin::StringMap" << "a{ss}" << false;
    QTest::newRow("StringEntryMap") << "Marlin::StringEntryMap" << "a{s(ssi)}" << false;
    QTest::newRow("FavoritePlace") << "Marlin::FavoritePlace" << "(issu)" << true;
    QTest::newRow("FavoritePlaceList") << "Marlin::FavoritePlaceList" << "a(issu)" << true;
    QTest::newRow("NetworkPlaceV2") << "Marlin::NetworkPlaceV2" << "(isssu)" << true;
    QTest::newRow("NetworkPlaceListV2") << "Marlin::NetworkPlaceListV2" << "a(isssu)" << true;
    // One letter for each field sent: s for the mount point, bbb for the three flags, ssss for
    // name, label, icon name and udi, i for the type. The block device has no letter because it is
    // not sent.
    QTest::newRow("StoragePlace") << "Marlin::StoragePlace" << "(sbbbssssi)" << false;
    QTest::newRow("StoragePlaceList") << "Marlin::StoragePlaceList" << "a(sbbbssssi)" << false;
    QTest::newRow("StorageDeviceInfo")
        << "Marlin::StorageDeviceInfo" << "(ssssbssssssttbttt)" << false;
    // Entry has the same signature "(ssi)", so the signature alone cannot tell the two types
    // apart; the registered name has to.
    QTest::newRow("NetworkResource") << "Marlin::NetworkResource" << "(ssi)" << false;
    QTest::newRow("NetworkResourceList") << "Marlin::NetworkResourceList" << "a(ssi)" << false;
    QTest::newRow("ArchiveMount") << "Marlin::ArchiveMount" << "(sb)" << false;
    QTest::newRow("ArchiveMounts") << "Marlin::ArchiveMounts" << "a{s(sb)}" << false;
    // The old records travel only in streams.
    QTest::newRow("FavouritePlace") << "Marlin::FavouritePlace" << QString() << true;
    QTest::newRow("FavouritePlaceList") << "Marlin::FavouritePlaceList" << QString() << true;
    QTest::newRow("NetworkPlace") << "Marlin::NetworkPlace" << QString() << true;
    QTest::newRow("NetworkPlaceList") << "Marlin::NetworkPlaceList" << QString() << true;
}

void TestPlaceRecords::registeredNames()
{
    QFETCH(QString, name);
    QFETCH(QString, signature);
    QFETCH(bool, streamable);

    // Registered by the library's start-up, which ran with the application.
    const int id = QMetaType::type(name.toLatin1().constData());
    QVERIFY2(id != QMetaType::UnknownType, qPrintable(name));
    // For a type that has no D-Bus operators registered, typeToSignature() returns null, which
    // fromLatin1() turns into a null string. That is what the rows of the old records expect with
    // their QString().
    QCOMPARE(QString::fromLatin1(QDBusMetaType::typeToSignature(id)), signature);

    if (streamable) {
        // A default value of the type goes through Qt's variant streaming.
        const QVariant value(id, nullptr);
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << value;
        QCOMPARE(out.status(), QDataStream::Ok);
        QDataStream in(bytes);
        QVariant back;
        in >> back;
        QCOMPARE(in.status(), QDataStream::Ok);
        // A variant of a user type is stored under its type name. Getting the same id back shows
        // that the name in the bytes leads to the type that was written.
        QCOMPARE(back.userType(), id);
    }
}

// Looks the types up by text because that is how names reach the meta type system at run time. The
// short name must lead to the same id as the C++ type, not to a second registration.
void TestPlaceRecords::entryAliases()
{
    QCOMPARE(QMetaType::type("Entry"), qMetaTypeId<Entry>());
    QCOMPARE(QMetaType::type("EntryList"), qMetaTypeId<EntryList>());
    // Only the entry types have names without the namespace.
    QCOMPARE(QMetaType::type("FavoritePlace"), int(QMetaType::UnknownType));
    QCOMPARE(QMetaType::type("StoragePlace"), int(QMetaType::UnknownType));
}

void TestPlaceRecords::containersAreIterable()
{
    StoragePlaceList list{storage(QStringLiteral("a"), true, true, false),
                          storage(QStringLiteral("b"), false, true, true)};
    QVariant v = QVariant::fromValue(list);
    // The conversion to a variant list works only for containers that the meta type system knows
    // as sequential, so this guards the loop below, which would otherwise just visit nothing.
    QVERIFY(v.canConvert<QVariantList>());
    QStringList udis;
    // Iterates without naming the list type; the elements arrive wrapped in a QVariant and are
    // unpacked one at a time. The order of the list has to be kept.
    for (const QVariant& item : v.value<QSequentialIterable>())
        udis << item.value<StoragePlace>().udi();
    QCOMPARE(udis, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    ArchiveMounts mounts;
    mounts.insert(QStringLiteral("/a.zip"), ArchiveMount{QStringLiteral("/m/1"), true});
    const QVariant mv = QVariant::fromValue(mounts);
    QVERIFY(mv.canConvert<QVariantMap>());
    const QAssociativeIterable it = mv.value<QAssociativeIterable>();
    QCOMPARE(it.size(), 1);
    // The lookup goes through the type-erased map: the key is given as a variant and the value
    // comes back as one, here holding an ArchiveMount.
    QCOMPARE(it.value(QStringLiteral("/a.zip")).value<ArchiveMount>().mountPath,
             QStringLiteral("/m/1"));

    StringMap fuse{{QStringLiteral("sftp://h/"), QStringLiteral("/run/m")}};
    // Builds the variant from the id behind the registered name and a copy of the map. fromValue()
    // would take the id from the C++ type instead and so would not show that the name itself leads
    // to a convertible type.
    const QVariant fv(QMetaType::type("Marlin::StringMap"), &fuse);
    QVERIFY(fv.canConvert<QVariantMap>());
    QCOMPARE(fv.value<QVariantMap>().value(QStringLiteral("sftp://h/")).toString(), QStringLiteral("/run/m"));
}

void TestPlaceRecords::favoritePlaceRules()
{
    const FavoritePlace a = favorite(1000, QStringLiteral("Docs"), QStringLiteral("/home/u/d"), 0);
    // Name and flags are not part of the identity.
    QVERIFY(a == favorite(1000, QStringLiteral("Other"), QStringLiteral("/home/u/d"), 0x2));
    QVERIFY(!(a == favorite(1001, QStringLiteral("Docs"), QStringLiteral("/home/u/d"), 0)));
    QVERIFY(!(a == favorite(1000, QStringLiteral("Docs"), QStringLiteral("/home/u/e"), 0)));
    // The id decides the order before the path does: 5 sorts before 6 although "/z" would sort
    // after "/a".
    QVERIFY(favorite(5, QString(), QStringLiteral("/z"), 0)
            < favorite(6, QString(), QStringLiteral("/a"), 0));

    // System favourites are those with an id below firstUserFavoritePlaceId(). The values 999 here
    // and 1000 in the next line sit on both sides of that limit.
    QVERIFY(favorite(999, QString(), QString(), 0).isSystem());
    QVERIFY(!a.isSystem());
    QCOMPARE(FavoritePlace::firstUserFavoritePlaceId(), 1000);
    // Hidden is the bit 0x2 alone. The next line sets only 0x1, so a test for any non-zero flags
    // would be caught.
    QVERIFY(favorite(1000, QString(), QString(), 0x2).isHidden());
    QVERIFY(!favorite(1000, QString(), QString(), 0x1).isHidden());

    // An empty lookup result is never offered for removal as a user favourite.
    const FavoritePlace empty;
    QVERIFY(empty.m_name.isEmpty() && empty.m_path.isEmpty());
    QCOMPARE(quint32(empty.m_flags), 0u);
    QVERIFY(empty.isSystem());
    QCOMPARE(quint32(FavoritePlace(1, QStringLiteral("n"), QStringLiteral("/p")).m_flags), 0u);
}

void TestPlaceRecords::networkPlaceV2Rules_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("null");
    QTest::addColumn<bool>("system");

    // Together the rows fix two rules. A place is null if its name is empty or its id is negative,
    // so id 0 with a name is not null. It is a system place if its id is below 1000, so 999 is
    // one, 1000 is not, and -1 is both null and system.
    QTest::newRow("user") << 1000 << "srv" << false << false;
    QTest::newRow("empty name") << 5 << "" << true << true;
    QTest::newRow("negative id") << -1 << "srv" << true << true;
    QTest::newRow("id 0") << 0 << "srv" << false << true;
    QTest::newRow("id 999") << 999 << "srv" << false << true;
}

void TestPlaceRecords::networkPlaceV2Rules()
{
    QFETCH(int, id);
    QFETCH(QString, name);
    const NetworkPlaceV2 p(id, name, QStringLiteral("smb://h/s"), QString());
    // QTEST compares the result with the named column of the current row, so these two columns
    // need no QFETCH.
    QTEST(p.isNull(), "null");
    QTEST(p.isSystem(), "system");
    QCOMPARE(quint32(p.m_flags), 0u);

    // Identity is id and name.
    QVERIFY(p == networkPlace(id, name, QStringLiteral("ftp://x"), QStringLiteral("/m"), 0x2));
    // This line and the next change one part of the identity each, so an operator== that ignored
    // either the id or the name would fail one of them.
    QVERIFY(!(p == NetworkPlaceV2(id + 1, name, p.url(), QString())));
    QVERIFY(!(p == NetworkPlaceV2(id, name + QLatin1Char('x'), p.url(), QString())));

    const NetworkPlaceV2 empty;
    QVERIFY(empty.isNull());
    QVERIFY(empty.isSystem());
    QVERIFY(empty.url().isEmpty() && empty.localPath().isEmpty());
    QCOMPARE(quint32(empty.m_flags), 0u);
}

void TestPlaceRecords::oldRecordRules()
{
    // The old favourite compares by path alone.
    QVERIFY(FavouritePlace(QStringLiteral("a"), QStringLiteral("/p"))
            == FavouritePlace(QStringLiteral("b"), QStringLiteral("/p")));
    // The order follows the path as well: "/a" comes before "/b" although the names "z" and "a"
    // would sort the other way round.
    QVERIFY(FavouritePlace(QStringLiteral("z"), QStringLiteral("/a"))
            < FavouritePlace(QStringLiteral("a"), QStringLiteral("/b")));

    // The old network place compares by name alone.
    NetworkPlace n(QStringLiteral("srv"), QStringLiteral("smb://h"), QString());
    QVERIFY(n == NetworkPlace(QStringLiteral("srv"), QStringLiteral("ftp://x"), QStringLiteral("/m")));
    QVERIFY(!n.isNull());
    QVERIFY(NetworkPlace().isNull());
    // The local path can be changed after construction, and since equality looks at the name
    // alone, doing so does not change which place the record equals.
    n.setLocalPath(QStringLiteral("/mnt"));
    QCOMPARE(n.localPath(), QStringLiteral("/mnt"));
}

void TestPlaceRecords::networkResourceRules()
{
    const NetworkResource a = resource(QStringLiteral("//h/s"), QStringLiteral("/mnt/s"), 0);
    const NetworkResource differentType =
        resource(QStringLiteral("//h/s"), QStringLiteral("/mnt/s"), 1);
    // Equality and inequality are separate operators here, so both are asked about the same pair.
    QVERIFY(a != differentType);
    QVERIFY(!(a == differentType));
    QVERIFY(a == resource(QStringLiteral("//h/s"), QStringLiteral("/mnt/s"), 0));

    // Removing a reported resource finds it by all three fields.
    NetworkResourceList list{differentType, a};
    // The entry that differs only in type stands first in the list. An operator== that ignored the
    // type would remove that one, and the type 1 checked below would be gone.
    QVERIFY(list.removeOne(a));
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().getType(), 1);

    const NetworkResource copy(a);
    QCOMPARE(copy.getDevice(), QStringLiteral("//h/s"));
    QCOMPARE(copy.getMountPoint(), QStringLiteral("/mnt/s"));
    QVERIFY(a.isValid());
    // A device without a mount point is not enough to be valid.
    QVERIFY(!resource(QStringLiteral("//h/s"), QString(), 0).isValid());
    QVERIFY(!NetworkResource().isValid());
    QCOMPARE(NetworkResource().getType(), 0);
}

void TestPlaceRecords::networkResourceDebug()
{
    QString text;
    // The temporary QDebug ends with this statement, so its text has reached the string before the
    // comparison. The 7 after the record shows the state in which the operator leaves the stream.
    QDebug(&text) << resource(QStringLiteral("//h/s"), QStringLiteral("/mnt/s"), 2) << 7;
    // Inside the brackets there are no automatic spaces, while a space follows the record and the
    // 7. The operator therefore has to turn automatic spacing off for its own output and restore
    // it afterwards.
    QCOMPARE(text, QStringLiteral("Marlin::NetworkResource(\"//h/s\", \"/mnt/s\", 2) 7 "));
}

void TestPlaceRecords::storagePlaceRules()
{
    const StoragePlace def;
    // Mountable is the one flag that starts as true, so a default record is not simply all false.
    // Code that fills a record has to clear it for a device that cannot be mounted.
    QVERIFY(def.isMountable());
    QVERIFY(!def.isMounted());
    QVERIFY(!def.isEjectable());
    QVERIFY(!def.isValid());
    QVERIFY(def.labelName().isEmpty());
    QCOMPARE(def.type(), StoragePlace::UnknownStorage);

    StoragePlace a = storage(QStringLiteral("/dev/a"), true, true, false);
    QVERIFY(a.isValid());
    QCOMPARE(a.labelName(), QStringLiteral("STICK"));
    a.m_label.clear();
    // Without a label, the stored name, not the place path.
    QCOMPARE(a.labelName(), QStringLiteral("sdb1"));

    // The udi alone is the identity.
    StoragePlace b = storage(QStringLiteral("/dev/a"), false, false, true);
    b.m_name = QStringLiteral("other");
    QVERIFY(a == b);
    QVERIFY(!(a == storage(QStringLiteral("/dev/b"), true, true, false)));
    // Sorting uses the udi too: "/dev/a" comes before "/dev/b" while the flags are the same.
    QVERIFY(a < storage(QStringLiteral("/dev/b"), true, true, false));
}

void TestPlaceRecords::storagePlaceName()
{
    const Entry devices = VFS::ptr()->storageDevicesEntry();
    // The entry is checked first because its path becomes the first part of name(). If that path
    // changes, the test stops here instead of failing on the joined text below.
    QCOMPARE(devices.type(), int(Entry::StorageDevicesPlaceType));
    QCOMPARE(devices.path(), QStringLiteral("Storage devices"));

    const StoragePlace p = storage(QStringLiteral("/dev/a"), false, true, false);
    // name() is a place path, the devices entry's path and the stored name joined by a slash.
    // labelName() falls back to the bare "sdb1" instead, so the two are not interchangeable.
    QCOMPARE(p.name(), QStringLiteral("Storage devices/sdb1"));
}

void TestPlaceRecords::dbusRoundTrip()
{
    MarlinTest::DBusEcho echo;
    // A failed QVERIFY leaves the test function, so nothing below runs without a connection.
    QVERIFY(echo.isConnected());

    const FavoritePlaceList favorites{
        favorite(3, QStringLiteral("System"), QStringLiteral("/usr/share"), 0),
        favorite(1000, QStringLiteral("Dokumente \u00e9"), QStringLiteral("/home/u/d"), 0x2),
        favorite(4000000, QString(), QString(), 0xFFFFFFFFu)};
    // The records cover a plain one, one with a non-ASCII name, and one with empty strings and all
    // 32 flag bits set. The last would show a flags field that was narrowed or treated as a signed
    // number.
    QCOMPARE(echo.wireSignature(favorites), QStringLiteral("a(issu)"));
    QVERIFY(sameFields(echo.roundTrip(favorites), favorites));
    QVERIFY(sameFields(echo.roundTrip(favorites.at(1)), favorites.at(1)));
    // An empty list carries no element from which to learn the type, so it is sent as a case of
    // its own.
    QCOMPARE(echo.roundTrip(FavoritePlaceList()).size(), 0);

    const NetworkPlaceListV2 places{
        networkPlace(1000, QStringLiteral("srv"), QStringLiteral("smb://h/s"), QString(), 0),
        networkPlace(-7, QStringLiteral("ftp"), QStringLiteral("ftp://u@h:21/"),
                     QStringLiteral("/run/m/ftp"), 0x2)};
    QCOMPARE(echo.wireSignature(places), QStringLiteral("a(isssu)"));
    // The place with id -7 counts as null by its own rules, yet it must arrive unchanged:
    // transport does not filter records, and the id travels as a signed number.
    QVERIFY(sameFields(echo.roundTrip(places), places));
    QVERIFY(sameFields(echo.roundTrip(places.at(1)), places.at(1)));

    const NetworkResourceList resources{
        resource(QStringLiteral("//h/s"), QStringLiteral("/mnt/s"), 0),
        resource(QStringLiteral("xrdp"), QStringLiteral("/run/xrdp"), 1),
        resource(QStringLiteral("vorn:r"), QStringLiteral("/run/vorn"), 2)};
    QCOMPARE(echo.wireSignature(resources), QStringLiteral("a(ssi)"));
    const NetworkResourceList resourcesBack = echo.roundTrip(resources);
    // The plain comparison is enough here because the operator== of NetworkResource looks at all
    // three of its fields.
    QCOMPARE(resourcesBack, resources);
    QCOMPARE(echo.roundTrip(resources.at(2)), resources.at(2));

    const StoragePlaceList devices{storage(QStringLiteral("u1"), true, false, true),
                                   storage(QStringLiteral("u2"), false, true, false)};
    QCOMPARE(echo.wireSignature(devices), QStringLiteral("a(sbbbssssi)"));
    // The block device is not part of the structure, so the records come back with that field
    // empty. The expected list is the sent one with only this field cleared.
    StoragePlaceList expected = devices;
    for (StoragePlace& p : expected)
        p.m_blockDevice.clear();
    QVERIFY(sameFields(echo.roundTrip(devices), expected));

    ArchiveMounts mounts;
    mounts.insert(QStringLiteral("/b.zip"), ArchiveMount{QStringLiteral("/m/b"), false});
    mounts.insert(QStringLiteral("/a.tar"), ArchiveMount{QStringLiteral("/m/a"), true});
    QCOMPARE(echo.wireSignature(mounts), QStringLiteral("a{s(sb)}"));
    const ArchiveMounts mountsBack = echo.roundTrip(mounts);
    // The keys are compared as a whole first. Looking up a missing key would give a default
    // ArchiveMount, whose false readOnly could pass for the value of "/b.zip".
    QCOMPARE(mountsBack.keys(), mounts.keys());
    QCOMPARE(mountsBack.value(QStringLiteral("/a.tar")).mountPath, QStringLiteral("/m/a"));
    QVERIFY(mountsBack.value(QStringLiteral("/a.tar")).readOnly);
    QVERIFY(!mountsBack.value(QStringLiteral("/b.zip")).readOnly);
    // The signature of an empty map still names key and value types. They must come from the C++
    // types, as there is no item to derive them from.
    QCOMPARE(echo.wireSignature(ArchiveMounts()), QStringLiteral("a{s(sb)}"));
    QVERIFY(echo.roundTrip(ArchiveMounts()).isEmpty());
    const ArchiveMount mountBack = echo.roundTrip(ArchiveMount());
    QVERIFY(mountBack.mountPath.isEmpty());
    QVERIFY(!mountBack.readOnly);
}

void TestPlaceRecords::storagePlaceFlagOrder_data()
{
    QTest::addColumn<bool>("mounted");
    QTest::addColumn<bool>("mountable");
    QTest::addColumn<bool>("ejectable");

    // Three rows set a single flag each, so a swap of any two shows. If mountable and ejectable
    // were exchanged, the row "mountable only" would arrive as false, false, true; the rows "all"
    // and "none" could not reveal that.
    QTest::newRow("mounted only") << true << false << false;
    QTest::newRow("mountable only") << false << true << false;
    QTest::newRow("ejectable only") << false << false << true;
    QTest::newRow("all") << true << true << true;
    QTest::newRow("none") << false << false << false;
}

// Reads the reply twice. The first reading takes the raw fields in order, because a writer and a
// reader that swapped the same two fields would still agree with each other. The second uses the
// record's own reader.
void TestPlaceRecords::storagePlaceFlagOrder()
{
    QFETCH(bool, mounted);
    QFETCH(bool, mountable);
    QFETCH(bool, ejectable);
    const StoragePlace p = storage(QStringLiteral("udi"), mounted, mountable, ejectable);

    // On the wire: mount point, mounted, mountable, ejectable, name, label,
    // icon name, udi, type.
    MarlinTest::DBusEcho echo;
    const QDBusMessage reply = echo.callWithVariant(QStringLiteral("echo"), QVariant::fromValue(p));
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // The reply's argument is a D-Bus variant, and the structure inside it is not yet converted,
    // so it is still a QDBusArgument. Unpacking it at this level gives access to the single
    // fields.
    const QDBusArgument wire =
        reply.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusArgument>();
    QString mountPoint, name, label, icon, udi;
    bool wMounted = false, wMountable = false, wEjectable = false;
    int type = -1;
    // The fields can be reached only between beginStructure() and endStructure(), and they must be
    // taken in the order sent, each into a variable of the matching type.
    wire.beginStructure();
    wire >> mountPoint >> wMounted >> wMountable >> wEjectable >> name >> label >> icon >> udi
        >> type;
    wire.endStructure();
    QCOMPARE(wMounted, mounted);
    QCOMPARE(wMountable, mountable);
    QCOMPARE(wEjectable, ejectable);
    QCOMPARE(mountPoint, p.mountPoint());
    QCOMPARE(name, QStringLiteral("sdb1"));
    QCOMPARE(label, QStringLiteral("STICK"));
    QCOMPARE(icon, p.iconName());
    QCOMPARE(udi, QStringLiteral("udi"));
    QCOMPARE(type, int(StoragePlace::UsbDisk));

    // Each flag arrives in its own field; the block device stays behind.
    const StoragePlace back = echo.roundTrip(p);
    QCOMPARE(back.isMounted(), mounted);
    QCOMPARE(back.isMountable(), mountable);
    QCOMPARE(back.isEjectable(), ejectable);
    QVERIFY(back.blockDevice().isEmpty());
    StoragePlace expected = p;
    expected.m_blockDevice.clear();
    QVERIFY(sameFields(back, expected));
}

void TestPlaceRecords::storageDeviceInfoRoundTrip()
{
    StorageDeviceInfo info;
    info.product = QStringLiteral("Flash Disk");
    info.mtpHandle = QStringLiteral("7");
    info.bus = QStringLiteral("USB");
    info.blockDevice = QStringLiteral("/dev/sdb1");
    info.isVolume = true;
    info.mountPath = QStringLiteral("/media/u/S");
    info.fsType = QStringLiteral("vfat");
    info.blockSizeText = QStringLiteral("4096 b");
    info.label = QStringLiteral("S");
    info.uuid = QStringLiteral("1234-ABCD");
    // The sizes go beyond 32 bits, and freeBytes fills all 64. A narrowed field would lose its
    // upper part, and one sent as a signed number would not fit the signature's t.
    info.size = 16000000000ull;
    info.freeBytes = 0xFFFFFFFFFFFFFFFFull;
    info.hasQuota = true;
    info.quotaHardLimit = 1ull << 40;
    info.quotaSoftLimit = 1ull << 39;
    info.hasQuotaUsage = true;
    info.quotaUsage = 123456789;

    MarlinTest::DBusEcho echo;
    // The signature has 17 letters for a record of which 18 fields are checked below;
    // hasQuotaUsage is the one without a letter.
    QCOMPARE(echo.wireSignature(info), QStringLiteral("(ssssbssssssttbttt)"));
    const StorageDeviceInfo back = echo.roundTrip(info);
    QCOMPARE(back.product, info.product);
    QCOMPARE(back.mtpHandle, info.mtpHandle);
    QCOMPARE(back.bus, info.bus);
    QCOMPARE(back.blockDevice, info.blockDevice);
    QCOMPARE(back.isVolume, true);
    QCOMPARE(back.mountPath, info.mountPath);
    QCOMPARE(back.fsType, info.fsType);
    // Never set above, but it still takes up one of the six strings between the two groups of
    // numbers and flags, so the fields after it depend on its place being kept.
    QVERIFY(back.reserved.isEmpty());
    QCOMPARE(back.blockSizeText, info.blockSizeText);
    QCOMPARE(back.label, info.label);
    QCOMPARE(back.uuid, info.uuid);
    QCOMPARE(back.size, info.size);
    QCOMPARE(back.freeBytes, info.freeBytes);
    QCOMPARE(back.hasQuota, true);
    QCOMPARE(back.quotaHardLimit, info.quotaHardLimit);
    QCOMPARE(back.quotaSoftLimit, info.quotaSoftLimit);
    // Not sent: arrives false although the sender set it.
    QCOMPARE(back.hasQuotaUsage, false);
    QCOMPARE(back.quotaUsage, info.quotaUsage);

    // A record nobody filled in must also survive the trip, with empty strings and zero numbers
    // and without picking up anything from the one sent before.
    const StorageDeviceInfo def = echo.roundTrip(StorageDeviceInfo());
    QVERIFY(def.product.isEmpty() && !def.isVolume && def.size == 0 && def.freeBytes == 0);
}

void TestPlaceRecords::mapsRoundTrip()
{
    MarlinTest::DBusEcho echo;

    // The id is taken from the registered name so that the signature can be checked for that name
    // below, apart from what the C++ type gives.
    const int stringMapId = QMetaType::type("Marlin::StringMap");
    StringMap fuse;
    fuse.insert(QStringLiteral("sftp://u@h/"), QStringLiteral("/run/m/1"));
    fuse.insert(QStringLiteral("ftp://h/"), QStringLiteral("/run/m/2"));
    QCOMPARE(echo.wireSignature(fuse), QStringLiteral("a{ss}"));
    QCOMPARE(echo.roundTrip(fuse), fuse);
    QCOMPARE(QString::fromLatin1(QDBusMetaType::typeToSignature(stringMapId)),
             QStringLiteral("a{ss}"));

    StringEntryMap mounts;
    mounts.insert(QStringLiteral("smb://h/s"),
                  EntryFactory::make(QStringLiteral("Network/SMB/h"), QStringLiteral("/run/m/h"),
                                     Entry::SambaSharePlaceType));
    mounts.insert(QStringLiteral("davs://h/"), Entry());
    QCOMPARE(echo.wireSignature(mounts), QStringLiteral("a{s(ssi)}"));
    const StringEntryMap back = echo.roundTrip(mounts);
    QCOMPARE(back.keys(), mounts.keys());
    const Entry e = back.value(QStringLiteral("smb://h/s"));
    QCOMPARE(e.path(), QStringLiteral("Network/SMB/h"));
    QCOMPARE(e.type(), int(Entry::SambaSharePlaceType));
    QVERIFY(back.value(QStringLiteral("davs://h/")).isNull());
}

void TestPlaceRecords::dbusReaderKeepsUnreadFields()
{
    // Fields outside the structure keep what the receiving record held.
    const StoragePlace p = storage(QStringLiteral("u"), true, true, true);
    StoragePlace target;
    target.m_blockDevice = QStringLiteral("/dev/keep");
    MarlinTest::DBusEcho echo;
    const QDBusMessage reply = echo.callWithVariant(QStringLiteral("echo"), QVariant::fromValue(p));
    // Reads straight into a record that already holds data. roundTrip() hands back a separate
    // record and so cannot show what happens to fields the reader does not touch.
    reply.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusArgument>() >> target;
    QCOMPARE(target.blockDevice(), QStringLiteral("/dev/keep"));
    QCOMPARE(target.udi(), QStringLiteral("u"));

    StorageDeviceInfo info;
    info.hasQuotaUsage = true;
    const QDBusMessage infoReply =
        echo.callWithVariant(QStringLiteral("echo"), QVariant::fromValue(StorageDeviceInfo()));
    infoReply.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusArgument>()
        >> info;
    // The record that was sent has this flag at its default, so a true here can only be the value
    // set before reading.
    QVERIFY(info.hasQuotaUsage);
}

void TestPlaceRecords::favoritePlaceStreamForm()
{
    const FavoritePlace p = favorite(1002, QStringLiteral("Music"), QStringLiteral("/m"), 0x2);
    // The stream keeps its own copy of the byte array, so passing a temporary is fine.
    QDataStream in(streamed(p));
    // Id and flags are stored as variants with a type header, while name and path are bare
    // strings. The reading order id, name, path, flags is the stored form itself; changing it
    // would make lists already saved unreadable.
    QVariant id, flags;
    QString name, path;
    in >> id >> name >> path >> flags;
    QCOMPARE(in.status(), QDataStream::Ok);
    // Nothing may follow the flags. In a list the next element starts directly behind them, so
    // extra bytes would shift all later records.
    QVERIFY(in.atEnd());
    QCOMPARE(id.userType(), int(QMetaType::Int));
    QCOMPARE(id.toInt(), 1002);
    QCOMPARE(name, QStringLiteral("Music"));
    QCOMPARE(path, QStringLiteral("/m"));
    // The flags are written as a user type under this name, so the name is part of the stored data
    // and renaming the C++ type would change the format.
    QCOMPARE(QByteArray(flags.typeName()), QByteArray("Marlin::FavoritePlace::Flags"));
    QCOMPARE(QMetaType::sizeOf(flags.userType()), 4);
    QCOMPARE(quint32(flags.value<FavoritePlace::Flags>()), 0x2u);

    QVERIFY(sameFields(unstreamed<FavoritePlace>(streamed(p)), p));

    // A list is its element count followed by the elements.
    const FavoritePlaceList list{p, favorite(7, QString(), QStringLiteral("/s"), 0)};
    const QByteArray bytes = streamed(list);
    QDataStream listIn(bytes);
    // Inside this function the variable hides the helper count().
    quint32 count = 0;
    listIn >> count;
    QCOMPARE(count, 2u);
    FavoritePlace first, second;
    listIn >> first >> second;
    QVERIFY(listIn.atEnd());
    QVERIFY(sameFields(first, list.at(0)));
    QVERIFY(sameFields(second, list.at(1)));
}

void TestPlaceRecords::networkPlaceV2StreamForm()
{
    const NetworkPlaceV2 p = networkPlace(1001, QStringLiteral("srv"), QStringLiteral("smb://h/s"),
                                          QStringLiteral("/run/m"), 0x2);
    QDataStream in(streamed(p));
    QVariant id, flags;
    QString name, url, localPath;
    in >> id >> name >> url >> localPath >> flags;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QCOMPARE(id.userType(), int(QMetaType::Int));
    QCOMPARE(id.toInt(), 1001);
    QCOMPARE(url, QStringLiteral("smb://h/s"));
    QCOMPARE(localPath, QStringLiteral("/run/m"));
    // Network places store their flags under a type name of their own, although the layout and the
    // size match those of the favourites. The reader tells the two apart by this name.
    QCOMPARE(QByteArray(flags.typeName()), QByteArray("Marlin::NetworkPlaceV2::Flags"));
    QCOMPARE(QMetaType::sizeOf(flags.userType()), 4);

    const NetworkPlaceListV2 list{p, networkPlace(3, QStringLiteral("sys"), QString(), QString(), 0)};
    // The second record has empty strings, an id in the system range and no flags, so the list
    // also covers the values at the low end.
    QVERIFY(sameFields(unstreamed<NetworkPlaceListV2>(streamed(list)), list));
}

void TestPlaceRecords::oldRecordStreamForms()
{
    // No header, no version: just the strings in order.
    const FavouritePlace fav(QStringLiteral("Docs"), QStringLiteral("/d"));
    QByteArray expected;
    {
        // The block ends the stream before its bytes are compared, and the expected bytes are made
        // from the string operators alone, without using the record's own.
        QDataStream out(&expected, QIODevice::WriteOnly);
        out << QStringLiteral("Docs") << QStringLiteral("/d");
    }
    QCOMPARE(streamed(fav), expected);
    QVERIFY(sameFields(unstreamed<FavouritePlace>(expected), fav));

    const NetworkPlace net(QStringLiteral("srv"), QStringLiteral("smb://h"), QStringLiteral("/m"));
    expected.clear();
    {
        QDataStream out(&expected, QIODevice::WriteOnly);
        out << QStringLiteral("srv") << QStringLiteral("smb://h") << QStringLiteral("/m");
    }
    QCOMPARE(streamed(net), expected);

    const NetworkPlaceList nets{net, NetworkPlace(QStringLiteral("b"), QString(), QString())};
    QVERIFY(sameFields(unstreamed<NetworkPlaceList>(streamed(nets)), nets));
    const FavouritePlaceList favs{fav};
    QVERIFY(sameFields(unstreamed<FavouritePlaceList>(streamed(favs)), favs));

    // The version and byte order of the stream apply.
    QByteArray old;
    {
        // The record's operators must write through the stream they are given and not set a
        // version or byte order themselves. With little-endian order the 4-byte length of "/d",
        // two UTF-16 units, is written as 04 00 00 00 instead of 00 00 00 04.
        QDataStream out(&old, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_8);
        out.setByteOrder(QDataStream::LittleEndian);
        out << fav;
    }
    QDataStream in(old);
    in.setVersion(QDataStream::Qt_4_8);
    in.setByteOrder(QDataStream::LittleEndian);
    FavouritePlace back;
    in >> back;
    QVERIFY(sameFields(back, fav));
}

void TestPlaceRecords::streamRoundTripThroughVariant()
{
    // Settings store the lists as variants: the registered stream operators
    // must carry them.
    const FavoritePlaceList favorites{
        favorite(1000, QStringLiteral("a"), QStringLiteral("/a"), 0x2),
        favorite(1001, QStringLiteral("b"), QStringLiteral("/b"), 0)};
    const NetworkPlaceListV2 places{
        networkPlace(1000, QStringLiteral("n"), QStringLiteral("sftp://h/"), QString(), 0x2)};

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // Two variants are written one after the other, so reading the second correctly also shows
        // that the first list consumed exactly its own bytes.
        out << QVariant::fromValue(favorites) << QVariant::fromValue(places);
        QCOMPARE(out.status(), QDataStream::Ok);
    }
    QDataStream in(bytes);
    QVariant a, b;
    in >> a >> b;
    QCOMPARE(in.status(), QDataStream::Ok);
    // The list is stored under its registered name, so this name belongs to the saved settings as
    // much as the fields do.
    QCOMPARE(QByteArray(a.typeName()), QByteArray("Marlin::FavoritePlaceList"));
    QVERIFY(sameFields(a.value<FavoritePlaceList>(), favorites));
    QVERIFY(sameFields(b.value<NetworkPlaceListV2>(), places));
}

void TestPlaceRecords::flagsVariant_data()
{
    // The rows fix the reader's rule: flags count only if the variant holds the record's own flags
    // type. Everything else gives 0 without an error, even the plain number 2, which equals the
    // Hidden bit.
    QTest::addColumn<QVariant>("flags");
    QTest::addColumn<quint32>("expected");

    QTest::newRow("flags type")
        << QVariant::fromValue(FavoritePlace::Flags(FavoritePlace::Hidden)) << 0x2u;
    QTest::newRow("null") << QVariant() << 0u;
    QTest::newRow("int") << QVariant(2) << 0u;
    QTest::newRow("uint") << QVariant(2u) << 0u;
    QTest::newRow("string") << QVariant(QStringLiteral("2")) << 0u;
    QTest::newRow("other flags type")
        << QVariant::fromValue(NetworkPlaceV2::Flags(NetworkPlaceV2::Hidden)) << 0u;
}

void TestPlaceRecords::flagsVariant()
{
    QFETCH(QVariant, flags);
    QFETCH(quint32, expected);

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // Written by hand in the order of the stored form, because the record's own operator would
        // only ever store its own flags type.
        out << QVariant(1005) << QStringLiteral("n") << QStringLiteral("/p") << flags;
    }
    QDataStream::Status status;
    const FavoritePlace p = unstreamed<FavoritePlace>(bytes, &status);
    // An unexpected flags type is not a stream error: the rest of the record is still used, and
    // only the flags fall back to 0.
    QCOMPARE(status, QDataStream::Ok);
    QCOMPARE(p.id(), 1005);
    QCOMPARE(quint32(p.m_flags), expected);

    // The same rule for network places, whose own flags type is the mirror.
    QVariant mirrored = flags;
    // Exchanges the two flags types so that one expected column serves both records. In the row
    // "flags type" the network place gets its own type and expects 0x2; in "other flags type" it
    // gets the favourite's type and expects 0. The remaining rows are used as they are.
    if (flags.userType() == qMetaTypeId<FavoritePlace::Flags>())
        mirrored = QVariant::fromValue(NetworkPlaceV2::Flags(NetworkPlaceV2::Hidden));
    else if (flags.userType() == qMetaTypeId<NetworkPlaceV2::Flags>())
        mirrored = QVariant::fromValue(FavoritePlace::Flags(FavoritePlace::Hidden));
    bytes.clear();
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << QVariant(1005) << QStringLiteral("n") << QStringLiteral("u") << QStringLiteral("/l")
            << mirrored;
    }
    const NetworkPlaceV2 n = unstreamed<NetworkPlaceV2>(bytes, &status);
    QCOMPARE(status, QDataStream::Ok);
    QCOMPARE(quint32(n.m_flags), expected);
}

// Hides the record type behind one function type, so a single test table can hold readers for
// different lists. The value that was read is dropped and only the status is returned.
template<typename T>
static Reader readerOf()
{
    return [](const QByteArray& bytes) {
        QDataStream::Status status;
        unstreamed<T>(bytes, &status);
        return status;
    };
}

void TestPlaceRecords::truncatedStream_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Reader>("read");

    const FavoritePlaceList favorites{
        favorite(1000, QStringLiteral("a"), QStringLiteral("/a"), 0x2),
        favorite(1001, QStringLiteral("b"), QStringLiteral("/b"), 0)};
    const NetworkPlaceListV2 places{
        networkPlace(1000, QStringLiteral("n"), QStringLiteral("smb://h"), QStringLiteral("/m"), 0)};
    const FavouritePlaceList oldFavorites{FavouritePlace(QStringLiteral("a"), QStringLiteral("/a"))};
    const NetworkPlaceList oldPlaces{
        NetworkPlace(QStringLiteral("a"), QStringLiteral("smb://h"), QStringLiteral("/m"))};

    QTest::newRow("FavoritePlaceList") << streamed(favorites) << readerOf<FavoritePlaceList>();
    QTest::newRow("NetworkPlaceListV2") << streamed(places) << readerOf<NetworkPlaceListV2>();
    QTest::newRow("FavouritePlaceList") << streamed(oldFavorites) << readerOf<FavouritePlaceList>();
    QTest::newRow("NetworkPlaceList") << streamed(oldPlaces) << readerOf<NetworkPlaceList>();
}

void TestPlaceRecords::truncatedStream()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Reader, read);

    // The whole input has to be readable first; otherwise the failures of the shorter prefixes
    // would prove nothing.
    QCOMPARE(read(bytes), QDataStream::Ok);
    // Every shorter prefix leaves the stream in its error state. Cut type
    // names make Qt warn once per prefix; those warnings are expected.
    static QtMessageHandler previous = nullptr;
    // A message handler is a plain function pointer, so the lambda cannot capture anything. That
    // is why the earlier handler is kept in a static variable.
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context,
                                         const QString& text) {
        // Only the messages of QVariant::load are held back; others still reach the earlier
        // handler, so unrelated warnings stay visible.
        if (!text.startsWith(QLatin1String("QVariant::load")))
            previous(type, context, text);
    });
    // Starts at 0, so empty input has to fail as well, and stops one byte short of the full
    // length, which was read successfully above.
    for (int length = 0; length < bytes.size(); ++length)
        QVERIFY2(read(bytes.left(length)) != QDataStream::Ok, qPrintable(QString::number(length)));
    qInstallMessageHandler(previous);
}

void TestPlaceRecords::storedVariantTypes_data()
{
    QTest::addColumn<QByteArray>("variant");
    QTest::addColumn<int>("version");
    // Holds a QDataStream::Status as a number, or -1 where any failure will do. The id column is
    // -1 where no record is expected and is then not looked at.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("id"); // read from the id's place

    const int current = QDataStream::Qt_DefaultCompiledVersion;
    const int ok = QDataStream::Ok;
    const int corrupt = QDataStream::ReadCorruptData;
    // Bytes that would do as the start of most values.
    const QByteArray some = QByteArray(64, '\0');

    // Loading a GUI type without a GUI application aborts the program.
    QTest::newRow("QBitmap") << variantBytes(QMetaType::QBitmap, some) << current << corrupt << -1;
    QTest::newRow("QPixmap") << variantBytes(QMetaType::QPixmap, some) << current << corrupt << -1;
    QTest::newRow("QImage") << variantBytes(QMetaType::QImage, some) << current << corrupt << -1;
    QTest::newRow("QCursor") << variantBytes(QMetaType::QCursor, some) << current << corrupt << -1;
    QTest::newRow("QColor") << variantBytes(QMetaType::QColor, some) << current << corrupt << -1;
    QTest::newRow("QSizePolicy") << variantBytes(QMetaType::QSizePolicy, some) << current << corrupt << -1;
    // Here the header says user type and the name says QBitmap. A check of the type number alone
    // would let this through, so the name has to be resolved before the decision.
    QTest::newRow("QBitmap by name")
        << variantBytes(QMetaType::User, some, "QBitmap") << current << corrupt << -1;
    // Qt 4 streams number the GUI types differently, so the type number has to be understood
    // according to the stream's version. In this row 73 stands for QBitmap.
    QTest::newRow("QBitmap, Qt 4 stream") << variantBytes(73, some, nullptr, QDataStream::Qt_4_8)
                                           << int(QDataStream::Qt_4_8) << corrupt << -1;
    // The outer type is one that may be loaded and the refused type sits inside it, so the check
    // has to go down into the items and not stop at the first header.
    QTest::newRow("QBitmap in a list")
        << variantBytes(QMetaType::QVariantList, count(1) + variantBytes(QMetaType::QBitmap, some))
        << current << corrupt << -1;
    // In a map the key's text comes before each value, so the check has to step over a string to
    // reach the inner header.
    QTest::newRow("QBitmap in a map")
        << variantBytes(QMetaType::QVariantMap,
                        count(1) + streamed(QStringLiteral("k")) + variantBytes(QMetaType::QBitmap, some))
        << current << corrupt << -1;
    QTest::newRow("QBitmap in a variant")
        << variantBytes(QMetaType::QVariant, variantBytes(QMetaType::QBitmap, some)) << current
        << corrupt << -1;
    // The type is registered and its bytes are complete, so it could be loaded, but a record is
    // not accepted as an id or as flags.
    QTest::newRow("another record")
        << variantBytes(QMetaType::User, streamed(FavoritePlace(1, "n", "/p")), "Marlin::FavoritePlace")
        << current << corrupt << -1;
    QTest::newRow("unknown user type")
        << variantBytes(QMetaType::User, some, "NoSuchType") << current << corrupt << -1;
    // Each repeated block is 9 bytes: type, null flag and a count of 1. That makes 900000 bytes of
    // lists within lists around a single int. The reader has to report corrupt data at some depth;
    // following all levels by recursion could use up the stack.
    const QByteArray deep =
        variantBytes(QMetaType::QVariantList, count(1)).repeated(100000) + streamed(QVariant(1005));
    QTest::newRow("lists nested 100000 deep") << deep << current << corrupt << -1;

    // Qt's own types keep their meaning: the id is the value as a number.
    QTest::newRow("int") << streamed(QVariant(1005)) << current << ok << 1005;
    // Text, floating point and bytes are turned into a number by the usual QVariant conversion, so
    // "1005" and 1005.0 both give 1005.
    QTest::newRow("text") << streamed(QVariant(QStringLiteral("1005"))) << current << ok << 1005;
    QTest::newRow("double") << streamed(QVariant(1005.0)) << current << ok << 1005;
    QTest::newRow("bytes") << streamed(QVariant(QByteArray("7"))) << current << ok << 7;
    QTest::newRow("invalid") << streamed(QVariant()) << current << ok << 0;
    // Lists, maps and dates have no conversion to a number. They are still read in full and give
    // the id 0, not an error.
    QTest::newRow("list") << streamed(QVariant(QVariantList{1, QStringLiteral("x")})) << current << ok << 0;
    QTest::newRow("map") << streamed(QVariant(QVariantMap{{QStringLiteral("k"), 1}})) << current << ok << 0;
    QTest::newRow("text list") << streamed(QVariant(QStringList{QStringLiteral("a")})) << current << ok << 0;
    // The inner 5 is not unwrapped: a variant that holds a variant has no number of its own, so
    // the id is 0.
    QTest::newRow("variant in a variant")
        << variantBytes(QMetaType::QVariant, streamed(QVariant(5))) << current << ok << 0;
    QTest::newRow("date") << streamed(QVariant(QDate(2020, 1, 2))) << current << ok << 0;
    // Qt's own readers of these trust the sizes the stream gives.
    QTest::newRow("easing curve")
        << streamed(QVariant::fromValue(QEasingCurve(QEasingCurve::InOutQuad))) << current << corrupt << -1;
    QTest::newRow("bit array") << streamed(QVariant(QBitArray(8, true))) << current << corrupt << -1;
    // Written by Qt itself in the Qt 4.8 form, as a good counterpart to the refused row of the
    // same version.
    QByteArray oldInt;
    {
        QDataStream out(&oldInt, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_8);
        out << QVariant(1005);
    }
    QTest::newRow("int, Qt 4 stream") << oldInt << int(QDataStream::Qt_4_8) << ok << 1005;

    // A count that the stream only claims reserves nothing; what follows is
    // read as items until the stream fails (-1: any failure).
    QTest::newRow("text list claiming 2^31 items")
        << variantBytes(QMetaType::QStringList, count(0x7fffffff)) << current << -1 << -1;
    QTest::newRow("list claiming 2^31 items")
        << variantBytes(QMetaType::QVariantList, count(0x7fffffff)) << current << -1 << -1;
}

// The stored type of each variant is looked at before anything is loaded.
void TestPlaceRecords::storedVariantTypes()
{
    QFETCH(QByteArray, variant);
    QFETCH(int, version);
    QFETCH(int, status);
    QFETCH(int, id);

    // Builds one record's bytes with the variant under test in the place of the id or of the
    // flags, and a good value in the other place. The order is id, name, path or url, the local
    // path for network places only, then flags.
    const auto bytes = [&](bool idPlace, bool network) {
        QByteArray result;
        QDataStream out(&result, QIODevice::WriteOnly);
        out.setVersion(version);
        // The variant is already in stream form, so it is copied as it is; operator<< would wrap
        // it in a length.
        if (idPlace)
            out.writeRawData(variant.constData(), variant.size());
        else
            out << QVariant(1005);
        out << QStringLiteral("n") << QStringLiteral("/p");
        if (network)
            out << QStringLiteral("/l");
        if (idPlace) {
            if (network)
                out << QVariant::fromValue(NetworkPlaceV2::Flags(NetworkPlaceV2::Hidden));
            else
                out << QVariant::fromValue(FavoritePlace::Flags(FavoritePlace::Hidden));
        } else {
            out.writeRawData(variant.constData(), variant.size());
        }
        return result;
    };
    // The record belongs to the caller and is filled in place, so the test can look at what a
    // failed read leaves behind. The status is returned as an int to match the column that also
    // uses -1.
    const auto read = [&](const QByteArray& data, auto& record) {
        QDataStream in(data);
        in.setVersion(version);
        in >> record;
        return int(in.status());
    };
    // Qt GUI is loaded, without a GUI application: its types would load.
    QVERIFY(QGuiApplication::staticMetaObject.className());
    // Without this the GUI rows would prove little: with a GUI application present, loading those
    // types would not abort.
    QVERIFY(!qobject_cast<QGuiApplication*>(QCoreApplication::instance()));
    // The flags types can be written once a record has been.
    streamed(FavoritePlace());
    streamed(NetworkPlaceV2());

    // Both places are tried for each row, since the id and the flags are separate variants and a
    // check at one would not protect the other.
    for (const bool idPlace : {true, false}) {
        FavoritePlace favorite;
        const int favoriteStatus = read(bytes(idPlace, false), favorite);
        NetworkPlaceV2 network;
        const int networkStatus = read(bytes(idPlace, true), network);
        // In the rows with a claimed count the bytes after it are taken for items, so the kind of
        // failure depends on what they happen to contain and only the failure itself is checked.
        if (status < 0) {
            QVERIFY(favoriteStatus != QDataStream::Ok);
            QVERIFY(networkStatus != QDataStream::Ok);
        } else {
            QCOMPARE(favoriteStatus, status);
            QCOMPARE(networkStatus, status);
        }
        if (status != QDataStream::Ok) {
            // Nothing of a record read in part is kept.
            QVERIFY(sameFields(favorite, FavoritePlace()));
            QVERIFY(sameFields(network, NetworkPlaceV2()));
            continue;
        }
        // The fields behind the variant are right only if the reader consumed exactly the
        // variant's bytes, including those whose value it does not use.
        QCOMPARE(favorite.m_path, QStringLiteral("/p"));
        QCOMPARE(network.localPath(), QStringLiteral("/l"));
        if (idPlace) {
            QCOMPARE(favorite.id(), id);
            QCOMPARE(network.id(), id);
            QVERIFY(favorite.isHidden());
            QVERIFY(network.isHidden());
        } else {
            // With the variant in the flags' place the id is the good 1005, and the flags stay 0
            // because no row holds a flags type. The row "int", for example, puts 1005 there and
            // must not turn it into flag bits.
            QCOMPARE(favorite.id(), 1005);
            QCOMPARE(quint32(favorite.m_flags), 0u);
            QCOMPARE(quint32(network.m_flags), 0u);
        }
    }
}

void TestPlaceRecords::listCountClaims_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<Reader>("read");

    // The row names do double duty: listCountClaims() puts "Marlin::" in front of the current one
    // to get the registered list type, so they must match the type names exactly.
    QTest::newRow("FavoritePlaceList") << streamed(favorite(1000, "a", "/a", 0x2)) << readerOf<FavoritePlaceList>();
    QTest::newRow("NetworkPlaceListV2")
        << streamed(networkPlace(1000, "n", "smb://h", "/m", 0)) << readerOf<NetworkPlaceListV2>();
    QTest::newRow("FavouritePlaceList")
        << streamed(FavouritePlace(QStringLiteral("a"), QStringLiteral("/a"))) << readerOf<FavouritePlaceList>();
    QTest::newRow("NetworkPlaceList")
        << streamed(NetworkPlace(QStringLiteral("a"), QStringLiteral("smb://h"), QStringLiteral("/m")))
        << readerOf<NetworkPlaceList>();
}

// A list's count is only a claim of the stream: nothing is reserved for it,
// the list ends with the stream.
void TestPlaceRecords::listCountClaims()
{
    QFETCH(QByteArray, element);
    QFETCH(Reader, read);

    const QByteArray typeName = "Marlin::" + QByteArray(QTest::currentDataTag());
    const auto readVariant = [&](const QByteArray& list) {
        // Puts the same list bytes behind a user type header, so that they are read by the
        // operator registered for the list type instead of being called directly.
        QDataStream in(variantBytes(QMetaType::User, list, typeName.constData()));
        QVariant value;
        in >> value;
        return in.status();
    };
    // The first claim is the largest signed int; the other two become negative if stored in one. A
    // reader that put the count into an int would treat them as empty lists and report success.
    for (const quint32 claim : {0x7fffffffu, 0x80000000u, 0xffffffffu}) {
        // One element is read, the next one meets the end of the data, and so the status is
        // ReadPastEnd. Reserving space for the claimed count first would fail for lack of memory
        // before that.
        QCOMPARE(read(count(claim) + element), QDataStream::ReadPastEnd);
        QCOMPARE(read(count(claim) + element + element), QDataStream::ReadPastEnd);
        // The same reader serves variants of the list types.
        QCOMPARE(readVariant(count(claim) + element), QDataStream::ReadPastEnd);
    }
    // The counterpart with a true count: two claimed and two present, so the same elements are
    // read without an error.
    QCOMPARE(read(count(2) + element + element), QDataStream::Ok);
    QCOMPARE(readVariant(count(2) + element + element), QDataStream::Ok);
}

// Creates a QCoreApplication only. storedVariantTypes() checks that there is no GUI application,
// so using QTEST_MAIN here would make that test fail in a build with Qt GUI.
QTEST_GUILESS_MAIN(TestPlaceRecords)
#include "tst_placerecords.moc"
