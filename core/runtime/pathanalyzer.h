#pragma once

#include "entrylist.h"
#include "marlincore_export.h"
#include "runtime/pathanalyzerpair.h"

#include <functional>

namespace Marlin {

class PathAnalyzerPrivate;

// Expands the sources of one file operation into the ordered pairs of every
// object it handles (each source and the tree below a folder source) and adds
// up the bytes to handle. resolve() runs on one thread; stopResolving() may
// be called from any other.
class MARLINCORE_EXPORT PathAnalyzer
{
public:
    enum Mode {
        // Into the destination folder, under the sources' own names.
        MoveMode = 0,
        // The destination is the exact target of the top-level source.
        TrashMode = 1,
        // As MoveMode, but a copy into the source's own folder gets a new name.
        CopyMode = 2,
    };

    // Errors: 0 none, 2 the kinds of source and destination do not fit
    // together, 3 a folder source that has no name in a parent folder (the
    // file-system root).
    PathAnalyzer(const EntryList& sources, const Entry& destination, Mode mode);
    ~PathAnalyzer();

    void resolve(const EntryList& sources, const Entry& destination, Mode mode);
    // Expands one source, places included, and appends its pairs.
    void resolveEntry(const Entry& source, const Entry& destination, Mode mode);

    // Whether any entry of the list exists.
    static bool isValid(const EntryList& entries);
    // The entry typed by what its path is now, a link as a link: the type
    // of a file-system object, or one of no known kind (a name given before
    // its item existed), that came over the bus or from a look a while ago
    // is a label only. Places, archives and URLs keep theirs; so does a
    // path that names nothing.
    static Entry typedNow(const Entry& entry);
    static EntryList typedNow(const EntryList& entries);
    // The entry of the item that a path, as a client spells it, names:
    // repeated slashes, "." and a trailing slash are spelling, and the item
    // is the one its last name names, a link as the link (never the folder
    // behind it, which nothing takes away through a link); ".." goes up
    // from the folder the kernel reaches, links and all. A plain path, a
    // place, an archive and a URL stay as they are.
    static Entry named(const Entry& spelled);
    static EntryList named(const EntryList& spelled);

    // These, takeNext(), totalSize() and the listener may be used by
    // another thread while resolve() runs: the pairs of a tree come a group
    // at a time, in their order, as it is read.
    bool isEmpty() const;
    // The first pair; only when the list is not empty.
    PathAnalyzerPair getNext() const;
    void removeNext();
    // The first pair taken off; false when there is none (yet).
    bool takeNext(PathAnalyzerPair* pair);
    // Called on the resolving thread whenever pairs were added, with a lock
    // held that this and every call above take: it must not call back.
    void setPairsAdded(const std::function<void()>& listener);
    // Drops every pair below the entry; the size of the files dropped.
    qint64 removeChildren(const Entry& entry);

    // Folder sources that one step may take whole, left unlisted: their
    // one pair counts the bytes of the whole tree (from a bare walk) until
    // listBelow() lists the tree, for a job that goes item by item after
    // all. Set before resolve.
    enum WholeFolders {
        // Every folder is listed.
        ListEveryFolder = 0,
        // A move's folder whose target is new, on the same mount: one rename.
        WholeFolderMoves = 1,
        // A real folder (no link, no archive) to be emptied by one worker.
        WholeFolderRemovals = 2,
    };
    void setWholeFolders(WholeFolders kind);
    // Pairs whose source lies beside a name for which test is true (in the
    // same folder, or among the top-level sources) are marked
    // (PathAnalyzerPair::isNearMarkedName). Set before resolve.
    void setNameMark(bool (*test)(const QString& name));
    bool isUnlisted(const PathAnalyzerPair& pair) const;
    // The pairs below the unlisted pair's source come next, in path order;
    // the total stays.
    void listBelow(const PathAnalyzerPair& pair);
    void prepend(const PathAnalyzerPair& pair);
    // At the end, without bytes of its own.
    void append(const PathAnalyzerPair& pair);
    int count(bool filesOnly = false) const;

    qint64 totalSize() const;
    int error() const;
    QString errorText() const;
    EntryList sources() const;
    bool isSourceEntry(const Entry& entry) const;

    // Drops the sources and pairs; the error stays.
    void clear();
    // Asks a running or the next resolve() to stop and clear.
    void stopResolving();
    // Consumes a stop request; clears when there was one.
    bool hasToStopResolving();

private:
    PathAnalyzer(const PathAnalyzer&) = delete;
    PathAnalyzer& operator=(const PathAnalyzer&) = delete;

    PathAnalyzerPrivate* const d;
};

} // namespace Marlin
