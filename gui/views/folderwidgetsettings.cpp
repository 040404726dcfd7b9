/*
 * Keeps two records of view settings, one global and one for the folder shown, and a pointer to
 * whichever is in force. The getters and setters work through that pointer. Setting an entry first
 * stores what is pending for the old folder, then reads the new folder's own file, or failing that
 * picks defaults by its location, or falls back to the global record. A change to the folder
 * record is written to disk by a short timer, while the global record leaves and enters as a byte
 * array through saveState and restoreState.
 */
#include "views/folderwidgetsettings.h"

#include "entry.h"
#include "views/folderwidgetsettings_p.h"
#include "views/plaininifile_p.h"
#include "vfs.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

namespace Marlin {

namespace {

// The section of the file that holds the keys. A file without it counts as having no settings.
const char group[] = "IndividualViewSettings";
const int maxFilePathBytes = 4096;

QString genericDataFolder()
{
    // Looked up once and kept for the life of the process, so a later change of the standard
    // location is not followed.
    static const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return folder;
}

QString relativeFolder(const QString& path)
{
    return QStringLiteral("marlin/viewsettings/%1").arg(path);
}

QString filePathOf(const QString& path)
{
    // Both arguments go into one arg() call: with chained calls a "%2" inside the data folder's
    // name would itself be replaced. For the path "x/y" the result ends in
    // "marlin/viewsettings/x/y/viewsettingsrc".
    return QStringLiteral("%1/%2/viewsettingsrc").arg(genericDataFolder(), relativeFolder(path));
}

bool isViewMode(int mode)
{
    return mode == 2 || mode == 8 || mode == 16;
}

// The order is read as a Qt::SortOrder, which has two values; any other
// number from a state or a file is the default, ascending.
int sortOrderOf(int order)
{
    return order == Qt::DescendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
}

// What is left to read, or -1 when the device cannot tell.
qint64 bytesLeft(QDataStream& stream)
{
    QIODevice* device = stream.device();
    return device ? device->bytesAvailable() : -1;
}

// A count that the bytes left cannot hold, at itemSize bytes an item, is a
// read error.
bool readCount(QDataStream& stream, qint64 itemSize, qint32& count)
{
    count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok)
        return false;
    const qint64 left = bytesLeft(stream);
    // The product is taken in 64 bits, so a huge count cannot wrap round to a small one. A count
    // of 1000 at 4 bytes an item needs 4000 bytes left.
    if (count < 0 || left < 0 || qint64(count) * itemSize > left) {
        // The callers hand errors on through the stream's status alone, so a refused count has to
        // be marked there.
        stream.setStatus(QDataStream::ReadCorruptData);
        count = 0;
        return false;
    }
    return true;
}

} // namespace

// Stream forms.

void FolderWidgetSettingsPrivate::writeIconSizeMap(QDataStream& stream,
                                                   const QMap<int, IconSize>& map)
{
    // Highest mode first, as the settings have always been written.
    stream << qint32(map.size());
    // The iterator starts past the last entry, hence the step back before each read. The default
    // map is written in the order 16, 8, 2; the reader inserts by key and does not depend on it.
    for (auto it = map.constEnd(); it != map.constBegin();) {
        --it;
        stream << qint32(it.key()) << it.value();
    }
}

void FolderWidgetSettingsPrivate::readIconSizeMap(QDataStream& stream, QMap<int, IconSize>& map)
{
    map.clear();
    qint32 count = 0;
    // A pair is reckoned at 8 bytes, 4 of them for the mode: with 24 bytes left a count of 3
    // passes and 4 is refused.
    if (!readCount(stream, 8, count))
        return;
    for (qint32 i = 0; i < count; ++i) {
        qint32 mode = 0;
        IconSize size;
        stream >> mode >> size;
        if (stream.status() != QDataStream::Ok) {
            // A map cut off midway is dropped whole, so a caller gets either all the pairs or
            // none.
            map.clear();
            return;
        }
        map.insert(mode, size);
    }
}

void FolderWidgetSettingsPrivate::writeSections(QDataStream& stream, const QList<int>& sections)
{
    stream << qint32(sections.size());
    for (int section : sections)
        stream << qint32(section);
}

void FolderWidgetSettingsPrivate::readSections(QDataStream& stream, QList<int>& sections)
{
    sections.clear();
    qint32 count = 0;
    if (!readCount(stream, 4, count))
        return;
    for (qint32 i = 0; i < count; ++i) {
        qint32 section = 0;
        stream >> section;
        if (stream.status() != QDataStream::Ok) {
            sections.clear();
            return;
        }
        sections.append(section);
    }
}

QByteArray FolderWidgetSettingsPrivate::encodeIconSizeMap(const QMap<int, IconSize>& map)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    writeIconSizeMap(stream, map);
    return bytes;
}

// The stream's status is not passed on: damaged or empty bytes give an empty map, and iconSize()
// then answers with a default IconSize.
QMap<int, IconSize> FolderWidgetSettingsPrivate::decodeIconSizeMap(const QByteArray& bytes)
{
    QMap<int, IconSize> map;
    QDataStream stream(bytes);
    readIconSizeMap(stream, map);
    return map;
}

QByteArray FolderWidgetSettingsPrivate::encodeSections(const QList<int>& sections)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    writeSections(stream, sections);
    return bytes;
}

QList<int> FolderWidgetSettingsPrivate::decodeSections(const QByteArray& bytes)
{
    QList<int> sections;
    QDataStream stream(bytes);
    readSections(stream, sections);
    return sections;
}

// An empty result means that the entry can have no settings file; loading and saving both stop on
// it.
QString FolderWidgetSettingsPrivate::settingsFilePath() const
{
    const QString path = entry.path();
    const QString data = genericDataFolder();
    if (path.isEmpty() || data.isEmpty())
        return QString();
    // The entry path is the file's folder as it stands: a "." or ".."
    // segment, as a host or user name may give, would lead out of it.
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral("..")))
        return QString();
    // Measured in encoded bytes, not characters, because a character outside ASCII may take
    // several bytes in a file name.
    if (quint64(QFile::encodeName(path).size()) >= pathLimit)
        return QString();
    const QString file = filePathOf(path);
    // cleanPath drops the trailing slash, so the comparison below adds one back; without it a
    // sibling folder such as "viewsettings2" would pass as well.
    const QString base = QDir::cleanPath(data + QLatin1Char('/') + relativeFolder(QString()));
    if (!QDir::cleanPath(file).startsWith(base + QLatin1Char('/')))
        return QString();
    return file;
}

void FolderWidgetSettingsPrivate::changed()
{
    // Changes to the global record are not written here; they are kept through saveState().
    // Starting a running timer restarts it, so a burst of changes is stored once, after the last
    // of them.
    if (current == &folder)
        saveTimer->start();
}

// The class.

FolderWidgetSettings::FolderWidgetSettings(const QString& propertySortName, int propertySortOrder,
                                           QObject* parent)
    : QObject(parent), d(new FolderWidgetSettingsPrivate)
{
    d->global.iconSizeMap = defaultIconSizeMap(false);
    d->global.propertySortName = propertySortName;
    d->global.propertySortOrder = sortOrderOf(propertySortOrder);
    d->folder = d->global;
    d->current = &d->global;
    d->saveTimer = new QTimer(this);
    d->saveTimer->setSingleShot(true);
    d->saveTimer->setInterval(200);
    connect(d->saveTimer, &QTimer::timeout, this, [this] { saveFolderSettings(); });
    // n is the length of the file path for an empty entry path. If it is 60, the limit is 4037,
    // the longest entry path accepted has 4036 bytes and the whole file path then has 4096.
    const qint64 n = QFile::encodeName(filePathOf(QString())).size();
    d->pathLimit = quint64(maxFilePathBytes - (n - 1));
}

FolderWidgetSettings::~FolderWidgetSettings()
{
    // A change made within the timer's last 200 ms would be lost otherwise. The timer is a child
    // object and still exists at this point.
    flushPendingSave();
}

bool FolderWidgetSettings::isIndividualSettingsEnabled() const
{
    // The pointer itself is the on/off state. There is no separate flag to keep in step, and
    // "Enabled" in the file is derived from it.
    return d->current == &d->folder;
}

void FolderWidgetSettings::setIndividualSettingsEnabled(bool on)
{
    flushPendingSave();
    if (!on) {
        d->current = &d->global;
        // The folder record is written with "Enabled" false, not erased, so turning the settings
        // on again finds its values. The file also keeps setEntry from applying the location
        // defaults on the next visit.
        saveFolderSettings();
        return;
    }
    if (loadFolderSettings()) {
        // Loading has set the pointer from the stored "Enabled", which may be false, so it is set
        // again here.
        d->current = &d->folder;
        saveFolderSettings();
        return;
    }
    // With nothing stored, the folder starts from a copy of the global settings and the view does
    // not jump when they are turned on.
    d->folder = d->global;
    if (d->settingsFilePath().isEmpty())
        return;
    d->current = &d->folder;
    saveFolderSettings();
}

void FolderWidgetSettings::setEntry(const Entry& folder)
{
    if (folder == d->entry)
        return;
    // Must come before the entry changes: the file path is derived from the entry, and the old
    // folder's settings would end up in the new folder's file.
    flushPendingSave();
    d->entry = folder;
    if (loadFolderSettings())
        return;
    // Location defaults are not saved at this point; a file appears once a setting is changed or
    // the individual settings are switched.
    d->current = applyFolderDefaults() ? &d->folder : &d->global;
}

IconSize FolderWidgetSettings::iconSize() const
{
    // Sizes are stored per view mode. With the small defaults, mode 16 gives Size16 and mode 2
    // gives Size64.
    return d->current->iconSizeMap.value(d->current->viewMode, IconSize());
}

void FolderWidgetSettings::setIconSize(IconSize size)
{
    // The lookup inserts a default size for a mode that has none. That equals what iconSize()
    // reports, so setting the same value is not taken for a change.
    IconSize& stored = d->current->iconSizeMap[d->current->viewMode];
    if (stored == size)
        return;
    stored = size;
    d->changed();
}

int FolderWidgetSettings::viewMode() const
{
    return d->current->viewMode;
}

void FolderWidgetSettings::setViewMode(int mode)
{
    if (d->current->viewMode == mode)
        return;
    d->current->viewMode = mode;
    d->changed();
}

QByteArray FolderWidgetSettings::tableHeaderState() const
{
    return d->current->tableHeaderState;
}

void FolderWidgetSettings::setTableHeaderState(const QByteArray& state)
{
    if (d->current->tableHeaderState == state)
        return;
    d->current->tableHeaderState = state;
    d->changed();
}

bool FolderWidgetSettings::isTableSectionHidden(int column) const
{
    return d->current->tableHiddenSections.contains(column);
}

void FolderWidgetSettings::setTableSectionHidden(int column, bool hidden)
{
    // Hiding checks for the column first so that it is not listed twice; showing removes all
    // occurrences, since a list read from a file may hold duplicates.
    QList<int>& sections = d->current->tableHiddenSections;
    if (hidden) {
        if (sections.contains(column))
            return;
        sections.append(column);
    } else if (sections.removeAll(column) == 0) {
        return;
    }
    d->changed();
}

QString FolderWidgetSettings::propertySortName() const
{
    return d->current->propertySortName;
}

void FolderWidgetSettings::setPropertySortName(const QString& name)
{
    if (d->current->propertySortName == name)
        return;
    d->current->propertySortName = name;
    d->changed();
}

int FolderWidgetSettings::propertySortOrder() const
{
    return d->current->propertySortOrder;
}

void FolderWidgetSettings::setPropertySortOrder(int order)
{
    // Normalized before the comparison, so that an unknown number such as 5 counts as ascending
    // and causes no save if that is already stored.
    order = sortOrderOf(order);
    if (d->current->propertySortOrder == order)
        return;
    d->current->propertySortOrder = order;
    d->changed();
}

QByteArray FolderWidgetSettings::saveState() const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The global record is taken even while the folder's own is in force. The fields must be
    // written in the order in which restoreState reads them.
    const ViewSettingsRecord& r = d->global;
    FolderWidgetSettingsPrivate::writeIconSizeMap(stream, r.iconSizeMap);
    stream << qint32(r.viewMode) << r.tableHeaderState;
    FolderWidgetSettingsPrivate::writeSections(stream, r.tableHiddenSections);
    stream << r.propertySortName << qint32(r.propertySortOrder);
    return bytes;
}

void FolderWidgetSettings::restoreState(const QByteArray& state)
{
    ViewSettingsRecord& r = d->global;
    // Assigned in place, so the pointer to the record in force stays valid. Whatever the state
    // fails to supply keeps these initial values.
    r = ViewSettingsRecord();
    if (state.isEmpty())
        return;
    QDataStream stream(state);
    QMap<int, IconSize> map;
    FolderWidgetSettingsPrivate::readIconSizeMap(stream, map);
    if (stream.status() != QDataStream::Ok)
        return;
    qint32 mode = 0;
    stream >> mode;
    // Sizes and mode are accepted together: an unknown mode discards the sizes read before it too.
    if (stream.status() != QDataStream::Ok || !isViewMode(mode))
        return;
    r.iconSizeMap = map;
    r.viewMode = mode;
    QByteArray header;
    QList<int> sections;
    stream >> header;
    FolderWidgetSettingsPrivate::readSections(stream, sections);
    // A state that ends after the header, as defaultState() writes it, stops here with its sizes
    // and mode already applied.
    if (stream.status() != QDataStream::Ok)
        return;
    r.tableHeaderState = header;
    r.tableHiddenSections = sections;
    // A state without the sort fields is complete as well; the sort settings then stay as reset
    // above.
    if (stream.atEnd())
        return;
    QString name;
    qint32 order = 0;
    stream >> name >> order;
    if (stream.status() != QDataStream::Ok)
        return;
    r.propertySortName = name;
    r.propertySortOrder = sortOrderOf(order);
}

QByteArray FolderWidgetSettings::defaultState(bool big)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    FolderWidgetSettingsPrivate::writeIconSizeMap(stream, defaultIconSizeMap(big));
    stream << qint32(big ? 2 : 16) << QByteArray();
    return bytes;
}

QMap<int, IconSize> FolderWidgetSettings::defaultIconSizeMap(bool big)
{
    // The keys are view modes: 8 table, 16 list, 2 icons.
    QMap<int, IconSize> map;
    map.insert(8, big ? IconSize::Size48 : IconSize::Size16);
    map.insert(16, big ? IconSize::Size48 : IconSize::Size16);
    map.insert(2, big ? IconSize::Size128 : IconSize::Size64);
    return map;
}

bool FolderWidgetSettings::loadFolderSettings()
{
    const QString file = d->settingsFilePath();
    if (file.isEmpty() || !QFileInfo::exists(file))
        return false;
    // Read as plain text: QSettings would hand "@Variant(...)" values, however
    // escaped, to Qt's stream readers, which trust the counts they read.
    QFile raw(file);
    if (!raw.open(QIODevice::ReadOnly))
        return false;
    const PlainIniFile s = PlainIniFile::parse(raw.readAll());
    // Nothing has been changed up to here, so on false the caller can still choose other settings.
    if (!s.childGroups().contains(QLatin1String(group)))
        return false;
    auto value = [&s](const char* key, const QVariant& defaultValue) {
        return s.value(QLatin1String(group) + QLatin1Char('/') + QLatin1String(key), defaultValue);
    };
    // The folder record is filled below even when this selects the global one;
    // setIndividualSettingsEnabled relies on that to bring the stored values back.
    d->current = value("Enabled", false).toBool() ? &d->folder : &d->global;
    ViewSettingsRecord& r = d->folder;
    r.iconSizeMap = FolderWidgetSettingsPrivate::decodeIconSizeMap(
        value("iconSizeMap", QByteArray()).toByteArray());
    r.viewMode = value("viewMode", 16).toInt();
    r.tableHeaderState = value("tableHeaderState", QByteArray()).toByteArray();
    r.tableHiddenSections = FolderWidgetSettingsPrivate::decodeSections(
        value("tableHiddenSections", QByteArray()).toByteArray());
    r.propertySortName = value("propertySortName", QString()).toString();
    r.propertySortOrder = sortOrderOf(value("propertySortOrder", 0).toInt());
    return true;
}

void FolderWidgetSettings::saveFolderSettings()
{
    const QString file = d->settingsFilePath();
    if (file.isEmpty())
        return;
    // QSaveFile does not create missing folders, so the path has to exist before it opens the
    // file.
    if (!QDir(genericDataFolder()).mkpath(relativeFolder(d->entry.path())))
        return;
    // The whole file is written anew, as QSettings lays it out; QSettings
    // itself would first parse what the file holds.
    const ViewSettingsRecord& r = d->folder;
    PlainIniFile s;
    auto setValue = [&s](const char* key, const QVariant& value) {
        s.setValue(QLatin1String(group) + QLatin1Char('/') + QLatin1String(key), value);
    };
    setValue("Enabled", isIndividualSettingsEnabled());
    setValue("iconSizeMap", FolderWidgetSettingsPrivate::encodeIconSizeMap(r.iconSizeMap));
    setValue("viewMode", r.viewMode);
    setValue("tableHeaderState", r.tableHeaderState);
    setValue("tableHiddenSections", FolderWidgetSettingsPrivate::encodeSections(r.tableHiddenSections));
    setValue("propertySortName", r.propertySortName);
    setValue("propertySortOrder", r.propertySortOrder);
    // The bytes go to a temporary file that replaces the old one on commit. Returning early leaves
    // the earlier settings file as it was.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(s.toBytes()) < 0)
        return;
    out.commit();
}

void FolderWidgetSettings::flushPendingSave()
{
    if (!d->saveTimer || !d->saveTimer->isActive())
        return;
    // Stopped first, so that the timer does not write the same settings a second time.
    d->saveTimer->stop();
    saveFolderSettings();
}

bool FolderWidgetSettings::applyFolderDefaults()
{
    QString local = d->entry.localPath();
    if (local.isEmpty())
        return false;
    const QString trash = VFS::ptr()->trashEntry().localPath();
    int mode = 0;
    QString sortName;
    int sortOrder = 0;
    auto below = [](const QString& path, QStandardPaths::StandardLocation location) {
        const QString folder = QStandardPaths::writableLocation(location);
        // The slash keeps "Documents2" from counting as below "Documents". An unset location is
        // skipped, as it would leave a bare "/" that matches any absolute path.
        return !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
    };
    // Compared exactly and before a slash is added, so folders inside the trash go on to the
    // location tests.
    if (!trash.isEmpty() && local == trash) {
        mode = 8;
        sortName = QStringLiteral("Deleted");
        sortOrder = 1;
    } else {
        // With the slash, the location's own folder matches too: "/d/Documents" becomes
        // "/d/Documents/". The first match wins if one location lies inside another.
        if (!local.endsWith(QLatin1Char('/')))
            local += QLatin1Char('/');
        if (below(local, QStandardPaths::DocumentsLocation)) {
            mode = 8;
            sortName = QStringLiteral("Name");
        } else if (below(local, QStandardPaths::DownloadLocation)) {
            mode = 8;
            sortName = QStringLiteral("Modified");
            // 1 is Qt::DescendingOrder, which puts the latest modification first.
            sortOrder = 1;
        } else if (below(local, QStandardPaths::MoviesLocation)
                   || below(local, QStandardPaths::PicturesLocation)) {
            mode = 2;
            sortName = QStringLiteral("Name");
        } else {
            return false;
        }
    }
    // Reached only after a location has matched; on the false returns above the folder record is
    // untouched.
    ViewSettingsRecord& r = d->folder;
    r = ViewSettingsRecord();
    r.iconSizeMap = defaultIconSizeMap(false);
    r.viewMode = mode;
    r.propertySortName = sortName;
    r.propertySortOrder = sortOrder;
    return true;
}

} // namespace Marlin
