// The folder panel over real folders, with test plug-in columns, per-folder
// settings files in the test's data folder and the fake VFS service for
// the archive mounts.

#include "clients/archivemountsmanagerproxy.h"
#include "places/columnmenu.h"
#include "models/corepluginsmanager_p.h"
#include "fakevfsservice.h"
#include "views/folderwidget.h"
#include "views/folderwidget_p.h"
#include "views/folderwidgetsettings.h"
#include "views/headerstatecheck_p.h"
#include "vfs.h"
#include "vfssettings.h"

#include <KMessageWidget>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

// Drives real FolderWidget objects and checks the outcome in the view and its header, in the
// model, and in the private data that dOf() reaches. initTestCase() installs the plug-in columns,
// starts the fake service and then makes the folders that the tests share. init() clears the
// stored folder settings before each test and writes two fresh files. Tests usually open a folder
// with show(), which waits for the listing and for the delayed re-apply of the settings; checks
// made earlier could still see the previous view. As the folders are shared, a test that adds a
// file removes it again.
const QString manager = QStringLiteral("ArchiveMountsManager");
// It holds no slash, so it is a legal file name, but put into rich text as it stands it would end
// an attribute and open a link of its own. messageLine() looks for its pieces in the text.
const QString hostileArchive = QStringLiteral("x\"><a href=\"y\">.zip");

// An existing file is truncated. A short or failed write gives false, as write() returns the
// number of bytes taken or -1; with no contents 0 equals 0 and an empty file remains.
bool makeFile(const QString& path, const QByteArray& contents = QByteArray())
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// The folder's absolute path is repeated below viewsettings: for /tmp/x the result ends in
// viewsettings//tmp/x/viewsettingsrc, where the doubled slash changes nothing for the file system.
QString settingsFileOf(const QString& path)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/marlin/viewsettings/") + path + QStringLiteral("/viewsettingsrc");
}

// The values reach the disk when the QSettings object is destroyed at the end, so a panel made
// after this call finds them. The mode is written as a bare number, which lets a test store one
// that has no view: 8 comes out as the table, 4 as the list.
void writeFolderSettings(const QString& path, int viewMode)
{
    QDir().mkpath(QFileInfo(settingsFileOf(path)).path());
    QSettings file(settingsFileOf(path), QSettings::IniFormat);
    file.setValue(QStringLiteral("IndividualViewSettings/Enabled"), true);
    file.setValue(QStringLiteral("IndividualViewSettings/viewMode"), viewMode);
}

FolderWidgetPrivate* dOf(FolderWidget& w)
{
    return FolderWidgetPrivate::get(&w);
}

// Null if there is no view or it is no QTreeView. A change of mode puts another view in place, so
// tests ask again after a switch instead of keeping the old pointer.
QHeaderView* headerOf(FolderWidget& w)
{
    auto* tree = qobject_cast<QTreeView*>(w.itemView());
    return tree ? tree->header() : nullptr;
}

// Goes by logical index, which is also the model's column number, so sections the user has moved
// do not change the order of the result. Empty when the view has no header.
QStringList visibleKeys(FolderWidget& w)
{
    QStringList keys;
    QHeaderView* header = headerOf(w);
    for (int i = 0; header && i < header->count(); ++i) {
        if (!header->isSectionHidden(i))
            keys << w.model()->internalPropertyName(i);
    }
    return keys;
}

QString viewType(FolderWidget& w)
{
    return w.itemView() ? w.itemView()->property("viewType").toString() : QString();
}

} // namespace

class TestFolderWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void startsWithListOfNoFolder();
    void switchingViews();
    void settingsReappliedAfterFolderChange();
    void restoreStateWithFolderSettings();
    void iconSizes();
    void individualSettingsSwitch();
    void counts();
    void looks();
    void mouseMovesWithoutButtons();
    void messageLine();
    void columns();
    void tableWidthsAndReducedSet();
    void typeColumnFitsNames();
    void typeColumnFollowsBesideOthers();
    void sorting();
    void outOfRangeSortOrder_data();
    void outOfRangeSortOrder();
    void headerSaving();
    void columnMenu();
    void mutatedHeaderStates();

private:
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    Entry entry(const QString& name) const { return VFS::ptr()->entry(path(name)); }
    // Shows the folder and waits for its listing and the settings' re-apply.
    void show(FolderWidget& w, const Entry& folder);
    // The folder of many types in a shown table.
    bool showTypesTable(FolderWidget& w);
    // The number serves both as the model's column and as the logical section of the header; tests
    // look it up by key so as not to depend on where the plug-in columns land.
    int column(FolderWidget& w, const char* key) { return w.model()->propertyIndex(QLatin1String(key)); }

    // Deletes the folder with all its contents when the test object goes, so every panel must be
    // gone by then.
    QTemporaryDir m_dir;
    // Canonical, so that a symbolic link in the temporary path cannot give the same folder two
    // spellings.
    QString m_root;
    std::unique_ptr<FakeVfsService> m_service;
};

void TestFolderWidget::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = QDir(m_dir.path()).canonicalPath();
    QVERIFY(CorePluginsManagerPrivate::installForFolder(QStringLiteral(TEST_FOLDERWIDGET_PLUGIN_DIR)));

    // The answers are set before start(), so that the first questions VFS asks the service already
    // find them.
    m_service = std::make_unique<FakeVfsService>();
    m_service->setReply(QStringLiteral("NetworkResourcesManager"), QStringLiteral("networkResources"),
                        {QVariant::fromValue(NetworkResourceList())});
    m_service->setReply(manager, QStringLiteral("mounts"), {QVariant::fromValue(ArchiveMounts())});
    // Every mount request fails with this error, which is what puts up the message that
    // messageLine() examines.
    m_service->setError(manager, QStringLiteral("mount"),
                        QStringLiteral("kavolinux.FileManager.ArchiveMountsManager.ArchiveEncrypted"),
                        QStringLiteral("The archive is encrypted"));
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    // The hostile file name ends in .zip, and messageLine() needs it to count as an archive.
    VFS::settings()->setArchiveExtensions({{QStringLiteral(".zip"), false}});

    QDir root(m_root);
    // mkpath() makes the parents too, so "plain" exists with one folder in it; the four files
    // below bring it to the 5 items that several tests count.
    for (const char* folder : {"plain/sub", "table", "mode4", "other", "arch", "types"})
        QVERIFY(root.mkpath(QLatin1String(folder)));
    // Each file is as long as its own relative path: "plain/a.txt" gets 11 bytes, "table/t" gets
    // 7.
    for (const char* file : {"plain/a.txt", "plain/b.txt", "plain/c.txt", "plain/d.txt", "table/t",
                             "mode4/m", "other/o"})
        QVERIFY(makeFile(path(QLatin1String(file)), QByteArray(int(qstrlen(file)), 'x')));
    QVERIFY(makeFile(path(QStringLiteral("arch/") + hostileArchive), "PK"));
    // An empty gzip member: a type with a long name, by name and content.
    QVERIFY(makeFile(path(QStringLiteral("types/archive.tar.gz")),
                     QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x03\x00\x00\x00\x00"
                                "\x00\x00\x00\x00\x00",
                                20)));
    QVERIFY(makeFile(path(QStringLiteral("types/notes.txt")), "text\n"));
    // settingsReappliedAfterFolderChange() opens the pictures folder and columns() the trash, so
    // both have to exist on disk.
    QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)));
    QVERIFY(QDir().mkpath(VFS::ptr()->trashEntry().localPath()));
    QVERIFY(makeFile(VFS::ptr()->trashEntry().localPath() + QStringLiteral("/gone")));
}

void TestFolderWidget::cleanupTestCase()
{
    m_service.reset();
}

// Removes what an earlier test stored, such as hidden columns or header layouts, and must do so
// before the two files are written, as they lie in the same tree. The whole marlin folder of the
// data location goes, so the tests have to run with a data location of their own.
void TestFolderWidget::init()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
         + QStringLiteral("/marlin"))
        .removeRecursively();
    writeFolderSettings(path(QStringLiteral("table")), 8);
    writeFolderSettings(path(QStringLiteral("mode4")), 4);
}

// The spy is made before setCurrent(), so a listing that comes at once is not missed. The timer is
// waited for last, because the re-apply may still switch the view after the listing. A failed
// check here leaves this function but not its caller; a caller that must stop has to ask
// QTest::currentTestFailed().
void TestFolderWidget::show(FolderWidget& w, const Entry& folder)
{
    QSignalSpy listed(&w, &FolderWidget::dirListed);
    QVERIFY(w.setCurrent(folder));
    QTRY_VERIFY(!listed.isEmpty());
    QTRY_VERIFY(!dOf(w)->reapplyTimer->isActive());
}

void TestFolderWidget::startsWithListOfNoFolder()
{
    FolderWidget w;
    QVERIFY(w.itemView());
    QCOMPARE(w.model()->mode(), Model::ListViewMode);
    QCOMPARE(viewType(w), QStringLiteral("ListView"));
    QVERIFY(w.currentEntry().isNull());
    QCOMPARE(w.itemView()->model(), w.model());
    // Focus given to the panel goes on to the view, so the keys work without a click.
    QCOMPARE(w.focusProxy(), w.itemView());
    QCOMPARE(w.layout()->indexOf(dOf(w)->messageWidget), 0);
    QCOMPARE(w.layout()->indexOf(w.itemView()), 1);
    // isHidden() rather than isVisible(): the panel itself was never shown, and so isVisible()
    // would be false for its children in any case.
    QVERIFY(dOf(w)->messageWidget->isHidden());
}

void TestFolderWidget::switchingViews()
{
    FolderWidget w;
    show(w, entry(QStringLiteral("plain")));
    QCOMPARE(w.itemCount(), 5);
    QStringList log;
    // Connected after show(), so the log holds the changes made from here on and nothing of the
    // first listing.
    connect(&w, &FolderWidget::viewModeChanged, this, [&] { log << QStringLiteral("mode"); });
    connect(&w, &FolderWidget::itemViewChanged, this, [&](QAbstractItemView* view) {
        // By the time the signal is sent, itemView() must already give the new view, as receivers
        // may ask for it.
        QCOMPARE(view, w.itemView());
        log << QStringLiteral("view:") + view->property("viewType").toString();
    });

    QAbstractItemView* list = w.itemView();
    // The mode is already in force: the same view object stays and no signal is sent.
    w.changeViewTo(Model::ListViewMode);
    QCOMPARE(w.itemView(), list);
    QVERIFY(log.isEmpty());

    w.applyTableView();
    QCOMPARE(w.model()->mode(), Model::TableViewMode);
    // The order counts: the mode is reported first, then the view that belongs to it.
    QCOMPARE(log, QStringList({QStringLiteral("mode"), QStringLiteral("view:TableView")}));

    // Three rows selected, the middle one current.
    QItemSelectionModel* selection = w.itemView()->selectionModel();
    for (int row = 1; row <= 3; ++row)
        selection->select(w.model()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the current item and leaves the three selected rows as they are; another flag
    // could replace them.
    selection->setCurrentIndex(w.model()->index(2, 0), QItemSelectionModel::NoUpdate);
    const EntryList selected = w.selectedEntries();
    const Entry current = w.highlightedEntry();
    QCOMPARE(w.selectedItemCount(), 3);

    log.clear();
    w.applyIconView();
    QCOMPARE(log, QStringList({QStringLiteral("mode"), QStringLiteral("view:IconView")}));
    QCOMPARE(w.selectedItemCount(), 3);
    EntryList now = w.selectedEntries();
    // Equal sizes and each old entry found again: the same selection, whatever order the new view
    // gives it in.
    QCOMPARE(now.size(), selected.size());
    for (const Entry& e : selected)
        QVERIFY(now.contains(e));
    QCOMPARE(w.highlightedEntry(), current);
    // Without this the comparison above would also pass with two null entries.
    QVERIFY(!current.isNull());

    // A mode without a view of its own shows the list.
    log.clear();
    w.changeViewTo(Model::TreeViewMode);
    QCOMPARE(log, QStringList({QStringLiteral("mode"), QStringLiteral("view:ListView")}));
    QCOMPARE(w.model()->mode(), Model::ListViewMode);
    QCOMPARE(w.selectedItemCount(), 3);
}

void TestFolderWidget::settingsReappliedAfterFolderChange()
{
    FolderWidget w;
    QSignalSpy modes(&w, &FolderWidget::viewModeChanged);
    // A burst of folder changes: one re-apply, 50 ms after the last.
    QVERIFY(w.setCurrent(entry(QStringLiteral("plain"))));
    QVERIFY(w.setCurrent(entry(QStringLiteral("other"))));
    QVERIFY(w.setCurrent(entry(QStringLiteral("table"))));
    // The folder has changed but its settings have not been applied yet, so the view is still the
    // old one.
    QCOMPARE(w.model()->mode(), Model::ListViewMode);
    QVERIFY(dOf(w)->reapplyTimer->isActive());
    QCOMPARE(dOf(w)->reapplyTimer->interval(), 50);
    QTRY_COMPARE(w.model()->mode(), Model::TableViewMode);
    QCOMPARE(modes.count(), 1);
    QVERIFY(w.isIndividualSettingsEnabled());
    // The timer may run again after the change of mode. The count is taken once more when it
    // rests, to show that a further re-apply does not report the mode twice.
    QTRY_VERIFY(!dOf(w)->reapplyTimer->isActive());
    QCOMPARE(modes.count(), 1);

    // Pictures: icons at 64 pixels.
    show(w, VFS::ptr()->entry(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)));
    QCOMPARE(w.model()->mode(), Model::IconViewMode);
    QCOMPARE(viewType(w), QStringLiteral("IconView"));
    QCOMPARE(w.iconSize().toInt(), 64);

    // A file that holds mode 4: the list view.
    show(w, entry(QStringLiteral("mode4")));
    QCOMPARE(w.model()->mode(), Model::ListViewMode);
    QCOMPARE(viewType(w), QStringLiteral("ListView"));

    // Back to a folder without settings of its own: the global record.
    show(w, entry(QStringLiteral("plain")));
    QVERIFY(!w.isIndividualSettingsEnabled());
    QCOMPARE(w.model()->mode(), Model::ListViewMode);
}

void TestFolderWidget::restoreStateWithFolderSettings()
{
    FolderWidget w;
    show(w, entry(QStringLiteral("table")));
    QCOMPARE(w.model()->mode(), Model::TableViewMode);
    // The argument picks one of two records: true gives icons at 128 pixels, false the list, as
    // the end of this test shows.
    const QByteArray big = FolderWidget::defaultState(true);
    w.restoreState(big);
    // The global record changed, the view did not.
    QCOMPARE(w.model()->mode(), Model::TableViewMode);
    FolderWidgetSettings expected(QString(), 0);
    expected.restoreState(big);
    // Both sides are written out by saveState(), so the records are compared after the same
    // reading and writing instead of against the raw bytes.
    QCOMPARE(w.saveState(), expected.saveState());

    // Without per-folder settings the view follows at once.
    show(w, entry(QStringLiteral("plain")));
    // The global record holds the icon view by now and "plain" follows it. Going to the list first
    // makes the second restore a change that can be seen.
    w.restoreState(FolderWidget::defaultState(false));
    QCOMPARE(w.model()->mode(), Model::ListViewMode);
    w.restoreState(big);
    QCOMPARE(w.model()->mode(), Model::IconViewMode);
    QCOMPARE(w.iconSize().toInt(), 128);
}

void TestFolderWidget::iconSizes()
{
    FolderWidget w;
    QStringList log;
    // Both overloads write to one log, so their order is checked as well: the plain number comes
    // before the IconSize.
    connect(&w, qOverload<int>(&FolderWidget::iconSizeChanged), this,
            [&](int size) { log << QStringLiteral("int:%1").arg(size); });
    connect(&w, qOverload<IconSize>(&FolderWidget::iconSizeChanged), this,
            [&](IconSize size) { log << QStringLiteral("size:%1").arg(size.toInt()); });
    w.setIconSize(IconSize(48));
    QCOMPARE(log, QStringList({QStringLiteral("int:48"), QStringLiteral("size:48")}));
    QCOMPARE(w.iconSize().toInt(), 48);
    w.increaseIconSizeAction();
    QCOMPARE(w.iconSize().toInt(), 64);

    w.setIconSize(IconSize(128));
    log.clear();
    // 128 is the last step. The size stays, yet both signals are sent again, so a receiver such as
    // a slider hears the value in force.
    w.increaseIconSizeAction();
    QCOMPARE(log, QStringList({QStringLiteral("int:128"), QStringLiteral("size:128")}));
    w.setIconSize(IconSize(16));
    log.clear();
    // The same at the lower end, where 16 stays 16.
    w.decreaseIconSizeAction();
    QCOMPARE(log, QStringList({QStringLiteral("int:16"), QStringLiteral("size:16")}));
}

void TestFolderWidget::individualSettingsSwitch()
{
    FolderWidget w;
    show(w, entry(QStringLiteral("plain")));
    QSignalSpy spy(&w, &FolderWidget::individualSettingsEnabledChanged);
    w.setIndividualSettingsEnabled(true);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QVERIFY(dOf(w)->reapplyTimer->isActive());
    // Setting the value already in force is no change and sends nothing.
    w.setIndividualSettingsEnabled(true);
    QCOMPARE(spy.count(), 1);
    // The switch starts a re-apply of the settings, and that run must not report the switch a
    // second time.
    QTRY_VERIFY(!dOf(w)->reapplyTimer->isActive());
    QCOMPARE(spy.count(), 1);
    w.setIndividualSettingsEnabled(false);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
    QTRY_VERIFY(!dOf(w)->reapplyTimer->isActive());
    QCOMPARE(spy.count(), 2);
}

void TestFolderWidget::counts()
{
    FolderWidget w;
    QSignalSpy items(&w, &FolderWidget::itemCountChanged);
    show(w, entry(QStringLiteral("plain")));
    QVERIFY(!items.isEmpty());
    QCOMPARE(items.last().at(0).toInt(), 5);

    w.applyTableView();
    QCOMPARE(visibleKeys(w).size(), 4);
    QSignalSpy selected(&w, &FolderWidget::selectedItemCountChanged);
    // The ranges span every column, hidden ones too. The count must still be 3 entries, not 3
    // times the number of columns.
    QItemSelection rows;
    for (int row = 0; row < 3; ++row)
        rows.select(w.model()->index(row, 0), w.model()->index(row, w.model()->columnCount() - 1));
    w.itemView()->selectionModel()->select(rows, QItemSelectionModel::Select);
    QCOMPARE(w.selectedItemCount(), 3);
    QCOMPARE(selected.last().at(0).toInt(), 3);

    // Insertions and removals, seen by the folder watcher.
    items.clear();
    QVERIFY(makeFile(path(QStringLiteral("plain/e.txt"))));
    // The watcher may report in more than one step, so the last value is awaited and not the first
    // signal.
    QTRY_VERIFY(!items.isEmpty() && items.last().at(0).toInt() == 6);
    QCOMPARE(w.itemCount(), 6);
    items.clear();
    QVERIFY(QFile::remove(path(QStringLiteral("plain/e.txt"))));
    QTRY_VERIFY(!items.isEmpty() && items.last().at(0).toInt() == 5);

    // A reset: the counts follow, the selection count too.
    items.clear();
    selected.clear();
    // Made before rebuild(), so that a quick listing is not missed.
    QSignalSpy listed(&w, &FolderWidget::dirListed);
    w.model()->rebuild();
    QTRY_VERIFY(!listed.isEmpty());
    QVERIFY(!items.isEmpty());
    QCOMPARE(items.last().at(0).toInt(), 5);
    QVERIFY(!selected.isEmpty());
    // Compared with the panel's own count and not with a fixed number, as this test leaves open
    // whether the selection outlives the reset.
    QCOMPARE(selected.last().at(0).toInt(), w.selectedItemCount());
}

void TestFolderWidget::looks()
{
    {
        FolderWidget w;
        // With no view there is nothing to dim: setActive(false) is ignored and the panel stays
        // active.
        w.setView(nullptr);
        w.setActive(false);
        QVERIFY(w.isActive());
    }

    const QColor highlight(200, 10, 20);
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Highlight, highlight);
    FolderWidget w;
    w.setPalette(palette);
    w.setFrameShape(QFrame::Box);
    w.resize(300, 200);
    QWidget* viewport = w.itemView()->viewport();
    // Takes a new picture at each call. Pixel (0, 100) lies halfway down the left edge of the 300
    // by 200 panel, on the box frame and clear of the corners.
    auto frameColour = [&] { return QColor(w.grab().toImage().pixel(0, 100)); };
    QCOMPARE(viewport->palette().color(viewport->backgroundRole()).alpha(), 255);
    QCOMPARE(frameColour(), highlight);

    w.setActive(false);
    QVERIFY(!w.isActive());
    // 127 is half of 255, rounded down. All three groups are checked, as the group that Qt paints
    // with depends on the window's state and not on the panel's.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(viewport->palette().color(group, viewport->backgroundRole()).alpha(), 127);
    QVERIFY(frameColour() != highlight);

    w.setActive(true);
    QCOMPARE(viewport->palette().color(viewport->backgroundRole()).alpha(), 255);
    QCOMPARE(frameColour(), highlight);
}

void TestFolderWidget::mouseMovesWithoutButtons()
{
    FolderWidget w;
    w.resize(400, 300);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    show(w, entry(QStringLiteral("plain")));
    QAbstractItemView* view = w.itemView();
    QWidget* viewport = view->viewport();
    // In the viewport's coordinates, as the events below are sent straight to the viewport.
    const QPoint on = view->visualRect(w.model()->index(1, 0)).center();
    QSignalSpy entered(view, &QAbstractItemView::entered);

    // The order matters: the loop ends with single-click mode on, which the hover checks after it
    // need.
    for (bool singleClick : {false, true}) {
        w.setActivateItemOnSingleClick(singleClick);
        QMouseEvent move(QEvent::MouseMove, on, viewport->mapToGlobal(on), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        // True says that the event was handled, and the missing signal that the view's own
        // handling, which would emit entered(), did not see it.
        QVERIFY(QApplication::sendEvent(viewport, &move));
        QCOMPARE(entered.count(), 0);
    }
    // In single-click mode the pointer rests on an item: the hover wait runs.
    QVERIFY(dOf(w)->hoverTimer.isActive());
    QCOMPARE(dOf(w)->hoveredIndex, QPersistentModelIndex(w.model()->index(1, 0)));
    QCOMPARE(view->cursor().shape(), Qt::PointingHandCursor);

    // A drag goes on to the view.
    QMouseEvent drag(QEvent::MouseMove, on, viewport->mapToGlobal(on), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &drag);
    QCOMPARE(entered.count(), 1);
}

void TestFolderWidget::messageLine()
{
    FolderWidget w;
    KMessageWidget* line = dOf(w)->messageWidget;
    const Entry archive = entry(QStringLiteral("arch/") + hostileArchive);
    QVERIFY(archive.isArchiveMountPoint());
    // Not show(): the mount is refused, so there is no listing to wait for. The error is handled
    // within the call, which is why the checks can follow at once.
    QVERIFY(w.setCurrent(archive));
    QVERIFY(VFS::ptr()->archiveMountsManager()->encryptedArchivesCacheContainsPath(archive.localPath()));
    QVERIFY(!line->isHidden());
    // The name is nowhere in the rich text; the link has a fixed target and
    // the widget keeps the archive it opens.
    QVERIFY(!line->text().contains(QLatin1String("href=\"y\"")));
    QVERIFY(!line->text().contains(QLatin1String("x\"")));
    // One link in all, the panel's own; markup from the file name would make a second.
    QCOMPARE(line->text().count(QLatin1String("<a ")), 1);
    QVERIFY(line->text().contains(QStringLiteral("href=\"%1\"").arg(QLatin1String(folderWidgetMessageLink()))));
    QCOMPARE(dOf(w)->messageLinkPath, archive.localPath());

    show(w, entry(QStringLiteral("plain")));
    QVERIFY(line->isHidden());
    // The kept path goes together with the message, so a later click cannot open an archive of a
    // folder already left.
    QVERIFY(dOf(w)->messageLinkPath.isEmpty());
}

void TestFolderWidget::columns()
{
    FolderWidget w;
    show(w, entry(QStringLiteral("plain")));
    w.applyTableView();
    const QStringList plainKeys = {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Size"),
                                   QStringLiteral("Modified")};
    QCOMPARE(visibleKeys(w), plainKeys);

    // The trash shows where its files came from and when they went.
    show(w, VFS::ptr()->trashEntry());
    QCOMPARE(w.model()->mode(), Model::TableViewMode);
    QVERIFY(visibleKeys(w).contains(QStringLiteral("Deleted")));
    QVERIFY(visibleKeys(w).contains(QStringLiteral("Source path")));
    QVERIFY(!dOf(w)->settings->isTableSectionHidden(column(w, "Deleted")));

    // Leaving hides them, although the user's settings show them.
    show(w, entry(QStringLiteral("plain")));
    QCOMPARE(w.model()->mode(), Model::TableViewMode);
    // Here header and settings disagree on purpose: the hiding outside the trash is not written to
    // the user's record. What is on screen has to be asked of the header.
    QVERIFY(!dOf(w)->settings->isTableSectionHidden(column(w, "Deleted")));
    QVERIFY(!dOf(w)->settings->isTableSectionHidden(column(w, "Source path")));
    QVERIFY(!visibleKeys(w).contains(QStringLiteral("Deleted")));
    QVERIFY(!visibleKeys(w).contains(QStringLiteral("Source path")));

    // The same keys in another order apply nothing.
    QHeaderView* header = headerOf(w);
    const int size = column(w, "Size");
    w.setHiddenProperties({QStringLiteral("Created"), QStringLiteral("Size")});
    QVERIFY(header->isSectionHidden(size));
    // Done on the header, past the panel. If the next call applied its list, the section would be
    // hidden again.
    header->showSection(size);
    w.setHiddenProperties({QStringLiteral("Size"), QStringLiteral("Created")});
    QVERIFY(!header->isSectionHidden(size));
    // A different set of keys, so this time the list is applied and hides Size.
    w.setHiddenProperties({QStringLiteral("Size")});
    QVERIFY(header->isSectionHidden(size));

    // Column 0 stays.
    w.setPropertyHidden(0, true);
    QVERIFY(!header->isSectionHidden(0));
    QVERIFY(!w.isPropertyHidden(0));

    // Outside the table every column but the name is hidden.
    w.applyIconView();
    QVERIFY(!w.isPropertyHidden(0));
    const int properties = w.model()->propertyNames().size();
    QCOMPARE(properties, 7);
    for (int c = 1; c < properties; ++c)
        QVERIFY(w.isPropertyHidden(c));
    // The call does not change the answer while the table is away: the view decides it here, not
    // the stored flag.
    w.setPropertyHidden(size, false);
    QVERIFY(w.isPropertyHidden(size));

    // Sortable properties in the model's order, without the hidden ones.
    w.setHiddenProperties({QStringLiteral("Modified"), QStringLiteral("Deleted")});
    QList<QPair<QString, int>> expected;
    for (const auto& pair : w.model()->sortableProperties()) {
        const QString key = w.model()->internalPropertyName(pair.second);
        if (key != QLatin1String("Modified") && key != QLatin1String("Deleted"))
            expected << pair;
    }
    QCOMPARE(w.availableSortableProperties(), expected);
    // Shows that both hidden keys were sortable to begin with; otherwise the two lists could agree
    // with nothing left out.
    QCOMPARE(expected.size(), w.model()->sortableProperties().size() - 2);
    QList<QPair<QString, int>> names;
    // Each pair holds the name on display and its column number, so the number stays right when
    // earlier columns are left out.
    for (int c = 0; c < properties; ++c) {
        if (c != column(w, "Modified") && c != column(w, "Deleted"))
            names << qMakePair(w.model()->propertyNames().at(c), c);
    }
    QCOMPARE(w.availablePropertyNames(), names);
}

void TestFolderWidget::tableWidthsAndReducedSet()
{
    FolderWidget w;
    show(w, entry(QStringLiteral("plain")));
    w.applyTableView();
    QHeaderView* header = headerOf(w);
    QCOMPARE(header->sectionSize(0), 300);
    QCOMPARE(header->sectionSize(column(w, "Type")), 150);
    // A fresh table starts with the reduced set, kept as the user's hidden
    // sections, which the column menu can show again.
    QVERIFY(header->isSectionHidden(column(w, "Created")));
    QVERIFY(dOf(w)->settings->isTableSectionHidden(column(w, "Created")));
    w.setPropertyHidden(column(w, "Created"), false);
    QVERIFY(!header->isSectionHidden(column(w, "Created")));
    // The choice has to survive a switch away and back. The header is fetched anew for that, as
    // the table may be another object.
    w.applyListView();
    w.applyTableView();
    QVERIFY(!headerOf(w)->isSectionHidden(column(w, "Created")));
}

// The window is really shown, since the width of the Type column depends on cells in sight. show()
// cannot end this function when one of its checks fails, so the failure is asked for and handed on
// as false, which callers test with QVERIFY.
bool TestFolderWidget::showTypesTable(FolderWidget& w)
{
    w.resize(900, 400);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        return false;
    show(w, entry(QStringLiteral("types")));
    if (QTest::currentTestFailed())
        return false;
    w.applyTableView();
    return true;
}

// Without a layout of the user's, the Type column widens to the types in
// sight once they are known; that width is the table's, not stored. A width
// the user sets is stored and kept.
void TestFolderWidget::typeColumnFitsNames()
{
    FolderWidget w;
    QVERIFY(showTypesTable(w));
    QAbstractItemView* view = w.itemView();
    QHeaderView* header = headerOf(w);
    QVERIFY(header);
    const int type = column(w, "Type");
    // What the cells want: the width the header's handle would give.
    QTRY_VERIFY(view->sizeHintForColumn(type) > 150);
    QTRY_COMPARE(header->sectionSize(type), view->sizeHintForColumn(type));
    // Widening by itself must not look like a change by the user: no save is pending and the
    // stored layout stays empty.
    QVERIFY(!dOf(w)->headerSaveTimer->isActive());
    QVERIFY(dOf(w)->settings->tableHeaderState().isEmpty());

    // Narrower than the cells want, so any later fitting would show as a width other than 120.
    header->resizeSection(type, 120);
    QTRY_COMPARE(dOf(w)->settings->tableHeaderState(), header->saveState());
    // Cells filled in again leave it so.
    auto* tree = qobject_cast<QTreeView*>(view);
    // Called by hand to act as if the types of both files had just come in. The repaint() below
    // paints at once, so a new fitting would have happened before the width is compared.
    tree->dataChanged(w.model()->index(0, type, tree->rootIndex()),
                      w.model()->index(1, type, tree->rootIndex()));
    view->viewport()->repaint();
    QCOMPARE(header->sectionSize(type), 120);
    // Leaving the folder and coming back makes the cells fill again; the stored 120 has to win
    // over the fit.
    show(w, entry(QStringLiteral("plain")));
    show(w, entry(QStringLiteral("types")));
    view = w.itemView();
    QTRY_VERIFY(view->sizeHintForColumn(type) > 150);
    view->viewport()->repaint();
    QCOMPARE(headerOf(w)->sectionSize(type), 120);
}

// Another column's width changed (set, shown or hidden) before the cells
// come leaves the Type column following them.
void TestFolderWidget::typeColumnFollowsBesideOthers()
{
    FolderWidget w;
    QVERIFY(showTypesTable(w));
    QHeaderView* header = headerOf(w);
    QVERIFY(header);
    const int name = column(w, "Name");
    // Also changes a width by hand, but in another column. A panel that took any resize for a
    // layout of the user's would stop fitting Type here.
    header->resizeSection(name, header->sectionSize(name) + 10);
    const int type = column(w, "Type");
    QTRY_VERIFY(w.itemView()->sizeHintForColumn(type) > 150);
    QTRY_COMPARE(header->sectionSize(type), w.itemView()->sizeHintForColumn(type));
}

void TestFolderWidget::sorting()
{
    FolderWidget w;
    show(w, entry(QStringLiteral("plain")));
    w.applyTableView();
    const int size = column(w, "Size");
    const int modified = column(w, "Modified");
    w.sort(size, Qt::DescendingOrder);
    QCOMPARE(headerOf(w)->sortIndicatorSection(), size);
    QCOMPARE(headerOf(w)->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(w.sortPropertyIndex(), size);
    QCOMPARE(w.sortPropertyOrder(), Qt::DescendingOrder);
    // The settings hold the key and not the column number, with the order as Qt counts it: 0
    // ascending, 1 descending.
    QCOMPARE(dOf(w)->settings->propertySortName(), QStringLiteral("Size"));
    QCOMPARE(dOf(w)->settings->propertySortOrder(), 1);

    w.applyIconView();
    w.sort(modified, Qt::AscendingOrder);
    // With the icon view there is no header to ask, so the sorting is read from the model.
    QCOMPARE(w.model()->propertySortIndex(), modified);
    QCOMPARE(w.model()->sortOrder(), Model::SortAscending);
    QCOMPARE(dOf(w)->settings->propertySortName(), QStringLiteral("Modified"));
    QCOMPARE(dOf(w)->settings->propertySortOrder(), 0);

    // A key the model does not know: no indicator.
    dOf(w)->settings->setPropertySortName(QStringLiteral("No such key"));
    w.applyTableView();
    // Qt's value for a header without a sort indicator.
    QCOMPARE(headerOf(w)->sortIndicatorSection(), -1);
}

void TestFolderWidget::outOfRangeSortOrder_data()
{
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<qint64>("order");
    // Just above and below the two valid orders 0 and 1, one in between and the largest signed
    // 32-bit number. All fit the qint32 that the state bytes take, so the cast there loses
    // nothing.
    for (const qint64 order : {qint64(7), qint64(-1), qint64(2), qint64(2147483647)}) {
        QTest::addRow("state bytes, %lld", order) << false << order;
        QTest::addRow("folder file, %lld", order) << true << order;
    }
}

// A sort order that is neither of Qt's two, from a window's saved state or
// from a folder's file, shows the table sorted ascending.
void TestFolderWidget::outOfRangeSortOrder()
{
    QFETCH(bool, fromFile);
    QFETCH(qint64, order);
    FolderWidget w;
    if (fromFile) {
        const QString folder = path(QStringLiteral("other"));
        writeFolderSettings(folder, 8);
        QSettings file(settingsFileOf(folder), QSettings::IniFormat);
        file.setValue(QStringLiteral("IndividualViewSettings/propertySortName"), QStringLiteral("Size"));
        file.setValue(QStringLiteral("IndividualViewSettings/propertySortOrder"), order);
        // The object is still alive when the panel reads the file, so the values are written out
        // now and not at its destruction.
        file.sync();
        show(w, entry(QStringLiteral("other")));
    } else {
        // A folder without settings of its own, so restoreState() acts on the view at once.
        show(w, entry(QStringLiteral("plain")));
        FolderWidgetSettings source(QStringLiteral("Size"), 0);
        source.setViewMode(Model::TableViewMode);
        QByteArray state = source.saveState();
        // The order is the last item, a signed 32-bit number.
        state.chop(4);
        // Appends four bytes, high byte first, in place of those cut off: 7 becomes 00 00 00 07
        // and the length stays the same.
        QDataStream out(&state, QIODevice::Append);
        out << qint32(order);
        w.restoreState(state);
    }
    QCOMPARE(w.model()->mode(), Model::TableViewMode);
    QCOMPARE(headerOf(w)->sortIndicatorSection(), column(w, "Size"));
    QCOMPARE(headerOf(w)->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(w.sortPropertyOrder(), Qt::AscendingOrder);
    // The order is corrected in the settings too, not just on display, so the bad number is not
    // saved again.
    QCOMPARE(dOf(w)->settings->propertySortOrder(), 0);
}

void TestFolderWidget::headerSaving()
{
    const QString table = path(QStringLiteral("table"));
    // Declared outside the block because it is compared after the first panel is gone.
    QByteArray expected;
    {
        FolderWidget w;
        show(w, entry(QStringLiteral("table")));
        QCOMPARE(w.model()->mode(), Model::TableViewMode);
        QHeaderView* header = headerOf(w);
        // The record belongs to the panel and not to the view, so the pointer holds across the
        // switch below.
        FolderWidgetSettings* settings = dOf(w)->settings;

        // A burst of resizes and a move: saved once, 50 ms after the last.
        header->resizeSection(2, 77);
        header->resizeSection(2, 78);
        header->moveSection(2, 3);
        QVERIFY(dOf(w)->headerSaveTimer->isActive());
        // Nothing is stored while the timer runs, which shows that the single resizes do not save
        // by themselves.
        QVERIFY(settings->tableHeaderState() != header->saveState());
        QTRY_COMPARE(settings->tableHeaderState(), header->saveState());

        // A view switch saves at once.
        header->resizeSection(2, 90);
        // Taken before the switch, as this header may not exist after it.
        expected = header->saveState();
        w.applyIconView();
        QCOMPARE(settings->tableHeaderState(), expected);

        // Destruction too, and the settings write the folder's file.
        w.applyTableView();
        headerOf(w)->resizeSection(3, 111);
        expected = headerOf(w)->saveState();
        // The save is still pending when the block ends, so the value found in the file can only
        // come from the destructor.
        QVERIFY(dOf(w)->headerSaveTimer->isActive());
    }
    QSettings file(settingsFileOf(table), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("IndividualViewSettings/tableHeaderState")).toByteArray(), expected);

    // And the next panel on that folder gets it back.
    FolderWidget again;
    show(again, entry(QStringLiteral("table")));
    QCOMPARE(headerOf(again)->sectionSize(3), 111);
}

void TestFolderWidget::columnMenu()
{
    FolderWidget w;
    show(w, entry(QStringLiteral("plain")));
    w.applyTableView();
    QHeaderView* header = headerOf(w);

    ColumnMenu menu;
    menu.setFolderWidget(&w);
    menu.setCloseOnChange(false);
    menu.popup(QPoint(0, 0));
    QTRY_VERIFY(menu.isVisible());
    const auto available = w.availablePropertyNames();
    const QList<QAction*> actions = menu.actions();
    // The name column cannot be hidden and gets no action, so action i belongs to entry i + 1: the
    // first action to the second entry.
    QCOMPARE(actions.size(), available.size() - 1);
    for (int i = 0; i < actions.size(); ++i) {
        QCOMPARE(actions.at(i)->text(), available.at(i + 1).first);
        QVERIFY(actions.at(i)->isCheckable());
        QCOMPARE(actions.at(i)->isChecked(), !header->isSectionHidden(available.at(i + 1).second));
    }

    // Unchecking Size hides it and records it; the menu stays open.
    const int size = column(w, "Size");
    QAction* sizeAction = nullptr;
    for (int i = 0; i < actions.size(); ++i) {
        // Found by column number, since the text shown may be translated.
        if (available.at(i + 1).second == size)
            sizeAction = actions.at(i);
    }
    QVERIFY(sizeAction && sizeAction->isChecked());
    // Return on the active action goes through the menu's own key handling, the path that decides
    // whether the menu closes; trigger() would pass it by.
    menu.setActiveAction(sizeAction);
    QTest::keyClick(&menu, Qt::Key_Return);
    QVERIFY(!sizeAction->isChecked());
    QVERIFY(header->isSectionHidden(size));
    QVERIFY(dOf(w)->settings->isTableSectionHidden(size));
    QVERIFY(menu.isVisible());
    menu.setActiveAction(sizeAction);
    QTest::keyClick(&menu, Qt::Key_Return);
    QVERIFY(!header->isSectionHidden(size));
    QVERIFY(!dOf(w)->settings->isTableSectionHidden(size));
    QVERIFY(menu.isVisible());
    menu.setCloseOnChange(true);
    menu.close();
    QVERIFY(!menu.isVisible());

    // With the flag on it closes like any menu.
    ColumnMenu closing;
    closing.setFolderWidget(&w);
    closing.popup(QPoint(0, 0));
    QTRY_VERIFY(closing.isVisible());
    closing.setActiveAction(closing.actions().first());
    QTest::keyClick(&closing, Qt::Key_Return);
    QTRY_VERIFY(!closing.isVisible());

    // Without a panel: empty.
    ColumnMenu empty;
    empty.popup(QPoint(0, 0));
    QTRY_VERIFY(empty.isVisible());
    QVERIFY(empty.actions().isEmpty());
}

// Layouts from settings files that anyone can edit: the table takes the
// sound ones and falls back to its default widths for the others.
void TestFolderWidget::mutatedHeaderStates()
{
    FolderWidget w;
    w.resize(500, 300);
    show(w, entry(QStringLiteral("plain")));
    w.applyTableView();
    // Moved and resized first, so the saved bytes hold more than the default order and widths.
    headerOf(w)->moveSection(1, 3);
    headerOf(w)->resizeSection(2, 60);
    const QByteArray good = headerOf(w)->saveState();
    FolderWidgetSettings* settings = dOf(w)->settings;
    // A fixed seed: each run makes the same layouts, so a failure can be repeated.
    QRandomGenerator random(36);
    int sound = 0;
    for (int round = 0; round < 400; ++round) {
        QByteArray state = good;
        // One to four changes in a round.
        const int changes = 1 + random.bounded(4);
        for (int i = 0; i < changes; ++i) {
            const int at = random.bounded(state.size());
            // About one change in three writes 7f ff ff ff, read high byte first as 2147483647, to
            // try huge counts and widths. The test on the length keeps the four bytes inside, so
            // the state does not grow.
            if (random.bounded(3) == 0 && at + 4 <= state.size()) {
                static const char big[] = {'\x7f', '\xff', '\xff', '\xff'};
                state.replace(at, 4, big, 4);
            } else {
                state[at] = char(random.bounded(256));
            }
        }
        // Every fifth round is also cut short, to between no bytes and one less than the full
        // length.
        if (round % 5 == 0)
            state.truncate(random.bounded(state.size()));
        // Put into the settings as if read from a file and then restored the way the panel does
        // it.
        settings->setTableHeaderState(state);
        w.localRestoreTableHeaderState();
        // Painting makes the header and view use the layout just taken, so a bad one shows itself
        // in this round.
        w.itemView()->grab();
        // The panel's own check says what to expect. An earlier sound round may have left other
        // widths, so 300 for the name column shows that the defaults were put back.
        if (HeaderStateCheck::isSound(state, w.model()->columnCount()))
            ++sound;
        else
            QCOMPARE(headerOf(w)->sectionSize(0), 300);
    }
    // If no state had passed, the rounds would have tried nothing but the fall-back.
    QVERIFY(sound > 0);
}

QTEST_MAIN(TestFolderWidget)
#include "tst_folderwidget.moc"
