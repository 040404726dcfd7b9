// The permission-set editor: value and mask, what each box is drawn with,
// the change signal, the pixmap look and its minimum width at the DPI the
// test runs with (QT_FONT_DPI).

#include "dialogs/permcheckbox.h"
#include "dialogs/permsetwidget.h"
#include "testicontheme.h"

#include <QApplication>
#include <QHash>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QStyleOption>
#include <QTest>

using namespace Marlin;

namespace {

// Records the state each check box indicator was last drawn with, and how
// often, per widget.
class RecordingStyle : public QProxyStyle
{
public:
    // Notes the state before handing on to the base style, so the drawing itself is unchanged.
    // Primitives drawn without a widget are not recorded, as there is no key for them.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_IndicatorCheckBox && widget) {
            drawn[widget] = option->state;
            ++paints[widget];
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    // Mutable because drawPrimitive() is const.
    mutable QHash<const QWidget*, QStyle::State> drawn;
    mutable QHash<const QWidget*, int> paints;
};

RecordingStyle* recorder()
{
    // The cast holds only after initTestCase() has installed the recording style.
    return static_cast<RecordingStyle*>(QApplication::style());
}

// What a box looks like: 1 checked, 0 unchecked, -1 partially checked.
int drawnAs(const QWidget* box)
{
    // A box that was never drawn gives the default state and reads as unchecked, so callers have
    // to show the widget and flush its paints first.
    const QStyle::State state = recorder()->drawn.value(box);
    // Tested before State_On, so the partial look wins whatever else is set.
    if (state & QStyle::State_NoChange)
        return -1;
    return (state & QStyle::State_On) ? 1 : 0;
}

void flushPaints()
{
    // Posted updates are delivered first, then whatever they and the window system have added, so
    // the recorder is up to date afterwards.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

class TestPermsetWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void valueAndMask_data();
    void valueAndMask();
    void sameMaskPaintsNothing();
    void clicks();
    void textMode();
    void pixmapMode();
    void minimumWidth();
};

void TestPermsetWidget::initTestCase()
{
    // The application takes ownership of the style.
    QApplication::setStyle(new RecordingStyle);
    MarlinTest::useTestIconTheme();
}

static QList<PermCheckBox*> boxesOf(const PermsetWidget& widget)
{
    QList<PermCheckBox*> boxes = widget.findChildren<PermCheckBox*>();
    // Sorted from left to right, so that index 0, 1 and 2 stand for read, write and execute
    // whatever the order of creation.
    std::sort(boxes.begin(), boxes.end(),
              [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
    return boxes;
}

// Drawn look per box, read, write, execute: 1 checked, 0 unchecked,
// -1 partially checked.
using Look = QVector<int>;

void TestPermsetWidget::valueAndMask_data()
{
    QTest::addColumn<int>("initial");
    QTest::addColumn<int>("setValue"); // -1: not called
    QTest::addColumn<int>("mask"); // -1: not called
    QTest::addColumn<int>("value");
    QTest::addColumn<Look>("look");

    QTest::newRow("initial 5") << 5 << -1 << -1 << 5 << Look{1, 0, 1};
    // Only the low three bits count: 8 & 7 is 0.
    QTest::newRow("bit 8 ignored") << 7 << 8 << -1 << 0 << Look{0, 0, 0};
    // 0x1f2 & 7 is 2, so only write is checked.
    QTest::newRow("high bits ignored") << 0 << 0x1f2 << -1 << 2 << Look{0, 1, 0};
    // Mask 3 leaves out read (4). The box is checked but outside the mask, so it is drawn
    // partially checked, while the value stays 7.
    QTest::newRow("read outside mask") << 7 << -1 << 3 << 7 << Look{-1, 1, 1};
    QTest::newRow("unchecked outside mask") << 2 << -1 << 0 << 2 << Look{0, -1, 0};
    QTest::newRow("mask back to 7") << 4 << -1 << 7 << 4 << Look{1, 0, 0};
    // Value 6 is read and write, and mask 1 covers only execute. Both checked boxes turn partial,
    // while execute, inside the mask but unchecked, stays empty.
    QTest::newRow("value after mask") << 0 << 6 << 1 << 6 << Look{-1, -1, 0};
}

void TestPermsetWidget::valueAndMask()
{
    QFETCH(int, initial);
    QFETCH(int, setValue);
    QFETCH(int, mask);
    QFETCH(int, value);
    QFETCH(Look, look);

    PermsetWidget widget(PermsetWidget::TextMode, nullptr, initial);
    QSignalSpy changed(&widget, &PermsetWidget::changed);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    // This row needs a narrower mask first. The partial look is checked here, so that the later
    // setMask(7) has something to undo.
    if (QByteArray(QTest::currentDataTag()) == "mask back to 7") {
        widget.setMask(3);
        flushPaints();
        QCOMPARE(drawnAs(boxesOf(widget).at(0)), -1);
    }
    if (setValue >= 0)
        widget.setValue(setValue);
    if (mask >= 0)
        widget.setMask(mask);
    flushPaints();

    QCOMPARE(widget.value(), value);
    const QList<PermCheckBox*> boxes = boxesOf(widget);
    QCOMPARE(boxes.size(), 3);
    Look shown;
    for (const PermCheckBox* box : boxes)
        shown << drawnAs(box);
    QCOMPARE(shown, look);
    // The mask changes the drawing only.
    for (PermCheckBox* box : boxes)
        QVERIFY(box->isEnabled());
    // Changes made by code send no signal; only clicks do.
    QCOMPARE(changed.count(), 0);
}

void TestPermsetWidget::sameMaskPaintsNothing()
{
    PermsetWidget widget(PermsetWidget::TextMode, nullptr, 7);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    flushPaints();
    const PermCheckBox* read = boxesOf(widget).at(0);
    const int before = recorder()->paints.value(read);
    // Without a first paint the equality below would hold even if nothing were ever recorded.
    QVERIFY(before > 0);

    widget.setMask(7);
    flushPaints();
    QCOMPARE(recorder()->paints.value(read), before);

    // The same flush does show a real change.
    widget.setMask(3);
    flushPaints();
    QVERIFY(recorder()->paints.value(read) > before);
    const int after = recorder()->paints.value(read);
    // The mask is already 3, so a repeat must not repaint either; comparing with the current mask
    // matters, not with the full one.
    widget.setMask(3);
    flushPaints();
    QCOMPARE(recorder()->paints.value(read), after);
}

void TestPermsetWidget::clicks()
{
    PermsetWidget widget(PermsetWidget::TextMode, nullptr, 4);
    QSignalSpy changed(&widget, &PermsetWidget::changed);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    const QList<PermCheckBox*> boxes = boxesOf(widget);

    // Write is worth 2, so the click turns 4 into 6.
    QTest::mouseClick(boxes.at(1), Qt::LeftButton, {}, boxes.at(1)->rect().center());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(widget.value(), 6);

    // Outside the mask a box is still clickable and still counts.
    widget.setMask(5);
    // Mask 5 leaves out write, but the click still clears it: 6 becomes 4. The next click adds
    // execute and gives 5.
    QTest::mouseClick(boxes.at(1), Qt::LeftButton, {}, boxes.at(1)->rect().center());
    QCOMPARE(changed.count(), 2);
    QCOMPARE(widget.value(), 4);
    QTest::mouseClick(boxes.at(2), Qt::LeftButton, {}, boxes.at(2)->rect().center());
    QCOMPARE(changed.count(), 3);
    QCOMPARE(widget.value(), 5);

    widget.setValue(0);
    widget.setMask(7);
    QCOMPARE(changed.count(), 3);
}

void TestPermsetWidget::textMode()
{
    PermsetWidget widget(PermsetWidget::TextMode, nullptr, 0);
    QStringList texts;
    for (const PermCheckBox* box : boxesOf(widget)) {
        texts << box->text();
        QVERIFY(box->icon().isNull());
        QVERIFY(box->styleSheet().contains(QLatin1String("icon-size: 16px")));
    }
    QCOMPARE(texts, (QStringList{"Read", "Write", "Execute"}));
    QVERIFY(widget.minimumWidth() >= widget.minimumSizeHint().width());

    // A mode value that is expected to give neither text nor icon, unlike both modes tested by
    // name.
    PermsetWidget bare(PermsetWidget::ViewMode(5), nullptr, 0);
    for (const PermCheckBox* box : boxesOf(bare)) {
        QVERIFY(box->text().isEmpty());
        QVERIFY(box->icon().isNull());
    }
}

void TestPermsetWidget::pixmapMode()
{
    PermsetWidget widget(PermsetWidget::PixmapMode, nullptr, 0);
    const QList<PermCheckBox*> boxes = boxesOf(widget);
    const QStringList tips{"Read", "Write", "Execute"};
    const QStringList icons{"document-open", "document-save", "system-run"};
    for (int i = 0; i < 3; ++i) {
        QVERIFY(boxes.at(i)->text().isEmpty());
        QCOMPARE(boxes.at(i)->toolTip(), tips.at(i));
        const QRgb colour = MarlinTest::iconColour(icons.at(i));
        // Zero would mean that the theme gave no usable icon, and two missing icons would then
        // compare as equal.
        QVERIFY(colour != 0);
        QCOMPARE(MarlinTest::middleColour(boxes.at(i)->icon()), colour);
    }
}

void TestPermsetWidget::minimumWidth()
{
    // 26 device-independent pixels per box besides the indicator.
    const int dpi = qEnvironmentVariableIntValue("QT_FONT_DPI");
    // An unset variable reads as 0 and fails here, so the test has to be started with one of the
    // two values.
    QVERIFY(dpi == 96 || dpi == 192);
    const int perBox = dpi == 192 ? 52 : 26;
    const int indicator = QApplication::style()->pixelMetric(QStyle::PM_IndicatorWidth);
    // With an indicator of 20 pixels, for example, this is 3 * (20 + 26) = 138 at 96 DPI and 3 *
    // (20 + 52) = 216 at 192.
    QCOMPARE(PermsetWidget::minimumSizeForPixmapMode(), 3 * (indicator + perBox));
}

QTEST_MAIN(TestPermsetWidget)
#include "tst_permsetwidget.moc"
