/*
 * A dialog with a checkable tree of what the tree panel shows, built in code without a form file.
 * The constructor lays out label, tree and buttons, then hands the tree a model that holds the
 * edits while the dialog is open. OK writes them through the model's save(); Cancel closes without
 * that call.
 */
#include "treeconfigdialog.h"

#include "treeconfigmodel.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>
#include <QVBoxLayout>

namespace Marlin {

class TreeConfigDialogPrivate
{
public:
    // Owned by the dialog as its QObject parent, so it is not deleted here.
    TreeConfigModel* model = nullptr;
};

TreeConfigDialog::TreeConfigDialog(QWidget* parent)
    : QDialog(parent), d(std::make_unique<TreeConfigDialogPrivate>())
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("Marlin__TreeConfigDialog"));
    resize(433, 392);
    setWindowTitle(tr("Tree configuration"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto* label = new QLabel(tr("Show checked items:"), this);
    label->setObjectName(QStringLiteral("label"));
    layout->addWidget(label);
    auto* tree = new QTreeView(this);
    tree->setObjectName(QStringLiteral("treeView"));
    tree->header()->setVisible(false);
    layout->addWidget(tree);
    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->setOrientation(Qt::Horizontal);
    buttons->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);

    // The model reads the hidden places itself.
    d->model = new TreeConfigModel(this);
    tree->setModel(d->model);
    // Must follow setModel(), as it expands the items of the model set at that moment.
    tree->expandAll();

    // Saves before accept(), so whoever reacts to the accepted signal finds the new settings
    // stored.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        d->model->save();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TreeConfigDialog::~TreeConfigDialog() = default;

} // namespace Marlin
