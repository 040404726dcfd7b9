/*
 * Shows the applications of one MIME type as rows whose order is their priority, and lets the user
 * add, edit, remove and move them. The AppInfo stored in column 0 of a row is the real value, and
 * the texts are only its display: setViewItem() writes both, while appInfoList() and the edit code
 * read the stored value. User edits end with checkEnables() and then changed(). Filling the list
 * through setMime() refreshes the buttons too, but does not emit changed().
 */
#include "dialogs/appschoosewidget.h"

#include "dialogs/applicationdialog.h"
#include "dialogs/guardedsignalblocker.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace Marlin {

// Builds an empty list. The closing checkEnables() therefore leaves Add as the one enabled button
// until setMime() supplies rows or the user adds one.
AppsChooseWidget::AppsChooseWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_mimeNameLabel = new QLabel(this);
    m_mimeNameLabel->setObjectName(QStringLiteral("mimeNameLabel"));
    m_mimeNameLabel->setAlignment(Qt::AlignCenter);
    m_mimeNameLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_mimeNameLabel);

    auto* descriptionRow = new QHBoxLayout;
    auto* descriptionTitle = new QLabel(tr("Description:"), this);
    descriptionTitle->setObjectName(QStringLiteral("label_2"));
    descriptionRow->addWidget(descriptionTitle);
    m_mimeDescriptionLabel = new QLabel(this);
    m_mimeDescriptionLabel->setObjectName(QStringLiteral("mimeDescriptionLabel"));
    m_mimeDescriptionLabel->setTextFormat(Qt::PlainText);
    m_mimeDescriptionLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    descriptionRow->addWidget(m_mimeDescriptionLabel);
    layout->addLayout(descriptionRow);

    auto* listTitle = new QLabel(tr("Available applications (by priority):"), this);
    listTitle->setObjectName(QStringLiteral("label"));
    layout->addWidget(listTitle);

    m_apps = new QTreeWidget(this);
    m_apps->setObjectName(QStringLiteral("pLVApps"));
    m_apps->setHeaderLabels({tr("Application"), tr("Command")});
    m_apps->header()->setStretchLastSection(true);
    m_apps->header()->setSectionsMovable(false);
    m_apps->setRootIsDecorated(false);
    m_apps->setAllColumnsShowFocus(true);
    m_apps->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_apps);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    m_moveUp = new QToolButton(this);
    m_moveUp->setObjectName(QStringLiteral("pTBMoveUp"));
    m_moveUp->setIcon(QIcon::fromTheme(QStringLiteral("go-up")));
    m_moveUp->setToolTip(tr("Increase priority of selected item"));
    buttons->addWidget(m_moveUp);
    m_moveDown = new QToolButton(this);
    m_moveDown->setObjectName(QStringLiteral("pTBMoveDown"));
    m_moveDown->setIcon(QIcon::fromTheme(QStringLiteral("go-down")));
    m_moveDown->setToolTip(tr("Decrease priority of selected item"));
    buttons->addWidget(m_moveDown);
    buttons->addStretch();
    m_add = new QPushButton(tr("Add..."), this);
    m_add->setObjectName(QStringLiteral("pPBAddApp"));
    buttons->addWidget(m_add);
    m_edit = new QPushButton(tr("Edit..."), this);
    m_edit->setObjectName(QStringLiteral("pPBEditApp"));
    buttons->addWidget(m_edit);
    m_remove = new QPushButton(tr("Remove"), this);
    m_remove->setObjectName(QStringLiteral("pPBRemoveApp"));
    buttons->addWidget(m_remove);
    layout->addLayout(buttons);

    connect(m_apps, &QTreeWidget::currentItemChanged, this,
            &AppsChooseWidget::lvAppsCurrentChanged);
    // The slot takes no arguments, so the signal's item and column are dropped. It edits the
    // current row, which the double click has just made current.
    connect(m_apps, &QTreeWidget::itemDoubleClicked, this, &AppsChooseWidget::pbEditAppClicked);
    connect(m_moveUp, &QToolButton::clicked, this, &AppsChooseWidget::moveItemUp);
    connect(m_moveDown, &QToolButton::clicked, this, &AppsChooseWidget::moveItemDown);
    connect(m_add, &QPushButton::clicked, this, &AppsChooseWidget::pbAddAppClicked);
    connect(m_edit, &QPushButton::clicked, this, &AppsChooseWidget::pbEditAppClicked);
    connect(m_remove, &QPushButton::clicked, this, &AppsChooseWidget::pbRemoveAppClicked);
    checkEnables();
}

AppsChooseWidget::~AppsChooseWidget() = default;

// Replaces all rows, so edits of the previous type are lost unless the caller has read
// appInfoList() first.
void AppsChooseWidget::setMime(const QString& mimeType, const QList<AppInfo>& apps)
{
    m_mimeType = mimeType;
    m_mimeNameLabel->setText(tr("Mime-type: %1").arg(mimeType));
    m_mimeDescriptionLabel->setText(QMimeDatabase().mimeTypeForName(mimeType).comment());
    createApplicationListView(apps);
}

// Rebuilds the list from the rows, top to bottom: index 0 is the application with the highest
// priority. The stored values are returned, not the displayed texts.
QList<AppInfo> AppsChooseWidget::appInfoList() const
{
    QList<AppInfo> list;
    for (int i = 0; i < m_apps->topLevelItemCount(); ++i)
        list.append(m_apps->topLevelItem(i)->data(0, Qt::UserRole).value<AppInfo>());
    return list;
}

// The item passed in is not needed, since checkEnables() asks the tree for its current row.
void AppsChooseWidget::lvAppsCurrentChanged(QTreeWidgetItem*)
{
    checkEnables();
}

void AppsChooseWidget::pbAddAppClicked()
{
    // Starts as an empty AppInfo on the stack. The dialog writes to it only on OK, and a cancelled
    // dialog returns before a row is made.
    AppInfo app;
    ApplicationDialog dialog(&app, false, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The first row has the highest priority; the current row stays.
    m_apps->insertTopLevelItem(0, createViewItem(app));
    // The insertion shifts the current row without making another row current, so the buttons need
    // a refresh. If row 0 was current, it is now row 1 and Move up has to become available.
    checkEnables();
    Q_EMIT changed();
}

// Edits a copy of the row's AppInfo and stores it back only after OK, so Cancel leaves the row
// alone. The row keeps its place and thus its priority.
void AppsChooseWidget::pbEditAppClicked()
{
    QTreeWidgetItem* item = m_apps->currentItem();
    if (!item)
        return;
    AppInfo app = item->data(0, Qt::UserRole).value<AppInfo>();
    ApplicationDialog dialog(&app, true, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    setViewItem(item, app);
    checkEnables();
    Q_EMIT changed();
}

// Asks before removing the current row. No is the default button, so pressing Enter at once keeps
// the application.
void AppsChooseWidget::pbRemoveAppClicked()
{
    QTreeWidgetItem* item = m_apps->currentItem();
    if (!item)
        return;
    const QString name = item->data(0, Qt::UserRole).value<AppInfo>().name();
    QMessageBox box(QMessageBox::Warning, tr("Removing application"),
                    tr("Are you sure you want to remove application '%1'?").arg(name),
                    QMessageBox::Yes | QMessageBox::No, this);
    // The name comes from a desktop file or a command: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() == QMessageBox::No)
        return;
    // takeTopLevelItem() hands ownership to the caller, so the item must be deleted here or it
    // would leak.
    delete m_apps->takeTopLevelItem(m_apps->indexOfTopLevelItem(item));
    // Checked once the row is gone, because the row count decides about Move down: removing C from
    // A, B, C makes B the last row.
    checkEnables();
    Q_EMIT changed();
}

void AppsChooseWidget::moveItemUp()
{
    moveCurrentItem(-1);
}

void AppsChooseWidget::moveItemDown()
{
    moveCurrentItem(1);
}

// Moves the current row by step, -1 for up and 1 for down. A target outside the list is ignored,
// so changed() reports real moves only.
void AppsChooseWidget::moveCurrentItem(int step)
{
    QTreeWidgetItem* item = m_apps->currentItem();
    if (!item)
        return;
    const int row = m_apps->indexOfTopLevelItem(item);
    const int target = row + step;
    if (row < 0 || target < 0 || target >= m_apps->topLevelItemCount())
        return;
    m_apps->takeTopLevelItem(row);
    // The target needs no correction for the row just taken out. Moving row 1 of three down gives
    // target 2; two rows remain, and inserting at 2 appends the item.
    m_apps->insertTopLevelItem(target, item);
    // Taking the row out makes the tree lose it as current. Setting it again lets repeated clicks
    // move the same application.
    m_apps->setCurrentItem(item);
    checkEnables();
    Q_EMIT changed();
}

void AppsChooseWidget::slotChanged()
{
    Q_EMIT changed();
}

// Derives the state of the buttons from the current row, and must run after each change of the
// current row, its position or the row count. Edit and Remove need a row with a non-null AppInfo;
// moving depends on the position alone.
void AppsChooseWidget::checkEnables()
{
    QTreeWidgetItem* item = m_apps->currentItem();
    // Without a current row a null AppInfo stands in, which disables Edit and Remove.
    const AppInfo app = item ? item->data(0, Qt::UserRole).value<AppInfo>() : AppInfo();
    m_add->setEnabled(true);
    m_edit->setEnabled(!app.isNull());
    m_remove->setEnabled(!app.isNull());
    const QModelIndex current = m_apps->currentIndex();
    if (current.isValid()) {
        // With three rows, row 0 can only go down and row 2 only up. A single row is first and
        // last at once, so both buttons are off.
        m_moveUp->setEnabled(current.row() != 0);
        m_moveDown->setEnabled(current.row() != m_apps->topLevelItemCount() - 1);
    } else {
        m_moveUp->setEnabled(false);
        m_moveDown->setEnabled(false);
    }
}

// Refills the tree and makes the first row current.
void AppsChooseWidget::createApplicationListView(const QList<AppInfo>& apps)
{
    {
        // Keeps the tree's signals from reaching the slots while the list is half filled. The
        // inner scope ends the blocking before setCurrentItem(), whose signal is wanted again.
        const GuardedSignalBlocker blocker(m_apps);
        m_apps->clear();
        for (const AppInfo& app : apps)
            m_apps->addTopLevelItem(createViewItem(app));
    }
    m_apps->resizeColumnToContents(0);
    if (m_apps->topLevelItemCount() > 0)
        m_apps->setCurrentItem(m_apps->topLevelItem(0));
    // Needed for an empty list: no row becomes current then, and nothing else would update the
    // buttons.
    checkEnables();
}

// The new item has no parent. The caller must insert it into the tree, which then owns it.
QTreeWidgetItem* AppsChooseWidget::createViewItem(const AppInfo& app)
{
    auto* item = new QTreeWidgetItem;
    setViewItem(item, app);
    return item;
}

// The one place that writes a row, which keeps the texts and the stored AppInfo in step. Changing
// a column elsewhere would show something appInfoList() does not return.
void AppsChooseWidget::setViewItem(QTreeWidgetItem* item, const AppInfo& app)
{
    item->setIcon(0, QIcon::fromTheme(app.icon()));
    item->setText(0, app.name());
    item->setData(0, Qt::UserRole, QVariant::fromValue(app));
    item->setText(1, app.exec());
}

} // namespace Marlin
