/*
 * Checks the kiosk and administrator answers of Settings against a table of identities, session
 * kinds and user keys. For each row, probe builds a fresh home with launchers, marlin.conf and
 * account files, starts the fixture with a matching environment and parses its key=value output,
 * which matrix compares with the row. The last test uses Settings in the test process itself and
 * shows that a launcher list, once asked for, stays as it was when the user becomes a kiosk user.
 */
#include "runtime/settings.h"

#include <KUser>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace Marlin;

// The kiosk and administrator rules as a given user sees them in a given
// desktop session. Each case runs the probe in a process of its own: as the
// super-user, or as an unprivileged user whose login name and groups come
// from private account files (nss_wrapper).

namespace {

// The passwd and group texts in probe spell this number out again, so all of them must change
// together.
const uid_t userId = 65534;

// Makes the parent folders first, since QFile creates none. WriteOnly alone truncates, so earlier
// content is replaced.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Ends in a newline so that a caller can append further keys, as the hidden launcher does.
QByteArray application(const QByteArray& exec)
{
    return QByteArray("[Desktop Entry]\nType=Application\nName=App\nExec=") + exec + "\n";
}

// Application launchers, with a duplicate, a link and a hidden one.
void writeLaunchers(const QString& folder, const char* prefix)
{
    // The prefix tells in the answer which folder was read: "desk" gives desk-one and desk-two,
    // "kiosk" gives kiosk-one and kiosk-two.
    const QByteArray p(prefix);
    writeFile(folder + "/one.desktop", application(QByteArray(p + "-one")));
    // Two folders down and still expected in the lists, so the search has to descend.
    writeFile(folder + "/nested/deeper/two.desktop", application(QByteArray(p + "-two")));
    // Same Exec as one.desktop; the expected lists name it once.
    writeFile(folder + "/again.desktop", application(QByteArray(p + "-one")));
    writeFile(folder + "/link.desktop",
              "[Desktop Entry]\nType=Link\nName=Link\nURL=file:///tmp\nExec=link-exec\n");
    writeFile(folder + "/hidden.desktop", application(QByteArray(p + "-hidden")) + QByteArray("Hidden=true\n"));
    // Launcher text under another suffix: its Exec is in no expected list, so the content alone
    // must not make a file count.
    writeFile(folder + "/notes.txt", application(QByteArray(p + "-text")));
}

// Returns the first path that exists, or an empty string, on which matrix skips its rows.
QString nssWrapperLibrary()
{
    for (const char* candidate : {"/usr/lib/x86_64-linux-gnu/libnss_wrapper.so",
                                  "/usr/lib/libnss_wrapper.so"}) {
        if (QFile::exists(QString::fromLatin1(candidate)))
            return QString::fromLatin1(candidate);
    }
    return QString();
}

} // namespace

class TestKioskRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void matrix_data();
    void matrix();
    void lateKioskUserGetsNoPrograms();

private:
    QMap<QString, QString> probe(const QString& identity, const QString& sessionKind,
                                 const QStringList& kioskKeys, bool withKioskFolder);
    // Holds one subfolder per probe run and is deleted with the test object.
    QTemporaryDir m_root;
    QString m_nssWrapper;
};

void TestKioskRules::initTestCase()
{
    QVERIFY(m_root.isValid());
    // The unprivileged user must reach its files below it.
    QVERIFY(QFile::setPermissions(m_root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                     | QFileDevice::ExeOther));
    m_nssWrapper = nssWrapperLibrary();
}

void TestKioskRules::matrix_data()
{
    QTest::addColumn<QString>("identity");   // root, user, admin-member
    QTest::addColumn<QString>("sessionKind"); // empty: not set
    QTest::addColumn<QStringList>("kioskKeys");
    QTest::addColumn<bool>("withKioskFolder");
    QTest::addColumn<QString>("kiosk");
    QTest::addColumn<QString>("admin");
    QTest::addColumn<QString>("hiddenTreeItems");
    QTest::addColumn<QStringList>("execs");

    // Kept in sorted order, because matrix sorts the answer before it compares.
    const QStringList kioskApps{"kiosk-one", "kiosk-two"};
    const QStringList desktopApps{"desk-one", "desk-two"};
    const QStringList none;

    // Session kind 7 is enough for kiosk mode without any key for the user, and the programs come
    // from the folder in WREN_KIOSK_CONFIG_DIR.
    QTest::newRow("kiosk session 7") << "user" << "7" << none << true << "true" << "false"
                                     << "FileSystem" << kioskApps;
    QTest::newRow("kiosk session 8, user set false")
        << "user" << "8" << QStringList{"kiosk=false"} << true << "true" << "false"
        << "FileSystem" << kioskApps;
    // Without the folder variable the list is empty. It does not fall back on the user's Desktop,
    // which holds launchers in this run too.
    QTest::newRow("kiosk session without folder")
        << "user" << "7" << none << false << "true" << "false" << "FileSystem" << none;
    // Here the user's key, not the session, switches kiosk mode on, so the programs come from the
    // Desktop even though a kiosk folder is set.
    QTest::newRow("kiosk user") << "user" << "1" << QStringList{"other=false", "kiosk=true"}
                                << true << "true" << "false" << "FileSystem" << desktopApps;
    QTest::newRow("kiosk user, session kind unset")
        << "user" << "" << QStringList{"kiosk=true"} << false << "true" << "false"
        << "FileSystem" << desktopApps;
    QTest::newRow("user set false") << "user" << "1" << QStringList{"kiosk=false"} << true
                                    << "false" << "false" << "FileSystem" << none;
    // The login is "kiosk", so the key "Kiosk" must not match it.
    QTest::newRow("other letter case") << "user" << "1" << QStringList{"Kiosk=true"} << true
                                       << "false" << "false" << "FileSystem" << none;
    QTest::newRow("another user") << "user" << "1" << QStringList{"someone=true"} << true
                                  << "false" << "false" << "FileSystem" << none;
    // QVariant::toBool() would take "sometimes" as true, since just the empty string, "0" and
    // "false" are false to it. The expected answer asks for a stricter reading.
    QTest::newRow("not a boolean") << "user" << "1" << QStringList{"kiosk=sometimes"} << true
                                   << "false" << "false" << "FileSystem" << none;
    // Membership comes from the group file that probe writes. An administrator has no hidden tree
    // items, hence the empty string.
    QTest::newRow("kavo-admin member") << "admin-member" << "1" << none << true << "false"
                                       << "true" << "" << none;
    QTest::newRow("super-user") << "root" << "1" << none << true << "false" << "true" << ""
                                << none;
    // The two rules are independent: both are true here, and the administrator's empty hidden list
    // wins over the kiosk's "FileSystem".
    QTest::newRow("super-user in a kiosk session")
        << "root" << "7" << none << true << "true" << "true" << "" << kioskApps;
}

void TestKioskRules::matrix()
{
    QFETCH(QString, identity);
    QFETCH(QString, sessionKind);
    QFETCH(QStringList, kioskKeys);
    QFETCH(bool, withKioskFolder);
    if (geteuid() != 0)
        QSKIP("switching identities needs the super-user");
    if (m_nssWrapper.isEmpty())
        QSKIP("nss_wrapper is not installed");

    const QMap<QString, QString> seen = probe(identity, sessionKind, kioskKeys, withKioskFolder);
    // An empty map means that the process failed, which is told apart here from a wrong answer.
    QVERIFY2(!seen.isEmpty(), "the probe gave no answer");
    QTEST(seen.value("kiosk"), "kiosk");
    QTEST(seen.value("admin"), "admin");
    QTEST(seen.value("hiddenTreeItems"), "hiddenTreeItems");
    // Folder names from metadata are off for the super-user only.
    QCOMPARE(seen.value("useMetaInfoForDirNames"),
             identity == QLatin1String("root") ? QStringLiteral("false") : QStringLiteral("true"));
    // An empty "execs" value would split into one empty string; skipping empty parts makes it the
    // empty list that rows without programs expect.
    QStringList execs = seen.value("execs").split('|', Qt::SkipEmptyParts);
    execs.sort();
    QTEST(execs, "execs");
}

QMap<QString, QString> TestKioskRules::probe(const QString& identity, const QString& sessionKind,
                                             const QStringList& kioskKeys, bool withKioskFolder)
{
    // A new number per call, run1, then run2, keeps a row from seeing the files of an earlier one.
    static int run = 0;
    const QString base = m_root.path() + QStringLiteral("/run%1").arg(++run);
    const QString home = base + QStringLiteral("/home");
    const QString kioskFolder = base + QStringLiteral("/kiosk");
    // Both folders are filled in every run, whichever the row expects to be read, so a list from
    // the wrong one shows up by its prefix.
    writeLaunchers(kioskFolder, "kiosk");
    writeLaunchers(home + QStringLiteral("/Desktop"), "desk");
    QDir().mkpath(home + QStringLiteral("/runtime"));

    QByteArray ini = "[Global]\n";
    // The user keys form the group Global/kiosk, with the login name as key: "kiosk=true" is read
    // as Global/kiosk/kiosk.
    if (!kioskKeys.isEmpty())
        ini += "[Global/kiosk]\n" + kioskKeys.join(QLatin1Char('\n')).toUtf8() + "\n";
    writeFile(home + QStringLiteral("/.config/norvale/marlin.conf"), ini);

    const QString login = identity == QLatin1String("root") ? QStringLiteral("root")
                                                            : QStringLiteral("kiosk");
    writeFile(base + QStringLiteral("/passwd"),
              "root:x:0:0:root:/root:/bin/sh\n"
              "kiosk:x:65534:65534:Kiosk:" + home.toUtf8() + ":/bin/sh\n");
    writeFile(base + QStringLiteral("/group"),
              QByteArray("root:x:0:\nkiosk:x:65534:\n")
                  + (identity == QLatin1String("admin-member") ? "kavo-admin:x:4242:kiosk\n"
                                                               : "kavo-admin:x:4242:\n"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("TMPDIR"), home);
    env.remove(QStringLiteral("XDG_DESKTOP_DIR"));
    // The environment starts as a copy of the runner's own, so a variable that the row wants unset
    // has to be removed, or the runner's session would decide the result.
    if (sessionKind.isEmpty())
        env.remove(QStringLiteral("WREN_SESSION_KIND"));
    else
        env.insert(QStringLiteral("WREN_SESSION_KIND"), sessionKind);
    if (withKioskFolder)
        env.insert(QStringLiteral("WREN_KIOSK_CONFIG_DIR"), kioskFolder);
    else
        env.remove(QStringLiteral("WREN_KIOSK_CONFIG_DIR"));
    // The library answers account lookups from the two files named below. The setting also reaches
    // the fixture through setpriv, which hands its environment on.
    env.insert(QStringLiteral("LD_PRELOAD"), m_nssWrapper);
    env.insert(QStringLiteral("NSS_WRAPPER_PASSWD"), base + QStringLiteral("/passwd"));
    env.insert(QStringLiteral("NSS_WRAPPER_GROUP"), base + QStringLiteral("/group"));
    // A sanitized build must accept the preloaded library before its runtime.
    QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    // Options already set stay in front, joined by a colon: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + QLatin1Char(':'))
                   + QStringLiteral("verify_asan_link_order=0"));

    const QString fixture = QStringLiteral(MARLIN_FIXTURE_DIR "/settingsfixture");
    QProcess process;
    process.setProcessEnvironment(env);
    if (identity == QLatin1String("root")) {
        process.start(fixture, {QStringLiteral("probe")});
    } else {
        // The unprivileged user owns its home.
        QProcess::execute(QStringLiteral("chown"),
                          {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(userId), base});
        // Clearing the groups drops those inherited from root, so that kavo-admin membership can
        // come from the group file alone.
        process.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=%1").arg(userId),
                       QStringLiteral("--regid=%1").arg(userId), QStringLiteral("--clear-groups"),
                       QStringLiteral("--"), fixture, QStringLiteral("probe")});
    }
    // Also taken when the program could not be started or runs longer than the 30 seconds
    // waitForFinished allows by default.
    if (!process.waitForFinished() || process.exitCode() != 0) {
        qWarning() << process.readAllStandardError();
        return {};
    }
    QMap<QString, QString> seen;
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
        // Splits at the first '=', so a value may hold more of them: "execs=a=b" gives the value
        // "a=b". Lines without a key, such as the empty piece after the last newline, are dropped.
        const int eq = line.indexOf('=');
        if (eq > 0)
            seen.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return seen;
}

void TestKioskRules::lateKioskUserGetsNoPrograms()
{
    // This process is an ordinary session's; it asks for the list before
    // the user is made a kiosk user, and keeps that answer.
    qunsetenv("WREN_SESSION_KIND");
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    writeLaunchers(desktop, "late");

    Settings* settings = Settings::ptr();
    QVERIFY(!settings->isKioskMode());
    // This first request, made outside kiosk mode, is the one whose empty answer must last.
    QCOMPARE(settings->kioskExecs(), QStringList());

    const QString login = KUser(KUser::UseEffectiveUID).loginName();
    QVERIFY(!login.isEmpty());
    QSettings file(QStringLiteral("norvale"), QStringLiteral("marlin"));
    file.setValue(QStringLiteral("Global/kiosk/") + login, true);
    file.sync();
    // Makes the Settings object take up the new key. The mode changes, while the list stays empty
    // although late-one and late-two lie on the Desktop.
    settings->refresh();
    QVERIFY(settings->isKioskMode());
    QCOMPARE(settings->kioskExecs(), QStringList());
}

QTEST_GUILESS_MAIN(TestKioskRules)
#include "tst_kioskrules.moc"
