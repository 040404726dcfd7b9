/*
 * Holds the description of a collection and hands it to the jobs that use it. findCollection only
 * records its arguments, without any lookup, and createItem passes a shared pointer to this object
 * to a new job along with the item's data.
 */
#include "collection.h"

#include "createcollectionitemjob.h"

namespace WrenSecretsService {

Collection::Collection(const QString& label, const QString& alias, FindCollectionOption option,
                       const QVariantMap& properties, quintptr windowId)
    : m_label(label)
    , m_alias(alias)
    , m_option(option)
    , m_properties(properties)
    , m_windowId(windowId)
{
}

CollectionPtr Collection::findCollection(const QString& label, const QString& alias,
                                         FindCollectionOption option,
                                         const QVariantMap& properties, quintptr windowId)
{
    return CollectionPtr(new Collection(label, alias, option, properties, windowId));
}

QString Collection::label() const
{
    return m_label;
}

QString Collection::alias() const
{
    return m_alias;
}

FindCollectionOption Collection::option() const
{
    return m_option;
}

QVariantMap Collection::properties() const
{
    return m_properties;
}

quintptr Collection::windowId() const
{
    return m_windowId;
}

CreateCollectionItemJob* Collection::createItem(const QString& label,
                                                const StringStringMap& attributes,
                                                const Secret& secret, CreateItemOption option)
{
    // The reference count lives in the object itself, so this pointer joins the owners that
    // already exist. The collection must therefore be held by a CollectionPtr already; otherwise
    // the last of these pointers to go would delete it.
    return new CreateCollectionItemJob(CollectionPtr(this), label, attributes, secret, option);
}

} // namespace WrenSecretsService
