/*
 * Wraps a WrenMenuView in a modal dialog with OK and Cancel. The view's selection drives the OK
 * button, and both OK and activating an entry go through accept(), which refuses to close without
 * an application. After acceptance the chosen path is read back from the view, and
 * selectedItemExec builds a command line from that desktop file.
 */
#include "wrenmenudialog.h"

#include "wrenmenuview.h"
#include "wrenuidesktopentry.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

class WrenMenuDialogPrivate
{
public:
    // Both widgets belong to the dialog through Qt's parent ownership, so these pointers are not
    // deleted here.
    WrenMenuView* view = nullptr;
    QDialogButtonBox* buttons = nullptr;
};

WrenMenuDialog::WrenMenuDialog(QWidget* parent)
    : WrenMenuDialog(QString(), -1, false, false, parent)
{
}

WrenMenuDialog::WrenMenuDialog(const QString& folder, int, bool, bool, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags),
      d(new WrenMenuDialogPrivate)
{
    setWindowTitle(tr("Choose Application"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    d->view = new WrenMenuView(this, folder);
    d->buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Nothing is chosen yet; selectionChanged enables the button once a path arrives.
    d->buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    layout->addWidget(d->view);
    layout->addWidget(d->buttons);
    connect(d->buttons, &QDialogButtonBox::accepted, this, &WrenMenuDialog::accept);
    connect(d->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(d->view, &WrenMenuView::selectionChanged, this, [this](const QString& path) {
        d->buttons->button(QDialogButtonBox::Ok)->setEnabled(!path.isEmpty());
    });
    connect(d->view, &WrenMenuView::activated, this, &WrenMenuDialog::accept);
    resize(420, 480);
}

WrenMenuDialog::~WrenMenuDialog() = default;

QString WrenMenuDialog::selectedItemPath() const
{
    // The view may have a selection while the dialog is still open or after Cancel, so the result
    // decides whether it counts.
    return result() == QDialog::Accepted ? d->view->selectedItemPath() : QString();
}

QString WrenMenuDialog::selectedItemExec(const QString& file, const QString& url, const QStringList* files,
                                         const QStringList* urls) const
{
    const QString path = selectedItemPath();
    if (path.isEmpty())
        return QString();
    const WrenUIDesktopEntry entry(path);
    const QString exec = entry.getExec();
    if (file.isEmpty() && url.isEmpty() && !files && !urls)
        return exec;
    WrenUIDesktopEntry::ExecFormatString format(exec);
    // A list takes precedence over the single value of its kind. A non-null pointer counts as
    // given even when its list is empty, so the single value is then ignored.
    if (files)
        format.filePathList(*files);
    else if (!file.isEmpty())
        format.filePath(file);
    if (urls)
        format.urlList(*urls);
    else if (!url.isEmpty())
        format.urlList({url});
    format.icon(entry.getBestAvailableIcon()).name(entry.getBestAvailableName()).desktopFile(path);
    return format.toString();
}

void WrenMenuDialog::accept()
{
    if (d->view->selectedItemPath().isEmpty())
        return;
    QDialog::accept();
}
