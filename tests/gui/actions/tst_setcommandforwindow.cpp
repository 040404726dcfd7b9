// A window's command line for the window manager: on X11 what xprop reads
// back from WM_COMMAND, byte by byte; on any other platform nothing.

#include "actions/setcommandforwindow.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <QX11Info>

#include <xcb/xcb.h>

using namespace Marlin;

class TestSetCommandForWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void command_data();
    void command();
};

namespace {

// The property's bytes as xprop prints them in hexadecimal; empty when the
// window has none.
QByteArray wmCommand(WId window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                          QStringLiteral("-f"), QStringLiteral("WM_COMMAND"),
                                          QStringLiteral("8x"), QStringLiteral("WM_COMMAND")});
    if (!xprop.waitForFinished(30000) || xprop.exitCode() != 0)
        return "xprop failed";
    const QByteArray output = xprop.readAllStandardOutput().trimmed();
    const int equals = output.indexOf(" = ");
    if (equals < 0)
        return QByteArray();
    QByteArray bytes;
    for (const QByteArray& item : output.mid(equals + 3).split(',')) {
        bool ok = false;
        bytes.append(char(item.trimmed().toUInt(&ok, 16)));
        if (!ok)
            return "unreadable: " + output;
    }
    return bytes;
}

} // namespace

void TestSetCommandForWindow::command_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("prog -a 'b c'") << QStringLiteral("prog")
                                   << QStringList {QStringLiteral("-a"), QStringLiteral("b c")}
                                   << QByteArray("prog\0-a\0b c\0", 12);
    QTest::newRow("no arguments") << QStringLiteral("/usr/bin/marlin") << QStringList()
                                  << QByteArray("/usr/bin/marlin\0", 16);
    // Names are bytes: what is not UTF-8 comes back as it was.
    const QByteArray odd("\xff\xfe name%\n", 9);
    QTest::newRow("not UTF-8") << QStringLiteral("prog")
                               << QStringList {QFile::decodeName(odd), QString()}
                               << QByteArray("prog\0", 5) + odd + QByteArray("\0\0", 2);
}

void TestSetCommandForWindow::command()
{
    QFETCH(QString, command);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, bytes);

    QWidget window;
    window.resize(50, 50);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    QCOMPARE(QX11Info::isPlatformX11(), x11);
    if (x11)
        QCOMPARE(wmCommand(window.winId()), QByteArray());

    setCommandForWindow(&window, command, args);
    setCommandForWindow(nullptr, command, args);
    if (!x11) {
        // Offscreen the window has no X counterpart to read; the call must
        // not have made one either.
        QVERIFY(!QX11Info::connection());
        return;
    }
    // The function leaves the flush to the event loop.
    xcb_flush(QX11Info::connection());
    QCOMPARE(wmCommand(window.winId()), bytes);
}

QTEST_MAIN(TestSetCommandForWindow)
#include "tst_setcommandforwindow.moc"
