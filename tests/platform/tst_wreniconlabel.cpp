// The icon label at the sizes of style metrics, following a style change,
// with the test icon theme's colours; the tablet-mode query.

#include "testicontheme.h"
#include "wreniconlabel.h"
#include "wrentabletmode.h"

#include <QApplication>
#include <QImage>
#include <QProxyStyle>
#include <QTest>

namespace {

// Large icons of 40 pixels, tool-bar icons of 26.
class OddSizesStyle : public QProxyStyle
{
public:
    // Only two metrics are overridden, and with different values, so a label that asked for the
    // wrong metric would get 26 instead of 40 or the reverse. Other metrics come from the base
    // style.
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override
    {
        if (metric == PM_LargeIconSize)
            return 40;
        if (metric == PM_ToolBarIconSize)
            return 26;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// Reads the centre pixel, (20, 20) for a 40 by 40 image. The label must have a pixmap, as a null
// image has no pixel to read.
QRgb shownColour(const WrenIconLabel& label)
{
    const QImage image = label.pixmap(Qt::ReturnByValue).toImage();
    return image.pixel(image.width() / 2, image.height() / 2);
}

} // namespace

class TestWrenIconLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { MarlinTest::useTestIconTheme(); }
    void sizeOfMetric_data();
    void sizeOfMetric();
    void followsStyleChange();
    void noTabletMode() { QVERIFY(!wrenInTabletMode()); }
};

void TestWrenIconLabel::sizeOfMetric_data()
{
    QTest::addColumn<int>("metric");
    QTest::newRow("large") << int(QStyle::PM_LargeIconSize);
    QTest::newRow("small") << int(QStyle::PM_SmallIconSize);
    QTest::newRow("tool bar") << int(QStyle::PM_ToolBarIconSize);
}

void TestWrenIconLabel::sizeOfMetric()
{
    QFETCH(int, metric);
    WrenIconLabel label;
    // A new label measures by the large icon metric until told otherwise; followsStyleChange()
    // relies on this for its first size.
    QCOMPARE(label.pixelMetricForIconSize(), QStyle::PM_LargeIconSize);
    label.setIcon(QIcon::fromTheme(QStringLiteral("folder")));
    label.setPixelMetricForIconSize(QStyle::PixelMetric(metric));
    // The expected extent is asked of the label's own style, so the test holds whatever sizes the
    // platform style has.
    const int extent = label.style()->pixelMetric(QStyle::PixelMetric(metric), nullptr, &label);
    QVERIFY(extent > 0);
    QCOMPARE(label.iconExtent(), extent);
    QCOMPARE(label.size(), QSize(extent, extent));
    const QPixmap shown = label.pixmap(Qt::ReturnByValue);
    // The pixmap counts device pixels: at a ratio of 2 an 80 by 80 pixmap is 40 by 40 on the
    // label.
    QCOMPARE(shown.size() / shown.devicePixelRatio(), QSize(extent, extent));
    QCOMPARE(shownColour(label), MarlinTest::iconColour(QStringLiteral("folder")));
}

void TestWrenIconLabel::followsStyleChange()
{
    WrenIconLabel label;
    label.setIcon(QIcon::fromTheme(QStringLiteral("text-plain")));
    OddSizesStyle* style = new OddSizesStyle;
    // QWidget::setStyle() does not take ownership, so the label is made the parent and deletes the
    // style.
    style->setParent(&label);
    label.setStyle(style);
    // The style came after the icon, so the label must resize by itself on the change.
    QCOMPARE(label.size(), QSize(40, 40));
    label.setPixelMetricForIconSize(QStyle::PM_ToolBarIconSize);
    QCOMPARE(label.size(), QSize(26, 26));
    QCOMPARE(shownColour(label), MarlinTest::iconColour(QStringLiteral("text-plain")));
    // Without an icon the label shows nothing but keeps its size.
    label.setIcon(QIcon());
    QVERIFY(label.pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(label.size(), QSize(26, 26));
}

QTEST_MAIN(TestWrenIconLabel)
#include "tst_wreniconlabel.moc"
