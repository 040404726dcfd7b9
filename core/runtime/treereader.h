#pragma once

#include "marlincore_export.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVector>

#include <sys/stat.h>

namespace Marlin {

// Reads a tree of files, links not followed, into a state: device, inode,
// mode, size and modification time of a node, a file's change time and,
// for a folder, everything in it by name (a file edited inside leaves the
// folder's own times alone). The change time tells a file rewritten in
// place whose size and times were put back. On FAT and exFAT, which number
// their items anew once the kernel forgets them and keep no change time,
// the inode and the change time are left out: there the state is what the
// file system keeps. The same tree read again gives the same state only
// while nothing in it changed. Of a copy, a node is its own when the copy
// made it all; the parts are what a result that is not all the copy's own
// holds.
class MARLINCORE_EXPORT TreeReader
{
public:
    struct Node
    {
        QByteArray state;
        // What the node holds, wherever it lies: its mode, a file's size
        // and modification time, a link's text, and the names and contents
        // of what is in a folder; not its device, inode or change time. A
        // rename keeps it, and so does a copy across file systems that
        // keeps times and rights. Read only with withContent.
        QByteArray content;
        bool own = false;
        // Holds something of the copy's own.
        bool anyOwn = false;
    };

    // What may have been copied to a node: the same relative path below a
    // source.
    struct Counterpart
    {
        int dirFd;
        QByteArray name;
        struct stat st;
    };

    // A part of a copy's result that holds what the copy did not make (a
    // folder merged into, a conflict skipped): one of the copy's own files
    // or folders, removed by itself, or something that was there before,
    // which stays.
    struct Part
    {
        // Below the result, bytes as on disk.
        QByteArray path;
        // The part's state when the operation ended; empty for what the
        // copy did not make.
        QByteArray state;
    };

    // A node as read() found it, for what acts on the nodes of a tree read
    // once: device and inode, its kind, a regular file's size, and whether
    // its file system numbers it anew once the kernel forgets it (FAT,
    // exFAT), so that only the kind and size tell it then.
    struct Seen
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        quint32 kind = 0;
        bool renumbered = false;

        // Whether the node st now at its path is the one read.
        bool isStill(const struct stat& st) const;
        // Whether a node read again is still the one read: its kind, and
        // its number where it keeps it.
        bool isStill(const Seen& now) const;
    };

    // A node read that is the operation's own, with its state: of a copy
    // whose result changed since, what in it is still as the copy left it.
    struct OwnNode
    {
        QByteArray path;
        QByteArray state;
        // Read only with withContent.
        QByteArray content;
        Seen seen;
    };

    // fromSources: only what has its data at a counterpart is the
    // operation's own (a copy); otherwise everything is (a creation, or
    // the state now). budget: nodes to read at most, -1 for any number.
    TreeReader(bool fromSources, int budget)
        : m_fromSources(fromSources),
          m_left(budget)
    {
    }

    // The names in the open folder fd, "." and ".." left out, sorted.
    static QList<QByteArray> namesIn(int fd);
    // Whether the node st at name in dirFd holds the data of source as a
    // copy writes it: the same kind, size and modification time (a link
    // also its text), and not the source itself.
    static bool holdsDataOf(const Counterpart& source, int dirFd, const QByteArray& name, const struct stat& st);

    bool exhausted() const { return m_exhausted; }
    Node read(int dirFd, const QByteArray& name, const struct stat& st, const QByteArray& path,
              const QVector<Counterpart>& counterparts);

    QVector<Part> parts;
    // When set, read() adds each node it reads below the top, by its path
    // there.
    QHash<QByteArray, Seen>* seen = nullptr;
    // When set, read() adds each node that is the operation's own, the top
    // included, what is in a folder before the folder.
    QVector<OwnNode>* own = nullptr;
    // read() gives each node's content too.
    bool withContent = false;

private:
    // Whether the node st at name in dirFd is on a file system that
    // renumbers its items; asked once per device.
    bool renumbers(int dirFd, const QByteArray& name, const struct stat& st);

    bool m_fromSources;
    int m_left;
    bool m_exhausted = false;
    QHash<quint64, bool> m_renumbers;
};

} // namespace Marlin
