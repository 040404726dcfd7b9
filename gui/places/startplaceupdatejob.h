#pragma once

#include "entry.h"
#include "marlingui_export.h"

#include <functional>

class QObject;
class QWidget;

namespace Marlin {

class Job;

// Brings an SMB place or a favourite network place up to date before it is
// shown: starts its update job, a child of jobParent, with a new login
// asker over widget. A failed job shows its error in an "Error" box over
// widget; one that ends well hands its entry to done. Returns the started
// job, or null for any other entry.
MARLINGUI_EXPORT Job* startPlaceUpdateJob(const Entry& entry, QWidget* widget, QObject* jobParent,
                                          std::function<void(const Entry&)> done);

} // namespace Marlin
