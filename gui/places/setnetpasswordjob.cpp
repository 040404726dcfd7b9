/*
 * Writes a network login to the secrets store. The constructor keeps the six strings in the
 * private object; start() turns them into attributes, a secret and a label for a second job, which
 * creates the item. When that job finishes, its error is copied over and this job reports its own
 * end.
 */
#include "places/setnetpasswordjob.h"

#include <collection.h>
#include <createcollectionitemjob.h>

namespace Marlin {

class SetNetPasswordJobPrivate
{
public:
    QString protocol;
    QString domain;
    QString server;
    QString object;
    QString user;
    QString password;
};

SetNetPasswordJob::SetNetPasswordJob(const QString& protocol, const QString& domain,
                                     const QString& server, const QString& object,
                                     const QString& user, const QString& password)
    : KJob(nullptr)
    , d(new SetNetPasswordJobPrivate)
{
    d->protocol = protocol;
    d->domain = domain;
    d->server = server;
    d->object = object;
    d->user = user;
    d->password = password;
}

SetNetPasswordJob::~SetNetPasswordJob()
{
    delete d;
}

void SetNetPasswordJob::start()
{
    using namespace WrenSecretsService;
    const CollectionPtr collection = Collection::findCollection(
        tr("Default"), QStringLiteral("default"), CreateCollection, QVariantMap(), 0);

    // Empty fields are left out rather than stored as empty values. The object follows the server:
    // without a server it is dropped, with one it goes in even when empty.
    StringStringMap attributes;
    if (!d->domain.isEmpty())
        attributes.insert(QStringLiteral("domain"), d->domain);
    if (!d->server.isEmpty()) {
        attributes.insert(QStringLiteral("server"), d->server);
        attributes.insert(QStringLiteral("object"), d->object);
    }
    if (!d->user.isEmpty())
        attributes.insert(QStringLiteral("user"), d->user);
    if (!d->protocol.isEmpty())
        attributes.insert(QStringLiteral("protocol"), d->protocol);

    Secret secret;
    secret.setValue(QVariant(d->password.toUtf8()), QStringLiteral("text/plain"));

    // User "ann", server "nas" and object "docs" give "ann@nas/docs"; empty parts still leave the
    // "@" and "/".
    const QString label = d->user + QLatin1Char('@') + d->server + QLatin1Char('/') + d->object;
    CreateCollectionItemJob* create =
        collection->createItem(label, attributes, secret, ReplaceExistingItem);
    connect(create, &KJob::finished, this, &SetNetPasswordJob::slotCreateItemJobDone);
    create->start();
}

void SetNetPasswordJob::slotCreateItemJobDone(KJob* job)
{
    // Error and text must be set before emitResult(), which tells the listeners and, with
    // auto-delete on, schedules this job's deletion.
    if (job->error() != 0) {
        setError(job->error());
        setErrorText(job->errorString());
    }
    emitResult();
}

} // namespace Marlin
