#pragma once

#include "runtime/plugin.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QtPlugin>

class QWidget;

namespace Marlin {

class EntryList;
class EntryPropertySet;
class FilterPluginWidget;
class FindPluginWidget;
class PropsPluginWidget;

// Interface of the plug-ins that add entry properties: columns with their
// property sets, emblems, a page of the properties dialog, pages of the
// find dialog, filter widgets and text digests. The plug-in object is the
// Qt plug-in's root instance; CorePluginsManager owns it. Every operation
// but title() has a default that contributes nothing.
class MARLINCORE_EXPORT PropsPlugin : public Plugin
{
public:
    ~PropsPlugin() override;

    // Tab title of the plug-in's page, and its name in the access settings.
    virtual QString title() = 0;
    // Place among the props plug-ins, ascending; one plug-in per value.
    virtual int orderPriority();

    virtual bool hasTextDigest();
    // A text about the entries; may run on a worker thread and should stop
    // early once *proceed turns false. Another thread clears the flag: read
    // it atomically, __atomic_load_n(proceed, __ATOMIC_ACQUIRE).
    virtual QString textDigest(const EntryList& entries, bool* proceed);
    virtual bool hasFindWidget();
    virtual bool hasPropsWidgetFor(const EntryList& entries);
    // Pages of the find dialog, one tab each, titled by the window title.
    virtual QList<FindPluginWidget*> createFindWidgets(QWidget* parent);
    // Widgets of the name-filter bar, asked for with a null parent.
    virtual QList<FilterPluginWidget*> createFilterWidgets(QWidget* parent);
    // The plug-in's page of the properties dialog for the entries, or null.
    virtual PropsPluginWidget* createPropsWidget(const EntryList& entries, QWidget* parent);

    // Number of property columns; 0 leaves the plug-in out of the columns.
    virtual int propertySetSize() const;
    // Header of column index: role 0 the shown text, role 256 a key that
    // is never translated.
    virtual QVariant propertyHeaderData(int index, int role);
    virtual bool isPropertySortable(int index);
    // A new set of the plug-in's properties for one entry; the caller owns it.
    virtual EntryPropertySet* createPropertySet() const;
    // Whether the plug-in's sets are asked for emblems.
    virtual bool providesEmblems() const;
};

} // namespace Marlin

Q_DECLARE_INTERFACE(Marlin::PropsPlugin, "kavolinux.marlin.PropsPlugin/1.0")
