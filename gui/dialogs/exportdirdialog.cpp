/*
 * Drives a DirDialog through the folder-dialog interface of the desktop's library. Calls go to the
 * dialog with paths turned into entries and mode numbers into its own, and its accept and reject
 * signals are passed on as signals of this object. The dialog may be deleted along with its parent
 * widget, so it is held by a QPointer that is tested before use.
 */
#include "dialogs/exportdirdialog.h"

#include "dialogs/dirdialog.h"
#include "dialogs/exportdialogcommon_p.h"
#include "vfs.h"

#include <QPointer>

namespace Marlin {

namespace {
// QFileDialog::ReadOnly: nothing may be made, so no new folder either.
constexpr int readOnlyOption = 0x20;
} // namespace

class ExportDirDialogPrivate
{
public:
    QPointer<DirDialog> dialog;
    int options = 0;
};

ExportDirDialog::ExportDirDialog(QWidget* parent)
    : d(std::make_unique<ExportDirDialogPrivate>())
{
    auto* dialog = new DirDialog(parent, tr("Choose dir"), VFS::ptr()->favoritesEntry());
    d->dialog = dialog;
    connect(dialog, &QDialog::accepted, this, &ExportDirDialog::accepted);
    connect(dialog, &QDialog::rejected, this, &ExportDirDialog::rejected);
    connect(dialog, &DirDialog::aboutToAccept, this, &ExportDirDialog::aboutToAccept);
}

ExportDirDialog::~ExportDirDialog()
{
    if (d->dialog) {
        // Disconnected first, so that nothing the dialog emits while being deleted is passed on by
        // an adapter that is itself being destroyed.
        d->dialog->disconnect(this);
        delete d->dialog.data();
    }
}

void ExportDirDialog::setDirectory(const QString& directory)
{
    if (!d->dialog)
        return;
    const Entry entry = VFS::ptr()->entry(directory);
    // A path that is neither a folder nor a folder place leaves the current folder as it was.
    if (entry.isDir() || entry.isDirPlace())
        d->dialog->setCurrent(entry);
}

QString ExportDirDialog::directory() const
{
    return d->dialog ? d->dialog->current().localPath() : QString();
}

QStringList ExportDirDialog::selectedFiles() const
{
    return d->dialog ? nonEmptyLocalPaths(d->dialog->selectedEntries()) : QStringList();
}

void ExportDirDialog::setSidebarUrls(const QList<QUrl>&)
{
    // The tree shows every place already.
}

QList<QUrl> ExportDirDialog::sidebarUrls() const
{
    return QList<QUrl>();
}

void ExportDirDialog::setVisible(bool visible)
{
    if (d->dialog)
        d->dialog->setVisible(visible);
}

void ExportDirDialog::show(Qt::WindowFlags flags, Qt::WindowModality modality, QWindow* parent)
{
    // A dialog that is gone arrives as null, on which the helper returns at once.
    prepareExportedDialog(d->dialog, flags, modality, parent);
}

QString ExportDirDialog::windowTitle() const
{
    return d->dialog ? d->dialog->windowTitle() : QString();
}

void ExportDirDialog::setWindowTitle(const QString& title)
{
    if (d->dialog)
        d->dialog->setWindowTitle(title);
}

int ExportDirDialog::options() const
{
    return d->dialog ? d->options : 0;
}

void ExportDirDialog::setOptions(int options)
{
    if (!d->dialog)
        return;
    d->options = options;
    // The mask leaves one bit, read as a bool: options 0x21 hide the button, 0x01 show it again.
    d->dialog->setCreateFolderButtonHidden(options & readOnlyOption);
}

int ExportDirDialog::exec()
{
    return d->dialog ? d->dialog->exec() : 0;
}

QObject* ExportDirDialog::asQObject()
{
    return this;
}

QString ExportDirDialog::labelText(int label) const
{
    return exportedLabelText(d->dialog.data(), label);
}

void ExportDirDialog::setLabelText(int label, const QString& text)
{
    setExportedLabelText(d->dialog.data(), label, text);
}

void ExportDirDialog::setAcceptMode(int mode)
{
    if (d->dialog)
        d->dialog->setMode(mode != 0 ? DirDialog::SaveMode : DirDialog::OpenMode);
}

int ExportDirDialog::acceptMode() const
{
    // The && and != bind tighter than the ?:, so a dialog that is gone gives 0, the open mode.
    return d->dialog && d->dialog->mode() != DirDialog::OpenMode ? 1 : 0;
}

bool ExportDirDialog::addSideWidget(QWidget* widget)
{
    if (!d->dialog)
        return false;
    d->dialog->setSideWidget(widget);
    return true;
}

bool ExportDirDialog::addBottomWidget(QWidget* widget)
{
    if (!d->dialog)
        return false;
    d->dialog->setBottomWidget(widget);
    return true;
}

} // namespace Marlin

LibWrenFileDialog::IDirDialog* createDirDialog(QWidget* parent)
{
    // The parent goes to the dialog only, not to the adapter, so deleting the parent leaves the
    // adapter for the caller to delete.
    return new Marlin::ExportDirDialog(parent);
}
