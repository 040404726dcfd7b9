#pragma once

#include <QSortFilterProxyModel>

namespace Marlin {

// Keeps the MIME types whose full name (Qt::UserRole + 1 of a child row)
// contains the filter text, case-sensitively; media-type rows always stay,
// also when none of their types does.
class MimeFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit MimeFilterProxyModel(QObject* parent = nullptr);
    ~MimeFilterProxyModel() override;

    void setFilterString(const QString& pattern);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_filter;
};

} // namespace Marlin
