// The folder dialog over real temporary folders and the places of the fake
// VFS service, with the fake file-operation service recording "makeDir";
// offscreen. Message boxes are answered from a timer.

#include "dialoganswer.h"
#include "dialogs/dirdialog.h"
#include "dialogs/dirdialog_p.h"
#include "fakeservicecontrol.h"
#include "fakevfsservice.h"
#include "fileoperationcalls.h"
#include "runtime/global.h"
#include "places/navigation.h"
#include "dialogs/stringdialog.h"
#include "stringmaps.h"
#include "views/treewidget.h"
#include "vfs.h"
#include "vfsplacebase.h"
#include "windowanswerer.h"
#include "wrentabletmode.h"
#include "wrentabletmode_p.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

using namespace Marlin;
using MarlinTest::FakeServiceControl;
using MarlinTest::FakeVfsService;

namespace {

// Answers, while it lives, each box that asks for a new folder's name with
// name(n), n counting the boxes from 1; other windows go to the answerer
// as before.
class NewFolderNames
{
public:
    // m_before is copied in the initializer list, so it holds the old hook before the body
    // overwrites onModal. The new hook captures this, so the object has to stay where it was made
    // until its destructor takes the hook out again.
    NewFolderNames(MarlinTest::WindowAnswerer& answerer, std::function<QString(int)> name)
        : m_answerer(answerer)
        , m_before(answerer.onModal)
        , m_name(std::move(name))
    {
        m_answerer.onModal = [this](QWidget* window) {
            // The earlier hook is asked first and keeps its claim: a window it returns true for is
            // not touched here. False at the end hands the window back to the answerer's own
            // handling.
            if (m_before(window))
                return true;
            auto* names = qobject_cast<StringDialog*>(window);
            if (!names)
                return false;
            // Counted before the name is built, so the first box gets m_name(1). Accepting the box
            // from inside the hook ends its modal run, and the click that opened it can return.
            ++m_asked;
            names->findChild<QLineEdit*>()->setText(m_name(m_asked));
            names->accept();
            return true;
        };
    }
    // Puts back the hook found at construction. Two of these objects alive at once would have to
    // end in reverse order, or an outdated hook would be put back.
    ~NewFolderNames() { m_answerer.onModal = m_before; }
    int asked() const { return m_asked; }

private:
    MarlinTest::WindowAnswerer& m_answerer;
    // A copy, not a reference: the member it is taken from is overwritten right after.
    const std::function<bool(QWidget*)> m_before;
    const std::function<QString(int)> m_name;
    int m_asked = 0;
};

} // namespace

// Each test builds its own DirDialog, while the temporary folders, the fake services, the window
// answerer and the application's settings are shared by all of them. A test that counts boxes or
// calls therefore relies on these being emptied first: init() does it for the boxes, clearCalls()
// in the test itself for the calls.
class TestDirDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void construction();
    void acceptSelection_data();
    void acceptSelection();
    void typedPath_data();
    void typedPath();
    void buttonTexts();
    void sideAndBottomWidgets();
    void newFolderButton();
    void newFolderButtonFollowsFolder();
    void getExistingDirectory();
    void settings();
    void tabletMode();

private:
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    Entry entry(const QString& name) const { return VFS::ptr()->entry(path(name)); }
    Entry place(const QString& placePath) const
    {
        return VFS::ptr()->placeBase()->placeEntry(placePath);
    }
    // A place with a local folder behind it (the mounted stick).
    Entry dirPlace() const
    {
        // Searches level by level: the first pass looks at the children of the places root, the
        // third at their grandchildren. The first folder place met wins. A null entry comes back
        // if three levels hold none, so the caller checks the result with isDirPlace().
        EntryList pending{VFS::ptr()->placesEntry()};
        for (int depth = 0; depth < 3; ++depth) {
            EntryList next;
            for (const Entry& parent : pending) {
                for (const Entry& child : VFS::ptr()->placeBase()->childEntries(parent)) {
                    if (child.isDirPlace())
                        return child;
                    next << child;
                }
            }
            pending = next;
        }
        return Entry();
    }
    DirDialogPrivate* priv(DirDialog& dialog) { return DirDialogPrivate::get(&dialog); }

    std::unique_ptr<FakeVfsService> m_service;
    FakeServiceControl m_fops{QStringLiteral("kavolinux.marlin.fops")};
    QTemporaryDir m_dir;
    // The canonical path of m_dir, set in initTestCase(); path() and entry() give usable results
    // only after that.
    QString m_root;
    MarlinTest::WindowAnswerer m_answerer;
};

void TestDirDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Resolves symbolic links in the temporary folder's path, so that paths built from it compare
    // equal to resolved ones.
    m_root = QDir(m_dir.path()).canonicalPath();
    QDir root(m_root);
    // mkpath makes missing parents, so "a/b" gives "a" as well. "a" is the usual start folder, "d"
    // stands behind the stick, and "e" behind both the favorite and the share "data".
    for (const char* folder : {"a/b", "d", "e"})
        QVERIFY(root.mkpath(QLatin1String(folder)));
    QFile file(path(QStringLiteral("a/file.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    // The order matters: settings and places are set up before the service starts, and VFS::ptr()
    // is first called once the service is running.
    QVERIFY(MarlinTest::writeVfsSettings("[Network]\nEnabled=true\n"));
    m_service = std::make_unique<FakeVfsService>();
    StringMap shares;
    shares.insert(QStringLiteral("data"), path(QStringLiteral("e")));
    MarlinTest::setPanelPlaces(*m_service, path(QStringLiteral("d")), path(QStringLiteral("e")),
                               shares);
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    // The dialogs under test are modal; the answerer leaves them alone.
    m_answerer.onModal = [](QWidget* window) { return qobject_cast<DirDialog*>(window) != nullptr; };
    m_answerer.start();
}

void TestDirDialog::cleanupTestCase()
{
    // Ended here by hand: as the first data member it would otherwise be destroyed last, after the
    // temporary folder its places point into.
    m_service.reset();
}

void TestDirDialog::init()
{
    // Runs before every test function and every data row, so m_answerer.boxes can be compared as a
    // whole list with what one row expects.
    m_answerer.clear();
}

void TestDirDialog::construction()
{
    DirDialog dialog(nullptr, QStringLiteral("Pick <b>one</b>"), entry(QStringLiteral("a")));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Pick <b>one</b>"));
    QCOMPARE(dialog.mode(), int(DirDialog::OpenMode));
    QCOMPARE(dialog.acceptButtonText(), QStringLiteral("Open"));
    QCOMPARE(dialog.rejectButtonText(), QStringLiteral("Cancel"));
    QCOMPARE(dialog.current(), entry(QStringLiteral("a")));
    auto* label = dialog.findChild<QLabel*>();
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Path:"));
    QCOMPARE(label->buddy(), priv(dialog)->pathEdit);
    QVERIFY(priv(dialog)->tree->model());
    // The tree is rooted at the root of the VFS, not at the start folder; the start folder only
    // becomes the current entry.
    QCOMPARE(priv(dialog)->tree->rootEntry(), VFS::ptr()->rootEntry());
    QCOMPARE(priv(dialog)->buttonBox->buttonRole(priv(dialog)->newFolderButton),
             QDialogButtonBox::ActionRole);
}

// Accepting checks the first selected entry; a folder place passes.
void TestDirDialog::acceptSelection_data()
{
    QTest::addColumn<QString>("selected"); // "" none, "places", "dirplace", or a name
    // The expected box as "title:text", the form in which the answerer records it. Empty means
    // that no box comes and the dialog is accepted.
    QTest::addColumn<QString>("box");

    QTest::newRow("none") << "" << "Input error:No folder is selected.";
    QTest::newRow("file") << "a/file.txt" << "Input error:Selected entry is not a folder.";
    QTest::newRow("pure place") << "places" << "Input error:Selected entry is not a folder.";
    QTest::newRow("folder place") << "dirplace" << "";
    QTest::newRow("folder") << "a/b" << "";
}

void TestDirDialog::acceptSelection()
{
    QFETCH(QString, selected);
    QFETCH(QString, box);
    DirDialog dialog(nullptr, QString(), Entry());
    QSignalSpy about(&dialog, &DirDialog::aboutToAccept);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    Entry chosen;
    if (selected == QLatin1String("places")) {
        chosen = VFS::ptr()->placesEntry();
        QVERIFY(chosen.isPurePlace());
    } else if (selected == QLatin1String("dirplace")) {
        chosen = dirPlace();
        QVERIFY(chosen.isDirPlace());
    } else if (!selected.isEmpty()) {
        chosen = entry(selected);
    }
    // The selection is emptied directly, so that the "none" row does not depend on what the dialog
    // selected when it was built without a start folder.
    if (chosen.isNull())
        priv(dialog)->selection.clear();
    else
        dialog.entriesSelected({chosen});
    dialog.show();
    dialog.accept();
    // The signal comes once in every row, also in those where the check then refuses the
    // selection.
    QCOMPARE(about.size(), 1);
    QCOMPARE(m_answerer.boxes, box.isEmpty() ? QStringList() : QStringList{box});
    // For "a/file.txt" one box is recorded and accepted stays at 0; for "a/b" there is no box and
    // accepted is 1.
    QCOMPARE(accepted.size(), box.isEmpty() ? 1 : 0);
    if (box.isEmpty())
        QCOMPARE(dialog.selectedEntry(), chosen);
}

// Typing moves the tree without the tree overwriting the text; accepting
// takes what was typed, not the parent the tree moved to.
void TestDirDialog::typedPath_data()
{
    QTest::addColumn<QString>("typed");
    // Where the tree ends up: at the typed entry if it exists, even a file; at "a" for "a/new",
    // whose parent exists; and still at the start folder "d" for "none/none", where the parent is
    // missing too.
    QTest::addColumn<QString>("treeAt");
    QTest::addColumn<QString>("box");

    QTest::newRow("existing") << "a/b" << "a/b" << "";
    QTest::newRow("new name") << "a/new" << "a" << "Input error:Selected entry is not a folder.";
    QTest::newRow("nothing") << "none/none" << "d"
                             << "Input error:Selected entry is not a folder.";
    QTest::newRow("file") << "a/file.txt" << "a/file.txt"
                          << "Input error:Selected entry is not a folder.";
}

void TestDirDialog::typedPath()
{
    QFETCH(QString, typed);
    QFETCH(QString, treeAt);
    QFETCH(QString, box);
    DirDialog dialog(nullptr, QString(), entry(QStringLiteral("d")));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    TreeWidget* tree = priv(dialog)->tree;
    // Both the tree and the text must have settled on the start folder before anything is typed; a
    // late update from the start would otherwise overwrite the typed path and fail the test for
    // the wrong reason.
    QTRY_COMPARE(tree->currentEntry(), entry(QStringLiteral("d")));
    QTRY_COMPARE(priv(dialog)->pathEdit->text(), path(QStringLiteral("d")));

    QLineEdit* edit = priv(dialog)->pathEdit;
    edit->setText(path(typed));
    QTRY_COMPARE(tree->currentEntry(), entry(treeAt));
    // Gives a late update from the tree time to reach the edit. In the "nothing" row the tree is
    // at "d" already, so the comparison above passes at once and proves nothing about the text.
    QTest::qWait(50);
    QCOMPARE(edit->text(), path(typed));

    QSignalSpy accepted(&dialog, &QDialog::accepted);
    // In the "new name" row the tree stands on the real folder "a", and accepting still has to
    // fail, because "a/new" is what counts.
    dialog.accept();
    QCOMPARE(m_answerer.boxes, box.isEmpty() ? QStringList() : QStringList{box});
    QCOMPARE(accepted.size(), box.isEmpty() ? 1 : 0);
    if (box.isEmpty())
        QCOMPARE(dialog.selectedEntry(), entry(typed));
}

void TestDirDialog::buttonTexts()
{
    DirDialog dialog(nullptr, QString(), entry(QStringLiteral("a")));
    dialog.setMode(DirDialog::SaveMode);
    QCOMPARE(dialog.acceptButtonText(), QStringLiteral("Save"));
    // A text set by hand outlasts a change of mode, and an empty one brings back the default of
    // the current mode: "Choose" stays after the switch to OpenMode, then clearing it gives
    // "Open", not the "Save" of the earlier mode.
    dialog.setAcceptButtonText(QStringLiteral("Choose"));
    dialog.setRejectButtonText(QStringLiteral("Leave"));
    dialog.setMode(DirDialog::OpenMode);
    QCOMPARE(dialog.acceptButtonText(), QStringLiteral("Choose"));
    QCOMPARE(dialog.rejectButtonText(), QStringLiteral("Leave"));
    dialog.setAcceptButtonText(QString());
    dialog.setRejectButtonText(QString());
    QCOMPARE(dialog.acceptButtonText(), QStringLiteral("Open"));
    QCOMPARE(dialog.rejectButtonText(), QStringLiteral("Cancel"));
    dialog.setCreateFolderButtonHidden(true);
    // isHidden() tells the button's own state. The dialog is never shown here, so isVisible()
    // would be false in both cases.
    QVERIFY(priv(dialog)->newFolderButton->isHidden());
    dialog.setCreateFolderButtonHidden(false);
    QVERIFY(!priv(dialog)->newFolderButton->isHidden());
}

// Replaced widgets are taken out, not deleted; a deleted one is forgotten.
void TestDirDialog::sideAndBottomWidgets()
{
    DirDialog dialog(nullptr, QString(), entry(QStringLiteral("a")));
    // A QPointer becomes null when its widget is deleted, which is how the test sees that a
    // replaced widget is still alive.
    QPointer<QWidget> side1 = new QWidget;
    QPointer<QWidget> side2 = new QWidget;
    QPointer<QWidget> bottom = new QWidget;
    dialog.setSideWidget(side1);
    dialog.setBottomWidget(bottom);
    QVERIFY(priv(dialog)->outerLayout->indexOf(side1) > 0);
    QVERIFY(priv(dialog)->innerLayout->indexOf(bottom) > 0);
    dialog.setSideWidget(side2);
    QVERIFY(side1);
    QCOMPARE(priv(dialog)->outerLayout->indexOf(side1), -1);
    QVERIFY(priv(dialog)->outerLayout->indexOf(side2) > 0);
    // side1 has already been replaced, but bottom is deleted while still in the dialog, so the
    // next setBottomWidget() runs with its old widget gone.
    delete side1.data();
    delete bottom.data();
    dialog.setBottomWidget(nullptr);
    dialog.setSideWidget(nullptr);
    QVERIFY(side2);
    QCOMPARE(priv(dialog)->outerLayout->indexOf(side2), -1);
    delete side2.data();
}

// Disabled on a pure place; in a folder it asks for a name and sends
// "makeDir" for it in that folder.
void TestDirDialog::newFolderButton()
{
    DirDialog dialog(nullptr, QString(), VFS::ptr()->placesEntry());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QToolButton* button = priv(dialog)->newFolderButton;
    QVERIFY(!button->isEnabled());
    dialog.setCurrent(entry(QStringLiteral("a")));
    QTRY_VERIFY(button->isEnabled());
    QTRY_COMPARE(priv(dialog)->tree->currentEntry(), entry(QStringLiteral("a")));
    // The places root is locked; a workgroup is a pure place too.
    const Entry workgroup = place(QStringLiteral("Samba/WG1"));
    QVERIFY(workgroup.isPurePlace());
    dialog.setCurrent(workgroup);
    // Checked without waiting: current() and the button must follow setCurrent() at once, whether
    // or not the tree has got there.
    QCOMPARE(dialog.current(), workgroup);
    QVERIFY(!button->isEnabled());
    dialog.setCurrent(entry(QStringLiteral("a")));
    QTRY_VERIFY(button->isEnabled());
    QTRY_COMPARE(priv(dialog)->tree->currentEntry(), entry(QStringLiteral("a")));

    QVERIFY(m_fops.clearCalls());
    {
        // The block limits the naming hook to this one click. The name box runs inside click(), so
        // asked() can be compared right after it, while the call reaches the fake service over
        // D-Bus and has to be waited for.
        NewFolderNames names(m_answerer, [](int) { return QStringLiteral("made"); });
        QTRY_VERIFY(button->defaultAction()->isEnabled());
        button->click();
        QCOMPARE(names.asked(), 1);
    }
    QTRY_COMPARE(MarlinTest::fileOperationCalls(m_fops).size(), 1);
    const MarlinTest::RecordedCall call = MarlinTest::fileOperationCalls(m_fops).at(0);
    QCOMPARE(call.member, QStringLiteral("makeDir"));
    // The second argument of "makeDir" carries the entry to be made, so its path shows both the
    // typed name and the folder it goes into.
    QCOMPARE(qdbus_cast<Entry>(call.arguments.at(1)).localPath(), path(QStringLiteral("a/made")));
}

// The button follows the folder the tree shows, not the folder where it
// was last used: off in the trash, where no folder is made, and on again
// in a folder that takes one, before and after it is used there.
void TestDirDialog::newFolderButtonFollowsFolder()
{
    DirDialog dialog(nullptr, QString(), entry(QStringLiteral("a")));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QToolButton* button = priv(dialog)->newFolderButton;
    TreeWidget* tree = priv(dialog)->tree;
    QTRY_COMPARE(tree->currentEntry(), entry(QStringLiteral("a")));
    QVERIFY(button->isEnabled());

    const Entry trash = VFS::ptr()->trashEntry();
    // Makes sure that the button goes off for a reason other than the one newFolderButton()
    // covers, since the trash does not count as a pure place.
    QVERIFY(!trash.isPurePlace());
    dialog.setCurrent(trash);
    QTRY_COMPARE(tree->currentEntry(), trash);
    QVERIFY(!button->isEnabled());
    QVERIFY(!button->defaultAction()->isEnabled());

    dialog.setCurrent(entry(QStringLiteral("a/b")));
    QTRY_COMPARE(tree->currentEntry(), entry(QStringLiteral("a/b")));
    QVERIFY(button->isEnabled());

    QVERIFY(m_fops.clearCalls());
    {
        NewFolderNames names(m_answerer, [](int n) { return QStringLiteral("made%1").arg(n); });
        // use is also the number of calls expected so far. The boxes are answered "made1" and
        // "made2", so the second recorded call must name "a/b/made2".
        for (int use = 1; use <= 2; ++use) {
            QTest::mouseClick(button, Qt::LeftButton);
            QTRY_COMPARE(MarlinTest::fileOperationCalls(m_fops).size(), use);
            QVERIFY(button->isEnabled());
        }
        QCOMPARE(names.asked(), 2);
    }
    const MarlinTest::RecordedCall call = MarlinTest::fileOperationCalls(m_fops).at(1);
    QCOMPARE(qdbus_cast<Entry>(call.arguments.at(1)).localPath(), path(QStringLiteral("a/b/made2")));
}

void TestDirDialog::getExistingDirectory()
{
    // Set up beforehand, because getExistingDirectory() does not return until its dialog is
    // closed. Rejecting gives a null entry.
    MarlinTest::answerNextDialog<DirDialog>([](DirDialog* dialog) { dialog->reject(); });
    QVERIFY(DirDialog::getExistingDirectory(nullptr, QString(), entry(QStringLiteral("a")))
                .isNull());

    MarlinTest::answerNextDialog<DirDialog>([this](DirDialog* dialog) {
        // The chosen folder differs from the start folder "a", so the result can only come from
        // the selection.
        dialog->entriesSelected({entry(QStringLiteral("a/b"))});
        dialog->accept();
    });
    QCOMPARE(DirDialog::getExistingDirectory(nullptr, QString(), entry(QStringLiteral("a"))),
             entry(QStringLiteral("a/b")));
}

// Defaults 640 x 480, clamped to the screen, stored on destruction.
void TestDirDialog::settings()
{
    QSettings* settings = Global::ptr()->settings();
    // Sizes stored by dialogs of earlier tests would hide the defaults.
    settings->remove(QStringLiteral("DirDialog"));
    {
        // The inner block destroys the dialog, and that is what writes the size read below.
        DirDialog dialog(nullptr, QString(), entry(QStringLiteral("a")));
        QCOMPARE(dialog.size(), QSize(640, 480));
        dialog.resize(500, 300);
    }
    QCOMPARE(settings->value(QStringLiteral("DirDialog/width")).toInt(), 500);
    QCOMPARE(settings->value(QStringLiteral("DirDialog/height")).toInt(), 300);

    // Only the width is changed, so the second dialog shows a clamped width next to the stored
    // height of 300, which is left as it is.
    settings->setValue(QStringLiteral("DirDialog/width"), 5000);
    DirDialog dialog(nullptr, QString(), entry(QStringLiteral("a")));
    QCOMPARE(dialog.width(), QGuiApplication::primaryScreen()->availableGeometry().width());
    QCOMPARE(dialog.height(), 300);
}

// A style change into tablet mode restores the tree's tablet state; back
// in desktop mode the desktop state it had returns.
void TestDirDialog::tabletMode()
{
    QVERIFY(!wrenInTabletMode());
    DirDialog dialog(nullptr, QString(), entry(QStringLiteral("a")));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    TreeWidget* tree = priv(dialog)->tree;
    QCOMPARE(tree->saveState(), TreeWidget::defaultState(false));
    // Moves the desktop state away from its default; otherwise the last comparison could not tell
    // a restored state from a default one.
    tree->setIconSize(IconSize(24));
    const QByteArray desktop = tree->saveState();
    QVERIFY(desktop != TreeWidget::defaultState(false));

    wrenSetTabletMode(true);
    QTRY_COMPARE(tree->saveState(), TreeWidget::defaultState(true));
    // Also leaves the application in desktop mode, as it was found at the start of the test.
    wrenSetTabletMode(false);
    QTRY_COMPARE(tree->saveState(), desktop);
}

// The class with Q_OBJECT is defined in this source file, so moc's output has to be included after
// it.
QTEST_MAIN(TestDirDialog)
#include "tst_dirdialog.moc"
