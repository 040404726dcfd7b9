#pragma once

#include "entry.h"
#include "entrylist.h"
#include "runtime/iconsize.h"
#include "marlingui_export.h"
#include "models/model.h"

#include <QWidget>

#include <memory>

namespace Marlin {

class FilterableFolderWidget;
class Navigation;
class PathCompleter;
class PreviewPanel;
class ViewContainerPrivate;

// The content of one window tab: one or two folder panels side by side, one
// of them active, or a panel and the preview in the other's place. Speaks for
// the active panel and keeps its layout as bytes.
class MARLINGUI_EXPORT ViewContainer : public QWidget
{
    Q_OBJECT
public:
    explicit ViewContainer(QWidget* parent = nullptr);
    ~ViewContainer() override;

    FilterableFolderWidget* currentFolderWidget();
    const FilterableFolderWidget* currentFolderWidget() const;
    // The panels as they stand, also one hidden behind the preview.
    FilterableFolderWidget* leftFolderWidget() const;
    FilterableFolderWidget* rightFolderWidget() const;
    PreviewPanel* previewPanel() const;

    Navigation* navigation();
    Entry currentEntry() const;
    // The left panel's folder, then the right one's.
    EntryList currentEntries() const;
    Model::Mode viewMode() const;
    IconSize iconSize() const;
    bool isIndividualSettingsEnabled() const;
    bool isTwoPanelModeEnabled() const;
    bool isLeftPanelActive() const;
    bool isPreviewPanelVisible() const;
    static bool canShowPreviewPanel();
    bool showSelectionControl() const;
    bool showDotDot() const;

    QByteArray saveState() const;
    // One panel: the active panel's view state.
    QByteArray saveCurrentViewState() const;
    static QByteArray defaultState(bool big);

    void setCurrent(const Entry& entry);
    void setCurrentEntries(const EntryList& entries);
    void setShowHiddenEntries(bool show);
    void setAlternatingRowColorsInTable(bool on);
    void setShowSelectionControl(bool show);
    void setShowDotDot(bool show);
    // Not owned.
    void setPathCompleter(PathCompleter* completer);
    void openInInactivePanel(const Entry& entry);
    void swapViews();
    // Applies nothing from empty or damaged bytes.
    void restoreState(const QByteArray& state);
    void setActiveFolderWidget(FilterableFolderWidget* panel);
    void connectSignalsFromFolderWidget(FilterableFolderWidget* panel);

Q_SIGNALS:
    void openActionRequested(Marlin::EntryList entries, Marlin::Entry currentEntry);
    void iconSizeChanged(Marlin::IconSize size);
    void twoPanelModeEnabled(bool enabled);
    void leftPanelActivated(bool activated);
    void previewPanelVisibleChanged(bool visible);
    void itemSelectionChanged();
    void filteringToggled(bool enabled);
    void viewModeChanged();
    void currentChanged(Marlin::Entry entry);
    void currentFolderWidgetChanged(Marlin::FilterableFolderWidget* panel);
    void itemCountChanged(int items);
    void selectedItemCountChanged(int items);
    void individualSettingsEnabledChanged(bool enabled);

public Q_SLOTS:
    void createRightPanel();
    void closeLeftPanel();
    void closeRightPanel();
    void closePreviewPanel();
    void syncOtherPanel();
    void setPreviewPanelVisible(bool visible);
    void setIconSize(Marlin::IconSize size);
    void setFilteringEnabled(bool enable);
    void highlightEntry(Marlin::Entry entry);
    void showLocationBar(bool on);
    void setIndividualSettingsEnabled(bool enabled);
    void cdOtherPanel();
    void updatePreviewEntry();
    void saveSplitterState();

private:
    friend class ViewContainerPrivate;
    std::unique_ptr<ViewContainerPrivate> d;
};

} // namespace Marlin
