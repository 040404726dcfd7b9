// The instance lock of the service programs without a usable runtime folder:
// in a shared temporary folder, another account ("nobody") has planted the
// lock name of earlier versions (and holds its lock), a link, or a folder of
// its own at the name of the user's lock folder. The first instance still
// starts, a second one still finds it, and nothing is written where the
// other account could reach it. This program is its own instance: it re-runs
// itself with "--instance".

#include "runtime/core.h"
#include "runtime/singleapplication.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>

namespace {

const uid_t nobody = 65534;

// Prints "running" when another instance runs, else "alone" and holds the
// lock until a line arrives on its input.
int runInstance(int argc, char** argv)
{
    Marlin::SingleApplication app(argc, argv);
    std::cout << (app.isRunning() ? "running" : "alone") << std::endl;
    if (app.isRunning())
        return 0;
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

bool makeFolder(const QString& path, mode_t mode, uid_t owner)
{
    return ::mkdir(native(path).constData(), mode) == 0 && ::chmod(native(path).constData(), mode) == 0
        && ::lchown(native(path).constData(), owner, owner) == 0;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class TestSingleApplication : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void lockIsTheUsersAlone_data();
    void lockIsTheUsersAlone();

private:
    bool startInstance(QProcess& process, const QProcessEnvironment& environment);

    QTemporaryDir m_dir;
    int m_held = -1;
};

void TestSingleApplication::initTestCase()
{
    QVERIFY(m_dir.isValid());
    if (::geteuid() != 0)
        QSKIP("files of another account are planted as root");
    QVERIFY(::chmod(native(m_dir.path()).constData(), 0755) == 0);
}

void TestSingleApplication::cleanup()
{
    if (m_held >= 0)
        ::close(m_held);
    m_held = -1;
}

bool TestSingleApplication::startInstance(QProcess& process, const QProcessEnvironment& environment)
{
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--instance")});
    if (!process.waitForStarted())
        return false;
    QElapsedTimer clock;
    clock.start();
    while (!process.canReadLine() && clock.elapsed() < 30000)
        process.waitForReadyRead(1000);
    return process.canReadLine();
}

void TestSingleApplication::lockIsTheUsersAlone_data()
{
    QTest::addColumn<QString>("planted");
    // Where the lock is expected: the runtime folder, the user's folder in
    // the temporary folder, or the one in the cache folder.
    QTest::addColumn<QString>("lockFolder");
    QTest::newRow("runtime folder") << "runtime" << "runtime";
    QTest::newRow("runtime folder of another account") << "foreign runtime" << "tmp";
    QTest::newRow("nothing planted") << "" << "tmp";
    QTest::newRow("old lock name, held") << "old lock" << "tmp";
    QTest::newRow("link at the folder name") << "link" << "cache";
    QTest::newRow("folder of another account") << "foreign folder" << "cache";
    QTest::newRow("own folder open to all") << "open folder" << "cache";
}

void TestSingleApplication::lockIsTheUsersAlone()
{
    QFETCH(QString, planted);
    QFETCH(QString, lockFolder);
    const QString row = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString base = m_dir.path() + QLatin1Char('/') + row;
    const QString shared = base + QStringLiteral("/tmp");
    const QString runtime = base + QStringLiteral("/runtime");
    const QString cache = base + QStringLiteral("/cache");
    const QString trap = shared + QStringLiteral("/trap");
    QVERIFY(makeFolder(base, 0755, 0));
    QVERIFY(makeFolder(shared, 01777, 0));
    const QString userFolder = shared + QStringLiteral("/marlin-") + QString::number(::geteuid());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("TMPDIR"), shared);
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    if (planted == QLatin1String("runtime") || planted == QLatin1String("foreign runtime")) {
        QVERIFY(makeFolder(runtime, 0700, planted == QLatin1String("runtime") ? ::geteuid() : nobody));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    } else if (planted == QLatin1String("old lock")) {
        // The name earlier versions used, computable by anybody, held by
        // the other account.
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
        const QString key = Marlin::Core::md5HashForString(program + QLatin1Char('\n')
                                                           + QString::number(::getuid()));
        const QByteArray old = native(shared + QStringLiteral("/marlin-instance-") + key
                                      + QStringLiteral(".lock"));
        m_held = ::open(old.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(m_held >= 0);
        QVERIFY(::fchown(m_held, nobody, nobody) == 0);
        QVERIFY(::flock(m_held, LOCK_EX | LOCK_NB) == 0);
    } else if (planted == QLatin1String("link")) {
        QVERIFY(makeFolder(trap, 0777, nobody));
        QVERIFY(::symlink(native(trap).constData(), native(userFolder).constData()) == 0);
        QVERIFY(::lchown(native(userFolder).constData(), nobody, nobody) == 0);
    } else if (planted == QLatin1String("foreign folder")) {
        QVERIFY(makeFolder(userFolder, 0777, nobody));
    } else if (planted == QLatin1String("open folder")) {
        QVERIFY(makeFolder(userFolder, 0777, ::geteuid()));
    }
    const QStringList plantedEntries = entries(userFolder);

    QProcess first;
    QVERIFY(startInstance(first, environment));
    QCOMPARE(first.readLine().trimmed(), QByteArray("alone"));
    QProcess second;
    QVERIFY(startInstance(second, environment));
    QCOMPARE(second.readLine().trimmed(), QByteArray("running"));
    QVERIFY(second.waitForFinished(30000));

    // The lock file is where it belongs, in a folder of the user's alone.
    const QString expected = lockFolder == QLatin1String("runtime") ? runtime
        : lockFolder == QLatin1String("tmp")                        ? userFolder
                                                                    : cache + QStringLiteral("/marlin-instances");
    const QStringList locks = entries(expected).filter(QStringLiteral("marlin-instance-"));
    QCOMPARE(locks.size(), 1);
    struct stat st;
    QVERIFY(::lstat(native(expected).constData(), &st) == 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(st.st_mode & 0077, mode_t(0));
    // Nothing was written where the other account can reach it.
    if (lockFolder != QLatin1String("tmp"))
        QCOMPARE(entries(userFolder), plantedEntries);
    if (planted == QLatin1String("link"))
        QCOMPARE(entries(trap), QStringList());

    first.write("\n");
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
}

int main(int argc, char** argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--instance") == 0)
        return runInstance(argc, argv);
    QCoreApplication app(argc, argv);
    TestSingleApplication test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleapplication.moc"
