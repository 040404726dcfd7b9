#pragma once

#include "entrylist.h"
#include "marlingui_export.h"

class QAbstractItemView;

namespace Marlin {

// The entries of the view's selected indexes, in their order; the view's
// model must be a Model.
MARLINGUI_EXPORT EntryList selectedEntriesOfView(const QAbstractItemView* view);

} // namespace Marlin
