#pragma once

#include "marlingui_export.h"
#include "wrenfiledialog.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace Marlin {

class FileDialog;
class ExportFileDialogPrivate;

// The open and save dialog as the desktop's file-dialog library drives it:
// QFileDialog's calls turned into the dialog's own on entries, its signals
// back into URLs that carry file names byte for byte, and the
// application's extra check boxes and combo boxes below the name field.
// Owns the dialog; every call does nothing once the dialog is gone.
class MARLINGUI_EXPORT ExportFileDialog : public QObject,
                                          public LibWrenFileDialog::IFileDialog,
                                          public LibWrenFileDialog::ExtraControlsOnWidgets
{
    Q_OBJECT
    Q_INTERFACES(LibWrenFileDialog::IExtraControls)
public:
    explicit ExportFileDialog(QWidget* parent);
    ~ExportFileDialog() override;

    void setDirectory(const QString& directory) override;
    QString directory() const override;
    void selectFile(const QString& name) override;
    QStringList selectedFiles() const override;
    void setNameFilter(const QString& filter) override;
    void setNameFilters(const QStringList& filters) override;
    void selectNameFilter(const QString& filter) override;
    QString selectedNameFilter() const override;
    int filter() const override;
    void setFilter(int filters) override;
    void setViewMode(int mode) override;
    int viewMode() const override;
    void setFileMode(int mode) override;
    int fileMode() const override;
    void setAcceptMode(int mode) override;
    int acceptMode() const override;
    void setConfirmOverwrite(bool confirm) override;
    bool confirmOverwrite() const override;
    void setDefaultSuffix(const QString& suffix) override;
    QString defaultSuffix() const override;
    void setSidebarUrls(const QList<QUrl>& urls) override;
    QList<QUrl> sidebarUrls() const override;
    void setVisible(bool visible) override;
    void show(Qt::WindowFlags flags, Qt::WindowModality modality, QWindow* parent) override;
    QString windowTitle() const override;
    void setWindowTitle(const QString& title) override;
    QString labelText(int label) const override;
    void setLabelText(int label, const QString& text) override;
    int options() const override;
    void setOptions(int options) override;
    int exec() override;
    void accept() override;
    void reject() override;
    QObject* asQObject() override;
    bool addSideWidget(QWidget* widget) override;
    bool addBottomWidget(QWidget* widget) override;

Q_SIGNALS:
    void currentUrlChanged(const QUrl& url);
    void directoryUrlEntered(const QUrl& directory);
    void urlSelected(const QUrl& url);
    void urlsSelected(const QList<QUrl>& urls);
    void filterSelected(const QString& filter);
    void accepted();
    void rejected();
    void aboutToAccept();
    void checkBoxToggled(int id, bool on);
    void currentComboBoxItemChanged(int id, int idx);

protected:
    void placeCheckBox(int id, QWidget* box) override;
    void placeComboBox(int id, QWidget* label, QWidget* box) override;

private:
    std::unique_ptr<ExportFileDialogPrivate> d;
};

} // namespace Marlin

// The library's entry point: a new hidden open dialog, owned by the caller.
extern "C" MARLINGUI_EXPORT LibWrenFileDialog::IFileDialog* createFileDialog(QWidget* parent);
