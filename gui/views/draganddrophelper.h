#pragma once

#include "views/drophelperbase.h"
#include "marlingui_export.h"

#include <QModelIndexList>
#include <QObject>
#include <QPixmap>
#include <QVector>

#include <memory>

class QAbstractItemView;
class QRect;
class QStyleOptionViewItem;

namespace Marlin {

class DragAndDropHelperPrivate;
class HoverItemDelegate;
class ViewSignalsObject;

// Drags into and out of one item view. A child of the view and the filter
// of its viewport: it finds the entry under the pointer, tells the
// delegates which row takes or refuses the drop, and hands the menus of a
// drop to the view's relay, in viewport coordinates, with a null
// destination for a drop beside the items.
class MARLINGUI_EXPORT DragAndDropHelper : public QObject, public DropHelperBase
{
    Q_OBJECT
public:
    DragAndDropHelper(QAbstractItemView* view, ViewSignalsObject* signalsObject,
                      QVector<HoverItemDelegate*> delegates);
    ~DragAndDropHelper() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The view's drag start: the selected draggable items with the model's
    // data and a picture of them.
    void execDrag(Qt::DropActions supportedActions, const QStyleOptionViewItem& option);
    QModelIndexList selectedDraggableIndexes() const;
    // One item as the view shows it, framed; null when it is out of sight.
    // rect is widened to the item's rectangle.
    QPixmap renderItemPixmap(const QModelIndex& index, QRect* rect,
                             const QStyleOptionViewItem& option) const;
    // A grid of icons within 128 x 128.
    QPixmap renderStackPixmap(const QModelIndexList& indexes,
                              const QStyleOptionViewItem& option) const;
    // After a drag that ended in a move.
    void clearOrRemove();

    void arkExtractContextMenu(const QPoint& pos, const QString& dbusService,
                               const QString& dbusPath, const Entry& dst) override;
    void dropPopupContextMenu(const QPoint& pos, Qt::DropActions actions,
                              const EntryList& entries, const Entry& dst) override;
    void dropTitledShortcutMenu(const QPoint& pos, const QString& url, const QString& title,
                                const Entry& dst) override;

Q_SIGNALS:
    void dropContextMenuRequested(QPoint pos, Qt::DropActions actions, Marlin::EntryList entries,
                                  Marlin::Entry dst);
    void arkExtractContextMenuRequested(QPoint pos, QString dbusService, QString dbusPath,
                                        Marlin::Entry dst);
    void dropTitledShortcutMenuRequested(QPoint pos, QString url, QString title, Marlin::Entry dst);

private:
    friend class DragAndDropHelperPrivate;
    std::unique_ptr<DragAndDropHelperPrivate> d;
};

} // namespace Marlin
