#pragma once

#include "actions/dialog.h"
#include "entrylist.h"
#include "marlingui_export.h"

#include <memory>

namespace Marlin {

class PropsDialogPrivate;
class PropsPluginWidget;

// The properties of entries: for one entry its icon and editable name, and
// one page per props plug-in that offers one. OK applies the changed pages
// and renames through the file-operation service, without waiting for it.
class MARLINGUI_EXPORT PropsDialog : public Dialog
{
    Q_OBJECT
public:
    PropsDialog(const EntryList& entries, QWidget* parent = nullptr);
    ~PropsDialog() override;

    // The entries shown; after a rename the entry under its new name.
    EntryList entries() const;

    // For the owner: the dialog's size in the settings.
    void loadSettings();
    void saveSettings() const;

    void onPluginWidgetChanged(PropsPluginWidget* page);
    void updatePixelMetricForIconLabel();

public Q_SLOTS:
    void pbOkClicked();
    void pbCancelClicked();
    void slotNameEdited(QString name);

protected:
    void changeEvent(QEvent* event) override;

private:
    friend class PropsDialogPrivate;
    std::unique_ptr<PropsDialogPrivate> d;
};

} // namespace Marlin
