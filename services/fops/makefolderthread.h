#pragma once

#include "fopsthread.h"
#include "itemacl_p.h"
#include "runtime/pathanalyzerpair.h"

#include <memory>

#include <sys/stat.h>

namespace Marlin {

class TargetFolders;

// Makes the new target folder of a folder pair on the item thread, so that
// the files around it go on in one run. A target that exists already, or
// any failure, is the item's result and goes to the job, which asks or
// merges there as for a folder it made itself.
class MakeFolderThread : public FOpsThread
{
    Q_OBJECT
public:
    MakeFolderThread(const PathAnalyzerPair& pair, bool moving, int yesMask, int skipMask,
                     QObject* parent = nullptr);

    // Makes target and the folders it is in, the target as makeFolderAt
    // does. False with errno EEXIST when something took the name first,
    // which the caller looks at as one that was there.
    static bool makeFolder(const QString& target, mode_t mode, const ItemAcl& acl, struct stat* made);
    // Makes the folder name in the open folder dir, of a source of mode
    // (folderMode) and ACLs acl, and gives it through a descriptor of what
    // was made, before anything goes into it, what it has while the job
    // fills it: all rights for the owner, and for nobody else more than
    // the source gives them. The end of the job gives it the source's own
    // (FOpsJob::addFolderMode). made: the folder as made. 0 or the error.
    static int makeFolderAt(int dir, const char* name, mode_t mode, const ItemAcl& acl, struct stat* made);
    // The mode to make a pair's target folder with: its source's, narrowed
    // to its ACL (acl, ItemAcl), but everything for a copy from a
    // read-only mount, which gets the default mode as any new folder (the
    // umask applies).
    static mode_t folderMode(const struct stat& source, bool moving, const ItemAcl& acl);
    // The ACLs a pair's target folder takes from its source, the folder
    // name in the open folder parent, as st saw it; none for a copy from a
    // read-only mount. 0 or the error.
    static int readSourceAcl(int parent, const QByteArray& name, const struct stat& st, bool moving, ItemAcl* acl);
    // Makes what the open fd holds durable, a file's data and attributes
    // or a folder's names; 0 or the error. A file system without the call
    // keeps them as it keeps them.
    static int syncDescriptor(int fd);
    // Makes the names in the folder that holds path durable, as a move
    // must before a source goes; 0 or the error.
    static int syncParentOf(const QString& path);
    // The same for a folder that holds a target: the one the job recorded.
    static int syncParentOf(const QString& path, const TargetFolders& folders);
    // Where the job records its target folders: the new folder is made in
    // the one recorded for its parent, reached afresh, and is recorded in
    // turn (TargetFolders).
    void setTargetFolders(std::shared_ptr<TargetFolders> folders) { m_targets = std::move(folders); }
    // The question about an existing target folder.
    static QString existsQuestion(const QString& target);
    bool isMoving() const { return m_moving; }
    // The source folder as it was before anything left it, and its ACLs.
    const struct stat& sourceStat() const { return m_sourceStat; }
    const ItemAcl& sourceAcl() const { return m_sourceAcl; }

protected:
    void run() override;

private:
    void makeInRecordedFolder(const QString& target);
    // The item's error, with the reason where there is more to say.
    void fail(const QString& reason = QString());

    const PathAnalyzerPair m_pair;
    const bool m_moving;
    std::shared_ptr<TargetFolders> m_targets;
    struct stat m_sourceStat = {};
    ItemAcl m_sourceAcl;
};

} // namespace Marlin
