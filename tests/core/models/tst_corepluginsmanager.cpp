/*
 * Checks which plug-in libraries of a folder a CorePluginsManager loads, in what order, under
 * which file names, and what release() leaves behind. Cases that need libraries copy prebuilt ones
 * into a fresh folder with folderWith(), build a manager of their own with createForFolder(), and
 * compare its priorities or file names. isOpened() asks the dynamic loader whether a refused
 * library stayed closed. The mode program and the user's switches are set outside the manager, so
 * a case sets them before it builds one; init() resets the mode program before each case.
 */
#include "runtime/core_p.h"
#include "models/corepluginsmanager.h"
#include "models/corepluginsmanager_p.h"
#include "modetool.h"
#include "models/propsplugin.h"
#include "models/userpropcaps.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>
#include <unistd.h>

#include <memory>

using namespace Marlin;

namespace {

const QString pluginDir = QStringLiteral(TEST_PROPS_PLUGIN_DIR);

// Whether the dynamic loader has opened the library at path.
bool isOpened(const QString& path)
{
    // RTLD_NOLOAD gives a handle only for a library that is already loaded, so asking does not
    // load it. A handle counts as a further reference and must be closed again, or the library
    // would stay loaded on account of this check.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

struct ManagerDeleter
{
    void operator()(CorePluginsManager* manager) const { delete manager; }
};
using Manager = std::unique_ptr<CorePluginsManager, ManagerDeleter>;

QList<int> priorities(const CorePluginsManager& manager)
{
    QList<int> result;
    const QList<PropsPlugin*> plugins = manager.propsPlugins();
    for (PropsPlugin* plugin : plugins)
        result << plugin->orderPriority();
    return result;
}

// The names come in the order of propsPlugins(), so comparing the list checks the order as well as
// the choice.
QStringList fileNames(const CorePluginsManager& manager)
{
    QStringList result;
    const QList<PropsPlugin*> plugins = manager.propsPlugins();
    for (PropsPlugin* plugin : plugins)
        result << manager.pluginFileName(plugin);
    return result;
}

} // namespace

class TestCorePluginsManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void priorityOrder();
    void samePriorityKeepsLaterFile();
    void modeExcludesPlugins_data();
    void modeExcludesPlugins();
    void userGating();
    void skipsWhatIsNotAPropsPlugin();
    void missingFolder();
    void releaseDeletesPlugins();
    void processManager();

private:
    // A fresh folder with copies of the named test plug-ins: a copy has its
    // own path, so whether it was opened is seen apart from earlier cases.
    QString folderWith(const QStringList& names);

    QTemporaryDir root;
    // Raised before each use, so the folders are called "1", "2" and so on, and no two cases share
    // a path.
    int folderCount = 0;
    QString folder;
};

void TestCorePluginsManager::initTestCase()
{
    QVERIFY(root.isValid());
    // Fails here when the test libraries are not where the build said; QTest then skips the test
    // functions instead of failing them one by one.
    QVERIFY(QFile::exists(pluginDir + QStringLiteral("/prio10.so")));
}

void TestCorePluginsManager::init()
{
    // No mode tool: every mode is allowed.
    Core::setModeSwitchProgram(root.filePath(QStringLiteral("no-such-tool")));
}

void TestCorePluginsManager::cleanup()
{
    folder.clear();
}

// Returns an empty text when the folder or a copy cannot be made. The checking macros return
// without a value and so cannot be used here; each caller checks the result itself.
QString TestCorePluginsManager::folderWith(const QStringList& names)
{
    folder = root.filePath(QString::number(++folderCount));
    if (!QDir().mkpath(folder))
        return QString();
    for (const QString& name : names) {
        if (!QFile::copy(pluginDir + QLatin1Char('/') + name, folder + QLatin1Char('/') + name))
            return QString();
    }
    return folder;
}

void TestCorePluginsManager::priorityOrder()
{
    // Copied from the highest priority to the lowest. The upper-case suffix of prio30.SO must be
    // accepted as well.
    const QString dir = folderWith({QStringLiteral("prio30.SO"), QStringLiteral("prio20.so"),
                                    QStringLiteral("prio10.so")});
    QVERIFY(!dir.isEmpty());
    const Manager manager(CorePluginsManagerPrivate::createForFolder(dir));

    QCOMPARE(priorities(*manager), (QList<int>{10, 20, 30}));
    QCOMPARE(fileNames(*manager), (QStringList{QStringLiteral("prio10.so"),
                                               QStringLiteral("prio20.so"),
                                               QStringLiteral("prio30.SO")}));
}

void TestCorePluginsManager::samePriorityKeepsLaterFile()
{
    const QString dir = folderWith({QStringLiteral("samea.so"), QStringLiteral("sameb.so"),
                                    QStringLiteral("prio10.so")});
    QVERIFY(!dir.isEmpty());
    // The folder's own listing order decides.
    QStringList listed = QDir(dir).entryList({QStringLiteral("same*")}, QDir::Files,
                                             QDir::Unsorted);
    // Both libraries must be listed, or the comparison with the last one below would say nothing
    // about which of two was kept.
    QCOMPARE(listed.size(), 2);

    const Manager manager(CorePluginsManagerPrivate::createForFolder(dir));
    // Three files give two plug-ins: samea.so and sameb.so share priority 40 and only one of them
    // stays. It comes after the one of priority 10, so last() finds it.
    QCOMPARE(priorities(*manager), (QList<int>{10, 40}));
    QCOMPARE(manager->pluginFileName(manager->propsPlugins().last()), listed.last());
}

void TestCorePluginsManager::modeExcludesPlugins_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("loaded");
    QTest::addColumn<QStringList>("excluded");

    // modes02 allows 0 and 2, modes1 only 1; modesvoid's list is void.
    QTest::newRow("mode 0") << 0
                            << QStringList{QStringLiteral("prio10.so"), QStringLiteral("modes02.so"),
                                           QStringLiteral("modesvoid.so")}
                            << QStringList{QStringLiteral("modes1.so")};
    QTest::newRow("mode 1") << 1
                            << QStringList{QStringLiteral("prio10.so"), QStringLiteral("modes1.so"),
                                           QStringLiteral("modesvoid.so")}
                            << QStringList{QStringLiteral("modes02.so")};
    QTest::newRow("mode 2") << 2
                            << QStringList{QStringLiteral("prio10.so"), QStringLiteral("modes02.so"),
                                           QStringLiteral("modesvoid.so")}
                            << QStringList{QStringLiteral("modes1.so")};
}

// The row's mode reaches the manager through a small program, which has to replace the one set by
// init() before the manager is built. The loaded names of a row are compared in order, so they
// must be listed as the manager sorts them.
void TestCorePluginsManager::modeExcludesPlugins()
{
    QFETCH(int, mode);
    QFETCH(QStringList, loaded);
    QFETCH(QStringList, excluded);

    const QString tool = root.filePath(QStringLiteral("modeswitch"));
    QVERIFY(MarlinTest::writeModeTool(tool, mode));
    Core::setModeSwitchProgram(tool);

    const QString dir = folderWith(loaded + excluded);
    QVERIFY(!dir.isEmpty());
    const Manager manager(CorePluginsManagerPrivate::createForFolder(dir));

    QCOMPARE(fileNames(*manager), loaded);
    for (const QString& name : excluded)
        QVERIFY2(!isOpened(dir + QLatin1Char('/') + name), qPrintable(name));
    // The counterpart of the check above: it shows that isOpened() does see a library at such a
    // path, without which "not opened" would prove nothing.
    for (const QString& name : loaded)
        QVERIFY2(isOpened(dir + QLatin1Char('/') + name), qPrintable(name));
}

void TestCorePluginsManager::userGating()
{
    const uint me = getuid();
    UserPropCaps* caps = UserPropCaps::ptr();
    QVERIFY(caps->isAccessible(me, QStringLiteral("prio20.so")));

    caps->setAccessibility(me, QStringLiteral("prio20.so"), false);
    // The user id after this one serves as another user. Its switch for prio10.so is off, yet
    // prio10.so must load below, as the manager goes by the user who runs it.
    caps->setAccessibility(me + 1, QStringLiteral("prio10.so"), false);
    caps->setAccessibility(me, QStringLiteral("prio30.SO"), true);
    QVERIFY(!caps->isAccessible(me, QStringLiteral("prio20.so")));
    QVERIFY(caps->isAccessible(me + 1, QStringLiteral("prio20.so")));
    QVERIFY(!caps->isAccessible(me + 1, QStringLiteral("prio10.so")));

    const QString dir = folderWith({QStringLiteral("prio10.so"), QStringLiteral("prio20.so"),
                                    QStringLiteral("prio30.SO")});
    QVERIFY(!dir.isEmpty());
    const Manager manager(CorePluginsManagerPrivate::createForFolder(dir));

    // Switched off for this user: not even opened. Another user's switch
    // does not count.
    QCOMPARE(fileNames(*manager),
             (QStringList{QStringLiteral("prio10.so"), QStringLiteral("prio30.SO")}));
    QVERIFY(!isOpened(dir + QStringLiteral("/prio20.so")));

    // UserPropCaps::ptr() outlives this case, and later ones expect prio20.so to load, so the
    // switch is put back.
    caps->setAccessibility(me, QStringLiteral("prio20.so"), true);
}

void TestCorePluginsManager::skipsWhatIsNotAPropsPlugin()
{
    const QString dir = folderWith({QStringLiteral("prio20.so"), QStringLiteral("other.so")});
    QVERIFY(!dir.isEmpty());
    // This and the next copy are working plug-ins, so only their names, a leading dot and a
    // further suffix, can be the reason for leaving them out.
    QVERIFY(QFile::copy(pluginDir + QStringLiteral("/prio10.so"),
                        dir + QStringLiteral("/.hidden.so")));
    QVERIFY(QFile::copy(pluginDir + QStringLiteral("/prio30.SO"),
                        dir + QStringLiteral("/prio30.so.disabled")));
    QVERIFY(QDir(dir).mkdir(QStringLiteral("folder.so")));
    // Has the right suffix but cannot be loaded; it must be passed over without keeping prio20.so
    // from loading.
    QFile broken(dir + QStringLiteral("/broken.so"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a shared object\n");
    broken.close();

    const Manager manager(CorePluginsManagerPrivate::createForFolder(dir));
    QCOMPARE(fileNames(*manager), QStringList{QStringLiteral("prio20.so")});
}

void TestCorePluginsManager::missingFolder()
{
    // The path is never created. A manager must come back all the same, only without plug-ins.
    const Manager manager(
        CorePluginsManagerPrivate::createForFolder(root.filePath(QStringLiteral("missing"))));
    QVERIFY(manager->propsPlugins().isEmpty());
}

void TestCorePluginsManager::releaseDeletesPlugins()
{
    const QString dir = folderWith({QStringLiteral("prio10.so"), QStringLiteral("prio20.so")});
    QVERIFY(!dir.isEmpty());
    const Manager manager(CorePluginsManagerPrivate::createForFolder(dir));

    // This copy of the list outlives release(). Its pointers then dangle and may serve only as
    // keys for pluginFileName(), never be followed.
    const QList<PropsPlugin*> plugins = manager->propsPlugins();
    QCOMPARE(plugins.size(), 2);
    QList<QPointer<QObject>> objects;
    for (PropsPlugin* plugin : plugins) {
        // PropsPlugin is cast across to QObject because a QPointer turns null when its object is
        // destroyed. A failed cast would be null from the start and make the check after release()
        // pass for nothing, hence the check in the loop.
        objects << QPointer<QObject>(dynamic_cast<QObject*>(plugin));
        QVERIFY(objects.last());
    }

    manager->release();
    QVERIFY(manager->propsPlugins().isEmpty());
    for (const QPointer<QObject>& object : objects)
        QVERIFY(!object);
    // The names are still known for the pointers once handed out.
    QCOMPARE(manager->pluginFileName(plugins.at(0)), QStringLiteral("prio10.so"));
    QCOMPARE(manager->pluginFileName(plugins.at(1)), QStringLiteral("prio20.so"));
    QVERIFY(manager->pluginFileName(nullptr).isEmpty());
}

void TestCorePluginsManager::processManager()
{
    CorePluginsManager* manager = CorePluginsManager::ptr();
    QVERIFY(manager);
    // Repeated calls must give the same manager; the test does not delete it, unlike those from
    // createForFolder().
    QCOMPARE(CorePluginsManager::ptr(), manager);
}

QTEST_MAIN(TestCorePluginsManager)
#include "tst_corepluginsmanager.moc"
