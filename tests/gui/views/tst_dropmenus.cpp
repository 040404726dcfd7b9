// The drop menus: which items a drop offers, what a single possible action
// starts at once, the archiver's extraction call (to a fake archiver that
// answers and one that never does) and the titled-link shortcut, with the
// fake file-operation and VFS services.

#include "clients/archivemount.h"
#include "views/arkextractmenu.h"
#include "runtime/clipboard.h"
#include "views/createtitledshortcutmenu.h"
#include "views/drophelper.h"
#include "views/dropmenu.h"
#include "fakearchiver.h"
#include "fakeservicecontrol.h"
#include "fileoperationcalls.h"
#include "fakevfsservice.h"
#include "standardpaths.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeArchiver;
using MarlinTest::FakeServiceControl;
using MarlinTest::FakeVfsService;
using MarlinTest::entryText;
using MarlinTest::fileOperationCalls;
using MarlinTest::RecordedCall;

namespace {

// The fake KioFuseMountsManager answers with this URL for local paths that begin with m_davFolder,
// which ends in the same host and share.
const QString davUrl = QStringLiteral("davs://dav.example.org/share");

// Opening for writing creates the file or empties an existing one. The result is false when it
// cannot be opened, for instance because its folder is missing.
bool makeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// The items top to bottom: "|" for a separator, "!" after a disabled item.
QString describe(const QMenu* menu)
{
    // An empty menu gives an empty string, which the data tables use for "nothing offered". Two
    // separators in a row stay visible as "| |", so a missing group between them shows up in a
    // comparison.
    QStringList items;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator())
            items << QStringLiteral("|");
        else
            items << action->text() + (action->isEnabled() ? QString() : QStringLiteral("!"));
    }
    return items.join(QLatin1Char(' '));
}

// In the next menu that pops up, notes the items and chooses the one with
// the text (none for an empty text), then closes the menu.
void chooseInNextMenu(const QString& choice, QString* seen)
{
    // The timer has to be started before the menu opens: a menu that blocks runs its own event
    // loop, and only a timeout inside that loop can reach it. The string behind seen must live
    // until then.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, choice, seen] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // No popup yet, so the next tick in 10 ms looks again. The polling ends only once a menu
        // has been found, so each call needs a menu that really opens.
        if (!menu)
            return;
        // Stopped before anything is triggered, so that one call handles one menu. The timer is
        // deleted later because this lambda belongs to it and is still running.
        timer->stop();
        timer->deleteLater();
        // Noted before the choice, as triggering an item may change or close the menu.
        if (seen)
            *seen = describe(menu);
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            // A text that matches no item leaves chosen null, and the menu is then closed without
            // a choice.
            if (!choice.isEmpty() && action->text() == choice)
                chosen = action;
        }
        if (chosen)
            chosen->trigger();
        // Triggering an action from code does not by itself hide the popup, so the close lets a
        // blocking menu return to the test.
        menu->close();
    });
    timer->start();
}

} // namespace

// The tests share one folder tree and one fake VFS service, both set up in initTestCase(), while
// the recorded file operations are cleared before every test row. Data tables name destinations
// and dropped entries by short words, which destination() and entries() turn into real entries.
// The tests then go from the menu object alone, through its execution, to whole drag sequences on
// a widget, and compare what reaches the fake services.
class TestDropMenus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void items_data();
    void items();
    void execDrop_data();
    void execDrop();
    void emptyEntries();
    void extract_data();
    void extract();
    void silentArchiver();
    void invalidArchiverNames_data();
    void invalidArchiverNames();
    void archiverDropOnWidget();
    void titledShortcut();
    void uploadDrop();

private:
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    Entry entry(const QString& name) const
    {
        // The lookup needs the fake service running and m_root set, so it is of use only after
        // initTestCase().
        return Clipboard::compatibleEntry(VFS::ptr()->entry(path(name)));
    }
    Entry destination(const QString& kind) const;
    EntryList entries(const QString& kind) const;

    std::unique_ptr<FakeVfsService> m_service;
    // Takes the place of the file-operation service under this bus name. The tests read its
    // recorded calls through fileOperationCalls().
    FakeServiceControl m_fops{QStringLiteral("kavolinux.marlin.fops")};
    QTemporaryDir m_dir;
    // The canonical form of the temporary folder. The expected destinations are compared as
    // strings, so a symbolic link in the temporary path must not make two spellings of one folder.
    QString m_root;
    QString m_davFolder;
    QString m_trashFiles;
};

void TestDropMenus::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // canonicalPath() is empty for a folder that does not exist, hence the validity check first.
    m_root = QDir(m_dir.path()).canonicalPath();
    QDir root(m_root);
    // "dst" is the ordinary destination, "a" is both a dropped entry and the destination of the
    // "dropped" kind, and "m" is the mount folder of arc.zip.
    for (const char* folder : {"dst", "a", "m"})
        QVERIFY(root.mkpath(QLatin1String(folder)));
    for (const char* file : {"f", "arc.zip"})
        QVERIFY(makeFile(path(QLatin1String(file))));
    // mkpath() also succeeds when the folder is already there, so the state of the home folder
    // does not matter.
    QVERIFY(QDir(QDir::homePath()).mkpath(QStringLiteral("Desktop")));

    m_service = std::make_unique<FakeVfsService>();
    ArchiveMounts mounts;
    // The reply says that arc.zip is mounted at "m". The extraction test relies on it: a drop on
    // the archive has to name "m" as the destination.
    mounts.insert(path(QStringLiteral("arc.zip")), ArchiveMount{path(QStringLiteral("m")), false});
    m_service->setReply(QStringLiteral("ArchiveMountsManager"), QStringLiteral("mounts"),
                        {QVariant::fromValue(mounts)});
    // The reply above is in place before the service starts, and the service starts before the
    // tests first ask for the VFS.
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    VFS::settings()->setArchiveExtensions({{QStringLiteral(".zip"), false}});

    // A WebDAV share mounted through kio-fuse.
    m_davFolder = VFS::settings()->kioFuseMountPath() + QStringLiteral("/davs/dav.example.org/share");
    // An ordinary folder at the place where the mount would be; nothing is really mounted. The
    // WebDAV address comes from the handler below.
    QVERIFY(QDir().mkpath(m_davFolder));
    // A local copy, so the handler captures the path by value and does not depend on the test
    // object.
    const QString davFolder = m_davFolder;
    m_service->setHandler(QStringLiteral("KioFuseMountsManager"), QStringLiteral("urlForLocalPath"),
                          [davFolder](const QDBusMessage& call) {
                              // value(0) gives an invalid variant for a call without arguments,
                              // which becomes an empty string and so gets the empty URL, as do
                              // paths outside the share.
                              const QString local = call.arguments().value(0).toString();
                              return call.createReply(QVariantList{
                                  local.startsWith(davFolder) ? davUrl : QString()});
                          });
    // Checks the set-up itself: if the folder were not taken for a WebDAV one, the "dav" rows
    // would fail later with a less telling message.
    QVERIFY(VFS::ptr()->isEntryInDavsResource(VFS::ptr()->entry(m_davFolder)));

    m_trashFiles = StandardPaths::trashDirPath() + QStringLiteral("/files");
    QVERIFY(QDir().mkpath(m_trashFiles));
    // The two entries of the "in trash" kind, for the row where everything dropped on the trash is
    // already there.
    for (const char* file : {"t1", "t2"})
        QVERIFY(makeFile(m_trashFiles + QLatin1Char('/') + QLatin1String(file)));
}

void TestDropMenus::cleanupTestCase()
{
    m_service.reset();
}

void TestDropMenus::init()
{
    // Qt Test runs init() before each data row too, so a count of one call in a test means one
    // call in that row.
    QVERIFY(m_fops.clearCalls());
}

Entry TestDropMenus::destination(const QString& kind) const
{
    VFS* vfs = VFS::ptr();
    if (kind == QLatin1String("folder"))
        return entry(QStringLiteral("dst"));
    if (kind == QLatin1String("desktop"))
        return vfs->desktopEntry();
    if (kind == QLatin1String("trash"))
        return vfs->trashEntry();
    if (kind == QLatin1String("dav"))
        return Clipboard::compatibleEntry(vfs->entry(m_davFolder));
    // "a" is also in the "files" list, so this kind is a drop onto one of the dropped entries.
    if (kind == QLatin1String("dropped"))
        return entry(QStringLiteral("a"));
    if (kind == QLatin1String("archive"))
        return entry(QStringLiteral("arc.zip"));
    if (kind == QLatin1String("file"))
        return entry(QStringLiteral("f"));
    // An unknown word gives a default entry and no failure here, so a typing error in a table
    // shows only in the test's result.
    return Entry();
}

EntryList TestDropMenus::entries(const QString& kind) const
{
    // One file and one folder, in the order in which the service's recorded arguments are later
    // compared.
    if (kind == QLatin1String("files"))
        return EntryList(QVector<Entry>{entry(QStringLiteral("f")), entry(QStringLiteral("a"))});
    if (kind == QLatin1String("in trash")) {
        return EntryList(QVector<Entry>{VFS::ptr()->entry(m_trashFiles + QStringLiteral("/t1")),
                                        VFS::ptr()->entry(m_trashFiles + QStringLiteral("/t2"))});
    }
    // An ordinary file stands beside the file system place, so the rows show that a single
    // unsuitable entry empties the whole menu.
    if (kind == QLatin1String("place"))
        return EntryList(QVector<Entry>{VFS::ptr()->fileSystemEntry(), entry(QStringLiteral("f"))});
    // The "none" of the tables ends here, like every word not handled above.
    return EntryList();
}

void TestDropMenus::items_data()
{
    QTest::addColumn<Qt::DropActions>("actions");
    QTest::addColumn<QString>("dst");
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<QString>("expected");

    const Qt::DropActions copyMove = Qt::CopyAction | Qt::MoveAction;
    const Qt::DropActions all = copyMove | Qt::LinkAction;
    struct Row
    {
        const char* name;
        Qt::DropActions actions;
        const char* dst;
        const char* dropped;
        const char* expected;
    };
    // An empty expectation means not even Cancel is there. With no entries the items stay but are
    // disabled, as in "Copy! Move! | Cancel". For a link onto the desktop the Copy and Move group
    // is missing between its separators, which gives "Create shortcut | | Cancel".
    const Row rows[] = {
        {"copy+move, folder", copyMove, "folder", "files", "Copy Move | Cancel"},
        {"all, folder: no shortcut off the desktop", all, "folder", "files", "Copy Move | Cancel"},
        {"link, folder: empty", Qt::LinkAction, "folder", "files", ""},
        {"all, desktop", all, "desktop", "files", "Create shortcut | Copy Move | Cancel"},
        {"link, desktop", Qt::LinkAction, "desktop", "files", "Create shortcut | | Cancel"},
        {"copy+move, trash", copyMove, "trash", "files", "Move to Trash | Cancel"},
        {"copy, trash: empty", Qt::CopyAction, "trash", "files", ""},
        {"copy+move, trash, all already trashed", copyMove, "trash", "in trash", ""},
        {"copy+move, WebDAV", copyMove, "dav", "files", "Upload | Cancel"},
        {"all, WebDAV", all, "dav", "files", "Upload | Cancel"},
        {"move, WebDAV: empty", Qt::MoveAction, "dav", "files", ""},
        {"copy+move, one of the dropped", copyMove, "dropped", "files", ""},
        {"copy+move, archive shown as folder", copyMove, "archive", "files", "Copy Move | Cancel"},
        {"copy+move, a file: empty", copyMove, "file", "files", ""},
        {"copy+move, folder, no entries", copyMove, "folder", "none", "Copy! Move! | Cancel"},
        {"all, desktop, no entries", all, "desktop", "none",
         "Create shortcut! | Copy! Move! | Cancel"},
        {"copy+move, trash, no entries", copyMove, "trash", "none", "Move to Trash! | Cancel"},
        {"copy+move, WebDAV, no entries", copyMove, "dav", "none", "Upload! | Cancel"},
        {"all, folder, a place among them", all, "folder", "place", ""},
        {"all, desktop, a place among them", all, "desktop", "place", ""},
        {"copy+move, trash, a place among them", copyMove, "trash", "place", ""},
    };
    for (const Row& row : rows) {
        QTest::newRow(row.name) << row.actions << QString::fromLatin1(row.dst)
                                << QString::fromLatin1(row.dropped)
                                << QString::fromLatin1(row.expected);
    }
}

void TestDropMenus::items()
{
    QFETCH(Qt::DropActions, actions);
    QFETCH(QString, dst);
    QFETCH(QString, dropped);
    QFETCH(QString, expected);

    DropMenu menu;
    // The parameters come first, because the items are built from them.
    menu.setDropParameters(actions, entries(dropped), destination(dst));
    menu.rebuildActions();
    QCOMPARE(describe(&menu), expected);
    // isEmpty() has to agree with the list: the items must be gone entirely where nothing is
    // offered.
    QCOMPARE(menu.isEmpty(), expected.isEmpty());
    // Built again from scratch.
    menu.rebuildActions();
    // The second build must replace the items. If it appended them, "Copy Move | Cancel" would
    // come out as "Copy Move | Cancel Copy Move | Cancel".
    QCOMPARE(describe(&menu), expected);
}

void TestDropMenus::execDrop_data()
{
    QTest::addColumn<Qt::DropActions>("actions");
    QTest::addColumn<QString>("dst");
    // The item chosen when the menu shows; empty when none must show.
    QTest::addColumn<QString>("choice");
    // The service method expected in the recorded call; empty when no call may arrive.
    QTest::addColumn<QString>("member");
    // Whether possibleEntryPosition is expected, once, with the dropped entries. Moving to the
    // trash through the menu and Cancel do without it.
    QTest::addColumn<bool>("positionSignal");

    const Qt::DropActions copyMove = Qt::CopyAction | Qt::MoveAction;
    // The rows with a single action show no menu. Their operation can differ from the menu's for
    // the same destination: a lone move onto the trash calls "move", while the item "Move to
    // Trash" calls "trash".
    QTest::newRow("copy at once") << Qt::DropActions(Qt::CopyAction) << "folder" << QString()
                                  << "copy" << true;
    QTest::newRow("move at once") << Qt::DropActions(Qt::MoveAction) << "folder" << QString()
                                  << "move" << true;
    QTest::newRow("move onto the trash: the move itself")
        << Qt::DropActions(Qt::MoveAction) << "trash" << QString() << "move" << true;
    QTest::newRow("copy onto WebDAV: the copy through the mount")
        << Qt::DropActions(Qt::CopyAction) << "dav" << QString() << "copy" << true;
    QTest::newRow("link onto the desktop") << Qt::DropActions(Qt::LinkAction) << "desktop"
                                           << QString() << "makeShortcuts" << true;
    QTest::newRow("menu, Move") << copyMove << "folder" << "Move" << "move" << true;
    // With copy and move both possible the WebDAV folder gets a menu, and its item uploads; the
    // lone copy above goes to "copy" instead.
    QTest::newRow("menu, Upload") << copyMove << "dav" << "Upload" << "uploadToDavs" << true;
    QTest::newRow("menu, Move to Trash") << copyMove << "trash" << "Move to Trash" << "trash"
                                         << false;
    QTest::newRow("menu, Cancel") << copyMove << "folder" << "Cancel" << QString() << false;
}

void TestDropMenus::execDrop()
{
    QFETCH(Qt::DropActions, actions);
    QFETCH(QString, dst);
    QFETCH(QString, choice);
    QFETCH(QString, member);
    QFETCH(bool, positionSignal);

    // Declared before the menu so that it is destroyed after it. The other way round, the parent
    // would delete a child that lives on the stack.
    QWidget parent;
    const EntryList dropped = entries(QStringLiteral("files"));
    const Entry destinationEntry = destination(dst);
    DropMenu menu(&parent);
    // The spy must be connected before execDrop(), which may emit the signal before it returns.
    QSignalSpy positions(&menu, &DropMenu::possibleEntryPosition);
    menu.setDropParameters(actions, dropped, destinationEntry);
    menu.rebuildActions();
    QVERIFY(!menu.isEmpty());
    QString seen;
    // Prepared before execDrop(), which does not return while its menu is open.
    if (!choice.isEmpty())
        chooseInNextMenu(choice, &seen);
    menu.execDrop(QPoint(10, 10));
    // The string is filled only when a menu was seen, so both are empty for an operation started
    // at once and both are set for a menu.
    QCOMPARE(seen.isEmpty(), choice.isEmpty());
    QCOMPARE(positions.size(), positionSignal ? 1 : 0);
    if (positionSignal)
        QCOMPARE(positions.at(0).at(0).value<EntryList>(), dropped);

    if (member.isEmpty()) {
        // A call that must not come cannot be waited for, so a late one gets 200 ms to arrive
        // before the count is checked.
        QTest::qWait(200);
        QCOMPARE(fileOperationCalls(m_fops).size(), 0);
        return;
    }
    // The call reaches the fake through the bus after execDrop() has returned, so the count is
    // polled.
    QTRY_COMPARE(fileOperationCalls(m_fops).size(), 1);
    const RecordedCall call = fileOperationCalls(m_fops).constFirst();
    QCOMPARE(call.member, member);
    // The trash call ends with "true" where the other operations carry the destination entry.
    const QString last = member == QLatin1String("trash") ? QStringLiteral("true")
                                                          : entryText(destinationEntry);
    // mid(1) leaves the first argument out of the comparison; the dropped entries and the last
    // argument remain.
    QCOMPARE(call.argumentTexts().mid(1), (QStringList{entryText(dropped), last}));
}

// Called directly with no entries, an operation only warns.
void TestDropMenus::emptyEntries()
{
    struct Case
    {
        Qt::DropAction action;
        const char* dst;
        const char* warning;
    };
    // Each case has a single action, so execDrop() goes straight to the operation without a menu.
    // The warnings are compared as whole texts, so every character counts.
    const Case cases[] = {
        {Qt::CopyAction, "folder", "makeCopyDropAction : entry list is empty ( m_entries )"},
        {Qt::MoveAction, "folder", "entry list is empty ( m_entries )"},
        {Qt::LinkAction, "desktop", "makeShortcutDropAction : entry list is empty ( m_entries )"},
    };
    for (const Case& c : cases) {
        DropMenu menu;
        menu.setDropParameters(c.action, EntryList(), destination(QLatin1String(c.dst)));
        // Must be registered before the call. It also makes the test fail if the warning does not
        // come.
        QTest::ignoreMessage(QtWarningMsg, c.warning);
        menu.execDrop(QPoint());
    }
    DropMenu upload;
    upload.setDropParameters(Qt::CopyAction | Qt::MoveAction, EntryList(),
                             destination(QStringLiteral("dav")));
    QTest::ignoreMessage(QtWarningMsg, "makeUploadDropAction : entry list is empty ( m_entries )");
    // Called directly, because copy and move together would make execDrop() show a menu, and a
    // lone copy would not be an upload.
    upload.makeUploadDropAction();
    QTest::qWait(200);
    QCOMPARE(fileOperationCalls(m_fops).size(), 0);
}

void TestDropMenus::extract_data()
{
    QTest::addColumn<QString>("dst");
    // A name below m_root, which the test completes with path().
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("wellKnown");

    QTest::newRow("folder, unique name") << "folder" << "dst" << false;
    QTest::newRow("folder, well-known name") << "folder" << "dst" << true;
    // The drop names arc.zip, but the archiver must be told "m", the folder from the mounts reply
    // of the set-up.
    QTest::newRow("archive shown as a folder: its mount folder") << "archive" << "m" << false;
}

// "Extract" sends one call to the service and object of the drag.
void TestDropMenus::extract()
{
    QFETCH(QString, dst);
    QFETCH(QString, expected);
    QFETCH(bool, wellKnown);

    FakeArchiver archiver(FakeArchiver::Answers, QStringLiteral("/DndExtract/1"));
    // The process number keeps the name apart from those of other test runs on the same bus.
    const QString name = QStringLiteral("org.kde.ark-%1").arg(QCoreApplication::applicationPid());
    QVERIFY(archiver.start(wellKnown ? name : QString()));
    QSignalSpy called(&archiver, &FakeArchiver::called);

    // The menu is given either the well-known name or the connection's unique one; both must lead
    // to the same fake.
    ArkExtractMenu menu(wellKnown ? name : archiver.uniqueName(), archiver.objectPath(),
                        destination(dst));
    QCOMPARE(describe(&menu), QStringLiteral("Extract | Cancel"));
    // The comparison above has shown that the first item is "Extract".
    menu.actions().constFirst()->trigger();
    QVERIFY(called.wait());
    QCOMPARE(archiver.destinations(), QStringList{path(expected)});
    // One call only.
    QVERIFY(archiver.sync());
    QCOMPARE(called.size(), 1);
}

// An archiver that never answers does not hold the user interface.
void TestDropMenus::silentArchiver()
{
    FakeArchiver archiver(FakeArchiver::NeverAnswers, QStringLiteral("/DndExtract/2"));
    QVERIFY(archiver.start());
    QSignalSpy called(&archiver, &FakeArchiver::called);
    ArkExtractMenu menu(archiver.uniqueName(), archiver.objectPath(),
                        destination(QStringLiteral("folder")));
    QElapsedTimer clock;
    clock.start();
    menu.actions().constFirst()->trigger();
    // A blocking call would sit here until the D-Bus timeout, as the fake never answers; the usual
    // default of 25 seconds is far above this limit.
    QVERIFY(clock.elapsed() < 1000);
    // The fake lives in this thread: it can only take the call while this
    // event loop runs.
    QVERIFY(called.wait());
    // A zero timer fires as soon as the event loop is free, so its signal shows that the loop
    // still turns while the reply is outstanding.
    QTimer tick;
    tick.setSingleShot(true);
    QSignalSpy ticked(&tick, &QTimer::timeout);
    tick.start(0);
    QVERIFY(ticked.wait(1000));
    QCOMPARE(archiver.destinations(), QStringList{path(QStringLiteral("dst"))});
}

void TestDropMenus::invalidArchiverNames_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("objectPath");

    // The archiver's own object path or name where the other is invalid.
    QTest::newRow("empty service") << QString() << "@";
    // A D-Bus name needs at least two elements separated by a dot.
    QTest::newRow("one element") << "ark" << "@";
    QTest::newRow("empty element") << "org..ark" << "@";
    QTest::newRow("digit first") << "org.1ark" << "@";
    QTest::newRow("blank") << "org.kde ark" << "@";
    QTest::newRow("newline") << "org.kde.ark\n" << "@";
    // 4 characters and 260 more make 264, above the D-Bus limit of 255 for a name.
    QTest::newRow("too long") << QString(QStringLiteral("org.") + QString(260, QLatin1Char('a')))
                              << "@";
    QTest::newRow("empty path") << "@" << QString();
    QTest::newRow("relative path") << "@" << "DndExtract/1";
    QTest::newRow("double slash") << "@" << "/DndExtract//1";
    QTest::newRow("trailing slash") << "@" << "/DndExtract/1/";
    QTest::newRow("dash in path") << "@" << "/Dnd-Extract/1";
    QTest::newRow("percent in path") << "@" << "/DndExtract/%31";
}

void TestDropMenus::invalidArchiverNames()
{
    QFETCH(QString, service);
    QFETCH(QString, objectPath);

    FakeArchiver archiver(FakeArchiver::Answers, QStringLiteral("/DndExtract/1"));
    QVERIFY(archiver.start());
    // "@" stands for the fake's own valid value, which is known only once it has started and so
    // cannot be in the table.
    if (service == QLatin1String("@"))
        service = archiver.uniqueName();
    if (objectPath == QLatin1String("@"))
        objectPath = archiver.objectPath();
    // One half of each row is valid, so exactly the half under test has to be rejected.
    QVERIFY(!ArkExtractMenu::isValidBusName(service)
            || !ArkExtractMenu::isValidObjectPath(objectPath));

    ArkExtractMenu menu(service, objectPath, destination(QStringLiteral("folder")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Not an archiver")));
    // The item can be triggered even with an invalid name; the refusal is the warning, and no call
    // is sent.
    menu.actions().constFirst()->trigger();
    // After this round trip an unwanted call would have been recorded, so the empty list below
    // means something.
    QVERIFY(archiver.sync());
    QVERIFY(archiver.destinations().isEmpty());
}

// The base menus of a plain widget's drop target: the archiver's menu
// opens inside the drop, and "Extract" reaches the archiver.
void TestDropMenus::archiverDropOnWidget()
{
    FakeArchiver archiver(FakeArchiver::Answers, QStringLiteral("/DndExtract/3"));
    QVERIFY(archiver.start());
    QSignalSpy called(&archiver, &FakeArchiver::called);

    QWidget widget;
    widget.resize(100, 100);
    const Entry dst = destination(QStringLiteral("folder"));
    // The callback holds its own copy of the entry and gives the same folder each time it is
    // asked.
    new DropHelper(&widget, [dst] { return dst; });
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));

    QMimeData data;
    data.setData(QStringLiteral("application/x-kde-ark-dndextract-service"),
                 archiver.uniqueName().toUtf8());
    // The path is followed by a zero byte and further text. The fake is reached only at its exact
    // object path, so what follows the zero byte must be cut off.
    data.setData(QStringLiteral("application/x-kde-ark-dndextract-path"),
                 archiver.objectPath().toUtf8() + QByteArray(1, '\0') + "/ignored");
    const auto all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // The events follow the order of a real drag: enter, move, drop. sendEvent() delivers at once,
    // so the events and the data can live on the stack.
    QDragEnterEvent enter(QPoint(5, 5), all, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(QPoint(5, 5), all, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &move);
    QVERIFY(move.isAccepted());
    QString seen;
    // Prepared before the drop is sent, because the archiver's menu runs inside the handling of
    // that event.
    chooseInNextMenu(QStringLiteral("Extract"), &seen);
    QDropEvent drop(QPointF(5, 5), all, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &drop);
    // Compared without waiting: the menu has already been open and closed when sendEvent()
    // returns.
    QCOMPARE(seen, QStringLiteral("Extract | Cancel"));
    QVERIFY(called.wait());
    QCOMPARE(archiver.destinations(), QStringList{path(QStringLiteral("dst"))});
}

// A browser link dropped on a plain widget: the shortcut menu after the
// drop, and the titled shortcut at the file-operation service.
void TestDropMenus::titledShortcut()
{
    QWidget widget;
    widget.resize(100, 100);
    const Entry dst = destination(QStringLiteral("folder"));
    new DropHelper(&widget, [dst] { return dst; });
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));

    // A title that is no safe file name: the service makes it one.
    const QString title = QStringLiteral("-a/b %41 \u00e9");
    QMimeData data;
    // The format is the address, a line break and then the title, here in UTF-8.
    data.setData(QStringLiteral("_NETSCAPE_URL"),
                 "https://example.org/x?y=%20\n" + title.toUtf8());
    const auto all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(QPoint(5, 5), all, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &enter);
    QDragMoveEvent move(QPoint(5, 5), all, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &move);
    QVERIFY(move.isAccepted());
    QDropEvent drop(QPointF(5, 5), all, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &drop);
    // Unlike the archiver's menu, this one must not open during the drop. That is why the choice
    // is prepared only afterwards and the result is polled.
    QVERIFY(!QApplication::activePopupWidget());

    QString seen;
    chooseInNextMenu(QStringLiteral("Create shortcut"), &seen);
    QTRY_COMPARE(seen, QStringLiteral("Create shortcut | Cancel"));
    QTRY_COMPARE(fileOperationCalls(m_fops).size(), 1);
    const RecordedCall call = fileOperationCalls(m_fops).constFirst();
    QCOMPARE(call.member, QStringLiteral("makeTitledShortcut"));
    // The address keeps its "%20" undecoded and loses the line break; the title is passed on as it
    // was given.
    QCOMPARE(call.argumentTexts().mid(1),
             (QStringList{QStringLiteral("https://example.org/x?y=%20"), title, entryText(dst)}));
}

// Files dropped on a folder of a WebDAV share with no key held: the drop
// menu offers the upload, which reaches the file-operation service.
void TestDropMenus::uploadDrop()
{
    QWidget widget;
    widget.resize(100, 100);
    const Entry dst = destination(QStringLiteral("dav"));
    new DropHelper(&widget, [dst] { return dst; });
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));

    const EntryList dropped = entries(QStringLiteral("files"));
    // The caller owns the data here. The events keep only the bare pointer, so it has to outlive
    // all three of them.
    std::unique_ptr<QMimeData> data(Clipboard::ptr()->dragMimeData(dropped));
    // Link is possible too, yet the menu must offer only the upload, as in the "all, WebDAV" row
    // of items_data().
    const auto all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(QPoint(5, 5), all, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &enter);
    QDragMoveEvent move(QPoint(5, 5), all, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &move);
    QVERIFY(move.isAccepted());
    QString seen;
    // Prepared before the drop, as this menu opens while the event is being handled.
    chooseInNextMenu(QStringLiteral("Upload"), &seen);
    QDropEvent drop(QPointF(5, 5), all, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &drop);
    QCOMPARE(seen, QStringLiteral("Upload | Cancel"));
    QTRY_COMPARE(fileOperationCalls(m_fops).size(), 1);
    const RecordedCall call = fileOperationCalls(m_fops).constFirst();
    QCOMPARE(call.member, QStringLiteral("uploadToDavs"));
    // Both dropped entries travel in one call, followed by the WebDAV folder as the destination.
    QCOMPARE(call.argumentTexts().mid(1), (QStringList{entryText(dropped), entryText(dst)}));
}

// Creates the QApplication that the widgets, menus and the timer in chooseInNextMenu() need. The
// moc file is included because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestDropMenus)
#include "tst_dropmenus.moc"
