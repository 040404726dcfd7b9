#include "mimeappscore.h"

#include "runtime/corepaths.h"
#include "wrenmimeappslists.h"
#include "wrenuidesktopentry.h"

#include <KConfig>
#include <KConfigGroup>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>
#include <QHash>
#include <QVector>

#include <algorithm>

#include <sys/stat.h>

namespace Marlin {

namespace {

const QString defaultGroup = QStringLiteral("Default Applications");
const QString addedGroup = QStringLiteral("Added Associations");
const QString removedGroup = QStringLiteral("Removed Associations");
const QString networkGroup = QStringLiteral("Network");
const QString webBrowserKey = QStringLiteral("defaultWebBrowser");
const QString mailClientKey = QStringLiteral("defaultMailClient");
const QString mailSenderKey = QStringLiteral("defaultMailSender");

// What tells a changed file: a new inode (atomic rewrites), size or time.
struct Stamp
{
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    qint64 mtimeSec = 0;
    long mtimeNsec = 0;

    bool operator==(const Stamp& o) const
    {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size
               && mtimeSec == o.mtimeSec && mtimeNsec == o.mtimeNsec;
    }
};

Stamp stampOf(const QString& path)
{
    Stamp s;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        s.exists = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtimeSec = st.st_mtim.tv_sec;
        s.mtimeNsec = st.st_mtim.tv_nsec;
    }
    return s;
}

AppInfo appInfoFromDesktopEntry(const WrenUIDesktopEntry& entry)
{
    if (!entry.isValid() || !entry.isSuitable() || entry.getFilePath().isEmpty()
        || entry.getMimeType().isEmpty())
        return AppInfo();
    return AppInfo::appInfo(entry.getFilePath());
}

AppInfo appInfoFromFile(const QString& path)
{
    const WrenUIDesktopEntry entry(path);
    if (entry.getType() != QLatin1String("Application"))
        return AppInfo();
    return appInfoFromDesktopEntry(entry);
}

// The file of a desktop-file id in one applications folder: "a-b.desktop"
// may be a-b.desktop or a/b.desktop, and so on down the dashes.
QString fileOfId(const QString& folder, const QString& id)
{
    const QString direct = folder + QLatin1Char('/') + id;
    if (QFileInfo(direct).isFile())
        return direct;
    for (int dash = id.indexOf(QLatin1Char('-')); dash > 0; dash = id.indexOf(QLatin1Char('-'), dash + 1)) {
        const QString sub = folder + QLatin1Char('/') + id.left(dash);
        if (QFileInfo(sub).isDir()) {
            const QString found = fileOfId(sub, id.mid(dash + 1));
            if (!found.isEmpty())
                return found;
        }
    }
    return QString();
}

void removeAll(AppInfoList& list, const AppInfo& app)
{
    list.removeAll(app);
}

// The program word of a command line, as it is started.
QString commandProgram(const QString& exec)
{
    return WrenUIDesktopEntry::ExecFormatString(exec).arguments().value(0);
}

// A desktop file to list, or a command to make one for.
bool namesApplication(const AppInfo& app)
{
    return app.source() == AppInfo::CommandSource ? !app.exec().trimmed().isEmpty()
                                                  : !app.desktopSourceFilePath().isEmpty();
}

} // namespace

// One file of the cascade as last read.
struct ListFile
{
    QString path;
    Stamp stamp;
    // None when the file does not exist.
    std::unique_ptr<KConfig> config;
    // Per group of types, the keys that spell a type by one of its aliases,
    // under the type's own name.
    QHash<QString, QMultiHash<QString, QString>> aliasKeys;
};

// What the cascade stores for one type, walked file by file.
struct StoredIds
{
    // The defaults of the most significant file that names an installed
    // application among them; other files' defaults are not listed.
    QStringList defaults;
    // Added by a file unless a more significant one removed it.
    QStringList added;
    // Removed by any file, and neither a default nor added.
    QStringList removed;
};

class MimeAppsCorePrivate
{
public:
    // The type's own name where mimeType is an alias of it, as gio reads
    // the keys; a type the database does not know (a URL scheme) as it is
    // spelled.
    QString canonical(const QString& mimeType);
    // Re-reads the files of the cascade that changed since last time.
    void refresh();
    // What one file lists for the type in group, under each spelling of
    // the type; false when no spelling is a key.
    bool fileList(const ListFile& file, const QString& group, const QString& mimeType, QStringList* ids);
    // Deletes the keys that spell the type by an alias, and with all the
    // type's own name too; whether any was there.
    bool deleteSpellings(KConfigGroup& group, const QString& mimeType, bool all);
    // The list of the most significant file that has the key.
    QStringList readList(const QString& group, const QString& mimeType);
    QString readValue(const QString& key);
    void writeAssociationList(const QString& group, const QString& mimeType, const QStringList& list);
    // A null value deletes the key.
    void writeDesktopEntryValue(const QString& group, const QString& key, const QString& value);
    AppInfo createDesktopFileForCommand(const AppInfo& app, const QStringList& mimeTypes);
    QString uniqueDesktopFileName(const QString& base);
    AppInfoList systemMimeTypeApplications(const QString& mimeType);
    StoredIds storedIds(const QString& mimeType);
    // The applications of the type itself, without its parent types.
    AppInfoList ownApplications(const QString& mimeType);
    AppInfo ownDefault(const QString& mimeType);
    // The application of a desktop file, parsed again only when it changed.
    AppInfo appInfoOfFile(const QString& path);

    AppInfo resolve(const QString& id);

    QHash<QString, QPair<Stamp, AppInfo>> parsed;
    QHash<QString, QString> canonicalNames;
    QMimeDatabase mimeDatabase;

    std::vector<ListFile> lists;
    bool read = false;
};

QString MimeAppsCorePrivate::canonical(const QString& mimeType)
{
    auto it = canonicalNames.constFind(mimeType);
    if (it != canonicalNames.constEnd())
        return it.value();
    const QMimeType type = mimeDatabase.mimeTypeForName(mimeType);
    const QString name = type.isValid() ? type.name() : mimeType;
    canonicalNames.insert(mimeType, name);
    return name;
}

bool MimeAppsCorePrivate::fileList(const ListFile& file, const QString& group, const QString& mimeType,
                                   QStringList* ids)
{
    ids->clear();
    if (!file.config)
        return false;
    const KConfigGroup g(file.config.get(), group);
    bool found = false;
    if (g.hasKey(mimeType)) {
        *ids = g.readXdgListEntry(mimeType);
        found = true;
    }
    // Aliases after the type's own name, in the order of their names: a
    // file that holds more than one spelling reads the same each time.
    QStringList aliases = file.aliasKeys.value(group).values(mimeType);
    aliases.sort();
    for (const QString& key : qAsConst(aliases)) {
        *ids += g.readXdgListEntry(key);
        found = true;
    }
    return found;
}

bool MimeAppsCorePrivate::deleteSpellings(KConfigGroup& group, const QString& mimeType, bool all)
{
    bool deleted = false;
    const QStringList keys = group.keyList();
    for (const QString& key : keys) {
        if ((all || key != mimeType) && canonical(key) == mimeType) {
            group.deleteEntry(key);
            deleted = true;
        }
    }
    return deleted;
}

void MimeAppsCorePrivate::refresh()
{
    const QStringList files = GetMimeappsLists();
    bool samePaths = read && int(lists.size()) == files.size();
    for (int i = 0; samePaths && i < files.size(); ++i)
        samePaths = lists[size_t(i)].path == files.at(i);
    if (!samePaths) {
        std::vector<ListFile> fresh(size_t(files.size()));
        for (int i = 0; i < files.size(); ++i)
            fresh[size_t(i)].path = files.at(i);
        lists = std::move(fresh);
    }
    for (ListFile& file : lists) {
        const Stamp stamp = stampOf(file.path);
        if (read && samePaths && stamp == file.stamp)
            continue;
        file.stamp = stamp;
        file.config.reset();
        file.aliasKeys.clear();
        if (!stamp.exists)
            continue;
        file.config = std::make_unique<KConfig>(file.path, KConfig::SimpleConfig);
        for (const QString& group : {defaultGroup, addedGroup, removedGroup}) {
            const QStringList keys = KConfigGroup(file.config.get(), group).keyList();
            for (const QString& key : keys) {
                const QString name = canonical(key);
                if (name != key)
                    file.aliasKeys[group].insert(name, key);
            }
        }
    }
    read = true;
}

QStringList MimeAppsCorePrivate::readList(const QString& group, const QString& mimeType)
{
    refresh();
    QStringList ids;
    for (const ListFile& file : lists) {
        if (fileList(file, group, mimeType, &ids))
            return ids;
    }
    return QStringList();
}

QString MimeAppsCorePrivate::readValue(const QString& key)
{
    refresh();
    for (const ListFile& file : lists) {
        if (!file.config)
            continue;
        const KConfigGroup g(file.config.get(), networkGroup);
        if (g.hasKey(key))
            return g.readEntry(key, QString());
    }
    return QString();
}

void MimeAppsCorePrivate::writeAssociationList(const QString& group, const QString& mimeType,
                                               const QStringList& list)
{
    const QString target = GetWritableMimeappsList();
    if (target.isEmpty()) {
        qCritical() << "No file is provided as mimeapps.list";
        return;
    }
    KConfig config(target, KConfig::SimpleConfig, QStandardPaths::GenericConfigLocation);
    KConfigGroup g(&config, group);
    // One key per type: an alias left beside it would add to the list.
    deleteSpellings(g, mimeType, false);
    if (list.isEmpty())
        g.deleteEntry(mimeType);
    else
        g.writeXdgListEntry(mimeType, list);
    if (!config.sync())
        qWarning() << "Could not write" << target;
}

void MimeAppsCorePrivate::writeDesktopEntryValue(const QString& group, const QString& key,
                                                 const QString& value)
{
    QString target = GetWritableDesktopMimeappsList();
    if (target.isEmpty())
        target = GetWritableMimeappsList();
    if (target.isEmpty()) {
        qCritical() << "No file is provided as mimeapps.list";
        return;
    }
    KConfig config(target, KConfig::SimpleConfig, QStandardPaths::GenericConfigLocation);
    KConfigGroup g(&config, group);
    // A default under an alias would come before the one written here.
    const bool typed = group != networkGroup;
    if (typed)
        deleteSpellings(g, key, false);
    if (value.isNull())
        g.deleteEntry(key);
    else
        g.writeEntry(key, value);
    if (!config.sync()) {
        qWarning() << "Could not write" << target;
        return;
    }
    // The user's desktop-specific files come first in the cascade: a key
    // left there would hide the value just written.
    const QStringList hiding = GetUserDesktopMimeappsLists();
    for (const QString& file : hiding) {
        if (file == target || !QFileInfo::exists(file))
            continue;
        KConfig other(file, KConfig::SimpleConfig, QStandardPaths::GenericConfigLocation);
        KConfigGroup otherGroup(&other, group);
        if (typed ? deleteSpellings(otherGroup, key, true) : otherGroup.hasKey(key)) {
            otherGroup.deleteEntry(key);
            other.sync();
        }
    }
}

StoredIds MimeAppsCorePrivate::storedIds(const QString& mimeType)
{
    // As the MIME Applications Associations specification walks the
    // cascade: defaults file by file, the first file that names an
    // installed one giving them; associations added by every file, each
    // removal hiding what less significant files add.
    refresh();
    StoredIds ids;
    QStringList allRemoved;
    QSet<QString> hidden;
    QStringList listed;
    for (const ListFile& file : lists) {
        if (!fileList(file, defaultGroup, mimeType, &listed))
            continue;
        const bool installed =
            std::any_of(listed.cbegin(), listed.cend(), [this](const QString& id) { return !resolve(id).isNull(); });
        if (!installed)
            continue;
        for (const QString& id : qAsConst(listed)) {
            if (!ids.defaults.contains(id))
                ids.defaults << id;
        }
        break;
    }
    for (const ListFile& file : lists) {
        const QStringList earlier = ids.added;
        fileList(file, addedGroup, mimeType, &listed);
        for (const QString& id : qAsConst(listed)) {
            // One file may list an id twice; another file's is the same one.
            if (!ids.defaults.contains(id) && !hidden.contains(id) && !earlier.contains(id))
                ids.added << id;
        }
        fileList(file, removedGroup, mimeType, &listed);
        for (const QString& id : qAsConst(listed)) {
            hidden.insert(id);
            allRemoved << id;
        }
    }
    for (const QString& id : qAsConst(allRemoved)) {
        if (!ids.defaults.contains(id) && !ids.added.contains(id) && !ids.removed.contains(id))
            ids.removed << id;
    }
    return ids;
}

AppInfo MimeAppsCorePrivate::appInfoOfFile(const QString& path)
{
    const Stamp stamp = stampOf(path);
    auto it = parsed.find(path);
    if (it != parsed.end() && it->first == stamp)
        return it->second;
    const AppInfo app = stamp.exists ? appInfoFromFile(path) : AppInfo();
    parsed.insert(path, qMakePair(stamp, app));
    return app;
}

AppInfoList MimeAppsCorePrivate::systemMimeTypeApplications(const QString& mimeType)
{
    AppInfoList result;
    const QList<WrenUIDesktopEntry> entries = WrenUIDesktopEntry::getApplicationDesktopEntriesForMime(mimeType);
    for (const WrenUIDesktopEntry& entry : entries) {
        if (entry.isValid() && entry.isSuitable() && !entry.getFilePath().isEmpty())
            result << AppInfo::appInfo(entry.getFilePath());
    }
    return result;
}

QString MimeAppsCorePrivate::uniqueDesktopFileName(const QString& base)
{
    QSet<QString> taken;
    const QString folder = MimeAppsCore::customApplicationsFolder();
    const QStringList names = QDir(folder).entryList(QStringList(QStringLiteral("*.desktop")), QDir::Files,
                                                     QDir::Unsorted);
    for (const QString& name : names) {
        const QString stem = name.chopped(8);
        if (stem.startsWith(base) && !appInfoFromFile(folder + QLatin1Char('/') + name).isNull())
            taken << stem;
    }
    QString candidate = base;
    for (int n = 1; taken.contains(candidate); ++n)
        candidate = QStringLiteral("%1-%2").arg(base).arg(n);
    return candidate + QStringLiteral(".desktop");
}

AppInfo MimeAppsCorePrivate::createDesktopFileForCommand(const AppInfo& app, const QStringList& mimeTypes)
{
    if (app.source() != AppInfo::CommandSource)
        return app;
    // Named after the program as it runs, not after its quoted form in the
    // command line.
    const QString program = commandProgram(app.exec());
    // A line that does not split still gets its file, as it always did.
    const QString base = AppInfo::nameByExec(program.isEmpty() ? app.exec() : program);
    if (!MimeAppsCore::isStorable(app))
        return AppInfo();
    QString exec = app.exec();
    // GLib looks the program up with "%%" as written and refuses the whole
    // file: through env, a program that GLib finds, it starts all the same.
    if (program.contains(QLatin1Char('%')))
        exec = QStringLiteral("env ") + exec;
    const QString folder = MimeAppsCore::customApplicationsFolder();
    QString fileName;
    if (!app.desktopSourceFilePath().isEmpty()
        && QFileInfo(QFileInfo(app.desktopSourceFilePath()).path()).canonicalFilePath()
               == QFileInfo(folder).canonicalFilePath())
        fileName = app.desktopSourceFileName();
    else if (!base.isEmpty())
        fileName = uniqueDesktopFileName(base);
    if (fileName.isEmpty())
        return AppInfo();

    WrenUIDesktopEntry entry;
    entry.setFilePath(folder + QLatin1Char('/') + fileName);
    entry.setType(QStringLiteral("Application"));
    entry.setName(app.name());
    entry.setLocalName(app.name());
    entry.setComment(app.comment());
    entry.setLocalComment(app.comment());
    entry.setIcon(app.icon());
    entry.setExec(exec);
    entry.setMimeType(mimeTypes);
    // Without it an edited terminal application would start without one.
    if (app.terminal())
        entry.setTerminal(true);
    if (!entry.save())
        return AppInfo();
    return AppInfo::appInfo(entry.getFilePath());
}

MimeAppsCore::MimeAppsCore() : d(std::make_unique<MimeAppsCorePrivate>())
{
}

MimeAppsCore::~MimeAppsCore() = default;

MimeAppsCore* MimeAppsCore::ptr()
{
    static MimeAppsCore instance;
    return &instance;
}

QString MimeAppsCore::customApplicationsFolder()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation) + QStringLiteral("/wren");
    QDir().mkpath(folder);
    return folder;
}

bool MimeAppsCore::isStorable(const AppInfo& app)
{
    if (app.source() != AppInfo::CommandSource)
        return true;
    const QString program = commandProgram(app.exec());
    // A "%" in the program takes env before it, which would read a "="
    // in it as a variable to set.
    return !(program.contains(QLatin1Char('%')) && program.contains(QLatin1Char('=')));
}

QString MimeAppsCore::desktopId(const AppInfo& app)
{
    const QString path = app.desktopSourceFilePath();
    const QStringList folders = WrenUIDesktopEntry::getAllAppDesktopEntrySearchPaths();
    for (QString folder : folders) {
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        if (path.startsWith(folder))
            return path.mid(folder.size()).replace(QLatin1Char('/'), QLatin1Char('-'));
    }
    return path;
}

AppInfo MimeAppsCore::resolveDesktopId(const QString& id)
{
    return ptr()->d->resolve(id);
}

AppInfo MimeAppsCorePrivate::resolve(const QString& id)
{
    if (id.isEmpty())
        return AppInfo();
    if (id.startsWith(QLatin1Char('/')))
        return AppInfo::appInfo(id);
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    // The Desktop Entry Specification's rule first: what gio and xdg-mime
    // write.
    for (const QString& folder : folders) {
        const QString file = fileOfId(folder, id);
        if (!file.isEmpty())
            return appInfoOfFile(file);
    }
    // Lists written by older versions name the file alone.
    if (id.contains(QLatin1Char('/')))
        return AppInfo();
    for (const QString& folder : folders) {
        const QString file = locateFile(id, QStringList(folder), 2);
        if (!file.isEmpty())
            return appInfoOfFile(file);
    }
    return AppInfo();
}

AppInfoList MimeAppsCore::allRegisteredApplications()
{
    AppInfoList result;
    const QStringList paths = WrenUIDesktopEntry::getAllAppDesktopEntryPaths();
    for (const QString& path : paths) {
        const WrenUIDesktopEntry entry(path);
        if (!entry.isDisplayable() || entry.getType() != QLatin1String("Application"))
            continue;
        const AppInfo app = appInfoFromDesktopEntry(entry);
        if (!app.isNull())
            result << app;
    }
    return result;
}

AppInfoList MimeAppsCorePrivate::ownApplications(const QString& mimeType)
{
    const StoredIds stored = storedIds(mimeType);
    AppInfoList system = systemMimeTypeApplications(mimeType);
    AppInfoList result;
    for (const QString& id : stored.defaults + stored.added) {
        const AppInfo app = resolve(id);
        if (app.isNull())
            continue;
        result << app;
        removeAll(system, app);
    }
    for (const QString& id : stored.removed) {
        const AppInfo app = resolve(id);
        if (!app.isNull())
            removeAll(system, app);
    }
    return result + system;
}

AppInfo MimeAppsCorePrivate::ownDefault(const QString& mimeType)
{
    // The first of ownApplications, without building the whole list when a
    // stored id resolves, nor reading more than the defaults when one of
    // them does.
    refresh();
    QStringList listed;
    for (const ListFile& file : lists) {
        fileList(file, defaultGroup, mimeType, &listed);
        for (const QString& id : qAsConst(listed)) {
            const AppInfo app = resolve(id);
            if (!app.isNull())
                return app;
        }
    }
    const StoredIds stored = storedIds(mimeType);
    for (const QString& id : stored.added) {
        const AppInfo app = resolve(id);
        if (!app.isNull())
            return app;
    }
    const AppInfoList apps = ownApplications(mimeType);
    return apps.isEmpty() ? AppInfo() : apps.first();
}

// The types a type is a kind of, nearest first and the most general,
// application/octet-stream, last; none for a type the database does not
// know (URL schemes among them).
static QStringList parentTypes(const QString& mimeType)
{
    const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForName(mimeType);
    if (!type.isValid())
        return QStringList();
    QStringList parents;
    bool octetStream = false;
    for (const QString& parent : type.allAncestors()) {
        if (parent == QLatin1String("application/octet-stream"))
            octetStream = true;
        else if (parent != type.name() && !parents.contains(parent))
            parents << parent;
    }
    if (octetStream)
        parents << QStringLiteral("application/octet-stream");
    return parents;
}

AppInfoList MimeAppsCore::mimeTypeApplications(const QString& givenType)
{
    const QString mimeType = d->canonical(givenType);
    AppInfoList result = d->ownApplications(mimeType);
    if (!result.isEmpty())
        return result;
    // No application of its own: those of its parent types, as the MIME
    // Applications Associations specification wants.
    for (const QString& parent : parentTypes(mimeType)) {
        for (const AppInfo& app : d->ownApplications(parent)) {
            if (!result.contains(app))
                result << app;
        }
    }
    return result;
}

AppInfo MimeAppsCore::defaultMimeTypeApplication(const QString& givenType)
{
    const QString mimeType = d->canonical(givenType);
    if (mimeType == QLatin1String("x-scheme-handler/mailto") && !defaultMailSenderExec().isEmpty())
        return AppInfo();
    if ((mimeType == QLatin1String("x-scheme-handler/http") || mimeType == QLatin1String("x-scheme-handler/https"))
        && !defaultWebBrowserExec().isEmpty())
        return AppInfo();
    const AppInfo own = d->ownDefault(mimeType);
    if (!own.isNull())
        return own;
    for (const QString& parent : parentTypes(mimeType)) {
        const AppInfo app = d->ownDefault(parent);
        if (!app.isNull())
            return app;
    }
    return AppInfo();
}

void MimeAppsCore::setAppsForMime(const QString& givenType, const AppInfoList& givenApps)
{
    const QString mimeType = d->canonical(givenType);
    // A list of empty records, as an odd caller may send, is no wish to
    // remove every application; a type without a name has no key.
    AppInfoList apps;
    for (const AppInfo& app : givenApps) {
        if (namesApplication(app))
            apps << app;
    }
    if (mimeType.isEmpty() || (apps.isEmpty() && !givenApps.isEmpty()))
        return;
    const AppInfoList current = mimeTypeApplications(mimeType);
    QStringList wantedIds;
    for (const AppInfo& app : apps) {
        if (app.source() != AppInfo::CommandSource)
            wantedIds << desktopId(app);
    }
    QStringList removed = d->readList(removedGroup, mimeType);
    for (const AppInfo& app : current) {
        const QString id = desktopId(app);
        if (!wantedIds.contains(id) && !removed.contains(id))
            removed << id;
    }
    QStringList added;
    for (AppInfo app : apps) {
        if (app.source() == AppInfo::CommandSource) {
            app = d->createDesktopFileForCommand(app, QStringList(mimeType));
            if (app.isNull())
                continue;
        }
        const QString id = desktopId(app);
        added << id;
        removed.removeAll(id);
    }
    d->writeAssociationList(addedGroup, mimeType, added);
    d->writeAssociationList(removedGroup, mimeType, removed);
    d->writeDesktopEntryValue(defaultGroup, mimeType, added.isEmpty() ? QString() : added.first());
}

void MimeAppsCore::setDefaultMimeTypeApplication(const QString& mimeType, AppInfo app)
{
    setDefaultMimeTypeApplication(QStringList(mimeType), app);
}

void MimeAppsCore::setDefaultMimeTypeApplication(const QStringList& givenTypes, AppInfo app)
{
    if (!namesApplication(app) || givenTypes.join(QString()).isEmpty())
        return;
    QStringList mimeTypes;
    for (const QString& type : givenTypes)
        mimeTypes << d->canonical(type);
    app = d->createDesktopFileForCommand(app, mimeTypes);
    if (app.isNull())
        return;
    const QString id = desktopId(app);
    for (const QString& mimeType : mimeTypes) {
        if (mimeType.isEmpty())
            continue;
        QStringList added = d->readList(addedGroup, mimeType);
        QStringList removed = d->readList(removedGroup, mimeType);
        if (removed.contains(id)) {
            removed.removeAll(id);
            d->writeAssociationList(removedGroup, mimeType, removed);
        }
        added.removeAll(id);
        added.prepend(id);
        d->writeAssociationList(addedGroup, mimeType, added);
        d->writeDesktopEntryValue(defaultGroup, mimeType, id);
    }
}

bool MimeAppsCore::setDefaultApplication(const AppInfo& app)
{
    if (app.source() == AppInfo::CommandSource)
        return false;
    const WrenUIDesktopEntry entry(app.desktopSourceFilePath());
    if (!entry.isValid())
        return false;
    const QStringList types = entry.getMimeType();
    for (const QString& type : types)
        setDefaultMimeTypeApplication(type, app);
    return true;
}

QStringList MimeAppsCore::readAssociationList(const QString& group, const QString& mimeType)
{
    return d->readList(group, d->canonical(mimeType));
}

void MimeAppsCore::writeAssociationList(const QString& group, const QString& mimeType, const QStringList& list)
{
    d->writeAssociationList(group, d->canonical(mimeType), list);
}

QString MimeAppsCore::defaultWebBrowserExec()
{
    return d->readValue(webBrowserKey);
}

QString MimeAppsCore::defaultMailClientExec()
{
    return d->readValue(mailClientKey);
}

QString MimeAppsCore::defaultMailSenderExec()
{
    return d->readValue(mailSenderKey);
}

void MimeAppsCore::setDefaultWebBrowserExec(const QString& exec)
{
    d->writeDesktopEntryValue(networkGroup, webBrowserKey, exec);
}

void MimeAppsCore::setDefaultMailClientExec(const QString& exec)
{
    d->writeDesktopEntryValue(networkGroup, mailClientKey, exec);
}

void MimeAppsCore::setDefaultMailSenderExec(const QString& exec)
{
    d->writeDesktopEntryValue(networkGroup, mailSenderKey, exec);
}

} // namespace Marlin
