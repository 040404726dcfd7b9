#pragma once

#include "entry.h"
#include "entrylist.h"
#include "runtime/iconsize.h"
#include "views/imanageiconsize.h"
#include "marlingui_export.h"

#include <QByteArray>
#include <QModelIndex>
#include <QModelIndexList>
#include <QPoint>

#include <memory>

class QAbstractItemView;
class QEvent;
class QObject;

namespace Marlin {

class Navigation;
class PlacesWidgetBasePrivate;
class PlacesWidgetBaseSignalHelper;
class ViewSignalsObject;

// What both places panels share. A panel derives from its item view first
// and from this class second, and gives the entries of its rows: this class
// follows a navigation, opens a place on a single click, brings SMB and
// network places up to date on a double click, offers the drop menus, zooms
// and keeps its icon size as the panel's saved state. Its slots live on a
// companion object, a child of the view.
class MARLINGUI_EXPORT PlacesWidgetBase : public IManageIconSize
{
public:
    // view is the panel itself, with its model already set.
    explicit PlacesWidgetBase(QAbstractItemView* view);
    ~PlacesWidgetBase() override;

    // null follows none. A navigation that is destroyed counts as none.
    void setNavigation(Navigation* navigation);
    Navigation* navigation() const;

    // Icon size 48 when big, else 16.
    static QByteArray defaultState(bool big);
    // The icon size in pixels as one big-endian 32-bit integer.
    QByteArray saveState() const;
    // Snaps the stored size to the table; less than four bytes give 16.
    void restoreState(const QByteArray& state);

    // Shows entry as the current row, or no current row when the panel does
    // not show it. Following the navigation (sender) opens nothing.
    void setCurrentEntry(const Entry& entry, QObject* sender);
    // A single click: moves the navigation to a place or an enterable folder.
    void openAction(const QModelIndex& index);
    // For the gesture events (type 198) of the panel's viewportEvent.
    bool processGestureEvent(QEvent* event);
    // Adopts the view's relay of drops and menu requests.
    void setupViewSignalObject(ViewSignalsObject* object);

    IconSize iconSize() const override;
    void setIconSize(IconSize size) override;

    virtual Entry rootEntry() const = 0;
    virtual QAbstractItemView* view() = 0;
    virtual void expandFavorites() = 0;
    virtual void setExtraEntries(const EntryList& entries) = 0;
    virtual EntryList extraEntries() const = 0;
    // Emits the panel's entrySelected(Entry).
    virtual void entrySelectedEmitter(const Entry& entry) = 0;
    virtual EntryList selectedEntries() const = 0;
    virtual Entry entryByIndex(const QModelIndex& index) const = 0;
    // Invalid when the panel does not show entry.
    virtual QModelIndex indexOfEntry(const Entry& entry) const = 0;

    // The context menu of a category header; pos is in viewport coordinates.
    void customPopupContextMenuForGroup(const QPoint& pos, const Entry& group);

protected:
    PlacesWidgetBaseSignalHelper* signalHelper() const;

private:
    friend class PlacesWidgetBasePrivate;
    friend class PlacesWidgetBaseSignalHelper;
    std::unique_ptr<PlacesWidgetBasePrivate> baseD;
};

} // namespace Marlin

Q_DECLARE_INTERFACE(Marlin::PlacesWidgetBase, "PlacesWidgetBase")
