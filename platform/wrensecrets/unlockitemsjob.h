#pragma once

#include "secretitem.h"
#include "wrensecrets_export.h"

#include <KJob>
#include <QList>

namespace WrenSecretsService {

// Asks the store to unlock items; the store may ask the user first, over
// the window given by its id (0: none).
class WRENSECRETS_EXPORT UnlockItemsJob : public KJob
{
    Q_OBJECT
public:
    UnlockItemsJob(const QList<SecretItemPtr>& items, quintptr windowId, QObject* parent = nullptr);

    void start() override;
    // The given items that are readable now.
    QList<SecretItemPtr> unlockedItems() const;

private:
    void unlock();
    void collect(const QList<QString>& unlockedPaths);

    QList<SecretItemPtr> m_items;
    quintptr m_windowId;
    QList<SecretItemPtr> m_unlocked;
};

} // namespace WrenSecretsService
