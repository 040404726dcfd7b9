#pragma once

#include "actions/dialog.h"

class QPushButton;
class QTabWidget;

namespace Marlin {

class GeneralSettingsWidget;
class ServiceSettingsWidget;
class UserPropCapsWidget;

// The settings no window covers: the trash size, the services' idle time
// and the props plug-ins each account may use. The pages write only on
// Done, which stays disabled while a field holds no acceptable number.
class MARLINGUI_EXPORT ControlDialog : public Dialog
{
    Q_OBJECT
public:
    ControlDialog(QWidget* parent, bool deleteOnClose);
    ~ControlDialog() override;

    QPushButton* doneButton() const { return m_done; }
    QPushButton* cancelButton() const { return m_cancel; }

public Q_SLOTS:
    void slotDone();
    void slotCancel();

Q_SIGNALS:
    // After either button, before a delete-on-close takes effect; never when
    // the dialog is rejected.
    void closed();

private:
    void updateDone();

    QTabWidget* m_tabs;
    QPushButton* m_done;
    QPushButton* m_cancel;
    GeneralSettingsWidget* m_general;
    ServiceSettingsWidget* m_services;
    UserPropCapsWidget* m_plugins;
};

} // namespace Marlin
