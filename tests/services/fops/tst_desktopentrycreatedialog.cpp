// The launcher dialog of the file-operation service, offscreen: written at
// its target on Ok, kept open with a message when the folder refuses, and
// filled from a launcher of the desktop menu; the properties editor shows
// and stores the fields of the chosen type.

#include "scratchmounts.h"
#include "unprivileged.h"
#include "windowanswerer.h"

#include "desktopentrycreatedialog.h"
#include "vfs.h"
#include "wrendesktopentrypropswidget.h"
#include "wrenmenudialog.h"
#include "wrenuidesktopentry.h"

#include <KConfigGroup>
#include <KDesktopFile>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

// Exercises the launcher dialog and its properties editor through their child widgets, found by
// object name, then reads the results back from disk. One launcher is written to the applications
// folder and the window answerer is started once for the whole run; the answerer's records are
// cleared before each test and data row, so a test compares only the windows it caused. The
// answerer records the message boxes that Ok brings up and, through a hook, operates the menu
// dialog. All tests share one temporary folder, so each test or row uses file names of its own.
QLineEdit* field(QWidget* dialog, const char* name)
{
    return dialog->findChild<QLineEdit*>(QLatin1String(name));
}

// The click signal is emitted before click() returns, so a test can look at the result and the
// recorded boxes on the next line.
void click(QWidget* dialog, QDialogButtonBox::StandardButton which)
{
    dialog->findChild<QDialogButtonBox*>()->button(which)->click();
}

} // namespace

// QtTest runs the private slots as tests, except that initTestCase() runs once first, init()
// before each test and row, and a slot ending in _data supplies the rows of the test it is named
// after.
class TestDesktopEntryCreateDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void writtenOnOk();
    void readOnlyFolderKeepsTheDialog();
    void copyFromTheMenu_data();
    void copyFromTheMenu();
    void linkFields();
    void namePlantedWhileOpen_data();
    void namePlantedWhileOpen();
    void namePlantedWhileOpenUnprivileged();

private:
    QTemporaryDir m_dir;
    WindowAnswerer m_answerer;
    QString m_menuEntry;
    // The exact bytes written to m_menuEntry, kept so that copyFromTheMenu() can show that editing
    // a copy leaves the source alone.
    QByteArray m_menuContents;
};

void TestDesktopEntryCreateDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString applications = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    QVERIFY(QDir().mkpath(applications));
    m_menuEntry = applications + QStringLiteral("/zeta.desktop");
    m_menuContents = "[Desktop Entry]\nType=Application\nName=Zeta Editor\nComment=Edits text\nExec=zeta --new %F\n"
                     "Icon=accessories-text-editor\nTerminal=true\nCategories=Utility;TextEditor;\n";
    QFile menu(m_menuEntry);
    QVERIFY(menu.open(QIODevice::WriteOnly));
    menu.write(m_menuContents);
    menu.close();
    m_answerer.start();
}

void TestDesktopEntryCreateDialog::init()
{
    m_answerer.clear();
    // The hook set by copyFromTheMenu() captures that test's locals by reference, so it must not
    // outlive the test, even one that ended early on a failed check.
    m_answerer.onModal = nullptr;
}

void TestDesktopEntryCreateDialog::writtenOnOk()
{
    const QString target = m_dir.filePath(QStringLiteral("tool.desktop"));
    DesktopEntryCreateDialog dialog(VFS::ptr()->entry(target));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Create desktop entry %1").arg(target));
    QCOMPARE(dialog.propsWidget()->type(), QStringLiteral("Application"));
    dialog.show();
    // Characters that mean something in markup must come back from the file exactly as typed.
    field(&dialog, "pLEName")->setText(QStringLiteral("Tool & <b>more</b>"));
    field(&dialog, "pLEExec")->setText(QStringLiteral("tool --open %f"));
    field(&dialog, "pLEIcon")->setText(QStringLiteral("tool-icon"));
    click(&dialog, QDialogButtonBox::Ok);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(m_answerer.boxes.isEmpty());
    const KDesktopFile written(target);
    QCOMPARE(written.readType(), QStringLiteral("Application"));
    QCOMPARE(written.readName(), QStringLiteral("Tool & <b>more</b>"));
    QCOMPARE(written.desktopGroup().readEntry("Exec"), QStringLiteral("tool --open %f"));
    QCOMPARE(written.readIcon(), QStringLiteral("tool-icon"));
    // The URL key belongs to the Link type; an application must not get even an empty one.
    QVERIFY(!written.desktopGroup().hasKey("URL"));
}

void TestDesktopEntryCreateDialog::readOnlyFolderKeepsTheDialog()
{
    const QString folder = m_dir.filePath(QStringLiteral("ro"));
    QVERIFY(mountTmpfs(folder, 1 << 20));
    // A read-only mount refuses root too, which permission bits would not do.
    QVERIFY(remountReadOnly(folder));
    const QString target = folder + QStringLiteral("/new \"one\".desktop");
    DesktopEntryCreateDialog dialog(VFS::ptr()->entry(target));
    dialog.show();
    field(&dialog, "pLEName")->setText(QStringLiteral("New"));
    click(&dialog, QDialogButtonBox::Ok);
    // The quotes in the file name appear unescaped inside the quotes of the message. The text
    // names only the file; the full path is in the details.
    QCOMPARE(m_answerer.boxes,
             QStringList{QStringLiteral("Create shortcut:Can't create shortcut with name \"new \"one\".desktop\".")});
    QCOMPARE(m_answerer.boxDetails, QStringList{QStringLiteral("Check your privileges: \"%1\"").arg(target)});
    QCOMPARE(m_answerer.boxIcons, QList<int>{int(QMessageBox::Critical)});
    QCOMPARE(m_answerer.boxPlainTexts, QList<bool>{true});
    QVERIFY(dialog.isVisible());
    QVERIFY(QDir(folder).isEmpty());
    click(&dialog, QDialogButtonBox::Cancel);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Unmounted before the temporary folder is removed, since a mount point cannot be deleted.
    QProcess::execute(QStringLiteral("umount"), {folder});
}

void TestDesktopEntryCreateDialog::copyFromTheMenu_data()
{
    QTest::addColumn<QString>("choice"); // an item, "" for none, "cancel"
    QTest::addColumn<bool>("filled");
    QTest::newRow("a launcher") << QStringLiteral("Zeta Editor") << true;
    QTest::newRow("nothing chosen") << QString() << false;
    QTest::newRow("cancelled") << QStringLiteral("cancel") << false;
}

void TestDesktopEntryCreateDialog::copyFromTheMenu()
{
    QFETCH(QString, choice);
    QFETCH(bool, filled);
    // The row's tag makes the target unique, as in "copy a launcher.desktop", so no row finds a
    // file written by another.
    const QString target = m_dir.filePath(QStringLiteral("copy %1.desktop").arg(QTest::currentDataTag()));
    DesktopEntryCreateDialog dialog(VFS::ptr()->entry(target));
    dialog.show();
    // A marker value: a copy must replace it, while a cancelled or empty choice must leave it.
    field(&dialog, "pLEName")->setText(QStringLiteral("Typed"));
    QStringList menus;
    // Set before the click on the copy button, because the menu dialog is handled while that click
    // is still in progress. Returns false for a window that is not the menu dialog.
    m_answerer.onModal = [&](QWidget* modal) {
        auto* menu = qobject_cast<WrenMenuDialog*>(modal);
        if (!menu)
            return false;
        menus << menu->parentWidget()->metaObject()->className();
        if (choice == QLatin1String("cancel")) {
            menu->reject();
            return true;
        }
        auto* tree = menu->findChild<QTreeWidget*>(QStringLiteral("menuTree"));
        if (!choice.isEmpty()) {
            // Without the recursive flag only top-level items would be searched. If the launcher
            // is not found nothing gets selected, and the row fails later at the name comparison.
            const QList<QTreeWidgetItem*> items =
                tree->findItems(choice, Qt::MatchExactly | Qt::MatchRecursive);
            if (!items.isEmpty())
                tree->setCurrentItem(items.first());
        }
        menu->accept();
        // Accepted only with an application chosen.
        if (menu->isVisible())
            menu->reject();
        return true;
    };
    dialog.findChild<QPushButton*>(QStringLiteral("pPBCopyFrom"))->click();
    // Shows at once that exactly one menu dialog was opened and that its parent is the create
    // dialog.
    QCOMPARE(menus, QStringList{QStringLiteral("Marlin::DesktopEntryCreateDialog")});
    QCOMPARE(field(&dialog, "pLEName")->text(), filled ? QStringLiteral("Zeta Editor") : QStringLiteral("Typed"));
    if (!filled)
        return;
    QCOMPARE(field(&dialog, "pLEExec")->text(), QStringLiteral("zeta --new %F"));
    QCOMPARE(field(&dialog, "pLEComment")->text(), QStringLiteral("Edits text"));
    QVERIFY(dialog.findChild<QCheckBox*>(QStringLiteral("pCBTerminal"))->isChecked());
    // The user may still change a field.
    field(&dialog, "pLEName")->setText(QStringLiteral("My Zeta"));
    click(&dialog, QDialogButtonBox::Ok);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const KDesktopFile written(target);
    // Only the name was changed by hand; the comment, command, icon and terminal flag must all
    // come from the menu's launcher.
    QCOMPARE(written.readName(), QStringLiteral("My Zeta"));
    QCOMPARE(written.readComment(), QStringLiteral("Edits text"));
    QCOMPARE(written.desktopGroup().readEntry("Exec"), QStringLiteral("zeta --new %F"));
    QCOMPARE(written.readIcon(), QStringLiteral("accessories-text-editor"));
    QCOMPARE(written.desktopGroup().readEntry("Terminal"), QStringLiteral("true"));
    // The menu's launcher is left as it was.
    QFile menu(m_menuEntry);
    QVERIFY(menu.open(QIODevice::ReadOnly));
    QCOMPARE(menu.readAll(), m_menuContents);
}

void TestDesktopEntryCreateDialog::linkFields()
{
    WrenDesktopEntryPropsWidget editor;
    editor.setType(QStringLiteral("Link"), {QStringLiteral("Application"), QStringLiteral("Link")});
    // isVisible() is false for any child of a window not yet shown, so the editor is shown before
    // the fields are checked.
    editor.show();
    QVERIFY(editor.findChild<QLineEdit*>(QStringLiteral("pLEURL"))->isVisible());
    QVERIFY(!editor.findChild<QLineEdit*>(QStringLiteral("pLEExec"))->isVisible());
    editor.findChild<QLineEdit*>(QStringLiteral("pLEName"))->setText(QStringLiteral("Site"));
    // The field is hidden for a link but still takes text; the check on the Exec key below shows
    // that such text is not saved.
    editor.findChild<QLineEdit*>(QStringLiteral("pLEExec"))->setText(QStringLiteral("never"));
    editor.findChild<QLineEdit*>(QStringLiteral("pLEURL"))->setText(QStringLiteral("https://example.org/"));
    const QString path = m_dir.filePath(QStringLiteral("site.desktop"));
    WrenUIDesktopEntry entry;
    entry.setFilePath(path);
    editor.saveTo(entry);
    QVERIFY(entry.save());
    const KDesktopFile written(path);
    QCOMPARE(written.readType(), QStringLiteral("Link"));
    QCOMPARE(written.readName(), QStringLiteral("Site"));
    QCOMPARE(written.desktopGroup().readEntry("URL"), QStringLiteral("https://example.org/"));
    QVERIFY(!written.desktopGroup().hasKey("Exec"));

    // Switching the type shows the other fields; one type is no choice.
    editor.findChild<QComboBox*>(QStringLiteral("pCBType"))->setCurrentIndex(0);
    QVERIFY(editor.findChild<QLineEdit*>(QStringLiteral("pLEExec"))->isVisible());
    QVERIFY(!editor.findChild<QLineEdit*>(QStringLiteral("pLEURL"))->isVisible());
    editor.setType(QStringLiteral("Link"), {QStringLiteral("Link")});
    QVERIFY(!editor.findChild<QComboBox*>(QStringLiteral("pCBType"))->isEnabled());
}

void TestDesktopEntryCreateDialog::namePlantedWhileOpen_data()
{
    QTest::addColumn<QString>("planted"); // "link", "dangling link" or "file"
    QTest::newRow("link to the user's file") << QStringLiteral("link");
    QTest::newRow("dangling link") << QStringLiteral("dangling link");
    QTest::newRow("file made meanwhile") << QStringLiteral("file");
}

// The name was free when the dialog opened; in a folder that others may
// write, a link or a file put there before Ok is neither written through
// nor merged into: the user is told, and the dialog stays.
void TestDesktopEntryCreateDialog::namePlantedWhileOpen()
{
    QFETCH(QString, planted);
    const QString shared = m_dir.filePath(QStringLiteral("shared ") + planted);
    QVERIFY(QDir().mkpath(shared));
    // mkpath() is subject to the umask, so the mode is set explicitly to let others write here.
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0777) == 0);
    const QString own = m_dir.filePath(QStringLiteral("own ") + planted);
    const QByteArray ownBytes = "[Desktop Entry]\nType=Application\nName=Mine\nExec=mine\n";
    {
        // The inner scope closes the file before its times are set; a later flush would move the
        // modification time again.
        QFile file(own);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(ownBytes), qint64(ownBytes.size()));
    }
    // Set explicitly so that the 0600 expected at the end does not depend on the umask.
    QVERIFY(QFile::setPermissions(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // The access time, then the modification time. A date long past gives away any write, even of
    // the same bytes, and the 5 nanoseconds also reveal a time put back in whole seconds only.
    const timespec past[2] = {{1000000000, 0}, {1000000000, 5}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(own).constData(), past, 0) == 0);
    const QString target = shared + QStringLiteral("/tool.desktop");
    // Must never come to exist: writing through the dangling link would create it.
    const QString nowhere = m_dir.filePath(QStringLiteral("nowhere ") + planted + QStringLiteral(".desktop"));

    // Built before anything is planted, so the name is still free at this point.
    DesktopEntryCreateDialog dialog(VFS::ptr()->entry(target));
    dialog.show();
    field(&dialog, "pLEName")->setText(QStringLiteral("Tool"));
    field(&dialog, "pLEExec")->setText(QStringLiteral("tool"));
    // QFile::link() takes the file pointed to first and the link's own name second.
    if (planted == QLatin1String("link"))
        QVERIFY(QFile::link(own, target));
    else if (planted == QLatin1String("dangling link"))
        QVERIFY(QFile::link(nowhere, target));
    else
        QVERIFY(QFile::copy(own, target));
    click(&dialog, QDialogButtonBox::Ok);

    QCOMPARE(m_answerer.boxes,
             QStringList{QStringLiteral("Create shortcut:Can't create shortcut with name \"tool.desktop\".")});
    QVERIFY(dialog.isVisible());
    // Rejected is also the value a dialog starts with, so this shows only that Ok did not accept
    // it.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // What was there stays as it was, and so does what it leads to.
    QCOMPARE(QFileInfo(target).isSymLink(), planted != QLatin1String("file"));
    if (planted == QLatin1String("file")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), ownBytes);
    }
    QFile file(own);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), ownBytes);
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(own).constData(), &st) == 0);
    // Only the modification time is compared, as reading the file just above may have changed the
    // access time.
    QCOMPARE(qint64(st.st_mtim.tv_sec), qint64(1000000000));
    QCOMPARE(qint64(st.st_mtim.tv_nsec), qint64(5));
    // The mask drops the file type bits: 0100600 & 07777 gives 0600.
    QCOMPARE(int(st.st_mode & 07777), 0600);
    QVERIFY(!QFileInfo::exists(nowhere));
    // Nothing of the dialog's own is left in the folder.
    QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("tool.desktop")});
    click(&dialog, QDialogButtonBox::Cancel);
}

// The same for a user who is not root, whose own files are what a planted
// link would lead to.
void TestDesktopEntryCreateDialog::namePlantedWhileOpenUnprivileged()
{
    if (!mustDropPrivileges())
        QSKIP("runs as root only, to re-run as another user");
    // A QtTest program exits with 0 only when no test failed.
    QCOMPARE(runUnprivilegedAtHome(QStringLiteral("namePlantedWhileOpen")), 0);
}

// The program needs a QApplication for its widgets, which QTEST_MAIN creates. The moc file is
// included below because the class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestDesktopEntryCreateDialog)
#include "tst_desktopentrycreatedialog.moc"
