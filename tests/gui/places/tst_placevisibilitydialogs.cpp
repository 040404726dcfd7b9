// The dialogs that choose which categories and which tree places the places
// panels show, over the places of the fake VFS service, with the settings
// file read back as the user's tools read it. Built twice: with the network
// places on and off (PLACE_DIALOGS_NETWORK=off).

#include "places/categorizedplaceswidgetconfigdialog.h"
#include "places/categorizedplaceswidgetconfigmodel_p.h"
#include "places/categorizedsortfilterproxymodel.h"
#include "fakevfsservice.h"
#include "favoriteplace.h"
#include "models/placesmodel.h"
#include "runtime/settings.h"
#include "testicontheme.h"
#include "places/treeconfigdialog.h"
#include "models/treeconfigmodel.h"
#include "vfs.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

// An unset variable counts as on, because only the exact text "off" switches the network off. The
// set-up, the expected rows and the data rows all branch on this one answer, so they agree within
// a run.
bool networkOn()
{
    return qEnvironmentVariable("PLACE_DIALOGS_NETWORK") != QLatin1String("off");
}

// QSettings works out the file name from the organisation and application names, so nothing here
// hard-codes a path. The two names must stay the same as those in storedCategories(), or the tests
// would look at two different files.
QString settingsPath()
{
    return QSettings(QStringLiteral("norvale"), QStringLiteral("marlin")).fileName();
}

// The list as the file holds it now.
QStringList storedCategories()
{
    // A new object for each call, with no state kept between calls. A missing key gives an empty
    // list, so "nothing stored" and "nothing hidden" read alike.
    QSettings file(QStringLiteral("norvale"), QStringLiteral("marlin"));
    return file.value(QStringLiteral("Global/hiddenCategories")).toStringList();
}

// Walks the top-level rows in order and takes their display text. These are the labels, not the
// keys that the settings hold: "Storage devices" is stored as "StorageDevices".
QStringList rowNames(const QAbstractItemModel& model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row, 0).data().toString();
    return names;
}

// The numbers are those of Qt::CheckState: 0 is unchecked, 1 partially checked and 2 checked. A
// row without a check state would also read as 0.
QList<int> checks(const QAbstractItemModel& model)
{
    QList<int> states;
    for (int row = 0; row < model.rowCount(); ++row)
        states << model.index(row, 0).data(Qt::CheckStateRole).toInt();
    return states;
}

// Finds the view by its object name, so renaming "listView" in the form breaks the tests that edit
// the rows. The result is null without such a view, which is why callers verify it first, and they
// use it only while the dialog lives.
QAbstractItemModel* listModel(QDialog& dialog)
{
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    return list ? list->model() : nullptr;
}

// Clicks the real button, so the dialog's own wiring from button to result is tested too. Callers
// show the dialog first. A failed QVERIFY leaves just this helper, and the caller then goes on to
// its check of dialog.result().
void press(QDialog& dialog, QDialogButtonBox::StandardButton which)
{
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QVERIFY(buttons);
    QTest::mouseClick(buttons->button(which), Qt::LeftButton);
}

} // namespace

// Drives both dialogs as a user would: a test stores a hidden list through Settings, opens a
// dialog, changes check states through the model of its view and presses a button. It then
// compares the dialog's result, the Settings object, the stored file and the number of change
// signals. Settings and VFS are reached through ptr() and shared by all tests, so initTestCase()
// prepares the service once and init() clears the hidden lists before each test and each data row.
class TestPlaceVisibilityDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void categoryForm();
    void categoryRows();
    void categoryOk_data();
    void categoryOk();
    void unchangedOkWritesNothing();
    void cancelKeepsSettings();
    void categoryModel();
    void treeDialog();
    void screenshot();

private:
    // Holds the folders behind the places. It is declared before the service, so it is destroyed
    // after it and the folders outlast the service that names them.
    QTemporaryDir m_dir;
    std::unique_ptr<FakeVfsService> m_service;
};

void TestPlaceVisibilityDialogs::initTestCase()
{
    // Set before any dialog is built; categoryRows() later requires a non-null icon in each row.
    MarlinTest::useTestIconTheme();
    QVERIFY(m_dir.isValid());
    // The folders "a" and "b" go to setPanelPlaces(), and "One" is the target of the single
    // favourite.
    for (const char* name : {"a", "b", "One"})
        QVERIFY(QDir().mkpath(m_dir.filePath(QLatin1String(name))));
    // Written before the first VFS::ptr() call below, whose network entry is then checked against
    // this setting.
    QVERIFY(MarlinTest::writeVfsSettings(networkOn() ? "[Network]\nEnabled=true\n"
                                                     : "[Network]\nEnabled=false\n"));
    m_service = std::make_unique<FakeVfsService>();
    MarlinTest::setPanelPlaces(*m_service, m_dir.filePath(QStringLiteral("a")),
                               m_dir.filePath(QStringLiteral("b")));
    // The service's replies are set before start(), so they are already in place when the first
    // caller asks.
    const FavoritePlaceList favorites{
        FavoritePlace(1000, QStringLiteral("One"), m_dir.filePath(QStringLiteral("One")))};
    m_service->setReply(QStringLiteral("FavoritePlacesManager"), QStringLiteral("favoritePlaces"),
                        {QVariant::fromValue(favorites)});
    QVERIFY(m_service->start());
    // The message has to be announced before the call that logs it. QtTest also fails the test if
    // an announced message does not appear, so this line checks that the message really comes.
    QTest::ignoreMessage(QtCriticalMsg, "service kavolinux.marlin.vfs is not installed");
    QVERIFY(VFS::ptr());
    // The network entry must be null exactly when the network is off. This confirms that the
    // settings written above were taken up, which the expected rows of the later tests depend on.
    QCOMPARE(VFS::ptr()->networkEntry().isNull(), !networkOn());
    // The bus connection completes its set-up in the event loop.
    QCoreApplication::processEvents();
}

void TestPlaceVisibilityDialogs::init()
{
    // Without this, one test would see what the last one stored: a row of categoryOk(), for
    // example, leaves "Favorites" and "Network" hidden.
    Settings::ptr()->setHiddenCategories({});
    Settings::ptr()->setHiddenTreeItems({});
}

void TestPlaceVisibilityDialogs::categoryForm()
{
    CategorizedPlacesWidgetConfigDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("Marlin__CategorizedPlacesWidgetConfigDialog"));
    QCOMPARE(dialog.size(), QSize(446, 336));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Category configuration"));
    // The dialogs here are shown with show() and not run with exec(), so the test keeps control
    // and can click a button itself.
    QVERIFY(!dialog.isModal());
    auto* layout = dialog.findChild<QVBoxLayout*>(QStringLiteral("verticalLayout"));
    QVERIFY(layout);
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("label"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Show checked items:"));
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QVERIFY(list && buttons);
    // The positions count from the top: label, then list, then buttons.
    QCOMPARE(layout->indexOf(label), 0);
    QCOMPARE(layout->indexOf(list), 1);
    QCOMPARE(layout->indexOf(buttons), 2);
    QCOMPARE(buttons->orientation(), Qt::Horizontal);
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    // The parent is declared first, so the tree dialog is destroyed before it and leaves its list
    // of children. In the other order the parent would try to delete a dialog that lives on the
    // stack.
    QWidget parent;
    TreeConfigDialog tree(&parent);
    QCOMPARE(tree.objectName(), QStringLiteral("Marlin__TreeConfigDialog"));
    QCOMPARE(tree.parentWidget(), &parent);
}

void TestPlaceVisibilityDialogs::categoryRows()
{
    // With the network off, its key is hidden although no row stands for it. The listed rows must
    // all stay checked, so a key without a row may not disturb the others.
    Settings::ptr()->setHiddenCategories(networkOn() ? QStringList() : QStringList{"Network"});
    CategorizedPlacesWidgetConfigDialog dialog;
    QAbstractItemModel* model = listModel(dialog);
    QVERIFY(model);
    // The order matters beyond this test, as others address rows by number: 0 is "Favorites", 2 is
    // "Storage devices" and 4 is "Network", which is there only when the network is on.
    QStringList expected{"Favorites", "Places", "Storage devices", "Network resources"};
    if (networkOn())
        expected << QStringLiteral("Network");
    QCOMPARE(rowNames(*model), expected);
    for (int row = 0; row < model->rowCount(); ++row) {
        QCOMPARE(model->index(row, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QVERIFY(!model->index(row, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    }
}

void TestPlaceVisibilityDialogs::categoryOk_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<int>("uncheck");
    QTest::addColumn<QStringList>("expected");
    // "uncheck" is a row number, while "stored" and "expected" hold keys. With the network on,
    // unchecking row 4 over an empty list stores "Network". Unchecking row 0 while "Network" is
    // already hidden stores "Favorites" and then "Network", in the order of the rows and not of
    // the clicks.
    if (networkOn()) {
        QTest::newRow("network unchecked") << QStringList() << 4 << QStringList{"Network"};
        QTest::newRow("favourites unchecked, network hidden")
            << QStringList{"Network"} << 0 << QStringList{"Favorites", "Network"};
    } else {
        // The network's key names no listed category: it stays, after the
        // keys of the unchecked ones.
        QTest::newRow("favourites unchecked, unlisted network kept")
            << QStringList{"Network"} << 0 << QStringList{"Favorites", "Network"};
    }
}

void TestPlaceVisibilityDialogs::categoryOk()
{
    QFETCH(QStringList, stored);
    QFETCH(int, uncheck);
    QFETCH(QStringList, expected);
    Settings::ptr()->setHiddenCategories(stored);
    // Shows that the starting list reached the stored settings before the dialog opens, so the
    // later comparison measures the dialog's work alone.
    QCOMPARE(storedCategories(), stored);
    // Created after the setter above, so the change made by the set-up is not counted.
    QSignalSpy changes(Settings::ptr(), &Settings::hiddenCategoriesChanged);

    CategorizedPlacesWidgetConfigDialog dialog;
    QAbstractItemModel* model = listModel(dialog);
    QVERIFY(model);
    // The edit changes only the model for now; pressing OK is what stores it.
    QVERIFY(model->setData(model->index(uncheck, 0), Qt::Unchecked, Qt::CheckStateRole));
    dialog.show();
    press(dialog, QDialogButtonBox::Ok);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(storedCategories(), expected);
    QCOMPARE(Settings::ptr()->hiddenCategories(), expected);
    // One signal for the whole list: OK stores the result in a single step.
    QCOMPARE(changes.size(), 1);
}

void TestPlaceVisibilityDialogs::unchangedOkWritesNothing()
{
    // "StorageDevices" belongs to row 2 and "Network" to row 4. The second key is used only when
    // the network is on and the row exists.
    const QStringList stored = networkOn() ? QStringList{"StorageDevices", "Network"}
                                           : QStringList{"StorageDevices"};
    Settings::ptr()->setHiddenCategories(stored);
    const QString path = settingsPath();
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    // The raw bytes are kept, not the parsed values, so even a rewrite with the same meaning but
    // another layout would be noticed.
    const QByteArray bytes = before.readAll();
    before.close();
    // An old time, so that any write would show.
    const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
    {
        // setFileTime() needs an open file, and ReadWrite opens it without truncating it. The
        // inner block closes the file before the dialog is used.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    QSignalSpy changes(Settings::ptr(), &Settings::hiddenCategoriesChanged);

    CategorizedPlacesWidgetConfigDialog dialog;
    QAbstractItemModel* model = listModel(dialog);
    QVERIFY(model);
    // Confirms that the dialog really loaded the stored list: with the network on the states are
    // 2, 2, 0, 2, 0, and without it 2, 2, 0, 2.
    QList<int> expected;
    for (int row = 0; row < model->rowCount(); ++row)
        expected << int(row == 2 || row == 4 ? Qt::Unchecked : Qt::Checked);
    QCOMPARE(checks(*model), expected);
    dialog.show();
    press(dialog, QDialogButtonBox::Ok);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(changes.size(), 0);
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);
    // A write by the dialog would move the time forward by about 3600 seconds, so whole seconds
    // are enough, and finer rounding by the file system does no harm.
    QCOMPARE(QFileInfo(path).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
}

void TestPlaceVisibilityDialogs::cancelKeepsSettings()
{
    // One key is stored so that both directions can be tested: the edits below uncheck row 0,
    // which is shown, and check row 2, which is hidden. If Cancel let either through, "Favorites"
    // would appear or "StorageDevices" would vanish.
    Settings::ptr()->setHiddenCategories({QStringLiteral("StorageDevices")});
    QSignalSpy changes(Settings::ptr(), &Settings::hiddenCategoriesChanged);
    QSignalSpy treeChanges(Settings::ptr(), &Settings::hiddenTreeItemsChanged);
    {
        CategorizedPlacesWidgetConfigDialog dialog;
        QAbstractItemModel* model = listModel(dialog);
        QVERIFY(model);
        QVERIFY(model->setData(model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(model->setData(model->index(2, 0), Qt::Checked, Qt::CheckStateRole));
        dialog.show();
        press(dialog, QDialogButtonBox::Cancel);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
    {
        TreeConfigDialog dialog;
        auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(tree);
        QAbstractItemModel* model = tree->model();
        QVERIFY(model->setData(model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
        dialog.show();
        press(dialog, QDialogButtonBox::Cancel);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
    // Compared after both dialogs are destroyed, so a write from a destructor would show here as
    // well.
    QCOMPARE(storedCategories(), QStringList{"StorageDevices"});
    QVERIFY(Settings::ptr()->hiddenTreeItems().isEmpty());
    QCOMPARE(changes.size(), 0);
    QCOMPARE(treeChanges.size(), 0);
}

void TestPlaceVisibilityDialogs::categoryModel()
{
    CategorizedPlacesWidgetConfigModel model;
    // Watches the model from here on and reports broken signals or indexes as test failures. It is
    // set up before reset(), so that change is covered too.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.reset({QStringLiteral("Favorites")});
    // A lower bound, because the number of rows depends on whether the network is on.
    QVERIFY(model.rowCount() >= 4);
    const QModelIndex first = model.index(0, 0);
    QCOMPARE(first.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(model.flags(first).testFlag(Qt::ItemIsUserCheckable));
    // The list is flat: a valid index has no children.
    QCOMPARE(model.rowCount(first), 0);
    QVERIFY(!first.data(Qt::ToolTipRole).isValid());
    // Only the check state, only as an integer.
    QVERIFY(!model.setData(first, Qt::Checked, Qt::DisplayRole));
    // A refused edit returns false and leaves the state as it was, which the next line checks.
    QVERIFY(!model.setData(first, QStringLiteral("checked"), Qt::CheckStateRole));
    QCOMPARE(first.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(model.setData(first, int(Qt::Checked), Qt::CheckStateRole));
    QCOMPARE(first.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // A partial check reads as unchecked.
    QVERIFY(model.setData(first, int(Qt::PartiallyChecked), Qt::CheckStateRole));
    QCOMPARE(first.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // The model gives back keys, which is the form that the settings store.
    QCOMPARE(model.uncheckedKeys(), QStringList{"Favorites"});
}

void TestPlaceVisibilityDialogs::treeDialog()
{
    // One place hidden: unchecked, and the places below it disabled.
    TreeConfigModel probe;
    QModelIndex hiddenIndex;
    // Stops at the first top-level row that has children, since the check further down needs a
    // place with something below it.
    for (int row = 0; row < probe.rowCount() && !hiddenIndex.isValid(); ++row) {
        if (probe.rowCount(probe.index(row, 0)) > 0)
            hiddenIndex = probe.index(row, 0);
    }
    QVERIFY(hiddenIndex.isValid());
    QVERIFY(probe.setData(hiddenIndex, Qt::Unchecked, Qt::CheckStateRole));
    // Stores the edit through the model itself, so the test need not know how a tree place is
    // written in the settings.
    probe.save();
    const QStringList hidden = Settings::ptr()->hiddenTreeItems();
    QCOMPARE(hidden.size(), 1);
    // Only the row number is carried over. An index belongs to the model that made it, so the
    // probe's index may not be used with the dialog's model.
    const int hiddenRow = hiddenIndex.row();

    TreeConfigDialog dialog;
    QCOMPARE(dialog.size(), QSize(433, 392));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Tree configuration"));
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("label"));
    QVERIFY(label && dialog.findChild<QVBoxLayout*>(QStringLiteral("verticalLayout")));
    QCOMPARE(label->text(), QStringLiteral("Show checked items:"));
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    QVERIFY(tree);
    QVERIFY(tree->isHeaderHidden());
    QAbstractItemModel* model = tree->model();
    QVERIFY(qobject_cast<TreeConfigModel*>(model));
    // The dialog has to expand its parent rows by itself, before it is shown; the test expands
    // nothing.
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (model->hasChildren(index))
            QVERIFY2(tree->isExpanded(index), qPrintable(index.data().toString()));
    }
    const QModelIndex shownHidden = model->index(hiddenRow, 0);
    QCOMPARE(shownHidden.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(!model->flags(model->index(0, 0, shownHidden)).testFlag(Qt::ItemIsEnabled));

    // Checked again and OK: stored through the model.
    QSignalSpy changes(Settings::ptr(), &Settings::hiddenTreeItemsChanged);
    // This was the only hidden place, so OK must leave an empty list, with one change signal.
    QVERIFY(model->setData(shownHidden, Qt::Checked, Qt::CheckStateRole));
    dialog.show();
    press(dialog, QDialogButtonBox::Ok);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(Settings::ptr()->hiddenTreeItems().isEmpty());
    QCOMPARE(changes.size(), 1);
}

// On the X display (the _x11 build): what the display shows of the
// category dialog, saved beside the tests.
void TestPlaceVisibilityDialogs::screenshot()
{
    // Other platforms skip the test and do not fail it.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("the X11 build takes the screenshot");
    Settings::ptr()->setHiddenCategories({QStringLiteral("StorageDevices")});
    CategorizedPlacesWidgetConfigDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // An exposed window may not be fully painted yet, so the display gets a little more time.
    QTest::qWait(300);
    const QRect area = dialog.frameGeometry();
    // Window id 0 means the whole screen, cut here to the dialog with its frame. The picture
    // therefore shows what is on the display, not a fresh rendering of the widget.
    const QPixmap shot =
        dialog.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    QVERIFY(shot.save(QStringLiteral(MARLIN_TEST_BINARY_DIR "/tests/gui/categorydialog.png")));
    const QImage image = shot.toImage();
    // Samples one column of pixels at a third of the width. An evenly filled picture would give a
    // single colour and fail.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        colours.insert(image.pixel(image.width() / 3, y));
    QVERIFY(colours.size() > 1);
}

// The test class is declared in a .cpp file, so the moc output has to be included at the end;
// without it the class's meta-object code would be missing when linking.
QTEST_MAIN(TestPlaceVisibilityDialogs)

#include "tst_placevisibilitydialogs.moc"
