// The file actions of a panel over real folders: which actions an update
// shows and enables, their order, the Shift swap in an open menu, the keys
// with their guards, and the operations as the fake file-operation service
// records them. A real archivemount mount stands for a mounted archive, the
// fake VFS service tells which archives are mounted and which folder is a
// WebDAV share, trash-put fills the real trash. Built a second time without
// the file-operation service for the rows where it is missing.

#include "clients/archivemount.h"
#include "clients/archivemountsmanagerproxy.h"
#include "runtime/clipboard.h"
#include "dialoganswer.h"
#include "fakeservicecontrol.h"
#include "entryfactory_p.h"
#include "fakevfsservice.h"
#include "actions/fileaction.h"
#include "actions/fileactionsprovider.h"
#include "fileactionsstate.h"
#include "fileoperationcalls.h"
#include "views/folderwidget.h"
#include "models/model.h"
#include "places/navigation.h"
#include "runtime/fops.h"
#include "namebytes.h"
#include "dialogs/propsdialog.h"
#include "rawfile.h"
#include "runprogram.h"
#include "runtime/settings.h"
#include "standardpaths.h"
#include "dialogs/stringdialog.h"
#include "runtime/trash.h"
#include "views/treewidget.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeServiceControl;
using MarlinTest::FakeVfsService;
using MarlinTest::RecordedCall;
using MarlinTest::actionName;
using MarlinTest::shownActions;
using MarlinTest::fileOperationCalls;

namespace {

const QString fileOperation = QStringLiteral("kavolinux.FileManager.FileOperation");
const QString davUrl = QStringLiteral("davs://dav.example.org/share");

#ifdef NO_FOPS_SERVICE
const bool serviceUp = false;
#else
const bool serviceUp = true;
#endif

bool makeFile(const QString& path, const QByteArray& contents = QByteArray())
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// A widget that notes the keys it gets.
class KeyRecorder : public QWidget
{
public:
    QList<int> pressed;
    QList<int> released;

protected:
    void keyPressEvent(QKeyEvent* event) override { pressed << event->key(); }
    void keyReleaseEvent(QKeyEvent* event) override { released << event->key(); }
};

// A panel whose child has the focus; its provider's keys sit on the panel.
struct Panel
{
    QWidget widget;
    QWidget* child = new QWidget(&widget);
    FileActionsProvider provider;
};

class ToolButton : public QToolButton
{
public:
    int pressedReceivers() const { return receivers(SIGNAL(pressed())); }
};

// Changes a setting as another process would; this one reads it back.
bool setElsewhere(const QString& assignment)
{
    QProcess process;
    process.start(QStringLiteral(SETTINGS_FIXTURE), {QStringLiteral("set"), assignment});
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace

class TestFileActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void updates_data();
    void updates();
#ifndef NO_FOPS_SERVICE
    void fileAction();
    void actionOrder_data();
    void actionOrder();
    void shiftSwap_data();
    void shiftSwap();
    void keys_data();
    void keys();
    void undoKey();
    void propertiesKey();
    void shortcutWidgets();
    void shortLivedProvider();
    void cutPaste();
    void pasteKeepsArchives();
    void pasteReferencesOutliveProvider();
    void upload_data();
    void upload();
    void removeInDav();
    void rename_data();
    void rename();
    void renameRefusesPaths_data();
    void renameRefusesPaths();
    void newFolderHighlighted_data();
    void newFolderHighlighted();
    void renamedFolderHighlightedInTree();
    void clipboardChangesFollowed();
    void createMenu();
    void createMenuToolButton();
    void nameBytes_data();
    void nameBytes();
#else
    void pasteWithoutService();
#endif
    void pathActions();

private:
    QString path(const QString& name) const;
    Entry entry(const QString& name) const;
    QString relative(const QString& path) const;
    QString names(const EntryList& entries) const;
    EntryList entries(const QStringList& names) const;
    void setClipboard(const QString& state);
    void setTrashFull(bool full);
    bool finish(const QString& stamp, int result = 0, const EntryList& made = EntryList());
    // The panel's answer to the provider.
    void answer(FileActionsProvider* provider, QWidget* panel);
    // Binds the provider to the panel, which hands in m_selection and
    // m_current, and shows it with the child focused.
    bool open(Panel& panel);
    // What a key did: the operations sent, then the clipboard.
    QString effect() const;
    int archiveReferences() const;

    std::unique_ptr<FakeVfsService> m_service;
    FakeServiceControl m_fops{QStringLiteral("kavolinux.marlin.fops")};
    QTemporaryDir m_dir;
    QString m_root;
    QString m_davFolder;
    QString m_trashFiles;
    QString m_archive;
    QString m_mount;
    // What the panel hands in.
    EntryList m_selection;
    Entry m_current;
    QStringList m_dialogs;
};

QString TestFileActions::path(const QString& name) const
{
    if (name == QLatin1String("dav"))
        return m_davFolder;
    if (name.startsWith(QLatin1String("dav/")))
        return m_davFolder + name.mid(3);
    if (name.startsWith(QLatin1String("trash/")))
        return m_trashFiles + name.mid(5);
    return m_root + QLatin1Char('/') + name;
}

Entry TestFileActions::entry(const QString& name) const
{
    VFS* vfs = VFS::ptr();
    if (name == QLatin1String("<trash>"))
        return vfs->trashEntry();
    if (name == QLatin1String("<home>"))
        return vfs->homeEntry();
    if (name == QLatin1String("<computer>"))
        return vfs->computerEntry();
    if (name == QLatin1String("<trashfolder>"))
        return vfs->entry(m_trashFiles);
    if (name.isEmpty())
        return Entry();
    // As a panel names them: through the archive, not its mount folder.
    if (name.startsWith(QLatin1String("arc.tar")))
        return vfs->entry(path(name));
    return Clipboard::compatibleEntry(vfs->entry(path(name)));
}

QString TestFileActions::relative(const QString& text) const
{
    QString result = text;
    result.replace(m_trashFiles, QStringLiteral("trash"));
    result.replace(m_davFolder, QStringLiteral("dav"));
    result.replace(m_root + QLatin1Char('/'), QString());
    return result;
}

QString TestFileActions::names(const EntryList& list) const
{
    QStringList result;
    for (const Entry& e : list)
        result << relative(e.localPath());
    return result.join(QLatin1Char(','));
}

EntryList TestFileActions::entries(const QStringList& list) const
{
    EntryList result;
    for (const QString& name : list)
        result << entry(name);
    return result;
}

void TestFileActions::setClipboard(const QString& state)
{
    Clipboard* clipboard = Clipboard::ptr();
    if (state == QLatin1String("copied"))
        clipboard->setEntries(entries({QStringLiteral("src/c1")}), Clipboard::ClipboardCopy);
    else if (state == QLatin1String("cut"))
        clipboard->setEntries(entries({QStringLiteral("src/c1")}), Clipboard::ClipboardCut);
    else if (state == QLatin1String("archive"))
        clipboard->setEntries(entries({QStringLiteral("arc.tar/x")}), Clipboard::ClipboardCopy);
    else
        clipboard->clear();
}

void TestFileActions::setTrashFull(bool full)
{
    const QString top = QFileInfo(m_trashFiles).path();
    if (!full) {
        QVERIFY(QDir(top).removeRecursively());
        QVERIFY(QDir().mkpath(m_trashFiles));
    } else if (!QFileInfo::exists(m_trashFiles + QStringLiteral("/t1"))) {
        QVERIFY(makeFile(path(QStringLiteral("t1"))));
        QVERIFY(MarlinTest::run(QStringLiteral("trash-put"), {QStringLiteral("--"), path(QStringLiteral("t1"))}));
        QVERIFY(QFileInfo::exists(m_trashFiles + QStringLiteral("/t1")));
    }
    QCOMPARE(Trash::ptr()->isEmpty(), !full);
}

bool TestFileActions::finish(const QString& stamp, int result, const EntryList& made)
{
    QSignalSpy finished(FOps::ptr(), &FOps::operationFinished);
    if (!m_fops.emitSignal(QStringLiteral("/"), fileOperation, QStringLiteral("operationFinished"),
                           {stamp, result, QVariant::fromValue(made)}))
        return false;
    return finished.wait() && finished.size() == 1;
}

void TestFileActions::answer(FileActionsProvider* provider, QWidget* panel)
{
    connect(provider, &FileActionsProvider::needShortcutActionUpdate, panel,
            [this, provider](FileActionsProvider::EntryInterpretation interpretation) {
                const EntryList list = interpretation == FileActionsProvider::SelectedEntries
                                           ? m_selection
                                           : EntryList();
                provider->setEntries(list, m_current, !list.isEmpty());
            });
}

bool TestFileActions::open(Panel& panel)
{
    panel.child->setFocusPolicy(Qt::StrongFocus);
    answer(&panel.provider, &panel.widget);
    panel.provider.setShortcutWidget(&panel.widget);
    panel.widget.show();
    if (!QTest::qWaitForWindowActive(&panel.widget))
        return false;
    panel.child->setFocus();
    return true;
}

QString TestFileActions::effect() const
{
    QStringList parts;
    for (const RecordedCall& call : fileOperationCalls(m_fops)) {
        QString part = call.member;
        if (call.member == QLatin1String("copy") || call.member == QLatin1String("move")) {
            part += QLatin1Char('>') + relative(qdbus_cast<Entry>(call.arguments.at(2)).localPath());
        } else if (call.member == QLatin1String("trash") || call.member == QLatin1String("remove")
                   || call.member == QLatin1String("removeMade")) {
            part += QLatin1Char(':') + names(qdbus_cast<EntryList>(call.arguments.at(1)));
        } else if (call.member == QLatin1String("makeDir")) {
            part += QLatin1Char(':') + relative(qdbus_cast<Entry>(call.arguments.at(1)).localPath());
        }
        parts << part;
    }
    for (const QString& dialog : m_dialogs)
        parts << QStringLiteral("dialog:") + dialog;
    Clipboard* clipboard = Clipboard::ptr();
    const EntryList copied = clipboard->entries(Clipboard::ClipboardCopy);
    const EntryList cut = clipboard->entries(Clipboard::ClipboardCut);
    const QString text = QGuiApplication::clipboard()->text();
    if (!copied.isEmpty())
        parts << QStringLiteral("copied:") + names(copied);
    else if (!cut.isEmpty())
        parts << QStringLiteral("cut:") + names(cut);
    else if (!text.isEmpty())
        parts << QStringLiteral("text:") + relative(text);
    return parts.join(QLatin1Char(' '));
}

// The references this process holds on the archive: one taken and given
// back at once tells the count.
int TestFileActions::archiveReferences() const
{
    ArchiveMountsManagerProxy* mounts = VFS::ptr()->archiveMountsManager();
    const int count = mounts->refMountPath(m_archive);
    mounts->unrefMountPath(m_archive);
    return count - 1;
}

void TestFileActions::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = QDir(m_dir.path()).canonicalPath();
    QDir root(m_root);
    for (const char* folder : {"folder/sub", "folder/a.b", "src", "ro", "m", "tar"})
        QVERIFY(root.mkpath(QLatin1String(folder)));
    for (const char* file : {"folder/f1", "folder/f2", "folder/archive.tar.gz", "src/c1", "src/c2",
                             "tar/x"})
        QVERIFY(makeFile(path(QLatin1String(file)), "data"));
    // ro/ is a read-only file system: not writable for root either.
    const QByteArray ro = QFile::encodeName(path(QStringLiteral("ro")));
    QCOMPARE(::mount("marlin-ro", ro.constData(), "tmpfs", 0, nullptr), 0);
    QVERIFY(QDir(path(QStringLiteral("ro"))).mkpath(QStringLiteral("rsub")));
    QVERIFY(makeFile(path(QStringLiteral("ro/rf"))));
    QCOMPARE(::mount("marlin-ro", ro.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);

    // arc.tar, mounted by archivemount on m/.
    m_archive = path(QStringLiteral("arc.tar"));
    m_mount = path(QStringLiteral("m"));
    QVERIFY(MarlinTest::run(QStringLiteral("tar"),
                            {QStringLiteral("-C"), path(QStringLiteral("tar")), QStringLiteral("-cf"),
                             m_archive, QStringLiteral("x")}));
    QVERIFY(MarlinTest::run(QStringLiteral("archivemount"), {m_archive, m_mount}));
    QVERIFY(QFileInfo::exists(path(QStringLiteral("m/x"))));

    QVERIFY(MarlinTest::writeVfsSettings("[Network]\nEnabled=true\n"));
    m_service = std::make_unique<FakeVfsService>();
    const QString manager = QStringLiteral("ArchiveMountsManager");
    ArchiveMounts mounts;
    mounts.insert(m_archive, ArchiveMount{m_mount, false});
    m_service->setReply(manager, QStringLiteral("mounts"), {QVariant::fromValue(mounts)});
    m_service->setReply(manager, QStringLiteral("unmount"), {true});
    m_service->setReply(manager, QStringLiteral("mount"), {m_mount});
    m_davFolder = VFS::settings()->kioFuseMountPath() + QStringLiteral("/davs/dav.example.org/share");
    QVERIFY(QDir().mkpath(m_davFolder));
    QVERIFY(makeFile(m_davFolder + QStringLiteral("/df")));
    const QString davFolder = m_davFolder;
    m_service->setHandler(QStringLiteral("KioFuseMountsManager"), QStringLiteral("urlForLocalPath"),
                          [davFolder](const QDBusMessage& call) {
                              const QString local = call.arguments().value(0).toString();
                              return call.createReply(QVariantList{
                                  local.startsWith(davFolder) ? davUrl + local.mid(davFolder.size())
                                                              : QString()});
                          });
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    VFS::settings()->setArchiveExtensions({{QStringLiteral(".tar"), false}});
    QVERIFY(VFS::ptr()->isEntryInDavsResource(entry(QStringLiteral("dav"))));
    // A file of the archive is named through the archive and lies in its mount.
    const Entry inArchive = entry(QStringLiteral("arc.tar/x"));
    QVERIFY(inArchive.isInArchive());
    QCOMPARE(inArchive.localPath(), path(QStringLiteral("m/x")));
    QVERIFY(entry(QStringLiteral("arc.tar")).isArchiveMountPoint());
    // Named by its mount folder, as the clipboard gives it back, too.
    const Entry inMount = Clipboard::compatibleEntry(inArchive);
    QCOMPARE(inMount.path(), path(QStringLiteral("m/x")));
    QVERIFY(inMount.isInArchive());
    QVERIFY(!entry(QStringLiteral("folder/f1")).isInArchive());
    QVERIFY(!entry(QStringLiteral("folder")).isInArchive());
    QCOMPARE(FOps::ptr()->isAvailable(), serviceUp);
    QCoreApplication::processEvents();

    m_trashFiles = StandardPaths::trashDirPath();
    QVERIFY(QDir().mkpath(m_trashFiles));
}

void TestFileActions::cleanupTestCase()
{
    Clipboard::ptr()->clear();
    m_service.reset();
    MarlinTest::run(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_mount});
    ::umount2(QFile::encodeName(path(QStringLiteral("ro"))).constData(), MNT_DETACH);
}

void TestFileActions::init()
{
    if (serviceUp)
        QVERIFY(m_fops.clearCalls());
    Settings::ptr()->setShowDeleteItemInDirViewCtxMenu(true);
    Settings::ptr()->setAllowTrashActionFromNetwork(false);
    m_dialogs.clear();
    m_selection.clear();
    m_current = Entry();
}

void TestFileActions::cleanup()
{
    Clipboard::ptr()->clear();
    QGuiApplication::clipboard()->clear();
}

void TestFileActions::updates_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("trashFull");
    QTest::addColumn<bool>("showDelete");
    QTest::addColumn<QString>("expected");

    const QString folder = QStringLiteral("folder");
    const QStringList none;
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

    if (!serviceUp) {
        // Every operation action hidden, whatever a default or an earlier
        // update left; the copy-path pair follows its rules.
        row("service down: folder") << folder << none << "copied" << false << true << "mkdir";
        row("service down: trash place") << "<trash>" << none << "empty" << true << true << "mkdir";
        row("service down: WebDAV folder") << "dav" << none << "copied" << false << true << "mkdir";
        row("service down: one file") << folder << QStringList{"folder/f1"} << "copied" << false
                                      << true << "path";
        row("service down: files") << folder << QStringList{"folder/f1", "folder/f2"} << "copied"
                                   << false << true << "";
        row("service down: Home place") << folder << QStringList{"<home>"} << "empty" << false << true
                                        << "path";
        return;
    }

    // The current folder.
    row("folder, empty clipboard") << folder << none << "empty" << false << true << "create paste! mkdir";
    row("folder, copied") << folder << none << "copied" << false << true << "create paste mkdir";
    row("folder, cut") << folder << none << "cut" << false << true << "create paste mkdir";
    row("read-only folder, copied") << "ro" << none << "copied" << false << true
                                    << "create! paste! mkdir";
    row("trash place, empty trash") << "<trash>" << none << "copied" << false << true << "mkdir";
    row("trash place, full trash") << "<trash>" << none << "copied" << true << true << "clean mkdir";
    row("pure place") << "<computer>" << none << "copied" << false << true << "mkdir";
    row("WebDAV folder, empty clipboard") << "dav" << none << "empty" << false << true
                                          << "davsdir upload! mkdir";
    row("WebDAV folder, local entries") << "dav" << none << "copied" << false << true
                                        << "davsdir upload mkdir";
    row("no folder") << "" << none << "copied" << false << true << "create! paste! mkdir";

    // A selection.
    const QStringList files{"folder/f1", "folder/f2"};
    row("files") << folder << files << "empty" << false << true << "copy cut remove trash";
    row("files, without the remove item") << folder << files << "copied" << false << false
                                          << "copy cut trash";
    row("one file") << folder << QStringList{"folder/f1"} << "copied" << false << true
                    << "copy cut rename remove trash path";
    row("a folder, empty clipboard") << folder << QStringList{"folder/sub"} << "empty" << false << true
                                     << "copy cut paste! rename remove trash path mkdir";
    row("a folder, cut") << folder << QStringList{"folder/sub"} << "cut" << false << true
                         << "copy cut paste rename remove trash path mkdir";
    row("a read-only folder") << "ro" << QStringList{"ro/rsub"} << "copied" << false << true
                              << "copy cut! paste! rename! remove! trash! path";
    row("a file under a read-only folder") << "ro" << QStringList{"ro/rf"} << "copied" << false
                                           << true << "copy cut! rename! remove! trash! path";
    row("Home place") << folder << QStringList{"<home>"} << "empty" << false << true
                      << "copy paste! path mkdir";
    row("pure place") << folder << QStringList{"<computer>"} << "copied" << false << true << "";
    row("trash entry") << "<trash>" << QStringList{"trash/t1"} << "copied" << true << true
                       << "copy cut remove restore path";
    row("trash entry, without the remove item") << "<trash>" << QStringList{"trash/t1"} << "copied"
                                                << true << false << "copy cut restore path";
    row("the trash folder, full") << folder << QStringList{"<trashfolder>"} << "copied" << true << true
                                  << "clean copy cut paste remove trash path mkdir";
    row("a file in a mounted archive") << "arc.tar" << QStringList{"arc.tar/x"} << "copied" << false << true
                                       << "copy cut rename remove path";
    row("a file in a WebDAV folder") << "dav" << QStringList{"dav/df"} << "copied" << false << true
                                     << "copy cut upload rename remove trash path mkdir";
}

// One fresh provider per row: what a single update makes of the defaults.
void TestFileActions::updates()
{
    QFETCH(QString, current);
    QFETCH(QStringList, selection);
    QFETCH(QString, clipboard);
    QFETCH(bool, trashFull);
    QFETCH(bool, showDelete);
    QFETCH(QString, expected);

    setTrashFull(trashFull);
    Settings::ptr()->setShowDeleteItemInDirViewCtxMenu(showDelete);
    setClipboard(clipboard);
    FileActionsProvider provider;
    const EntryList list = entries(selection);
    provider.updateActions(list, entry(current), !list.isEmpty());
    QCOMPARE(shownActions(provider), expected);
}

#ifndef NO_FOPS_SERVICE

// The key is shown in the text and never taken as the action's own.
void TestFileActions::fileAction()
{
    QObject parent;
    FileAction action(QIcon(), QStringLiteral("Cut"), QKeySequence(QKeySequence::Cut), &parent);
    QCOMPARE(action.text(), QStringLiteral("Cut\tCtrl+X"));
    QVERIFY(action.shortcut().isEmpty());
    QShortcutEvent shortcut(QKeySequence(QKeySequence::Cut), 0);
    QSignalSpy triggered(&action, &QAction::triggered);
    QVERIFY(!QCoreApplication::sendEvent(&action, &shortcut));
    QVERIFY(triggered.isEmpty());

    QCoreApplication::setAttribute(Qt::AA_DontShowShortcutsInContextMenus, true);
    FileAction plain(QIcon(), QStringLiteral("Cut"), QKeySequence(QKeySequence::Cut), &parent);
    QCoreApplication::setAttribute(Qt::AA_DontShowShortcutsInContextMenus, false);
    QCOMPARE(plain.text(), QStringLiteral("Cut"));

    std::unique_ptr<QAction> properties(FileActionsProvider::createPropertiesAction(&parent));
    QCOMPARE(properties->text(), QStringLiteral("Properties...\tAlt+Enter"));
}

void TestFileActions::actionOrder_data()
{
    QTest::addColumn<bool>("undo");
    QTest::newRow("with undo") << true;
    QTest::newRow("without undo") << false;
}

void TestFileActions::actionOrder()
{
    QFETCH(bool, undo);
    const auto setUndo = [](bool enabled) {
        return setElsewhere(QStringLiteral("Global/enableUndoAction=")
                            + (enabled ? QStringLiteral("true") : QStringLiteral("false")));
    };
    QVERIFY(setUndo(undo));
    QTRY_COMPARE(Settings::ptr()->enableUndoAction(), undo);
    FileActionsProvider provider;
    QVERIFY(setUndo(true));
    QTRY_VERIFY(Settings::ptr()->enableUndoAction());
    const QList<QAction*> actions = provider.actions();
    QStringList order;
    for (const QAction* action : actions)
        order << (action->isSeparator() ? QStringLiteral("|") : actionName(action));
    const QString operations = QStringLiteral(
        "clean create davsdir copy cut paste upload rename remove trash restore");
    if (!undo) {
        QCOMPARE(order.join(QLatin1Char(' ')), operations);
        QWidget panel;
        provider.setShortcutWidget(&panel);
        QCOMPARE(panel.findChildren<QShortcut*>().size(), 13);
        return;
    }
    QCOMPARE(order.mid(2).join(QLatin1Char(' ')), QStringLiteral("| ") + operations);
    QAction* undoAction = actions.at(0);
    QAction* redoAction = actions.at(1);
    QAction* separator = actions.at(2);
    // The separator follows the visibility of undo and redo.
    QVERIFY(!undoAction->isVisible() && !redoAction->isVisible());
    QVERIFY(!separator->isVisible());
    undoAction->setVisible(true);
    QVERIFY(separator->isVisible());
    undoAction->setVisible(false);
    QVERIFY(!separator->isVisible());
    redoAction->setVisible(true);
    QVERIFY(separator->isVisible());
    redoAction->setVisible(false);
    QVERIFY(!separator->isVisible());
    QCOMPARE(provider.copyPathActions().size(), 2);
    QCOMPARE(actionName(provider.copyPathActions().at(0)), QStringLiteral("url"));
}

void TestFileActions::shiftSwap_data()
{
    QTest::addColumn<bool>("showDelete");
    QTest::addColumn<QString>("released");
    QTest::addColumn<QString>("held");
    QTest::newRow("only trash shown") << false << "trash" << "remove";
    QTest::newRow("both shown") << true << "remove trash" << "remove trash";
}

// Shift held over an open menu swaps "Move to trash" for "Remove" when
// only the first is shown, and the key still reaches the widget.
void TestFileActions::shiftSwap()
{
    QFETCH(bool, showDelete);
    QFETCH(QString, released);
    QFETCH(QString, held);

    Settings::ptr()->setShowDeleteItemInDirViewCtxMenu(showDelete);
    FileActionsProvider provider;
    provider.updateActions(entries({QStringLiteral("folder/f1")}), entry(QStringLiteral("folder")), 1);
    QMenu menu;
    menu.addActions(provider.actions());
    const auto shown = [&provider] {
        QStringList names;
        for (const QAction* action : provider.actions()) {
            const QString name = actionName(action);
            if (action->isVisible() && (name == QLatin1String("trash") || name == QLatin1String("remove")))
                names << name;
        }
        return names.join(QLatin1Char(' '));
    };
    menu.popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QCOMPARE(shown(), released);

    KeyRecorder recorder;
    QTest::keyPress(&recorder, Qt::Key_Shift);
    QCOMPARE(shown(), held);
    QCOMPARE(recorder.pressed, QList<int>{Qt::Key_Shift});
    QTest::keyRelease(&recorder, Qt::Key_Shift);
    QCOMPARE(shown(), released);
    QCOMPARE(recorder.released, QList<int>{Qt::Key_Shift});
    menu.close();
}

void TestFileActions::keys_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("allowNetworkTrash");
    QTest::addColumn<QString>("expected");

    const QString folder = QStringLiteral("folder");
    const QStringList f1{QStringLiteral("folder/f1")};
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    const QKeySequence ctrlC(Qt::CTRL | Qt::Key_C);
    const QKeySequence ctrlX(Qt::CTRL | Qt::Key_X);
    const QKeySequence ctrlV(Qt::CTRL | Qt::Key_V);
    const QKeySequence del(Qt::Key_Delete);

    row("Ctrl+C: copied") << ctrlC << folder << f1 << "empty" << false << "copied:folder/f1";
    row("Ctrl+Insert: copied") << QKeySequence(Qt::CTRL | Qt::Key_Insert) << folder << f1 << "empty"
                               << false << "copied:folder/f1";
    row("Ctrl+C on a place: nothing") << ctrlC << folder << QStringList{"<home>"} << "empty" << false
                                      << "";
    row("Ctrl+C without a selection: nothing") << ctrlC << folder << QStringList() << "empty" << false
                                               << "";
    row("Ctrl+X: cut") << ctrlX << folder << f1 << "empty" << false << "cut:folder/f1";
    row("Ctrl+X under a read-only folder: nothing") << ctrlX << "ro" << QStringList{"ro/rf"} << "empty"
                                                    << false << "";
    row("Ctrl+V with a folder selected: into the current folder")
        << ctrlV << folder << QStringList{"folder/sub"} << "copied" << false
        << "copy>folder copied:src/c1";
    row("Shift+Insert: pastes") << QKeySequence(Qt::SHIFT | Qt::Key_Insert) << folder << f1 << "copied"
                                << false << "copy>folder copied:src/c1";
    row("Ctrl+V in a read-only folder: nothing") << ctrlV << "ro" << QStringList() << "copied" << false
                                                 << "copied:src/c1";
    row("Ctrl+V with an empty clipboard: nothing") << ctrlV << folder << QStringList() << "empty"
                                                   << false << "";
    row("Delete: trash") << del << folder << f1 << "empty" << false << "trash:folder/f1";
    row("Delete in an archive: remove") << del << "arc.tar" << QStringList{"arc.tar/x"} << "empty" << false
                                        << "remove:m/x";
    row("Delete on a trash entry: remove") << del << "<trash>" << QStringList{"trash/t1"} << "empty"
                                           << false << "remove:trash/t1";
    row("Delete under a read-only folder: nothing") << del << "ro" << QStringList{"ro/rf"} << "empty"
                                                    << false << "";
    row("Shift+Delete: remove") << QKeySequence(Qt::SHIFT | Qt::Key_Delete) << folder << f1 << "empty"
                                << false << "remove:folder/f1";
    row("F2: rename dialog") << QKeySequence(Qt::Key_F2) << folder << f1 << "empty" << false
                             << "dialog:Rename";
    row("F2 on two files: nothing") << QKeySequence(Qt::Key_F2) << folder
                                    << QStringList{"folder/f1", "folder/f2"} << "empty" << false << "";
    row("F2 on a trash entry: nothing") << QKeySequence(Qt::Key_F2) << "<trash>"
                                        << QStringList{"trash/t1"} << "empty" << false << "";
    row("Ctrl+Shift+N: new folder dialog") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N) << folder
                                           << f1 << "empty" << false << "dialog:Folder creation";
    row("Ctrl+Shift+N in a read-only folder: nothing")
        << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N) << "ro" << QStringList() << "empty" << false
        << "";
    row("Ctrl+Shift+C: path") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C) << folder << f1
                              << "empty" << false << "text:folder/f1";
    row("Ctrl+Shift+C on two files: nothing") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)
                                              << folder << QStringList{"folder/f1", "folder/f2"}
                                              << "empty" << false << "";
    row("Ctrl+Shift+C on a trash entry: nothing") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)
                                                  << "<trash>" << QStringList{"trash/t1"} << "empty"
                                                  << false << "";
    row("Ctrl+Alt+C on a local file: path") << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C) << folder
                                            << f1 << "empty" << false << "text:folder/f1";
}

void TestFileActions::keys()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, current);
    QFETCH(QStringList, selection);
    QFETCH(QString, clipboard);
    QFETCH(bool, allowNetworkTrash);
    QFETCH(QString, expected);

    setTrashFull(true);
    Settings::ptr()->setAllowTrashActionFromNetwork(allowNetworkTrash);
    QGuiApplication::clipboard()->clear();
    setClipboard(clipboard);
    QVERIFY(m_fops.clearCalls());

    m_selection = entries(selection);
    m_current = entry(current);
    Panel panel;
    QVERIFY(open(panel));

    QPointer<QTimer> poller = MarlinTest::answerNextDialog<StringDialog>([this](StringDialog* dialog) {
        m_dialogs << dialog->windowTitle();
        dialog->reject();
    });
    QTest::keySequence(panel.child, keys);
    delete poller.data();
    QCOMPARE(effect(), expected);
}

// Ctrl+Z acts only while Undo is shown.
void TestFileActions::undoKey()
{
    Panel panel;
    QVERIFY(open(panel));
    QAction* undo = panel.provider.actions().at(0);
    QVERIFY(!undo->isVisible());
    QTest::keyClick(panel.child, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(effect(), QString());

    // A finished copy of this process can be undone: its copy, with its
    // source's data and time as a copy keeps them, is removed.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1500000000, 0}};
    for (const char* file : {"src/undone", "folder/undone"}) {
        QVERIFY(makeFile(path(QLatin1String(file)), "data"));
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path(QLatin1String(file))).constData(), times, 0), 0);
    }
    const FOpId id = FOps::ptr()->copy(entries({QStringLiteral("src/undone")}), entry(QStringLiteral("folder")));
    QVERIFY(finish(id.stamp(), 0, entries({QStringLiteral("folder/undone")})));
    QTRY_VERIFY(undo->isVisible());
    QVERIFY(m_fops.clearCalls());
    QTest::keyClick(panel.child, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(effect(), QStringLiteral("removeMade:folder/undone"));
    QVERIFY(QFile::remove(path(QStringLiteral("src/undone"))));
}

// Alt+Enter with nothing selected opens the current folder's properties,
// without holding the panel.
void TestFileActions::propertiesKey()
{
    m_current = entry(QStringLiteral("folder"));
    Panel panel;
    QVERIFY(open(panel));
    QTest::keyClick(panel.child, Qt::Key_Enter, Qt::AltModifier);
    QPointer<PropsDialog> dialog;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* props = qobject_cast<PropsDialog*>(widget))
            dialog = props;
    }
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::NonModal);
    QCOMPARE(dialog->entries(), EntryList(m_current));
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    dialog->close();
    QTRY_VERIFY(!dialog);
}

// One set of keys per widget: the same widget again changes nothing, null
// takes them all away, a provider's end takes its own.
void TestFileActions::shortcutWidgets()
{
    QWidget panel;
    QWidget other;
    auto provider = std::make_unique<FileActionsProvider>();
    provider->setShortcutWidget(&panel);
    QCOMPARE(panel.findChildren<QShortcut*>().size(), 15);
    provider->setShortcutWidget(&panel);
    QCOMPARE(panel.findChildren<QShortcut*>().size(), 15);
    provider->setShortcutWidget(&other);
    QCOMPARE(panel.findChildren<QShortcut*>().size(), 0);
    QCOMPARE(other.findChildren<QShortcut*>().size(), 15);
    provider->setShortcutWidget(nullptr);
    QCOMPARE(other.findChildren<QShortcut*>().size(), 0);
    provider->setShortcutWidget(&panel);
    provider.reset();
    QCOMPARE(panel.findChildren<QShortcut*>().size(), 0);

    // A widget that dies first takes the keys with it.
    FileActionsProvider survivor;
    {
        QWidget shortLived;
        survivor.setShortcutWidget(&shortLived);
    }
    survivor.setShortcutWidget(&panel);
    QCOMPARE(panel.findChildren<QShortcut*>().size(), 15);
}

// A provider bound for a while to a panel that has its own: once it is
// gone, the panel's provider answers each key once.
void TestFileActions::shortLivedProvider()
{
    m_selection = entries({QStringLiteral("folder/f1")});
    m_current = entry(QStringLiteral("folder"));
    Panel panel;
    QVERIFY(open(panel));
    auto header = std::make_unique<FileActionsProvider>();
    header->setShortcutWidget(&panel.widget);
    header.reset();
    QSignalSpy asked(&panel.provider, &FileActionsProvider::needShortcutActionUpdate);
    QTest::keyClick(panel.child, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(effect(), QStringLiteral("copied:folder/f1"));
}

// Cut and paste moves, and the clipboard is emptied at once: a second
// paste starts nothing.
void TestFileActions::cutPaste()
{
    FileActionsProvider provider;
    provider.setEntries(entries({QStringLiteral("src/c1"), QStringLiteral("src/c2")}),
                        entry(QStringLiteral("src")), 1);
    provider.doCutAction();
    QCOMPARE(effect(), QStringLiteral("cut:src/c1,src/c2"));
    provider.setEntries(EntryList(), entry(QStringLiteral("folder")), 0);
    provider.doPasteAction();
    QCOMPARE(effect(), QStringLiteral("move>folder"));
    const RecordedCall call = fileOperationCalls(m_fops).at(0);
    QCOMPARE(names(qdbus_cast<EntryList>(call.arguments.at(1))), QStringLiteral("src/c1,src/c2"));
    QVERIFY(m_fops.clearCalls());
    provider.doPasteAction();
    QCOMPARE(effect(), QString());

    // The menu's Paste on a selected folder pastes into it.
    setClipboard(QStringLiteral("copied"));
    provider.setEntries(entries({QStringLiteral("folder/sub")}), entry(QStringLiteral("folder")), 1);
    provider.doPasteAction();
    QCOMPARE(effect(), QStringLiteral("copy>folder/sub copied:src/c1"));
}

// A paste out of a mounted archive holds one reference on it until its own
// operation ends, also after the clipboard has changed.
void TestFileActions::pasteKeepsArchives()
{
    setClipboard(QStringLiteral("archive"));
    const int held = archiveReferences();
    FileActionsProvider provider;
    provider.setEntries(EntryList(), entry(QStringLiteral("folder")), 0);
    provider.doPasteAction();
    QCOMPARE(archiveReferences(), held + 1);
    const QList<RecordedCall> calls = fileOperationCalls(m_fops);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).member, QStringLiteral("copy"));
    QCOMPARE(names(qdbus_cast<EntryList>(calls.at(0).arguments.at(1))), QStringLiteral("m/x"));

    // The clipboard gives its own back; the paste keeps its.
    setClipboard(QStringLiteral("copied"));
    QCOMPARE(archiveReferences(), held);
    QVERIFY(finish(FOps::ptr()->copy(EntryList(), entry(QStringLiteral("folder"))).stamp()));
    QCOMPARE(archiveReferences(), held);
    QVERIFY(finish(calls.at(0).argumentTexts().value(0), -1));
    QCOMPARE(archiveReferences(), held - 1);
}

// The references are the process's: a provider that dies before its paste
// ends neither keeps them nor gives them back early.
void TestFileActions::pasteReferencesOutliveProvider()
{
    setClipboard(QStringLiteral("archive"));
    const int held = archiveReferences();
    auto provider = std::make_unique<FileActionsProvider>();
    provider->setEntries(EntryList(), entry(QStringLiteral("folder")), 0);
    provider->doPasteAction();
    provider.reset();
    QCOMPARE(archiveReferences(), held + 1);
    const QList<RecordedCall> calls = fileOperationCalls(m_fops);
    QCOMPARE(calls.size(), 1);
    QVERIFY(finish(calls.at(0).argumentTexts().value(0)));
    QCOMPARE(archiveReferences(), held);
}

void TestFileActions::upload_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("expected");
    QTest::newRow("copied into a WebDAV folder") << "dav" << QStringList() << "copied"
                                                 << "uploadToDavs:src/c1>dav copied:src/c1";
    QTest::newRow("cut: the clipboard is emptied") << "dav" << QStringList() << "cut"
                                                   << "uploadToDavs:src/c1>dav";
    QTest::newRow("into a local folder: nothing") << "folder" << QStringList() << "copied"
                                                  << "copied:src/c1";
    QTest::newRow("empty clipboard: nothing") << "dav" << QStringList() << "empty" << "";
}

void TestFileActions::upload()
{
    QFETCH(QString, current);
    QFETCH(QStringList, selection);
    QFETCH(QString, clipboard);
    QFETCH(QString, expected);
    setClipboard(clipboard);
    FileActionsProvider provider;
    const EntryList list = entries(selection);
    provider.setEntries(list, entry(current), !list.isEmpty());
    provider.doUploadAction();
    QStringList parts;
    for (const RecordedCall& call : fileOperationCalls(m_fops)) {
        parts << call.member + QLatin1Char(':') + names(qdbus_cast<EntryList>(call.arguments.at(1)))
                + QLatin1Char('>') + relative(qdbus_cast<Entry>(call.arguments.at(2)).localPath());
    }
    QVERIFY(m_fops.clearCalls());
    const QString rest = effect();
    if (!rest.isEmpty())
        parts << rest;
    QCOMPARE(parts.join(QLatin1Char(' ')), expected);
}

void TestFileActions::removeInDav()
{
    FileActionsProvider provider;
    provider.setEntries(entries({QStringLiteral("dav/df")}), entry(QStringLiteral("dav")), 1);
    provider.doRemoveAction();
    const QList<RecordedCall> calls = fileOperationCalls(m_fops);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).member, QStringLiteral("removeFromDavs"));
    QCOMPARE(relative(qdbus_cast<Entry>(calls.at(0).arguments.at(1)).localPath()), QStringLiteral("dav"));
    QCOMPARE(names(qdbus_cast<EntryList>(calls.at(0).arguments.at(2))), QStringLiteral("dav/df"));
    QCOMPARE(calls.at(0).arguments.at(3).toBool(), false);
}

void TestFileActions::rename_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("preselected");
    // The text typed; null cancels.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the suffix stays unselected") << "folder/archive.tar.gz" << "archive" << "b.tar.gz"
                                                 << "folder/b.tar.gz";
    QTest::newRow("a folder is selected whole") << "folder/a.b" << "a.b" << "c" << "folder/c";
    QTest::newRow("the same name: nothing") << "folder/f1" << "f1" << "f1" << "";
    QTest::newRow("cancelled: nothing") << "folder/f1" << "f1" << QString() << "";
}

void TestFileActions::rename()
{
    QFETCH(QString, name);
    QFETCH(QString, preselected);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    FileActionsProvider provider;
    provider.setEntries(entries({name}), entry(QStringLiteral("folder")), 1);
    QString selected;
    QString label;
    MarlinTest::answerNextDialog<StringDialog>([&](StringDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>();
        selected = edit->selectedText();
        for (const QLabel* l : dialog->findChildren<QLabel*>())
            label += l->text();
        if (text.isNull()) {
            dialog->reject();
            return;
        }
        edit->setText(text);
        dialog->accept();
    });
    provider.doRenameAction();
    QCOMPARE(selected, preselected);
    QVERIFY(label.contains(QStringLiteral("New name for \"") + QFileInfo(name).fileName() + "\":"));
    const QList<RecordedCall> calls = fileOperationCalls(m_fops);
    if (expected.isEmpty()) {
        QVERIFY(calls.isEmpty());
        return;
    }
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).member, QStringLiteral("rename"));
    QCOMPARE(relative(qdbus_cast<Entry>(calls.at(0).arguments.at(1)).localPath()), name);
    QCOMPARE(relative(qdbus_cast<Entry>(calls.at(0).arguments.at(2)).localPath()), expected);
}

void TestFileActions::renameRefusesPaths_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("a path") << "../../outside";
    QTest::newRow("a slash at the end") << "name/";
    QTest::newRow("the parent") << "..";
    QTest::newRow("the folder itself") << ".";
}

// A new name is one name in the same folder, never a path elsewhere.
void TestFileActions::renameRefusesPaths()
{
    QFETCH(QString, text);
    FileActionsProvider provider;
    provider.setEntries(entries({QStringLiteral("folder/f1")}), entry(QStringLiteral("folder")), 1);
    MarlinTest::answerNextDialog<StringDialog>([&](StringDialog* dialog) {
        dialog->findChild<QLineEdit*>()->setText(text);
        dialog->accept();
    });
    provider.doRenameAction();
    QVERIFY(fileOperationCalls(m_fops).isEmpty());
}

void TestFileActions::newFolderHighlighted_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("highlighted");
    QTest::newRow("made") << 0 << true;
    QTest::newRow("failed") << -1 << false;
}

// The folder a panel's Ctrl+Shift+N made is selected once the service
// reports it made.
void TestFileActions::newFolderHighlighted()
{
    QFETCH(int, result);
    QFETCH(bool, highlighted);
    const QString name = QStringLiteral("made%1").arg(result + 1);
    QVERIFY(QDir(path(QStringLiteral("src"))).mkdir(name));
    FolderWidget widget;
    QSignalSpy listed(&widget, &FolderWidget::dirListed);
    widget.resize(400, 300);
    widget.show();
    QVERIFY(QTest::qWaitForWindowActive(&widget));
    QVERIFY(widget.setCurrent(entry(QStringLiteral("src"))));
    QTRY_VERIFY(!listed.isEmpty());
    widget.setFocus();

    MarlinTest::answerNextDialog<StringDialog>([&](StringDialog* dialog) {
        dialog->findChild<QLineEdit*>()->setText(name);
        dialog->accept();
    });
    QTest::keyClick(&widget, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    const QList<RecordedCall> calls = fileOperationCalls(m_fops);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).member, QStringLiteral("makeDir"));
    QCOMPARE(relative(qdbus_cast<Entry>(calls.at(0).arguments.at(1)).localPath()),
             QStringLiteral("src/") + name);
    QVERIFY(widget.selectedEntries().isEmpty());
    QVERIFY(finish(calls.at(0).argumentTexts().value(0), result));
    if (highlighted) {
        QTRY_COMPARE(names(widget.selectedEntries()), QStringLiteral("src/") + name);
    } else {
        // Nothing to wait for: a negative needs the 100 ms to pass.
        QTest::qWait(500);
        QVERIFY(widget.selectedEntries().isEmpty());
    }
}

// The folder tree gets its renamed folder selected too.
void TestFileActions::renamedFolderHighlightedInTree()
{
    QVERIFY(QDir(path(QStringLiteral("tree"))).mkpath(QStringLiteral("old")));
    QWidget window;
    Navigation navigation(&window);
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("tree"))));
    TreeWidget tree(&navigation, &window);
    QSignalSpy listed(tree.model(), &Model::dirListed);
    tree.setRootEntry(entry(QStringLiteral("tree")));
    QVERIFY(listed.wait());
    window.resize(300, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    FileActionsProvider* provider = tree.fileActionsProvider();
    provider->setEntries(entries({QStringLiteral("tree/old")}), entry(QStringLiteral("tree")), 1);
    MarlinTest::answerNextDialog<StringDialog>([](StringDialog* dialog) {
        dialog->findChild<QLineEdit*>()->setText(QStringLiteral("new"));
        dialog->accept();
    });
    provider->doRenameAction();
    const QList<RecordedCall> calls = fileOperationCalls(m_fops);
    QCOMPARE(calls.size(), 1);
    QVERIFY(QDir(path(QStringLiteral("tree"))).rename(QStringLiteral("old"), QStringLiteral("new")));
    QVERIFY(finish(calls.at(0).argumentTexts().value(0)));
    QTRY_COMPARE(names(tree.selectedEntries()), QStringLiteral("tree/new"));
}

// An update reads what the clipboard holds now, whatever it held before.
void TestFileActions::clipboardChangesFollowed()
{
    FileActionsProvider provider;
    const Entry folder = entry(QStringLiteral("folder"));
    for (const char* state : {"empty", "copied", "empty", "cut", "copied"}) {
        setClipboard(QLatin1String(state));
        provider.updateActions(EntryList(), folder, 0);
        QCOMPARE(shownActions(provider), qstrcmp(state, "empty") ? QStringLiteral("create paste mkdir")
                                                               : QStringLiteral("create paste! mkdir"));
    }
    // Entries put on the clipboard by another program.
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path(QStringLiteral("src/c2")))});
    QGuiApplication::clipboard()->setMimeData(data);
    provider.updateActions(EntryList(), folder, 0);
    QCOMPARE(shownActions(provider), QStringLiteral("create paste mkdir"));
    QGuiApplication::clipboard()->setText(QStringLiteral("just text"));
    provider.updateActions(EntryList(), folder, 0);
    QCOMPARE(shownActions(provider), QStringLiteral("create paste! mkdir"));
}

// Folder, text file and shortcut, then the templates oldest first; a
// nameless desktop template gets no item; "&" in a name is no mnemonic.
void TestFileActions::createMenu()
{
    const QString templates = QDir::homePath() + QStringLiteral("/Templates");
    QVERIFY(QDir().mkpath(templates));
    QVERIFY(makeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"),
                     "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n"));
    QVERIFY(makeFile(templates + QStringLiteral("/Tom & Jerry.txt")));
    QVERIFY(makeFile(templates + QStringLiteral("/named.desktop"),
                     "[Desktop Entry]\nType=Link\nName=Named\nURL=x\n"));
    QVERIFY(makeFile(templates + QStringLiteral("/nameless.desktop"),
                     "[Desktop Entry]\nType=Link\nURL=x\n"));
    const QList<QPair<QString, qint64>> times{
        {QStringLiteral("Tom & Jerry.txt"), 1000}, {QStringLiteral("named.desktop"), 2000},
        {QStringLiteral("nameless.desktop"), 3000}};
    for (const auto& entryTime : times) {
        QFile file(templates + QLatin1Char('/') + entryTime.first);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(entryTime.second),
                                 QFileDevice::FileModificationTime));
    }

    FileActionsProvider provider;
    provider.updateActions(EntryList(), entry(QStringLiteral("folder")), 0);
    QAction* menuAction = provider.actions().at(4);
    QCOMPARE(actionName(menuAction), QStringLiteral("create"));
    QMenu* menu = menuAction->menu();
    QVERIFY(menu);
    QCOMPARE(menu->title(), QStringLiteral("Create"));
    for (int round = 0; round < 2; ++round) {
        Q_EMIT menu->aboutToShow();
        QStringList texts;
        for (const QAction* action : menu->actions())
            texts << action->text();
        QCOMPARE(texts, QStringList({"Folder\tCtrl+Shift+N", "Text file", "Shortcut",
                                     "Tom && Jerry.txt", "Named"}));
    }

    // The "Folder" item asks in the current folder and makes the folder.
    MarlinTest::answerNextDialog<StringDialog>([](StringDialog* dialog) {
        dialog->findChild<QLineEdit*>()->setText(QStringLiteral("from menu"));
        dialog->accept();
    });
    menu->actions().at(0)->trigger();
    QCOMPARE(effect(), QStringLiteral("makeDir:folder/from menu"));
    QVERIFY(m_fops.clearCalls());

    // A template item makes its entry from the template.
    MarlinTest::answerNextDialog<StringDialog>([](StringDialog* dialog) { dialog->accept(); });
    menu->actions().at(3)->trigger();
    const QList<RecordedCall> calls = fileOperationCalls(m_fops);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).member, QStringLiteral("makeFromTemplate"));
    QCOMPARE(calls.at(0).arguments.at(2).toString(), templates + QStringLiteral("/Tom & Jerry.txt"));
    QCOMPARE(relative(qdbus_cast<Entry>(calls.at(0).arguments.at(1)).localPath()),
             QStringLiteral("folder/Tom & Jerry.txt"));
}

// A tool button that shows the menu's action opens the menu when pressed,
// with one connection however often the action changes.
void TestFileActions::createMenuToolButton()
{
    FileActionsProvider provider;
    QAction* menuAction = provider.actions().at(4);
    ToolButton button;
    const int own = button.pressedReceivers();
    button.setDefaultAction(menuAction);
    Q_EMIT menuAction->menu()->aboutToShow();
    for (int i = 0; i < 3; ++i)
        menuAction->setEnabled(i % 2);
    QCOMPARE(button.pressedReceivers(), own + 1);
}

void TestFileActions::nameBytes_data()
{
    MarlinTest::addNameByteRows();
}

// Names cross the clipboard and the bus as the bytes they are: paste,
// trash, rename to them and make folders of them.
void TestFileActions::nameBytes()
{
    QFETCH(QByteArray, name);
    const QByteArray folder = QFile::encodeName(path(QStringLiteral("bytes")));
    QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
    const QByteArray file = folder + '/' + name;
    QVERIFY(Marlin::Test::writeRaw(file, "x"));
    const Entry source = Clipboard::compatibleEntry(VFS::ptr()->entry(QFile::decodeName(file)));
    QCOMPARE(QFile::encodeName(source.localPath()), file);
    const Entry target = entry(QStringLiteral("folder"));

    FileActionsProvider provider;
    provider.setEntries(EntryList(source), entry(QStringLiteral("bytes")), 1);
    provider.doCopyAction();
    provider.setEntries(EntryList(), target, 0);
    provider.doPasteAction();
    provider.setEntries(EntryList(source), entry(QStringLiteral("bytes")), 1);
    provider.doTrashAction();
    const QString decoded = QFile::decodeName(name);
    MarlinTest::answerNextDialog<StringDialog>([&](StringDialog* dialog) {
        dialog->findChild<QLineEdit*>()->setText(decoded);
        dialog->accept();
    });
    provider.setEntries(EntryList(entry(QStringLiteral("folder/f1"))), target, 1);
    provider.doRenameAction();
    MarlinTest::answerNextDialog<StringDialog>([&](StringDialog* dialog) {
        dialog->findChild<QLineEdit*>()->setText(decoded);
        dialog->accept();
    });
    provider.setEntries(EntryList(), target, 0);
    Q_EMIT provider.createDirAction()->triggered();

    const QList<RecordedCall> calls = fileOperationCalls(m_fops);
    QStringList members;
    for (const RecordedCall& call : calls)
        members << call.member;
    QCOMPARE(members, QStringList({"copy", "trash", "rename", "makeDir"}));
    const auto bytesOf = [](const QVariant& argument) {
        return QFile::encodeName(qdbus_cast<EntryList>(argument).value(0).localPath());
    };
    QCOMPARE(bytesOf(calls.at(0).arguments.at(1)), file);
    QCOMPARE(bytesOf(calls.at(1).arguments.at(1)), file);
    const QByteArray renamed = QFile::encodeName(path(QStringLiteral("folder"))) + '/' + name;
    QCOMPARE(QFile::encodeName(qdbus_cast<Entry>(calls.at(2).arguments.at(2)).localPath()), renamed);
    QCOMPARE(QFile::encodeName(qdbus_cast<Entry>(calls.at(2).arguments.at(2)).path()), renamed);
    // A new folder's name loses its trailing blanks.
    QByteArray made = renamed;
    while (made.endsWith(' '))
        made.chop(1);
    QCOMPARE(QFile::encodeName(qdbus_cast<Entry>(calls.at(3).arguments.at(1)).localPath()), made);
    QVERIFY(QFile::remove(QFile::decodeName(file)));
}

#else

// Without the service no end comes: a paste gives its references back at
// once.
void TestFileActions::pasteWithoutService()
{
    setClipboard(QStringLiteral("archive"));
    const int held = archiveReferences();
    FileActionsProvider provider;
    provider.setEntries(EntryList(), entry(QStringLiteral("folder")), 0);
    provider.doPasteAction();
    QCOMPARE(archiveReferences(), held);
}

#endif

// The path buttons' actions.
void TestFileActions::pathActions()
{
    QObject parent;
    QVERIFY(FileActionsProvider::pathActions(entry(QStringLiteral("<computer>")), &parent).isEmpty());
    QVERIFY(FileActionsProvider::pathActions(entry(QStringLiteral("<trashfolder>")), &parent).isEmpty());
    const QList<QAction*> local = FileActionsProvider::pathActions(entry(QStringLiteral("folder")), &parent);
    QCOMPARE(local.size(), 1);
    QCOMPARE(local.at(0)->text(), QStringLiteral("Copy path"));
    local.at(0)->trigger();
    QCOMPARE(relative(QGuiApplication::clipboard()->text()), QStringLiteral("folder"));

    // A folder below an FTP mount, as the VFS names it.
    const Entry server = EntryFactory::make(QStringLiteral("FTP/anna@srv/pub"), QString(), Entry::DirType);
    const QList<QAction*> network = FileActionsProvider::pathActions(server, &parent);
    QCOMPARE(network.size(), 2);
    QCOMPARE(network.at(0)->text(), QStringLiteral("Copy network url"));
    QCOMPARE(network.at(1)->text(), QStringLiteral("Copy path"));
    network.at(0)->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ftp://anna@srv/pub"));

    // Copy path acts on a selection only.
    QGuiApplication::clipboard()->clear();
    FileActionsProvider provider;
    provider.setEntries(entries({QStringLiteral("folder/f1")}), entry(QStringLiteral("folder")), 0);
    provider.doCopyPathAction();
    provider.doCopyNetworkUrlAction();
    QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
}

QTEST_MAIN(TestFileActions)
#include "tst_fileactions.moc"
