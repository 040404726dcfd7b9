// The find, folder and file dialogs on the X display as a user first meets
// them, over real folders and the places of the fake VFS service: a name
// typed through XTest and Enter search, and a second name replaces the
// results; the folder dialog shows its start folder among many others once
// they are listed and when more are made, and a click through XTest there
// finds it; the file dialog's first size shows every place name whole.
// With MARLIN_TEST_SCREENSHOT naming a folder, each dialog is saved there
// as the test saw it.

#include "dialogs/dirdialog.h"
#include "dialogs/dirdialog_p.h"
#include "dialogs/filedialog.h"
#include "dialogs/filedialog_p.h"
#include "dialogs/finddialog.h"
#include "dialogs/finddialog_p.h"
#include "dialogs/findthread.h"
#include "fakevfsservice.h"
#include "placestesting.h"
#include "models/model.h"
#include "places/categorizedplaceswidget.h"
#include "places/categorydrawer.h"
#include "places/placeswidgetbase.h"
#include "views/folderwidget.h"
#include "views/scheduledupdatetreeview.h"
#include "views/treewidget.h"
#include "views/treewidget_p.h"
#include "vfs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

// Last: X11's macros clash with names of Qt's headers.
#include "xtestscript.h"

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

const int timeoutMs = 30000;

// The rightmost column of rect that holds a pixel other than background;
// -1 where there is none.
int lastInk(const QImage& image, const QRect& rect, QRgb background)
{
    const QRect area = rect & image.rect();
    for (int x = area.right(); x >= area.left(); --x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (image.pixel(x, y) != background)
                return x;
        }
    }
    return -1;
}

// What the display shows of a widget, not what it would paint.
QImage onScreen(QWidget* widget)
{
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return widget->screen()
        ->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height())
        .toImage();
}

void saveScreenshot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("MARLIN_TEST_SCREENSHOT");
    if (folder.isEmpty())
        return;
    // Painted by then, for the eye only.
    QTest::qWait(500);
    QVERIFY(onScreen(window).save(folder + QLatin1Char('/') + name));
}

// Gives the window the keyboard, as a window manager would on a click.
bool focusWindow(QWidget* window)
{
    window->activateWindow();
    return QTest::qWaitFor([window] { return window->isActiveWindow(); }, timeoutMs);
}

} // namespace

class TestDialogsX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void findOnEnter();
    void folderDialogShowsStart();
    void fileDialogShowsPlaceNames();

private:
    QString path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
    Entry entry(const QString& relative) const { return VFS::ptr()->entry(path(relative)); }
    // A click of the first button at a point of the screen.
    void click(const QPoint& at);

    Display* m_display = nullptr;
    QTemporaryDir m_dir;
    QString m_root;
    std::unique_ptr<FakeVfsService> m_service;
};

void TestDialogsX11::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCoreApplication::setOrganizationName(QStringLiteral("host"));
    QCoreApplication::setApplicationName(QStringLiteral("hostapp"));
    m_display = MarlinTest::openXTestDisplay();
    QVERIFY(m_display);
    QVERIFY(m_dir.isValid());
    m_root = QDir(m_dir.path()).canonicalPath();
    QDir root(m_root);
    for (const char* folder : {"find/sub", "stick", "fav"})
        QVERIFY(root.mkpath(QLatin1String(folder)));
    for (const char* file : {"find/alpha.txt", "find/beta.txt", "find/sub/beta2.txt"}) {
        QFile f(path(QLatin1String(file)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The start folder sorts after forty others at its own level and at
    // its parent's, so that it lies far below the first rows listed.
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY(root.mkpath(QStringLiteral("deep/") + name));
        QVERIFY(root.mkpath(QStringLiteral("deep/zz/") + name));
    }
    QVERIFY(root.mkpath(QStringLiteral("deep/zz/target")));

    QVERIFY(MarlinTest::writeVfsSettings("[Network]\nEnabled=true\n"));
    m_service = std::make_unique<FakeVfsService>();
    MarlinTest::setPanelPlaces(*m_service, path(QStringLiteral("stick")),
                               path(QStringLiteral("fav")));
    // No devices: the panel's widest text is then a category's title.
    m_service->setReply(QStringLiteral("StoragePlacesManager"),
                        QStringLiteral("availableStoragePlaces"),
                        {QVariant::fromValue(StoragePlaceList())});
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
}

void TestDialogsX11::cleanupTestCase()
{
    m_service.reset();
    if (m_display)
        XCloseDisplay(m_display);
}

void TestDialogsX11::click(const QPoint& at)
{
    MarlinTest::clickAt(m_display, at);
}

// Enter in the name field searches, and a second name typed there shows
// its own results in place of the first's.
void TestDialogsX11::findOnEnter()
{
    FindDialog dialog(entry(QStringLiteral("find")), nullptr);
    FindDialogPrivate* p = FindDialogPrivate::get(&dialog);
    // A loaded machine may list the result place later than a user would
    // wait for it.
    p->listingWaitMs = 24 * 3600 * 1000;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(focusWindow(&dialog));
    QTRY_COMPARE(QApplication::focusWidget(), p->pLEPattern);

    const Model* results = p->resultWidget->model();
    const auto names = [results] {
        QStringList found;
        for (int row = 0; row < results->rowCount(); ++row)
            found << results->entryByIndex(results->index(row, 0)).fileName();
        found.sort();
        return found;
    };
    const auto ended = [p] { return !p->worker->isRunning() && p->pPBFind->isEnabled(); };

    MarlinTest::pressKey(m_display, XK_a, {XK_Control_L});
    MarlinTest::typeKeys(m_display, "alpha\n");
    QTRY_COMPARE(p->pLEPattern->text(), QStringLiteral("alpha"));
    QTRY_COMPARE_WITH_TIMEOUT(names(), QStringList{QStringLiteral("alpha.txt")}, timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(ended(), timeoutMs);

    // Back in the name field, as a user clicks it.
    click(p->pLEPattern->mapToGlobal(p->pLEPattern->rect().center()));
    QTRY_COMPARE(QApplication::focusWidget(), p->pLEPattern);
    MarlinTest::pressKey(m_display, XK_a, {XK_Control_L});
    MarlinTest::typeKeys(m_display, "beta\n");
    QTRY_COMPARE(p->pLEPattern->text(), QStringLiteral("beta"));
    const QStringList betas{QStringLiteral("beta.txt"), QStringLiteral("beta2.txt")};
    QTRY_COMPARE_WITH_TIMEOUT(names(), betas, timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(ended(), timeoutMs);
    saveScreenshot(&dialog, QStringLiteral("finddialog.png"));
}

// Once the folders around it are listed, and again when more come in above
// it, the start folder shows inside the tree, and a click where it shows
// selects it.
void TestDialogsX11::folderDialogShowsStart()
{
    const Entry start = entry(QStringLiteral("deep/zz/target"));
    DirDialog dialog(nullptr, QStringLiteral("Choose"), start);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTreeView* view = TreeWidgetPrivate::get(DirDialogPrivate::get(&dialog)->tree)->view;
    Model* model = DirDialogPrivate::get(&dialog)->tree->model();

    const auto listed = [&](int siblings) {
        const QModelIndex parent = model->indexOfEntry(entry(QStringLiteral("deep/zz")));
        const QModelIndex grandParent = model->indexOfEntry(entry(QStringLiteral("deep")));
        return parent.isValid() && grandParent.isValid() && model->rowCount(parent) == siblings + 1
            && model->rowCount(grandParent) == 41;
    };
    const auto shown = [&] {
        const QModelIndex index = view->currentIndex();
        return model->entryByIndex(index) == start
            && view->viewport()->rect().contains(view->visualRect(index));
    };
    const auto where = [&] {
        const QRect row = view->visualRect(view->currentIndex());
        return QStringLiteral("row at %1..%2 of a viewport %3 high")
            .arg(row.top())
            .arg(row.bottom())
            .arg(view->viewport()->height());
    };
    QTRY_VERIFY_WITH_TIMEOUT(listed(40), timeoutMs);
    QTRY_VERIFY2(shown(), qPrintable(where()));
    // Folders made meanwhile come in above it; it stays in view.
    QDir zz(path(QStringLiteral("deep/zz")));
    for (int i = 0; i < 60; ++i)
        QVERIFY(zz.mkdir(QStringLiteral("b%1").arg(i, 2, 10, QLatin1Char('0'))));
    QTRY_VERIFY_WITH_TIMEOUT(listed(100), timeoutMs);
    QTRY_VERIFY2(shown(), qPrintable(where()));
    saveScreenshot(&dialog, QStringLiteral("dirdialog.png"));

    // What shows there is the start folder: clicking it selects it, and
    // Open chooses it.
    QVERIFY(focusWindow(&dialog));
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    const QModelIndex index = view->currentIndex();
    const QRect row = view->visualRect(index);
    click(view->viewport()->mapToGlobal(QPoint(row.left() + 20, row.center().y())));
    const auto selected = [&] {
        QStringList paths;
        for (const Entry& e : DirDialogPrivate::get(&dialog)->tree->selectedEntries())
            paths.append(e.path());
        return paths;
    };
    QTRY_COMPARE_WITH_TIMEOUT(selected(), QStringList{start.path()}, timeoutMs);
    QPushButton* open = DirDialogPrivate::get(&dialog)->buttons.acceptButton;
    click(open->mapToGlobal(open->rect().center()));
    QTRY_COMPARE(accepted.size(), 1);
    QCOMPARE(dialog.selectedEntry(), start);
}

// At its first size, once the places have come, the places panel shows
// every name and header whole.
void TestDialogsX11::fileDialogShowsPlaceNames()
{
    QSettings().remove(QStringLiteral("MarlinFileDialog"));
    FileDialog dialog(nullptr, QString(), entry(QStringLiteral("find")), FileDialog::OpenMode, {},
                      ModelFilter::EntryFilters());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* places =
        qobject_cast<CategorizedPlacesWidget*>(FileDialogPrivate::get(&dialog)->places->view());
    QVERIFY(places);
    const QStringList titles{QStringLiteral("Favorites"), QStringLiteral("Places"),
                             QStringLiteral("Storage devices"), QStringLiteral("Network resources"),
                             QStringLiteral("Network")};
    const QAbstractItemModel* model = places->model();
    const auto filled = [&] {
        bool network = false;
        for (int row = 0; row < model->rowCount(); ++row)
            network = network || model->index(row, 0).data().toString() == QLatin1String("Samba");
        for (const QString& title : titles) {
            if (!places->categoryHeaderRect(title).isValid())
                return false;
        }
        return network;
    };
    QTRY_VERIFY_WITH_TIMEOUT(filled(), timeoutMs);
    // Nothing hovered.
    XTestFakeMotionEvent(m_display, -1, 0, 0, CurrentTime);
    XFlush(m_display);

    QWidget* viewport = places->viewport();
    const QFontMetrics headerFont(
        static_cast<CategoryDrawer*>(places->categoryDrawer())->headerFont());
    QString cut;
    const auto whole = [&] {
        cut.clear();
        // A header's title is drawn whole when its ink spans the title's
        // advance: a cut or elided title spans less.
        const QImage image = onScreen(viewport);
        for (const QString& title : titles) {
            const QRect header = places->categoryHeaderRect(title);
            const QRgb background = image.pixel(1, header.center().y());
            const int first = MarlinTest::firstInk(image, header, background).x();
            const int last = lastInk(image, header, background);
            if (first < 0 || last - first + 1 < headerFont.horizontalAdvance(title) - 2)
                cut += title + QLatin1Char(' ');
        }
        // A place is drawn whole when the width its delegate asks for fits.
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            const QRect rect = places->visualRect(index);
            if (rect.height() > 0
                && rect.left() + places->sizeHintForIndex(index).width() > viewport->width())
                cut += index.data().toString() + QLatin1Char(' ');
        }
        return cut.isEmpty();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(whole(), qPrintable(QStringLiteral("cut at %1 pixels: %2")
                                                      .arg(viewport->width())
                                                      .arg(cut)),
                              timeoutMs);
    saveScreenshot(&dialog, QStringLiteral("filedialog.png"));
}

QTEST_MAIN(TestDialogsX11)
#include "tst_dialogs_x11.moc"
