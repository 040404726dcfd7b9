/*
 * Builds a filter bar and turns its state into the settings of a ModelFilter. User input, the bar
 * becoming visible and changes in plug-in widgets all end in filterChanged(), which carries no
 * data. The receiver answers by calling setupFilter(), which reads the line, the check box and the
 * plug-in widgets afresh. The static functions touch no widget, so a filter can be reset without a
 * bar.
 */
#include "places/filefilterwidget.h"

#include "models/corepluginsmanager.h"
#include "models/entrymatchvalidator.h"
#include "actions/filterpluginwidget.h"
#include "models/modelfilter.h"
#include "models/propsplugin.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace Marlin {

FileFilterWidget::FileFilterWidget(QWidget* parent)
    : QFrame(parent)
    , m_lineEdit(new QLineEdit(this))
    , m_filesOnly(new QCheckBox(tr("for files only"), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(row);

    auto* closeButton = new QToolButton(this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setAutoRaise(true);
    closeButton->setIcon(QIcon::fromTheme(QStringLiteral("window-close")));
    row->addWidget(closeButton);
    row->addWidget(new QLabel(tr("Name filter:"), this));
    row->addWidget(m_lineEdit);
    auto* applyButton = new QToolButton(this);
    applyButton->setObjectName(QStringLiteral("applyButton"));
    applyButton->setIcon(QIcon::fromTheme(QStringLiteral("dialog-ok-apply")));
    applyButton->setToolTip(tr("Apply name filter"));
    row->addWidget(applyButton);
    m_filesOnly->setChecked(true);
    row->addWidget(m_filesOnly);

    connect(closeButton, &QToolButton::clicked, this, &FileFilterWidget::closeRequested);
    connect(m_lineEdit, &QLineEdit::editingFinished, this, &FileFilterWidget::editingFinished);
    connect(applyButton, &QToolButton::clicked, this, &FileFilterWidget::filterChanged);
    // clicked() comes from the user alone, so setting the box from code changes the state without
    // announcing a new filter.
    connect(m_filesOnly, &QCheckBox::clicked, this, &FileFilterWidget::filterChanged);

    for (PropsPlugin* plugin : CorePluginsManager::ptr()->propsPlugins()) {
        for (FilterPluginWidget* widget : plugin->createFilterWidgets(nullptr)) {
            if (!widget)
                continue;
            // The widgets are created without a parent; adding them to the installed layout makes
            // this bar their parent, so it deletes them.
            layout->addWidget(widget);
            m_pluginWidgets.append(widget);
            connect(widget, &FilterPluginWidget::changed, this, &FileFilterWidget::filterChanged);
        }
    }
}

FileFilterWidget::~FileFilterWidget() = default;

QStringList FileFilterWidget::splitPatterns(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts, Qt::CaseSensitive);
}

QStringList FileFilterWidget::nameFiltersFor(const QString& text)
{
    const QStringList patterns = splitPatterns(text);
    // A line of blanks means no filter, as an empty one does: an empty
    // list would let no name through.
    if (patterns.isEmpty())
        return {QStringLiteral("*")};
    // A single plain word matches anywhere in a name: "read" becomes "*read*", while "*.txt" stays
    // as typed. With two or more patterns nothing is wrapped, so "read me" matches only names that
    // are exactly "read" or "me".
    if (patterns.size() == 1) {
        static const QRegularExpression wildcard(QStringLiteral("[*?\\[\\]]"));
        const QString& pattern = patterns.first();
        if (!pattern.contains(wildcard))
            return {QLatin1Char('*') + pattern + QLatin1Char('*')};
    }
    return patterns;
}

void FileFilterWidget::setupFilter(ModelFilter* filter) const
{
    filter->setNameFilters(nameFiltersFor(m_lineEdit->text()));
    filter->setNameFiltersForFilesOnly(m_filesOnly->isChecked());
    // The list is rebuilt from every plug-in widget and replaces the previous one, so repeated
    // calls do not pile up validators.
    QList<EntryMatchValidator*> validators;
    for (FilterPluginWidget* widget : m_pluginWidgets)
        validators.append(widget->matchValidator());
    filter->setValidators(validators);
}

void FileFilterWidget::setupEmptyFilter(ModelFilter* filter)
{
    filter->setNameFilters({QStringLiteral("*")});
    filter->setNameFiltersForFilesOnly(true);
    filter->setValidators({});
}

QLineEdit* FileFilterWidget::lineEdit() const
{
    return m_lineEdit;
}

QCheckBox* FileFilterWidget::filesOnlyBox() const
{
    return m_filesOnly;
}

QList<FilterPluginWidget*> FileFilterWidget::pluginWidgets() const
{
    return m_pluginWidgets;
}

// Reached when Return is pressed or the line loses focus, not at each keystroke.
void FileFilterWidget::editingFinished()
{
    Q_EMIT filterChanged();
}

void FileFilterWidget::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; they must not take the focus or filter again.
    if (event->spontaneous())
        return;
    m_lineEdit->setFocus(Qt::OtherFocusReason);
    m_lineEdit->selectAll();
    // The owner may hold an empty filter from the time the bar was hidden, so the text still in
    // the line has to be applied again.
    Q_EMIT filterChanged();
}

} // namespace Marlin
