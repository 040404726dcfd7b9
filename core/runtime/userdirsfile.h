#pragma once

#include "marlincore_export.h"

#include <QByteArray>

namespace Marlin {

// The desktop's list of user folders ("user-dirs.dirs"), lines such as
// XDG_DOCUMENTS_DIR="$HOME/Documents". Shell scripts source the file, so a
// value is read as the shell reads a double-quoted word and written with
// every character that the shell would interpret escaped. Paths are bytes
// as the file system keeps them.
class MARLINCORE_EXPORT UserDirsFile
{
public:
    // The path a value stands for, home taking the place of a leading
    // unescaped $HOME; false when the shell would run or expand anything
    // else in it.
    static bool readValue(const QByteArray& value, const QByteArray& home, QByteArray* path);
    // The value that the shell reads back as path: "$HOME/..." below home,
    // else the path itself.
    static QByteArray valueFor(const QByteArray& path, const QByteArray& home);

    // contents with its first line that names oldPath rewritten to name
    // newPath; every other byte stays. Lines whose value is exactly
    // "$HOME" or "$HOME/" are never rewritten, and nothing is when newPath
    // holds a line feed. changed tells whether a line was rewritten.
    static QByteArray rewrite(const QByteArray& contents, const QByteArray& oldPath, const QByteArray& newPath,
                              const QByteArray& home, bool* changed);

    // Rewrites the user's file after the folder at oldPath moved to
    // newPath (both canonical). Silent when there is no file or no line
    // for oldPath, or it cannot be written.
    static void folderRenamed(const QByteArray& oldPath, const QByteArray& newPath);
};

} // namespace Marlin
