#pragma once

#include "runtime/appinfo.h"
#include "actions/dialog.h"
#include "marlingui_export.h"

class QDialogButtonBox;

namespace Marlin {

class AppsChooseWidget;

// Lets the user order the applications of one MIME type, as the open
// service lists them; the caller reads appInfoList() once it was accepted.
class MARLINGUI_EXPORT AppsChooseDialog : public Dialog
{
    Q_OBJECT
public:
    explicit AppsChooseDialog(const QString& mimeType, QWidget* parent = nullptr);
    ~AppsChooseDialog() override;

    QList<AppInfo> appInfoList() const;

private Q_SLOTS:
    void slotChanged();

private:
    AppsChooseWidget* m_widget = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace Marlin
