// The properties dialog over real files, the test props plug-ins "alpha"
// and "beta" and the fake file-operation service: the name line, the
// pages, OK with pages that apply or fail, and the rename request with the
// result that comes back under its stamp. Built a second time without the
// service on the bus (NO_FOPS_SERVICE).

#include "models/corepluginsmanager_p.h"
#include "entry.h"
#include "entrylist.h"
#include "fakeservicecontrol.h"
#include "runtime/fops.h"
#include "models/props.h"
#include "dialogs/propsdialog.h"
#include "models/propspluginwidget.h"
#include "rawfile.h"
#include "testicontheme.h"
#include "vfs.h"
#include "wreniconlabel.h"
#include "wrentabletmode_p.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Marlin;
using MarlinTest::RecordedCall;

namespace {

// The D-Bus interface under which the fake service's result signals are sent.
const QString fileOperation = QStringLiteral("kavolinux.FileManager.FileOperation");

#ifndef NO_FOPS_SERVICE
// An entry as the fake renders it.
QString text(const Entry& entry)
{
    // Both paths go in with one call, so a "%2" inside the first path is not taken for the second
    // place marker. The layout has to agree with the fake's, because whole argument texts are
    // compared.
    return QStringLiteral("(%1, %2, %3)").arg(entry.path(), entry.localPath()).arg(entry.type());
}
#endif

// The defaults stand for "no box opened": a case that expects none compares its empty text with
// the untouched one here.
struct SeenBox
{
    bool seen = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QString detail;
    bool onTop = false;
};

// Reads and closes the next message box that opens.
void closeNextBox(SeenBox* seen)
{
    // OK returns only after its message box is closed, so the test cannot close the box after the
    // click. The timer has to be started before it and fires in the box's own event loop. The
    // struct must live until the box has been seen.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, seen] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            // Top-level widgets include the dialog itself and boxes that are not shown yet, so
            // these are passed over until a later tick.
            if (!box || !box->isVisible())
                continue;
            seen->seen = true;
            seen->icon = box->icon();
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->detail = box->detailedText();
            seen->onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            // Everything is read before this, as closing the box may end its life. The timer then
            // goes too, with deleteLater() because its own signal is being handled, so one call
            // serves one box.
            box->done(QMessageBox::Ok);
            timer->deleteLater();
            return;
        }
    });
    timer->start();
}

} // namespace

class TestPropsDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cases_data();
    void cases();
    void settings();
    void tabletModeIconSize();

private:
    QByteArray rawPath(const QByteArray& name) const { return QFile::encodeName(m_dir.path()) + '/' + name; }

    QTemporaryDir m_dir;
    MarlinTest::FakeServiceControl m_fake{QStringLiteral("kavolinux.marlin.fops")};
};

void TestPropsDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    MarlinTest::useTestIconTheme();
    // Has to come before the first dialog, because the pages are made from the installed plug-ins.
    QVERIFY(CorePluginsManagerPrivate::installForFolder(QStringLiteral(TEST_DIALOG_PLUGIN_DIR)));
    QCOMPARE(CorePluginsManager::ptr()->propsPlugins().size(), 2);
#ifdef NO_FOPS_SERVICE
    QVERIFY(!FOps::ptr()->isAvailable());
#else
    QVERIFY(FOps::ptr()->isAvailable());
#endif
}

void TestPropsDialog::init()
{
#ifndef NO_FOPS_SERVICE
    // Calls are cleared before each test row, so the number of renames seen later belongs to that
    // row alone.
    QVERIFY(m_fake.clearCalls());
#endif
}

void TestPropsDialog::cases_data()
{
    // Names of the files the dialog shows, made in a fresh folder.
    QTest::addColumn<QByteArrayList>("names");
    // Show the Network place instead.
    QTest::addColumn<bool>("network");
    QTest::addColumn<bool>("nameLine");
    QTest::addColumn<bool>("nameReadOnly");
    QTest::addColumn<bool>("pages");
    // "clear" empties the name; "=text" replaces it; other text is typed
    // before it.
    QTest::addColumn<QString>("nameEdit");
    QTest::addColumn<QStringList>("editedPages");
    QTest::addColumn<QStringList>("failingPages");
    // Remove the file before OK.
    QTest::addColumn<bool>("vanish");
    // The target's name; empty for no rename.
    QTest::addColumn<QByteArray>("renamedTo");
    QTest::addColumn<bool>("accepted");
    // The text of the message box that OK shows; empty for none.
    QTest::addColumn<QString>("box");

    const QStringList none;
    const QStringList both{QStringLiteral("alpha"), QStringLiteral("beta")};
    const QStringList alpha{QStringLiteral("alpha")};
    // 250 bytes plus the five typed characters make 255, the longest file name that common Linux
    // file systems take.
    const QByteArray longName(250, 'n');
#ifdef NO_FOPS_SERVICE
    // Without the service the name cannot be edited, but the pages still work: an edit on alpha is
    // applied and OK closes the dialog.
    QTest::newRow("service unavailable")
        << QByteArrayList{"a.txt"} << false << true << true << true << QString() << alpha << none
        << false << QByteArray() << true << QString();
#else
    const QString invalid = QStringLiteral("\"%1\" is not a valid file name.");
    QTest::newRow("several entries")
        << QByteArrayList{"a.txt", "b.txt"} << false << false << false << true << QString() << alpha
        << none << false << QByteArray() << true << QString();
    // This file gets no pages and so no OK button. The name is edited all the same, and leaving
    // with Cancel must not ask for a rename.
    QTest::newRow("no page") << QByteArrayList{"plain.txt"} << false << true << false << false
                             << QStringLiteral("x") << none << none << false << QByteArray() << false
                             << QString();
    // The edited page enables OK again although the name is empty, so it is OK that has to refuse
    // the name and keep the dialog open.
    QTest::newRow("name emptied") << QByteArrayList{"a.txt"} << false << true << false << true
                                  << QStringLiteral("clear") << alpha << none << false
                                  << QByteArray() << false << invalid.arg(QString());
    QTest::newRow("name with a slash") << QByteArrayList{"a.txt"} << false << true << false << true
                                       << QStringLiteral("sub/") << none << none << false
                                       << QByteArray() << false << invalid.arg("sub/a.txt");
    QTest::newRow("name of the parent") << QByteArrayList{"a.txt"} << false << true << false << true
                                        << QStringLiteral("=..") << none << none << false
                                        << QByteArray() << false << invalid.arg("..");
    QTest::newRow("network place") << QByteArrayList() << true << true << true << true << QString()
                                   << none << none << false << QByteArray() << false << QString();
    // The byte 0xff is not valid in UTF-8, so the name has to keep its raw bytes on the way
    // through the line edit. The percent sign must also come through unchanged.
    QTest::newRow("rename") << QByteArrayList{"\xff" "old"} << false << true << false << true
                            << QStringLiteral("-% ") << none << none << false
                            << QByteArray("-% \xff" "old") << true << QString();
    QTest::newRow("rename to the longest name")
        << QByteArrayList{longName} << false << true << false << true << QStringLiteral("12345")
        << none << none << false << QByteArray("12345" + longName) << true << QString();
    // The rename is asked for even though a page fails, but the dialog stays open for that page.
    QTest::newRow("failing page") << QByteArrayList{"a.txt"} << false << true << false << true
                                  << QStringLiteral("new ") << both << alpha << false
                                  << QByteArray("new a.txt") << false << QString();
    // The file is gone before OK: a message box reports it, no request reaches the service, and
    // the dialog still closes as accepted.
    QTest::newRow("vanished") << QByteArrayList{"gone.txt"} << false << true << false << true
                              << QStringLiteral("x") << none << none << true << QByteArray() << true
                              << QStringLiteral("Can't rename the file");
#endif
}

void TestPropsDialog::cases()
{
    QFETCH(QByteArrayList, names);
    QFETCH(bool, network);
    QFETCH(bool, nameLine);
    QFETCH(bool, nameReadOnly);
    QFETCH(bool, pages);
    QFETCH(QString, nameEdit);
    QFETCH(QStringList, editedPages);
    QFETCH(QStringList, failingPages);
    QFETCH(bool, vanish);
    QFETCH(QByteArray, renamedTo);
    QFETCH(bool, accepted);
    QFETCH(QString, box);

    // A template without an XXXXXX part gets a random ending, so each row works in a folder of its
    // own and files left by other rows cannot get in the way.
    QTemporaryDir dir(m_dir.filePath(QStringLiteral("case")));
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    EntryList entries;
    for (const QByteArray& name : names) {
        // Written by its raw bytes, because a name such as "\xff" "old" is not valid text.
        QVERIFY(Marlin::Test::writeRaw(folder + '/' + name, "contents"));
        entries.append(VFS::ptr()->entry(QFile::decodeName(folder + '/' + name)));
        QVERIFY(entries.last().isFile());
    }
    if (network)
        entries.append(VFS::ptr()->networkEntry());

    PropsDialog dialog(entries);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.objectName(), QStringLiteral("PropsDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Properties"));
    QCOMPARE(dialog.windowModality(), Qt::WindowModal);
    auto* frame = dialog.findChild<QFrame*>(QStringLiteral("pEntryFrame"));
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("pNameLineEdit"));
    auto* icon = dialog.findChild<WrenIconLabel*>(QStringLiteral("pIconLabel"));
    auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("pTbWProps"));
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("pButtonBox"));
    QVERIFY(frame && name && icon && tabs && buttons);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    QVERIFY(ok);

    // The name line.
    QCOMPARE(frame->isVisible(), nameLine);
    if (nameLine) {
        const Entry& entry = entries.first();
        // The network place is shown by its path, real files by their file name.
        QCOMPARE(name->text(), network ? entry.path() : entry.fileName());
        QCOMPARE(name->isReadOnly(), nameReadOnly);
        QVERIFY(name->isEnabled());
        QCOMPARE(icon->pixelMetricForIconSize(), QStyle::PM_LargeIconSize);
        QCOMPARE(MarlinTest::middleColour(icon->icon()),
                 MarlinTest::middleColour(Props::ptr()->icon(entry)));
        // Keeps the comparison above from passing with two empty icons.
        QVERIFY(MarlinTest::middleColour(icon->icon()) != 0);
    }

    // The pages, in the plug-ins' order.
    QCOMPARE(tabs->isVisible(), pages);
    QCOMPARE(ok->isVisible(), pages);
    // Nothing is edited yet, so there is nothing to apply.
    QVERIFY(!ok->isEnabled());
    if (pages) {
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QStringLiteral("alpha"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("beta"));
    } else {
        QCOMPARE(tabs->count(), 0);
    }

    // The edits: the name first, then the pages.
    if (nameEdit == QLatin1String("clear")) {
        // One character is typed first to show that an edit enables OK; emptying the line has to
        // disable it again.
        QTest::keyClicks(name, QStringLiteral("y"));
        QVERIFY(ok->isEnabled());
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Backspace);
        QVERIFY(name->text().isEmpty());
        QVERIFY(!ok->isEnabled());
    } else if (nameEdit.startsWith(QLatin1Char('='))) {
        name->selectAll();
        QTest::keyClicks(name, nameEdit.mid(1));
        QVERIFY(ok->isEnabled());
    } else if (!nameEdit.isEmpty()) {
        // With the cursor at the start the typed text becomes a prefix: "new " before a.txt gives
        // "new a.txt".
        QTest::keyClick(name, Qt::Key_Home);
        QTest::keyClicks(name, nameEdit);
        QCOMPARE(ok->isEnabled(), !nameReadOnly);
    }
    for (const QString& pageName : editedPages) {
        auto* page = dialog.findChild<PropsPluginWidget*>(QLatin1String("page-") + pageName);
        QVERIFY(page);
        // Set before OK, since the page has to know by then whether its apply should fail.
        page->setProperty("failApply", failingPages.contains(pageName));
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("edit")), QStringLiteral("z"));
        QVERIFY(ok->isEnabled());
    }

    if (vanish)
        QVERIFY(QFile::remove(QFile::decodeName(folder + '/' + names.first())));
    // The file was removed only after the dialog had taken its entry, so the failure comes up in
    // the rename and not while the dialog is built.
    SeenBox seen;
    if (!box.isEmpty())
        closeNextBox(&seen);

    if (pages)
        ok->click();
    else
        buttons->button(QDialogButtonBox::Cancel)->click();

    // Pages applied once each, the failing ones kept for the next OK.
    for (PropsPluginWidget* page : dialog.findChildren<PropsPluginWidget*>()) {
        // Cuts the five characters of "page-", so page-alpha becomes alpha.
        const QString pageName = page->objectName().mid(5);
        // A failed attempt counts too: in the failing row both alpha and beta stand at 1 here. A
        // page without edits is not applied at all.
        QCOMPARE(page->property("applied").toInt(), editedPages.contains(pageName) ? 1 : 0);
    }
    // An OK that was not accepted leaves the dialog open. Without pages Cancel was clicked, so the
    // dialog is closed although the row says not accepted.
    QCOMPARE(dialog.isVisible(), !accepted && pages);
    if (!failingPages.isEmpty())
        QVERIFY(ok->isEnabled());
    if (accepted)
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    if (!pages)
        QCOMPARE(dialog.result(), int(QDialog::Rejected));

    QCOMPARE(seen.seen, !box.isEmpty());
    QCOMPARE(seen.text, box);
    if (!box.isEmpty())
        QCOMPARE(seen.title, QStringLiteral("File operations"));
    if (vanish) {
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.detail, QStringLiteral("Can't get access to the file. Probably the file has "
                                             "been moved or removed."));
        QVERIFY(seen.onTop);
    } else if (!box.isEmpty()) {
        QCOMPARE(seen.icon, QMessageBox::Warning);
    }

#ifndef NO_FOPS_SERVICE
    const QList<RecordedCall> renames = m_fake.calls(QStringLiteral("rename"));
    if (renamedTo.isEmpty()) {
        QVERIFY(renames.isEmpty());
        // Without a rename the dialog keeps the entries it was given, also after an error.
        QCOMPARE(dialog.entries(), entries);
        return;
    }
    const Entry target = VFS::ptr()->entry(QFile::decodeName(folder + '/' + renamedTo));
    // One request with three arguments: the operation's stamp, the entry as it was and the entry
    // under its new name. The stamp is needed below to answer this very request.
    QCOMPARE(renames.size(), 1);
    const QStringList arguments = renames.first().argumentTexts();
    QCOMPARE(arguments.size(), 3);
    QCOMPARE(arguments.at(1), text(entries.first()));
    QCOMPARE(arguments.at(2), text(target));
    const QString stamp = arguments.at(0);

    // The service renames, then reports. Another operation's result changes
    // nothing; its own replaces the entry.
    QVERIFY(QFile::rename(entries.first().localPath(), target.localPath()));
    QVERIFY(m_fake.emitSignal(QStringLiteral("/"), fileOperation, QStringLiteral("operationFinished"),
                              {QString(stamp + QLatin1Char('0')), 0, QVariant::fromValue(EntryList())}));
    QVERIFY(m_fake.emitSignal(QStringLiteral("/"), fileOperation, QStringLiteral("operationFinished"),
                              {stamp, -1, QVariant::fromValue(EntryList())}));
    // The signals come over the bus and are handled later, so the change is waited for.
    QTRY_COMPARE(dialog.entries(), EntryList(target));
    QCOMPARE(dialog.entries().first().path(), target.path());

    if (!failingPages.isEmpty()) {
        // The next OK applies only the page that failed.
        for (PropsPluginWidget* page : dialog.findChildren<PropsPluginWidget*>())
            page->setProperty("failApply", false);
        // Alpha goes from 1 to 2, while beta, applied by the first OK, stays at 1. With nothing
        // left to fail the dialog now closes as accepted.
        ok->click();
        QCOMPARE(dialog.findChild<PropsPluginWidget*>(QStringLiteral("page-alpha"))
                     ->property("applied").toInt(), 2);
        QCOMPARE(dialog.findChild<PropsPluginWidget*>(QStringLiteral("page-beta"))
                     ->property("applied").toInt(), 1);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
#else
    Q_UNUSED(renamedTo)
    QCOMPARE(dialog.entries(), entries);
#endif
}

void TestPropsDialog::settings()
{
    const EntryList entries(VFS::ptr()->entry(m_dir.path()));
    {
        // The first dialog ends with this block, so the second can get the size only from the
        // stored settings.
        PropsDialog dialog(entries);
        QCOMPARE(dialog.size(), QSize(600, 400));
        // Nothing stored yet: the size stays.
        dialog.loadSettings();
        QCOMPARE(dialog.size(), QSize(600, 400));
        // Differs from the 600 x 400 default in both directions, so a load that does nothing is
        // noticed.
        dialog.resize(520, 330);
        dialog.saveSettings();
    }
    PropsDialog dialog(entries);
    dialog.loadSettings();
    QCOMPARE(dialog.size(), QSize(520, 330));
}

// The desktop's switch to the tablet mode, told as a style change, shrinks
// the icon to the tool bar's size and back.
void TestPropsDialog::tabletModeIconSize()
{
    QTemporaryDir dir(m_dir.filePath(QStringLiteral("tablet")));
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    // The temporary QFile closes at the end of the statement and leaves an empty file behind.
    QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    PropsDialog dialog(EntryList(VFS::ptr()->entry(path)));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* icon = dialog.findChild<WrenIconLabel*>();
    QVERIFY(icon);
    QCOMPARE(icon->pixelMetricForIconSize(), QStyle::PM_LargeIconSize);
    wrenSetTabletMode(true);
    // The switch reaches the dialog as an event, so the new size is waited for and not read at
    // once.
    QTRY_COMPARE(icon->pixelMetricForIconSize(), QStyle::PM_ToolBarIconSize);
    // Also puts the global mode back to normal for whatever runs afterwards in this process.
    wrenSetTabletMode(false);
    QTRY_COMPARE(icon->pixelMetricForIconSize(), QStyle::PM_LargeIconSize);
}

QTEST_MAIN(TestPropsDialog)
#include "tst_propsdialog.moc"
