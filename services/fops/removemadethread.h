#pragma once

#include "fopsthread.h"
#include "runtime/madeitem.h"
#include "runtime/treereader.h"

#include <QHash>
#include <QString>

#include <memory>

namespace Marlin {

// Removes one item that a copy or creation made, as far as it is still
// what the operation left. The folder it is in is reached without a link
// and held; the item must be the one made (ItemIdentity), and the state of
// it and of everything in it, read below the held folder, the one
// recorded. Then it goes bottom up: each folder is entered only through a
// descriptor of the node read, each node removed only while its device and
// inode are still those read (on FAT and exFAT, which number a node anew
// once the kernel forgets it, its kind and a file's size; each node is held
// from its look to its removal), a folder only once empty (an rmdir never
// takes anything with it). What came since stays, and so does every folder
// that keeps anything; so does what an unlink or rmdir meets at a name in
// place of the node read (a swap landed just before it), asking nothing.
// An item without a state is a folder the operation made whose contents
// the undo took back one by one: it goes only while it is empty.
class RemoveMadeThread : public FOpsThread
{
    Q_OBJECT
public:
    enum class Outcome {
        Removed,
        // Nothing was at its place any longer.
        Gone,
        // Left in place: not the item the operation made, or not as it
        // left it; or something came into it while it was removed.
        Left,
        // Not removed, and the result says why; or stopped.
        Failed,
    };

    // path: the item as the user knows it, for the messages. The outcome
    // is written before the worker ends.
    RemoveMadeThread(const MadeItem& item, const QString& path, std::shared_ptr<Outcome> outcome,
                     QObject* parent = nullptr);

Q_SIGNALS:
    // The bytes of the files it holds, once it is found as recorded.
    void measured(qulonglong bytes);

protected:
    void run() override;

private:
    Outcome removeItem();
    // The folder st at the item's name in folder, while it is empty.
    Outcome removeEmptied(int folder, const struct stat& st);
    // Removes what the open folder fd, at path below the item, holds of
    // the nodes read; false when anything stays or an error stopped it.
    bool removeBelow(int fd, const QByteArray& path);
    Outcome failed(int error, const QByteArray& below = QByteArray());

    const MadeItem m_item;
    const QString m_path;
    const std::shared_ptr<Outcome> m_outcome;
    QHash<QByteArray, TreeReader::Seen> m_seen;
    bool m_failed = false;
};

} // namespace Marlin
