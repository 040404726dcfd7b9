#pragma once

#include "marlingui_export.h"

#include <QByteArray>
#include <qnamespace.h>

namespace Marlin {

// Saved table header layouts come back from settings files that anyone can
// edit. QHeaderView::restoreState trusts its input: container counts larger
// than the bytes behind them, section indexes out of range or index tables
// that are no permutation make it allocate without bound or index past its
// arrays. This walks the bytes as QHeaderView::saveState writes them and
// accepts only what the header can take back as it stands.
class MARLINGUI_EXPORT HeaderStateCheck
{
public:
    // Whether the bytes are a whole header state of at most sectionCount
    // sections (any number when sectionCount is negative) for a header of
    // the given orientation. Empty bytes are no state and are not sound
    // either.
    static bool isSound(const QByteArray& state, int sectionCount = -1,
                        Qt::Orientation orientation = Qt::Horizontal);
};

} // namespace Marlin
