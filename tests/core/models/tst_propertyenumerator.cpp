// The property enumerator over props plug-ins built as modules: column
// numbering, data holders shared by path and trimmed when idle, the queued
// refinement on the global pool (one request at a time, batched reports),
// emblems and the base set's names and icons. The blocking plug-in lets
// each refinement through only when the test says so; the flush clock is
// the test's own.

#include "models/corepluginsmanager.h"
#include "models/corepluginsmanager_p.h"
#include "entry.h"
#include "entryfactory_p.h"
#include "models/entrypropertyset.h"
#include "models/propertydataholder.h"
#include "models/propertyenumerator.h"
#include "models/propertyenumerator_p.h"
#include "models/propsplugin.h"
#include "testicontheme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Marlin;

namespace {

// The tests build enumerators over plug-ins borrowed from three managers that initTestCase loads
// once, and work them through data holders: allocate one for an entry, read or queue a refinement,
// then release it. The helpers below reach the test plug-ins by method name through Qt's
// meta-object system. Plug-in objects are shared between tests, so their counters, log and
// blocking flag carry over; a test either resets them or compares with an earlier reading. Worker
// tests follow a fixed order: block, start processing, queue, wait for the plug-in to report
// progress, let it through, then wait for dataHoldersUpdated.
struct ManagerDeleter
{
    void operator()(CorePluginsManager* manager) const { delete manager; }
};
using Manager = std::unique_ptr<CorePluginsManager, ManagerDeleter>;

// The caller owns the manager that createForFolder returns, so it goes straight into the owning
// pointer.
Manager load(const char* folder)
{
    return Manager(CorePluginsManagerPrivate::createForFolder(QString::fromUtf8(folder)));
}

// Returns the first plug-in with this name, or null when there is none. The manager must stay
// alive while the pointer is used.
PropsPlugin* pluginNamed(const CorePluginsManager& manager, const QString& name)
{
    for (PropsPlugin* plugin : manager.propsPlugins()) {
        if (plugin->pluginName() == name)
            return plugin;
    }
    return nullptr;
}

// The cast is resolved at run time from the plug-in's real class and gives null if that class is
// not a QObject.
QObject* object(PropsPlugin* plugin)
{
    return dynamic_cast<QObject*>(plugin);
}

// A direct call runs in the calling thread, so the result is there on return. If the method cannot
// be invoked, -1 comes back, which matches none of the counts the tests expect.
int ask(PropsPlugin* plugin, const char* method)
{
    int result = -1;
    QMetaObject::invokeMethod(object(plugin), method, Qt::DirectConnection,
                              Q_RETURN_ARG(int, result));
    return result;
}

// The log lists entry names in the order they were refined; workerQueue relies on that order.
QStringList refinedLog(PropsPlugin* plugin)
{
    QStringList result;
    QMetaObject::invokeMethod(object(plugin), "refined", Qt::DirectConnection,
                              Q_RETURN_ARG(QStringList, result));
    return result;
}

// generationKeepsInvalidate calls this without first waiting for the refinement to start, so a
// permit given early has to be kept until it is used.
void letThrough(PropsPlugin* plugin, int count)
{
    QMetaObject::invokeMethod(object(plugin), "letThrough", Qt::DirectConnection,
                              Q_ARG(int, count));
}

// The flag lives in the shared plug-in, so a test that turns it on must turn it off again before
// it ends, or later refinements would wait for a permit.
void setBlocking(PropsPlugin* plugin, bool blocking)
{
    QMetaObject::invokeMethod(object(plugin), "setBlocking", Qt::DirectConnection,
                              Q_ARG(bool, blocking));
}

// Reduces requests to file names, so that batches compare with short literals whatever the
// temporary folder is called.
QStringList pathsOf(const EntryPropertyRequestList& requests)
{
    QStringList paths;
    for (const EntryPropertyRequest& request : requests)
        paths << request.entry.lastPathSection();
    return paths;
}

// Reads the list carried by report i. The index must be below spy.size(), so callers wait for the
// report count first.
QStringList batch(const QSignalSpy& spy, int i)
{
    return pathsOf(spy.at(i).at(0).value<EntryPropertyRequestList>());
}

} // namespace

// Qt Test calls initTestCase first, then the other slots in declared order, and runs a slot once
// for each row of its _data partner.
class TestPropertyEnumerator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void numbering_data();
    void numbering();
    void eightSets();
    void holders();
    void trimTick();
    void workerQueue();
    void workerBatchClock();
    void droppedUpdate();
    void startStop();
    void generationKeepsInvalidate();
    void emblems_data();
    void emblems();
    void nameAndIcon();

private:
    // The entry is built from a name inside the temporary folder, with its type taken from the
    // disk.
    Entry file(const QString& name) const;

    QTemporaryDir m_dir;
    // The managers outlive the enumerators, which are local to the tests and hold bare plug-in
    // pointers.
    Manager m_columns;
    Manager m_enum;
    Manager m_eight;
};

Entry TestPropertyEnumerator::file(const QString& name) const
{
    const QString path = m_dir.filePath(name);
    // isSymLink looks at the path itself and not at its target, so "link" gets the link type while
    // "plain.txt", which it points to, stays a plain file.
    const int type = QFileInfo(path).isSymLink() ? Entry::FileLinkType : Entry::FileType;
    return EntryFactory::make(path, path, type);
}

// A failure here makes Qt Test skip the test functions, so they can count on the files and
// plug-ins being present.
void TestPropertyEnumerator::initTestCase()
{
    QVERIFY(m_dir.isValid());
    MarlinTest::useTestIconTheme();
    // "x.desktop" and "x.DESKTOP" must be two files, which takes a case-sensitive file system.
    for (const char* name : {"a", "b", "c", "d", "plain.txt", "x.desktop", "x.DESKTOP"}) {
        QFile f(m_dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The match is case-sensitive: "x.desktop" gets the desktop entry text, "x.DESKTOP" the
        // plain one.
        f.write(QByteArray(name).contains(".desktop")
                    ? "[Desktop Entry]\nType=Application\nName=X\nIcon=system-run\nExec=true\n"
                    : "text\n");
    }
    QVERIFY(QFile::link(m_dir.filePath("plain.txt"), m_dir.filePath("link")));
    m_columns = load(TEST_COLUMNS_PLUGIN_DIR);
    m_enum = load(TEST_ENUM_PLUGIN_DIR);
    m_eight = load(TEST_EIGHT_PLUGIN_DIR);
    // The sizes are checked here because the later tests count columns and sets from them.
    QCOMPARE(m_columns->propsPlugins().size(), 3);
    QCOMPARE(m_enum->propsPlugins().size(), 4);
    QCOMPARE(m_eight->propsPlugins().size(), 8);
}

// Columns run through the base set first (0 and 1), then A (2 and 3), then C (4). The index
// restarts at 0 in each set.
void TestPropertyEnumerator::numbering_data()
{
    QTest::addColumn<bool>("withPlugins");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("set");
    QTest::addColumn<bool>("sortable");
    QTest::addColumn<QString>("key");
    // Plug-ins A (2 columns), B (none) and C (1).
    QTest::newRow("bare name") << false << 0 << 0 << 0 << true << "Name";
    QTest::newRow("bare type") << false << 1 << 1 << 0 << true << "Type";
    // -7 is what numbering() stores in its set variable before the call, so this row expects a
    // failed lookup to leave that variable alone.
    QTest::newRow("bare past end") << false << 2 << -1 << -7 << false << "";
    QTest::newRow("name") << true << 0 << 0 << 0 << true << "Name";
    QTest::newRow("type") << true << 1 << 1 << 0 << true << "Type";
    QTest::newRow("A0") << true << 2 << 0 << 1 << false << "A0";
    QTest::newRow("A1") << true << 3 << 1 << 1 << false << "A1";
    // B has no columns and is left out of the list, so C follows A directly as set 2, not 3.
    QTest::newRow("C0 is set 2") << true << 4 << 0 << 2 << false << "C0";
    QTest::newRow("past end") << true << 5 << -1 << -7 << false << "";
    QTest::newRow("far past end") << true << 50 << -1 << -7 << false << "";
    QTest::newRow("negative") << true << -1 << -1 << -7 << false << "";
}

void TestPropertyEnumerator::numbering()
{
    QFETCH(bool, withPlugins);
    QFETCH(int, column);
    QFETCH(int, index);
    QFETCH(int, set);
    QFETCH(bool, sortable);
    QFETCH(QString, key);

    QList<PropsPlugin*> plugins;
    if (withPlugins) {
        // Plug-ins without columns are filtered out before the enumerator sees them, which leaves
        // A and C.
        for (PropsPlugin* plugin : m_columns->propsPlugins()) {
            if (plugin->propertySetSize() > 0)
                plugins << plugin;
        }
    }
    PropertyEnumerator e(plugins);
    // The base set gives 2 columns, A adds 2 and C adds 1, which makes 5.
    QCOMPARE(e.count(), withPlugins ? 5 : 2);
    int gotSet = -7;
    QCOMPARE(e.indexInPropertySet(column, &gotSet), index);
    QCOMPARE(gotSet, set);
    QCOMPARE(e.isSortableProperty(column), sortable);
    QCOMPARE(e.propertyNameData(column, 256).toString(), key);
    // A column out of range must give an invalid variant, not merely one that converts to an empty
    // string.
    QCOMPARE(e.propertyNameData(column, 256).isValid(), !key.isEmpty());

    const Entry entry = file("a");
    PropertyDataHolder* holder = e.allocPropertyDataHolder(entry);
    const QVariant value = holder->propertyValueData(entry, column, Qt::DisplayRole, &e);
    QCOMPARE(value.isValid(), index != -1);
    // Base columns (set 0) and misses (-7) are skipped. For column 3 the key "A1" and index 1 give
    // "A 1 of a".
    if (set > 0)
        QCOMPARE(value.toString(), QStringLiteral("%1 %2 of a").arg(key.left(1)).arg(index));
    e.releasePropertyDataHolder(holder);
}

void TestPropertyEnumerator::eightSets()
{
    // Seven plug-ins and the base set make eight sets; the eighth plug-in is left out.
    const QList<PropsPlugin*> plugins = m_eight->propsPlugins().mid(0, 7);
    PropertyEnumerator e(plugins);
    // Two base columns and one for each of the seven plug-ins.
    QCOMPARE(e.count(), 9);
    const Entry entry = file("b");
    PropertyDataHolder* holder = e.allocPropertyDataHolder(entry);
    QCOMPARE(holder->propertySets.size(), 8);
    // With one column to a plug-in, the set number is the column less one: column 2 belongs to set
    // 1 and reads "p1 of b 0", column 8 to set 7.
    for (int column = 2; column < 9; ++column) {
        QCOMPARE(holder->propertyValueData(entry, column, Qt::DisplayRole, &e).toString(),
                 QStringLiteral("p%1 of b 0").arg(column - 1));
        QVERIFY(holder->isPrepared(column - 1));
    }
    // Every set refined at once marks the whole holder refined.
    holder->refineAllProperties(entry, &e);
    QVERIFY(holder->isRefined());
    // Column 8 belongs to the last set, so this shows that the refinement reached the end of the
    // sets.
    QCOMPARE(holder->propertyValueData(entry, 8, 256, &e).toString(), QStringLiteral("refined b"));
    e.releasePropertyDataHolder(holder);
}

void TestPropertyEnumerator::holders()
{
    PropsPlugin* slow = pluginNamed(*m_enum, QStringLiteral("slow"));
    QVERIFY(slow);
    PropertyEnumerator e({slow});
    const Entry entry = file("a");
    // Columns 0 and 1 are the base set's, so column 2 is the first of "slow", which is set 1 in
    // the checks below.
    const int slowColumn = 2;

    // Two items of one path share a holder.
    PropertyDataHolder* first = e.allocPropertyDataHolder(entry);
    PropertyDataHolder* second = e.allocPropertyDataHolder(entry);
    QCOMPARE(first, second);
    QCOMPARE(first->references(), 2);
    QCOMPARE(first->propertyValueData(entry, slowColumn, 0, &e).toString(),
             QStringLiteral("slow of a 0"));
    first->refinePropertyAtIndex(slowColumn, &e);
    // Read once more after the refinement, so that the set is prepared and refined at the same
    // time when the releases below are tested.
    first->propertyValueData(entry, slowColumn, 0, &e);
    QVERIFY(first->isPrepared(1));
    QVERIFY(first->isSetRefined(1));
    // Remembered to show later that reuse keeps this object instead of creating another.
    EntryPropertySet* const set = first->propertySets.at(1);
    QVERIFY(set);

    // Releasing one keeps the other's data prepared.
    e.releasePropertyDataHolder(first);
    QCOMPARE(second->references(), 1);
    QVERIFY(second->isPrepared(1));
    QVERIFY(second->isSetRefined(1));
    // A holder counts as idle only when its last reference is gone.
    QCOMPARE(PropertyEnumeratorPrivate::get(&e)->idleCount, 0);

    // Releasing the last clears both bit sets and makes it idle.
    e.releasePropertyDataHolder(second);
    QCOMPARE(second->preparedSets.load(), quint64(0));
    // Only the low eight bits must be zero here; higher bits of refinedSets may hold something
    // else, while preparedSets must be 0 as a whole.
    QCOMPARE(second->refinedSets.load() & 0xff, quint64(0));
    QCOMPARE(PropertyEnumeratorPrivate::get(&e)->idleCount, 1);
    // Releasing null is allowed; the stress test relies on it for its empty slots.
    e.releasePropertyDataHolder(nullptr);

    // Reuse prepares again, with the same set objects.
    const int prepared = ask(slow, "prepared");
    PropertyDataHolder* again = e.allocPropertyDataHolder(entry);
    QCOMPARE(again, second);
    // Allocating an idle holder takes it off the idle count but does not mark its sets prepared
    // again.
    QCOMPARE(PropertyEnumeratorPrivate::get(&e)->idleCount, 0);
    QVERIFY(!again->isPrepared(1));
    again->propertyValueData(entry, slowColumn, 0, &e);
    // The plug-in's counter carries over from earlier reads, so only the rise by one is checked.
    QCOMPARE(ask(slow, "prepared"), prepared + 1);
    QCOMPARE(again->propertySets.at(1), set);
    e.releasePropertyDataHolder(again);
}

void TestPropertyEnumerator::trimTick()
{
    PropertyEnumerator e({});
    PropertyEnumeratorPrivate* d = PropertyEnumeratorPrivate::get(&e);
    // Each holder is released as soon as it is allocated, so all of them end up idle, one more
    // than the 5000 that a tick keeps. The paths need not exist, as no property is read.
    for (int i = 0; i < 5001; ++i) {
        const QString path = QStringLiteral("/trim/%1").arg(i);
        e.releasePropertyDataHolder(
            e.allocPropertyDataHolder(EntryFactory::make(path, path, Entry::FileType)));
    }
    QCOMPARE(d->idleCount, 5001);
    QCOMPARE(d->holders.size(), 5001);
    // The timer's slot is called directly, so the test need not wait for an interval to pass.
    QMetaObject::invokeMethod(&e, "releaseDataHoldersTimeout");
    QCOMPARE(d->idleCount, 5000);
    QCOMPARE(d->holders.size(), 5000);
    // The holder released first is trimmed first: "/trim/0" goes and "/trim/1" stays.
    QVERIFY(!d->holders.contains(QStringLiteral("/trim/0")));
    QVERIFY(d->holders.contains(QStringLiteral("/trim/1")));
    QVERIFY(d->holders.contains(QStringLiteral("/trim/5000")));
    // At exactly 5000 a second tick removes nothing.
    QMetaObject::invokeMethod(&e, "releaseDataHoldersTimeout");
    QCOMPARE(d->idleCount, 5000);
}

void TestPropertyEnumerator::workerQueue()
{
    PropsPlugin* slow = pluginNamed(*m_enum, QStringLiteral("slow"));
    // Clears the log and the counters, which are compared with absolute numbers below.
    QMetaObject::invokeMethod(object(slow), "reset");
    setBlocking(slow, true);
    PropertyEnumerator e({slow});
    PropertyEnumeratorPrivate* d = PropertyEnumeratorPrivate::get(&e);
    // The clock stands still, so no report can come from elapsed time; the single one expected
    // must come from the queue running dry.
    qint64 clock = 0;
    PropertyEnumeratorPrivate::setFlushClock(&e, [&clock] { return clock; });
    QSignalSpy updated(&e, &PropertyEnumerator::dataHoldersUpdated);
    e.startProcessing();

    QList<PropertyDataHolder*> held;
    for (const char* name : {"a", "b", "c"}) {
        const Entry entry = file(QString::fromLatin1(name));
        PropertyDataHolder* holder = e.allocPropertyDataHolder(entry);
        holder->delayedRefineAllProperties(entry, &e);
        held << holder;
    }
    // One on the pool, the others waiting in order.
    QTRY_COMPARE(ask(slow, "running"), 1);
    // The running request has already been taken off the list, so three queued requests leave two.
    QCOMPARE(d->requests.size(), 2);
    // One reference belongs to the item and one to the request.
    QCOMPARE(held.at(0)->references(), 2);
    for (int i = 0; i < 3; ++i) {
        letThrough(slow, 1);
        // Waiting for the log to grow before the next permit makes the refinements finish one by
        // one.
        QTRY_COMPARE(refinedLog(slow).size(), i + 1);
    }
    // One report once the queue ran dry, in the order queued.
    QTRY_COMPARE(updated.size(), 1);
    QCOMPARE(batch(updated, 0), (QStringList{"a", "b", "c"}));
    QCOMPARE(refinedLog(slow), (QStringList{"a", "b", "c"}));
    // The highest number of refinements seen at once, which shows that requests never overlapped.
    QCOMPARE(ask(slow, "maxRunning"), 1);
    QVERIFY(!d->busy);
    for (PropertyDataHolder* holder : held) {
        QVERIFY(holder->isRefined());
        // The request's reference is gone once its report is out, and only the item's is left.
        QCOMPARE(holder->references(), 1);
        e.releasePropertyDataHolder(holder);
    }
    // A further report, even an empty one, would end this wait early and fail the check.
    QVERIFY(!updated.wait(50));
    e.stopProcessing();
    setBlocking(slow, false);
}

void TestPropertyEnumerator::workerBatchClock()
{
    PropsPlugin* slow = pluginNamed(*m_enum, QStringLiteral("slow"));
    QMetaObject::invokeMethod(object(slow), "reset");
    setBlocking(slow, true);
    PropertyEnumerator e({slow});
    // A start other than 0 makes sure that elapsed time is measured from the moment of queuing and
    // not from zero.
    qint64 clock = 1000;
    PropertyEnumeratorPrivate::setFlushClock(&e, [&clock] { return clock; });
    QSignalSpy updated(&e, &PropertyEnumerator::dataHoldersUpdated);
    e.startProcessing();

    QList<PropertyDataHolder*> held;
    for (const char* name : {"a", "b", "c"}) {
        const Entry entry = file(QString::fromLatin1(name));
        PropertyDataHolder* holder = e.allocPropertyDataHolder(entry);
        holder->delayedRefineAllProperties(entry, &e);
        held << holder;
    }
    // Queued at 1000; "a" ends at 1200 (not more than 200 ms): no report.
    clock = 1200;
    // The clock is set before the permit is given, because the step that follows the refinement
    // reads it.
    letThrough(slow, 1);
    // That "b" has started proves the scheduling step after "a" is over, so finding no report next
    // is no accident of timing. Here 1200 - 1000 = 200, which does not exceed the limit.
    QTRY_COMPARE(ask(slow, "started"), 2);
    QCOMPARE(updated.size(), 0);
    // "b" ends at 1201: the next scheduling step reports "a" and "b".
    clock = 1201;
    // Now 1201 - 1000 = 201 exceeds 200. "c" is still waiting, so this report cannot come from an
    // empty queue.
    letThrough(slow, 1);
    QTRY_COMPARE(updated.size(), 1);
    QCOMPARE(batch(updated, 0), (QStringList{"a", "b"}));
    // The flush restarted the clock; "c" goes out when the queue runs dry.
    letThrough(slow, 1);
    QTRY_COMPARE(updated.size(), 2);
    QCOMPARE(batch(updated, 1), (QStringList{"c"}));
    for (PropertyDataHolder* holder : held)
        e.releasePropertyDataHolder(holder);
    e.stopProcessing();
    setBlocking(slow, false);
}

void TestPropertyEnumerator::droppedUpdate()
{
    PropsPlugin* slow = pluginNamed(*m_enum, QStringLiteral("slow"));
    setBlocking(slow, true);
    PropertyEnumerator e({slow});
    PropertyEnumeratorPrivate* d = PropertyEnumeratorPrivate::get(&e);
    QSignalSpy updated(&e, &PropertyEnumerator::dataHoldersUpdated);
    e.startProcessing();
    const Entry entry = file("d");
    PropertyDataHolder* holder = e.allocPropertyDataHolder(entry);
    holder->delayedRefineAllProperties(entry, &e);
    // The refinement must be under way before the release below, or the test would not cover a
    // release during a run.
    QTRY_COMPARE(ask(slow, "running"), 1);
    // Every item lets go while the request runs.
    e.releasePropertyDataHolder(holder);
    // The request's own reference keeps the holder from becoming idle while the pool still works
    // on it.
    QCOMPARE(holder->references(), 1);
    QCOMPARE(d->idleCount, 0);
    letThrough(slow, 1);
    QTRY_COMPARE(updated.size(), 1);
    // The signal is still sent, but a holder that no item uses is left out of the list.
    QVERIFY(updated.at(0).at(0).value<EntryPropertyRequestList>().isEmpty());
    QCOMPARE(holder->references(), 0);
    QCOMPARE(d->idleCount, 1);
    // With the request's reference gone as well, the holder joins the idle list like any other.
    QCOMPARE(d->idleFirst, holder);
    e.stopProcessing();
    setBlocking(slow, false);
}

void TestPropertyEnumerator::startStop()
{
    PropsPlugin* slow = pluginNamed(*m_enum, QStringLiteral("slow"));
    QMetaObject::invokeMethod(object(slow), "reset");
    setBlocking(slow, false);
    // Held by pointer because the test destroys the enumerator before its own end.
    auto e = std::make_unique<PropertyEnumerator>(QList<PropsPlugin*>{slow});
    PropertyEnumeratorPrivate* d = PropertyEnumeratorPrivate::get(e.get());
    QSignalSpy updated(e.get(), &PropertyEnumerator::dataHoldersUpdated);

    e->startProcessing();
    // Starts are counted: two of them need two stops to bring processing back to 0.
    e->startProcessing();
    QVERIFY(d->releaseTimer->isActive());
    // 180000 ms is three minutes.
    QCOMPARE(d->releaseTimer->interval(), 180000);
    e->stopProcessing();
    e->stopProcessing();
    QCOMPARE(d->processing, 0);
    // Reaching 0 only pauses the queue; the trim timer keeps running until a stop arrives at 0.
    QVERIFY(d->releaseTimer->isActive());

    // Paused: the request waits with its reference.
    const Entry a = file("a");
    PropertyDataHolder* holder = e->allocPropertyDataHolder(a);
    holder->delayedRefineAllProperties(a, e.get());
    QCOMPARE(d->requests.size(), 1);
    QCOMPARE(holder->references(), 2);
    // Runs the event loop for a moment, so that a request scheduled by mistake would have the
    // chance to start.
    QTest::qWait(20);
    QCOMPARE(ask(slow, "started"), 0);

    // A third start resumes.
    e->startProcessing();
    QTRY_COMPARE(updated.size(), 1);
    QCOMPARE(batch(updated, 0), QStringList{"a"});
    e->stopProcessing();

    // Queued while paused, then the enumerator goes: stopping at 0 drops
    // the queue and the timer, and the request never runs.
    const Entry b = file("b");
    PropertyDataHolder* other = e->allocPropertyDataHolder(b);
    other->delayedRefineAllProperties(b, e.get());
    QCOMPARE(d->requests.size(), 1);
    // processing was already 0 after the stop above, so this call takes the other path: it clears
    // queue and timer and leaves the count at 0 instead of going below.
    e->stopProcessing();
    QCOMPARE(d->requests.size(), 0);
    QVERIFY(!d->releaseTimer->isActive());
    QCOMPARE(d->processing, 0);
    e->releasePropertyDataHolder(holder);
    e.reset();
    // The one start is that of "a"; "b" was dropped before it could run.
    QCOMPARE(ask(slow, "started"), 1);
    // The dropped request kept its reference: the holder outlived the
    // enumerator, and the item still owns one.
    QCOMPARE(other->references(), 2);
    // The enumerator is gone and can no longer take the holder back, so the test deletes it
    // itself.
    delete other;
}

// Covers changes made to a holder on the GUI thread while the pool is refining it: the outcome of
// the older request must not overwrite them.
void TestPropertyEnumerator::generationKeepsInvalidate()
{
    PropsPlugin* slow = pluginNamed(*m_enum, QStringLiteral("slow"));
    QMetaObject::invokeMethod(object(slow), "reset");
    setBlocking(slow, true);
    PropertyEnumerator e({slow});
    QSignalSpy updated(&e, &PropertyEnumerator::dataHoldersUpdated);
    e.startProcessing();
    const Entry entry = file("c");
    PropertyDataHolder* holder = e.allocPropertyDataHolder(entry);

    // Undisturbed, the request marks its sets refined.
    holder->delayedRefineAllProperties(entry, &e);
    letThrough(slow, 1);
    QTRY_COMPARE(updated.size(), 1);
    QVERIFY(holder->isSetRefined(1));
    QVERIFY(holder->isRefined());

    // Invalidated while the request runs: nothing is marked refined.
    holder->invalidate(0, &e);
    holder->delayedRefineAllProperties(entry, &e);
    // Only an invalidation that arrives during the run tests the rule, so the start is awaited
    // first.
    QTRY_COMPARE(ask(slow, "running"), 1);
    holder->invalidate(0, &e);
    letThrough(slow, 1);
    QTRY_COMPARE(updated.size(), 2);
    QVERIFY(!holder->isSetRefined(0));
    // Invalidating with 0 also clears the plug-in's set 1, and the finished request must not mark
    // it again.
    QVERIFY(!holder->isSetRefined(1));
    QVERIFY(!holder->isPrepared(1));
    // The next read prepares the set again.
    const int prepared = ask(slow, "prepared");
    holder->propertyValueData(entry, 2, 0, &e);
    QCOMPARE(ask(slow, "prepared"), prepared + 1);
    QVERIFY(holder->isPrepared(1));

    // Everything refined at once while a request runs is kept too.
    holder->delayedRefineAllProperties(entry, &e);
    QTRY_COMPARE(ask(slow, "running"), 1);
    // refineAllProperties below refines on this thread, which with blocking on would wait for a
    // permit that nobody is left to give.
    setBlocking(slow, false);
    holder->invalidate(0, &e);
    holder->refineAllProperties(entry, &e);
    // For the request that started while blocking was still on.
    letThrough(slow, 1);
    QTRY_COMPARE(updated.size(), 3);
    // The request ends after the marks were set, and must not take them away.
    QVERIFY(holder->isRefined());
    e.releasePropertyDataHolder(holder);
    e.stopProcessing();
}

// The place in a list chooses the corner an emblem is drawn in. The plug-in's emblems are given
// first, then the merged list.
void TestPropertyEnumerator::emblems_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("pluginEmblems");
    QTest::addColumn<QStringList>("expected");
    const QString link = QStringLiteral("emblem-symbolic-link");
    QTest::newRow("link") << "link" << QStringList() << QStringList{link};
    // The link emblem takes place 0 only if the plug-in leaves it free; here the plug-in's own
    // emblem wins.
    QTest::newRow("plug-in replaces link")
        << "link" << QStringList{"emblem-important"} << QStringList{"emblem-important"};
    QTest::newRow("plug-in beside link")
        << "link" << QStringList{"", "", "emblem-shared"} << QStringList{link, "", "emblem-shared"};
    // A desktop entry gets the link emblem although it is no symbolic link. The next row shows
    // that "x.DESKTOP" does not.
    QTest::newRow(".desktop") << "x.desktop" << QStringList() << QStringList{link};
    QTest::newRow(".DESKTOP") << "x.DESKTOP" << QStringList() << QStringList();
    QTest::newRow("plain") << "plain.txt" << QStringList() << QStringList();
    // Free places after the last emblem are cut off, but one before it stays, since removing it
    // would move the emblem to another corner.
    QTest::newRow("position 1 only")
        << "plain.txt" << QStringList{"", "emblem-favorite", ""}
        << QStringList{"", "emblem-favorite"};
}

void TestPropertyEnumerator::emblems()
{
    QFETCH(QString, name);
    QFETCH(QStringList, pluginEmblems);
    QFETCH(QStringList, expected);
    PropsPlugin* marks = pluginNamed(*m_enum, QStringLiteral("marks"));
    // Set before the holder is read, because every row reuses the same plug-in object.
    QMetaObject::invokeMethod(object(marks), "setEmblems", Qt::DirectConnection,
                              Q_ARG(QStringList, pluginEmblems));
    PropertyEnumerator e({marks});
    // The only plug-in is set 1; the base set is not listed.
    QCOMPARE(e.propertySetsProvidingEmblems(), QVector<int>{1});
    const Entry entry = file(name);
    PropertyDataHolder* holder = e.allocPropertyDataHolder(entry);
    const QIcon icon = holder->propertyValueData(entry, 0, Qt::DecorationRole, &e).value<QIcon>();
    // Only column 0 was read, yet the plug-in's set is prepared as well, because the icon needs
    // its emblems.
    QVERIFY(holder->isPrepared(1));
    QCOMPARE(e.emblems(entry, holder->propertySets), expected);

    // The corners drawn: 0 bottom-left, 1 bottom-right, 2 top-right; a
    // free corner shows the icon under it.
    QVERIFY(!icon.isNull());
    const QImage image = icon.pixmap(32, 32).toImage();
    // Asking the base set directly gives the icon without emblems, to compare free corners with.
    const QImage bare = holder->propertySets.at(0)
                            ->propertyData(entry, 0, Qt::DecorationRole)
                            .value<QIcon>()
                            .pixmap(32, 32)
                            .toImage();
    const QPoint corners[] = {{7, 25}, {25, 25}, {25, 7}, {7, 7}};
    for (int i = 0; i < 4; ++i) {
        // value() gives an empty string past the end of the list, so the fourth corner, which no
        // row fills, is compared with the bare icon.
        const QString emblem = expected.value(i);
        const QRgb want =
            emblem.isEmpty() ? bare.pixel(corners[i]) : MarlinTest::iconColour(emblem);
        QCOMPARE(image.pixel(corners[i]), want);
    }

    // Switched off, the link emblem goes and the plug-in's stay.
    e.setShowLinkEmblem(false);
    QStringList without = e.emblems(entry, holder->propertySets);
    e.setShowPropertyEmblems(false);
    QCOMPARE(e.emblems(entry, holder->propertySets), QStringList());
    // Checks the list saved while plug-in emblems were still on. By now both switches are off, and
    // the list above is empty.
    QCOMPARE(without.contains(QStringLiteral("emblem-symbolic-link")), false);
    e.releasePropertyDataHolder(holder);
}

void TestPropertyEnumerator::nameAndIcon()
{
    PropertyEnumerator e({});
    const Entry entry = file("plain.txt");
    // Keeping this holder for the path lets the test see what the two calls below do to its bits.
    PropertyDataHolder* holder = e.allocPropertyDataHolder(entry);
    QCOMPARE(e.displayedName(entry), QStringLiteral("plain.txt"));
    QVERIFY(holder->isPrepared(0));
    // The name needs only a prepared base set; asking for the icon is what refines it.
    QVERIFY(!holder->isSetRefined(0));
    const QIcon icon = e.icon(entry);
    QVERIFY(holder->isSetRefined(0));
    QCOMPARE(MarlinTest::middleColour(icon), MarlinTest::iconColour(QStringLiteral("text-plain")));
    e.releasePropertyDataHolder(holder);
}

// The icon checks draw pixmaps, which need a GUI application, and QTEST_MAIN creates one.
QTEST_MAIN(TestPropertyEnumerator)
#include "tst_propertyenumerator.moc"
