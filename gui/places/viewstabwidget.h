/*
 * Declares the widget that stands between a window and its tabs. Calls about the current panel
 * reach the current container, while window options go to the containers present and are kept for
 * later ones. The create methods build a container, add it as the current tab and announce it;
 * addViewContainer does the middle step for a container made elsewhere. The state sits behind a
 * private class.
 */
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
class ViewContainer;
class ViewsTabBar;
class ViewsTabWidgetPrivate;

// The tabs of a window, one view container each. Reports the current tab's
// active panel through one set of signals and passes window-wide options to
// every container. Without a tab the current-container calls do nothing and
// answer null, false or empty.
class MARLINGUI_EXPORT ViewsTabWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ViewsTabWidget(QWidget* parent = nullptr);
    ~ViewsTabWidget() override;

    ViewsTabBar* tabBar() const;
    int count() const;
    ViewContainer* currentViewContainer();
    const ViewContainer* currentViewContainer() const;
    ViewContainer* viewContainer(int index) const;
    int indexOf(QWidget* widget) const;
    // Adds a plain page; one that is no ViewContainer gets none of the window options.
    int addTab(QWidget* widget, const QIcon& icon, const QString& text);
    // Hands the widget back; it is not destroyed.
    void removeTab(int index);
    void setCurrentIndex(int index);
    // Takes the container over: closeTab deletes it. Set its entries first, as the tab is named
    // after them. Does not emit viewContainerCreated.
    void addViewContainer(ViewContainer* container);
    ViewContainer* createViewContainer(const EntryList& entries, const QByteArray& state);
    ViewContainer* createViewContainer(const EntryList& entries);
    // One panel with the active panel's view state.
    ViewContainer* createSingleViewContainer(const EntryList& entries);
    void removeCurrentViewContainer();
    void setAddTabButton(QWidget* button);
    void updateTabBarVisibility();
    void updateTabTitle(ViewContainer* container, const Entry& entry);
    // Moves the page in the stack alone, after the tab bar has moved its tab.
    void moveTab(int from, int to);

    Navigation* navigation();
    FilterableFolderWidget* currentFolderWidget();
    const FilterableFolderWidget* currentFolderWidget() const;
    Entry currentEntry() const;
    void setCurrent(const Entry& entry);
    Model::Mode viewMode() const;
    QByteArray saveState() const;
    void restoreState(const QByteArray& state);
    bool isPreviewPanelVisible() const;
    static QByteArray defaultState(bool big);

    // Until this is called, containers keep their own setting; the same holds for the alternating
    // rows.
    void setShowHiddenEntries(bool show);
    void setAlternatingRowColorsInTable(bool on);
    void setShowSelectionControl(bool show);
    bool showSelectionControl() const;
    void setShowDotDot(bool show);
    bool showDotDot() const;
    // Not owned.
    void setPathCompleter(PathCompleter* completer);

Q_SIGNALS:
    // On a change of tab these signals, apart from viewContainerCreated, are sent one after
    // another to bring listeners up to date. Types carry their namespace because moc records them
    // as text.
    void iconSizeChanged(Marlin::IconSize size);
    void twoPanelModeEnabled(bool enabled);
    void leftPanelActivated(bool activated);
    void previewPanelVisibleChanged(bool visible);
    void currentFolderWidgetChanged(Marlin::FilterableFolderWidget* panel);
    void itemSelectionChanged();
    void filteringToggled(bool enabled);
    void viewModeChanged();
    void currentChanged(Marlin::Entry entry);
    void viewContainerCreated(Marlin::ViewContainer* container);
    void itemCountChanged(int items);
    void selectedItemCountChanged(int items);
    void individualSettingsEnabledChanged(bool enabled);

public Q_SLOTS:
    void createRightPanel();
    void closeLeftPanel();
    void closeRightPanel();
    void setPreviewPanelVisible(bool visible);
    void setIconSize(Marlin::IconSize size);
    void setFilteringEnabled(bool enable);
    void highlightEntry(Marlin::Entry entry);
    void showLocationBar(bool on);
    void closeTab(int index);
    void currentTabChanged(int index);

private:
    friend class ViewsTabWidgetPrivate;
    // The private class is incomplete here, so the destructor must stay in the source file, where
    // unique_ptr can see the full type.
    std::unique_ptr<ViewsTabWidgetPrivate> d;
};

} // namespace Marlin
