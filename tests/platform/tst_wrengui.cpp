// The drawing part of the platform layer against the test icon theme:
// emblems in their corners, the theme's MIME and URL icons, thumbnails.

#include "testicontheme.h"
#include "wrendpiscaled.h"
#include "wrenicon.h"
#include "wrenicontheme.h"
#include "wrenthumbnails.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using MarlinTest::iconColour;

namespace {

// Renders at 64 by 64, so coordinates run from 0 to 63. The tests sample at 1 and 62, just inside
// the edges, to hit a corner emblem, and at 32 for the middle. This takes a device pixel ratio of
// 1, where the image has exactly the size asked for.
QRgb pixelOf(const QIcon& icon, int x, int y)
{
    return icon.pixmap(64, 64).toImage().pixel(x, y);
}

} // namespace

// Each icon of the test theme is recognised by its colour, which iconColour() gives for a name, so
// a single pixel tells which icon was drawn there. Qt Test calls a slot once for each row of the
// _data() slot with the same name.
class TestWrenGui : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void dpiScaled();
    void emblemsInTheirCorners();
    void emptyEmblemNameLeavesCornerFree();
    void unknownNames();
    void symbolic_data();
    void symbolic();
    void mimeIconNames_data();
    void mimeIconNames();
    void urlIconNames_data();
    void urlIconNames();
    void thumbnailGroups_data();
    void thumbnailGroups();
    void thumbnailSizes_data();
    void thumbnailSizes();
    void thumbnailOfNonImage();

private:
    // Holds the pictures for the thumbnail tests and removes them at the end.
    QTemporaryDir m_dir;
};

void TestWrenGui::initTestCase()
{
    QVERIFY(m_dir.isValid());
    MarlinTest::useTestIconTheme();
    // A failure here makes Qt Test skip all the tests, which would otherwise report wrong pixels
    // for want of the theme.
    QVERIFY(QIcon::hasThemeIcon(QStringLiteral("folder")));
}

void TestWrenGui::emblemsInTheirCorners()
{
    // Four different emblems, so that two swapped corners show up as a wrong colour.
    const WrenIcon::Corners corners{
        {Qt::BottomLeftCorner, QStringLiteral("emblem-symbolic-link")},
        {Qt::BottomRightCorner, QStringLiteral("emblem-mounted")},
        {Qt::TopRightCorner, QStringLiteral("emblem-favorite")},
        {Qt::TopLeftCorner, QStringLiteral("emblem-important")},
    };
    const QIcon icon = WrenIcon::fromTheme(QStringLiteral("folder"), corners, QIcon());
    // The composed icon still carries the name of its base.
    QCOMPARE(icon.name(), QStringLiteral("folder"));
    QCOMPARE(pixelOf(icon, 1, 62), iconColour("emblem-symbolic-link"));
    QCOMPARE(pixelOf(icon, 62, 62), iconColour("emblem-mounted"));
    QCOMPARE(pixelOf(icon, 62, 1), iconColour("emblem-favorite"));
    QCOMPARE(pixelOf(icon, 1, 1), iconColour("emblem-important"));
    // The middle stays the folder's, also at another size.
    QCOMPARE(pixelOf(icon, 32, 32), iconColour("folder"));
    QCOMPARE(icon.pixmap(32, 32).toImage().pixel(16, 16), iconColour("folder"));
    // At 32 pixels the bottom left sample moves to (1, 30), two pixels from the lower end as 62 is
    // at 64. The emblem has to be drawn for each size, not just for one.
    QCOMPARE(icon.pixmap(32, 32).toImage().pixel(1, 30), iconColour("emblem-symbolic-link"));

    // Emblems on an icon that was made elsewhere.
    const QIcon plain = QIcon::fromTheme(QStringLiteral("text-plain"));
    const QIcon marked = WrenIcon::withEmblems(
        plain, {{Qt::BottomRightCorner, QStringLiteral("emblem-readonly")}});
    QCOMPARE(pixelOf(marked, 62, 62), iconColour("emblem-readonly"));
    QCOMPARE(pixelOf(marked, 1, 62), iconColour("text-plain"));
    // withEmblems() returns a new icon; the one passed in must stay unmarked.
    QCOMPARE(pixelOf(plain, 62, 62), iconColour("text-plain"));
}

// Callers may list a corner with an empty name when it has no emblem. That corner shows the base
// icon, and the other emblems are still drawn.
void TestWrenGui::emptyEmblemNameLeavesCornerFree()
{
    const QIcon icon = WrenIcon::fromTheme(
        QStringLiteral("computer"),
        {{Qt::BottomLeftCorner, QString()}, {Qt::BottomRightCorner, QStringLiteral("emblem-shared")}},
        QIcon());
    QCOMPARE(pixelOf(icon, 1, 62), iconColour("computer"));
    QCOMPARE(pixelOf(icon, 62, 62), iconColour("emblem-shared"));
    QCOMPARE(pixelOf(icon, 1, 1), iconColour("computer"));
    QCOMPARE(pixelOf(icon, 62, 1), iconColour("computer"));
}

void TestWrenGui::unknownNames()
{
    // The fallback comes back as it is: its own name, and the icon's colour instead of
    // emblem-shared in the top left corner. Emblems go only on an icon found by name.
    const QIcon fallback = QIcon::fromTheme(QStringLiteral("network"));
    const QIcon icon = WrenIcon::fromTheme(
        QStringLiteral("zzznoicon"), {{Qt::TopLeftCorner, QStringLiteral("emblem-shared")}},
        fallback);
    QCOMPARE(icon.name(), QStringLiteral("network"));
    QCOMPARE(pixelOf(icon, 1, 1), iconColour("network"));
    // With a null fallback, an unknown or empty name gives a null icon, which callers can test
    // for.
    QVERIFY(WrenIcon::fromTheme(QStringLiteral("zzznoicon"), {}, QIcon()).isNull());
    QVERIFY(WrenIcon::fromTheme(QString(), {}, QIcon()).isNull());

    // An emblem the theme does not know draws nothing.
    const QIcon unknownEmblem = WrenIcon::fromTheme(
        QStringLiteral("ftp"), {{Qt::TopLeftCorner, QStringLiteral("zzznoemblem")}}, QIcon());
    QCOMPARE(pixelOf(unknownEmblem, 1, 1), iconColour("ftp"));
    // Without a base icon there is nothing to mark, so the result stays null instead of being a
    // lone emblem.
    QVERIFY(WrenIcon::withEmblems(QIcon(), {{Qt::TopLeftCorner, "emblem-shared"}}).isNull());
}

void TestWrenGui::symbolic_data()
{
    QTest::addColumn<QIcon>("icon");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRgb>("colour");
    QTest::newRow("has a symbolic form")
        << QIcon::fromTheme(QStringLiteral("user-home")) << QStringLiteral("user-home-symbolic")
        << iconColour("user-home-symbolic");
    // Without a "-symbolic" icon in the theme, the icon itself is returned.
    QTest::newRow("has none") << QIcon::fromTheme(QStringLiteral("folder"))
                              << QStringLiteral("folder") << iconColour("folder");
    // An icon made from a pixmap has no theme name to look up a symbolic form with, so it has to
    // come back unchanged, still red.
    QPixmap red(16, 16);
    red.fill(Qt::red);
    QTest::newRow("no name") << QIcon(red) << QString() << QColor(Qt::red).rgb();
    // The colour 0 is what middleColour() has to give for a null icon.
    QTest::newRow("null") << QIcon() << QString() << QRgb(0);
}

void TestWrenGui::symbolic()
{
    QFETCH(QIcon, icon);
    QFETCH(QString, name);
    QFETCH(QRgb, colour);
    // Guards the test itself: if both icons had one colour, the comparison below could not tell a
    // symbolic result from the plain icon.
    QVERIFY(iconColour("user-home-symbolic") != iconColour("user-home"));
    const QIcon result = WrenIcon::symbolic(icon);
    QCOMPARE(result.name(), name);
    QCOMPARE(MarlinTest::middleColour(result), colour);
}

void TestWrenGui::mimeIconNames_data()
{
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QString>("iconName");
    // The type's own icon has the slash replaced by a dash. If the theme lacks it, the generic
    // icon is tried next, then the ancestors.
    QTest::newRow("own icon") << "text/plain" << "text-plain";
    QTest::newRow("own icon, image") << "image/png" << "image-png";
    // No "text-x-csrc" in the theme: its generic icon before its
    // ancestor's "text-plain".
    QTest::newRow("generic before ancestor") << "text/x-csrc" << "text-x-generic";
    QTest::newRow("generic") << "image/x-xcf" << "image-x-generic";
    // Neither "application-x-shellscript" nor "text-x-script": the icon
    // of its ancestor "application/x-executable".
    QTest::newRow("ancestor") << "application/x-shellscript" << "application-x-executable";
    // No name of the type, its generic icon or its ancestors in the theme:
    // nothing, rather than a name that draws nothing.
    QTest::newRow("nothing in the theme") << "application/zip" << "";
    QTest::newRow("nothing for octet streams") << "application/octet-stream" << "";
    // The alias is resolved to application/pdf first; "image-pdf" or a generic image icon would be
    // wrong.
    QTest::newRow("alias") << "image/pdf" << "application-pdf";
    QTest::newRow("unknown type") << "x-no/such-type" << "";
    QTest::newRow("empty") << "" << "";
}

void TestWrenGui::mimeIconNames()
{
    QFETCH(QString, mimeType);
    QFETCH(QString, iconName);
    // An empty QString equals a null one, so the rows with "" accept either form of "no icon".
    QCOMPARE(QString::fromUtf8(WrenIconTheme::instance()->getMimeIconName(mimeType.toLocal8Bit())),
             iconName);
}

void TestWrenGui::urlIconNames_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("iconName");
    QTest::newRow("web") << "https://example.org/a" << "text-html";
    QTest::newRow("ftp") << "ftp://host/pub" << "folder-remote";
    // The file must not exist: with no content to read, the type can come only from the suffix.
    QTest::newRow("missing local file by name") << "/no/such/notes.txt" << "text-plain";
    // The root folder exists on any Unix system, so this row needs no fixture.
    QTest::newRow("local folder") << "file:///" << "inode-directory";
    QTest::newRow("mail") << "mailto:ann@example.org" << "mail-message-new";
    // A scheme without an icon of its own gives an empty name, not a general one for the web.
    QTest::newRow("other scheme") << "gopher://host" << "";
    QTest::newRow("empty") << "" << "";
}

void TestWrenGui::urlIconNames()
{
    QFETCH(QString, url);
    QFETCH(QString, iconName);
    QCOMPARE(QString::fromUtf8(WrenIconTheme::current()->getURLIconName(url.toLocal8Bit())),
             iconName);
}

// A group is either a media type such as "image" or a full name such as "text/plain". A type
// belongs to it directly or through one of its ancestors.
void TestWrenGui::thumbnailGroups_data()
{
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("member");
    QTest::newRow("image/png in image") << "image/png" << "image" << true;
    QTest::newRow("svg in image") << "image/svg+xml" << "image" << true;
    QTest::newRow("text in image") << "text/plain" << "image" << false;
    // Catches a plain comparison of beginnings: "imagery/x" starts with "image", but its media
    // type is "imagery".
    QTest::newRow("prefix is not a group") << "imagery/x" << "image" << false;
    QTest::newRow("video") << "video/mp4" << "video" << true;
    QTest::newRow("full name") << "application/pdf" << "application/pdf" << true;
    QTest::newRow("derived from full name") << "text/x-csrc" << "text/plain" << true;
    // In the shared MIME data application/x-desktop derives from text/plain, whose media type is
    // "text".
    QTest::newRow("derived from media type") << "application/x-desktop" << "text" << true;
    QTest::newRow("other full name") << "application/zip" << "application/pdf" << false;
    // Empty strings match nothing. A bare prefix test would fail the next row, as every string
    // starts with an empty one.
    QTest::newRow("empty type") << "" << "image" << false;
    QTest::newRow("empty group") << "image/png" << "" << false;
}

void TestWrenGui::thumbnailGroups()
{
    QFETCH(QString, mimeType);
    QFETCH(QString, group);
    QFETCH(bool, member);
    QCOMPARE(WrenThumbnails::isMimeTypeFromGroup(mimeType, group), member);
}

// Size 0 fits the picture into 128 by 128 and size 1 into 256 by 256, keeping the proportions:
// 1000 by 500 is scaled by 128/1000 to 128 by 64. Any other size gives a null image, whose size is
// 0 by 0.
void TestWrenGui::thumbnailSizes_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("size");
    QTest::addColumn<QSize>("thumbnail");
    QTest::newRow("wide, normal") << QSize(1000, 500) << 0 << QSize(128, 64);
    QTest::newRow("tall, normal") << QSize(300, 600) << 0 << QSize(64, 128);
    QTest::newRow("wide, large") << QSize(1000, 500) << 1 << QSize(256, 128);
    QTest::newRow("small picture is not enlarged") << QSize(40, 30) << 1 << QSize(40, 30);
    QTest::newRow("unknown size") << QSize(400, 400) << 2 << QSize(0, 0);
}

void TestWrenGui::thumbnailSizes()
{
    QFETCH(QSize, picture);
    QFETCH(int, size);
    QFETCH(QSize, thumbnail);
    QImage image(picture, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    // Saved under a misleading name: the content decides.
    const QString path = m_dir.filePath(QStringLiteral("picture-%1.jpg").arg(QTest::currentDataTag()));
    // PNG loses nothing and the picture has a single colour, so the middle pixel can be compared
    // exactly even after scaling.
    QVERIFY(image.save(path, "PNG"));
    const QImage result = WrenThumbnails::thumbnailImage(path, size, QStringLiteral("image/jpeg"));
    QCOMPARE(result.size(), thumbnail);
    // A null image has no pixel to read; this is the case of the unknown size.
    if (!result.isNull())
        QCOMPARE(result.pixelColor(result.width() / 2, result.height() / 2), QColor(10, 200, 30));
}

// Neither the suffix nor the MIME type passed in makes a picture of plain text, and a missing file
// gives a null image as well.
void TestWrenGui::thumbnailOfNonImage()
{
    const QString path = m_dir.filePath(QStringLiteral("notes.png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("plain text, not a picture\n");
    file.close();
    QVERIFY(WrenThumbnails::thumbnailImage(path, 0, QStringLiteral("image/png")).isNull());
    QVERIFY(WrenThumbnails::thumbnailImage(m_dir.filePath("missing.png"), 0, QString()).isNull());
}

void TestWrenGui::dpiScaled()
{
    // The offscreen screen has 100 dpi: an inch of 96 pixels becomes 100.
    QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInch(), 100.0);
    // Scales by the screen's dpi over 96: 96 * 100 / 96 = 100. The check above makes sure that the
    // screen really has the 100 dpi this relies on.
    QCOMPARE(wrenDpiScaled(96.0), 100.0);
    QCOMPARE(wrenDpiScaled(0.0), 0.0);
}

// Unlike a guiless test, this one needs a GUI application object for its pixmaps, theme icons and
// the primary screen.
QTEST_MAIN(TestWrenGui)
#include "tst_wrengui.moc"
