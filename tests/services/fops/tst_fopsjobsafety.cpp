// Jobs of the file-operation service that must never lose data, driven as
// a client drives them: the service object in the test's process on its
// private bus, called from a second connection, with the questions of its
// progress rows answered by the test's script (the buttons a user would
// press). Every file is compared by sha256, mode and time.
//
// The cases: a link sent with a folder's type, and a folder swapped for a
// link by another user in a group-writable folder while a job runs or
// before an item goes back from the trash; an incomplete file kept after a
// cancel or a failure; a source named like a partial file; relative paths;
// a sparse file onto a small disk.

#include "faultfsmount.h"
#include "patterned.h"
#include "rawfile.h"
#include "scratchmounts.h"
#include "treescan.h"
#include "unprivileged.h"

#include "entryfactory_p.h"
#include "fopsjob.h"
#include "fopsservice.h"
#include "fopswidget.h"
#include "jobslot.h"
#include "runtime/trash.h"
#include "standardpaths.h"
#include "vfs.h"
#include "wrentrash.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const QString fopsInterface = QStringLiteral("kavolinux.FileManager.FileOperation");
// The user another user is: "nobody", in the group "nogroup".
const unsigned otherUser = 65534;

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// What a tree holds (tests/common/treescan.h), modification times included.
QStringList scan(const QString& root)
{
    return MarlinTest::treeLines(root, MarlinTest::TreeTimes::Kept);
}

bool writeFile(const QString& path, const QByteArray& contents, mode_t mode = 0644)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 123456789}};
    return Marlin::Test::writeRaw(native(path), contents) && ::chmod(native(path).constData(), mode) == 0
        && ::utimensat(AT_FDCWD, native(path).constData(), times, 0) == 0;
}

QByteArray sha(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    hash.addData(&file);
    return hash.result().toHex();
}

// XDG_DATA_HOME set to folder, and so the home's trash below it, for as
// long as it lives.
class DataHomeAt
{
public:
    explicit DataHomeAt(const QByteArray& folder)
        : m_before(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", folder);
    }
    ~DataHomeAt() { qputenv("XDG_DATA_HOME", m_before); }
    DataHomeAt(const DataHomeAt&) = delete;
    DataHomeAt& operator=(const DataHomeAt&) = delete;

private:
    const QByteArray m_before;
};

// A command run as the other user, with its arguments, never through a
// shell.
bool runAsOtherUser(const QStringList& command)
{
    const QString id = QString::number(otherUser);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=") + id,
                                                         QStringLiteral("--regid=") + id,
                                                         QStringLiteral("--clear-groups"), QStringLiteral("--")}
                      + command);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// A chain of folders deeper than the longest path one system call takes
// (PATH_MAX), each holding a file: made and read a name at a time.
constexpr int deepLevels = 110;

QByteArray deepName(int level)
{
    return "level " + QByteArray::number(level) + ' ' + QByteArray(40, 'd');
}

bool makeDeepTree(const QString& top)
{
    if (::mkdir(native(top).constData(), 0755) != 0)
        return false;
    int fd = ::open(native(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < deepLevels; ++level) {
        const QByteArray name = deepName(level);
        const QByteArray contents = patterned(100 + level, char(level));
        const int file = ::mkdirat(fd, name.constData(), 0755) == 0
            ? ::openat(fd, "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)
            : -1;
        const bool written = file >= 0 && ::write(file, contents.constData(), size_t(contents.size())) == contents.size();
        if (file >= 0)
            ::close(file);
        const int next = written ? ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// What the folder fd holds, a line per object (its depth, name, kind and
// sha256 or link text), each folder's objects in name order and followed
// by what the folder holds; read relative to the open folders, so that no
// depth limits it.
void scanAt(int fd, int depth, QStringList* lines)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        lines->append(QStringLiteral("unreadable"));
        return;
    }
    QList<QByteArray> names;
    while (const dirent* item = ::readdir(dir)) {
        const QByteArray name(item->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    for (const QByteArray& name : qAsConst(names)) {
        struct stat st;
        if (::fstatat(::dirfd(dir), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        QByteArray content;
        if (S_ISDIR(st.st_mode)) {
            content = "folder";
        } else if (S_ISLNK(st.st_mode)) {
            char buffer[4096];
            const ssize_t n = ::readlinkat(::dirfd(dir), name.constData(), buffer, sizeof buffer);
            content = "link " + QByteArray(buffer, int(qMax<ssize_t>(n, 0)));
        } else {
            const int file = ::openat(::dirfd(dir), name.constData(), O_RDONLY | O_CLOEXEC);
            QByteArray data;
            char buffer[4096];
            ssize_t n = 0;
            while (file >= 0 && (n = ::read(file, buffer, sizeof buffer)) > 0)
                data.append(buffer, int(n));
            if (file >= 0)
                ::close(file);
            content = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
        }
        lines->append(QStringLiteral("%1 %2 %3").arg(depth).arg(QFile::decodeName(name), QString::fromLatin1(content)));
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(::dirfd(dir), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                scanAt(sub, depth + 1, lines);
        }
    }
    ::closedir(dir);
}

// What the tree at top holds, however deep; empty when there is none.
QStringList scanDeep(const QString& top)
{
    QStringList lines;
    const int fd = ::open(native(top).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        scanAt(fd, 0, &lines);
    return lines;
}

struct Outcome
{
    bool finished = false;
    int res = -100;
    QStringList entries;
};

} // namespace

class TestFOpsJobSafety : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void linkGivenAsFolder_data();
    void linkGivenAsFolder();
    void folderSwappedForALink_data();
    void folderSwappedForALink();
    void targetFolderSwapped_data();
    void targetFolderSwapped();
    void restoreThroughASwappedFolder_data();
    void restoreThroughASwappedFolder();
    void restoreThroughKernelLinks_data();
    void restoreThroughKernelLinks();
    void keptIncompleteFile_data();
    void keptIncompleteFile();
    void sourcesNamedLikePartialFiles_data();
    void sourcesNamedLikePartialFiles();
    void relativePathsRefused_data();
    void relativePathsRefused();
    void spelledPaths_data();
    void spelledPaths();
    void sparseFileOntoASmallDisk_data();
    void sparseFileOntoASmallDisk();
    void powerCut_data();
    void powerCut();
    void moveSyncsBeforeDeleting_data();
    void moveSyncsBeforeDeleting();
    void treeDeeperThanAPath_data();
    void treeDeeperThanAPath();
    void unlistedFolderReported_data();
    void unlistedFolderReported();
    void emptiedFolderBehindALink();
    void trashRecordsSurviveAPowerCut_data();
    void trashRecordsSurviveAPowerCut();
    void mergeOnOneFuseMount_data();
    void mergeOnOneFuseMount();
    void trashSyncsRecordsBeforeMoving_data();
    void trashSyncsRecordsBeforeMoving();
    void trashRecordsThatCannotBeSynced_data();
    void trashRecordsThatCannotBeSynced();

private:
    // Sends the request and waits for its result (at most timeout ms).
    Outcome request(const QString& method, QVariantList arguments, int timeout = 120000);
    // Sends the request; its result comes into m_current.
    void send(const QString& method, QVariantList arguments);
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // A folder of the kind named: "tmpfs", "ext4" or "xfs".
    QString mountOf(const QString& kind, const QString& name, qint64 size = 256 << 20);
    // Presses the next scripted button on a row that shows a question, an
    // error or a notice; records what it showed.
    void answerRows();
    QVariant entry(const QString& path, int type) const
    {
        return QVariant::fromValue(EntryFactory::make(path, path, type));
    }
    QVariant entries(const QList<QPair<QString, int>>& items) const
    {
        EntryList list;
        for (const auto& item : items)
            list.append(EntryFactory::make(item.first, item.first, item.second));
        return QVariant::fromValue(list);
    }
    // Once the job holds the read of a file below source (faultfs's
    // "read-hold"), the other user moves source/name aside to name.old and
    // puts a link to linkTarget in its place; then the read goes on.
    // *swapped says whether the swap came.
    void swapForALinkWhenHeld(const QString& source, const QString& name, const QString& linkTarget, bool* swapped)
    {
        *swapped = false;
        m_onCheck = [=] {
            if (*swapped || FaultFsMount::readFault(source, "held") != "1")
                return;
            *swapped = true;
            const QString folder = source + QLatin1Char('/') + name;
            const bool done =
                runAsOtherUser({QStringLiteral("mv"), QStringLiteral("-T"), folder, folder + QStringLiteral(".old")})
                && runAsOtherUser({QStringLiteral("ln"), QStringLiteral("-s"), linkTarget, folder});
            if (!done)
                qWarning("the swap failed");
            FaultFsMount::setFault(source, "release", "1");
        };
    }

    std::unique_ptr<FOpsService> m_service;
    std::unique_ptr<QTemporaryDir> m_dir;
    QDBusConnection m_client{QString()};
    QString m_stamp;
    Outcome m_current;
    int m_stamps = 0;
    QTimer m_answerer;
    // Button texts to press, in turn; when none is left, "Cancel". "A|B"
    // presses A where the row shows it, else B.
    QStringList m_answers;
    // "question: TEXT", "error: TEXT", "notice: TEXT" as they came.
    QStringList m_shown;
    // Called once per check of the rows, before any answer.
    std::function<void()> m_onCheck;
};

void TestFOpsJobSafety::initTestCase()
{
    m_client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
    QVERIFY(m_client.isConnected());
    m_service.reset(new FOpsService);
    connect(m_service.get(), &FOpsService::operationFinished, this,
            [this](const QString& stamp, int res, const EntryList& entries) {
                if (stamp != m_stamp)
                    return;
                m_current.finished = true;
                m_current.res = res;
                for (const Entry& entry : entries)
                    m_current.entries << entry.localPath();
            });
    m_answerer.setInterval(5);
    connect(&m_answerer, &QTimer::timeout, this, &TestFOpsJobSafety::answerRows);
    m_answerer.start();
}

void TestFOpsJobSafety::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Passable for the other user.
    QVERIFY(::chmod(native(m_dir->path()).constData(), 0755) == 0);
    m_answers.clear();
    m_shown.clear();
    m_onCheck = nullptr;
}

void TestFOpsJobSafety::cleanup()
{
    m_onCheck = nullptr;
    // The test's mounts go before their folder, the deepest first.
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    QStringList points;
    if (mounts.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : mounts.readAll().split('\n')) {
            const QString point = QString::fromLocal8Bit(line.split(' ').value(1)).replace(QLatin1String("\\040"), QLatin1String(" "));
            if (point.startsWith(m_dir->path() + QLatin1Char('/')))
                points << point;
        }
    }
    std::sort(points.begin(), points.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& point : qAsConst(points))
        ::umount2(native(point).constData(), MNT_DETACH);
    m_dir.reset();
}

QString TestFOpsJobSafety::mountOf(const QString& kind, const QString& name, qint64 size)
{
    const QString folder = path(name);
    // xfs takes no less than 300 MB.
    const bool mounted = kind == QLatin1String("tmpfs")
        ? mountTmpfs(folder, size)
        : mountImage(path(name + QStringLiteral(".img")), folder, kind,
                     kind == QLatin1String("xfs") ? std::max<qint64>(size, 320 << 20) : size);
    return mounted ? folder : QString();
}

void TestFOpsJobSafety::send(const QString& method, QVariantList arguments)
{
    m_stamp = QStringLiteral("stamp%1").arg(++m_stamps);
    m_current = Outcome();
    arguments.prepend(m_stamp);
    QDBusMessage message =
        QDBusMessage::createMethodCall(FOpsService::serviceName(), QStringLiteral("/"), fopsInterface, method);
    message.setArguments(arguments);
    // The reply is not waited for: a job reports by its result.
    m_client.send(message);
}

Outcome TestFOpsJobSafety::request(const QString& method, QVariantList arguments, int timeout)
{
    send(method, arguments);
    (void)QTest::qWaitFor([this] { return m_current.finished; }, timeout);
    return m_current;
}

void TestFOpsJobSafety::answerRows()
{
    if (m_onCheck)
        m_onCheck();
    FOpsWidget* window = m_service ? m_service->progressWindow() : nullptr;
    if (!window)
        return;
    for (JobSlot* row : window->findChildren<JobSlot*>()) {
        QPushButton* yes = nullptr;
        QPushButton* yesAll = nullptr;
        QPushButton* skip = nullptr;
        QMap<QString, QPushButton*> buttons;
        for (QPushButton* button : row->findChildren<QPushButton*>()) {
            buttons.insert(button->text(), button);
            if (button->isHidden())
                continue;
            if (button->text() == QLatin1String("Yes"))
                yes = button;
            else if (button->text() == QLatin1String("Yes All"))
                yesAll = button;
            else if (button->text() == QLatin1String("Skip"))
                skip = button;
        }
        if (!yes && !skip)
            continue;
        const QString kind = yesAll ? QStringLiteral("question") : yes ? QStringLiteral("notice") : QStringLiteral("error");
        QString text;
        for (QLabel* label : row->findChildren<QLabel*>()) {
            if (label->inherits("JobSlotLabel"))
                text = label->text();
        }
        m_shown << kind + QStringLiteral(": ") + text;
        const QString answer = m_answers.isEmpty() ? QStringLiteral("Cancel") : m_answers.takeFirst();
        QPushButton* button = nullptr;
        for (const QString& option : answer.split(QLatin1Char('|'))) {
            button = buttons.value(option);
            if (button && !button->isHidden())
                break;
        }
        if (!button) {
            qWarning() << "no button" << answer;
            button = buttons.value(QStringLiteral("Cancel"));
        }
        button->click();
    }
}

void TestFOpsJobSafety::linkGivenAsFolder_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("target"); // the other disk's kind
    for (const char* request : {"remove", "trash", "move", "copy"}) {
        for (const char* target : {"tmpfs", "ext4"})
            QTest::newRow(qPrintable(QStringLiteral("%1 onto %2").arg(request, target))) << request << target;
    }
}

// A client that listed a folder before another user replaced it by a link
// sends the folder's type: the link is what is handled, as rm -rf LINK,
// gio trash LINK and cp -r LINK do, never the folder it points to.
void TestFOpsJobSafety::linkGivenAsFolder()
{
    QFETCH(QString, request);
    QFETCH(QString, target);
    const QString work = mountOf(QStringLiteral("tmpfs"), QStringLiteral("work"));
    const QString other = mountOf(target, QStringLiteral("other"));
    QVERIFY(!work.isEmpty() && !other.isEmpty());
    const QString victim = work + QStringLiteral("/private");
    QVERIFY(QDir().mkpath(victim + QStringLiteral("/keys")));
    QVERIFY(writeFile(victim + QStringLiteral("/keys/id"), patterned(3000, 'k'), 0600));
    QVERIFY(writeFile(victim + QStringLiteral("/notes"), patterned(70000, 'n'), 0600));
    const QStringList victimBefore = scan(victim);
    const QString shared = work + QStringLiteral("/shared");
    QVERIFY(QDir().mkpath(shared));
    const QString link = shared + QStringLiteral("/project");
    QVERIFY(::symlink(native(victim).constData(), native(link).constData()) == 0);
    const QString dest = other + QStringLiteral("/dest");
    QVERIFY(QDir().mkpath(dest));

    const QVariant sources = entries({{link, Entry::DirType}});
    const bool deleting = request == QLatin1String("remove") || request == QLatin1String("trash");
    const Outcome outcome = deleting ? this->request(request, {sources, true})
                                     : this->request(request, {sources, entry(dest, Entry::DirType)});
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.res, 0);
    QCOMPARE(m_shown, QStringList());
    // The folder the link points to is untouched, whatever the request.
    QCOMPARE(scan(victim), victimBefore);

    struct stat st;
    const bool linkStays = request == QLatin1String("copy");
    QCOMPARE(::lstat(native(link).constData(), &st) == 0, linkStays);
    if (request == QLatin1String("move") || request == QLatin1String("copy")) {
        // The link itself arrived, as a link to the same place.
        const QString arrived = dest + QStringLiteral("/project");
        QVERIFY(::lstat(native(arrived).constData(), &st) == 0);
        QVERIFY(S_ISLNK(st.st_mode));
        QCOMPARE(QFile::symLinkTarget(arrived), victim);
        QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("project")});
    } else if (request == QLatin1String("trash")) {
        // In the trash as a link: nothing of the folder went there.
        bool trashedLink = false;
        QDirIterator top(work, {QStringLiteral(".Trash*")}, QDir::Dirs | QDir::Hidden);
        QStringList trashes{QDir::homePath()};
        while (top.hasNext())
            trashes << top.next();
        for (const QString& trash : qAsConst(trashes)) {
            QDirIterator items(trash, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                               QDirIterator::Subdirectories);
            while (items.hasNext()) {
                const QString item = items.next();
                QVERIFY2(!item.endsWith(QLatin1String("/id")) && !item.endsWith(QLatin1String("/notes")),
                         qPrintable(item));
                if (item.contains(QLatin1String("/files/project")) && QFileInfo(item).isSymLink())
                    trashedLink = true;
            }
        }
        QVERIFY(trashedLink);
    }
}

void TestFOpsJobSafety::folderSwappedForALink_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("target");
    for (const char* request : {"copy", "move"}) {
        for (const char* target : {"tmpfs", "ext4", "xfs"})
            QTest::newRow(qPrintable(QStringLiteral("%1 onto %2").arg(request, target))) << request << target;
    }
}

// Another user who may write in a shared folder swaps a folder of a tree
// for a link while the job is in the middle of it (its read of the first
// file held): the job never enters the link, neither to read what it
// points to nor to delete it there.
void TestFOpsJobSafety::folderSwappedForALink()
{
    QFETCH(QString, request);
    QFETCH(QString, target);
    if (!mustDropPrivileges())
        QSKIP("needs root, to be another user too");
    const QString backing = mountOf(QStringLiteral("tmpfs"), QStringLiteral("backing"));
    const QString other = mountOf(target, QStringLiteral("other"));
    QVERIFY(!backing.isEmpty() && !other.isEmpty());
    QVERIFY(::chmod(native(backing).constData(), 0755) == 0);
    // The victim's own folder, which the other user cannot read.
    const QString victim = backing + QStringLiteral("/private");
    QVERIFY(QDir().mkpath(victim));
    QVERIFY(writeFile(victim + QStringLiteral("/f"), patterned(5000, 'v'), 0600));
    QVERIFY(::chmod(native(victim).constData(), 0700) == 0);
    // The group-writable project folder with the tree.
    const QString tree = backing + QStringLiteral("/shared/t");
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/sub")));
    QVERIFY(writeFile(tree + QStringLiteral("/0"), patterned(300000, 'a')));
    QVERIFY(writeFile(tree + QStringLiteral("/sub/f"), patterned(4000, 's')));
    for (const QString& folder : QStringList{backing + QStringLiteral("/shared"), tree, tree + QStringLiteral("/sub")}) {
        QVERIFY(::chown(native(folder).constData(), 0, otherUser) == 0);
        QVERIFY(::chmod(native(folder).constData(), 02775) == 0);
    }
    const QStringList victimBefore = scan(victim);

    const QString mounted = path(QStringLiteral("fuse"));
    FaultFsMount fuse(backing, mounted, {QStringLiteral("-o"), QStringLiteral("allow_other,default_permissions")});
    QVERIFY(fuse.isMounted());
    QVERIFY(::chmod(native(mounted).constData(), 0755) == 0);
    const QString source = mounted + QStringLiteral("/shared/t");
    QVERIFY(FaultFsMount::setFault(source + QStringLiteral("/0"), "read-hold", "1"));
    const QString dest = other + QStringLiteral("/dest");
    QVERIFY(QDir().mkpath(dest));

    bool swapped = false;
    swapForALinkWhenHeld(source, QStringLiteral("sub"), mounted + QStringLiteral("/private"), &swapped);
    // What the job cannot do any more is skipped.
    m_answers.clear();
    for (int i = 0; i < 8; ++i)
        m_answers << QStringLiteral("Skip");
    const Outcome outcome =
        this->request(request, {entries({{source, Entry::DirType}}), entry(dest, Entry::DirType)});
    QVERIFY(swapped);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.res, 0);
    QCOMPARE(scan(victim), victimBefore);
    // Nothing of the victim's arrived.
    QDirIterator it(dest, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString item = it.next();
        if (QFileInfo(item).isFile() && !QFileInfo(item).isSymLink())
            QVERIFY2(sha(item) != sha(victim + QStringLiteral("/f")), qPrintable(item));
    }
    // The file before the swap arrived whole.
    QCOMPARE(Marlin::Test::readRaw(native(dest + QStringLiteral("/t/0"))), patterned(300000, 'a'));
    // The other user's folder, with its file, is where that user put it.
    QCOMPARE(Marlin::Test::readRaw(native(backing + QStringLiteral("/shared/t/sub.old/f"))), patterned(4000, 's'));
}

void TestFOpsJobSafety::targetFolderSwapped_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("target"); // the target disk's kind
    QTest::addColumn<QString>("when"); // "first file": while its read is held; "question": while it waits
    QTest::addColumn<QString>("answer"); // "none" (the first row is cancelled), or "Yes All"
    for (const char* request : {"copy", "move"}) {
        for (const char* target : {"tmpfs", "ext4"}) {
            const QString row = QStringLiteral("%1 onto %2, ").arg(request, target);
            QTest::newRow(qPrintable(row + QStringLiteral("swapped at the first file, no answer")))
                << request << target << "first file" << "none";
            QTest::newRow(qPrintable(row + QStringLiteral("swapped at the first file, Yes All")))
                << request << target << "first file" << "Yes All";
            QTest::newRow(qPrintable(row + QStringLiteral("swapped at the merge question, Yes All")))
                << request << target << "question" << "Yes All";
        }
    }
}

// The user copies or moves proj into a shared folder that another user may
// write. While the job works (its read of the first file held, or its
// question about merging into the proj already there waiting), the other
// user moves shared/proj aside and puts a link to the user's private folder
// in its place. Nothing is written through the link, whatever the answers:
// the private folder is untouched, byte for byte and mode for mode; what
// the job still had to do there is refused and reported as changed, and
// a move keeps it whole in its source. What went before the swap is in the
// folder the job made, under the name the other user gave it.
void TestFOpsJobSafety::targetFolderSwapped()
{
    QFETCH(QString, request);
    QFETCH(QString, target);
    QFETCH(QString, when);
    QFETCH(QString, answer);
    if (!mustDropPrivileges())
        QSKIP("needs root, to be another user too");
    const bool atQuestion = when == QLatin1String("question");
    const bool moving = request == QLatin1String("move");
    const QString backing = mountOf(QStringLiteral("tmpfs"), QStringLiteral("backing"));
    const QString disk = mountOf(target, QStringLiteral("disk"));
    QVERIFY(!backing.isEmpty() && !disk.isEmpty());
    QVERIFY(::chmod(native(disk).constData(), 0755) == 0);
    // The user's private folder on the target disk: a file and a folder of
    // the names the job copies, and no "sub".
    const QString privateFolder = disk + QStringLiteral("/private");
    QVERIFY(QDir().mkpath(privateFolder + QStringLiteral("/wide")));
    QVERIFY(writeFile(privateFolder + QStringLiteral("/a"), patterned(700, 'p'), 0600));
    QVERIFY(writeFile(privateFolder + QStringLiteral("/wide/secret"), patterned(900, 'q'), 0600));
    QVERIFY(::chmod(native(privateFolder + QStringLiteral("/wide")).constData(), 0700) == 0);
    QVERIFY(::chmod(native(privateFolder).constData(), 0700) == 0);
    const QStringList privateBefore = scan(privateFolder);
    // The shared folder: group-writable, without the sticky bit.
    const QString shared = disk + QStringLiteral("/shared");
    QVERIFY(QDir().mkpath(shared));
    QVERIFY(::chown(native(shared).constData(), 0, otherUser) == 0);
    QVERIFY(::chmod(native(shared).constData(), 02775) == 0);
    const QString proj = shared + QStringLiteral("/proj");
    if (atQuestion) {
        // What an earlier copy left: the merge question comes first.
        QVERIFY(QDir().mkpath(proj));
        QVERIFY(writeFile(proj + QStringLiteral("/kept"), patterned(300, 'k')));
    }

    // The tree, on a disk whose reads the test holds.
    QVERIFY(QDir().mkpath(backing + QStringLiteral("/src/proj/sub")));
    QVERIFY(QDir().mkpath(backing + QStringLiteral("/src/proj/wide")));
    QVERIFY(writeFile(backing + QStringLiteral("/src/proj/0"), patterned(300000, '0')));
    QVERIFY(writeFile(backing + QStringLiteral("/src/proj/a"), patterned(2000, 'a')));
    QVERIFY(writeFile(backing + QStringLiteral("/src/proj/sub/f"), patterned(3000, 'f')));
    QVERIFY(writeFile(backing + QStringLiteral("/src/proj/wide/w2"), patterned(4000, 'w')));
    QVERIFY(::chmod(native(backing + QStringLiteral("/src/proj/wide")).constData(), 0777) == 0);
    const QString mounted = path(QStringLiteral("fuse"));
    FaultFsMount fuse(backing, mounted);
    QVERIFY(fuse.isMounted());
    const QString source = mounted + QStringLiteral("/src/proj");
    const QStringList sourceBefore = scan(source);

    bool swapped = false;
    const auto swap = [&] {
        swapped = true;
        if (!runAsOtherUser({QStringLiteral("mv"), QStringLiteral("-T"), proj, proj + QStringLiteral(".old")})
            || !runAsOtherUser({QStringLiteral("ln"), QStringLiteral("-s"), privateFolder, proj}))
            qWarning("the swap failed");
    };
    if (atQuestion) {
        m_onCheck = [&] {
            FOpsWidget* window = m_service->progressWindow();
            if (swapped || !window)
                return;
            for (QPushButton* button : window->findChildren<QPushButton*>()) {
                if (button->text() == QLatin1String("Yes All") && !button->isHidden())
                    return swap();
            }
        };
    } else {
        QVERIFY(FaultFsMount::setFault(source + QStringLiteral("/0"), "read-hold", "1"));
        m_onCheck = [&] {
            if (swapped || FaultFsMount::readFault(source, "held") != "1")
                return;
            swap();
            FaultFsMount::setFault(source, "release", "1");
        };
    }
    m_answers.clear();
    if (answer == QLatin1String("Yes All")) {
        for (int i = 0; i < 8; ++i)
            m_answers << QStringLiteral("Yes All|Skip");
    }
    const Outcome outcome =
        this->request(request, {entries({{source, Entry::DirType}}), entry(shared, Entry::DirType)});
    m_onCheck = nullptr;
    QVERIFY(outcome.finished);
    QVERIFY(swapped);
    // Never through the link.
    QCOMPARE(scan(privateFolder), privateBefore);
    QVERIFY(QFileInfo(proj).isSymLink());
    // What the job could not do there any more is reported as such.
    const QString changed = QStringLiteral("The folder '%1' changed during the operation");
    const bool reported = std::any_of(m_shown.cbegin(), m_shown.cend(), [&](const QString& shown) {
        return shown.startsWith(QLatin1String("error: "))
            && (shown.contains(changed.arg(proj)) || shown.contains(changed.arg(proj + QStringLiteral("/sub"))));
    });
    QVERIFY2(reported, qPrintable(m_shown.join(QLatin1Char('\n'))));
    // Every file is whole somewhere: where it came from, or in the folder
    // the job made, now proj.old.
    const QString made = proj + QStringLiteral(".old");
    const QList<QPair<QString, QByteArray>> files{{QStringLiteral("0"), patterned(300000, '0')},
                                                  {QStringLiteral("a"), patterned(2000, 'a')},
                                                  {QStringLiteral("sub/f"), patterned(3000, 'f')},
                                                  {QStringLiteral("wide/w2"), patterned(4000, 'w')}};
    for (const auto& file : files) {
        const bool inSource = Marlin::Test::readRaw(native(backing + QStringLiteral("/src/proj/") + file.first)) == file.second;
        const bool arrived = Marlin::Test::readRaw(native(made + QLatin1Char('/') + file.first)) == file.second;
        QVERIFY2(inSource || arrived, qPrintable(file.first));
        QVERIFY2(moving || inSource, qPrintable(file.first));
    }
    if (atQuestion) {
        // Refused at once: nothing left its source, and the user's earlier
        // folder is as it was.
        QCOMPARE(scan(source), sourceBefore);
        QCOMPARE(QDir(made).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("kept")});
    } else {
        // The folders made after the swap were refused: a move keeps them
        // whole in its source.
        if (moving) {
            QCOMPARE(Marlin::Test::readRaw(native(source + QStringLiteral("/sub/f"))), patterned(3000, 'f'));
            QCOMPARE(Marlin::Test::readRaw(native(source + QStringLiteral("/wide/w2"))), patterned(4000, 'w'));
        }
        QVERIFY(!QFileInfo::exists(made + QStringLiteral("/sub/f")));
        QCOMPARE(Marlin::Test::readRaw(native(made + QStringLiteral("/0"))), patterned(300000, '0'));
    }
}

void TestFOpsJobSafety::restoreThroughASwappedFolder_data()
{
    QTest::addColumn<QString>("trash"); // "home", or "top": the disk's own
    QTest::addColumn<QString>("kind"); // "file" or "folder"
    QTest::addColumn<QString>("swap"); // "before", "at the question", or "none" through a link of the user's
    for (const char* trash : {"home", "top"}) {
        for (const char* kind : {"file", "folder"}) {
            for (const char* swap : {"before", "at the question"})
                QTest::newRow(qPrintable(QStringLiteral("%1 from the %2 trash, swapped %3").arg(kind, trash, swap)))
                    << trash << kind << swap;
        }
    }
    QTest::newRow("file through a link of the user's own") << "home" << "file" << "none";
    QTest::newRow("folder through a link of the user's own") << "home" << "folder" << "none";
}

// The user trashed shared/proj/precious from a folder others may write;
// another user then swaps shared/proj for a link to the user's private
// folder, before the restore or while its overwrite question waits. The
// restore, answered Yes, never goes through the link: the private folder is
// untouched, the row says why, and the item stays in the trash with its
// record. A link of the user's own on the way, in a folder nobody else may
// write, is followed.
void TestFOpsJobSafety::restoreThroughASwappedFolder()
{
    QFETCH(QString, trash);
    QFETCH(QString, kind);
    QFETCH(QString, swap);
    if (!mustDropPrivileges())
        QSKIP("needs root, to be another user too");
    const QString disk = mountOf(QStringLiteral("tmpfs"), QStringLiteral("disk"));
    QVERIFY(!disk.isEmpty());
    QVERIFY(::chmod(native(disk).constData(), 0755) == 0);
    const bool folder = kind == QLatin1String("folder");
    const QString privateFolder = disk + QStringLiteral("/private");
    const QString secret = privateFolder + QStringLiteral("/precious") + (folder ? QStringLiteral("/f") : QString());
    QVERIFY(QDir().mkpath(QFileInfo(secret).path()));
    QVERIFY(writeFile(secret, patterned(5000, 'p'), 0600));
    QVERIFY(::chmod(native(privateFolder).constData(), 0700) == 0);
    const QStringList privateBefore = scan(privateFolder);
    const QString shared = disk + QStringLiteral("/shared");
    const QString proj = shared + QStringLiteral("/proj");
    QVERIFY(QDir().mkpath(proj));
    QVERIFY(::chown(native(shared).constData(), 0, otherUser) == 0);
    QVERIFY(::chmod(native(shared).constData(), 02775) == 0);
    // The user's way to it: as it is, or through a link of the user's own.
    QString way = shared;
    if (swap == QLatin1String("none")) {
        QVERIFY(QDir().mkpath(disk + QStringLiteral("/mine")));
        way = disk + QStringLiteral("/mine/shared");
        QVERIFY(::symlink(native(shared).constData(), native(way).constData()) == 0);
    }
    const QString item = way + QStringLiteral("/proj/precious");
    const QString file = item + (folder ? QStringLiteral("/f") : QString());
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QVERIFY(writeFile(file, patterned(3000, 't')));

    QString trashed;
    if (trash == QLatin1String("home")) {
        const Outcome moved = request(QStringLiteral("trash"),
                                      {entries({{item, folder ? Entry::DirType : Entry::FileType}}), true});
        QVERIFY(moved.finished);
        QCOMPARE(m_shown, QStringList());
        trashed = QFile::decodeName(WrenTrash::getFilePathInTrash(native(item)));
    } else {
        // The disk's own trash folder, as another system left it: the
        // record's path is relative to the disk's top folder.
        const QString top = disk + QStringLiteral("/.Trash-") + QString::number(::getuid());
        QVERIFY(QDir().mkpath(top + QStringLiteral("/files")) && QDir().mkpath(top + QStringLiteral("/info")));
        QVERIFY(::chmod(native(top).constData(), 0700) == 0);
        trashed = top + QStringLiteral("/files/precious");
        QVERIFY(::rename(native(item).constData(), native(trashed).constData()) == 0);
        QVERIFY(writeFile(top + QStringLiteral("/info/precious.trashinfo"),
                          "[Trash Info]\nPath=shared/proj/precious\nDeletionDate=2024-05-06T07:08:09\n"));
    }
    QVERIFY(!trashed.isEmpty());
    QCOMPARE(Trash::ptr()->registeredFilePath(trashed), item);
    const QStringList trashedBefore = scan(trashed);

    const auto swapped = [&] {
        return runAsOtherUser({QStringLiteral("mv"), QStringLiteral("-T"), proj, proj + QStringLiteral(".old")})
            && runAsOtherUser({QStringLiteral("ln"), QStringLiteral("-s"), privateFolder, proj});
    };
    bool done = false;
    // Without a swap, the user's own file there asks the question, and Yes
    // replaces it.
    if (swap != QLatin1String("before")) {
        QVERIFY(QDir().mkpath(folder ? item : proj));
        QVERIFY(writeFile(item + (folder ? QStringLiteral("/g") : QString()), patterned(100, 'n')));
    }
    if (swap == QLatin1String("before")) {
        QVERIFY(swapped());
    } else if (swap == QLatin1String("at the question")) {
        // The swap comes while the question waits.
        m_onCheck = [&] {
            FOpsWidget* window = m_service->progressWindow();
            if (done || !window)
                return;
            for (QPushButton* button : window->findChildren<QPushButton*>()) {
                if (button->text() == QLatin1String("Yes All") && !button->isHidden()) {
                    done = true;
                    if (!swapped())
                        qWarning("the swap failed");
                    return;
                }
            }
        };
    }
    const QStringList oldBefore = scan(proj + QStringLiteral(".old"));
    m_answers = QStringList{QStringLiteral("Yes|Skip"), QStringLiteral("Yes|Skip"), QStringLiteral("Yes|Skip")};
    EntryList sources;
    sources.append(VFS::ptr()->entry(trashed));
    const Outcome restored = request(QStringLiteral("restore"), {QVariant::fromValue(sources)}, 60000);
    m_onCheck = nullptr;
    QVERIFY(restored.finished);
    QCOMPARE(done, swap == QLatin1String("at the question"));
    QCOMPARE(scan(privateFolder), privateBefore);
    if (swap == QLatin1String("none")) {
        // Asked by the path the item had, replaced through the open folder.
        QCOMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown.first().startsWith(QLatin1String("question: ")) && m_shown.first().contains(item)
                     && !m_shown.first().contains(QLatin1String("/proc/")),
                 qPrintable(m_shown.first()));
        QCOMPARE(Marlin::Test::readRaw(native(shared + QStringLiteral("/proj/precious") + (folder ? QStringLiteral("/f") : QString()))),
                 patterned(3000, 't'));
        if (folder)
            QCOMPARE(Marlin::Test::readRaw(native(shared + QStringLiteral("/proj/precious/g"))), patterned(100, 'n'));
        QVERIFY(!QFileInfo::exists(trashed));
        QCOMPARE(Trash::ptr()->registeredFilePath(trashed), QString());
        return;
    }
    const QString error = QStringLiteral("error: The folder %1 is now a link; the item stays in the trash").arg(proj);
    QCOMPARE(m_shown.last(), error);
    QCOMPARE(m_shown.size(), swap == QLatin1String("before") ? 1 : 2);
    // In the trash as it was, with its record.
    QCOMPARE(scan(trashed), trashedBefore);
    QCOMPARE(Trash::ptr()->registeredFilePath(trashed), item);
    // The user's folder, now under the other user's name for it, as it was.
    if (swap == QLatin1String("before"))
        QCOMPARE(scan(proj + QStringLiteral(".old")), oldBefore);
    else
        QCOMPARE(Marlin::Test::readRaw(native(proj + QStringLiteral(".old/precious") + (folder ? QStringLiteral("/g") : QString()))),
                 patterned(100, 'n'));
}

void TestFOpsJobSafety::restoreThroughKernelLinks_data()
{
    QTest::addColumn<QString>("way"); // the folder the record names; FD is a folder the service has open
    QTest::addColumn<QString>("link"); // the link the row names
    const QString pid = QString::number(::getpid());
    QTest::newRow("the process's own folder") << "/proc/self/cwd" << "/proc/self";
    QTest::newRow("its folder by its number") << "/proc/" + pid + "/cwd" << "/proc/" + pid + "/cwd";
    QTest::newRow("its root") << "/proc/self/root/DIR" << "/proc/self";
    QTest::newRow("an open folder through /dev/fd") << "/dev/fd/FD" << "/dev/fd";
    QTest::newRow("an open folder through procfs") << "/proc/self/fd/FD" << "/proc/self";
}

// A record of the home's trash that names a way through the kernel's
// per-process links: those are root's, in folders only root may write, yet
// lead wherever the service happens to be. The item stays in the trash with
// its record, and nothing arrives where they lead.
void TestFOpsJobSafety::restoreThroughKernelLinks()
{
    QFETCH(QString, way);
    QFETCH(QString, link);
    const QString data = path(QStringLiteral("data"));
    const DataHomeAt dataHome(native(data));
    const QString trash = data + QStringLiteral("/Trash");
    QVERIFY(QDir().mkpath(trash + QStringLiteral("/files")) && QDir().mkpath(trash + QStringLiteral("/info")));
    // Where the links lead here: the service's working folder, and a
    // folder it holds open.
    const QString landing = path(QStringLiteral("landing"));
    QVERIFY(QDir().mkpath(landing));
    const int held = ::open(native(landing).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(held >= 0);
    const QString workingBefore = QDir::currentPath();
    QVERIFY(QDir::setCurrent(landing));
    way.replace(QLatin1String("FD"), QString::number(held)).replace(QLatin1String("DIR"), landing.mid(1));
    const QString name = QStringLiteral("item-%1").arg(QString::number(::getpid()));
    const QString trashed = trash + QStringLiteral("/files/") + name;
    QVERIFY(writeFile(trashed, patterned(2000, 'k')));
    QVERIFY(writeFile(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"),
                      "[Trash Info]\nPath=" + QUrl::toPercentEncoding(way + QLatin1Char('/') + name, "/")
                          + "\nDeletionDate=2024-05-06T07:08:09\n"));
    QCOMPARE(Trash::ptr()->registeredFilePath(trashed), way + QLatin1Char('/') + name);

    m_answers = QStringList{QStringLiteral("Skip"), QStringLiteral("Skip")};
    EntryList sources;
    sources.append(VFS::ptr()->entry(trashed));
    const Outcome restored = request(QStringLiteral("restore"), {QVariant::fromValue(sources)}, 60000);
    QDir::setCurrent(workingBefore);
    ::close(held);
    QVERIFY(restored.finished);
    QCOMPARE(m_shown, QStringList{QStringLiteral("error: The folder %1 is now a link; the item stays in the trash").arg(link)});
    QCOMPARE(QDir(landing).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System), QStringList());
    QCOMPARE(Marlin::Test::readRaw(native(trashed)), patterned(2000, 'k'));
    QCOMPARE(Trash::ptr()->registeredFilePath(trashed), way + QLatin1Char('/') + name);
}

void TestFOpsJobSafety::keptIncompleteFile_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("cause"); // "cancel", "enospc", "eio"
    QTest::addColumn<QString>("target");
    for (const char* request : {"copy", "move"}) {
        for (const char* cause : {"cancel", "eio"}) {
            for (const char* target : {"tmpfs", "ext4"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2, onto %3").arg(request, cause, target)))
                    << request << cause << target;
        }
        QTest::newRow(qPrintable(QStringLiteral("%1, enospc, onto tmpfs").arg(request)))
            << request << "enospc" << "tmpfs";
    }
}

// Cancel answered to "Remove incomplete file?", after a cancel, a full disk
// or a read error: the part that was written stays under a visible name
// that says it is incomplete, never under the name of the finished file;
// the source stays whole.
void TestFOpsJobSafety::keptIncompleteFile()
{
    QFETCH(QString, request);
    QFETCH(QString, cause);
    QFETCH(QString, target);
    const QString backing = mountOf(QStringLiteral("tmpfs"), QStringLiteral("backing"));
    const QString other = mountOf(target, QStringLiteral("other"), cause == QLatin1String("enospc") ? 4 << 20 : 256 << 20);
    QVERIFY(!backing.isEmpty() && !other.isEmpty());
    const QByteArray contents = patterned(10 << 20, 'c');
    QVERIFY(writeFile(backing + QStringLiteral("/big.bin"), contents));
    const QString mounted = path(QStringLiteral("fuse"));
    FaultFsMount fuse(backing, mounted);
    QVERIFY(fuse.isMounted());
    const QString source = mounted + QStringLiteral("/big.bin");
    if (cause == QLatin1String("cancel"))
        QVERIFY(FaultFsMount::setFault(source, "read-hold", "4194304"));
    else if (cause == QLatin1String("eio"))
        QVERIFY(FaultFsMount::setFault(source, "read-eio", "4194304"));
    const QString dest = other + QStringLiteral("/dest");
    QVERIFY(QDir().mkpath(dest));
    // A file of the incomplete name is there already: it is not taken.
    QVERIFY(writeFile(dest + QStringLiteral("/big.bin (incomplete)"), "older"));

    bool cancelled = false;
    if (cause == QLatin1String("cancel")) {
        m_onCheck = [&] {
            if (cancelled || FaultFsMount::readFault(source, "held") != "1")
                return;
            cancelled = true;
            for (JobSlot* row : m_service->progressWindow()->findChildren<JobSlot*>()) {
                for (QPushButton* button : row->findChildren<QPushButton*>()) {
                    if (button->text() == QLatin1String("Cancel"))
                        button->click();
                }
            }
            FaultFsMount::setFault(source, "release", "1");
        };
    }
    // "Remove incomplete file?": Cancel.
    m_answers = QStringList{QStringLiteral("Cancel")};
    const Outcome outcome = this->request(request, {entries({{source, Entry::FileType}}), entry(dest, Entry::DirType)});
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.res, 0);
    QCOMPARE(m_shown.size(), 1);
    QVERIFY2(m_shown.first().startsWith(QLatin1String("notice: ")), qPrintable(m_shown.first()));

    // The source is whole.
    QCOMPARE(Marlin::Test::readRaw(native(backing + QStringLiteral("/big.bin"))), contents);
    // Nothing under the final name; the part under the next free name of
    // its own, and the older file of the first such name as it was.
    QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/big.bin")));
    QCOMPARE(Marlin::Test::readRaw(native(dest + QStringLiteral("/big.bin (incomplete)"))), QByteArray("older"));
    const QByteArray kept = Marlin::Test::readRaw(native(dest + QStringLiteral("/big.bin (incomplete 2)")));
    QVERIFY2(kept.size() > 0 && kept.size() < contents.size(), qPrintable(QString::number(kept.size())));
    QCOMPARE(kept, contents.left(kept.size()));
    QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             (QStringList{QStringLiteral("big.bin (incomplete 2)"), QStringLiteral("big.bin (incomplete)")}));
}

void TestFOpsJobSafety::sourcesNamedLikePartialFiles_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("answer"); // to the questions about the files already there
    for (const char* target : {"tmpfs", "ext4", "xfs"}) {
        for (const char* answer : {"", "Skip All", "Yes All", "Skip"})
            QTest::newRow(qPrintable(QStringLiteral("onto %1, %2").arg(target, *answer ? answer : "no conflict")))
                << target << answer;
    }
}

// A copied folder that holds files named like the job's own partial files
// (".NAME.wren-part" beside NAME, and names that sort before the dot): no
// partial file of the job takes such a name, so no question comes about
// the job's own file and the answers to the real ones mean what they say.
void TestFOpsJobSafety::sourcesNamedLikePartialFiles()
{
    QFETCH(QString, target);
    QFETCH(QString, answer);
    const QString work = mountOf(QStringLiteral("tmpfs"), QStringLiteral("work"));
    const QString other = mountOf(target, QStringLiteral("other"));
    QVERIFY(!work.isEmpty() && !other.isEmpty());
    const QString folder = work + QStringLiteral("/box");
    QVERIFY(QDir().mkpath(folder));
    const QStringList names{QStringLiteral("-a"), QStringLiteral(".-a.wren-part"), QStringLiteral("a.txt"),
                            QStringLiteral(".a.txt.wren-part"), QStringLiteral("!b"), QStringLiteral(".!b.wren-part"),
                            QStringLiteral(".wren-part-x")};
    for (int i = 0; i < names.size(); ++i)
        QVERIFY(writeFile(folder + QLatin1Char('/') + names.at(i), patterned(1000 + 37 * i, char('A' + i))));
    const QStringList before = scan(folder);
    const QString dest = other + QStringLiteral("/dest");
    QVERIFY(QDir().mkpath(dest));
    // With an answer, the folder and two of its files are there already,
    // older: Yes merges into the folder, then the answer is given to the
    // files' questions ("Skip" to each, the others to the first for all).
    const QStringList existing{QStringLiteral("-a"), QStringLiteral(".!b.wren-part")};
    m_answers.clear();
    if (!answer.isEmpty()) {
        QVERIFY(QDir().mkpath(dest + QStringLiteral("/box")));
        for (const QString& name : existing)
            QVERIFY(writeFile(dest + QStringLiteral("/box/") + name, "older"));
        m_answers << QStringLiteral("Yes") << answer;
        if (answer == QLatin1String("Skip"))
            m_answers << answer;
    }

    const Outcome outcome = request(QStringLiteral("copy"), {entries({{folder, Entry::DirType}}),
                                                           entry(dest, Entry::DirType)});
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.res, 0);
    // Only the files that are really there are asked about, each once.
    const int questions = answer.isEmpty() ? 0 : answer == QLatin1String("Skip") ? 3 : 2;
    QCOMPARE(m_shown.size(), questions);
    for (const QString& shown : qAsConst(m_shown))
        QVERIFY2(shown.startsWith(QLatin1String("question: ")), qPrintable(shown));
    QCOMPARE(scan(folder), before);
    for (int i = 0; i < names.size(); ++i) {
        const QString copied = dest + QStringLiteral("/box/") + names.at(i);
        const bool old = existing.contains(names.at(i)) && !answer.isEmpty() && answer != QLatin1String("Yes All");
        QCOMPARE(Marlin::Test::readRaw(native(copied)),
                 old ? QByteArray("older") : patterned(1000 + 37 * i, char('A' + i)));
    }
    // No partial file is left over.
    QCOMPARE(QDir(dest + QStringLiteral("/box")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).size(),
             names.size());
}

void TestFOpsJobSafety::relativePathsRefused_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("which"); // "source" or "target"
    QTest::newRow("rename to a relative name") << "rename" << "target";
    QTest::newRow("rename from a relative name") << "rename" << "source";
    QTest::newRow("copy to a relative folder") << "copy" << "target";
    QTest::newRow("copy from a relative name") << "copy" << "source";
    QTest::newRow("move to a relative folder") << "move" << "target";
    QTest::newRow("move from a relative name") << "move" << "source";
    QTest::newRow("remove a relative name") << "remove" << "source";
    QTest::newRow("trash a relative name") << "trash" << "source";
}

// A relative path would be taken relative to the service's own working
// folder: it is refused, and the request ends with -1 at once.
void TestFOpsJobSafety::relativePathsRefused()
{
    QFETCH(QString, request);
    QFETCH(QString, which);
    const QString own = path(QStringLiteral("own"));
    QVERIFY(QDir().mkpath(own + QStringLiteral("/sub")));
    QVERIFY(writeFile(own + QStringLiteral("/a"), "a"));
    QVERIFY(writeFile(path(QStringLiteral("b")), "b"));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(own));
    const QStringList ownBefore = scan(own);
    const QStringList workBefore = scan(m_dir->path());

    const bool relativeSource = which == QLatin1String("source");
    const QString source = relativeSource ? QStringLiteral("a") : path(QStringLiteral("b"));
    const QVariant sources = entries({{source, Entry::FileType}});
    const QVariant folder = relativeSource ? entry(path(QStringLiteral("to")), Entry::DirType)
                                           : entry(QStringLiteral("sub"), Entry::DirType);
    QVERIFY(QDir().mkpath(path(QStringLiteral("to"))));
    Outcome outcome;
    if (request == QLatin1String("rename"))
        outcome = this->request(request, {entry(source, Entry::FileType),
                                          entry(relativeSource ? path(QStringLiteral("renamed")) : QStringLiteral("renamed"),
                                                Entry::NullType)},
                                30000);
    else if (request == QLatin1String("remove") || request == QLatin1String("trash"))
        outcome = this->request(request, {sources, true}, 30000);
    else
        outcome = this->request(request, {sources, folder}, 30000);
    QVERIFY(QDir::setCurrent(previous));
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.res, -1);
    QVERIFY(outcome.entries.isEmpty());
    QCOMPARE(m_shown, QStringList());
    QCOMPARE(scan(own), ownBefore);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("renamed"))));
    QVERIFY(QDir(path(QStringLiteral("to"))).isEmpty());
    QVERIFY(QFileInfo::exists(path(QStringLiteral("b"))));
    Q_UNUSED(workBefore);
}

void TestFOpsJobSafety::spelledPaths_data()
{
    QTest::addColumn<QString>("request");
    // The item, and how its path is spelled: "%1" stands for the path of
    // its folder, "%2" for its name.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("spelling");
    const QList<QStringList> spellings{
        {QStringLiteral("dir"), QStringLiteral("%1/%2/")},
        {QStringLiteral("dir"), QStringLiteral("%1/%2/.")},
        {QStringLiteral("dir"), QStringLiteral("%1/./%2//")},
        {QStringLiteral("file"), QStringLiteral("%1//%2")},
        // The link, as the plain name: never the folder it points to.
        {QStringLiteral("link"), QStringLiteral("%1/%2/")},
    };
    for (const char* request : {"trash", "restore", "remove", "move", "copy"}) {
        for (const QStringList& spelling : spellings)
            QTest::addRow("%s %s", request, qPrintable(spelling.at(1).arg(QStringLiteral("…"), spelling.at(0))))
                << request << spelling.at(0) << spelling.at(1);
    }
}

// A client names an item as it likes ("dir/", "dir/.", "a//b", as another
// program's uri-list may): the request handles the item the path names,
// reports it as it reports that item, and nothing else is touched.
void TestFOpsJobSafety::spelledPaths()
{
    QFETCH(QString, request);
    QFETCH(QString, item);
    QFETCH(QString, spelling);
    const QString work = path(QStringLiteral("work"));
    const QString target = path(QStringLiteral("target"));
    const QString dest = path(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(work + QStringLiteral("/dir/sub")) && QDir().mkpath(target) && QDir().mkpath(dest));
    QVERIFY(writeFile(work + QStringLiteral("/dir/sub/inner"), patterned(5000, 'i')));
    QVERIFY(writeFile(work + QStringLiteral("/file"), patterned(3000, 'f')));
    QVERIFY(writeFile(target + QStringLiteral("/kept"), patterned(2000, 'k')));
    QVERIFY(::symlink(native(target).constData(), native(work + QStringLiteral("/link")).constData()) == 0);
    const QString itemPath = work + QLatin1Char('/') + item;
    const QStringList workBefore = scan(work);
    const QStringList targetBefore = scan(target);
    // What the item is: its tree, its bytes or where it points.
    const auto contents = [&item](const QString& at) {
        if (item == QLatin1String("dir"))
            return scan(at);
        if (item == QLatin1String("link"))
            return QStringList{QFile::symLinkTarget(at)};
        return QStringList{QString::fromLatin1(sha(at))};
    };
    const QStringList itemBefore = contents(itemPath);
    const int type = item == QLatin1String("dir") ? Entry::DirType
        : item == QLatin1String("link")           ? Entry::DirLinkType
                                                  : Entry::FileType;
    const auto spelled = [&](const QString& at) {
        const int slash = at.lastIndexOf(QLatin1Char('/'));
        return entries({{spelling.arg(at.left(slash), at.mid(slash + 1)), type}});
    };
    const QString trashFiles = StandardPaths::trashDirPath();

    QString trashed;
    Outcome outcome;
    if (request == QLatin1String("trash")) {
        outcome = this->request(request, {spelled(itemPath), true}, 60000);
        trashed = outcome.entries.value(0);
    } else if (request == QLatin1String("restore")) {
        trashed = this->request(QStringLiteral("trash"), {entries({{itemPath, type}}), true}, 60000).entries.value(0);
        QVERIFY(trashed.startsWith(trashFiles + QLatin1Char('/')));
        // Named by its place in the trash.
        outcome = this->request(request, {spelled(trashed)}, 60000);
    } else if (request == QLatin1String("remove")) {
        outcome = this->request(request, {spelled(itemPath), true}, 60000);
    } else {
        outcome = this->request(request, {spelled(itemPath), entry(dest, Entry::DirType)}, 60000);
    }
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.res, 0);
    QCOMPARE(m_shown, QStringList());
    // Whatever the request, the folder behind the link is as it was.
    QCOMPARE(scan(target), targetBefore);

    struct stat st;
    const bool stays = request == QLatin1String("copy") || request == QLatin1String("restore");
    QCOMPARE(::lstat(native(itemPath).constData(), &st) == 0, stays);
    if (stays)
        QCOMPARE(scan(work), workBefore);
    if (request == QLatin1String("trash")) {
        // The item itself went, with its record, and is the result.
        QCOMPARE(outcome.entries.size(), 1);
        QCOMPARE(QFile::decodeName(WrenTrash::getFilePathInTrash(native(itemPath))), trashed);
        QCOMPARE(Trash::ptr()->registeredFilePath(trashed), itemPath);
        QCOMPARE(contents(trashed), itemBefore);
    } else if (request == QLatin1String("restore")) {
        // Back, and neither it nor its record is left in the trash.
        QVERIFY(::lstat(native(trashed).constData(), &st) != 0);
        QVERIFY(WrenTrash::getInfoPath(native(trashed)).isEmpty()
                || ::lstat(WrenTrash::getInfoPath(native(trashed)).constData(), &st) != 0);
        QCOMPARE(contents(itemPath), itemBefore);
    } else if (request == QLatin1String("remove")) {
        QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).size(), 2);
    } else {
        // The item itself arrived under its own name, a link as a link.
        QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 QStringList{item});
        QCOMPARE(contents(dest + QLatin1Char('/') + item), itemBefore);
        QVERIFY(::lstat(native(dest + QLatin1Char('/') + item).constData(), &st) == 0);
        QCOMPARE(S_ISLNK(st.st_mode), item == QLatin1String("link"));
    }
}

void TestFOpsJobSafety::sparseFileOntoASmallDisk_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("request");
    for (const char* request : {"copy", "move"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 tmpfs onto ext4").arg(request))) << "tmpfs" << "ext4" << request;
        QTest::newRow(qPrintable(QStringLiteral("%1 ext4 onto xfs").arg(request))) << "ext4" << "xfs" << request;
        QTest::newRow(qPrintable(QStringLiteral("%1 within tmpfs").arg(request))) << "tmpfs" << "" << request;
    }
}

// A 200 MiB file that holds one byte keeps its holes: it fits on a disk
// of 128 MiB (xfs: of its least size), as cp's copy does, and takes the
// blocks of its data only.
void TestFOpsJobSafety::sparseFileOntoASmallDisk()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, request);
    const QString source = mountOf(from, QStringLiteral("from"));
    const QString target = to.isEmpty() ? source + QStringLiteral("/to") : mountOf(to, QStringLiteral("to"), 128 << 20);
    QVERIFY(!source.isEmpty() && !target.isEmpty());
    QVERIFY(QDir().mkpath(target));
    // Copied within one tmpfs, the file is not moved: the copy goes beside.
    const QString file = source + QStringLiteral("/sparse");
    {
        const int fd = ::open(native(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0640);
        QVERIFY(fd >= 0);
        QCOMPARE(::pwrite(fd, "x", 1, 100 << 20), ssize_t(1));
        QCOMPARE(::ftruncate(fd, 200 << 20), 0);
        QCOMPARE(::close(fd), 0);
    }
    const QByteArray digest = sha(file);
    const Outcome outcome = this->request(request, {entries({{file, Entry::FileType}}), entry(target, Entry::DirType)});
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.res, 0);
    QCOMPARE(m_shown, QStringList());
    const QString copied = target + QStringLiteral("/sparse");
    struct stat st;
    QVERIFY(::stat(native(copied).constData(), &st) == 0);
    QCOMPARE(qint64(st.st_size), qint64(200) << 20);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    // The data's blocks, not the size's.
    QVERIFY2(qint64(st.st_blocks) * 512 < (qint64(1) << 20), qPrintable(QString::number(st.st_blocks)));
    QCOMPARE(sha(copied), digest);
    QCOMPARE(QFileInfo::exists(file), request == QLatin1String("copy"));
}

void TestFOpsJobSafety::powerCut_data()
{
    QTest::addColumn<QStringList>("files"); // relative path:size
    QTest::newRow("a large file") << QStringList{QStringLiteral("big:20971520")};
    QTest::newRow("a lone small file") << QStringList{QStringLiteral("small:3000")};
    QTest::newRow("a tree") << QStringList{QStringLiteral("tree/a:1000"), QStringLiteral("tree/b:9000000"),
                                           QStringLiteral("tree/in/c:10"), QStringLiteral("tree/in/deeper/d:0"),
                                           QStringLiteral("tree/z:70000")};
}

// A move onto a file system where only what the program synced survives a
// power cut (faultfs), cut at every sync it makes (before the sync takes
// effect, which is also every point between two syncs) and after its end:
// each file is whole in one place at least, the source or the target, and
// no final name of the target holds less than the whole file.
void TestFOpsJobSafety::powerCut()
{
    QFETCH(QStringList, files);
    const QString source = mountOf(QStringLiteral("tmpfs"), QStringLiteral("source"), 64 << 20);
    const QString backing = mountOf(QStringLiteral("tmpfs"), QStringLiteral("backing"), 64 << 20);
    QVERIFY(!source.isEmpty() && !backing.isEmpty());
    const QString mounted = path(QStringLiteral("fuse"));
    FaultFsMount fuse(backing, mounted);
    QVERIFY(fuse.isMounted());
    QMap<QString, QByteArray> contents;
    for (const QString& file : qAsConst(files)) {
        const int colon = file.lastIndexOf(QLatin1Char(':'));
        contents.insert(file.left(colon), patterned(file.mid(colon + 1).toInt(), char(file.size())));
    }
    const QString top = contents.firstKey().section(QLatin1Char('/'), 0, 0);
    const auto prepare = [&] {
        QDir(source + QLatin1Char('/') + top).removeRecursively();
        QFile::remove(source + QLatin1Char('/') + top);
        QDir(backing + QStringLiteral("/dest")).removeRecursively();
        bool ok = QDir().mkpath(backing + QStringLiteral("/dest"));
        for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
            const QString file = source + QLatin1Char('/') + it.key();
            ok = ok && QDir().mkpath(QFileInfo(file).path()) && writeFile(file, it.value());
        }
        return ok && FaultFsMount::setFault(mounted, "sync-hold", "-1") && FaultFsMount::setFault(mounted, "durable", "1");
    };
    const auto move = [&] {
        send(QStringLiteral("move"), {entries({{source + QLatin1Char('/') + top,
                                                contents.size() > 1 ? int(Entry::DirType) : int(Entry::FileType)}}),
                                      entry(mounted + QStringLiteral("/dest"), Entry::DirType)});
    };
    int cuts = 0;
    // The state at a cut: the sources as they are, then what is durable
    // (which only grows), so that a file deleted from its source after the
    // look was durable before it.
    const auto check = [&](const QString& when) {
        QMap<QString, bool> inSource;
        for (auto it = contents.cbegin(); it != contents.cend(); ++it)
            inSource.insert(it.key(), Marlin::Test::readRaw(native(source + QLatin1Char('/') + it.key())) == it.value()
                                          && QFileInfo::exists(source + QLatin1Char('/') + it.key()));
        const QString cut = path(QStringLiteral("cut%1").arg(++cuts));
        if (!QDir().mkpath(cut) || !FaultFsMount::setFault(mounted, "cut", native(cut)))
            return QStringLiteral("%1: no cut").arg(when);
        const QString target = cut + QStringLiteral("/dest/");
        for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
            const bool whole = QFileInfo::exists(target + it.key())
                && Marlin::Test::readRaw(native(target + it.key())) == it.value();
            if (!whole && !inSource.value(it.key()))
                return QStringLiteral("%1: %2 is whole nowhere").arg(when, it.key());
        }
        QDirIterator all(target, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (all.hasNext()) {
            const QString file = all.next();
            const QString name = file.mid(target.size());
            if (QFileInfo(file).fileName().contains(QLatin1String(".wren-part")))
                continue;
            if (!contents.contains(name) || Marlin::Test::readRaw(native(file)) != contents.value(name))
                return QStringLiteral("%1: %2 is not whole under its name").arg(when, name);
        }
        return QString();
    };

    // The syncs of the whole move, counted.
    QVERIFY(prepare());
    move();
    QVERIFY(QTest::qWaitFor([this] { return m_current.finished; }, 60000));
    QCOMPARE(m_current.res, 0);
    QCOMPARE(check(QStringLiteral("after the move")), QString());
    for (auto it = contents.cbegin(); it != contents.cend(); ++it)
        QVERIFY(!QFileInfo::exists(source + QLatin1Char('/') + it.key()));
    const int syncs = FaultFsMount::readFault(mounted, "sync-count").toInt();
    QVERIFY(syncs > 0);

    for (int point = 1; point <= syncs; ++point) {
        QVERIFY(prepare());
        QVERIFY(FaultFsMount::setFault(mounted, "sync-hold", QByteArray::number(point)));
        move();
        QVERIFY(QTest::qWaitFor([&] { return FaultFsMount::readFault(mounted, "held") == "1" || m_current.finished; },
                                60000));
        const QString failure = m_current.finished ? QString() : check(QStringLiteral("at sync %1").arg(point));
        QVERIFY(FaultFsMount::setFault(mounted, "release", "1"));
        QVERIFY(QTest::qWaitFor([this] { return m_current.finished; }, 60000));
        QCOMPARE(failure, QString());
        QCOMPARE(m_shown, QStringList());
    }
}

void TestFOpsJobSafety::moveSyncsBeforeDeleting_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("files"); // relative path:size
    for (const auto& [from, to] : {std::make_pair("ext4", "xfs"), std::make_pair("xfs", "ext4")}) {
        const QString disks = QStringLiteral("%1 onto %2").arg(from, to);
        QTest::newRow(qPrintable(QStringLiteral("a lone small file, ") + disks))
            << from << to << QStringList{QStringLiteral("small:3000")};
        QTest::newRow(qPrintable(QStringLiteral("a large file, ") + disks))
            << from << to << QStringList{QStringLiteral("big:9000000")};
        QTest::newRow(qPrintable(QStringLiteral("a tree, ") + disks))
            << from << to
            << QStringList{QStringLiteral("tree/a:100"), QStringLiteral("tree/b:9000000"), QStringLiteral("tree/in/c:10")};
    }
}

// A move between two disks, traced (strace attached to this process):
// after each file got its final name, and before its source is deleted,
// the name is made durable (fsync of a folder or syncfs). The cut test
// above runs on FUSE, which syncfs never reaches; here the real disks.
void TestFOpsJobSafety::moveSyncsBeforeDeleting()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, files);
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("strace is not installed");
    const QString source = mountOf(from, QStringLiteral("from"));
    const QString target = mountOf(to, QStringLiteral("to"));
    QVERIFY(!source.isEmpty() && !target.isEmpty());
    QMap<QString, QByteArray> contents;
    for (const QString& file : qAsConst(files)) {
        const int colon = file.lastIndexOf(QLatin1Char(':'));
        const QString name = file.left(colon);
        contents.insert(name, patterned(file.mid(colon + 1).toInt(), char(name.size())));
        QVERIFY(QDir().mkpath(QFileInfo(source + QLatin1Char('/') + name).path()));
        QVERIFY(writeFile(source + QLatin1Char('/') + name, contents.value(name)));
    }
    const QString top = contents.firstKey().section(QLatin1Char('/'), 0, 0);

    const QString log = path(QStringLiteral("trace"));
    QProcess strace;
    strace.setProcessChannelMode(QProcess::ForwardedChannels);
    strace.start(QStringLiteral("strace"),
                 {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-y"), QStringLiteral("-o"), log,
                  QStringLiteral("-e"),
                  QStringLiteral("trace=fsync,fdatasync,syncfs,sync,rename,renameat,renameat2,unlink,unlinkat"),
                  QStringLiteral("-p"), QString::number(QCoreApplication::applicationPid())});
    QVERIFY(strace.waitForStarted());
    // Traced from here on.
    QVERIFY(QTest::qWaitFor(
        [] {
            QFile status(QStringLiteral("/proc/self/status"));
            return status.open(QIODevice::ReadOnly) && !status.readAll().contains("TracerPid:\t0\n");
        },
        30000));
    const Outcome outcome =
        request(QStringLiteral("move"), {entries({{source + QLatin1Char('/') + top,
                                                   contents.size() > 1 ? int(Entry::DirType) : int(Entry::FileType)}}),
                                         entry(target, Entry::DirType)});
    strace.terminate();
    QVERIFY(strace.waitForFinished(30000));
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.res, 0);
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        QCOMPARE(Marlin::Test::readRaw(native(target + QLatin1Char('/') + it.key())), it.value());
        QVERIFY(!QFileInfo::exists(source + QLatin1Char('/') + it.key()));
    }

    QFile traced(log);
    QVERIFY(traced.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = traced.readAll().split('\n');
    // The last quoted name of a call that succeeded.
    const auto lastName = [](const QByteArray& line) {
        const int end = line.lastIndexOf('"');
        const int start = end > 0 ? line.lastIndexOf('"', end - 1) : -1;
        return start >= 0 && line.contains(") = 0") ? line.mid(start + 1, end - start - 1) : QByteArray();
    };
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        const QByteArray name = QFile::encodeName(it.key().section(QLatin1Char('/'), -1));
        const auto named = [&](const QByteArray& called) { return called == name || called.endsWith('/' + name); };
        int renamed = -1;
        int synced = -1;
        int deleted = -1;
        for (int i = 0; i < lines.size(); ++i) {
            const QByteArray& line = lines.at(i);
            if (line.contains("rename") && named(lastName(line)) && renamed < 0)
                renamed = i;
            else if ((line.contains("fsync(") || line.contains("syncfs(")) && line.contains(") = 0") && renamed >= 0
                     && synced < 0)
                synced = i;
            else if (line.contains("unlink") && named(lastName(line)) && renamed >= 0)
                deleted = i;
        }
        QVERIFY2(renamed >= 0 && deleted > renamed, qPrintable(it.key()));
        QVERIFY2(synced > renamed && synced < deleted,
                 qPrintable(QStringLiteral("%1: renamed at %2, synced at %3, deleted at %4")
                                .arg(it.key()).arg(renamed).arg(synced).arg(deleted)));
    }
}

void TestFOpsJobSafety::treeDeeperThanAPath_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("target"); // the target's disk: "" the source's own, or a kind
    QTest::newRow("copy within tmpfs") << "copy" << "";
    // Each target path shorter than its source's: a folder too deep to be
    // listed still gets its target made.
    QTest::newRow("copy from deeper than its target") << "copy" << "shallower";
    QTest::newRow("copy onto ext4") << "copy" << "ext4";
    QTest::newRow("move onto ext4") << "move" << "ext4";
    QTest::newRow("move into a folder of the same name") << "move" << "";
    QTest::newRow("trash onto another disk") << "trash" << "home";
    QTest::newRow("remove") << "remove" << "";
}

// A tree deeper than the longest path one system call takes: every object
// of it is handled, none is left out silently, on every way a job takes
// (items relative to open folders, folders made and removed, merges, syncs
// of what a run wrote, the trash).
void TestFOpsJobSafety::treeDeeperThanAPath()
{
    QFETCH(QString, request);
    QFETCH(QString, target);
    const QString work = mountOf(QStringLiteral("tmpfs"), QStringLiteral("work"));
    QVERIFY(!work.isEmpty());
    QString top = work;
    // Six folders of 100 bytes above it.
    for (int i = 0; target == QLatin1String("shallower") && i < 6; ++i)
        top += QLatin1Char('/') + QString(100, QLatin1Char('p'));
    top += QStringLiteral("/top");
    QVERIFY(QDir().mkpath(QFileInfo(top).path()));
    QVERIFY(makeDeepTree(top));
    const QStringList before = scanDeep(top);
    QCOMPARE(before.size(), 2 * deepLevels);
    QString dest = work + QStringLiteral("/dest");
    if (target == QLatin1String("home")) {
        dest = StandardPaths::trashDirPath();
    } else if (target == QLatin1String("shallower")) {
        dest = work + QStringLiteral("/d");
    } else if (!target.isEmpty()) {
        dest = mountOf(target, QStringLiteral("other"));
        QVERIFY(!dest.isEmpty());
    }
    QVERIFY(QDir().mkpath(dest));
    QStringList expected = before;
    const bool merge = request == QLatin1String("move") && target.isEmpty();
    if (merge) {
        // Every folder of it is there already, the top one with a file of
        // its own: each is merged into, and each file moves on its own.
        QVERIFY(makeDeepTree(dest + QStringLiteral("/top")));
        QVERIFY(writeFile(dest + QStringLiteral("/top/zz"), "zz"));
        expected << QStringLiteral("0 zz %1").arg(QString::fromLatin1(QCryptographicHash::hash("zz", QCryptographicHash::Sha256).toHex()));
        m_answers = QStringList{QStringLiteral("Yes All")};
    }

    const QVariant sources = entries({{top, Entry::DirType}});
    const bool deleting = request == QLatin1String("remove") || request == QLatin1String("trash");
    const Outcome outcome = deleting ? this->request(request, {sources, true})
                                     : this->request(request, {sources, entry(dest, Entry::DirType)});
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.res, 0);
    // A merge asks once, about the top folder.
    QVERIFY2(m_shown.size() == (merge ? 1 : 0), qPrintable(m_shown.join(QLatin1Char('|'))));
    if (merge)
        QVERIFY2(m_shown.first().startsWith(QLatin1String("question: ")), qPrintable(m_shown.first()));
    if (request == QLatin1String("remove")) {
        QVERIFY(!QFileInfo::exists(top));
        return;
    }
    // The trash names what it took in its result.
    const QString arrivedTop = request == QLatin1String("trash") ? outcome.entries.value(0) : dest + QStringLiteral("/top");
    QStringList arrived = scanDeep(arrivedTop);
    std::sort(arrived.begin(), arrived.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(arrived.size(), expected.size());
    QCOMPARE(arrived, expected);
    QCOMPARE(scanDeep(top), request == QLatin1String("copy") ? before : QStringList());
    if (request == QLatin1String("trash"))
        QCOMPARE(Trash::ptr()->registeredFilePath(arrivedTop), top);
}

void TestFOpsJobSafety::unlistedFolderReported_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QByteArray>("fault");
    for (const char* request : {"copy", "move", "trash"}) {
        QTest::newRow(request) << request << QByteArray("list-eio");
        QTest::newRow(qPrintable(QStringLiteral("%1, its records unreadable").arg(QLatin1String(request))))
            << request << QByteArray("readdir-eio");
    }
}

// A folder of a tree that cannot be listed (its opening or the read of its
// records fails with EIO) is reported in the job's row; what it holds
// stays where it is, and the rest of the tree is handled.
void TestFOpsJobSafety::unlistedFolderReported()
{
    QFETCH(QString, request);
    QFETCH(QByteArray, fault);
    const QString backing = mountOf(QStringLiteral("tmpfs"), QStringLiteral("backing"));
    const QString other = mountOf(QStringLiteral("tmpfs"), QStringLiteral("other"));
    QVERIFY(!backing.isEmpty() && !other.isEmpty());
    for (const char* file : {"/a/f", "/b/g", "/c/h"}) {
        const QString path = backing + QStringLiteral("/top") + QLatin1String(file);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(writeFile(path, patterned(500, file[1])));
    }
    const QString mounted = path(QStringLiteral("fuse"));
    FaultFsMount fuse(backing, mounted);
    QVERIFY(fuse.isMounted());
    const QString top = mounted + QStringLiteral("/top");
    QVERIFY(FaultFsMount::setFault(top + QStringLiteral("/b"), fault.constData(), "1"));
    const QString dest = other + QStringLiteral("/dest");
    QVERIFY(QDir().mkpath(dest));
    m_answers = QStringList{QStringLiteral("Skip")};

    const QVariant sources = entries({{top, Entry::DirType}});
    const Outcome outcome = request == QLatin1String("trash") ? this->request(request, {sources, true})
                                                              : this->request(request, {sources, entry(dest, Entry::DirType)});
    QVERIFY(outcome.finished);
    QCOMPARE(m_shown.size(), 1);
    QVERIFY2(m_shown.first().startsWith(QLatin1String("error: ")) && m_shown.first().contains(top + QStringLiteral("/b")),
             qPrintable(m_shown.first()));
    // What the folder holds is where it was; the rest arrived (in the
    // trash, where its result says).
    const QString arrived = request == QLatin1String("trash") ? outcome.entries.value(0) : dest + QStringLiteral("/top");
    QVERIFY(!arrived.isEmpty());
    QCOMPARE(Marlin::Test::readRaw(native(backing + QStringLiteral("/top/b/g"))), patterned(500, 'b'));
    QVERIFY(!QFileInfo::exists(arrived + QStringLiteral("/b/g")));
    for (const char* file : {"/a/f", "/c/h"}) {
        QCOMPARE(Marlin::Test::readRaw(native(arrived + QLatin1String(file))), patterned(500, file[1]));
        QCOMPARE(QFileInfo::exists(backing + QStringLiteral("/top") + QLatin1String(file)), request == QLatin1String("copy"));
    }
}

// A folder emptied by a move is removed at the end in the folder it was
// listed in, reached without a link: another user who swapped a folder
// above it for a link to the victim's tree meanwhile (while the read of a
// later file is held) has the victim's empty folder of the same name
// stay.
void TestFOpsJobSafety::emptiedFolderBehindALink()
{
    if (!mustDropPrivileges())
        QSKIP("needs root, to be another user too");
    const QString backing = mountOf(QStringLiteral("tmpfs"), QStringLiteral("backing"));
    const QString other = mountOf(QStringLiteral("tmpfs"), QStringLiteral("other"));
    QVERIFY(!backing.isEmpty() && !other.isEmpty());
    QVERIFY(::chmod(native(backing).constData(), 0755) == 0);
    // The victim's tree, with an empty folder named as one of the job's.
    const QString victim = backing + QStringLiteral("/private");
    QVERIFY(QDir().mkpath(victim + QStringLiteral("/b")));
    QVERIFY(writeFile(victim + QStringLiteral("/kept"), "kept", 0600));
    const QString tree = backing + QStringLiteral("/shared/t");
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/a/b")));
    QVERIFY(writeFile(tree + QStringLiteral("/a/b/f"), patterned(4000, 'f')));
    QVERIFY(writeFile(tree + QStringLiteral("/z"), patterned(300000, 'z')));
    for (const QString& folder : QStringList{backing + QStringLiteral("/shared"), tree, tree + QStringLiteral("/a"),
                                             tree + QStringLiteral("/a/b")}) {
        QVERIFY(::chown(native(folder).constData(), 0, otherUser) == 0);
        QVERIFY(::chmod(native(folder).constData(), 02775) == 0);
    }
    const QString mounted = path(QStringLiteral("fuse"));
    FaultFsMount fuse(backing, mounted, {QStringLiteral("-o"), QStringLiteral("allow_other,default_permissions")});
    QVERIFY(fuse.isMounted());
    QVERIFY(::chmod(native(mounted).constData(), 0755) == 0);
    const QString source = mounted + QStringLiteral("/shared/t");
    QVERIFY(FaultFsMount::setFault(source + QStringLiteral("/z"), "read-hold", "1"));
    const QString dest = other + QStringLiteral("/dest");
    QVERIFY(QDir().mkpath(dest));

    bool swapped = false;
    swapForALinkWhenHeld(source, QStringLiteral("a"), mounted + QStringLiteral("/private"), &swapped);
    const Outcome outcome =
        this->request(QStringLiteral("move"), {entries({{source, Entry::DirType}}), entry(dest, Entry::DirType)});
    QVERIFY(swapped);
    QVERIFY(outcome.finished);
    QCOMPARE(m_shown, QStringList());
    QCOMPARE(Marlin::Test::readRaw(native(dest + QStringLiteral("/t/a/b/f"))), patterned(4000, 'f'));
    QCOMPARE(Marlin::Test::readRaw(native(dest + QStringLiteral("/t/z"))), patterned(300000, 'z'));
    // The victim's folder stays, and so does what the other user put aside.
    QVERIFY(QFileInfo(victim + QStringLiteral("/b")).isDir());
    QCOMPARE(Marlin::Test::readRaw(native(victim + QStringLiteral("/kept"))), QByteArray("kept"));
    QVERIFY(QFileInfo(backing + QStringLiteral("/shared/t/a.old")).isDir());
}

void TestFOpsJobSafety::trashRecordsSurviveAPowerCut_data()
{
    QTest::addColumn<QString>("from"); // "other disk" or "same disk"
    QTest::addColumn<QString>("what"); // "tree" or "files"
    QTest::newRow("a tree from another disk") << "other disk" << "tree";
    QTest::newRow("files from another disk") << "other disk" << "files";
    QTest::newRow("a tree on the trash's disk") << "same disk" << "tree";
}

// A trash on a disk where only what the program synced survives a power
// cut (faultfs), cut at every sync the job makes and after its end: every
// object in the trash has a record to restore it by.
void TestFOpsJobSafety::trashRecordsSurviveAPowerCut()
{
    QFETCH(QString, from);
    QFETCH(QString, what);
    const QString source = mountOf(QStringLiteral("tmpfs"), QStringLiteral("source"), 64 << 20);
    const QString backing = mountOf(QStringLiteral("tmpfs"), QStringLiteral("backing"), 64 << 20);
    QVERIFY(!source.isEmpty() && !backing.isEmpty());
    const QString mounted = path(QStringLiteral("fuse"));
    FaultFsMount fuse(backing, mounted);
    QVERIFY(fuse.isMounted());
    // The home's data, and so its trash, on the faulty disk.
    const DataHomeAt dataHome(native(mounted + QStringLiteral("/data")));
    const QString trashFolder = mounted + QStringLiteral("/data/Trash");
    const QString folder = (from == QLatin1String("same disk") ? mounted : source) + QStringLiteral("/work");
    QStringList files;
    if (what == QLatin1String("tree")) {
        files << QStringLiteral("tree/a") << QStringLiteral("tree/in/b") << QStringLiteral("tree/in/deeper/c")
              << QStringLiteral("tree/z");
    } else {
        for (int i = 0; i < 12; ++i)
            files << QStringLiteral("f%1").arg(i);
    }
    // The trash is there before: what it holds is durable.
    const auto prepare = [&] {
        QDir(folder).removeRecursively();
        QDir(mounted + QStringLiteral("/data")).removeRecursively();
        bool ok = QDir().mkpath(folder) && QDir().mkpath(trashFolder + QStringLiteral("/files"))
            && QDir().mkpath(trashFolder + QStringLiteral("/info"));
        for (const QString& file : qAsConst(files)) {
            const QString full = folder + QLatin1Char('/') + file;
            ok = ok && QDir().mkpath(QFileInfo(full).path()) && writeFile(full, patterned(2000, char(file.size())));
        }
        return ok && FaultFsMount::setFault(mounted, "sync-hold", "-1") && FaultFsMount::setFault(mounted, "durable", "1");
    };
    const auto trash = [&] {
        QList<QPair<QString, int>> items;
        if (what == QLatin1String("tree")) {
            items << qMakePair(folder + QStringLiteral("/tree"), int(Entry::DirType));
        } else {
            for (const QString& file : qAsConst(files))
                items << qMakePair(folder + QLatin1Char('/') + file, int(Entry::FileType));
        }
        send(QStringLiteral("trash"), {entries(items), true});
    };
    int cuts = 0;
    // What a power cut leaves: every object in files/ has a readable record.
    const auto check = [&](const QString& when) {
        const QString cut = path(QStringLiteral("cut%1").arg(++cuts));
        if (!QDir().mkpath(cut) || !FaultFsMount::setFault(mounted, "cut", native(cut)))
            return QStringLiteral("%1: no cut").arg(when);
        const QString trashCut = cut + QStringLiteral("/data/Trash");
        const QStringList objects =
            QDir(trashCut + QStringLiteral("/files")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QString& object : objects) {
            const QByteArray record =
                Marlin::Test::readRaw(native(trashCut + QStringLiteral("/info/") + object + QStringLiteral(".trashinfo")));
            if (!record.startsWith("[Trash Info]\nPath=") || !record.contains("\nDeletionDate="))
                return QStringLiteral("%1: files/%2 has no record (\"%3\")").arg(when, object, QString::fromUtf8(record));
        }
        return QString();
    };

    QVERIFY(prepare());
    trash();
    QVERIFY(QTest::qWaitFor([this] { return m_current.finished; }, 60000));
    QCOMPARE(m_current.res, 0);
    QCOMPARE(m_shown, QStringList());
    QVERIFY(QDir(trashFolder + QStringLiteral("/files")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() > 0);
    QCOMPARE(check(QStringLiteral("after the trash")), QString());
    const int syncs = FaultFsMount::readFault(mounted, "sync-count").toInt();
    QVERIFY(syncs > 0);
    for (int point = 1; point <= syncs; ++point) {
        QVERIFY(prepare());
        QVERIFY(FaultFsMount::setFault(mounted, "sync-hold", QByteArray::number(point)));
        // The registry's syncs are made while the job's own thread waits
        // for them: the cut is looked at, and the sync let go, from here.
        std::atomic<bool> ended{false};
        QString failure;
        std::thread watcher([&] {
            while (!ended.load()) {
                if (FaultFsMount::readFault(mounted, "held") == "1") {
                    failure = check(QStringLiteral("at sync %1").arg(point));
                    FaultFsMount::setFault(mounted, "release", "1");
                    return;
                }
                // Polled: the file system tells of a held sync only when asked.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        trash();
        const bool finished = QTest::qWaitFor([this] { return m_current.finished; }, 60000);
        ended.store(true);
        watcher.join();
        QVERIFY(finished);
        QCOMPARE(failure, QString());
        QCOMPARE(m_shown, QStringList());
    }
}

void TestFOpsJobSafety::mergeOnOneFuseMount_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("Yes All") << "Yes All";
    QTest::newRow("Yes") << "Yes";
}

// A tree moved into a folder of the same name on the same FUSE mount
// (faultfs, whose renames take no flags): the folders merge, the files
// that are there already are replaced after the answer, the others move
// by a rename, and the job ends.
void TestFOpsJobSafety::mergeOnOneFuseMount()
{
    QFETCH(QString, answer);
    const QString backing = mountOf(QStringLiteral("tmpfs"), QStringLiteral("backing"));
    QVERIFY(!backing.isEmpty());
    const QStringList names{QStringLiteral("t/a"), QStringLiteral("t/both"), QStringLiteral("t/in/b"),
                            QStringLiteral("t/in/both"), QStringLiteral("t/new/c")};
    for (const QString& name : names) {
        const QString file = backing + QStringLiteral("/from/") + name;
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QVERIFY(writeFile(file, patterned(3000, char(name.size()))));
    }
    for (const char* name : {"/to/t/both", "/to/t/in/both", "/to/t/own"}) {
        QVERIFY(QDir().mkpath(QFileInfo(backing + QLatin1String(name)).path()));
        QVERIFY(writeFile(backing + QLatin1String(name), "older"));
    }
    const QString mounted = path(QStringLiteral("fuse"));
    FaultFsMount fuse(backing, mounted);
    QVERIFY(fuse.isMounted());
    // The folders' questions and the files'.
    m_answers = QStringList{answer, answer, answer, answer};
    const Outcome outcome = this->request(QStringLiteral("move"),
                                          {entries({{mounted + QStringLiteral("/from/t"), Entry::DirType}}),
                                           entry(mounted + QStringLiteral("/to"), Entry::DirType)},
                                          60000);
    QVERIFY2(outcome.finished, qPrintable(m_shown.join(QLatin1Char('|'))));
    QCOMPARE(outcome.res, 0);
    QVERIFY2(m_shown.size() == (answer == QLatin1String("Yes All") ? 1 : 4), qPrintable(m_shown.join(QLatin1Char('|'))));
    for (const QString& shown : qAsConst(m_shown))
        QVERIFY2(shown.startsWith(QLatin1String("question: ")), qPrintable(shown));
    for (const QString& name : names)
        QCOMPARE(Marlin::Test::readRaw(native(backing + QStringLiteral("/to/") + name)), patterned(3000, char(name.size())));
    QCOMPARE(Marlin::Test::readRaw(native(backing + QStringLiteral("/to/t/own"))), QByteArray("older"));
    QVERIFY(!QFileInfo::exists(backing + QStringLiteral("/from/t")));
}

void TestFOpsJobSafety::trashSyncsRecordsBeforeMoving_data()
{
    QTest::addColumn<QString>("from"); // the sources' disk
    QTest::addColumn<QString>("what"); // "files" or "folder"
    QTest::newRow("files on the trash's disk") << "ext4" << "files";
    QTest::newRow("a folder on the trash's disk") << "ext4" << "folder";
    QTest::newRow("a folder from another disk") << "tmpfs" << "folder";
}

// A trash on a real disk, traced (strace attached to this process): each
// object's record is written, then synced (a sync of the disk or of the
// record), and only then does the object take its name in the trash. The
// cut test above runs on FUSE, which syncfs never reaches; here a disk.
void TestFOpsJobSafety::trashSyncsRecordsBeforeMoving()
{
    QFETCH(QString, from);
    QFETCH(QString, what);
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("strace is not installed");
    const QString disk = mountOf(QStringLiteral("ext4"), QStringLiteral("disk"));
    const QString other = mountOf(QStringLiteral("tmpfs"), QStringLiteral("other"));
    QVERIFY(!disk.isEmpty() && !other.isEmpty());
    const DataHomeAt dataHome(native(disk + QStringLiteral("/data")));
    QVERIFY(QDir().mkpath(disk + QStringLiteral("/data/Trash/files")) && QDir().mkpath(disk + QStringLiteral("/data/Trash/info")));
    const QString folder = (from == QLatin1String("ext4") ? disk : other) + QStringLiteral("/work");
    QList<QPair<QString, int>> items;
    QStringList names;
    if (what == QLatin1String("files")) {
        // More than the first run of registrations.
        for (int i = 0; i < 40; ++i) {
            names << QStringLiteral("f%1").arg(i);
            items << qMakePair(folder + QLatin1Char('/') + names.last(), int(Entry::FileType));
            QVERIFY(QDir().mkpath(folder) && writeFile(items.last().first, patterned(100, char(i))));
        }
    } else {
        names << QStringLiteral("tree");
        items << qMakePair(folder + QStringLiteral("/tree"), int(Entry::DirType));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/tree/in")));
        QVERIFY(writeFile(folder + QStringLiteral("/tree/in/a"), patterned(3000, 'a')));
    }

    const QString log = path(QStringLiteral("trace"));
    QProcess strace;
    strace.setProcessChannelMode(QProcess::ForwardedChannels);
    strace.start(QStringLiteral("strace"),
                 {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), log, QStringLiteral("-e"),
                  QStringLiteral("trace=openat,fsync,fdatasync,syncfs,sync,rename,renameat,renameat2,mkdir,mkdirat"),
                  QStringLiteral("-p"), QString::number(QCoreApplication::applicationPid())});
    QVERIFY(strace.waitForStarted());
    QVERIFY(QTest::qWaitFor(
        [] {
            QFile status(QStringLiteral("/proc/self/status"));
            return status.open(QIODevice::ReadOnly) && !status.readAll().contains("TracerPid:\t0\n");
        },
        30000));
    const Outcome outcome = request(QStringLiteral("trash"), {entries(items), true});
    strace.terminate();
    QVERIFY(strace.waitForFinished(30000));
    QVERIFY(outcome.finished);
    QCOMPARE(m_shown, QStringList());
    QCOMPARE(outcome.entries.size(), names.size());

    QFile traced(log);
    QVERIFY(traced.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = traced.readAll().split('\n');
    // The call a line is of, also for the end of an interrupted one.
    const auto call = [](const QByteArray& line) {
        QByteArray rest = line.mid(line.indexOf(' ') + 1).trimmed();
        if (rest.startsWith("<... "))
            return rest.mid(5, rest.indexOf(' ', 5) - 5);
        return rest.left(rest.indexOf('('));
    };
    for (const QString& name : qAsConst(names)) {
        const QByteArray record = "/Trash/info/" + QFile::encodeName(name) + ".trashinfo\"";
        const QByteArray object = "/Trash/files/" + QFile::encodeName(name) + '"';
        int written = -1;
        int synced = -1;
        int placed = -1;
        for (int i = 0; i < lines.size(); ++i) {
            const QByteArray& line = lines.at(i);
            // A call another thread interrupted ends on a line of its own:
            // a sync counts where it ended, the others where they began.
            const QByteArray called = call(line);
            const bool failed = line.contains("= -1");
            const bool ended = line.trimmed().endsWith("= 0");
            if (written < 0 && called == "openat" && !failed && line.contains(record) && line.contains("O_CREAT"))
                written = i;
            else if (written >= 0 && synced < 0 && ended
                     && (called == "syncfs" || called == "fsync" || called == "fdatasync"))
                synced = i;
            else if (placed < 0 && !failed && (called.startsWith("rename") || called.startsWith("mkdir"))
                     && line.contains(object))
                placed = i;
        }
        QVERIFY2(written >= 0 && placed >= 0, qPrintable(name));
        QVERIFY2(synced > written && synced < placed,
                 qPrintable(QStringLiteral("%1: written at %2, synced at %3, in the trash at %4")
                                .arg(name).arg(written).arg(synced).arg(placed)));
    }
}

void TestFOpsJobSafety::trashRecordsThatCannotBeSynced_data()
{
    QTest::addColumn<QString>("what"); // "files" or "folder"
    QTest::newRow("files") << "files";
    QTest::newRow("a folder") << "folder";
}

// A trash whose records cannot be made durable (their syncs fail with
// EIO): nothing goes into it, every item is reported and stays where it
// is, and no record is left.
void TestFOpsJobSafety::trashRecordsThatCannotBeSynced()
{
    QFETCH(QString, what);
    const QString source = mountOf(QStringLiteral("tmpfs"), QStringLiteral("source"));
    const QString backing = mountOf(QStringLiteral("tmpfs"), QStringLiteral("backing"));
    QVERIFY(!source.isEmpty() && !backing.isEmpty());
    const QString mounted = path(QStringLiteral("fuse"));
    FaultFsMount fuse(backing, mounted);
    QVERIFY(fuse.isMounted());
    const DataHomeAt dataHome(native(mounted + QStringLiteral("/data")));
    const QString trashFolder = mounted + QStringLiteral("/data/Trash");
    QVERIFY(QDir().mkpath(trashFolder + QStringLiteral("/files")) && QDir().mkpath(trashFolder + QStringLiteral("/info")));
    QVERIFY(FaultFsMount::setFault(trashFolder + QStringLiteral("/info"), "fsync-eio", "1"));
    QList<QPair<QString, int>> items;
    QStringList kept;
    if (what == QLatin1String("files")) {
        for (int i = 0; i < 3; ++i) {
            items << qMakePair(source + QStringLiteral("/f%1").arg(i), int(Entry::FileType));
            kept << items.last().first;
        }
    } else {
        items << qMakePair(source + QStringLiteral("/tree"), int(Entry::DirType));
        kept << source + QStringLiteral("/tree/in/a");
    }
    for (const QString& file : qAsConst(kept))
        QVERIFY(QDir().mkpath(QFileInfo(file).path()) && writeFile(file, patterned(700, 'k')));
    m_answers = QStringList{QStringLiteral("Skip"), QStringLiteral("Skip"), QStringLiteral("Skip")};

    const Outcome outcome = request(QStringLiteral("trash"), {entries(items), true});
    QVERIFY(outcome.finished);
    QCOMPARE(m_shown.size(), items.size());
    for (const QString& shown : qAsConst(m_shown))
        QVERIFY2(shown.startsWith(QLatin1String("error: ")), qPrintable(shown));
    QVERIFY(outcome.entries.isEmpty());
    for (const QString& file : qAsConst(kept))
        QCOMPARE(Marlin::Test::readRaw(native(file)), patterned(700, 'k'));
    const QDir::Filters all = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    QCOMPARE(QDir(trashFolder + QStringLiteral("/files")).entryList(all), QStringList());
    QCOMPARE(QDir(backing + QStringLiteral("/data/Trash/info")).entryList(all), QStringList());
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestFOpsJobSafety test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fopsjobsafety.moc"
