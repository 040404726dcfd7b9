// The user-folders list, which the user, the desktop's own tool and other
// programs write: a rename changes at most one line and leaves every other
// byte, and the shell's reading of the changed line gives the new path.
//
// Input: the file, then "====" lines before the old and the new path; with
// no old path the first value the file names is renamed.

#include "fuzzsupport.h"
#include "runtime/userdirsfile.h"

using namespace Marlin;

namespace {

const QByteArray home = QByteArrayLiteral("/home/user");

// The first value of a line that a rename could match.
QByteArray firstNamedPath(const QByteArray& contents)
{
    for (const QByteArray& line : contents.split('\n')) {
        const int e = line.indexOf('=');
        if (line.startsWith('#') || e < 0 || line.size() <= e + 3 || line.at(e + 1) != '"' || !line.endsWith('"'))
            continue;
        QByteArray path;
        if (UserDirsFile::readValue(line.mid(e + 2, line.size() - e - 3), home, &path))
            return path;
    }
    return QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = Fuzz::splitInput(data, size, 3);
    const QByteArray contents = parts.value(0);
    const QByteArray oldPath = parts.size() > 2 ? parts.value(1) : firstNamedPath(contents);
    const QByteArray newPath = parts.size() > 2 ? parts.value(2) : parts.value(1);

    bool changed = false;
    const QByteArray out = UserDirsFile::rewrite(contents, oldPath, newPath, home, &changed);
    if (!changed) {
        if (out != contents)
            Fuzz::fail("a file without a rewritten line changed", QString());
        return 0;
    }
    const QList<QByteArray> before = contents.split('\n');
    const QList<QByteArray> after = out.split('\n');
    if (before.size() != after.size())
        Fuzz::fail("the rename changed the number of lines", QString());
    int differing = -1;
    for (int i = 0; i < before.size(); ++i) {
        if (before.at(i) == after.at(i))
            continue;
        if (differing >= 0)
            Fuzz::fail("the rename changed two lines", QString());
        differing = i;
    }
    if (differing < 0)
        return 0;
    const QByteArray line = after.at(differing);
    const int e = line.indexOf('=');
    QByteArray read;
    if (e < 0 || line.left(e) != before.at(differing).left(e) || line.at(e + 1) != '"' || !line.endsWith('"')
        || !UserDirsFile::readValue(line.mid(e + 2, line.size() - e - 3), home, &read) || read != newPath)
        Fuzz::fail("the shell would not read the new path back", QString::fromLatin1(line.toHex()));
    return 0;
}
