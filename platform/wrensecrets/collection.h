#pragma once

#include "secret.h"
#include "secretsservice.h"
#include "wrensecrets_export.h"

#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QVariantMap>

namespace WrenSecretsService {

class CreateCollectionItemJob;
class Collection;
typedef QExplicitlySharedDataPointer<Collection> CollectionPtr;

// A collection of the store, named by its alias ("default" is the one
// where logins go). Nothing is asked of the store until a job runs: the
// collection is looked up (and made, when asked to) by each job.
class WRENSECRETS_EXPORT Collection : public QSharedData
{
public:
    // label and properties are used only when the collection is created;
    // windowId is that of the window over which the store may ask the user.
    static CollectionPtr findCollection(const QString& label, const QString& alias,
                                        FindCollectionOption option,
                                        const QVariantMap& properties, quintptr windowId);

    QString label() const;
    QString alias() const;
    FindCollectionOption option() const;
    QVariantMap properties() const;
    quintptr windowId() const;

    // Stores a new item; with ReplaceExistingItem an item of the same
    // attributes takes the new label and secret.
    CreateCollectionItemJob* createItem(const QString& label, const StringStringMap& attributes,
                                        const Secret& secret, CreateItemOption option);

private:
    Collection(const QString& label, const QString& alias, FindCollectionOption option,
               const QVariantMap& properties, quintptr windowId);

    QString m_label;
    QString m_alias;
    FindCollectionOption m_option;
    QVariantMap m_properties;
    quintptr m_windowId;
};

} // namespace WrenSecretsService
