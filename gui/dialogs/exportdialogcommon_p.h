#pragma once

#include "entrylist.h"

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;
class QWindow;

namespace Marlin {

// What the two adapters of the desktop's file-dialog library share.

// The label numbers of QFileDialog's labels that our dialogs have.
enum ExportedLabel { AcceptLabel = 3, RejectLabel = 4 };

// The window steps of the library's show: flags, modality, the native
// window, the parent's client leader under application modality on X11,
// and the transient parent. The dialog is not made visible.
void prepareExportedDialog(QWidget* dialog, Qt::WindowFlags flags, Qt::WindowModality modality,
                           QWindow* parent);

// The local paths of the entries, in order, entries without one left out.
QStringList nonEmptyLocalPaths(const EntryList& entries);

// A byte-exact file URL of a local path; no URL for an entry without one.
QUrl exportedUrl(const Entry& entry);

template<typename Dialog>
QString exportedLabelText(const Dialog* dialog, int label)
{
    if (!dialog)
        return QString();
    switch (label) {
    case AcceptLabel:
        return dialog->acceptButtonText();
    case RejectLabel:
        return dialog->rejectButtonText();
    default:
        return QString();
    }
}

template<typename Dialog>
void setExportedLabelText(Dialog* dialog, int label, const QString& text)
{
    if (!dialog)
        return;
    if (label == AcceptLabel)
        dialog->setAcceptButtonText(text);
    else if (label == RejectLabel)
        dialog->setRejectButtonText(text);
}

} // namespace Marlin
