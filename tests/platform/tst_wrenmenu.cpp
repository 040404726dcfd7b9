// The desktop menu's view and dialog over fixture application folders:
// categories, what is left out, a choice with its path and command, a
// cancel; the help pages; the tablet-mode switch the desktop sends.

#include "urlcatcher.h"
#include "fixturefile.h"
#include "testicontheme.h"
#include "wrencore.h"
#include "wrenhelp.h"
#include "wrenmenudialog.h"
#include "wrenmenuview.h"
#include "wrentabletmode.h"
#include "wrentabletmode_p.h"

#include <KShell>

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {


// Counts the style changes a window receives.
class StyleWatcher : public QWidget
{
public:
    int changes = 0;
    // The mode as read inside the last style change, not after it.
    bool modeSeen = false;

protected:
    // The mode is read while the event is being handled, so the test can tell whether the switch
    // was already set when the window heard of it. A window that lays itself out anew on this
    // event depends on that order.
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange) {
            ++changes;
            modeSeen = wrenInTabletMode();
        }
        QWidget::changeEvent(event);
    }
};

// Finds the tree by object name, in the view as well as in the dialog around it; null when there
// is no such child.
QTreeWidget* treeOf(QWidget* widget)
{
    return widget->findChild<QTreeWidget*>(QStringLiteral("menuTree"));
}

// The menu as "Category: item, item".
QStringList menuOf(QWidget* widget)
{
    // Reads two levels, categories and their items, in the order the tree has them, so comparing
    // the lists also checks the sorting. A category without items would show as "Name: " and not
    // be passed over.
    QStringList menu;
    QTreeWidget* tree = treeOf(widget);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* category = tree->topLevelItem(i);
        QStringList items;
        for (int j = 0; j < category->childCount(); ++j)
            items << category->child(j)->text(0);
        menu << category->text(0) + QStringLiteral(": ") + items.join(QStringLiteral(", "));
    }
    return menu;
}

// The search is recursive, so it finds categories such as "Graphics" as well as the items below
// them. With several matches the first is taken, with none the result is null.
QTreeWidgetItem* itemNamed(QWidget* widget, const QString& name)
{
    const QList<QTreeWidgetItem*> found =
        treeOf(widget)->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(0);
}

} // namespace

class TestWrenMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void categories();
    void oneFolder();
    void viewSelection();
    void choose();
    void cancel();
    void helpPage();
    void tabletModeSwitch();

private:
    QString write(const QString& relative, const QByteArray& keys);
    // One folder for all tests, filled by initTestCase(); helpPage() adds its pages later.
    QTemporaryDir m_dir;
};

// Puts the group header before the keys, so callers pass only the key lines, each ending in a
// newline.
QString TestWrenMenu::write(const QString& relative, const QByteArray& keys)
{
    return MarlinTest::writeFixtureFile(QDir(m_dir.path()), relative, "[Desktop Entry]\n" + keys);
}

void TestWrenMenu::initTestCase()
{
    MarlinTest::useTestIconTheme();
    QVERIFY(m_dir.isValid());
    // Both variables are set before the first view is built. They replace the real data folders,
    // so applications installed on the machine do not get into the expected menu.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("user"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(m_dir.filePath(QStringLiteral("sys"))));
    const QByteArray app = "Type=Application\n";
    write("user/applications/zeta.desktop",
          app + "Name=Zeta Editor\nExec=zeta --new %F\nIcon=accessories-text-editor\nCategories=Utility;TextEditor;\n");
    // The first two categories have no menu category of their own in the expected list; the entry
    // has to land in Accessories through Utility.
    write("user/applications/alpha.desktop", app + "Name=alpha tool\nExec=alpha\nCategories=Qt;KDE;Utility;\n");
    // Fits two categories but is expected once, under Internet. The tags in the name must show as
    // plain text.
    write("user/applications/web.desktop", app + "Name=Browser <b>x</b>\nExec=web %u\nCategories=Network;Office;\n");
    // No Categories key and no Icon key: goes to Other and gets the fallback icon.
    write("user/applications/plain.desktop", app + "Name=Plain\nExec=plain\n");
    // This entry and the next two must stay out of the menu, each for another reason: NoDisplay,
    // Hidden, and a type that is not Application. All have a category, so a missing one cannot be
    // why they are absent.
    write("user/applications/quiet.desktop", app + "Name=Quiet\nExec=q\nNoDisplay=true\nCategories=Utility;\n");
    write("user/applications/gone.desktop", app + "Name=Gone\nExec=g\nHidden=true\nCategories=Utility;\n");
    write("user/applications/link.desktop", "Type=Link\nName=Link\nURL=/\nCategories=Utility;\n");
    // Lies in a subfolder, so it is found only if the search goes down into folders.
    write("sys/applications/graphics/view.desktop", app + "Name=Viewer\nExec=view %f\nCategories=Graphics;\n");
    // Hidden by the user's entry of the same id.
    write("sys/applications/zeta.desktop", app + "Name=Old Zeta\nExec=old\nCategories=Graphics;\n");
    write("menu/sub/only.desktop", app + "Name=Only\nExec=only\nCategories=Office;\n");
    write("menu/quiet.desktop", app + "Name=Quiet\nExec=q\nNoDisplay=true\n");
}

void TestWrenMenu::categories()
{
    // The order counts. "alpha tool" stands before "Zeta Editor", though a plain comparison of the
    // names would put the capital Z first. "Old Zeta" is nowhere, not even under Graphics.
    const QStringList expected{QStringLiteral("Graphics: Viewer"), QStringLiteral("Internet: Browser <b>x</b>"),
                               QStringLiteral("Accessories: alpha tool, Zeta Editor"),
                               QStringLiteral("Other: Plain")};
    WrenMenuView all;
    QCOMPARE(menuOf(&all), expected);
    // The user's applications folder is the whole menu as well.
    WrenMenuView start(nullptr, QString::fromStdString(GetWrenDir(WrenStartMenuDir)));
    QCOMPARE(menuOf(&start), expected);

    const QTreeWidgetItem* zeta = itemNamed(&all, QStringLiteral("Zeta Editor"));
    QVERIFY(zeta);
    // Zeta names its icon in the entry, while Plain names none and is shown with the general icon
    // for programs.
    QCOMPARE(MarlinTest::middleColour(zeta->icon(0)), MarlinTest::iconColour("accessories-text-editor"));
    const QTreeWidgetItem* plain = itemNamed(&all, QStringLiteral("Plain"));
    QCOMPARE(MarlinTest::middleColour(plain->icon(0)), MarlinTest::iconColour("application-x-executable"));
}

void TestWrenMenu::oneFolder()
{
    // A folder other than the applications folder is a menu by itself: the entry in its subfolder
    // appears, those of the data folders do not, and its NoDisplay entry is left out as well.
    WrenMenuView view(nullptr, m_dir.filePath(QStringLiteral("menu")));
    QCOMPARE(menuOf(&view), QStringList{QStringLiteral("Office: Only")});
}

void TestWrenMenu::viewSelection()
{
    WrenMenuView view;
    QSignalSpy spy(&view, &WrenMenuView::selectionChanged);
    // An item reports the path of its entry, a category an empty path. Each change of the current
    // item gives one signal, hence the count of two.
    treeOf(&view)->setCurrentItem(itemNamed(&view, QStringLiteral("Viewer")));
    treeOf(&view)->setCurrentItem(itemNamed(&view, QStringLiteral("Graphics")));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), m_dir.filePath(QStringLiteral("sys/applications/graphics/view.desktop")));
    QCOMPARE(spy.at(1).at(0).toString(), QString());
    QCOMPARE(view.selectedItemPath(), QString());
    // Selecting by path from code goes through the same signal as a click in the tree.
    view.setSelectedItemPath(m_dir.filePath(QStringLiteral("user/applications/plain.desktop")));
    QCOMPARE(spy.last().at(0).toString(), m_dir.filePath(QStringLiteral("user/applications/plain.desktop")));
}

// OK waits for an application; the choice gives its file and command.
void TestWrenMenu::choose()
{
    WrenMenuDialog dialog(QString(), -1, false, false, nullptr, Qt::WindowFlags());
    // The flags start at the opposite of what is expected, so a step that did not run cannot pass
    // for a success.
    bool okAtStart = true;
    bool okOnCategory = true;
    bool stillOpen = false;
    // exec() blocks until the dialog closes, so the steps run from a timer inside its event loop.
    // The results are only stored here: a failing QVERIFY would leave just the lambda, and the
    // dialog would stay open with the test hanging in exec().
    QTimer::singleShot(0, &dialog, [&] {
        QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        okAtStart = ok->isEnabled();
        treeOf(&dialog)->setCurrentItem(itemNamed(&dialog, QStringLiteral("Accessories")));
        okOnCategory = ok->isEnabled();
        // Calls accept() directly, past the disabled button, as the dialog must refuse a category
        // on this way too and stay open.
        dialog.accept();
        stillOpen = dialog.isVisible();
        treeOf(&dialog)->setCurrentItem(itemNamed(&dialog, QStringLiteral("Zeta Editor")));
        ok->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(!okAtStart);
    QVERIFY(!okOnCategory);
    QVERIFY(stillOpen);
    QCOMPARE(dialog.selectedItemPath(), m_dir.filePath(QStringLiteral("user/applications/zeta.desktop")));
    // Without files the command comes back as written, with %F still in it.
    QCOMPARE(dialog.selectedItemExec(QString(), QString(), nullptr, nullptr), QStringLiteral("zeta --new %F"));
    const QStringList files{QStringLiteral("/a b"), QStringLiteral("$(id)")};
    // The command is shell text, so it is compared after splitting. "/a b" must come back as one
    // argument and "$(id)" as a literal name, which holds only if both were quoted when put in for
    // %F.
    QCOMPARE(KShell::splitArgs(dialog.selectedItemExec(QString(), QString(), &files, nullptr)),
             (QStringList{"zeta", "--new", "/a b", "$(id)"}));
}

void TestWrenMenu::cancel()
{
    WrenMenuDialog dialog;
    QTimer::singleShot(0, &dialog, [&] {
        // An item is selected first, so the empty path and command below come from the cancel and
        // not from an untouched dialog.
        treeOf(&dialog)->setCurrentItem(itemNamed(&dialog, QStringLiteral("Viewer")));
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(dialog.selectedItemPath(), QString());
    QCOMPARE(dialog.selectedItemExec(QString(), QString(), nullptr, nullptr), QString());
}

// The page goes to whatever opens files; with no page nothing is opened.
void TestWrenMenu::helpPage()
{
    MarlinTest::UrlCatcher catcher;
    // Asked before any page is written, so the lookup must fail and say so.
    QVERIFY(!wrenHelpShow(QStringLiteral("wren-find")));
    QVERIFY(catcher.urls.isEmpty());
    const QDir dir(m_dir.path());
    // The same topic exists in the user's and the system's data folder; only the user's page may
    // be opened.
    const QString page = MarlinTest::writeFixtureFile(dir, "user/wren/help/wren-find/index.html", "<html></html>");
    MarlinTest::writeFixtureFile(dir, "sys/wren/help/wren-find/index.html", "<html></html>");
    // With this page in place, an empty topic or "../help" would reach a real file if simply
    // joined to the help folder. They must be refused as topics, not fail for want of a file.
    MarlinTest::writeFixtureFile(dir, "user/wren/help/index.html", "<html></html>");
    QVERIFY(wrenHelpShow(QStringLiteral("wren-find")));
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(page)});
    for (const QString& topic : {QString(), QStringLiteral(".."), QStringLiteral("../help"),
                                 QStringLiteral("wren-mimeapps")})
        QVERIFY2(!wrenHelpShow(topic), qPrintable(topic));
    // Still the one URL from the good topic: the refused ones opened nothing.
    QCOMPARE(catcher.urls.size(), 1);
}

void TestWrenMenu::tabletModeSwitch()
{
    QVERIFY(!wrenInTabletMode());
    // Must exist before the switch, as it counts only changes it receives itself. It is not shown,
    // and no event loop runs between the switch and the checks, so the event has to be delivered
    // within the call.
    StyleWatcher window;
    wrenSetTabletMode(true);
    QVERIFY(wrenInTabletMode());
    QCOMPARE(window.changes, 1);
    QVERIFY(window.modeSeen);
    // Switching back is checked like switching on, and also leaves the mode off for whatever runs
    // afterwards.
    wrenSetTabletMode(false);
    QCOMPARE(window.changes, 2);
    QVERIFY(!window.modeSeen);
}

QTEST_MAIN(TestWrenMenu)
#include "tst_wrenmenu.moc"
