// A panel's browsing history over real folders, with the fake VFS service
// for the archive mounts.

#include "clients/archivemountsmanagerproxy.h"
#include "mounting/entrywatcher.h"
#include "fakevfsservice.h"
#include "places/navigation.h"
#include "networkresource.h"
#include "runtime/settings.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

// Drives a Navigation over a folder tree in a temporary directory and checks its current entry,
// its history lists, the signals it emits and the mount calls it causes. initTestCase() starts the
// fake service and builds the tree once. init() then runs before each test function, empties the
// signal log and marks how many calls the service has seen so far. The tests connect record() and
// compare m_log, or read calls(), which looks only past those marks. path(), entry() and name()
// convert between real paths and names relative to the temporary root.
const QString manager = QStringLiteral("ArchiveMountsManager");

// WriteOnly creates the file empty, or empties an existing one, and the destructor closes it. The
// result is false when the folder does not exist, so folders have to be made first.
bool makeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

// Qt Test runs the slots in the order they are declared. The service, the VFS and the folders are
// shared by all of them, while each test function makes its own Navigation.
class TestNavigation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void steps();
    void upEnabled();
    void topLevelEntry();
    void mouseButtons();
    void validParent();
    void sambaUrls_data();
    void sambaUrls();
    void followSmbToNetworkResource();
    void networkUrlsWithoutJobs();
    void archiveReferences();
    void destroyingReleasesReferences();

private:
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    // The name may lead into an archive: "d/a.zip/x" is no path on disk, because d/a.zip is an
    // empty file, yet the VFS gives an entry for it.
    Entry entry(const QString& name) const { return VFS::ptr()->entry(path(name)); }
    QString name(const Entry& entry) const;
    QString names(const EntryList& entries) const;
    void record(Navigation* navigation);
    // The archives of the calls since the test function began.
    QStringList calls(const char* method) const
    {
        // Holds the first argument of each call. A call without arguments gives an empty string,
        // since value(0) is then an invalid variant.
        QStringList archives;
        const QList<QVariantList> all = m_service->calls(manager, QLatin1String(method));
        // Skips the calls counted by init(): with a mark of 3 and 5 calls in total, the last two
        // are returned. A method without a mark counts from the first call.
        for (const QVariantList& call : all.mid(m_marks.value(method)))
            archives << call.value(0).toString();
        return archives;
    }
    int callCount(const char* method) const { return calls(method).size(); }

    std::unique_ptr<FakeVfsService> m_service;
    QTemporaryDir m_dir;
    // The resolved path of m_dir, without a trailing slash; path() and name() add or remove the
    // slash themselves.
    QString m_root;
    QStringList m_log;
    // For "mount" and "unmount", the number of calls the service had received when init() last
    // ran.
    QMap<QByteArray, int> m_marks;
};

QString TestNavigation::name(const Entry& entry) const
{
    // Checked first, so that a null entry shows up in a log as "null" and not as an empty name.
    if (entry.isNull())
        return QStringLiteral("null");
    // Cuts the root and its slash, so <root>/a/b becomes "a/b". The root itself and anything
    // outside it keep their full path.
    if (entry.path().startsWith(m_root + QLatin1Char('/')))
        return entry.path().mid(m_root.size() + 1);
    return entry.path();
}

QString TestNavigation::names(const EntryList& entries) const
{
    // An empty list becomes "[]" and two entries become "[a,a/b]", the form the expected logs are
    // written in.
    QStringList list;
    for (const Entry& entry : entries)
        list << name(entry);
    return QLatin1Char('[') + list.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Every signal, in order, as short texts.
void TestNavigation::record(Navigation* navigation)
{
    // A bool is formatted as a number, giving "be:1" or "be:0". The connections last as long as
    // the Navigation, so calling this twice for one object would log each signal twice.
    connect(navigation, &Navigation::backEnabled, this,
            [this](bool on) { m_log << QStringLiteral("be:%1").arg(on); });
    connect(navigation, &Navigation::forwardEnabled, this,
            [this](bool on) { m_log << QStringLiteral("fe:%1").arg(on); });
    connect(navigation, &Navigation::upEnabled, this,
            [this](bool on) { m_log << QStringLiteral("ue:%1").arg(on); });
    connect(navigation, &Navigation::currentChanged, this,
            [this](const Entry& e) { m_log << QStringLiteral("C:") + name(e); });
    connect(navigation, &Navigation::backListUpdated, this,
            [this](const EntryList& l) { m_log << QStringLiteral("B:") + names(l); });
    connect(navigation, &Navigation::forwardListUpdated, this,
            [this](const EntryList& l) { m_log << QStringLiteral("F:") + names(l); });
    connect(navigation, &Navigation::topLevelEntryChanged, this,
            [this] { m_log << QStringLiteral("T"); });
    connect(navigation, &Navigation::highlightEntry, this,
            [this](const Entry& e) { m_log << QStringLiteral("H:") + name(e); });
}

void TestNavigation::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Resolves symbolic links in the temporary path, so that one folder does not get two spellings
    // when paths are compared as text.
    m_root = QDir(m_dir.path()).canonicalPath();
    // The settings are written before VFS::ptr() is first called further down.
    QVERIFY(MarlinTest::writeVfsSettings("[Network]\nEnabled=true\n"));
    // One SMB share mounted on data/.
    m_service = std::make_unique<FakeVfsService>();
    m_service->setReply(
        QStringLiteral("NetworkResourcesManager"), QStringLiteral("networkResources"),
        {QVariant::fromValue(NetworkResourceList{
            MarlinTest::networkResource(QStringLiteral("//srv/data"), path("data"), 0)})});
    // No archive is mounted at the start. Later mounts come from the handler below.
    m_service->setReply(manager, QStringLiteral("mounts"), {QVariant::fromValue(ArchiveMounts())});
    m_service->setReply(manager, QStringLiteral("unmount"), {true});
    // Each mount answers its mount folder: m/1 for a.zip, m/2 for in.zip.
    m_service->setHandler(manager, QStringLiteral("mount"), [this](const QDBusMessage& call) {
        // The outer archive arrives as <root>/d/a.zip and gets m/1. The inner one arrives as
        // <root>/m/1/in.zip, its real place inside the outer mount, and gets m/2.
        const QString archive = call.arguments().value(0).toString();
        const QString folder = archive.endsWith(QLatin1String("in.zip")) ? path("m/2")
                                                                          : path("m/1");
        return call.createReply(QVariantList{folder});
    });
    // The answers are registered before the service starts, and the service runs before VFS::ptr()
    // is called, so the first requests already find their replies.
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    VFS::settings()->setArchiveExtensions({{QStringLiteral(".zip"), false}});

    QVERIFY(!VFS::ptr()->sambaNetworkEntry().isNull());

    // a/b/c with files; a.zip in d is mounted on m/1 (which holds the
    // folders x and y), in.zip inside it on m/2 (which holds z).
    QDir root(m_root);
    // mkpath() also creates the parents: "a/b/c" makes a and a/b as well.
    for (const char* folder : {"a/b/c", "a/e", "locked/inner", "d", "m/1/x", "m/1/y", "m/2/z",
                               "data/dir"})
        QVERIFY(root.mkpath(QLatin1String(folder)));
    // The files are empty, the archives too. What an archive seems to contain is what lies in m/1
    // or m/2, so m/1/in.zip stands for in.zip inside a.zip.
    for (const char* file : {"a/f", "a/b/g", "d/a.zip", "m/1/in.zip", "m/1/x/file", "data/dir/f"})
        QVERIFY(makeFile(path(QLatin1String(file))));
}

void TestNavigation::cleanupTestCase()
{
    m_service.reset();
}

void TestNavigation::init()
{
    m_log.clear();
    // What an earlier test left mounted is unmounted, as the service reports.
    for (const char* archive : {"m/1/in.zip", "d/a.zip"}) {
        ArchiveMountsManagerProxy* mounts = VFS::ptr()->archiveMountsManager();
        // An empty mount path means that the proxy knows no mount of this archive, so there is no
        // removal to report.
        if (mounts->mountPath(path(archive)).isEmpty())
            continue;
        // The spy has to exist before the signal is sent, or its arrival could be missed. Waiting
        // for it makes sure that the proxy has dropped the mount before the test goes on.
        QSignalSpy removed(mounts, &ArchiveMountsManagerProxy::mountRemoved);
        QVERIFY(m_service->emitSignal(manager, QStringLiteral("mountRemoved"), {path(archive)}));
        QVERIFY(removed.wait());
    }
    // The fake keeps its answers for the whole program: its clients hold on
    // to its interfaces.
    for (const char* method : {"mount", "unmount"})
        m_marks[method] = m_service->callCount(manager, QLatin1String(method));
}

void TestNavigation::steps()
{
    enum Op { Set, Back, Forward, Up, Lock };
    struct Step
    {
        Op op;
        QString target;     // Set: entry name; Back/Forward: count; Lock: entry name
        // The other operations return nothing, so their rows have false here and the comparison
        // holds trivially.
        bool result;        // Set
        QString current;    // afterwards
        QStringList log;    // signals, in order
    };
    // Each row starts from the state the row before it left, so adding or moving one changes the
    // lists expected after it. The first five rows build the history a, a/b, a/b, a/b/c with the
    // last one current. Back by 4 is therefore out of range and does nothing, Back by 1 lands on
    // the second a/b, and Back by 2 from there lands on a. Up appends the parent as a new visit
    // instead of stepping back.
    const Step steps[] = {
        {Set, "a", true, "a", {"B:[]", "F:[]", "C:a", "be:0", "fe:0", "ue:1"}},
        {Set, "a", false, "a", {}},
        // A file: its folder is appended, then the file highlighted.
        {Set, "a/b/g", true, "a/b",
         {"B:[a]", "F:[]", "C:a/b", "be:1", "fe:0", "ue:1", "H:a/b/g"}},
        // A file of the current folder: the folder again.
        {Set, "a/b/g", true, "a/b",
         {"B:[a,a/b]", "F:[]", "C:a/b", "be:1", "fe:0", "ue:1", "H:a/b/g"}},
        {Set, "a/b/c", true, "a/b/c", {"B:[a,a/b,a/b]", "F:[]", "C:a/b/c", "be:1", "fe:0",
                                       "ue:1"}},
        // An entry that does not exist has no container to land in.
        {Set, "a/b/nothing/deeper", false, "a/b/c", {}},
        {Back, "0", false, "a/b/c", {}},
        {Back, "4", false, "a/b/c", {}},
        // Back into the parent highlights the folder left.
        {Back, "1", false, "a/b",
         {"B:[a,a/b]", "F:[a/b/c]", "C:a/b", "be:1", "fe:1", "ue:1", "H:a/b/c"}},
        // back(index) goes to the first entry, the parent of the one left.
        {Back, "2", false, "a",
         {"B:[]", "F:[a/b,a/b,a/b/c]", "C:a", "be:0", "fe:1", "ue:1", "H:a/b"}},
        {Back, "1", false, "a", {}},
        {Forward, "0", false, "a", {}},
        {Forward, "4", false, "a", {}},
        {Forward, "2", false, "a/b",
         {"B:[a,a/b]", "F:[a/b/c]", "C:a/b", "be:1", "fe:1", "ue:1"}},
        // A new folder after going back drops the forward list.
        {Set, "a/e", true, "a/e",
         {"B:[a,a/b,a/b]", "F:[]", "C:a/e", "be:1", "fe:0", "ue:1"}},
        {Up, "", false, "a", {"B:[a,a/b,a/b,a/e]", "F:[]", "C:a", "be:1", "fe:0", "ue:1", "H:a/e"}},
        {Set, "locked/inner", true, "locked/inner",
         {"B:[a,a/b,a/b,a/e,a]", "F:[]", "C:locked/inner", "be:1", "fe:0", "ue:1"}},
        // Locking emits nothing; a locked parent refuses Up, which still
        // highlights.
        {Lock, "locked", false, "locked/inner", {}},
        {Up, "", false, "locked/inner", {"H:locked/inner"}},
        {Set, "locked", false, "locked/inner", {}},
    };

    // The widget is the parent of the Navigation and has to be declared first. Locals are
    // destroyed in reverse order, so the child leaves its parent before the widget deletes its
    // remaining children.
    QWidget widget;
    Navigation navigation(&widget);
    record(&navigation);
    for (const Step& step : steps) {
        m_log.clear();
        // Names the failing step by operation number and target: "1 2" is Back by 2.
        const QByteArray what = QByteArray::number(int(step.op)) + ' ' + step.target.toUtf8();
        bool result = false;
        switch (step.op) {
        case Set:
            // The entry is looked up when the step runs, not when the table is built.
            result = navigation.setCurrent(entry(step.target));
            break;
        case Back:
            navigation.back(step.target.toInt());
            break;
        case Forward:
            navigation.forward(step.target.toInt());
            break;
        case Up:
            navigation.up();
            break;
        case Lock:
            navigation.setLockedEntries(EntryList(entry(step.target)));
            break;
        }
        QVERIFY2(result == step.result, what.constData());
        // Checked before the log, so a wrong folder is reported by name and not as a long
        // difference in signals.
        QVERIFY2(name(navigation.current()) == step.current,
                 qPrintable(what + " at " + name(navigation.current())));
        QVERIFY2(m_log == step.log, qPrintable(what + ": " + m_log.join(QLatin1Char(' '))));
    }
    // No archive was involved.
    QCOMPARE(callCount("mount") + callCount("unmount"), 0);
}

void TestNavigation::upEnabled()
{
    QWidget widget;
    Navigation navigation(&widget);
    QVERIFY(!navigation.isUpEnabled()); // no current entry
    VFS* vfs = VFS::ptr();
    // Right below the root of the place tree.
    Entry belowRoot;
    // Climbs from a to the ancestor whose parent is the root entry. How many levels that takes
    // depends on where the temporary directory lies, so the folder cannot be written down. If the
    // chain ends without meeting the root entry, belowRoot stays null and the check after the loop
    // fails.
    for (Entry e = entry("a"); !e.isNull(); e = vfs->parent(e)) {
        if (vfs->parent(e) == vfs->rootEntry()) {
            belowRoot = e;
            break;
        }
    }
    QVERIFY(!belowRoot.isNull());
    QVERIFY(navigation.setCurrent(belowRoot));
    // The folder has a parent, the root entry, but Up is disabled all the same.
    QVERIFY(!navigation.isUpEnabled());
    QVERIFY(navigation.setCurrent(entry("a/b")));
    QVERIFY(navigation.isUpEnabled());
    // Locks the parent, not the current folder a/b: Up depends on where it would lead. An empty
    // list lifts the lock.
    navigation.setLockedEntries(EntryList(entry("a")));
    QVERIFY(!navigation.isUpEnabled());
    navigation.setLockedEntries(EntryList());
    QVERIFY(navigation.isUpEnabled());

    // The top level disables Up but does not stop up() itself.
    navigation.setTopLevelEntry(entry("a/b"));
    QVERIFY(!navigation.isUpEnabled());
    navigation.up();
    QCOMPARE(name(navigation.current()), QStringLiteral("a"));

    // An entry without parent.
    QVERIFY(navigation.setCurrent(vfs->rootEntry()));
    // Recording starts only after the root entry is current, so the log holds what up() emits and
    // nothing else.
    m_log.clear();
    record(&navigation);
    navigation.up();
    QCOMPARE(navigation.current(), vfs->rootEntry());
    QVERIFY(m_log.isEmpty());
}

void TestNavigation::topLevelEntry()
{
    QWidget widget;
    Navigation navigation(&widget);
    // Done before record(), which keeps the signals of this move out of the log.
    QVERIFY(navigation.setCurrent(entry("a/b")));
    record(&navigation);
    navigation.setTopLevelEntry(entry("a/b"));
    // The current folder is itself the new top level, so Up is switched off right after the change
    // is announced.
    QCOMPARE(m_log, (QStringList{"T", "ue:0"}));
    m_log.clear();
    // An equal entry, looked up anew, is no change and emits nothing.
    navigation.setTopLevelEntry(VFS::ptr()->entry(path("a/b")));
    QVERIFY(m_log.isEmpty());
    QCOMPARE(navigation.topLevelEntry(), entry("a/b"));
}

void TestNavigation::mouseButtons()
{
    QWidget widget;
    Navigation navigation(&widget);
    const struct
    {
        Qt::MouseButton button;
        bool handled;
    } cases[] = {{Qt::BackButton, true}, {Qt::ForwardButton, true}, {Qt::LeftButton, false},
                 {Qt::RightButton, false}};
    // Nowhere to go: still handled.
    for (const auto& c : cases) {
        // There is no current entry yet. The result tells whether the button belongs to
        // navigation, not whether anything moved.
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(1, 1), c.button, c.button,
                          Qt::NoModifier);
        QCOMPARE(navigation.mouseButtonNavigate(&event), c.handled);
    }
    QVERIFY(navigation.setCurrent(entry("a")));
    QVERIFY(navigation.setCurrent(entry("a/b")));
    // The history is a, a/b: the back button returns to a, and the forward button leads to a/b
    // again.
    QMouseEvent back(QEvent::MouseButtonPress, QPointF(1, 1), Qt::BackButton, Qt::BackButton,
                     Qt::NoModifier);
    QVERIFY(navigation.mouseButtonNavigate(&back));
    QCOMPARE(name(navigation.current()), QStringLiteral("a"));
    QMouseEvent forward(QEvent::MouseButtonPress, QPointF(1, 1), Qt::ForwardButton,
                        Qt::ForwardButton, Qt::NoModifier);
    QVERIFY(navigation.mouseButtonNavigate(&forward));
    QCOMPARE(name(navigation.current()), QStringLiteral("a/b"));
}

void TestNavigation::validParent()
{
    QVERIFY(QDir(m_root).mkpath("gone/deeper"));
    QWidget widget;
    Navigation navigation(&widget);
    QVERIFY(navigation.setCurrent(entry("gone/deeper")));
    // While the current folder still exists, the result is its parent and not the folder itself.
    QCOMPARE(name(navigation.validParent()), QStringLiteral("gone"));
    QVERIFY(QDir(path("gone/deeper")).removeRecursively());
    QCOMPARE(name(navigation.validParent()), QStringLiteral("gone"));
    // Two levels gone at once.
    QVERIFY(QDir(m_root).mkpath("two/gone/deeper"));
    QVERIFY(navigation.setCurrent(entry("two/gone/deeper")));
    // Takes deeper with it, so the nearest existing ancestor is two levels up.
    QVERIFY(QDir(path("two/gone")).removeRecursively());
    QCOMPARE(name(navigation.validParent()), QStringLiteral("two"));
}

void TestNavigation::sambaUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("smb:") << "smb:";
    QTest::newRow("smb://") << "smb://";
}

void TestNavigation::sambaUrls()
{
    QFETCH(QString, url);
    const Entry target = VFS::ptr()->entry(url);
    // On failure the message shows the numeric type the URL was given.
    QVERIFY2(target.isFuseUrl(), qPrintable(QString::number(target.type())));
    QWidget widget;
    Navigation navigation(&widget);
    QVERIFY(navigation.setCurrent(entry("a")));
    QVERIFY(navigation.setCurrent(target));
    // Both spellings end at the Samba network entry. The back list holds only a, so the URL leaves
    // no step of its own in the history.
    QCOMPARE(navigation.current(), VFS::ptr()->sambaNetworkEntry());
    QCOMPARE(navigation.backList(), EntryList(entry("a")));
}

void TestNavigation::followSmbToNetworkResource()
{
    QWidget widget;
    Navigation navigation(&widget);
    QVERIFY(navigation.setCurrent(entry("a")));
    record(&navigation);
    // The setting belongs to the whole program, not to this Navigation, and is switched off again
    // further down.
    Settings::ptr()->setFollowSmbToNetworkResources(true);
    // A folder of the mounted share, and a file, whose folder is entered.
    QVERIFY(navigation.setCurrent(VFS::ptr()->entry(QStringLiteral("smb://srv/data/dir"))));
    // The share //srv/data is mounted on data/, so the rest of the URL, dir, is looked up there.
    QCOMPARE(navigation.current().localPath(), path("data/dir"));
    m_log.clear();
    QVERIFY(navigation.setCurrent(VFS::ptr()->entry(QStringLiteral("smb://srv/data/dir/f"))));
    QCOMPARE(navigation.current().localPath(), path("data/dir"));
    // The highlight comes last, after the folder has been entered. Only the prefix is compared,
    // not how the highlighted file is named.
    QCOMPARE(m_log.constLast().left(2), QStringLiteral("H:"));
    Settings::ptr()->setFollowSmbToNetworkResources(false);
    // Switching the setting off does not move a Navigation that has already followed a URL.
    QCOMPARE(navigation.current().localPath(), path("data/dir"));
}

void TestNavigation::networkUrlsWithoutJobs()
{
    // Share URLs are handed to the mount job, which needs the real service:
    // tst_navigationmount follows them.
    QWidget widget;
    Navigation navigation(&widget);
    QVERIFY(navigation.setCurrent(entry("a")));
    record(&navigation);
    // The entry is only looked up and never made current, so the Navigation stays on a and emits
    // nothing.
    const Entry share = VFS::ptr()->entry(QStringLiteral("smb://host/share"));
    QVERIFY(share.isFuseUrl());
    QCOMPARE(name(navigation.current()), QStringLiteral("a"));
    QVERIFY(m_log.isEmpty());
}

void TestNavigation::archiveReferences()
{
    // Counts over the whole function: init() resets the call marks but not this spy, which is why
    // the last check expects 3.
    QSignalSpy resets(VFS::ptr()->entryWatcher(), &EntryWatcher::entryReset);
    QWidget widget;
    Navigation navigation(&widget);
    QVERIFY(navigation.setCurrent(entry("d")));
    QCOMPARE(callCount("mount"), 0);

    // Entering the archive mounts it: one reference, and its views reload.
    const Entry archive = entry("d/a.zip");
    QVERIFY(archive.isArchiveMountPoint());
    QVERIFY(navigation.setCurrent(archive));
    QCOMPARE(calls("mount"), QStringList{path("d/a.zip")});
    QCOMPARE(resets.size(), 1);
    QCOMPARE(resets.at(0).at(0).value<Entry>(), archive);

    // Between folders of one archive: neither mounted nor unmounted again.
    QVERIFY(navigation.setCurrent(entry("d/a.zip/x")));
    QVERIFY(navigation.setCurrent(entry("d/a.zip/y")));
    // From y back to x, still inside a.zip. The next setCurrent() drops y, leaving d, a.zip, x as
    // the start of the history.
    navigation.back(1);
    QCOMPARE(callCount("mount"), 1);
    QCOMPARE(callCount("unmount"), 0);

    // Into the inner archive: the outer keeps its reference.
    QVERIFY(navigation.setCurrent(entry("d/a.zip/in.zip")));
    QVERIFY(navigation.setCurrent(entry("d/a.zip/in.zip/z")));
    // The inner archive is mounted by its real path below m/1, not by the path through a.zip.
    QCOMPARE(calls("mount"), (QStringList{path("d/a.zip"), path("m/1/in.zip")}));
    QCOMPARE(resets.size(), 2);
    QCOMPARE(callCount("unmount"), 0);

    // Leaving both drops both references, the inner one first.
    QVERIFY(navigation.setCurrent(entry("a")));
    // The inner archive lies in the mount folder of the outer one, so it has to be released while
    // the outer is still mounted.
    QCOMPARE(calls("unmount"), (QStringList{path("m/1/in.zip"), path("d/a.zip")}));

    // The service unmounts them; back into the archive mounts it again.
    init();
    // The history is d, a.zip, x, in.zip, z, a. Three steps back from a lead to x, which needs
    // only the outer archive, so one mount follows and in.zip stays unmounted.
    navigation.back(3);
    QCOMPARE(calls("mount"), QStringList{path("d/a.zip")});
    QCOMPARE(resets.size(), 3);
}

void TestNavigation::destroyingReleasesReferences()
{
    auto widget = std::make_unique<QWidget>();
    // Owned by the widget. The pointer must not be used once the widget is gone.
    auto* navigation = new Navigation(widget.get());
    QVERIFY(navigation->setCurrent(entry("d/a.zip")));
    QVERIFY(navigation->setCurrent(entry("d/a.zip/x")));
    QCOMPARE(callCount("mount"), 1);
    QCOMPARE(callCount("unmount"), 0);
    widget.reset();
    // One unmount although two folders of the archive were visited: a Navigation holds one
    // reference for an archive, not one for each visit.
    QCOMPARE(calls("unmount"), QStringList{path("d/a.zip")});
}

// Creates the QApplication that the widgets need. The moc file has to be included because a class
// with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
