// Menus opened from item views on the X display, where a user meets them:
// a right click through XTest on an item, on empty space or on a header,
// and a drop, at a known point of the folder panel in each of its views (on
// its own and as a window's panel, with the location bar above the view),
// of the folder tree and of both places panels, opens the menu with its
// top-left corner at that point. The views report such points in their
// viewport's coordinates, which lie inside the view's frame and below a
// header. Screenshots of the context menus are kept in the build tree.

#include "runtime/clipboard.h"
#include "fakevfsservice.h"
#include "favoriteplace.h"
#include "views/folderwidget.h"
#include "views/folderwidget_p.h"
#include "models/model.h"
#include "places/categorizedplaceswidget.h"
#include "places/categorizedsortfilterproxymodel.h"
#include "places/filterablefolderwidget.h"
#include "places/navigation.h"
#include "places/placeswidget.h"
#include "proposeddrag.h"
#include "views/treewidget.h"
#include "views/treewidget_p.h"
#include "views/scheduledupdatetreeview.h"
#include "vfs.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Last: X11's macros clash with names of Qt's headers.
#include "xtestscript.h"

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;
using MarlinTest::Proposed;

namespace {

// The first popup menu to open: where it stood, its class and what the
// display showed of it and of area; closed once painted.
class MenuCatcher
{
public:
    explicit MenuCatcher(const QRect& area) : m_area(area)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start();
    }

    bool caught = false;
    QPoint topLeft;
    QString className;
    QImage shot;

private:
    void look()
    {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (caught || !menu || !menu->isVisible())
            return;
        if (!m_shown.isValid())
            m_shown.start();
        // Long enough for the display to show the painted menu.
        if (m_shown.elapsed() < 200)
            return;
        topLeft = menu->pos();
        className = QString::fromLatin1(menu->metaObject()->className());
        const QRect shotArea = (m_area | menu->geometry()) & menu->screen()->geometry();
        shot = menu->screen()
                   ->grabWindow(0, shotArea.x(), shotArea.y(), shotArea.width(), shotArea.height())
                   .toImage();
        caught = true;
        m_timer.stop();
        menu->close();
    }

    QRect m_area;
    QTimer m_timer;
    QElapsedTimer m_shown;
};

const Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

void dropAt(QWidget* target, const QPoint& pos, const QMimeData* data)
{
    Proposed<QDragEnterEvent> enter(Qt::CopyAction, pos, possible, data, Qt::LeftButton,
                                    Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    Proposed<QDragMoveEvent> move(Qt::CopyAction, pos, possible, data, Qt::LeftButton,
                                  Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    Proposed<QDropEvent> drop(Qt::CopyAction, QPointF(pos), possible, data, Qt::LeftButton,
                              Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace

class TestMenuPositionX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void contextMenuAtPointer_data();
    void contextMenuAtPointer();
    void dropMenuAtDropPoint_data();
    void dropMenuAtDropPoint();

private:
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    // The panel of that kind, shown at a place away from the screen's
    // edges, with its rows laid out; its view.
    std::unique_ptr<QWidget> shownPanel(const QString& kind, QAbstractItemView** view);
    // The row the tests click or drop on.
    QModelIndex rowOf(const QString& kind, QAbstractItemView* view) const;
    // The widget a spot of the view lies in, and the spot in it.
    bool spotOf(const QString& kind, const QString& spot, QAbstractItemView* view,
                QWidget** widget, QPoint* local) const;

    std::unique_ptr<FakeVfsService> m_service;
    Display* m_display = nullptr;
    QTemporaryDir m_dir;
    QString m_root;
    QWidget m_holder;
    Navigation* m_navigation = nullptr;
};

void TestMenuPositionX11::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    m_display = MarlinTest::openXTestDisplay();
    QVERIFY(m_display);
    QVERIFY(m_dir.isValid());
    m_root = QDir(m_dir.path()).canonicalPath();
    for (const char* folder : {"shown/sub", "tree/a", "tree/b", "elsewhere", "One", "stick", "fav"})
        QVERIFY(QDir(m_root).mkpath(QLatin1String(folder)));
    for (const char* file : {"shown/report.txt", "shown/notes.txt", "shown/plans.odt",
                             "elsewhere/moved.txt"}) {
        QFile f(path(QLatin1String(file)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    m_service = std::make_unique<FakeVfsService>();
    MarlinTest::setPanelPlaces(*m_service, path(QStringLiteral("stick")),
                               path(QStringLiteral("fav")));
    const FavoritePlaceList favorites{
        FavoritePlace(1000, QStringLiteral("One"), path(QStringLiteral("One")))};
    m_service->setReply(QStringLiteral("FavoritePlacesManager"), QStringLiteral("favoritePlaces"),
                        {QVariant::fromValue(favorites)});
    QVERIFY(m_service->start());
    QTest::ignoreMessage(QtCriticalMsg, "service kavolinux.marlin.vfs is not installed");
    QVERIFY(VFS::ptr());
    qRegisterMetaType<Qt::DropActions>("Qt::DropActions");
    qRegisterMetaType<QList<QPersistentModelIndex>>();
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
    m_navigation = new Navigation(&m_holder);
    QVERIFY(m_navigation->setCurrent(VFS::ptr()->entry(path(QStringLiteral("tree")))));
}

void TestMenuPositionX11::cleanupTestCase()
{
    m_service.reset();
    if (m_display)
        XCloseDisplay(m_display);
}

std::unique_ptr<QWidget> TestMenuPositionX11::shownPanel(const QString& kind,
                                                         QAbstractItemView** view)
{
    std::unique_ptr<QWidget> panel;
    // A window's panel: the location bar above the view.
    const bool window = kind.startsWith(QLatin1String("window "));
    const QString mode = window ? kind.mid(7) : kind;
    if (mode == QLatin1String("list") || mode == QLatin1String("icons")
        || mode == QLatin1String("table")) {
        FolderWidget* folder = nullptr;
        if (window) {
            auto* filterable = new FilterableFolderWidget;
            filterable->showLocationBar(true);
            folder = filterable;
        } else {
            folder = new FolderWidget;
        }
        panel.reset(folder);
        folder->changeViewTo(mode == QLatin1String("list")    ? Model::ListViewMode
                                 : mode == QLatin1String("icons") ? Model::IconViewMode
                                                                  : Model::TableViewMode);
        QSignalSpy listed(folder, &FolderWidget::dirListed);
        if (!folder->setCurrent(VFS::ptr()->entry(path(QStringLiteral("shown"))))
            || (listed.isEmpty() && !listed.wait(20000)))
            return nullptr;
        *view = folder->itemView();
    } else if (kind == QLatin1String("folder tree")) {
        auto* tree = new TreeWidget(m_navigation);
        panel.reset(tree);
        QSignalSpy listed(tree->model(), &Model::dirListed);
        tree->setRootEntry(VFS::ptr()->entry(path(QStringLiteral("tree"))));
        if (listed.isEmpty() && !listed.wait(20000))
            return nullptr;
        *view = TreeWidgetPrivate::get(tree)->view;
    } else if (kind == QLatin1String("places")) {
        auto* places = new CategorizedPlacesWidget;
        panel.reset(places);
        *view = places;
    } else {
        auto* places = new PlacesWidget;
        panel.reset(places);
        *view = places;
    }
    panel->setGeometry(QRect(QPoint(60, 60), QSize(520, 340)));
    panel->show();
    if (!QTest::qWaitForWindowExposed(panel.get()))
        return nullptr;
    QAbstractItemView* shown = *view;
    if (!QTest::qWaitFor([&] { return rowOf(kind, shown).isValid(); }, 20000))
        return nullptr;
    // The rows are laid out a little after they came.
    QSignalSpy layouts(shown->model(), &QAbstractItemModel::layoutChanged);
    while (layouts.wait(300)) {
    }
    // The folder's settings are applied a little after it was listed.
    if (auto* folder = qobject_cast<FolderWidget*>(panel.get())) {
        const QTimer* reapply = FolderWidgetPrivate::get(folder)->reapplyTimer;
        if (!QTest::qWaitFor([reapply] { return !reapply->isActive(); }))
            return nullptr;
    }
    return panel;
}

QModelIndex TestMenuPositionX11::rowOf(const QString& kind, QAbstractItemView* view) const
{
    QString name = QStringLiteral("report.txt");
    if (kind == QLatin1String("folder tree"))
        name = QStringLiteral("a");
    else if (kind.startsWith(QLatin1String("places")))
        name = QStringLiteral("One");
    auto* base = dynamic_cast<PlacesWidgetBase*>(view);
    const auto* model = qobject_cast<const Model*>(view->model());
    // The favourite sits below its category in the places tree.
    QList<QModelIndex> parents{QModelIndex()};
    while (!parents.isEmpty()) {
        const QModelIndex parent = parents.takeFirst();
        for (int row = 0; row < view->model()->rowCount(parent); ++row) {
            const QModelIndex index = view->model()->index(row, 0, parent);
            if (base && view->model()->hasChildren(index))
                parents << index;
            // Category placeholders are no rows of entries.
            if (view->model()->flags(index) == Qt::NoItemFlags)
                continue;
            const Entry entry = base ? base->entryByIndex(index)
                                     : model ? model->entryByIndex(index) : Entry();
            if (entry.lastPathSection() == name && view->visualRect(index).isValid())
                return index;
        }
    }
    return QModelIndex();
}

bool TestMenuPositionX11::spotOf(const QString& kind, const QString& spot,
                                 QAbstractItemView* view, QWidget** widget, QPoint* local) const
{
    *widget = view->viewport();
    if (spot == QLatin1String("item")) {
        const QModelIndex index = rowOf(kind, view);
        const QRect rect = view->visualRect(index);
        // On the item's icon or name, not on the empty part of a wide cell.
        *local = QPoint(rect.left() + qMin(rect.width() / 2, 24), rect.center().y());
        return view->indexAt(*local) == index;
    }
    if (spot == QLatin1String("empty")) {
        *local = QPoint(view->viewport()->width() - 30, view->viewport()->height() - 30);
        return !view->indexAt(*local).isValid();
    }
    if (auto* places = qobject_cast<PlacesView*>(view)) {
        const QRect header = places->categoryHeaderRect(QStringLiteral("Places"));
        *local = header.center();
        return header.isValid();
    }
    auto* table = qobject_cast<QTreeView*>(view);
    if (!table || table->isHeaderHidden())
        return false;
    QHeaderView* header = table->header();
    *widget = header->viewport();
    *local = QPoint(header->sectionViewportPosition(0) + 40, header->viewport()->height() / 2);
    return header->logicalIndexAt(*local) == 0;
}

void TestMenuPositionX11::contextMenuAtPointer_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("spot");
    QTest::addColumn<QString>("menu");

    const QString popup = QStringLiteral("Marlin::PopupMenu");
    QTest::newRow("list, item") << "list" << "item" << popup;
    QTest::newRow("list, empty space") << "list" << "empty" << popup;
    QTest::newRow("icons, item") << "icons" << "item" << popup;
    QTest::newRow("icons, empty space") << "icons" << "empty" << popup;
    QTest::newRow("table, item") << "table" << "item" << popup;
    QTest::newRow("table, empty space") << "table" << "empty" << popup;
    QTest::newRow("table, header") << "table" << "header" << "Marlin::ColumnMenu";
    QTest::newRow("window list, item") << "window list" << "item" << popup;
    QTest::newRow("window table, empty space") << "window table" << "empty" << popup;
    QTest::newRow("window table, header") << "window table" << "header" << "Marlin::ColumnMenu";
    QTest::newRow("folder tree, item") << "folder tree" << "item" << popup;
    QTest::newRow("folder tree, empty space") << "folder tree" << "empty" << popup;
    QTest::newRow("places, item") << "places" << "item" << popup;
    QTest::newRow("places, category header") << "places" << "header" << popup;
    QTest::newRow("places tree, item") << "places tree" << "item" << popup;
}

// A right click at a point of the view opens the menu with its top-left
// corner under the pointer, as on the X display.
void TestMenuPositionX11::contextMenuAtPointer()
{
    QFETCH(QString, kind);
    QFETCH(QString, spot);
    QFETCH(QString, menu);

    QAbstractItemView* view = nullptr;
    const std::unique_ptr<QWidget> panel = shownPanel(kind, &view);
    QVERIFY(panel);
    QWidget* widget = nullptr;
    QPoint local;
    QVERIFY(spotOf(kind, spot, view, &widget, &local));
    const QPoint pointer = widget->mapToGlobal(local);

    MenuCatcher catcher(panel->frameGeometry());
    MarlinTest::clickAt(m_display, pointer, 3);
    QTRY_VERIFY_WITH_TIMEOUT(catcher.caught, 20000);
    QCOMPARE(catcher.className, menu);
    const QString name = QStringLiteral(MARLIN_TEST_BINARY_DIR "/tests/gui/menuposition-%1.png")
                             .arg(QString::fromLatin1(QTest::currentDataTag())
                                      .replace(QLatin1String(", "), QLatin1String("-"))
                                      .replace(QLatin1Char(' '), QLatin1Char('-')));
    QVERIFY(catcher.shot.save(name));
    QCOMPARE(catcher.topLeft, pointer);
}

void TestMenuPositionX11::dropMenuAtDropPoint_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("spot");
    QTest::addColumn<bool>("titledLink");
    QTest::addColumn<QString>("menu");

    const QString drop = QStringLiteral("Marlin::DropMenu");
    QTest::newRow("list, files beside the items") << "list" << "empty" << false << drop;
    QTest::newRow("table, files beside the items") << "table" << "empty" << false << drop;
    QTest::newRow("window list, files beside the items")
        << "window list" << "empty" << false << drop;
    QTest::newRow("icons, titled link") << "icons" << "empty" << true
                                        << "Marlin::CreateTitledShortcutMenu";
    QTest::newRow("folder tree, files on a folder") << "folder tree" << "item" << false << drop;
    QTest::newRow("places, files on a favourite") << "places" << "item" << false << drop;
}

// A drop at a point of the view opens the drop menu with its top-left
// corner at that point.
void TestMenuPositionX11::dropMenuAtDropPoint()
{
    QFETCH(QString, kind);
    QFETCH(QString, spot);
    QFETCH(bool, titledLink);
    QFETCH(QString, menu);

    QAbstractItemView* view = nullptr;
    const std::unique_ptr<QWidget> panel = shownPanel(kind, &view);
    QVERIFY(panel);
    QWidget* widget = nullptr;
    QPoint local;
    QVERIFY(spotOf(kind, spot, view, &widget, &local));
    QCOMPARE(widget, view->viewport());

    std::unique_ptr<QMimeData> data;
    if (titledLink) {
        data = std::make_unique<QMimeData>();
        data->setData(QStringLiteral("_NETSCAPE_URL"), "https://example.org/\nExample");
    } else {
        data.reset(Clipboard::ptr()->dragMimeData(
            EntryList(VFS::ptr()->entry(path(QStringLiteral("elsewhere/moved.txt"))))));
    }
    MenuCatcher catcher(panel->frameGeometry());
    dropAt(widget, local, data.get());
    QTRY_VERIFY_WITH_TIMEOUT(catcher.caught, 20000);
    QCOMPARE(catcher.className, menu);
    QCOMPARE(catcher.topLeft, widget->mapToGlobal(local));
}

QTEST_MAIN(TestMenuPositionX11)
#include "tst_menuposition_x11.moc"
