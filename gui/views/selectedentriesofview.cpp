#include "views/selectedentriesofview.h"

#include "models/model.h"

#include <QAbstractItemView>

namespace Marlin {

namespace {

// selectedIndexes() is protected; a pointer to the member keeps the
// view's own override.
struct SelectionAccess : QAbstractItemView
{
    static QModelIndexList of(const QAbstractItemView* view)
    {
        return (view->*(&SelectionAccess::selectedIndexes))();
    }
};

} // namespace

EntryList selectedEntriesOfView(const QAbstractItemView* view)
{
    EntryList entries;
    const auto* model = view ? qobject_cast<const Model*>(view->model()) : nullptr;
    if (!model)
        return entries;
    const QModelIndexList indexes = SelectionAccess::of(view);
    for (const QModelIndex& index : indexes)
        entries << model->entryByIndex(index);
    return entries;
}

} // namespace Marlin
