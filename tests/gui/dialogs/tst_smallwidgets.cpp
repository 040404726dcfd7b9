// The small widgets that dialogs share: the label that shortens its lines
// in the middle, the selectable label and the guarded signal blocker.

#include "dialogs/elidedlabel.h"
#include "dialogs/guardedsignalblocker.h"
#include "dialogs/selectablelabel.h"

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace Marlin;

// Exercises ElidedLabel, SelectableLabel and GuardedSignalBlocker directly, with no dialog around
// them. The label tests change a width and then compare what is displayed with the full text, so
// the order of resizing matters: wide, narrow, then wide again. The blocker tests run on plain
// QObjects and tie the blocker's lifetime to scopes, because its effect ends in its destructor.
// Each test builds its own widgets and shares only the two constant strings.
class TestSmallWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void elidedLines();
    void elidedInWindow();
    void elidedPlainText();
    void selectableLabel();
    void blocker_data();
    void blocker();
    void blockerObjectDeleted();
};

static const QString kFirst = QStringLiteral("/home/user/a rather long folder name/and a deeper one/file.txt");
static const QString kSecond = QStringLiteral("short");

// An ellipsis stands in the middle, with both ends of the line kept.
static bool elidedInMiddle(const QString& shown, const QString& full)
{
    // With no ellipsis indexOf gives -1 and the check fails. For "ab…yz" the index is 2 of size 5,
    // so "ab" must start the full line and "yz" must end it.
    const int at = shown.indexOf(QChar(0x2026));
    return at > 0 && at < shown.size() - 1 && full.startsWith(shown.left(at))
           && full.endsWith(shown.mid(at + 1));
}

void TestSmallWidgets::elidedLines()
{
    // Four lines result: long, short, empty, long. The empty one shows that splitting and joining
    // loses no line.
    ElidedLabel label(kFirst + QLatin1Char('\n') + kSecond + QStringLiteral("\n\n") + kFirst);
    const int full = label.fontMetrics().horizontalAdvance(kFirst);
    label.resize(full + 40, 100);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    QCOMPARE(label.text(), label.fullText());

    // Half the width forces the long lines to shorten while the short and empty ones must stay
    // untouched.
    label.resize(full / 2, 100);
    const QStringList lines = label.text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4);
    QVERIFY2(elidedInMiddle(lines.at(0), kFirst), qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), kSecond);
    QCOMPARE(lines.at(2), QString());
    QVERIFY2(elidedInMiddle(lines.at(3), kFirst), qPrintable(lines.at(3)));
    QVERIFY(label.fontMetrics().horizontalAdvance(lines.at(0)) <= full / 2);

    // Widening must rebuild from the full text, since the shortened one has lost its middle.
    label.resize(full + 40, 100);
    QCOMPARE(label.text(), label.fullText());
    label.setText(kSecond);
    QCOMPARE(label.text(), kSecond);
}

// In a window that was widened to show a long text, the label lets the
// window narrow again and elides once more.
void TestSmallWidgets::elidedInWindow()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new ElidedLabel(kFirst, &window);
    layout->addWidget(label);
    const int full = label->fontMetrics().horizontalAdvance(kFirst);
    window.resize(full + 100, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(label->text(), kFirst);
    // The layout passes the label's minimum on to the window; if that followed the full text, the
    // resize below could not reach half the width.
    QVERIFY(window.minimumSizeHint().width() < full / 2);
    window.resize(full / 2, 80);
    QTRY_VERIFY(label->width() <= full / 2);
    QVERIFY2(elidedInMiddle(label->text(), kFirst), qPrintable(label->text()));
    window.resize(full + 100, 80);
    QTRY_COMPARE(label->text(), kFirst);
}

// Names with tags read as written.
void TestSmallWidgets::elidedPlainText()
{
    const QString name = QStringLiteral("a<b>x</b>.txt already exists.");
    ElidedLabel elided(name);
    // Wider than its hint, so no ellipsis can disturb the comparison of the text.
    elided.resize(elided.sizeHint().width() + 20, 40);
    SelectableLabel selectable(name);
    QCOMPARE(elided.textFormat(), Qt::PlainText);
    QCOMPARE(selectable.textFormat(), Qt::PlainText);
    QCOMPARE(elided.text(), name);
}

void TestSmallWidgets::selectableLabel()
{
    QWidget parent;
    SelectableLabel empty(&parent, Qt::WindowFlags());
    SelectableLabel label(QStringLiteral("/srv/x"), &parent);
    QCOMPARE(empty.textInteractionFlags(), Qt::TextInteractionFlags(Qt::TextSelectableByMouse));
    QCOMPARE(label.textInteractionFlags(), Qt::TextInteractionFlags(Qt::TextSelectableByMouse));
    QCOMPARE(label.text(), QStringLiteral("/srv/x"));
    QCOMPARE(label.parentWidget(), &parent);
    label.setSelection(0, 4);
    QCOMPARE(label.selectedText(), QStringLiteral("/srv"));
}

void TestSmallWidgets::blocker_data()
{
    QTest::addColumn<bool>("blockedBefore");
    QTest::newRow("not blocked") << false;
    QTest::newRow("already blocked") << true;
}

void TestSmallWidgets::blocker()
{
    QFETCH(bool, blockedBefore);
    QObject object;
    QSignalSpy spy(&object, &QObject::objectNameChanged);
    // Blocking comes after the spy has connected, and the connection stays; only emission is
    // suppressed.
    object.blockSignals(blockedBefore);
    {
        GuardedSignalBlocker blocker(&object);
        QVERIFY(object.signalsBlocked());
        object.setObjectName(QStringLiteral("a"));
        QCOMPARE(spy.count(), 0);
        // Nested blockers end in any order without unblocking too early.
        {
            GuardedSignalBlocker inner(&object);
        }
        QVERIFY(object.signalsBlocked());
    }
    // The former state must return, not plain unblocking. The name then changes from "a" to "b", a
    // real change, so an unblocked object emits once.
    QCOMPARE(object.signalsBlocked(), blockedBefore);
    object.setObjectName(QStringLiteral("b"));
    QCOMPARE(spy.count(), blockedBefore ? 0 : 1);
    // A null object must be accepted both here and when the blocker is destroyed at the end of the
    // function.
    GuardedSignalBlocker none(nullptr);
}

void TestSmallWidgets::blockerObjectDeleted()
{
    auto* object = new QObject;
    // Declared in the function's scope, so its destructor runs after the delete below and must not
    // touch the dead object.
    GuardedSignalBlocker blocker(object);
    QVERIFY(object->signalsBlocked());
    delete object;
    // The blocker ends after its object, under the sanitizer.
}

QTEST_MAIN(TestSmallWidgets)
#include "tst_smallwidgets.moc"
