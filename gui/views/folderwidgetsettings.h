#pragma once

#include "runtime/iconsize.h"
#include "marlingui_export.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

namespace Marlin {

class Entry;
class FolderWidgetSettingsPrivate;

// The view settings of one folder widget: view mode, icon size of each
// mode, table header state, hidden table columns and sort order. Two
// records: the global one, which the owner keeps as opaque state bytes, and
// the shown folder's own, kept in a small INI file under the generic data
// folder. The widget reads and changes whichever is current.
class MARLINGUI_EXPORT FolderWidgetSettings : public QObject
{
public:
    FolderWidgetSettings(const QString& propertySortName, int propertySortOrder,
                         QObject* parent = nullptr);
    // Writes a change that is still waiting for the save timer.
    ~FolderWidgetSettings() override;

    bool isIndividualSettingsEnabled() const;
    void setIndividualSettingsEnabled(bool on);
    // Loads the folder's record, or its built-in defaults, and decides which
    // record is current. Changes pending for the previous folder go to its
    // file first.
    void setEntry(const Entry& folder);

    IconSize iconSize() const;
    void setIconSize(IconSize size);
    int viewMode() const;
    void setViewMode(int mode);
    QByteArray tableHeaderState() const;
    void setTableHeaderState(const QByteArray& state);
    bool isTableSectionHidden(int column) const;
    void setTableSectionHidden(int column, bool hidden);
    QString propertySortName() const;
    void setPropertySortName(const QString& name);
    int propertySortOrder() const;
    void setPropertySortOrder(int order);

    // The global record, whichever record is current.
    QByteArray saveState() const;
    // Replaces the global record; what cannot be read stays fresh.
    void restoreState(const QByteArray& state);
    static QByteArray defaultState(bool big);
    static QMap<int, IconSize> defaultIconSizeMap(bool big);

private:
    bool loadFolderSettings();
    void saveFolderSettings();
    void flushPendingSave();
    bool applyFolderDefaults();

    friend class FolderWidgetSettingsPrivate;
    std::unique_ptr<FolderWidgetSettingsPrivate> d;
};

} // namespace Marlin
