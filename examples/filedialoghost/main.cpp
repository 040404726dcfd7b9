// filedialoghost [--folder] [--save] [--multiple] [-0] [FOLDER]
//
// Loads the widget library as the desktop's file-dialog library loads it,
// opens its open dialog (save dialog with --save, folder dialog with
// --folder) on FOLDER and prints each chosen path as its bytes, one a line
// (NUL-terminated with -0). It asks as applications ask: the open dialog
// for one existing file (several with --multiple), the save dialog for any
// name, titled "Save file". Exits 0 with a choice, 1 when cancelled, 2 on
// bad arguments or a library that does not load. With FILEDIALOGHOST_PLACES
// set, the rows of the dialog's places panel are written to that file
// whenever they change, for the tests.

#include "placesreport.h"
#include "wrenfiledialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QStringList>

#include <dlfcn.h>

#include <cstdio>
#include <memory>

namespace {

// MARLIN_GUI_LIBRARY in the environment names another build's library.
QByteArray libraryPath()
{
    const QByteArray chosen = qgetenv("MARLIN_GUI_LIBRARY");
    return chosen.isEmpty() ? QByteArray(MARLIN_GUI_LIBRARY) : chosen;
}

// The places panel of the dialog shown, when it has one.
void reportPlaces()
{
    const QString file = qEnvironmentVariable("FILEDIALOGHOST_PLACES");
    if (file.isEmpty())
        return;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        const QList<QAbstractItemView*> views = window->findChildren<QAbstractItemView*>();
        for (QAbstractItemView* view : views) {
            if (view->inherits("Marlin::CategorizedPlacesWidget")) {
                Marlin::reportPlaces(view, file);
                return;
            }
        }
    }
}

int usage()
{
    std::fputs("usage: filedialoghost [--folder] [--save] [--multiple] [-0] [FOLDER]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    bool folderDialog = false;
    bool save = false;
    bool multiple = false;
    char terminator = '\n';
    QString folder;
    const QStringList arguments = app.arguments().mid(1);
    bool options = true;
    for (const QString& argument : arguments) {
        if (options && argument == QLatin1String("--folder"))
            folderDialog = true;
        else if (options && argument == QLatin1String("--save"))
            save = true;
        else if (options && argument == QLatin1String("--multiple"))
            multiple = true;
        else if (options && argument == QLatin1String("-0"))
            terminator = '\0';
        else if (options && argument == QLatin1String("--"))
            options = false;
        else if (folder.isNull() && !(options && argument.startsWith(QLatin1Char('-'))))
            folder = argument;
        else
            return usage();
    }

    void* library = dlopen(libraryPath().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "filedialoghost: %s\n", dlerror());
        return 2;
    }
    QStringList chosen;
    int result = 0;
    if (folderDialog) {
        auto create = reinterpret_cast<LibWrenFileDialog::CreateDirDialogFunction>(
            dlsym(library, "createDirDialog"));
        if (!create)
            return 2;
        std::unique_ptr<LibWrenFileDialog::IDirDialog> dialog(create(nullptr));
        if (!folder.isEmpty())
            dialog->setDirectory(folder);
        dialog->show(Qt::Dialog, Qt::ApplicationModal, nullptr);
        reportPlaces();
        result = dialog->exec();
        chosen = dialog->selectedFiles();
    } else {
        auto create = reinterpret_cast<LibWrenFileDialog::CreateFileDialogFunction>(
            dlsym(library, "createFileDialog"));
        if (!create)
            return 2;
        std::unique_ptr<LibWrenFileDialog::IFileDialog> dialog(create(nullptr));
        // QFileDialog's values: accept mode 1 saves; file modes 0 any file,
        // 1 an existing file, 3 existing files.
        if (save) {
            dialog->setAcceptMode(1);
            dialog->setFileMode(0);
            dialog->setWindowTitle(QStringLiteral("Save file"));
        } else {
            dialog->setAcceptMode(0);
            dialog->setFileMode(multiple ? 3 : 1);
        }
        if (!folder.isEmpty())
            dialog->setDirectory(folder);
        dialog->show(Qt::Dialog, Qt::ApplicationModal, nullptr);
        reportPlaces();
        result = dialog->exec();
        chosen = dialog->selectedFiles();
    }
    if (result == 0)
        return 1;
    for (const QString& path : qAsConst(chosen)) {
        const QByteArray bytes = QFile::encodeName(path);
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fputc(terminator, stdout);
    }
    std::fflush(stdout);
    return 0;
}
