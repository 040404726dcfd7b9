/*
 * Checks that the settings object and its file stay in step when this process, another process or
 * both change values. A fixture process writes and reads the file from outside, so the tests see
 * what is really stored, and signal spies count how often each change is announced. The object and
 * the file are shared by the whole run and are not reset between tests. The order therefore
 * matters: defaults are read while no file exists, and the last test builds on a value that an
 * earlier one left behind.
 */
#include "runtime/entryviewparameters.h"
#include "runtime/settings.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <functional>
#include <memory>
#include <unistd.h>

using namespace Marlin;

namespace {

// On Linux the base folder follows XDG_CONFIG_HOME, so with /tmp/c there the file is
// /tmp/c/norvale/marlin.conf. The same variable steers the fixture process.
QString settingsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/norvale/marlin.conf");
}

// Another process writes the settings file.
bool writeElsewhere(const QStringList& assignments, const QString& configHome = QString())
{
    QProcess process;
    // The override goes to the child alone; the path this process uses stays as it is. Without an
    // override the child inherits the environment and writes the same file as Settings.
    if (!configHome.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        process.setProcessEnvironment(env);
    }
    process.start(QStringLiteral(MARLIN_FIXTURE_DIR "/settingsfixture"),
                  QStringList{QStringLiteral("set")} + assignments);
    // Succeeds just when the fixture ended by itself with code 0, so a crash or a timeout is not
    // taken for a finished write.
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// What another process reads from the settings file.
QString readElsewhere(const QString& key)
{
    // A new process has no cached values, so the result shows what was written to disk and not
    // what Settings holds in memory. If the fixture prints nothing, the result is empty and the
    // caller's comparison fails.
    QProcess process;
    process.start(QStringLiteral(MARLIN_FIXTURE_DIR "/settingsfixture"),
                  {QStringLiteral("get"), key});
    process.waitForFinished();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Counts every change signal of the settings object.
class SignalCounter
{
public:
    explicit SignalCounter(QObject* object)
    {
        // Starting at methodOffset() leaves out inherited signals such as destroyed(), so that
        // total() counts just those the object's own class declares.
        const QMetaObject* meta = object->metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal)
                continue;
            // The "2" is the prefix that the SIGNAL() macro puts before a signature, and
            // QSignalSpy expects it in its string form.
            const QByteArray signal = "2" + method.methodSignature();
            m_spies.emplace_back(new QSignalSpy(object, signal.constData()));
            m_names.append(QString::fromLatin1(method.name()));
        }
    }
    // An unknown name gives -1 and not 0, so a misspelled or renamed signal cannot pass as one
    // that was not emitted.
    int count(const QString& name) const
    {
        const int index = m_names.indexOf(name);
        return index < 0 ? -1 : m_spies[size_t(index)]->count();
    }
    // Compared with the expected sum, this also reveals signals that a test did not name.
    int total() const
    {
        int sum = 0;
        for (const auto& spy : m_spies)
            sum += spy->count();
        return sum;
    }

private:
    // Spies cannot be copied or moved, hence the pointers. Both lists are filled together, so the
    // spy at an index belongs to the name at that index.
    std::vector<std::unique_ptr<QSignalSpy>> m_spies;
    QStringList m_names;
};

using Getter = std::function<QVariant(Settings*)>;

} // namespace

// Needed to carry a Getter through a test data column. The macro has to stand outside the
// namespace.
Q_DECLARE_METATYPE(Getter)

class TestSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs these in the order they are declared, and that order is part of the test.
    // defaults() needs the file to be missing, equalValueWritesNothing() creates it at its end,
    // and unwrittenChangeSurvivesReload() needs the showThumbnails=false that
    // otherProcessChangeSignalsOnce() leaves.
    void defaults_data();
    void defaults();
    void equalValueWritesNothing();
    void setterWritesAndSignalsOnce();
    void otherProcessChangeSignalsOnce();
    void reloadSignals_data();
    void reloadSignals();
    void kavoVersionIsBounded_data();
    void kavoVersionIsBounded();
    void hiddenToolBarActions();
    void keptNames();
    void unwrittenChangeSurvivesReload();
};

void TestSettings::defaults_data()
{
    QTest::addColumn<Getter>("getter");
    QTest::addColumn<QVariant>("expected");
    // The process runs as the super-user in the test environment or not;
    // two defaults depend on it.
    const bool root = geteuid() == 0;
    // Each row pairs a getter with its default, so one test function can check values of different
    // types as QVariant.
    auto row = [](const char* name, Getter getter, const QVariant& expected) {
        QTest::newRow(name) << getter << expected;
    };
    row("serviceLifeTime", [](Settings* s) { return s->serviceLifeTime(); }, 20000);
    // Both sides are made qulonglong explicitly, which keeps the comparison independent of the
    // getter's own integer type.
    row("trashSize", [](Settings* s) { return QVariant::fromValue<qulonglong>(s->trashSize()); },
        QVariant::fromValue<qulonglong>(2048));
    row("useMetaInfoForDirNames", [](Settings* s) { return s->useMetaInfoForDirNames(); }, !root);
    row("useMetaInfoForDirIcons", [](Settings* s) { return s->useMetaInfoForDirIcons(); }, true);
    row("showFullPathInWindowTitle", [](Settings* s) { return s->showFullPathInWindowTitle(); },
        false);
    row("showScaleSliderInStatusBar", [](Settings* s) { return s->showScaleSliderInStatusBar(); },
        true);
    row("showDiskSpaceInfoInStatusBar",
        [](Settings* s) { return s->showDiskSpaceInfoInStatusBar(); }, true);
    row("showDeleteItemInDirViewCtxMenu",
        [](Settings* s) { return s->showDeleteItemInDirViewCtxMenu(); }, true);
    row("showViewSettingsInDirViewCtxMenu",
        [](Settings* s) { return s->showViewSettingsInDirViewCtxMenu(); }, true);
    row("showThumbnails", [](Settings* s) { return s->showThumbnails(); }, true);
    row("showThumbnailsInNetwork", [](Settings* s) { return s->showThumbnailsInNetwork(); },
        false);
    row("shownThumbnailGroups", [](Settings* s) { return s->shownThumbnailGroups(); },
        QStringList{"image"});
    row("maxImageFileSizeToShowThumbnailMB",
        [](Settings* s) { return s->maxImageFileSizeToShowThumbnailMB(); }, 0);
    row("numericSorting", [](Settings* s) { return s->isNumericSortingEnabled(); }, false);
    row("localeSorting", [](Settings* s) { return s->isLocaleSortingEnabled(); }, false);
    row("sortLatinLettersFirst", [](Settings* s) { return s->isLatinLettersFirstEnabled(); },
        false);
    row("sortArchivesBeforeFiles", [](Settings* s) { return s->sortArchivesBeforeFiles(); },
        false);
    row("sortFoldersBeforeFiles", [](Settings* s) { return s->sortFoldersBeforeFiles(); }, true);
    row("showFileSizeInBytes", [](Settings* s) { return s->showFileSizeInBytes(); }, false);
    row("alternateRowColorsInTable", [](Settings* s) { return s->alternateRowColorsInTable(); },
        true);
    row("allowTrashActionFromNetwork",
        [](Settings* s) { return s->allowTrashActionFromNetwork(); }, false);
    row("hiddenTreeItems", [](Settings* s) { return s->hiddenTreeItems(); },
        root ? QStringList() : QStringList{"FileSystem"});
    row("hiddenToolBarActions", [](Settings* s) { return s->hiddenToolBarActions(); },
        QStringList());
    row("followSmbToNetworkResource",
        [](Settings* s) { return s->followSmbToNetworkResources(); }, false);
    row("hiddenCategories", [](Settings* s) { return s->hiddenCategories(); }, QStringList());
    row("networkResourcesAliases", [](Settings* s) { return s->networkResourcesAliases(); },
        QVariantMap());
    row("previewWidgetIndex", [](Settings* s) { return s->previewWidgetIndex(); }, 0);
    row("twoPanelModeSplitterState", [](Settings* s) { return s->twoPanelModeSplitterState(); },
        QByteArray());
    row("fillMailtoSubjectFromAttachments",
        [](Settings* s) { return s->fillMailtoSubjectFromAttachments(); }, true);
    row("enableUndoAction", [](Settings* s) { return s->enableUndoAction(); }, true);
    row("singleLocationBar", [](Settings* s) { return s->singleLocationBar(); }, true);
    // Lies inside the range of 6 to 8 that kavoVersionIsBounded() checks.
    row("kavoVersion", [](Settings* s) { return s->kavoVersion(); }, 7);
    row("oldStylePlacesWidget", [](Settings* s) { return s->oldStylePlacesWidget(); }, false);
    row("placesCollapsible", [](Settings* s) { return s->isPlacesCollapsible(); }, false);
    row("autoOpenEcryptedArchives", [](Settings* s) { return s->autoOpenEcryptedArchives(); },
        true);
}

void TestSettings::defaults()
{
    QFETCH(Getter, getter);
    QFETCH(QVariant, expected);
    // Checked for each row: the value has to come from the built-in default, and reading the
    // earlier ones must not have created the file.
    QVERIFY(!QFile::exists(settingsFilePath()));
    QCOMPARE(getter(Settings::ptr()), expected);
}

void TestSettings::equalValueWritesNothing()
{
    Settings* s = Settings::ptr();
    SignalCounter signals(s);
    // Each setter gets the value its getter has just returned. The selection covers different
    // kinds of value: flags, lists, a map, a byte array and a number.
    s->setShowThumbnails(s->showThumbnails());
    s->setShownThumbnailGroups(s->shownThumbnailGroups());
    s->setNetworkResourcesAliases(s->networkResourcesAliases());
    s->setTwoPanelModeSplitterState(s->twoPanelModeSplitterState());
    s->setTrashSize(s->trashSize());
    s->setNumericSortingEnabled(s->isNumericSortingEnabled());
    s->setHiddenTreeItems(s->hiddenTreeItems());
    // Anything still waiting to be written would reach the disk here, so a missing file afterwards
    // shows that nothing was pending.
    s->sync();
    QCOMPARE(signals.total(), 0);
    QVERIFY(!QFile::exists(settingsFilePath()));

    // The idle time is written even when equal, still without a signal.
    s->setServiceLifeTime(s->serviceLifeTime());
    // This write creates the settings file, so tests that need it to be missing have to come
    // earlier.
    QCOMPARE(readElsewhere(QStringLiteral("Global/serviceLifeTime")), QStringLiteral("20000"));
    QCOMPARE(signals.total(), 0);
}

void TestSettings::setterWritesAndSignalsOnce()
{
    Settings* s = Settings::ptr();
    SignalCounter signals(s);
    // The default is false, so this is a real change.
    s->setShowThumbnailsInNetwork(true);
    QCOMPARE(signals.count("showThumbnailsInNetworkChanged"), 1);
    // Read straight after the setter, without running the event loop: the value is on disk by the
    // time the setter returns.
    QCOMPARE(readElsewhere(QStringLiteral("Global/showThumbnailsInNetwork")),
             QStringLiteral("true"));

    // The watcher then reports our own write, and another process changes
    // a second key; only that key signals.
    QSignalSpy other(s, &Settings::previewWidgetIndexChanged);
    // The index goes from its default 0 to 3.
    QVERIFY(writeElsewhere({QStringLiteral("Global/previewWidgetIndex=3")}));
    // Waiting runs the event loop, which is what lets the file watcher deliver its notifications.
    QVERIFY(other.wait());
    QCOMPARE(s->previewWidgetIndex(), 3);
    QCOMPARE(signals.count("showThumbnailsInNetworkChanged"), 1);
    // One signal for the setter's change and one for the other process's change; the rest of the
    // settings stayed silent.
    QCOMPARE(signals.total(), 2);
}

void TestSettings::otherProcessChangeSignalsOnce()
{
    Settings* s = Settings::ptr();
    // The stored value has to differ from the one about to be written, or no signal would follow
    // and the wait would time out.
    QVERIFY(s->showThumbnails());
    SignalCounter signals(s);
    QSignalSpy thumbnails(s, &Settings::showThumbnailsChanged);
    QVERIFY(writeElsewhere({QStringLiteral("Global/showThumbnails=false")}));
    // No refresh() here: the change has to be noticed through the file watcher.
    QVERIFY(thumbnails.wait());
    QVERIFY(!s->showThumbnails());

    // A key without a signal is still read; a later change of another key
    // shows that the first change signalled exactly once.
    QSignalSpy title(s, &Settings::showFullPathInWindowTitleChanged);
    QVERIFY(writeElsewhere({QStringLiteral("Global/showDeleteItemInDirViewCtxMenu=false"),
                            QStringLiteral("Global/showFullPathInWindowTitle=true")}));
    QVERIFY(title.wait());
    QVERIFY(!s->showDeleteItemInDirViewCtxMenu());
    QCOMPARE(thumbnails.count(), 1);
    QCOMPARE(title.count(), 1);
    // Three keys changed but two signals came, as the context-menu key has none.
    QCOMPARE(signals.total(), 2);
}

void TestSettings::reloadSignals_data()
{
    QTest::addColumn<QStringList>("assignments");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<int>("count");
    // Keys can share a signal in two ways. The two folder-metadata keys are expected to emit it
    // once per key, while a change of both name-sorting keys in one reload is announced once.
    QTest::newRow("both folder-metadata keys")
        << QStringList{"Global/useMetaInfoForDirNames=true",
                       "Global/useMetaInfoForDirIcons=false"}
        << "useMetaInfoForDirsChanged" << 2;
    QTest::newRow("two name-sorting keys")
        << QStringList{"Global/numericSorting=true", "Global/localeSorting=true"}
        << "localeSortingEnabledChanged" << 1;
    QTest::newRow("Latin letters alone")
        << QStringList{"Global/sortLatinLettersFirst=true"} << "localeSortingEnabledChanged" << 1;
    // An empty signal name stands for a key that is read without any announcement.
    QTest::newRow("context-menu key") << QStringList{"Global/showViewSettingsInDirViewCtxMenu=false"}
                                      << "" << 0;
}

void TestSettings::reloadSignals()
{
    QFETCH(QStringList, assignments);
    QFETCH(QString, signal);
    QFETCH(int, count);
    Settings* s = Settings::ptr();
    SignalCounter signals(s);
    QVERIFY(writeElsewhere(assignments));
    // Reloads at once and does not depend on the watcher, so the signals can be counted right
    // after the call.
    s->refresh();
    if (!signal.isEmpty())
        QCOMPARE(signals.count(signal), count);
    // Also checked when a signal is named, so that a reload emitting additional signals fails.
    QCOMPARE(signals.total(), count);
}

void TestSettings::kavoVersionIsBounded_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("read");
    // Values outside 6 to 8 are moved to the nearer end: 3 reads as 6 and 12 as 8. The ends
    // themselves are accepted.
    QTest::newRow("below") << "3" << 6;
    QTest::newRow("lowest") << "6" << 6;
    QTest::newRow("inside") << "7" << 7;
    QTest::newRow("above") << "12" << 8;
}

void TestSettings::kavoVersionIsBounded()
{
    QFETCH(QString, stored);
    QFETCH(int, read);
    QVERIFY(writeElsewhere({QStringLiteral("Global/kavoVersion=") + stored}));
    Settings::ptr()->refresh();
    QCOMPARE(Settings::ptr()->kavoVersion(), read);
}

void TestSettings::hiddenToolBarActions()
{
    Settings* s = Settings::ptr();
    QSignalSpy changed(s, &Settings::hiddenToolBarActionsChanged);
    // With no stored key, registering defaults changes the effective list from empty to a and b,
    // which is announced once.
    s->addDefaultHiddenToolBarActions({QStringLiteral("a"), QStringLiteral("b")});
    QCOMPARE(s->hiddenToolBarActions(), QStringList({"a", "b"}));
    QCOMPARE(changed.count(), 1);

    // A stored empty list hides nothing, even with defaults registered.
    QVERIFY(writeElsewhere({QStringLiteral("Global/hiddenToolBarActions=@empty")}));
    // An empty list and a missing key have to stay distinct in the file, or a user who shows every
    // action would get the defaults hidden again.
    s->refresh();
    QCOMPARE(s->hiddenToolBarActions(), QStringList());

    // Without the key the defaults apply again.
    QVERIFY(writeElsewhere({QStringLiteral("-Global/hiddenToolBarActions")}));
    s->refresh();
    QCOMPARE(s->hiddenToolBarActions(), QStringList({"a", "b"}));
}

void TestSettings::keptNames()
{
    // Listeners and stored files use these spellings.
    const QMetaObject* view = &EntryViewParameters::staticMetaObject;
    // indexOfSignal() gives -1 for a signature that does not exist. Connections made by name fail
    // at run time and not at build time, so a corrected spelling would break them without a
    // compile error.
    QVERIFY(view->indexOfSignal("numericSortingEnabledChnaged()") >= 0);
    QVERIFY(view->indexOfSignal("localeSortingEnabledChnaged()") >= 0);
    const QMetaObject* settings = &Settings::staticMetaObject;
    QVERIFY(settings->indexOfSignal("maxImageFileSizeToShowThumbnailChanged()") >= 0);
    QVERIFY(settings->indexOfSignal("followSmbToNetworkResourceChanged()") >= 0);
    QVERIFY(settings->indexOfSignal("useMetaInfoForDirsChanged()") >= 0);

    Settings* s = Settings::ptr();
    s->setFollowSmbToNetworkResources(true);
    // The setter's name has a plural, the stored key does not. Reading by key from outside pins
    // down the spelling in the file.
    QCOMPARE(readElsewhere(QStringLiteral("Global/followSmbToNetworkResource")),
             QStringLiteral("true"));
    s->setMaxImageFileSizeToShowThumbnailMB(5);
    QCOMPARE(readElsewhere(QStringLiteral("Global/maxImageFileSizeToShowThumbnailMB")),
             QStringLiteral("5"));
    // The default is true, so reading false shows that the value was found under this spelling.
    QVERIFY(writeElsewhere({QStringLiteral("Global/autoOpenEcryptedArchives=false")}));
    s->refresh();
    QVERIFY(!s->autoOpenEcryptedArchives());
}

void TestSettings::unwrittenChangeSurvivesReload()
{
    Settings* s = Settings::ptr();
    // Left behind by otherProcessChangeSignalsOnce(); without it the setter below would change
    // nothing.
    QVERIFY(!s->showThumbnails());
    const QString folder = QFileInfo(settingsFilePath()).path();

    // The settings folder cannot be made: a regular file stands in its way
    // (this also holds for the super-user).
    const QString staging = QDir::tempPath() + QStringLiteral("/staging");
    QVERIFY(QDir().mkpath(staging));
    // The folder moves away with its file in it, so the values stored so far are kept and can be
    // changed there in the meantime.
    QVERIFY(QDir().rename(folder, staging + QStringLiteral("/norvale")));
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QSignalSpy thumbnails(s, &Settings::showThumbnailsChanged);
    // Nothing can be stored now, yet the new value applies in memory and is announced.
    s->setShowThumbnails(true);
    QVERIFY(s->showThumbnails());
    QCOMPARE(thumbnails.count(), 1);

    // Meanwhile another process stored other values; then the folder is back.
    QVERIFY(writeElsewhere({QStringLiteral("Global/showThumbnails=false"),
                            QStringLiteral("Global/showScaleSliderInStatusBar=false")},
                           staging));
    // The blocking file has to go before the folder can take its name back.
    QVERIFY(QFile::remove(folder));
    QVERIFY(QDir().rename(staging + QStringLiteral("/norvale"), folder));

    QSignalSpy slider(s, &Settings::showScaleSliderInStatusBarChanged);
    // The reload has to merge two sources: the slider value comes from the other process, while
    // showThumbnails keeps the pending true over the false in the file.
    s->refresh();
    QCOMPARE(slider.count(), 1);
    QVERIFY(!s->showScaleSliderInStatusBar());
    // The change that could not be written is kept, and written now.
    QVERIFY(s->showThumbnails());
    // Still the one signal from the setter: the value did not switch to false and back during the
    // reload.
    QCOMPARE(thumbnails.count(), 1);
    // Both changes end up in the file, so writing the pending value did not overwrite what the
    // other process stored.
    QCOMPARE(readElsewhere(QStringLiteral("Global/showThumbnails")), QStringLiteral("true"));
    QCOMPARE(readElsewhere(QStringLiteral("Global/showScaleSliderInStatusBar")),
             QStringLiteral("false"));
}

// Runs with a QCoreApplication, which provides the event loop for the waits above without needing
// a display.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
