#pragma once

#include "models/entrypropertyset.h"

#include <memory>

class QFileInfo;

namespace Marlin {

class EntryBasePropertySetPrivate;
class StoragePlace;
struct BaseSetViewOptions;

// The built-in property set: column 0 "Name" (displayed name, tool tip and
// icon) and column 1 "Type" (MIME type). Preparation gives places, devices,
// folders next to the home folder and desktop files their names and icons;
// refinement finds MIME types, MIME icons and thumbnails.
//
// Refinement may run on a pool thread while the GUI thread reads the set.
// There it reads the display options taken on the GUI thread, parses
// desktop files itself, and publishes texts at once but icons as
// descriptions (theme names, a MIME type, an image), which the GUI thread
// turns into icons when it next reads or presents the set.
class MARLINCORE_EXPORT EntryBasePropertySet : public EntryPropertySet
{
public:
    EntryBasePropertySet();
    ~EntryBasePropertySet() override;

    void prepareData(const Entry& entry) override;
    QVariant propertyData(const Entry& entry, int index, int role) override;
    bool canRefineData(const Entry& entry) const override;
    void refineData(const Entry& entry) override;
    QStringList emblems(const Entry& entry) const override;
    void updatePresentation(const Entry& entry, bool refined) override;
    // propertyData(entry, 0, Qt::UserRole) as a text; a name the entry holds
    // is not copied out but read in place, so the text is valid while the
    // entry lives. Sorting reads every name once.
    QString sortName(const Entry& entry) const;

    // Lets other threads make and prepare sets of entries that are not
    // places for the GUI thread while it waits for them, as it would
    // itself: with the display options it had when the stand-in was made,
    // named icons set by name, and desktop files parsed without its cache.
    // Icons that need the theme wait for the GUI thread, as refinement's
    // do. Nothing of the set may be in use meanwhile.
    class MARLINCORE_EXPORT StandIn
    {
    public:
        // On the GUI thread.
        StandIn();
        ~StandIn();

        // On the standing-in thread, around the making and preparing.
        class MARLINCORE_EXPORT Scope
        {
        public:
            explicit Scope(const StandIn& standIn);
            ~Scope();

        private:
            Scope(const Scope&) = delete;
            Scope& operator=(const Scope&) = delete;
            // A copy of the thread's own: every set made takes a share of
            // the options, and threads sharing one count would contend.
            std::unique_ptr<BaseSetViewOptions> m_options;
            const BaseSetViewOptions* m_previous;
        };

    private:
        StandIn(const StandIn&) = delete;
        StandIn& operator=(const StandIn&) = delete;
        std::unique_ptr<const BaseSetViewOptions> m_options;
    };

    // Header of the base columns: 0 "Name", 1 "Type".
    static QVariant propertyHeaderData(int index, int role);
    // Counts the changes of any set's displayed name, and the sets marked
    // to be prepared anew (whose names may change on their next read):
    // while it stays, texts measured from names stay valid.
    static quint64 namesGeneration();
    static void nameMayChange();

protected:
    // Name, tool tip, icon and MIME type from a ".desktop" or ".directory" file.
    void readDesktopEntry(const QString& path);
    // Folder name and icon from its ".directory" file, or the folder icon.
    void prepareDirectory(const Entry& entry);
    // prepareDirectory() when the folder's parent is (inHome) or is not the
    // home folder; whether it ran.
    bool prepareDirectoryIfInHome(const Entry& entry, bool inHome);
    void refineEntry(const Entry& entry, bool forPresentation);
    // Icon name of a file's MIME type; also sets the MIME type.
    QString mimeIconName(const QString& path, bool fullDetection);

private:
    EntryBasePropertySet(const EntryBasePropertySet&) = delete;
    EntryBasePropertySet& operator=(const EntryBasePropertySet&) = delete;

    // The private part lives in the set's own block: a listing makes a set
    // per entry, and a block of its own was one more allocation per entry.
    class Storage
    {
    public:
        EntryBasePropertySetPrivate* operator->() const
        {
            return reinterpret_cast<EntryBasePropertySetPrivate*>(
                const_cast<unsigned char*>(m_bytes));
        }

    private:
        alignas(void*) unsigned char m_bytes[104];
    };
    Storage d;
};

// Icon names. placeIconName() and storagePlaceIconName() may be called on
// any thread; the others read the icon theme and the desktop-entry cache
// and belong to the GUI thread.
MARLINCORE_EXPORT QString placeIconName(const Entry& entry);
MARLINCORE_EXPORT QString storagePlaceIconName(const StoragePlace& storagePlace);
MARLINCORE_EXPORT QString iconNameForPath(const QString& path);
MARLINCORE_EXPORT QString iconNameForDir(const QFileInfo& info);
MARLINCORE_EXPORT QString iconNameForDesktopFile(const QString& path);

} // namespace Marlin
