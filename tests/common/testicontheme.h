#pragma once

// The icon theme of tests/data/icons: every icon a square of one colour of
// its own. Make it current once the QGuiApplication exists; then a test
// tells which icon was drawn by the colour of a pixel.

#include <QIcon>
#include <QImage>
#include <QString>

namespace MarlinTest {

inline void useTestIconTheme()
{
    QIcon::setThemeSearchPaths({QStringLiteral(MARLIN_TEST_SOURCE_DIR "/tests/data/icons")});
    QIcon::setThemeName(QStringLiteral("marlintest"));
}

// The colour of the theme's icon called name; 0 when the theme has none.
inline QRgb iconColour(const QString& name)
{
    const QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull())
        return 0;
    return icon.pixmap(16, 16).toImage().pixel(8, 8);
}

// The colour at the middle of an icon drawn at up to 16 pixels; 0 for none.
inline QRgb middleColour(const QIcon& icon)
{
    if (icon.isNull())
        return 0;
    const QImage image = icon.pixmap(16, 16).toImage();
    return image.pixel(image.width() / 2, image.height() / 2);
}

// Whether some pixel of image has the colour (alpha ignored).
inline bool holdsColour(const QImage& image, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                return true;
        }
    }
    return false;
}

} // namespace MarlinTest
