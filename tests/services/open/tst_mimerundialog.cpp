// The choose-application dialog on the test's own applications folder:
// the views of one type's and of all applications, programs added from a
// file (through the real file dialog) or from the desktop menu, the default
// it writes, its size, and its chooser role in the dispatcher.

#include "argvrecords.h"
#include "dialogs/filedialog.h"
#include "runtime/global.h"
#include "mimeappscore.h"
#include "mimeappslistfixture.h"
#include "runtime/mimerelatedsettings.h"
#include "mimerundialog.h"
#include "openobject.h"
#include "vfs.h"
#include "windowanswerer.h"
#include "wrenmenudialog.h"
#include "wrenmenuview.h"
#include "wrenmimeappslists.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace Marlin;

namespace {

// Drives the chooser through its widgets, found by object name, on applications and programs that
// initTestCase() makes under one temporary root. Rows of text steps act on one dialog and compare
// what it shows; other slots check the default written to disk, the entry list, the stored size,
// the tool tips and a real launch. Dialogs that the chooser opens block the caller, so a running
// answerer closes them with a pick that has to be set beforehand. The dialog's settings are
// cleared before each test, but the association file is not, so the test that changes it puts it
// back.
template<typename W>
W* child(QWidget* dialog, const char* name)
{
    return dialog->findChild<W*>(QLatin1String(name));
}

// Reads the first column in the tree's present order, so sorting the tree changes the result.
QStringList rows(MimeRunDialog* dialog)
{
    QStringList names;
    auto* tree = child<QTreeWidget>(dialog, "pTWApps");
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        names << tree->topLevelItem(i)->text(0);
    return names;
}

// An empty string stands for "no current row".
QString current(MimeRunDialog* dialog)
{
    const QTreeWidgetItem* item = child<QTreeWidget>(dialog, "pTWApps")->currentItem();
    return item ? item->text(0) : QString();
}

// Joins both properties into one string such as "checked,disabled", so that a single "expect" step
// covers them together.
QString state(QCheckBox* box)
{
    return QLatin1String(box->isChecked() ? "checked" : "unchecked") + QLatin1Char(',')
           + QLatin1String(box->isEnabled() ? "enabled" : "disabled");
}

// A file that cannot be opened and an empty file both give an empty array; a caller that needs the
// difference has to check for it.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString cType = QStringLiteral("text/x-csrc");

} // namespace

// The slots share one folder, one set of applications and one answerer. The picks, the records of
// dialogs and the stored geometry are reset by init(); files in the folder stay from one slot to
// the next unless a slot removes them.
class TestMimeRunDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void steps_data();
    void steps();
    void useByDefault_data();
    void useByDefault();
    void entriesList();
    void geometry_data();
    void geometry();
    void toolTipIsEscaped();
    void anotherProgramRunsAsOne();

private:
    void answerFileDialog(const QString& path);

    QTemporaryDir m_dir;
    // Canonical form of the temporary folder. Paths built from it are later compared with paths
    // that come back from the dialog and the started program, so a symbolic link in the temporary
    // path must not give a second spelling.
    QString m_root;
    QString m_apps;
    QString m_programs;
    MarlinTest::WindowAnswerer m_answerer;
    // What the next file dialog and menu dialog choose; empty: cancel.
    QString m_filePick;
    QString m_menuPick;
    // Kinds of dialogs in the order they were answered; picks and cancels are recorded alike.
    QStringList m_dialogs;
    // Acts on a chooser that was opened modally. It has to be set before such a chooser opens,
    // since calling an empty std::function throws.
    std::function<void(MimeRunDialog*)> m_onChooser;
};

// Lays out the folder, then the applications, then their order for C files, and starts the
// answerer last, when its callback is complete.
void TestMimeRunDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    m_apps = MarlinTest::setUpMimeAppsShare(m_root);
    QVERIFY(!m_apps.isEmpty());
    m_programs = m_root + QStringLiteral("/programs");
    QVERIFY(QDir().mkpath(m_programs));
    QVERIFY(MarlinTest::installArgvRecorder(m_root, {QStringLiteral("zeta"), QStringLiteral("alpha")}));
    // In the desktop menu, too.
    const auto app = [this](const char* name, const QByteArray& types, const QByteArray& exec) {
        return MarlinTest::writeRunningApplication(m_apps, name, types, exec, "Categories=Utility;\n");
    };
    QVERIFY(app("alpha", "text/x-csrc;", "alpha %F"));
    QVERIFY(app("zeta", "text/x-csrc;application/x-shellscript;", "zeta %F"));
    // The capital is of use: in a case-sensitive sort "Mid" comes before "alpha" and "beta", which
    // is why the rows without a default expect it as the current one.
    QVERIFY(app("Mid", "image/png;", "mid %F"));
    QVERIFY(app("beta", "image/png;", "beta %F"));
    // Claims no type, and its command is one for the window manager instead of a program; the step
    // that picks it from the menu expects a refusal.
    QVERIFY(app("restarter", "", "WRENWM_RESTART"));
    // The store's priority for C files: zeta before alpha, not by name.
    MimeAppsCore::ptr()->writeAssociationList(QStringLiteral("Added Associations"), cType,
                                              {QStringLiteral("zeta.desktop"), QStringLiteral("alpha.desktop")});
    // Proves that the order just written is in force; the expected rows "zeta,alpha" below rest on
    // it.
    QCOMPARE(MimeAppsCore::ptr()->defaultMimeTypeApplication(cType).name(), QStringLiteral("zeta"));

    m_answerer.onModal = [this](QWidget* modal) {
        // Each pick answers one dialog; one that stays open is cancelled.
        if (auto* files = qobject_cast<FileDialog*>(modal)) {
            m_dialogs << QStringLiteral("file dialog");
            // Taking the pick also empties it, so a second file dialog in the same step would be
            // cancelled instead of getting the same file again.
            const QString pick = std::exchange(m_filePick, QString());
            if (pick.isEmpty()) {
                files->reject();
            } else {
                files->selectEntry(VFS::ptr()->entry(pick));
                files->accept();
            }
            return true;
        }
        if (auto* menu = qobject_cast<WrenMenuDialog*>(modal)) {
            m_dialogs << QStringLiteral("menu");
            const QString pick = std::exchange(m_menuPick, QString());
            menu->findChild<WrenMenuView*>()->setSelectedItemPath(pick);
            if (pick.isEmpty())
                menu->reject();
            else
                menu->accept();
            return true;
        }
        // Answered once, from its own event loop: the file dialog that the
        // answer opens needs this poller running.
        auto* chooser = qobject_cast<MimeRunDialog*>(modal);
        if (chooser && !chooser->property("answered").toBool()) {
            // The mark is set before the call is queued, because the poller can meet the same
            // chooser again while it is open. The timer has the chooser as its context, so the
            // call is dropped if the chooser goes first.
            chooser->setProperty("answered", true);
            QTimer::singleShot(0, chooser, [this, chooser] { m_onChooser(chooser); });
        }
        return chooser != nullptr;
        return false;
    };
    m_answerer.start();
}

// Runs before each test function and each of its data rows, so no row sees the picks, boxes or
// dialogs of the one before.
void TestMimeRunDialog::init()
{
    m_answerer.clear();
    m_dialogs.clear();
    m_filePick.clear();
    m_menuPick.clear();
    // A dialog stores its size when it goes, so without this the size from an earlier test would
    // turn up in the geometry rows that expect nothing stored.
    Global::ptr()->settings()->remove(QStringLiteral("mimeRunDialog"));
}

void TestMimeRunDialog::answerFileDialog(const QString& path)
{
    m_filePick = path;
}

// Each row is a small script that steps() plays on one dialog, so a step works on the state that
// the steps before it left.
void TestMimeRunDialog::steps_data()
{
    // Each step is "action argument" or "expect what value"; values of
    // rows are ","-joined, "%all" is every application by name, "%none"
    // no row.
    QTest::addColumn<QStringList>("steps");
    // With no list of the type's own there is nothing to switch to, so the box for all
    // applications is on and locked.
    QTest::newRow("no default: every application, sorted")
        << QStringList{"mime application/x-unknown-type", "expect rows %all", "expect current Mid",
                       "expect all checked,disabled", "expect run enabled"};
    QTest::newRow("default: the type's applications in the store's order")
        << QStringList{"mime text/x-csrc", "expect rows zeta,alpha", "expect current zeta",
                       "expect all unchecked,enabled", "expect usedef unchecked,enabled", "expect run enabled"};
    // C++ sources are a kind of C sources.
    QTest::newRow("no application of its own: the parent type's")
        << QStringList{"mime text/x-c++src", "expect rows zeta,alpha", "expect current zeta",
                       "expect all unchecked,enabled"};
    // The descending sort is made in the view of all applications. Switching it off has to bring
    // back the store's order, not a sorted one, and switching it on again has to bring back the
    // descending order.
    QTest::newRow("the all-applications order comes back reversed")
        << QStringList{"mime text/x-csrc", "all on", "expect rows %all", "sort descending", "all off",
                       "expect rows zeta,alpha", "all on", "expect rows %all-reversed"};
    // The program file is "my prog", but its row reads "my", the first word. Both additions go to
    // the end, in the order they were made.
    QTest::newRow("added applications stay across the views")
        << QStringList{"mime text/x-csrc", "another my prog", "expect current my", "menu Mid",
                       "expect current Mid", "expect rows zeta,alpha,my,Mid", "all on", "all off",
                       "expect rows zeta,alpha,my,Mid"};
    // Only zeta claims this type. Picking beta, which does not, from the full list must not unlock
    // the default box either, while running stays possible.
    QTest::newRow("scripts: never the default")
        << QStringList{"mime application/x-shellscript", "expect current zeta", "expect usedef unchecked,disabled",
                       "all on", "select beta", "expect usedef unchecked,disabled", "expect run enabled"};
    // The two ways to add differ: a menu application that already has a row only becomes current,
    // while the same program file picked twice gives two rows.
    QTest::newRow("a listed menu application is selected, a program added twice")
        << QStringList{"mime text/x-csrc", "menu alpha", "expect current alpha", "expect rows zeta,alpha",
                       "another my prog", "another my prog", "expect rows zeta,alpha,my,my"};
    // The bare "another" and "menu" leave the picks empty, so both dialogs are cancelled. "plain
    // file" is picked but has no execute permission. The last step ends in a blank, which makes
    // its value empty: no message box came up.
    QTest::newRow("cancelled or unusable choices change nothing")
        << QStringList{"mime text/x-csrc", "another", "menu", "another plain file",
                       "expect rows zeta,alpha", "expect current zeta", "expect boxes "};
    // A box is recorded as its title, a colon and its text. The selection made before the refused
    // pick has to survive it.
    QTest::newRow("a window-manager command from the menu is refused")
        << QStringList{"mime text/x-csrc", "select alpha", "menu restarter", "expect rows zeta,alpha",
                       "expect current alpha",
                       "expect boxes Wrong application:You have selected wrong application. Please try another one."};
    // The blank after "mime" and after the names matters: what follows it is the empty argument or
    // the empty expected value.
    QTest::newRow("empty type: nothing shown")
        << QStringList{"mime ", "expect rows ", "expect label ", "expect run disabled", "expect usedef unchecked,disabled"};
}

// Plays the steps of one row in order and stops at the first that fails. The program and the plain
// file are made before the dialog, for the steps that pick them.
void TestMimeRunDialog::steps()
{
    QFETCH(QStringList, steps);
    const QString program = m_programs + QStringLiteral("/my prog");
    QFile::copy(QStringLiteral("/bin/true"), program);
    const QString plain = m_programs + QStringLiteral("/plain file");
    // Opening for writing creates the file, empty and without execute permission.
    QFile(plain).open(QIODevice::WriteOnly);
    QStringList all;
    for (const AppInfo& app : MimeAppsCore::ptr()->allRegisteredApplications())
        all << app.name();
    // As the tree sorts: by the text, case-sensitively.
    std::sort(all.begin(), all.end());
    QStringList reversed = all;
    std::reverse(reversed.begin(), reversed.end());

    MimeRunDialog dialog;
    for (const QString& step : qAsConst(steps)) {
        // A step without a blank gives -1 here, and left(-1) returns the whole string: "another"
        // becomes the action "another" with an empty argument. "another my prog" splits at the
        // first blank only, so the argument keeps its own.
        const int blank = step.indexOf(QLatin1Char(' '));
        const QString action = step.left(blank);
        QString argument = blank < 0 ? QString() : step.mid(blank + 1);
        if (action == QLatin1String("mime")) {
            dialog.setMime(argument);
        } else if (action == QLatin1String("all")) {
            child<QCheckBox>(&dialog, "pCBAllApps")->setChecked(argument == QLatin1String("on"));
        } else if (action == QLatin1String("sort")) {
            child<QTreeWidget>(&dialog, "pTWApps")->header()->setSortIndicator(0, Qt::DescendingOrder);
        } else if (action == QLatin1String("select")) {
            auto* tree = child<QTreeWidget>(&dialog, "pTWApps");
            tree->setCurrentItem(tree->findItems(argument, Qt::MatchExactly).value(0));
        } else if (action == QLatin1String("another")) {
            m_filePick = argument.isEmpty()                      ? QString()
                         : argument == QLatin1String("%folder") ? m_programs
                                                                 : m_programs + QLatin1Char('/') + argument;
            // Does not return before the file dialog is closed, so the pick has to be in place by
            // now; the answerer closes the dialog from the nested event loop.
            dialog.pbAnotherClicked();
        } else if (action == QLatin1String("menu")) {
            m_menuPick = argument.isEmpty() ? QString() : m_apps + QLatin1Char('/') + argument + QStringLiteral(".desktop");
            dialog.menuButtonClicked();
        } else if (action == QLatin1String("expect")) {
            // Splits a second time: "rows zeta,alpha" gives "rows" and "zeta,alpha", and "rows "
            // gives an empty value, which stands for no row.
            const int second = argument.indexOf(QLatin1Char(' '));
            const QString what = argument.left(second);
            QString value = argument.mid(second + 1);
            QString actual;
            if (what == QLatin1String("rows")) {
                // The longer word has to go first. "%all" is the beginning of "%all-reversed", so
                // the other order would leave the sorted names with "-reversed" behind them.
                value.replace(QLatin1String("%all-reversed"), reversed.join(QLatin1Char(',')));
                value.replace(QLatin1String("%all"), all.join(QLatin1Char(',')));
                actual = rows(&dialog).join(QLatin1Char(','));
            } else if (what == QLatin1String("current")) {
                actual = current(&dialog);
            } else if (what == QLatin1String("all")) {
                actual = state(child<QCheckBox>(&dialog, "pCBAllApps"));
            } else if (what == QLatin1String("usedef")) {
                actual = state(child<QCheckBox>(&dialog, "pCBUseDef"));
            } else if (what == QLatin1String("run")) {
                actual = QLatin1String(child<QPushButton>(&dialog, "pPBRun")->isEnabled() ? "enabled" : "disabled");
            } else if (what == QLatin1String("label")) {
                actual = child<QLabel>(&dialog, "pTLMime")->text();
            } else if (what == QLatin1String("boxes")) {
                actual = m_answerer.boxes.join(QLatin1Char('|'));
            }
            QVERIFY2(actual == value, qPrintable(step + QStringLiteral(" | actual: ") + actual));
        } else {
            // A misspelt action fails the row instead of being passed over.
            QFAIL(qPrintable(step));
        }
    }
    // QFile::copy() does not overwrite, so the copy is taken away to let the next row make its
    // own.
    QFile::remove(program);
}

// An empty default id means that the association file must stay as it was, byte for byte. An empty
// box means that no message may come up.
void TestMimeRunDialog::useByDefault_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("defaultId");
    // The program file picked with "Another...", and the box shown.
    QTest::addColumn<QString>("programName");
    QTest::addColumn<QString>("box");
    QTest::newRow("already the default: nothing written") << "zeta" << QString() << "odd prog" << QString();
    QTest::newRow("another listed application") << "alpha" << "alpha.desktop" << "odd prog" << QString();
    // Named after the program's first word, as every command application.
    QTest::newRow("a command: a desktop file of its own")
        << "another" << "wren-odd.desktop" << "odd prog" << QString();
    // Other programs could not start it: it runs this once.
    QTest::newRow("a program holding \"%\" and \"=\": not stored")
        << "another" << QString() << "odd=1 50%"
        << QStringLiteral("Use by default:This program cannot be made the default: other programs could not start "
                          "it from a path that holds both \"%\" and \"=\".");
}

// Picks an application, ticks the default box and runs it, then reads the result from the store
// and from disk, not from the dialog.
void TestMimeRunDialog::useByDefault()
{
    QFETCH(QString, choice);
    QFETCH(QString, defaultId);
    QFETCH(QString, programName);
    QFETCH(QString, box);
    const QString list = GetWritableMimeappsList();
    const QByteArray before = readAll(list);
    // The rest compares with this copy and writes it back. An empty one could also mean that the
    // file was not readable, and two failed reads would compare equal.
    QVERIFY(!before.isEmpty());
    const QString program = m_programs + QLatin1Char('/') + programName;
    QFile::copy(QStringLiteral("/bin/true"), program);
    {
        // The inner block destroys the dialog before the files are looked at.
        MimeRunDialog dialog;
        dialog.setMime(cType);
        if (choice == QLatin1String("another")) {
            m_filePick = program;
            dialog.pbAnotherClicked();
        } else {
            auto* tree = child<QTreeWidget>(&dialog, "pTWApps");
            tree->setCurrentItem(tree->findItems(choice, Qt::MatchExactly).value(0));
        }
        child<QCheckBox>(&dialog, "pCBUseDef")->setChecked(true);
        // Keeps the dialog's signals from reaching anyone while it is accepted; result() is set
        // all the same.
        QSignalBlocker finished(&dialog);
        dialog.pbRunClicked();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    QCOMPARE(m_answerer.boxes, box.isEmpty() ? QStringList() : QStringList(box));
    if (defaultId.isEmpty()) {
        QCOMPARE(readAll(list), before);
        QFile::remove(program);
        return;
    }
    const QStringList defaults =
        MimeAppsCore::ptr()->readAssociationList(QStringLiteral("Default Applications"), cType);
    // The first id in the list is the one that counts as the default; value(0) gives an empty
    // string for an empty list, which then fails the comparison.
    QCOMPARE(defaults.value(0), defaultId);
    const AppInfo now = MimeAppsCore::ptr()->defaultMimeTypeApplication(cType);
    if (choice == QLatin1String("another")) {
        QCOMPARE(now.exec(), AppInfo::execForProgram(program));
        // The id is "wren-odd.desktop" but the file is "odd.desktop": a desktop file's id joins
        // the names of its subfolders to the file name with dashes.
        QVERIFY(QFile::exists(MimeAppsCore::customApplicationsFolder() + QStringLiteral("/odd.desktop")));
    }
    // Back to the fixture's state.
    QFile f(list);
    // init() does not touch this file, and later tests count on zeta being the default for C
    // files, so the old bytes go back here.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(before);
    f.close();
    QFile::remove(MimeAppsCore::customApplicationsFolder() + QStringLiteral("/odd.desktop"));
    QFile::remove(program);
    // Also shows that the store notices the restored file and does not go on answering from what
    // it read before.
    QCOMPARE(MimeAppsCore::ptr()->defaultMimeTypeApplication(cType).name(), QStringLiteral("zeta"));
}

// All entries are listed; three rows show without scrolling.
void TestMimeRunDialog::entriesList()
{
    MimeRunDialog dialog;
    auto* list = child<QListWidget>(&dialog, "entriesListWidget");
    // isHidden() tells whether the list itself was hidden; isVisible() would be false here anyway,
    // as the dialog is not shown yet.
    QVERIFY(list->isHidden());
    EntryList entries;
    // The names hold markup on purpose: text and tool tip are compared with the plain path below.
    for (int i = 0; i < 10; ++i)
        entries << VFS::ptr()->entry(m_root + QStringLiteral("/entry %1 <b>").arg(i));
    dialog.setEntries(entries);
    dialog.show();
    QVERIFY(!list->isHidden());
    QCOMPARE(list->count(), 10);
    QCOMPARE(list->item(9)->text(), entries.at(9).path());
    QCOMPARE(list->item(9)->toolTip(), entries.at(9).path());
    QCOMPARE(list->item(0)->flags(), Qt::NoItemFlags);
    // The expected height is the frame at top and bottom plus three rows: with a frame of 1 and
    // rows of 18 pixels, 2 + 54 = 56.
    int three = 2 * list->frameWidth();
    for (int i = 0; i < 3; ++i)
        three += list->visualItemRect(list->item(i)).height();
    // Rows that were not laid out would have height 0, and the sum would then be the frame alone.
    QVERIFY(list->visualItemRect(list->item(0)).height() > 0);
    QCOMPARE(list->maximumHeight(), three);
    // The layout gives the list its height only as events are handled, so this comparison is tried
    // again for a while; the maximum is set at once.
    QTRY_COMPARE(list->height(), three);
}

// An invalid QVariant means that the key is not written at all, which differs from a stored 0. One
// stored side without the other does not count, so the width 500 alone still gives 426 by 493.
void TestMimeRunDialog::geometry_data()
{
    QTest::addColumn<QVariant>("width");
    QTest::addColumn<QVariant>("height");
    QTest::addColumn<QSize>("size");
    QTest::newRow("nothing stored: the form's size") << QVariant() << QVariant() << QSize(426, 493);
    QTest::newRow("only the width: the form's size") << QVariant(500) << QVariant() << QSize(426, 493);
    QTest::newRow("both") << QVariant(500) << QVariant(520) << QSize(500, 520);
}

void TestMimeRunDialog::geometry()
{
    QFETCH(QVariant, width);
    QFETCH(QVariant, height);
    QFETCH(QSize, size);
    QSettings* settings = Global::ptr()->settings();
    if (width.isValid())
        settings->setValue(QStringLiteral("mimeRunDialog/geometry/width"), width);
    if (height.isValid())
        settings->setValue(QStringLiteral("mimeRunDialog/geometry/height"), height);
    {
        MimeRunDialog dialog;
        QCOMPARE(dialog.size(), size);
        // Differs in both sides from the starting size of each row, so the values read below can
        // only come from this resize.
        dialog.resize(440, 460);
    }
    // Kept when the dialog goes.
    QCOMPARE(settings->value(QStringLiteral("mimeRunDialog/geometry/width")).toInt(), 440);
    QCOMPARE(settings->value(QStringLiteral("mimeRunDialog/geometry/height")).toInt(), 460);
}

// Names, comments and commands come from files: the rich tool tip shows
// them as text; the row keeps the whole application.
void TestMimeRunDialog::toolTipIsEscaped()
{
    // The row can be added and searched without a type being set first.
    MimeRunDialog dialog;
    AppInfo app;
    app.setName(QStringLiteral("<img src=x>&"));
    app.setComment(QStringLiteral("<b>c</b>"));
    app.setExec(QStringLiteral("run <i>x</i>"));
    QTreeWidgetItem* row = dialog.addApplicationItem(app);
    QCOMPARE(row->toolTip(0), QStringLiteral("<b>&lt;img src=x&gt;&amp;</b><br>&lt;b&gt;c&lt;/b&gt;<br><br>"
                                             "<i>run &lt;i&gt;x&lt;/i&gt;</i>"));
    QCOMPARE(row->text(0), app.name());
    // The application travels in the row's user data; the visible text alone would not be enough
    // to run it.
    QCOMPARE(row->data(0, Qt::UserRole).value<AppInfo>(), app);
    QCOMPARE(dialog.findApplicationItem(app), row);
    // The search compares whole applications, not names: without its comment this one equals no
    // row.
    app.setComment(QString());
    QCOMPARE(dialog.findApplicationItem(app), nullptr);
    // With an empty comment its line goes as well, so two breaks are left instead of three.
    QCOMPARE(dialog.addApplicationItem(app)->toolTip(0),
             QStringLiteral("<b>&lt;img src=x&gt;&amp;</b><br><br><i>run &lt;i&gt;x&lt;/i&gt;</i>"));
}

// A program picked through "Another..." at a path with blanks, a quote and
// "%" runs as exactly that program, on the group's files.
void TestMimeRunDialog::anotherProgramRunsAsOne()
{
    // Earlier tests also start recorder programs; taking their records now leaves only this test's
    // launch to count.
    MarlinTest::takeArgvRecords(m_root);
    const QString program = m_programs + QStringLiteral("/my 'odd' 100% \"app\"");
    QVERIFY(QFile::copy(QStringLiteral(MARLIN_TEST_BINARY_DIR "/tests/common/argvrecorder"), program));
    // Makes sure that the copy may be executed, as the dialog refuses a file that may not.
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString file = m_root + QStringLiteral("/a file.c");
    QFile(file).open(QIODevice::WriteOnly);
    // Runs inside the chooser's event loop: the first call waits there for the file dialog, and
    // the click on the run button then ends the chooser.
    m_onChooser = [this, program](MimeRunDialog* chooser) {
        m_dialogs << QStringLiteral("chooser");
        m_filePick = program;
        chooser->pbAnotherClicked();
        chooser->findChild<QPushButton*>(QStringLiteral("pPBRun"))->click();
    };
    OpenObject open;
    // The "dialog" option asks for the chooser even though C files have a default. The call comes
    // back after the chooser is closed, so the list of dialogs is complete on the next line.
    open.openEntries(EntryList(VFS::ptr()->entry(file)), {{QStringLiteral("dialog"), true}});
    QCOMPARE(m_dialogs, (QStringList{"chooser", "file dialog"}));
    // The program runs as a process of its own and writes its record some time later. If none
    // comes within 30 seconds, the size comparison below fails.
    QTest::qWaitFor([&] { return MarlinTest::argvRecordCount(m_root) >= 1; }, 30000);
    const QList<MarlinTest::ArgvRecord> records = MarlinTest::takeArgvRecords(m_root);
    QCOMPARE(records.size(), 1);
    // The whole file name has to come back. A command split at a blank, or a "%" taken for a field
    // code, would give another program or further arguments.
    QCOMPARE(records.at(0).program, QFile::encodeName(QFileInfo(program).fileName()));
    QCOMPARE(records.at(0).arguments, QList<QByteArray>{QFile::encodeName(file)});
    QVERIFY(m_answerer.boxes.isEmpty());
    // The folder is remembered for the next pick.
    QCOMPARE(MimeRelatedSettings().preferredApplicationPath(), m_programs);
}

QTEST_MAIN(TestMimeRunDialog)
#include "tst_mimerundialog.moc"
