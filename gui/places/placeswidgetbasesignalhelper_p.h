#pragma once

#include "entry.h"
#include "entrylist.h"
#include "runtime/iconsize.h"
#include "marlingui_export.h"

#include <QItemSelection>
#include <QModelIndex>
#include <QModelIndexList>
#include <QObject>
#include <QPoint>

namespace Marlin {

class PlacesWidgetBase;

// The slots of a places panel, which is no QObject of its own; a child of
// the panel's view. Exported for the tests only.
class MARLINGUI_EXPORT PlacesWidgetBaseSignalHelper : public QObject
{
    Q_OBJECT
public:
    PlacesWidgetBaseSignalHelper(PlacesWidgetBase* base, QObject* parent);
    ~PlacesWidgetBaseSignalHelper() override;

    // Ctrl with the wheel over the viewport zooms: the view gets it first,
    // where the zoom provider watches, so that the scroll bar does not page.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The panel's shared part is going while the view lives on a little:
    // from now on nothing reaches it.
    void forgetBase();

public Q_SLOTS:
    void activatedAction(QModelIndex index);
    void checkNewSelection(QItemSelection selection);
    void dropPopupContextMenu(QPoint pos, Qt::DropActions actions, Marlin::EntryList entries,
                              Marlin::Entry dest);
    void arkExtractContextMenu(QPoint pos, QString dbusService, QString dbusPath,
                               Marlin::Entry dst);
    void dropTitledShortcutMenu(QPoint pos, QString url, QString title, Marlin::Entry dst);
    void customPopupContextMenu(QPoint pos, QModelIndexList indexes);
    void setCurrentEntry(Marlin::Entry entry);
    void setIconSize(Marlin::IconSize size);
    void increaseIconSizeAction();
    void decreaseIconSizeAction();
    void updateShortcutAction();

private:
    PlacesWidgetBase* m_base;
};

} // namespace Marlin
