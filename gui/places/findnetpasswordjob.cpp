/*
 * Searches the secrets store in steps and collects the matching logins as a map from user to
 * password. start() launches an asynchronous search by protocol and optional user, and
 * slotSearchJobDone() does the rest. There filterItems() picks items by their attributes and
 * readSecrets() fetches the passwords of those picked. Unlocked items are tried first; locked ones
 * are unlocked only if that gave no login. Inner jobs run with exec(), so the slot blocks in
 * nested event loops until they finish, and their errors become the error of this job.
 */
#include "places/findnetpasswordjob.h"

#include <getsecretitemsecretjob.h>
#include <readitempropertyjob.h>
#include <searchitemsjob.h>
#include <unlockitemsjob.h>

namespace Marlin {

using WrenSecretsService::SecretItemPtr;

class FindNetPasswordJobPrivate
{
public:
    QString protocol;
    QString domain;
    QString server;
    QString object;
    QString user;
    QMap<QString, QString> logins;
    // Tells a failed attribute read from a search without matches, as filterItems() returns an
    // empty hash for both. It is not reset, so a job is good for one run.
    bool failed = false;
};

FindNetPasswordJob::FindNetPasswordJob(const QString& protocol, const QString& domain,
                                       const QString& server, const QString& object,
                                       QObject* parent)
    : KJob(parent)
    , d(new FindNetPasswordJobPrivate)
{
    d->protocol = protocol;
    d->domain = domain;
    d->server = server;
    d->object = object;
}

FindNetPasswordJob::~FindNetPasswordJob()
{
    delete d;
}

void FindNetPasswordJob::setUser(const QString& user)
{
    d->user = user;
}

QMap<QString, QString> FindNetPasswordJob::logins() const
{
    return d->logins;
}

void FindNetPasswordJob::start()
{
    // Without a protocol the job finishes inside start() and no search is made.
    if (d->protocol.isEmpty()) {
        setError(1);
        setErrorText(tr("Network protocol is not defined"));
        emitResult();
        return;
    }
    WrenSecretsService::StringStringMap attributes;
    // Only protocol and user narrow the search itself; filterItems() checks the other fields,
    // which need looser comparison.
    attributes.insert(QStringLiteral("protocol"), d->protocol);
    if (!d->user.isEmpty())
        attributes.insert(QStringLiteral("user"), d->user);
    auto* search = new WrenSecretsService::SearchItemsJob(attributes, this);
    connect(search, &KJob::finished, this, &FindNetPasswordJob::slotSearchJobDone);
    search->start();
}

QHash<SecretItemPtr, QString> FindNetPasswordJob::filterItems(const QList<SecretItemPtr>& items)
{
    QHash<SecretItemPtr, QString> accepted;
    for (const SecretItemPtr& item : items) {
        WrenSecretsService::ReadItemPropertyJob* read = item->attributes();
        if (!read->exec()) {
            setError(read->error());
            setErrorText(read->errorText());
            d->failed = true;
            return QHash<SecretItemPtr, QString>();
        }
        const QVariant value = read->propertyValue();
        WrenSecretsService::StringStringMap attributes;
        // A value of another type leaves the map empty, so the item is skipped below for want of a
        // user.
        if (value.canConvert<WrenSecretsService::StringStringMap>())
            attributes = value.value<WrenSecretsService::StringStringMap>();
        const auto user = attributes.constFind(QStringLiteral("user"));
        if (user == attributes.constEnd())
            continue;
        // A requested domain "WORK" accepts "work" but rejects an item without a domain. The
        // server is treated alike.
        if (!d->domain.isEmpty()
            && (!attributes.contains(QStringLiteral("domain"))
                || d->domain.compare(attributes.value(QStringLiteral("domain")),
                                     Qt::CaseInsensitive)
                    != 0))
            continue;
        if (!d->server.isEmpty()
            && (!attributes.contains(QStringLiteral("server"))
                || d->server.compare(attributes.value(QStringLiteral("server")),
                                     Qt::CaseInsensitive)
                    != 0))
            continue;
        const auto object = attributes.constFind(QStringLiteral("object"));
        // An empty requested object is no wildcard: it matches only items whose object attribute
        // exists and is empty.
        if (object == attributes.constEnd()
            || d->object.compare(*object, Qt::CaseInsensitive) != 0)
            continue;
        accepted.insert(item, *user);
    }
    return accepted;
}

// Reads the secrets of the accepted items into the logins; false when a
// read failed (the job's error is set then).
bool FindNetPasswordJob::readSecrets(const QHash<SecretItemPtr, QString>& items)
{
    for (auto it = items.constBegin(); it != items.constEnd(); ++it) {
        WrenSecretsService::GetSecretItemSecretJob* read = it.key()->getSecret();
        if (!read->exec()) {
            setError(read->error());
            setErrorText(read->errorText());
            // Logins read before the failure are dropped, so a failed job offers no partial
            // result.
            d->logins.clear();
            return false;
        }
        const QByteArray bytes = read->secret().value().toByteArray();
        QString password;
        if (!bytes.isNull()) {
            // The password ends at the first zero byte: the bytes "abc", zero, "xy" give "abc".
            // Without a zero byte all of them are used.
            const int zero = bytes.indexOf('\0');
            password = QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
        }
        // Two items with the same user share one key, so the one read last wins, and the order of
        // a QHash is not defined.
        d->logins.insert(it.value(), password);
    }
    return true;
}

void FindNetPasswordJob::slotSearchJobDone(KJob* job)
{
    d->logins.clear();
    if (job->error() != 0) {
        setError(job->error());
        setErrorText(job->errorString());
        emitResult();
        return;
    }
    // The cast holds because start() connects this slot to a SearchItemsJob only.
    auto* search = static_cast<WrenSecretsService::SearchItemsJob*>(job);
    const QList<SecretItemPtr> locked = search->lockedItems();
    const QHash<SecretItemPtr, QString> accepted = filterItems(search->unlockedItems());
    // The order of the tests matters: readSecrets() fills the logins as a side effect, and only
    // then can their number be checked. The job ends here after an error, with at least one login,
    // or with nothing left to unlock.
    if (d->failed || !readSecrets(accepted) || !d->logins.isEmpty() || locked.isEmpty()) {
        emitResult();
        return;
    }
    // All locked items of the search are unlocked, as their attributes are compared only
    // afterwards.
    auto* unlock = new WrenSecretsService::UnlockItemsJob(locked, 0);
    if (!unlock->exec()) {
        setError(unlock->error());
        setErrorText(unlock->errorText());
        emitResult();
        return;
    }
    const QHash<SecretItemPtr, QString> unlocked = filterItems(unlock->unlockedItems());
    // The result needs no check: a failed read has already set the error, and the job ends either
    // way.
    if (!d->failed)
        readSecrets(unlocked);
    emitResult();
}

} // namespace Marlin
