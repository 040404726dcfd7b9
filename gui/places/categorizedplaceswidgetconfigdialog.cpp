/*
 * Edits which categories are hidden: the constructor fills a checkable list from the stored keys,
 * and save() writes the unchecked ones back on OK. Keys the list cannot show are set aside and
 * added again on saving. The checks live in the model until then, so Cancel changes no settings.
 */
#include "places/categorizedplaceswidgetconfigdialog.h"

#include "places/categorizedplaceswidgetconfigmodel_p.h"
#include "runtime/settings.h"
#include "places/visibilitydialogform_p.h"

#include <QDialogButtonBox>
#include <QListView>

namespace Marlin {

class CategorizedPlacesWidgetConfigDialogPrivate
{
public:
    CategorizedPlacesWidgetConfigModel* model = nullptr;
    // Stored keys that name no listed category: the network's while the
    // network places are off. Kept, or they would be lost on OK.
    QStringList unlisted;
};

CategorizedPlacesWidgetConfigDialog::CategorizedPlacesWidgetConfigDialog(QWidget* parent)
    : QDialog(parent), d(std::make_unique<CategorizedPlacesWidgetConfigDialogPrivate>())
{
    auto* list = new QListView(this);
    list->setObjectName(QStringLiteral("listView"));
    QDialogButtonBox* buttons = setUpVisibilityForm(
        this, QStringLiteral("Marlin__CategorizedPlacesWidgetConfigDialog"), QSize(446, 336),
        tr("Category configuration"), tr("Show checked items:"), list);

    d->model = new CategorizedPlacesWidgetConfigModel(this);
    const QStringList hidden = Settings::ptr()->hiddenCategories();
    d->model->reset(hidden);
    QStringList listed;
    // Reads the keys from the model's rows, so it must follow reset().
    for (int row = 0; row < d->model->rowCount(); ++row)
        listed.append(CategorizedPlacesWidgetConfigModel::placeKey(d->model->entryAt(row)));
    // With "a" and "b" hidden and only "a" listed, "b" goes to unlisted and is stored again
    // whatever the user checks.
    for (const QString& key : hidden) {
        if (!listed.contains(key))
            d->unlisted.append(key);
    }
    list->setModel(d->model);

    connect(buttons, &QDialogButtonBox::accepted, this, &CategorizedPlacesWidgetConfigDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Defined where the private class is complete, as unique_ptr needs that to delete it.
CategorizedPlacesWidgetConfigDialog::~CategorizedPlacesWidgetConfigDialog() = default;

void CategorizedPlacesWidgetConfigDialog::save()
{
    // The settings write and signal only a list that differs.
    Settings::ptr()->setHiddenCategories(d->model->uncheckedKeys() + d->unlisted);
    accept();
}

} // namespace Marlin
