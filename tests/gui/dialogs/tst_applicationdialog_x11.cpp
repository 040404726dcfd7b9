// The application list and its editor on the X display, as a user sees
// them: screenshots of the list with three applications and of the editor
// adding (the desktop menu in two groups) and editing.

#include "runtime/appinfo.h"
#include "appinforecords.h"
#include "dialogs/applicationdialog.h"
#include "dialogs/appschoosewidget.h"
#include "mimeappslistfixture.h"
#include "testicontheme.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace Marlin;

namespace {

// What the display shows of the window, saved under the build folder.
QImage screenshot(QWidget* window, const QString& name)
{
    // The window must be mapped before it can be grabbed. When it is not exposed in time, the null
    // image makes the caller's isNull() check fail.
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return QImage();
    window->activateWindow();
    // Exposed does not yet mean painted and active. The pause gives the window manager and the
    // event loop time to finish both before the grab.
    QTest::qWait(300);
    // Window id 0 stands for the whole screen, so the area is cut out in screen coordinates. The
    // frame geometry takes in the title bar and borders, and a window lying on top would be in the
    // picture too.
    const QRect area = window->frameGeometry();
    const QPixmap shot = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    shot.save(QStringLiteral(MARLIN_TEST_BINARY_DIR "/tests/gui/") + name + QStringLiteral(".png"));
    return shot.toImage();
}

} // namespace

using MarlinTest::command;

class TestApplicationDialogX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void list();
    void editor_data();
    void editor();

private:
    QTemporaryDir m_dir;
};

void TestApplicationDialogX11::initTestCase()
{
    // The screenshots need a real X display. A failure here in initTestCase() keeps the other test
    // functions from running.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    MarlinTest::useTestIconTheme();
    QVERIFY(m_dir.isValid());
    // This comes before the desktop files because it returns the folder they are written to, or an
    // empty string on failure.
    const QString applications = MarlinTest::setUpMimeAppsShare(m_dir.path());
    QVERIFY(!applications.isEmpty());
    // The two files name different categories, Graphics and Utility, which gives the two menu
    // groups that editor() counts.
    QVERIFY(!MarlinTest::writeApplication(applications, QStringLiteral("viewer.desktop"), "image/png;",
                                          "Icon=image-png\nCategories=Graphics;\n")
                 .isEmpty());
    QVERIFY(!MarlinTest::writeApplication(applications, QStringLiteral("editor.desktop"), "text/plain;",
                                          "Icon=accessories-text-editor\nCategories=Utility;\n")
                 .isEmpty());
}

void TestApplicationDialogX11::list()
{
    AppsChooseWidget widget;
    // The names hold an ampersand, markup and a leading dash, so the saved picture shows whether
    // they are drawn literally.
    widget.setMime(QStringLiteral("text/plain"),
                   {command(QStringLiteral("Editor & Co"), QStringLiteral("editor %f"),
                            QStringLiteral("accessories-text-editor")),
                    command(QStringLiteral("<b>Viewer</b>"), QStringLiteral("viewer %U"), QStringLiteral("image-png")),
                    command(QStringLiteral("-odd"), QStringLiteral("/opt/odd --x"), QStringLiteral("system-run"))});
    widget.resize(520, 360);
    const QImage shot = screenshot(&widget, QStringLiteral("appschoosewidget"));
    QVERIFY(!shot.isNull());
    // The icons of the rows below the current one, drawn unselected.
    for (const char* icon : {"image-png", "system-run"})
        QVERIFY2(MarlinTest::holdsColour(shot, MarlinTest::iconColour(QLatin1String(icon))), icon);
}

void TestApplicationDialogX11::editor_data()
{
    QTest::addColumn<bool>("edit");
    // The row names double as the file names of the screenshots, so they must stay distinct and
    // usable as file names.
    QTest::newRow("applicationdialog-add") << false;
    QTest::newRow("applicationdialog-edit") << true;
}

void TestApplicationDialogX11::editor()
{
    QFETCH(bool, edit);
    // The dialog gets a pointer to this record, so the record is declared first and outlives it.
    AppInfo info = edit ? command(QStringLiteral("Editor & Co"), QStringLiteral("editor %f"),
                                  QStringLiteral("accessories-text-editor"))
                        : AppInfo();
    ApplicationDialog dialog(&info, edit);
    auto* menu = dialog.findChild<QTreeWidget*>(QStringLiteral("menuTree"));
    QVERIFY(menu);
    QCOMPARE(menu->topLevelItemCount(), 2);
    // Icons in collapsed groups are not painted, so without this the image-png colour would be
    // missing when adding.
    menu->expandAll();
    const QImage shot = screenshot(&dialog, QLatin1String(QTest::currentDataTag()));
    QVERIFY(!shot.isNull());
    // The menu's entries show only when adding; editing shows the icon.
    QCOMPARE(MarlinTest::holdsColour(shot, MarlinTest::iconColour(QStringLiteral("image-png"))), !edit);
    // The colour is expected in both rows but has two sources: the menu entry of editor.desktop
    // when adding, and the icon of the edited record when editing.
    QCOMPARE(MarlinTest::holdsColour(shot, MarlinTest::iconColour(QStringLiteral("accessories-text-editor"))),
             true);
}

QTEST_MAIN(TestApplicationDialogX11)
#include "tst_applicationdialog_x11.moc"
