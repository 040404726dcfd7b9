/*
 * Stores one labelled secret in a collection through a chain of asynchronous D-Bus calls, each
 * started from the handler of an earlier answer. readAlias turns the alias into an object path and
 * branches: an existing collection goes to checkLocked, and to unlockCollection if it is locked,
 * while an absent one goes to createCollection or ends the job. The branches meet in
 * openItemSession, after which createItem sends the secret. m_collectionPath must be settled by
 * then, because createItem addresses its call to it. The chain ends in emitResult, directly or
 * through fail.
 */
#include "createcollectionitemjob.h"

#include "secretsservice_p.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

namespace WrenSecretsService {

CreateCollectionItemJob::CreateCollectionItemJob(const CollectionPtr& collection,
                                                 const QString& label,
                                                 const StringStringMap& attributes,
                                                 const Secret& secret, CreateItemOption option,
                                                 QObject* parent)
    : KJob(parent)
    , m_collection(collection)
    , m_label(label)
    , m_attributes(attributes)
    , m_secret(secret)
    , m_option(option)
{
}

// Only queues readAlias, so the caller gets control back before any D-Bus work begins and no
// result is emitted from inside this call.
void CreateCollectionItemJob::start()
{
    QTimer::singleShot(0, this, &CreateCollectionItemJob::readAlias);
}

// Meaningful only when error() is 0: createItem fills the path before its prompt has run, so after
// a refused prompt it can still hold "/".
QString CreateCollectionItemJob::itemPath() const
{
    return m_itemPath;
}

// Ends the job. The result may be emitted only once, so the handlers return straight after calling
// this.
void CreateCollectionItemJob::fail(int code, const QString& text)
{
    setError(code);
    setErrorText(text);
    emitResult();
}

// True means the job has already ended with the translated error and the caller must return. This
// sees only a failed call; an answer with the wrong argument types shows up afterwards, in the
// typed QDBusPendingReply.
bool CreateCollectionItemJob::failed(const QDBusPendingCallWatcher* watcher)
{
    if (!watcher->isError())
        return false;
    int code = 0;
    QString text;
    errorFromDBus(watcher->error(), &code, &text);
    fail(code, text);
    return true;
}

// A default-constructed path is empty, while the store writes "/" for "no object"; both count as
// none.
static bool isNone(const QDBusObjectPath& path)
{
    return path.path().isEmpty() || path.path() == QLatin1String("/");
}

void CreateCollectionItemJob::readAlias()
{
    QDBusMessage call = serviceCall(QStringLiteral("ReadAlias"));
    call << m_collection->alias();
    whenAnswered(bus().asyncCall(call), this, [this](QDBusPendingCallWatcher* watcher) {
        if (failed(watcher))
            return;
        QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        // The call itself succeeded, so an error here means that the answer's signature does not
        // match the reply's template type.
        if (reply.isError()) {
            fail(ServiceError, badAnswerText());
            return;
        }
        m_collectionPath = reply.value();
        // An alias that names no collection is answered with "/", which falls through to the
        // creation branch; any other path goes on to the lock check.
        if (!isNone(m_collectionPath)) {
            checkLocked();
            return;
        }
        if (m_collection->option() != CreateCollection) {
            fail(NoSuchCollection,
                 QCoreApplication::translate("WrenSecretsService",
                                             "The secrets store has no collection \"%1\"")
                     .arg(m_collection->alias()));
            return;
        }
        createCollection();
    });
}

void CreateCollectionItemJob::createCollection()
{
    QVariantMap properties = m_collection->properties();
    // Inserted after the collection's own properties, so this label replaces an entry already
    // there under the same key.
    properties.insert(collectionInterface + QLatin1String(".Label"), m_collection->label());
    QDBusMessage call = serviceCall(QStringLiteral("CreateCollection"));
    call << properties << m_collection->alias();
    whenAnswered(bus().asyncCall(call), this, [this](QDBusPendingCallWatcher* watcher) {
        if (failed(watcher))
            return;
        QDBusPendingReply<QDBusObjectPath, QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            fail(ServiceError, badAnswerText());
            return;
        }
        // If the store has to ask the user first, this is "/" and the real path arrives with the
        // prompt's result.
        m_collectionPath = reply.argumentAt<0>();
        runPrompt(reply.argumentAt<1>(), m_collection->windowId(), this,
                  [this](int error, const QString& text, const QVariant& result) {
                      if (error != 0) {
                          fail(error, text);
                          return;
                      }
                      // An invalid result means that no prompt was needed, and the path from the
                      // reply stands. A valid one must be an object path and replaces it.
                      if (result.isValid()) {
                          if (result.userType() != qMetaTypeId<QDBusObjectPath>()) {
                              fail(ServiceError, badAnswerText());
                              return;
                          }
                          m_collectionPath = result.value<QDBusObjectPath>();
                      }
                      // Reached with "/" when the reply gave no path and the prompt brought none
                      // either. Without this check createItem would send its call to the wrong
                      // object.
                      if (isNone(m_collectionPath)) {
                          fail(ServiceError, badAnswerText());
                          return;
                      }
                      // A new collection is open.
                      openItemSession();
                  });
    });
}

void CreateCollectionItemJob::checkLocked()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        serviceName, m_collectionPath.path(), propertiesInterface, QStringLiteral("Get"));
    // Properties.Get takes the interface that owns the property, then the property's name.
    call << collectionInterface << QStringLiteral("Locked");
    whenAnswered(bus().asyncCall(call), this, [this](QDBusPendingCallWatcher* watcher) {
        if (failed(watcher))
            return;
        QDBusPendingReply<QDBusVariant> reply = *watcher;
        // A malformed reply becomes an invalid QVariant, so the single type check below rejects
        // both that and a property that is not a boolean.
        const QVariant locked = reply.isError() ? QVariant() : reply.value().variant();
        if (locked.userType() != QMetaType::Bool) {
            fail(ServiceError, badAnswerText());
            return;
        }
        if (locked.toBool())
            unlockCollection();
        else
            openItemSession();
    });
}

// Asks the store to unlock this one collection and runs the prompt it may return. A refused prompt
// ends the job with the prompt's error.
void CreateCollectionItemJob::unlockCollection()
{
    QDBusMessage call = serviceCall(QStringLiteral("Unlock"));
    call << QVariant::fromValue(ObjectPathList{m_collectionPath});
    whenAnswered(bus().asyncCall(call), this, [this](QDBusPendingCallWatcher* watcher) {
        if (failed(watcher))
            return;
        QDBusPendingReply<ObjectPathList, QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            fail(ServiceError, badAnswerText());
            return;
        }
        // Only the second argument, the prompt path, is used. If it is "/", the handler runs at
        // once and the chain goes straight on to the session.
        runPrompt(reply.argumentAt<1>(), m_collection->windowId(), this,
                  [this](int error, const QString& text, const QVariant&) {
                      if (error != 0) {
                          fail(error, text);
                          return;
                      }
                      // Whether it worked shows when the item is created.
                      openItemSession();
                  });
    });
}

// The session is opened only once the collection is ready, so none stays open while the user
// answers a create or unlock prompt, and the failures before this point have no session to close.
void CreateCollectionItemJob::openItemSession()
{
    openSession(this, [this](int error, const QString& text, const QDBusObjectPath& session) {
        if (error != 0) {
            fail(error, text);
            return;
        }
        createItem(session);
    });
}

// Sends the label, attributes and secret to the collection's CreateItem, closes the session once
// the answer is in, then runs the prompt if there is one.
void CreateCollectionItemJob::createItem(const QDBusObjectPath& session)
{
    QVariantMap properties;
    properties.insert(itemInterface + QLatin1String(".Label"), m_label);
    // The map is wrapped with fromValue because it is a custom type; it can be marshalled because
    // bus() registers it before the call is sent.
    properties.insert(itemInterface + QLatin1String(".Attributes"),
                      QVariant::fromValue(m_attributes));
    DBusSecret secret;
    secret.session = session;
    // QVariant does the conversion to bytes, so a QString value is sent as its UTF-8 text. The
    // parameters field stays empty.
    secret.value = m_secret.value().toByteArray();
    secret.contentType = m_secret.contentType();
    QDBusMessage call = QDBusMessage::createMethodCall(
        serviceName, m_collectionPath.path(), collectionInterface, QStringLiteral("CreateItem"));
    // The last argument is the replace flag: ReplaceExistingItem sends true, KeepExistingItems
    // sends false.
    call << properties << QVariant::fromValue(secret) << bool(m_option == ReplaceExistingItem);
    whenAnswered(bus().asyncCall(call), this, [this, session](QDBusPendingCallWatcher* watcher) {
        // Closed before the answer is examined, so success, a failed call and a malformed answer
        // all release the session. The lambda holds its own copy of the path, since the reference
        // parameter does not outlive this method.
        closeSession(session);
        if (failed(watcher))
            return;
        QDBusPendingReply<QDBusObjectPath, QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            fail(ServiceError, badAnswerText());
            return;
        }
        // Provisional: "/" here means that the item exists only after the prompt, whose result
        // then supplies the path.
        m_itemPath = reply.argumentAt<0>().path();
        runPrompt(reply.argumentAt<1>(), m_collection->windowId(), this,
                  [this](int error, const QString& text, const QVariant& result) {
                      if (error != 0) {
                          fail(error, text);
                          return;
                      }
                      // A result of another type is ignored and the path from the reply is kept;
                      // the next check fails the job if that was only "/".
                      if (result.isValid() && result.userType() == qMetaTypeId<QDBusObjectPath>())
                          m_itemPath = result.value<QDBusObjectPath>().path();
                      if (m_itemPath.isEmpty() || m_itemPath == QLatin1String("/")) {
                          fail(ServiceError, badAnswerText());
                          return;
                      }
                      emitResult();
                  });
    });
}

} // namespace WrenSecretsService
