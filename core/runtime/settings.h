/*
 * Gives typed access to the user options, which are held in memory as fields of SettingsPrivate
 * and stored through QSettings. A change that goes through SettingsPrivate::assign() updates the
 * field, sets its dirty bit and calls sync(). In the other direction, reload() takes the file's
 * value unless that key's dirty bit is still set, so a re-read cannot throw away an unwritten
 * change. Callers share one object through ptr() and follow changes through the signals.
 */
#pragma once

#include "marlincore_export.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace Marlin {

// Declared but not defined here, so fields can be added in settings_p.h without changing the
// layout of Settings.
class SettingsPrivate;

// The file manager's user options (group "Global" of the settings file).
// A setter writes its key at once; every process watches the file and emits
// the change signals of the keys that another process changed.
class MARLINCORE_EXPORT Settings : public QObject
{
    Q_OBJECT
public:
    // Must be defined where SettingsPrivate is complete, because the unique_ptr deletes it; an
    // inline default here would not compile.
    ~Settings() override;

    // The exit routine must use existingSettings() instead, which returns null rather than
    // creating the object.
    static Settings* ptr();

    // In milliseconds; the field starts at 20000, which is 20 seconds.
    int serviceLifeTime() const;
    void setServiceLifeTime(int milliseconds);
    unsigned long long trashSize() const;
    // In megabytes. With the initial 2048 held, assign() of 4096 sets TrashSizeBit (0x2) and calls
    // sync(); repeating 4096 finds no difference and returns false without a write.
    void setTrashSize(unsigned long long megabytes);

    bool useMetaInfoForDirNames() const;
    void setUseMetaInfoForDirNames(bool enabled);
    bool useMetaInfoForDirIcons() const;
    void setUseMetaInfoForDirIcons(bool enabled);
    bool showFullPathInWindowTitle() const;
    void setShowFullPathInWindowTitle(bool enabled);
    bool showScaleSliderInStatusBar() const;
    void setShowScaleSliderInStatusBar(bool enabled);
    bool showDiskSpaceInfoInStatusBar() const;
    void setShowDiskSpaceInfoInStatusBar(bool enabled);
    bool showDeleteItemInDirViewCtxMenu() const;
    void setShowDeleteItemInDirViewCtxMenu(bool enabled);
    bool showViewSettingsInDirViewCtxMenu() const;
    void setShowViewSettingsInDirViewCtxMenu(bool enabled);
    bool showThumbnails() const;
    void setShowThumbnails(bool enabled);
    bool showThumbnailsInNetwork() const;
    void setShowThumbnailsInNetwork(bool enabled);
    QStringList shownThumbnailGroups() const;
    void setShownThumbnailGroups(const QStringList& groups);
    int maxImageFileSizeToShowThumbnailMB() const;
    void setMaxImageFileSizeToShowThumbnailMB(int megabytes);

    // Numeric, locale and Latin-first sorting share NameSortingBit, so an unwritten change to one
    // marks all three as unwritten.
    bool isNumericSortingEnabled() const;
    void setNumericSortingEnabled(bool enabled);
    bool isLocaleSortingEnabled() const;
    void setLocaleSortingEnabled(bool enabled);
    bool isLatinLettersFirstEnabled() const;
    void setLatinLettersFirstEnabled(bool enabled);
    // Starts as false, while sortFoldersBeforeFiles starts as true.
    bool sortArchivesBeforeFiles() const;
    void setSortArchivesBeforeFiles(bool enabled);
    bool sortFoldersBeforeFiles() const;
    void setSortFoldersBeforeFiles(bool enabled);
    bool showFileSizeInBytes() const;
    void setShowFileSizeInBytes(bool enabled);
    bool alternateRowColorsInTable() const;
    void setAlternateRowColorsInTable(bool enabled);
    bool allowTrashActionFromNetwork() const;
    void setAllowTrashActionFromNetwork(bool enabled);

    QStringList hiddenTreeItems() const;
    void setHiddenTreeItems(const QStringList& items);
    QStringList hiddenToolBarActions() const;
    void setHiddenToolBarActions(const QStringList& actions);
    // Registers tool-bar actions that start hidden.
    void addDefaultHiddenToolBarActions(const QStringList& actions);
    bool followSmbToNetworkResources() const;
    void setFollowSmbToNetworkResources(bool enabled);
    QStringList hiddenCategories() const;
    void setHiddenCategories(const QStringList& categories);
    QVariantMap networkResourcesAliases() const;
    void setNetworkResourcesAliases(const QMap<QString, QVariant>& aliases);
    int previewWidgetIndex() const;
    void setPreviewWidgetIndex(int index);
    QByteArray twoPanelModeSplitterState() const;
    void setTwoPanelModeSplitterState(const QByteArray& state);

    // Read-only keys.
    bool fillMailtoSubjectFromAttachments() const;
    // The read-only keys have no dirty bit. With reload()'s default bit of 0 the unwritten check
    // never holds, so the file's value is taken.
    bool enableUndoAction() const;
    bool singleLocationBar() const;
    int kavoVersion() const;
    bool oldStylePlacesWidget() const;
    bool isPlacesCollapsible() const;
    bool autoOpenEcryptedArchives() const;

    // Kiosk and administrator rules.
    bool isKioskMode() const;
    // The programs a kiosk user may start; fixed by the first call.
    QStringList kioskExecs() const;
    bool isAdmin() const;
    bool hasConsole() const;

    // Writes the keys changed in memory.
    void sync();

public Q_SLOTS:
    // Re-reads the file and emits the signals of the keys that changed.
    void refresh();
    void refreshHiddenToolBarActions();

Q_SIGNALS:
    // One signal stands for both the names and the icons option, so a receiver should read both
    // again.
    void useMetaInfoForDirsChanged();
    void showFullPathInWindowTitleChanged();
    void showScaleSliderInStatusBarChanged();
    void showDiskSpaceInfoInStatusBarChanged();
    void showThumbnailsChanged();
    void showThumbnailsInNetworkChanged();
    void shownThumbnailGroupsChanged();
    void maxImageFileSizeToShowThumbnailChanged();
    void hiddenTreeItemsChanged();
    void localeSortingEnabledChanged();
    void sortArchivesBeforeFilesChanged();
    void sortFoldersBeforeFilesChanged();
    void showFileSizeInBytesChanged();
    void alternateRowColorsInTableChanged();
    void hiddenToolBarActionsChanged();
    void followSmbToNetworkResourceChanged();
    void hiddenCategoriesChanged();
    void networkResourcesAliasesChanged();
    void previewWidgetIndexChanged();
    void twoPanelModeSplitterStateChanged();

private:
    Settings();
    friend class SettingsPrivate;
    // Owned here; its back pointer q is not owning and stays valid because d dies with this
    // object.
    std::unique_ptr<SettingsPrivate> d;
};

} // namespace Marlin
