#pragma once

#include "entry.h"
#include "marlingui_export.h"

#include <QComboBox>

#include <memory>

namespace Marlin {

class EntryComboBoxPrivate;
class Navigation;

// The address line of a panel: opens typed paths, place paths and URLs
// through the panel's navigation (a URL the file manager does not show goes
// to the open service) and lists every folder visited, newest first.
class MARLINGUI_EXPORT EntryComboBox : public QComboBox
{
    Q_OBJECT
public:
    EntryComboBox(Navigation* navigation, QWidget* parent = nullptr);
    ~EntryComboBox() override;

    void setNavigation(Navigation* navigation);
    Navigation* navigation() const;

    // The entry that typed text names: blanks trimmed, "\\host\share" as
    // an SMB URL, and a relative path below folder when folder has a local
    // path (else the system's resolution of the text).
    static Entry addressEntry(const QString& text, const Entry& folder);
    // What opening an address does with its entry: nothing, hand it to the
    // open service (a URL the file manager does not show), or go there.
    enum class AddressAction { Ignore, OpenService, Navigate };
    static AddressAction addressAction(const Entry& entry);

    void showPopup() override;
    void hidePopup() override;

public Q_SLOTS:
    void openAddress();
    void entryChanged(const Marlin::Entry& entry);
    void slotCurrentChanged(const Marlin::Entry& entry);

Q_SIGNALS:
    void currentEntryUpdated(const Marlin::Entry& entry);
    void currentChanged(const Marlin::Entry& entry);
    void lostFocus();
    void sizeHintChanged();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<EntryComboBoxPrivate> d;
};

} // namespace Marlin
