#include "wrenuidesktopentry.h"

#include "execwords_p.h"

#include <KConfigGroup>
#include <KDesktopFile>
#include <KShell>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QMimeDatabase>
#include <QMutex>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryFile>
#include <QSharedData>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <sys/stat.h>
#include <time.h>
#include <vector>

class WrenUIDesktopEntryPrivate : public QSharedData
{
public:
    QString filePath;
    bool valid = false;
    // Values of the main group, already resolved for the current locale.
    QMap<QString, QString> values;
    // Keys set since the last load or save: the key, whether it is written
    // in the current locale's form, and the value.
    struct Pending
    {
        QString key;
        bool localized;
        QString value;
    };
    QVector<Pending> pending;

    void parse();
};

void WrenUIDesktopEntryPrivate::parse()
{
    valid = false;
    values.clear();
    pending.clear();
    if (filePath.isEmpty())
        return;
    const QFileInfo info(filePath);
    if (!info.isFile() || !info.isReadable())
        return;
    KDesktopFile file(filePath);
    if (!file.hasGroup("Desktop Entry"))
        return;
    const KConfigGroup group = file.desktopGroup();
    const QStringList keys = group.keyList();
    for (const QString& key : keys)
        values.insert(key, group.readEntry(key, QString()));
    valid = true;
}

WrenUIDesktopEntry::WrenUIDesktopEntry()
    : d(new WrenUIDesktopEntryPrivate)
{
}

WrenUIDesktopEntry::WrenUIDesktopEntry(const QString& filePath)
    : d(new WrenUIDesktopEntryPrivate)
{
    d->filePath = filePath;
    d->parse();
}

WrenUIDesktopEntry::WrenUIDesktopEntry(const WrenUIDesktopEntry& other) = default;
WrenUIDesktopEntry& WrenUIDesktopEntry::operator=(const WrenUIDesktopEntry& other) = default;
WrenUIDesktopEntry::~WrenUIDesktopEntry() = default;

bool WrenUIDesktopEntry::load()
{
    d->parse();
    return d->valid;
}

// The locale's key suffix as desktop entries write it; none for "C".
static QString localeName()
{
    const QString name = QLocale().name();
    if (name == QLatin1String("C") || name == QLatin1String("POSIX"))
        return QString();
    return name;
}

// A value as the Desktop Entry Specification escapes it; blanks at both
// ends would otherwise be taken for spacing.
static QByteArray escapeValue(const QString& value)
{
    QByteArray out;
    const QByteArray utf8 = value.toUtf8();
    out.reserve(utf8.size() + 4);
    for (int i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            out += (i == 0 || i == utf8.size() - 1) ? "\\s" : " ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The groups and keys the reader finds in a text. The reader decodes
// escapes in names by rules of its own, so names with a backslash are put
// to it rather than guessed.
static QMap<QString, QStringList> readerView(const QByteArray& text)
{
    QMap<QString, QStringList> view;
    QTemporaryFile probe;
    if (!probe.open() || probe.write(text) != text.size() || !probe.flush())
        return view;
    const KConfig reader(probe.fileName(), KConfig::SimpleConfig);
    for (const QString& group : reader.groupList())
        view.insert(group, reader.group(group).keyList());
    return view;
}

// What a group line means to the reader: a line whose brackets do not
// close is no group line at all and the group before it goes on; "[$i]"
// after the name only marks the group, any other bracket names a group
// nested in it. The name is left to the caller when it holds escapes.
enum class GroupLine { None, Main, Other, Escaped };

static GroupLine groupLine(const QByteArray& raw, QByteArray* escapedName)
{
    const QByteArray line = raw.trimmed();
    if (!line.startsWith('['))
        return GroupLine::None;
    int end = line.indexOf(']');
    if (end < 0)
        return GroupLine::None;
    const QByteArray name = line.mid(1, end - 1);
    bool nested = false;
    while (end + 1 < line.size() && line.at(end + 1) == '[') {
        const int start = end + 2;
        end = line.indexOf(']', start);
        if (end < 0)
            return GroupLine::None;
        if (line.mid(start, end - start) != "$i")
            nested = true;
    }
    if (nested)
        return GroupLine::Other;
    if (name.contains('\\')) {
        *escapedName = name;
        return GroupLine::Escaped;
    }
    return name == "Desktop Entry" ? GroupLine::Main : GroupLine::Other;
}

// For each line, whether it names the main group, as far as it is a
// group line.
static QVector<GroupLine> groupLines(const QList<QByteArray>& lines)
{
    QVector<GroupLine> kinds(lines.size());
    QByteArray odd;
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray name;
        kinds[i] = groupLine(lines.at(i), &name);
        if (kinds.at(i) == GroupLine::Escaped)
            odd += "[-]\n[" + name + "]\ng" + QByteArray::number(i) + "=\n";
    }
    if (odd.isEmpty())
        return kinds;
    const QMap<QString, QStringList> view = readerView(odd);
    // A line the reader does not take for a group line leaves its key in
    // the group before, "-".
    const QStringList mainKeys = view.value(QStringLiteral("Desktop Entry"));
    const QStringList ignored = view.value(QStringLiteral("-"));
    for (int i = 0; i < lines.size(); ++i) {
        if (kinds.at(i) != GroupLine::Escaped)
            continue;
        const QString key = QLatin1Char('g') + QString::number(i);
        kinds[i] = ignored.contains(key)    ? GroupLine::None
                   : mainKeys.contains(key) ? GroupLine::Main
                                            : GroupLine::Other;
    }
    return kinds;
}

// A key as the reader names it: options such as "[$e]" after it are not
// part of the name.
static QString keyName(const QByteArray& line, int eq)
{
    QByteArray key = line.left(eq).trimmed();
    while (key.endsWith(']')) {
        const int open = key.lastIndexOf('[');
        if (open < 0 || key.mid(open + 1, 1) != "$")
            break;
        key.truncate(open);
    }
    return QString::fromUtf8(key);
}

static QVector<QString> keyNames(const QList<QByteArray>& lines, const QVector<bool>& inMain)
{
    QVector<QString> names(lines.size());
    QByteArray odd;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const int eq = line.indexOf('=');
        if (!inMain.at(i) || eq <= 0 || line.trimmed().startsWith('#'))
            continue;
        if (line.left(eq).contains('\\'))
            odd += '[' + QByteArray::number(i) + "]\n" + line + '\n';
        else
            names[i] = keyName(line, eq);
    }
    if (odd.isEmpty())
        return names;
    const QMap<QString, QStringList> view = readerView(odd);
    for (auto it = view.cbegin(); it != view.cend(); ++it) {
        bool ok = false;
        const int i = it.key().toInt(&ok);
        if (ok && i >= 0 && i < names.size() && it.value().size() == 1)
            names[i] = it.value().first();
    }
    return names;
}

// The keys set and not saved, as lines of the main group would hold them.
static QVector<QPair<QByteArray, QByteArray>> pendingKeys(const QVector<WrenUIDesktopEntryPrivate::Pending>& pending)
{
    const QString locale = localeName();
    QVector<QPair<QByteArray, QByteArray>> keys;
    for (const WrenUIDesktopEntryPrivate::Pending& p : pending) {
        QString key = p.key;
        if (p.localized && !locale.isEmpty())
            key += QLatin1Char('[') + locale + QLatin1Char(']');
        keys.append({key.toUtf8(), escapeValue(p.value)});
    }
    return keys;
}

// The file's text with the keys of the main group set: a key that is there
// keeps its line, a new one goes to the end of the group; everything else
// stays as it was, comments and order included.
static QByteArray withKeys(const QByteArray& old, const QVector<QPair<QByteArray, QByteArray>>& keys)
{
    QList<QByteArray> lines = old.split('\n');
    if (old.isEmpty())
        lines.clear();
    else if (old.endsWith('\n'))
        lines.removeLast();
    // Which lines belong to the main group, read as the parser reads group
    // lines; the group may come more than once.
    QVector<bool> inMain(lines.size(), false);
    int firstEnd = -1;
    int firstGroup = -1;
    bool main = false;
    const QVector<GroupLine> kinds = groupLines(lines);
    for (int i = 0; i < lines.size(); ++i) {
        const GroupLine kind = kinds.at(i);
        if (kind != GroupLine::None) {
            if (firstGroup < 0)
                firstGroup = i;
            const bool wasMain = main;
            main = kind == GroupLine::Main;
            if (wasMain && !main && firstEnd < 0)
                firstEnd = i;
            continue;
        }
        inMain[i] = main;
    }
    if (main && firstEnd < 0)
        firstEnd = lines.size();
    if (firstEnd < 0) {
        // The new group goes before the first other group, never above
        // lines that belong to no group: they would become its keys.
        int at = firstGroup < 0 ? lines.size() : firstGroup;
        if (at < lines.size()) {
            lines.insert(at, QByteArray());
            inMain.insert(at, false);
        }
        if (at > 0 && !lines.at(at - 1).trimmed().isEmpty()) {
            lines.insert(at, QByteArray());
            inMain.insert(at, false);
            ++at;
        }
        lines.insert(at, QByteArrayLiteral("[Desktop Entry]"));
        inMain.insert(at, false);
        firstEnd = at + 1;
    }
    QVector<QString> names = keyNames(lines, inMain);
    for (const auto& key : keys) {
        const QByteArray line = key.first + '=' + key.second;
        const QString name = QString::fromUtf8(key.first);
        bool replaced = false;
        for (int i = 0; i < lines.size(); ++i) {
            if (inMain.at(i) && names.at(i) == name) {
                // Every copy of a key gets the value, whichever a reader takes.
                lines[i] = line;
                replaced = true;
            }
        }
        if (!replaced) {
            int at = firstEnd;
            while (at > 0 && inMain.at(at - 1) && lines.at(at - 1).trimmed().isEmpty())
                --at;
            lines.insert(at, line);
            inMain.insert(at, true);
            names.insert(at, name);
            ++firstEnd;
        }
    }
    QByteArray out = lines.join('\n');
    out += '\n';
    return out;
}

bool WrenUIDesktopEntry::save()
{
    if (d->filePath.isEmpty())
        return false;
    const QFileInfo info(d->filePath);
    // The new file replaces the old one by rename, so the folder must take
    // it; writing into the old file instead would not be atomic. The lines
    // are our own rather than a config writer's, which would sort the
    // groups and put actions before the main group.
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir() || !folder.isWritable())
        return false;
    if (info.exists() && (!info.isFile() || !info.isReadable()))
        return false;
    QByteArray old;
    if (info.exists()) {
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            return false;
        old = file.readAll();
    }
    QSaveFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(withKeys(old, pendingKeys(d->pending)));
    if (!file.commit())
        return false;
    d->pending.clear();
    d->valid = true;
    return true;
}

// Writes all of data to fd; false on a short write.
static bool writeAll(int fd, const QByteArray& data)
{
    const char* at = data.constData();
    size_t left = size_t(data.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, at, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        left -= size_t(written);
    }
    return true;
}

bool WrenUIDesktopEntry::saveNew()
{
    if (d->filePath.isEmpty())
        return false;
    const QFileInfo info(d->filePath);
    const QByteArray name = QFile::encodeName(info.fileName());
    if (name.isEmpty())
        return false;
    const int folder = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    // Written whole under a name of its own first, so that the final name
    // never holds a part of it.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = ".wren-desktop-" + QByteArray::number(qulonglong(::getpid())) + '-'
            + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd = ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        ::close(folder);
        return false;
    }
    bool written = writeAll(fd, withKeys(QByteArray(), pendingKeys(d->pending))) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    // Linked in only while nothing, not even a dangling link, has the name.
    int linked = -1;
    if (written) {
        linked = ::renameat2(folder, temporary.constData(), folder, name.constData(), RENAME_NOREPLACE);
        if (linked != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP))
            linked = ::linkat(folder, temporary.constData(), folder, name.constData(), 0);
        // FAT and exFAT through FUSE have neither: the plain rename, once
        // the file system itself (not what the kernel keeps of it) finds
        // nothing at the name, in any case of its letters.
        if (linked != 0 && (errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP)) {
            struct statx sx;
            if (::statx(folder, name.constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_TYPE, &sx) != 0
                && errno == ENOENT)
                linked = ::renameat(folder, temporary.constData(), folder, name.constData());
        }
    }
    ::unlinkat(folder, temporary.constData(), 0);
    if (linked == 0)
        ::fsync(folder);
    ::close(folder);
    if (linked != 0)
        return false;
    d->pending.clear();
    d->valid = true;
    return true;
}

void WrenUIDesktopEntry::set(const QString& key, const QString& value)
{
    d->values.insert(key, value);
    d->pending.append({key, false, value});
}

void WrenUIDesktopEntry::setFilePath(const QString& path)
{
    d->filePath = path;
}

void WrenUIDesktopEntry::setType(const QString& type)
{
    set(QStringLiteral("Type"), type);
}

void WrenUIDesktopEntry::setTerminal(bool terminal)
{
    set(QStringLiteral("Terminal"), terminal ? QStringLiteral("true") : QStringLiteral("false"));
}

void WrenUIDesktopEntry::setURL(const QString& url)
{
    set(QStringLiteral("URL"), url);
}

void WrenUIDesktopEntry::setName(const QString& name)
{
    set(QStringLiteral("Name"), name);
}

void WrenUIDesktopEntry::setLocalName(const QString& name)
{
    d->values.insert(QStringLiteral("Name"), name);
    d->pending.append({QStringLiteral("Name"), true, name});
}

void WrenUIDesktopEntry::setComment(const QString& comment)
{
    set(QStringLiteral("Comment"), comment);
}

void WrenUIDesktopEntry::setLocalComment(const QString& comment)
{
    d->values.insert(QStringLiteral("Comment"), comment);
    d->pending.append({QStringLiteral("Comment"), true, comment});
}

void WrenUIDesktopEntry::setExec(const QString& exec)
{
    set(QStringLiteral("Exec"), exec);
}

void WrenUIDesktopEntry::setIcon(const QString& icon)
{
    set(QStringLiteral("Icon"), icon);
}

void WrenUIDesktopEntry::setMimeType(const QStringList& types)
{
    QString list;
    for (const QString& type : types) {
        if (!type.isEmpty())
            list += type + QLatin1Char(';');
    }
    set(QStringLiteral("MimeType"), list);
}

bool WrenUIDesktopEntry::isValid() const
{
    return d->valid;
}

static bool listedDesktop(const QString& list)
{
    const QStringList current = qEnvironmentVariable("XDG_CURRENT_DESKTOP")
                                    .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QStringList listed = list.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& desktop : current) {
        if (listed.contains(desktop, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

static bool isTrue(const QString& value)
{
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

bool WrenUIDesktopEntry::isSuitable(SuitableError* error) const
{
    auto fail = [error](SuitableError e) {
        if (error)
            *error = e;
        return false;
    };
    if (!d->valid)
        return fail(NotValid);
    if (isTrue(d->values.value(QStringLiteral("Hidden"))))
        return fail(Hidden);
    const QString onlyShowIn = d->values.value(QStringLiteral("OnlyShowIn"));
    if (!onlyShowIn.isEmpty() && !listedDesktop(onlyShowIn))
        return fail(NotShownInDesktop);
    const QString notShowIn = d->values.value(QStringLiteral("NotShowIn"));
    if (!notShowIn.isEmpty() && listedDesktop(notShowIn))
        return fail(NotShownInDesktop);
    const QString tryExec = getTryExec();
    if (!tryExec.isEmpty()) {
        const bool found = tryExec.startsWith(QLatin1Char('/'))
                               ? QFileInfo(tryExec).isExecutable()
                               : !QStandardPaths::findExecutable(tryExec).isEmpty();
        if (!found)
            return fail(TryExecMissing);
    }
    if (error)
        *error = NoError;
    return true;
}

bool WrenUIDesktopEntry::isExecSuitable(const QString& command, SuitableError* error)
{
    auto result = [error](SuitableError e) {
        if (error)
            *error = e;
        return e == NoError;
    };
    if (command.trimmed().isEmpty())
        return result(ExecEmpty);
    // The program word as the runner reads it.
    const QStringList words = ExecFormatString(command).arguments();
    if (words.isEmpty() || words.first().isEmpty())
        return result(ExecMalformed);
    const QString program = words.first();
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        if (!info.isFile() || !info.isExecutable())
            return result(ExecNotExist);
    } else if (QStandardPaths::findExecutable(program).isEmpty()) {
        return result(ExecNotFound);
    }
    return result(NoError);
}

bool WrenUIDesktopEntry::isDisplayable(DisplayableError* error) const
{
    auto fail = [error](DisplayableError e) {
        if (error)
            *error = e;
        return false;
    };
    if (!d->valid)
        return fail(NotDisplayableInvalid);
    if (isTrue(d->values.value(QStringLiteral("Hidden"))))
        return fail(NotDisplayableHidden);
    if (getNoDisplay())
        return fail(NotDisplayableNoDisplay);
    const QString onlyShowIn = d->values.value(QStringLiteral("OnlyShowIn"));
    if (!onlyShowIn.isEmpty() && !listedDesktop(onlyShowIn))
        return fail(NotDisplayableInDesktop);
    const QString notShowIn = d->values.value(QStringLiteral("NotShowIn"));
    if (!notShowIn.isEmpty() && listedDesktop(notShowIn))
        return fail(NotDisplayableInDesktop);
    if (error)
        *error = Displayable;
    return true;
}

QString WrenUIDesktopEntry::getType() const
{
    return d->values.value(QStringLiteral("Type"));
}

QString WrenUIDesktopEntry::getExec() const
{
    return d->values.value(QStringLiteral("Exec"));
}

QString WrenUIDesktopEntry::getTryExec() const
{
    return d->values.value(QStringLiteral("TryExec"));
}

QString WrenUIDesktopEntry::getPath() const
{
    return d->values.value(QStringLiteral("Path"));
}

bool WrenUIDesktopEntry::getTerminal() const
{
    return isTrue(d->values.value(QStringLiteral("Terminal")));
}

QString WrenUIDesktopEntry::getBestAvailableName() const
{
    return d->values.value(QStringLiteral("Name"));
}

QString WrenUIDesktopEntry::getBestAvailableGenericName() const
{
    return d->values.value(QStringLiteral("GenericName"));
}

QString WrenUIDesktopEntry::getBestAvailableComment() const
{
    return d->values.value(QStringLiteral("Comment"));
}

QString WrenUIDesktopEntry::getBestAvailableIcon() const
{
    return d->values.value(QStringLiteral("Icon"));
}

QString WrenUIDesktopEntry::getFilePath() const
{
    return d->filePath;
}

QString WrenUIDesktopEntry::getURL() const
{
    return d->values.value(QStringLiteral("URL"));
}

QString WrenUIDesktopEntry::getAbsoluteURL() const
{
    const QString url = getURL().trimmed();
    if (url.isEmpty())
        return QString();
    if (url.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(url);
    if (url == QLatin1String("~") || url.startsWith(QLatin1String("~/")))
        return QDir::cleanPath(QDir::homePath() + url.mid(1));
    // A scheme is letters, digits, "+", "-" and "." before the first ":",
    // longer than one letter so that nothing passes for a drive name.
    const int colon = url.indexOf(QLatin1Char(':'));
    const int slash = url.indexOf(QLatin1Char('/'));
    if (colon > 1 && (slash < 0 || colon < slash)) {
        const QUrl parsed(url);
        if (parsed.isLocalFile())
            return QDir::cleanPath(parsed.toLocalFile());
        return url;
    }
    const QString folder = QFileInfo(d->filePath).absolutePath();
    return QDir::cleanPath(folder + QLatin1Char('/') + url);
}

bool WrenUIDesktopEntry::getNoDisplay() const
{
    return isTrue(d->values.value(QStringLiteral("NoDisplay")));
}

QStringList WrenUIDesktopEntry::getMimeType() const
{
    QStringList types;
    const QStringList items = d->values.value(QStringLiteral("MimeType")).split(QLatin1Char(';'));
    for (const QString& item : items) {
        const QString type = item.trimmed();
        if (!type.isEmpty())
            types.append(type);
    }
    return types;
}

QString WrenUIDesktopEntry::getEntry(const QString& key) const
{
    return d->values.value(key);
}

QStringList WrenUIDesktopEntry::getAllAppDesktopEntrySearchPaths()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

// Field codes

struct WrenUIDesktopEntry::ExecFormatString::Data
{
    QString exec;
    QStringList files;
    QStringList urls;
    QString separator = QStringLiteral(" ");
    QString icon;
    QString name;
    QString desktopFile;
};

WrenUIDesktopEntry::ExecFormatString::ExecFormatString(const QString& exec)
    : d(new Data)
{
    d->exec = exec;
}

WrenUIDesktopEntry::ExecFormatString::ExecFormatString(const ExecFormatString& other)
    : d(new Data(*other.d))
{
}

WrenUIDesktopEntry::ExecFormatString&
WrenUIDesktopEntry::ExecFormatString::operator=(const ExecFormatString& other)
{
    *d = *other.d;
    return *this;
}

WrenUIDesktopEntry::ExecFormatString::~ExecFormatString()
{
    delete d;
}

WrenUIDesktopEntry::ExecFormatString&
WrenUIDesktopEntry::ExecFormatString::filePathList(const QStringList& paths)
{
    d->files = paths;
    return *this;
}

WrenUIDesktopEntry::ExecFormatString& WrenUIDesktopEntry::ExecFormatString::filePath(const QString& path)
{
    d->files = QStringList{path};
    return *this;
}

WrenUIDesktopEntry::ExecFormatString& WrenUIDesktopEntry::ExecFormatString::urlList(const QStringList& urls)
{
    d->urls = urls;
    return *this;
}

WrenUIDesktopEntry::ExecFormatString& WrenUIDesktopEntry::ExecFormatString::listSep(const QString& separator)
{
    d->separator = separator;
    return *this;
}

WrenUIDesktopEntry::ExecFormatString& WrenUIDesktopEntry::ExecFormatString::icon(const QString& iconName)
{
    d->icon = iconName;
    return *this;
}

WrenUIDesktopEntry::ExecFormatString& WrenUIDesktopEntry::ExecFormatString::name(const QString& name)
{
    d->name = name;
    return *this;
}

WrenUIDesktopEntry::ExecFormatString& WrenUIDesktopEntry::ExecFormatString::desktopFile(const QString& path)
{
    d->desktopFile = path;
    return *this;
}

namespace {

using ExecWords::Char;

// One expansion of the Exec: the text with the values put in, quoted for
// the shell as gio quotes them, and the values in the order they went in.
struct Expansion
{
    QVector<Char> text;
    QStringList values;
    // How many files and URLs the codes took.
    int filesTaken = 0;
    int urlsTaken = 0;
    bool anyItemCode = false;

    void literal(const QString& part)
    {
        for (const QChar c : part)
            text << Char{c, -1};
    }
    void value(const QString& v)
    {
        const int index = values.size();
        values << v;
        for (const QChar c : ExecWords::quote(v))
            text << Char{c, index};
    }
};

// appendItem: a line without a code for files or URLs gets the next one
// at its end, as gio gives it.
Expansion expand(const QString& exec, const QStringList& files, const QStringList& urls, bool sharedQueue,
                 const QString& separator, const QString& icon, const QString& name, const QString& desktopFile,
                 bool appendItem)
{
    Expansion e;
    // With no URLs of their own the URL codes take from the files, one
    // queue for both kinds of code.
    int fileAt = 0;
    int urlAt = 0;
    int& urlQueue = sharedQueue ? fileAt : urlAt;
    const QStringList& urlItems = sharedQueue ? files : urls;
    const auto take = [&](const QStringList& items, int& at, bool all) {
        const int last = all ? items.size() : qMin(at + 1, items.size());
        for (int i = at; i < last; ++i) {
            if (i > at)
                e.literal(separator);
            e.value(items.at(i));
        }
        at = qMax(at, last);
    };
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (c != QLatin1Char('%') || i + 1 >= exec.size()) {
            // A "%" that ends the line stays, as gio leaves it.
            e.text << Char{c, -1};
            continue;
        }
        switch (exec.at(++i).unicode()) {
        case '%':
            e.literal(QStringLiteral("%"));
            break;
        case 'f':
        case 'F':
            e.anyItemCode = true;
            take(files, fileAt, exec.at(i) == QLatin1Char('F'));
            break;
        case 'u':
        case 'U':
            e.anyItemCode = true;
            take(urlItems, urlQueue, exec.at(i) == QLatin1Char('U'));
            break;
        case 'i':
            if (!icon.isEmpty()) {
                e.literal(QStringLiteral("--icon "));
                e.value(icon);
            }
            break;
        case 'c':
            if (!name.isEmpty())
                e.value(name);
            break;
        case 'k':
            if (!desktopFile.isEmpty())
                e.value(desktopFile);
            break;
        default:
            // Deprecated and unknown codes vanish, a character beyond the
            // basic plane whole: half of it would become "?" as bytes.
            if (exec.at(i).isHighSurrogate() && i + 1 < exec.size() && exec.at(i + 1).isLowSurrogate())
                ++i;
            break;
        }
    }
    if (appendItem && !e.anyItemCode) {
        if (fileAt < files.size()) {
            e.literal(QStringLiteral(" "));
            take(files, fileAt, false);
        } else if (urlQueue < urlItems.size()) {
            e.literal(QStringLiteral(" "));
            take(urlItems, urlQueue, false);
        }
    }
    e.filesTaken = fileAt;
    e.urlsTaken = sharedQueue ? 0 : urlAt;
    return e;
}

// The argument vector of an expansion, or nothing. Every value must come
// through whole: as itself in one argument (a code outside quotes), or as
// its quoted text in one argument (a code inside double quotes, where
// gio's quotes stay for the shell that the argument is meant for). A shell
// must read a quoted value outside any quote of its own, and a value as
// itself in a shell's script may hold no character a shell reads as
// syntax: so no name or URL ever becomes shell code.
QStringList safeArguments(const Expansion& e)
{
    QVector<ExecWords::Word> words;
    if (!ExecWords::split(e.text, &words))
        return QStringList();
    QStringList args;
    for (const ExecWords::Word& word : qAsConst(words))
        args << word.text;
    // Where each value landed: its word, first character and length, in one
    // pass over the words.
    struct Landing
    {
        int word = -1;
        int first = 0;
        int count = 0;
    };
    QVector<Landing> landings(e.values.size());
    for (int w = 0; w < words.size(); ++w) {
        const QVector<int>& origins = words.at(w).values;
        for (int i = 0; i < origins.size(); ++i) {
            const int v = origins.at(i);
            if (v < 0)
                continue;
            Landing& l = landings[v];
            if (l.word < 0) {
                l.word = w;
                l.first = i;
            } else if (w != l.word || i != l.first + l.count) {
                return QStringList();
            }
            ++l.count;
        }
    }
    const QSet<int> scripts = ExecWords::shellScripts(args);
    for (int v = 0; v < e.values.size(); ++v) {
        const QString& value = e.values.at(v);
        const Landing& l = landings.at(v);
        if (l.word < 0) {
            // An empty value's quotes leave nothing; any other value was
            // swallowed by a comment.
            if (value.isEmpty())
                continue;
            return QStringList();
        }
        const QString landed = args.at(l.word).mid(l.first, l.count);
        if (landed == value) {
            if (scripts.contains(l.word) && !ExecWords::inert(value))
                return QStringList();
        } else if (landed == ExecWords::quote(value)) {
            if (!ExecWords::plainAt(args.at(l.word), l.first))
                return QStringList();
        } else {
            return QStringList();
        }
    }
    return args;
}

} // namespace

QStringList WrenUIDesktopEntry::ExecFormatString::arguments() const
{
    return safeArguments(expand(d->exec, d->files, d->urls, d->urls.isEmpty(), d->separator, d->icon, d->name,
                                d->desktopFile, false));
}

QList<QStringList> WrenUIDesktopEntry::ExecFormatString::starts() const
{
    QStringList files = d->files;
    QStringList urls = d->urls;
    const bool shared = urls.isEmpty();
    QList<QStringList> result;
    for (;;) {
        const Expansion e =
            expand(d->exec, files, urls, shared, d->separator, d->icon, d->name, d->desktopFile, true);
        const QStringList args = safeArguments(e);
        if (args.isEmpty())
            return QList<QStringList>();
        result << args;
        files = files.mid(e.filesTaken);
        urls = urls.mid(e.urlsTaken);
        // The next start takes what this one left; codes that take
        // nothing would never get further.
        if ((files.isEmpty() && urls.isEmpty()) || e.filesTaken + e.urlsTaken == 0)
            return result;
    }
}

QString WrenUIDesktopEntry::ExecFormatString::toString() const
{
    return KShell::joinArgs(arguments());
}

// Listings of the application folders

namespace {

// The desktop-file id of a path below an applications folder.
QString desktopFileId(const QString& relative)
{
    QString id = relative;
    id.replace(QLatin1Char('/'), QLatin1Char('-'));
    return id;
}

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

struct ScannedApp
{
    QString id;
    QString path;
};

// One applications folder as last scanned, with the times of every folder
// below it, which tell whether the scan still holds.
struct FolderScan
{
    std::vector<std::pair<QByteArray, timespec>> folders;
    std::vector<ScannedApp> apps;
    // A folder changed within the clock tick of the scan could change again
    // without a new time: such a scan is not kept.
    bool trusted = false;
    quint64 generation = 0;
};

struct IndexedApp
{
    QString path;
    WrenUIDesktopEntry entry;
    QStringList types;
};

struct ListingCache
{
    QMutex mutex;
    quint64 nextGeneration = 1;
    QHash<QString, FolderScan> scans;
    // The merged listing, and what it was built from.
    QStringList roots;
    std::vector<quint64> generations;
    QStringList paths;
    // Parsed entries for the MIME lookups, built on the first lookup.
    bool indexed = false;
    std::vector<IndexedApp> index;
    QHash<QString, QList<WrenUIDesktopEntry>> byType;
};

ListingCache& cache()
{
    static ListingCache c;
    return c;
}

timespec coarseNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

void scanFolder(const QByteArray& folder, const QString& relative, FolderScan& scan, const timespec& start)
{
    struct stat st;
    if (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    scan.folders.emplace_back(folder, st.st_mtim);
    if (!before(st.st_mtim, start))
        scan.trusted = false;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    std::vector<QByteArray> subfolders;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + '/' + name;
        bool isDir = e->d_type == DT_DIR;
        bool isFile = e->d_type == DT_REG;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat target;
            if (::stat(path.constData(), &target) != 0)
                continue;
            isDir = S_ISDIR(target.st_mode);
            isFile = S_ISREG(target.st_mode);
        }
        if (isDir) {
            subfolders.push_back(name);
        } else if (isFile && name.endsWith(".desktop")) {
            const QString rel = relative + QFile::decodeName(name);
            scan.apps.push_back({desktopFileId(rel), QFile::decodeName(path)});
        }
    }
    ::closedir(dir);
    for (const QByteArray& name : subfolders)
        scanFolder(folder + '/' + name, relative + QFile::decodeName(name) + QLatin1Char('/'), scan, start);
}

bool stillHolds(const FolderScan& scan)
{
    if (!scan.trusted)
        return false;
    for (const auto& folder : scan.folders) {
        struct stat st;
        if (::stat(folder.first.constData(), &st) != 0 || !sameTime(st.st_mtim, folder.second))
            return false;
    }
    return true;
}

const FolderScan& folderScan(ListingCache& c, const QString& root)
{
    FolderScan& scan = c.scans[root];
    if (scan.generation != 0 && stillHolds(scan))
        return scan;
    // A root that does not exist yet is watched through its parent.
    scan = FolderScan();
    scan.trusted = true;
    const timespec start = coarseNow();
    const QByteArray folder = QFile::encodeName(root);
    struct stat st;
    if (::stat(folder.constData(), &st) != 0) {
        // Its nearest folder that exists changes when the path comes into
        // being.
        QString parent = root;
        QByteArray existing;
        do {
            parent = QFileInfo(parent).absolutePath();
            existing = QFile::encodeName(parent);
        } while (::stat(existing.constData(), &st) != 0 && parent != QLatin1String("/"));
        scan.folders.emplace_back(existing, st.st_mtim);
        if (!before(st.st_mtim, start))
            scan.trusted = false;
    } else {
        scanFolder(folder, QString(), scan, start);
    }
    std::sort(scan.apps.begin(), scan.apps.end(),
              [](const ScannedApp& a, const ScannedApp& b) { return a.id < b.id; });
    scan.generation = c.nextGeneration++;
    return scan;
}

// Brings the merged listing up to date; the caller holds the lock.
void refreshListing(ListingCache& c)
{
    const QStringList roots = WrenUIDesktopEntry::getAllAppDesktopEntrySearchPaths();
    std::vector<quint64> generations;
    std::vector<const FolderScan*> scans;
    for (const QString& root : roots) {
        const FolderScan& scan = folderScan(c, root);
        generations.push_back(scan.generation);
        scans.push_back(&scan);
    }
    if (roots == c.roots && generations == c.generations)
        return;
    QSet<QString> seen;
    QStringList paths;
    for (const FolderScan* scan : scans) {
        for (const ScannedApp& app : scan->apps) {
            if (seen.contains(app.id))
                continue;
            seen.insert(app.id);
            paths.append(app.path);
        }
    }
    c.roots = roots;
    c.generations = generations;
    c.paths = paths;
    c.indexed = false;
    c.index.clear();
    c.byType.clear();
}

QString canonicalType(const QMimeDatabase& db, const QString& name)
{
    const QMimeType type = db.mimeTypeForName(name);
    return type.isValid() ? type.name() : name;
}

} // namespace

QStringList WrenUIDesktopEntry::getAllAppDesktopEntryPaths()
{
    ListingCache& c = cache();
    QMutexLocker lock(&c.mutex);
    refreshListing(c);
    return c.paths;
}

QList<WrenUIDesktopEntry> WrenUIDesktopEntry::getApplicationDesktopEntriesForMime(const QString& mimeType)
{
    ListingCache& c = cache();
    QMutexLocker lock(&c.mutex);
    refreshListing(c);
    const auto known = c.byType.constFind(mimeType);
    if (known != c.byType.constEnd())
        return known.value();
    const QMimeDatabase db;
    if (!c.indexed) {
        c.index.reserve(size_t(c.paths.size()));
        for (const QString& path : qAsConst(c.paths)) {
            WrenUIDesktopEntry entry(path);
            if (!entry.isValid() || entry.getType() != QLatin1String("Application")
                || isTrue(entry.getEntry(QStringLiteral("Hidden"))))
                continue;
            QStringList types = entry.getMimeType();
            if (types.isEmpty())
                continue;
            for (QString& type : types)
                type = canonicalType(db, type);
            c.index.push_back({path, entry, types});
        }
        c.indexed = true;
    }
    const QString wanted = canonicalType(db, mimeType);
    QList<WrenUIDesktopEntry> found;
    for (const IndexedApp& app : c.index) {
        if (app.types.contains(wanted))
            found.append(app.entry);
    }
    c.byType.insert(mimeType, found);
    return found;
}
