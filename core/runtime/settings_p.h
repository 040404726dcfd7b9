#pragma once

#include "runtime/settings.h"

#include <QSettings>

#include <memory>

class KDirWatch;

namespace Marlin {

class SettingsPrivate
{
public:
    enum DirtyBit : quint32 {
        ServiceLifeTimeBit = 0x1,
        TrashSizeBit = 0x2,
        UseMetaInfoForDirNamesBit = 0x4,
        UseMetaInfoForDirIconsBit = 0x8,
        ShowFullPathInWindowTitleBit = 0x10,
        ShowScaleSliderInStatusBarBit = 0x20,
        ShowDiskSpaceInfoInStatusBarBit = 0x40,
        ShowDeleteItemInDirViewCtxMenuBit = 0x80,
        ShowViewSettingsInDirViewCtxMenuBit = 0x100,
        ShowThumbnailsBit = 0x200,
        ShowThumbnailsInNetworkBit = 0x400,
        ShownThumbnailGroupsBit = 0x800,
        MaxImageFileSizeBit = 0x1000,
        NameSortingBit = 0x4000, // numericSorting, localeSorting, sortLatinLettersFirst
        ShowFileSizeInBytesBit = 0x8000,
        AlternateRowColorsBit = 0x10000,
        AllowTrashActionFromNetworkBit = 0x20000,
        HiddenTreeItemsBit = 0x40000,
        HiddenToolBarActionsBit = 0x80000,
        FollowSmbToNetworkResourceBit = 0x100000,
        HiddenCategoriesBit = 0x200000,
        NetworkResourcesAliasesBit = 0x400000,
        PreviewWidgetIndexBit = 0x800000,
        TwoPanelModeSplitterStateBit = 0x1000000,
        SortArchivesBeforeFilesBit = 0x2000000,
        SortFoldersBeforeFilesBit = 0x4000000,
    };

    explicit SettingsPrivate(Settings* q);

    // Whether the file can be used now. QSettings keeps an error status for
    // the rest of its life, so a failed object is replaced by a fresh one.
    bool fileUsable();

    // Stores value when it differs, marks it unwritten and writes it.
    template<typename T>
    bool assign(T& field, const T& value, quint32 bit)
    {
        if (field == value)
            return false;
        field = value;
        dirty |= bit;
        q->sync();
        return true;
    }

    // Takes the file's value of key unless the value in memory is still
    // unwritten: a reload must not throw away a change.
    template<typename T>
    bool reload(T& field, const char* key, quint32 bit, const T& fallback)
    {
        if (dirty & bit)
            return false;
        const T value = qvariant_cast<T>(
            settings->value(QLatin1String(key), QVariant::fromValue(fallback)));
        if (value == field)
            return false;
        field = value;
        return true;
    }
    template<typename T>
    bool reload(T& field, const char* key, quint32 bit = 0)
    {
        return reload(field, key, bit, T(field));
    }

    void readKioskFlags();
    QStringList defaultHiddenTreeItems() const;

    Settings* const q;
    quint32 dirty = 0;
    std::unique_ptr<QSettings> settings;
    KDirWatch* watcher = nullptr;

    int serviceLifeTime = 20000;
    unsigned long long trashSize = 2048;
    bool useMetaInfoForDirNames = true;
    bool useMetaInfoForDirIcons = true;
    bool showFullPathInWindowTitle = false;
    bool showScaleSliderInStatusBar = true;
    bool showDiskSpaceInfoInStatusBar = true;
    bool showDeleteItemInDirViewCtxMenu = true;
    bool showViewSettingsInDirViewCtxMenu = true;
    bool showThumbnails = true;
    bool showThumbnailsInNetwork = false;
    QStringList shownThumbnailGroups;
    int maxImageFileSizeToShowThumbnailMB = 0;
    bool kioskSession = false;
    bool kioskUser = false;
    bool numericSorting = false;
    bool localeSorting = false;
    bool sortLatinLettersFirst = false;
    bool sortArchivesBeforeFiles = false;
    bool sortFoldersBeforeFiles = true;
    bool showFileSizeInBytes = false;
    bool alternateRowColorsInTable = true;
    bool allowTrashActionFromNetwork = false;
    bool fillMailtoSubjectFromAttachments = true;
    int kavoVersion = 7;
    bool enableUndoAction = true;
    bool singleLocationBar = true;
    bool oldStylePlacesWidget = false;
    bool placesCollapsible = false;
    QStringList hiddenTreeItems;
    QStringList hiddenToolBarActions;
    bool autoOpenEcryptedArchives = true;
    bool followSmbToNetworkResource = false;
    QStringList defaultHiddenToolBarActions;
    QStringList hiddenCategories;
    QVariantMap networkResourcesAliases;
    int previewWidgetIndex = 0;
    QByteArray twoPanelModeSplitterState;
};

// The settings object if some caller has made it, else null; for the exit
// routine, which must not create it.
MARLINCORE_EXPORT Settings* existingSettings();

} // namespace Marlin
