// The tree configuration model over the places of the VFS object, with the
// fake VFS service listing nothing, and the settings file in the test's XDG
// folders, read back by a second process of this program.

#include "entry.h"
#include "entrylist.h"
#include "fakevfsservice.h"
#include "modeltesting.h"
#include "runtime/settings.h"
#include "models/treeconfigmodel.h"
#include "unprivileged.h"
#include "vfs.h"
#include "vfsplacebase.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Marlin;
using MarlinTest::ModelTesting;

namespace {

// Set only in the environment of the second process, where it holds the expected unchecked paths
// joined by '|'. That it is set also tells init() and otherProcessLoads() that they run in that
// process.
const char* const childVariable = "MARLIN_TREECONFIG_EXPECT";

QModelIndex indexOf(const TreeConfigModel& model, const Entry& entry)
{
    return model.indexForEntry(entry);
}

// The type of the answer matters to the callers: a place gives an int check state, but a child of
// an unchecked computer gives the bool false.
QVariant state(const TreeConfigModel& model, const QModelIndex& index)
{
    return model.data(index, Qt::CheckStateRole);
}

// The paths of the places shown unchecked, in row order.
QStringList unchecked(const TreeConfigModel& model)
{
    QStringList paths;
    // Two levels are enough, since shape() checks that only the computer among the top places has
    // children.
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex top = model.index(row, 0);
        if (state(model, top) == QVariant(int(Qt::Unchecked)))
            paths << model.entryForIndex(top).path();
        for (int child = 0; child < model.rowCount(top); ++child) {
            const QModelIndex index = model.index(child, 0, top);
            const QVariant s = state(model, index);
            // Accepts both forms of "not checked". Once the computer is unchecked, it and its
            // children are therefore all listed, whatever the children's own states are.
            if (s == QVariant(int(Qt::Unchecked)) || s == QVariant(false))
                paths << model.entryForIndex(index).path();
        }
    }
    return paths;
}

// Each setData call logs a critical message, and Qt Test fails a function whose announced message
// does not come, so one announcement goes with one call. A failing QVERIFY here leaves this helper
// only; the calling test runs on, but is counted as failed.
void setChecked(TreeConfigModel& model, const QModelIndex& index, bool checked)
{
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("TreeConfigModel::setData")));
    QVERIFY(model.setData(index, int(checked ? Qt::Checked : Qt::Unchecked), Qt::CheckStateRole));
}

} // namespace

class TestTreeConfigModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void firstStartUnprivileged();
    void computerCascade();
    void saveUnderHiddenParent();
    void checkEverything();
    void staleTexts();
    void displayRole();
    void shape();
    // Has to stay last: Qt Test runs the slots in the order of declaration, and this one gives up
    // m_service.
    void otherProcessLoads();

private:
    // A pointer, because an unprivileged run has no service and otherProcessLoads() must be able
    // to end it early.
    std::unique_ptr<MarlinTest::FakeVfsService> m_service;
    Entry m_computer;
    Entry m_home;
};

void TestTreeConfigModel::initTestCase()
{
    ModelTesting::install();
    // The unprivileged re-run cannot reach the test's bus.
    if (!MarlinTest::isUnprivilegedRun()) {
        m_service = std::make_unique<MarlinTest::FakeVfsService>();
        QVERIFY(m_service->start());
        QTest::ignoreMessage(QtCriticalMsg, "service kavolinux.marlin.vfs is not installed");
    }
    m_computer = VFS::ptr()->computerEntry();
    m_home = VFS::ptr()->homeEntry();
    QVERIFY(!m_computer.isNull());
    QVERIFY(VFS::ptr()->placeBase()->childEntries(VFS::ptr()->rootEntry()).contains(m_computer));
    // computerCascade() needs another child beside the home place.
    QVERIFY(VFS::ptr()->placeBase()->childEntries(m_computer).size() > 2);
}

void TestTreeConfigModel::init()
{
    // Each function starts with nothing hidden, except in two cases: the unprivileged run looks at
    // the defaults, and the second process at what the first one saved. Clearing the list there
    // would wipe out just what is to be checked.
    if (!MarlinTest::isUnprivilegedRun() && qEnvironmentVariableIsEmpty(childVariable))
        Settings::ptr()->setHiddenTreeItems({});
}

void TestTreeConfigModel::cleanup()
{
    // Warnings gathered while a function ran make that very function fail, so a model rule broken
    // in one test is not blamed on another.
    const QStringList warnings = ModelTesting::takeWarnings();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

void TestTreeConfigModel::firstStartUnprivileged()
{
    // When privileges have to be dropped, this function is run again in an unprivileged process,
    // and its exit code 0 stands for the checks below, which are then skipped here.
    if (MarlinTest::mustDropPrivileges()) {
        QCOMPARE(MarlinTest::runUnprivilegedAtHome(QStringLiteral("firstStartUnprivileged")), 0);
        return;
    }
    QVERIFY(!Settings::ptr()->isAdmin());
    // The settings keep a text for each place, while unchecked() gives entry paths; this is why
    // the default is checked once in each form.
    QCOMPARE(Settings::ptr()->hiddenTreeItems(), QStringList{"FileSystem"});
    TreeConfigModel model;
    ModelTesting::attach(&model);
    const QModelIndex fileSystem = indexOf(model, VFS::ptr()->fileSystemEntry());
    QVERIFY(fileSystem.isValid());
    QCOMPARE(state(model, fileSystem), QVariant(int(Qt::Unchecked)));
    QCOMPARE(unchecked(model), QStringList{VFS::ptr()->fileSystemEntry().path()});
}

void TestTreeConfigModel::computerCascade()
{
    TreeConfigModel model;
    ModelTesting::attach(&model);
    QVERIFY(unchecked(model).isEmpty());
    const QModelIndex computer = indexOf(model, m_computer);
    QVERIFY(computer.isValid());
    QVERIFY(model.hasChildren(computer));
    const QModelIndex home = indexOf(model, m_home);
    QCOMPARE(model.parent(home), computer);
    // Any sibling of the home place will do: row 1 if home is row 0, otherwise row 0.
    const QModelIndex other = model.index(home.row() == 0 ? 1 : 0, 0, computer);

    // Done before the spy exists, so that the spy sees the computer's change alone. Home now has
    // an own state that differs from its sibling's, which the checks after the cascade depend on.
    setChecked(model, home, false);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    setChecked(model, computer, false);
    // The place itself, then its children: one range per level.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toModelIndex(), model.index(0, 0, computer));
    QCOMPARE(changed.at(1).at(1).toModelIndex(),
             model.index(model.rowCount(computer) - 1, 0, computer));
    // Home was unchecked itself and the other was not, yet under an unchecked computer both answer
    // false.
    for (const QModelIndex& child : {home, other}) {
        QCOMPARE(state(model, child), QVariant(false));
        // 17 is 16 + 1, user-checkable and selectable; the 32 for enabled is missing. With it the
        // sum is 49, as for the computer itself, which must stay enabled or it could not be
        // checked again.
        QCOMPARE(int(model.flags(child)), 17);
    }
    QCOMPARE(int(model.flags(computer)), 49);
    setChecked(model, computer, true);
    // The cascade changed what the children show, not what they hold: home comes back unchecked
    // and its sibling checked.
    QCOMPARE(state(model, home), QVariant(int(Qt::Unchecked)));
    QCOMPARE(state(model, other), QVariant(int(Qt::Checked)));
    QCOMPARE(int(model.flags(home)), 49);
}

void TestTreeConfigModel::saveUnderHiddenParent()
{
    {
        TreeConfigModel model;
        ModelTesting::attach(&model);
        setChecked(model, indexOf(model, m_home), false);
        setChecked(model, indexOf(model, m_computer), false);
        model.save();
    }
    // Two texts, for home and the computer. The other children show as unchecked only because of
    // their parent and must not be saved, or they would stay hidden once the computer is shown
    // again.
    QCOMPARE(Settings::ptr()->hiddenTreeItems().size(), 2);
    TreeConfigModel again;
    ModelTesting::attach(&again);
    const QStringList shown = unchecked(again);
    // Compared as sets, because the row order is of no interest here and home occurs twice in the
    // expected paths, by name and among the computer's children.
    QCOMPARE(QSet<QString>(shown.cbegin(), shown.cend()),
             (QSet<QString>{m_computer.path(), m_home.path()}
              + [&] {
                    QSet<QString> children;
                    for (const Entry& e : VFS::ptr()->placeBase()->childEntries(m_computer))
                        children.insert(e.path());
                    return children;
                }()));
    // Proves that the loaded model kept home's own state apart from the computer's: showing the
    // computer leaves home alone unchecked.
    setChecked(again, indexOf(again, m_computer), true);
    QCOMPARE(unchecked(again), QStringList{m_home.path()});
}

void TestTreeConfigModel::checkEverything()
{
    Settings::ptr()->setHiddenTreeItems({QStringLiteral("Computer"), QStringLiteral("FileSystem")});
    TreeConfigModel model;
    ModelTesting::attach(&model);
    QVERIFY(!unchecked(model).isEmpty());
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex top = model.index(row, 0);
        // The parent goes first, since below an unchecked computer the children are disabled and
        // answer false whatever they hold.
        setChecked(model, top, true);
        for (int child = 0; child < model.rowCount(top); ++child)
            setChecked(model, model.index(child, 0, top), true);
    }
    model.save();
    QCOMPARE(Settings::ptr()->hiddenTreeItems(), QStringList());
}

void TestTreeConfigModel::staleTexts()
{
    {
        TreeConfigModel model;
        setChecked(model, indexOf(model, m_home), false);
        model.save();
    }
    // The model itself writes the text for home, so the test need not know how it is spelled.
    const QStringList saved = Settings::ptr()->hiddenTreeItems();
    QCOMPARE(saved.size(), 1);
    Settings::ptr()->setHiddenTreeItems(QStringList{QStringLiteral("No such place")} + saved);
    // Made after the list was set by hand, so that it counts the writes of save() alone.
    QSignalSpy written(Settings::ptr(), &Settings::hiddenTreeItemsChanged);
    TreeConfigModel model;
    ModelTesting::attach(&model);
    model.save();
    // The text that names no place is dropped on saving while the one for home survives. The list
    // thus changed from two texts to one, which accounts for the single write.
    QCOMPARE(Settings::ptr()->hiddenTreeItems(), saved);
    QCOMPARE(written.count(), 1);
    // An unchanged list is not written again.
    model.save();
    QCOMPARE(written.count(), 1);
}

void TestTreeConfigModel::displayRole()
{
    TreeConfigModel model;
    ModelTesting::attach(&model);
    const QModelIndex home = indexOf(model, m_home);
    QCOMPARE(model.data(home, Qt::DisplayRole).toString(), model.data(home).toString());
    QVERIFY(!model.data(home).toString().isEmpty());
    // The message comes even for a role that is refused, so it is announced here too.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("TreeConfigModel::setData")));
    // Only the check state role may change a place. The refusal must leave both the state and the
    // saved list as they were.
    QVERIFY(!model.setData(home, int(Qt::Unchecked), Qt::DisplayRole));
    QCOMPARE(state(model, home), QVariant(int(Qt::Checked)));
    model.save();
    QCOMPARE(Settings::ptr()->hiddenTreeItems(), QStringList());
}

void TestTreeConfigModel::shape()
{
    TreeConfigModel model;
    ModelTesting::attach(&model);
    const EntryList top = VFS::ptr()->placeBase()->childEntries(VFS::ptr()->rootEntry());
    QCOMPARE(model.rowCount(), top.size());
    QCOMPARE(model.entryForIndex(QModelIndex()), VFS::ptr()->rootEntry());
    // Rows beyond the place tree's children name nothing.
    QVERIFY(model.entryForIndex(model.index(top.size() + 3, 0)).isNull());
    // The temporary folder is a real entry but no place, so it must not get an index.
    QVERIFY(!model.indexForEntry(VFS::ptr()->entry(QDir::tempPath())).isValid());
    for (int row = 0; row < top.size(); ++row) {
        const QModelIndex index = model.index(row, 0);
        QCOMPARE(model.entryForIndex(index), top.at(row));
        QCOMPARE(model.indexForEntry(top.at(row)), index);
        QCOMPARE(model.hasChildren(index), top.at(row).isComputerPlace());
    }
}

void TestTreeConfigModel::otherProcessLoads()
{
    const QByteArray expected = qgetenv(childVariable);
    if (!expected.isEmpty()) {
        TreeConfigModel model;
        // Both processes build the string with unchecked() in row order, so a plain comparison is
        // enough.
        QCOMPARE(unchecked(model).join(QLatin1Char('|')), QString::fromUtf8(expected));
        return;
    }
    QStringList shown;
    {
        TreeConfigModel model;
        setChecked(model, indexOf(model, m_home), false);
        setChecked(model, indexOf(model, VFS::ptr()->fileSystemEntry()), false);
        model.save();
        shown = unchecked(model);
    }
    // Home and the file system; the computer stays checked, so none of its other children is
    // counted.
    QCOMPARE(shown.size(), 2);
    // The second process serves the bus name itself.
    m_service.reset();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childVariable), shown.join(QLatin1Char('|')));
    child.setProcessEnvironment(env);
    // Passes the second process's output through, so that a failure there can be read in this run.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // Names one function, but initTestCase() and init() run in the second process as well.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("otherProcessLoads")});
    QVERIFY(child.waitForFinished(60000));
    // A Qt Test program returns the number of failed tests, so 0 means the comparison held.
    QCOMPARE(child.exitCode(), 0);
}

QTEST_MAIN(TestTreeConfigModel)
#include "tst_treeconfigmodel.moc"
