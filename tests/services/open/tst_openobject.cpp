// The command runner: exact argument vectors for hard names against gio's
// own launcher, the refusals and their boxes, the options that reach the
// program, desktop entries and the kiosk list.

#include "argvrecords.h"
#include "legacycodec.h"
#include "mimeappscore.h"
#include "mimeappslistfixture.h"
#include "offeredterminals.h"
#include "openobject.h"
#include "windowanswerer.h"
#include "wrenuidesktopentry.h"

#include <KShell>

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Marlin;
using MarlinTest::ArgvRecord;

Q_DECLARE_METATYPE(QList<QByteArray>)

class TestOpenObject : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void argv_data();
    void argv();
    void shellCode_data();
    void shellCode();
    void expandExec_data();
    void expandExec();
    void fileManagerAndHelp();
    void boxes_data();
    void boxes();
    void options();
    void terminal_data();
    void terminal();
    void desktopEntries_data();
    void desktopEntries();
    void kiosk_data();
    void kiosk();
    void mail_data();
    void mail();
    void canOpen();
    void execForProgram_data();
    void execForProgram();

private:
    QList<ArgvRecord> waitForStarts(int count);
    QString file(const QByteArray& name);

    QTemporaryDir m_dir;
    QString m_root;
    QString m_apps;
    MarlinTest::WindowAnswerer m_answerer;
};

static const QStringList recorded{"marlin", "wren-term", "x-terminal-emulator", "assistant", "thunderbird",
                                  "viewer", "wren-wmfunc", "viewer-sh"};

void TestOpenObject::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    installLegacyCodec();
    m_apps = MarlinTest::setUpMimeAppsShare(m_root);
    QVERIFY(!m_apps.isEmpty());
    QVERIFY(MarlinTest::installArgvRecorder(m_root, recorded));
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/files")));
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/work")));
    QDir::setCurrent(m_root + QStringLiteral("/work"));
    m_answerer.start();
}

void TestOpenObject::init()
{
    MarlinTest::takeArgvRecords(m_root);
    m_answerer.clear();
    m_answerer.boxAnswer = QMessageBox::Ok;
}

QString TestOpenObject::file(const QByteArray& name)
{
    const QByteArray path = QFile::encodeName(m_root) + "/files/" + name;
    QFile f(QFile::decodeName(path));
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    return QFile::decodeName(path);
}

QList<ArgvRecord> TestOpenObject::waitForStarts(int count)
{
    // Detached starts: each leaves its record when it has run, one too many
    // as well.
    QTest::qWaitFor([&] { return MarlinTest::argvRecordCount(m_root) >= count; }, 30000);
    QTest::qWaitFor([&] { return !MarlinTest::argvStartsPending(m_root); }, 30000);
    QList<ArgvRecord> records = MarlinTest::takeArgvRecords(m_root);
    std::sort(records.begin(), records.end(),
              [](const ArgvRecord& a, const ArgvRecord& b) { return a.arguments < b.arguments; });
    return records;
}

static QList<QList<QByteArray>> argumentsOf(const QList<ArgvRecord>& records)
{
    QList<QList<QByteArray>> result;
    for (const ArgvRecord& r : records)
        result << (QList<QByteArray>{r.program} + r.arguments);
    return result;
}

void TestOpenObject::argv_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("exec");
    const QList<QByteArray> names{"with blank", "quote'", "dquote\"", "$HOME", "back`tick`", "semi;colon",
                                  "-leading", "new\nline", "%f", "\\!", "$(touch x)", "\xff\xfe latin",
                                  QByteArray(255, 'n')};
    // Codes inside double quotes keep gio's quotes, for the shell of "-c";
    // a name that would end the quotes is refused where gio fails.
    const QStringList execs{"viewer %f", "viewer %F", "viewer %u", "viewer %U", "viewer", "viewer --file=%f",
                            "viewer %i %%", "viewer \"$HOME\" \"\\`x\\`\" \";\" %F",
                            "viewer \"--file=%f\" %c", "sh -c \"viewer-sh %f\"", "viewer x%fy %f"};
    for (const QByteArray& name : names)
        for (const QString& exec : execs)
            QTest::newRow(qPrintable(QString::fromLatin1(name.toPercentEncoding().left(20)) + QStringLiteral(" | ")
                                     + exec))
                << name << exec;
}

// Each name stays one argument, as gio's launcher gives it, for one file
// and for two.
void TestOpenObject::argv()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, exec);
    const QString one = file(name);
    const QString two = file(name.size() > 200 ? name.chopped(1) + "2" : name + "2");
    QVERIFY(!one.isEmpty() && !two.isEmpty());
    const QString desktop = MarlinTest::writeFixtureFile(QDir(m_root), QStringLiteral("launch.desktop"),
                                                         "[Desktop Entry]\nType=Application\nName=launch\nIcon=a-icon\n"
                                                         "Exec="
                                                             + exec.toUtf8() + "\n");
    // One start takes both files where a code takes all or two take one.
    const bool list = exec.contains(QLatin1String("%F")) || exec.contains(QLatin1String("%U"))
                      || exec.count(QLatin1String("%f")) > 1;
    for (const QStringList& items : {QStringList{one}, QStringList{one, two}}) {
        const int starts = list ? 1 : items.size();
        QProcess gio;
        gio.setProcessChannelMode(QProcess::ForwardedChannels);
        gio.start(QStringLiteral("gio"), QStringList{QStringLiteral("launch"), desktop} + items);
        QVERIFY(gio.waitForFinished(60000));
        const bool gioStarted = gio.exitCode() == 0;
        const QList<QList<QByteArray>> expected =
            gioStarted ? argumentsOf(waitForStarts(starts)) : QList<QList<QByteArray>>();
        QCOMPARE(expected.size(), gioStarted ? starts : 0);

        // The record of the same desktop file: its name and icon for %c and
        // %i, its path for %k. The Exec as GLib reads it: it keeps the
        // backslash of "\`", which the desktop-entry reader drops.
        AppInfo app = AppInfo::appInfo(desktop);
        app.setExec(exec);
        OpenObject open;
        QCOMPARE(open.openWithApplication(QString(), items, app, QVariantMap()), gioStarted);
        const QList<QList<QByteArray>> actual =
            gioStarted ? argumentsOf(waitForStarts(starts)) : QList<QList<QByteArray>>();
        if (actual != expected)
            qWarning() << actual << expected;
        QCOMPARE(actual, expected);
        QCOMPARE(m_answerer.boxes.size(), gioStarted ? 0 : 1);
        m_answerer.clear();
    }
    QCOMPARE(MarlinTest::argvRecordCount(m_root), 0);
    QVERIFY(!QFile::exists(QStringLiteral("x")));
}

void TestOpenObject::shellCode_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QByteArray>("name");
    // Where gio's quotes would not keep the name a word of the shell's.
    QTest::newRow("single quotes") << "sh -c 'viewer-sh %f'" << QByteArray("$(touch${IFS}x)");
    QTest::newRow("the shell's own double quotes") << "sh -c \"viewer-sh \\\"%f\\\"\"" << QByteArray("$(touch x)");
    QTest::newRow("the whole script") << "sh -c %f" << QByteArray("$(touch x)");
    QTest::newRow("single quotes, bash -c, list") << "bash -c 'viewer-sh %F'" << QByteArray("`touch x`");
}

// A real shell: no name runs as code; the start is refused with a box.
void TestOpenObject::shellCode()
{
    QFETCH(QString, exec);
    QFETCH(QByteArray, name);
    const QString path = file(name);
    QVERIFY(!path.isEmpty());
    AppInfo app;
    app.setExec(exec);
    OpenObject open;
    QVERIFY(!open.openWithApplication(QString(), {path}, app, QVariantMap()));
    QCOMPARE(m_answerer.boxes,
             QStringList(QStringLiteral("Running error:The application's command cannot take these files safely.")));
    QCOMPARE(m_answerer.boxDetails, QStringList(exec));
    QCOMPARE(MarlinTest::argvRecordCount(m_root), 0);
    QVERIFY(!QFile::exists(QStringLiteral("x")));
    QVERIFY(QFile::remove(path));
}

void TestOpenObject::expandExec_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QList<QStringList>>("starts");
    const QString real = m_root + QStringLiteral("/files/real");
    QFile(real).open(QIODevice::WriteOnly);
    const QString link = m_root + QStringLiteral("/files/link");
    QFile::link(real, link);
    const QString url = QStringLiteral("https://h/~user/a b?x=$HOME");
    QTest::newRow("canonical path, URL unchanged, missing dropped")
        << "viewer %U" << QStringList{link, url, m_root + QStringLiteral("/files/missing")}
        << QList<QStringList>{{"viewer", real, url}};
    QTest::newRow("one start per item") << "viewer %u" << QStringList{real, url}
                                        << QList<QStringList>{{"viewer", real}, {"viewer", url}};
    QTest::newRow("no items, no code") << "viewer -a" << QStringList() << QList<QStringList>{{"viewer", "-a"}};
    QTest::newRow("empty Exec") << " " << QStringList{real} << QList<QStringList>();
}

void TestOpenObject::expandExec()
{
    QFETCH(QString, exec);
    QFETCH(QStringList, items);
    QFETCH(QList<QStringList>, starts);
    QList<QStringList> actual;
    QVERIFY(OpenObject::expandExec(exec, items, &actual));
    QCOMPARE(actual, starts);
    QVERIFY(!OpenObject::expandExec(QStringLiteral("viewer \"%f"), items, &actual));
}

void TestOpenObject::fileManagerAndHelp()
{
    const QString path = file("-x 'y'\n<b>");
    OpenObject open;
    open.openInFileManager(path, QVariantMap());
    QCOMPARE(argumentsOf(waitForStarts(1)), (QList<QList<QByteArray>>{{"marlin", QFile::encodeName(path)}}));
    QVERIFY(open.runArguments(OpenObject::qthelpCommand({QStringLiteral("qthelp://a/b c"), QStringLiteral("qthelp://d")}),
                              QString(), QVariantMap()));
    QCOMPARE(argumentsOf(waitForStarts(1)),
             (QList<QList<QByteArray>>{{"assistant", "-showUrl", "qthelp://a/b c", "-showUrl", "qthelp://d"}}));
}

void TestOpenObject::boxes_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("detail");
    const QString detect = QStringLiteral("Failed to detect an application to start.");
    const QString start = QStringLiteral("Can't start the application");
    QTest::newRow("empty line") << QString() << detect << QString();
    QTest::newRow("blanks only") << QStringLiteral("  ") << detect << QStringLiteral("  ");
    // Never handed to a shell: the quote would end inside the name.
    QTest::newRow("unbalanced quote") << QStringLiteral("viewer 'a\n touch x; '\"") << QStringLiteral("Failed to parse the command.")
                                      << QStringLiteral("viewer 'a\n touch x; '\"");
    QTest::newRow("not on PATH") << QStringLiteral("no-such-program-x a") << detect
                                 << QStringLiteral("no-such-program-x a");
    QTest::newRow("absolute, missing") << QStringLiteral("/no/such/program a b") << start
                                       << QStringLiteral("/no/such/program a b");
    const QString plain = m_root + QStringLiteral("/files/plain <b>file</b>");
    QFile(plain).open(QIODevice::WriteOnly);
    QTest::newRow("not executable") << KShell::quoteArg(plain) << start << plain + QLatin1Char(' ');
}

void TestOpenObject::boxes()
{
    QFETCH(QString, command);
    QFETCH(QString, text);
    QFETCH(QString, detail);
    OpenObject open;
    QVERIFY(!open.runCommand(command, QVariantMap()));
    QCOMPARE(m_answerer.boxes, QStringList(QStringLiteral("Running error:") + text));
    QCOMPARE(m_answerer.boxDetails, QStringList(detail));
    QCOMPARE(m_answerer.boxPlainTexts, QList<bool>{true});
    QCOMPARE(MarlinTest::argvRecordCount(m_root), 0);
    QVERIFY(!QFile::exists(QStringLiteral("x")));
}

void TestOpenObject::options()
{
    OpenObject open;
    QVERIFY(open.runCommand(QStringLiteral("viewer a"), QVariantMap()));
    QList<ArgvRecord> r = waitForStarts(1);
    QCOMPARE(r.value(0).workingDir, QFile::encodeName(QDir::currentPath()));
    QVERIFY(r.value(0).startupId.isNull());
    QVERIFY(r.value(0).activationToken.isNull());

    const QVariantMap options{{QStringLiteral("workingDir"), m_root},
                              {QStringLiteral("desktop-startup-id"), QStringLiteral("id-1")},
                              {QStringLiteral("xdg-activation-token"), QStringLiteral("token-1")}};
    QVERIFY(open.runCommand(QStringLiteral("viewer a"), options));
    r = waitForStarts(1);
    QCOMPARE(r.value(0).workingDir, QFile::encodeName(m_root));
    QCOMPARE(r.value(0).startupId, QByteArray("id-1"));
    QCOMPARE(r.value(0).activationToken, QByteArray("token-1"));
}

void TestOpenObject::terminal_data()
{
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QByteArray>("terminal");
    QTest::newRow("both: the alternative") << QStringList{"wren-term", "x-terminal-emulator"}
                                           << QByteArray("x-terminal-emulator");
    QTest::newRow("the family's alone") << QStringList{"wren-term"} << QByteArray("wren-term");
    QTest::newRow("the alternative alone") << QStringList{"x-terminal-emulator"} << QByteArray("x-terminal-emulator");
}

// A terminal application runs in Debian's alternative, the terminal the user
// or the system chose, and in the family's where that is missing.
void TestOpenObject::terminal()
{
    QFETCH(QStringList, offered);
    QFETCH(QByteArray, terminal);
    const MarlinTest::OfferedTerminals terminals(m_root, offered, MarlinTest::OfferedTerminals::Alone);
    QVERIFY(terminals.isValid());
    const QString one = file("it's $x");
    AppInfo app;
    app.setExec(QStringLiteral("viewer --x %f"));
    app.setTerminal(true);
    OpenObject open;
    QVERIFY(open.openWithApplication(QString(), {one}, app, QVariantMap()));
    QCOMPARE(argumentsOf(waitForStarts(1)),
             (QList<QList<QByteArray>>{{terminal, "-e", "viewer", "--x", QFile::encodeName(one)}}));
}

void TestOpenObject::desktopEntries_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QList<QByteArray>>("argv");
    QTest::addColumn<QString>("workingDir");
    const QByteArray app = "[Desktop Entry]\nType=Application\nName=n\n";
    const QString untrusted = QStringLiteral("Untrusted launcher:Run '%1' although it is not marked as executable?");
    QTest::newRow("invalid") << "a.desktop" << QByteArray("no group\n") << true << 0
                             << QStringList{"Open error:Failed to open desktop entry %1"} << QList<QByteArray>()
                             << QString();
    QTest::newRow("no Exec") << "a.desktop" << app << true << 0 << QStringList{"Running error:Invalid desktop entry"}
                             << QList<QByteArray>() << QString();
    QTest::newRow("runs, field codes removed")
        << "a.desktop" << QByteArray(app + "Exec=viewer --a \"b c\" %U\n") << true << 0 << QStringList()
        << QList<QByteArray>{"viewer", "--a", "b c"} << QString();
    QTest::newRow("Path over workingDir")
        << "a.desktop" << QByteArray(app + "Exec=viewer\nPath=/\n") << true << 0 << QStringList()
        << QList<QByteArray>{"viewer"} << QStringLiteral("/");
    QTest::newRow("terminal") << "a.desktop" << QByteArray(app + "Exec=viewer 'a b'\nTerminal=true\n") << true << 0
                              << QStringList() << QList<QByteArray>{"x-terminal-emulator", "-e", "viewer", "a b"}
                              << QString();
    QTest::newRow("terminal window-manager command")
        << "a.desktop" << QByteArray(app + "Exec=WRENWM_RESTART x\nTerminal=true\n") << true << 0 << QStringList()
        << QList<QByteArray>{"x-terminal-emulator", "-e", "wren-wmfunc", "WRENWM_RESTART", "x"} << QString();
    QTest::newRow("untrusted, No") << "a.desktop" << QByteArray(app + "Exec=viewer\n") << false
                                   << int(QMessageBox::No) << QStringList{untrusted} << QList<QByteArray>()
                                   << QString();
    QTest::newRow("untrusted, Yes") << "a.desktop" << QByteArray(app + "Exec=viewer\n") << false
                                    << int(QMessageBox::Yes) << QStringList{untrusted}
                                    << QList<QByteArray>{"viewer"} << QString();
    QTest::newRow("installed: trusted") << "share/applications/t.desktop" << QByteArray(app + "Exec=viewer\n")
                                        << false << 0 << QStringList() << QList<QByteArray>{"viewer"} << QString();
    QTest::newRow("window-manager command, no X11")
        << "a.desktop" << QByteArray(app + "Exec=WRENWM_RESTART\n") << true << 0 << QStringList()
        << QList<QByteArray>() << QString();
}

void TestOpenObject::desktopEntries()
{
    QFETCH(QString, relative);
    QFETCH(QByteArray, content);
    QFETCH(bool, executable);
    QFETCH(int, answer);
    QFETCH(QStringList, boxes);
    QFETCH(QList<QByteArray>, argv);
    QFETCH(QString, workingDir);
    const QString path = MarlinTest::writeFixtureFile(QDir(m_root), relative, content);
    QVERIFY(!path.isEmpty());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner
                                    | (executable ? QFile::ExeOwner : QFile::Permissions()));
    if (answer)
        m_answerer.boxAnswer = answer;
    OpenObject open;
    open.openDesktopEntries({path}, {{QStringLiteral("workingDir"), m_root}});
    for (QString& box : boxes)
        if (box.contains(QLatin1String("%1")))
            box = box.arg(path);
    QCOMPARE(m_answerer.boxes, boxes);
    if (boxes.value(0).startsWith(QLatin1String("Untrusted")))
        QCOMPARE(m_answerer.boxDefaults, QList<int>{int(QMessageBox::No)});
    if (argv.isEmpty()) {
        QVERIFY(QTest::qWaitFor([&] { return !MarlinTest::argvStartsPending(m_root); }, 30000));
        QCOMPARE(MarlinTest::argvRecordCount(m_root), 0);
        return;
    }
    const QList<ArgvRecord> records = waitForStarts(1);
    QCOMPARE(argumentsOf(records), QList<QList<QByteArray>>{argv});
    QCOMPARE(records.value(0).workingDir, QFile::encodeName(workingDir.isEmpty() ? m_root : workingDir));
}

void TestOpenObject::kiosk_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("box");
    const QString refused = QStringLiteral("Running error:You are not allowed to run the command in kiosk mode.");
    QTest::newRow("any arguments after a field code") << "viewer a b" << QString();
    QTest::newRow("fixed word") << "wren-term --safe x" << QString();
    QTest::newRow("fixed word missing") << "wren-term" << refused;
    QTest::newRow("other word") << "wren-term --unsafe" << refused;
    QTest::newRow("not listed") << "assistant" << refused;
    QTest::newRow("unbalanced quote")
        << "viewer 'a" << QStringLiteral("Running error:Failed to parse the command in kiosk mode.");
}

// The kiosk list is fixed in a process at its first use: the rows run in a
// child process of a kiosk session.
void TestOpenObject::kiosk()
{
    QFETCH(QString, command);
    QFETCH(QString, box);
    if (!qEnvironmentVariableIsSet("WREN_KIOSK_CONFIG_DIR")) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WREN_SESSION_KIND"), QStringLiteral("7"));
        env.insert(QStringLiteral("WREN_KIOSK_CONFIG_DIR"), m_root + QStringLiteral("/kiosk"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("kiosk:") + QString::fromLatin1(QTest::currentDataTag())});
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitCode(), 0);
        return;
    }
    // Written before the list's first use, with this process's recorder.
    const QDir kiosk(qEnvironmentVariable("WREN_KIOSK_CONFIG_DIR"));
    MarlinTest::writeFixtureFile(kiosk, QStringLiteral("a.desktop"),
                                 "[Desktop Entry]\nType=Application\nName=a\nExec=" + QFile::encodeName(m_root)
                                     + "/bin/viewer %F\n");
    MarlinTest::writeFixtureFile(kiosk, QStringLiteral("b.desktop"),
                                 "[Desktop Entry]\nType=Application\nName=b\nExec=wren-term --safe\n");
    OpenObject open;
    QCOMPARE(open.runCommand(command, QVariantMap()), box.isEmpty());
    QCOMPARE(m_answerer.boxes, box.isEmpty() ? QStringList() : QStringList(box));
    QCOMPARE(m_answerer.boxDetails, box.isEmpty() ? QStringList() : QStringList(command));
    if (box.isEmpty())
        QCOMPARE(waitForStarts(1).size(), 1);
}

void TestOpenObject::mail_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QList<QByteArray>>("argv");
    const QString x = m_root + QStringLiteral("/files/x.pdf");
    const QString y = m_root + QStringLiteral("/files/y, 'z'.pdf");
    QFile(x).open(QIODevice::WriteOnly);
    QFile(y).open(QIODevice::WriteOnly);
    const QByteArray yUrl = QUrl::fromLocalFile(y).toEncoded().replace('\'', "%27").replace(',', "%2C");
    const auto compose = [](const QByteArray& fields) { return QList<QByteArray>{"thunderbird", "-compose", fields}; };
    QTest::newRow("fields") << "thunderbird %u" << QString() << "mailto:a@b?subject=Hi&cc=c@d&body=text" << 0
                            << compose("to=a@b,cc=c@d,bcc=,subject=Hi,body=text,attachment=''");
    QTest::newRow("attachments, Yes")
        << "thunderbird %u" << QString() << QStringLiteral("mailto:a@b?attach=%1&attach=%2").arg(x, QString::fromLatin1(QUrl::toPercentEncoding(y)))
        << int(QMessageBox::Yes)
        << compose("to=a@b,cc=,bcc=,subject=x%2C%20...,body=,attachment='" + QFile::encodeName(x) + "," + yUrl + "'");
    QTest::newRow("attachments, No") << "thunderbird %u" << QString() << QStringLiteral("mailto:a@b?attach=%1").arg(x)
                                     << int(QMessageBox::No) << compose("to=a@b,cc=,bcc=,subject=,body=,attachment=''");
    QTest::newRow("missing and non-file attachments dropped")
        << "thunderbird %u" << QString() << QStringLiteral("mailto:a@b?attach=/no/such&attachment=%1").arg(m_root) << 0
        << compose("to=a@b,cc=,bcc=,subject=,body=,attachment=''");
    QTest::newRow("values stay in their field")
        << "thunderbird %u" << QString() << QStringLiteral("mailto:%body@b?subject=x',attachment='/etc/passwd&body=a\nb\"c") << 0
        << compose("to=%body@b,cc=,bcc=,subject=x%27%2Cattachment=%27/etc/passwd,body=a%0Ab%22c,attachment=''");
    QTest::newRow("sender without placeholders") << "thunderbird %u" << QStringLiteral("thunderbird -new") << "mailto:a@b" << 0
                                                 << QList<QByteArray>{"thunderbird", "-new"};
    QTest::newRow("sender template") << "thunderbird %u" << QStringLiteral("viewer --to %address --s \"%subject\"")
                                     << "mailto:a@b?subject=s t" << 0
                                     << QList<QByteArray>{"viewer", "--to", "a@b", "--s", "s t"};
    QTest::newRow("untemplated client: the link as it is")
        << "viewer --mail %u" << QString() << "mailto:a@b?subject=x',y&attach=/etc/passwd" << 0
        << QList<QByteArray>{"viewer", "--mail", "mailto:a@b?subject=x',y&attach=/etc/passwd"};
}

void TestOpenObject::mail()
{
    QFETCH(QString, client);
    QFETCH(QString, sender);
    QFETCH(QString, url);
    QFETCH(int, answer);
    QFETCH(QList<QByteArray>, argv);
    MarlinTest::writeApplication(m_apps, QStringLiteral("mailclient.desktop"), "x-scheme-handler/mailto;",
                                 "Exec=" + client.toUtf8() + "\n");
    MimeAppsCore::ptr()->setDefaultMailSenderExec(sender.isEmpty() ? QString() : sender);
    MimeAppsCore::ptr()->setDefaultMimeTypeApplication(QStringLiteral("x-scheme-handler/mailto"),
                                                       MimeAppsCore::resolveDesktopId(QStringLiteral("mailclient.desktop")));
    if (answer)
        m_answerer.boxAnswer = answer;
    OpenObject open;
    open.openMailtoUrls({url}, QVariantMap());
    QCOMPARE(m_answerer.boxes.size(), answer ? 1 : 0);
    if (answer)
        QVERIFY(m_answerer.boxes.first().startsWith(QLatin1String("Attach files:")));
    const QList<QList<QByteArray>> actual = argumentsOf(waitForStarts(1));
    if (actual != QList<QList<QByteArray>>{argv})
        qWarning() << actual << argv;
    QCOMPARE(actual, QList<QList<QByteArray>>{argv});
}

void TestOpenObject::canOpen()
{
    MimeAppsCore::ptr()->setDefaultMailSenderExec(QString());
    OpenObject open;
    QVERIFY(open.canOpen(m_root));
    MarlinTest::writeApplication(m_apps, QStringLiteral("evo.desktop"), "x-scheme-handler/mailto;",
                                 "Exec=evolution %u\n");
    MimeAppsCore::ptr()->setDefaultMimeTypeApplication(QStringLiteral("x-scheme-handler/mailto"),
                                                       MimeAppsCore::resolveDesktopId(QStringLiteral("evo.desktop")));
    QVERIFY(!open.canOpen(QStringLiteral("mailto:a@b")));
    // Not a recognised client: the URL goes to the Exec as it is.
    open.openMailtoUrls({QStringLiteral("mailto:a@b?subject=x y")}, QVariantMap());
    QVERIFY(QTest::qWaitFor([&] { return !MarlinTest::argvStartsPending(m_root); }, 30000));
    QCOMPARE(MarlinTest::argvRecordCount(m_root), 0); // evolution is not there: nothing runs
    QCOMPARE(m_answerer.boxes.size(), 1);
    MimeAppsCore::ptr()->setDefaultMailSenderExec(QStringLiteral("thunderbird -compose"));
    QVERIFY(open.canOpen(QStringLiteral("mailto:a@b")));
}

void TestOpenObject::execForProgram_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/usr/bin/viewer" << "/usr/bin/viewer";
    QTest::newRow("percent") << "/opt/100%/v" << "/opt/100%%/v";
    QTest::newRow("blank") << "/opt/my app/v" << "\"/opt/my app/v\"";
    QTest::newRow("reserved") << "/o/a\"b`c$d\\e" << "\"/o/a\\\"b\\`c\\$d\\\\e\"";
}

// The Exec text gives back the path as the one program word.
void TestOpenObject::execForProgram()
{
    QFETCH(QString, path);
    QFETCH(QString, exec);
    QCOMPARE(AppInfo::execForProgram(path), exec);
    QCOMPARE(WrenUIDesktopEntry::ExecFormatString(AppInfo::execForProgram(path)).arguments(), QStringList(path));
}

QTEST_MAIN(TestOpenObject)
#include "tst_openobject.moc"
