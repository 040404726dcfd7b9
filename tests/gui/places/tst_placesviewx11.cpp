// The categorized places panel on the X display: a screenshot of its five
// category headers, with and without the branch indicator, a real drag
// through XTest of a folder from a folder view onto the Favorites header,
// which makes it a favourite through the fake VFS service, and no current
// place when its window takes the focus while its navigation is in a folder
// that is no place.

#include "clients/archivemount.h"
#include "places/categorizedplaceswidget.h"
#include "places/categorizedsortfilterproxymodel.h"
#include "places/navigation.h"
#include "views/draganddrophelper.h"
#include "fakevfsservice.h"
#include "favoriteplace.h"
#include "models/model.h"
#include "models/modelfilter.h"
#include "networkresource.h"
#include "placestesting.h"
#include "runtime/settings.h"
#include "vfs.h"
#include "views/viewsignalsobject.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDir>
#include <QListView>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Last: X11's macros clash with names of Qt's headers.
#include "xtestscript.h"

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

// viewOptions() is protected in Qt 5, so the helper cannot fetch it from outside; the override
// passes it along with the actions the model allows.
class DragView : public QListView
{
public:
    // Null until the test sets it. startDrag() uses it unchecked, so it must be set before the
    // pointer can start a drag.
    DragAndDropHelper* helper = nullptr;

protected:
    void startDrag(Qt::DropActions supportedActions) override
    {
        helper->execDrag(supportedActions, viewOptions());
    }
};

// The keys for categoryHeaderRect(). A title with no valid rect counts as not yet painted in
// headersOnScreen(), so panel() would give up after 20 seconds and return null.
const QStringList titles{"Favorites", "Places", "Storage devices", "Network resources",
                         "Network"};

} // namespace

class TestPlacesViewX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void headerScreenshots_data();
    void headerScreenshots();
    void dragOntoHeader();
    void noCurrentPlaceOnFocus();

private:
    std::unique_ptr<CategorizedPlacesWidget> panel(const QPoint& at);
    static QImage grabViewport(CategorizedPlacesWidget* p);
    static bool headersOnScreen(CategorizedPlacesWidget* p);

    std::unique_ptr<FakeVfsService> m_service;
    // The test's own connection beside Qt's, closed in cleanupTestCase(). Requests on it are
    // buffered by Xlib and need an XFlush() when nothing else sends them.
    Display* m_display = nullptr;
    QTemporaryDir m_dir;
};

void TestPlacesViewX11::initTestCase()
{
    // Screen grabs, XTest input and winId() as an X window need the real X server; with another
    // platform plugin this stops the whole run, as no test follows a failed initTestCase().
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    m_display = MarlinTest::openXTestDisplay();
    QVERIFY(m_display);
    QVERIFY(m_dir.isValid());
    // src is listed by the drag source and is no place itself, newfav in it is the folder to drag,
    // and One is the favourite the service reports from the start.
    for (const char* name : {"src/newfav", "a", "b", "One"})
        QVERIFY(QDir().mkpath(m_dir.filePath(QLatin1String(name))));
    QVERIFY(MarlinTest::writeVfsSettings("[Network]\nEnabled=true\n"));
    m_service = std::make_unique<FakeVfsService>();
    MarlinTest::setPanelPlaces(*m_service, m_dir.filePath(QStringLiteral("a")),
                               m_dir.filePath(QStringLiteral("b")));
    m_service->setReply(QStringLiteral("FavoritePlacesManager"), QStringLiteral("favoritePlaces"),
                        {QVariant::fromValue(FavoritePlaceList{FavoritePlace(
                            1000, QStringLiteral("One"), m_dir.filePath(QStringLiteral("One")))})});
    // An empty answer is enough: dragOntoHeader() looks at the recorded call, not at what comes
    // back.
    m_service->setReply(QStringLiteral("FavoritePlacesManager"),
                        QStringLiteral("addFavoritePlace"), {});
    QVERIFY(m_service->start());
    // Must stand before the call that logs the message. QtTest fails the function if an expected
    // message does not come, so this also checks that it does.
    QTest::ignoreMessage(QtCriticalMsg, "service kavolinux.marlin.vfs is not installed");
    QVERIFY(VFS::ptr());
}

void TestPlacesViewX11::cleanupTestCase()
{
    m_service.reset();
    // Null when initTestCase() stopped before the display was opened; QtTest runs the cleanup even
    // then.
    if (m_display)
        XCloseDisplay(m_display);
}

// Returns a shown panel whose rows, layout and painting have settled, or null when a wait runs
// out. QVERIFY cannot be used in a function that returns a value, so the callers check the
// pointer.
std::unique_ptr<CategorizedPlacesWidget> TestPlacesViewX11::panel(const QPoint& at)
{
    auto p = std::make_unique<CategorizedPlacesWidget>();
    p->setGeometry(QRect(at, QSize(260, 420)));
    p->show();
    if (!QTest::qWaitForWindowExposed(p.get()))
        return nullptr;
    CategorizedSortFilterProxyModel* model = p->placesModel();
    // The rows arrive from the service after the panel is shown. The network place "fav" is the
    // sign that they are there, so the rows are walked anew on each poll.
    const auto shown = [model] {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->entryByIndex(model->index(row, 0)).lastPathSection() == QLatin1String("fav"))
                return true;
        }
        return false;
    };
    if (!QTest::qWaitFor(shown))
        return nullptr;
    // Waits for 400 ms without a layout change, as a late one would move the headers after their
    // rects were read. With changes after 300 and 650 ms the loop ends at 1050 ms.
    QSignalSpy layouts(model, &QAbstractItemModel::layoutChanged);
    while (layouts.wait(400)) {
    }
    // On a loaded machine the display may still show an unpainted viewport:
    // wait until every header's title has reached the screen.
    if (!QTest::qWaitFor([&p] { return headersOnScreen(p.get()); }, 20000))
        return nullptr;
    return p;
}

QImage TestPlacesViewX11::grabViewport(CategorizedPlacesWidget* p)
{
    // What the display shows, not what the widget would paint.
    const QPoint origin = p->viewport()->mapToGlobal(QPoint(0, 0));
    // Window 0 is the whole screen, so the area is given in global coordinates and a window lying
    // over the panel would be in the picture too.
    return p->screen()
        ->grabWindow(0, origin.x(), origin.y(), p->viewport()->width(), p->viewport()->height())
        .toImage();
}

bool TestPlacesViewX11::headersOnScreen(CategorizedPlacesWidget* p)
{
    const QImage image = grabViewport(p);
    // The background colour is read near the top right corner, at x 198 and y 1 in an image 200
    // wide. That spot must stay free of titles and indicators, or the ink search compares with the
    // wrong colour.
    const QRgb background = image.pixel(image.width() - 2, 1);
    for (const QString& title : titles) {
        const QRect header = p->categoryHeaderRect(title);
        if (!header.isValid() || MarlinTest::firstInk(image, header, background).x() < 0)
            return false;
    }
    return true;
}

void TestPlacesViewX11::headerScreenshots_data()
{
    QTest::addColumn<bool>("collapsible");
    QTest::newRow("without indicator") << false;
    QTest::newRow("with indicator") << true;
}

void TestPlacesViewX11::headerScreenshots()
{
    QFETCH(bool, collapsible);
    // Set before the panel is built, so that its first paint already follows the setting.
    MarlinTest::setPlacesCollapsible(&collapsible);
    auto p = panel(QPoint(40, 40));
    QVERIFY(p);
    const QImage image = grabViewport(p.get());
    const QString name = QStringLiteral(MARLIN_TEST_BINARY_DIR "/tests/gui/placesheaders-%1.png")
                             .arg(collapsible ? QStringLiteral("indicator")
                                              : QStringLiteral("plain"));
    QVERIFY(image.save(name));
    const QRgb background = image.pixel(image.width() - 2, 1);
    for (const QString& title : titles) {
        const QRect header = p->categoryHeaderRect(title);
        QVERIFY2(header.isValid(), qPrintable(title));
        // The rect and the image both start at the viewport's corner, so x needs no shift. With
        // the indicator switched on but not painted, the first ink would be the title's at 26,
        // which the bound of 19 refuses.
        const int first = MarlinTest::firstInk(image, header, background).x();
        // The indicator fills 8 to 18, the title starts at 26; without
        // the indicator the title starts at 8.
        if (collapsible)
            QVERIFY2(first >= 8 && first < 19, qPrintable(QStringLiteral("%1: %2").arg(title).arg(first)));
        else
            QVERIFY2(first >= 8 && first < 11, qPrintable(QStringLiteral("%1: %2").arg(title).arg(first)));
    }
    // The panel goes first, so that no living panel sees the setting being taken back.
    p.reset();
    MarlinTest::setPlacesCollapsible(nullptr);
}

// A folder dragged by the pointer onto the Favorites header becomes a
// favourite.
void TestPlacesViewX11::dragOntoHeader()
{
    Model source(Model::ListViewMode, ModelFilter::AllEntries);
    // Set up before rebuild(), so that a listing that ends early is not missed.
    QSignalSpy listed(&source, &Model::dirListed);
    source.rebuild(VFS::ptr()->entry(m_dir.filePath(QStringLiteral("src"))));
    QVERIFY(listed.wait(20000));
    ViewSignalsObject sourceSignals;
    // Declared after the model and the signals object, and therefore destroyed before them.
    DragView from;
    from.setModel(&source);
    from.setGeometry(QRect(QPoint(20, 20), QSize(250, 250)));
    from.helper = new DragAndDropHelper(&from, &sourceSignals, {});
    from.show();
    QVERIFY(QTest::qWaitForWindowExposed(&from));
    // The source view covers x 20 to 269, so a panel at 400 leaves both the dragged row and the
    // header uncovered for the pointer.
    auto p = panel(QPoint(400, 20));
    QVERIFY(p);

    const Entry folder = VFS::ptr()->entry(m_dir.filePath(QStringLiteral("src/newfav")));
    const QModelIndex index = source.indexOfEntry(folder);
    QVERIFY(index.isValid());
    from.selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    const QPoint start = from.viewport()->mapToGlobal(from.visualRect(index).center());
    const QPoint end =
        p->viewport()->mapToGlobal(p->categoryHeaderRect(QStringLiteral("Favorites")).center());

    // The pointer glides with the button held, because a view starts a drag only after some
    // movement from the press. The short step aside and back gives the target fresh moves over the
    // header before the release drops the folder.
    MarlinTest::Script script(m_display);
    script.moveTo(start);
    script.button(true);
    script.glide(start, end, 18);
    script.moveTo(end + QPoint(2, 0));
    script.moveTo(end);
    script.button(false);
    script.start();
    QTRY_VERIFY_WITH_TIMEOUT(script.isDone(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->callCount(QStringLiteral("FavoritePlacesManager"),
                                                   QStringLiteral("addFavoritePlace")),
                              1, 10000);
    // The first argument of the first recorded call. A structure sent over D-Bus arrives as a
    // QDBusArgument, which qdbus_cast unpacks.
    const FavoritePlace added = qdbus_cast<FavoritePlace>(
        m_service->calls(QStringLiteral("FavoritePlacesManager"), QStringLiteral("addFavoritePlace"))
            .constFirst()
            .constFirst());
    QCOMPARE(added.m_path, folder.localPath());
}

// The window takes the focus from the X server, as a window manager gives
// it: the panel, which follows a navigation in a folder that is no place,
// still shows no current place.
void TestPlacesViewX11::noCurrentPlaceOnFocus()
{
    // Declared before the navigation that is given it, so it outlives the navigation.
    QWidget holder;
    Navigation navigation(&holder);
    QVERIFY(navigation.setCurrent(VFS::ptr()->entry(m_dir.filePath(QStringLiteral("src")))));
    auto p = panel(QPoint(40, 40));
    QVERIFY(p);
    p->setNavigation(&navigation);
    QVERIFY(!p->currentIndex().isValid());

    // Takes the focus away first: a panel that already had it would get no focus event from the
    // second request, and the test would prove nothing.
    XSetInputFocus(m_display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XFlush(m_display);
    QTRY_VERIFY(!p->hasFocus());
    XSetInputFocus(m_display, Window(p->winId()), RevertToPointerRoot, CurrentTime);
    XFlush(m_display);
    QTRY_VERIFY(p->hasFocus());
    p->viewport()->repaint();
    QVERIFY(grabViewport(p.get()).save(
        QStringLiteral(MARLIN_TEST_BINARY_DIR "/tests/gui/placesfocused.png")));
    // When a view without a current index gains the focus by other means than the mouse, Qt makes
    // its first row current. The panel must suppress that, or the first place would look like the
    // one being shown.
    QVERIFY2(!p->currentIndex().isValid(), qPrintable(p->currentIndex().data().toString()));
    QVERIFY(!p->selectionModel()->hasSelection());
    QCOMPARE(navigation.current(), VFS::ptr()->entry(m_dir.filePath(QStringLiteral("src"))));
    p->setNavigation(nullptr);
}

QTEST_MAIN(TestPlacesViewX11)
#include "tst_placesviewx11.moc"
