// The archive mounts manager in wren-vfs-service, started by the test on
// its private bus in the test's own mount namespace, with real archivemount
// mounts: mount folders, arguments and formats, the write-back on unmount
// and commit, adoption, archive names as bytes, and the proxies of two
// client processes. archivemount and fusermount are reached through
// wrappers that record each call (and can stand in for failures) and then
// run the real programs.

#include "vfsservicetest.h"

#include "clients/archivemountsmanagerproxy.h"
#include "runprogram.h"
#include "clients/vfsserviceinterface.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <iostream>
#include <string>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const QString managerPath = QStringLiteral("/ArchiveMountsManager");
const QString managerInterface = QStringLiteral("kavolinux.FileManager.ArchiveMountsManager");
// The tests append a short name such as MountFailed to this prefix and compare the result with the
// full D-Bus error name of a reply.
const QString errorPrefix = QStringLiteral("kavolinux.FileManager.ArchiveMountsManager.");

// Opening with WriteOnly truncates a file that is already there and creates one that isn't. On a
// read-only mount the open itself fails, so the tests also use the result to learn whether a mount
// folder takes changes.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// A file that can't be opened gives the same empty array as an empty file, so a comparison only
// proves something when the expected content isn't empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat doesn't follow a symbolic link in the last part of the path, so a dangling link counts as
// existing. A leftover of that kind would be noticed too.
bool exists(const QString& path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// The archive's member names as bsdtar lists them, without a leading "./".
QList<QByteArray> members(const QString& archive)
{
    // If bsdtar fails the list is empty, so a check that a name is contained fails rather than
    // passing on a broken archive.
    QByteArray output;
    if (!run(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), archive}, &output))
        return {};
    QList<QByteArray> names;
    // The output ends with a newline, so "top.txt\ndir/\n" splits into three items, the last of
    // them empty. That item is dropped below, and so is a bare "./" once its prefix is cut off.
    for (QByteArray line : output.split('\n')) {
        if (line.startsWith("./"))
            line = line.mid(2);
        if (!line.isEmpty())
            names.append(line);
    }
    return names;
}

// The -O option makes bsdtar write the member to its standard output, from where it is returned
// byte for byte. The exit status isn't looked at: a failure shows up as content that differs from
// what the test expects.
QByteArray memberContent(const QString& archive, const QByteArray& member)
{
    QByteArray output;
    run(QStringLiteral("bsdtar"), {QStringLiteral("-xOf"), archive, QString::fromLatin1(member)},
        &output);
    return output;
}

// The hash covers the bytes of the path as given, not the file's content and not a resolved path.
// Two names of one file therefore have different digests, which matters in oneMountForOneFile().
QString digest(const QString& path)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Md5).toHex());
}

// The test and the service must agree on the runtime folder. They do because the service is
// started with the test's own environment, in which only PATH is changed.
QString archivesRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
        + QStringLiteral("/marlin-vfs/archives");
}

// The raw reply is returned, so a caller can either unpack the value with variantOf() or look at
// the error name and message.
QDBusMessage call(const QString& method, const QVariantList& arguments)
{
    return callVfsService(managerPath, managerInterface, method, arguments);
}

// A client process of its own: "--client PATH" takes a reference, prints
// the count, waits for a line on its input, drops the reference and prints
// the count again.
int runClient(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The path travels as hexadecimal digits, so the bytes of the file name can't be altered by an
    // argument conversion on the way. referencesAcrossTwoProcesses() does the encoding.
    const QString path = QFile::decodeName(QByteArray::fromHex(argv[2]));
    // The proxy holds the interface weakly.
    const QSharedPointer<VFSServiceInterface> interface =
        VFSServiceInterface::createManagerInterface(QStringLiteral("ArchiveMountsManager"));
    ArchiveMountsManagerProxy proxy(interface);
    // std::endl flushes the stream. The parent waits for a complete line, and without the flush
    // the count would stay in the buffer while this process blocks on its input.
    std::cout << proxy.refMountPath(path) << std::endl;
    std::string line;
    // Until the parent sends a line, this process stays alive and holds its reference, so the
    // parent can check the first count while both references exist.
    std::getline(std::cin, line);
    std::cout << proxy.unrefMountPath(path) << std::endl;
    return 0;
}

} // namespace

// Runs the manager's D-Bus methods against one service process that is shared by the whole run.
// initTestCase() builds the fixtures and wrappers before it starts that process, and init()
// empties the call log and the signal lists before a test or data row. A test then takes its own
// copy of an archive, calls the service, and compares the reply, the recorded program calls, the
// signals and the files on disk. The registry in the service outlives a test, so a test has to
// leave its archives unregistered: badInput() expects an empty registry.
class TestArchiveMountsManager : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    // The signals arrive through the event loop, possibly after the reply to the call that caused
    // them. That is why the tests compare the lists with QTRY_COMPARE, or wait a little before
    // they check that nothing came.
    void onMountAdded(const QString& path, const QString& mountPath, bool readOnly)
    {
        // The explicit QVariant keeps the three values together as one element. Appending the bare
        // QVariantList would join the lists, and a single signal would then add three entries.
        m_added.append(QVariant(QVariantList{path, mountPath, readOnly}));
    }
    void onMountRemoved(const QString& path) { m_removed.append(path); }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void mountsAtTheDigestFolder_data();
    void mountsAtTheDigestFolder();
    void badInput_data();
    void badInput();
    void archiveNamesAreBytes_data();
    void archiveNamesAreBytes();
    void unmountReturnsAfterTheWriteBack();
    void usersBackupIsNeverReplaced();
    void commitWritesBack();
    void commitWithFailedRemount();
    void adoptionAndCommitWithoutProcess();
    void otherSourceIsNotAdopted();
    void unmountOfUnknownArchive();
    void failedUnmountKeepsTheArchive();
    void referencesAcrossTwoProcesses();
    void encryptedArchiveIsRemembered();
    void oneMountForOneFile_data();
    void oneMountForOneFile();

private:
    // A fresh copy of the fixture of that kind under the given byte name.
    QString archive(const QByteArray& name, const QString& kind = QStringLiteral("tar"));
    // The recorded calls of the program (archivemount or fusermount), oldest
    // first, each as its arguments without the program.
    QList<QList<QByteArray>> calls(const QByteArray& program) const;
    // Returns the mount folder, or an empty string when the service answers with an error. The
    // full reply goes to the optional pointer for tests that check the error.
    QString mount(const QString& path, bool readOnly, QDBusMessage* reply = nullptr);
    bool unmount(const QString& path);

    QProcess m_service;
    // Holds the two wrapper scripts, their log folder, and the fail-archivemount and
    // fail-fusermount files with which a test makes a wrapper fail.
    QString m_wrap;
    QString m_fixtures;
    QString m_work;
    // One element per mountAdded signal in order of arrival, itself a list of path, mount folder
    // and read-only flag.
    QVariantList m_added;
    QStringList m_removed;
    // Numbers the folders made by archive(). It is never reset, so paths don't repeat within a
    // run.
    int m_serial = 0;
};

void TestArchiveMountsManager::initTestCase()
{
    writeFileManagerSettings(600000);
    const QString tmp = QDir::tempPath();
    m_wrap = tmp + QStringLiteral("/wrap");
    m_fixtures = tmp + QStringLiteral("/fixtures");
    m_work = tmp + QStringLiteral("/work");
    QVERIFY(QDir().mkpath(m_wrap + QStringLiteral("/log")));
    QVERIFY(QDir().mkpath(m_fixtures + QStringLiteral("/src/dir")));
    QVERIFY(QDir().mkpath(m_work));
    QVERIFY(writeFile(m_fixtures + QStringLiteral("/src/top.txt"), "top\n"));
    QVERIFY(writeFile(m_fixtures + QStringLiteral("/src/dir/a.txt"), "a\n"));

    // The script finds its log folder and the real program from its own location and name. A call
    // with -h goes straight through unrecorded. Otherwise the arguments are logged, each ended by
    // a NUL byte, before the failure file is looked at, so calls that are made to fail are counted
    // as well. If fail-archivemount contains "13", archivemount exits with status 13 and mounts
    // nothing. The nanosecond time comes first in the log name so that names sort by age, and the
    // process number keeps simultaneous calls apart.
    const char* const wrapper =
        "#!/bin/sh\n"
        "d=$(dirname \"$0\")\n"
        "p=$(basename \"$0\")\n"
        "[ \"$1\" = -h ] && exec /usr/bin/$p \"$@\"\n"
        "printf '%s\\0' \"$@\" > \"$d/log/$(date +%s%N)-$$-$p\"\n"
        "[ -e \"$d/fail-$p\" ] && exit \"$(cat \"$d/fail-$p\")\"\n"
        "exec /usr/bin/$p \"$@\"\n";
    for (const QString& program : {QStringLiteral("archivemount"), QStringLiteral("fusermount")}) {
        const QString path = m_wrap + QLatin1Char('/') + program;
        QVERIFY(writeFile(path, wrapper));
        // A file created by writeFile() isn't executable, and the service couldn't run the wrapper
        // without this.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    const QString src = m_fixtures + QStringLiteral("/src");
    for (const QString& kind : {QStringLiteral("tar"), QStringLiteral("tgz"), QStringLiteral("tbz"),
                               QStringLiteral("txz"), QStringLiteral("zip")}) {
        // With -a, bsdtar chooses format and compression from the suffix of the output file, so
        // the kind decides both. -C makes the member names relative to the source folder:
        // "dir/a.txt", not a full path.
        QVERIFY(run(QStringLiteral("bsdtar"),
                    {QStringLiteral("-a"), QStringLiteral("-cf"),
                     m_fixtures + QStringLiteral("/fixture.") + kind, QStringLiteral("-C"), src,
                     QStringLiteral("top.txt"), QStringLiteral("dir")}));
    }
    // An ordinary readable file, so that a mount of it gets as far as archivemount and fails
    // there.
    QVERIFY(writeFile(m_fixtures + QStringLiteral("/fixture.junk"), "no archive at all\n"));

    // A mount proves that this namespace allows FUSE.
    const QString probe = tmp + QStringLiteral("/probe");
    QVERIFY(QDir().mkpath(probe));
    // The real program is called by its full path and before the service exists, so the probe
    // leaves nothing in the log. A skip in initTestCase() skips the remaining tests as well.
    if (!run(QStringLiteral("/usr/bin/archivemount"),
             {QStringLiteral("-o"), QStringLiteral("readonly"),
              m_fixtures + QStringLiteral("/fixture.tar"), probe}))
        QSKIP("archivemount cannot mount here");
    QVERIFY(run(QStringLiteral("fusermount"), {QStringLiteral("-u"), probe}));

    // With the wrapper folder first in PATH, the service finds the wrappers before the real
    // programs. Only the service's environment is changed: programs that the test runs itself
    // aren't recorded and don't obey the failure files.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"),
                       m_wrap + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    m_service.setProcessEnvironment(environment);
    m_service.setProcessChannelMode(QProcess::ForwardedChannels);
    m_service.start(vfsServiceProgram(), QStringList());
    QVERIFY(m_service.waitForStarted());
    QVERIFY(waitForVfsService(true));

    // The connections are made once the service is up and before the first mount, so no signal of
    // a test is missed.
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.connect(vfsServiceName(), managerPath, managerInterface, QStringLiteral("mountAdded"),
                        this, SLOT(onMountAdded(QString, QString, bool))));
    QVERIFY(bus.connect(vfsServiceName(), managerPath, managerInterface,
                        QStringLiteral("mountRemoved"), this, SLOT(onMountRemoved(QString))));
}

void TestArchiveMountsManager::cleanupTestCase()
{
    // The check covers a run in which the service was never started, for instance after the skip
    // in initTestCase().
    if (m_service.state() != QProcess::NotRunning) {
        m_service.terminate();
        m_service.waitForFinished(30000);
    }
}

void TestArchiveMountsManager::init()
{
    // The log is emptied because the tests compare absolute numbers of calls. The failure files go
    // too, as a test that stopped at a failed check may have left one behind, which would make the
    // following tests fail.
    for (const QString& name : QDir(m_wrap + QStringLiteral("/log")).entryList(QDir::Files))
        QFile::remove(m_wrap + QStringLiteral("/log/") + name);
    QFile::remove(m_wrap + QStringLiteral("/fail-archivemount"));
    QFile::remove(m_wrap + QStringLiteral("/fail-fusermount"));
    // What the previous test's calls sent is delivered before it starts.
    QTest::qWait(20);
    // Clearing has to come after the wait. A late mountRemoved from the last unmount of the
    // previous test would otherwise land in the fresh list and be taken for a signal of the new
    // test.
    m_added.clear();
    m_removed.clear();
}

QString TestArchiveMountsManager::archive(const QByteArray& name, const QString& kind)
{
    // A new numbered folder per call lets tests use the same name again: two archives named
    // "a.tar" get different paths, so different digests and mount folders. The path is put
    // together as bytes, because the name need not be valid UTF-8.
    const QByteArray dir = QFile::encodeName(m_work) + '/' + QByteArray::number(++m_serial);
    QDir().mkpath(QFile::decodeName(dir));
    const QString path = QFile::decodeName(dir + '/' + name);
    QFile::copy(m_fixtures + QStringLiteral("/fixture.") + kind, path);
    return path;
}

QList<QList<QByteArray>> TestArchiveMountsManager::calls(const QByteArray& program) const
{
    QList<QList<QByteArray>> result;
    const QDir log(m_wrap + QStringLiteral("/log"));
    // Sorting by name is sorting by time, since the names begin with nanosecond counts of equal
    // length.
    for (const QString& name : log.entryList(QDir::Files, QDir::Name)) {
        if (!name.endsWith(QLatin1Char('-') + QString::fromLatin1(program)))
            continue;
        QByteArray data = readFile(log.filePath(name));
        // The wrapper ends the last argument with a NUL as well. Without the chop, "-u\0/x\0"
        // would split into "-u", "/x" and an empty third argument.
        data.chop(1);
        result.append(data.split('\0'));
    }
    return result;
}

QString TestArchiveMountsManager::mount(const QString& path, bool readOnly, QDBusMessage* reply)
{
    const QDBusMessage answer = call(QStringLiteral("mount"), {path, readOnly});
    if (reply)
        *reply = answer;
    return variantOf(answer).toString();
}

bool TestArchiveMountsManager::unmount(const QString& path)
{
    return variantOf(call(QStringLiteral("unmount"), {path})).toBool();
}

void TestArchiveMountsManager::mountsAtTheDigestFolder_data()
{
    // "asked" is the flag passed to the service and "readOnly" the one it must report and apply.
    // They differ for tar.xz and zip, which are mounted read-only although a writable mount was
    // asked for.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("readOnly");
    // Written back in their own format: the tar family but xz.
    QTest::newRow("tar") << "tar" << false << false;
    QTest::newRow("tar asked read-only") << "tar" << true << true;
    QTest::newRow("tar.gz") << "tgz" << false << false;
    QTest::newRow("tar.bz2") << "tbz" << false << false;
    QTest::newRow("tar.xz") << "txz" << false << true;
    QTest::newRow("zip") << "zip" << false << true;
}

void TestArchiveMountsManager::mountsAtTheDigestFolder()
{
    QFETCH(QString, kind);
    QFETCH(bool, asked);
    QFETCH(bool, readOnly);
    const QString path = archive("a." + kind.toLatin1(), kind);
    const QByteArray original = readFile(path);
    const QString folder = archivesRoot() + QLatin1Char('/') + digest(path);

    QCOMPARE(mount(path, asked), folder);
    QByteArray options = "big_writes,nobackup";
    if (readOnly)
        options += ",readonly,ro";
    // A recorded call has the options at index 1, the archive at index 2 and the folder at index
    // 3. Later tests pick single arguments by these positions.
    const QList<QList<QByteArray>> mounted = calls("archivemount");
    QCOMPARE(mounted.size(), 1);
    QCOMPARE(mounted.at(0), (QList<QByteArray>{"-o", options, QFile::encodeName(path),
                                               QFile::encodeName(folder)}));
    QTRY_COMPARE(m_added, (QVariantList{QVariant(QVariantList{path, folder, readOnly})}));
    QCOMPARE(readFile(folder + QStringLiteral("/dir/a.txt")), QByteArray("a\n"));
    // Read-only for the kernel too, as the mount table tells its readers.
    struct statvfs fileSystem;
    QVERIFY(::statvfs(QFile::encodeName(folder).constData(), &fileSystem) == 0);
    QCOMPARE(bool(fileSystem.f_flag & ST_RDONLY), readOnly);
    const ArchiveMounts registry =
        qdbus_cast<ArchiveMounts>(variantOf(call(QStringLiteral("mounts"), {})));
    QCOMPARE(registry.value(path).mountPath, folder);
    QCOMPARE(registry.value(path).readOnly, readOnly);

    // A registered archive: the same folder, nothing run, the flag kept.
    QCOMPARE(mount(path, !asked), folder);
    // The second mount passed the opposite flag. The count of one shows that the service answered
    // from its registry and didn't mount again.
    QCOMPARE(calls("archivemount").size(), 1);

    QVERIFY(unmount(path));
    QCOMPARE(calls("fusermount"), (QList<QList<QByteArray>>{{"-u", QFile::encodeName(folder)}}));
    QVERIFY(!exists(folder));
    QTRY_COMPARE(m_removed, QStringList{path});
    // Checked only after mountRemoved has arrived. Signals of one sender come in order, so a
    // mountAdded caused by the second mount would be in the list by now.
    QCOMPARE(m_added.size(), 1);
    // Nothing was changed through the mount, so the archive must be identical to the byte, not
    // merely hold the same members.
    QCOMPARE(readFile(path), original);
    QVERIFY(!exists(path + QStringLiteral(".orig")));
}

void TestArchiveMountsManager::badInput_data()
{
    // Names in capitals stand for paths that badInput() creates itself. "runs" tells whether the
    // input gets as far as archivemount: only the file that isn't an archive does, the others are
    // refused beforehand.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("runs");
    QTest::newRow("relative") << "a.tar" << false;
    QTest::newRow("relative, leading -") << "-o.tar" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("missing") << "/nonexistent/a.tar" << false;
    QTest::newRow("folder") << "FOLDER" << false;
    QTest::newRow("pipe") << "FIFO" << false;
    QTest::newRow("not an archive") << "JUNK" << true;
}

void TestArchiveMountsManager::badInput()
{
    QFETCH(QString, path);
    QFETCH(bool, runs);
    if (path == QLatin1String("FOLDER")) {
        path = m_work + QStringLiteral("/folder.tar");
        QVERIFY(QDir().mkpath(path));
    } else if (path == QLatin1String("FIFO")) {
        path = m_work + QStringLiteral("/pipe.tar");
        // Opening a pipe for reading blocks until there is a writer, so the service has to refuse
        // it by its type instead of trying to read it.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (path == QLatin1String("JUNK")) {
        path = archive("junk.tar", QStringLiteral("junk"));
    }
    QDBusMessage reply;
    QVERIFY(mount(path, false, &reply).isEmpty());
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(reply.errorName(), errorPrefix + QStringLiteral("MountFailed"));
    QCOMPARE(reply.errorMessage(), QStringLiteral("Failed to mount the archive."));
    QCOMPARE(calls("archivemount").size(), runs ? 1 : 0);
    // A failed mount must not leave its folder behind, even when archivemount was run and the
    // folder was needed for it.
    QVERIFY(!exists(archivesRoot() + QLatin1Char('/') + digest(path)));
    QVERIFY(qdbus_cast<ArchiveMounts>(variantOf(call(QStringLiteral("mounts"), {}))).isEmpty());
    // The absence of a signal can't be waited for, so the event loop gets 50 ms in which a wrong
    // one could arrive.
    QTest::qWait(50);
    QVERIFY(m_added.isEmpty());
}

void TestArchiveMountsManager::archiveNamesAreBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("writable");
    // The blank after \xe9 also ends the hexadecimal escape, which would otherwise take in any hex
    // digits that follow it.
    QTest::newRow("not UTF-8") << QByteArray("caf\xe9 \xff.tar") << true;
    QTest::newRow("blanks") << QByteArray("  two  blanks .tar") << true;
    QTest::newRow("newline") << QByteArray("line\nbreak.tar") << true;
    QTest::newRow("percent") << QByteArray("100%25 %s.tar") << true;
    QTest::newRow("leading -") << QByteArray("-o readonly.tar") << true;
    QTest::newRow("comma") << QByteArray("a,readonly.tar") << true;
    // NAME_MAX is 255 on Linux: 246 letters and ".tar" make 250 bytes, and ".orig" brings the
    // backup name to exactly 255. In the next row the archive's name alone has 255 bytes, so its
    // backup name would need 260.
    QTest::newRow("room for .orig") << QByteArray(NAME_MAX - 9, 'n') + ".tar" << true;
    // archivemount could not rename it to its backup name and would lose
    // the changes: read-only.
    QTest::newRow("NAME_MAX") << QByteArray(NAME_MAX - 4, 'n') + ".tar" << false;
}

void TestArchiveMountsManager::archiveNamesAreBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, writable);
    const QString path = archive(name);
    // Makes sure that the name survived the conversion to QString and back. Otherwise the test
    // would pass while using a different name from the one in the row.
    QVERIFY(QFile::encodeName(path).endsWith('/' + name));
    const QByteArray original = readFile(path);
    const QString folder = mount(path, false);
    QCOMPARE(folder, archivesRoot() + QLatin1Char('/') + digest(path));
    QCOMPARE(calls("archivemount").at(0).at(2), QFile::encodeName(path));
    // Only the options argument is examined, so "readonly" within an archive's name isn't mistaken
    // for the option. That name must not turn into an option either.
    QCOMPARE(calls("archivemount").at(0).at(1).endsWith(",readonly,ro"), !writable);
    // The odd name serves as the content of the new file. On a read-only mount the write has to
    // fail, which is why the result is compared with the flag.
    QCOMPARE(writeFile(folder + QStringLiteral("/new.txt"), name), writable);
    QVERIFY(unmount(path));
    QVERIFY(!exists(folder));
    const QList<QByteArray> names = members(path);
    QVERIFY2(names.contains("new.txt") == writable && names.contains("top.txt")
                 && names.contains("dir/a.txt"),
             names.join(' ').constData());
    if (writable)
        QCOMPARE(memberContent(path, "new.txt"), name);
    else
        QCOMPARE(readFile(path), original);
    QVERIFY(!exists(path + QStringLiteral(".orig")));
    QTRY_COMPARE(m_removed, QStringList{path});
}

void TestArchiveMountsManager::unmountReturnsAfterTheWriteBack()
{
    const QString path = archive("big.tar");
    const QString folder = mount(path, false);
    QVERIFY(!folder.isEmpty());
    QByteArray data(48 * 1024 * 1024, '\0');
    // Marks the start of each 4096-byte block with the low byte of its number, so neighbouring
    // blocks differ and a lost or shifted one is noticed. The marks repeat after 256 blocks, that
    // is after 1 MiB.
    for (int i = 0; i < data.size(); i += 4096)
        data[i] = char(i / 4096);
    QVERIFY(writeFile(folder + QStringLiteral("/big.bin"), data));
    QVERIFY(unmount(path));
    // At once, with no wait: the archive holds the whole new content.
    QCOMPARE(memberContent(path, "big.bin"), data);
    QVERIFY(members(path).contains("top.txt"));
    QVERIFY(!exists(path + QStringLiteral(".orig")));
}

void TestArchiveMountsManager::usersBackupIsNeverReplaced()
{
    const QString path = archive("w.tar");
    const QString backup = path + QStringLiteral(".orig");
    // The file takes the name that archivemount would give to its backup of the archive. It has to
    // exist before the mount, as the service chooses the mode then.
    QVERIFY(writeFile(backup, "the user's own file\n"));
    const QByteArray original = readFile(path);
    const QString folder = mount(path, false);
    QVERIFY(!folder.isEmpty());
    // Read-only, so that archivemount never renames the archive over it.
    QCOMPARE(calls("archivemount").at(0).at(1), QByteArray("big_writes,nobackup,readonly,ro"));
    QTRY_COMPARE(m_added.size(), 1);
    QCOMPARE(m_added.at(0).toList().at(2).toBool(), true);
    QVERIFY(!writeFile(folder + QStringLiteral("/new.txt"), "x"));
    // A commit of a read-only mount runs nothing.
    QVERIFY(variantOf(call(QStringLiteral("commit"), {path})).toBool());
    QVERIFY(calls("fusermount").isEmpty());
    QVERIFY(unmount(path));
    QCOMPARE(readFile(backup), QByteArray("the user's own file\n"));
    QCOMPARE(readFile(path), original);
}

void TestArchiveMountsManager::commitWritesBack()
{
    const QString path = archive("c.tar");
    const QString folder = mount(path, false);
    QVERIFY(!folder.isEmpty());
    QTRY_COMPARE(m_added.size(), 1);
    QVERIFY(writeFile(folder + QStringLiteral("/new.txt"), "committed\n"));

    QVERIFY(variantOf(call(QStringLiteral("commit"), {path})).toBool());
    // A commit is one unmount, which makes archivemount write the archive, followed by a second
    // mount at the same folder. The options of that mount show that it is still writable.
    QCOMPARE(calls("fusermount"), (QList<QList<QByteArray>>{{"-u", QFile::encodeName(folder)}}));
    const QList<QList<QByteArray>> mounted = calls("archivemount");
    QCOMPARE(mounted.size(), 2);
    QCOMPARE(mounted.at(1).at(1), QByteArray("big_writes,nobackup"));
    // Read from the archive itself, while the folder is mounted again. The check on the folder
    // further down covers the new mount.
    QCOMPARE(memberContent(path, "new.txt"), QByteArray("committed\n"));
    QVERIFY(!exists(path + QStringLiteral(".orig")));
    QCOMPARE(readFile(folder + QStringLiteral("/new.txt")), QByteArray("committed\n"));
    const ArchiveMounts registry =
        qdbus_cast<ArchiveMounts>(variantOf(call(QStringLiteral("mounts"), {})));
    QCOMPARE(registry.value(path).mountPath, folder);
    QTest::qWait(50);
    // The archive stays registered throughout a commit, so clients are told neither of a removal
    // nor of another mount.
    QCOMPARE(m_added.size(), 1);
    QVERIFY(m_removed.isEmpty());

    // Not registered: nothing to write.
    QVERIFY(variantOf(call(QStringLiteral("commit"), QVariantList{QVariant(m_work + QStringLiteral("/none.tar"))})).toBool());
    // Still the one call from the first commit: a commit of an archive that isn't registered
    // succeeds without running anything.
    QCOMPARE(calls("fusermount").size(), 1);
    QVERIFY(unmount(path));
}

void TestArchiveMountsManager::commitWithFailedRemount()
{
    const QString path = archive("f.tar");
    const QString folder = mount(path, false);
    QVERIFY(!folder.isEmpty());
    QVERIFY(writeFile(folder + QStringLiteral("/new.txt"), "kept\n"));
    // Created only after the first mount has succeeded, so that the failure hits the remount
    // within the commit.
    QVERIFY(writeFile(m_wrap + QStringLiteral("/fail-archivemount"), "1"));
    const QDBusMessage reply = call(QStringLiteral("commit"), {path});
    QCOMPARE(reply.errorName(), errorPrefix + QStringLiteral("MountFailed"));
    // With the remount failed there is no mount left, so the service drops the archive from its
    // registry, removes the folder and announces it. That also means there is nothing for this
    // test to unmount at the end.
    QTRY_COMPARE(m_removed, QStringList{path});
    QVERIFY(!qdbus_cast<ArchiveMounts>(variantOf(call(QStringLiteral("mounts"), {}))).contains(path));
    QVERIFY(!exists(folder));
    // The write-back before the failed remount is complete.
    QCOMPARE(memberContent(path, "new.txt"), QByteArray("kept\n"));
}

void TestArchiveMountsManager::adoptionAndCommitWithoutProcess()
{
    // A mount left at the archive's folder by an archivemount that is not
    // /usr/bin/archivemount: adopted, but no process can write it back.
    const QString path = archive("left.tar");
    const QString folder = archivesRoot() + QLatin1Char('/') + digest(path);
    QVERIFY(QDir().mkpath(folder));
    const QString copy = QDir::tempPath() + QStringLiteral("/other/archivemount");
    QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
    // QFile::copy() refuses to overwrite, so a copy that is already there is used as it is. The
    // permissions are copied too, which keeps the program executable.
    QVERIFY(QFile::exists(copy) || QFile::copy(QStringLiteral("/usr/bin/archivemount"), copy));
    QVERIFY(run(copy, {QStringLiteral("-o"), QStringLiteral("big_writes,nobackup"), path, folder}));

    QCOMPARE(mount(path, false), folder);
    // The empty log shows that the service took over the existing mount and didn't mount a second
    // one on top.
    QVERIFY(calls("archivemount").isEmpty());
    QTRY_COMPARE(m_added, (QVariantList{QVariant(QVariantList{path, folder, false})}));

    const QDBusMessage reply = call(QStringLiteral("commit"), {path});
    // The commit is refused before fusermount runs. Without a known process to wait for, the
    // service couldn't tell when the archive is written, so the mount and its registration stay as
    // they were.
    QCOMPARE(reply.errorName(), errorPrefix + QStringLiteral("UnmountFailed"));
    QVERIFY(qdbus_cast<ArchiveMounts>(variantOf(call(QStringLiteral("mounts"), {}))).contains(path));
    QVERIFY(calls("fusermount").isEmpty());

    // unmount forgets it and unmounts nothing.
    QVERIFY(unmount(path));
    QTRY_COMPARE(m_removed, QStringList{path});
    QVERIFY(calls("fusermount").isEmpty());
    // The service has left the adopted mount in place, so the test takes it down itself.
    QVERIFY(run(QStringLiteral("fusermount"), {QStringLiteral("-u"), folder}));
}

void TestArchiveMountsManager::otherSourceIsNotAdopted()
{
    const QString path = archive("tmpfs.tar");
    const QString folder = archivesRoot() + QLatin1Char('/') + digest(path);
    QVERIFY(QDir().mkpath(folder));
    // A foreign mount occupies the archive's folder. It may be made here because the test runs in
    // its own mount namespace.
    QVERIFY(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, nullptr) == 0);
    QCOMPARE(mount(path, true), folder);
    QCOMPARE(calls("archivemount").size(), 1);
    // Seeing the member proves that archivemount was mounted over the tmpfs, which is empty.
    QCOMPARE(readFile(folder + QStringLiteral("/top.txt")), QByteArray("top\n"));
    // This removes the archive's mount from the top. The tmpfs below it belongs to the test, which
    // detaches it afterwards.
    QVERIFY(unmount(path));
    ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
}

void TestArchiveMountsManager::unmountOfUnknownArchive()
{
    // Unmounting an archive that isn't registered counts as success, but runs nothing and sends no
    // signal.
    QVERIFY(unmount(m_work + QStringLiteral("/unknown.tar")));
    QVERIFY(calls("fusermount").isEmpty());
    QTest::qWait(50);
    QVERIFY(m_removed.isEmpty());
}

void TestArchiveMountsManager::failedUnmountKeepsTheArchive()
{
    const QString path = archive("busy.tar");
    const QString folder = mount(path, false);
    QVERIFY(!folder.isEmpty());
    QVERIFY(writeFile(m_wrap + QStringLiteral("/fail-fusermount"), "1"));
    QDBusMessage reply = call(QStringLiteral("unmount"), {path});
    QCOMPARE(reply.errorName(), errorPrefix + QStringLiteral("UnmountFailed"));
    QCOMPARE(reply.errorMessage(), QStringLiteral("Failed to unmount the archive."));
    // A commit starts with the same unmount and so fails in the same way. The call count below
    // shows that it doesn't go on to mount again.
    reply = call(QStringLiteral("commit"), {path});
    QCOMPARE(reply.errorName(), errorPrefix + QStringLiteral("UnmountFailed"));
    QVERIFY(qdbus_cast<ArchiveMounts>(variantOf(call(QStringLiteral("mounts"), {}))).contains(path));
    QCOMPARE(readFile(folder + QStringLiteral("/top.txt")), QByteArray("top\n"));
    QCOMPARE(calls("archivemount").size(), 1);
    QTest::qWait(50);
    QVERIFY(m_removed.isEmpty());
    // The wrapper has to work again, or the final unmount would fail and leave the archive
    // registered for the tests that follow.
    QFile::remove(m_wrap + QStringLiteral("/fail-fusermount"));
    QVERIFY(unmount(path));
}

void TestArchiveMountsManager::referencesAcrossTwoProcesses()
{
    const QString path = archive("shared.tar");
    // The proxy holds the interface weakly.
    const QSharedPointer<VFSServiceInterface> interface =
        VFSServiceInterface::createManagerInterface(QStringLiteral("ArchiveMountsManager"));
    ArchiveMountsManagerProxy proxy(interface);
    // The service keeps the count, so it is shared between processes. Here it goes 1, 2, 1; the
    // other process raises it to 2 and lowers it to 1, and the last unref below brings it to 0,
    // which unmounts.
    QCOMPARE(proxy.refMountPath(path), 1);
    QCOMPARE(proxy.refMountPath(path), 2);
    QCOMPARE(proxy.unrefMountPath(path), 1);
    const QString folder = proxy.mountPath(path);
    QCOMPARE(folder, archivesRoot() + QLatin1Char('/') + digest(path));

    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this same test program as a client; main() sends it to runClient() because of the
    // first argument.
    other.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--client"), QString::fromLatin1(QFile::encodeName(path).toHex())});
    QVERIFY(other.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(other.canReadLine(), 20000);
    // Mounted by this process: the other one starts at 2.
    QCOMPARE(other.readLine().trimmed(), QByteArray("2"));
    other.write("\n");
    QVERIFY(other.waitForFinished(20000));
    QCOMPARE(other.readAll().trimmed(), QByteArray("1"));
    // The other process has dropped its reference and ended, yet the mount stays because this
    // process still holds one.
    QVERIFY(exists(folder + QStringLiteral("/top.txt")));
    QCOMPARE(calls("fusermount").size(), 0);

    QCOMPARE(proxy.unrefMountPath(path), 0);
    QCOMPARE(calls("fusermount").size(), 1);
    QVERIFY(!exists(folder));
    // A single mount served the references of both processes.
    QCOMPARE(calls("archivemount").size(), 1);
}

void TestArchiveMountsManager::encryptedArchiveIsRemembered()
{
    // archivemount 0.8.7 never reports an encrypted archive: a stand-in does.
    QVERIFY(writeFile(m_wrap + QStringLiteral("/fail-archivemount"), "13"));
    const QString path = archive("secret.zip", QStringLiteral("zip"));
    QDBusMessage reply;
    QVERIFY(mount(path, true, &reply).isEmpty());
    QCOMPARE(reply.errorName(), errorPrefix + QStringLiteral("ArchiveEncrypted"));
    QCOMPARE(reply.errorMessage(), QStringLiteral("Archive is encrypted."));
    QVERIFY(!exists(archivesRoot() + QLatin1Char('/') + digest(path)));

    // The proxy holds the interface weakly.
    const QSharedPointer<VFSServiceInterface> interface =
        VFSServiceInterface::createManagerInterface(QStringLiteral("ArchiveMountsManager"));
    ArchiveMountsManagerProxy proxy(interface);
    // A reference to an archive that can't be mounted gives 0. This call still reaches
    // archivemount, the second after the direct one above, because this proxy hasn't met the
    // archive before.
    QCOMPARE(proxy.refMountPath(path), 0);
    QVERIFY(proxy.encryptedArchivesCacheContainsPath(path));
    QCOMPARE(calls("archivemount").size(), 2);
    QCOMPARE(proxy.refMountPath(path), 0);
    // The proxy now remembers the archive as encrypted and doesn't ask for another mount, so the
    // count stays at 2.
    QCOMPARE(calls("archivemount").size(), 2);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Moves the modification time an hour back. A remembered archive is tried again when its time
    // differs, not only when it is newer, so the next call raises the count to 3.
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                             QFileDevice::FileModificationTime));
    file.close();
    QCOMPARE(proxy.refMountPath(path), 0);
    QCOMPARE(calls("archivemount").size(), 3);
    QTest::qWait(50);
    QVERIFY(m_added.isEmpty());
}

void TestArchiveMountsManager::oneMountForOneFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("\".\" segment") << "dot";
    QTest::newRow("\"..\" segment") << "dotdot";
    QTest::newRow("linked folder") << "folder link";
    QTest::newRow("linked file") << "file link";
    QTest::newRow("hard link") << "hard link";
}

void TestArchiveMountsManager::oneMountForOneFile()
{
    QFETCH(QString, kind);
    const QString path = archive("one.tar");
    const QString dir = QFileInfo(path).path();
    QString other;
    if (kind == QLatin1String("dot")) {
        other = dir + QStringLiteral("/./one.tar");
    } else if (kind == QLatin1String("dotdot")) {
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/sub")));
        other = dir + QStringLiteral("/sub/../one.tar");
    } else if (kind == QLatin1String("folder link")) {
        QVERIFY(QFile::link(dir, m_work + QStringLiteral("/linked")));
        other = m_work + QStringLiteral("/linked/one.tar");
    } else if (kind == QLatin1String("file link")) {
        other = dir + QStringLiteral("/link.tar");
        // The link's target is relative and is resolved from the folder that holds the link, where
        // one.tar lies.
        QVERIFY(QFile::link(QStringLiteral("one.tar"), other));
    } else {
        other = dir + QStringLiteral("/hard.tar");
        // Neither name of a hard link leads to the other, so resolving paths isn't enough: the
        // service has to recognise the file itself.
        QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()) == 0);
    }

    const QString folder = mount(path, false);
    QVERIFY(!folder.isEmpty());
    // The folder is the one named after the first path's digest. The second path has a digest of
    // its own, but no folder is made for it.
    QCOMPARE(mount(other, false), folder);
    QCOMPARE(calls("archivemount").size(), 1);
    // There is one mount but two registered paths, and clients are told of both.
    QTRY_COMPARE(m_added, (QVariantList{QVariant(QVariantList{path, folder, false}),
                                        QVariant(QVariantList{other, folder, false})}));
    ArchiveMounts registry = qdbus_cast<ArchiveMounts>(variantOf(call(QStringLiteral("mounts"), {})));
    QCOMPARE(registry.value(path).mountPath, folder);
    QCOMPARE(registry.value(other).mountPath, folder);

    // Changes through either path reach the one archive; a commit through
    // the second keeps both registered.
    QVERIFY(writeFile(folder + QStringLiteral("/first.txt"), "first\n"));
    QVERIFY(variantOf(call(QStringLiteral("commit"), {other})).toBool());
    QCOMPARE(calls("fusermount").size(), 1);
    QCOMPARE(calls("archivemount").size(), 2);
    registry = qdbus_cast<ArchiveMounts>(variantOf(call(QStringLiteral("mounts"), {})));
    QCOMPARE(registry.value(path).mountPath, folder);
    QCOMPARE(registry.value(other).mountPath, folder);
    QVERIFY(writeFile(folder + QStringLiteral("/second.txt"), "second\n"));

    // The first path goes: the mount stays for the second.
    QVERIFY(unmount(path));
    // Still the one call made by the commit: unmounting the first path only ended its
    // registration.
    QCOMPARE(calls("fusermount").size(), 1);
    QCOMPARE(readFile(folder + QStringLiteral("/first.txt")), QByteArray("first\n"));
    QTRY_COMPARE(m_removed, QStringList{path});
    QVERIFY(unmount(other));
    // The last path to go takes the mount with it, and this unmount writes second.txt to the
    // archive.
    QCOMPARE(calls("fusermount").size(), 2);
    QVERIFY(!exists(folder));
    QTRY_COMPARE(m_removed, (QStringList{path, other}));

    // Both changes are in the archive (archivemount writes a new file at the
    // path it mounted: a hard link keeps the old content), and no backup is
    // left beside it.
    QCOMPARE(memberContent(path, "first.txt"), QByteArray("first\n"));
    QCOMPARE(memberContent(path, "second.txt"), QByteArray("second\n"));
    QVERIFY(members(path).contains("top.txt"));
    QVERIFY(!exists(path + QStringLiteral(".orig")));
    QVERIFY(!exists(other + QStringLiteral(".orig")));
    if (kind == QLatin1String("file link"))
        QVERIFY(QFileInfo(other).isSymLink());
    if (kind == QLatin1String("folder link"))
        QVERIFY(QFile::remove(m_work + QStringLiteral("/linked")));
}

int main(int argc, char** argv)
{
    // Must come before the test framework sees the arguments, since it would take "--client" for
    // an option of its own. runClient() creates its own application object, and there may be only
    // one per process.
    if (argc == 3 && qstrcmp(argv[1], "--client") == 0)
        return runClient(argc, argv);
    QCoreApplication app(argc, argv);
    TestArchiveMountsManager test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_archivemountsmanager.moc"
