#pragma once

#include <QDialog>

namespace Marlin {

class AuthDialogPrivate;

// Asks for a user name and a password; OK only with a user name.
class AuthDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AuthDialog(QWidget* parent);
    ~AuthDialog() override;

    void setMessage(const QString& message);
    // The focus goes to the password when a user name is given.
    void setValues(const QString& user, const QString& password);
    QString user() const;
    QString password() const;

public Q_SLOTS:
    void checkValues();

private:
    AuthDialogPrivate* const d;
};

} // namespace Marlin
