#pragma once

#include "wrensecrets_export.h"

#include <QSharedDataPointer>
#include <QString>
#include <QVariant>

namespace WrenSecretsService {

class SecretPrivate;

// A secret value with its content type, as the store keeps it.
class WRENSECRETS_EXPORT Secret
{
public:
    Secret();
    Secret(const Secret& other);
    Secret& operator=(const Secret& other);
    ~Secret();

    // The value: bytes (a QByteArray, or anything QVariant turns into bytes).
    QVariant value() const;
    QString contentType() const;
    void setValue(const QVariant& value, const QString& contentType);
    void setValue(const QVariant& value);
    void setContentType(const QString& contentType);

private:
    QSharedDataPointer<SecretPrivate> d;
};

} // namespace WrenSecretsService
