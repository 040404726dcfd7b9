#pragma once

#include "entry.h"
#include "marlingui_export.h"

#include <QWidget>

#include <memory>

class QCompleter;

namespace Marlin {

class EntryComboBox;
class LocationBarPrivate;
class Navigation;
class PathButtonsBar;

// The address row of a panel: the path buttons, or on F6 and on a click
// into their empty end an address line in their place, which goes back to
// the buttons when it loses the focus.
class MARLINGUI_EXPORT LocationBar : public QWidget
{
    Q_OBJECT
public:
    LocationBar(Navigation* navigation, QWidget* parent = nullptr);
    ~LocationBar() override;

    void setNavigation(Navigation* navigation);
    void setCompleter(QCompleter* completer);
    void setRootEntry(const Entry& entry);

    PathButtonsBar* pathButtonsBar() const;
    EntryComboBox* comboBox() const;
    bool isEditMode() const;
    // F6 anywhere in the window edits the address, unless switched off: a
    // window with several bars answers F6 once, for the bar it means, as
    // two bars' keys would cancel each other.
    void setEditShortcutEnabled(bool enabled);
    bool isEditShortcutEnabled() const;

    QSize minimumSizeHint() const override;

public Q_SLOTS:
    void openAddress();
    void setEditModeEnabled();
    void setEditModeDisabled();
    void recomputeWidgetsHeights();

Q_SIGNALS:
    void currentEntryUpdated(const Marlin::Entry& entry);
    void currentChanged(const Marlin::Entry& entry);
    // Only what the user typed, not text set by the program.
    void pathEdited(const QString& path);

private:
    std::unique_ptr<LocationBarPrivate> d;
};

} // namespace Marlin
