#pragma once

#include "marlincore_export.h"

#include <QFlags>
#include <QList>
#include <QStringList>

#include <memory>

namespace Marlin {

class Entry;
class EntryMatchValidator;
class ModelFilterPrivate;
class PropertyEnumerator;

// Which entries become items of a model: by kind, by wildcard names and by
// the validators of plug-ins. Remembers whether a setting changed since it
// was last asked, so that the model rebuilds only then. For the model's
// thread.
class MARLINCORE_EXPORT ModelFilter
{
public:
    enum EntryFilter {
        NoFiles = 1,
        ExecutableFilesOnly = 2,
        AllEntries = 4,
        ShowHidden = 8,
    };
    Q_DECLARE_FLAGS(EntryFilters, EntryFilter)

    ModelFilter();
    // Deletes the validators.
    virtual ~ModelFilter();

    // 0 is ignored.
    void setEntryFilters(EntryFilters filters);
    EntryFilters entryFilters() const;
    void setShowHiddenEntries(bool show);
    bool showHiddenEntries() const;
    void setNameFilters(const QStringList& patterns);
    QStringList nameFilters() const;
    // Whether folders and places skip the name filters.
    void setNameFiltersForFilesOnly(bool filesOnly);
    bool nameFiltersForFilesOnly() const;
    // Takes the validators over; those held before and not listed again
    // are deleted.
    void setValidators(const QList<EntryMatchValidator*>& validators);
    // With an enumerator, names are matched as they are displayed.
    void setPropertyEnumerator(PropertyEnumerator* enumerator);

    // Whether a setting changed since the last call.
    bool flushChanges();
    bool isAllowedEntry(const Entry& entry);

private:
    ModelFilter(const ModelFilter&) = delete;
    ModelFilter& operator=(const ModelFilter&) = delete;

    bool nameMatches(const Entry& entry) const;

    std::unique_ptr<ModelFilterPrivate> d;
};

} // namespace Marlin

Q_DECLARE_OPERATORS_FOR_FLAGS(Marlin::ModelFilter::EntryFilters)
