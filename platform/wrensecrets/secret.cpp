/*
 * Keeps a value and its content type in implicitly shared data, so copying a Secret is cheap and a
 * setter detaches its own copy first.
 */
#include "secret.h"

namespace WrenSecretsService {

class SecretPrivate : public QSharedData
{
public:
    QVariant value;
    QString contentType;
};

Secret::Secret()
    : d(new SecretPrivate)
{
}

// Defaulted here because copying and destroying the shared pointer needs the complete
// SecretPrivate type.
Secret::Secret(const Secret& other) = default;
Secret& Secret::operator=(const Secret& other) = default;
Secret::~Secret() = default;

QVariant Secret::value() const
{
    return d->value;
}

QString Secret::contentType() const
{
    return d->contentType;
}

void Secret::setValue(const QVariant& value, const QString& contentType)
{
    d->value = value;
    d->contentType = contentType;
}

// Leaves the content type as it was.
void Secret::setValue(const QVariant& value)
{
    d->value = value;
}

void Secret::setContentType(const QString& contentType)
{
    d->contentType = contentType;
}

} // namespace WrenSecretsService
