#pragma once

#include <QByteArray>

namespace Marlin {

// A rename within one folder that changes only the case of an item's name,
// on a file system that compares names without case (FAT, exFAT, a
// case-folding folder): there the new spelling is found already, as the
// item itself, so a rename that never replaces refuses and a plain one may
// keep the old spelling. The item goes by a free temporary name beside it.
class CaseRename
{
public:
    // Whether to, in the folder dirFd, finds the item at from only by
    // another case of its name: the two names differ and are equal without
    // case, the folder lists from and nothing spelled as to, and to is the
    // node from is, or no other listed name is equal to it without case. A
    // FUSE driver numbers a node per name it is asked for, so one item found
    // by two spellings may have two inode numbers.
    static bool isSameItem(int dirFd, const QByteArray& from, const QByteArray& to);

    // Renames from to to in the folder dirFd through a temporary name: 0,
    // EEXIST when another item is found at to once the item is away from
    // it, or the error. The item ends under to, or else back under from
    // (under a free name beside it when that was taken meanwhile); never
    // under the temporary name, nor over anything.
    static int rename(int dirFd, const QByteArray& from, const QByteArray& to);
};

} // namespace Marlin
