#include "mimeappscore.h"

#include "corepaths.h"
#include "wrenmimeappslists.h"
#include "wrenuidesktopentry.h"

#include <KConfig>
#include <KConfigGroup>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QHash>
#include <QVector>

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

// A desktop file to list, or a command to make one for.
bool namesApplication(const AppInfo& app)
{
    return app.source() == AppInfo::CommandSource ? !app.exec().trimmed().isEmpty()
                                                  : !app.desktopSourceFilePath().isEmpty();
}

} // namespace

class MimeAppsCorePrivate
{
public:
    // Re-reads the cascade when any of its files changed since last time.
    KConfig* view();
    QStringList readList(const QString& group, const QString& mimeType);
    QString readValue(const QString& key);
    void writeAssociationList(const QString& group, const QString& mimeType, const QStringList& list);
    // A null value deletes the key.
    void writeDesktopEntryValue(const QString& group, const QString& key, const QString& value);
    AppInfo createDesktopFileForCommand(const AppInfo& app, const QStringList& mimeTypes);
    QString uniqueDesktopFileName(const QString& base);
    AppInfoList systemMimeTypeApplications(const QString& mimeType);
    // The stored ids in order (defaults, then added) and the removed ones.
    void storedIds(const QString& mimeType, QStringList* ids, QStringList* removed);
    // The application of a desktop file, parsed again only when it changed.
    AppInfo appInfoOfFile(const QString& path);

    AppInfo resolve(const QString& id);

    QHash<QString, QPair<Stamp, AppInfo>> parsed;

    std::unique_ptr<KConfig> merged;
    QStringList files;
    QVector<Stamp> stamps;
    bool read = false;
};

KConfig* MimeAppsCorePrivate::view()
{
    const QStringList nowFiles = GetMimeappsLists();
    QVector<Stamp> nowStamps;
    nowStamps.reserve(nowFiles.size());
    for (const QString& file : nowFiles)
        nowStamps << stampOf(file);
    if (read && nowFiles == files && nowStamps == stamps)
        return merged.get();

    read = true;
    files = nowFiles;
    stamps = nowStamps;
    merged.reset();
    if (files.isEmpty())
        return nullptr;
    merged = std::make_unique<KConfig>(files.first(), KConfig::CascadeConfig,
                                       QStandardPaths::GenericConfigLocation);
    QStringList rest = files.mid(1);
    std::reverse(rest.begin(), rest.end());
    merged->addConfigSources(rest);
    return merged.get();
}

QStringList MimeAppsCorePrivate::readList(const QString& group, const QString& mimeType)
{
    KConfig* config = view();
    if (!config)
        return QStringList();
    return KConfigGroup(config, group).readXdgListEntry(mimeType);
}

QString MimeAppsCorePrivate::readValue(const QString& key)
{
    KConfig* config = view();
    if (!config)
        return QString();
    return KConfigGroup(config, networkGroup).readEntry(key, QString());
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
        if (otherGroup.hasKey(key)) {
            otherGroup.deleteEntry(key);
            other.sync();
        }
    }
}

void MimeAppsCorePrivate::storedIds(const QString& mimeType, QStringList* ids, QStringList* removed)
{
    KConfig* config = view();
    if (!config)
        return;
    const QStringList defaults = KConfigGroup(config, defaultGroup).readXdgListEntry(mimeType);
    *ids = defaults;
    const QStringList added = KConfigGroup(config, addedGroup).readXdgListEntry(mimeType);
    for (const QString& id : added) {
        if (!defaults.contains(id))
            *ids << id;
    }
    const QStringList all = KConfigGroup(config, removedGroup).readXdgListEntry(mimeType);
    for (const QString& id : all) {
        if (!ids->contains(id))
            *removed << id;
    }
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
    const QString base = AppInfo::nameByExec(app.exec());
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
    entry.setExec(app.exec());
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

AppInfoList MimeAppsCore::mimeTypeApplications(const QString& mimeType)
{
    QStringList ids;
    QStringList removed;
    d->storedIds(mimeType, &ids, &removed);
    AppInfoList system = d->systemMimeTypeApplications(mimeType);
    AppInfoList result;
    for (const QString& id : qAsConst(ids)) {
        const AppInfo app = d->resolve(id);
        if (app.isNull())
            continue;
        result << app;
        removeAll(system, app);
    }
    for (const QString& id : qAsConst(removed)) {
        const AppInfo app = d->resolve(id);
        if (!app.isNull())
            removeAll(system, app);
    }
    return result + system;
}

AppInfo MimeAppsCore::defaultMimeTypeApplication(const QString& mimeType)
{
    if (mimeType == QLatin1String("x-scheme-handler/mailto") && !defaultMailSenderExec().isEmpty())
        return AppInfo();
    if ((mimeType == QLatin1String("x-scheme-handler/http") || mimeType == QLatin1String("x-scheme-handler/https"))
        && !defaultWebBrowserExec().isEmpty())
        return AppInfo();
    // The first of mimeTypeApplications, without building the whole list
    // when a stored id resolves.
    QStringList ids;
    QStringList removed;
    d->storedIds(mimeType, &ids, &removed);
    for (const QString& id : qAsConst(ids)) {
        const AppInfo app = d->resolve(id);
        if (!app.isNull())
            return app;
    }
    const AppInfoList apps = mimeTypeApplications(mimeType);
    return apps.isEmpty() ? AppInfo() : apps.first();
}

void MimeAppsCore::setAppsForMime(const QString& mimeType, const AppInfoList& givenApps)
{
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

void MimeAppsCore::setDefaultMimeTypeApplication(const QStringList& mimeTypes, AppInfo app)
{
    if (!namesApplication(app) || mimeTypes.join(QString()).isEmpty())
        return;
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
    return d->readList(group, mimeType);
}

void MimeAppsCore::writeAssociationList(const QString& group, const QString& mimeType, const QStringList& list)
{
    d->writeAssociationList(group, mimeType, list);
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
