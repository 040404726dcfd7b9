/*
 * Tests an entry against the kind flags, the wildcard names and the validators in turn; the first
 * test that fails keeps it out of the model. The setters store their value and, with the exception
 * of the enumerator's, raise one shared flag when something may have changed; flushChanges() hands
 * that flag over and clears it, so several changes can be answered by one rebuild. The wildcards
 * have a second, separate flag: they are compiled at the first name match after new name filters
 * were set.
 */
#include "models/modelfilter.h"

#include "runtime/desktopentrypool_p.h"
#include "entry.h"
#include "models/entrymatchvalidator.h"
#include "models/propertyenumerator.h"
#include "wrenuidesktopentry.h"

#include <QRegExp>
#include <QSet>
#include <QVector>

namespace Marlin {

class ModelFilterPrivate
{
public:
    // AllEntries restricts nothing in isAllowedEntry(); it gives a non-zero value where no limit
    // is wanted, as setEntryFilters() ignores 0.
    ModelFilter::EntryFilters flags = ModelFilter::AllEntries;
    QStringList nameFilters{QStringLiteral("*")};
    bool filesOnly = true;
    QList<EntryMatchValidator*> validators;
    PropertyEnumerator* enumerator = nullptr;
    bool changed = false;
    // The name filters made once for all entries; built on first use
    // after the filters changed.
    QVector<QRegExp> patterns;
    // Meaningful only while patternsValid holds.
    bool matchesAll = true;
    bool patternsValid = false;

    void buildPatterns();
};

namespace {

// The pattern with every "[" that opens no set, and every "]" outside a
// set, written as a set of that one character: like the shell, a lone
// bracket stands for itself. A set ends at the first "]" after its opening,
// an optional "^" and a leading "]", as the wildcard reader takes it;
// unchanged, a lone bracket leaves a pattern that matches nothing.
QString plainLoneBrackets(const QString& pattern)
{
    const int size = pattern.size();
    if (!pattern.contains(QLatin1Char('[')) && !pattern.contains(QLatin1Char(']')))
        return pattern;
    QString result;
    result.reserve(size + 8);
    int i = 0;
    while (i < size) {
        if (pattern.at(i) == QLatin1Char(']')) {
            result += QLatin1String("[]]");
            ++i;
            continue;
        }
        if (pattern.at(i) != QLatin1Char('[')) {
            result += pattern.at(i++);
            continue;
        }
        // The leading "^" and "]" are stepped over first, so in "[]a]" the set ends at the second
        // "]" and is copied whole, while "[]" finds no end and counts as two lone brackets.
        int end = i + 1;
        if (end < size && pattern.at(end) == QLatin1Char('^'))
            ++end;
        if (end < size && pattern.at(end) == QLatin1Char(']'))
            ++end;
        while (end < size && pattern.at(end) != QLatin1Char(']'))
            ++end;
        if (end < size) {
            result += pattern.midRef(i, end - i + 1);
            i = end + 1;
        } else {
            // Only the bracket itself is replaced and the scan goes on right behind it: "a]b[c"
            // becomes "a[]]b[[]c".
            result += QLatin1String("[[]");
            ++i;
        }
    }
    return result;
}

} // namespace

// One "*" among the filters makes the others pointless, so none is compiled. An empty filter list
// leaves no pattern and matchesAll false: then no name matches.
void ModelFilterPrivate::buildPatterns()
{
    patterns.clear();
    matchesAll = nameFilters.contains(QStringLiteral("*"));
    if (!matchesAll) {
        patterns.reserve(nameFilters.size());
        for (const QString& pattern : qAsConst(nameFilters))
            patterns.append(QRegExp(plainLoneBrackets(pattern), Qt::CaseInsensitive,
                                    QRegExp::Wildcard));
    }
    patternsValid = true;
}

ModelFilter::ModelFilter()
    : d(new ModelFilterPrivate)
{
}

namespace {

// Each object once, even when listed twice.
void deleteValidators(const QList<EntryMatchValidator*>& validators,
                      const QList<EntryMatchValidator*>& kept)
{
    // Remembers the addresses deleted so far, as a second delete of the same object would be
    // undefined behaviour; the addresses are compared, not followed.
    QSet<EntryMatchValidator*> gone;
    for (EntryMatchValidator* validator : validators) {
        if (!kept.contains(validator) && !gone.contains(validator)) {
            gone.insert(validator);
            delete validator;
        }
    }
}

} // namespace

ModelFilter::~ModelFilter()
{
    deleteValidators(d->validators, {});
}

void ModelFilter::setEntryFilters(EntryFilters filters)
{
    if (!filters)
        return;
    if (filters != d->flags)
        d->changed = true;
    d->flags = filters;
}

ModelFilter::EntryFilters ModelFilter::entryFilters() const
{
    return d->flags;
}

void ModelFilter::setShowHiddenEntries(bool show)
{
    if (show != showHiddenEntries())
        d->changed = true;
    d->flags.setFlag(ShowHidden, show);
}

bool ModelFilter::showHiddenEntries() const
{
    return d->flags.testFlag(ShowHidden);
}

void ModelFilter::setNameFilters(const QStringList& patterns)
{
    // Lists that share their data are equal, so the patterns compiled from them stay good.
    if (patterns.isSharedWith(d->nameFilters))
        return;
    if (!d->changed && patterns != d->nameFilters)
        d->changed = true;
    d->nameFilters = patterns;
    d->patternsValid = false;
}

QStringList ModelFilter::nameFilters() const
{
    return d->nameFilters;
}

void ModelFilter::setNameFiltersForFilesOnly(bool filesOnly)
{
    // With a change pending already, the comparison below could add nothing.
    if (d->changed) {
        d->filesOnly = filesOnly;
        return;
    }
    if (filesOnly == d->filesOnly)
        return;
    d->filesOnly = filesOnly;
    // "*" takes every name, so where it applies changes nothing.
    if (!(d->nameFilters.size() == 1 && d->nameFilters.first() == QLatin1String("*")))
        d->changed = true;
}

bool ModelFilter::nameFiltersForFilesOnly() const
{
    return d->filesOnly;
}

void ModelFilter::setValidators(const QList<EntryMatchValidator*>& validators)
{
    // Must run while d->validators still holds the old list. Passing a validator again keeps it
    // alive; the change is recorded even for an equal list.
    deleteValidators(d->validators, validators);
    d->validators = validators;
    d->changed = true;
}

void ModelFilter::setPropertyEnumerator(PropertyEnumerator* enumerator)
{
    // Not owned, and no change is recorded: the next rebuild is up to the caller.
    d->enumerator = enumerator;
}

bool ModelFilter::flushChanges()
{
    // Reading clears the flag, so a caller that drops the result loses the change.
    const bool changed = d->changed;
    d->changed = false;
    return changed;
}

bool ModelFilter::nameMatches(const Entry& entry) const
{
    // Possible in a const method because d is a pointer, whose target stays writable.
    if (!d->patternsValid)
        d->buildPatterns();
    // "*" matches every name: no need to work out the displayed one.
    if (d->matchesAll)
        return true;
    const QString name = d->enumerator ? d->enumerator->displayedName(entry) : entry.fileName();
    for (const QRegExp& rx : qAsConst(d->patterns)) {
        // The whole name has to fit, in either case: "*.txt" takes "A.TXT" but not "a.txt.bak".
        if (rx.exactMatch(name))
            return true;
    }
    return false;
}

bool ModelFilter::isAllowedEntry(const Entry& entry)
{
    const bool showHidden = d->flags.testFlag(ShowHidden);
    if (entry.isFile()) {
        if (d->flags.testFlag(ExecutableFilesOnly) && !entry.isExecutable())
            return false;
        if (!showHidden) {
            if (entry.isHidden())
                return false;
            // A file's name ends its local path.
            if (entry.localPath().endsWith(QLatin1String(".desktop"), Qt::CaseSensitive)) {
                // A desktop entry that is not to be displayed counts as hidden. One that cannot be
                // read as valid stays, as an ordinary file.
                const WrenUIDesktopEntry desktop =
                    DesktopEntryPool::ptr()->desktopEntryForPath(entry.absoluteFilePath());
                if (desktop.isValid() && !desktop.isDisplayable())
                    return false;
            }
        }
        if (d->flags.testFlag(NoFiles))
            return false;
        if (!nameMatches(entry))
            return false;
    } else {
        // Whatever is not a file comes here, so NoFiles and ExecutableFilesOnly do not touch
        // folders and places.
        if (!showHidden && entry.isHidden())
            return false;
        if (!d->filesOnly && !nameMatches(entry))
            return false;
    }
    // Run last, on entries that passed the built-in tests; all validators have to agree.
    for (EntryMatchValidator* validator : qAsConst(d->validators)) {
        if (!validator->matchEntry(entry))
            return false;
    }
    return true;
}

} // namespace Marlin
