#pragma once

#include "marlincore_export.h"

#include <QStringList>
#include <QVariant>

namespace Marlin {

class Entry;

// The values of one property set for one entry. prepareData() fills the
// cheap part on the GUI thread when a value is first read; refineData()
// computes the expensive part, usually on a worker thread of the global
// pool while the GUI thread goes on calling propertyData(), emblems() and
// updatePresentation() on the same object: a set guards its own fields.
class MARLINCORE_EXPORT EntryPropertySet
{
public:
    virtual ~EntryPropertySet();

    virtual void prepareData(const Entry& entry) = 0;
    // Value of property index for an item-data role: 0 display, 1
    // decoration, 3 tool tip, 256 sort value.
    virtual QVariant propertyData(const Entry& entry, int index, int role) = 0;
    virtual bool canRefineData(const Entry& entry) const;
    virtual void refineData(const Entry& entry);
    // Emblem names by icon corner: 0 bottom-left, 1 bottom-right, 2
    // top-right, 3 top-left; an empty name leaves its corner free.
    virtual QStringList emblems(const Entry& entry) const;
    // The presentation options changed; refined says whether the set has
    // been refined.
    virtual void updatePresentation(const Entry& entry, bool refined);
};

} // namespace Marlin
