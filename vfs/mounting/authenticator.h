#pragma once

#include "marlinvfs_export.h"

#include <QString>

namespace Marlin {

class AuthenticatorPrivate;

// Provides credentials to network jobs. A job describes the resource with
// setResource() before it first asks; the widget library implements the
// questions with the secrets store and a login dialog.
class MARLINVFS_EXPORT Authenticator
{
public:
    Authenticator();
    virtual ~Authenticator();

    void setResource(const QString& protocol, const QString& domain, const QString& server,
                     const QString& object);
    QString protocol() const;
    QString domain() const;
    QString server() const;
    QString object() const;

    // Returns a password for *user, which the provider may fill in or replace
    // (then *userChanged is true). Gives an empty text with *canceled true
    // when it has none; with ask false it never asks the user.
    virtual QString getAuth(bool ask, const QString& title, const QString& text, QString* user,
                            bool* userChanged, bool* canceled) = 0;
    // The password last given for user was rejected.
    virtual void clearPassword(const QString& user) = 0;
    // The credentials last given were accepted.
    virtual void approveLastPassword() = 0;
    virtual bool yesNoQuestion(const QString& title, const QString& text) = 0;

private:
    Q_DISABLE_COPY(Authenticator)
    AuthenticatorPrivate* const d;
};

} // namespace Marlin
