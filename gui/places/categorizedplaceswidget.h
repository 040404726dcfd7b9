/*
 * Declares a places panel that is both an item view and a PlacesWidgetBase. The view must stay the
 * first base class, as moc requires of the QObject side, while Q_INTERFACES lets qobject_cast find
 * the other one.
 */
#pragma once

#include "places/placeswidgetbase.h"
#include "places/scheduledupdateplacesview.h"

namespace Marlin {

// The default places panel: the places under category headers.
class MARLINGUI_EXPORT CategorizedPlacesWidget : public ScheduledUpdatePlacesView,
                                                 public PlacesWidgetBase
{
    Q_OBJECT
    Q_INTERFACES(Marlin::IManageIconSize Marlin::PlacesWidgetBase)
public:
    explicit CategorizedPlacesWidget(QWidget* parent = nullptr);
    ~CategorizedPlacesWidget() override;

    Entry rootEntry() const override;
    QAbstractItemView* view() override;
    void expandFavorites() override;
    void setExtraEntries(const EntryList& entries) override;
    EntryList extraEntries() const override;
    void entrySelectedEmitter(const Entry& entry) override;
    EntryList selectedEntries() const override;
    Entry entryByIndex(const QModelIndex& index) const override;
    QModelIndex indexOfEntry(const Entry& entry) const override;
    // Hides QAbstractItemView::iconSize(), which is not virtual and returns a QSize; a call
    // through a pointer to that class still reaches the Qt one.
    IconSize iconSize() const override;

    void customPopupContextMenuForGroup(const QPoint& pos, const Entry& group) override;

public Q_SLOTS:
    // moc compares parameter types as text, hence the namespace in slots and signals.
    void setIconSize(Marlin::IconSize size) override;
    void setCurrentEntry(Marlin::Entry entry);

Q_SIGNALS:
    void entrySelected(Marlin::Entry entry);

protected:
    bool viewportEvent(QEvent* event) override;
};

} // namespace Marlin
