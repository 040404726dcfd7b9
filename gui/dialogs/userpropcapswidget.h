#pragma once

#include "marlingui_export.h"

#include <QMap>
#include <QWidget>

class QListWidget;
class QListWidgetItem;

namespace Marlin {

// The control dialog's page of the props plug-ins each account may use.
// Root edits every account: its own switches in its own settings, the
// others' in the system-wide file that their settings fall back to. Any
// other user sees and edits only their own.
class MARLINGUI_EXPORT UserPropCapsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit UserPropCapsWidget(QWidget* parent);
    ~UserPropCapsWidget() override;

    QListWidget* userList() const { return m_users; }
    QListWidget* pluginList() const { return m_plugins; }

    void fillUsers();
    // Writes the pending switches; they stay pending afterwards.
    void done();

public Q_SLOTS:
    void userSelected(QListWidgetItem* current, QListWidgetItem* previous);
    void pluginChanged(QListWidgetItem* item);

private:
    bool storedSwitch(uint uid, const QString& fileName) const;

    QListWidget* m_users;
    QListWidget* m_plugins;
    QMap<uint, QMap<QString, bool>> m_pending;
};

} // namespace Marlin
