#pragma once

#include "wrensecrets_export.h"

#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QSharedData>
#include <QString>

namespace WrenSecretsService {

class GetSecretItemSecretJob;
class ReadItemPropertyJob;

// One stored item of the store, by its object path. The calls return jobs
// that the caller starts (or runs with exec()); they delete themselves.
class WRENSECRETS_EXPORT SecretItem : public QSharedData
{
public:
    explicit SecretItem(const QString& path);

    QString path() const;

    // Reads the item's attributes: the job's propertyValue() then holds a
    // StringStringMap.
    ReadItemPropertyJob* attributes() const;
    // Reads the item's label: a text.
    ReadItemPropertyJob* label() const;
    GetSecretItemSecretJob* getSecret() const;

private:
    QString m_path;
};

typedef QExplicitlySharedDataPointer<SecretItem> SecretItemPtr;

// Item handles are hashed by the item they share.
inline uint qHash(const SecretItemPtr& item, uint seed = 0)
{
    return ::qHash(item.data(), seed);
}

} // namespace WrenSecretsService
