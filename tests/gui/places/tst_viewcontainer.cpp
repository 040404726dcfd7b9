// The view container over real folders: its state bytes (also cut short or
// damaged), the order of its signals as panels and the preview come and go,
// what it passes on from the inactive panel, Alt+O, swapping, and the
// shared splitter setting. With the fake VFS service and a test preview
// plug-in.

#include "places/entrycombobox.h"
#include "fakevfsservice.h"
#include "places/filterablefolderwidget.h"
#include "places/locationbar.h"
#include "actions/previewpanel.h"
#include "actions/previewpanel_p.h"
#include "runtime/settings.h"
#include "testicontheme.h"
#include "vfs.h"
#include "places/viewcontainer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

// The directory comes from the build as a macro; usePreviewer() appends "/found" to reach the test
// plug-in.
const QString plugins = QStringLiteral(TEST_PREVIEW_PLUGIN_DIR);

// Builds the expected state by hand: QDataStream writes a bool as one byte and a QByteArray as a
// big-endian 32-bit length followed by its data, a null array being the length ff ff ff ff alone.
// So true, false, "ab" and a null array give 01 00, 00 00 00 02 61 62, ff ff ff ff.
QByteArray stateBytes(bool leftActive, bool preview, const QByteArray& left, const QByteArray& right)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << leftActive << preview << left << right;
    return bytes;
}

// Every signal of a container, in the order they came: the name, and the
// value of a bool argument.
class Recorder : public QObject
{
public:
    // Connects with the recorder as context object, so the connections end with whichever of
    // recorder and container goes first.
    explicit Recorder(ViewContainer* c)
    {
        // Both helpers return a lambda that keeps only the pointer n, which is fine for the string
        // literals passed below. The lambda from name() takes no arguments and so fits a signal of
        // any signature.
        auto name = [this](const char* n) { return [this, n] { log << QLatin1String(n); }; };
        auto flag = [this](const char* n) {
            return [this, n](bool on) { log << QLatin1String(n) + (on ? QLatin1String("(1)") : QLatin1String("(0)")); };
        };
        connect(c, &ViewContainer::openActionRequested, this, name("open"));
        connect(c, &ViewContainer::iconSizeChanged, this, name("iconSize"));
        connect(c, &ViewContainer::twoPanelModeEnabled, this, flag("twoPanel"));
        connect(c, &ViewContainer::leftPanelActivated, this, flag("leftActive"));
        connect(c, &ViewContainer::previewPanelVisibleChanged, this, flag("preview"));
        connect(c, &ViewContainer::itemSelectionChanged, this, name("selection"));
        connect(c, &ViewContainer::filteringToggled, this, flag("filtering"));
        connect(c, &ViewContainer::viewModeChanged, this, name("viewMode"));
        connect(c, &ViewContainer::currentChanged, this, name("current"));
        connect(c, &ViewContainer::currentFolderWidgetChanged, this, name("panel"));
        connect(c, &ViewContainer::itemCountChanged, this, name("items"));
        connect(c, &ViewContainer::selectedItemCountChanged, this, name("selected"));
        connect(c, &ViewContainer::individualSettingsEnabledChanged, this, flag("individual"));
    }
    // Hands out the log and leaves it empty, so the next call reports only signals that came
    // later.
    QStringList take() { return std::exchange(log, {}); }
    QStringList log;
};

} // namespace

// The folders and the VFS service are set up once and shared by all tests, while init() resets the
// preview lookup and the splitter setting before every test function and data row. Tests mostly
// get their container from make(), which returns only when the folders are listed, and then attach
// a Recorder or spy, so that setup signals stay out of the results.
class TestViewContainer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void freshBytes();
    void restore_data();
    void restore();
    void hiddenPanelSaved();
    void activeSignals();
    void panelSignals_data();
    void panelSignals();
    void noPreviewer();
    void forwarding();
    void previewEntry();
    void altO_data();
    void altO();
    void swapKeepsSide();
    void reopensClosedFolder();
    void splitterSetting();
    void destroyedBehindPreview();
    void f6EditsActivePanel();

private:
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    Entry entry(const QString& name) const { return VFS::ptr()->entry(path(name)); }
    // A shown container on folder a, listed; with right, a second panel on b.
    std::unique_ptr<ViewContainer> make(bool right);
    static bool listed(FilterableFolderWidget* panel, int items);
    void usePreviewer(bool available);

    // Declared before m_dir and therefore destroyed after it: the service outlives the temporary
    // folders.
    std::unique_ptr<FakeVfsService> m_service;
    QTemporaryDir m_dir;
    // Canonical path of m_dir, set in initTestCase(); path() and entry() are of use only after
    // that.
    QString m_root;
};

// Creates the tree that the tests count on: a holds sub, sub2, x.txt and y.txt, b holds z.txt.
// make() waits for exactly 4 and 1 items, so a file added here needs a new number there.
void TestViewContainer::initTestCase()
{
    MarlinTest::useTestIconTheme();
    QVERIFY(m_dir.isValid());
    // The temporary path may run through symbolic links; resolving them here lets paths reported
    // later be compared as plain strings.
    m_root = QDir(m_dir.path()).canonicalPath();
    for (const char* folder : {"a/sub", "a/sub2", "b"})
        QVERIFY(QDir(m_root).mkpath(QLatin1String(folder)));
    for (const char* name : {"a/x.txt", "a/y.txt", "b/z.txt"}) {
        QFile file(path(QLatin1String(name)));
        // Opening for writing is enough to create the empty file, and the destructor closes it.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_service = std::make_unique<FakeVfsService>();
    QVERIFY(m_service->start());
    // entry() uses this pointer without a check, so a null one has to stop here: QTest skips the
    // test functions when initTestCase() fails.
    QVERIFY(VFS::ptr());
    QCoreApplication::processEvents();
}

// Undoes what an earlier test left behind: noPreviewer() takes the plug-in away, and moving a
// splitter writes the shared setting.
void TestViewContainer::init()
{
    usePreviewer(true);
    Settings::ptr()->setTwoPanelModeSplitterState(QByteArray());
}

// The first lookup path is a folder that initTestCase() does not create, so the second alone
// decides whether a previewer is found. The paths are static and stay in force for containers made
// later.
void TestViewContainer::usePreviewer(bool available)
{
    PreviewPanelPrivate::setLookupPaths(path(QStringLiteral("no-previewer")),
                                        available ? plugins + QStringLiteral("/found") : path(QStringLiteral("none")));
}

// Folders are listed asynchronously, so this runs the event loop until the count matches, for at
// most 10 seconds, and returns false on timeout.
bool TestViewContainer::listed(FilterableFolderWidget* panel, int items)
{
    return QTest::qWaitFor([&] { return panel->itemCount() == items; }, 10000);
}

// Returns null when the window or a listing does not come in time, and callers must check with
// QVERIFY(c). QVERIFY cannot be used in here, since on failure it returns without a value.
std::unique_ptr<ViewContainer> TestViewContainer::make(bool right)
{
    auto c = std::make_unique<ViewContainer>();
    // The unique_ptr owns the container; if closing deleted it as well, it would be destroyed
    // twice.
    c->setAttribute(Qt::WA_DeleteOnClose, false);
    c->resize(800, 400);
    c->setCurrent(entry(QStringLiteral("a")));
    c->show();
    if (!QTest::qWaitForWindowExposed(c.get()) || !listed(c->leftFolderWidget(), 4))
        return nullptr;
    // The right panel opens inactive, so tests that need it active switch with
    // setActiveFolderWidget() or by focus.
    if (right) {
        c->createRightPanel();
        c->rightFolderWidget()->setCurrent(entry(QStringLiteral("b")));
        if (!listed(c->rightFolderWidget(), 1))
            return nullptr;
    }
    // Delivers what the setup still has queued, so that it does not reach a Recorder attached
    // right after this.
    QCoreApplication::processEvents();
    return c;
}

// A fresh container: one active panel; its bytes are 01 00, the left
// state and a null right state; the default state is framed alike.
void TestViewContainer::freshBytes()
{
    ViewContainer c;
    QVERIFY(!c.isTwoPanelModeEnabled());
    QVERIFY(c.isLeftPanelActive());
    QCOMPARE(c.currentEntries().size(), 1);
    QCOMPARE(c.saveState(), stateBytes(true, false, c.leftFolderWidget()->saveState(), QByteArray()));
    const QByteArray def = ViewContainer::defaultState(false);
    // The length is given because the literal holds a zero byte, at which a QByteArray made from a
    // plain C string would end.
    QVERIFY(def.startsWith(QByteArray("\x01\x00", 2)));
    QVERIFY(def.endsWith(QByteArray("\xff\xff\xff\xff", 4)));
    QCOMPARE(c.saveCurrentViewState(), stateBytes(true, false, c.leftFolderWidget()->saveState(), QByteArray()));
}

void TestViewContainer::restore_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QByteArray>("bytes");
    // "unchanged", or the panels afterwards: "one", "left" or "right"
    // (two panels, that one active).
    QTest::addColumn<QString>("after");

    const QByteArray left = FolderWidget::defaultState(false);
    // With only one panel before, the right panel is created by the restore and the first byte
    // decides the side: false makes the new panel active.
    QTest::newRow("left inactive on fresh") << "one" << stateBytes(false, false, left, left) << "right";
    // With two panels already there the first byte does not move the activity: it says left, yet
    // the right panel stays active.
    QTest::newRow("left active keeps right active") << "right" << stateBytes(true, false, left, left) << "right";
    QTest::newRow("null right closes right") << "left" << stateBytes(true, false, left, QByteArray()) << "one";
    QTest::newRow("empty") << "left" << QByteArray() << "unchanged";
    QTest::newRow("null left") << "left" << stateBytes(true, false, QByteArray(), QByteArray()) << "unchanged";
    // Applied in full, these bytes close the right panel, so a cut version that took effect even
    // in part would show up as a change.
    const QByteArray closing = stateBytes(true, false, left, QByteArray());
    // Runs from a single byte up to all but the last one, which cuts into the null marker of the
    // right state; length 0 is the "empty" row.
    for (int n = 1; n < closing.size(); ++n)
        QTest::addRow("cut to %d bytes", n) << "left" << closing.left(n) << "unchanged";
    QByteArray damaged = closing;
    // Bytes 0 and 1 are the two flags and 2 to 5 the length of the left state. 7f in its highest
    // byte claims at least 0x7f000000 bytes, about 2 GB.
    damaged[2] = '\x7f'; // a left state longer than the bytes
    QTest::newRow("damaged length") << "left" << damaged << "unchanged";
}

void TestViewContainer::restore()
{
    QFETCH(QString, start);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, after);
    auto c = make(start != QLatin1String("one"));
    QVERIFY(c);
    if (start == QLatin1String("right"))
        c->setActiveFolderWidget(c->rightFolderWidget());
    // Taken after the active panel is chosen, so "unchanged" covers the active side as well as the
    // panels.
    const QByteArray before = c->saveState();
    const EntryList entries = c->currentEntries();

    c->restoreState(bytes);
    if (after == QLatin1String("unchanged")) {
        QCOMPARE(c->saveState(), before);
        QCOMPARE(c->currentEntries(), entries);
        return;
    }
    QCOMPARE(c->isTwoPanelModeEnabled(), after != QLatin1String("one"));
    // Checked apart from the mode, because a preview beside a single panel counts as two-panel
    // mode too, without a right panel.
    QCOMPARE(c->rightFolderWidget() != nullptr, after != QLatin1String("one"));
    QCOMPARE(c->isLeftPanelActive(), after != QLatin1String("right"));
    QCOMPARE(c->currentFolderWidget() == c->rightFolderWidget(), after == QLatin1String("right"));
}

// The panel behind the preview is saved like a visible one, and bytes
// asking for the preview bring it back at the inactive panel's place.
void TestViewContainer::hiddenPanelSaved()
{
    auto c = make(true);
    QVERIFY(c);
    // Read while the panel is still visible, to show below that hiding it does not alter what is
    // saved.
    const QByteArray rightState = c->rightFolderWidget()->saveState();
    c->setPreviewPanelVisible(true);
    QVERIFY(c->rightFolderWidget()->isHidden());
    const QByteArray bytes = c->saveState();
    QCOMPARE(bytes, stateBytes(true, true, c->leftFolderWidget()->saveState(), rightState));

    auto other = make(false);
    QVERIFY(other);
    // Starts from one panel, so the restore has to create the right panel and put it behind the
    // preview in one go.
    other->restoreState(bytes);
    QVERIFY(other->isPreviewPanelVisible());
    QVERIFY(other->rightFolderWidget());
    QVERIFY(other->rightFolderWidget()->isHidden());
    auto* splitter = other->findChild<QSplitter*>();
    // Only the left panel and the preview are in the splitter; the hidden panel is not counted.
    QCOMPARE(splitter->count(), 2);
    QCOMPARE(splitter->widget(1), static_cast<QWidget*>(other->previewPanel()));
}

void TestViewContainer::activeSignals()
{
    auto c = make(true);
    QVERIFY(c);
    Recorder rec(c.get());
    c->setActiveFolderWidget(c->rightFolderWidget());
    // A single switch emits eight signals, and their order is part of the check. leftActive(0)
    // stands for leftPanelActivated(false).
    QCOMPARE(rec.take(), (QStringList{"current", "panel", "iconSize", "leftActive(0)", "filtering(0)",
                                      "items", "selected", "individual(0)"}));
    // Activating the panel that is already active, or null, changes nothing and emits nothing.
    c->setActiveFolderWidget(c->rightFolderWidget());
    c->setActiveFolderWidget(nullptr);
    QCOMPARE(rec.take(), QStringList());
}

// The first step names the starting container, "one" or "two" panels, and the others are run in
// turn. "clear" empties the log, so the expected list holds only what the steps after it emit.
void TestViewContainer::panelSignals_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("right panel") << QStringList{"one", "createRight"}
                                 << QStringList{"twoPanel(1)", "leftActive(1)"};
    // Closing the inactive right panel emits the same signals as closing the active left one, with
    // the new current panel announced before the mode.
    QTest::newRow("close right") << QStringList{"two", "closeRight"}
                                 << QStringList{"panel", "twoPanel(0)", "items", "selected"};
    QTest::newRow("close left") << QStringList{"two", "closeLeft"}
                                << QStringList{"panel", "twoPanel(0)", "items", "selected"};
    // A single panel with the preview fills both places of the splitter and so switches two-panel
    // mode on, before the preview itself is announced.
    QTest::newRow("preview in one panel")
        << QStringList{"one", "previewOn"} << QStringList{"twoPanel(1)", "leftActive(1)", "preview(1)"};
    QTest::newRow("preview off in one panel")
        << QStringList{"one", "previewOn", "clear", "previewOff"}
        << QStringList{"preview(0)", "twoPanel(0)"};
    // Here the preview takes the place of the inactive panel: the splitter still holds two widgets
    // and the mode does not change.
    QTest::newRow("preview in two panels") << QStringList{"two", "previewOn"} << QStringList{"preview(1)"};
    QTest::newRow("preview off in two panels")
        << QStringList{"two", "previewOn", "clear", "previewOff"} << QStringList{"preview(0)"};
    // The panel takes the preview's place; the splitter never holds three.
    QTest::newRow("right panel over one-panel preview")
        << QStringList{"one", "previewOn", "clear", "createRight"}
        << QStringList{"preview(0)", "twoPanel(0)", "twoPanel(1)", "leftActive(1)"};
    // The trailing "current" comes from the new panel opening its folder, which is passed on
    // although that panel is inactive.
    QTest::newRow("inactive panel over one-panel preview")
        << QStringList{"one", "previewOn", "clear", "openInactive"}
        << QStringList{"preview(0)", "twoPanel(0)", "twoPanel(1)", "leftActive(1)", "current"};
}

void TestViewContainer::panelSignals()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    // takeFirst() also removes the starting state from the list, so the loop below sees only
    // actions.
    auto c = make(steps.takeFirst() == QLatin1String("two"));
    QVERIFY(c);
    // Remembered before any step runs; a null entry means that there was no right panel to bring
    // back.
    const Entry rightFolder = c->rightFolderWidget() ? c->rightFolderWidget()->currentEntry() : Entry();
    Recorder rec(c.get());
    // Steps are matched by name, so a new kind of step in the data needs a branch of its own here.
    for (const QString& step : steps) {
        if (step == QLatin1String("clear"))
            rec.take();
        else if (step == QLatin1String("createRight"))
            c->createRightPanel();
        else if (step == QLatin1String("closeRight"))
            c->closeRightPanel();
        else if (step == QLatin1String("closeLeft"))
            c->closeLeftPanel();
        else if (step == QLatin1String("previewOn"))
            c->setPreviewPanelVisible(true);
        else if (step == QLatin1String("previewOff"))
            c->setPreviewPanelVisible(false);
        else if (step == QLatin1String("openInactive"))
            c->openInInactivePanel(entry(QStringLiteral("b")));
    }
    // Joined into one string, so that a failure prints both sequences whole and not just the first
    // entry that differs.
    QCOMPARE(rec.take().join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')));
    auto* splitter = c->findChild<QSplitter*>();
    QVERIFY(splitter->count() <= 2);
    // Two-panel mode and two widgets in the splitter go together, whether the second is a panel or
    // the preview.
    QCOMPARE(c->isTwoPanelModeEnabled(), splitter->count() == 2);
    if (steps.last() == QLatin1String("previewOff") && !rightFolder.isNull()) {
        // The hidden panel kept its folder and came back at its place.
        QCOMPARE(splitter->widget(1), static_cast<QWidget*>(c->rightFolderWidget()));
        QVERIFY(c->rightFolderWidget()->isVisible());
        QCOMPARE(c->rightFolderWidget()->currentEntry(), rightFolder);
    }
    if (steps.last() == QLatin1String("openInactive"))
        QTRY_COMPARE(c->rightFolderWidget()->currentEntry(), entry(QStringLiteral("b")));
}

void TestViewContainer::noPreviewer()
{
    usePreviewer(false);
    auto c = make(false);
    QVERIFY(c);
    QVERIFY(!ViewContainer::canShowPreviewPanel());
    Recorder rec(c.get());
    c->setPreviewPanelVisible(true);
    // The request is dropped before the mode changes: not even the twoPanel(1) of the "preview in
    // one panel" row appears.
    QCOMPARE(rec.take(), QStringList());
    QVERIFY(!c->isPreviewPanelVisible());
}

void TestViewContainer::forwarding()
{
    auto c = make(true);
    QVERIFY(c);
    QSignalSpy items(c.get(), &ViewContainer::itemCountChanged);
    QSignalSpy current(c.get(), &ViewContainer::currentChanged);
    FilterableFolderWidget* right = c->rightFolderWidget();
    QVERIFY(!right->isActive());
    // The signals are emitted by hand with made-up values, so the test sees only what the
    // container forwards. From the inactive panel the item count is held back, but the change of
    // folder gets through.
    Q_EMIT right->itemCountChanged(7);
    Q_EMIT right->currentChanged(entry(QStringLiteral("b")));
    QCOMPARE(items.size(), 0);
    QCOMPARE(current.size(), 1);
    // The same signal from the active panel arrives, which shows that the count of 0 above was not
    // a missing connection.
    Q_EMIT c->leftFolderWidget()->itemCountChanged(5);
    QCOMPARE(items.size(), 1);
}

void TestViewContainer::previewEntry()
{
    auto c = make(false);
    QVERIFY(c);
    c->setPreviewPanelVisible(true);
    // Looks into the private part, because localPath tells which file the preview has been given.
    PreviewPanelPrivate* preview = PreviewPanelPrivate::get(c->previewPanel());
    FilterableFolderWidget* left = c->leftFolderWidget();
    left->selectEntries(EntryList(entry(QStringLiteral("a/x.txt"))));
    QTRY_COMPARE(preview->localPath, path(QStringLiteral("a/x.txt")));
    EntryList two(entry(QStringLiteral("a/x.txt")));
    two << entry(QStringLiteral("a/y.txt"));
    left->selectEntries(two);
    // With two entries selected there is no single file to show, so the path goes back to empty.
    QTRY_COMPARE(preview->localPath, QString());
}

void TestViewContainer::altO_data()
{
    QTest::addColumn<QString>("panels");
    QTest::addColumn<QString>("highlight");
    QTest::addColumn<QString>("target"); // empty: the other panel stays

    QTest::newRow("folder") << "two" << "a/sub" << "a/sub";
    QTest::newRow("file") << "two" << "a/x.txt" << "";
    QTest::newRow("one panel") << "one" << "a/sub" << "";
    QTest::newRow("one panel with preview") << "preview" << "a/sub" << "";
}

// Alt+O opens the highlighted folder in the other panel and moves the highlight one row down. The
// highlighted entry therefore needs a row below it, or row + 1 could not be reached.
void TestViewContainer::altO()
{
    QFETCH(QString, panels);
    QFETCH(QString, highlight);
    QFETCH(QString, target);
    auto c = make(panels == QLatin1String("two"));
    QVERIFY(c);
    if (panels == QLatin1String("preview"))
        c->setPreviewPanelVisible(true);
    FilterableFolderWidget* left = c->leftFolderWidget();
    left->highlightEntry(entry(highlight));
    QTRY_COMPARE(left->highlightedEntry(), entry(highlight));
    const int row = left->itemView()->currentIndex().row();
    // Null in both one-panel cases, and it has to be null again after the key: Alt+O does not
    // create a panel.
    FilterableFolderWidget* right = c->rightFolderWidget();
    const Entry before = right ? right->currentEntry() : Entry();

    left->itemView()->setFocus();
    QTest::keyClick(left->itemView(), Qt::Key_O, Qt::AltModifier);
    if (panels != QLatin1String("two")) {
        // Gives a delayed reaction the chance to show before the checks that nothing happened.
        QCoreApplication::processEvents();
        QCOMPARE(c->rightFolderWidget(), right);
        QCOMPARE(left->itemView()->currentIndex().row(), row);
        return;
    }
    // A file sends the other panel to the parent of the active folder.
    const Entry expected = target.isEmpty() ? VFS::ptr()->parent(entry(QStringLiteral("a"))) : entry(target);
    // Makes sure that the wait below cannot succeed at once: the right panel starts on b, and
    // neither a/sub nor the parent of a is that folder.
    QVERIFY(expected != before);
    QTRY_COMPARE(right->currentEntry(), expected);
    QTRY_COMPARE(left->itemView()->currentIndex().row(), row + 1);
}

void TestViewContainer::swapKeepsSide()
{
    auto c = make(true);
    QVERIFY(c);
    FilterableFolderWidget* oldLeft = c->leftFolderWidget();
    c->swapViews();
    // The swap moves the panel widgets themselves, so the old left widget is now the right one,
    // not merely a panel showing the same folder.
    QCOMPARE(c->rightFolderWidget(), oldLeft);
    QCOMPARE(c->findChild<QSplitter*>()->widget(1), static_cast<QWidget*>(oldLeft));
    // The left side was active and stays so, although another widget stands there now.
    QTRY_VERIFY(c->isLeftPanelActive());
    QCOMPARE(c->currentFolderWidget(), c->leftFolderWidget());

    // One panel with the preview has nothing to swap.
    auto one = make(false);
    QVERIFY(one);
    one->setPreviewPanelVisible(true);
    one->swapViews();
    QCOMPARE(one->findChild<QSplitter*>()->widget(0), static_cast<QWidget*>(one->leftFolderWidget()));
}

void TestViewContainer::reopensClosedFolder()
{
    auto c = make(true);
    QVERIFY(c);
    c->closeRightPanel();
    c->createRightPanel();
    // The new right panel opens b, the folder of the closed one, and not the folder of the active
    // panel.
    QTRY_COMPARE(c->rightFolderWidget()->currentEntry(), entry(QStringLiteral("b")));
    QCOMPARE(c->leftFolderWidget()->currentEntry(), entry(QStringLiteral("a")));
}

// Five moves within 50 ms write once; the setting is read when a second
// widget comes; a pending save is written at destruction.
void TestViewContainer::splitterSetting()
{
    Settings* settings = Settings::ptr();
    {
        auto c = make(false);
        QVERIFY(c);
        // A separate splitter produces a valid state with a 600 to 200 split without moving the
        // one in the container.
        QSplitter probe;
        probe.addWidget(new QWidget);
        probe.addWidget(new QWidget);
        probe.resize(800, 400);
        probe.setSizes({600, 200});
        // Set after the container exists but before its splitter has a second widget, so the
        // preview below comes up with these sizes.
        settings->setTwoPanelModeSplitterState(probe.saveState());
        c->setPreviewPanelVisible(true);
        auto* splitter = c->findChild<QSplitter*>();
        // Only which side is wider is compared, since the handle takes part of the width and exact
        // sizes would not match.
        QCOMPARE(splitter->sizes().value(0) > splitter->sizes().value(1), true);
        c->setPreviewPanelVisible(false);
        c->createRightPanel();
        // The right panel uses the same setting as the preview did, so the left side is the wider
        // one again.
        QVERIFY(splitter->sizes().value(0) > splitter->sizes().value(1));

        QSignalSpy written(settings, &Settings::twoPanelModeSplitterStateChanged);
        for (int i = 1; i <= 5; ++i) {
            splitter->setSizes({200 + 40 * i, 600 - 40 * i});
            // setSizes() does not emit splitterMoved(), so each move is announced by hand. The
            // sizes run from 240 and 560 to 400 and 400.
            Q_EMIT splitter->splitterMoved(200 + 40 * i, 1);
        }
        QVERIFY(written.wait());
        // Waits on after the first write, so that a second one, if the moves were saved singly,
        // would be counted.
        QTest::qWait(200);
        QCOMPARE(written.size(), 1);
        QCOMPARE(settings->twoPanelModeSplitterState(), splitter->saveState());

        splitter->setSizes({300, 500});
        Q_EMIT splitter->splitterMoved(300, 1);
        // Read before the container goes, as the splitter goes with it. There is no wait after the
        // move, so the save is still pending at reset().
        const QByteArray last = splitter->saveState();
        c.reset();
        QCOMPARE(settings->twoPanelModeSplitterState(), last);
    }
}

// The panel hidden behind the preview goes with the container.
void TestViewContainer::destroyedBehindPreview()
{
    auto c = make(true);
    QVERIFY(c);
    c->setPreviewPanelVisible(true);
    QPointer<FilterableFolderWidget> hidden = c->rightFolderWidget();
    QVERIFY(hidden->isHidden());
    // While hidden, the panel is a child of the container and not of the splitter; this parent is
    // what deletes it with the container.
    QCOMPARE(hidden->parentWidget(), static_cast<QWidget*>(c.get()));
    c.reset();
    QVERIFY(hidden.isNull());
}

// F6 edits the location of the active panel, whichever it is; with two
// panels each location bar's own key would make F6 ambiguous.
void TestViewContainer::f6EditsActivePanel()
{
    auto c = make(true);
    QVERIFY(c);
    c->showLocationBar(true);
    FilterableFolderWidget* left = c->leftFolderWidget();
    FilterableFolderWidget* right = c->rightFolderWidget();
    QVERIFY(left->locationBar() && right->locationBar());
    QVERIFY(!left->locationBar()->isEditShortcutEnabled());
    QVERIFY(!right->locationBar()->isEditShortcutEnabled());
    // Focus and shortcuts work only in the active window, so the key presses below need this
    // first.
    QApplication::setActiveWindow(c.get());
    QVERIFY(QTest::qWaitForWindowActive(c.get()));

    // Giving the view focus is enough to make its panel the current one.
    right->itemView()->setFocus();
    QTRY_COMPARE(c->currentFolderWidget(), right);
    QTest::keyClick(right->itemView(), Qt::Key_F6);
    QVERIFY(right->locationBar()->isEditMode());
    QVERIFY(!left->locationBar()->isEditMode());
    QTRY_VERIFY(right->locationBar()->comboBox()->hasFocus());

    left->itemView()->setFocus();
    QTRY_COMPARE(c->currentFolderWidget(), left);
    // Edit mode of the right bar ends when the focus moves to the other panel, so only one bar is
    // in edit mode at a time here.
    QTRY_VERIFY(!right->locationBar()->isEditMode());
    // From anywhere in the window, here the other panel's view.
    QTest::keyClick(right->itemView(), Qt::Key_F6);
    // The active panel decides, not the view that receives the key: the event went to the right
    // view, but the left bar opens.
    QVERIFY(left->locationBar()->isEditMode());
    QVERIFY(!right->locationBar()->isEditMode());
    QCOMPARE(c->currentFolderWidget(), left);

    // One panel, and a location bar made again: still the container's key.
    c->closeRightPanel();
    c->showLocationBar(false);
    c->showLocationBar(true);
    LocationBar* bar = c->leftFolderWidget()->locationBar();
    QVERIFY(bar && !bar->isEditShortcutEnabled());
    // The bar was just created again, so the test waits until it is shown before it sends the key.
    QTRY_VERIFY(bar->isVisible());
    c->leftFolderWidget()->itemView()->setFocus();
    QTest::keyClick(c->leftFolderWidget()->itemView(), Qt::Key_F6);
    QVERIFY(bar->isEditMode());

    // A panel of its own keeps its bar's key.
    FilterableFolderWidget alone;
    // Without a container there is no second bar to compete for F6, so the bar's own shortcut
    // stays enabled.
    alone.showLocationBar(true);
    QVERIFY(alone.locationBar()->isEditShortcutEnabled());
}

QTEST_MAIN(TestViewContainer)
#include "tst_viewcontainer.moc"
