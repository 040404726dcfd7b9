// View settings from outside: a panel's state bytes kept by the window, and
// a folder's settings file. Reading never fails; every record read holds no
// more items than its bytes could carry and a sort order of 0 or 1, state
// bytes read back as written, and every value of a file reads back the same
// once written again.

#include "entryfactory_p.h"
#include "views/folderwidgetsettings.h"
#include "views/folderwidgetsettings_p.h"
#include "fuzzsupport.h"
#include "views/plaininifile_p.h"
#include "vfs.h"

#include <QDir>
#include <QStandardPaths>

using namespace Marlin;

namespace {

QString folderPath;
QString settingsFile;

void checkRecord(const ViewSettingsRecord& r, int size)
{
    MARLIN_FUZZ_CHECK(r.iconSizeMap.size() <= size / 8 + 3, QString::number(r.iconSizeMap.size()));
    MARLIN_FUZZ_CHECK(r.tableHiddenSections.size() <= size / 4,
                      QString::number(r.tableHiddenSections.size()));
    // The folder widget reads the order as a Qt::SortOrder.
    MARLIN_FUZZ_CHECK(r.propertySortOrder == 0 || r.propertySortOrder == 1,
                      QString::number(r.propertySortOrder));
}

void readState(const QByteArray& bytes)
{
    FolderWidgetSettings s(QString(), 0);
    s.restoreState(bytes);
    const ViewSettingsRecord r = FolderWidgetSettingsPrivate::get(&s)->global;
    checkRecord(r, bytes.size());
    MARLIN_FUZZ_CHECK(r.viewMode == 2 || r.viewMode == 8 || r.viewMode == 16,
                      QString::number(r.viewMode));
    FolderWidgetSettings again(QStringLiteral("x"), 1);
    again.restoreState(s.saveState());
    MARLIN_FUZZ_CHECK(FolderWidgetSettingsPrivate::get(&again)->global == r,
                      QString::fromLatin1(s.saveState().toHex()));
}

// Texts and byte arrays, the values the writer takes, come back equal.
void rewriteValues(const QByteArray& bytes)
{
    const PlainIniFile file = PlainIniFile::parse(bytes);
    PlainIniFile copy;
    QStringList keys;
    for (const char* key : {"Enabled", "iconSizeMap", "viewMode", "tableHeaderState",
                            "tableHiddenSections", "propertySortName", "propertySortOrder"}) {
        const QString name = QStringLiteral("IndividualViewSettings/") + QLatin1String(key);
        const QVariant value = file.value(name);
        if (value.userType() == QMetaType::QString || value.userType() == QMetaType::QByteArray) {
            copy.setValue(name, value);
            keys.append(name);
        }
    }
    const PlainIniFile again = PlainIniFile::parse(copy.toBytes());
    for (const QString& key : qAsConst(keys))
        MARLIN_FUZZ_CHECK(again.value(key) == file.value(key), key);
}

void readFile(const QByteArray& bytes)
{
    rewriteValues(bytes);
    Fuzz::writeFile(settingsFile, bytes);
    FolderWidgetSettings s(QString(), 0);
    s.setEntry(EntryFactory::make(folderPath, folderPath, Entry::DirType));
    checkRecord(FolderWidgetSettingsPrivate::get(&s)->folder, bytes.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    // The settings files go to a folder of this process.
    qputenv("XDG_DATA_HOME", QFile::encodeName(Fuzz::scratchFolder() + QStringLiteral("/data")));
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    folderPath = Fuzz::scratchFolder() + QStringLiteral("/folder");
    QDir().mkpath(folderPath);
    const QString folder = data + QStringLiteral("/marlin/viewsettings/") + folderPath;
    QDir().mkpath(folder);
    settingsFile = folder + QStringLiteral("/viewsettingsrc");
    VFS::ptr();
    return 0;
}

// The first byte picks the reader: state bytes or a settings file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    if (data[0] % 2)
        readFile(bytes);
    else
        readState(bytes);
    return 0;
}
