// A window holding one folder panel on the folder given as the argument
// (the home folder without one). The title names the folder shown and how
// many entries it lists, as the panel reports them.

#include "folderwidget.h"
#include "vfs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>

#include <cstdio>

using namespace Marlin;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("folderview"));
    // Outside a desktop session no platform theme names an icon theme.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));

    // The folder arrives as bytes: names need not be UTF-8.
    const QString folder = argc > 1 ? QFile::decodeName(argv[1]) : QDir::homePath();
    const QString path = QFileInfo(folder).absoluteFilePath();
    const Entry entry = VFS::ptr()->entry(path);
    if (entry.isNull() || !QFileInfo(path).isDir()) {
        std::fprintf(stderr, "folderview: not a folder: %s\n", argc > 1 ? argv[1] : "");
        return 2;
    }

    FolderWidget panel;
    auto updateTitle = [&panel] {
        const Entry shown = panel.currentEntry();
        panel.setWindowTitle(FolderWidget::tr("%1 (%2 items)")
                                 .arg(shown.isNull() ? QString() : shown.localPath())
                                 .arg(panel.itemCount()));
    };
    QObject::connect(&panel, &FolderWidget::currentChanged, &panel, updateTitle);
    QObject::connect(&panel, &FolderWidget::itemCountChanged, &panel, updateTitle);
    panel.resize(900, 600);
    panel.setCurrent(entry);
    panel.show();
    return app.exec();
}
