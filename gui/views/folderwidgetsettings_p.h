#pragma once

#include "entry.h"
#include "views/folderwidgetsettings.h"
#include "runtime/iconsize.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

class QDataStream;
class QTimer;

namespace Marlin {

struct MARLINGUI_EXPORT ViewSettingsRecord
{
    // Model::Mode to size, ordered by mode.
    QMap<int, IconSize> iconSizeMap;
    int viewMode = 16;
    QByteArray tableHeaderState;
    QList<int> tableHiddenSections;
    QString propertySortName;
    int propertySortOrder = 0;

    bool operator==(const ViewSettingsRecord& other) const
    {
        return iconSizeMap == other.iconSizeMap && viewMode == other.viewMode
            && tableHeaderState == other.tableHeaderState
            && tableHiddenSections == other.tableHiddenSections
            && propertySortName == other.propertySortName
            && propertySortOrder == other.propertySortOrder;
    }
};

class MARLINGUI_EXPORT FolderWidgetSettingsPrivate
{
public:
    static FolderWidgetSettingsPrivate* get(FolderWidgetSettings* settings)
    {
        return settings->d.get();
    }

    // The stream forms of the map and of the hidden columns. The readers
    // trust no count further than the bytes left in the stream; a count
    // beyond them is a read error.
    static void writeIconSizeMap(QDataStream& stream, const QMap<int, IconSize>& map);
    static void readIconSizeMap(QDataStream& stream, QMap<int, IconSize>& map);
    static void writeSections(QDataStream& stream, const QList<int>& sections);
    static void readSections(QDataStream& stream, QList<int>& sections);
    static QByteArray encodeIconSizeMap(const QMap<int, IconSize>& map);
    static QMap<int, IconSize> decodeIconSizeMap(const QByteArray& bytes);
    static QByteArray encodeSections(const QList<int>& sections);
    static QList<int> decodeSections(const QByteArray& bytes);

    // The folder's settings file, or an empty string when the folder may
    // have none: no path, "." or ".." segments, a file outside the settings
    // folder, or a file path over the limit.
    QString settingsFilePath() const;
    // The record changed: save it later when it is the folder's own.
    void changed();

    ViewSettingsRecord global;
    ViewSettingsRecord folder;
    ViewSettingsRecord* current = &global;
    Entry entry;
    QTimer* saveTimer = nullptr;
    quint64 pathLimit = 0;
};

} // namespace Marlin
