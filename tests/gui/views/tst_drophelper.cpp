// Drops onto widgets and item views: which destination takes which drag
// with which action, and what a drop starts at the fake file-operation and
// VFS services. Runs in its own mount namespace for a read-only folder.

#include "clients/archivemount.h"
#include "runtime/clipboard.h"
#include "views/draganddrophelper.h"
#include "views/drophelper.h"
#include "fakeservicecontrol.h"
#include "namebytes.h"
#include "fileoperationcalls.h"
#include "proposeddrag.h"
#include "fakevfsservice.h"
#include "views/hoveritemdelegate.h"
#include "favoriteplace.h"
#include "models/model.h"
#include "models/modelfilter.h"
#include "models/props.h"
#include "rawfile.h"
#include "views/viewsignalsobject.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QStyledItemDelegate>
#include <QFile>
#include <QHeaderView>
#include <QListView>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <sys/mount.h>
#include <unistd.h>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeServiceControl;
using MarlinTest::Proposed;
using MarlinTest::FakeVfsService;
using MarlinTest::entryText;
using MarlinTest::fileOperationCalls;
using MarlinTest::RecordedCall;

Q_DECLARE_METATYPE(Qt::DropAction)

namespace {

// Name under which the fake service is given its favourites and is later asked which calls it
// received.
const QString favorites = QStringLiteral("FavoritePlacesManager");

// A target's answer to one drag event. It starts as a refusal; canDropOn reads the action only
// when accepted is set.
struct Verdict
{
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// Sends one drag-enter event and returns the answer at once, as sendEvent is synchronous.
// QApplication passes later move, leave and drop events to the widget that accepted the last
// enter, so a test has to enter before it does anything else.
Verdict enter(QWidget* target, const QPoint& pos, const QMimeData* data, Qt::DropActions possible,
              Qt::DropAction proposed, Qt::KeyboardModifiers modifiers)
{
    Proposed<QDragEnterEvent> e(proposed, pos, possible, data, Qt::LeftButton, modifiers);
    // The event starts out refused, so a target that does nothing with it counts as refusing.
    e.setAccepted(false);
    QApplication::sendEvent(target, &e);
    return {e.isAccepted(), e.dropAction()};
}

// Like enter(), for the move events that follow it. The position is in the target's own
// coordinates, which for an item view means those of its viewport.
Verdict move(QWidget* target, const QPoint& pos, const QMimeData* data, Qt::DropActions possible,
             Qt::DropAction proposed, Qt::KeyboardModifiers modifiers)
{
    Proposed<QDragMoveEvent> e(proposed, pos, possible, data, Qt::LeftButton, modifiers);
    e.setAccepted(false);
    QApplication::sendEvent(target, &e);
    return {e.isAccepted(), e.dropAction()};
}

// Returns no verdict: the effect of a drop is seen in the signals of the view or in the calls that
// reach the fake services. The drop also ends the drag, so another one needs a new enter().
void drop(QWidget* target, const QPoint& pos, const QMimeData* data, Qt::DropActions possible,
          Qt::DropAction proposed, Qt::KeyboardModifiers modifiers)
{
    Proposed<QDropEvent> e(proposed, QPointF(pos), possible, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &e);
}

// Ends the drag without a drop, so that the next enter() starts with nothing left over from this
// one.
void leave(QWidget* target)
{
    QDragLeaveEvent e;
    QApplication::sendEvent(target, &e);
}

bool makeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

class TestDropHelper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void canDropOn_data();
    void canDropOn();
    void enterVerdicts();
    void dropActions_data();
    void dropActions();
    void dropOperations_data();
    void dropOperations();
    void favoriteDrop_data();
    void favoriteDrop();
    void viewDrops();
    void titledLink();
    void headerDrop();
    void nameBytes_data();
    void nameBytes();
    void trackedRows();

private:
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    // Gives the entry in the form that Clipboard::compatibleEntry produces. Expected values are
    // built this way because they are compared with entries that have passed through clipboard
    // data.
    Entry entry(const QString& name) const
    {
        return Clipboard::compatibleEntry(VFS::ptr()->entry(path(name)));
    }
    std::unique_ptr<Model> listed(const Entry& root);

    std::unique_ptr<FakeVfsService> m_service;
    // The test folder as listed once in initTestCase, shared by the tests that need some row to
    // drop on but no listing of their own.
    std::unique_ptr<Model> m_model;
    // Reads and clears the calls recorded by the fake file-operation service; init() empties it
    // before each data row.
    FakeServiceControl m_fops{QStringLiteral("kavolinux.marlin.fops")};
    QTemporaryDir m_dir;
    QString m_root;
};

void TestDropHelper::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = QDir(m_dir.path()).canonicalPath();
    // ro/ is a read-only file system: not writable for root either.
    QDir root(m_root);
    // The ro folder must exist before something can be mounted on it. m/sub is created here
    // because m later serves as the mount point of the archive.
    for (const char* folder : {"dst", "a", "m/sub", "fav", "ro"})
        QVERIFY(root.mkpath(QLatin1String(folder)));
    for (const char* file : {"f", "file.txt", "arc.zip"})
        QVERIFY(makeFile(path(QLatin1String(file))));
    const QByteArray ro = QFile::encodeName(path(QStringLiteral("ro")));
    QCOMPARE(::mount("marlin-ro", ro.constData(), "tmpfs", 0, nullptr), 0);
    // The subfolder is made while the new file system can still be written; the remount below then
    // makes it read-only. It gives the tests an entry whose parent refuses changes, even to root.
    QVERIFY(QDir(path(QStringLiteral("ro"))).mkpath(QStringLiteral("sub")));
    QCOMPARE(::mount("marlin-ro", ro.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
    QVERIFY(QDir(QDir::homePath()).mkpath(QStringLiteral("Desktop")));

    m_service = std::make_unique<FakeVfsService>();
    // Replies are set before the service starts, so they are in place for the first request. The
    // single favourite has id 1000 and points to fav, on which the favourites tests depend.
    m_service->setReply(favorites, QStringLiteral("favoritePlaces"),
                        {QVariant::fromValue(FavoritePlaceList{
                            FavoritePlace(1000, QStringLiteral("Fav"), path(QStringLiteral("fav")))})});
    // arc.zip is mounted on m/.
    ArchiveMounts mounts;
    mounts.insert(path(QStringLiteral("arc.zip")), ArchiveMount{path(QStringLiteral("m")), false});
    // With this reply m/sub lies inside a mounted archive, which the "in archive" rows use.
    m_service->setReply(QStringLiteral("ArchiveMountsManager"), QStringLiteral("mounts"),
                        {QVariant::fromValue(mounts)});
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    // Registers .zip as an archive extension, so that arc.zip can be a drop destination of its own
    // while file.txt remains a plain file.
    VFS::settings()->setArchiveExtensions({{QStringLiteral(".zip"), false}});
    // The tables below rely on these two entries being the real special places, so a wrong setup
    // stops here instead of failing in many rows.
    QVERIFY(VFS::ptr()->trashEntry().isTrashDirPlace());
    QVERIFY(VFS::ptr()->favoritesEntry().isFavoritesPlace());
    m_model = listed(VFS::ptr()->entry(m_root));
    QVERIFY(m_model);
}

void TestDropHelper::cleanupTestCase()
{
    // The model goes before the service that supplied its listing. The read-only file system is
    // unmounted last, but still before m_dir is destroyed, as its folder could not be removed with
    // something mounted inside.
    m_model.reset();
    m_service.reset();
    ::umount2(QFile::encodeName(path(QStringLiteral("ro"))).constData(), MNT_DETACH);
}

// Qt Test runs this before each test function and again for each data row, so the counts of
// file-operation calls start from zero.
void TestDropHelper::init()
{
    QVERIFY(m_fops.clearCalls());
}

// Lists root and returns null if that takes longer than 20 seconds. The spy's wait() counts only
// signals emitted after it is called, so dirListed has to come through the event loop.
std::unique_ptr<Model> TestDropHelper::listed(const Entry& root)
{
    auto model = std::make_unique<Model>(Model::TreeViewMode, ModelFilter::AllEntries);
    QSignalSpy spy(model.get(), &Model::dirListed);
    model->rebuild(root);
    if (!spy.wait(20000))
        return nullptr;
    return model;
}

void TestDropHelper::canDropOn_data()
{
    QTest::addColumn<Entry>("dst");
    QTest::addColumn<EntryList>("dragged");
    QTest::addColumn<QString>("expected");

    VFS* vfs = VFS::ptr();
    // The names are the keys of the table below, so a destination added here needs a row there as
    // well.
    const QList<QPair<const char*, Entry>> destinations{
        {"folder", entry(QStringLiteral("dst"))},
        {"file", entry(QStringLiteral("file.txt"))},
        {"trash", vfs->trashEntry()},
        {"favorites", vfs->favoritesEntry()},
        {"desktop", vfs->desktopEntry()},
        {"archive", entry(QStringLiteral("arc.zip"))},
        {"place", vfs->computerEntry()},
    };
    // Per destination and dragged set, one character per modifier set
    // (none, Shift, Control, Shift+Control, Alt) and proposed action (copy,
    // link): c copy, m move, l link, - refused.
    const QStringList dragged{"folder", "file", "two", "place", "itself", "same local path",
                              "in archive", "read-only parent", "favourite"};
    // The characters go in pairs, copy proposed and then link. In "ccmmcccccc" the second pair is
    // Shift, which moves; the other pairs copy, whatever is proposed. In "cc--cccccc" the item's
    // parent is read-only, so the move asked for with Shift is refused while copying stays
    // possible. An empty string leaves that combination out.
    const QMap<QString, QStringList> table{
        {"folder", {"ccmmcccccc", "ccmmcccccc", "ccmmcccccc", "----------", "----------",
                    "----------", "ccmmcccccc", "cc--cccccc", "ccmmcccccc"}},
        {"file", {"----------", "----------", "----------", "----------", "----------",
                  "----------", "----------", "----------", "----------"}},
        {"trash", {"mmmmmmmmmm", "mmmmmmmmmm", "mmmmmmmmmm", "----------", "----------",
                   "----------", "----------", "----------", "mmmmmmmmmm"}},
        {"favorites", {"cccccccccc", "----------", "----------", "cccccccccc", "----------",
                       "", "cccccccccc", "cccccccccc", "----------"}},
        {"desktop", {"clmlclclcl", "clmlclclcl", "clmlclclcl", "----------", "----------",
                     "----------", "clmlclclcl", "cl-lclclcl", "clmlclclcl"}},
        {"archive", {"ccmmcccccc", "ccmmcccccc", "ccmmcccccc", "----------", "----------",
                     "", "ccmmcccccc", "cc--cccccc", "ccmmcccccc"}},
        {"place", {"----------", "----------", "----------", "----------", "----------",
                   "", "----------", "----------", "----------"}},
    };
    for (const auto& destination : destinations) {
        const Entry& dst = destination.second;
        QVERIFY(!dst.isNull());
        // Built anew for each destination, because two of the sets depend on it: the destination
        // itself, and the entry found again from its local path.
        const QList<EntryList> sets{
            EntryList(entry(QStringLiteral("a"))),
            EntryList(entry(QStringLiteral("f"))),
            EntryList(QVector<Entry>{entry(QStringLiteral("a")), entry(QStringLiteral("f"))}),
            EntryList(vfs->fileSystemEntry()),
            EntryList(dst),
            EntryList(Clipboard::compatibleEntry(vfs->entry(dst.localPath()))),
            EntryList(entry(QStringLiteral("m/sub"))),
            EntryList(entry(QStringLiteral("ro/sub"))),
            EntryList(entry(QStringLiteral("fav"))),
        };
        const QStringList expected = table.value(QLatin1String(destination.first));
        for (int i = 0; i < sets.size(); ++i) {
            // Combinations marked with an empty string in the table get no data row.
            if (expected.at(i).isEmpty())
                continue;
            QTest::addRow("%s, %s", destination.first, qPrintable(dragged.at(i)))
                << dst << sets.at(i) << expected.at(i);
        }
    }
}

// Through DropHelper, whose move answer is the verdict itself.
void TestDropHelper::canDropOn()
{
    QFETCH(Entry, dst);
    QFETCH(EntryList, dragged);
    QFETCH(QString, expected);

    QWidget widget;
    widget.resize(100, 100);
    // The helper asks this callback for its destination. The entry is captured by value, so the
    // callback does not depend on the fetched variable.
    new DropHelper(&widget, [dst] { return dst; });
    std::unique_ptr<QMimeData> data(Clipboard::ptr()->dragMimeData(dragged));
    // First checks that the number of entries survives the trip through mime data; with one lost,
    // the verdicts would be about a different drag.
    QCOMPARE(Clipboard::ptr()->dropEntries(data.get()).size(), dragged.size());

    const Qt::KeyboardModifiers modifiers[] = {Qt::NoModifier, Qt::ShiftModifier,
                                               Qt::ControlModifier,
                                               Qt::ShiftModifier | Qt::ControlModifier,
                                               Qt::AltModifier};
    // Collects one character per combination and compares them in one go at the end, so a failure
    // shows all ten answers side by side. The two loops have to run in the order that the table is
    // written in.
    QString seen;
    for (Qt::KeyboardModifiers mods : modifiers) {
        for (Qt::DropAction proposed : {Qt::CopyAction, Qt::LinkAction}) {
            const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
            // DropHelper accepts the enter even where the drop will be refused, as its real answer
            // comes with the move.
            QVERIFY(enter(&widget, QPoint(5, 5), data.get(), all, proposed, mods).accepted);
            const Verdict verdict = move(&widget, QPoint(5, 5), data.get(), all, proposed, mods);
            // Leaves after each combination, so that no answer can depend on the one before.
            leave(&widget);
            QChar c = QLatin1Char('-');
            if (verdict.accepted) {
                // An accepted action outside the known three becomes "?", which appears nowhere in
                // the table, so such a row fails.
                c = verdict.action == Qt::CopyAction ? QLatin1Char('c')
                    : verdict.action == Qt::MoveAction ? QLatin1Char('m')
                    : verdict.action == Qt::LinkAction ? QLatin1Char('l')
                                                       : QLatin1Char('?');
            }
            seen += c;
        }
    }
    QCOMPARE(seen, expected);
}

// Archiver and link drags, and a link drag offering direct save: refused
// at enter by a view, accepted at enter by DropHelper.
void TestDropHelper::enterVerdicts()
{
    const std::unique_ptr<Model> model = listed(VFS::ptr()->entry(m_root));
    QVERIFY(model);
    QListView view;
    view.setModel(model.get());
    view.resize(400, 300);
    ViewSignalsObject signalsObject;
    new DragAndDropHelper(&view, &signalsObject, {});
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Points are taken from visualRect, after the window is exposed and the rows are laid out.
    const QPoint onFolder = view.visualRect(model->indexOfEntry(VFS::ptr()->entry(path(QStringLiteral("dst"))))).center();
    const QPoint onFile = view.visualRect(model->indexOfEntry(VFS::ptr()->entry(path(QStringLiteral("file.txt"))))).center();

    QWidget widget;
    const Entry folder = entry(QStringLiteral("dst"));
    new DropHelper(&widget, [folder] { return folder; });

    // An archiver drag is recognised by its two formats together; arkOnly below has just the first
    // of them.
    QMimeData ark;
    ark.setData(QStringLiteral("application/x-kde-ark-dndextract-service"), ":1.5");
    ark.setData(QStringLiteral("application/x-kde-ark-dndextract-path"), "/DndExtract/1");
    QMimeData link;
    link.setData(QStringLiteral("_NETSCAPE_URL"), "https://example.org/\nExample");
    link.setUrls({QUrl(QStringLiteral("https://example.org/"))});
    // The same link as above plus the direct-save format, so a different answer can come only from
    // that format.
    QMimeData directSave;
    directSave.setData(QStringLiteral("_NETSCAPE_URL"), "https://example.org/\nExample");
    directSave.setData(QStringLiteral("XdndDirectSave0"), "example.html");
    directSave.setUrls({QUrl(QStringLiteral("https://example.org/"))});
    QMimeData arkOnly;
    arkOnly.setData(QStringLiteral("application/x-kde-ark-dndextract-service"), ":1.5");

    QWidget* viewport = view.viewport();
    const auto all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    for (const QMimeData* data : {&ark, &link}) {
        // The view accepts the enter and keeps the proposed link action. The move that follows
        // holds Shift, which for dragged files would ask for a move, and yet link has to stand.
        const Verdict in = enter(viewport, onFolder, data, all, Qt::LinkAction, Qt::NoModifier);
        QVERIFY(in.accepted);
        QCOMPARE(in.action, Qt::LinkAction);
        // Over a folder the proposed action stands; a file refuses.
        const Verdict over = move(viewport, onFolder, data, all, Qt::LinkAction, Qt::ShiftModifier);
        QVERIFY(over.accepted);
        QCOMPARE(over.action, Qt::LinkAction);
        QVERIFY(!move(viewport, onFile, data, all, Qt::LinkAction, Qt::NoModifier).accepted);
        leave(viewport);
    }
    // The view turns direct save away at the enter, although the same data also carries a link
    // that it would take by itself.
    QVERIFY(!enter(viewport, onFolder, &directSave, all, Qt::CopyAction, Qt::NoModifier).accepted);
    leave(viewport);
    // One archiver format alone is no archiver drag, and carries no entries.
    QVERIFY(!enter(viewport, onFolder, &arkOnly, all, Qt::CopyAction, Qt::NoModifier).accepted);
    leave(viewport);

    // The same data is accepted here, since DropHelper does not judge the data until the move.
    QVERIFY(enter(&widget, QPoint(1, 1), &directSave, all, Qt::CopyAction, Qt::NoModifier).accepted);
    leave(&widget);
}

void TestDropHelper::dropActions_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<Qt::DropActions>("possible");
    QTest::addColumn<Qt::DropActions>("expected");

    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    const Qt::DropActions copyMove = Qt::CopyAction | Qt::MoveAction;
    const Qt::KeyboardModifiers control = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    struct Row
    {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        Qt::DropActions possible;
        Qt::DropActions expected;
    };
    // The modifiers pick one action: Control copies, Shift moves, both together or Alt alone link.
    // Control or Shift wins over Alt. If the picked action is not possible, the whole possible set
    // is offered: Control with only move possible wants a copy, cannot have it, and leaves move.
    // Meta changes nothing.
    const Row rows[] = {
        {"none, all", Qt::NoModifier, all, all},
        {"none, copy", Qt::NoModifier, Qt::CopyAction, Qt::CopyAction},
        {"Control, all", control, all, Qt::CopyAction},
        {"Control, move only", control, Qt::MoveAction, Qt::MoveAction},
        {"Shift, all", shift, all, Qt::MoveAction},
        {"Shift, copy and link", shift, Qt::CopyAction | Qt::LinkAction,
         Qt::CopyAction | Qt::LinkAction},
        {"Control+Shift, all", control | shift, all, Qt::LinkAction},
        {"Control+Shift, copy and move", control | shift, copyMove, copyMove},
        {"Alt, all", alt, all, Qt::LinkAction},
        {"Alt, copy and move", alt, copyMove, copyMove},
        {"Alt+Control, all", alt | control, all, Qt::CopyAction},
        {"Alt+Shift, all", alt | shift, all, Qt::MoveAction},
        {"Alt+Control+Shift, all", alt | control | shift, all, Qt::LinkAction},
        {"Meta, all", Qt::MetaModifier, all, all},
    };
    for (const Row& row : rows)
        QTest::newRow(row.name) << row.modifiers << row.possible << row.expected;
}

// The set the drop offers, as the relayed drop-menu request of a view
// shows it for a drop beside the items.
void TestDropHelper::dropActions()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(Qt::DropActions, possible);
    QFETCH(Qt::DropActions, expected);

    // The static function is checked first, so that a wrong set in the signal below can be told
    // from a wrong computation.
    QCOMPARE(DropHelperBase::dropActions(modifiers, possible), expected);

    QListView view;
    view.setModel(m_model.get());
    view.resize(200, 400);
    ViewSignalsObject signalsObject;
    new DragAndDropHelper(&view, &signalsObject, {});
    QSignalSpy requests(&signalsObject, &ViewSignalsObject::dropContextMenuRequested);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Confirms that the point lies below the rows; a drop on a row would report that row's entry
    // instead of a null destination.
    QVERIFY(!view.indexAt(QPoint(50, 360)).isValid());
    std::unique_ptr<QMimeData> data(
        Clipboard::ptr()->dragMimeData(EntryList(entry(QStringLiteral("f")))));
    // Entered at y = 350 but dropped at 360 with no move between, so the request has to report the
    // position of the drop itself.
    enter(view.viewport(), QPoint(50, 350), data.get(), possible, Qt::CopyAction, modifiers);
    drop(view.viewport(), QPoint(50, 360), data.get(), possible, Qt::CopyAction, modifiers);
    // Read right after the drop without waiting, as this signal is emitted while the drop is being
    // handled.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).at(0).toPoint(), QPoint(50, 360));
    // The request's arguments are, in order, the position, the offered actions, the dragged
    // entries and the destination.
    QCOMPARE(requests.at(0).at(1).value<Qt::DropActions>(), expected);
    QCOMPARE(requests.at(0).at(2).value<EntryList>(), EntryList(entry(QStringLiteral("f"))));
    QVERIFY(requests.at(0).at(3).value<Entry>().isNull());
}

void TestDropHelper::dropOperations_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QStringList>("dragged");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("member");
    // After the operation's stamp: the entries (all dragged), then the
    // destination or the flag.
    QTest::addColumn<QString>("last");

    // Names starting with @ stand for special places and are resolved by the test; the others are
    // paths below the test folder. An empty member means that no operation may start.
    const QStringList two{"a", "f"};
    QTest::newRow("copy") << "dst" << two << Qt::KeyboardModifiers(Qt::ControlModifier) << "copy"
                          << "dst";
    QTest::newRow("move") << "dst" << QStringList{"f"} << Qt::KeyboardModifiers(Qt::ShiftModifier)
                          << "move" << "dst";
    QTest::newRow("shortcuts on the desktop")
        << "@desktop" << two << Qt::KeyboardModifiers(Qt::AltModifier) << "makeShortcuts"
        << "@desktop";
    // Control would ask for a copy, but the trash takes it as a deletion to the trash all the
    // same. The last argument is then a flag, not a destination.
    QTest::newRow("trash, whatever is held")
        << "@trash" << two << Qt::KeyboardModifiers(Qt::ControlModifier) << "trash" << "true";
    // During the move Alt still shows copy over a folder, but at the drop the offered set is link
    // alone, which a plain folder cannot carry out.
    QTest::newRow("link onto a plain folder: nothing")
        << "dst" << QStringList{"f"} << Qt::KeyboardModifiers(Qt::AltModifier) << QString()
        << QString();
    QTest::newRow("onto a file: nothing")
        << "file.txt" << QStringList{"f"} << Qt::KeyboardModifiers(Qt::ControlModifier) << QString()
        << QString();
}

// A widget with DropHelper: the base's own menus, with a single possible
// action that runs at once.
void TestDropHelper::dropOperations()
{
    QFETCH(QString, destination);
    QFETCH(QStringList, dragged);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, member);
    QFETCH(QString, last);

    VFS* vfs = VFS::ptr();
    // Turns a name from the data table into an entry, for the destination, the dragged items and
    // the expected last argument alike.
    const auto resolve = [&](const QString& name) {
        if (name == QLatin1String("@desktop"))
            return vfs->desktopEntry();
        if (name == QLatin1String("@trash"))
            return vfs->trashEntry();
        return entry(name);
    };
    const Entry dst = resolve(destination);
    EntryList entries;
    for (const QString& name : dragged)
        entries << resolve(name);

    QWidget widget;
    widget.resize(100, 100);
    new DropHelper(&widget, [dst] { return dst; });
    std::unique_ptr<QMimeData> data(Clipboard::ptr()->dragMimeData(entries));
    const auto all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // The verdicts are ignored on purpose, because the rows that expect nothing also pass through
    // here.
    enter(&widget, QPoint(5, 5), data.get(), all, Qt::CopyAction, modifiers);
    move(&widget, QPoint(5, 5), data.get(), all, Qt::CopyAction, modifiers);
    // A menu that opened would keep this call from returning.
    drop(&widget, QPoint(5, 5), data.get(), all, Qt::CopyAction, modifiers);

    if (member.isEmpty()) {
        // There is no event to wait for when nothing should happen, so a stray call gets 200
        // milliseconds to arrive.
        QTest::qWait(200);
        QCOMPARE(fileOperationCalls(m_fops).size(), 0);
        return;
    }
    // The call reaches the fake service in its own time after the drop has returned, so the check
    // is repeated until it shows up.
    QTRY_COMPARE(fileOperationCalls(m_fops).size(), 1);
    const RecordedCall call = fileOperationCalls(m_fops).constFirst();
    QCOMPARE(call.member, member);
    const QStringList texts = call.argumentTexts();
    // mid(1) skips the stamp, which differs from run to run. What is left is the entry list and
    // then either the literal "true" or the text of the destination.
    QCOMPARE(texts.mid(1), (QStringList{entryText(entries), last == QLatin1String("true") ? last : entryText(resolve(last))}));
}

void TestDropHelper::favoriteDrop_data()
{
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<int>("id");

    // The fake service reports a single favourite with id 1000, so 1001 is the next free one. Both
    // rows expect it, so the addition made by the first row must not use up an id for the second.
    QTest::newRow("a folder") << "a" << 1001;
    // Accepted by canDropOn: it is added as a folder is.
    QTest::newRow("a place that is not a pure place") << "@filesystem" << 1001;
}

// One folder onto Favorites: a favourite with the next free id, the
// displayed name and the local path; no menu, no file operation.
void TestDropHelper::favoriteDrop()
{
    QFETCH(QString, dragged);
    QFETCH(int, id);

    const Entry dst = VFS::ptr()->favoritesEntry();
    QWidget widget;
    widget.resize(100, 100);
    new DropHelper(&widget, [dst] { return dst; });
    const Entry folder = dragged == QLatin1String("@filesystem") ? VFS::ptr()->fileSystemEntry()
                                                                  : entry(dragged);
    std::unique_ptr<QMimeData> data(Clipboard::ptr()->dragMimeData(EntryList(folder)));
    const auto all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // Calls to this service add up over the data rows, since init() clears only the file
    // operations. The test therefore counts from here.
    const int before = m_service->callCount(favorites, QStringLiteral("addFavoritePlace"));
    enter(&widget, QPoint(5, 5), data.get(), all, Qt::CopyAction, Qt::NoModifier);
    const Verdict verdict = move(&widget, QPoint(5, 5), data.get(), all, Qt::CopyAction, Qt::NoModifier);
    QVERIFY(verdict.accepted);
    QCOMPARE(verdict.action, Qt::CopyAction);
    drop(&widget, QPoint(5, 5), data.get(), all, Qt::CopyAction, Qt::NoModifier);

    QTRY_COMPARE(m_service->callCount(favorites, QStringLiteral("addFavoritePlace")), before + 1);
    const QVariantList call =
        m_service->calls(favorites, QStringLiteral("addFavoritePlace")).constLast();
    // The favourite is a structure sent over D-Bus, so it arrives as a QDBusArgument and has to be
    // converted back before its fields can be read.
    const auto added = qdbus_cast<FavoritePlace>(call.value(0).value<QDBusArgument>());
    QCOMPARE(added.id(), id);
    QCOMPARE(added.name(), Props::ptr()->displayedName(folder));
    QCOMPARE(added.m_path, folder.localPath());
    // Keeps the comparison above from passing with two empty paths.
    QVERIFY(!added.m_path.isEmpty());
    QVERIFY(fileOperationCalls(m_fops).isEmpty());
}

// Item views: the row under the pointer, the folder shown beside the
// content of a table row, and drops beside the items.
void TestDropHelper::viewDrops()
{
    const std::unique_ptr<Model> model = listed(VFS::ptr()->entry(m_root));
    QVERIFY(model);
    QTreeView view;
    view.setModel(model.get());
    view.resize(600, 400);
    // A first column much wider than the short file names leaves room beside them, which the
    // besideFileContent point needs.
    view.setColumnWidth(0, 300);
    ViewSignalsObject signalsObject;
    new DragAndDropHelper(&view, &signalsObject, {});
    QSignalSpy requests(&signalsObject, &ViewSignalsObject::dropContextMenuRequested);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QWidget* viewport = view.viewport();
    const auto rowOf = [&](const char* name) {
        return model->indexOfEntry(VFS::ptr()->entry(path(QLatin1String(name))));
    };
    const QRect folderRect = view.visualRect(rowOf("dst"));
    const QRect fileRect = view.visualRect(rowOf("file.txt"));
    // Ten pixels into the row's rectangle at half its height is still on the content of the item.
    const QPoint onFolder = folderRect.topLeft() + QPoint(10, folderRect.height() / 2);
    const QPoint onFileContent = fileRect.topLeft() + QPoint(10, fileRect.height() / 2);
    // At the height of the file's row but 290 pixels to the right, past its content: the row is
    // file.txt, yet the drop is meant for the folder shown.
    const QPoint besideFileContent = QPoint(folderRect.left() + 290, fileRect.center().y());

    const Entry f = entry(QStringLiteral("f"));
    std::unique_ptr<QMimeData> data(Clipboard::ptr()->dragMimeData(EntryList(f)));
    const auto all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QVERIFY(enter(viewport, onFolder, data.get(), all, Qt::CopyAction, Qt::NoModifier).accepted);

    QVERIFY(move(viewport, onFolder, data.get(), all, Qt::CopyAction, Qt::NoModifier).accepted);
    // On the content of the file the drag is refused; 280 pixels further along the same row it is
    // accepted again, for the folder shown.
    QVERIFY(!move(viewport, onFileContent, data.get(), all, Qt::CopyAction, Qt::NoModifier).accepted);
    QVERIFY(move(viewport, besideFileContent, data.get(), all, Qt::CopyAction, Qt::NoModifier)
                .accepted);
    drop(viewport, besideFileContent, data.get(), all, Qt::CopyAction, Qt::NoModifier);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).at(0).toPoint(), besideFileContent);
    // The destination is the root of the listing and not the file in whose row the pointer was.
    QCOMPARE(requests.at(0).at(3).value<Entry>(), Clipboard::compatibleEntry(model->actualRootEntry()));

    // The drop before ended the drag, so the view has to be entered again.
    QVERIFY(enter(viewport, onFolder, data.get(), all, Qt::CopyAction, Qt::NoModifier).accepted);
    QVERIFY(move(viewport, onFolder, data.get(), all, Qt::CopyAction, Qt::NoModifier).accepted);
    // Control is held only at the drop, not at the enter or move, so the offered set has to come
    // from the modifiers of the drop event.
    drop(viewport, onFolder, data.get(), all, Qt::CopyAction, Qt::ControlModifier);
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(1).at(1).value<Qt::DropActions>(), Qt::DropActions(Qt::CopyAction));
    QCOMPARE(requests.at(1).at(2).value<EntryList>(), EntryList(f));
    QCOMPARE(requests.at(1).at(3).value<Entry>(), entry(QStringLiteral("dst")));

    // Beside the rows from another widget: the menu with a null
    // destination, whatever the set.
    const QPoint belowRows(20, view.viewport()->height() - 5);
    // Without this check a tall listing could put a row under the point and change the meaning of
    // the test.
    QVERIFY(!view.indexAt(belowRows).isValid());
    QVERIFY(enter(viewport, belowRows, data.get(), all, Qt::CopyAction, Qt::NoModifier).accepted);
    drop(viewport, belowRows, data.get(), all, Qt::CopyAction, Qt::NoModifier);
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(2).at(1).value<Qt::DropActions>(), all);
    QVERIFY(requests.at(2).at(3).value<Entry>().isNull());
    // The view only passes requests on through its signals object; none of the three drops may
    // start an operation by itself.
    QVERIFY(fileOperationCalls(m_fops).isEmpty());
}

// The shortcut menu of a titled link comes after the drop event has
// returned; link data of one line does nothing.
void TestDropHelper::titledLink()
{
    const std::unique_ptr<Model> model = listed(VFS::ptr()->entry(m_root));
    QVERIFY(model);
    QListView view;
    view.setModel(model.get());
    view.resize(400, 300);
    ViewSignalsObject signalsObject;
    new DragAndDropHelper(&view, &signalsObject, {});
    QSignalSpy requests(&signalsObject, &ViewSignalsObject::dropTitledShortcutMenuRequested);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QPoint onFolder = view.visualRect(model->indexOfEntry(VFS::ptr()->entry(path(QStringLiteral("dst"))))).center();

    QMimeData link;
    // The first line is the address and the second the title. The address keeps its %20 undecoded,
    // and the title is read as UTF-8, so the bytes c3 a9 become one character. The third line and
    // whatever follows the zero byte must not turn up in the request.
    link.setData(QStringLiteral("_NETSCAPE_URL"),
                 QByteArray("https://example.org/a%20b\nA \xc3\xa9 title\nmore").append('\0').append("junk"));
    const auto all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QVERIFY(enter(view.viewport(), onFolder, &link, all, Qt::CopyAction, Qt::NoModifier).accepted);
    drop(view.viewport(), onFolder, &link, all, Qt::CopyAction, Qt::NoModifier);
    // Nothing has been emitted when drop() returns; the request arrives once the event loop runs
    // in the line below.
    QCOMPARE(requests.size(), 0);
    QTRY_COMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).at(0).toPoint(), onFolder);
    QCOMPARE(requests.at(0).at(1).toString(), QStringLiteral("https://example.org/a%20b"));
    QCOMPARE(requests.at(0).at(2).toString(), QStringLiteral("A \u00e9 title"));
    QCOMPARE(requests.at(0).at(3).value<Entry>(), entry(QStringLiteral("dst")));

    QMimeData oneLine;
    // The length is given explicitly because the data contains a zero byte, where a plain C string
    // would end. The newline comes after that byte, so what counts is one line without a title.
    oneLine.setData(QStringLiteral("_NETSCAPE_URL"), QByteArray("https://example.org/\0\ntitle", 26));
    QVERIFY(enter(view.viewport(), onFolder, &oneLine, all, Qt::CopyAction, Qt::NoModifier).accepted);
    drop(view.viewport(), onFolder, &oneLine, all, Qt::CopyAction, Qt::NoModifier);
    // A request would come through the event loop, so the loop is run twice before checking that
    // the count has not changed.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(requests.size(), 1);
    QVERIFY(fileOperationCalls(m_fops).isEmpty());
}

// A drop on a table's column header goes to the folder shown, through the
// base's menus: a single action runs at once.
void TestDropHelper::headerDrop()
{
    const std::unique_ptr<Model> model = listed(VFS::ptr()->entry(m_root));
    QVERIFY(model);
    QTreeView view;
    view.setModel(model.get());
    view.resize(400, 300);
    ViewSignalsObject signalsObject;
    new DragAndDropHelper(&view, &signalsObject, {});
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // A header is a scroll area as well, so its drag events go to its viewport and not to the
    // header.
    QWidget* header = view.header()->viewport();
    QVERIFY(header->acceptDrops());

    // The dragged folder lies in m, not directly in the folder shown, so dropping it there is a
    // real copy.
    std::unique_ptr<QMimeData> data(
        Clipboard::ptr()->dragMimeData(EntryList(entry(QStringLiteral("m/sub")))));
    const auto all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QVERIFY(enter(header, QPoint(5, 5), data.get(), all, Qt::CopyAction, Qt::NoModifier).accepted);
    QVERIFY(move(header, QPoint(5, 5), data.get(), all, Qt::CopyAction, Qt::NoModifier).accepted);
    // Control narrows the set to copy, which leaves a single action and so no menu that would
    // block the test.
    drop(header, QPoint(5, 5), data.get(), all, Qt::CopyAction, Qt::ControlModifier);
    QTRY_COMPARE(fileOperationCalls(m_fops).size(), 1);
    QCOMPARE(fileOperationCalls(m_fops).constFirst().member, QStringLiteral("copy"));
    // Argument 0 is the stamp and 1 the list of entries, so 2 is the destination.
    QCOMPARE(fileOperationCalls(m_fops).constFirst().argumentTexts().value(2),
             entryText(Clipboard::compatibleEntry(model->actualRootEntry())));
}

void TestDropHelper::nameBytes_data()
{
    MarlinTest::addNameByteRows();
}

// Dragged names are bytes: they reach the relayed request of a view and
// the file-operation service unchanged.
void TestDropHelper::nameBytes()
{
    QFETCH(QByteArray, name);
    // The folder is shared by all data rows; mkpath also succeeds when it already exists. Names
    // are joined as bytes, so that no conversion to text touches the part under test.
    const QByteArray folder = QFile::encodeName(path(QStringLiteral("bytes")));
    QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
    const QByteArray bytes = folder + '/' + name;
    QVERIFY(Marlin::Test::writeRaw(bytes, "x"));
    const Entry dragged = Clipboard::compatibleEntry(VFS::ptr()->entry(QFile::decodeName(bytes)));
    // Verifies that the entry itself keeps the bytes. If the name were already changed here, the
    // checks below would say nothing about dragging.
    QCOMPARE(QFile::encodeName(dragged.localPath()), bytes);
    std::unique_ptr<QMimeData> data(Clipboard::ptr()->dragMimeData(EntryList(dragged)));
    const auto all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

    // First route: a view passes the entries on in its signal, and the name is compared as bytes
    // on arrival.
    QListView view;
    view.setModel(m_model.get());
    view.resize(400, 300);
    ViewSignalsObject signalsObject;
    new DragAndDropHelper(&view, &signalsObject, {});
    QSignalSpy requests(&signalsObject, &ViewSignalsObject::dropContextMenuRequested);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QPoint onFolder =
        view.visualRect(m_model->indexOfEntry(VFS::ptr()->entry(path(QStringLiteral("dst"))))).center();
    QVERIFY(enter(view.viewport(), onFolder, data.get(), all, Qt::CopyAction, Qt::NoModifier).accepted);
    QVERIFY(move(view.viewport(), onFolder, data.get(), all, Qt::CopyAction, Qt::NoModifier).accepted);
    drop(view.viewport(), onFolder, data.get(), all, Qt::CopyAction, Qt::ControlModifier);
    QCOMPARE(requests.size(), 1);
    const EntryList relayed = requests.at(0).at(2).value<EntryList>();
    QCOMPARE(relayed.size(), 1);
    QCOMPARE(QFile::encodeName(relayed.constFirst().localPath()), bytes);

    // Second route: a plain widget with DropHelper, where Control leaves copy alone, so the
    // operation starts at once and the name travels to the service.
    const Entry dst = entry(QStringLiteral("dst"));
    QWidget widget;
    new DropHelper(&widget, [dst] { return dst; });
    enter(&widget, QPoint(1, 1), data.get(), all, Qt::CopyAction, Qt::NoModifier);
    QVERIFY(move(&widget, QPoint(1, 1), data.get(), all, Qt::CopyAction, Qt::NoModifier).accepted);
    drop(&widget, QPoint(1, 1), data.get(), all, Qt::CopyAction, Qt::ControlModifier);
    QTRY_COMPARE(fileOperationCalls(m_fops).size(), 1);
    const RecordedCall call = fileOperationCalls(m_fops).constFirst();
    QCOMPARE(call.member, QStringLiteral("copy"));
    // Compares both remaining arguments, so the destination is checked together with the name; the
    // stamp in front is skipped.
    QCOMPARE(call.argumentTexts().mid(1), (QStringList{entryText(EntryList(dragged)), entryText(dst)}));
}

// The delegates learn which row takes the drop and which refuses it; at
// most one of them names a row, and leaving clears both.
void TestDropHelper::trackedRows()
{
    QListView view;
    view.setModel(m_model.get());
    view.resize(400, 300);
    // The same delegate is set on the view and handed to the helper, which reports the rows to the
    // delegates in that list.
    auto* delegate = new HoverItemDelegate(&view);
    view.setItemDelegate(delegate);
    ViewSignalsObject signalsObject;
    new DragAndDropHelper(&view, &signalsObject, {delegate});
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QModelIndex folder = m_model->indexOfEntry(VFS::ptr()->entry(path(QStringLiteral("dst"))));
    const QModelIndex file = m_model->indexOfEntry(VFS::ptr()->entry(path(QStringLiteral("file.txt"))));
    std::unique_ptr<QMimeData> data(
        Clipboard::ptr()->dragMimeData(EntryList(entry(QStringLiteral("f")))));
    const auto all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QWidget* viewport = view.viewport();

    enter(viewport, view.visualRect(folder).center(), data.get(), all, Qt::CopyAction, {});
    move(viewport, view.visualRect(folder).center(), data.get(), all, Qt::CopyAction, {});
    QCOMPARE(delegate->dropTargetIndex(), folder);
    QVERIFY(!delegate->refusedIndex().isValid());
    // The pointer goes from the folder straight to the file without leaving the view, so the
    // helper must clear the old target as well as set the refused row.
    move(viewport, view.visualRect(file).center(), data.get(), all, Qt::CopyAction, {});
    QCOMPARE(delegate->refusedIndex(), file);
    QVERIFY(!delegate->dropTargetIndex().isValid());
    // The file's row is still marked as refused at this point, so the check below shows that
    // leaving clears it.
    leave(viewport);
    QVERIFY(!delegate->refusedIndex().isValid());
    QVERIFY(!delegate->dropTargetIndex().isValid());
}

QTEST_MAIN(TestDropHelper)
#include "tst_drophelper.moc"
