/*
 * Lets the user choose which place categories are shown, by check marks in a list. The constructor
 * fills the model from the hidden keys in the settings and sets aside those that match no row; OK
 * joins these to the unchecked rows and stores the result, while Cancel stores nothing.
 */
#include "categorizedplaceswidgetconfigdialog.h"

#include "categorizedplaceswidgetconfigmodel_p.h"
#include "settings.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

namespace Marlin {

class CategorizedPlacesWidgetConfigDialogPrivate
{
public:
    // Owned by the dialog, its QObject parent.
    CategorizedPlacesWidgetConfigModel* model = nullptr;
    // Stored keys that name no listed category: the network's while the
    // network places are off. Kept, or they would be lost on OK.
    QStringList unlisted;
};

CategorizedPlacesWidgetConfigDialog::CategorizedPlacesWidgetConfigDialog(QWidget* parent)
    : QDialog(parent), d(std::make_unique<CategorizedPlacesWidgetConfigDialogPrivate>())
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("Marlin__CategorizedPlacesWidgetConfigDialog"));
    resize(446, 336);
    setWindowTitle(tr("Category configuration"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto* label = new QLabel(tr("Show checked items:"), this);
    label->setObjectName(QStringLiteral("label"));
    layout->addWidget(label);
    auto* list = new QListView(this);
    list->setObjectName(QStringLiteral("listView"));
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->setOrientation(Qt::Horizontal);
    buttons->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);

    d->model = new CategorizedPlacesWidgetConfigModel(this);
    const QStringList hidden = Settings::ptr()->hiddenCategories();
    d->model->reset(hidden);
    // Collects the keys of the rows, to tell which hidden keys the list cannot show. With A and B
    // hidden and rows for A and C, B goes to the unlisted keys, and saving with only A unchecked
    // stores A and B again.
    QStringList listed;
    for (int row = 0; row < d->model->rowCount(); ++row)
        listed.append(CategorizedPlacesWidgetConfigModel::placeKey(d->model->entryAt(row)));
    for (const QString& key : hidden) {
        if (!listed.contains(key))
            d->unlisted.append(key);
    }
    list->setModel(d->model);

    // OK goes to save() and not directly to accept(), so that the settings are written before the
    // dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &CategorizedPlacesWidgetConfigDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Defaulted where the private class is complete, so that the unique_ptr can delete it.
CategorizedPlacesWidgetConfigDialog::~CategorizedPlacesWidgetConfigDialog() = default;

void CategorizedPlacesWidgetConfigDialog::save()
{
    // The settings write and signal only a list that differs.
    Settings::ptr()->setHiddenCategories(d->model->uncheckedKeys() + d->unlisted);
    accept();
}

} // namespace Marlin
