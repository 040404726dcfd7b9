#pragma once

#include "secretitem.h"
#include "secretsservice.h"
#include "wrensecrets_export.h"

#include <KJob>
#include <QList>

namespace WrenSecretsService {

// Finds the stored items whose attributes include all the given pairs, in
// every collection, locked or not.
class WRENSECRETS_EXPORT SearchItemsJob : public KJob
{
    Q_OBJECT
public:
    explicit SearchItemsJob(const StringStringMap& attributes, QObject* parent = nullptr);

    void start() override;
    QList<SecretItemPtr> unlockedItems() const;
    QList<SecretItemPtr> lockedItems() const;

private:
    void search();

    StringStringMap m_attributes;
    QList<SecretItemPtr> m_unlocked;
    QList<SecretItemPtr> m_locked;
};

} // namespace WrenSecretsService
