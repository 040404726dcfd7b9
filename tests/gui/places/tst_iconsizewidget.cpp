// The icon-size slider with its zoom buttons: every step under every way of
// changing it, the tool tip in device pixels (also at twice the device
// pixels), and the tool tip while the slider is dragged; offscreen, with the
// library's English catalogue for the plural.

#include "places/iconsizewidget.h"

#include <QApplication>
#include <QBoxLayout>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QTranslator>

using namespace Marlin;

namespace {

QSlider* sliderOf(IconSizeWidget& w)
{
    // Searches by type only, so it relies on the widget holding a single slider.
    return w.findChild<QSlider*>();
}

// The buttons by their place in the layout: zoom-out, slider, zoom-in.
QToolButton* buttonAt(IconSizeWidget& w, int position)
{
    // itemAt gives null for a position outside the layout, and the cast gives null for a widget
    // that is no tool button, so callers can verify the result.
    QLayoutItem* item = w.layout()->itemAt(position);
    return item ? qobject_cast<QToolButton*>(item->widget()) : nullptr;
}

// Takes device pixels: callers multiply the icon size by the widget's ratio first.
QString toolTipFor(int pixels)
{
    return QStringLiteral("Icon size:\n%1 pixels").arg(pixels);
}

} // namespace

class TestIconSizeWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void layout();
    void steps_data();
    void steps();
    void scaledToolTip();
    void hiddenButtons();
    void draggingShowsToolTipAbove();

private:
    // Installing a translator does not hand over ownership, so it is a member and lives as long as
    // the test object.
    QTranslator m_english;
};

void TestIconSizeWidget::initTestCase()
{
    QVERIFY(m_english.load(QStringLiteral(TEST_GUI_ENGLISH_CATALOGUE)));
    QVERIFY(QCoreApplication::installTranslator(&m_english));
}

void TestIconSizeWidget::layout()
{
    IconSizeWidget w(IconSize::Size32);
    QSlider* slider = sliderOf(w);
    QVERIFY(slider);
    QCOMPARE(w.layout()->itemAt(1)->widget(), slider);
    QCOMPARE(slider->orientation(), Qt::Horizontal);
    QCOMPARE(slider->minimum(), 0);
    // Positions 0 to 5 are indexes into the icon sizes, not pixels.
    QCOMPARE(slider->maximum(), 5);
    QCOMPARE(slider->pageStep(), 1);
    QCOMPARE(w.layout()->contentsMargins(), QMargins());
    QCOMPARE(w.focusPolicy(), Qt::NoFocus);
    for (int position : {0, 2}) {
        QVERIFY(buttonAt(w, position));
        QVERIFY(buttonAt(w, position)->autoRaise());
    }
    QCOMPARE(w.iconSize(), IconSize(IconSize::Size32));
}

void TestIconSizeWidget::steps_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("expected");

    for (int index = 0; index < IconSize::nSizes; ++index) {
        const int size = IconSize::sizes[index];
        // Clamped at both ends: zooming in at the largest size or out at the smallest expects the
        // same size, which steps() takes to mean no signal.
        const int up = IconSize::sizes[qMin(index + 1, IconSize::nSizes - 1)];
        const int down = IconSize::sizes[qMax(index - 1, 0)];
        // Wraps around to stay in range and differ from the start: with six sizes, index 4 leads
        // to index 1.
        const int other = IconSize::sizes[(index + 3) % IconSize::nSizes];
        const int slid = IconSize::sizes[(index + 1) % IconSize::nSizes];
        QTest::addRow("%d built", size) << size << "none" << size;
        QTest::addRow("%d zoomIn", size) << size << "zoomIn" << up;
        QTest::addRow("%d zoomOut", size) << size << "zoomOut" << down;
        QTest::addRow("%d setIconSize same", size) << size << "same" << size;
        QTest::addRow("%d setIconSize other", size) << size << "other" << other;
        QTest::addRow("%d slider moved", size) << size << "slide" << slid;
        QTest::addRow("%d zoom-in button", size) << size << "inButton" << up;
    }
}

void TestIconSizeWidget::steps()
{
    QFETCH(int, size);
    QFETCH(QString, call);
    QFETCH(int, expected);

    IconSizeWidget w{IconSize(size)};
    QSlider* slider = sliderOf(w);
    QToolButton* zoomOut = buttonAt(w, 0);
    QToolButton* zoomIn = buttonAt(w, 2);
    // Created after the widget, so only changes made by the call under test are counted.
    QSignalSpy changes(&w, &IconSizeWidget::iconSizeChanged);

    if (call == QLatin1String("zoomIn")) {
        w.zoomIn();
    } else if (call == QLatin1String("zoomOut")) {
        w.zoomOut();
    } else if (call == QLatin1String("same")) {
        w.setIconSize(IconSize(size));
    } else if (call == QLatin1String("other")) {
        w.setIconSize(IconSize(expected));
    } else if (call == QLatin1String("slide")) {
        // As the user drags: the slider is held down while it moves.
        slider->setSliderDown(true);
        // The slider takes the index of the size, not its pixels. Releasing it afterwards must not
        // tell the change a second time, which the count of one below checks.
        slider->setSliderPosition(IconSize(expected).sizeIndex());
        slider->setSliderDown(false);
    } else if (call == QLatin1String("inButton")) {
        // The click is sent to a real window position, so the window has to be up first.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // A disabled button swallows the click.
        QTest::mouseClick(zoomIn, Qt::LeftButton);
    }

    const int index = IconSize(expected).sizeIndex();
    QCOMPARE(w.iconSize(), IconSize(expected));
    QCOMPARE(slider->value(), index);
    QCOMPARE(zoomOut->isEnabled(), index > 0);
    QCOMPARE(zoomIn->isEnabled(), index < IconSize::nSizes - 1);
    // For size 48 the tip says 48 pixels at a ratio of 1 and 96 at a ratio of 2.
    QCOMPARE(slider->toolTip(), toolTipFor(int(expected * w.devicePixelRatioF())));
    // Covers the unchanged calls and the clamped ends alike: without a new size no signal may be
    // sent.
    if (expected == size) {
        QCOMPARE(changes.count(), 0);
    } else {
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).value<IconSize>(), IconSize(expected));
    }
}

void TestIconSizeWidget::scaledToolTip()
{
    // Qt reads this variable when the application starts, so the test cannot set it for itself and
    // needs a run of its own.
    if (qEnvironmentVariable("QT_SCALE_FACTOR") != QLatin1String("2"))
        QSKIP("runs at twice the device pixels only");
    IconSizeWidget w(IconSize::Size48);
    QCOMPARE(w.devicePixelRatioF(), 2.0);
    QCOMPARE(sliderOf(w)->toolTip(), QStringLiteral("Icon size:\n96 pixels"));
}

void TestIconSizeWidget::hiddenButtons()
{
    IconSizeWidget w;
    w.show();
    // isVisible() is true only if the window is shown too, so without this the checks for visible
    // buttons would fail.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(buttonAt(w, 0)->isVisible());
    QVERIFY(buttonAt(w, 2)->isVisible());
    w.setShowButtons(false);
    QVERIFY(!buttonAt(w, 0)->isVisible());
    QVERIFY(!buttonAt(w, 2)->isVisible());
    QVERIFY(sliderOf(w)->isVisible());
    w.setShowButtons(true);
    QVERIFY(buttonAt(w, 0)->isVisible() && buttonAt(w, 2)->isVisible());
}

void TestIconSizeWidget::draggingShowsToolTipAbove()
{
    IconSizeWidget w;
    w.resize(200, w.sizeHint().height());
    // Leaves room on the screen above the widget, where the tip is expected.
    w.move(300, 400);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSlider* slider = sliderOf(w);
    slider->setSliderDown(true);
    // Index 3 is the size 48, which the expected text below is built from.
    slider->setSliderPosition(3);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), toolTipFor(int(48 * w.devicePixelRatioF())));
    QWidget* tip = nullptr;
    // The tip's class is private to Qt, so its window is found by class name among the top-level
    // widgets.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible())
            tip = widget;
    }
    QVERIFY(tip);
    // Both values are global coordinates: the tip has to start higher on the screen than the
    // widget does.
    QVERIFY2(tip->geometry().top() < w.mapToGlobal(QPoint(0, 0)).y(),
             qPrintable(QStringLiteral("tip at %1, widget at %2")
                            .arg(tip->geometry().top())
                            .arg(w.mapToGlobal(QPoint(0, 0)).y())));
    slider->setSliderDown(false);
    // The tool tip is shared by the whole application and could otherwise outlast this test.
    QToolTip::hideText();
}

QTEST_MAIN(TestIconSizeWidget)

#include "tst_iconsizewidget.moc"
