#pragma once

#include "collection.h"
#include "wrensecrets_export.h"

#include <KJob>
#include <QDBusObjectPath>

class QDBusPendingCallWatcher;

namespace WrenSecretsService {

// Stores an item in a collection: finds the collection by its alias (makes
// it when the collection was found with CreateCollection), unlocks it when
// needed, then creates the item. The store may ask the user on the way.
class WRENSECRETS_EXPORT CreateCollectionItemJob : public KJob
{
    Q_OBJECT
public:
    CreateCollectionItemJob(const CollectionPtr& collection, const QString& label,
                            const StringStringMap& attributes, const Secret& secret,
                            CreateItemOption option, QObject* parent = nullptr);

    void start() override;
    // The object path of the stored item, after success.
    QString itemPath() const;

private:
    void readAlias();
    void createCollection();
    void checkLocked();
    void unlockCollection();
    void openItemSession();
    void createItem(const QDBusObjectPath& session);
    bool failed(const QDBusPendingCallWatcher* watcher);
    void fail(int code, const QString& text);

    CollectionPtr m_collection;
    QString m_label;
    StringStringMap m_attributes;
    Secret m_secret;
    CreateItemOption m_option;
    QDBusObjectPath m_collectionPath;
    QString m_itemPath;
};

} // namespace WrenSecretsService
