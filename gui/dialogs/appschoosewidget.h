#pragma once

#include "runtime/appinfo.h"
#include "marlingui_export.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace Marlin {

// The ordered applications of one MIME type, first the preferred one. The
// caller fills it with setMime() and reads appInfoList() back; changed()
// reports the user's edits. Each row keeps its whole AppInfo under
// Qt::UserRole.
class MARLINGUI_EXPORT AppsChooseWidget : public QWidget
{
    Q_OBJECT
public:
    explicit AppsChooseWidget(QWidget* parent = nullptr);
    ~AppsChooseWidget() override;

    // Never emits changed().
    void setMime(const QString& mimeType, const QList<AppInfo>& apps);
    QList<AppInfo> appInfoList() const;

Q_SIGNALS:
    void changed();

public Q_SLOTS:
    void lvAppsCurrentChanged(QTreeWidgetItem* item);
    void pbAddAppClicked();
    void pbEditAppClicked();
    void pbRemoveAppClicked();
    void moveItemUp();
    void moveItemDown();
    void slotChanged();

protected:
    void checkEnables();
    void createApplicationListView(const QList<AppInfo>& apps);
    QTreeWidgetItem* createViewItem(const AppInfo& app);

private:
    void moveCurrentItem(int step);
    // The row shows the application and keeps it as its value.
    static void setViewItem(QTreeWidgetItem* item, const AppInfo& app);

    QString m_mimeType;
    QLabel* m_mimeNameLabel = nullptr;
    QLabel* m_mimeDescriptionLabel = nullptr;
    QTreeWidget* m_apps = nullptr;
    QToolButton* m_moveUp = nullptr;
    QToolButton* m_moveDown = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_remove = nullptr;
};

} // namespace Marlin
