#pragma once

#include "marlincore_export.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace Marlin {

class EntryViewParametersPrivate;

// The display options that entry models, property sets and views read. It
// holds built-in defaults until initFromSettings(), and then mirrors the
// settings object and re-emits its changes.
class MARLINCORE_EXPORT EntryViewParameters : public QObject
{
    Q_OBJECT
public:
    explicit EntryViewParameters(QObject* parent = nullptr);
    ~EntryViewParameters() override;

    static EntryViewParameters* ptr();

    bool useMetaInfoForDirNames() const;
    bool useMetaInfoForDirIcons() const;
    bool showThumbnails() const;
    bool showThumbnailsInNetwork() const;
    QStringList shownThumbnailGroups() const;
    int maxImageFileSizeToShowThumbnailMB() const;
    // Numeric sorting and Latin letters first apply only with locale sorting.
    bool isNumericSortingEnabled() const;
    bool isLocaleSortingEnabled() const;
    bool isLatinLettersFirst() const;
    bool sortArchivesBeforeFiles() const;
    bool sortFoldersBeforeFiles() const;
    bool showFileSizeInBytes() const;
    bool isKineticScrollingEnabled() const;
    bool isPinchZoomEnabled() const;
    // Grows with every change of an option, so that a reader may keep a copy
    // and read the options again only when this moved.
    quint64 generation() const;
    // The change signals of the options that decide how an entry is
    // presented: its name, its icon, its thumbnail.
    using ChangeSignal = void (EntryViewParameters::*)();
    static const QList<ChangeSignal>& presentationSignals();

    void setUseMetaInfoForDirNames(bool enabled);
    void setUseMetaInfoForDirIcons(bool enabled);
    void setShowThumbnails(bool enabled);
    void setShowThumbnailsInNetwork(bool enabled);
    void setShownThumbnailGroups(const QStringList& groups);
    void setMaxImageFileSizeToShowThumbnailMB(int megabytes);
    void setNumericSortingEnabled(bool enabled);
    void setLocaleSortingEnabled(bool enabled);
    void setLatinLettersFirst(bool enabled);
    void setSortArchivesBeforeFiles(bool enabled);
    void setSortFoldersBeforeFiles(bool enabled);
    void setShowFileSizeInBytes(bool enabled);
    void setKineticScrollingEnabled(bool enabled);
    void setPinchZoomEnabled(bool enabled);

    // Mirrors the settings object from now on; repeated calls connect once.
    void initFromSettings();

Q_SIGNALS:
    void useMetaInfoForDirsChanged();
    void showThumbnailsChanged();
    void showThumbnailsInNetworkChanged();
    void shownThumbnailGroupsChanged();
    void maxImageFileSizeToShowThumbnailChanged();
    // Listeners connect to these under their historical spelling.
    void numericSortingEnabledChnaged();
    void localeSortingEnabledChnaged();
    void sortArchivesBeforeFilesChanged();
    void sortFoldersBeforeFilesChanged();
    void showFileSizeInBytesChanged();

private:
    std::unique_ptr<EntryViewParametersPrivate> d;
};

} // namespace Marlin
