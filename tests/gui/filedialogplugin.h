#pragma once

// Plays the desktop's file-dialog library: loads the build's widget library
// by path as a plug-in, takes its two entry points, and reaches the dialogs
// only through the interfaces, Qt's object tree and meta-objects.

#include "wrenfiledialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <dlfcn.h>

namespace MarlinTest {

class FileDialogPlugin
{
public:
    // RTLD_LOCAL, as plug-in loaders open their plug-ins.
    bool load()
    {
        handle = dlopen(MARLIN_GUI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = QString::fromLocal8Bit(dlerror());
            return false;
        }
        createFileDialog = reinterpret_cast<LibWrenFileDialog::CreateFileDialogFunction>(
            dlsym(handle, "createFileDialog"));
        createDirDialog = reinterpret_cast<LibWrenFileDialog::CreateDirDialogFunction>(
            dlsym(handle, "createDirDialog"));
        return createFileDialog && createDirDialog;
    }
    int unload()
    {
        const int result = handle ? dlclose(handle) : 0;
        handle = nullptr;
        return result;
    }

    void* handle = nullptr;
    QString error;
    LibWrenFileDialog::CreateFileDialogFunction createFileDialog = nullptr;
    LibWrenFileDialog::CreateDirDialogFunction createDirDialog = nullptr;
};

// The dialog that the plug-in made on parent: its child of that class.
inline QDialog* pluginDialog(QWidget* parent, const char* className)
{
    const QList<QDialog*> dialogs = parent->findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly);
    for (QDialog* dialog : dialogs) {
        if (qstrcmp(dialog->metaObject()->className(), className) == 0)
            return dialog;
    }
    return nullptr;
}

inline QWidget* childOfClass(QObject* parent, const char* className)
{
    const QList<QWidget*> widgets = parent->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (qstrcmp(widget->metaObject()->className(), className) == 0)
            return widget;
    }
    return nullptr;
}

// The line edit that the label "Path:" names.
inline QLineEdit* pathField(QWidget* dialog)
{
    const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
    for (QLabel* label : labels) {
        if (label->text() == QLatin1String("Path:"))
            return qobject_cast<QLineEdit*>(label->buddy());
    }
    return nullptr;
}

inline QPushButton* buttonOfRole(QWidget* dialog, QDialogButtonBox::ButtonRole role)
{
    const QList<QDialogButtonBox*> boxes = dialog->findChildren<QDialogButtonBox*>();
    for (QDialogButtonBox* box : boxes) {
        const QList<QAbstractButton*> buttons = box->buttons();
        for (QAbstractButton* button : buttons) {
            if (box->buttonRole(button) == role)
                return qobject_cast<QPushButton*>(button);
        }
    }
    return nullptr;
}

// The item view that the folder panel shows now.
inline QAbstractItemView* folderView(QWidget* dialog)
{
    QWidget* folder = childOfClass(dialog, "Marlin::FolderWidget");
    if (!folder)
        return nullptr;
    const QList<QAbstractItemView*> views = folder->findChildren<QAbstractItemView*>();
    for (QAbstractItemView* view : views) {
        if (!qobject_cast<QHeaderView*>(view) && !view->isHidden() && view->model())
            return view;
    }
    return nullptr;
}

inline QModelIndex indexOfName(QAbstractItemView* view, const QString& name)
{
    if (!view || !view->model() || view->model()->rowCount() == 0)
        return QModelIndex();
    QAbstractItemModel* model = view->model();
    const QModelIndexList found =
        model->match(model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
    return found.value(0);
}

} // namespace MarlinTest
