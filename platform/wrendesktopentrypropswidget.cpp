/*
 * Builds a form whose type box decides which rows are visible, and copies values between that form
 * and a desktop entry. The text of the type box is the sole record of the current type, and both
 * the visibility and saveTo go by it. Hidden fields keep their contents, so switching the type and
 * back loses nothing typed, yet saveTo stores only the fields that belong to the type then chosen.
 */
#include "wrendesktopentrypropswidget.h"

#include "wrenuidesktopentry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

class WrenDesktopEntryPropsWidgetPrivate
{
public:
    void showFieldsOf(const QString& type);

    QFormLayout* form = nullptr;
    QComboBox* type = nullptr;
    QLineEdit* name = nullptr;
    QLineEdit* comment = nullptr;
    QLineEdit* exec = nullptr;
    QLineEdit* icon = nullptr;
    QCheckBox* terminal = nullptr;
    QLineEdit* url = nullptr;
};

static const QString applicationType = QStringLiteral("Application");
static const QString linkType = QStringLiteral("Link");

// A type that is neither of the two hides both sets, which leaves the type and name rows.
void WrenDesktopEntryPropsWidgetPrivate::showFieldsOf(const QString& current)
{
    const bool application = current == applicationType;
    const bool link = current == linkType;
    for (QWidget* field : {static_cast<QWidget*>(comment), static_cast<QWidget*>(exec),
                           static_cast<QWidget*>(icon), static_cast<QWidget*>(terminal)}) {
        field->setVisible(application);
        // Labels are separate widgets and would stay behind alone. The check box has none, since
        // its row was added with an empty label text, hence the null test.
        if (QWidget* label = form->labelForField(field))
            label->setVisible(application);
    }
    url->setVisible(link);
    if (QWidget* label = form->labelForField(url))
        label->setVisible(link);
}

WrenDesktopEntryPropsWidget::WrenDesktopEntryPropsWidget(QWidget* parent)
    : QWidget(parent), d(new WrenDesktopEntryPropsWidgetPrivate)
{
    d->form = new QFormLayout(this);
    d->form->setContentsMargins(0, 0, 0, 0);
    d->type = new QComboBox(this);
    d->type->setObjectName(QStringLiteral("pCBType"));
    d->name = new QLineEdit(this);
    d->name->setObjectName(QStringLiteral("pLEName"));
    d->comment = new QLineEdit(this);
    d->comment->setObjectName(QStringLiteral("pLEComment"));
    d->exec = new QLineEdit(this);
    d->exec->setObjectName(QStringLiteral("pLEExec"));
    d->icon = new QLineEdit(this);
    d->icon->setObjectName(QStringLiteral("pLEIcon"));
    d->terminal = new QCheckBox(tr("Run in terminal"), this);
    d->terminal->setObjectName(QStringLiteral("pCBTerminal"));
    d->url = new QLineEdit(this);
    d->url->setObjectName(QStringLiteral("pLEURL"));
    d->form->addRow(tr("Type:"), d->type);
    d->form->addRow(tr("Name:"), d->name);
    d->form->addRow(tr("Comment:"), d->comment);
    d->form->addRow(tr("Command:"), d->exec);
    d->form->addRow(tr("Icon:"), d->icon);
    d->form->addRow(QString(), d->terminal);
    d->form->addRow(tr("URL:"), d->url);
    // Connected before setType below fills the box, so d and all its fields must be set by this
    // point.
    connect(d->type, &QComboBox::currentTextChanged, this,
            [this](const QString& current) { d->showFieldsOf(current); });
    setType(applicationType, {applicationType, linkType});
}

// Defined here because the private class is complete only in this file, and unique_ptr needs that
// to delete it.
WrenDesktopEntryPropsWidget::~WrenDesktopEntryPropsWidget() = default;

void WrenDesktopEntryPropsWidget::setType(const QString& type, const QStringList& types)
{
    d->type->clear();
    d->type->addItems(types);
    // With types {"Link"} and type "Application" the index is -1, so entry 0, "Link", is selected.
    const int index = types.indexOf(type);
    d->type->setCurrentIndex(index < 0 ? 0 : index);
    d->type->setEnabled(types.size() > 1);
    // Called directly so that the rows are right even if the box reported no change.
    d->showFieldsOf(d->type->currentText());
}

QString WrenDesktopEntryPropsWidget::type() const
{
    return d->type->currentText();
}

void WrenDesktopEntryPropsWidget::saveTo(WrenUIDesktopEntry& entry) const
{
    const QString current = type();
    entry.setType(current);
    entry.setName(d->name->text());
    // Keys of the other type are left in the entry as they were: saving a link does not clear an
    // Exec it already had.
    if (current == applicationType) {
        entry.setComment(d->comment->text());
        entry.setExec(d->exec->text());
        entry.setIcon(d->icon->text());
        entry.setTerminal(d->terminal->isChecked());
    } else if (current == linkType) {
        entry.setURL(d->url->text());
    }
}

void WrenDesktopEntryPropsWidget::loadFrom(const WrenUIDesktopEntry& entry)
{
    // A type that is not offered leaves the selection alone, but the fields are still filled,
    // hidden ones included.
    const int index = d->type->findText(entry.getType());
    if (index >= 0)
        d->type->setCurrentIndex(index);
    d->name->setText(entry.getBestAvailableName());
    d->comment->setText(entry.getBestAvailableComment());
    d->exec->setText(entry.getExec());
    d->icon->setText(entry.getBestAvailableIcon());
    d->terminal->setChecked(entry.getTerminal());
    d->url->setText(entry.getURL());
}
