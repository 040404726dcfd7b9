/*
 * Shows the places as a tree and saves the choice on OK. The constructor builds the form around a
 * tree view, gives the view its model and wires the buttons; Cancel closes the dialog without a
 * call to save().
 */
#include "places/treeconfigdialog.h"

#include "models/treeconfigmodel.h"
#include "places/visibilitydialogform_p.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTreeView>

namespace Marlin {

class TreeConfigDialogPrivate
{
public:
    TreeConfigModel* model = nullptr;
};

TreeConfigDialog::TreeConfigDialog(QWidget* parent)
    : QDialog(parent), d(std::make_unique<TreeConfigDialogPrivate>())
{
    auto* tree = new QTreeView(this);
    tree->setObjectName(QStringLiteral("treeView"));
    tree->header()->setVisible(false);
    QDialogButtonBox* buttons = setUpVisibilityForm(
        this, QStringLiteral("Marlin__TreeConfigDialog"), QSize(433, 392),
        tr("Tree configuration"), tr("Show checked items:"), tree);

    // The model reads the hidden places itself.
    d->model = new TreeConfigModel(this);
    tree->setModel(d->model);
    // Needs the model in place, as it expands the rows that exist at this moment.
    tree->expandAll();

    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Saved before accept(), so code that reacts to the dialog being accepted runs after the
        // save.
        d->model->save();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TreeConfigDialog::~TreeConfigDialog() = default;

} // namespace Marlin
