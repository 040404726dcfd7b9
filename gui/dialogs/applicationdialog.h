#pragma once

#include "actions/dialog.h"
#include "marlingui_export.h"

#include <memory>

namespace Marlin {

class AppInfo;
class ApplicationDialogPrivate;

// Creates or edits one application of a list: a name, an icon and a command
// that is typed or picked as a program file; when adding, an application of
// the desktop menu can be taken whole. The caller's AppInfo is written only
// on OK. Add and edit share one remembered size.
class MARLINGUI_EXPORT ApplicationDialog : public Dialog
{
    Q_OBJECT
public:
    // editMode: an existing application is edited, so the menu is hidden.
    ApplicationDialog(AppInfo* appInfo, bool editMode, QWidget* parent = nullptr);
    ~ApplicationDialog() override;

public Q_SLOTS:
    void pbExecBrowseClicked();
    void leExecTextChanged(const QString& text);
    void slotAccepted();
    void slotRejected();
    void slotChanged();
    void setCommandFromDesktopFile(const QString& desktopPath);

private:
    std::unique_ptr<ApplicationDialogPrivate> d;
};

} // namespace Marlin
