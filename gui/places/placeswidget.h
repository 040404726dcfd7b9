/*
 * Declares a tree view that is also a PlacesWidgetBase, so code can handle it through that
 * interface without knowing the view type. The overrides supply the entries and rows that the
 * shared part asks for. The view is the first base class, as moc requires of a QObject, and is
 * therefore destroyed after the shared part.
 */
#pragma once

#include "places/placeswidgetbase.h"
#include "views/scheduledupdatetreeview.h"

namespace Marlin {

class PlacesModel;

// The tree-style places panel: the places tree, favourites open.
class MARLINGUI_EXPORT PlacesWidget : public ScheduledUpdateTreeView, public PlacesWidgetBase
{
    Q_OBJECT
    Q_INTERFACES(Marlin::IManageIconSize Marlin::PlacesWidgetBase)
public:
    explicit PlacesWidget(QWidget* parent = nullptr);
    ~PlacesWidget() override;

    PlacesModel* placesModel() const;

    Entry rootEntry() const override;
    QAbstractItemView* view() override;
    void expandFavorites() override;
    void setExtraEntries(const EntryList& entries) override;
    EntryList extraEntries() const override;
    void entrySelectedEmitter(const Entry& entry) override;
    EntryList selectedEntries() const override;
    Entry entryByIndex(const QModelIndex& index) const override;
    QModelIndex indexOfEntry(const Entry& entry) const override;
    IconSize iconSize() const override;
    QSize sizeHint() const override;

public Q_SLOTS:
    void setIconSize(Marlin::IconSize size) override;
    // Hides the shared two-argument version, which must be called with its class name.
    void setCurrentEntry(Marlin::Entry entry);

Q_SIGNALS:
    void entrySelected(Marlin::Entry entry);

protected:
    bool viewportEvent(QEvent* event) override;

private:
    // The model comes before the shared part, which follows the selection.
    static PlacesWidget* withModel(PlacesWidget* panel);
};

} // namespace Marlin
