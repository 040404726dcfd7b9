// Child listing compared with a plain model of it: readdir for the names and
// their order, lstat and stat for the types (a link leads to a folder when
// opening it does), under every combination of the child filters, for a
// folder and for a place that stands for it.

#include "entryfactory_p.h"
#include "storedlocalpath.h"
#include "vfs.h"
#include "vfsplacebase.h"
#include "vfssettings.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace Marlin;

namespace {

const QStringList archiveExtensions{".zip", ".tar.gz", ".tgz"};

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

bool makeFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

bool makeLink(const QByteArray& target, const QByteArray& path)
{
    return ::symlink(target.constData(), path.constData()) == 0;
}

bool makeSocket(const QByteArray& path)
{
    sockaddr_un address{};
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

using Marlin::Test::storedLocalPath;

// Whether opening the path reaches a folder. When the mount table changes
// during a lookup the kernel walks it again still counting the links it
// followed, so a long chain may fail with ELOOP once; a loop fails always.
// As many attempts as the listing makes.
bool opensAsFolder(const QByteArray& path)
{
    struct stat st;
    for (int attempt = 0; attempt < 64; ++attempt) {
        if (::stat(path.constData(), &st) == 0)
            return S_ISDIR(st.st_mode);
        if (errno != ELOOP)
            return false;
    }
    return false;
}

QString describe(const QString& path, const QString& localPath, int type)
{
    return path + QStringLiteral(" | ") + localPath + QStringLiteral(" | ") + QString::number(type);
}

QStringList describe(const EntryList& entries)
{
    QStringList result;
    for (const Entry& entry : entries)
        result.append(describe(entry.path(), storedLocalPath(entry), entry.type()));
    return result;
}

bool isArchiveName(const QString& name)
{
    for (const QString& extension : archiveExtensions) {
        if (name.toLower().endsWith(extension))
            return true;
    }
    return false;
}

// What the listing should give for the folder's objects, in readdir order,
// named below childPrefix.
QStringList model(const QString& folder, const QString& childPrefix, VFS::EntryChildFilters filters)
{
    const bool noSymLinks = filters & VFS::NoSymLinks;
    const bool containersOnly = filters & VFS::ContainersOnly;
    const bool archivesAsFiles = filters & VFS::ArchivesAsFiles;
    QStringList result;
    DIR* dir = ::opendir(native(folder).constData());
    if (!dir)
        return result;
    while (const dirent* record = ::readdir(dir)) {
        const QByteArray bytes(record->d_name);
        if (bytes == "." || bytes == "..")
            continue;
        const QString name = QFile::decodeName(bytes);
        const QString local =
            (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + name;
        struct stat st;
        if (::lstat(native(local).constData(), &st) != 0)
            continue;
        const bool isLink = S_ISLNK(st.st_mode);
        const bool isDir = isLink ? opensAsFolder(native(local)) : S_ISDIR(st.st_mode);
        const bool archive = !archivesAsFiles && isArchiveName(name);
        if (containersOnly && !isDir && !isLink && !archive)
            continue;
        if (noSymLinks && isLink)
            continue;
        int type;
        if (isDir)
            type = isLink ? Entry::DirLinkType : Entry::DirType;
        else if (archive)
            type = isLink ? Entry::ArchiveMountPointLinkType : Entry::ArchiveMountPointType;
        else
            type = isLink ? Entry::FileLinkType : Entry::FileType;
        if (containersOnly && (type == Entry::FileType || type == Entry::FileLinkType))
            continue;
        const bool archiveType =
            type == Entry::ArchiveMountPointType || type == Entry::ArchiveMountPointLinkType;
        result.append(describe(childPrefix + name, archiveType ? QString() : local, type));
    }
    ::closedir(dir);
    return result;
}

} // namespace

class TestVfsChildsModel : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_folder;

private Q_SLOTS:
    void initTestCase()
    {
        QTest::ignoreMessage(QtCriticalMsg,
                             "can't connect to DBus service kavolinux.marlin.vfs, perhaps usage "
                             "'dbus-launch <program>' can solve this problem");
        QVERIFY(VFS::ptr());
        QList<VFSSettings::ArchiveExtensionInfo> extensions;
        for (const QString& extension : archiveExtensions)
            extensions.append({extension, false});
        VFS::settings()->setArchiveExtensions(extensions);
        QVERIFY(VFS::settings()->isArchivesEnabled());

        QVERIFY(m_dir.isValid());
        const QString root = QDir(m_dir.path()).canonicalPath();
        m_folder = root + QStringLiteral("/fx");
        const QByteArray fx = native(m_folder) + '/';
        QVERIFY(QDir().mkpath(m_folder + QStringLiteral("/d")));
        QVERIFY(QDir().mkpath(m_folder + QStringLiteral("/folder.zip")));
        QVERIFY(QDir().mkpath(m_folder + QStringLiteral("/.hidden")));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/other/deep")));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/other/target")));

        // Names that are not UTF-8, hold blanks, newlines, "%" or a leading
        // "-", and one of NAME_MAX bytes.
        const QByteArray files[] = {"plain.txt", "a.zip", "B.TAR.GZ", "c.tgz.txt", "bad-\xff\xfe.zip",
                                    "bad-\xc3", "x\nnew line", " blank ", "-dash", "%25%",
                                    QByteArray(251, 'n') + ".Zip", "target"};
        for (const QByteArray& name : files)
            QVERIFY2(makeFile(fx + name), name.constData());

        // Chains, cycles, dangling links, links through "..", links to archives.
        const QPair<QByteArray, QByteArray> links[] = {
            {"chain2", "chain1"}, {"chain3", "chain2"}, {"d", "chain3"},
            {"filechain2", "filechain1"}, {"plain.txt", "filechain2"},
            {"loop2", "loop1"}, {"loop1", "loop2"}, {"self", "self"},
            {"missing", "dangling"}, {"missing.zip", "dangling.zip"},
            {"../fx/d", "up"}, {"d/../plain.txt", "down-up"},
            {"a.zip", "arclink"}, {"plain.txt", "arclink.tgz"}, {"folder.zip", "folderlink.zip"},
            // Below a linked folder ".." is the parent of the link's target,
            // not of the link: other/target is a folder, fx/target a file.
            {"../other/deep", "linkdir"}, {"linkdir/../target", "through-linked"},
            {"/", "root"}, {"fifo", "fifolink"},
        };
        for (const auto& link : links)
            QVERIFY2(makeLink(link.first, fx + link.second), link.second.constData());
        // A chain of 45 links: the kernel follows 40 at most, so the head is
        // no folder while a link close to the end still is.
        for (int i = 0; i < 45; ++i) {
            const QByteArray next = i == 44 ? QByteArray("d") : "long" + QByteArray::number(i + 1);
            QVERIFY(makeLink(next, fx + "long" + QByteArray::number(i)));
        }
        QVERIFY(::mkfifo(QByteArray(fx + "fifo").constData(), 0644) == 0);
        QVERIFY(makeSocket(fx + "sock"));
    }

    void sameAsModel_data()
    {
        QTest::addColumn<int>("filters");
        for (int filters = 0; filters < 32; ++filters)
            QTest::newRow(QByteArray::number(filters, 16).constData()) << filters;
    }

    void sameAsModel()
    {
        QFETCH(int, filters);
        const VFS::EntryChildFilters childFilters(filters);

        const Entry folder = VFS::ptr()->entry(m_folder);
        QCOMPARE(folder.type(), int(Entry::DirType));
        const QStringList expected = model(m_folder, m_folder + QLatin1Char('/'), childFilters);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(describe(VFS::ptr()->childs(folder, childFilters, nullptr)), expected);

        // Under a place: its own children first, then the folder's objects
        // named below the place.
        VFSPlaceBase* places = VFS::ptr()->placeBase();
        const Entry place =
            places->createPlace(QStringLiteral("Fx"), Entry::FavoritePlaceType, m_folder);
        const Entry sub =
            places->createPlace(QStringLiteral("Fx/Sub"), Entry::GenericPlaceType, QString());
        QVERIFY(places->addEntryToPlace(sub, place));
        const QStringList placeExpected =
            QStringList(describe(sub.path(), QString(), sub.type()))
            + model(m_folder, QStringLiteral("Fx/"), childFilters);
        const QStringList placeSeen = describe(VFS::ptr()->childs(place, childFilters, nullptr));
        places->destroyPlace(sub);
        places->destroyPlace(place);
        QCOMPARE(placeSeen, placeExpected);
    }

    void fileSystemPlace()
    {
        // Every process of the machine may add or remove objects in "/"
        // while it is listed: the listing must equal the model taken before
        // and after it, and all three are taken again while those differ.
        const Entry root = VFS::ptr()->fileSystemEntry();
        for (int attempt = 0; attempt < 50; ++attempt) {
            const QStringList before = model(QStringLiteral("/"), QStringLiteral("/"), {});
            const QStringList seen = describe(VFS::ptr()->childs(root, {}, nullptr));
            if (model(QStringLiteral("/"), QStringLiteral("/"), {}) != before)
                continue;
            QCOMPARE(seen, before);
            return;
        }
        QFAIL("\"/\" changed during every listing");
    }

    void throughParentOfLinkedFolder()
    {
        // Typed by what opening the link reaches, not by the link's text.
        const EntryList children = VFS::ptr()->childs(VFS::ptr()->entry(m_folder), {}, nullptr);
        const auto typeOf = [&](const char* name) {
            const QString path = m_folder + QLatin1Char('/') + QLatin1String(name);
            for (const Entry& child : children) {
                if (child.path() == path)
                    return child.type();
            }
            return -1;
        };
        QCOMPARE(typeOf("through-linked"), int(Entry::DirLinkType));
        QCOMPARE(typeOf("long0"), int(Entry::FileLinkType));
        QCOMPARE(typeOf("long40"), int(Entry::DirLinkType));
        QCOMPARE(typeOf("self"), int(Entry::FileLinkType));
        QCOMPARE(typeOf("fifolink"), int(Entry::FileLinkType));
        QCOMPARE(typeOf("folder.zip"), int(Entry::DirType));
        QCOMPARE(typeOf("arclink.tgz"), int(Entry::ArchiveMountPointLinkType));
    }

    void longChainWhileMountsChange()
    {
        // Any mount or unmount on the machine may interrupt the lookup of a
        // link; the type of each link of the long chain must not change.
        const QByteArray mountPoint = native(m_dir.path() + QStringLiteral("/churn"));
        QVERIFY(::mkdir(mountPoint.constData(), 0755) == 0);
        if (::mount("none", mountPoint.constData(), "tmpfs", 0, nullptr) != 0)
            QSKIP("tmpfs cannot be mounted here");
        QVERIFY(::umount2(mountPoint.constData(), 0) == 0);

        std::atomic<bool> stop{false};
        std::atomic<int> changes{0};
        std::thread churn([&] {
            while (!stop.load()) {
                if (::mount("none", mountPoint.constData(), "tmpfs", 0, nullptr) == 0
                    && ::umount2(mountPoint.constData(), 0) == 0)
                    ++changes;
            }
        });

        const Entry folder = VFS::ptr()->entry(m_folder);
        QStringList wrong;
        // A listing shows a link that leads nowhere as a link to a file, an
        // entry of its own as a broken link.
        const auto check = [&](const Entry& link, const char* how, int tooLong) {
            const QString name = link.path().mid(m_folder.size() + 1);
            if (!name.startsWith(QLatin1String("long")))
                return;
            // The kernel follows 40 links at most.
            const int chain = 45 - name.mid(4).toInt();
            const int expected = chain <= 40 ? int(Entry::DirLinkType) : tooLong;
            if (link.type() != expected)
                wrong.append(QLatin1String(how) + name + QLatin1Char(' ') + QString::number(link.type()));
        };
        int rounds = 0;
        // Enough rounds for many mount changes to fall inside them.
        while (wrong.isEmpty() && (rounds < 20 || changes.load() < 500) && rounds < 2000) {
            ++rounds;
            const EntryList children = VFS::ptr()->childs(folder, {}, nullptr);
            for (const Entry& child : children)
                check(child, "listed ", Entry::FileLinkType);
            for (int i = 0; i < 45; ++i) {
                const QString path = m_folder + QStringLiteral("/long") + QString::number(i);
                check(VFS::ptr()->entry(path), "entry ", Entry::BrokenSymlinkType);
            }
        }
        stop = true;
        churn.join();
        QVERIFY2(changes.load() > 0, "the mount table never changed");
        QVERIFY2(wrong.isEmpty(),
                 qPrintable(QStringLiteral("round %1 after %2 mount changes: ")
                                .arg(rounds)
                                .arg(changes.load())
                            + wrong.join(QStringLiteral(", "))));
    }
};

QTEST_GUILESS_MAIN(TestVfsChildsModel)
#include "tst_vfschildsmodel.moc"
