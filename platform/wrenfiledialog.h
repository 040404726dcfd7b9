#pragma once

// The plug-in interfaces of the desktop's file-dialog library, which gives
// every application its open, save and folder dialogs through a plug-in
// library's createFileDialog and createDirDialog. The library calls these
// through their vtables: the order of the virtual functions is the contract
// and must never change. Integer enumerations carry QFileDialog's values.

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;
class QWindow;

// Interfaces are shared between the library and the plug-in, so their type
// information must be one and the same in both.
#define WREN_FILEDIALOG_EXPORT __attribute__((visibility("default")))

namespace LibWrenFileDialog {

class WREN_FILEDIALOG_EXPORT IFileDialog
{
public:
    virtual ~IFileDialog() = default;

    virtual void setDirectory(const QString& directory) = 0;
    virtual QString directory() const = 0;
    virtual void selectFile(const QString& name) = 0;
    virtual QStringList selectedFiles() const = 0;
    virtual void setNameFilter(const QString& filter) = 0;
    virtual void setNameFilters(const QStringList& filters) = 0;
    virtual void selectNameFilter(const QString& filter) = 0;
    virtual QString selectedNameFilter() const = 0;
    virtual int filter() const = 0;
    virtual void setFilter(int filters) = 0;
    virtual void setViewMode(int mode) = 0;
    virtual int viewMode() const = 0;
    virtual void setFileMode(int mode) = 0;
    virtual int fileMode() const = 0;
    virtual void setAcceptMode(int mode) = 0;
    virtual int acceptMode() const = 0;
    virtual void setConfirmOverwrite(bool confirm) = 0;
    virtual bool confirmOverwrite() const = 0;
    virtual void setDefaultSuffix(const QString& suffix) = 0;
    virtual QString defaultSuffix() const = 0;
    virtual void setSidebarUrls(const QList<QUrl>& urls) = 0;
    virtual QList<QUrl> sidebarUrls() const = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void show(Qt::WindowFlags flags, Qt::WindowModality modality, QWindow* parent) = 0;
    virtual QString windowTitle() const = 0;
    virtual void setWindowTitle(const QString& title) = 0;
    virtual QString labelText(int label) const = 0;
    virtual void setLabelText(int label, const QString& text) = 0;
    virtual int options() const = 0;
    virtual void setOptions(int options) = 0;
    virtual int exec() = 0;
    virtual void accept() = 0;
    virtual void reject() = 0;
    virtual QObject* asQObject() = 0;
    virtual bool addSideWidget(QWidget* widget) = 0;
    virtual bool addBottomWidget(QWidget* widget) = 0;
};

class WREN_FILEDIALOG_EXPORT IDirDialog
{
public:
    virtual ~IDirDialog() = default;

    virtual void setDirectory(const QString& directory) = 0;
    virtual QString directory() const = 0;
    virtual QStringList selectedFiles() const = 0;
    virtual void setSidebarUrls(const QList<QUrl>& urls) = 0;
    virtual QList<QUrl> sidebarUrls() const = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void show(Qt::WindowFlags flags, Qt::WindowModality modality, QWindow* parent) = 0;
    virtual QString windowTitle() const = 0;
    virtual void setWindowTitle(const QString& title) = 0;
    virtual int options() const = 0;
    virtual void setOptions(int options) = 0;
    virtual int exec() = 0;
    virtual QObject* asQObject() = 0;
    virtual QString labelText(int label) const = 0;
    virtual void setLabelText(int label, const QString& text) = 0;
    virtual void setAcceptMode(int mode) = 0;
    virtual int acceptMode() const = 0;
    virtual bool addSideWidget(QWidget* widget) = 0;
    virtual bool addBottomWidget(QWidget* widget) = 0;
};

// Check boxes and combo boxes that an application adds to an open or save
// dialog, addressed by its own ids. The library finds them by casting the
// dialog's QObject with qobject_cast.
class WREN_FILEDIALOG_EXPORT IExtraControls
{
public:
    virtual ~IExtraControls() = default;

    virtual int extraControlsSupported() const = 0;
    virtual void setControlEnabled(int id, bool enabled) = 0;
    virtual void setControlVisible(int id, bool visible) = 0;
    virtual void setControlLabel(int id, const QString& text) = 0;
    virtual QString controlLabel(int id) const = 0;
    virtual void addCheckBox(int id, const QString& text) = 0;
    virtual void setCheckBoxChecked(int id, bool checked) = 0;
    virtual bool isCheckBoxChecked(int id) const = 0;
    virtual void addComboBox(int id, const QString& label) = 0;
    virtual void addComboBoxItem(int id, const QString& text) = 0;
    virtual void removeComboBoxItem(int id, int index) = 0;
    virtual void setCurrentComboBoxItem(int id, int index) = 0;
    virtual int currentComboBoxItem(int id) const = 0;
};

// The extra controls as Qt widgets; a dialog only places them. Controls are
// kept by guarded pointers: they belong to the dialog once placed, and a
// control that is gone with it counts as never added.
class WREN_FILEDIALOG_EXPORT ExtraControlsOnWidgets : public IExtraControls
{
public:
    ExtraControlsOnWidgets();
    ~ExtraControlsOnWidgets() override;

    int extraControlsSupported() const override;
    void setControlEnabled(int id, bool enabled) override;
    void setControlVisible(int id, bool visible) override;
    void setControlLabel(int id, const QString& text) override;
    QString controlLabel(int id) const override;
    void addCheckBox(int id, const QString& text) override;
    void setCheckBoxChecked(int id, bool checked) override;
    bool isCheckBoxChecked(int id) const override;
    void addComboBox(int id, const QString& label) override;
    void addComboBoxItem(int id, const QString& text) override;
    void removeComboBoxItem(int id, int index) override;
    void setCurrentComboBoxItem(int id, int index) override;
    int currentComboBoxItem(int id) const override;

protected:
    // Put a new control into the dialog, making it the control's parent.
    // A control left without a parent is deleted and not registered.
    virtual void placeCheckBox(int id, QWidget* box) = 0;
    virtual void placeComboBox(int id, QWidget* label, QWidget* box) = 0;

private:
    struct Control
    {
        QPointer<QWidget> widget;
        // A combo box's label; none for a check box.
        QPointer<QWidget> label;
    };
    void removeControl(int id);
    template<typename Widget>
    Widget* control(int id) const;

    QMap<int, Control> controls;
};

using CreateFileDialogFunction = IFileDialog* (*)(QWidget* parent);
using CreateDirDialogFunction = IDirDialog* (*)(QWidget* parent);

} // namespace LibWrenFileDialog

Q_DECLARE_INTERFACE(LibWrenFileDialog::IExtraControls, "kavolinux.IExtraControls/1.0")
