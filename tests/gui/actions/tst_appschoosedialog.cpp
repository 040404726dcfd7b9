// The dialog that orders a MIME type's applications, filled from the fake
// open service; offscreen. Removal boxes are answered by the test.

#include "runtime/appinfo.h"
#include "actions/appschoosedialog.h"
#include "dialogs/appschoosewidget.h"
#include "fakeservicecontrol.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

using namespace Marlin;

namespace {

// Sets each field the dialog tests rely on. The desktop file path is made from the name, so
// different names also give different sources.
AppInfo app(const QString& name, const QString& exec, const QString& icon)
{
    AppInfo info;
    info.setName(name);
    info.setExec(exec);
    info.setIcon(icon);
    info.setSource(AppInfo::DesktopFileSource,
                   QStringLiteral("/usr/share/applications/") + name + QStringLiteral(".desktop"));
    return info;
}

// Reduces a list to its names, in order, so that the tests can compare the order of rows.
QStringList names(const QList<AppInfo>& apps)
{
    QStringList list;
    for (const AppInfo& info : apps)
        list << info.name();
    return list;
}

} // namespace

// The fake service and the application list are shared by the tests. initTestCase() fills both
// once, and the tests only read the list.
class TestAppsChooseDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void dialog();
    void widget_data();
    void widget();

private:
    MarlinTest::FakeServiceControl m_open {QStringLiteral("kavolinux.marlin.open")};
    QList<AppInfo> m_apps;
};

void TestAppsChooseDialog::initTestCase()
{
    // Names as a peer may send them: an "&", markup, a leading "-".
    m_apps = {app(QStringLiteral("Editor & Co"), QStringLiteral("editor %f"),
                  QStringLiteral("accessories-text-editor")),
              app(QStringLiteral("<b>Viewer</b>"), QStringLiteral("viewer %U"), QString()),
              app(QStringLiteral("-odd"), QStringLiteral("/opt/odd --x"), QStringLiteral("system-run"))};
    // The reply has to be in place before a dialog is built, because the dialog fetches its list
    // while it is constructed.
    QVERIFY(m_open.setReply(QStringLiteral("mimeTypeApplications"),
                            {QVariant::fromValue(AppInfoList(m_apps))}));
}

void TestAppsChooseDialog::dialog()
{
    AppsChooseDialog dialog(QStringLiteral("text/plain"));
    // Without its own Q_OBJECT the dialog would report the name of its base class here.
    QCOMPARE(dialog.metaObject()->className(), "Marlin::AppsChooseDialog");
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Applications for mime type"));
    const QList<MarlinTest::RecordedCall> calls = m_open.calls(QStringLiteral("mimeTypeApplications"));
    // Building the dialog must ask the service exactly once.
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).arguments.value(0).toString(), QStringLiteral("text/plain"));

    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    QVERIFY(ok && buttons->button(QDialogButtonBox::Cancel));
    auto* widget = dialog.findChild<AppsChooseWidget*>();
    QVERIFY(widget);
    // Only direct children are searched: QLabel and the item views are QFrames too, and a deep
    // search could return one from inside the widget.
    auto* line = dialog.findChild<QFrame*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(line);
    QCOMPARE(line->frameStyle(), 52);
    QCOMPARE(names(dialog.appInfoList()), names(m_apps));
    // Compares whole records, so a field lost on the way through the service shows up even when
    // the names match.
    QCOMPARE(dialog.appInfoList(), m_apps);
    // Three applications, nothing edited yet.
    QVERIFY(!ok->isEnabled());

    auto* tree = widget->findChild<QTreeWidget*>(QStringLiteral("pLVApps"));
    auto* down = widget->findChild<QToolButton*>(QStringLiteral("pTBMoveDown"));
    QVERIFY(tree && down);
    // The first row is current from the start, so the click below moves row 0 down and turns the
    // order 0, 1, 2 into 1, 0, 2.
    QCOMPARE(tree->currentItem(), tree->topLevelItem(0));
    down->click();
    QVERIFY(ok->isEnabled());
    QCOMPARE(names(dialog.appInfoList()),
             (QStringList {m_apps.at(1).name(), m_apps.at(0).name(), m_apps.at(2).name()}));

    QSignalSpy accepted(&dialog, &QDialog::accepted);
    ok->click();
    QCOMPARE(accepted.count(), 1);
}

// "current" is the row to select, or -1 for none. "order" lists the expected rows as indexes into
// m_apps, so "102" means the second application, then the first, then the third. "changed" and
// "enabled" describe the state after the operation.
void TestAppsChooseDialog::widget_data()
{
    QTest::addColumn<int>("apps");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("enabled"); // up, down, remove as 0 and 1

    QTest::newRow("empty") << 0 << -1 << QString() << QString() << false << "000";
    QTest::newRow("filled: first current") << 3 << 0 << QString() << "012" << false << "011";
    // The moved row stays current. Row 1 moves to the top, so up turns off while down and remove
    // stay on: "011".
    QTest::newRow("middle up") << 3 << 1 << "up" << "102" << true << "011";
    QTest::newRow("middle down") << 3 << 1 << "down" << "021" << true << "101";
    QTest::newRow("last current") << 3 << 2 << QString() << "012" << false << "101";
    // Moving past either end changes nothing and sends no signal.
    QTest::newRow("first up") << 3 << 0 << "up" << "012" << false << "011";
    QTest::newRow("last down") << 3 << 2 << "down" << "012" << false << "101";
    QTest::newRow("one only") << 1 << 0 << QString() << "0" << false << "001";
    QTest::newRow("remove, answered No") << 3 << 1 << "remove No" << "012" << false << "111";
    // Removing the middle of three leaves "02" with the last row current: up and remove are on,
    // down is off. With No, the middle row stays and all three are on.
    QTest::newRow("remove, answered Yes") << 3 << 1 << "remove Yes" << "02" << true << "101";
}

void TestAppsChooseDialog::widget()
{
    QFETCH(int, apps);
    QFETCH(int, current);
    QFETCH(QString, operation);
    QFETCH(QString, order);
    QFETCH(bool, changed);
    QFETCH(QString, enabled);

    AppsChooseWidget widget;
    QSignalSpy changes(&widget, &AppsChooseWidget::changed);
    widget.setMime(QStringLiteral("text/plain"), m_apps.mid(0, apps));
    // Filling the list is not an edit and must not signal, or the count at the end would be off by
    // one.
    QCOMPARE(changes.count(), 0);
    auto* tree = widget.findChild<QTreeWidget*>(QStringLiteral("pLVApps"));
    QVERIFY(tree);
    QCOMPARE(tree->topLevelItemCount(), apps);
    QCOMPARE(widget.findChild<QLabel*>(QStringLiteral("mimeNameLabel"))->text(),
             QStringLiteral("Mime-type: text/plain"));
    QVERIFY(!widget.findChild<QLabel*>(QStringLiteral("mimeDescriptionLabel"))->text().isEmpty());
    for (int i = 0; i < apps; ++i) {
        // Shown as plain text; the whole record is the row's value.
        QCOMPARE(tree->topLevelItem(i)->text(0), m_apps.at(i).name());
        QCOMPARE(tree->topLevelItem(i)->text(1), m_apps.at(i).exec());
        QCOMPARE(tree->topLevelItem(i)->data(0, Qt::UserRole).value<AppInfo>(), m_apps.at(i));
    }
    if (current >= 0)
        tree->setCurrentItem(tree->topLevelItem(current));

    auto* up = widget.findChild<QToolButton*>(QStringLiteral("pTBMoveUp"));
    auto* down = widget.findChild<QToolButton*>(QStringLiteral("pTBMoveDown"));
    auto* remove = widget.findChild<QPushButton*>(QStringLiteral("pPBRemoveApp"));
    QVERIFY(up && down && remove);
    auto* add = widget.findChild<QPushButton*>(QStringLiteral("pPBAddApp"));
    auto* edit = widget.findChild<QPushButton*>(QStringLiteral("pPBEditApp"));
    // The widget is never shown, so isVisible() would be false for its buttons. isHidden() tells
    // whether a button itself was hidden.
    QVERIFY(add && edit && !add->isHidden() && !edit->isHidden());

    QStringList boxes;
    if (operation == QLatin1String("up")) {
        // The moves are called directly, not through the buttons: click() does nothing on a
        // disabled button, so the "first up" and "last down" rows would test nothing.
        widget.moveItemUp();
    } else if (operation == QLatin1String("down")) {
        widget.moveItemDown();
    } else if (operation.startsWith(QLatin1String("remove"))) {
        const bool yes = operation.endsWith(QLatin1String("Yes"));
        // Queued before the click because the click does not return until the box is closed. The
        // timer fires inside the box's own event loop and answers it; without it the test would
        // wait there.
        QTimer::singleShot(0, this, [&boxes, yes] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // With no box open nothing is recorded, and the comparison after the click fails.
            if (!box)
                return;
            boxes << box->windowTitle() + QLatin1Char(':') + box->text();
            // No is the default, so pressing Enter by reflex keeps the application.
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        remove->click();
        // Exactly one box, with the name's markup kept as typed.
        QCOMPARE(boxes, QStringList {QStringLiteral(
                            "Removing application:Are you sure you want to remove application "
                            "'<b>Viewer</b>'?")});
    }
    QStringList expected;
    // For "02" this gives the names of the first and third applications.
    for (const QChar c : order)
        expected << m_apps.at(c.digitValue()).name();
    QCOMPARE(names(widget.appInfoList()), expected);
    // One signal for a real edit; none for a refused move or a removal answered No.
    QCOMPARE(changes.count(), changed ? 1 : 0);
    // A bool becomes "0" or "1", so up off, down on and remove on reads "011".
    const QString state = QString::number(up->isEnabled()) + QString::number(down->isEnabled())
        + QString::number(remove->isEnabled());
    QCOMPARE(state, enabled);
    // Adding never depends on the current row; editing as removing does.
    QVERIFY(add->isEnabled());
    QCOMPARE(edit->isEnabled(), remove->isEnabled());
}

// Widgets need a QApplication, which this main creates.
QTEST_MAIN(TestAppsChooseDialog)
#include "tst_appschoosedialog.moc"
