#pragma once

#include "secret.h"
#include "wrensecrets_export.h"

#include <KJob>

namespace WrenSecretsService {

// Reads the secret of a stored item (which must be unlocked).
class WRENSECRETS_EXPORT GetSecretItemSecretJob : public KJob
{
    Q_OBJECT
public:
    explicit GetSecretItemSecretJob(const QString& itemPath, QObject* parent = nullptr);

    void start() override;
    // The secret; its value is a QByteArray.
    Secret secret() const;

private:
    void read();
    void fail(int code, const QString& text);

    QString m_itemPath;
    Secret m_secret;
};

} // namespace WrenSecretsService
