/*
 * Keeps the program's settings in memory and in step with the Global group of one QSettings file.
 * Getters read fields. Setters other than setServiceLifeTime pass the value and a bit to assign
 * and, where the setting has a signal, emit it when assign returns true. sync writes the keys
 * whose bit is set; refresh loads the file at construction and whenever the watcher reports a
 * change, and emits only after every field is read. Kiosk and administrator checks supply one
 * default and answer questions about the user. ptr() builds the shared object on first use.
 */
#include "runtime/settings_p.h"

#include "runtime/entryviewparameters.h"
#include "wrencore.h"
#include "wrenuidesktopentry.h"

#include <KDirWatch>
#include <KUser>

#include <QDirIterator>
#include <QStandardPaths>

#include <mutex>
#include <unistd.h>

namespace Marlin {

namespace {

// These two names decide the file's path, on Unix organization/application.conf in the user's
// configuration directory. Changing either makes the stored settings unreachable.
const char organization[] = "norvale";
const char application[] = "marlin";
const char globalGroup[] = "Global";

// Not an owner: set as the last step of the constructor and cleared by the destructor, so it never
// shows a half-loaded object.
Settings* instance = nullptr;

// True only for a value that reads as a boolean true.
bool readsTrue(const QVariant& value)
{
    // Values from a text settings file arrive as strings, and QVariant::toBool() takes nearly any
    // non-empty string for true. Here " TRUE " and "1" pass, while "yes", "2" and an empty value
    // do not.
    if (value.userType() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString().trimmed();
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
        || text == QLatin1String("1");
}

} // namespace

// Unlike ptr(), this never builds the object, so callers must be ready for null. finalizeProcess
// relies on that to save at exit without creating settings nobody used.
Settings* existingSettings()
{
    return instance;
}

// Runs while ptr() is still initialising its static object, so nothing called from here may call
// Settings::ptr() again: C++ leaves such re-entry undefined. The view parameters are asked first,
// and the file's values are laid over them later by refresh.
SettingsPrivate::SettingsPrivate(Settings* q) : q(q)
{
    // Eleven defaults are the view parameters' own.
    EntryViewParameters* view = EntryViewParameters::ptr();
    useMetaInfoForDirNames = view->useMetaInfoForDirNames();
    useMetaInfoForDirIcons = view->useMetaInfoForDirIcons();
    showThumbnails = view->showThumbnails();
    showThumbnailsInNetwork = view->showThumbnailsInNetwork();
    shownThumbnailGroups = view->shownThumbnailGroups();
    maxImageFileSizeToShowThumbnailMB = view->maxImageFileSizeToShowThumbnailMB();
    numericSorting = view->isNumericSortingEnabled();
    localeSorting = view->isLocaleSortingEnabled();
    sortArchivesBeforeFiles = view->sortArchivesBeforeFiles();
    sortFoldersBeforeFiles = view->sortFoldersBeforeFiles();
    showFileSizeInBytes = view->showFileSizeInBytes();
}

// QSettings keeps its first error for good, so a failed object is replaced by a fresh one to give
// the file another chance. The old object is destroyed, so a raw pointer to it must be taken after
// this call, as sync does. Returns false when the new object fails as well.
bool SettingsPrivate::fileUsable()
{
    if (!settings || settings->status() != QSettings::NoError)
        settings.reset(new QSettings(QLatin1String(organization), QLatin1String(application)));
    return settings->status() == QSettings::NoError;
}

Settings::Settings() : d(new SettingsPrivate(this))
{
    d->fileUsable();
    d->watcher = new KDirWatch(this);
    // The file may not exist yet on a first run. The created signal covers its first appearance
    // and dirty the later writes, those of other processes included.
    d->watcher->addFile(d->settings->fileName());
    connect(d->watcher, &KDirWatch::created, this, &Settings::refresh);
    connect(d->watcher, &KDirWatch::dirty, this, &Settings::refresh);

    // The first load emits nothing.
    const bool wasBlocked = blockSignals(true);
    refresh();
    // Restores the earlier state instead of passing false, so a block that was already in force
    // survives.
    blockSignals(wasBlocked);
    instance = this;
}

// The body writes no pending change; that is left to finalizeProcess, which calls sync on the
// object it gets from existingSettings.
Settings::~Settings()
{
    if (instance == this)
        instance = nullptr;
}

// The static is built once even with concurrent first calls, and callers must not delete it. The
// thread of the first call becomes the thread of the object and its watcher, so file changes are
// noticed only while that thread runs an event loop.
Settings* Settings::ptr()
{
    static Settings settings;
    return &settings;
}

int Settings::serviceLifeTime() const { return d->serviceLifeTime; }

void Settings::setServiceLifeTime(int milliseconds)
{
    // Written even when equal, and without a signal.
    d->serviceLifeTime = milliseconds;
    // Setting the bit by hand makes sync write the key even for an unchanged value. The same sync
    // also writes whatever other bits are still set. A service takes up the new period the next
    // time recallUnloader starts its timer.
    d->dirty |= SettingsPrivate::ServiceLifeTimeBit;
    sync();
}

unsigned long long Settings::trashSize() const { return d->trashSize; }

void Settings::setTrashSize(unsigned long long megabytes)
{
    // The result is dropped because the trash size has no change signal; a reader has to ask again
    // when it needs the value.
    d->assign(d->trashSize, megabytes, SettingsPrivate::TrashSizeBit);
}

bool Settings::useMetaInfoForDirNames() const { return d->useMetaInfoForDirNames; }

void Settings::setUseMetaInfoForDirNames(bool enabled)
{
    // Directory names and icons share one signal, so a listener cannot tell which of the two
    // changed and should read both.
    if (d->assign(d->useMetaInfoForDirNames, enabled, SettingsPrivate::UseMetaInfoForDirNamesBit))
        Q_EMIT useMetaInfoForDirsChanged();
}

bool Settings::useMetaInfoForDirIcons() const { return d->useMetaInfoForDirIcons; }

void Settings::setUseMetaInfoForDirIcons(bool enabled)
{
    if (d->assign(d->useMetaInfoForDirIcons, enabled, SettingsPrivate::UseMetaInfoForDirIconsBit))
        Q_EMIT useMetaInfoForDirsChanged();
}

bool Settings::showFullPathInWindowTitle() const { return d->showFullPathInWindowTitle; }

void Settings::setShowFullPathInWindowTitle(bool enabled)
{
    if (d->assign(d->showFullPathInWindowTitle, enabled,
                  SettingsPrivate::ShowFullPathInWindowTitleBit))
        Q_EMIT showFullPathInWindowTitleChanged();
}

bool Settings::showScaleSliderInStatusBar() const { return d->showScaleSliderInStatusBar; }

void Settings::setShowScaleSliderInStatusBar(bool enabled)
{
    if (d->assign(d->showScaleSliderInStatusBar, enabled,
                  SettingsPrivate::ShowScaleSliderInStatusBarBit))
        Q_EMIT showScaleSliderInStatusBarChanged();
}

bool Settings::showDiskSpaceInfoInStatusBar() const { return d->showDiskSpaceInfoInStatusBar; }

void Settings::setShowDiskSpaceInfoInStatusBar(bool enabled)
{
    if (d->assign(d->showDiskSpaceInfoInStatusBar, enabled,
                  SettingsPrivate::ShowDiskSpaceInfoInStatusBarBit))
        Q_EMIT showDiskSpaceInfoInStatusBarChanged();
}

bool Settings::showDeleteItemInDirViewCtxMenu() const { return d->showDeleteItemInDirViewCtxMenu; }

void Settings::setShowDeleteItemInDirViewCtxMenu(bool enabled)
{
    // This setting and the next have no signal, here or in refresh, so code that shows the menu
    // must read them at that time.
    d->assign(d->showDeleteItemInDirViewCtxMenu, enabled,
              SettingsPrivate::ShowDeleteItemInDirViewCtxMenuBit);
}

bool Settings::showViewSettingsInDirViewCtxMenu() const
{
    return d->showViewSettingsInDirViewCtxMenu;
}

void Settings::setShowViewSettingsInDirViewCtxMenu(bool enabled)
{
    d->assign(d->showViewSettingsInDirViewCtxMenu, enabled,
              SettingsPrivate::ShowViewSettingsInDirViewCtxMenuBit);
}

bool Settings::showThumbnails() const { return d->showThumbnails; }

void Settings::setShowThumbnails(bool enabled)
{
    if (d->assign(d->showThumbnails, enabled, SettingsPrivate::ShowThumbnailsBit))
        Q_EMIT showThumbnailsChanged();
}

bool Settings::showThumbnailsInNetwork() const { return d->showThumbnailsInNetwork; }

void Settings::setShowThumbnailsInNetwork(bool enabled)
{
    if (d->assign(d->showThumbnailsInNetwork, enabled, SettingsPrivate::ShowThumbnailsInNetworkBit))
        Q_EMIT showThumbnailsInNetworkChanged();
}

QStringList Settings::shownThumbnailGroups() const { return d->shownThumbnailGroups; }

void Settings::setShownThumbnailGroups(const QStringList& groups)
{
    if (d->assign(d->shownThumbnailGroups, groups, SettingsPrivate::ShownThumbnailGroupsBit))
        Q_EMIT shownThumbnailGroupsChanged();
}

int Settings::maxImageFileSizeToShowThumbnailMB() const
{
    return d->maxImageFileSizeToShowThumbnailMB;
}

void Settings::setMaxImageFileSizeToShowThumbnailMB(int megabytes)
{
    if (d->assign(d->maxImageFileSizeToShowThumbnailMB, megabytes,
                  SettingsPrivate::MaxImageFileSizeBit))
        Q_EMIT maxImageFileSizeToShowThumbnailChanged();
}

bool Settings::isNumericSortingEnabled() const { return d->numericSorting; }

void Settings::setNumericSortingEnabled(bool enabled)
{
    // The three name-sorting setters share one bit and one signal. While the bit is set, sync
    // writes all three keys, so changing numeric sorting alone also stores the current locale and
    // Latin-first values.
    if (d->assign(d->numericSorting, enabled, SettingsPrivate::NameSortingBit))
        Q_EMIT localeSortingEnabledChanged();
}

bool Settings::isLocaleSortingEnabled() const { return d->localeSorting; }

void Settings::setLocaleSortingEnabled(bool enabled)
{
    if (d->assign(d->localeSorting, enabled, SettingsPrivate::NameSortingBit))
        Q_EMIT localeSortingEnabledChanged();
}

bool Settings::isLatinLettersFirstEnabled() const { return d->sortLatinLettersFirst; }

void Settings::setLatinLettersFirstEnabled(bool enabled)
{
    if (d->assign(d->sortLatinLettersFirst, enabled, SettingsPrivate::NameSortingBit))
        Q_EMIT localeSortingEnabledChanged();
}

bool Settings::sortArchivesBeforeFiles() const { return d->sortArchivesBeforeFiles; }

void Settings::setSortArchivesBeforeFiles(bool enabled)
{
    if (d->assign(d->sortArchivesBeforeFiles, enabled,
                  SettingsPrivate::SortArchivesBeforeFilesBit))
        Q_EMIT sortArchivesBeforeFilesChanged();
}

bool Settings::sortFoldersBeforeFiles() const { return d->sortFoldersBeforeFiles; }

void Settings::setSortFoldersBeforeFiles(bool enabled)
{
    if (d->assign(d->sortFoldersBeforeFiles, enabled, SettingsPrivate::SortFoldersBeforeFilesBit))
        Q_EMIT sortFoldersBeforeFilesChanged();
}

bool Settings::showFileSizeInBytes() const { return d->showFileSizeInBytes; }

void Settings::setShowFileSizeInBytes(bool enabled)
{
    if (d->assign(d->showFileSizeInBytes, enabled, SettingsPrivate::ShowFileSizeInBytesBit))
        Q_EMIT showFileSizeInBytesChanged();
}

bool Settings::alternateRowColorsInTable() const { return d->alternateRowColorsInTable; }

void Settings::setAlternateRowColorsInTable(bool enabled)
{
    if (d->assign(d->alternateRowColorsInTable, enabled, SettingsPrivate::AlternateRowColorsBit))
        Q_EMIT alternateRowColorsInTableChanged();
}

bool Settings::allowTrashActionFromNetwork() const { return d->allowTrashActionFromNetwork; }

void Settings::setAllowTrashActionFromNetwork(bool enabled)
{
    d->assign(d->allowTrashActionFromNetwork, enabled,
              SettingsPrivate::AllowTrashActionFromNetworkBit);
}

QStringList Settings::hiddenTreeItems() const { return d->hiddenTreeItems; }

void Settings::setHiddenTreeItems(const QStringList& items)
{
    if (d->assign(d->hiddenTreeItems, items, SettingsPrivate::HiddenTreeItemsBit))
        Q_EMIT hiddenTreeItemsChanged();
}

QStringList Settings::hiddenToolBarActions() const { return d->hiddenToolBarActions; }

void Settings::setHiddenToolBarActions(const QStringList& actions)
{
    if (d->assign(d->hiddenToolBarActions, actions, SettingsPrivate::HiddenToolBarActionsBit))
        Q_EMIT hiddenToolBarActionsChanged();
}

void Settings::addDefaultHiddenToolBarActions(const QStringList& actions)
{
    // Calls add up and do not replace earlier defaults. The list counts only while the file has no
    // hiddenToolBarActions key: with defaults A and then B added, a user without the key hides
    // both, and one who stored an empty list hides neither.
    d->defaultHiddenToolBarActions += actions;
    refreshHiddenToolBarActions();
}

bool Settings::followSmbToNetworkResources() const { return d->followSmbToNetworkResource; }

void Settings::setFollowSmbToNetworkResources(bool enabled)
{
    if (d->assign(d->followSmbToNetworkResource, enabled,
                  SettingsPrivate::FollowSmbToNetworkResourceBit))
        Q_EMIT followSmbToNetworkResourceChanged();
}

QStringList Settings::hiddenCategories() const { return d->hiddenCategories; }

void Settings::setHiddenCategories(const QStringList& categories)
{
    if (d->assign(d->hiddenCategories, categories, SettingsPrivate::HiddenCategoriesBit))
        Q_EMIT hiddenCategoriesChanged();
}

QVariantMap Settings::networkResourcesAliases() const { return d->networkResourcesAliases; }

void Settings::setNetworkResourcesAliases(const QMap<QString, QVariant>& aliases)
{
    // The map is stored as one value under one key, so callers pass the complete map, not just the
    // aliases they changed.
    if (d->assign(d->networkResourcesAliases, aliases,
                  SettingsPrivate::NetworkResourcesAliasesBit))
        Q_EMIT networkResourcesAliasesChanged();
}

int Settings::previewWidgetIndex() const { return d->previewWidgetIndex; }

void Settings::setPreviewWidgetIndex(int index)
{
    if (d->assign(d->previewWidgetIndex, index, SettingsPrivate::PreviewWidgetIndexBit))
        Q_EMIT previewWidgetIndexChanged();
}

QByteArray Settings::twoPanelModeSplitterState() const { return d->twoPanelModeSplitterState; }

void Settings::setTwoPanelModeSplitterState(const QByteArray& state)
{
    if (d->assign(d->twoPanelModeSplitterState, state,
                  SettingsPrivate::TwoPanelModeSplitterStateBit))
        Q_EMIT twoPanelModeSplitterStateChanged();
}

bool Settings::fillMailtoSubjectFromAttachments() const
{
    // This getter and the six after it have no bit and are not written by sync. Their values
    // change only when refresh reads the file, and no signal tells of it.
    return d->fillMailtoSubjectFromAttachments;
}
bool Settings::enableUndoAction() const { return d->enableUndoAction; }
bool Settings::singleLocationBar() const { return d->singleLocationBar; }
int Settings::kavoVersion() const { return d->kavoVersion; }
bool Settings::oldStylePlacesWidget() const { return d->oldStylePlacesWidget; }
bool Settings::isPlacesCollapsible() const { return d->placesCollapsible; }
bool Settings::autoOpenEcryptedArchives() const { return d->autoOpenEcryptedArchives; }

void Settings::sync()
{
    // The bit test comes first, so a call with nothing to save neither touches the file nor
    // reopens it.
    if (d->dirty == 0 || !d->fileUsable())
        return;
    using P = SettingsPrivate;
    const quint32 dirty = d->dirty;
    QSettings* s = d->settings.get();
    // setValue changes only the QSettings object in memory; the disk is reached by its sync()
    // below. The key strings must equal those in refresh, or a saved value would not be read back.
    // A new writable setting needs its own bit, a line here and a line there.
    auto write = [dirty, s](quint32 bit, const char* key, const QVariant& value) {
        if (dirty & bit)
            s->setValue(QLatin1String(key), value);
    };
    // The open group is state of the shared QSettings object, and groups nest. A missing endGroup
    // would make the next reader look under Global/Global.
    s->beginGroup(QLatin1String(globalGroup));
    write(P::ServiceLifeTimeBit, "serviceLifeTime", d->serviceLifeTime);
    write(P::TrashSizeBit, "trashSize", QVariant::fromValue<qulonglong>(d->trashSize));
    write(P::UseMetaInfoForDirNamesBit, "useMetaInfoForDirNames", d->useMetaInfoForDirNames);
    write(P::UseMetaInfoForDirIconsBit, "useMetaInfoForDirIcons", d->useMetaInfoForDirIcons);
    write(P::ShowFullPathInWindowTitleBit, "showFullPathInWindowTitle",
          d->showFullPathInWindowTitle);
    write(P::ShowScaleSliderInStatusBarBit, "showScaleSliderInStatusBar",
          d->showScaleSliderInStatusBar);
    write(P::ShowDiskSpaceInfoInStatusBarBit, "showDiskSpaceInfoInStatusBar",
          d->showDiskSpaceInfoInStatusBar);
    write(P::ShowDeleteItemInDirViewCtxMenuBit, "showDeleteItemInDirViewCtxMenu",
          d->showDeleteItemInDirViewCtxMenu);
    write(P::ShowViewSettingsInDirViewCtxMenuBit, "showViewSettingsInDirViewCtxMenu",
          d->showViewSettingsInDirViewCtxMenu);
    write(P::ShowThumbnailsBit, "showThumbnails", d->showThumbnails);
    write(P::ShowThumbnailsInNetworkBit, "showThumbnailsInNetwork", d->showThumbnailsInNetwork);
    write(P::ShownThumbnailGroupsBit, "shownThumbnailGroups", d->shownThumbnailGroups);
    write(P::MaxImageFileSizeBit, "maxImageFileSizeToShowThumbnailMB",
          d->maxImageFileSizeToShowThumbnailMB);
    write(P::HiddenTreeItemsBit, "hiddenTreeItems", d->hiddenTreeItems);
    write(P::NameSortingBit, "localeSorting", d->localeSorting);
    write(P::NameSortingBit, "sortLatinLettersFirst", d->sortLatinLettersFirst);
    write(P::NameSortingBit, "numericSorting", d->numericSorting);
    write(P::SortArchivesBeforeFilesBit, "sortArchivesBeforeFiles", d->sortArchivesBeforeFiles);
    write(P::SortFoldersBeforeFilesBit, "sortFoldersBeforeFiles", d->sortFoldersBeforeFiles);
    write(P::ShowFileSizeInBytesBit, "showFileSizeInBytes", d->showFileSizeInBytes);
    write(P::AlternateRowColorsBit, "alternateRowColorsInTable", d->alternateRowColorsInTable);
    write(P::AllowTrashActionFromNetworkBit, "allowTrashActionFromNetwork",
          d->allowTrashActionFromNetwork);
    write(P::HiddenToolBarActionsBit, "hiddenToolBarActions", d->hiddenToolBarActions);
    write(P::FollowSmbToNetworkResourceBit, "followSmbToNetworkResource",
          d->followSmbToNetworkResource);
    write(P::HiddenCategoriesBit, "hiddenCategories", d->hiddenCategories);
    write(P::NetworkResourcesAliasesBit, "networkResourcesAliases", d->networkResourcesAliases);
    write(P::PreviewWidgetIndexBit, "previewWidgetIndex", d->previewWidgetIndex);
    write(P::TwoPanelModeSplitterStateBit, "twoPanelModeSplitterState",
          d->twoPanelModeSplitterState);
    s->endGroup();
    // Merges with changes other processes made to the file. On failure the bits stay set, and the
    // next fileUsable call supplies a new object, into which the marked values are put again.
    s->sync();
    // A write that failed stays marked, so a later sync writes it.
    if (s->status() == QSettings::NoError)
        d->dirty = 0;
}

void Settings::refresh()
{
    if (!d->fileUsable())
        return;
    // Fetches what other processes wrote. If that fails, the method leaves with every field as it
    // was, so an unreadable file does not reset the running program. A write by this process also
    // changes the watched file and can lead back here.
    d->settings->sync();
    if (d->settings->status() != QSettings::NoError)
        return;

    using P = SettingsPrivate;
    // Signals go out once the group is left, so that a listener that calls
    // a setter writes into the right group.
    QVector<void (Settings::*)()> changed;
    // Collects signals without removing duplicates: if both directory meta-info keys changed,
    // useMetaInfoForDirsChanged is emitted twice.
    auto note = [&changed](bool didChange, void (Settings::*signal)()) {
        if (didChange && signal)
            changed.append(signal);
    };

    d->settings->beginGroup(QLatin1String(globalGroup));
    d->reload(d->serviceLifeTime, "serviceLifeTime", P::ServiceLifeTimeBit);
    d->reload(d->trashSize, "trashSize", P::TrashSizeBit);
    note(d->reload(d->useMetaInfoForDirNames, "useMetaInfoForDirNames",
                   P::UseMetaInfoForDirNamesBit),
         &Settings::useMetaInfoForDirsChanged);
    note(d->reload(d->useMetaInfoForDirIcons, "useMetaInfoForDirIcons",
                   P::UseMetaInfoForDirIconsBit),
         &Settings::useMetaInfoForDirsChanged);
    note(d->reload(d->showFullPathInWindowTitle, "showFullPathInWindowTitle",
                   P::ShowFullPathInWindowTitleBit),
         &Settings::showFullPathInWindowTitleChanged);
    note(d->reload(d->showScaleSliderInStatusBar, "showScaleSliderInStatusBar",
                   P::ShowScaleSliderInStatusBarBit),
         &Settings::showScaleSliderInStatusBarChanged);
    note(d->reload(d->showDiskSpaceInfoInStatusBar, "showDiskSpaceInfoInStatusBar",
                   P::ShowDiskSpaceInfoInStatusBarBit),
         &Settings::showDiskSpaceInfoInStatusBarChanged);
    note(d->reload(d->showThumbnails, "showThumbnails", P::ShowThumbnailsBit),
         &Settings::showThumbnailsChanged);
    note(d->reload(d->showThumbnailsInNetwork, "showThumbnailsInNetwork",
                   P::ShowThumbnailsInNetworkBit),
         &Settings::showThumbnailsInNetworkChanged);
    note(d->reload(d->shownThumbnailGroups, "shownThumbnailGroups", P::ShownThumbnailGroupsBit),
         &Settings::shownThumbnailGroupsChanged);
    note(d->reload(d->maxImageFileSizeToShowThumbnailMB, "maxImageFileSizeToShowThumbnailMB",
                   P::MaxImageFileSizeBit),
         &Settings::maxImageFileSizeToShowThumbnailChanged);
    d->reload(d->showDeleteItemInDirViewCtxMenu, "showDeleteItemInDirViewCtxMenu",
              P::ShowDeleteItemInDirViewCtxMenuBit);
    d->reload(d->showViewSettingsInDirViewCtxMenu, "showViewSettingsInDirViewCtxMenu",
              P::ShowViewSettingsInDirViewCtxMenuBit);

    // Called while Global is open, so the group that readKioskFlags begins is nested and its keys
    // are read from Global/kiosk.
    d->readKioskFlags();

    // The three name-sorting keys share one bit and one signal.
    bool sortingChanged = d->reload(d->numericSorting, "numericSorting", P::NameSortingBit);
    // The |= operator lets every reload run. A short-circuiting || would skip the remaining keys
    // once one had changed and leave those fields stale.
    sortingChanged |= d->reload(d->localeSorting, "localeSorting", P::NameSortingBit);
    sortingChanged |= d->reload(d->sortLatinLettersFirst, "sortLatinLettersFirst",
                                P::NameSortingBit);
    note(sortingChanged, &Settings::localeSortingEnabledChanged);

    note(d->reload(d->sortArchivesBeforeFiles, "sortArchivesBeforeFiles",
                   P::SortArchivesBeforeFilesBit),
         &Settings::sortArchivesBeforeFilesChanged);
    note(d->reload(d->sortFoldersBeforeFiles, "sortFoldersBeforeFiles",
                   P::SortFoldersBeforeFilesBit),
         &Settings::sortFoldersBeforeFilesChanged);
    note(d->reload(d->showFileSizeInBytes, "showFileSizeInBytes", P::ShowFileSizeInBytesBit),
         &Settings::showFileSizeInBytesChanged);
    note(d->reload(d->alternateRowColorsInTable, "alternateRowColorsInTable",
                   P::AlternateRowColorsBit),
         &Settings::alternateRowColorsInTableChanged);
    d->reload(d->allowTrashActionFromNetwork, "allowTrashActionFromNetwork",
              P::AllowTrashActionFromNetworkBit);
    // Reloads without a bit belong to settings that only the file can change.
    d->reload(d->fillMailtoSubjectFromAttachments, "fillMailtoSubjectFromAttachments");
    // The default depends on the user, so it is worked out again at each refresh and passed along
    // with the key.
    note(d->reload(d->hiddenTreeItems, "hiddenTreeItems", P::HiddenTreeItemsBit,
                   d->defaultHiddenTreeItems()),
         &Settings::hiddenTreeItemsChanged);
    d->reload(d->enableUndoAction, "enableUndoAction");
    d->reload(d->singleLocationBar, "singleLocationBar");
    note(d->reload(d->hiddenToolBarActions, "hiddenToolBarActions", P::HiddenToolBarActionsBit),
         &Settings::hiddenToolBarActionsChanged);
    d->reload(d->kavoVersion, "kavoVersion");
    // Keeps the version within 6 to 8 whatever the file says: 5 becomes 6, 7 stays and 12 becomes
    // 8.
    d->kavoVersion = qBound(6, d->kavoVersion, 8);
    d->reload(d->oldStylePlacesWidget, "oldStylePlacesWidget");
    d->reload(d->placesCollapsible, "placesCollapsible");
    d->reload(d->autoOpenEcryptedArchives, "autoOpenEcryptedArchives");
    note(d->reload(d->followSmbToNetworkResource, "followSmbToNetworkResource",
                   P::FollowSmbToNetworkResourceBit),
         &Settings::followSmbToNetworkResourceChanged);
    note(d->reload(d->hiddenCategories, "hiddenCategories", P::HiddenCategoriesBit),
         &Settings::hiddenCategoriesChanged);
    note(d->reload(d->networkResourcesAliases, "networkResourcesAliases",
                   P::NetworkResourcesAliasesBit),
         &Settings::networkResourcesAliasesChanged);
    note(d->reload(d->previewWidgetIndex, "previewWidgetIndex", P::PreviewWidgetIndexBit),
         &Settings::previewWidgetIndexChanged);
    note(d->reload(d->twoPanelModeSplitterState, "twoPanelModeSplitterState",
                   P::TwoPanelModeSplitterStateBit),
         &Settings::twoPanelModeSplitterStateChanged);
    d->settings->endGroup();

    // By now all fields hold their new values, so a listener that reads several settings sees one
    // consistent state. The list is local, so a nested refresh started by a listener does not
    // disturb this loop.
    for (auto signal : qAsConst(changed))
        Q_EMIT(this->*signal)();

    // Has to follow endGroup, because it opens Global itself. It applies the collected default
    // list, which the reload above was not given.
    refreshHiddenToolBarActions();
    // What could not be written before is written now that the file reads.
    if (d->dirty)
        sync();
}

void Settings::refreshHiddenToolBarActions()
{
    // A change not yet written wins over the file.
    if (d->dirty & SettingsPrivate::HiddenToolBarActionsBit)
        return;
    // Works on the QSettings object left by an earlier fileUsable call and needs no group to be
    // open on entry.
    d->settings->beginGroup(QLatin1String(globalGroup));
    const QStringList actions = d->settings
                                    ->value(QStringLiteral("hiddenToolBarActions"),
                                            d->defaultHiddenToolBarActions)
                                    .toStringList();
    d->settings->endGroup();
    if (actions != d->hiddenToolBarActions) {
        // No bit is set, because the list came from the file or the defaults. Marking it would
        // copy the defaults into the user's file, and defaults added later would then be ignored.
        d->hiddenToolBarActions = actions;
        Q_EMIT hiddenToolBarActionsChanged();
    }
}

// Kiosk and administrator rules.

void SettingsPrivate::readKioskFlags()
{
    // The session type is checked first: in a kiosk session everybody is restricted, so the
    // per-user keys are not read and kioskUser keeps its value.
    const int session = whatWrenSession();
    kioskSession = session == WrenKioskSession || session == WrenKioskGuestSession;
    if (kioskSession)
        return;
    // Cleared before the scan, so that removing a user's key from the file ends kiosk mode for
    // that user at the next refresh.
    kioskUser = false;
    const QString login = KUser(KUser::UseEffectiveUID).loginName();
    settings->beginGroup(QStringLiteral("kiosk"));
    const QStringList users = settings->childKeys();
    for (const QString& user : users) {
        // Each key is a login name and its value the switch. With login guest, guest=true matches,
        // but guest=no and Guest=true do not, as names are compared with case.
        if (readsTrue(settings->value(user)) && user == login) {
            kioskUser = true;
            break;
        }
    }
    settings->endGroup();
}

QStringList SettingsPrivate::defaultHiddenTreeItems() const
{
    // Administrators see the whole tree by default; others have FileSystem hidden unless the file
    // has its own list. isAdmin reads no field, so the call also works during the first load in
    // the constructor.
    return q->isAdmin() ? QStringList() : QStringList{QStringLiteral("FileSystem")};
}

bool Settings::isKioskMode() const
{
    return d->kioskSession || d->kioskUser;
}

QStringList Settings::kioskExecs() const
{
    // The list is built once per process, by the first call, and concurrent callers wait for it. A
    // first call outside kiosk mode therefore fixes it as empty, even if a later refresh turns
    // kiosk mode on.
    static std::once_flag once;
    static QStringList execs;
    std::call_once(once, [this] {
        if (!d->kioskSession && !d->kioskUser)
            return;
        // A kiosk session takes its programs from the directory named in the environment, a kiosk
        // user from their own desktop. If the variable is unset, the folder is empty and so is the
        // list.
        const QString folder = d->kioskSession
            ? QString::fromLocal8Bit(qgetenv("WREN_KIOSK_CONFIG_DIR"))
            : QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (folder.isEmpty())
            return;
        // Subfolders are searched too, but linked directories are not entered. The order is that
        // of the file system, so callers should not rely on it.
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const WrenUIDesktopEntry entry(it.next());
            if (!entry.isValid() || !entry.isSuitable()
                || entry.getType() != QLatin1String("Application"))
                continue;
            const QString exec = entry.getExec();
            // Two launchers with the same command give one entry; the comparison is of the exact
            // text, arguments included.
            if (!exec.isEmpty() && !execs.contains(exec))
                execs.append(exec);
        }
    });
    return execs;
}

bool Settings::isAdmin() const
{
    // Looked up anew at each call, by effective user id: either the superuser or a member of the
    // kavo-admin group qualifies.
    const KUser user(KUser::UseEffectiveUID);
    return user.isSuperUser() || user.groupNames().contains(QStringLiteral("kavo-admin"));
}

bool Settings::hasConsole() const
{
    // On a directory, X_OK means permission to enter it. access checks the real user id, unlike
    // the effective one used for isAdmin, and a missing /dev/pts also gives false.
    return access("/dev/pts", X_OK) == 0;
}

} // namespace Marlin
