#pragma once

#include "actions/dialog.h"
#include "entry.h"
#include "entrylist.h"
#include "marlingui_export.h"

#include <memory>

namespace Marlin {

class FindDialogPrivate;

// Searches a folder tree for entries by name pattern and by the criteria
// pages of the props plug-ins; the matches fill a folder view in find mode
// while the walk runs, and can be opened from there. The matches are kept
// in a temporary place of the places tree that lives as long as the dialog.
class MARLINGUI_EXPORT FindDialog : public Dialog
{
    Q_OBJECT
public:
    // A null start searches the file system.
    FindDialog(const Entry& start, QWidget* parent);
    // The search has ended by the time the dialog goes.
    ~FindDialog() override;

    // Ends the search first, however the dialog is closed.
    void done(int result) override;

public Q_SLOTS:
    void entriesSelected();
    void pbBrowseClicked();
    void pbFindClicked();
    void pbPauseClicked();
    void pbStopClicked();
    void pbCloseClicked();
    void notifyEnumeratedEntry(Marlin::Entry entry);
    void notifyMatchedEntries(Marlin::EntryList entries);
    void quotaSuspend();
    void slotDone();
    void openHelpDialog();
    void openEntries(Marlin::EntryList entries);

private:
    friend class FindDialogPrivate;
    std::unique_ptr<FindDialogPrivate> d;
};

} // namespace Marlin
