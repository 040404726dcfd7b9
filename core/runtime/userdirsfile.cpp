/*
 * Follows a folder's move in the user's folder list. folderRenamed loads the list whole, rewrite
 * searches it line by line for a value that readValue turns into the old path, and valueFor
 * encodes the new path in its place. The list is written back only if a line changed.
 */
#include "runtime/userdirsfile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace Marlin {

namespace {

const QByteArray homeVariable = QByteArrayLiteral("$HOME");

// Inside double quotes the shell takes these literally only after a
// backslash.
bool isQuotedSpecial(char c)
{
    return c == '\\' || c == '"' || c == '$' || c == '`';
}

} // namespace

bool UserDirsFile::readValue(const QByteArray& value, const QByteArray& home, QByteArray* path)
{
    QByteArray out;
    int i = 0;
    // The name must end here: in "$HOMEDIR" or "$HOME_X" the shell sees another variable, so home
    // is not put in and the loop refuses the value at its $.
    if (value.startsWith(homeVariable)
        && (value.size() == homeVariable.size() || !(QChar::fromLatin1(value.at(homeVariable.size())).isLetterOrNumber()
                                                     || value.at(homeVariable.size()) == '_'))) {
        out = home;
        i = homeVariable.size();
    }
    for (; i < value.size(); ++i) {
        const char c = value.at(i);
        if (c == '\\' && i + 1 < value.size()) {
            const char next = value.at(i + 1);
            if (isQuotedSpecial(next)) {
                out += next;
                ++i;
                continue;
            }
            // A backslash before a line feed joins lines; any other stays.
            if (next == '\n') {
                ++i;
                continue;
            }
            out += c;
        } else if (c == '$' || c == '`' || c == '"' || c == '\\') {
            // Expansion, command substitution, an end of the word or a
            // dangling escape: nothing a path can be compared with.
            return false;
        } else {
            out += c;
        }
    }
    *path = out;
    return true;
}

QByteArray UserDirsFile::valueFor(const QByteArray& path, const QByteArray& home)
{
    QByteArray rest = path;
    QByteArray out;
    // The slash keeps a home of /home/al from matching /home/alice/x. Home itself does not match
    // either and is written as a full path.
    const QByteArray prefix = home + '/';
    if (!home.isEmpty() && path.startsWith(prefix)) {
        // Added ahead of the escaping loop, so this $ stays active: with home /home/al,
        // /home/al/a$b becomes $HOME/a\$b.
        out = homeVariable + '/';
        rest = path.mid(prefix.size());
    }
    for (const char c : qAsConst(rest)) {
        if (isQuotedSpecial(c))
            out += '\\';
        out += c;
    }
    return out;
}

QByteArray UserDirsFile::rewrite(const QByteArray& contents, const QByteArray& oldPath, const QByteArray& newPath,
                                 const QByteArray& home, bool* changed)
{
    *changed = false;
    // Such a line would end the value inside the file's line structure.
    if (newPath.contains('\n') || newPath.contains('\0'))
        return contents;
    int start = 0;
    while (start < contents.size()) {
        int end = contents.indexOf('\n', start);
        if (end < 0)
            end = contents.size();
        const QByteArray line = contents.mid(start, end - start);
        const int e = line.indexOf('=');
        // For A="b", e is 1 and the size 5, so the value is the one byte at index 3. The size test
        // skips empty values and a lone quote that would count as both ends.
        if (!line.startsWith('#') && e >= 0 && line.size() > e + 3 && line.at(e + 1) == '"' && line.endsWith('"')) {
            const QByteArray value = line.mid(e + 2, line.size() - e - 3);
            QByteArray path;
            if (value != "$HOME/" && value != homeVariable && readValue(value, home, &path) && path == oldPath) {
                *changed = true;
                // The tail from end begins with the line's own line feed, or is empty when the
                // last line has none.
                return contents.left(start) + line.left(e + 2) + valueFor(newPath, home) + '"' + contents.mid(end);
            }
        }
        start = end + 1;
    }
    return contents;
}

void UserDirsFile::folderRenamed(const QByteArray& oldPath, const QByteArray& newPath)
{
    const QString path = QStandardPaths::locate(QStandardPaths::ConfigLocation, QStringLiteral("user-dirs.dirs"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray contents = file.readAll();
    file.close();
    QByteArray home = QFile::encodeName(QDir::homePath());
    // readValue puts home before the slash that follows $HOME, so a slash left here would be
    // doubled and oldPath would not match. A home of / becomes empty.
    while (home.endsWith('/'))
        home.chop(1);
    bool changed = false;
    const QByteArray rewritten = rewrite(contents, oldPath, newPath, home, &changed);
    if (!changed)
        return;
    // The data goes to a temporary file that replaces the list at commit; returning before that
    // leaves the list as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(rewritten) != rewritten.size())
        return;
    out.commit();
}

} // namespace Marlin
