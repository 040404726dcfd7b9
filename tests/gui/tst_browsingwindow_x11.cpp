// The browsing window of examples/ on the X display, with the build tree's
// services: its title names the folder and its item count, and follows a
// click on the Home place made through XTest after a click on the
// second-panel button. With MARLIN_TEST_SCREENSHOT set, the screen is saved
// there at the end.

#include "xwindownames.h"

#include <QDir>
#include <QElapsedTimer>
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

using MarlinTest::windowNames;

// Runs the folder view program as a separate process and checks it from outside, through the
// window names on the X display. The program reports where its buttons are by writing a points
// file, whose path it gets in the environment. The test waits for the first title, reads the
// points, clicks at them and waits for the title to change. The clicks depend on both the window
// and the points being there first.
class TestBrowsingWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void titleFollowsHomePlace();
};

namespace {

bool waitForWindowName(const QByteArray& name)
{
    return QTest::qWaitFor([&] { return windowNames().contains(name); }, 60000);
}

void click(Display* display, const QPoint& at)
{
    // Screen -1 means the screen the pointer is on. The motion has to come before the button
    // events, which take no position of their own.
    XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    // Xlib buffers requests, so without the flush the click could stay in this process while the
    // test waits for its effect.
    XFlush(display);
}

} // namespace

void TestBrowsingWindow::titleFollowsHomePlace()
{
    Display* display = XOpenDisplay(nullptr);
    QVERIFY(display);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray root = QFile::encodeName(QDir(dir.path()).canonicalPath());
    const QByteArray base = root + "/mixed";
    const QByteArray other = root + "/other tab";
    QVERIFY(QDir().mkpath(QFile::decodeName(base + "/a folder")));
    QVERIFY(QDir().mkpath(QFile::decodeName(other)));
    // The byte \xe9 followed by a space is not valid UTF-8. These four files and "a folder" make
    // the five items expected in the title.
    const QList<QByteArray> names{"notes.txt", "caf\xe9 latin1", "-leading dash",
                                  "a rather long name that goes on and on " + QByteArray(120, 'x') + ".txt"};
    for (const QByteArray& name : names) {
        QFile f(QFile::decodeName(base + '/' + name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString points = dir.filePath(QStringLiteral("points"));

    // Declared after dir, so on a failed check the process is killed before its folder is removed.
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FOLDERVIEW_POINTS"), points);
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(MARLIN_TEST_BINARY_DIR "/examples/folderview/folderview"),
                  {QFile::decodeName(base), QFile::decodeName(other)});
    QVERIFY(program.waitForStarted());
    QVERIFY2(waitForWindowName(base + " (5 items)"), windowNames().constData());
    // The size is checked too, since the file exists before anything is written to it.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(points) && QFileInfo(points).size() > 0, 30000);
    QFile file(points);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QMap<QByteArray, QPoint> at;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        // A line "home 120 45" gives the point (120, 45). Others are skipped, such as the empty
        // piece after the last newline.
        if (w.size() == 3)
            at.insert(w.at(0), QPoint(w.at(1).toInt(), w.at(2).toInt()));
    }
    QVERIFY(at.contains("home") && at.contains("secondPanel"));

    click(display, at.value("secondPanel"));
    click(display, at.value("home"));
    const QByteArray home = QFile::encodeName(QDir::homePath());
    // The opening quote ties the match to the start of a window's name, so a longer path that
    // merely ends in the home path does not pass. The count is left out because the home folder's
    // contents are not known here.
    QVERIFY2(waitForWindowName("\"" + home + " ("), windowNames().constData());

    const QString shot = qEnvironmentVariable("MARLIN_TEST_SCREENSHOT");
    if (!shot.isEmpty()) {
        QTest::qWait(1500);
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(shot));
    }
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    XCloseDisplay(display);
}

QTEST_MAIN(TestBrowsingWindow)
#include "tst_browsingwindow_x11.moc"
