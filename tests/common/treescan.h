#pragma once

// What a tree holds, one line per object, for comparing it before and after
// a job: relative path, kind (sha256 of a file's bytes, a link's text, or
// "folder"), mode and, where asked, the modification time of what is not a
// folder.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace MarlinTest {

enum class TreeTimes { Left, Kept };

inline QStringList treeLines(const QString& root, TreeTimes times = TreeTimes::Left)
{
    QStringList paths{root};
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    QStringList lines;
    for (const QString& path : qAsConst(paths)) {
        const QByteArray native = QFile::encodeName(path);
        struct stat st;
        if (::lstat(native.constData(), &st) != 0)
            continue;
        QByteArray content = "folder";
        if (S_ISLNK(st.st_mode)) {
            char buffer[4096];
            const ssize_t n = ::readlink(native.constData(), buffer, sizeof buffer);
            content = "link " + QByteArray(buffer, int(qMax<ssize_t>(n, 0)));
        } else if (!S_ISDIR(st.st_mode)) {
            QFile file(path);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            if (file.open(QIODevice::ReadOnly))
                hash.addData(&file);
            content = hash.result().toHex();
        }
        QString line = QStringLiteral("%1 %2 %3")
                           .arg(path.mid(root.size()), QString::fromLatin1(content))
                           .arg(st.st_mode & 07777, 0, 8);
        if (times == TreeTimes::Kept)
            line += QLatin1Char(' ')
                + QString::number(S_ISDIR(st.st_mode) ? 0
                                                      : qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
        lines << line;
    }
    lines.sort();
    return lines;
}

} // namespace MarlinTest
