#pragma once

#include "entry.h"
#include "marlincore_export.h"

#include <QString>

namespace Marlin {

// One object that a file operation handles: its source, the folder the
// source is taken relative to, and where it goes. The paths are worked out
// on first use, so the tests on the destination see the file system as it
// is when the operation reaches this pair. A pair is used by one thread.
class MARLINCORE_EXPORT PathAnalyzerPair
{
public:
    enum Mode {
        // The destination is the folder the source goes into.
        MoveMode = 0,
        // The destination is the exact target of the top-level source.
        TrashMode = 1,
    };

    PathAnalyzerPair() = default;
    // size: the bytes the source counts for (a file's or archive's size,
    // 0 for anything else), as the analysis found them; -1 asks the file
    // system when size() is called.
    PathAnalyzerPair(const QString& basePath, const Entry& source, const Entry& destination,
                     Mode mode, qint64 size = -1);

    Entry source() const { return m_source; }
    Entry destination() const { return m_destination; }
    QString sourcePath() const { return m_source.path(); }
    // The bytes the source counts for in the job's total.
    qint64 size() const;

    void tryResolve() const;
    void resolve() const;
    // As resolve(), for a caller that has just looked at the destination.
    enum class Destination { Unknown, Exists, Missing };
    void resolve(Destination destination) const;

    QString sourcePrefix() const;
    QString destinationPrefix() const;
    QString destinationPath() const;

    // These four read the cache as it is, without resolving.
    QString sourceTailDirPath(bool slash) const;
    QString sourceTailFileName(bool slash) const;
    QString destinationTailDirPath(bool slash) const;
    QString destinationTailFileName(bool slash) const;

    QString sourceSuffix(bool slash) const;
    QString destinationSuffix(bool slash) const;
    QString sourceLocalPath() const;
    QString destinationLocalPath() const;

    // The source is handled as one file with a target file name.
    bool isFiles() const;
    // The analysis found the source a regular file (not a link, folder,
    // FIFO, socket or device) when it looked; false when it did not look.
    bool isRegularFile() const { return m_regularFile; }
    void setRegularFile(bool regular) { m_regularFile = regular; }
    // The folder the top-level source is in, taken as given: below it a
    // job follows no link.
    QString basePath() const { return m_basePath; }
    // The device and inode of the folder the source was listed in, as the
    // analysis saw it; 0 for a top-level source, whose folder is the base.
    quint64 folderDevice() const { return m_folderDevice; }
    quint64 folderInode() const { return m_folderInode; }
    void setFolder(quint64 device, quint64 inode)
    {
        m_folderDevice = device;
        m_folderInode = inode;
    }
    // The source lies beside a name the job's test marks (see
    // PathAnalyzer::setNameMark).
    bool isNearMarkedName() const { return m_nearMarkedName; }
    void setNearMarkedName(bool near) { m_nearMarkedName = near; }
    // A pair that only reports: the analysis could not list what the
    // source folder holds (errno), so its contents are not handled. It
    // comes where they would have come, after the folder's own pair.
    int listingError() const { return m_listingError; }
    void setListingError(int error) { m_listingError = error; }

    static QString cutFileName(const QString& path);
    static QString slashed(const QString& text, bool slash);
    // The parts of last with the first one replaced by the file name of
    // first, joined with "/"; just that name when last has no part.
    static QString replaceTokenFirstByLast(const QString& first, const QString& last);
    static bool isDirKindEntry(const Entry& entry);
    static bool isFileKindEntry(const Entry& entry);

private:
    QString m_basePath;
    Entry m_source;
    Entry m_destination;
    Mode m_mode = MoveMode;
    qint64 m_size = -1;
    bool m_regularFile = false;
    quint64 m_folderDevice = 0;
    quint64 m_folderInode = 0;
    bool m_nearMarkedName = false;
    int m_listingError = 0;

    // Null until resolve(); a null tail file name and an empty one differ.
    mutable QString m_sourcePrefix;
    mutable QString m_sourceTailDir;
    mutable QString m_sourceTailFile;
    mutable QString m_destinationPath;
    mutable QString m_destinationPrefix;
    mutable QString m_destinationTailDir;
    mutable QString m_destinationTailFile;
    mutable bool m_resolved = false;
};

} // namespace Marlin
