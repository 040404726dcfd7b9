// A launcher of a window-manager command on X11: the command reaches the
// root window's property that the window manager reads, and nothing runs.

#include "argvrecords.h"
#include "fixturefile.h"
#include "openobject.h"

#include <QTemporaryDir>
#include <QTest>
#include <QX11Info>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace Marlin;

class TestWmCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rootProperty();
};

// Returns the property's text, or an empty array if the request fails or the property is not set.
// A property of another type gives "wrong type", so a failed comparison shows which of these
// happened.
static QByteArray rootCommand()
{
    Display* display = QX11Info::display();
    const Atom property = XInternAtom(display, "_WREN_WM_COMMAND", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so 4096 allows 16384 bytes. AnyPropertyType returns
    // the data whatever its type, which lets the type be checked afterwards.
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 4096, False, AnyPropertyType, &type,
                           &format, &items, &after, &data)
            != Success
        || !data)
        return QByteArray();
    const QByteArray text(reinterpret_cast<const char*>(data), int(items));
    XFree(data);
    if (type != XInternAtom(display, "UTF8_STRING", False))
        return "wrong type";
    return text;
}

void TestWmCommand::rootProperty()
{
    // rootCommand() needs the X display, which exists only on this platform.
    QVERIFY(QX11Info::isPlatformX11());
    QTemporaryDir dir;
    QVERIFY(MarlinTest::installArgvRecorder(dir.path(), {QStringLiteral("viewer")}));
    const QString path = MarlinTest::writeFixtureFile(QDir(dir.path()), QStringLiteral("wm.desktop"),
                                                      "[Desktop Entry]\nType=Application\nName=wm\n"
                                                      "Exec=WRENWM_RESTART -x \"a b\"\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    OpenObject open;
    open.openDesktopEntries({path}, QVariantMap());
    // The Exec line arrives with its quotes untouched and a newline added. It is read straight
    // after the call, so the property must be set by then.
    QCOMPARE(rootCommand(), QByteArray("WRENWM_RESTART -x \"a b\"\n"));
    // A count of 0 proves something only once no start is pending any more.
    QVERIFY(QTest::qWaitFor([&] { return !MarlinTest::argvStartsPending(dir.path()); }, 30000));
    QCOMPARE(MarlinTest::argvRecordCount(dir.path()), 0);
}

QTEST_MAIN(TestWmCommand)
#include "tst_wmcommand.moc"
