// The loader of action plug-ins over temporary plug-in folders holding the
// test plug-ins of both forms, a refused one, one of no known interface and
// a shared object that is no plug-in; their release together with the props
// plug-in loader.

#include "actions/actionplugin.h"
#include "actions/actionpluginv2.h"
#include "runtime/core_p.h"
#include "models/corepluginsmanager.h"
#include "models/corepluginsmanager_p.h"
#include "modetool.h"
#include "actions/guipluginsmanager.h"
#include "actions/guipluginsmanager_p.h"
#include "actions/pluginaction.h"
#include "models/propsplugin.h"
#include "runtime/singletonereleaser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Marlin;

namespace {

// TEST_ACTION_PLUGIN_DIR has to expand to a string literal at compile time, because QStringLiteral
// takes nothing else.
const QString buildDir = QStringLiteral(TEST_ACTION_PLUGIN_DIR);

// The count is a dynamic property of the application object named "destroyed-" plus the plug-in's
// name. A property that was never set reads as 0. The counts last for the whole process, so the
// tests compare a value taken before a release with one taken after it.
int destructionCount(const QString& name)
{
    return qApp->property(("destroyed-" + name).toLatin1().constData()).toInt();
}

// A file in the home directory whose presence tells that the plug-in was loaded. It stays there
// until removed, so a test has to delete it before it relies on its absence.
QString loadedMarker(const QString& name)
{
    return QDir::homePath() + QStringLiteral("/loaded-") + name;
}

// A plug-in folder holding copies of the built plug-ins, under the names given.
bool fillFolder(const QString& folder, const QStringList& files)
{
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(folder))
        return false;
    for (const QString& file : files) {
        // QFile::copy never overwrites, so a name given twice, or a folder used a second time,
        // makes the whole call fail.
        if (!QFile::copy(buildDir + QLatin1Char('/') + file, folder + QLatin1Char('/') + file))
            return false;
    }
    return true;
}

// A template, because the two forms of action plug-in and the props plug-ins share only
// pluginName() here. The list's order is kept, so comparing the names checks the order too.
template<typename T>
QStringList namesOf(const QList<T*>& plugins)
{
    QStringList names;
    for (T* plugin : plugins)
        names << plugin->pluginName();
    return names;
}

} // namespace

// QtTest runs the private slots in the order of their declaration and calls initTestCase first.
// That order is what keeps releaseAtExit last.
class TestGuiPluginsManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void loading_data();
    void loading();
    void pluginActions();
    void releaseOrder_data();
    void releaseOrder();
    // Last: frees the process's singletons.
    void releaseAtExit();

private:
    // A new folder of the test's own with copies of files.
    QString folderWith(const QStringList& files);

    // Removes the folder and all the copies in it when the test object is destroyed.
    QTemporaryDir m_dir;
    // Numbers the folders, so that no two calls of folderWith share one: plugins1, plugins2 and so
    // on.
    int m_folders = 0;
};

void TestGuiPluginsManager::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Mode 1; the plug-in "refused" is for mode 0 only.
    const QString tool = m_dir.filePath(QStringLiteral("mode-tool"));
    // The tool has to be in place before the first manager is made, since the row "refused by the
    // mode" in loading() depends on the mode it reports.
    QVERIFY(MarlinTest::writeModeTool(tool, 1));
    Core::setModeSwitchProgram(tool);
}

QString TestGuiPluginsManager::folderWith(const QStringList& files)
{
    const QString folder = m_dir.filePath(QStringLiteral("plugins%1").arg(++m_folders));
    // A null string stands for a failed copy; callers check it with isEmpty() before they make a
    // manager.
    return fillFolder(folder, files) ? folder : QString();
}

void TestGuiPluginsManager::loading_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("actionPlugins");
    QTest::addColumn<QStringList>("actionPluginsV2");
    QTest::addColumn<QStringList>("neverLoaded");

    // No files at all makes loading() use a path that was never created.
    QTest::newRow("missing folder") << QStringList() << QStringList() << QStringList() << QStringList();
    // The single empty string makes the list non-empty, so loading() creates a folder; it then
    // drops the string and nothing is copied.
    QTest::newRow("empty folder") << QStringList{QString()} << QStringList() << QStringList() << QStringList();
    // b.so is copied first and still has to be listed second, so the order does not follow the
    // copying.
    QTest::newRow("file-name order") << QStringList{"b.so", "A.so"} << QStringList{"A", "b"} << QStringList()
                                     << QStringList();
    // Being left out of the list is not enough: "refused" must not leave its marker either, which
    // shows that it was never loaded.
    QTest::newRow("refused by the mode") << QStringList{"refused.so", "A.so"} << QStringList{"A"}
                                         << QStringList() << QStringList{"refused"};
    QTest::newRow("no plug-in, no interface") << QStringList{"noplugin.so", "neither.so", "second.so"}
                                              << QStringList() << QStringList{"second"} << QStringList();
    // A plug-in with both identifiers counts as the first form only and must not appear in the
    // second list.
    QTest::newRow("both identifiers") << QStringList{"both.so", "second.so"} << QStringList{"both"}
                                      << QStringList{"second"} << QStringList();
}

void TestGuiPluginsManager::loading()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, actionPlugins);
    QFETCH(QStringList, actionPluginsV2);
    QFETCH(QStringList, neverLoaded);

    QString folder;
    if (files.isEmpty()) {
        folder = m_dir.filePath(QStringLiteral("no-such-folder"));
    } else {
        // Drops the placeholder of the row "empty folder"; the other rows hold no empty name.
        files.removeAll(QString());
        folder = folderWith(files);
        QVERIFY(!folder.isEmpty());
    }
    // Earlier rows may have left markers: "A" is loaded by two of them. Without the removal an old
    // file could pass for a new load.
    for (const QString& name : {"A", "b", "refused"})
        QFile::remove(loadedMarker(name));

    std::unique_ptr<GuiPluginsManager> manager(GuiPluginsManagerPrivate::createForFolder(folder));
    QCOMPARE(namesOf(manager->actionPlugins()), actionPlugins);
    QCOMPARE(namesOf(manager->actionPluginsV2()), actionPluginsV2);
    for (const QString& name : qAsConst(neverLoaded))
        QVERIFY2(!QFile::exists(loadedMarker(name)), qPrintable(name));
    // The marker works: the loaded ones of the first form left theirs.
    for (const QString& name : qAsConst(actionPlugins)) {
        // Only these two are checked for a marker; "both" is also of the first form but is left
        // out.
        if (name == QLatin1String("A") || name == QLatin1String("b"))
            QVERIFY2(QFile::exists(loadedMarker(name)), qPrintable(name));
    }

    // Deleting the manager deletes the objects of both forms, once.
    QStringList listed = actionPlugins + actionPluginsV2;
    // The counts rise from row to row, so each is noted just before the manager goes. If "A"
    // stands at 1 here, it has to be 2 afterwards; 1 would mean a leak and 3 a second deletion.
    QHash<QString, int> before;
    for (const QString& name : qAsConst(listed))
        before.insert(name, destructionCount(name));
    manager.reset();
    for (const QString& name : qAsConst(listed))
        QCOMPARE(destructionCount(name), before.value(name) + 1);
}

void TestGuiPluginsManager::pluginActions()
{
    const QString folder = folderWith({QStringLiteral("A.so")});
    QVERIFY(!folder.isEmpty());
    std::unique_ptr<GuiPluginsManager> manager(GuiPluginsManagerPrivate::createForFolder(folder));
    QCOMPARE(manager->actionPlugins().size(), 1);
    // The pointer belongs to the manager and is valid only while the manager lives, here to the
    // end of the function.
    ActionPlugin* plugin = manager->actionPlugins().first();
    const QList<PluginAction*> actions = plugin->pluginActions();
    // QCOMPARE leaves the function on a mismatch, so the loop below cannot run past the three
    // entries of locations.
    QCOMPARE(actions.size(), 3);
    // The last location is a bare number cast to the enum. It has to come through unchanged, and
    // the matching text is "A 7".
    const PluginAction::Location locations[] = {PluginAction::ActionsMenu, PluginAction::SendMenu,
                                                PluginAction::Location(7)};
    for (int i = 0; i < actions.size(); ++i) {
        QCOMPARE(actions.at(i)->location(), locations[i]);
        QCOMPARE(actions.at(i)->text(), QStringLiteral("A %1").arg(int(locations[i])));
        // The owner the plug-in names, not the plug-in object itself.
        QCOMPARE(actions.at(i)->parent(), plugin->actionsParent());
        // The name is that of the exact class: a subclass with its own Q_OBJECT would report
        // another one.
        QCOMPARE(actions.at(i)->metaObject()->className(), "Marlin::PluginAction");
    }
    // The cast goes from the plug-in interface across to the QObject behind the same object, so
    // that the two can be compared as QObject pointers.
    QVERIFY(plugin->actionsParent() != dynamic_cast<QObject*>(plugin));
}

void TestGuiPluginsManager::releaseOrder_data()
{
    QTest::addColumn<bool>("propsFirst");
    QTest::newRow("props manager first") << true;
    QTest::newRow("action manager first") << false;
}

// One root object in both managers: each releases it, it dies once.
void TestGuiPluginsManager::releaseOrder()
{
    QFETCH(bool, propsFirst);
    const QString folder = folderWith({QStringLiteral("propsaction.so"), QStringLiteral("A.so")});
    QVERIFY(!folder.isEmpty());
    // Both managers read the same folder, so propsaction.so is loaded by each of them, while A.so
    // shows up only in the action manager.
    std::unique_ptr<CorePluginsManager> props(CorePluginsManagerPrivate::createForFolder(folder));
    std::unique_ptr<GuiPluginsManager> actions(GuiPluginsManagerPrivate::createForFolder(folder));
    QCOMPARE(namesOf(props->propsPlugins()), QStringList{"propsaction"});
    QCOMPARE(namesOf(actions->actionPlugins()), (QStringList{"A", "propsaction"}));
    const int shared = destructionCount(QStringLiteral("propsaction"));
    const int own = destructionCount(QStringLiteral("A"));
    if (propsFirst) {
        // release() empties a manager without deleting it, which lets the lists be read again
        // further down.
        props->release();
        actions->release();
    } else {
        actions->release();
        props->release();
    }
    // One step up, although two managers released it; "A" was held by one manager and also rises
    // by one.
    QCOMPARE(destructionCount(QStringLiteral("propsaction")), shared + 1);
    QCOMPARE(destructionCount(QStringLiteral("A")), own + 1);
    QVERIFY(actions->actionPlugins().isEmpty());
    QVERIFY(props->propsPlugins().isEmpty());
    // The destructors release again and find nothing left.
    props.reset();
    actions.reset();
    QCOMPARE(destructionCount(QStringLiteral("propsaction")), shared + 1);
}

void TestGuiPluginsManager::releaseAtExit()
{
    const QString folder = folderWith({QStringLiteral("A.so"), QStringLiteral("second.so"),
                                       QStringLiteral("both.so"), QStringLiteral("propsaction.so")});
    QVERIFY(!folder.isEmpty());
    QVERIFY(CorePluginsManagerPrivate::installForFolder(folder));
    QVERIFY(GuiPluginsManagerPrivate::installForFolder(folder));
    // A second install is turned down with false.
    QVERIFY(!GuiPluginsManagerPrivate::installForFolder(folder));
    QCOMPARE(namesOf(CorePluginsManager::ptr()->propsPlugins()), QStringList{"propsaction"});
    QCOMPARE(namesOf(GuiPluginsManager::ptr()->actionPlugins()), (QStringList{"A", "both", "propsaction"}));
    QCOMPARE(namesOf(GuiPluginsManager::ptr()->actionPluginsV2()), QStringList{"second"});

    // "propsaction" is held by both singletons and still has to be destroyed only once.
    const QStringList names = {"A", "second", "both", "propsaction"};
    QHash<QString, int> before;
    for (const QString& name : names)
        before.insert(name, destructionCount(name));
    // What the application's end runs.
    SingletoneReleaser::instance()->releaseSingletones();
    for (const QString& name : names)
        QCOMPARE(destructionCount(name), before.value(name) + 1);
    // ptr() is still usable after the release and gives a manager with empty lists.
    QVERIFY(GuiPluginsManager::ptr()->actionPlugins().isEmpty());
    QVERIFY(GuiPluginsManager::ptr()->actionPluginsV2().isEmpty());
}

// Creates the QApplication that destructionCount() reads its properties from, then runs the slots.
QTEST_MAIN(TestGuiPluginsManager)
#include "tst_guipluginsmanager.moc"
