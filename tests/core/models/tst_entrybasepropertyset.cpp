// The built-in property set over real files, links, desktop and
// ".directory" files, the trash on the test's XDG folders and storage
// devices served by a fake VFS service; icons come from the test theme.
// Refinement runs on a pool thread, as the property enumerator runs it.

#include "models/entrybasepropertyset.h"
#include "entryfactory_p.h"
#include "runtime/entryviewparameters.h"
#include "fakevfsservice.h"
#include "standardpaths.h"
#include "storageplace.h"
#include "testicontheme.h"
#include "runtime/trash.h"
#include "vfs.h"
#include "vfsplacebase.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using MarlinTest::FakeVfsService;
using MarlinTest::iconColour;
using MarlinTest::middleColour;

namespace {

// The expected type text is taken from the MIME database itself, so the tables hold whatever the
// installed database or the language calls a type.
QString comment(const QString& mimeType)
{
    return QMimeDatabase().mimeTypeForName(mimeType).comment();
}

// Makes the missing parent folders first, so that a fixture can name a path such as
// deep/Docs/.directory at once. A short write counts as failure, just as a file that cannot be
// opened.
bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

// A PNG of one colour followed by size - (its length) zero bytes; size 0
// leaves the picture alone.
bool writePicture(const QString& path, const QColor& colour, qint64 size = 0)
{
    // Twice as wide as high, so that a thumbnail shows whether the proportions were kept: 600 x
    // 300 fitted into 128 pixels gives 128 x 64.
    QImage image(600, 300, QImage::Format_RGB32);
    image.fill(colour);
    // The format is named because some pictures are saved under a name without a suffix, from
    // which QImage could not tell it.
    if (!image.save(path, "PNG"))
        return false;
    if (size == 0)
        return true;
    // Grown only after the picture is complete. A PNG ends with its own end chunk, so the zero
    // bytes behind it change the file's size but not the picture. A size below the picture's
    // length would cut it off instead.
    QFile file(path);
    return file.resize(size);
}

// Display name, tool tip, type, type tool tip and icon name as the item
// models read them.
QStringList shown(EntryBasePropertySet& set, const Entry& entry)
{
    // The order of these five texts is that of the before and after lists in fixtureTable_data().
    // An icon made from pixels has no name and gives "" just as a missing icon does, so tests of
    // thumbnails look at colours as well.
    return {set.propertyData(entry, 0, Qt::DisplayRole).toString(),
            set.propertyData(entry, 0, Qt::ToolTipRole).toString(),
            set.propertyData(entry, 1, Qt::DisplayRole).toString(),
            set.propertyData(entry, 1, Qt::ToolTipRole).toString(),
            set.propertyData(entry, 0, Qt::DecorationRole).value<QIcon>().name()};
}

QIcon iconOf(EntryBasePropertySet& set, const Entry& entry)
{
    return set.propertyData(entry, 0, Qt::DecorationRole).value<QIcon>();
}

// Waits for the refinement, so the reference to the set stays valid for the whole run and the
// caller can read the result as soon as this returns.
void refineOnPool(EntryBasePropertySet& set, const Entry& entry)
{
    QtConcurrent::run([&set, entry]() { set.refineData(entry); }).waitForFinished();
}

// A set made and prepared by a pool thread standing in for this one.
std::unique_ptr<EntryBasePropertySet> preparedOnPool(const Entry& entry)
{
    const EntryBasePropertySet::StandIn standIn;
    std::unique_ptr<EntryBasePropertySet> set;
    QtConcurrent::run([&] {
        const EntryBasePropertySet::StandIn::Scope scope(standIn);
        set.reset(new EntryBasePropertySet);
        set->prepareData(entry);
    }).waitForFinished();
    return set;
}

// Once a test has taken too long, opens a FIFO for writing and closes it
// again, over and over: a reader stuck in opening it goes on and reads an
// empty file, so that a hang fails the test instead of stalling the suite.
class FifoWatchdog
{
public:
    // The thread starts here with its own copies of the path and the limit, so the caller's byte
    // array may go away.
    FifoWatchdog(const QByteArray& fifo, std::chrono::milliseconds limit)
        : m_thread([this, fifo, limit] { watch(fifo, limit); })
    {
    }
    ~FifoWatchdog()
    {
        {
            // Setting the flag under the mutex keeps the wake-up from falling between the thread's
            // look at m_done and its going to sleep. The lock ends with this block, because
            // watch() must take the mutex again to leave its wait; holding it during join() would
            // block both threads.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        // A std::thread destroyed while still joinable ends the program, and the thread uses the
        // members until it returns.
        m_thread.join();
    }
    bool fired() const { return m_fired; }

private:
    // Holds the mutex except while it waits. When the destructor comes within the limit, the first
    // wait returns true and the FIFO is never touched; otherwise the loop goes on until the
    // destructor sets m_done.
    void watch(const QByteArray& fifo, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, limit, [this] { return m_done; }))
            return;
        m_fired = true;
        while (!m_done) {
            // Succeeds only while someone has it open for reading.
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            // Closing the only writing end gives the reader its end of file. O_NONBLOCK in the
            // call above makes open() fail at once when nobody reads; without it this thread could
            // hang itself, and the destructor's join() with it.
            if (fd >= 0)
                ::close(fd);
            // The pause keeps the loop from spinning and releases the mutex, which the destructor
            // needs to set m_done. A reader that opens the FIFO again is freed about 20 ms later.
            m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_done; });
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    // Atomic because fired() reads it from the test's thread without taking the mutex.
    std::atomic<bool> m_fired{false};
    // Declared last: members are made in the order of declaration, so the mutex, the condition and
    // both flags exist before the thread that uses them starts.
    std::thread m_thread;
};

} // namespace

// The fixtures of initTestCase() are shared by the test functions, while init() sets the view
// parameters anew before each function and each data row. The trash is not reset there, so a case
// that depends on it calls setTrashFull() itself.
class TestEntryBasePropertySet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void fixtureTable_data();
    void fixtureTable();
    void mountedStorageEmblem();
    void placeIconNames_data();
    void placeIconNames();
    void storagePlaceIconNames_data();
    void storagePlaceIconNames();
    void headerData();
    void thumbnailSwitches_data();
    void thumbnailSwitches();
    void thumbnailGroups_data();
    void thumbnailGroups();
    void thumbnailLimitBeyond2GiB();
    void refineWhileGuiReads();
    void standInsAtOnce();
    void iconFiles_data();
    void iconFiles();
    void cleanupTestCase();

private:
    // Gives the entry that a data row names by its key, since the rows hold plain texts.
    Entry entryFor(const QString& key);
    // Returns whether the trash is in the wanted state afterwards.
    bool setTrashFull(bool full);
    Entry storagePlace(const QString& name);

    QTemporaryDir m_dir;
    std::unique_ptr<FakeVfsService> m_service;
    // Where the file that fills the trash lies now, or empty while setTrashFull() has put none
    // there.
    QString m_trashed;
};

void TestEntryBasePropertySet::initTestCase()
{
    QVERIFY(m_dir.isValid());
    MarlinTest::useTestIconTheme();

    // The service has its reply and is running before the first use of VFS::ptr() below, so the
    // devices are there to be asked for.
    m_service.reset(new FakeVfsService);
    StoragePlace stick;
    stick.m_name = QStringLiteral("Stick");
    stick.m_udi = QStringLiteral("/dev/sdx1");
    stick.m_type = StoragePlace::UsbDisk;
    stick.m_mounted = true;
    stick.m_mountPoint = QStringLiteral("/media/stick");
    // A copy of the stick, so it keeps the type UsbDisk and gets the same icon name. What the
    // tests compare is the mounted device against the unmounted one.
    StoragePlace card = stick;
    card.m_name = QStringLiteral("Card");
    card.m_udi = QStringLiteral("/dev/sdy1");
    card.m_mounted = false;
    card.m_mountPoint.clear();
    m_service->setReply(QStringLiteral("StoragePlacesManager"),
                        QStringLiteral("availableStoragePlaces"),
                        {QVariant::fromValue(StoragePlaceList{stick, card})});
    QVERIFY(m_service->start());
    // Has to be announced before the message is printed. QTest also fails the function when an
    // announced message never comes, so this line checks that it is printed.
    QTest::ignoreMessage(QtCriticalMsg, "service kavolinux.marlin.vfs is not installed");
    QVERIFY(!VFS::ptr()->homeEntry().isNull());

    const QString d = m_dir.path();
    QVERIFY(writeFile(d + "/a.txt", "hello\n"));
    QVERIFY(QFile::link(d + "/a.txt", d + "/link.txt"));
    QVERIFY(QFile::link(d + "/nothing", d + "/dangling"));
    // Six bytes and the seven characters of " binary" make 13. The length is given because the
    // zero byte in fourth place would otherwise end the content after three bytes. No known type
    // matches it, which leaves application/octet-stream.
    QVERIFY(writeFile(d + "/tool", QByteArray("\x01\x02\x03\x00\xfe\xff binary", 13)));
    // The owner's execute permission is what the row for tool relies on to get the icon
    // system-run.
    QVERIFY(QFile::setPermissions(d + "/tool", QFile::ReadOwner | QFile::WriteOwner
                                                   | QFile::ExeOwner));
    QVERIFY(writeFile(d + "/editor.desktop",
                      "[Desktop Entry]\nType=Application\nName=Editor\nComment=Edit text\n"
                      "Icon=accessories-text-editor\nExec=true\n"));
    QVERIFY(writeFile(d + "/strange.desktop",
                      "[Desktop Entry]\nType=Application\nName= Strange \nComment=Strange\n"
                      "Icon=zzznoicon\nExec=true\n"));
    QVERIFY(writeFile(d + "/noname.desktop", "[Desktop Entry]\nType=Application\nExec=true\n"));
    // Has no icon of its own. The URL leads to a folder, from which refinement gets the icon
    // "folder".
    QVERIFY(writeFile(d + "/docs.desktop",
                      "[Desktop Entry]\nType=Link\nName=Docs\nComment=Docs\nURL=" + d.toUtf8()
                          + "/deep\n"));
    // Its Name must not show up anywhere: the upper-case suffix keeps the file from being read as
    // a desktop entry, and the row expects a.DESKTOP.
    QVERIFY(writeFile(d + "/a.DESKTOP", "[Desktop Entry]\nType=Application\nName=Shouted\n"));
    // This folder lies in the home folder and its .directory file counts as soon as the set is
    // prepared. The one in deep/Docs lies outside and counts only after refinement, so the row
    // changes from Docs to Papers.
    QVERIFY(writeFile(QDir::homePath() + "/Music/.directory",
                      "[Desktop Entry]\nName=Tunes\nComment=My music\nIcon=folder-music\n"));
    QVERIFY(writeFile(d + "/deep/Docs/.directory",
                      "[Desktop Entry]\nName=Papers\nIcon=folder-documents\n"));
    QVERIFY(writeFile(d + "/plain/keep", ""));
    QVERIFY(writeFile(d + "/-odd 100%.txt", "odd\n"));
    // A name that is not UTF-8, as the file system stores it.
    const QByteArray latin1 = QFile::encodeName(d) + "/caf\xe9 \n.txt";
    // Created through the system call with the exact bytes, so that the fixture itself does not
    // depend on how Qt turns names into bytes.
    const int fd = ::open(latin1.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "caf\n", 4), ssize_t(4));
    ::close(fd);
    // Entries carry their paths as QString. If the byte \xe9 did not survive the way there and
    // back, the row for this name would look for a file that does not exist.
    QCOMPARE(QFile::encodeName(QFile::decodeName(latin1)), latin1);
    QVERIFY(writePicture(d + "/pic.png", QColor(20, 180, 40)));

    // Desktop entries whose icon is a path: a picture, a FIFO, a device.
    const QString icons = d + "/icons";
    QVERIFY(QDir().mkpath(icons));
    QVERIFY(writePicture(icons + "/picture", QColor(200, 30, 160)));
    // Nobody writes to this FIFO, so opening it for reading in the plain way would block for good.
    // That is what iconFiles() would notice.
    QCOMPARE(::mkfifo(QFile::encodeName(icons + "/fifo").constData(), 0600), 0);
    // One text serves both kinds of entry: Exec is there for an Application and URL for a Link.
    // The file name is the entry's Name too.
    const auto desktopFile = [&icons](const char* name, const char* type, const QString& icon) {
        return writeFile(icons + QLatin1Char('/') + QLatin1String(name),
                         "[Desktop Entry]\nType=" + QByteArray(type) + "\nName=" + name
                             + "\nIcon=" + QFile::encodeName(icon) + "\nExec=true\nURL=/\n");
    };
    QVERIFY(desktopFile("picture.desktop", "Application", icons + "/picture"));
    // Filled with the same colour as the picture file, so iconFiles() can compare both with one
    // value. It is 24 pixels wide, which tells scaling on demand from a fixed picture.
    QVERIFY(writeFile(icons + "/drawing.svg",
                      "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'>"
                      "<rect width='24' height='24' fill='rgb(200,30,160)'/></svg>\n"));
    QVERIFY(desktopFile("drawing.desktop", "Application", icons + "/drawing.svg"));
    QVERIFY(desktopFile("fifo.desktop", "Application", icons + "/fifo"));
    QVERIFY(desktopFile("device.desktop", "Application", QStringLiteral("/dev/zero")));
    QVERIFY(desktopFile("fifolink.desktop", "Link", icons + "/fifo"));
    QVERIFY(writeFile(icons + "/picturedir/.directory",
                      "[Desktop Entry]\nIcon=" + QFile::encodeName(icons) + "/picture\n"));
    QVERIFY(writeFile(icons + "/fifodir/.directory",
                      "[Desktop Entry]\nIcon=" + QFile::encodeName(icons) + "/fifo\n"));
}

// Several functions change these settings, and fixtureTable() does so for each row. Setting them
// all again here keeps the result independent of the order of the functions. A limit of 0 MB means
// no limit.
void TestEntryBasePropertySet::init()
{
    EntryViewParameters* p = EntryViewParameters::ptr();
    p->setUseMetaInfoForDirNames(true);
    p->setUseMetaInfoForDirIcons(true);
    p->setShowThumbnails(true);
    p->setShowThumbnailsInNetwork(false);
    p->setShownThumbnailGroups({QStringLiteral("image")});
    p->setMaxImageFileSizeToShowThumbnailMB(0);
}

bool TestEntryBasePropertySet::setTrashFull(bool full)
{
    // Emptying removes the file first and then its registration. When the trash is already as
    // wanted, neither branch runs and only the final check is made.
    if (!full && !m_trashed.isEmpty()) {
        if (!QFile::remove(m_trashed) || !Trash::ptr()->unregisterFile(m_trashed))
            return false;
        m_trashed.clear();
    } else if (full && m_trashed.isEmpty()) {
        const QString path = m_dir.filePath(QStringLiteral("old.txt"));
        // Registering comes before moving, because registerFile() fills m_trashed with the path to
        // which rename() then moves the file.
        if (!writeFile(path, "old\n") || !Trash::ptr()->registerFile(path, m_trashed)
            || !QFile::rename(path, m_trashed))
            return false;
    }
    // Asks the trash itself, so something else left in it is noticed when it should be empty.
    return Trash::ptr()->isEmpty() == !full;
}

// Finds a device by the last section of its entry's path, which is the name given to the fake
// service. A null entry comes back when there is none, and the type check in fixtureTable() then
// fails.
Entry TestEntryBasePropertySet::storagePlace(const QString& name)
{
    VFS* vfs = VFS::ptr();
    const EntryList devices = vfs->placeBase()->childEntries(vfs->storageDevicesEntry());
    for (const Entry& device : devices) {
        if (device.lastPathSection() == name)
            return device;
    }
    return Entry();
}

Entry TestEntryBasePropertySet::entryFor(const QString& key)
{
    VFS* vfs = VFS::ptr();
    const QString d = m_dir.path();
    if (key == QLatin1String("missing"))
        return EntryFactory::make(d + "/missing.txt", d + "/missing.txt", Entry::FileType);
    if (key == QLatin1String("home folder"))
        return vfs->entry(QDir::homePath() + "/Music");
    if (key == QLatin1String("deep folder"))
        return vfs->entry(d + "/deep/Docs");
    // The root folder as a folder; VFS::entry() gives the root place.
    if (key == QLatin1String("/"))
        return EntryFactory::make(QStringLiteral("/"), QStringLiteral("/"), Entry::DirType);
    if (key == QLatin1String("trash"))
        return vfs->trashEntry();
    // The folder behind the trash with the type of an ordinary folder. It has to follow the state
    // of the trash like the trash place does.
    if (key == QLatin1String("trash folder")) {
        const QString path = StandardPaths::trashDirPath();
        return EntryFactory::make(path, path, Entry::DirType);
    }
    if (key == QLatin1String("not UTF-8"))
        return vfs->entry(QFile::decodeName(QFile::encodeName(d) + "/caf\xe9 \n.txt"));
    // The prefix with its blank is eight characters long, so "storage Stick" leaves "Stick".
    if (key.startsWith(QLatin1String("storage ")))
        return storagePlace(key.mid(8));
    return vfs->entry(d + QLatin1Char('/') + key);
}

void TestEntryBasePropertySet::fixtureTable_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("metaNames");
    QTest::addColumn<int>("trash"); // -1 as it is, 0 empty, 1 not
    // Both lists hold what shown() returns: this one after prepareData() alone, the next one after
    // refineData() has run too.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");

    const QString text = comment("text/plain");
    const QString desktop = comment("application/x-desktop");
    const QString folder = comment("inode/directory");
    const QString link = QStringLiteral("symbolic link");
    const QString d = m_dir.path();

    // Preparing gives just the name. The type and the icon need a look at the file, so the type
    // texts are empty and the icon is "unknown" until refinement.
    QTest::newRow("regular file")
        << "a.txt" << int(Entry::FileType) << true << -1
        << QStringList{"a.txt", "a.txt", "", "", "unknown"}
        << QStringList{"a.txt", "a.txt", text, "text/plain", "text-plain"};
    QTest::newRow("blank, percent and leading dash")
        << "-odd 100%.txt" << int(Entry::FileType) << true << -1
        << QStringList{"-odd 100%.txt", "-odd 100%.txt", "", "", "unknown"}
        << QStringList{"-odd 100%.txt", "-odd 100%.txt", text, "text/plain", "text-plain"};
    const QString odd = QFile::decodeName("caf\xe9 \n.txt");
    QTest::newRow("name not UTF-8")
        << "not UTF-8" << int(Entry::FileType) << true << -1
        << QStringList{odd, odd, "", "", "unknown"}
        << QStringList{odd, odd, text, "text/plain", "text-plain"};
    // A link keeps "symbolic link" as its type, without a MIME tool tip, even after refinement;
    // only the icon follows the file it points to.
    QTest::newRow("symbolic link")
        << "link.txt" << int(Entry::FileLinkType) << true << -1
        << QStringList{"link.txt", "link.txt", link, "", "unknown"}
        << QStringList{"link.txt", "link.txt", link, "", "text-plain"};
    QTest::newRow("dangling link")
        << "dangling" << int(Entry::BrokenSymlinkType) << true << -1
        << QStringList{"dangling", "dangling", link, "", "unknown"}
        << QStringList{"dangling", "dangling", link, "", "dialog-cancel"};
    // The type still comes out as text/plain, which only the name's suffix can tell, while the
    // icon shows that there is no file.
    QTest::newRow("missing file")
        << "missing" << int(Entry::FileType) << true << -1
        << QStringList{"missing.txt", "missing.txt", "", "", "unknown"}
        << QStringList{"missing.txt", "missing.txt", text, "text/plain", "dialog-cancel"};
    QTest::newRow("executable of no known type")
        << "tool" << int(Entry::FileType) << true << -1
        << QStringList{"tool", "tool", "", "", "unknown"}
        << QStringList{"tool", "tool", comment("application/octet-stream"),
                       "application/octet-stream", "system-run"};
    // A desktop file is read while preparing, so its name, tool tip, type and icon are complete at
    // once and refinement changes nothing.
    QTest::newRow("desktop application")
        << "editor.desktop" << int(Entry::FileType) << true << -1
        << QStringList{"Editor", "Editor\nEdit text", desktop, "application/x-desktop",
                       "accessories-text-editor"}
        << QStringList{"Editor", "Editor\nEdit text", desktop, "application/x-desktop",
                       "accessories-text-editor"};
    // Trimmed name equal to the comment: no tool tip of its own; an icon
    // the theme lacks gives the desktop-file icon.
    QTest::newRow("desktop application, comment as name")
        << "strange.desktop" << int(Entry::FileType) << true << -1
        << QStringList{"Strange", "Strange", desktop, "application/x-desktop",
                       "application-x-desktop"}
        << QStringList{"Strange", "Strange", desktop, "application/x-desktop",
                       "application-x-desktop"};
    QTest::newRow("desktop application without name")
        << "noname.desktop" << int(Entry::FileType) << false << -1
        << QStringList{"noname.desktop", "noname.desktop", desktop, "application/x-desktop",
                       "application-x-desktop"}
        << QStringList{"noname.desktop", "noname.desktop", desktop, "application/x-desktop",
                       "application-x-desktop"};
    // A link without icon has none until refinement asks what it points to.
    QTest::newRow("desktop link")
        << "docs.desktop" << int(Entry::FileType) << true << -1
        << QStringList{"Docs", "Docs", desktop, "application/x-desktop", ""}
        << QStringList{"Docs", "Docs", desktop, "application/x-desktop", "folder"};
    // Preparing goes by the exact suffix and treats this as any other file. Refinement finds the
    // desktop type in the MIME database, but the name stays that of the file.
    QTest::newRow("upper-case suffix is a plain file")
        << "a.DESKTOP" << int(Entry::FileType) << true << -1
        << QStringList{"a.DESKTOP", "a.DESKTOP", "", "", "unknown"}
        << QStringList{"a.DESKTOP", "a.DESKTOP", desktop, "application/x-desktop",
                       "application-x-desktop"};
    QTest::newRow("folder in home, names on")
        << "home folder" << int(Entry::DirType) << true << -1
        << QStringList{"Tunes", "Tunes\nMy music", folder, "inode/directory", "folder-music"}
        << QStringList{"Tunes", "Tunes\nMy music", folder, "inode/directory", "folder-music"};
    // The switch for names rules the displayed name alone: Music is shown, while the tool tip
    // keeps the name and comment from the .directory file.
    QTest::newRow("folder in home, names off")
        << "home folder" << int(Entry::DirType) << false << -1
        << QStringList{"Music", "Tunes\nMy music", folder, "inode/directory", "folder-music"}
        << QStringList{"Music", "Tunes\nMy music", folder, "inode/directory", "folder-music"};
    QTest::newRow("deeper folder, names on")
        << "deep folder" << int(Entry::DirType) << true << -1
        << QStringList{"Docs", "Docs", folder, "inode/directory", "folder"}
        << QStringList{"Papers", "Papers", folder, "inode/directory", "folder-documents"};
    // With names off the .directory file still gives the icon, because icons have a switch of
    // their own that init() leaves on.
    QTest::newRow("deeper folder, names off")
        << "deep folder" << int(Entry::DirType) << false << -1
        << QStringList{"Docs", "Docs", folder, "inode/directory", "folder"}
        << QStringList{"Docs", "Docs", folder, "inode/directory", "folder-documents"};
    QTest::newRow("folder without .directory")
        << "plain" << int(Entry::DirType) << true << -1
        << QStringList{"plain", "plain", folder, "inode/directory", "folder"}
        << QStringList{"plain", "plain", folder, "inode/directory", "folder"};
    // The root has a folder's icon but no type texts, unlike the other folders.
    QTest::newRow("file-system root")
        << "/" << int(Entry::DirType) << true << -1
        << QStringList{"/", "/", "", "", "folder"} << QStringList{"/", "/", "", "", "folder"};
    // The state of the trash is set for these four rows because it decides the icon. Elsewhere -1
    // leaves it as an earlier row left it.
    QTest::newRow("trash place, empty")
        << "trash" << int(Entry::TrashDirPlaceType) << true << 0
        << QStringList{"Trash", "Trash", folder, "inode/directory", "user-trash"}
        << QStringList{"Trash", "Trash", folder, "inode/directory", "user-trash"};
    QTest::newRow("trash place, full")
        << "trash" << int(Entry::TrashDirPlaceType) << true << 1
        << QStringList{"Trash", "Trash", folder, "inode/directory", "user-trash-full"}
        << QStringList{"Trash", "Trash", folder, "inode/directory", "user-trash-full"};
    QTest::newRow("trash folder, empty")
        << "trash folder" << int(Entry::DirType) << true << 0
        << QStringList{"files", "files", folder, "inode/directory", "user-trash"}
        << QStringList{"files", "files", folder, "inode/directory", "user-trash"};
    QTest::newRow("trash folder, full")
        << "trash folder" << int(Entry::DirType) << true << 1
        << QStringList{"files", "files", folder, "inode/directory", "user-trash-full"}
        << QStringList{"files", "files", folder, "inode/directory", "user-trash-full"};
    // A mounted device shows its mount point in brackets after its name; the unmounted one below
    // shows the name alone.
    QTest::newRow("mounted USB stick")
        << "storage Stick" << int(Entry::UsbDiskStoragePlaceType) << true << -1
        << QStringList{"Stick (/media/stick)", "Stick (/media/stick)", "", "",
                       "drive-removable-media-usb-pendrive"}
        << QStringList{"Stick (/media/stick)", "Stick (/media/stick)", "", "",
                       "drive-removable-media-usb-pendrive"};
    QTest::newRow("unmounted USB stick")
        << "storage Card" << int(Entry::UsbDiskStoragePlaceType) << true << -1
        << QStringList{"Card", "Card", "", "", "drive-removable-media-usb-pendrive"}
        << QStringList{"Card", "Card", "", "", "drive-removable-media-usb-pendrive"};
}

void TestEntryBasePropertySet::fixtureTable()
{
    QFETCH(QString, key);
    QFETCH(int, type);
    QFETCH(bool, metaNames);
    QFETCH(int, trash);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);

    // Changes what init() has just set, so it has to come after it and before the set is prepared.
    EntryViewParameters::ptr()->setUseMetaInfoForDirNames(metaNames);
    if (trash >= 0)
        QVERIFY(setTrashFull(trash == 1));
    const Entry entry = entryFor(key);
    // Makes sure that the key led to the kind of entry the row is about; a null or wrong entry
    // fails here rather than in a comparison of texts.
    QCOMPARE(entry.type(), type);

    EntryBasePropertySet set;
    set.prepareData(entry);
    QCOMPARE(shown(set, entry), before);
    // Qt::UserRole carries the value to sort by, which is the shown text in both columns.
    // sortName() must agree with it for the name.
    QCOMPARE(set.propertyData(entry, 0, Qt::UserRole), set.propertyData(entry, 0, Qt::DisplayRole));
    QCOMPARE(set.propertyData(entry, 1, Qt::UserRole), set.propertyData(entry, 1, Qt::DisplayRole));
    QCOMPARE(set.sortName(entry), set.propertyData(entry, 0, Qt::UserRole).toString());
    QVERIFY(set.canRefineData(entry));
    // A pool thread standing in for this one prepares what this one would.
    if (!entry.isPlace()) {
        const std::unique_ptr<EntryBasePropertySet> other = preparedOnPool(entry);
        QCOMPARE(shown(*other, entry), before);
        QCOMPARE(other->sortName(entry), before.first());
    }

    refineOnPool(set, entry);
    QCOMPARE(shown(set, entry), after);
    // Emblems are reported apart from the icon, and no row has one, not even the links and the
    // mounted stick. The stick's mark is part of its icon, as mountedStorageEmblem() checks.
    QVERIFY(set.emblems(entry).isEmpty());
    // The set has two columns, 0 for the name and 1 for the type, and only the first has an icon.
    QVERIFY(!set.propertyData(entry, 2, Qt::DisplayRole).isValid());
    QVERIFY(!set.propertyData(entry, 1, Qt::DecorationRole).isValid());

    // Presenting a refined set again computes the same.
    set.updatePresentation(entry, true);
    QCOMPARE(shown(set, entry), after);
}

void TestEntryBasePropertySet::mountedStorageEmblem()
{
    for (const char* name : {"Stick", "Card"}) {
        const Entry entry = storagePlace(QLatin1String(name));
        EntryBasePropertySet set;
        set.prepareData(entry);
        // The icon is checked right after prepareData(), so the emblem must not wait for
        // refinement.
        const QImage image = iconOf(set, entry).pixmap(64, 64).toImage();
        const QRgb base = iconColour(QStringLiteral("drive-removable-media-usb-pendrive"));
        const bool mounted = qstrcmp(name, "Stick") == 0;
        // The test theme's icons are compared by one colour each, so a corner pixel tells which
        // icon was painted there. In 64 x 64 pixels the emblem covers (62, 62) at the bottom right
        // for Stick; the other three corners, and all four for Card, keep the colour of the drive.
        QCOMPARE(image.pixel(62, 62), mounted ? iconColour("emblem-mounted") : base);
        QCOMPARE(image.pixel(1, 62), base);
        QCOMPARE(image.pixel(62, 1), base);
        QCOMPARE(image.pixel(1, 1), base);
    }
}

void TestEntryBasePropertySet::placeIconNames_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("iconName");
    // An empty name stands for a type that placeIconName() has no icon for, such as plain files
    // and folders, or a USB disk, whose icon storagePlaceIconName() gives.
    const std::pair<Entry::Type, const char*> rows[] = {
        {Entry::ComputerPlaceType, "computer"},
        {Entry::FavoritesPlaceType, "user-bookmarks"},
        {Entry::NetworkPlaceType, "network"},
        {Entry::SambaNetworkPlaceType, "samba"},
        {Entry::FileSystemRootPlaceType, "folder"},
        {Entry::HomeDirPlaceType, "user-home"},
        {Entry::TrashDirPlaceType, "user-trash"},
        {Entry::StorageDevicesPlaceType, "inode-blockdevice"},
        {Entry::ArchiveMountPointType, "folder-tar"},
        {Entry::ArchiveMountPointLinkType, "folder-tar"},
        {Entry::SambaSharePlaceType, "folder-remote"},
        {Entry::FtpSharePlaceType, "folder-remote"},
        {Entry::SFtpSharePlaceType, "folder-remote"},
        {Entry::NetworkResourcesPlaceType, "folder-remote"},
        {Entry::DavsNetworkPlaceType, "folder-remote"},
        {Entry::DavsSharePlaceType, "folder-remote"},
        {Entry::SambaServerPlaceType, "network-server"},
        {Entry::SmbServerPlaceType, "network-server"},
        {Entry::SambaWorkgroupPlaceType, "network-workgroup"},
        {Entry::SmbNetworkPlaceType, "samba"},
        {Entry::FtpNetworkPlaceType, "ftp"},
        {Entry::SFtpNetworkPlaceType, "utilities-terminal"},
        {Entry::FavoriteNetworkPlaceType, "folder-remote"},
        {Entry::GenericPlaceType, "folder"},
        {Entry::DesktopDirPlaceType, ""},
        {Entry::FavoritePlaceType, ""},
        {Entry::UsbDiskStoragePlaceType, ""},
        {Entry::CifsNetworkResourceType, ""},
        {Entry::FileType, ""},
        {Entry::DirType, ""},
    };
    for (const auto& row : rows)
        QTest::addRow("%d", int(row.first)) << int(row.first) << QString::fromLatin1(row.second);
}

void TestEntryBasePropertySet::placeIconNames()
{
    QFETCH(int, type);
    QFETCH(QString, iconName);
    // The trash place has two icon names, and its row expects the one for an empty trash.
    QVERIFY(setTrashFull(false));
    // The path is made up and the same for all rows, so the type alone has to decide the name.
    const Entry entry = EntryFactory::make(QStringLiteral("Some/place"), m_dir.path(), type);
    QCOMPARE(placeIconName(entry), iconName);
    // Comparing texts takes a null QString and an empty one as equal, so the null value that means
    // "no icon" is checked separately.
    QCOMPARE(placeIconName(entry).isNull(), iconName.isEmpty());
}

void TestEntryBasePropertySet::storagePlaceIconNames_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("serviceIcon");
    QTest::addColumn<QString>("iconName");
    const QString service = QStringLiteral("drive-removable-media");
    // The last value says whether an icon named by the service goes before the one of the type. It
    // does for the USB disk and the memory cards, but not for drives, players or the types without
    // an icon.
    const std::tuple<StoragePlace::Type, const char*, bool> rows[] = {
        {StoragePlace::UsbDisk, "drive-removable-media-usb-pendrive", true},
        {StoragePlace::SdMmc, "media-flash-sd-mmc", true},
        {StoragePlace::CompactFlash, "media-flash-compact-flash", true},
        {StoragePlace::SmartMedia, "media-flash-smart-media", true},
        {StoragePlace::MemoryStick, "media-flash-memory-stick", true},
        {StoragePlace::CdromDrive, "media-optical", false},
        {StoragePlace::FloppyDrive, "media-floppy", false},
        {StoragePlace::HardDiskDrive, "drive-harddisk", false},
        {StoragePlace::MtpPlayer, "multimedia-player", false},
        {StoragePlace::UnknownStorage, "", false},
        {StoragePlace::XdCard, "", false},
    };
    for (const auto& row : rows) {
        const int type = std::get<0>(row);
        const QString name = QString::fromLatin1(std::get<1>(row));
        QTest::addRow("%d", type) << type << QString() << name;
        // Each type gets two rows, without and with a service icon. With drive-removable-media
        // from the service, UsbDisk gives that name, while CdromDrive stays at media-optical.
        QTest::addRow("%d with service icon", type)
            << type << service << (std::get<2>(row) ? service : name);
    }
    // A bare number instead of one of the types above: a service icon alone does not give such a
    // device an icon name.
    QTest::newRow("other type") << 11 << service << "";
}

void TestEntryBasePropertySet::storagePlaceIconNames()
{
    QFETCH(int, type);
    QFETCH(QString, serviceIcon);
    QFETCH(QString, iconName);
    StoragePlace place;
    place.m_type = StoragePlace::Type(type);
    place.m_iconName = serviceIcon;
    QCOMPARE(storagePlaceIconName(place), iconName);
}

// The headers are the same for all sets, so they are asked without one. The role for sorting gives
// the displayed text; only the type column has a tool tip, and columns from 2 on have nothing.
void TestEntryBasePropertySet::headerData()
{
    QCOMPARE(EntryBasePropertySet::propertyHeaderData(0, Qt::DisplayRole).toString(),
             QStringLiteral("Name"));
    QCOMPARE(EntryBasePropertySet::propertyHeaderData(0, Qt::UserRole).toString(),
             QStringLiteral("Name"));
    QVERIFY(!EntryBasePropertySet::propertyHeaderData(0, Qt::ToolTipRole).isValid());
    QCOMPARE(EntryBasePropertySet::propertyHeaderData(1, Qt::DisplayRole).toString(),
             QStringLiteral("Type"));
    QCOMPARE(EntryBasePropertySet::propertyHeaderData(1, Qt::ToolTipRole).toString(),
             QStringLiteral("MIME type"));
    QCOMPARE(EntryBasePropertySet::propertyHeaderData(1, Qt::UserRole).toString(),
             QStringLiteral("Type"));
    QVERIFY(!EntryBasePropertySet::propertyHeaderData(1, Qt::DecorationRole).isValid());
    QVERIFY(!EntryBasePropertySet::propertyHeaderData(2, Qt::DisplayRole).isValid());
}

void TestEntryBasePropertySet::thumbnailSwitches_data()
{
    QTest::addColumn<bool>("local");
    QTest::addColumn<bool>("network");
    QTest::addColumn<bool>("onNetwork");
    QTest::addColumn<bool>("thumbnail");
    for (int i = 0; i < 8; ++i) {
        // The three bits of i run through all combinations, and the file's place picks the switch
        // that counts. For i = 6 local is off, network is on and the file is on the network, so a
        // thumbnail is due; for i = 5 it is the other way round and none is.
        const bool local = i & 1, network = i & 2, onNetwork = i & 4;
        QTest::addRow("local %d, network %d, %s", local, network,
                      onNetwork ? "network file" : "local file")
            << local << network << onNetwork << (onNetwork ? network : local);
    }
}

void TestEntryBasePropertySet::thumbnailSwitches()
{
    QFETCH(bool, local);
    QFETCH(bool, network);
    QFETCH(bool, onNetwork);
    QFETCH(bool, thumbnail);
    EntryViewParameters::ptr()->setShowThumbnails(local);
    EntryViewParameters::ptr()->setShowThumbnailsInNetwork(network);
    const QString path = m_dir.filePath(QStringLiteral("pic.png"));
    VFS* vfs = VFS::ptr();
    // A file of a network place, lying on the local disk here.
    const Entry entry = onNetwork ? EntryFactory::make(vfs->networkEntry().path() + "/pic.png",
                                                       path, Entry::FileType)
                                  : vfs->entry(path);
    // Confirms that the made-up path does count as a network place; otherwise the rows would test
    // the local switch twice.
    QCOMPARE(vfs->isOnNonHomeNetworkFileSystem(entry), onNetwork);

    EntryBasePropertySet set;
    set.prepareData(entry);
    refineOnPool(set, entry);
    const QIcon icon = iconOf(set, entry);
    QCOMPARE(set.propertyData(entry, 1, Qt::ToolTipRole).toString(), QStringLiteral("image/png"));
    if (thumbnail) {
        QCOMPARE(icon.name(), QString());
        // The picture of 600 x 300 is scaled down to a single size of 128 x 64. The icon is made
        // from pixels and thus has no name, and its colour must be the one with which
        // initTestCase() filled pic.png.
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(128, 64)});
        QCOMPARE(QColor(middleColour(icon)), QColor(20, 180, 40));
    } else {
        QCOMPARE(icon.name(), QStringLiteral("image-png"));
    }
}

void TestEntryBasePropertySet::thumbnailGroups_data()
{
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<int>("limitMB");
    QTest::addColumn<bool>("thumbnail");
    // The picture file is 2 MB.
    QTest::newRow("no limit") << QStringList{"image"} << 0 << true;
    QTest::newRow("limit above") << QStringList{"image"} << 3 << true;
    QTest::newRow("limit below") << QStringList{"image"} << 1 << false;
    QTest::newRow("negative limit") << QStringList{"image"} << -1 << true;
    // The group "image" matches first and its limit of 1 MB refuses the file. That ends the
    // search, although "image/png" alone would allow the thumbnail, as the next row shows.
    QTest::newRow("limit below, next group not tried")
        << QStringList{"image", "image/png"} << 1 << false;
    QTest::newRow("limit only for images") << QStringList{"image/png"} << 1 << true;
    // A group that does not match is passed over, so the second one decides here, and its limit of
    // 3 MB is enough for the file.
    QTest::newRow("other group first") << QStringList{"video", "image"} << 3 << true;
    QTest::newRow("no group") << QStringList{} << 0 << false;
    QTest::newRow("group not matching") << QStringList{"video", "text"} << 0 << false;
}

void TestEntryBasePropertySet::thumbnailGroups()
{
    QFETCH(QStringList, groups);
    QFETCH(int, limitMB);
    QFETCH(bool, thumbnail);
    const QString path = m_dir.filePath(QStringLiteral("big.png"));
    // Made by the first row and kept for the others, since m_dir lasts for the whole run. 2 << 20
    // is 2097152 bytes, exactly 2 MB, which lies between the limits 1 and 3 of the rows.
    if (!QFile::exists(path))
        QVERIFY(writePicture(path, QColor(200, 30, 90), 2 << 20));
    EntryViewParameters::ptr()->setShownThumbnailGroups(groups);
    EntryViewParameters::ptr()->setMaxImageFileSizeToShowThumbnailMB(limitMB);
    const Entry entry = VFS::ptr()->entry(path);
    EntryBasePropertySet set;
    set.prepareData(entry);
    refineOnPool(set, entry);
    const QIcon icon = iconOf(set, entry);
    QCOMPARE(icon.name(), thumbnail ? QString() : QStringLiteral("image-png"));
    if (thumbnail)
        QCOMPARE(QColor(middleColour(icon)), QColor(200, 30, 90));
}

void TestEntryBasePropertySet::thumbnailLimitBeyond2GiB()
{
    // Sparse: 3 GiB long, a few kilobytes on disk.
    const QString path = m_dir.filePath(QStringLiteral("huge.png"));
    // 3 << 30 is 3221225472, more than a 32-bit int can hold, so the shift has to be done in
    // qint64.
    QVERIFY(writePicture(path, QColor(0, 90, 250), qint64(3) << 30));
    QCOMPARE(QFileInfo(path).size(), qint64(3) << 30);
    const Entry entry = VFS::ptr()->entry(path);
    // The file has 3072 MB, so 2048 refuses it and 4096 allows it. Both limits also pass the range
    // of int once they are turned into bytes: 2048 MB is 2147483648. Size and limit must therefore
    // be compared in 64 bits.
    for (const int limitMB : {2048, 4096}) {
        EntryViewParameters::ptr()->setMaxImageFileSizeToShowThumbnailMB(limitMB);
        EntryBasePropertySet set;
        set.prepareData(entry);
        refineOnPool(set, entry);
        const QIcon icon = iconOf(set, entry);
        if (limitMB == 2048) {
            QCOMPARE(icon.name(), QStringLiteral("image-png"));
        } else {
            QCOMPARE(icon.name(), QString());
            QCOMPARE(QColor(middleColour(icon)), QColor(0, 90, 250));
        }
    }
    QVERIFY(QFile::remove(path));
}

// Refinement on a pool thread while the GUI thread reads, presents and
// prepares the same sets again; the sanitizers watch.
void TestEntryBasePropertySet::refineWhileGuiReads()
{
    EntryViewParameters::ptr()->setShownThumbnailGroups({QStringLiteral("image")});
    VFS* vfs = VFS::ptr();
    const QString d = m_dir.path();
    const QList<Entry> entries{
        vfs->entry(d + "/a.txt"),          vfs->entry(d + "/link.txt"),
        vfs->entry(d + "/editor.desktop"), vfs->entry(d + "/docs.desktop"),
        vfs->entry(d + "/deep/Docs"),      vfs->entry(d + "/pic.png"),
        vfs->entry(d + "/dangling"),       vfs->entry(QDir::homePath() + "/Music"),
    };
    // Held by pointer, because a task refers to its set by address and must find it in the same
    // place throughout.
    std::vector<std::unique_ptr<EntryBasePropertySet>> sets;
    for (int i = 0; i < entries.size(); ++i)
        sets.emplace_back(new EntryBasePropertySet);

    const int rounds = 2000;
    int reads = 0;
    for (int round = 0; round < rounds; ++round) {
        const int i = round % entries.size();
        const Entry& entry = entries.at(i);
        // 97 and the 8 entries have no common factor, so the new sets fall on a different entry
        // each time: round 0 on entry 0, round 97 on entry 1, round 194 on entry 2. Replacing a
        // set is allowed here because the previous round has waited for its task.
        if (round % 97 == 0)
            sets[i].reset(new EntryBasePropertySet);
        EntryBasePropertySet* set = sets[i].get();
        set->prepareData(entry);
        QFuture<void> future = QtConcurrent::run([set, entry]() { set->refineData(entry); });
        // The loop runs at least once even when the refinement is already over, which is why reads
        // cannot stay below rounds.
        do {
            for (int role : {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole, Qt::UserRole}) {
                set->propertyData(entry, 0, role);
                set->propertyData(entry, 1, role);
            }
            if (round % 3 == 0)
                iconOf(*set, entry).pixmap(16, 16);
            set->updatePresentation(entry, round % 4 == 0);
            // Prepares the set again while its refinement may still be running, so both write to
            // the same set.
            if (round % 5 == 0)
                set->prepareData(entry);
            ++reads;
        } while (!future.isFinished());
        // The task holds a bare pointer to the set, so it must be over before a later round may
        // replace it.
        future.waitForFinished();
    }
    QVERIFY(reads >= rounds);
    // Whatever the interleaving, the last refinement's result shows.
    for (int i = 0; i < entries.size(); ++i) {
        refineOnPool(*sets[i], entries.at(i));
        QVERIFY(!iconOf(*sets[i], entries.at(i)).isNull());
    }
    QCOMPARE(iconOf(*sets[0], entries.at(0)).name(), QStringLiteral("text-plain"));
}

// Many threads stand in at once for this one, which waits, each making and
// preparing sets of every kind of entry that is not a place: they all show
// what sets prepared here show.
void TestEntryBasePropertySet::standInsAtOnce()
{
    // Decided before the expected values are taken, because the icon of the trash folder depends
    // on it and must be the same for them and for the threads.
    QVERIFY(setTrashFull(true));
    QList<Entry> entries;
    for (const QString& key : {"a.txt", "not UTF-8", "link.txt", "dangling", "missing", "tool",
                               "editor.desktop", "strange.desktop", "noname.desktop",
                               "docs.desktop", "home folder", "deep folder", "plain", "/",
                               "trash folder"})
        entries << entryFor(key);
    QList<QStringList> expected;
    for (const Entry& entry : qAsConst(entries)) {
        QVERIFY2(!entry.isNull() && !entry.isPlace(), qPrintable(entry.path()));
        EntryBasePropertySet set;
        set.prepareData(entry);
        expected << shown(set, entry);
    }

    const int threads = 8;
    const int perThread = 100;
    // Given its full size of 800 beforehand, so it never moves its elements. Each thread fills
    // only its own 100 places, and no lock is needed.
    std::vector<std::unique_ptr<EntryBasePropertySet>> sets(size_t(threads * perThread));
    QThreadPool pool;
    // All tasks need a thread at the same time: each one spins until all 8 have started, so a
    // smaller pool would never finish.
    pool.setMaxThreadCount(threads);
    {
        const EntryBasePropertySet::StandIn standIn;
        QAtomicInt started;
        for (int t = 0; t < threads; ++t) {
            pool.start([&, t] {
                const EntryBasePropertySet::StandIn::Scope scope(standIn);
                // All threads at work at the same time.
                started.fetchAndAddOrdered(1);
                while (started.loadAcquire() < threads)
                    QThread::yieldCurrentThread();
                for (int n = 0; n < perThread; ++n) {
                    // Thread 2 at n = 5 fills place 205, and 205 % 15 is 10, the "home folder".
                    // The check below uses the same remainder to find the expected texts.
                    const int i = t * perThread + n;
                    const Entry& entry = entries.at(i % entries.size());
                    sets[size_t(i)].reset(new EntryBasePropertySet);
                    sets[size_t(i)]->prepareData(entry);
                }
            });
        }
        // Has to stay inside the block: standIn ends with it, and the Scopes of the tasks refer to
        // it. The tasks also use local variables of this function by reference.
        pool.waitForDone();
    }
    for (int i = 0; i < threads * perThread; ++i) {
        const Entry& entry = entries.at(i % entries.size());
        QCOMPARE(shown(*sets[size_t(i)], entry), expected.at(i % entries.size()));
    }
    QVERIFY(setTrashFull(false));
}

void TestEntryBasePropertySet::iconFiles_data()
{
    QTest::addColumn<QString>("key");
    // The icon's name, or "picture" for the colour of the picture file,
    // before and after refinement; "" for no icon.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("picture file") << "icons/picture.desktop" << "picture" << "picture";
    // Drawn at the size asked for, as the theme draws an SVG it reads.
    QTest::newRow("scalable picture file") << "icons/drawing.desktop" << "scalable picture"
                                           << "scalable picture";
    QTest::newRow("FIFO") << "icons/fifo.desktop" << "application-x-desktop"
                          << "application-x-desktop";
    QTest::newRow("device") << "icons/device.desktop" << "application-x-desktop"
                            << "application-x-desktop";
    // A link's icon is looked up again as the file's own.
    QTest::newRow("FIFO of a link") << "icons/fifolink.desktop" << "" << "";
    // Outside the home folder a folder's file is read by refinement.
    QTest::newRow("folder with a picture file") << "icons/picturedir" << "folder" << "picture";
    QTest::newRow("folder with a FIFO") << "icons/fifodir" << "folder" << "folder";
}

// An icon named by a path is read only from a regular file; a FIFO or a
// device gives the icon that an unknown name gives, at once.
void TestEntryBasePropertySet::iconFiles()
{
    QFETCH(QString, key);
    QFETCH(QString, before);
    QFETCH(QString, after);
    // Running before the entry is touched, so it covers both preparing and refining. Ten seconds
    // are far more than either needs, and the FIFO is opened by the watchdog only after that.
    const FifoWatchdog watchdog(QFile::encodeName(m_dir.filePath(QStringLiteral("icons/fifo"))),
                                std::chrono::seconds(10));
    const Entry entry = entryFor(key);
    const QRgb picture = QColor(200, 30, 160).rgb();
    const auto check = [&](const QIcon& icon, const QString& expected) {
        if (expected == QLatin1String("picture"))
            return middleColour(icon) == picture;
        // The picture was drawn 24 pixels wide. QIcon does not enlarge a plain pixmap, so getting
        // 200 x 200 shows that the drawing was rendered at that size.
        if (expected == QLatin1String("scalable picture"))
            return middleColour(icon) == picture
                && icon.pixmap(QSize(200, 200)).size() == QSize(200, 200);
        if (expected.isEmpty())
            return icon.isNull();
        // A name alone does not prove that something is drawn, so the colour of that icon in the
        // test theme is compared as well.
        return icon.name() == expected && middleColour(icon) == iconColour(expected);
    };

    EntryBasePropertySet set;
    set.prepareData(entry);
    const QIcon prepared = iconOf(set, entry);
    // Asked before the icon is judged: once the watchdog has freed a stuck reader, the icon may
    // look right, and the hang would go unnoticed.
    QVERIFY2(!watchdog.fired(), "stuck opening the FIFO");
    QVERIFY2(check(prepared, before), qPrintable(prepared.name()));
    refineOnPool(set, entry);
    const QIcon refined = iconOf(set, entry);
    QVERIFY2(!watchdog.fired(), "stuck opening the FIFO");
    QVERIFY2(check(refined, after), qPrintable(refined.name()));
}

void TestEntryBasePropertySet::cleanupTestCase()
{
    m_service.reset();
    // Let the bus connection finish what it set up for the event loop.
    QCoreApplication::processEvents();
    // processEvents() leaves objects marked with deleteLater() alone when no event loop is
    // running, so their deletion is sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_MAIN(TestEntryBasePropertySet)
#include "tst_entrybasepropertyset.moc"
