// The context menu on the X display: screenshots of the menu on two
// selected files and on the empty space of a folder, as a user sees them.

#include "actions/fileactionsprovider.h"
#include "views/folderwidget.h"
#include "actions/popupmenu_p.h"
#include "vfs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace Marlin;

// Opens the context menu over a real folder widget and saves what the X display shows, once for
// two selected files and once for the folder's empty space. initTestCase() creates the files and
// requires the xcb platform. screenshot() then gives the menu its entries, provider and folder
// widget, fills it, pops it up and grabs its rectangle from the screen.
class TestPopupMenuX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void screenshot_data();
    void screenshot();

private:
    QTemporaryDir m_dir;
};

void TestPopupMenuX11::initTestCase()
{
    QVERIFY(m_dir.isValid());
    for (const char* name : {"report.txt", "notes & plans.txt"}) {
        QFile file(QDir(m_dir.path()).filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestPopupMenuX11::screenshot_data()
{
    QTest::addColumn<bool>("files");
    QTest::newRow("two-files") << true;
    QTest::newRow("empty-space") << false;
}

void TestPopupMenuX11::screenshot()
{
    QFETCH(bool, files);
    FolderWidget panel;
    const Entry folder = VFS::ptr()->entry(m_dir.path());
    QVERIFY(panel.setCurrent(folder));
    panel.resize(500, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    // Stays empty for the "empty-space" row, where the menu is about the folder itself and
    // CurrentFolder is passed below.
    EntryList entries;
    if (files) {
        QDir dir(m_dir.path());
        entries.append(VFS::ptr()->entry(dir.filePath(QStringLiteral("report.txt"))));
        entries.append(VFS::ptr()->entry(dir.filePath(QStringLiteral("notes & plans.txt"))));
    }
    FileActionsProvider provider;
    // Declared after the panel and the provider, so it is destroyed before the two objects it was
    // given.
    PopupMenu menu(&panel);
    menu.setMenuEntries(entries, folder,
                        files ? FileActionsProvider::SelectedEntries
                              : FileActionsProvider::CurrentFolder);
    menu.setFileActionsProvider(&provider);
    menu.setFolderWidget(&panel);
    menu.fillContextMenu();
    QVERIFY(!menu.isEmpty());
    // popup() returns at once, unlike exec(), so the test goes on while the menu is open.
    menu.popup(panel.mapToGlobal(QPoint(40, 40)));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QTest::qWait(300);

    // What the display shows, not what the widget would paint.
    const QRect area = menu.geometry();
    // Window id 0 means the whole screen, so the menu's global geometry serves as the area to cut
    // out.
    const QPixmap shot = menu.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString name = QStringLiteral(MARLIN_TEST_BINARY_DIR "/tests/gui/popupmenu-%1.png")
                             .arg(QLatin1String(QTest::currentDataTag()));
    QVERIFY(shot.save(name));
    // Items drawn: more than one colour in the menu's middle column.
    const QImage image = shot.toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        colours.insert(image.pixel(image.width() / 3, y));
    QVERIFY2(colours.size() > 1, qPrintable(name));
    menu.close();
}

QTEST_MAIN(TestPopupMenuX11)
#include "tst_popupmenux11.moc"
