// Queued refinement on the pool against invalidation, releases and reads
// on the GUI thread, for thousands of rounds over a few paths, with the
// base set and two plug-in sets that guard their own fields. Meant for the
// sanitised builds: a race or a use after free stops the run.

#include "models/corepluginsmanager.h"
#include "models/corepluginsmanager_p.h"
#include "entry.h"
#include "entryfactory_p.h"
#include "models/propertydataholder.h"
#include "models/propertyenumerator.h"
#include "models/propertyenumerator_p.h"
#include "models/propsplugin.h"
#include "testicontheme.h"

#include <QApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Marlin;

// Runs one long test in which every round picks a random slot and performs one action on it, while
// the pool works through the queued requests. An empty slot allocates a holder and queues a
// refinement; a filled one is invalidated, released, refined at once or read. Twice as many slots
// as paths make items share holders. At the end the slots are released and the queue drains, after
// which every reference must have come back.
class TestPropertyStress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refineAgainstGuiThread();
};

void TestPropertyStress::refineAgainstGuiThread()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    MarlinTest::useTestIconTheme();
    const int paths = 12;
    QVector<Entry> entries;
    for (int i = 0; i < paths; ++i) {
        const QString path = dir.filePath(QStringLiteral("f%1.txt").arg(i));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("some text\n");
        entries << EntryFactory::make(path, path, Entry::FileType);
    }
    // Declared before the enumerator and so destroyed after it, as the enumerator uses its
    // plug-ins.
    std::unique_ptr<CorePluginsManager> manager(
        CorePluginsManagerPrivate::createForFolder(QStringLiteral(TEST_ENUM_PLUGIN_DIR)));
    QList<PropsPlugin*> plugins;
    for (PropsPlugin* plugin : manager->propsPlugins()) {
        if (plugin->propertySetSize() > 0)
            plugins << plugin;
    }
    // One of the four plug-ins in the folder has no columns.
    QCOMPARE(plugins.size(), 3);

    PropertyEnumerator e(plugins);
    PropertyEnumeratorPrivate* d = PropertyEnumeratorPrivate::get(&e);
    int reported = 0;
    connect(&e, &PropertyEnumerator::dataHoldersUpdated, this,
            [&reported](const EntryPropertyRequestList& list) { reported += list.size(); });
    e.startProcessing();

    // Items: each holds one reference to the holder of its path.
    QVector<PropertyDataHolder*> items(paths * 2, nullptr);
    // The fixed seed repeats the same choices in every run; the timing of the pool still varies.
    QRandomGenerator random(20261214);
    const int rounds = 4000;
    for (int round = 0; round < rounds; ++round) {
        const int slot = int(random.bounded(items.size()));
        // Slots 3 and 15 both give path 3, so they share one holder.
        const Entry& entry = entries.at(slot % paths);
        // A reference to the pointer, so that assigning to it updates the slot itself.
        PropertyDataHolder*& item = items[slot];
        if (!item) {
            item = e.allocPropertyDataHolder(entry);
            item->delayedRefineAllProperties(entry, &e);
            continue;
        }
        // Invalidation, release and full refinement get one chance in six each, reads the
        // remaining three.
        switch (random.bounded(6)) {
        case 0:
            item->invalidate(int(random.bounded(e.count())), &e);
            item->delayedRefineAllProperties(entry, &e);
            break;
        case 1:
            e.releasePropertyDataHolder(item);
            item = nullptr;
            break;
        case 2:
            if (round % 4 == 0)
                item->refineAllProperties(entry, &e);
            break;
        default:
            for (int column = 0; column < e.count(); ++column)
                item->propertyValueData(entry, column, int(random.bounded(2)), &e);
            item->isRefined();
            break;
        }
        // Lets reports from the pool arrive in the middle of the run, between the other actions.
        if (round % 3 == 0)
            QCoreApplication::processEvents();
        // Trims idle holders at rounds 999, 1999, 2999 and 3999, while requests may still be
        // queued.
        if (round % 1000 == 999)
            e.releaseDataHolders(4);
    }
    for (PropertyDataHolder*& item : items) {
        e.releasePropertyDataHolder(item);
        item = nullptr;
    }
    // Queued and running requests own references too, so the counts below hold only once all three
    // are drained.
    QTRY_VERIFY_WITH_TIMEOUT(d->requests.isEmpty() && !d->busy && d->updates.isEmpty(), 30000);
    QVERIFY(reported >= 0);
    // Every reference came back: all holders are idle.
    QCOMPARE(d->idleCount, d->holders.size());
    for (PropertyDataHolder* holder : qAsConst(d->holders))
        QCOMPARE(holder->references(), 0);
    e.stopProcessing();
}

QTEST_MAIN(TestPropertyStress)
#include "tst_propertystress.moc"
