#pragma once

#include "marlingui_export.h"

#include <QFrame>
#include <QList>
#include <QStringList>

class QCheckBox;
class QLineEdit;

namespace Marlin {

class FilterPluginWidget;
class ModelFilter;

// The name-filter bar of a folder panel: patterns typed by the user, a
// switch for files only and the filter widgets of the props plug-ins. It
// keeps no filtering logic: setupFilter() writes its state into a model's
// filter, which the owner then flushes.
class MARLINGUI_EXPORT FileFilterWidget : public QFrame
{
    Q_OBJECT
public:
    explicit FileFilterWidget(QWidget* parent = nullptr);
    ~FileFilterWidget() override;

    // Rewrites the name filters, the files-only switch and the validators.
    void setupFilter(ModelFilter* filter) const;
    // The filter that lets everything through.
    static void setupEmptyFilter(ModelFilter* filter);
    // The text split at spaces, without empty parts.
    static QStringList splitPatterns(const QString& text);
    // The name filters that a typed line stands for.
    static QStringList nameFiltersFor(const QString& text);

    QLineEdit* lineEdit() const;
    QCheckBox* filesOnlyBox() const;
    QList<FilterPluginWidget*> pluginWidgets() const;

Q_SIGNALS:
    void closeRequested();
    void filterChanged();

public Q_SLOTS:
    void editingFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_lineEdit;
    QCheckBox* m_filesOnly;
    QList<FilterPluginWidget*> m_pluginWidgets;
};

} // namespace Marlin
