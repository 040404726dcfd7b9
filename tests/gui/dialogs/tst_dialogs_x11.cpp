// The find dialog on the X display as a user first meets it, over real
// folders and the places of the fake VFS service: a name typed through
// XTest and Enter search, and a second name replaces the results. With
// MARLIN_TEST_SCREENSHOT naming a folder, the dialog is saved there as the
// test saw it.

#include "dialogs/finddialog.h"
#include "dialogs/finddialog_p.h"
#include "dialogs/findthread.h"
#include "fakevfsservice.h"
#include "models/model.h"
#include "views/folderwidget.h"
#include "vfs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

// Last: X11's macros clash with names of Qt's headers.
#include "xtestscript.h"

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

const int timeoutMs = 30000;

// What the display shows of a widget, not what it would paint.
QImage onScreen(QWidget* widget)
{
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return widget->screen()
        ->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height())
        .toImage();
}

void saveScreenshot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("MARLIN_TEST_SCREENSHOT");
    if (folder.isEmpty())
        return;
    // Painted by then, for the eye only.
    QTest::qWait(500);
    QVERIFY(onScreen(window).save(folder + QLatin1Char('/') + name));
}

// Gives the window the keyboard, as a window manager would on a click.
bool focusWindow(QWidget* window)
{
    window->activateWindow();
    return QTest::qWaitFor([window] { return window->isActiveWindow(); }, timeoutMs);
}

} // namespace

class TestDialogsX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void findOnEnter();

private:
    QString path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
    Entry entry(const QString& relative) const { return VFS::ptr()->entry(path(relative)); }
    // A click of the first button at a point of the screen.
    void click(const QPoint& at);

    Display* m_display = nullptr;
    QTemporaryDir m_dir;
    QString m_root;
    std::unique_ptr<FakeVfsService> m_service;
};

void TestDialogsX11::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    m_display = XOpenDisplay(nullptr);
    QVERIFY(m_display);
    int event, error, major, minor;
    QVERIFY(XTestQueryExtension(m_display, &event, &error, &major, &minor));
    QVERIFY(m_dir.isValid());
    m_root = QDir(m_dir.path()).canonicalPath();
    QDir root(m_root);
    for (const char* folder : {"find/sub", "stick", "fav"})
        QVERIFY(root.mkpath(QLatin1String(folder)));
    for (const char* file : {"find/alpha.txt", "find/beta.txt", "find/sub/beta2.txt"}) {
        QFile f(path(QLatin1String(file)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(MarlinTest::writeVfsSettings("[Network]\nEnabled=true\n"));
    m_service = std::make_unique<FakeVfsService>();
    MarlinTest::setPanelPlaces(*m_service, path(QStringLiteral("stick")),
                               path(QStringLiteral("fav")));
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
}

void TestDialogsX11::cleanupTestCase()
{
    m_service.reset();
    if (m_display)
        XCloseDisplay(m_display);
}

void TestDialogsX11::click(const QPoint& at)
{
    MarlinTest::clickAt(m_display, at);
}

// Enter in the name field searches, and a second name typed there shows
// its own results in place of the first's.
void TestDialogsX11::findOnEnter()
{
    FindDialog dialog(entry(QStringLiteral("find")), nullptr);
    FindDialogPrivate* p = FindDialogPrivate::get(&dialog);
    // A loaded machine may list the result place later than a user would
    // wait for it.
    p->listingWaitMs = 24 * 3600 * 1000;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(focusWindow(&dialog));
    QTRY_COMPARE(QApplication::focusWidget(), p->pLEPattern);

    const Model* results = p->resultWidget->model();
    const auto names = [results] {
        QStringList found;
        for (int row = 0; row < results->rowCount(); ++row)
            found << results->entryByIndex(results->index(row, 0)).fileName();
        found.sort();
        return found;
    };
    const auto ended = [p] { return !p->worker->isRunning() && p->pPBFind->isEnabled(); };

    MarlinTest::pressKey(m_display, XK_a, {XK_Control_L});
    MarlinTest::typeKeys(m_display, "alpha\n");
    QTRY_COMPARE(p->pLEPattern->text(), QStringLiteral("alpha"));
    QTRY_COMPARE_WITH_TIMEOUT(names(), QStringList{QStringLiteral("alpha.txt")}, timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(ended(), timeoutMs);

    // Back in the name field, as a user clicks it.
    click(p->pLEPattern->mapToGlobal(p->pLEPattern->rect().center()));
    QTRY_COMPARE(QApplication::focusWidget(), p->pLEPattern);
    MarlinTest::pressKey(m_display, XK_a, {XK_Control_L});
    MarlinTest::typeKeys(m_display, "beta\n");
    QTRY_COMPARE(p->pLEPattern->text(), QStringLiteral("beta"));
    const QStringList betas{QStringLiteral("beta.txt"), QStringLiteral("beta2.txt")};
    QTRY_COMPARE_WITH_TIMEOUT(names(), betas, timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(ended(), timeoutMs);
    saveScreenshot(&dialog, QStringLiteral("finddialog.png"));
}

QTEST_MAIN(TestDialogsX11)
#include "tst_dialogs_x11.moc"
