// The progress window on a real X server: a row that goes within half a
// second never maps the window, rows up to three show whole with nothing to
// scroll (a turn of the wheel through XTest moves nothing), and a screenshot
// of a progress row and an overwrite question, kept with the test's output
// to be checked by eye (with MARLIN_TEST_SCREENSHOT naming a folder, the
// windows of one to three rows too).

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
#include <QScrollBar>
#include <QtTest>

// Last: X11's macros clash with names of Qt's headers.
#include "xtestscript.h"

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

// Counts the wheel events that reach a widget.
class WheelCounter : public QObject
{
public:
    int wheels = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Wheel)
            ++wheels;
        return false;
    }
};

// A row as a copy starts it: a title and a message while it prepares.
JobSlot* preparingRow(FOpsWidget& window, int number)
{
    auto* row = new JobSlot(QIcon::fromTheme(QStringLiteral("folder")), &window);
    row->setTitle(QStringLiteral("Copy %1").arg(number));
    window.addJobSlot(row);
    row->progress(QStringLiteral("Preparing to copy"), false);
    return row;
}

// What the copy shows next: the file on two lines and, a second later,
// its figures.
void copying(JobSlot* row, int number)
{
    row->progress(QString(), true);
    row->setTotal(100 * 1024 * 1024);
    row->setValue(30 * 1024 * 1024);
    row->setElidedLabelText(
        QStringLiteral("From: /home/user/Pictures/IMG_%1.png\nto: /media/usb/IMG_%1.png").arg(number));
    row->progressWidget()->updateInfo();
}

// Runs the layout requests that changed sizes post, and those they post in
// turn, up to the window: rows, container, scroll area, window.
void settle()
{
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

class TestFOpsWindowX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void shortRowNeverMapsTheWindow();
    void rowsShowWhole_data();
    void rowsShowWhole();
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
    // Only the show timer shows the window: stopped with the last row, it
    // shows nothing later; a round trip to the server brings any map made.
    QVERIFY(!window.showTimer()->isActive());
    QGuiApplication::sync();
    QCoreApplication::processEvents();
    QCOMPARE(counter.maps, 0);
    QVERIFY(!window.isVisible());

    // The count works: a row that stays maps it.
    window.addJobSlot(new JobSlot(QIcon(), &window));
    QTRY_VERIFY(counter.maps > 0);
    qApp->removeNativeEventFilter(&counter);
}

void TestFOpsWindowX11::rowsShowWhole_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("one") << 1;
    QTest::newRow("two") << 2;
    QTest::newRow("three") << 3;
}

// The window as it first shows: every row whole, no scroll bar, and the
// wheel over the last row moves nothing.
void TestFOpsWindowX11::rowsShowWhole()
{
    QFETCH(int, rows);
    FOpsWidget window;
    QList<JobSlot*> added;
    for (int i = 1; i <= rows; ++i)
        added.append(preparingRow(window, i));
    window.aboutToShow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int i = 0; i < rows; ++i)
        copying(added.at(i), i + 1);
    JobSlot* const last = added.last();
    QScrollArea* area = window.scrollArea();
    QScrollBar* bar = area->verticalScrollBar();
    const auto lastInViewport = [&] {
        return QRect(last->mapTo(area->viewport(), QPoint(0, 0)), last->size());
    };
    QLabel* figures = last->progressWidget()->infoLabel();
    QTRY_VERIFY(figures->height() >= figures->sizeHint().height());
    settle();
    QVERIFY2(area->viewport()->rect().contains(lastInViewport()) && !bar->isVisible(),
                 qPrintable(QStringLiteral("row %1..%2 in %3, bar %4")
                                .arg(lastInViewport().top())
                                .arg(lastInViewport().bottom())
                                .arg(area->viewport()->height())
                                .arg(bar->isVisible())));
    QCOMPARE(bar->maximum(), 0);
    // MARLIN_TEST_SCREENSHOT names a folder for the windows to be looked at.
    const QString shots = qEnvironmentVariable("MARLIN_TEST_SCREENSHOT");
    if (!shots.isEmpty())
        QVERIFY(window.screen()->grabWindow(window.winId())
                    .save(shots + QStringLiteral("/fopswindow-%1.png").arg(rows)));

    Display* display = MarlinTest::openXTestDisplay();
    QVERIFY(display);
    WheelCounter counter;
    area->viewport()->installEventFilter(&counter);
    const QRect before = lastInViewport();
    // A turn of the wheel down, over the last row.
    MarlinTest::clickAt(display, last->mapToGlobal(last->rect().center()), 5);
    XCloseDisplay(display);
    QTRY_COMPARE(counter.wheels, 1);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(lastInViewport(), before);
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
