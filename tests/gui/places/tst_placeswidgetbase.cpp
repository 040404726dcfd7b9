// What both places panels share, on a small panel of the test's own: a list
// over a places model rooted at a real folder, with storage devices, SMB
// and favourite network places as extra entries from the fake VFS service.
// Following real navigations, clicks, double clicks, drops (through the fake
// file-operation service), zoom, the file-action keys and the saved state;
// offscreen. Message boxes, menus and login dialogs are answered.

#include "clients/archivemount.h"
#include "fakeservicecontrol.h"
#include "fakevfsservice.h"
#include "actions/fileactionsprovider.h"
#include "actions/fileactionsprovider_p.h"
#include "fileoperationcalls.h"
#include "places/navigation.h"
#include "networkplacev2.h"
#include "models/placesmodel.h"
#include "places/placeswidgetbase.h"
#include "places/placeswidgetbasesignalhelper_p.h"
#include "dialogs/propsdialog.h"
#include "storageplace.h"
#include "stringmaps.h"
#include "unprivileged.h"
#include "mounting/updatesmbentryjob.h"
#include "vfs.h"
#include "vfsplacebase.h"
#include "vfssettings.h"
#include "views/viewsignalsobject.h"
#include "windowanswerer.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <memory>

#include <sys/stat.h>

using namespace Marlin;
using MarlinTest::FakeServiceControl;
using MarlinTest::FakeVfsService;
using MarlinTest::entryText;
using MarlinTest::fileOperationCalls;

namespace {

// The part of the fake VFS service on which doubleClicks() counts rescans and announces their end.
const QString browser = QStringLiteral("SmbBrowser");

// Folder names that must cross every boundary unchanged, as bytes.
QList<QByteArray> oddNames()
{
    // The lone byte e9 is not valid UTF-8, the double blank shows any squeezing of blanks, and %25
    // would shrink to % if the name were decoded like a URL. The 250 letters stay just under the
    // usual limit of 255 bytes.
    return {QByteArrayLiteral("caf\xe9-latin1"), QByteArrayLiteral("with blanks  here"),
            QByteArrayLiteral("new\nline"), QByteArrayLiteral("100%25 %s"),
            QByteArrayLiteral("-leading-dash"), QByteArray(250, 'n')};
}

bool makeFile(const QString& path)
{
    // WriteOnly creates the file, or empties one that exists; it is closed when the function
    // returns.
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// The smallest panel: a list over a places model, with the shared part.
class TestPanel : public QListView, public PlacesWidgetBase
{
    Q_OBJECT
    Q_INTERFACES(Marlin::IManageIconSize Marlin::PlacesWidgetBase)
public:
    // QListView is the first base and so is complete when withModel() runs. TestPanel's own
    // members are not yet initialised then, which is why withModel() is static and works on its
    // arguments alone.
    TestPanel(const Entry& root, const EntryList& extras)
        : PlacesWidgetBase(withModel(this, root, extras))
    {
        // The panel is the parent only at first: setupViewSignalObject() moves the relay under the
        // signal helper, as construction() checks.
        m_relay = new ViewSignalsObject(this);
        setupViewSignalObject(m_relay);
    }

    // The cast holds because withModel() is where the model is set, and it sets a PlacesModel.
    PlacesModel* placesModel() const { return static_cast<PlacesModel*>(model()); }
    ViewSignalsObject* relay() const { return m_relay; }
    PlacesWidgetBaseSignalHelper* helper() const { return signalHelper(); }
    // Searches the helper's children at any depth and gives null when there is no provider, so
    // callers check the result.
    FileActionsProvider* fileActions() const { return helper()->findChild<FileActionsProvider*>(); }

    Entry rootEntry() const override { return placesModel()->actualRootEntry(); }
    QAbstractItemView* view() override { return this; }
    // A flat list has no branches to expand.
    void expandFavorites() override {}
    void setExtraEntries(const EntryList& entries) override
    {
        placesModel()->setExtraEntries(entries);
    }
    EntryList extraEntries() const override { return placesModel()->extraEntries(); }
    // The shared part is not a QObject and has no signals of its own. It reports a picked place
    // through this hook, and the tests spy on the signal.
    void entrySelectedEmitter(const Entry& entry) override { Q_EMIT entrySelected(entry); }
    EntryList selectedEntries() const override
    {
        return placesModel()->indexesToEntries(selectionModel()->selectedIndexes());
    }
    Entry entryByIndex(const QModelIndex& index) const override
    {
        return placesModel()->entryByIndex(index);
    }
    // The rows are few: looked up one by one.
    QModelIndex indexOfEntry(const Entry& entry) const override
    {
        for (int row = 0; row < placesModel()->rowCount(); ++row) {
            const QModelIndex index = placesModel()->index(row, 0);
            // A null entry matches no row, so the caller gets an invalid index for it just as for
            // an entry that is not shown.
            if (!entry.isNull() && placesModel()->entryByIndex(index) == entry)
                return index;
        }
        return QModelIndex();
    }
    // Both bases have an iconSize(). This override settles the name for the shared part's steps,
    // and the list's pixel size has to be asked for as QListView::iconSize().
    IconSize iconSize() const override { return PlacesWidgetBase::iconSize(); }
    void setIconSize(IconSize size) override
    {
        // Counted even when the size stays the same, since the tests at the ends of the range
        // check that it is still set.
        ++setIconSizeCalls;
        PlacesWidgetBase::setIconSize(size);
    }

    // Goes up with every call through the override, so a test sets it back to 0 right before the
    // step it watches.
    int setIconSizeCalls = 0;

Q_SIGNALS:
    // The type is written with its namespace because the meta-object system compares type names as
    // text.
    void entrySelected(Marlin::Entry entry);

protected:
    bool viewportEvent(QEvent* event) override
    {
        // Gestures go to the shared part instead of the list; all other viewport events take the
        // list's usual way.
        if (event->type() == QEvent::Gesture)
            return processGestureEvent(event);
        return QListView::viewportEvent(event);
    }

private:
    // The model comes before the shared part, which connects to the
    // view's selection.
    static QAbstractItemView* withModel(TestPanel* panel, const Entry& root,
                                        const EntryList& extras)
    {
        // The panel is the parent and deletes the model. The root may be a null entry, as in
        // menusNeedARoot().
        auto* model = new PlacesModel(panel);
        model->setExtraEntries(extras);
        model->rebuild(root);
        panel->setModel(model);
        return panel;
    }

    ViewSignalsObject* m_relay = nullptr;
};

// Spells out a saved state byte by byte. Each value is cut to one byte, so a number above 255 must
// be split: 300 is {0, 0, 1, 44}, as 1 * 256 + 44.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(char(value));
    return result;
}

} // namespace

// Each test builds its own panels, but the folder, the fake services and the VFS are shared by the
// whole run. Places listed by one test remain for the next, so tests compare call counts with the
// count before their own step.
class TestPlacesWidgetBase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void construction();
    void metaCast();
    void state_data();
    void state();
    void stepAtTheEnds();
    void zoomOnTheView();
    void following_data();
    void following();
    void singleClicks_data();
    void singleClicks();
    void selectionOpens();
    void withoutSearchPermission();
    void doubleClicks_data();
    void doubleClicks();
    void drops_data();
    void drops();
    void oddNames();
    void fileActionKeys();
    void menusNeedARoot();

private:
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    Entry entry(const QString& name) const { return VFS::ptr()->entry(path(name)); }
    // Looks a place up in the VFS tree by a path such as Samba/WG1/H1. The result is null until
    // that level has been listed, which listSambaHost() waits for.
    Entry place(const QString& placePath) const
    {
        return VFS::ptr()->placeBase()->placeEntry(placePath);
    }
    Entry storage(const QString& name) const;
    EntryList extras() const;
    // A shown panel over the root, listed.
    std::unique_ptr<TestPanel> panel();
    QModelIndex indexOf(TestPanel& p, const Entry& e) { return p.indexOfEntry(e); }
    // The entry of an odd folder, as the panel lists it.
    Entry oddEntry(TestPanel& p, const QByteArray& name);
    // A navigation at the root that p follows.
    std::unique_ptr<Navigation> follow(TestPanel& p);
    // Brings H1 of WG1 into the places tree.
    void listSambaHost();

    QTemporaryDir m_dir;
    // Set first in initTestCase(), as path() and entry() build on it. In the unprivileged child
    // process it is the folder made by the parent process.
    QString m_root;
    QString m_elsewhere;
    // This and m_fops stay null in the unprivileged child, so code that also runs there must check
    // before using them.
    std::unique_ptr<FakeVfsService> m_service;
    std::unique_ptr<FakeServiceControl> m_fops;
    MarlinTest::WindowAnswerer m_answerer;
    // Refers into m_answerer and so must be declared after it. The names of the windows met during
    // a test are read from here and from m_menus.
    QStringList& m_boxes = m_answerer.boxes;
    QStringList& m_menus = m_answerer.menus;
    // Handed to every navigation made here, and outlives them, as each test drops its navigations
    // before it ends.
    QWidget m_holder;
};

// Runs in two kinds of process: the normal one prepares the folder and the services, and the
// unprivileged child started by withoutSearchPermission() finds the folder ready and skips all of
// that.
void TestPlacesWidgetBase::initTestCase()
{
    if (MarlinTest::isUnprivilegedRun()) {
        m_root = qEnvironmentVariable("PLACES_TEST_ROOT");
    } else {
        QVERIFY(m_dir.isValid());
        m_root = QDir(m_dir.path()).canonicalPath();
        // QTemporaryDir opens its folder to the owner alone. The child runs as another user and
        // must be able to enter it.
        QVERIFY(QFile::setPermissions(m_root, QFileDevice::Permissions(0x7777)));
    }
    QVERIFY(!m_root.isEmpty());
    if (!MarlinTest::isUnprivilegedRun()) {
        // The settings and the answering services are in place before the first VFS::ptr(), so
        // that a VFS created there finds both.
        QVERIFY(MarlinTest::writeVfsSettings("[Network]\nEnabled=true\n"));
        m_fops = std::make_unique<FakeServiceControl>(QStringLiteral("kavolinux.marlin.fops"));
        m_service = std::make_unique<FakeVfsService>();
        MarlinTest::setPanelPlaces(*m_service, path(QStringLiteral("a")),
                                   path(QStringLiteral("b")));
        QVERIFY(m_service->start());
        // Inside this branch because the message is not expected in the child, where waiting for
        // it in vain would fail the function.
        QTest::ignoreMessage(QtCriticalMsg, "service kavolinux.marlin.vfs is not installed");
    }
    QVERIFY(VFS::ptr());

    if (!MarlinTest::isUnprivilegedRun()) {
        QDir root(m_root);
        // Making a/inner makes a as well. The inner folder lies below a row of the panel without
        // being a row, which the tests of following need.
        for (const char* folder : {"a/inner", "b", "locked"})
            QVERIFY(root.mkpath(QLatin1String(folder)));
        QVERIFY(makeFile(path(QStringLiteral("f"))));
        const QByteArray rootBytes = QFile::encodeName(m_root);
        // Made with mkdir() from raw bytes, so that the names reach the disk exactly as written
        // and not through a QString.
        for (const QByteArray& name : ::oddNames())
            QCOMPARE(::mkdir(QByteArray(rootBytes + '/' + name).constData(), 0777), 0);
        // Readable, not searchable, for everyone.
        QVERIFY(QFile::setPermissions(path(QStringLiteral("locked")),
                                      QFileDevice::ReadOwner | QFileDevice::ReadGroup
                                          | QFileDevice::ReadOther));
        // The mode of a new folder depends on the umask, so the rights are set again here: the
        // unprivileged user must be able to enter a.
        for (const char* name : {"a", "b"})
            QVERIFY(QFile::setPermissions(path(QLatin1String(name)),
                                          QFileDevice::Permissions(0x7777)));
        QVERIFY(m_dir.isValid());
        m_elsewhere = QDir(QDir::tempPath()).canonicalPath();
    }

    m_answerer.start();
}

void TestPlacesWidgetBase::cleanupTestCase()
{
    // Gives the owner full access again before m_dir removes the tree. The child leaves this to
    // the process that made the folder.
    if (!MarlinTest::isUnprivilegedRun())
        QFile::setPermissions(path(QStringLiteral("locked")), QFileDevice::Permissions(0x7700));
    m_service.reset();
}

void TestPlacesWidgetBase::init()
{
    // Runs before every data row, so each row sees only the windows and file operations it caused
    // itself.
    m_answerer.clear();
    if (m_fops)
        QVERIFY(m_fops->clearCalls());
}

void TestPlacesWidgetBase::cleanup()
{
    // A properties dialog is a window of its own and outlives the panel. One left by a failed row
    // would be taken for the next row's dialog in doubleClicks(). The loop walks a copy of the
    // list, so deleting in it is allowed.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<PropsDialog*>(widget))
            delete widget;
    }
}

// Finds a device by the last section of its path, Stick or Card here, and returns a null entry if
// the service reported no such device.
Entry TestPlacesWidgetBase::storage(const QString& name) const
{
    const EntryList devices =
        VFS::ptr()->childs(VFS::ptr()->storageDevicesEntry(), VFS::EntryChildFilters());
    for (const Entry& device : devices) {
        if (device.lastPathSection() == name)
            return device;
    }
    return Entry();
}

EntryList TestPlacesWidgetBase::extras() const
{
    EntryList list;
    list << entry(QStringLiteral("f")) << VFS::ptr()->homeEntry();
    // The remaining entries come from the fake services, which the child does not have.
    if (MarlinTest::isUnprivilegedRun())
        return list;
    list << storage(QStringLiteral("Stick")) << storage(QStringLiteral("Card"))
         << VFS::ptr()->sambaNetworkEntry()
         << VFS::ptr()->entry(VFS::ptr()->networkEntry().path() + QStringLiteral("/fav"));
    return list;
}

// Returns null when the window is not exposed or the listing does not arrive in time; the tests
// check the pointer before they use it.
std::unique_ptr<TestPanel> TestPlacesWidgetBase::panel()
{
    auto p = std::make_unique<TestPanel>(VFS::ptr()->entry(m_root), extras());
    // Low enough that the rows do not all fit: zoomOnTheView() needs a scroll bar with some way to
    // go.
    p->resize(300, 120);
    p->show();
    if (!QTest::qWaitForWindowExposed(p.get()))
        return nullptr;
    TestPanel* raw = p.get();

    // The listing arrives later, and the row of a stands for all of it: the tests look up the
    // other folders without a further wait.
    const Entry a = entry(QStringLiteral("a"));
    if (!QTest::qWaitFor([raw, a] { return raw->indexOfEntry(a).isValid(); }))
        return nullptr;
    return p;
}

// Compares encoded bytes and not strings, so that a name damaged on its way into the model is not
// found and the null result fails the test.
Entry TestPlacesWidgetBase::oddEntry(TestPanel& p, const QByteArray& name)
{
    const QByteArray wanted = QFile::encodeName(m_root) + '/' + name;
    for (int row = 0; row < p.placesModel()->rowCount(); ++row) {
        const Entry e = p.placesModel()->entryByIndex(p.placesModel()->index(row, 0));
        if (QFile::encodeName(e.localPath()) == wanted)
            return e;
    }
    return Entry();
}

// The navigation stands at the root before the panel gets it, so its first move is not seen by the
// panel. The caller owns it, and as a local declared after the panel it is destroyed first, which
// the panel has to survive.
std::unique_ptr<Navigation> TestPlacesWidgetBase::follow(TestPanel& p)
{
    auto navigation = std::make_unique<Navigation>(&m_holder);
    if (!navigation->setCurrent(VFS::ptr()->entry(m_root)))
        return nullptr;
    p.setNavigation(navigation.get());
    return navigation;
}

void TestPlacesWidgetBase::listSambaHost()
{
    // The places tree keeps the host once it is listed, so later calls have nothing to do.
    if (!place(QStringLiteral("Samba/WG1/H1")).isNull())
        return;
    // Asking for children starts a listing whose result comes later. The levels go one by one,
    // because the group WG1 must be in the tree before its hosts can be asked for.
    VFS::ptr()->childs(VFS::ptr()->sambaNetworkEntry(), VFS::EntryChildFilters());
    QTRY_VERIFY(!place(QStringLiteral("Samba/WG1")).isNull());
    VFS::ptr()->childs(place(QStringLiteral("Samba/WG1")), VFS::EntryChildFilters());
    QTRY_VERIFY(!place(QStringLiteral("Samba/WG1/H1")).isNull());
}

void TestPlacesWidgetBase::construction()
{
    auto p = panel();
    QVERIFY(p);
    QCOMPARE(p->dragDropMode(), QAbstractItemView::DropOnly);
    QCOMPARE(p->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    QCOMPARE(p->selectionBehavior(), QAbstractItemView::SelectItems);
    QCOMPARE(p->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(p->QListView::iconSize(), QSize(16, 16));
    QCOMPARE(p->iconSize(), IconSize(IconSize::Size16));
    QCOMPARE(p->baseSize().width(), 170);
    QVERIFY(!p->navigation());
    // The companion and what hangs on it go with the view.
    QPointer<PlacesWidgetBaseSignalHelper> helper(p->helper());
    QVERIFY(helper);
    QCOMPARE(helper->parent(), p.get());
    QCOMPARE(QString::fromLatin1(helper->metaObject()->className()),
             QStringLiteral("Marlin::PlacesWidgetBaseSignalHelper"));
    QCOMPARE(p->relay()->parent(), helper.data());
    QVERIFY(p->fileActions());
    // Deleting the view must take the helper along: the QPointer turns null when the helper is
    // destroyed.
    p.reset();
    QVERIFY(!helper);
}

void TestPlacesWidgetBase::metaCast()
{
    TestPanel p(VFS::ptr()->entry(m_root), EntryList());
    QObject* object = &p;
    // PlacesWidgetBase is the second base, so its address differs from the object's. The expected
    // pointer is therefore made with static_cast, which applies the same shift.
    QCOMPARE(qobject_cast<PlacesWidgetBase*>(object), static_cast<PlacesWidgetBase*>(&p));
    QCOMPARE(qobject_cast<IManageIconSize*>(object), static_cast<IManageIconSize*>(&p));
    // moc compares base names as they are written in the class declaration, so the plain name
    // without the namespace must work too. The cast to the base comes before the one to void*, or
    // the shift would be lost.
    QCOMPARE(p.qt_metacast("PlacesWidgetBase"),
             static_cast<void*>(static_cast<PlacesWidgetBase*>(&p)));
}

void TestPlacesWidgetBase::state_data()
{
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<int>("size");
    // A state is the icon size in pixels as four bytes, highest first: {0, 0, 0, 48} is 48.
    QTest::newRow("default") << PlacesWidgetBase::defaultState(false) << 16;
    QTest::newRow("default big") << PlacesWidgetBase::defaultState(true) << 48;
    QTest::newRow("48") << bytes({0, 0, 0, 48}) << 48;
    // A number between two steps goes to the lower one, 40 to 32, and one above the largest step
    // ends at it, 300 at 128.
    QTest::newRow("40") << bytes({0, 0, 0, 40}) << 32;
    QTest::newRow("300") << bytes({0, 0, 1, 44}) << 128;
    // Fewer than four bytes hold no size and give the default of 16, even when one of them is 64.
    QTest::newRow("empty") << QByteArray() << 16;
    QTest::newRow("one byte") << bytes({64}) << 16;
    QTest::newRow("three bytes") << bytes({0, 0, 64}) << 16;
    // Bytes after the first four are ignored, so the 22 at the end has no effect.
    QTest::newRow("longer") << bytes({0, 0, 0, 64, 0, 0, 0, 22}) << 64;
}

void TestPlacesWidgetBase::state()
{
    QFETCH(QByteArray, state);
    QFETCH(int, size);
    // Pins the stored form of both defaults, 0x10 being 16 and 0x30 being 48; saved states depend
    // on it.
    QCOMPARE(PlacesWidgetBase::defaultState(false), bytes({0, 0, 0, 0x10}));
    QCOMPARE(PlacesWidgetBase::defaultState(true), bytes({0, 0, 0, 0x30}));

    TestPanel p(VFS::ptr()->entry(m_root), EntryList());
    // Start away from the result, so that restoring must change it.
    p.setIconSize(IconSize::Size22);
    p.setIconSizeCalls = 0;
    p.restoreState(state);
    // One call for every row, the unusable states included: restoring always sets a size.
    QCOMPARE(p.setIconSizeCalls, 1);
    QCOMPARE(p.iconSize(), IconSize(size));
    QCOMPARE(p.QListView::iconSize(), QSize(size, size));
    // What is saved is the step in use, not the number read: 40 comes back as 32. The largest
    // step, 128, still fits in the last byte.
    QCOMPARE(p.saveState(), bytes({0, 0, 0, size}));
}

// Zooming on to 64 is saved; at the ends the size stays and is still set.
void TestPlacesWidgetBase::stepAtTheEnds()
{
    TestPanel p(VFS::ptr()->entry(m_root), EntryList());
    PlacesWidgetBaseSignalHelper* helper = p.helper();
    // Four steps from the starting size: 16, 22, 32, 48, 64.
    for (int i = 0; i < 4; ++i)
        helper->increaseIconSizeAction();
    QCOMPARE(p.iconSize(), IconSize(IconSize::Size64));
    QCOMPARE(p.saveState(), bytes({0, 0, 0, 0x40}));

    // This call is counted as well, so the counter is cleared after it and before the step at the
    // end of the range.
    p.setIconSize(IconSize::Size128);
    p.setIconSizeCalls = 0;
    helper->increaseIconSizeAction();
    QCOMPARE(p.iconSize(), IconSize(IconSize::Size128));
    QCOMPARE(p.setIconSizeCalls, 1);

    p.setIconSize(IconSize::Size16);
    p.setIconSizeCalls = 0;
    helper->decreaseIconSizeAction();
    QCOMPARE(p.iconSize(), IconSize(IconSize::Size16));
    QCOMPARE(p.setIconSizeCalls, 1);
}

void TestPlacesWidgetBase::zoomOnTheView()
{
    auto p = panel();
    QVERIFY(p);
    // The zoom keys are sent to the panel as real key events, which needs it active and focused
    // first.
    p->activateWindow();
    p->setFocus();
    QTRY_VERIFY(p->hasFocus());
    QTest::keyClick(p.get(), Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(p->iconSize(), IconSize(IconSize::Size22));
    QTest::keyClick(p.get(), Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(p->iconSize(), IconSize(IconSize::Size16));

    QWidget* viewport = p->viewport();
    const QPoint at(viewport->width() / 2, viewport->height() / 2);
    const auto wheel = [&](Qt::KeyboardModifiers modifiers) {
        // An angle of -120 is one notch of a usual mouse wheel towards the user; there is no pixel
        // distance, as with a plain wheel.
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    };
    // Down with Ctrl makes the icons smaller: at 16 they stay.
    p->setIconSize(IconSize::Size48);
    // Starting at 48 leaves room for a visible step down to 32. The scroll bar must stay at 0, as
    // one notch may zoom or scroll but not both.
    wheel(Qt::ControlModifier);
    QCOMPARE(p->iconSize(), IconSize(IconSize::Size32));
    QCOMPARE(p->verticalScrollBar()->value(), 0);
    // A plain wheel scrolls and leaves the size.
    QVERIFY(p->verticalScrollBar()->maximum() > 0);
    wheel(Qt::NoModifier);
    QVERIFY(p->verticalScrollBar()->value() > 0);
    QCOMPARE(p->iconSize(), IconSize(IconSize::Size32));
}

void TestPlacesWidgetBase::following_data()
{
    QTest::addColumn<QString>("step");
    // Each name selects a branch in following(). The last one, "destroyed navigation", has no test
    // of its own and is what remains after the others, so a new step needs a branch that returns
    // before it.
    for (const char* step : {"shown folder", "shown place", "not shown", "focus, not shown at the start",
                             "focus, not shown any more", "second navigation", "no navigation",
                             "destroyed navigation"})
        QTest::newRow(step) << QString::fromLatin1(step);
}

void TestPlacesWidgetBase::following()
{
    QFETCH(QString, step);
    auto p = panel();
    QVERIFY(p);
    auto first = follow(*p);
    QVERIFY(first);
    QCOMPARE(p->navigation(), first.get());
    QSignalSpy selected(p.get(), &TestPanel::entrySelected);
    const Entry a = entry(QStringLiteral("a"));
    const Entry b = entry(QStringLiteral("b"));
    // The length of the back list before the step: each move adds one, so a panel that opened the
    // place a second time while following would show up as one too many.
    const int history = first->backList().size();

    if (step == QLatin1String("shown folder") || step == QLatin1String("shown place")) {
        const Entry target = step == QLatin1String("shown folder") ? a : VFS::ptr()->homeEntry();
        QVERIFY(first->setCurrent(target));
        QCOMPARE(p->currentIndex(), indexOf(*p, target));
        QVERIFY(p->selectionModel()->isSelected(indexOf(*p, target)));
        // Following opened nothing: no second move, no selection reported.
        QCOMPARE(first->backList().size(), history + 1);
        QCOMPARE(first->current(), target);
        QCOMPARE(selected.count(), 0);
        return;
    }
    if (step == QLatin1String("not shown")) {
        // The panel first gets a current row, so that moving on to a/inner proves that both the
        // current index and the selection are cleared again.
        QVERIFY(first->setCurrent(a));
        QVERIFY(p->currentIndex().isValid());
        QVERIFY(first->setCurrent(entry(QStringLiteral("a/inner"))));
        QVERIFY(!indexOf(*p, entry(QStringLiteral("a/inner"))).isValid());
        QVERIFY(!p->currentIndex().isValid());
        QVERIFY(!p->selectionModel()->hasSelection());
        return;
    }
    if (step.startsWith(QLatin1String("focus"))) {
        // The view's own focus handling makes no place current either.
        QVERIFY(!indexOf(*p, first->current()).isValid());
        if (step.endsWith(QLatin1String("any more"))) {
            QVERIFY(first->setCurrent(a));
            QVERIFY(first->setCurrent(entry(QStringLiteral("a/inner"))));
        }
        QVERIFY(!p->currentIndex().isValid());
        // Tab is the reason because Qt skips the mouse: otherwise a view without a current index
        // makes its first row current on gaining the focus. The event is sent directly and so is
        // handled before the next line.
        QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(p.get(), &focus);
        QVERIFY(!p->currentIndex().isValid());
        QVERIFY(!p->selectionModel()->hasSelection());
        QCOMPARE(selected.count(), 0);
        return;
    }
    if (step == QLatin1String("second navigation")) {
        Navigation second(&m_holder);
        QVERIFY(second.setCurrent(VFS::ptr()->entry(m_root)));
        p->setNavigation(&second);
        // The replaced navigation still moves, but the panel must no longer follow it.
        QVERIFY(first->setCurrent(a));
        QVERIFY(!p->currentIndex().isValid());
        QVERIFY(second.setCurrent(b));
        QCOMPARE(p->currentIndex(), indexOf(*p, b));
        Q_EMIT p->clicked(indexOf(*p, a));
        QCOMPARE(second.current(), a);
        QCOMPARE(first->current(), a);
        // first already stands at a, so its current entry alone could not show a second move
        // caused by the click. The back list can: it holds just the one move made above.
        QCOMPARE(first->backList().size(), history + 1);
        QCOMPARE(selected.count(), 1);
        // second is a local that ends with this block, so the panel lets go of it first.
        p->setNavigation(nullptr);
        return;
    }
    if (step == QLatin1String("no navigation")) {
        p->setNavigation(nullptr);
        QVERIFY(!p->navigation());
        QVERIFY(first->setCurrent(a));
        QVERIFY(!p->currentIndex().isValid());
        Q_EMIT p->clicked(indexOf(*p, b));
        QCOMPARE(first->current(), a);
        // The window still learns of the pick.
        QCOMPARE(selected.count(), 1);
        return;
    }
    // A tab's panel closed: its navigation goes, the places panel stays.
    auto* doomed = new Navigation(&m_holder);
    QVERIFY(doomed->setCurrent(VFS::ptr()->entry(m_root)));
    p->setNavigation(doomed);
    delete doomed;
    QVERIFY(!p->navigation());
    Q_EMIT p->clicked(indexOf(*p, a));
    Q_EMIT p->doubleClicked(indexOf(*p, VFS::ptr()->sambaNetworkEntry()));
    p->setCurrentEntry(b, nullptr);
    QCOMPARE(p->currentIndex(), indexOf(*p, b));
    // Neither click may fall back on the navigation that was followed before.
    QCOMPARE(first->current(), VFS::ptr()->entry(m_root));
    // The Samba job ends with the panel's companion.
    p.reset();
}

void TestPlacesWidgetBase::singleClicks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("moves");
    QTest::newRow("place") << "home" << true;
    QTest::newRow("executable folder") << "a" << true;
    QTest::newRow("file") << "f" << false;
    QTest::newRow("invalid index") << "" << false;
}

void TestPlacesWidgetBase::singleClicks()
{
    QFETCH(QString, name);
    QFETCH(bool, moves);
    auto p = panel();
    QVERIFY(p);
    const Entry root = VFS::ptr()->entry(m_root);
    auto navigation = follow(*p);
    QVERIFY(navigation);
    QSignalSpy selected(p.get(), &TestPanel::entrySelected);

    // "home" stands for the home place and an empty name for no row at all; other names are files
    // or folders under the root.
    const Entry target = name == QLatin1String("home") ? VFS::ptr()->homeEntry()
        : name.isEmpty()                               ? Entry()
                                                       : entry(name);
    const QModelIndex index = target.isNull() ? QModelIndex() : indexOf(*p, target);
    // Makes sure that the file really has a row, so that a click without effect is not just a
    // click on nothing.
    QCOMPARE(index.isValid(), !target.isNull());
    // The signal is emitted directly, without a mouse press that would also change the selection,
    // which opens a place by itself.
    Q_EMIT p->clicked(index);
    QCOMPARE(navigation->current(), moves ? target : root);
    QCOMPARE(selected.count(), moves ? 1 : 0);
    if (moves)
        QCOMPARE(selected.at(0).at(0).value<Entry>(), target);
}

// Picking a row with the keyboard changes the selection only: that opens it.
void TestPlacesWidgetBase::selectionOpens()
{
    auto p = panel();
    QVERIFY(p);
    auto navigation = follow(*p);
    QVERIFY(navigation);
    QSignalSpy selected(p.get(), &TestPanel::entrySelected);
    const Entry b = entry(QStringLiteral("b"));
    p->selectionModel()->select(indexOf(*p, b), QItemSelectionModel::ClearAndSelect);
    QCOMPARE(navigation->current(), b);
    QCOMPARE(selected.count(), 1);
}

// As a user who may not search the folder, its click does nothing.
void TestPlacesWidgetBase::withoutSearchPermission()
{
    // Root passes the permission check on folders whatever their mode, so the test runs itself
    // again as an ordinary user. The child is told the folder through the environment, and its
    // exit code of 0 means that it passed.
    if (MarlinTest::mustDropPrivileges()) {
        QCOMPARE(MarlinTest::runUnprivilegedAtHome(
                     QStringLiteral("withoutSearchPermission"),
                     {"QT_QPA_PLATFORM=offscreen", "PLACES_TEST_ROOT=" + m_root}),
                 0);
        return;
    }
    // Checks the condition the test rests on: this user really may not search the folder.
    QVERIFY(!QFileInfo(path(QStringLiteral("locked"))).isExecutable());
    auto p = panel();
    QVERIFY(p);
    const Entry root = VFS::ptr()->entry(m_root);
    auto navigation = follow(*p);
    QVERIFY(navigation);
    QSignalSpy selected(p.get(), &TestPanel::entrySelected);
    const QModelIndex locked = indexOf(*p, entry(QStringLiteral("locked")));
    QVERIFY(locked.isValid());
    Q_EMIT p->clicked(locked);
    QCOMPARE(navigation->current(), root);
    QCOMPARE(selected.count(), 0);
    // The same user enters a folder it may search.
    Q_EMIT p->clicked(indexOf(*p, entry(QStringLiteral("a"))));
    QCOMPARE(navigation->current(), entry(QStringLiteral("a")));
}

void TestPlacesWidgetBase::doubleClicks_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"mounted device", "unmounted device", "samba ok", "samba fails",
                             "favourite network place"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestPlacesWidgetBase::doubleClicks()
{
    QFETCH(QString, kind);
    // Done before the panel is built, as the host must be in the places tree before it can be
    // added as an extra entry.
    if (kind == QLatin1String("samba fails"))
        listSambaHost();
    auto p = panel();
    QVERIFY(p);
    const Entry root = VFS::ptr()->entry(m_root);
    auto navigation = follow(*p);
    QVERIFY(navigation);

    if (kind.endsWith(QLatin1String("device"))) {
        // Tested at the start of the name, since "unmounted device" contains the word as well.
        const bool mounted = kind.startsWith(QLatin1String("mounted"));
        const Entry device = storage(mounted ? QStringLiteral("Stick") : QStringLiteral("Card"));
        QVERIFY(device.isStoragePlace());
        QVERIFY(indexOf(*p, device).isValid());
        Q_EMIT p->doubleClicked(indexOf(*p, device));
        PropsDialog* dialog = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<PropsDialog*>(widget))
                dialog = found;
        }
        // A double click alone moves the navigation for neither device. A mounted one has no
        // dialog either, an unmounted one shows its properties.
        QCOMPARE(navigation->current(), root);
        if (mounted) {
            QVERIFY(!dialog);
            return;
        }
        QVERIFY(dialog);
        // Closing must also delete the dialog. That may happen later from the event loop, hence
        // the wait for the guard to turn null.
        QPointer<PropsDialog> guard(dialog);
        QCOMPARE(dialog->entries(), EntryList(device));
        QCOMPARE(dialog->windowModality(), Qt::NonModal);
        QVERIFY(dialog->isVisible());
        dialog->close();
        QTRY_VERIFY(!guard);
        return;
    }
    if (kind == QLatin1String("samba ok")) {
        const Entry network = VFS::ptr()->sambaNetworkEntry();
        // Other tests may have asked for rescans before, so one more than this number is expected,
        // not one in all.
        const int rescans = m_service->callCount(browser, QStringLiteral("rescan"));
        Q_EMIT p->doubleClicked(indexOf(*p, network));
        QTRY_COMPARE(m_service->callCount(browser, QStringLiteral("rescan")), rescans + 1);
        QCOMPARE(navigation->current(), root);
        // The fake service does not end the scan by itself. Until this signal the navigation must
        // stay at the root, and with it the job opens the network.
        QVERIFY(m_service->emitSignal(browser, QStringLiteral("rescanFinished"), {false}));
        QTRY_COMPARE(navigation->current(), network);
        QTRY_VERIFY(p->findChildren<UpdateSmbEntryJob*>().isEmpty());
        QVERIFY(m_boxes.isEmpty());
        return;
    }
    if (kind == QLatin1String("samba fails")) {
        // Without smbclient the login dialog is the only way, and it is
        // refused.
        const Entry host = place(QStringLiteral("Samba/WG1/H1"));
        const QByteArray pathVariable = qgetenv("PATH");
        QTemporaryDir empty;
        // PATH names an empty folder while the double click is handled, so no program is found by
        // name. It is restored right after the signal returns, before the wait for the message
        // box.
        qputenv("PATH", empty.path().toLocal8Bit());
        p->setExtraEntries(p->extraEntries() << host);
        QTRY_VERIFY(indexOf(*p, host).isValid());
        Q_EMIT p->doubleClicked(indexOf(*p, host));
        qputenv("PATH", pathVariable);
        QTRY_COMPARE_WITH_TIMEOUT(m_boxes.size(), 1, 10000);
        QCOMPARE(m_boxes.at(0), QStringLiteral("Error:Login cancelled"));
        QTRY_VERIFY(p->findChildren<UpdateSmbEntryJob*>().isEmpty());
        // Compared again once the job is gone, so that a second box shown at its end would be
        // noticed.
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(navigation->current(), root);
        return;
    }
    const Entry fav = VFS::ptr()->entry(VFS::ptr()->networkEntry().path() + QStringLiteral("/fav"));
    QVERIFY(fav.isFavoriteNetworkPlace());
    Q_EMIT p->doubleClicked(indexOf(*p, fav));
    // A favourite network place opens without a message box; the wait allows for the move to come
    // after the signal has returned.
    QTRY_COMPARE(navigation->current(), fav);
    QVERIFY(m_boxes.isEmpty());
}

void TestPlacesWidgetBase::drops_data()
{
    QTest::addColumn<QString>("request");
    // The menu shown, or the operation a single action starts at once.
    QTest::addColumn<QStringList>("menus");
    // Empty means that no file operation may start, "." stands for the panel's root, and other
    // values name a folder under it.
    QTest::addColumn<QString>("copiedTo");
    QTest::newRow("menu for the root") << "drop root" << QStringList{"Marlin::DropMenu"} << "";
    QTest::newRow("copy to the root") << "copy root" << QStringList() << ".";
    QTest::newRow("copy to a folder") << "copy b" << QStringList() << "b";
    QTest::newRow("no entries") << "drop empty" << QStringList() << "";
    QTest::newRow("empty menu") << "drop onto file" << QStringList() << "";
    QTest::newRow("archiver without destination") << "ark null" << QStringList() << "";
    QTest::newRow("archiver") << "ark b" << QStringList{"Marlin::ArkExtractMenu"} << "";
    QTest::newRow("link without destination") << "link null" << QStringList() << "";
    QTest::newRow("link") << "link b" << QStringList{"Marlin::CreateTitledShortcutMenu"} << "";
}

void TestPlacesWidgetBase::drops()
{
    QFETCH(QString, request);
    QFETCH(QStringList, menus);
    QFETCH(QString, copiedTo);
    auto p = panel();
    QVERIFY(p);
    ViewSignalsObject* relay = p->relay();
    const EntryList dropped(entry(QStringLiteral("f")));
    const Entry b = entry(QStringLiteral("b"));
    const QPoint at(5, 5);
    // With two actions allowed the user has to choose, so a menu appears; with copying alone the
    // operation starts at once.
    const Qt::DropActions both = Qt::CopyAction | Qt::MoveAction;

    // A null destination means the panel's own root for dropped entries, while the archiver and
    // link requests do nothing without one. A drop on the file f leaves the menu without actions,
    // and an empty menu is not shown.
    if (request == QLatin1String("drop root"))
        Q_EMIT relay->dropContextMenuRequested(at, both, dropped, Entry());
    else if (request == QLatin1String("copy root"))
        Q_EMIT relay->dropContextMenuRequested(at, Qt::CopyAction, dropped, Entry());
    else if (request == QLatin1String("copy b"))
        Q_EMIT relay->dropContextMenuRequested(at, Qt::CopyAction, dropped, b);
    else if (request == QLatin1String("drop empty"))
        Q_EMIT relay->dropContextMenuRequested(at, both, EntryList(), Entry());
    else if (request == QLatin1String("drop onto file"))
        Q_EMIT relay->dropContextMenuRequested(at, both, EntryList(b), entry(QStringLiteral("f")));
    else if (request == QLatin1String("ark null"))
        Q_EMIT relay->arkExtractContextMenuRequested(at, QStringLiteral("org.example.ark"),
                                                     QStringLiteral("/ark"), Entry());
    else if (request == QLatin1String("ark b"))
        Q_EMIT relay->arkExtractContextMenuRequested(at, QStringLiteral("org.example.ark"),
                                                     QStringLiteral("/ark"), b);
    else if (request == QLatin1String("link null"))
        Q_EMIT relay->dropTitledShortcutMenuRequested(at, QStringLiteral("https://example.org/"),
                                                      QStringLiteral("Example"), Entry());
    else if (request == QLatin1String("link b"))
        Q_EMIT relay->dropTitledShortcutMenuRequested(at, QStringLiteral("https://example.org/"),
                                                      QStringLiteral("Example"), b);
    // Compared without a wait: a menu has been shown and answered by the time the signal returns.
    QCOMPARE(m_menus, menus);
    if (copiedTo.isEmpty()) {
        // A file operation reaches the fake service through D-Bus, a little after the signal. The
        // pause gives an unwanted one time to arrive before none is counted.
        QTest::qWait(100);
        QCOMPARE(fileOperationCalls(*m_fops).size(), 0);
        return;
    }
    const Entry destination = copiedTo == QLatin1String(".") ? p->rootEntry() : entry(copiedTo);
    QTRY_COMPARE(fileOperationCalls(*m_fops).size(), 1);
    const MarlinTest::RecordedCall call = fileOperationCalls(*m_fops).constFirst();
    QCOMPARE(call.member, QStringLiteral("copy"));
    // The first argument is left out of the comparison; the source entries and the destination
    // follow it.
    QCOMPARE(call.argumentTexts().mid(1),
             (QStringList{entryText(dropped), entryText(destination)}));
}

// Favourites with names that are not UTF-8 or hold blanks, a newline, "%"
// or a leading "-", or are near NAME_MAX reach the navigation and the drop
// unchanged.
void TestPlacesWidgetBase::oddNames()
{
    auto p = panel();
    QVERIFY(p);
    auto navigation = follow(*p);
    QVERIFY(navigation);
    const EntryList dropped(entry(QStringLiteral("f")));
    // The leading :: names the free function; without it the test slot of the same name would be
    // found.
    for (const QByteArray& name : ::oddNames()) {
        const Entry odd = oddEntry(*p, name);
        QVERIFY2(!odd.isNull(), name.constData());
        QCOMPARE(QFile::encodeName(odd.localPath()), QFile::encodeName(m_root) + '/' + name);
        Q_EMIT p->clicked(indexOf(*p, odd));
        QCOMPARE(navigation->current(), odd);
        QCOMPARE(QFile::encodeName(navigation->current().localPath()),
                 QFile::encodeName(m_root) + '/' + name);

        // Cleared in every round, as each name must cause exactly one copy and the first recorded
        // call is the one examined.
        QVERIFY(m_fops->clearCalls());
        Q_EMIT p->relay()->dropContextMenuRequested(QPoint(5, 5), Qt::CopyAction, dropped, odd);
        QTRY_COMPARE(fileOperationCalls(*m_fops).size(), 1);
        const MarlinTest::RecordedCall call = fileOperationCalls(*m_fops).constFirst();
        QCOMPARE(call.argumentTexts().mid(1), (QStringList{entryText(dropped), entryText(odd)}));
    }
}

void TestPlacesWidgetBase::fileActionKeys()
{
    auto p = panel();
    QVERIFY(p);
    FileActionsProvider* provider = p->fileActions();
    QVERIFY(provider);
    // The provider's inner state shows what the panel handed over when asked for an update.
    FileActionsProviderPrivate* state = FileActionsProviderPrivate::get(provider);
    const Entry b = entry(QStringLiteral("b"));
    p->selectionModel()->select(indexOf(*p, b), QItemSelectionModel::ClearAndSelect);
    // The provider sends this signal to ask for the present selection. The panel answers before
    // the emit returns, so the state is read without waiting.
    Q_EMIT provider->needShortcutActionUpdate(FileActionsProvider::SelectedEntries);
    QCOMPARE(state->entries, EntryList(b));
    QCOMPARE(state->current, p->rootEntry());
    QCOMPARE(state->interpretation, 1);
    p->selectionModel()->clearSelection();
    // Asked again with nothing selected: the entries must be emptied instead of keeping b from
    // before, while the current entry is the root in both cases.
    Q_EMIT provider->needShortcutActionUpdate(FileActionsProvider::SelectedEntries);
    QVERIFY(state->entries.isEmpty());
    QCOMPARE(state->current, p->rootEntry());
    QCOMPARE(state->interpretation, 0);
}

// A panel without a root entry opens no menu; with one, the right click on
// empty space and a header's report open one each.
void TestPlacesWidgetBase::menusNeedARoot()
{
    if (MarlinTest::isUnprivilegedRun())
        QSKIP("needs the fake services");
    // Braces, because with round brackets this line would declare a function and not a panel.
    TestPanel rootless{Entry(), EntryList()};
    rootless.resize(300, 120);
    rootless.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rootless));
    QVERIFY(rootless.rootEntry().isNull());
    // A list holding one invalid index is what a right click on empty space reports.
    Q_EMIT rootless.relay()->customPopupContextMenuRequested(QPoint(5, 5), {QModelIndex()});
    rootless.customPopupContextMenuForGroup(QPoint(5, 5), Entry());
    QVERIFY(m_menus.isEmpty());

    auto p = panel();
    QVERIFY(p);
    // A header without an entry opens no menu even when the panel has a root.
    p->customPopupContextMenuForGroup(QPoint(5, 5), Entry());
    QVERIFY(m_menus.isEmpty());
    Q_EMIT p->relay()->customPopupContextMenuRequested(QPoint(5, 5), {QModelIndex()});
    p->customPopupContextMenuForGroup(QPoint(5, 5), entry(QStringLiteral("a")));
    // One menu for the empty space and one for the header of a, and none left over from the calls
    // before.
    QCOMPARE(m_menus, (QStringList{"Marlin::PopupMenu", "Marlin::PopupMenu"}));
}

QTEST_MAIN(TestPlacesWidgetBase)

#include "tst_placeswidgetbase.moc"
