#pragma once

#include "views/folderwidget.h"
#include "marlingui_export.h"

class KSeparator;
class QHBoxLayout;
class QToolButton;

namespace Marlin {

class FileFilterWidget;
class LocationBar;
class PathCompleter;

// The folder panel of a window: a folder widget with an optional location
// bar (which may end in a close button), the name-filter bar and a thin line
// above its view.
class MARLINGUI_EXPORT FilterableFolderWidget : public FolderWidget
{
    Q_OBJECT
public:
    explicit FilterableFolderWidget(QFlags<ModelFilter::EntryFilter> flags = ModelFilter::AllEntries,
                                    QWidget* parent = nullptr);
    ~FilterableFolderWidget() override;

    bool isFilteringEnabled() const;
    // Null while the location bar is off.
    LocationBar* locationBar() const;
    // Not owned; kept for location bars made later.
    void setPathCompleter(PathCompleter* completer);
    // Whether the location bar answers F6 by itself (the default); a window
    // with several panels answers it for the active one. Kept for location
    // bars made later.
    void setLocationBarShortcutEnabled(bool enabled);

    FileFilterWidget* fileFilterWidget() const;
    KSeparator* separator() const;
    QToolButton* closeButton() const;

Q_SIGNALS:
    void filteringToggled(bool enabled);
    void closeRequested();

public Q_SLOTS:
    void setFilteringEnabled(bool enable);
    void showLocationBar(bool on);
    void showCloseButton(bool on);
    void applyFilter();
    void applyEmptyFilter();
    void disableFiltering();

private:
    FileFilterWidget* m_filterBar;
    KSeparator* m_separator;
    QHBoxLayout* m_locationRow = nullptr;
    LocationBar* m_locationBar = nullptr;
    PathCompleter* m_completer = nullptr;
    QToolButton* m_closeButton = nullptr;
    bool m_locationBarShortcut = true;
};

} // namespace Marlin
