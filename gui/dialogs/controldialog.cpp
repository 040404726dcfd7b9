/*
 * Puts three settings pages into tabs above a Done and a Cancel button. The general and services
 * pages report through acceptableChanged() whether their fields are valid, and updateDone()
 * enables Done only when both are. Done saves the pages, closes the dialog and then emits
 * closed(); Cancel does the same without saving.
 */
#include "dialogs/controldialog.h"

#include "dialogs/generalsettingswidget.h"
#include "dialogs/servicesettingswidget.h"
#include "dialogs/userpropcapswidget.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QTabWidget>

namespace Marlin {

// With deleteOnClose the dialog deletes itself after closing, so it must then live on the heap and
// the caller must not delete it as well.
ControlDialog::ControlDialog(QWidget* parent, bool deleteOnClose)
    : Dialog(parent)
{
    if (deleteOnClose)
        setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ControlDialog"));
    resize(470, 463);

    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabWidget"));
    grid->addWidget(m_tabs, 0, 0);
    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->addStretch();
    m_done = new QPushButton(tr("Done"), this);
    m_done->setObjectName(QStringLiteral("donePushButton"));
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelPushButton"));
    buttons->addWidget(m_done);
    buttons->addWidget(m_cancel);
    grid->addLayout(buttons, 1, 0);

    setWindowTitle(tr("Marlin control"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("system-file-manager")));

    m_general = new GeneralSettingsWidget(m_tabs);
    m_tabs->addTab(m_general, tr("General"));
    m_services = new ServiceSettingsWidget(m_tabs);
    m_tabs->addTab(m_services, tr("Services"));
    m_plugins = new UserPropCapsWidget(m_tabs);
    m_tabs->addTab(m_plugins, tr("Plugins"));

    connect(m_done, &QPushButton::clicked, this, &ControlDialog::slotDone);
    connect(m_cancel, &QPushButton::clicked, this, &ControlDialog::slotCancel);
    connect(m_general, &NumberSettingsWidget::acceptableChanged, this, &ControlDialog::updateDone);
    connect(m_services, &NumberSettingsWidget::acceptableChanged, this, &ControlDialog::updateDone);
    // The signals report later changes only, so the first state has to be asked for.
    updateDone();
}

ControlDialog::~ControlDialog() = default;

void ControlDialog::updateDone()
{
    m_done->setEnabled(m_general->isAcceptable() && m_services->isAcceptable());
}

void ControlDialog::slotDone()
{
    // Enter can press Done's default button even while it is disabled.
    if (!m_done->isEnabled())
        return;
    m_general->save();
    m_services->save();
    m_plugins->done();
    // Comes after the saving, so listeners to closed() find the new settings stored. Emitting
    // after accept() works even with delete-on-close, because Qt defers that deletion to the event
    // loop.
    accept();
    Q_EMIT closed();
}

void ControlDialog::slotCancel()
{
    // Closes through accept() as slotDone() does, so the result code is the same for both buttons.
    accept();
    Q_EMIT closed();
}

} // namespace Marlin
