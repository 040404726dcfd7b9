// The host program of examples/ as an application meets the plug-in's
// dialogs on the X display, with the build tree's services: keys typed
// through XTest into the open, save and folder dialogs on a folder of mixed
// names, and the chosen paths read back as bytes from its output. With
// MARLIN_TEST_SCREENSHOT set, the screen is saved there while the first
// dialog is up.

#include "xwindownames.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

// Last: X11's macros clash with names of Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using MarlinTest::windowNames;

class TestFileDialogHost : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void chosenPaths_data();
    void chosenPaths();

private:
    Display* m_display = nullptr;
    QTemporaryDir m_dir;
    QByteArray m_folder;
    bool m_screenshotTaken = false;
};

namespace {

KeySym keysymOf(char c)
{
    switch (c) {
    case ' ': return XK_space;
    case '.': return XK_period;
    case '-': return XK_minus;
    case '\n': return XK_Return;
    case '\x1b': return XK_Escape;
    default: return XStringToKeysym(QByteArray(1, c).constData());
    }
}

void type(Display* display, const QByteArray& keys)
{
    for (const char c : keys) {
        const KeyCode code = XKeysymToKeycode(display, keysymOf(c));
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
        QTest::qWait(20);
    }
}

} // namespace

void TestFileDialogHost::initTestCase()
{
    m_display = XOpenDisplay(nullptr);
    QVERIFY(m_display);
    QVERIFY(m_dir.isValid());
    m_folder = QFile::encodeName(QDir(m_dir.path()).canonicalPath()) + "/mixed";
    QVERIFY(QDir().mkpath(QFile::decodeName(m_folder + "/a folder")));
    const QList<QByteArray> names{"notes.txt", "caf\xe9 latin1", "-leading dash", "100% sure",
                                  "line\nbreak", "a long name " + QByteArray(200, 'x') + ".txt"};
    for (const QByteArray& name : names) {
        QFile f(QFile::decodeName(m_folder + '/' + name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
}

void TestFileDialogHost::cleanupTestCase()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void TestFileDialogHost::chosenPaths_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");
    const QByteArray open("\"Open file\"");
    QTest::newRow("open, typed name") << QStringList() << open << QByteArray("notes.txt\n") << 0
                                      << QByteArray("/notes.txt\n");
    QTest::newRow("open, typed name, NUL") << QStringList{QStringLiteral("-0")} << open
                                           << QByteArray("notes.txt\n") << 0
                                           << QByteArray("/notes.txt", 11);
    // In the save dialog the keys search the folder too: the name of an
    // existing file, refused at the question whether to replace it.
    QTest::newRow("save, existing name refused") << QStringList{QStringLiteral("--save")} << open
                                                 << QByteArray("notes.txt\n\n\x1b") << 1
                                                 << QByteArray();
    QTest::newRow("open, escape") << QStringList() << open << QByteArray("\x1b") << 1
                                  << QByteArray();
    QTest::newRow("folder, escape") << QStringList{QStringLiteral("--folder")}
                                    << QByteArray("\"Choose dir\"") << QByteArray("\x1b") << 1
                                    << QByteArray();
}

void TestFileDialogHost::chosenPaths()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, keys);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);

    QProcess host;
    host.setProcessChannelMode(QProcess::SeparateChannels);
    host.setReadChannel(QProcess::StandardOutput);
    host.start(QStringLiteral(MARLIN_TEST_BINARY_DIR "/examples/filedialoghost/filedialoghost"),
               options + QStringList{QFile::decodeName(m_folder)});
    QVERIFY(host.waitForStarted());
    QVERIFY2(QTest::qWaitFor([&] { return windowNames().contains(title); }, 60000),
             windowNames().constData());
    // The folder listed and the dialog ready for keys.
    QTest::qWait(1500);
    const QString shot = qEnvironmentVariable("MARLIN_TEST_SCREENSHOT");
    if (!shot.isEmpty() && !m_screenshotTaken) {
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(shot));
        m_screenshotTaken = true;
    }
    type(m_display, keys);
    QVERIFY(host.waitForFinished(30000));
    const QByteArray errors = host.readAllStandardError();
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QVERIFY2(host.exitCode() == exitCode, errors.constData());
    QCOMPARE(host.readAllStandardOutput(), output.isEmpty() ? output : m_folder + output);
}

QTEST_MAIN(TestFileDialogHost)
#include "tst_filedialoghost_x11.moc"
