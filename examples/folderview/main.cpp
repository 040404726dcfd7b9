// A window holding one folder panel on the folder given as the argument
// (the home folder without one). The title names the folder shown and how
// many entries it lists, as the panel reports them. With "--list" first it
// prints the names in the panel's order, one a line, once the folder is
// listed, and quits instead of showing the window.

#include "entryviewparameters.h"
#include "folderwidget.h"
#include "vfs.h"
#include "wrenicontheme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

using namespace Marlin;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("folderview"));
    // Outside a desktop session no platform theme names an icon theme.
    WrenIconTheme::useThemeWithSystemNames();

    // Sorting, thumbnails and folder metadata follow the user's settings, as
    // in every window of the system.
    EntryViewParameters::ptr()->initFromSettings();

    int arg = 1;
    const bool list = argc > arg && qstrcmp(argv[arg], "--list") == 0;
    if (list)
        ++arg;
    // The folder arrives as bytes: names need not be UTF-8.
    const QString folder = argc > arg ? QFile::decodeName(argv[arg]) : QDir::homePath();
    const QString path = QFileInfo(folder).absoluteFilePath();
    const Entry entry = VFS::ptr()->entry(path);
    if (entry.isNull() || !QFileInfo(path).isDir()) {
        std::fprintf(stderr, "folderview: not a folder: %s\n", argc > arg ? argv[arg] : "");
        return 2;
    }

    FolderWidget panel;
    if (list) {
        QObject::connect(&panel, &FolderWidget::dirListed, &panel, [&panel](const Entry& listed) {
            if (listed != panel.currentEntry())
                return;
            const Model* model = panel.model();
            for (int row = 0; row < model->rowCount(); ++row) {
                const QByteArray name =
                    model->index(row, 0).data(Qt::DisplayRole).toString().toUtf8();
                std::fwrite(name.constData(), 1, size_t(name.size()), stdout);
                std::fputc('\n', stdout);
            }
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
        panel.setCurrent(entry);
        return app.exec();
    }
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
