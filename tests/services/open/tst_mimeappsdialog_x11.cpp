// Screenshots of the associations dialog on the X display, to check by eye:
// the MIME-type tab with a type selected under a filter that leaves many
// rows, and the network tab.

#include "mimeappsconfig.h"
#include "mimeappsdialog.h"
#include "mimeappslistfixture.h"
#include "mimestreewidget.h"

#include <QLineEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QtTest>

using namespace Marlin;

// Puts three small applications into a temporary share folder, opens the associations dialog on
// top of it and saves a picture of the dialog for tab 0 and for tab 1. The one slot runs in a
// fixed order: application files, dialog, filter, selection in the type tree, then the pictures.
// Its checks cover the selection, the page shown and the picture's size; the looks are left to the
// eye.
class TestMimeAppsDialogX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void screenshots();

private:
    QTemporaryDir m_dir;
};

void TestMimeAppsDialogX11::screenshots()
{
    QVERIFY(m_dir.isValid());
    const QString apps = MarlinTest::setUpMimeAppsShare(m_dir.path());
    QVERIFY(!apps.isEmpty());
    for (const char* name : {"viewer", "editor", "other"})
        QVERIFY(!MarlinTest::writeApplication(apps, QString::fromLatin1(name) + QStringLiteral(".desktop"),
                                              "text/plain;application/x-shellscript;x-scheme-handler/http;x-scheme-handler/mailto;")
                     .isEmpty());
    MimeAppsDialog dialog(false);
    dialog.show();
    // The pictures are read back from the screen, so the window has to be exposed before anything
    // else is done with it.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* tab = dialog.findChild<QTabWidget*>(QStringLiteral("pTab"));
    auto* tree = dialog.findChild<MimesTreeWidget*>(QStringLiteral("pLVMimes"));
    auto* pages = dialog.findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    // Many types hold "x-": a long result.
    dialog.findChild<QLineEdit*>(QStringLiteral("pLEMimeSearch"))->setText(QStringLiteral("x-"));
    tree->expandAll();
    QModelIndex script;
    // The tree has two levels, so only children of top rows are looked at. A match ends the outer
    // loop. "application/x-shellscript" itself holds "x-" and so has to survive the filter set
    // above.
    for (int top = 0; top < tree->model()->rowCount() && !script.isValid(); ++top) {
        const QModelIndex parent = tree->model()->index(top, 0);
        for (int child = 0; child < tree->model()->rowCount(parent); ++child) {
            const QModelIndex index = tree->model()->index(child, 0, parent);
            if (index.data(Qt::UserRole + 1).toString() == QLatin1String("application/x-shellscript"))
                script = index;
        }
    }
    QVERIFY(script.isValid());
    tree->setCurrentIndex(script);
    tree->scrollTo(script);
    QCOMPARE(tree->selectedMimeType(), QStringLiteral("application/x-shellscript"));
    QCOMPARE(pages->currentIndex(), 1);
    // Runs the event loop for a moment, so that scrolling and repainting are done before the grab.
    QTest::qWait(200);

    for (int index : {0, 1}) {
        tab->setCurrentIndex(index);
        QTest::qWait(200);
        const QImage shot = dialog.screen()->grabWindow(dialog.winId()).toImage();
        const QString path =
            QStringLiteral(MARLIN_TEST_BINARY_DIR "/tests/services/open/mimeappsdialog-%1.png").arg(index);
        QVERIFY(shot.save(path));
        qInfo("screenshot: %s", qPrintable(path));
        // A null image has width and height 0, so this also catches a grab that gave nothing.
        QVERIFY(shot.width() > 300 && shot.height() > 300);
    }
}

QTEST_MAIN(TestMimeAppsDialogX11)
#include "tst_mimeappsdialog_x11.moc"
