#pragma once

#include "actions/dialog.h"

class QDialogButtonBox;

namespace Marlin {

class MimeAppsConfig;

// The window of the associations editor, with Ok, Cancel and Help. OK
// writes the editor's state; the dialog's size is kept when it goes.
class MimeAppsDialog : public Dialog
{
    Q_OBJECT
public:
    MimeAppsDialog(bool networkTabFirst, QWidget* parent = nullptr);
    ~MimeAppsDialog() override;

    MimeAppsConfig* editor() const { return m_editor; }

public Q_SLOTS:
    void slotAccepted();
    void slotRejected();
    void networkFieldReturnPressed();
    void openHelpDialog();
    void slotChanged(bool state);

protected:
    void loadSettings();
    void saveSettings();

private:
    MimeAppsConfig* m_editor = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace Marlin
