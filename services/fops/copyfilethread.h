#pragma once

#include "fopsthread.h"
#include "openfolders_p.h"
#include "runtime/heldnumbers_p.h"
#include "runtime/pathanalyzerpair.h"

#include <memory>

#include <sys/stat.h>

namespace Marlin {

class HeldFolder;
class TargetFolders;

// Copies one file or symbolic link of a pair. The copy is written under a
// hidden name beside the target and takes the target's name only when it
// is complete, so whatever fails, the source and an existing target stay
// as they were.
class CopyFileThread : public FOpsThread
{
    Q_OBJECT
public:
    CopyFileThread(const PathAnalyzerPair& pair, int yesMask, int skipMask,
                   QObject* parent = nullptr);
    ~CopyFileThread() override;

    // The hidden name under which a copy of name is written.
    static QString partialName(const QString& name);
    // Whether name has the form of a partial file's name: a job that copies
    // such a name never gives its own partial files names of that form
    // beside it.
    static bool looksPartial(const QString& name);

    // Before the item runs: the folder its target goes into, which the job
    // has reached without a link; the target is named in it, never by the
    // path of its folder. Texts still show the pair's paths.
    void setTargetFolder(std::shared_ptr<const HeldFolder> folder)
    {
        m_givenFolder = folder;
        m_targetFolder = std::move(folder);
    }
    // Or before it runs: the job's record of its target folders, through
    // which the item reaches its own (TargetFolders::get) and is named in
    // it; a folder that changed under the job is refused.
    void setTargetFolders(std::shared_ptr<TargetFolders> folders) { m_targets = std::move(folders); }

    // A small file copied into memory is copied unnamed ahead of its turn,
    // which names it.
    bool prepare() override;
    bool mayPrepareBehind() const override { return true; }

    QString deferredFolder() const override;
    qulonglong deferredSize() const override { return m_deferredSize; }
    bool placeDeferred(bool synced) override;
    void dropDeferred() override;
    // Only a move deletes anything afterwards.
    bool deferredNameFirst() const override { return m_moving && !m_sourceInMemory; }

protected:
    enum class Copied {
        Failed,
        // The complete copy has the target's name.
        Placed,
        // Complete and closed under its hidden name; its data sync and
        // name wait for placeDeferred().
        Deferred,
    };

    void run() override;
    // A move keeps the source's permissions also from a read-only mount,
    // has its own texts and has written back an archive and compared the
    // target already; only a move defers.
    // What the caller found at the target: nothing yet, no target, or one
    // that the user's Yes replaces.
    enum class Target { Unseen, Absent, Replaced };
    // known is the source's status when the caller has it.
    Copied copyItem(bool moving, const struct stat* known = nullptr, Target seen = Target::Unseen);
    const PathAnalyzerPair& pair() const { return m_pair; }
    // The pair's local paths, worked out on the item's own thread: its pair
    // was resolved where the item was made.
    const QString& sourceLocal() const
    {
        joinLocals();
        return m_sourceLocal;
    }
    const QString& targetLocal() const
    {
        joinLocals();
        return m_targetLocal;
    }
    bool sourceIsArchive() const { return m_sourceIsArchive; }
    // The copied file as read to its end; zero for a link.
    const struct stat& copiedSource() const { return m_copiedSource; }
    // A move is done with its source: it no longer holds it.
    void releaseSource() { m_sourceHeld.release(); }
    // With the job's record of target folders: the item's own, reached
    // now, which its target's path then names (targetLocal()); null with
    // the reason to report. Without one, *reason stays empty.
    OpenFolders::Folder* reachTargetFolder(QString* reason);
    TargetFolders* targetFolders() const { return m_targets.get(); }

private:
    // Names the copy prepare() made; false leaves the item to copyItem().
    bool placePrepared();
    // Gives the complete copy at partial the name target.
    bool place(const QString& partial, const QString& target);
    // The incomplete-file question for a write to partial that failed.
    bool writeFailed(const QString& partial, const QString& target, const QString& reason);
    // Bytes that reached the target.
    void count(qulonglong size);
    // The bytes held back until the copy had its name.
    void sendUnsent();
    // The question about the existing target.
    void targetExists(const QString& src, const QString& dst, const struct stat& existing);
    // The complete copy at partial found existing at its target's name:
    // replaced with the user's Yes, else the copy goes and the item is
    // skipped, asked about or refused as the source itself.
    bool targetFound(const QString& partial, const QString& dst, const struct stat& existing);

    void joinLocals() const
    {
        if (m_localsJoined)
            return;
        m_sourceLocal = m_pair.sourceLocalPath();
        m_targetLocal = m_targetFolder ? heldTargetPath() : m_pair.destinationLocalPath();
        m_localsJoined = true;
    }
    // The target's path through the held folder.
    QString heldTargetPath() const;

    const PathAnalyzerPair m_pair;
    // The folder the target is named in (pathIn): the job's, or the one the
    // item reached through m_targets.
    std::shared_ptr<const HeldFolder> m_targetFolder;
    std::shared_ptr<const HeldFolder> m_givenFolder;
    std::shared_ptr<TargetFolders> m_targets;
    mutable QString m_sourceLocal;
    mutable QString m_targetLocal;
    mutable bool m_localsJoined = false;
    // Asked where the item is made: the look-up copies the mount table.
    const bool m_sourceIsArchive;
    // The deferred copy: its hidden name, the file there, and its target.
    QString m_partial;
    QString m_target;
    dev_t m_partialDevice = 0;
    ino_t m_partialInode = 0;
    qulonglong m_deferredSize = 0;
    bool m_moving = false;
    bool m_sourceInMemory = false;
    // Whether the copy may take the place of an existing target.
    bool m_mayReplace = false;
    // The target was not looked at before the copy.
    bool m_lateLook = false;
    // Bytes written whose count waits for the copy's name.
    qulonglong m_unsent = 0;
    // The unnamed copy prepare() made, and its bytes.
    int m_preparedFd = -1;
    qulonglong m_preparedSize = 0;
    struct stat m_sourceStat = {};
    struct stat m_copiedSource = {};
    // A move's source, held until it is deleted where its number would
    // not last that long.
    HeldNumber m_sourceHeld;
};

} // namespace Marlin
