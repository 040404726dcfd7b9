#pragma once

#include "models/treemodel.h"

namespace Marlin {

class PlacesModelPrivate;

// The places tree of the places panels: only the group places open; the
// owner's extra entries follow the places below the root.
class MARLINCORE_EXPORT PlacesModel : public TreeModel
{
    Q_OBJECT

public:
    explicit PlacesModel(QObject* parent = nullptr);

    // Rebuilds the current root in every case.
    void setExtraEntries(const EntryList& list);
    EntryList extraEntries() const;

    QModelIndexList pathIndexList(const Entry& entry) override;

protected:
    PlacesModel(PlacesModelPrivate& d, QObject* parent);
};

} // namespace Marlin
