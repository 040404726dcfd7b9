/*
 * Checks the store of VFS places: which paths are registered, how places and files are linked
 * below one another, and how a pending place gets its children from a callback the first time they
 * are needed. Each test builds its own store, so none depends on what another left behind. After
 * changes, many of them call brokenLinks, which walks the store's private nodes under its mutex
 * and returns the first broken rule as text. Table-driven tests cover path matching and parent
 * history. A seeded random sequence and a run with several threads then put the same rules under
 * mixed and simultaneous use.
 */
#include "entryfactory_p.h"
#include "vfsplacebase.h"
#include "vfsplacebase_p.h"

#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSet>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace Marlin;

namespace {

// Local paths are always given so that no lookup has to ask the VFS object.
Entry place(const QString& path, const QString& localPath = QStringLiteral("/"),
            int type = Entry::GenericPlaceType)
{
    return EntryFactory::make(path, localPath, type);
}

// The path serves as the local path too. Unlike a registered place, such an entry may be listed
// more than once below one parent, which linking() relies on.
Entry file(const QString& path)
{
    return EntryFactory::make(path, path, Entry::FileType);
}

// The structural rules of the store: both sides of every link, one link per
// registered child, map keys, pending records only for registered places,
// and no place below itself. Returns what is broken, or an empty text.
QString brokenLinks(const VFSPlaceBase& store)
{
    using Node = VFSPlaceBase::PlaceTreeNode;
    VFSPlaceBasePrivate* d = VFSPlaceBasePrivate::get(&store);
    // Held until the function returns, so the walk reads the nodes directly and calls none of the
    // store's own methods.
    QMutexLocker lock(&d->mutex);

    // Raw pointers are enough here: the map keeps these nodes alive, and it cannot change while
    // the lock is held.
    QSet<const Node*> registered;
    QList<PlaceNodePtr> todo;
    for (auto it = d->places.cbegin(); it != d->places.cend(); ++it) {
        if (it.value()->entry.path() != it.key())
            return QStringLiteral("key %1 holds %2").arg(it.key(), it.value()->entry.path());
        registered.insert(it.value().data());
        todo.append(it.value());
    }
    // The walk starts at the registered places and follows their children, so it also reaches
    // nodes that are not in the map, such as files.
    QSet<const Node*> seen;
    while (!todo.isEmpty()) {
        const PlaceNodePtr node = todo.takeLast();
        // A node with several parents is queued once by each of them, but its links need checking
        // only once.
        if (seen.contains(node.data()))
            continue;
        seen.insert(node.data());
        const QString name = node->entry.path();
        for (const PlaceNodePtr& child : qAsConst(node->childs)) {
            // Only registered children must be unique. Others may repeat, and the link count below
            // still applies to them.
            if (registered.contains(child.data()) && node->childs.count(child) != 1)
                return QStringLiteral("%1 listed twice below %2").arg(child->entry.path(), name);
            int back = 0;
            // Links are counted, not just looked for: a child listed twice below this node needs
            // two links back. With one link, back is 1 against a count of 2, and the store is
            // reported as broken. A dead link gives a null pointer and so never counts.
            for (const QWeakPointer<Node>& link : qAsConst(child->parents))
                back += link.toStrongRef() == node ? 1 : 0;
            if (back != node->childs.count(child))
                return QStringLiteral("%1 below %2 without its link back").arg(child->entry.path(), name);
            todo.append(child);
        }
        for (const QWeakPointer<Node>& link : qAsConst(node->parents)) {
            // Links to parents are weak, so a child does not keep its parent alive. A parent that
            // goes away must therefore have taken its links out of its children first.
            const PlaceNodePtr parent = link.toStrongRef();
            if (!parent)
                return QStringLiteral("%1 keeps a link to a dead parent").arg(name);
            if (!parent->childs.contains(node))
                return QStringLiteral("%1 links to %2, which does not list it").arg(name, parent->entry.path());
        }
        // Nothing may be its own ancestor.
        QList<PlaceNodePtr> up;
        // The loop above has just shown that each of these links is alive, so no null pointer
        // enters the list here.
        for (const QWeakPointer<Node>& link : qAsConst(node->parents))
            up.append(link.toStrongRef());
        QSet<const Node*> upSeen;
        while (!up.isEmpty()) {
            const PlaceNodePtr p = up.takeLast();
            // With A over B over C and a wrong link putting C over A, the climb from A visits C,
            // then B, then meets A again.
            if (p == node)
                return QStringLiteral("%1 is below itself").arg(name);
            // Ancestors can be reached by several routes. This also ends the climb when a loop
            // lies above the node without containing it.
            if (upSeen.contains(p.data()))
                continue;
            upSeen.insert(p.data());
            for (const QWeakPointer<Node>& link : qAsConst(p->parents))
                up.append(link.toStrongRef());
        }
    }
    // A record left after its place was unregistered could later run a filler for a new place with
    // the same path, so every record needs a registered place under the same key.
    for (auto it = d->pending.cbegin(); it != d->pending.cend(); ++it) {
        if (it.value().path != it.key() || !d->places.contains(it.key()))
            return QStringLiteral("pending record %1 without its place").arg(it.key());
    }
    return QString();
}

// A macro and not a function, because QVERIFY2 returns from the function it stands in: this way a
// failure ends the test itself and is reported at the line of the check.
#define VERIFY_LINKS(store)                                                                        \
    do {                                                                                           \
        const QString broken = brokenLinks(store);                                                 \
        QVERIFY2(broken.isEmpty(), qPrintable(broken));                                            \
    } while (false)

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data is not a test: it fills the
// table, and the slot of the same name without the ending runs once for each row.
class TestVFSPlaceBase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void createPlaceKeepsFirstValues();
    void fillerRunsOnceOneLevel();
    void fillerAskingItsOwnPlace();
    void pendingOnRegisteredPlace();
    void deadReceiverIsNotCalled();
    void linking();
    void removeAndClear();
    void cyclesAreRefused();
    void destroyPlace();
    void placeOrderIndex_data();
    void placeOrderIndex();
    void checkAndGetParentPlace();
    void isPathContainsPlace_data();
    void isPathContainsPlace();
    void dirPlaceEntry();
    void placeRelatedPath_data();
    void placeRelatedPath();
    void history_data();
    void history();
    void randomChangesKeepLinks();
    void concurrentLookupsDuringFills();
};

// Registering a path again changes nothing: the second call hands back the entry already stored,
// and its own type and local path are dropped.
void TestVFSPlaceBase::createPlaceKeepsFirstValues()
{
    VFSPlaceBase store;
    const Entry first = store.createPlace(QStringLiteral("A"), Entry::ComputerPlaceType, QStringLiteral("/a"));
    const Entry second = store.createPlace(QStringLiteral("A"), Entry::FavoritesPlaceType, QStringLiteral("/b"));
    for (const Entry& e : {first, second, store.placeEntry(QStringLiteral("A"))}) {
        QCOMPARE(e.path(), QStringLiteral("A"));
        QCOMPARE(e.type(), int(Entry::ComputerPlaceType));
        QCOMPARE(e.localPath(), QStringLiteral("/a"));
    }
    // Returned entries are copies: later changes do not reach them.
    store.setPlaceLocalPath(first, QStringLiteral("/c"));
    QCOMPARE(first.localPath(), QStringLiteral("/a"));
    QCOMPARE(store.placeEntry(QStringLiteral("A")).localPath(), QStringLiteral("/c"));
    VERIFY_LINKS(store);
}

// Two nested fillers log their paths in calls, so the test can tell after each question which
// level was filled and that no level was filled twice.
void TestVFSPlaceBase::fillerRunsOnceOneLevel()
{
    VFSPlaceBase store;
    QObject receiver;
    QStringList calls;
    const Entry a = store.createPendingPlace(QStringLiteral("A"), Entry::SambaNetworkPlaceType, &receiver,
                                             [&](const QString& path) {
        calls << path;
        const Entry b = store.createPendingPlace(path + QStringLiteral("/B"), Entry::SambaWorkgroupPlaceType,
                                                 &receiver, [&](const QString& p) {
            calls << p;
            store.addEntryToPlace(store.createPlace(p + QStringLiteral("/C"), Entry::SambaServerPlaceType,
                                                    QStringLiteral("/c")),
                                  store.placeEntry(p));
        });
        // Linking B below A does not run B's filler; B stays pending until someone asks about its
        // own children.
        store.addEntryToPlace(b, store.placeEntry(path));
    });
    VERIFY_LINKS(store);

    // Asking about a place two levels below an unfilled one fills nothing.
    QVERIFY(!store.hasPlace(QStringLiteral("A/B/C")));
    // A/B, the parent of A/B/C, is not registered until A's filler has run, so the look-up found
    // no pending parent to fill and left A alone.
    QVERIFY(calls.isEmpty());
    // Without a '/' there is no parent to fill.
    QVERIFY(store.placeEntry(QStringLiteral("B")).isNull());
    QVERIFY(calls.isEmpty());
    // A pending place reports children without being filled.
    QVERIFY(store.hasChilds(a));
    QVERIFY(calls.isEmpty());

    // Here the parent is the pending A itself, so hasPlace has to fill it before it can answer.
    // Looking only at the registered paths would wrongly give false.
    QVERIFY(store.hasPlace(QStringLiteral("A/B")));
    QCOMPARE(calls, QStringList{QStringLiteral("A")});
    VERIFY_LINKS(store);
    // The children now come from the store. A second "A" in calls would mean that the pending
    // record outlived its filler.
    QCOMPARE(store.childEntries(a).paths(), QStringList{QStringLiteral("A/B")});
    QCOMPARE(calls, QStringList{QStringLiteral("A")});

    // One level further: placeEntry fills A/B, the new pending place.
    QCOMPARE(store.placeEntry(QStringLiteral("A/B/C")).localPath(), QStringLiteral("/c"));
    QCOMPARE(calls, (QStringList{QStringLiteral("A"), QStringLiteral("A/B")}));
    // The entry asked about has another type and local path than the stored A/B/C, so the match
    // cannot rest on either of them.
    QVERIFY(store.placeHasChildEntry(store.placeEntry(QStringLiteral("A/B")), place(QStringLiteral("A/B/C"))));
    QCOMPARE(calls.size(), 2);
    VERIFY_LINKS(store);

    // A pending place whose filler added nothing has no children after it ran.
    const Entry empty = store.createPendingPlace(QStringLiteral("E"), Entry::GenericPlaceType, &receiver,
                                                 [&](const QString& path) { calls << path; });
    QVERIFY(store.hasChilds(empty));
    QVERIFY(store.childEntries(empty).isEmpty());
    QVERIFY(!store.hasChilds(empty));
    QCOMPARE(calls.last(), QStringLiteral("E"));
}

// A filler may use the store on the very place it is filling. Such a call must neither wait for
// the filling to end, which would hang, nor start the filler again, which would never end.
void TestVFSPlaceBase::fillerAskingItsOwnPlace()
{
    VFSPlaceBase store;
    QObject receiver;
    int runs = 0;
    QStringList seenInside;
    const Entry a = store.createPendingPlace(QStringLiteral("A"), Entry::GenericPlaceType, &receiver,
                                             [&](const QString& path) {
        ++runs;
        const Entry self = store.placeEntry(path);
        store.addEntryToPlace(place(QStringLiteral("A/1")), self);
        // Taken between the two additions, so it must hold A/1 alone: the filler sees its own work
        // so far.
        seenInside = store.childEntries(self).paths();
        store.addEntryToPlace(place(QStringLiteral("A/2")), self);
    });
    QCOMPARE(store.childEntries(a).paths(), (QStringList{QStringLiteral("A/1"), QStringLiteral("A/2")}));
    QCOMPARE(seenInside, QStringList{QStringLiteral("A/1")});
    QCOMPARE(runs, 1);
    VERIFY_LINKS(store);
}

// Making a registered place pending keeps its type, local path and present children, and still
// arms the filler, whose children are added to the old ones.
void TestVFSPlaceBase::pendingOnRegisteredPlace()
{
    VFSPlaceBase store;
    QObject receiver;
    const Entry a = store.createPlace(QStringLiteral("A"), Entry::ComputerPlaceType, QStringLiteral("/a"));
    QVERIFY(store.addEntryToPlace(place(QStringLiteral("A/old")), a));
    int runs = 0;
    const Entry again = store.createPendingPlace(QStringLiteral("A"), Entry::GenericPlaceType, &receiver,
                                                 [&](const QString& path) {
        ++runs;
        store.addEntryToPlace(place(QStringLiteral("A/new")), store.placeEntry(path));
    });
    QCOMPARE(again.type(), int(Entry::ComputerPlaceType));
    QCOMPARE(again.localPath(), QStringLiteral("/a"));
    // This first question runs the filler. A/old stays in front because it was linked earlier. The
    // next question must find both children without another run.
    QCOMPARE(store.childEntries(a).paths(), (QStringList{QStringLiteral("A/old"), QStringLiteral("A/new")}));
    QCOMPARE(store.childEntries(a).size(), 2);
    QCOMPARE(runs, 1);
    VERIFY_LINKS(store);
}

// A filler may run only while its receiver lives. Once the receiver is gone, the first question
// drops the pending record without calling the filler.
void TestVFSPlaceBase::deadReceiverIsNotCalled()
{
    VFSPlaceBase store;
    int runs = 0;
    auto filler = [&](const QString& path) {
        ++runs;
        store.addEntryToPlace(place(path + QStringLiteral("/x")), store.placeEntry(path));
    };
    auto receiver = std::make_unique<QObject>();
    const Entry a = store.createPendingPlace(QStringLiteral("A"), Entry::GenericPlaceType, receiver.get(), filler);
    // A null receiver is treated like a destroyed one, so this filler can never run.
    const Entry n = store.createPendingPlace(QStringLiteral("N"), Entry::GenericPlaceType, nullptr, filler);
    // Destroyed before any question is asked, while the store still holds the pending record.
    receiver.reset();

    // Still true, because hasChilds only sees that a record is waiting and does not look at its
    // receiver. The childEntries call after it discards the record.
    QVERIFY(store.hasChilds(a));
    QVERIFY(store.childEntries(a).isEmpty());
    // Asking for a path directly below N would fill N, so this is the question that drops N's
    // record.
    QVERIFY(!store.hasPlace(QStringLiteral("N/x")));
    QCOMPARE(runs, 0);
    // The records are gone; the places stay, empty.
    QVERIFY(!store.hasChilds(a));
    QVERIFY(!store.hasChilds(n));
    QVERIFY(store.hasPlace(QStringLiteral("A")));
    VERIFY_LINKS(store);
}

void TestVFSPlaceBase::linking()
{
    VFSPlaceBase store;
    const Entry p = store.createPlace(QStringLiteral("P"), Entry::FavoritesPlaceType, QStringLiteral("/p"));
    const Entry q = store.createPlace(QStringLiteral("Q"), Entry::ComputerPlaceType, QStringLiteral("/q"));
    const Entry r = store.createPlace(QStringLiteral("R"), Entry::GenericPlaceType, QStringLiteral("/r"));

    QVERIFY(store.addEntryToPlace(r, p));
    // A registered place appears at most once below the same parent, so the repeated link is
    // refused with false.
    QVERIFY(!store.addEntryToPlace(r, p));
    VERIFY_LINKS(store);
    QVERIFY(store.addEntryToPlace(r, q)); // a place may have several parents
    VERIFY_LINKS(store);
    // The parent must be registered; an unknown one is refused and not created on the way.
    QVERIFY(!store.addEntryToPlace(r, place(QStringLiteral("unknown"))));

    const Entry f = file(QStringLiteral("/tmp/found"));
    QVERIFY(store.addEntryToPlace(f, p));
    // Files are not held to the rule for places: the same one goes in twice, and both calls
    // succeed.
    QVERIFY(store.addEntryToPlace(f, p));
    QCOMPARE(store.childEntries(p).paths(),
             (QStringList{QStringLiteral("R"), QStringLiteral("/tmp/found"), QStringLiteral("/tmp/found")}));
    VERIFY_LINKS(store);

    const Entry s = store.createPlace(QStringLiteral("S"), Entry::GenericPlaceType, QStringLiteral("/s"));
    // Of the five entries given, r is already below P and the second s repeats the first, so both
    // are skipped. S and the two files are added, and the result lists just these three in the
    // order given.
    const EntryList added = store.addEntriesToPlace(EntryList({s, r, s, f, f}), p);
    QCOMPARE(added.paths(), (QStringList{QStringLiteral("S"), QStringLiteral("/tmp/found"),
                                         QStringLiteral("/tmp/found")}));
    QVERIFY(store.addEntriesToPlace(EntryList({s, f}), place(QStringLiteral("unknown"))).isEmpty());
    VERIFY_LINKS(store);

    // Local-path changes are seen through every parent.
    store.setPlaceLocalPath(r, QStringLiteral("/r2"));
    // R was the first child linked below both parents, so first() picks it in each list.
    QCOMPARE(store.childEntries(q).first().localPath(), QStringLiteral("/r2"));
    QCOMPARE(store.childEntries(p).first().localPath(), QStringLiteral("/r2"));
    // Setting a local path must not register an unknown place as a side effect.
    store.setPlaceLocalPath(place(QStringLiteral("unknown")), QStringLiteral("/x"));
    QVERIFY(!store.hasPlace(QStringLiteral("unknown")));
}

void TestVFSPlaceBase::removeAndClear()
{
    VFSPlaceBase store;
    const Entry p = store.createPlace(QStringLiteral("P"), Entry::GenericPlaceType, QStringLiteral("/p"));
    const Entry r = store.createPlace(QStringLiteral("R"), Entry::GenericPlaceType, QStringLiteral("/r"));
    const Entry f = file(QStringLiteral("/f"));
    // The children of P are now /f, R, /f: one file listed twice around a place.
    store.addEntriesToPlace(EntryList({f, r, f}), p);

    // One call takes out one occurrence, the first. That leaves R, /f; removing the last one would
    // leave /f, R, and removing both would leave R alone.
    QVERIFY(store.removeEntryFromPlace(f, p));
    QCOMPARE(store.childEntries(p).paths(), (QStringList{QStringLiteral("R"), QStringLiteral("/f")}));
    VERIFY_LINKS(store);
    QVERIFY(!store.removeEntryFromPlace(file(QStringLiteral("/none")), p));
    QVERIFY(!store.removeEntryFromPlace(f, place(QStringLiteral("unknown"))));

    store.clearPlace(p);
    QVERIFY(store.childEntries(p).isEmpty());
    VERIFY_LINKS(store);
    // R was unlinked by the clearing but is still registered. Linking it again succeeds only if no
    // trace of the old link is left, since a repeated link would give false.
    QVERIFY(store.addEntryToPlace(r, p));
    VERIFY_LINKS(store);
    // Clearing an unknown place does nothing, so P keeps the one child it has just been given.
    store.clearPlace(place(QStringLiteral("unknown")));
    QCOMPARE(store.childEntries(p).size(), 1);
}

// A link that would put a place below itself is refused, whether directly or through others.
// Climbing or descending the tree can then never go round in circles.
void TestVFSPlaceBase::cyclesAreRefused()
{
    VFSPlaceBase store;
    const Entry a = store.createPlace(QStringLiteral("A"), Entry::GenericPlaceType, QStringLiteral("/a"));
    const Entry b = store.createPlace(QStringLiteral("B"), Entry::GenericPlaceType, QStringLiteral("/b"));
    const Entry c = store.createPlace(QStringLiteral("C"), Entry::GenericPlaceType, QStringLiteral("/c"));
    // The entry comes first and its new parent second, so these two calls build A over B over C.
    QVERIFY(store.addEntryToPlace(b, a));
    QVERIFY(store.addEntryToPlace(c, b));
    // The three refusals are a place below itself, the top of the chain below its grandchild, and
    // a place below its own child.
    QVERIFY(!store.addEntryToPlace(a, a));
    QVERIFY(!store.addEntryToPlace(a, c));
    QVERIFY(!store.addEntryToPlace(b, c));
    VERIFY_LINKS(store);
    // Searches through the tree still end.
    QVERIFY(store.checkAndGetParentPlace(file(QStringLiteral("/x")), a).isNull());
    QVERIFY(store.exploreParentPlacesHistory(QStringLiteral("Z"), QStringLiteral("A")).isEmpty());
}

void TestVFSPlaceBase::destroyPlace()
{
    VFSPlaceBase store;
    QObject receiver;
    const Entry p = store.createPlace(QStringLiteral("P"), Entry::GenericPlaceType, QStringLiteral("/p"));
    const Entry q = store.createPlace(QStringLiteral("Q"), Entry::GenericPlaceType, QStringLiteral("/q"));
    const Entry r = store.createPlace(QStringLiteral("R"), Entry::GenericPlaceType, QStringLiteral("/r"));
    const Entry k = store.createPlace(QStringLiteral("R/k"), Entry::GenericPlaceType, QStringLiteral("/r/k"));
    // R now has two parents, P and Q, and two children, the place R/k and a file, so destroying it
    // must clean up links in both directions.
    store.addEntryToPlace(r, p);
    store.addEntryToPlace(r, q);
    store.addEntryToPlace(k, r);
    store.addEntryToPlace(file(QStringLiteral("/r/f")), r);

    // Never linked: unregistered, but no live parent.
    const Entry lone = store.createPlace(QStringLiteral("L"), Entry::GenericPlaceType, QStringLiteral("/l"));
    // The result tells whether a parent lost the place, not whether the place was registered:
    // false here still goes with a successful removal.
    QVERIFY(!store.destroyPlace(lone));
    QVERIFY(!store.hasPlace(QStringLiteral("L")));

    QVERIFY(store.destroyPlace(r));
    VERIFY_LINKS(store);
    QVERIFY(!store.hasPlace(QStringLiteral("R")));
    QVERIFY(store.childEntries(p).isEmpty());
    QVERIFY(store.childEntries(q).isEmpty());
    // Registered children stay registered.
    QVERIFY(store.hasPlace(QStringLiteral("R/k")));
    QVERIFY(!store.destroyPlace(r));

    // Destroying a pending place drops its filler with it.
    int runs = 0;
    const Entry pending = store.createPendingPlace(QStringLiteral("D"), Entry::GenericPlaceType, &receiver,
                                                   [&](const QString&) { ++runs; });
    store.addEntryToPlace(pending, p);
    QVERIFY(store.destroyPlace(pending));
    // The same path is registered again on purpose. Had the old record stayed under D, the new
    // place would count as pending and its first question would run the old filler.
    const Entry recreated = store.createPlace(QStringLiteral("D"), Entry::GenericPlaceType, QStringLiteral("/d"));
    QVERIFY(!store.hasChilds(recreated));
    QVERIFY(store.childEntries(recreated).isEmpty());
    QCOMPARE(runs, 0);
    VERIFY_LINKS(store);
}

// The test links P/a, P/b and P/c in that order. An index of 0 can mean the first child or no
// match, so the rows for refused parents and types mostly ask for P/b: it really stands at 1, and
// a 0 shows that the question was turned down.
void TestVFSPlaceBase::placeOrderIndex_data()
{
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<Entry>("parent");
    QTest::addColumn<int>("index");
    const Entry p = place(QStringLiteral("P"));
    QTest::newRow("first") << place(QStringLiteral("P/a")) << p << 0;
    QTest::newRow("third") << place(QStringLiteral("P/c")) << p << 2;
    QTest::newRow("not a child") << place(QStringLiteral("P/z")) << p << 0;
    QTest::newRow("null parent") << place(QStringLiteral("P/b")) << Entry() << 0;
    QTest::newRow("entry not a place") << EntryFactory::make(QStringLiteral("P/b"), QStringLiteral("/b"), Entry::DirType)
                                       << p << 0;
    QTest::newRow("parent not a place") << place(QStringLiteral("P/b"))
                                        << EntryFactory::make(QStringLiteral("P"), QStringLiteral("/p"), Entry::DirType)
                                        << 0;
    QTest::newRow("unknown parent") << place(QStringLiteral("P/b")) << place(QStringLiteral("X")) << 0;
}

void TestVFSPlaceBase::placeOrderIndex()
{
    QFETCH(Entry, entry);
    QFETCH(Entry, parent);
    QFETCH(int, index);
    VFSPlaceBase store;
    const Entry p = store.createPlace(place(QStringLiteral("P")));
    // The children are handed in without a createPlace call of their own; only P is registered
    // that way.
    store.addEntriesToPlace(EntryList({place(QStringLiteral("P/a")), place(QStringLiteral("P/b")),
                                       place(QStringLiteral("P/c"))}),
                            p);
    QCOMPARE(store.placeOrderIndex(entry, parent), index);
}

// The answer is the place that lists the entry directly, found by searching down from the start:
// /near gives T, while /deep gives T/m and not T.
void TestVFSPlaceBase::checkAndGetParentPlace()
{
    VFSPlaceBase store;
    const Entry top = store.createPlace(place(QStringLiteral("T")));
    const Entry mid = store.createPlace(place(QStringLiteral("T/m")));
    const Entry other = store.createPlace(place(QStringLiteral("T/o")));
    // T/o comes first and stays empty, so reaching /deep means going on past a branch that does
    // not hold it.
    store.addEntriesToPlace(EntryList({other, mid}), top);
    store.addEntryToPlace(file(QStringLiteral("/deep")), mid);
    store.addEntryToPlace(file(QStringLiteral("/near")), top);

    QCOMPARE(store.checkAndGetParentPlace(file(QStringLiteral("/near")), top).path(), QStringLiteral("T"));
    QCOMPARE(store.checkAndGetParentPlace(file(QStringLiteral("/deep")), top).path(), QStringLiteral("T/m"));
    QVERIFY(store.checkAndGetParentPlace(file(QStringLiteral("/none")), top).isNull());
    // The file is in the tree, but the search begins at an unregistered place and so finds
    // nothing.
    QVERIFY(store.checkAndGetParentPlace(file(QStringLiteral("/deep")), place(QStringLiteral("X"))).isNull());
}

// What counts is whether the first component of the path is a registered place, not whether the
// whole path is: A/x/y is accepted though only A is registered.
void TestVFSPlaceBase::isPathContainsPlace_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("contains");
    QTest::newRow("top") << QStringLiteral("A") << true;
    QTest::newRow("below") << QStringLiteral("A/x/y") << true;
    // The test registers a place named /A as well, so false here comes from the leading slash and
    // not from a missing place.
    QTest::newRow("absolute") << QStringLiteral("/A") << false;
    QTest::newRow("registered but not top") << QStringLiteral("A/b") << true;
    QTest::newRow("other") << QStringLiteral("B/x") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestVFSPlaceBase::isPathContainsPlace()
{
    QFETCH(QString, path);
    QFETCH(bool, contains);
    VFSPlaceBase store;
    store.createPlace(place(QStringLiteral("A")));
    store.createPlace(place(QStringLiteral("/A")));
    QCOMPARE(store.isPathContainsPlace(path), contains);
}

// Two places share one folder, and A wins although B was created first: the smaller place path
// decides, not the order of creation. The folder must match exactly, including case and without a
// slash at the end.
void TestVFSPlaceBase::dirPlaceEntry()
{
    VFSPlaceBase store;
    store.createPlace(place(QStringLiteral("B"), QStringLiteral("/data")));
    store.createPlace(place(QStringLiteral("A"), QStringLiteral("/data")));
    QCOMPARE(store.dirPlaceEntry(QStringLiteral("/data")).path(), QStringLiteral("A"));
    QVERIFY(store.dirPlaceEntry(QStringLiteral("/data/")).isNull());
    QVERIFY(store.dirPlaceEntry(QStringLiteral("/Data")).isNull());
}

// A local path that lies in the folder of a place is rewritten by putting the place path and a
// slash in front of the remainder. A path that fits no place comes back unchanged.
void TestVFSPlaceBase::placeRelatedPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("related");
    QTest::newRow("place itself") << QStringLiteral("/data") << QStringLiteral("P/");
    // P itself is stored with the folder /data/, so together with the row above this shows that
    // end slashes matter neither in the question nor in the stored folder.
    QTest::newRow("trailing slash") << QStringLiteral("/data/") << QStringLiteral("P/");
    QTest::newRow("below") << QStringLiteral("/data/a/b") << QStringLiteral("P/a/b");
    // Both /data and /data/sub contain this path. The longer folder wins, which gives S/x and not
    // P/sub/x.
    QTest::newRow("longest wins") << QStringLiteral("/data/sub/x") << QStringLiteral("S/x");
    // /data is a prefix of /database by letters only. The character after it is no slash, so it
    // does not match.
    QTest::newRow("only whole components") << QStringLiteral("/database") << QStringLiteral("/database");
    QTest::newRow("no place") << QStringLiteral("/other/") << QStringLiteral("/other/");
    // R is registered with / as its folder. If that counted, every absolute path without a better
    // place would turn into a path below R.
    QTest::newRow("root never matches") << QStringLiteral("/") << QStringLiteral("/");
    // F and E both have /same. E wins by its smaller path though F was created first.
    QTest::newRow("tie goes to first path") << QStringLiteral("/same/f") << QStringLiteral("E/f");
    // This place path, T/, already ends in a slash, so no second one is put before u.
    QTest::newRow("place path ending in slash") << QStringLiteral("/t/u") << QStringLiteral("T/u");
    // The deeper place wins however many slashes end the other one's folder.
    QTest::newRow("deeper place after stored slashes") << QStringLiteral("/q/a/b") << QStringLiteral("Qa/b");
}

void TestVFSPlaceBase::placeRelatedPath()
{
    QFETCH(QString, path);
    QFETCH(QString, related);
    VFSPlaceBase store;
    store.createPlace(place(QStringLiteral("P"), QStringLiteral("/data/")));
    store.createPlace(place(QStringLiteral("S"), QStringLiteral("/data/sub")));
    store.createPlace(place(QStringLiteral("R"), QStringLiteral("/")));
    store.createPlace(place(QStringLiteral("F"), QStringLiteral("/same")));
    store.createPlace(place(QStringLiteral("E"), QStringLiteral("/same")));
    store.createPlace(place(QStringLiteral("T/"), QStringLiteral("/t")));
    // As stored, /q// and /q/a are both four characters long, so comparing raw lengths would end
    // in a tie. Without the end slashes it is 2 against 4, and Qa wins for /q/a/b.
    store.createPlace(place(QStringLiteral("Q"), QStringLiteral("/q//")));
    store.createPlace(place(QStringLiteral("Qa"), QStringLiteral("/q/a")));
    QCOMPARE(store.placeRelatedPath(path), related);
}

// The expected list is the chain of places from the start down to the parent of the place reached,
// with the start first. An empty list means that no chain was found.
void TestVFSPlaceBase::history_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("history");
    const QString root = QStringLiteral("_");
    QTest::newRow("S") << QStringLiteral("S") << root << QStringList{root, QStringLiteral("N")};
    QTest::newRow("S/W1") << QStringLiteral("S/W1") << root
                          << QStringList{root, QStringLiteral("N"), QStringLiteral("S")};
    // The same answer as for S/W1: the components below the last registered place add nothing, and
    // S/W1 itself is not listed.
    QTest::newRow("S/W1/host/share") << QStringLiteral("S/W1/host/share") << root
                                     << QStringList{root, QStringLiteral("N"), QStringLiteral("S")};
    QTest::newRow("N") << QStringLiteral("N") << root << QStringList{root};
    // No place name begins this path, so not even the start is returned.
    QTest::newRow("X/y") << QStringLiteral("X/y") << root << QStringList();
    // Both a and ab begin abc, and a was linked first, yet the chain goes through ab. Names are
    // compared by characters here, not by whole components as in placeRelatedPath.
    QTest::newRow("longer name first") << QStringLiteral("abc") << root << QStringList{root, QStringLiteral("ab")};
    QTest::newRow("unknown start") << QStringLiteral("S") << QStringLiteral("nowhere") << QStringList();
}

void TestVFSPlaceBase::history()
{
    QFETCH(QString, path);
    QFETCH(QString, from);
    QFETCH(QStringList, history);
    VFSPlaceBase store;
    const Entry root = store.createPlace(place(QStringLiteral("_")));
    const Entry n = store.createPlace(place(QStringLiteral("N")));
    const Entry s = store.createPlace(place(QStringLiteral("S")));
    store.addEntryToPlace(n, root);
    store.addEntryToPlace(store.createPlace(place(QStringLiteral("a"))), root);
    store.addEntryToPlace(store.createPlace(place(QStringLiteral("ab"))), root);
    // The name S shares nothing with N, so its chain can only be found by following links, not by
    // cutting up the path.
    store.addEntryToPlace(s, n);
    store.addEntryToPlace(store.createPlace(place(QStringLiteral("S/W1"))), s);
    store.addEntryToPlace(store.createPlace(place(QStringLiteral("S/W2"))), s);
    QCOMPARE(store.exploreParentPlacesHistory(path, from), history);
}

// Every kind of change, in a long pseudo-random sequence over a few paths.
void TestVFSPlaceBase::randomChangesKeepLinks()
{
    VFSPlaceBase store;
    QObject receiver;
    // The fixed seed repeats the same sequence on every run, so the step number in a failure
    // message can be reached again.
    QRandomGenerator random(20240611);
    // Six paths over 3000 steps make collisions frequent: repeated links, attempted cycles, and
    // places destroyed while still pending. A and B have paths below them, so their fillers have
    // something to add.
    const QStringList paths{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                            QStringLiteral("A/x"), QStringLiteral("A/y"), QStringLiteral("B/z")};
    auto pick = [&] { return paths.at(int(random.bounded(paths.size()))); };
    for (int step = 0; step < 3000; ++step) {
        const QString path = pick();
        // Drawn independently of path, so it can be the same place, an unregistered one or a place
        // further down.
        const Entry target = place(pick());
        switch (random.bounded(10)) {
        case 0:
            store.createPlace(place(path));
            break;
        case 1:
            // The filler may run many steps later, when path and target are gone. It therefore
            // captures only the store and the list, which outlive the loop, and takes its place
            // from the argument p. For A it links A/x and A/y, for C nothing.
            store.createPendingPlace(path, Entry::GenericPlaceType, &receiver, [&store, &paths](const QString& p) {
                for (const QString& child : paths) {
                    if (child.startsWith(p + QLatin1Char('/')))
                        store.addEntryToPlace(store.createPlace(place(child)), store.placeEntry(p));
                }
            });
            break;
        case 2:
            store.destroyPlace(place(path));
            break;
        case 3:
            store.clearPlace(place(path));
            break;
        case 4:
            store.addEntryToPlace(place(path), target);
            break;
        case 5:
            // One batch mixes places, which may be refused, with a file, which may pile up, and
            // the two places can be the same.
            store.addEntriesToPlace(EntryList({place(path), file(QStringLiteral("/f")), place(pick())}), target);
            break;
        case 6:
            store.removeEntryFromPlace(random.bounded(2) ? place(path) : file(QStringLiteral("/f")), target);
            break;
        case 7:
            store.setPlaceLocalPath(place(path), QStringLiteral("/l%1").arg(step));
            break;
        case 8:
            // This and the next case change the tree too: they ask questions, and a pending place
            // is filled by them. childEntries fills the place itself, hasPlace the parent of the
            // path asked for.
            store.childEntries(place(path));
            break;
        default:
            store.hasPlace(path + QStringLiteral("/x"));
            break;
        }
        // Checked after every step, so the failure names the step that broke a rule. VERIFY_LINKS
        // could not give that number.
        const QString broken = brokenLinks(store);
        QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("step %1: %2").arg(step).arg(broken)));
    }
}

// Several threads look places up while pending places below them are filled
// and a find-results place is rewritten. Every filler must run exactly once
// and every look-up must see a place either unfilled or completely filled.
void TestVFSPlaceBase::concurrentLookupsDuringFills()
{
    constexpr int kWorkgroups = 6;
    constexpr int kHosts = 8;
    constexpr int kShares = 3;
    constexpr int kThreads = 6;
    constexpr int kRounds = 40;

    VFSPlaceBase store;
    QObject receiver;
    // Fillers run on the look-up threads, because the main thread only waits in join() meanwhile.
    // Two can count at once, and QHash does not allow unguarded changes from several threads.
    QMutex countsLock;
    QHash<QString, int> fills;
    auto countFill = [&](const QString& path) {
        QMutexLocker lock(&countsLock);
        ++fills[path];
    };

    const Entry root = store.createPlace(place(QStringLiteral("_")));
    const Entry results = store.createPlace(place(QStringLiteral("Results")));
    store.addEntryToPlace(results, root);
    for (int w = 0; w < kWorkgroups; ++w) {
        // The fillers run long after this loop has ended, so they build their paths from the
        // argument and never touch w or h. For the same reason the inner filler uses nothing local
        // to the outer one.
        const Entry workgroup = store.createPendingPlace(
            QStringLiteral("W%1").arg(w), Entry::SambaWorkgroupPlaceType, &receiver, [&](const QString& wPath) {
                countFill(wPath);
                const Entry self = store.placeEntry(wPath);
                for (int h = 0; h < kHosts; ++h) {
                    const Entry host = store.createPendingPlace(
                        wPath + QStringLiteral("/H%1").arg(h), Entry::SambaServerPlaceType, &receiver,
                        [&](const QString& hPath) {
                            countFill(hPath);
                            EntryList shares;
                            for (int s = 0; s < kShares; ++s)
                                shares << store.createPlace(hPath + QStringLiteral("/S%1").arg(s),
                                                            Entry::SambaSharePlaceType, QStringLiteral("/mnt"));
                            // The shares of a host go in as one batch, while the hosts of a
                            // workgroup are linked one by one, so both ways of filling are
                            // covered.
                            store.addEntriesToPlace(shares, store.placeEntry(hPath));
                        });
                    // Between two of these calls the workgroup has fewer than eight hosts. Another
                    // thread must not see that state, and any that does raises incomplete or
                    // missing.
                    store.addEntryToPlace(host, self);
                }
            });
        store.addEntryToPlace(workgroup, root);
    }

    // A filler that blocks until every look-up thread is at the store's
    // door, as the SMB fillers block on the VFS service.
    constexpr int kSlowChildren = 20;
    std::atomic<int> slowRuns{0};
    QSemaphore entered;
    const Entry slow = store.createPendingPlace(QStringLiteral("Slow"), Entry::SambaNetworkPlaceType, &receiver,
                                                [&](const QString& path) {
        // A second run would find the permits already used up and block for ever. Returning at
        // once lets the test finish and fail on the run count instead.
        if (slowRuns.fetch_add(1) > 0)
            return;
        entered.acquire(kThreads);
        const Entry self = store.placeEntry(path);
        for (int i = 0; i < kSlowChildren; ++i)
            store.addEntryToPlace(store.createPlace(place(path + QStringLiteral("/%1").arg(i))), self);
    });

    // The two semaphores form a starting gate: each thread reports on ready and then waits on go,
    // so that they all begin together and not one after another as they are created.
    QSemaphore ready;
    QSemaphore go;
    std::atomic<int> incomplete{0};
    std::atomic<int> missing{0};
    auto lookups = [&](int seed) {
        ready.release();
        go.acquire();
        // Must come before childEntries: the filler started by that call waits for a permit from
        // all six threads, this one included, and would otherwise never continue.
        entered.release();
        // One thread runs the filler while the others arrive. Those must be held back until all 20
        // children are linked; an earlier answer is counted here.
        if (store.childEntries(slow).size() != kSlowChildren)
            ++incomplete;
        // Each thread has its own generator and seed, so its choices repeat from run to run, even
        // though the way the threads interleave does not.
        QRandomGenerator random{quint32(seed)};
        for (int round = 0; round < kRounds; ++round) {
            const int w = int(random.bounded(kWorkgroups));
            const int h = int(random.bounded(kHosts));
            const QString wPath = QStringLiteral("W%1").arg(w);
            const QString hPath = wPath + QStringLiteral("/H%1").arg(h);
            // Each of the three questions makes sure that the workgroup is filled: childEntries
            // asks it directly, and the other two ask for a path right below it.
            switch (random.bounded(3)) {
            case 0:
                if (store.childEntries(place(wPath)).size() != kHosts)
                    ++incomplete;
                break;
            case 1:
                if (!store.hasPlace(hPath))
                    ++missing;
                break;
            default:
                if (store.placeEntry(hPath).isNull())
                    ++missing;
                break;
            }
            // A question fills one level only. It can find S0 because the switch above has already
            // had the workgroup filled and the host registered.
            if (!store.hasPlace(hPath + QStringLiteral("/S0")))
                ++missing;
            if (store.childEntries(place(hPath)).size() != kShares)
                ++incomplete;
            // The answers of these four calls are not compared. They walk and read the tree while
            // other threads change it.
            store.checkAndGetParentPlace(place(hPath + QStringLiteral("/S1")), root);
            store.exploreParentPlacesHistory(hPath + QStringLiteral("/S2/dir"), QStringLiteral("_"));
            store.placeRelatedPath(QStringLiteral("/mnt/x"));
            store.hasChilds(place(hPath));
        }
    };
    auto findResults = [&] {
        ready.release();
        go.acquire();
        for (int round = 0; round < kRounds; ++round) {
            // Each round empties the place, adds five files and takes the first away, so it ends
            // with four whatever the look-up threads do. This is the only thread that writes to
            // Results.
            store.clearPlace(results);
            EntryList found;
            for (int i = 0; i < 5; ++i)
                found << file(QStringLiteral("/found/%1").arg(i));
            store.addEntriesToPlace(found, results);
            store.removeEntryFromPlace(found.first(), results);
            store.setPlaceLocalPath(results, QStringLiteral("/r%1").arg(round));
        }
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(lookups, i + 1);
    threads.emplace_back(findResults);
    // Waits for all seven threads, six for look-ups and one for the results, and then opens the
    // gate for the same number.
    ready.acquire(int(threads.size()));
    go.release(int(threads.size()));
    // The joins come before any check. A failed QCOMPARE returns at once, and destroying a thread
    // that was not joined ends the program; the threads also use local variables of this function.
    for (std::thread& t : threads)
        t.join();

    QCOMPARE(slowRuns.load(), 1);
    QCOMPARE(incomplete.load(), 0);
    QCOMPARE(missing.load(), 0);
    // No lock is needed any more, since all threads have ended.
    for (auto it = fills.cbegin(); it != fills.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
    // Fill whatever the random walk missed: still once each.
    for (int w = 0; w < kWorkgroups; ++w) {
        // The walk made 6 * 40 = 240 random choices among 48 hosts, which may leave some of them
        // pending.
        for (int h = 0; h < kHosts; ++h)
            store.childEntries(place(QStringLiteral("W%1/H%2").arg(w).arg(h)));
    }
    // One key for each of the 6 workgroups and 6 * 8 = 48 hosts, 54 in all. Together with the loop
    // below it shows that no filler was skipped or repeated.
    QCOMPARE(fills.size(), kWorkgroups + kWorkgroups * kHosts);
    for (auto it = fills.cbegin(); it != fills.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
    QCOMPARE(store.childEntries(results).size(), 4);
    VERIFY_LINKS(store);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestVFSPlaceBase)
#include "tst_vfsplacebase.moc"
