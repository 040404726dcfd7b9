// The progress window on a real X server: a row that goes within half a
// second never maps the window, and a screenshot of a progress row and an
// overwrite question, kept with the test's output to be checked by eye.

#include "fopswidget.h"
#include "jobslot.h"
#include "jobslotlabel.h"
#include "progresswidget.h"
#include "testicontheme.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QtTest>

using namespace Marlin;

namespace {

// Counts the X server's MapNotify events of this process's windows.
class MapCounter : public QAbstractNativeEventFilter
{
public:
    int maps = 0;
    bool nativeEventFilter(const QByteArray& type, void* message, long*) override
    {
        // The first byte of every xcb event is its response type; the top
        // bit marks events sent by a client.
        if (type == "xcb_generic_event_t" && (*static_cast<const quint8*>(message) & 0x7f) == 19)
            ++maps;
        return false;
    }
};


} // namespace

class TestFOpsWindowX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void shortRowNeverMapsTheWindow();
    void screenshot();
};

void TestFOpsWindowX11::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    MarlinTest::useTestIconTheme();
}

void TestFOpsWindowX11::shortRowNeverMapsTheWindow()
{
    MapCounter counter;
    qApp->installNativeEventFilter(&counter);
    FOpsWidget window;
    auto* row = new JobSlot(QIcon(), &window);
    window.addJobSlot(row);
    QTimer::singleShot(300, &window, [&window, row] {
        window.removeJobSlot(row);
        delete row;
    });
    QTRY_COMPARE(window.rowCount(), 0);
    QTest::qWait(800);
    QCOMPARE(counter.maps, 0);
    QVERIFY(!window.isVisible());

    // The count works: a row that stays maps it.
    window.addJobSlot(new JobSlot(QIcon(), &window));
    QTRY_VERIFY(counter.maps > 0);
    qApp->removeNativeEventFilter(&counter);
}

void TestFOpsWindowX11::screenshot()
{
    qint64 now = 1700000000000;
    ProgressWidget::setClock([&now] { return now; });
    FOpsWidget window;
    auto* copying = new JobSlot(QIcon::fromTheme(QStringLiteral("folder")), &window);
    auto* asking = new JobSlot(QIcon(), &window);
    window.addJobSlot(copying);
    window.addJobSlot(asking);
    window.aboutToShow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    copying->setTitle(QStringLiteral("Copying"));
    copying->setTotal(700 * 1024 * 1024);
    copying->progress(QString(), true);
    copying->setValue(0);
    now += 4000;
    copying->setValue(300 * 1024 * 1024);
    copying->progressWidget()->updateInfo();
    copying->setElidedLabelText(QStringLiteral("/home/user/") + QString(40, QLatin1Char('d'))
                                + QStringLiteral("/photos/2026/holiday/") + QString(40, QLatin1Char('p'))
                                + QStringLiteral("/IMG_0042.png"));

    asking->setTitle(QStringLiteral("Copying <b>bold</b>.txt"));
    const int before = window.height();
    const int labelBefore = asking->textLabel()->heightForWidth(asking->textLabel()->width());
    asking->question(QStringLiteral("Overwrite existing file<table><tr valign=\"middle\"><td><img "
                                    "src=\"mimeicon://text/plain\"/></td><td>/tmp/&lt;b&gt;bold&lt;/b&gt;.txt"
                                    "<br>(12 B, modified: 2026-12-14 10:00)</td></table>with the following "
                                    "file?<table><tr valign=\"middle\"><td><img src=\"mimeicon://image/png\"/>"
                                    "</td><td>/srv/&lt;b&gt;bold&lt;/b&gt;.txt<br>(3.0 KiB, modified: "
                                    "2026-12-14 11:00)</td></table>"),
                     Qt::RichText);
    // The first message grows the window by its wrapped height.
    QCOMPARE(window.height() - before,
             asking->textLabel()->heightForWidth(asking->textLabel()->width()) - labelBefore);
    QTest::qWait(200);

    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    const QString path = QStringLiteral(MARLIN_TEST_BINARY_DIR "/tests/services/fops/fopswindow.png");
    QVERIFY(shot.save(path));
    qInfo("screenshot: %s", qPrintable(path));
    QVERIFY(MarlinTest::holdsColour(shot, MarlinTest::iconColour(QStringLiteral("text-plain"))));
    QVERIFY(MarlinTest::holdsColour(shot, MarlinTest::iconColour(QStringLiteral("image-png"))));
    QCOMPARE(asking->titleLabel()->text(), QStringLiteral("Copying <b>bold</b>.txt"));
    QVERIFY(copying->progressWidget()->infoLabel()->text().startsWith(QLatin1String("300.0 MiB of 700.0 MiB")));
    ProgressWidget::setClock({});
}

QTEST_MAIN(TestFOpsWindowX11)
#include "tst_fopswindow_x11.moc"
