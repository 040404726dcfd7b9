#pragma once

#include "actions/dialog.h"
#include "entry.h"
#include "entrylist.h"
#include "marlingui_export.h"

#include <memory>

namespace Marlin {

class DirDialogPrivate;

// Lets the user choose one folder in the tree of all places, by clicking or
// by typing its path; a new folder can be made in the current one.
class MARLINGUI_EXPORT DirDialog : public Dialog
{
    Q_OBJECT
public:
    enum Mode { OpenMode = 0, SaveMode = 1 };

    DirDialog(QWidget* parent, const QString& caption, const Entry& start);
    ~DirDialog() override;

    void setCurrent(const Entry& entry);
    Entry current() const;
    EntryList selectedEntries() const;
    Entry selectedEntry() const;
    void setMode(int mode);
    int mode() const;
    void setAcceptButtonText(const QString& text);
    QString acceptButtonText() const;
    void setRejectButtonText(const QString& text);
    QString rejectButtonText() const;
    void setCreateFolderButtonHidden(bool hidden);
    // The dialog does not own these; a replaced one is only taken out.
    void setSideWidget(QWidget* widget);
    void setBottomWidget(QWidget* widget);

    // Runs the dialog modally; a null entry when it is cancelled.
    static Entry getExistingDirectory(QWidget* parent, const QString& caption, const Entry& start);

Q_SIGNALS:
    void aboutToAccept();

public Q_SLOTS:
    void accept() override;
    void entriesSelected(const Marlin::EntryList& entries);
    void checkTabletMode();

protected:
    void changeEvent(QEvent* event) override;
    virtual bool checkEntry(const Entry& entry);
    virtual bool checkSelection();

private:
    friend class DirDialogPrivate;
    std::unique_ptr<DirDialogPrivate> d;
};

} // namespace Marlin
