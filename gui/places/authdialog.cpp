/*
 * Shows a message with fields for a user name and a password and gives the entered values back. A
 * caller sets the message and the initial values, runs the dialog and reads user() and password()
 * once it is accepted. setupUi() creates the widgets before the constructor connects both fields
 * to checkValues(), which keeps OK in step with the user name.
 */
#include "places/authdialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace Marlin {

// Holds pointers to the dialog's widgets. The dialog is their parent and deletes them; deleting
// this object frees none of them.
class AuthDialogPrivate
{
public:
    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);

    QVBoxLayout* verticalLayout = nullptr;
    QLabel* messageLabel = nullptr;
    QFormLayout* formLayout = nullptr;
    QLabel* label_2 = nullptr;
    QLineEdit* userEdit = nullptr;
    QLabel* label_3 = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
};

// Must run before anything else uses the pointers, which are null until then.
void AuthDialogPrivate::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("AuthDialog"));
    dialog->resize(346, 155);
    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    messageLabel = new QLabel(dialog);
    messageLabel->setObjectName(QStringLiteral("messageLabel"));
    // The message names network resources: never read it as markup.
    messageLabel->setTextFormat(Qt::PlainText);
    verticalLayout->addWidget(messageLabel);

    formLayout = new QFormLayout();
    formLayout->setObjectName(QStringLiteral("formLayout"));
    label_2 = new QLabel(dialog);
    label_2->setObjectName(QStringLiteral("label_2"));
    formLayout->setWidget(0, QFormLayout::LabelRole, label_2);
    userEdit = new QLineEdit(dialog);
    userEdit->setObjectName(QStringLiteral("userEdit"));
    formLayout->setWidget(0, QFormLayout::FieldRole, userEdit);
    label_3 = new QLabel(dialog);
    label_3->setObjectName(QStringLiteral("label_3"));
    formLayout->setWidget(1, QFormLayout::LabelRole, label_3);
    passwordEdit = new QLineEdit(dialog);
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    formLayout->setWidget(1, QFormLayout::FieldRole, passwordEdit);
    verticalLayout->addLayout(formLayout);

    verticalLayout->addItem(
        new QSpacerItem(20, 7, QSizePolicy::Minimum, QSizePolicy::Expanding));

    buttonBox = new QDialogButtonBox(dialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
    verticalLayout->addWidget(buttonBox);

    // The texts are set once the labels exist, because retranslateUi() writes to them.
    retranslateUi(dialog);
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QMetaObject::connectSlotsByName(dialog);
}

// Translations are looked up in the fixed context "AuthDialog". The message label is left out
// because its text comes from setMessage().
void AuthDialogPrivate::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("AuthDialog", "Dialog"));
    label_2->setText(QCoreApplication::translate("AuthDialog", "User:"));
    label_3->setText(QCoreApplication::translate("AuthDialog", "Password:"));
}

AuthDialog::AuthDialog(QWidget* parent)
    : QDialog(parent)
    , d(new AuthDialogPrivate)
{
    d->setupUi(this);
    connect(d->userEdit, &QLineEdit::textChanged, this, &AuthDialog::checkValues);
    connect(d->passwordEdit, &QLineEdit::textChanged, this, &AuthDialog::checkValues);
    // The fields are still empty and have sent no textChanged, so without this call OK would start
    // enabled.
    checkValues();
}

AuthDialog::~AuthDialog()
{
    delete d;
}

// Only the user name counts: an empty password does not block OK.
void AuthDialog::checkValues()
{
    d->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!d->userEdit->text().isEmpty());
}

void AuthDialog::setMessage(const QString& message)
{
    d->messageLabel->setText(message);
}

// A text that changes sends textChanged, so OK follows the given user name without a direct call
// to checkValues().
void AuthDialog::setValues(const QString& user, const QString& password)
{
    d->userEdit->setText(user);
    d->passwordEdit->setText(password);
    if (!user.isEmpty())
        d->passwordEdit->setFocus(Qt::OtherFocusReason);
    else
        d->userEdit->setFocus(Qt::OtherFocusReason);
}

QString AuthDialog::user() const
{
    return d->userEdit->text();
}

QString AuthDialog::password() const
{
    return d->passwordEdit->text();
}

} // namespace Marlin
