#pragma once

#include "marlingui_export.h"
#include "wrenfiledialog.h"

#include <QObject>
#include <QUrl>

#include <memory>

namespace Marlin {

class ExportDirDialogPrivate;

// The folder dialog as the desktop's file-dialog library drives it. Owns
// the dialog; every call does nothing once the dialog is gone.
class MARLINGUI_EXPORT ExportDirDialog : public QObject, public LibWrenFileDialog::IDirDialog
{
    Q_OBJECT
public:
    explicit ExportDirDialog(QWidget* parent);
    ~ExportDirDialog() override;

    void setDirectory(const QString& directory) override;
    QString directory() const override;
    QStringList selectedFiles() const override;
    void setSidebarUrls(const QList<QUrl>& urls) override;
    QList<QUrl> sidebarUrls() const override;
    void setVisible(bool visible) override;
    void show(Qt::WindowFlags flags, Qt::WindowModality modality, QWindow* parent) override;
    QString windowTitle() const override;
    void setWindowTitle(const QString& title) override;
    int options() const override;
    void setOptions(int options) override;
    int exec() override;
    QObject* asQObject() override;
    QString labelText(int label) const override;
    void setLabelText(int label, const QString& text) override;
    void setAcceptMode(int mode) override;
    int acceptMode() const override;
    bool addSideWidget(QWidget* widget) override;
    bool addBottomWidget(QWidget* widget) override;

Q_SIGNALS:
    // The library connects the same signals as of the file dialog; only the
    // last three ever come.
    void currentUrlChanged(const QUrl& url);
    void directoryUrlEntered(const QUrl& directory);
    void urlSelected(const QUrl& url);
    void urlsSelected(const QList<QUrl>& urls);
    void filterSelected(const QString& filter);
    void accepted();
    void rejected();
    void aboutToAccept();

private:
    std::unique_ptr<ExportDirDialogPrivate> d;
};

} // namespace Marlin

// The library's entry point: a new hidden folder dialog on the Favorites
// place, owned by the caller.
extern "C" MARLINGUI_EXPORT LibWrenFileDialog::IDirDialog* createDirDialog(QWidget* parent);
