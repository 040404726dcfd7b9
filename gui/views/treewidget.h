#pragma once

#include "entry.h"
#include "entrylist.h"
#include "runtime/iconsize.h"
#include "views/imanageiconsize.h"
#include "marlingui_export.h"

#include <QAbstractItemView>
#include <QModelIndexList>
#include <QWidget>

#include <memory>

namespace Marlin {

class FileActionsProvider;
class Model;
class Navigation;
class PathCompleter;
class TreeWidgetPrivate;

// The folder tree panel: places and folders below a root, following a
// navigation and moving it when the user picks a folder or a place. Keeps
// the scroll position it had for every navigation it served, and offers
// the context and drop menus, zoom and the file-operation keys.
class MARLINGUI_EXPORT TreeWidget : public QWidget, public IManageIconSize
{
    Q_OBJECT
    Q_INTERFACES(Marlin::IManageIconSize)
public:
    TreeWidget(Navigation* navigation, QWidget* parent = nullptr);
    ~TreeWidget() override;

    IconSize iconSize() const override;

    void setNavigation(Navigation* navigation);
    void setRootEntry(const Entry& entry);
    Entry rootEntry() const;
    Model* model();
    const Model* model() const;
    Entry currentEntry() const;
    EntryList selectedEntries() const;
    // A new completer over the tree's model, owned by this widget.
    PathCompleter* createPathCompleter();
    void setHeaderHidden(bool hidden);
    int frameWidth() const;
    bool showHiddenEntries() const;
    void setShowHiddenEntries(bool show);
    // Whether the context menu leaves out "Show hidden"; true at first.
    void setHideShowHiddenAction(bool hide);
    FileActionsProvider* fileActionsProvider();
    // Hides the rows of these entries (of the first two levels only) and
    // shows again those hidden before and not listed now.
    void setHiddenPlaces(const EntryList& places);

    QByteArray saveState() const;
    void restoreState(const QByteArray& state);
    static QByteArray defaultState(bool big);

    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void entriesSelected(Marlin::EntryList entries);

public Q_SLOTS:
    void setCurrentEntry(const Marlin::Entry& entry);
    void highlightEntry(const Marlin::Entry& entry);
    void setIconSize(Marlin::IconSize size) override;
    void dropPopupContextMenu(QPoint pos, Qt::DropActions actions, Marlin::EntryList entries,
                              Marlin::Entry dst);
    void arkExtractContextMenu(QPoint pos, QString dbusService, QString dbusPath,
                               Marlin::Entry dst);
    void dropTitledShortcutMenu(QPoint pos, QString url, QString title, Marlin::Entry dst);
    void customPopupContextMenu(QPoint pos, QModelIndexList indexes);
    void openAction(QModelIndexList indexes);
    void upAction();
    void increaseIconSizeAction();
    void decreaseIconSizeAction();
    void selectionChanged();
    void modelReset();
    void updateModelPresentation();
    void updateShortcutFileAction();
    void doubleClickedSlot(const QModelIndex& index);
    void clickedSlot(const QModelIndex& index);
    void enterPressedSlot();

private:
    friend class TreeWidgetPrivate;
    std::unique_ptr<TreeWidgetPrivate> d;
};

} // namespace Marlin
