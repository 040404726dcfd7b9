/*
 * Gives the optional steps defaults that do nothing: a set overriding none of them reports nothing
 * to refine and no emblems.
 */
#include "models/entrypropertyset.h"

namespace Marlin {

EntryPropertySet::~EntryPropertySet() = default;

bool EntryPropertySet::canRefineData(const Entry&) const
{
    return false;
}

void EntryPropertySet::refineData(const Entry&)
{
}

QStringList EntryPropertySet::emblems(const Entry&) const
{
    return QStringList();
}

void EntryPropertySet::updatePresentation(const Entry&, bool)
{
}

} // namespace Marlin
