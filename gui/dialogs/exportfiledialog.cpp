/*
 * Drives a FileDialog through the file-dialog interface of the desktop's library. Calls from the
 * library are translated on the way in, paths and URLs into entries and QFileDialog's numbers into
 * the dialog's own, and answers and signals are translated back. The dialog is held by a QPointer
 * because it may go away with its parent widget; after that, setters do nothing and getters return
 * an empty or default value. Check boxes and combo boxes handed in by the library share one
 * two-column grid, and their changes are reported under the id they were placed with.
 */
#include "dialogs/exportfiledialog.h"

#include "dialogs/exportdialogcommon_p.h"
#include "dialogs/filedialog.h"
#include "models/model.h"
#include "vfs.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGridLayout>

namespace Marlin {

// QFileDialog's values where ours differ.
namespace {
// The value 2, QFileDialog's folder mode, is left out, so setFileMode treats it like any other
// number it does not know.
enum HostFileMode { HostAnyFile = 0, HostExistingFile = 1, HostExistingFiles = 3 };
enum HostViewMode { HostDetail = 0, HostList = 1 };
// QDir::Dirs | QDir::Files | QDir::Drives: the dialog shows all entries.
constexpr int allEntriesFilter = 7;
} // namespace

class ExportFileDialogPrivate
{
public:
    QPointer<FileDialog> dialog;
    // Kept only to be handed back by options(); no bit of it changes the dialog.
    int options = 0;
};

ExportFileDialog::ExportFileDialog(QWidget* parent)
    : d(std::make_unique<ExportFileDialogPrivate>())
{
    auto* dialog = new FileDialog(parent, QString(), Entry(), FileDialog::OpenMode, QStringList(),
                                  ModelFilter::AllEntries);
    d->dialog = dialog;
    // Holds only until show() sets the modality the library asks for.
    dialog->setWindowModality(Qt::NonModal);

    connect(dialog, &FileDialog::filterSelected, this, &ExportFileDialog::filterSelected);
    // An entry without a local path still causes the signal, with an empty URL. The same goes for
    // the two single-entry signals below.
    connect(dialog, &FileDialog::rootEntryChanged, this,
            [this](const Entry& entry) { Q_EMIT directoryUrlEntered(exportedUrl(entry)); });
    connect(dialog, &FileDialog::entrySelected, this,
            [this](const Entry& entry) { Q_EMIT urlSelected(exportedUrl(entry)); });
    connect(dialog, &FileDialog::entryHighlighted, this,
            [this](const Entry& entry) { Q_EMIT currentUrlChanged(exportedUrl(entry)); });
    // The list keeps its length, unlike selectedFiles(): of three entries, one without a local
    // path, this sends three URLs, one of them empty, while selectedFiles() gives two paths.
    connect(dialog, &FileDialog::entriesSelected, this, [this](const EntryList& entries) {
        QList<QUrl> urls;
        urls.reserve(entries.size());
        for (const Entry& entry : entries)
            urls << exportedUrl(entry);
        Q_EMIT urlsSelected(urls);
    });
    connect(dialog, &QDialog::accepted, this, &ExportFileDialog::accepted);
    connect(dialog, &QDialog::rejected, this, &ExportFileDialog::rejected);
    connect(dialog, &FileDialog::aboutToAccept, this, &ExportFileDialog::aboutToAccept);
}

ExportFileDialog::~ExportFileDialog()
{
    if (d->dialog) {
        // Nothing reaches the library from a dialog on its way out.
        d->dialog->disconnect(this);
        delete d->dialog.data();
    }
}

void ExportFileDialog::setDirectory(const QString& directory)
{
    if (!d->dialog)
        return;
    VFS* vfs = VFS::ptr();
    const Entry entry = vfs->entry(directory);
    // A path to a file opens the folder that holds it; a path that is neither file nor folder
    // leaves the current folder unchanged.
    if (entry.isDir() || entry.isDirPlace())
        d->dialog->setCurrent(entry);
    else if (entry.isFile())
        d->dialog->setCurrent(vfs->parent(entry));
}

QString ExportFileDialog::directory() const
{
    return d->dialog ? d->dialog->currentEntry().localPath() : QString();
}

void ExportFileDialog::selectFile(const QString& name)
{
    if (!d->dialog)
        return;
    QString path = name;
    // Hosts propose whole paths too ("Save as" of an open document).
    if (!name.startsWith(QLatin1Char('/'))) {
        // A bare name is joined to the folder that is current now, so a caller that sets both must
        // call setDirectory first. The slash is added only where it is missing: "/home/docs" and
        // "a.txt" give "/home/docs/a.txt", while "/" gives "/a.txt" and not "//a.txt". path() is
        // used because localPath() may be empty.
        path = d->dialog->currentEntry().path();
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += name;
    }
    d->dialog->selectEntry(VFS::ptr()->entry(path));
}

QStringList ExportFileDialog::selectedFiles() const
{
    return d->dialog ? nonEmptyLocalPaths(d->dialog->selectedEntries()) : QStringList();
}

void ExportFileDialog::setNameFilter(const QString& filter)
{
    if (d->dialog)
        d->dialog->setNameFilter(filter);
}

void ExportFileDialog::setNameFilters(const QStringList& filters)
{
    if (d->dialog)
        d->dialog->setNameFilters(filters);
}

void ExportFileDialog::selectNameFilter(const QString& filter)
{
    if (d->dialog)
        d->dialog->selectNameFilter(filter);
}

QString ExportFileDialog::selectedNameFilter() const
{
    return d->dialog ? d->dialog->selectedNameFilter() : QString();
}

int ExportFileDialog::filter() const
{
    return allEntriesFilter;
}

void ExportFileDialog::setFilter(int)
{
    // The dialog has no filter of folders, files and drives.
}

void ExportFileDialog::setViewMode(int mode)
{
    if (!d->dialog)
        return;
    // Any other number leaves the view as it is.
    if (mode == HostList)
        d->dialog->setViewMode(Model::ListViewMode);
    else if (mode == HostDetail)
        d->dialog->setViewMode(Model::TableViewMode);
}

int ExportFileDialog::viewMode() const
{
    if (!d->dialog)
        return 0;
    // The library knows two views only, so every mode of the dialog other than the table is
    // reported as the list.
    return d->dialog->viewMode() == Model::TableViewMode ? HostDetail : HostList;
}

void ExportFileDialog::setFileMode(int mode)
{
    if (!d->dialog)
        return;
    switch (mode) {
    case HostExistingFile:
        d->dialog->setFileMode(FileDialog::ExistingFile);
        break;
    case HostExistingFiles:
        d->dialog->setFileMode(FileDialog::ExistingFiles);
        break;
    default:
        // Folders are chosen in the folder dialog.
        d->dialog->setFileMode(FileDialog::AnyFile);
        break;
    }
}

int ExportFileDialog::fileMode() const
{
    if (!d->dialog)
        return HostAnyFile;
    switch (d->dialog->fileMode()) {
    case FileDialog::ExistingFile:
        return HostExistingFile;
    case FileDialog::ExistingFiles:
        return HostExistingFiles;
    // Matches the default of setFileMode, so a number that was not understood there reads back as
    // HostAnyFile.
    default:
        return HostAnyFile;
    }
}

void ExportFileDialog::setAcceptMode(int mode)
{
    if (d->dialog)
        d->dialog->setMode(mode != 0 ? FileDialog::SaveMode : FileDialog::OpenMode);
}

int ExportFileDialog::acceptMode() const
{
    return d->dialog && d->dialog->mode() == FileDialog::SaveMode ? 1 : 0;
}

void ExportFileDialog::setConfirmOverwrite(bool confirm)
{
    if (d->dialog)
        d->dialog->setConfirmOverwrite(confirm);
}

bool ExportFileDialog::confirmOverwrite() const
{
    return d->dialog && d->dialog->confirmOverwrite();
}

void ExportFileDialog::setDefaultSuffix(const QString& suffix)
{
    if (d->dialog)
        d->dialog->setDefaultSuffix(suffix);
}

QString ExportFileDialog::defaultSuffix() const
{
    return d->dialog ? d->dialog->defaultSuffix() : QString();
}

void ExportFileDialog::setSidebarUrls(const QList<QUrl>& urls)
{
    if (!d->dialog)
        return;
    EntryList entries;
    // A URL that names no file gives no place.
    for (const Entry& entry : VFS::ptr()->entriesFromUrls(urls)) {
        if (!entry.isNull())
            entries << entry;
    }
    d->dialog->setExtraEntries(entries);
}

QList<QUrl> ExportFileDialog::sidebarUrls() const
{
    // Built from the entries the dialog holds, not from the list the library passed, so URLs that
    // setSidebarUrls dropped do not come back.
    return d->dialog ? VFS::ptr()->urlsFromEntries(d->dialog->extraEntries()) : QList<QUrl>();
}

void ExportFileDialog::setVisible(bool visible)
{
    if (d->dialog)
        d->dialog->setVisible(visible);
}

void ExportFileDialog::show(Qt::WindowFlags flags, Qt::WindowModality modality, QWindow* parent)
{
    // Only prepares the window; the dialog appears with setVisible(true) or exec(). A dialog that
    // is gone arrives as null, on which the helper returns.
    prepareExportedDialog(d->dialog, flags, modality, parent);
}

QString ExportFileDialog::windowTitle() const
{
    return d->dialog ? d->dialog->windowTitle() : QString();
}

void ExportFileDialog::setWindowTitle(const QString& title)
{
    if (d->dialog)
        d->dialog->setWindowTitle(title);
}

QString ExportFileDialog::labelText(int label) const
{
    return exportedLabelText(d->dialog.data(), label);
}

void ExportFileDialog::setLabelText(int label, const QString& text)
{
    // Only the accept and reject labels, 3 and 4, have an effect; other numbers are ignored here
    // and give an empty text in labelText().
    setExportedLabelText(d->dialog.data(), label, text);
}

int ExportFileDialog::options() const
{
    return d->dialog ? d->options : 0;
}

void ExportFileDialog::setOptions(int options)
{
    if (d->dialog)
        d->options = options;
}

int ExportFileDialog::exec()
{
    return d->dialog ? d->dialog->exec() : 0;
}

void ExportFileDialog::accept()
{
    // This call returns no outcome; the library learns of it through the signals connected in the
    // constructor.
    if (d->dialog)
        d->dialog->accept();
}

void ExportFileDialog::reject()
{
    if (d->dialog)
        d->dialog->reject();
}

QObject* ExportFileDialog::asQObject()
{
    return this;
}

bool ExportFileDialog::addSideWidget(QWidget* widget)
{
    if (!d->dialog)
        return false;
    d->dialog->addSideWidget(widget);
    return true;
}

bool ExportFileDialog::addBottomWidget(QWidget* widget)
{
    if (!d->dialog)
        return false;
    d->dialog->addBottomWidget(widget);
    return true;
}

void ExportFileDialog::placeCheckBox(int id, QWidget* box)
{
    // The cast gives null for a null box as well as for a widget that is no button, so neither is
    // connected or placed.
    auto* button = qobject_cast<QAbstractButton*>(box);
    if (!d->dialog || !button)
        return;
    // The id is captured by value, since it must outlast this call. With this object as the
    // context, the connection ends when either the button or the adapter is destroyed.
    connect(button, &QAbstractButton::toggled, this,
            [this, id](bool on) { Q_EMIT checkBoxToggled(id, on); });
    QGridLayout* grid = d->dialog->extraControlsLayout();
    // rowCount() is one past the last row: in a grid with rows 0 to 2 the box goes to row 3. It
    // spans both columns, which placeComboBox uses for label and box.
    grid->addWidget(box, grid->rowCount(), 0, 1, 2);
}

void ExportFileDialog::placeComboBox(int id, QWidget* label, QWidget* box)
{
    auto* combo = qobject_cast<QComboBox*>(box);
    if (!d->dialog || !combo)
        return;
    // The overload has to be named where currentIndexChanged exists for both an int and a text.
    // The index is -1 when the combo box has no current item.
    connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this, id](int index) { Q_EMIT currentComboBoxItemChanged(id, index); });
    QGridLayout* grid = d->dialog->extraControlsLayout();
    // Read once, before anything is added: placing the label makes the grid grow, and a second
    // rowCount() would put the box one row below its label.
    const int row = grid->rowCount();
    grid->addWidget(label, row, 0);
    grid->addWidget(box, row, 1);
}

} // namespace Marlin

LibWrenFileDialog::IFileDialog* createFileDialog(QWidget* parent)
{
    // The parent is given to the dialog and not to the adapter, so the adapter outlives the parent
    // and stays with the caller, whose delete also removes a dialog that still exists.
    return new Marlin::ExportFileDialog(parent);
}
