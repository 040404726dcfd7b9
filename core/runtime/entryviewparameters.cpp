/*
 * Holds the current choices for how entries are shown and sorted, as one process-wide object that
 * starts with built-in defaults. Setters pass through assign(), which ignores equal values and
 * otherwise raises a change counter; most then emit a signal. initFromSettings() copies the stored
 * settings through these setters and connects to their change signals, so later edits take the
 * same path. Kinetic scrolling and pinch zoom come from another settings object and are read only
 * during that call.
 */
#include "runtime/entryviewparameters.h"

#include "runtime/global.h"
#include "runtime/settings.h"

#include <QSettings>

#include <atomic>

#include <unistd.h>

namespace Marlin {

class EntryViewParametersPrivate
{
public:
    // On by default for ordinary users and off when the process runs as root.
    bool useMetaInfoForDirNames = geteuid() != 0;
    bool useMetaInfoForDirIcons = true;
    bool showThumbnails = true;
    bool showThumbnailsInNetwork = false;
    QStringList shownThumbnailGroups = {QStringLiteral("image")};
    int maxImageFileSizeToShowThumbnailMB = 0;
    // This and latinLettersFirst hold the choice as set; their getters also require localeSorting.
    bool numericSorting = false;
    bool localeSorting = false;
    bool latinLettersFirst = false;
    bool sortArchivesBeforeFiles = false;
    bool sortFoldersBeforeFiles = true;
    bool showFileSizeInBytes = false;
    bool kineticScrolling = true;
    bool pinchZoom = true;
    // Starts at 1, so a reader whose remembered number starts at 0 sees a change on its first
    // check.
    std::atomic<quint64> generation{1};

    // Stores value and tells whether it changed.
    template<typename T>
    bool assign(T& field, const T& value)
    {
        // An equal value leaves the counter alone, and the false result keeps the setter from
        // emitting, so listeners do not redo work for nothing.
        if (field == value)
            return false;
        field = value;
        // Raised after the field is stored and before the setter emits: a slot that runs at once
        // finds both the new value and the new number. The release order pairs with the acquire
        // load in generation().
        generation.fetch_add(1, std::memory_order_release);
        return true;
    }
};

EntryViewParameters::EntryViewParameters(QObject* parent)
    : QObject(parent), d(new EntryViewParametersPrivate)
{
}

EntryViewParameters::~EntryViewParameters() = default;

EntryViewParameters* EntryViewParameters::ptr()
{
    // Made on first use with the defaults above; the stored settings count only after
    // initFromSettings() has been called.
    static EntryViewParameters instance;
    return &instance;
}

bool EntryViewParameters::useMetaInfoForDirNames() const { return d->useMetaInfoForDirNames; }
bool EntryViewParameters::useMetaInfoForDirIcons() const { return d->useMetaInfoForDirIcons; }
bool EntryViewParameters::showThumbnails() const { return d->showThumbnails; }
bool EntryViewParameters::showThumbnailsInNetwork() const { return d->showThumbnailsInNetwork; }
QStringList EntryViewParameters::shownThumbnailGroups() const { return d->shownThumbnailGroups; }
int EntryViewParameters::maxImageFileSizeToShowThumbnailMB() const
{
    return d->maxImageFileSizeToShowThumbnailMB;
}
bool EntryViewParameters::isNumericSortingEnabled() const
{
    // With numeric sorting on and locale sorting off this is false. The stored choice is kept and
    // takes effect as soon as locale sorting is turned on.
    return d->localeSorting && d->numericSorting;
}
bool EntryViewParameters::isLocaleSortingEnabled() const { return d->localeSorting; }
bool EntryViewParameters::isLatinLettersFirst() const
{
    // Depends on locale sorting in the same way as numeric sorting.
    return d->localeSorting && d->latinLettersFirst;
}
bool EntryViewParameters::sortArchivesBeforeFiles() const { return d->sortArchivesBeforeFiles; }
bool EntryViewParameters::sortFoldersBeforeFiles() const { return d->sortFoldersBeforeFiles; }
bool EntryViewParameters::showFileSizeInBytes() const { return d->showFileSizeInBytes; }
bool EntryViewParameters::isKineticScrollingEnabled() const { return d->kineticScrolling; }
bool EntryViewParameters::isPinchZoomEnabled() const { return d->pinchZoom; }
// Lets a reader find out cheaply whether anything changed: remember the number and compare it
// later. It also covers the settings whose setters emit no signal.
quint64 EntryViewParameters::generation() const
{
    return d->generation.load(std::memory_order_acquire);
}

// Signals as member pointers, so that a caller can connect one slot to them in a loop. Sorting and
// the display of sizes in bytes are not among them; listeners for those connect separately.
const QList<EntryViewParameters::ChangeSignal>& EntryViewParameters::presentationSignals()
{
    // The trailing underscore is needed because Qt defines "signals" as a macro.
    static const QList<ChangeSignal> signals_{&EntryViewParameters::useMetaInfoForDirsChanged,
                                              &EntryViewParameters::showThumbnailsChanged,
                                              &EntryViewParameters::showThumbnailsInNetworkChanged,
                                              &EntryViewParameters::shownThumbnailGroupsChanged,
                                              &EntryViewParameters::maxImageFileSizeToShowThumbnailChanged};
    return signals_;
}

// Shares its signal with the setter for icons, so a listener cannot tell which of the two changed
// and has to read both.
void EntryViewParameters::setUseMetaInfoForDirNames(bool enabled)
{
    if (d->assign(d->useMetaInfoForDirNames, enabled))
        Q_EMIT useMetaInfoForDirsChanged();
}

void EntryViewParameters::setUseMetaInfoForDirIcons(bool enabled)
{
    if (d->assign(d->useMetaInfoForDirIcons, enabled))
        Q_EMIT useMetaInfoForDirsChanged();
}

void EntryViewParameters::setShowThumbnails(bool enabled)
{
    if (d->assign(d->showThumbnails, enabled))
        Q_EMIT showThumbnailsChanged();
}

void EntryViewParameters::setShowThumbnailsInNetwork(bool enabled)
{
    if (d->assign(d->showThumbnailsInNetwork, enabled))
        Q_EMIT showThumbnailsInNetworkChanged();
}

void EntryViewParameters::setShownThumbnailGroups(const QStringList& groups)
{
    // Lists are compared in order, so the same groups in another order count as a change.
    if (d->assign(d->shownThumbnailGroups, groups))
        Q_EMIT shownThumbnailGroupsChanged();
}

void EntryViewParameters::setMaxImageFileSizeToShowThumbnailMB(int megabytes)
{
    if (d->assign(d->maxImageFileSizeToShowThumbnailMB, megabytes))
        Q_EMIT maxImageFileSizeToShowThumbnailChanged();
}

void EntryViewParameters::setNumericSortingEnabled(bool enabled)
{
    // Goes by the stored choice: the signal is also sent while locale sorting is off and
    // isNumericSortingEnabled() stays false.
    if (d->assign(d->numericSorting, enabled))
        Q_EMIT numericSortingEnabledChnaged();
}

// Can also change what isNumericSortingEnabled() and isLatinLettersFirst() return, with no signal
// of their own; listeners should read all three again.
void EntryViewParameters::setLocaleSortingEnabled(bool enabled)
{
    if (d->assign(d->localeSorting, enabled))
        Q_EMIT localeSortingEnabledChnaged();
}

void EntryViewParameters::setLatinLettersFirst(bool enabled)
{
    // No signal here; a change shows only in generation().
    d->assign(d->latinLettersFirst, enabled);
}

void EntryViewParameters::setSortArchivesBeforeFiles(bool enabled)
{
    if (d->assign(d->sortArchivesBeforeFiles, enabled))
        Q_EMIT sortArchivesBeforeFilesChanged();
}

void EntryViewParameters::setSortFoldersBeforeFiles(bool enabled)
{
    if (d->assign(d->sortFoldersBeforeFiles, enabled))
        Q_EMIT sortFoldersBeforeFilesChanged();
}

void EntryViewParameters::setShowFileSizeInBytes(bool enabled)
{
    if (d->assign(d->showFileSizeInBytes, enabled))
        Q_EMIT showFileSizeInBytesChanged();
}

void EntryViewParameters::setKineticScrollingEnabled(bool enabled)
{
    // Emits nothing, so a widget that already applied the old value has to ask again.
    d->assign(d->kineticScrolling, enabled);
}

void EntryViewParameters::setPinchZoomEnabled(bool enabled)
{
    d->assign(d->pinchZoom, enabled);
}

// May be called repeatedly. Values that are already current pass without a signal, so a second
// call reports only what really differs.
void EntryViewParameters::initFromSettings()
{
    Settings* settings = Settings::ptr();
    // Drops the connections of an earlier call; otherwise each further call would add another set
    // of lambdas and every change would be handled several times.
    disconnect(settings, nullptr, this, nullptr);

    setUseMetaInfoForDirNames(settings->useMetaInfoForDirNames());
    setUseMetaInfoForDirIcons(settings->useMetaInfoForDirIcons());
    setShowThumbnails(settings->showThumbnails());
    setShowThumbnailsInNetwork(settings->showThumbnailsInNetwork());
    setShownThumbnailGroups(settings->shownThumbnailGroups());
    setMaxImageFileSizeToShowThumbnailMB(settings->maxImageFileSizeToShowThumbnailMB());
    setNumericSortingEnabled(settings->isNumericSortingEnabled());
    setLocaleSortingEnabled(settings->isLocaleSortingEnabled());
    setLatinLettersFirst(settings->isLatinLettersFirstEnabled());
    setSortArchivesBeforeFiles(settings->sortArchivesBeforeFiles());
    setSortFoldersBeforeFiles(settings->sortFoldersBeforeFiles());
    setShowFileSizeInBytes(settings->showFileSizeInBytes());

    // One signal stands for both values, so both are read again; assign() filters out the one that
    // did not change. The captured pointer stays valid, because the lambda runs only when that
    // object emits.
    connect(settings, &Settings::useMetaInfoForDirsChanged, this, [this, settings] {
        setUseMetaInfoForDirNames(settings->useMetaInfoForDirNames());
        setUseMetaInfoForDirIcons(settings->useMetaInfoForDirIcons());
    });
    connect(settings, &Settings::showThumbnailsChanged, this,
            [this, settings] { setShowThumbnails(settings->showThumbnails()); });
    connect(settings, &Settings::showThumbnailsInNetworkChanged, this,
            [this, settings] { setShowThumbnailsInNetwork(settings->showThumbnailsInNetwork()); });
    connect(settings, &Settings::shownThumbnailGroupsChanged, this,
            [this, settings] { setShownThumbnailGroups(settings->shownThumbnailGroups()); });
    connect(settings, &Settings::maxImageFileSizeToShowThumbnailChanged, this, [this, settings] {
        setMaxImageFileSizeToShowThumbnailMB(settings->maxImageFileSizeToShowThumbnailMB());
    });
    connect(settings, &Settings::sortArchivesBeforeFilesChanged, this,
            [this, settings] { setSortArchivesBeforeFiles(settings->sortArchivesBeforeFiles()); });
    connect(settings, &Settings::sortFoldersBeforeFilesChanged, this,
            [this, settings] { setSortFoldersBeforeFiles(settings->sortFoldersBeforeFiles()); });
    connect(settings, &Settings::showFileSizeInBytesChanged, this,
            [this, settings] { setShowFileSizeInBytes(settings->showFileSizeInBytes()); });
    // The two choices that depend on locale sorting are refreshed together with it, on this one
    // signal.
    connect(settings, &Settings::localeSortingEnabledChanged, this, [this, settings] {
        setLocaleSortingEnabled(settings->isLocaleSortingEnabled());
        setLatinLettersFirst(settings->isLatinLettersFirstEnabled());
        setNumericSortingEnabled(settings->isNumericSortingEnabled());
    });

    // Read here only: later changes of the file need another call.
    QSettings* shared = Global::ptr()->settings();
    // The object is shared, so the group must be closed again; left open, it would put
    // "regularWindow/" before the keys of every later user.
    shared->beginGroup(QStringLiteral("regularWindow"));
    // The present value serves as the default, so a missing key changes nothing.
    const bool kinetic =
        shared->value(QStringLiteral("UseKineticScrolling"), d->kineticScrolling).toBool();
    const bool pinch = shared->value(QStringLiteral("UsePinchZoom"), d->pinchZoom).toBool();
    shared->endGroup();
    setKineticScrollingEnabled(kinetic);
    setPinchZoomEnabled(pinch);
}

} // namespace Marlin
