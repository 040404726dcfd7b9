#pragma once

#include "entry.h"
#include "entrylist.h"
#include "runtime/iconsize.h"
#include "views/imanageiconsize.h"
#include "marlingui_export.h"
#include "models/model.h"
#include "models/modelfilter.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QList>
#include <QPair>

#include <memory>

class QAction;
class QVBoxLayout;

namespace Marlin {

class FileActionsProvider;
class FolderWidgetPrivate;
class Navigation;

// The folder panel: one folder in a switchable table, icon or list view,
// with its own model, history and view settings. The view changes without
// listing the folder again; the settings of each folder choose view mode,
// icon size, header layout and sort order shortly after it is shown.
class MARLINGUI_EXPORT FolderWidget : public QFrame, public IManageIconSize
{
    Q_OBJECT
    Q_INTERFACES(Marlin::IManageIconSize)
public:
    explicit FolderWidget(QFlags<ModelFilter::EntryFilter> filters, QWidget* parent = nullptr);
    explicit FolderWidget(QWidget* parent = nullptr);
    ~FolderWidget() override;

    Model* model();
    const Model* model() const;
    Navigation* navigation();
    QAbstractItemView* itemView() const;
    QVBoxLayout* layout();
    FileActionsProvider* fileActionsProvider();
    QList<QAction*> fileActions() const;
    // Replaces the view; null only removes it.
    void setView(QAbstractItemView* view);

    // The folder shown.
    Entry currentEntry() const;
    bool setCurrent(const Entry& entry);
    // Shows the current folder again without listing it.
    void refresh();
    Entry highlightedEntry() const;
    int itemCount() const;
    EntryList selectedEntries() const;
    int selectedItemCount() const;
    // Makes the entry current, going to its folder first and waiting for
    // the folder's listing when needed.
    void highlightEntry(const Entry& entry, QAbstractItemView::ScrollHint hint);
    // Whether the file actions follow the selection.
    void setFileActionsUpdatesEnabled(bool enabled);
    bool showHiddenEntries() const;
    void setShowHiddenEntries(bool show);
    bool showDotDot();
    void setShowDotDot(bool show);
    bool showLinkEmblem() const;
    void setShowLinkEmblem(bool show);
    bool showPropertyEmblems() const;
    void setShowPropertyEmblems(bool show);

    // 8 table, 2 icons, 16 list; any other mode shows the list.
    void changeViewTo(Model::Mode mode);
    IconSize iconSize() const override;
    bool isIndividualSettingsEnabled() const;
    // The global record of the view settings.
    QByteArray saveState() const;
    void restoreState(const QByteArray& state);
    static QByteArray defaultState(bool big);

    bool isActive() const;
    // Dims an inactive panel; no effect before the first view.
    void setActive(bool active);
    void updatePalette();
    void setSelectionMode(QAbstractItemView::SelectionMode mode);
    void setActivateItemOnSingleClick(bool on);
    void setAlternatingRowColorsInTable(bool on);
    void setShowSelectionControl(bool show);
    bool showSelectionControl() const;
    void setFindMode(bool on);
    bool isFindMode() const;
    void setHideOpenActions(bool hide);
    void setHideSendActions(bool hide);
    void setHideFindAction(bool hide);
    void setHideViewChooseActions(bool hide);
    void setHideShowHiddenAction(bool hide);

    // Table columns by untranslated property key.
    void setHiddenProperties(const QStringList& keys);
    void applyHiddenProperties();
    bool isPropertyHidden(int column) const;
    void setPropertyHidden(int column, bool hidden);
    // (translated name, model column) pairs.
    QList<QPair<QString, int>> availablePropertyNames() const;
    QList<QPair<QString, int>> availableSortableProperties() const;
    int sortPropertyIndex() const;
    Qt::SortOrder sortPropertyOrder() const;
    void localRestoreTableHeaderState();

    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void viewModeChanged();
    void itemSelectionChanged();
    void entryHighlighted(Marlin::Entry entry);
    void openActionRequested(Marlin::EntryList entries, Marlin::Entry currentEntry);
    void iconSizeChanged(int size);
    void iconSizeChanged(Marlin::IconSize size);
    void currentChanged(Marlin::Entry entry);
    void activated();
    void itemViewChanged(QAbstractItemView* view);
    void dirListed(Marlin::Entry entry);
    void itemCountChanged(int items);
    void selectedItemCountChanged(int items);
    void individualSettingsEnabledChanged(bool enabled);

public Q_SLOTS:
    void setIconSize(Marlin::IconSize size) override;
    void setEntry(Marlin::Entry entry);
    void applyTableView();
    void applyIconView();
    void applyListView();
    void highlightEntry(Marlin::Entry entry);
    void selectEntries(Marlin::EntryList entries);
    void sort(int column, Qt::SortOrder order);
    void setIndividualSettingsEnabled(bool enabled);
    void updatingStarted();
    void updatingFinished();
    void slotCurrentChanged(Marlin::Entry entry);
    void dropPopupContextMenu(QPoint pos, Qt::DropActions actions, Marlin::EntryList entries,
                              Marlin::Entry dst);
    void arkExtractContextMenu(QPoint pos, QString dbusService, QString dbusPath,
                               Marlin::Entry dst);
    void dropTitledShortcutMenu(QPoint pos, QString url, QString title, Marlin::Entry dst);
    void customPopupContextMenu(QPoint pos, QModelIndexList indexes);
    void showTableColumnsMenu(QPoint pos);
    void openAction(QModelIndexList indexes);
    void activatedAction(const QModelIndex& index);
    void increaseIconSizeAction();
    void decreaseIconSizeAction();
    void updateModelPresentation();
    void updateFileActions();
    void emitSelectedItemCountChanged();
    void topWidgetLinkActivated(QString link);
    void reapplyViewSettings();
    void tableHeaderStateChanged();
    void selectHoveredItem();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class FolderWidgetPrivate;
    std::unique_ptr<FolderWidgetPrivate> d;
};

} // namespace Marlin
