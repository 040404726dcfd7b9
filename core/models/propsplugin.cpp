/*
 * Supplies the defaults of the optional operations, so a plug-in overrides just what it offers.
 */
#include "models/propsplugin.h"

namespace Marlin {

PropsPlugin::~PropsPlugin() = default;

// Priorities are one per plug-in, so no two plug-ins can both keep this default.
int PropsPlugin::orderPriority()
{
    return 0;
}

bool PropsPlugin::hasTextDigest()
{
    return false;
}

QString PropsPlugin::textDigest(const EntryList&, bool*)
{
    return QString();
}

bool PropsPlugin::hasFindWidget()
{
    return false;
}

bool PropsPlugin::hasPropsWidgetFor(const EntryList&)
{
    return false;
}

QList<FindPluginWidget*> PropsPlugin::createFindWidgets(QWidget*)
{
    return {};
}

QList<FilterPluginWidget*> PropsPlugin::createFilterWidgets(QWidget*)
{
    return {};
}

PropsPluginWidget* PropsPlugin::createPropsWidget(const EntryList&, QWidget*)
{
    return nullptr;
}

// Props passes over a plug-in that returns 0. One that returns more must also override
// createPropertySet(), whose default is null.
int PropsPlugin::propertySetSize() const
{
    return 0;
}

QVariant PropsPlugin::propertyHeaderData(int, int)
{
    return QVariant();
}

bool PropsPlugin::isPropertySortable(int)
{
    return false;
}

EntryPropertySet* PropsPlugin::createPropertySet() const
{
    return nullptr;
}

bool PropsPlugin::providesEmblems() const
{
    return false;
}

} // namespace Marlin
