#pragma once

#include "runtime/appinfo.h"
#include "actions/dialog.h"
#include "entrylist.h"

#include <memory>

class QTreeWidgetItem;

namespace Marlin {

class MimeRunDialogPrivate;

// Asks which application opens the files of one MIME type: the type's
// applications, or all of them, plus programs the user picks from a file
// or from the desktop menu; it can make the choice the type's default.
class MimeRunDialog : public Dialog
{
    Q_OBJECT
public:
    explicit MimeRunDialog(QWidget* parent = nullptr);
    ~MimeRunDialog() override;

    void setMime(const QString& mimeType);
    // The entries to be opened, listed above the applications.
    void setEntries(const EntryList& entries);
    // Null when no row is current.
    AppInfo selectedApplication() const;

    QTreeWidgetItem* addApplicationItem(const AppInfo& app);
    QTreeWidgetItem* findApplicationItem(const AppInfo& app) const;

public Q_SLOTS:
    void pbRunClicked();
    void pbCancelClicked();
    void pbAnotherClicked();
    void menuButtonClicked();
    void loadSettings();
    void saveSettings();
    void initialize(bool all);
    void initialize();
    void slotCurrentItemChanged(QTreeWidgetItem* row);

private:
    void makeCurrent(QTreeWidgetItem* row);

    std::unique_ptr<MimeRunDialogPrivate> d;
};

} // namespace Marlin
