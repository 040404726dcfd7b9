#pragma once

#include "marlingui_export.h"

#include "mounting/authenticator.h"

#include <QMap>
#include <QSet>
#include <QString>

class QWidget;

namespace Marlin {

// Credentials for one job chain: from what it handed out last, from the
// desktop's secrets store, or typed by the user in a login dialog; a typed
// login that worked is stored. Without a parent widget its windows are
// centred on the primary screen.
class MARLINGUI_EXPORT GuiAuthenticator : public Authenticator
{
public:
    explicit GuiAuthenticator(QWidget* parent);
    ~GuiAuthenticator() override;

    QString getAuth(bool askUser, const QString& title, const QString& prompt, QString* user,
                    bool* userChanged, bool* cancelled) override;
    void clearPassword(const QString& user) override;
    void approveLastPassword() override;
    bool yesNoQuestion(const QString& title, const QString& text) override;

    // Stores one login of the current resource, waiting for the store.
    void setAuth(const QString& user, const QString& password);
    // Replaces the known logins with those stored for the current resource.
    void tryGetAuths();

private:
    QWidget* m_parent;
    QString m_lastUser;
    QString m_lastPassword;
    QMap<QString, QString> m_logins;
    QSet<QString> m_rejectedUsers;
};

} // namespace Marlin
