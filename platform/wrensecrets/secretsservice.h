#pragma once

#include "wrensecrets_export.h"

#include <KJob>
#include <QMap>
#include <QMetaType>
#include <QString>

// A client of the desktop's secrets store, the freedesktop.org Secret
// Service on the session bus ("org.freedesktop.secrets"). Every call is
// asynchronous over Qt D-Bus and reported by a KJob that deletes itself
// when it has finished; secrets travel in a "plain" session, which never
// leaves the user's own session bus. Nothing here logs a secret.
namespace WrenSecretsService {

// Item attributes: the text pairs the store searches by.
typedef QMap<QString, QString> StringStringMap;

// Error codes of the jobs (KJob::error()).
enum Error {
    // The store is not on the bus and cannot be started.
    ServiceUnavailable = KJob::UserDefinedError + 1,
    // The store answered a call with an error or an answer of the wrong form.
    ServiceError,
    // The store asked the user (or had to) and the request was refused or
    // could not be asked.
    PromptDismissed,
    // The store went away while a request waited for the user.
    ServiceLost,
    // No collection of the given alias exists and none was to be created.
    NoSuchCollection,
};

// What findCollection does when the alias names no collection.
enum FindCollectionOption {
    OpenOnly = 0,
    CreateCollection = 1,
};

// What createItem does when an item with the same attributes exists.
enum CreateItemOption {
    KeepExistingItems = 0,
    ReplaceExistingItem = 1,
};

// Registers the D-Bus and meta types that the jobs pass; the jobs call it
// themselves.
WRENSECRETS_EXPORT void registerTypes();

} // namespace WrenSecretsService

Q_DECLARE_METATYPE(WrenSecretsService::StringStringMap)
