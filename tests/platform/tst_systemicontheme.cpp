// The installed icon themes as this system uses them outside a desktop
// session and under a theme that lacks some of its names: every fixed
// icon name the libraries ask for draws an icon, and so does every MIME
// type of a folder of mixed entries.

#include "wrenicon.h"
#include "wrenicontheme.h"

#include <QGuiApplication>
#include <QIcon>
#include <QTest>

namespace {

// Names drawn through QIcon::fromTheme.
const char* const themeNames[] = {
    "unknown", "dialog-cancel", "system-run", "folder", "user-trash", "user-trash-full",
    "drive-harddisk", "media-optical", "application-x-desktop", "emblem-mounted",
    "emblem-symbolic-link", "text-html", "mail-message-new", "folder-remote",
    "edit-copy", "edit-paste", "document-send", "archive-extract", "document-properties",
    "view-preview", "utilities-terminal"};

// Names of places and devices, drawn through WrenIcon::fromTheme.
const char* const placeNames[] = {
    "computer", "user-bookmarks", "network", "samba", "folder", "user-home", "user-trash",
    "user-trash-full", "inode-blockdevice", "folder-tar", "folder-remote", "network-server",
    "network-workgroup", "ftp", "utilities-terminal", "drive-removable-media-usb-pendrive",
    "media-flash-sd-mmc", "media-flash-compact-flash", "media-flash-smart-media",
    "media-flash-memory-stick", "media-optical", "media-floppy", "drive-harddisk",
    "multimedia-player"};

const char* const mimeTypes[] = {
    "application/zip", "application/x-tar", "application/octet-stream", "text/plain",
    "image/png", "application/x-desktop", "application/x-shellscript", "inode/directory",
    "application/x-executable", "application/pdf", "video/mp4", "audio/mpeg"};

} // namespace

class TestSystemIconTheme : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void themes_data();
    void themes();
};

void TestSystemIconTheme::themes_data()
{
    QTest::addColumn<QString>("sessionTheme");
    QTest::addColumn<QString>("theme");
    // Outside a desktop session.
    QTest::newRow("no theme") << QString() << QStringLiteral("breeze");
    QTest::newRow("hicolor") << QStringLiteral("hicolor") << QStringLiteral("breeze");
    // Debian's GNOME default, which has neither "unknown" nor "dialog-cancel".
    QTest::newRow("Adwaita") << QStringLiteral("Adwaita") << QStringLiteral("Adwaita");
}

void TestSystemIconTheme::themes()
{
    QFETCH(QString, sessionTheme);
    QFETCH(QString, theme);
    QIcon::setThemeName(sessionTheme);
    QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
    WrenIconTheme::useThemeWithSystemNames();
    QCOMPARE(QIcon::themeName(), theme);

    for (const char* name : themeNames)
        QVERIFY2(!QIcon::fromTheme(QLatin1String(name)).pixmap(16, 16).isNull(), name);
    for (const char* name : placeNames)
        QVERIFY2(!WrenIcon::fromTheme(QLatin1String(name), {}, QIcon()).isNull(), name);
    for (const char* type : mimeTypes) {
        const QString name = QString::fromUtf8(WrenIconTheme::instance()->getMimeIconName(type));
        QVERIFY2(!name.isEmpty(), type);
        QVERIFY2(QIcon::hasThemeIcon(name), qPrintable(QLatin1String(type) + QLatin1Char(' ') + name));
    }
}

int main(int argc, char** argv)
{
    // Offscreen, no platform theme names a theme or its search folders.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestSystemIconTheme test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_systemicontheme.moc"
