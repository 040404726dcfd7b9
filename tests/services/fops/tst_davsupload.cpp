// The WebDAV upload job against Apache over TLS in the test's own mount
// namespace, and against the scripted responder for the failures. The
// job's "mount" is the server's own folder bound below the kio-fuse mount
// root of the test's VFS settings, and the VFS service's stand-in names
// the remote URL of each path there as kio-fuse would.

#include "davserver.h"
#include "fakevfsservice.h"
#include "namebytes.h"
#include "scriptedauthenticator.h"
#include "scriptedhttpsserver.h"
#include "unprivileged.h"

#include "davsjobrun.h"
#include "davsuploadjob.h"
#include "fixedsizefile.h"
#include "iterationresult.h"
#include "vfs.h"

#include <QCryptographicHash>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QtTest>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MARLIN_ASAN
#endif
#endif
#ifdef MARLIN_ASAN
#include <sanitizer/allocator_interface.h>
#endif

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const QString bobPassword = QStringLiteral("bob-Secret-17");
const int yes = IterationResult::ReplyYes;
const int yesAll = IterationResult::ReplyYesAll;
const int skip = IterationResult::ReplySkip;
const int skipAll = IterationResult::ReplySkipAll;

// Set by initTestCase and cleared before the service is destroyed. A plain pointer at file scope
// lets notifications() be handed to runToEnd as an ordinary function. It stays null in the re-run
// as another user, so that run must not pass notifications.
FakeVfsService* vfsService = nullptr;
int notifications()
{
    return vfsService->callCount(FakeVfsService::rootObject(), QStringLiteral("notifyWatchers"));
}

// What the stand-in answers for the remote URL of a local path: the URL
// prefix of the longest local prefix that holds it.
QMutex mountsLock;
// Pairs of local mount point and remote URL, guarded by mountsLock. The search takes the first
// pair that fits. The mount points registered here are siblings below mounts(), so no path fits
// two of them.
QList<QPair<QByteArray, QByteArray>> mountUrls;

// Replaces the URL of a known mount point in place. errors() depends on this: each of its rows has
// a new responder with its own port, and an appended pair would be hidden behind the older one.
void setMountUrl(const QByteArray& local, const QByteArray& url)
{
    QMutexLocker lock(&mountsLock);
    for (auto& mount : mountUrls) {
        if (mount.first == local) {
            mount.second = url;
            return;
        }
    }
    mountUrls.append({local, url});
}

QDBusMessage answerMountUrl(const QDBusMessage& call)
{
    const QByteArray path = QFile::encodeName(call.arguments().value(0).toString());
    QMutexLocker lock(&mountsLock);
    for (const auto& mount : qAsConst(mountUrls)) {
        // The added slash makes the prefix end at a path component, so a mount point "/m/bob" does
        // not claim "/m/bobby".
        if (path == mount.first || path.startsWith(mount.first + '/'))
            return call.createReply(QVariantList{QString::fromLatin1(
                mount.second + path.mid(mount.first.size()).toPercentEncoding("/"))});
    }
    // A path outside the registered mounts has no remote URL, which is answered with an empty
    // string rather than an error.
    return call.createReply(QVariantList{QString()});
}

// Fails when the folder exists or its parent does not, so trees must name parents first and start
// from a clean place.
bool makeDir(const QByteArray& path)
{
    return ::mkdir(path.constData(), 0777) == 0;
}

bool makeLink(const QByteArray& target, const QByteArray& path)
{
    return ::symlink(target.constData(), path.constData()) == 0;
}

// A tree as a list: "name=content" a file, "name/" a folder, "name|" a
// FIFO, "name@target" a link; children after their folder.
bool makeTree(const QByteArray& base, const QByteArrayList& tree)
{
    for (const QByteArray& item : tree) {
        // The mark that comes first decides, so "f=x@y" is a file with the content "x@y" and not a
        // link. The link case is tested before the trailing slash because a target may end in one:
        // "top/root@/" is a link to "/", not a folder.
        const int eq = item.indexOf('=');
        const int at = item.indexOf('@');
        bool made;
        if (at > 0 && (eq < 0 || at < eq))
            made = makeLink(item.mid(at + 1), base + '/' + item.left(at));
        else if (item.endsWith('/'))
            made = makeDir(base + '/' + item);
        else if (item.endsWith('|'))
            made = ::mkfifo(QByteArray(base + '/' + item.chopped(1)).constData(), 0666) == 0;
        else
            made = makeFile(base + '/' + item.left(eq), eq < 0 ? QByteArray() : item.mid(eq + 1));
        // Stops at the first failure and leaves what was made so far; callers wrap the call in
        // QVERIFY.
        if (!made)
            return false;
    }
    return true;
}

// The tree under base in the form of makeTree, sorted.
void readTree(const QByteArray& base, const QByteArray& prefix, QByteArrayList& out)
{
    DIR* dir = ::opendir(base.constData());
    // A folder that cannot be opened adds nothing, so a missing tree and an empty one read the
    // same.
    if (!dir)
        return;
    while (dirent* ent = ::readdir(dir)) {
        const QByteArray name(ent->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = base + '/' + name;
        struct stat st;
        // lstat does not follow links, so a link to a parent folder cannot send the recursion
        // round in circles. A link is listed like a file.
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            out.append(prefix + name + '/');
            // The prefix carries the path relative to the first base, so a file x in d is listed
            // as "d/x=..." just as makeTree takes it.
            readTree(path, prefix + name + '/', out);
        } else {
            QFile file(QFile::decodeName(path));
            QByteArray content;
            if (file.open(QIODevice::ReadOnly))
                content = file.readAll();
            out.append(prefix + name + '=' + content);
        }
    }
    ::closedir(dir);
}

// readdir gives no fixed order; sorting makes the result comparable with sorted() lists.
QByteArrayList treeOf(const QByteArray& base)
{
    QByteArrayList out;
    readTree(base, QByteArray(), out);
    std::sort(out.begin(), out.end());
    return out;
}

QByteArrayList sorted(QByteArrayList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// Reads the file through the hash in pieces, so even the 1 GiB file is not held in memory. An
// empty result means that the file could not be read.
QByteArray sha256(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}

// The memory the process holds. Under the address sanitizer, the live heap:
// freed blocks wait in its quarantine (256 MiB) and would count as resident.
qint64 residentBytes()
{
#ifdef MARLIN_ASAN
    // Returns here in a sanitizer build; the /proc reading below serves the ordinary build.
    return qint64(__sanitizer_get_current_allocated_bytes());
#endif
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The kernel gives the figure in kB: "VmRSS:  1234 kB" becomes "1234 kB", then 1234, then
        // 1263616 bytes.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    // Also the answer when the status file cannot be opened, as no real size is negative.
    return -1;
}

// A file of size bytes that is not all the same byte.
bool makeBigFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, '\0');
    // The i / 251 term shifts the pattern slowly, so it does not simply repeat every 256 bytes. At
    // i = 251 the value is 1757 + 1 = 1758, cut to 222.
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 7 + i / 251) & 0xff);
    for (qint64 written = 0; written < size;) {
        // Marks each 1 MiB block with its number, 0, 1, 2 and so on, wrapping after 256 blocks.
        // Without it all full blocks would be equal, and two neighbours sent in the wrong order
        // would leave the checksum unchanged.
        block[0] = char(written >> 20);
        // The last piece may be shorter than a block, so the file gets exactly size bytes.
        const qint64 n = std::min<qint64>(block.size(), size - written);
        if (file.write(block.constData(), n) != n)
            return false;
        written += n;
    }
    return true;
}

// A new authenticator for each job, scripted with a single password answer. The user is not part
// of that answer.
QSharedPointer<ScriptedAuthenticator> loggedIn()
{
    auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
    authenticator->answers = {ScriptedAuthenticator::password(bobPassword)};
    return authenticator;
}

// The smallest answer that names the destination a folder. It comes first in the scripted tests,
// because the job checks its destination with a PROPFIND before it sends anything.
const QByteArray collection207 = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response>"
                                 "<D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>"
                                 "</D:prop></D:propstat></D:response></D:multistatus>";

} // namespace

// Each test builds a source tree, runs one upload job to its end and then compares three things:
// what the job reported, what lies in the server's folder and which requests the server logged.
// initTestCase sets up one Apache and its bind mounts for all tests, and init() empties the
// folders before each. Tests that need failures or odd timing replace Apache with a
// ScriptedHttpsServer, which gives prepared answers in order and keeps the requests.
class TestDavsUpload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void order();
    void sameServer_data();
    void sameServer();
    void conflicts_data();
    void conflicts();
    void progress();
    void links();
    void intoItself();
    void names_data();
    void names();
    void bigFile();
    void changingFile_data();
    void changingFile();

    void errors_data();
    void errors();
    void everyPutFails();
    void keptConnectionClosed();
    void putCertificateRefused();
    void unreadableSource();

private:
    // This path is also written to the VFS settings as the kio-fuse mount root, so folders below
    // it count as mounts for the job.
    QString mounts() const { return m_root + QStringLiteral("/mounts"); }
    // The destination, on the mount and on the server.
    QString work() const { return mounts() + QStringLiteral("/bob/work"); }
    // The same folder as work(), reached without the mount path. Checks of the result read it
    // here.
    QByteArray serverWork() const { return QFile::encodeName(m_server->davFolder()) + "/work"; }
    QString src() const { return m_root + QStringLiteral("/src"); }
    QByteArray srcBytes() const { return QFile::encodeName(src()); }
    // Built on each call, as the port is known from the server object and not beforehand.
    QUrl workUrl() const
    {
        return QUrl(QStringLiteral("webdavs://bob@127.0.0.1:%1/dav/work").arg(m_server->port()));
    }
    // Appends the name as readable text, without percent-encoding, in the form the job's labels
    // and messages use.
    QString shown(const QString& relative) const { return workUrl().toDisplayString() + QLatin1Char('/') + relative; }
    static Entry entry(const QByteArray& path) { return VFS::ptr()->entry(QFile::decodeName(path)); }
    // The top-level items of a tree under base, in the tree's order.
    static EntryList sourcesOf(const QByteArray& base, const QByteArrayList& tree);
    // Gives the server's folders to the server's user.
    void serve();
    // The requests after the first mark lines of the log, without the
    // destination checks.
    QByteArrayList requestsSince(int mark, bool other = false) const;
    // Both defaults are independent: an empty destination means work(), an invalid URL means
    // workUrl(). conflicts() uses this to pair a stale local folder with the real remote URL. The
    // answers are taken by the job's questions and errors in the order in which they come up.
    RunResult upload(const EntryList& sources, const QList<int>& answers, const QString& destination = QString(),
                     const QUrl& url = QUrl())
    {
        DavsUploadJob job(loggedIn(), nullptr);
        job.setDestination(VFS::ptr()->entry(destination.isEmpty() ? work() : destination),
                           url.isValid() ? url : workUrl());
        job.setSources(sources);
        return runToEnd(&job, answers, notifications);
    }
    // Relies on m_root and the certificates that initTestCase issues, so the re-run as another
    // user, where m_root is empty, has to set up its responder itself.
    bool respond(ScriptedHttpsServer& responder) const
    {
        return responder.setCertificate(m_root + "/good.pem", m_root + "/good.key") && responder.listenLocal();
    }

    QString m_root;
    QScopedPointer<DavServer> m_server;
    std::unique_ptr<FakeVfsService> m_vfsService;
};

EntryList TestDavsUpload::sourcesOf(const QByteArray& base, const QByteArrayList& tree)
{
    EntryList sources;
    for (QByteArray item : tree) {
        // Cuts the item down to its path: "f=old" gives "f", "a|" gives "a". The item is a copy,
        // so the caller's tree keeps its contents.
        for (char end : {'=', '@', '|'}) {
            if (item.contains(end))
                item = item.left(item.indexOf(end));
        }
        if (item.endsWith('/'))
            item.chop(1);
        // What still holds a slash lies inside a folder and travels with it: from "d/", "d/x=new"
        // and "n=nn" the sources are d and n.
        if (!item.contains('/'))
            sources.append(entry(base + '/' + item));
    }
    return sources;
}

// Has to run after a test has put files into the server's folders, since those belong to the
// test's user until then. The walk does not follow links, and a non-zero result from it fails the
// test.
void TestDavsUpload::serve()
{
    for (const QString& folder : {m_server->davFolder(), m_server->otherDavFolder()})
        QCOMPARE(::nftw(QFile::encodeName(folder).constData(), giveToServer, 16, FTW_PHYS), 0);
}

QByteArrayList TestDavsUpload::requestsSince(int mark, bool other) const
{
    QByteArrayList requests;
    const QList<QByteArray> log = other ? m_server->otherAccessLog() : m_server->accessLog();
    for (int i = mark; i < log.size(); ++i) {
        // The destination checks are left out so that the expected lists hold just the requests
        // that change something. The mark is the length of the log before the upload, which hides
        // earlier tests.
        if (!log.at(i).startsWith("PROPFIND "))
            requests.append(log.at(i));
    }
    return requests;
}

void TestDavsUpload::initTestCase()
{
    // A re-run as another user uses only the responder and what was made
    // for it.
    if (isUnprivilegedRun())
        return;
    m_root = qEnvironmentVariable("MARLIN_TEST_ROOT") + QStringLiteral("/dav");
    m_server.reset(new DavServer(m_root));
    m_server->enableOtherPort();
    QVERIFY(m_server->setUp());
    QVERIFY(m_server->addUser(QStringLiteral("bob"), bobPassword));
    // Has the same password as bob, so in sameServer() the two mounts differ in the user and not
    // in whether the login works.
    QVERIFY(m_server->addUser(QStringLiteral("alice"), bobPassword));
    QVERIFY(m_server->start());
    QVERIFY(m_server->issueCertificate(QStringLiteral("good"), QStringLiteral("IP:127.0.0.1"), true));
    // Kept apart from "good" for putCertificateRefused(), which swaps it in between two
    // connections.
    QVERIFY(m_server->issueCertificate(QStringLiteral("selfsigned"), QStringLiteral("IP:127.0.0.1"), false));
    // The responder of an unprivileged re-run reads them too.
    for (const char* file : {"/good.pem", "/good.key"})
        QVERIFY(::chmod(QFile::encodeName(m_root + file).constData(), 0644) == 0);
    // The other user must be able to pass through the folder to reach the two files, besides
    // having read permission on them.
    QVERIFY(::chmod(QFile::encodeName(m_root).constData(), 0755) == 0);

    // The server's folder as the mounts of two users and the other port's
    // folder as a third; "resp" stands for the responder's server.
    const QString port = QString::number(m_server->port());
    // bob and alice show the very same folder and differ in the URL alone. That lets sameServer()
    // tell a decision made by URL from one made by the files.
    const struct
    {
        const char* name;
        QString folder;
        QString url;
    } views[] = {
        {"bob", m_server->davFolder(), "webdavs://bob@127.0.0.1:" + port + "/dav"},
        {"alice", m_server->davFolder(), "webdavs://alice@127.0.0.1:" + port + "/dav"},
        {"other", m_server->otherDavFolder(),
         QStringLiteral("webdavs://bob@127.0.0.1:%1/dav").arg(m_server->otherPort())},
        {"resp", QString(), QString()},
    };
    for (const auto& view : views) {
        const QByteArray mountPoint = QFile::encodeName(mounts()) + '/' + view.name;
        QVERIFY(QDir().mkpath(QFile::decodeName(mountPoint)));
        // The responder has no folder and no port yet, so only its mount point is made; errors()
        // registers the URL once its responder listens.
        if (!view.folder.isEmpty()) {
            // A bind mount shows the same files under a second path, so a change made by the
            // server is visible on the "mount" at once, with no cache to wait for.
            QCOMPARE(::mount(QFile::encodeName(view.folder).constData(), mountPoint.constData(), nullptr, MS_BIND,
                             nullptr),
                     0);
            setMountUrl(mountPoint, view.url.toLatin1());
        }
    }
    // The settings, the canned reply and the URL handler are all in place before VFS::ptr() is
    // first used further down.
    QVERIFY(writeVfsSettings("[kio-fuse]\nKioFuseMountPath=" + QFile::encodeName(mounts()) + "\n"));
    m_vfsService.reset(new FakeVfsService);
    m_vfsService->setReply(FakeVfsService::rootObject(), QStringLiteral("notifyWatchers"), {});
    m_vfsService->setHandler(QStringLiteral("KioFuseMountsManager"), QStringLiteral("urlForLocalPath"), answerMountUrl);
    QVERIFY(m_vfsService->start());
    vfsService = m_vfsService.get();
    QVERIFY(VFS::ptr());
    QCOMPARE(VFS::ptr()->urlForKioFuseLocalPath(work()), workUrl());
}

void TestDavsUpload::cleanupTestCase()
{
    // Null in the re-run as another user, which started no server and mounted nothing.
    if (m_server) {
        m_server->stop();
        // Comes after the server has stopped. MNT_DETACH takes the mount out of the tree even when
        // something still holds it open, and the result is ignored because a failed set-up may
        // have left a mount unmade.
        for (const char* view : {"/bob", "/alice", "/other"})
            ::umount2(QFile::encodeName(mounts() + view).constData(), MNT_DETACH);
    }
    // Cleared first, so that notifications() cannot be left with a pointer to the destroyed
    // service.
    vfsService = nullptr;
    m_vfsService.reset();
    QCoreApplication::processEvents();
    // Deferred deletions are not handled by processEvents() outside an event loop, so they are
    // sent explicitly before the test ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestDavsUpload::init()
{
    if (isUnprivilegedRun())
        return;
    // Empties the folders instead of removing them. The bind mounts hold on to these very
    // directories; after deleting and making them anew, the mounts would still show the old ones.
    for (const QString& folder : {m_server->davFolder(), m_server->otherDavFolder()}) {
        QDir dir(folder);
        // Hidden and System bring in dot files, FIFOs and dangling links, which a plain listing
        // leaves out and which would otherwise reach the next test.
        for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            QVERIFY(QFileInfo(dir.filePath(name)).isDir() ? QDir(dir.filePath(name)).removeRecursively()
                                                          : dir.remove(name));
    }
    // No mount is bound to the source folder or the stale one, so these can go as a whole.
    QDir(src()).removeRecursively();
    QDir(m_root + QStringLiteral("/stale")).removeRecursively();
    QVERIFY(QDir().mkpath(src()));
    QVERIFY(QDir().mkpath(QFile::decodeName(serverWork())));
    QVERIFY(QDir().mkpath(m_server->otherDavFolder() + QStringLiteral("/work")));
    // Last, because the work folders just made belong to the test's user and the server could not
    // write into them.
    serve();
}

void TestDavsUpload::order()
{
    const QByteArrayList tree{"a=first", "b/", "b/x=ex", "b/y=why", "c=last"};
    QVERIFY(makeTree(srcBytes(), tree));
    // Within the folder, the order of its listing.
    QByteArrayList inB;
    // The listing's order is not known beforehand, so it is read from the same VFS and used to
    // build the expected requests. Cutting the base length plus 3 removes "/b/" and leaves "x" or
    // "y".
    for (const Entry& child : VFS::ptr()->childs(entry(srcBytes() + "/b"), VFS::NoArchiveContents))
        inB.append(QFile::encodeName(child.localPath()).mid(srcBytes().size() + 3));
    QCOMPARE(sorted(inB), (QByteArrayList{"x", "y"}));
    const int mark = m_server->accessLog().size();
    const RunResult result = upload(sourcesOf(srcBytes(), tree), {});
    QVERIFY(result.errors.isEmpty() && result.questions.isEmpty());
    QCOMPARE(result.cancelled, 0);
    QCOMPARE(result.state, 0);
    QVERIFY(result.entries.isEmpty());
    // The server writes a log line once a request is done, which can be after the job has its
    // answer; hence the wait for all five lines.
    QTRY_COMPARE(requestsSince(mark).size(), 5);
    // The order of the sources is kept, and a folder is made before its children are sent. The
    // last field is the body's size: 5 for "first", 0 for the MKCOL. The star is the If-None-Match
    // condition of a PUT that must not replace anything.
    QCOMPARE(requestsSince(mark),
             (QByteArrayList{"PUT /dav/work/a HTTP/1.1|201|yes|-|-|*|5", "MKCOL /dav/work/b/ HTTP/1.1|201|yes|-|-|-|0",
                             "PUT /dav/work/b/" + inB.at(0) + " HTTP/1.1|201|yes|-|-|*|" + (inB.at(0) == "x" ? "2" : "3"),
                             "PUT /dav/work/b/" + inB.at(1) + " HTTP/1.1|201|yes|-|-|*|" + (inB.at(1) == "x" ? "2" : "3"),
                             "PUT /dav/work/c HTTP/1.1|201|yes|-|-|*|4"}));
    QCOMPARE(treeOf(serverWork()), sorted(tree));
    // 5 + 2 + 3 + 4 bytes of content; the folder itself adds nothing.
    QCOMPARE(result.total, qulonglong(14));
    QCOMPARE(result.value, qulonglong(14));
    QVERIFY(result.labels.contains(
        QStringLiteral("Upload: \"%1/b/x\"\nTo: \"%2\"").arg(src(), shown(QStringLiteral("b/x")))));
    QVERIFY(result.labels.contains(QStringLiteral("Upload: \"%1/b\"\nTo: \"%2\"").arg(src(), shown(QStringLiteral("b")))));
}

// A server-side copy is expected only if user, host and port of source and destination agree. In
// the other two rows the content has to go through the client as a PUT.
void TestDavsUpload::sameServer_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QByteArray>("method");
    QTest::newRow("same server and user") << "bob" << QByteArray("COPY");
    QTest::newRow("another user") << "alice" << QByteArray("PUT");
    QTest::newRow("another port") << "other" << QByteArray("PUT");
}

void TestDavsUpload::sameServer()
{
    QFETCH(QString, view);
    QFETCH(QByteArray, method);
    const bool otherServer = view == QLatin1String("other");
    // The file is put on whichever server the view shows, while the job gets the path below the
    // mount, as it would from a file view.
    const QByteArray serverSrc =
        QFile::encodeName(otherServer ? m_server->otherDavFolder() : m_server->davFolder()) + "/src";
    const QByteArray name = "na me \xc3\xa4";
    QVERIFY(makeDir(serverSrc));
    QVERIFY(makeFile(serverSrc + '/' + name, "server side\n"));
    serve();
    const QByteArray source = QFile::encodeName(mounts() + QLatin1Char('/') + view) + "/src/" + name;
    const int mark = m_server->accessLog().size();
    const int otherMark = m_server->otherAccessLog().size();
    const RunResult result = upload(list({entry(source)}), {});
    QVERIFY(result.errors.isEmpty() && result.questions.isEmpty());
    QCOMPARE(treeOf(serverWork()), QByteArrayList{name + "=server side\n"});
    // "server side" and its newline are 12 bytes. They count in full even for a COPY, which sends
    // no body.
    QCOMPARE(result.value, qulonglong(12));
    // The space and the two bytes of the letter become "na%20me%20%C3%A4", in the request path and
    // in the COPY's Destination alike.
    const QByteArray encoded = name.toPercentEncoding();
    QTRY_COMPARE(requestsSince(mark).size(), 1);
    if (method == "COPY") {
        // The F is the Overwrite header: the server must refuse the copy if the target exists.
        // Destination is an absolute https URL, although the job was given a webdavs one.
        QCOMPARE(requestsSince(mark).first(),
                 "COPY /dav/src/" + encoded + " HTTP/1.1|201|yes|https://127.0.0.1:"
                     + QByteArray::number(m_server->port()) + "/dav/work/" + encoded + "|F|-|0");
    } else {
        QCOMPARE(requestsSince(mark).first(), "PUT /dav/work/" + encoded + " HTTP/1.1|201|yes|-|-|*|12");
    }
    // Nothing reached the other server, least of all a copy onto its own path.
    QCOMPARE(requestsSince(otherMark, true), QByteArrayList());
    QCOMPARE(treeOf(QFile::encodeName(m_server->otherDavFolder()) + "/work"), QByteArrayList());
}

// Each row gives what the server holds, what is uploaded and the scripted answers, then the
// expected questions, errors, final tree and requests.
void TestDavsUpload::conflicts_data()
{
    QTest::addColumn<QByteArrayList>("server");
    QTest::addColumn<QByteArrayList>("sources");
    // Sources on the mount of the same server (copied there) or local.
    QTest::addColumn<bool>("onServer");
    // The destination a plain folder that does not show what the server holds.
    QTest::addColumn<bool>("stale");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QByteArrayList>("after");
    // The requests, sorted; PORT stands for the server's port.
    QTest::addColumn<QByteArrayList>("requests");

    // The two shapes of a logged PUT. A first attempt carries If-None-Match: * and creates the
    // file with 201. Once overwriting is agreed the condition is dropped, and replacing a file
    // gives 204.
    const QByteArray put201 = " HTTP/1.1|201|yes|-|-|*|";
    const QByteArray put204 = " HTTP/1.1|204|yes|-|-|-|";
    QTest::newRow("file over file, Yes")
        << QByteArrayList{"f=old"} << QByteArrayList{"f=new"} << false << false << QList<int>{yes} << 1 << QStringList()
        << QByteArrayList{"f=new"} << QByteArrayList{"PUT /dav/work/f" + put204 + "3"};
    QTest::newRow("file over file, Yes All")
        << QByteArrayList{"f=old", "g=old"} << QByteArrayList{"f=new", "g=newer"} << false << false
        << QList<int>{yesAll} << 1 << QStringList() << QByteArrayList{"f=new", "g=newer"}
        << QByteArrayList{"PUT /dav/work/f" + put204 + "3", "PUT /dav/work/g" + put204 + "5"};
    // Skip holds for one file, so g is asked about again. h exists nowhere on the server and goes
    // without a question.
    QTest::newRow("file over file, Skip")
        << QByteArrayList{"f=old", "g=old"} << QByteArrayList{"f=new", "g=new", "h=hh"} << false << false
        << QList<int>{skip, skip} << 2 << QStringList() << QByteArrayList{"f=old", "g=old", "h=hh"}
        << QByteArrayList{"PUT /dav/work/h" + put201 + "2"};
    QTest::newRow("file over file, Skip All")
        << QByteArrayList{"f=old", "g=old"} << QByteArrayList{"f=new", "g=new", "h=hh"} << false << false
        << QList<int>{skipAll} << 1 << QStringList() << QByteArrayList{"f=old", "g=old", "h=hh"}
        << QByteArrayList{"PUT /dav/work/h" + put201 + "2"};
    // Yes on a folder merges into it: no MKCOL is sent and d/keep survives. It covers the folder
    // alone, so d/x brings a second question.
    QTest::newRow("folder over folder, Yes")
        << QByteArrayList{"d/", "d/x=old", "d/keep=k"} << QByteArrayList{"d/", "d/x=new", "d/y=yy"} << false << false
        << QList<int>{yes, yes} << 2 << QStringList() << QByteArrayList{"d/", "d/keep=k", "d/x=new", "d/y=yy"}
        << QByteArrayList{"PUT /dav/work/d/x" + put204 + "3", "PUT /dav/work/d/y" + put201 + "2"};
    QTest::newRow("folder over folder, Yes then Skip")
        << QByteArrayList{"d/", "d/x=old"} << QByteArrayList{"d/", "d/x=new", "d/y=yy"} << false << false
        << QList<int>{yes, skip} << 2 << QStringList() << QByteArrayList{"d/", "d/x=old", "d/y=yy"}
        << QByteArrayList{"PUT /dav/work/d/y" + put201 + "2"};
    // Yes All reaches into the folder. It also lifts the condition from files that are new: d/y is
    // created with 201 but is logged without the star.
    QTest::newRow("folder over folder, Yes All")
        << QByteArrayList{"d/", "d/x=old"} << QByteArrayList{"d/", "d/x=new", "d/y=yy"} << false << false
        << QList<int>{yesAll} << 1 << QStringList() << QByteArrayList{"d/", "d/x=new", "d/y=yy"}
        << QByteArrayList{"PUT /dav/work/d/x" + put204 + "3", "PUT /dav/work/d/y HTTP/1.1|201|yes|-|-|-|2"};
    // A file in the way of a folder is removed first. The DELETE names it without a trailing
    // slash, the MKCOL with one, and d/x then goes as a new file.
    QTest::newRow("folder over file, Yes")
        << QByteArrayList{"d=file"} << QByteArrayList{"d/", "d/x=xx"} << false << false << QList<int>{yes} << 1
        << QStringList() << QByteArrayList{"d/", "d/x=xx"}
        << QByteArrayList{"DELETE /dav/work/d HTTP/1.1|204|yes|-|-|-|-", "MKCOL /dav/work/d/ HTTP/1.1|201|yes|-|-|-|0",
                          "PUT /dav/work/d/x" + put201 + "2"};
    // A file cannot replace a folder, so this is no question but an error. The scripted Skip
    // answers that error, and g still goes.
    QTest::newRow("file over folder")
        << QByteArrayList{"f/"} << QByteArrayList{"f=ff", "g=gg"} << false << false << QList<int>{skip} << 0
        << QStringList{"Can't upload file to\n\"URL/f\"\nDestination is folder"} << QByteArrayList{"f/", "g=gg"}
        << QByteArrayList{"PUT /dav/work/g" + put201 + "2"};
    // After Skip All on e, the clash at f is passed over without the error that the row above
    // expects.
    QTest::newRow("file over folder after Skip All")
        << QByteArrayList{"e=e", "f/"} << QByteArrayList{"e=ee", "f=ff", "g=gg"} << false << false
        << QList<int>{skipAll} << 1 << QStringList() << QByteArrayList{"e=e", "f/", "g=gg"}
        << QByteArrayList{"PUT /dav/work/g" + put201 + "2"};
    // The mount shows no f, so the job starts without a question. The server's 412 to the
    // conditional PUT reveals the clash; the question follows then, and Yes repeats the PUT
    // without the condition.
    QTest::newRow("unseen by the mount, PUT, Yes")
        << QByteArrayList{"f=old"} << QByteArrayList{"f=new"} << false << true << QList<int>{yes} << 1 << QStringList()
        << QByteArrayList{"f=new"}
        << QByteArrayList{"PUT /dav/work/f HTTP/1.1|412|yes|-|-|*|3", "PUT /dav/work/f" + put204 + "3"};
    QTest::newRow("unseen by the mount, PUT, Skip")
        << QByteArrayList{"f=old"} << QByteArrayList{"f=new"} << false << true << QList<int>{skip} << 1
        << QStringList() << QByteArrayList{"f=old"} << QByteArrayList{"PUT /dav/work/f HTTP/1.1|412|yes|-|-|*|3"};
    // As with the PUT, but the condition of a COPY is its Overwrite header: F is refused with 412,
    // and after Yes the request is sent again with T. The two stand here in sorted order, not in
    // the order sent.
    QTest::newRow("unseen by the mount, COPY, Yes")
        << QByteArrayList{"f=old"} << QByteArrayList{"f=new"} << true << true << QList<int>{yes} << 1
        << QStringList() << QByteArrayList{"f=new"}
        << QByteArrayList{"COPY /dav/src/f HTTP/1.1|204|yes|https://127.0.0.1:PORT/dav/work/f|T|-|0",
                          "COPY /dav/src/f HTTP/1.1|412|yes|https://127.0.0.1:PORT/dav/work/f|F|-|0"};
    QTest::newRow("unseen by the mount, COPY, Skip All")
        << QByteArrayList{"f=old"} << QByteArrayList{"f=new"} << true << true << QList<int>{skipAll} << 1
        << QStringList() << QByteArrayList{"f=old"}
        << QByteArrayList{"COPY /dav/src/f HTTP/1.1|412|yes|https://127.0.0.1:PORT/dav/work/f|F|-|0"};
}

void TestDavsUpload::conflicts()
{
    QFETCH(QByteArrayList, server);
    QFETCH(QByteArrayList, sources);
    QFETCH(bool, onServer);
    QFETCH(bool, stale);
    QFETCH(QList<int>, answers);
    QFETCH(int, questions);
    QFETCH(QStringList, errors);
    QFETCH(QByteArrayList, after);
    QFETCH(QByteArrayList, requests);
    QVERIFY(makeTree(serverWork(), server));
    QByteArray sourceBase = srcBytes();
    // The files are made in the server's own folder but named through bob's mount, so the job sees
    // them as belonging to the destination's server.
    if (onServer) {
        QVERIFY(makeDir(QFile::encodeName(m_server->davFolder()) + "/src"));
        QVERIFY(makeTree(QFile::encodeName(m_server->davFolder()) + "/src", sources));
        sourceBase = QFile::encodeName(mounts()) + "/bob/src";
    } else {
        QVERIFY(makeTree(srcBytes(), sources));
    }
    serve();
    QString destination = work();
    // Only the local side of the destination changes. upload() still pairs it with workUrl(), so
    // the requests go to the folder that does hold the conflicting file.
    if (stale) {
        destination = m_root + QStringLiteral("/stale/work");
        QVERIFY(QDir().mkpath(destination));
    }
    const int mark = m_server->accessLog().size();
    const RunResult result = upload(sourcesOf(sourceBase, sources), answers, destination);
    QCOMPARE(result.questions.size(), questions);
    for (const QString& question : result.questions)
        QVERIFY2(question.startsWith(QStringLiteral("File or folder with same name already exist:\n%1/").arg(workUrl().toDisplayString()))
                     && question.endsWith(QStringLiteral("\nOverwrite?")),
                 qPrintable(question));
    QStringList expectedErrors;
    // URL in the data stands for the destination's address, whose port is not known when the rows
    // are built.
    for (const QString& error : errors)
        expectedErrors.append(QString(error).replace(QStringLiteral("URL"), workUrl().toDisplayString()));
    QCOMPARE(result.errors, expectedErrors);
    QCOMPARE(result.cancelled, 0);
    QCOMPARE(treeOf(serverWork()), sorted(after));
    // Whatever was skipped counts as done.
    QCOMPARE(result.value, result.total);
    QByteArrayList expected;
    for (const QByteArray& request : requests)
        expected.append(QByteArray(request).replace("PORT", QByteArray::number(m_server->port())));
    // Sorted on both sides, because the children of a folder are sent in listing order, which can
    // differ between runs.
    QTRY_COMPARE(sorted(requestsSince(mark)), sorted(expected));
}

void TestDavsUpload::progress()
{
    // A file sent in many pieces, one copied on the server, a folder.
    const qint64 big = 48 << 20;
    QVERIFY(makeBigFile(src() + QStringLiteral("/big"), big));
    QVERIFY(makeDir(srcBytes() + "/folder"));
    const QByteArray serverSrc = QFile::encodeName(m_server->davFolder()) + "/src";
    QVERIFY(makeDir(serverSrc));
    QVERIFY(makeFile(serverSrc + "/copied", QByteArray(1000, 'c')));
    serve();
    // Built by hand instead of through upload(), since the signals have to be connected before the
    // job runs.
    DavsUploadJob job(loggedIn(), nullptr);
    job.setDestination(VFS::ptr()->entry(work()), workUrl());
    job.setSources(EntryList() << entry(srcBytes() + "/big") << entry(srcBytes() + "/folder")
                               << entry(QFile::encodeName(mounts()) + "/bob/src/copied"));
    QList<qulonglong> values;
    connect(&job, &FOpsJob::updateValue, &job, [&values](qulonglong value) { values.append(value); });
    QSignalSpy determinate(&job, &FOpsJob::progress);
    const RunResult result = runToEnd(&job, {}, notifications, 120000);
    QVERIFY(result.errors.isEmpty());
    QCOMPARE(result.total, qulonglong(big + 1000));
    // Progress must not step back at any point, including from one source to the next. The lambda
    // lists the values for the failure message.
    QVERIFY2(std::is_sorted(values.cbegin(), values.cend()), qPrintable([&values] {
                 QStringList texts;
                 for (qulonglong value : values)
                     texts.append(QString::number(value));
                 return texts.join(QLatin1Char(' '));
             }()));
    // The bar moves while the big file is sent.
    const auto during = std::count_if(values.cbegin(), values.cend(),
                                      [](qulonglong value) { return value > 0 && value < qulonglong(big); });
    QVERIFY2(during >= 3, qPrintable(QString::number(during)));
    // The folder adds nothing and the copy its whole size at once.
    QCOMPARE(values.mid(values.size() - 3), (QList<qulonglong>{qulonglong(big), qulonglong(big), qulonglong(big + 1000)}));
    QVERIFY(!determinate.isEmpty() && determinate.last().at(1).toBool());
    QCOMPARE(job.progressPercent(), 100);
    QCOMPARE(job.title(), QStringLiteral("Uploading"));
}

void TestDavsUpload::links()
{
    // No link's target is sent, whatever it leads to: inside a folder a link
    // to a file, to the folder's own parent and to "/", and a link given as
    // a source, are each refused with a note, and Skip passes them over.
    // The files around them go.
    const QByteArrayList tree{"top/", "top/file=content", "top/tofile@file", "top/loop@..", "top/root@/",
                              "after=a"};
    QVERIFY(makeTree(srcBytes(), tree));
    // Made beside the tree rather than in it: "given" leads to a folder and is passed as a source
    // itself, "top/key" leads to a file outside the uploaded folder.
    QVERIFY(makeLink(srcBytes() + "/top", srcBytes() + "/given"));
    QVERIFY(makeFile(srcBytes() + "/private", "private bytes"));
    QVERIFY(makeLink(srcBytes() + "/private", srcBytes() + "/top/key"));
    // One Skip for each of the five links. "given/" is written like a folder, but sourcesOf() just
    // strips the slash, so the entry is the link.
    const RunResult result =
        upload(sourcesOf(srcBytes(), {"top/", "given/", "after=a"}), {skip, skip, skip, skip, skip});
    QStringList errors = result.errors;
    // The links inside top come in listing order, so both lists are sorted before they are
    // compared.
    errors.sort();
    const auto refused = [this](const QString& shownName, const QString& local) {
        return QStringLiteral("Can't upload \"%1\"\nSymbolic links are not uploaded:\n\"%2\"")
            .arg(shown(shownName), src() + QLatin1Char('/') + local);
    };
    QStringList expected{refused(QStringLiteral("given"), QStringLiteral("given")),
                         refused(QStringLiteral("top/key"), QStringLiteral("top/key")),
                         refused(QStringLiteral("top/loop"), QStringLiteral("top/loop")),
                         refused(QStringLiteral("top/root"), QStringLiteral("top/root")),
                         refused(QStringLiteral("top/tofile"), QStringLiteral("top/tofile"))};
    expected.sort();
    QCOMPARE(errors, expected);
    QCOMPARE(treeOf(serverWork()), (QByteArrayList{"after=a", "top/", "top/file=content"}));
    QCOMPARE(result.value, result.total);
    // The body of a request never reads through a link either.
    FixedSizeFile body(QFile::decodeName(srcBytes() + "/top/key"));
    QVERIFY(!body.open(QIODevice::ReadOnly));
}

void TestDavsUpload::intoItself()
{
    // A folder of the mount uploaded into its own sub-folder would collect
    // each new copy of itself again.
    QVERIFY(makeTree(serverWork(), {"self/", "self/inner/", "self/f=f"}));
    serve();
    const QString destination = work() + QStringLiteral("/self/inner");
    // The missing second source shows that the job goes on after the first refusal is skipped.
    // Local path and URL both have to name the inner folder, since upload() does not derive one
    // from the other.
    const RunResult result = upload(list({entry(QFile::encodeName(work()) + "/self"), entry(srcBytes() + "/none")}),
                                    {skip, skip}, destination,
                                    QUrl(workUrl().toString() + QStringLiteral("/self/inner")));
    QCOMPARE(result.errors.size(), 2);
    QCOMPARE(result.errors.first(),
             QStringLiteral("Can't upload:\n\"%1/self/inner/self/\"").arg(workUrl().toDisplayString()));
    QCOMPARE(result.errors.last(),
             QStringLiteral("Failed to upload \"%1/none\":\nFile or folder not found").arg(src()));
    QCOMPARE(treeOf(serverWork()), (QByteArrayList{"self/", "self/f=f", "self/inner/"}));
}

void TestDavsUpload::names_data()
{
    addNameByteRows();
    // These characters have a meaning in a URL. Unencoded, "x#y" would lose "#y" as a fragment and
    // "what?" would start a query; they must be sent as "x%23y", "what%3F" and "a%2Bb".
    QTest::newRow("hash") << QByteArray("x#y");
    QTest::newRow("question mark") << QByteArray("what?");
    QTest::newRow("plus") << QByteArray("a+b");
}

void TestDavsUpload::names()
{
    QFETCH(QByteArray, name);
    // The same name as a file sent, a folder made and a file copied on the
    // server, each into a folder of its own.
    QVERIFY(makeTree(srcBytes(), {"put/", "put/" + name + "=put", "mkcol/", "mkcol/" + name + "/",
                                  "mkcol/" + name + "/in=in"}));
    const QByteArray serverSrc = QFile::encodeName(m_server->davFolder()) + "/src";
    QVERIFY(makeDir(serverSrc));
    QVERIFY(makeFile(serverSrc + '/' + name, "copied"));
    QVERIFY(makeTree(serverWork(), {"put/", "mkcol/", "copy/"}));
    serve();
    // One upload job for each way a name can reach the server. They run one after another, which
    // fixes the order of the log lines compared below.
    const struct
    {
        QByteArray folder;
        QByteArray source;
    } uploads[] = {{"put", srcBytes() + "/put/" + name},
                   {"mkcol", srcBytes() + "/mkcol/" + name},
                   {"copy", QFile::encodeName(mounts()) + "/bob/src/" + name}};
    const int mark = m_server->accessLog().size();
    for (const auto& one : uploads) {
        const RunResult result = upload(list({entry(one.source)}), {}, work() + QLatin1Char('/') + QString::fromLatin1(one.folder),
                                        QUrl(workUrl().toString() + QLatin1Char('/') + QString::fromLatin1(one.folder)));
        QVERIFY2(result.errors.isEmpty() && result.questions.isEmpty(),
                 qPrintable((result.errors + result.questions).join(QLatin1Char('|'))));
    }
    QCOMPARE(treeOf(serverWork()), sorted({"copy/", "copy/" + name + "=copied", "mkcol/", "mkcol/" + name + "/",
                                           "mkcol/" + name + "/in=in", "put/", "put/" + name + "=put"}));
    const QByteArray encoded = name.toPercentEncoding();
    // Four lines from three uploads: the folder needs a MKCOL and a PUT for the file in it.
    QTRY_COMPARE(requestsSince(mark).size(), 4);
    const QByteArrayList requests = requestsSince(mark);
    QCOMPARE(requests.at(0), "PUT /dav/work/put/" + encoded + " HTTP/1.1|201|yes|-|-|*|3");
    QCOMPARE(requests.at(1), "MKCOL /dav/work/mkcol/" + encoded + "/ HTTP/1.1|201|yes|-|-|-|0");
    QCOMPARE(requests.at(2), "PUT /dav/work/mkcol/" + encoded + "/in HTTP/1.1|201|yes|-|-|*|2");
    QCOMPARE(requests.at(3), "COPY /dav/src/" + encoded + " HTTP/1.1|201|yes|https://127.0.0.1:"
                                 + QByteArray::number(m_server->port()) + "/dav/work/copy/" + encoded + "|F|-|0");
}

void TestDavsUpload::bigFile()
{
    const qint64 size = qint64(1) << 30;
    const QString path = src() + QStringLiteral("/big");
    QVERIFY(makeBigFile(path, size));
    // Taken before the upload, so the comparison at the end is against the file as it was made.
    const QByteArray sum = sha256(path);
    DavsUploadJob job(loggedIn(), nullptr);
    job.setDestination(VFS::ptr()->entry(work()), workUrl());
    job.setSources(list({entry(srcBytes() + "/big")}));
    // Suspended once a quarter is sent, continued at once.
    int suspensions = 0;
    qint64 peak = 0;
    const qint64 before = residentBytes();
    // Memory is sampled at every progress step while the file is being sent. The suspension needs
    // a value above a quarter of the size and below the whole, and the counter keeps it to one.
    connect(&job, &FOpsJob::updateValue, &job, [&](qulonglong value) {
        peak = std::max(peak, residentBytes());
        if (suspensions == 0 && value > qulonglong(size / 4) && value < qulonglong(size)) {
            ++suspensions;
            job.suspend();
            // Released from the event loop, after this handler and suspend() have returned, and
            // not from within the signal.
            QTimer::singleShot(0, &job, [&job] { job.release(); });
        }
    });
    const int mark = m_server->accessLog().size();
    // A loaded machine with the sanitizers sends far slower than the server takes.
    const RunResult result = runToEnd(&job, {}, notifications, 240000);
    QVERIFY2(result.errors.isEmpty() && result.questions.isEmpty(),
             qPrintable((result.errors + result.questions).join(QLatin1Char('|'))));
    // Also proves that such a progress value came up; otherwise nothing would have been
    // interrupted and the rest would show less.
    QCOMPARE(suspensions, 1);
    QCOMPARE(result.value, qulonglong(size));
    QCOMPARE(sha256(QFile::decodeName(serverWork()) + QStringLiteral("/big")), sum);
    // Sending 1 GiB may add less than 64 MiB to the process, which rules out a body read into
    // memory as a whole.
    QVERIFY2(peak - before < (qint64(64) << 20), qPrintable(QString::number((peak - before) >> 20)));
    // The interrupted request left nothing that asked; the second is whole.
    QTRY_VERIFY(requestsSince(mark).contains("PUT /dav/work/big HTTP/1.1|201|yes|-|-|*|1073741824"));
    QVERIFY(requestsSince(mark).size() <= 2);
}

void TestDavsUpload::changingFile_data()
{
    QTest::addColumn<bool>("grow");
    QTest::newRow("grows") << true;
    QTest::newRow("shrinks") << false;
}

void TestDavsUpload::changingFile()
{
    QFETCH(bool, grow);
    const qint64 size = 64 << 20;
    const QString path = src() + QStringLiteral("/changing");
    QVERIFY(makeBigFile(path, size));
    const QByteArray sum = sha256(path);
    DavsUploadJob job(loggedIn(), nullptr);
    job.setDestination(VFS::ptr()->entry(work()), workUrl());
    job.setSources(list({entry(srcBytes() + "/changing")}));
    bool changed = false;
    connect(&job, &FOpsJob::updateValue, &job, [&](qulonglong value) {
        // Changes the file once, after sending has begun and before half of it is reported.
        // Outside that window the change could come before the first byte or too late to matter.
        if (changed || value == 0 || value >= qulonglong(size / 2))
            return;
        // Set before the file is touched, so a failing check in the lambda, which returns early,
        // does not repeat the change at the next step.
        changed = true;
        QFile file(path);
        if (grow)
            QVERIFY(file.open(QIODevice::Append) && file.write(QByteArray(1 << 20, 'g')) == 1 << 20);
        else
            QVERIFY(file.resize(size / 2));
    });
    const RunResult result = runToEnd(&job, {skip}, notifications, 120000);
    // Without this, a file sent too fast to be changed would leave the test with nothing proved.
    QVERIFY(changed);
    QCOMPARE(result.errors, QStringList{QStringLiteral("Can't upload:\n\"%1\"").arg(shown("changing"))});
    // Never other bytes than the file had: the announced ones or nothing.
    const QString onServer = QFile::decodeName(serverWork()) + QStringLiteral("/changing");
    // A grown file still has its first 64 MiB, so the server may have received everything
    // announced, and then it must match the old checksum. A file cut to 32 MiB cannot fill the
    // announced length, so nothing may remain.
    if (QFileInfo::exists(onServer)) {
        QVERIFY(grow);
        QCOMPARE(sha256(onServer), sum);
    }
    QCOMPARE(result.value, result.total);
}

// The statuses are the responder's answers after the destination check. The first source of each
// row fails, the scripted Skip passes it, and "n" shows that the job carries on.
void TestDavsUpload::errors_data()
{
    QTest::addColumn<QByteArrayList>("local");
    QTest::addColumn<QByteArrayList>("sources");
    // Sources on the responder server's mount rather than local.
    QTest::addColumn<bool>("onServer");
    QTest::addColumn<bool>("removeFirst");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArrayList>("requests");
    QTest::newRow("PUT 500") << QByteArrayList() << QByteArrayList{"a=aa", "n=nn"} << false << false
                             << QList<int>{500, 201} << QList<int>{skip} << "Can't upload:\n\"URL/a\""
                             << QByteArrayList{"PUT /dav/work/a", "PUT /dav/work/n"};
    QTest::newRow("COPY 409") << QByteArrayList() << QByteArrayList{"a=aa", "n=nn"} << true << false
                              << QList<int>{409, 201} << QList<int>{skip} << "Can't upload:\n\"URL/a\""
                              << QByteArrayList{"COPY /dav/src/a", "COPY /dav/src/n"};
    // When the folder cannot be made, its child d/x is dropped with it: no request for it is sent,
    // and the single error covers both.
    QTest::newRow("MKCOL 403") << QByteArrayList() << QByteArrayList{"d/", "d/x=xx", "n=nn"} << false << false
                               << QList<int>{403, 201} << QList<int>{skip} << "Can't upload:\n\"URL/d/\""
                               << QByteArrayList{"MKCOL /dav/work/d/", "PUT /dav/work/n"};
    // Yes answers the question about overwriting the file d, Skip the error when its DELETE is
    // refused. No MKCOL may follow, as the file is still there.
    QTest::newRow("DELETE 423") << QByteArrayList{"d=file"} << QByteArrayList{"d/", "d/x=xx", "n=nn"} << false
                                << false << QList<int>{423, 201} << QList<int>{yes, skip}
                                << "Can't overwrite:\n\"URL/d/\""
                                << QByteArrayList{"DELETE /dav/work/d", "PUT /dav/work/n"};
    // One status is enough: the missing file is noticed before a request is made for it.
    QTest::newRow("source removed") << QByteArrayList() << QByteArrayList{"a=aa", "n=nn"} << false << true
                                    << QList<int>{201} << QList<int>{skip}
                                    << "Failed to upload \"SRC/a\":\nFile or folder not found"
                                    << QByteArrayList{"PUT /dav/work/n"};
    // A FIFO exists but is no regular file. It must be refused without waiting for a writer at its
    // other end.
    QTest::newRow("source not a file") << QByteArrayList() << QByteArrayList{"a|", "n=nn"} << false << false
                                       << QList<int>{201} << QList<int>{skip}
                                       << "Can't upload \"URL/a\"\nNo access to file:\n\"SRC/a\""
                                       << QByteArrayList{"PUT /dav/work/n"};
}

void TestDavsUpload::errors()
{
    QFETCH(QByteArrayList, local);
    QFETCH(QByteArrayList, sources);
    QFETCH(bool, onServer);
    QFETCH(bool, removeFirst);
    QFETCH(QList<int>, statuses);
    QFETCH(QList<int>, answers);
    QFETCH(QString, error);
    QFETCH(QByteArrayList, requests);
    ScriptedHttpsServer responder;
    QVERIFY(respond(responder));
    // The answers are used up in order, one for each request, so the destination check has to come
    // first.
    responder.answers = {ScriptedHttpsServer::reply(207, collection207)};
    for (int status : statuses)
        responder.answers.append(ScriptedHttpsServer::reply(status));
    // The responder's "mount", as plain folders.
    const QByteArray mount = QFile::encodeName(mounts()) + "/resp";
    // init() does not touch the responder's mount, so what the row before left there is removed
    // here.
    QDir(QFile::decodeName(mount) + QStringLiteral("/work")).removeRecursively();
    QDir(QFile::decodeName(mount) + QStringLiteral("/src")).removeRecursively();
    QVERIFY(makeDir(mount + "/work") && makeDir(mount + "/src"));
    QUrl url = responder.url(QStringLiteral("/dav"), QStringLiteral("webdavs"));
    url.setUserName(QStringLiteral("bob"));
    // Registered with the "/dav" prefix, so that ".../resp/src/a" maps to "/dav/src/a" on the
    // destination's server. This is what turns the COPY row into a copy.
    setMountUrl(mount, url.toEncoded());
    QVERIFY(makeTree(mount + "/work", local));
    const QByteArray base = onServer ? mount + "/src" : srcBytes();
    QVERIFY(makeTree(base, sources));
    // The entries are made while the files exist. The first is deleted afterwards, so the job
    // holds an entry whose file has gone.
    const EntryList entries = sourcesOf(base, sources);
    if (removeFirst)
        QVERIFY(QFile::remove(entries.first().localPath()));
    url.setPath(QStringLiteral("/dav/work"));
    const RunResult result = upload(entries, answers, QFile::decodeName(mount) + QStringLiteral("/work"), url);
    QCOMPARE(result.errors, QStringList{QString(error)
                                            .replace(QStringLiteral("URL"), url.toDisplayString())
                                            .replace(QStringLiteral("SRC"), QFile::decodeName(base))});
    QCOMPARE(result.cancelled, 0);
    QCOMPARE(result.finished, 1);
    QCOMPARE(result.value, result.total);
    QByteArrayList sent;
    // The first request is the destination check and is left out.
    for (const ScriptedHttpsServer::Request& request : responder.requests.mid(1))
        sent.append(request.method + ' ' + request.path);
    QCOMPARE(sent, requests);
}

void TestDavsUpload::everyPutFails()
{
    ScriptedHttpsServer responder;
    QVERIFY(respond(responder));
    // Skip All settles the first failure and silences the next two: one error is reported, yet all
    // three files are still tried. With the destination check that makes four requests.
    responder.answers = {ScriptedHttpsServer::reply(207, collection207), ScriptedHttpsServer::reply(500),
                         ScriptedHttpsServer::reply(500), ScriptedHttpsServer::reply(500)};
    const QByteArrayList tree{"a=1", "b=22", "c=333"};
    QVERIFY(makeTree(srcBytes(), tree));
    const QString destination = mounts() + QStringLiteral("/resp/put");
    QVERIFY(QDir().mkpath(destination));
    const RunResult result = upload(sourcesOf(srcBytes(), tree), {skipAll}, destination,
                                    responder.url(QStringLiteral("/dav/put"), QStringLiteral("webdavs")));
    QCOMPARE(result.errors.size(), 1);
    QCOMPARE(result.finished, 1);
    QCOMPARE(result.total, qulonglong(6));
    // Failed files count as done, 1 + 2 + 3 bytes, so the bar still ends at the total.
    QCOMPARE(result.value, qulonglong(6));
    QCOMPARE(responder.requests.size(), 4);
    for (const auto& request : responder.requests.mid(1))
        QCOMPARE(request.method, QByteArray("PUT"));
}

void TestDavsUpload::keptConnectionClosed()
{
    // The connection of the first PUT carries the second; the server has
    // closed it meanwhile, so the second goes once more on a new one.
    ScriptedHttpsServer responder;
    QVERIFY(respond(responder));
    // The dropped connection uses up an answer, and its request is recorded too. The second file
    // therefore appears twice, first without a reply and then with 204.
    responder.answers = {ScriptedHttpsServer::reply(207, collection207), ScriptedHttpsServer::reply(201),
                         ScriptedHttpsServer::dropConnection(), ScriptedHttpsServer::reply(204)};
    const QByteArrayList tree{"a=aa", "b=bbb"};
    QVERIFY(makeTree(srcBytes(), tree));
    const QString destination = mounts() + QStringLiteral("/resp/kept");
    QVERIFY(QDir().mkpath(destination));
    const QUrl url = responder.url(QStringLiteral("/dav/kept"), QStringLiteral("webdavs"));
    const RunResult result = upload(sourcesOf(srcBytes(), tree), {}, destination, url);
    QVERIFY2(result.errors.isEmpty(), qPrintable(result.errors.join(QLatin1Char('|'))));
    QCOMPARE(responder.requests.size(), 4);
    const QByteArrayList paths{"/dav/kept/a", "/dav/kept/b", "/dav/kept/b"};
    const QByteArrayList bodies{"aa", "bbb", "bbb"};
    for (int i = 1; i < 4; ++i) {
        const ScriptedHttpsServer::Request& request = responder.requests.at(i);
        QCOMPARE(request.method, QByteArray("PUT"));
        QCOMPARE(request.path, paths.at(i - 1));
        QCOMPARE(request.body, bodies.at(i - 1));
        // The repeated request must be complete in itself: the file is read from its start again
        // and announced with its full length.
        QCOMPARE(request.header("Content-Length"), QByteArray::number(bodies.at(i - 1).size()));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/octet-stream"));
        QCOMPARE(request.header("If-None-Match"), QByteArray("*"));
        QCOMPARE(request.header("Host"), "127.0.0.1:" + QByteArray::number(url.port()));
        // The URL here has no user name, so the credentials are an empty user, a colon and the
        // password.
        QCOMPARE(request.header("Authorization"), "Basic " + QByteArray(":" + bobPassword.toUtf8()).toBase64());
        QVERIFY(request.header("User-Agent").startsWith("Mozilla/5.0 (X11) marlin/"));
    }
    // 2 + 3 bytes: the file sent twice is counted once.
    QCOMPARE(result.value, qulonglong(5));
}

void TestDavsUpload::putCertificateRefused()
{
    // The file's connection checks the server as the destination check's
    // did: a certificate of no known authority ends the job unsent.
    ScriptedHttpsServer responder;
    QVERIFY(respond(responder));
    responder.answers = {ScriptedHttpsServer::reply(207, collection207), ScriptedHttpsServer::reply(201)};
    // Swaps the certificate when the first request arrives. The handshake of that connection is
    // already over, so the change is seen by the next connection, the one meant for the file.
    connect(&responder, &ScriptedHttpsServer::requestReceived, &responder, [this, &responder] {
        if (responder.requests.size() == 1)
            QVERIFY(responder.setCertificate(m_root + "/selfsigned.pem", m_root + "/selfsigned.key"));
    });
    QVERIFY(makeTree(srcBytes(), {"a=secret"}));
    const QString destination = mounts() + QStringLiteral("/resp/tls");
    QVERIFY(QDir().mkpath(destination));
    // Any answer ends the job.
    const RunResult result = upload(sourcesOf(srcBytes(), {"a=secret"}), {yes}, destination,
                                    responder.url(QStringLiteral("/dav/tls"), QStringLiteral("webdavs")));
    QCOMPARE(result.fatals.size(), 1);
    QVERIFY2(result.fatals.first().startsWith(QStringLiteral("Connection failed, ssl error:\n")),
             qPrintable(result.fatals.first()));
    QVERIFY(result.errors.isEmpty());
    // The destination check alone was received. The prepared 201 stays unused, since the file's
    // connection fails before a request is sent on it.
    QCOMPARE(responder.requests.size(), 1);
    QCOMPARE(result.finished, 1);
}

void TestDavsUpload::unreadableSource()
{
    // Root reads every file: the refusal needs an ordinary user.
    if (!isUnprivilegedRun()) {
        if (!mustDropPrivileges())
            QSKIP("needs root to run the check as another user");
        const QByteArray locked = QFile::encodeName(m_root) + "/locked";
        QVERIFY(QDir().mkpath(QFile::decodeName(locked)));
        QVERIFY(makeFile(locked + "/secret", "secret") && makeFile(locked + "/open", "open"));
        // The folder is open to everybody, so the refusal comes from the file's own mode and not
        // from the path: "secret" is for its owner alone, "open" can be read by others.
        QVERIFY(::chmod(locked.constData(), 0777) == 0 && ::chmod(QByteArray(locked + "/secret").constData(), 0600) == 0
                && ::chmod(QByteArray(locked + "/open").constData(), 0644) == 0);
        // Runs this same test function in a second process as an ordinary user. The paths travel
        // in the environment, and a failure there comes back as a non-zero result.
        QCOMPARE(runUnprivilegedAtHome(QStringLiteral("unreadableSource"),
                                       {QStringLiteral("MARLIN_TEST_LOCKED=") + QFile::decodeName(locked),
                                        QStringLiteral("MARLIN_TEST_CERTS=") + m_root}),
                 0);
        return;
    }
    const QString locked = qEnvironmentVariable("MARLIN_TEST_LOCKED");
    const QString certs = qEnvironmentVariable("MARLIN_TEST_CERTS");
    ScriptedHttpsServer responder;
    QVERIFY(responder.setCertificate(certs + "/good.pem", certs + "/good.key") && responder.listenLocal());
    responder.answers = {ScriptedHttpsServer::reply(207, collection207), ScriptedHttpsServer::reply(201)};
    QTemporaryDir destination;
    QVERIFY(destination.isValid());
    const QUrl url = responder.url(QStringLiteral("/dav/work"), QStringLiteral("webdavs"));
    DavsUploadJob job(loggedIn(), nullptr);
    job.setDestination(VFS::ptr()->entry(destination.path()), url);
    job.setSources(EntryList() << VFS::ptr()->entry(locked + QStringLiteral("/secret"))
                               << VFS::ptr()->entry(locked + QStringLiteral("/open")));
    // notifications is not passed, because vfsService is null in this process.
    const RunResult result = runToEnd(&job, {skip});
    QCOMPARE(result.errors, QStringList{QStringLiteral("Can't upload \"%1/secret\"\nNo access to file:\n\"%2/secret\"")
                                            .arg(url.toDisplayString(), locked)});
    // The destination check and the PUT of "open". For "secret" no request is made, not even an
    // empty one.
    QCOMPARE(responder.requests.size(), 2);
    QCOMPARE(responder.requests.at(1).method, QByteArray("PUT"));
    QCOMPARE(responder.requests.at(1).path, QByteArray("/dav/work/open"));
    QCOMPARE(responder.requests.at(1).body, QByteArray("open"));
    QCOMPARE(result.value, result.total);
}

QTEST_GUILESS_MAIN(TestDavsUpload)
#include "tst_davsupload.moc"
