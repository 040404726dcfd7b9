/*
 * Wraps the widget that orders applications in a dialog with OK and Cancel. The widget is filled
 * from MimeApps, and its changed signal enables OK, so the dialog cannot be accepted through that
 * button before something was changed. The list is read straight from the widget, which lives as
 * long as the dialog.
 */
#include "actions/appschoosedialog.h"

#include "dialogs/appschoosewidget.h"
#include "runtime/mimeapps.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

namespace Marlin {

AppsChooseDialog::AppsChooseDialog(const QString& mimeType, QWidget* parent)
    : Dialog(parent)
{
    setWindowTitle(tr("Applications for mime type"));
    m_widget = new AppsChooseWidget(this);
    m_widget->setMime(mimeType, MimeApps::ptr()->mimeTypeApplications(mimeType));
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    // Connected after setMime(), so that filling the widget cannot enable OK.
    connect(m_widget, &AppsChooseWidget::changed, this, &AppsChooseDialog::slotChanged);

    auto* line = new QFrame(this);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_widget);
    layout->addWidget(line);
    layout->addWidget(m_buttons);
}

AppsChooseDialog::~AppsChooseDialog() = default;

QList<AppInfo> AppsChooseDialog::appInfoList() const
{
    return m_widget->appInfoList();
}

void AppsChooseDialog::slotChanged()
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(true);
}

} // namespace Marlin
