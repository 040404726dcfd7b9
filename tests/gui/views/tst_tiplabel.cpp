/*
 * Checks that a TipLabel shows the text it is given, and derives a mid-grey text colour and a font
 * one point smaller from its parent, first in the palette and font and then in the drawn pixels.
 */
#include "views/tiplabel.h"

#include <QApplication>
#include <QtTest>

using namespace Marlin;

class TestTipLabel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dimmedAndSmaller();
};

void TestTipLabel::dimmedAndSmaller()
{
    QPalette palette;
    // Black on white puts the halfway colour at 255 / 2 = 127 in each channel.
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Window, Qt::white);
    QWidget parent;
    parent.setPalette(palette);
    QFont font = parent.font();
    font.setPointSize(11);
    parent.setFont(font);
    TipLabel label(QStringLiteral("ftp://host/folder"), &parent);
    QCOMPARE(label.text(), QStringLiteral("ftp://host/folder"));
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(label.palette().color(group, QPalette::WindowText), QColor(127, 127, 127));
    QCOMPARE(label.font().pointSize(), 10);

    // Drawn in that colour.
    label.resize(label.sizeHint());
    const QImage image = label.grab().toImage();
    // One exact match is enough, because smoothed glyph edges have other shades.
    bool tipColour = false;
    for (int y = 0; y < image.height() && !tipColour; ++y) {
        for (int x = 0; x < image.width() && !tipColour; ++x)
            tipColour = QColor(image.pixel(x, y)) == QColor(127, 127, 127);
    }
    QVERIFY(tipColour);
}

QTEST_MAIN(TestTipLabel)
#include "tst_tiplabel.moc"
