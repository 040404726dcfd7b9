#pragma once

#include "marlingui_export.h"

#include <KJob>
#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <secretitem.h>

namespace Marlin {

class FindNetPasswordJobPrivate;

// Looks up the logins stored in the desktop's secrets store for one network
// resource (protocol, workgroup, host and share). Domain, server and object
// are compared without regard to case; an empty domain or server in the
// request matches any, while the object always has to match. Run it with
// exec(); it deletes itself when it has finished.
class MARLINGUI_EXPORT FindNetPasswordJob : public KJob
{
    Q_OBJECT
public:
    FindNetPasswordJob(const QString& protocol, const QString& domain, const QString& server,
                       const QString& object, QObject* parent);
    ~FindNetPasswordJob() override;

    // Only logins of this user name (call before starting).
    void setUser(const QString& user);

    void start() override;

    // User name to password; valid after the job finished without error.
    QMap<QString, QString> logins() const;

    // The accepted items with their user names. A failed read of an item
    // sets the job's error and stops the filtering.
    QHash<QExplicitlySharedDataPointer<WrenSecretsService::SecretItem>, QString>
    filterItems(const QList<QExplicitlySharedDataPointer<WrenSecretsService::SecretItem>>& items);

private Q_SLOTS:
    void slotSearchJobDone(KJob* job);

private:
    bool readSecrets(
        const QHash<QExplicitlySharedDataPointer<WrenSecretsService::SecretItem>, QString>& items);

    FindNetPasswordJobPrivate* const d;
};

} // namespace Marlin
