/*
 * Works out where one object of a file operation goes by splitting its source and its target into
 * a prefix, a folder tail and a file tail, which are joined again into paths. The split is done by
 * resolve() and cached in mutable members. Getters for prefixes, suffixes and whole paths trigger
 * it through tryResolve() on first use, while the four tail getters read the cache alone and give
 * null strings before that. The cached result reflects the destination as it was when resolve()
 * ran.
 */
#include "runtime/pathanalyzerpair.h"

#include "vfs.h"

#include <QStringList>

namespace Marlin {

namespace {

// Compares characters, not path parts, so front must really be a parent folder of text. Text that
// doesn't start with front comes back whole.
QString withoutFront(const QString& text, const QString& front)
{
    return text.startsWith(front) ? text.mid(front.size()) : text;
}

QString joinedPath(const QString& prefix, const QString& tailDir, const QString& tailFile)
{
    // An empty tail adds nothing, not even a slash. A prefix of "/" with the tail "docs" first
    // gives "//docs", which the replacement below turns into "/docs".
    QString path = prefix + PathAnalyzerPair::slashed(tailDir, true)
        + PathAnalyzerPair::slashed(tailFile, true);
    return path.replace(QLatin1String("//"), QLatin1String("/"));
}

} // namespace

PathAnalyzerPair::PathAnalyzerPair(const QString& basePath, const Entry& source,
                                   const Entry& destination, Mode mode, qint64 size)
    : m_basePath(basePath), m_source(source), m_destination(destination), m_mode(mode), m_size(size)
{
}

qint64 PathAnalyzerPair::size() const
{
    // Zero is a known size, so only a negative value leads to asking the source entry.
    if (m_size >= 0)
        return m_size;
    return m_source.isFile() || m_source.isArchiveMountPoint() ? qint64(m_source.fileSize()) : 0;
}

void PathAnalyzerPair::tryResolve() const
{
    if (!m_resolved)
        resolve();
}

void PathAnalyzerPair::resolve() const
{
    resolve(Destination::Unknown);
}

void PathAnalyzerPair::resolve(Destination destination) const
{
    // A link to a folder is not of folder kind, so it takes the file branch and is handled as one
    // item.
    const bool dirKind = isDirKindEntry(m_source);
    const bool fileKind = !dirKind && isFileKindEntry(m_source);
    const QString local = m_source.localPath();

    // Clearing first matters because resolve() can be called again: a branch that sets nothing
    // must leave null, which isFiles() reads as "no target file name".
    m_sourcePrefix = QString();
    m_sourceTailDir = QString();
    m_sourceTailFile = QString();
    if (dirKind) {
        m_sourcePrefix = m_basePath;
        m_sourceTailDir = withoutFront(local, m_basePath);
    } else if (fileKind) {
        m_sourcePrefix = m_basePath;
        m_sourceTailDir = withoutFront(VFS::parentDirPath(local), m_basePath);
        m_sourceTailFile = cutFileName(local);
    }

    m_destinationPath = QString();
    m_destinationPrefix = QString();
    m_destinationTailDir = QString();
    m_destinationTailFile = QString();

    if (dirKind || fileKind) {
        const QString target = m_destination.archiveMountPointOrLocalPath();
        const QString targetFolder = VFS::parentDirPath(target);
        const QString targetName = cutFileName(target);
        // The file system is asked only when the caller hasn't already looked.
        const bool exists = destination == Destination::Unknown ? VFS::ptr()->isEntryExists(m_destination)
                                                                : destination == Destination::Exists;
        const bool folderLike = m_destination.isDir() || m_destination.isDirPlace()
            || m_destination.isArchiveMountPoint();
        const bool exact = m_mode == TrashMode;
        const bool destinationIsFile = m_destination.isFile();

        if (dirKind) {
            if (destinationIsFile) {
                // A folder cannot go onto a file.
            } else if (exact || !exists) {
                m_destinationPrefix = targetFolder;
                // The target's name replaces the top folder and the rest is kept: with the target
                // "/trash/docs.2" and the source tail "/docs/sub", the prefix stands for "/trash"
                // and the tail becomes "docs.2/sub".
                m_destinationTailDir = replaceTokenFirstByLast(targetName, m_sourceTailDir);
            } else if (folderLike) {
                m_destinationPrefix = target;
                m_destinationTailDir = m_sourceTailDir;
            }
        } else {
            if (destinationIsFile) {
                m_destinationPrefix = targetFolder;
                m_destinationTailFile = targetName;
            } else if (exact) {
                m_destinationPrefix = targetFolder;
                // No folder part in the tail means the file is itself the top-level source, so it
                // takes the target's name. A file further down keeps its own name, and only the
                // top folder above it is renamed.
                if (m_sourceTailDir.split(QLatin1Char('/'), Qt::SkipEmptyParts).isEmpty()) {
                    m_destinationTailFile = targetName;
                } else {
                    m_destinationTailDir = replaceTokenFirstByLast(targetName, m_sourceTailDir);
                    m_destinationTailFile = m_sourceTailFile;
                }
            } else if (exists) {
                if (folderLike) {
                    m_destinationPrefix = target;
                    m_destinationTailDir = m_sourceTailDir;
                    m_destinationTailFile = m_sourceTailFile;
                }
            } else {
                m_destinationPrefix = targetFolder;
                m_destinationTailDir = m_sourceTailDir;
                m_destinationTailFile = targetName;
            }
        }

        // Here the path is the destination entry's own, not one built from the tails. For a folder
        // onto a file it is set although prefix and tails stay null. A destination that exists but
        // is neither file nor folder-like leaves the path null.
        if (destinationIsFile || ((exact || !exists) && !fileKind)) {
            m_destinationPath = m_destination.path();
        } else if (exact || !exists || folderLike) {
            // The tail getters must not resolve: m_resolved is still false here, so a call to
            // tryResolve() would recurse without end.
            m_destinationPath = m_destinationPrefix + destinationTailDirPath(true)
                + destinationTailFileName(true);
        }
    }
    // Set even when the source is of neither kind, so the null results are kept and not worked out
    // again.
    m_resolved = true;
}

QString PathAnalyzerPair::sourcePrefix() const
{
    tryResolve();
    return m_sourcePrefix;
}

QString PathAnalyzerPair::destinationPrefix() const
{
    tryResolve();
    return m_destinationPrefix;
}

QString PathAnalyzerPair::destinationPath() const
{
    tryResolve();
    return m_destinationPath;
}

QString PathAnalyzerPair::sourceTailDirPath(bool slash) const
{
    return slashed(m_sourceTailDir, slash);
}

QString PathAnalyzerPair::sourceTailFileName(bool slash) const
{
    return slashed(m_sourceTailFile, slash);
}

QString PathAnalyzerPair::destinationTailDirPath(bool slash) const
{
    return slashed(m_destinationTailDir, slash);
}

QString PathAnalyzerPair::destinationTailFileName(bool slash) const
{
    return slashed(m_destinationTailFile, slash);
}

QString PathAnalyzerPair::sourceSuffix(bool slash) const
{
    tryResolve();
    // The slash flag governs only the folder tail. Tails "docs" and "x.txt" give "docs/x.txt"
    // without it, but an empty folder tail gives "/x.txt" either way.
    return sourceTailDirPath(slash) + sourceTailFileName(true);
}

QString PathAnalyzerPair::destinationSuffix(bool slash) const
{
    tryResolve();
    return destinationTailDirPath(slash) + destinationTailFileName(true);
}

QString PathAnalyzerPair::sourceLocalPath() const
{
    tryResolve();
    return joinedPath(m_sourcePrefix, m_sourceTailDir, m_sourceTailFile);
}

QString PathAnalyzerPair::destinationLocalPath() const
{
    tryResolve();
    return joinedPath(m_destinationPrefix, m_destinationTailDir, m_destinationTailFile);
}

bool PathAnalyzerPair::isFiles() const
{
    // Needed first, as destinationTailFileName() below doesn't resolve by itself.
    tryResolve();
    // What the analysis found a regular file is not looked for again by
    // its path: the worker finds it gone just as well, and a path deeper
    // than one call takes is found by no look of that kind.
    const bool file = m_source.isSymLink() || (m_regularFile && m_source.isFile())
        || ((m_source.isFile() || m_source.isArchiveMountPoint())
            && VFS::ptr()->isEntryExists(m_source));
    // Tests for null, not empty: only a branch of resolve() that assigned a file name makes this
    // true.
    return file && !destinationTailFileName(false).isNull();
}

QString PathAnalyzerPair::cutFileName(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString PathAnalyzerPair::slashed(const QString& text, bool slash)
{
    // Returning the text itself keeps null apart from empty, which isFiles() relies on, and avoids
    // a lone "/" for a missing part.
    if (text.isEmpty())
        return text;
    if (slash) {
        QString result = QLatin1Char('/') + text;
        return result.replace(QLatin1String("//"), QLatin1String("/"));
    }
    return text.startsWith(QLatin1Char('/')) ? text.mid(1) : text;
}

QString PathAnalyzerPair::replaceTokenFirstByLast(const QString& first, const QString& last)
{
    // Skipping empty parts makes a leading slash harmless; otherwise the empty part before it
    // would be replaced instead of the top folder.
    QStringList parts = last.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!parts.isEmpty())
        parts.removeFirst();
    parts.prepend(cutFileName(first));
    return parts.join(QLatin1Char('/'));
}

bool PathAnalyzerPair::isDirKindEntry(const Entry& entry)
{
    return (entry.isDir() || entry.isDirPlace()) && !entry.isSymLink();
}

bool PathAnalyzerPair::isFileKindEntry(const Entry& entry)
{
    return entry.isFile() || entry.isArchiveMountPoint() || entry.isSymLink();
}

} // namespace Marlin
