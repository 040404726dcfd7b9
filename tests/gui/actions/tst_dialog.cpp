// The dialog base: the process-wide default modality, taken at construction.

#include "actions/dialog.h"

#include <QApplication>
#include <QTest>

using namespace Marlin;

namespace {

class DerivedDialog : public Dialog
{
    Q_OBJECT
public:
    using Dialog::Dialog;
};

} // namespace

class TestDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultModality();
};

void TestDialog::defaultModality()
{
    QCOMPARE(Dialog::defaultWindowModality(), Qt::WindowModal);
    QWidget window;
    Dialog orphan;
    Dialog child(&window);
    DerivedDialog derived(&window);
    QCOMPARE(orphan.windowModality(), Qt::WindowModal);
    QCOMPARE(child.windowModality(), Qt::WindowModal);
    QCOMPARE(derived.windowModality(), Qt::WindowModal);
    QCOMPARE(derived.qt_metacast("Marlin::Dialog"), static_cast<void*>(&derived));
    QVERIFY(qobject_cast<Dialog*>(&derived));

    // Later dialogs only.
    Dialog::setDefaultWindowModality(Qt::ApplicationModal);
    QCOMPARE(Dialog::defaultWindowModality(), Qt::ApplicationModal);
    QCOMPARE(Dialog::defaultModality, int(Qt::ApplicationModal));
    DerivedDialog later(&window);
    QCOMPARE(later.windowModality(), Qt::ApplicationModal);
    QCOMPARE(child.windowModality(), Qt::WindowModal);
    QCOMPARE(derived.windowModality(), Qt::WindowModal);
    Dialog::setDefaultWindowModality(Qt::NonModal);
    Dialog none;
    QCOMPARE(none.windowModality(), Qt::NonModal);
    QCOMPARE(later.windowModality(), Qt::ApplicationModal);
}

QTEST_MAIN(TestDialog)
#include "tst_dialog.moc"
