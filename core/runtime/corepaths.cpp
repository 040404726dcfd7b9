/*
 * Answers questions about paths and file names: MIME types, free names for new files and copies,
 * searches in folders, expanded variables, shortened paths and the templates for new files. The
 * functions take plain strings, look at the file system as it is at that moment and report failure
 * by an empty or null string. pathForCopy() builds a base name and leaves the choice of a free one
 * to uniqueFileName(). Only newFileTemplates() keeps state between calls, a table of folder
 * listings filled from the system folder and the user's own.
 */
#include "runtime/corepaths.h"

#include "marlinpaths.h"
#include "runtime/userdirsfile.h"
#include "wrenuidesktopentry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QQueue>
#include <QStandardPaths>
#include <QUrl>
#include <QVector>

namespace Marlin {

namespace {

// No file name holds a NUL: the system would see a shorter name, and Qt's
// MIME lookup reads past the end of such a name.
bool holdsNul(const QString& text)
{
    return text.contains(QChar(0));
}

// The kernel's limit on a chain of symbolic links.
const int maxLinkHops = 40;

} // namespace

QString mimeTypeForFile(const QString& path, bool full)
{
    if (path.startsWith(QLatin1String("/proc/")) || path.startsWith(QLatin1String("/lumetfs/log-"))
        || holdsNul(path))
        return QStringLiteral("application/octet-stream");

    QMimeDatabase db;
    if (full) {
        // The contents are read through every link, so the name that goes
        // with them is the final target's.
        QFileInfo info(path);
        // Links that point at each other would keep isSymLink() true for good; the hop limit ends
        // such a chain.
        for (int hops = 0; info.isSymLink() && hops < maxLinkHops; ++hops)
            info.setFile(info.symLinkTarget());
        return db.mimeTypeForFile(info, QMimeDatabase::MatchDefault).name();
    }
    // Works on the name alone, so the file need not exist.
    return db.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
}

// Gives a null string when a part holds a NUL. With "a.txt" and "a (2).txt" present, base "a" and
// suffix "txt" give "a (3).txt". Nothing is created, so the name is not reserved for the caller.
QString uniqueFileName(const QString& folder, const QString& base, const QString& suffix)
{
    if (holdsNul(folder) || holdsNul(base) || holdsNul(suffix))
        return QString();
    // The dot belongs to the suffix: without one, "Makefile" becomes "Makefile (2)" with no
    // trailing dot.
    const QString extension = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    QString candidate = base + extension;
    for (qint64 n = 2;; ++n) {
        // A dangling symbolic link is taken too: writing to its name would
        // create the file wherever the link points.
        const QFileInfo info(folder + QLatin1Char('/') + candidate);
        if (!info.exists() && !info.isSymLink())
            return candidate;
        candidate = base + QLatin1String(" (") + QString::number(n) + QLatin1Char(')') + extension;
    }
}

// "/home/u/a.tar.gz" gives the folder "/home/u" and the name "a - copy.tar.gz". The word "copy" is
// translated, so the name depends on the user's language.
QPair<QString, QString> pathForCopy(const QString& path)
{
    if (holdsNul(path))
        return QPair<QString, QString>();
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    QString base;
    QString suffix;
    if (info.isDir()) {
        // A folder's name has no suffix: "photos.old" becomes "photos.old - copy", not "photos -
        // copy.old".
        base = info.fileName();
    } else {
        const QString name = info.fileName();
        // The MIME database knows compound suffixes, so "a.tar.gz" yields "tar.gz" rather than
        // "gz". A suffix it does not know comes back empty and stays part of the base.
        suffix = QMimeDatabase().suffixForFileName(name);
        // The extra 1 is the dot: for "a.tar.gz", 8 - 6 - 1 leaves "a".
        base = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    }
    const QString newBase =
        base + QLatin1String(" - ") + QCoreApplication::translate("CorePaths", "copy");
    return qMakePair(folder, uniqueFileName(folder, newBase, suffix));
}

// Each folder's tree is searched to the full depth before the next folder is tried, so the order
// of folders counts more than nearness. Depth 0 looks only at the folder's own entries.
QString locateFile(const QString& name, const QStringList& folders, int depth)
{
    if (depth < 0)
        return QString();
    for (const QString& folder : folders) {
        QQueue<QPair<QString, int>> queue;
        queue.enqueue(qMakePair(folder, depth));
        while (!queue.isEmpty()) {
            const QPair<QString, int> item = queue.dequeue();
            QDirIterator it(item.first, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            while (it.hasNext()) {
                it.next();
                const QFileInfo info = it.fileInfo();
                if (info.fileName() == name && info.isFile())
                    return info.filePath();
                // Links to folders are entered as well; the falling depth is what ends a loop of
                // links.
                if (item.second > 0 && info.isDir())
                    queue.enqueue(qMakePair(info.filePath(), item.second - 1));
            }
        }
    }
    return QString();
}

// With HOME set to "/home/u", "$HOME/docs" becomes "/home/u/docs". Repeated and trailing slashes
// vanish, since empty components are skipped.
QString resolveEnvironmentVariables(const QString& text)
{
    if (!QUrl(text, QUrl::TolerantMode).isRelative())
        return text;

    QString result = text.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    const QStringList parts = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (QString part : parts) {
        if (part.startsWith(QLatin1Char('$'))) {
            // The whole component is the variable's name; text after it is not split off, so
            // "$A.txt" asks for "A.txt".
            const QString variable = part.remove(QLatin1Char('$'));
            part = QString::fromLocal8Bit(qgetenv(variable.toLocal8Bit().constData()));
        }
        // The split leaves no empty components, so an empty one here comes from a variable.
        if (part.isEmpty())
            return QString();
        if (!result.isEmpty() && !result.endsWith(QLatin1Char('/')) && !part.startsWith(QLatin1Char('/')))
            result += QLatin1Char('/');
        result += part;
    }
    return result;
}

// A long "/a/b/c/d/e" is shown as "/a/b/.../e": the empty text before the leading slash counts as
// the first component.
QString shortedPathView(const QString& path)
{
    const int maxLength = 50;
    const int maxPartLength = 20;
    if (path.size() <= maxLength)
        return path;

    QStringList parts = path.split(QLatin1Char('/'));
    // With at least five parts, index 3 is never the last one, so the file's own name survives.
    while (parts.size() >= 5)
        parts.removeAt(3);
    for (QString& part : parts) {
        if (part.size() > maxPartLength) {
            // Never half a surrogate pair: names that are not UTF-8 are held
            // as such pairs, and half of one encodes to '?'.
            int head = 7;
            if (part.at(head - 1).isHighSurrogate())
                --head;
            int tail = 8;
            if (part.at(part.size() - tail).isLowSurrogate())
                --tail;
            // 7 + 5 + 8 characters make exactly maxPartLength: the alphabet's 26 letters become
            // "abcdefg ... stuvwxyz".
            part = part.left(head) + QLatin1String(" ... ") + part.right(tail);
        }
    }
    if (parts.size() > 3)
        parts.insert(3, QStringLiteral("..."));
    else
        parts.append(QStringLiteral("..."));
    return parts.join(QLatin1Char('/'));
}

namespace {

// The templates folder named in the user's XDG user-folders file, or an
// empty string.
QString userTemplatesFolder()
{
    const QString file = QStandardPaths::locate(QStandardPaths::ConfigLocation,
                                                QStringLiteral("user-dirs.dirs"));
    if (file.isEmpty())
        return QString();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // Read as bytes: the folder's name is bytes, whatever the locale.
    const QByteArray key("XDG_TEMPLATES_DIR=\"");
    // The first line with the key decides; if its value is unusable, later lines are not tried.
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        if (!line.startsWith(key))
            continue;
        QByteArray value = line.mid(key.size());
        // Drops the closing quote; the opening one is part of the key.
        value.chop(1);
        // The home folder itself stands for no templates folder. Without this test every file
        // lying there would be offered as a template.
        if (value == "$HOME/" || value == "$HOME")
            return QString();
        QByteArray path;
        if (!UserDirsFile::readValue(value, QFile::encodeName(QDir::homePath()), &path))
            return QString();
        const QString folder = QFile::decodeName(path);
        return QFileInfo(folder).isDir() ? folder : QString();
    }
    return QString();
}

// Three lists with one index: entry i of each belongs to folders[i]. The folders are fixed when
// the table is made, so a later change of the user-folders file is not seen.
struct TemplateTables
{
    TemplateTables()
    {
        folders << QStringLiteral(MARLIN_DATA_DIR "/templates/");
        const QString user = userTemplatesFolder();
        if (!user.isEmpty())
            folders << user;
        times.resize(folders.size());
        files.resize(folders.size());
    }

    QStringList folders;
    QVector<QDateTime> times;
    QVector<QStringList> files;
};

// A desktop file must parse, and a program named by its TryExec must be found; any other file
// passes.
bool isUsableTemplate(const QFileInfo& info)
{
    if (!info.fileName().endsWith(QLatin1String(".desktop")))
        return true;
    const WrenUIDesktopEntry entry(info.absoluteFilePath());
    if (!entry.isValid())
        return false;
    const QString tryExec = entry.getTryExec();
    return tryExec.isEmpty() || !QStandardPaths::findExecutable(tryExec).isEmpty();
}

} // namespace

QStringList newFileTemplates()
{
    // Made once, also when first asked from several threads at once.
    static TemplateTables tables;

    QStringList result;
    for (int i = 0; i < tables.folders.size(); ++i) {
        const QString& folder = tables.folders.at(i);
        const QDateTime modified = QFileInfo(folder).lastModified();
        // The stored time starts out invalid, which forces the first listing. A folder that does
        // not exist has no valid time either, so it is tried on each call and appears once it is
        // made.
        if (!tables.times.at(i).isValid() || modified != tables.times.at(i)) {
            QStringList& list = tables.files[i];
            list.clear();
            // This time was read before the listing, so a change made during the listing shows as
            // a new time on the next call.
            tables.times[i] = modified;
            // QDir::Time puts the newest first; reversed, the oldest template leads.
            const QFileInfoList infos =
                QDir(folder).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
            for (const QFileInfo& info : infos) {
                if (isUsableTemplate(info))
                    list << info.absoluteFilePath();
            }
        }
        result += tables.files.at(i);
    }
    return result;
}

} // namespace Marlin
