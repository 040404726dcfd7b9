#pragma once

#include <QTreeView>

class QStandardItem;
class QStandardItemModel;

namespace Marlin {

class MimeFilterProxyModel;

// Every MIME type of Qt's MIME database under its media type, narrowed by
// a filter text. Media-type rows cannot be selected; a type's row carries
// its full name under Qt::UserRole + 1.
class MimesTreeWidget : public QTreeView
{
    Q_OBJECT
public:
    explicit MimesTreeWidget(QWidget* parent = nullptr);
    ~MimesTreeWidget() override;

    // The full name of the current type; empty without a selection or on a
    // media-type row.
    QString selectedMimeType() const;

Q_SIGNALS:
    void itemSelectionChanged();
    // The full name of the double-clicked type; empty for a media type.
    void itemDoubleClicked(const QString& mimeType);

public Q_SLOTS:
    void setFilterString(const QString& pattern);
    void slotDoubleClicked(const QModelIndex& index);

protected Q_SLOTS:
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

private:
    QStandardItem* itemAt(const QModelIndex& proxyIndex) const;

    QStandardItemModel* m_model = nullptr;
    MimeFilterProxyModel* m_filter = nullptr;
};

} // namespace Marlin
