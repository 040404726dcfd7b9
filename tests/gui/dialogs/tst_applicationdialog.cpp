// The application editor over the test's own application folders: typed
// commands, menu entries taken whole or changed, entries that are no
// application, refused commands, the program chooser (the file dialog over
// the fake VFS service, answered by the test) and the shared size;
// offscreen.

#include "runtime/appinfo.h"
#include "appinforecords.h"
#include "dialogs/applicationdialog.h"
#include "dialoganswer.h"
#include "fakevfsservice.h"
#include "dialogs/filedialog.h"
#include "mimeappslistfixture.h"
#include "runtime/mimerelatedsettings.h"
#include "namebytes.h"
#include "openobject.h"
#include "testicontheme.h"
#include "unprivileged.h"
#include "vfs.h"
#include "windowanswerer.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

using namespace Marlin;

namespace {

// The form of a dialog, by the names its widgets carry.
struct Form
{
    // The dialog must have a child named buttonBox, because its OK button is fetched through that
    // pointer right here. The other lookups may give null, which isValid() then reports.
    explicit Form(ApplicationDialog* dialog)
        : name(dialog->findChild<QLabel*>(QStringLiteral("pNameText"))),
          exec(dialog->findChild<QLineEdit*>(QStringLiteral("pExecEdit"))),
          browse(dialog->findChild<QToolButton*>(QStringLiteral("pExecBrowseButton"))),
          icon(dialog->findChild<QPushButton*>(QStringLiteral("pIconButton"))),
          menu(dialog->findChild<QWidget*>(QStringLiteral("menuView"))),
          menuTree(dialog->findChild<QTreeWidget*>(QStringLiteral("menuTree"))),
          ok(dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok))
    {
    }

    bool isValid() const { return name && exec && browse && icon && menu && menuTree && ok; }
    // The icon chooser's name goes through its "icon" property.
    QString iconName() const { return icon->property("icon").toString(); }
    // As the icon chooser ends when the user picked an icon.
    void chooseIcon(const QString& iconName) const
    {
        // The spy has to listen before the property is set, or a signal sent by the setter itself
        // would be missed.
        QSignalSpy changed(icon, SIGNAL(iconChanged(QString)));
        icon->setProperty("icon", iconName);
        // Emits the signal by hand only if the setter sent none, so listeners hear of the icon
        // either way and are not told twice.
        if (changed.isEmpty())
            QMetaObject::invokeMethod(icon, "iconChanged", Q_ARG(QString, iconName));
    }
    // A user's click on the menu's application of that name.
    bool chooseInMenu(const QString& text) const
    {
        // An item in a collapsed group has no visible rectangle, so the click below would have
        // nothing to aim at.
        menuTree->expandAll();
        // Recursive because applications are children of the group items; exact because one name
        // may be part of another.
        const QList<QTreeWidgetItem*> found = menuTree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        // A name that is missing or occurs twice gives no definite item to click.
        if (found.size() != 1)
            return false;
        // The rectangle is in viewport coordinates, so the item must be scrolled into view before
        // its centre can be clicked.
        menuTree->scrollToItem(found.first());
        QTest::mouseClick(menuTree->viewport(), Qt::LeftButton, {},
                          menuTree->visualItemRect(found.first()).center());
        // Confirms that the click landed on the wanted item and not beside it.
        return menuTree->currentItem() == found.first();
    }

    QLabel* name;
    QLineEdit* exec;
    QToolButton* browse;
    QPushButton* icon;
    QWidget* menu;
    QTreeWidget* menuTree;
    QPushButton* ok;
};

// The dialog on info, shown, with every widget of its form; null otherwise.
std::unique_ptr<ApplicationDialog> showDialog(AppInfo* info, bool edit)
{
    // The dialog writes its result through info, so the record must outlive it; callers declare
    // the record before the dialog.
    auto dialog = std::make_unique<ApplicationDialog>(info, edit);
    dialog->show();
    // Waits for exposure because the callers check focus and visibility. A null return makes the
    // caller's QVERIFY(dialog) stop the test before the form is used.
    if (!QTest::qWaitForWindowExposed(dialog.get()) || !Form(dialog.get()).isValid())
        return nullptr;
    return dialog;
}

} // namespace

using MarlinTest::command;
using MarlinTest::record;

// Drives the dialog through its widgets and compares the caller's record afterwards. Qt Test runs
// initTestCase() once, then init() before each test and each data row. The fixture folder, the
// stored settings and the fake service live across tests, so a test that depends on a setting
// writes or clears it first.
class TestApplicationDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void outcomes_data();
    void outcomes();
    void badCommands_data();
    void badCommands();
    void unreadableEntry();
    void menuView();
    void chooserCancelled();
    void chooserPicksProgram_data();
    void chooserPicksProgram();
    void sizeShared();

private:
    // Turns a name below the test folder into a full path; an empty name gives the folder itself.
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    void writeExecutable(const QString& relative);
    bool startVfs();

    // Declared first and therefore destroyed last, after the members below.
    QTemporaryDir m_dir;
    // The folder of the menu's desktop files, set in initTestCase(); the data functions build
    // expected paths from it.
    QString m_applications;
    // Records message boxes in boxes, which the tests compare as a whole list.
    MarlinTest::WindowAnswerer m_answerer;
    // Null until the first startVfs(), then kept for the tests that follow.
    std::unique_ptr<MarlinTest::FakeVfsService> m_vfs;
};

// A failed QVERIFY here leaves only this helper: the test is marked as failed, but the caller goes
// on. A caller that depends on the file has to check for it.
void TestApplicationDialog::writeExecutable(const QString& relative)
{
    const QString file = MarlinTest::writeFixtureFile(QDir(m_dir.path()), relative, "#!/bin/sh\nexit 0\n");
    QVERIFY(!file.isEmpty());
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestApplicationDialog::initTestCase()
{
    MarlinTest::useTestIconTheme();
    QVERIFY(m_dir.isValid());
    m_applications = MarlinTest::setUpMimeAppsShare(m_dir.path());
    QVERIFY(!m_applications.isEmpty());
    const QDir apps(m_applications);
    // The head shared by the valid entries; each one appends its own keys.
    const QByteArray app = "[Desktop Entry]\nType=Application\n";
    // The markup in the name shows whether the dialog displays it literally, and %U whether the
    // command is taken over unexpanded.
    QVERIFY(!MarlinTest::writeFixtureFile(apps, QStringLiteral("viewer.desktop"),
                                          app + "Name=Picture <b>Viewer</b>\nComment=Shows pictures\n"
                                                "Exec=true %U\nIcon=image-png\nCategories=Graphics;\n")
                 .isEmpty());
    QVERIFY(!MarlinTest::writeFixtureFile(apps, QStringLiteral("editor.desktop"),
                                          app + "Name=Editor\nComment=Edits\nExec=sh -c 'exit 0' %f\n"
                                                "Icon=accessories-text-editor\nTerminal=true\n"
                                                "Categories=Utility;TextEditor;\n")
                 .isEmpty());
    // Made from the editor's entry: OK takes the editor.
    QVERIFY(!MarlinTest::writeFixtureFile(apps, QStringLiteral("copy.desktop"),
                                          app + "Name=Copy\nExec=true\nIcon=go-up\nCategories=Utility;\n"
                                                "X-Wren-OriginFile="
                                              + QFile::encodeName(apps.filePath(QStringLiteral("editor.desktop")))
                                              + "\n")
                 .isEmpty());
    // This entry and the next, one with NoDisplay and one with Hidden, must stay out of the menu;
    // menuView() lists the exact contents.
    QVERIFY(!MarlinTest::writeFixtureFile(apps, QStringLiteral("quiet.desktop"),
                                          app + "Name=Quiet\nExec=true\nNoDisplay=true\nCategories=Utility;\n")
                 .isEmpty());
    QVERIFY(!MarlinTest::writeFixtureFile(apps, QStringLiteral("gone.desktop"),
                                          app + "Name=Gone\nExec=true\nHidden=true\nCategories=Graphics;\n")
                 .isEmpty());
    // These two lie outside the applications folder, so the menu does not list them; tests reach
    // them by path. The junk file also serves badCommands() as a file that exists but cannot be
    // executed.
    const QDir other(m_dir.path());
    QVERIFY(!MarlinTest::writeFixtureFile(other, QStringLiteral("other/separator.desktop"),
                                          app + "Name=---\nExec=WRENWM_SEPARATOR\nIcon=go-up\n")
                 .isEmpty());
    QVERIFY(!MarlinTest::writeFixtureFile(other, QStringLiteral("other/junk.desktop"), "no entry at all\n")
                 .isEmpty());
    // The space in the folder name forces a command with this program to quote its path.
    writeExecutable(QStringLiteral("My App/run"));
    writeExecutable(QStringLiteral("my progs/it's $HOME 100% run"));

    // True for the two dialogs that the tests drive themselves. A message box gets false and is
    // found in boxes afterwards.
    m_answerer.onModal = [](QWidget* window) {
        return qobject_cast<FileDialog*>(window) != nullptr || qobject_cast<ApplicationDialog*>(window) != nullptr;
    };
    m_answerer.start();
}

void TestApplicationDialog::init()
{
    // Boxes left by an earlier test or row would break the comparisons with the whole list.
    m_answerer.clear();
}

bool TestApplicationDialog::startVfs()
{
    if (!m_vfs) {
        m_vfs = std::make_unique<MarlinTest::FakeVfsService>();
        if (!m_vfs->start())
            return false;
    }
    // A started service is not enough: the tests also look up entries through VFS::ptr().
    return VFS::ptr() != nullptr;
}

void TestApplicationDialog::outcomes_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<AppInfo>("initial");
    // Each step is "verb:argument", played in order by outcomes(). Paths are relative to the test
    // folder, except the source of "copy:", which is a file in the applications folder.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("okEnabled");
    QTest::addColumn<QString>("shownName");
    // The caller's record after OK; the initial one when OK stays off.
    QTest::addColumn<AppInfo>("result");

    const QString apps = m_applications + QLatin1Char('/');
    // This record and the next repeat the fixture entries field by field, so a change in
    // initTestCase() has to be made here too.
    const AppInfo viewer = record(QStringLiteral("Picture <b>Viewer</b>"), QStringLiteral("true %U"),
                                  QStringLiteral("image-png"), QStringLiteral("Shows pictures"),
                                  AppInfo::DesktopFileSource, apps + QStringLiteral("viewer.desktop"), false);
    const AppInfo editor = record(QStringLiteral("Editor"), QStringLiteral("sh -c 'exit 0' %f"),
                                  QStringLiteral("accessories-text-editor"), QStringLiteral("Edits"),
                                  AppInfo::DesktopFileSource, apps + QStringLiteral("editor.desktop"), true);
    // Gives "<test folder>/My App/run" --x, with the quotes around the path only.
    const QString myApp = QLatin1Char('"') + path(QStringLiteral("My App/run")) + QStringLiteral("\" --x");

    // A typed command is named after its program word: sh -c 'exit 0' becomes "sh".
    QTest::newRow("typed command") << false << AppInfo()
                                   << QStringList{"type:sh -c 'exit 0'", "icon:go-up"} << true << "sh"
                                   << command(QStringLiteral("sh"), QStringLiteral("sh -c 'exit 0'"),
                                              QStringLiteral("go-up"));
    // The name is the last part of the unquoted path, "run". No step picks an icon, so the
    // expected system-run is the dialog's own choice.
    QTest::newRow("typed quoted program path")
        << false << AppInfo() << QStringList{QStringLiteral("type:") + myApp} << true << "run"
        << command(QStringLiteral("run"), myApp, QStringLiteral("system-run"));
    // An entry taken unchanged keeps its desktop file as source, along with its comment.
    QTest::newRow("menu entry") << false << AppInfo() << QStringList{"menu:Picture <b>Viewer</b>"} << true
                                << "Picture <b>Viewer</b>" << viewer;
    // The form shows "Copy", yet the record is the editor's, with the editor's path, because the
    // copy names editor.desktop as its origin.
    QTest::newRow("menu entry made from another")
        << false << AppInfo() << QStringList{"menu:Copy"} << true << "Copy" << editor;
    // The 1 is typed at the end, so "true %U" becomes "true %U1". That no longer is the entry's
    // command: the source turns into a typed command, the name into the program word, and the
    // comment is dropped, while the icon stays.
    QTest::newRow("menu entry, then a character typed")
        << false << AppInfo() << QStringList{"menu:Picture <b>Viewer</b>", "type:1"} << true << "true"
        << command(QStringLiteral("true"), QStringLiteral("true %U1"), QStringLiteral("image-png"));
    // When adding, an icon picked after the menu choice does not turn the entry into a command:
    // the record still has the entry's own image-png, not go-up.
    QTest::newRow("menu entry, then an icon")
        << false << AppInfo() << QStringList{"menu:Picture <b>Viewer</b>", "icon:go-up"} << true
        << "Picture <b>Viewer</b>" << viewer;
    // The last choice wins, and nothing of the first entry's origin may remain.
    QTest::newRow("second menu entry") << false << AppInfo()
                                       << QStringList{"menu:Copy", "menu:Picture <b>Viewer</b>"} << true
                                       << "Picture <b>Viewer</b>" << viewer;
    // A well-formed entry whose Exec marks a separator; it must leave the form empty and OK off.
    QTest::newRow("separator") << false << AppInfo() << QStringList{"desktop:other/separator.desktop"} << false
                               << "" << AppInfo();
    QTest::newRow("not a desktop entry")
        << false << AppInfo() << QStringList{"desktop:other/junk.desktop"} << false << "" << AppInfo();
    // An empty path, a folder and a missing file, one after the other on the same dialog.
    QTest::newRow("no file")
        << false << AppInfo() << QStringList{"desktop:", "desktop:other", "desktop:other/none.desktop"} << false
        << "" << AppInfo();
    // The entry went between the choice and OK: the form is what is left.
    QTest::newRow("menu entry gone before OK")
        << false << AppInfo()
        << QStringList{"copy:viewer.desktop:other/later.desktop", "desktop:other/later.desktop",
                       "remove:other/later.desktop"}
        << true << "Picture <b>Viewer</b>"
        << command(QStringLiteral("Picture <b>Viewer</b>"), QStringLiteral("true %U"), QStringLiteral("image-png"));

    // Typing " --x" gives "true %U --x", so the name becomes the program word. Fields not set here
    // are expected to stay as in the viewer's record.
    AppInfo editedViewer = viewer;
    editedViewer.setSourceType(AppInfo::CommandSource);
    editedViewer.setName(QStringLiteral("true"));
    editedViewer.setExec(QStringLiteral("true %U --x"));
    QTest::newRow("edit desktop-file application")
        << true << viewer << QStringList{"type: --x"} << true << "true" << editedViewer;
    // When editing, a new icon alone is enough to make the record a command. The name stays
    // "Editor" because the command text was not touched.
    AppInfo iconOnly = editor;
    iconOnly.setSourceType(AppInfo::CommandSource);
    iconOnly.setIcon(QStringLiteral("document-open"));
    QTest::newRow("edit, icon only") << true << editor << QStringList{"icon:document-open"} << true << "Editor"
                                     << iconOnly;
    // With no change OK stays off, so the record must come out as it went in.
    QTest::newRow("edit, nothing changed") << true << editor << QStringList() << false << "Editor" << editor;
}

void TestApplicationDialog::outcomes()
{
    QFETCH(bool, edit);
    QFETCH(AppInfo, initial);
    QFETCH(QStringList, steps);
    QFETCH(bool, okEnabled);
    QFETCH(QString, shownName);
    QFETCH(AppInfo, result);

    // The dialog works on a copy, so initial stays available for the comparisons below.
    AppInfo info = initial;
    const auto dialog = showDialog(&info, edit);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Application choose"));
    const Form form(dialog.get());
    // The menu is offered only when adding; edit works on the given record alone.
    QCOMPARE(form.menu->isHidden(), edit);
    // Off at first even for a filled form, since OK depends on a change.
    QVERIFY(!form.ok->isEnabled());
    QCOMPARE(form.name->text(), initial.name());
    QCOMPARE(form.exec->text(), initial.exec());
    QCOMPARE(form.iconName(), initial.icon());
    // With automatic text format the <b> in the viewer's name would be taken as markup.
    QCOMPARE(form.name->textFormat(), Qt::PlainText);
    QVERIFY(form.exec->hasFocus());

    for (const QString& step : steps) {
        // Takes everything after the first colon, so later colons survive:
        // "copy:viewer.desktop:other/later.desktop" leaves "viewer.desktop:other/later.desktop",
        // which the copy step splits again.
        const QString argument = step.section(QLatin1Char(':'), 1);
        if (step.startsWith(QLatin1String("type:"))) {
            // Moves the cursor to the end and drops any selection; otherwise the typed keys could
            // replace the text instead of extending it.
            form.exec->end(false);
            QTest::keyClicks(form.exec, argument);
        } else if (step.startsWith(QLatin1String("icon:"))) {
            form.chooseIcon(argument);
        } else if (step.startsWith(QLatin1String("menu:"))) {
            QVERIFY2(form.chooseInMenu(argument), qPrintable(step));
        } else if (step.startsWith(QLatin1String("desktop:"))) {
            // An empty argument is passed on as it is, since path() would turn it into the test
            // folder.
            dialog->setCommandFromDesktopFile(argument.isEmpty() ? QString() : path(argument));
        } else if (step.startsWith(QLatin1String("copy:"))) {
            const QString target = path(argument.section(QLatin1Char(':'), 1));
            // QFile::copy() does not overwrite, so the target must not exist yet; the row removes
            // it again in its last step.
            QVERIFY(QFile::copy(QDir(m_applications).filePath(argument.section(QLatin1Char(':'), 0, 0)), target));
        } else if (step.startsWith(QLatin1String("remove:"))) {
            QVERIFY(QFile::remove(path(argument)));
        } else {
            // A misspelt verb fails the row instead of being skipped.
            QFAIL(qPrintable(step));
        }
    }
    QCOMPARE(form.name->text(), shownName);
    QCOMPARE(form.ok->isEnabled(), okEnabled);
    // click() does nothing on a disabled button, so rows with OK off go straight to the check that
    // the record is unchanged.
    if (okEnabled) {
        form.ok->click();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QVERIFY(!dialog->isVisible());
    }
    QCOMPARE(info, result);
    // Source and path are also compared by themselves, so that a difference in either is reported
    // with its values.
    QCOMPARE(info.source(), result.source());
    QCOMPARE(info.desktopSourceFilePath(), result.desktopSourceFilePath());
    QVERIFY(m_answerer.boxes.isEmpty());
}

void TestApplicationDialog::badCommands_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QString>("message");
    // The program word names it; a text that cannot be split, itself.
    QTest::addColumn<QString>("shownName");

    // Empty text and blanks alone count as the same fault, and neither gives a name.
    QTest::newRow("empty") << "" << "Exec is empty" << "";
    QTest::newRow("blanks") << "   " << "Exec is empty" << "";
    // The quote never closes, so there is no program word; the name shown is the text up to the
    // first blank, quote included.
    QTest::newRow("unbalanced quote") << "\"open x" << "Exec is malformed" << "\"open";
    // The name comes from the unquoted path, so it is "none" even though the program is missing.
    QTest::newRow("missing absolute program")
        << QLatin1Char('"') + path(QStringLiteral("My App/none")) + QStringLiteral("\" -v") << "Exec doesn't exist"
        << "none";
    // The file exists but lacks the execute permission, which is reported like a missing one.
    QTest::newRow("not executable") << path(QStringLiteral("other/junk.desktop")) + QStringLiteral(" %f")
                                    << "Exec doesn't exist" << "junk.desktop";
    // A bare name that cannot be found has a message of its own, different from that for a path.
    QTest::newRow("unknown program name") << "no-such-program-x1 %f" << "Can't find exec" << "no-such-program-x1";
}

// The box names the fault; the dialog stays open with what was typed.
void TestApplicationDialog::badCommands()
{
    QFETCH(QString, exec);
    QFETCH(QString, message);
    QFETCH(QString, shownName);

    AppInfo info;
    const auto dialog = showDialog(&info, false);
    QVERIFY(dialog);
    const Form form(dialog.get());
    // Changes the form before the command is set. In the "empty" row setText() changes nothing, so
    // without the icon OK would have no reason to be enabled.
    form.chooseIcon(QStringLiteral("go-up"));
    form.exec->setText(exec);
    QVERIFY(form.ok->isEnabled());
    QCOMPARE(form.name->text(), shownName);
    form.ok->click();
    // Exactly one box is expected, and it must be recorded by the time click() returns.
    QCOMPARE(m_answerer.boxes, QStringList{QStringLiteral("Mime applications:") + message});
    QVERIFY(dialog->isVisible());
    // Rejected is also the result of a dialog that has not finished, so this shows that OK did not
    // accept it.
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QCOMPARE(form.exec->text(), exec);
    QCOMPARE(form.iconName(), QStringLiteral("go-up"));
    // A refused OK must not write anything to the caller's record.
    QVERIFY(info.isNull());
}

// An entry that its reader may not read is no entry; as root every file
// can be read, so the check runs as "nobody" then.
void TestApplicationDialog::unreadableEntry()
{
    if (MarlinTest::mustDropPrivileges()) {
        // The argument is this test function's own name, so the two must be renamed together; 0
        // means that the run passed.
        QCOMPARE(MarlinTest::runUnprivilegedAtHome(QStringLiteral("unreadableEntry")), 0);
        return;
    }
    const QString file = MarlinTest::writeFixtureFile(
        QDir(m_dir.path()), QStringLiteral("closed/closed.desktop"),
        "[Desktop Entry]\nType=Application\nName=Closed\nExec=true\nIcon=go-up\n");
    QVERIFY(!file.isEmpty());
    // No permission bits at all, so even the file's owner cannot read it.
    QVERIFY(QFile::setPermissions(file, {}));
    AppInfo info;
    // Not shown, unlike in the other tests: the checks need only the form's contents, not focus or
    // visibility.
    ApplicationDialog dialog(&info, false);
    const Form form(&dialog);
    QVERIFY(form.isValid());
    dialog.setCommandFromDesktopFile(file);
    QCOMPARE(form.name->text(), QString());
    QCOMPARE(form.exec->text(), QString());
    QCOMPARE(form.iconName(), QString());
    QVERIFY(!form.ok->isEnabled());
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
}

// The menu shows the displayable applications by group; each choice fills
// name, command and icon anew.
void TestApplicationDialog::menuView()
{
    AppInfo info;
    const auto dialog = showDialog(&info, false);
    QVERIFY(dialog);
    const Form form(dialog.get());
    // One string for each group, such as "Accessories: Copy, Editor", so that a single comparison
    // covers grouping, order and contents.
    QStringList menu;
    for (int i = 0; i < form.menuTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* group = form.menuTree->topLevelItem(i);
        QStringList items;
        for (int j = 0; j < group->childCount(); ++j)
            items << group->child(j)->text(0);
        menu << group->text(0) + QStringLiteral(": ") + items.join(QStringLiteral(", "));
    }
    // The order of groups and entries counts. Utility entries appear under "Accessories", and
    // Quiet and Gone are absent.
    QCOMPARE(menu, (QStringList{QStringLiteral("Graphics: Picture <b>Viewer</b>"),
                                QStringLiteral("Accessories: Copy, Editor")}));

    QVERIFY(form.chooseInMenu(QStringLiteral("Picture <b>Viewer</b>")));
    QCOMPARE(form.name->text(), QStringLiteral("Picture <b>Viewer</b>"));
    QCOMPARE(form.exec->text(), QStringLiteral("true %U"));
    QCOMPARE(form.iconName(), QStringLiteral("image-png"));
    QVERIFY(form.ok->isEnabled());
    // The second choice must replace all three fields, with nothing left of the viewer.
    QVERIFY(form.chooseInMenu(QStringLiteral("Editor")));
    QCOMPARE(form.name->text(), QStringLiteral("Editor"));
    QCOMPARE(form.exec->text(), QStringLiteral("sh -c 'exit 0' %f"));
    QCOMPARE(form.iconName(), QStringLiteral("accessories-text-editor"));
    // A group is no application: the form stays.
    form.menuTree->setCurrentItem(form.menuTree->topLevelItem(0));
    QCOMPARE(form.name->text(), QStringLiteral("Editor"));
    QCOMPARE(form.exec->text(), QStringLiteral("sh -c 'exit 0' %f"));
}

void TestApplicationDialog::chooserCancelled()
{
    // The file dialog works over the VFS service, so it has to run before the browse button is
    // clicked.
    QVERIFY(startVfs());
    // The stored folder is where the chooser should open; the check on seen below confirms it.
    MimeRelatedSettings().setPreferredApplicationPath(path(QStringLiteral("my progs")));
    AppInfo info = command(QStringLiteral("sh"), QStringLiteral("sh -c 'exit 0'"), QStringLiteral("go-up"));
    const AppInfo initial = info;
    const auto dialog = showDialog(&info, true);
    QVERIFY(dialog);
    const Form form(dialog.get());

    QString seen;
    // Has to be set up before the click, which blocks while the chooser is open. Capturing seen by
    // reference works because the answer runs during that click.
    MarlinTest::answerNextDialog<FileDialog>([&seen](FileDialog* chooser) {
        seen = chooser->windowTitle() + QLatin1Char('|') + chooser->currentEntry().path();
        chooser->reject();
    });
    form.browse->click();
    // The expected path goes through the VFS as well, so both sides have the form that the VFS
    // gives to paths.
    QCOMPARE(seen, QStringLiteral("Choose application exec path|")
                       + VFS::ptr()->entry(path(QStringLiteral("my progs"))).path());
    // Cancelling does not keep the folder set above: the setting reads /usr/bin afterwards.
    QCOMPARE(MimeRelatedSettings().preferredApplicationPath(), QStringLiteral("/usr/bin"));
    QCOMPARE(form.name->text(), QStringLiteral("sh"));
    QCOMPARE(form.exec->text(), QStringLiteral("sh -c 'exit 0'"));
    QCOMPARE(form.iconName(), QStringLiteral("go-up"));
    // A cancelled choice is no change, so OK stays off.
    QVERIFY(!form.ok->isEnabled());
    QCOMPARE(info, initial);
}

void TestApplicationDialog::chooserPicksProgram_data()
{
    MarlinTest::addNameByteRows();
    // Adds characters that have a meaning in a quoted command or as a field code, on top of the
    // shared rows.
    QTest::newRow("quote, dollar, percent") << QByteArray("it's $HOME `id` 100% run");
}

// A program named with any bytes, in a folder named alike, becomes a command
// that starts exactly that program; its folder is the next start folder;
// OK takes it.
void TestApplicationDialog::chooserPicksProgram()
{
    QFETCH(QByteArray, name);
    QVERIFY(startVfs());
    // A known start value that differs from the chosen folder, so the check at the end shows that
    // the choice replaced it.
    MimeRelatedSettings().setPreferredApplicationPath(QStringLiteral("/usr/bin"));
    // Paths are built and compared as bytes, since the rows are about the exact bytes of a name.
    const QByteArray folder = QFile::encodeName(path(QStringLiteral("chosen"))) + '/' + name;
    const QByteArray program = folder + '/' + name;
    // writeExecutable() wants a path below the test folder, so the folder and its slash are cut
    // off: with "/tmp/t", mid(7) turns "/tmp/t/chosen/a/a" into "chosen/a/a".
    writeExecutable(QFile::decodeName(program).mid(m_dir.path().size() + 1));
    // A failure inside writeExecutable() does not end this test, so the file is checked here.
    QVERIFY(QFileInfo::exists(QFile::decodeName(program)));
    AppInfo info;
    const auto dialog = showDialog(&info, false);
    QVERIFY(dialog);
    const Form form(dialog.get());

    MarlinTest::answerNextDialog<FileDialog>([program](FileDialog* chooser) {
        chooser->selectEntry(VFS::ptr()->entry(QFile::decodeName(program)));
        chooser->accept();
    });
    form.browse->click();
    QCOMPARE(QFile::encodeName(form.name->text()), name);
    QList<QStringList> starts;
    // Expanding the command without files must give one start of one word, the program's path. A
    // missing quote would split the path at its blanks, and a bare % could be read as a field
    // code.
    QVERIFY(OpenObject::expandExec(form.exec->text(), {}, &starts));
    QCOMPARE(starts.size(), 1);
    QCOMPARE(starts.first().size(), 1);
    QCOMPARE(QFile::encodeName(starts.first().first()), program);
    QCOMPARE(QFile::encodeName(MimeRelatedSettings().preferredApplicationPath()), folder);
    QVERIFY(form.ok->isEnabled());

    form.ok->click();
    // OK runs its own check of the command; no box means that it found the program behind the
    // quoted path.
    QCOMPARE(m_answerer.boxes, QStringList());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(info.source(), AppInfo::CommandSource);
    QCOMPARE(QFile::encodeName(info.name()), name);
    QCOMPARE(info.exec(), form.exec->text());
}

// Add and edit share one size, stored when a dialog goes.
void TestApplicationDialog::sizeShared()
{
    // Dialogs of earlier tests have stored their size, so the settings group is removed first. The
    // temporary QSettings writes the removal out when the statement ends.
    QSettings(QStringLiteral("norvale"), QStringLiteral("marlin")).remove(QStringLiteral("mimeAppsService"));
    QVERIFY(!MimeRelatedSettings().applicationDialogSize().isValid());
    AppInfo info;
    {
        ApplicationDialog add(&info, false);
        // With no size stored the dialog opens at the size of its contents, so adjustSize() must
        // not change it.
        const QSize adjusted = add.size();
        add.adjustSize();
        QCOMPARE(add.size(), adjusted);
        // Stored when the block ends and the dialog is destroyed, without OK or Cancel.
        add.resize(520, 430);
    }
    QCOMPARE(MimeRelatedSettings().applicationDialogSize(), QSize(520, 430));
    {
        // Opens at the size that the add dialog left, then stores its own for the check in the
        // other direction.
        ApplicationDialog edit(&info, true);
        QCOMPARE(edit.size(), QSize(520, 430));
        edit.resize(610, 500);
    }
    ApplicationDialog add(&info, false);
    QCOMPARE(add.size(), QSize(610, 500));
}

// Creates the QApplication that the widgets and the dialog poller need, then runs the test slots.
QTEST_MAIN(TestApplicationDialog)
#include "tst_applicationdialog.moc"
