/*
 * Turns an item's object path into jobs that read its attributes, label or secret. Each call makes
 * a new, unstarted job with its own copy of the path, so the job does not depend on this handle's
 * lifetime.
 */
#include "secretitem.h"

#include "getsecretitemsecretjob.h"
#include "readitempropertyjob.h"

namespace WrenSecretsService {

SecretItem::SecretItem(const QString& path)
    : m_path(path)
{
}

QString SecretItem::path() const
{
    return m_path;
}

ReadItemPropertyJob* SecretItem::attributes() const
{
    return new ReadItemPropertyJob(m_path, QStringLiteral("Attributes"));
}

ReadItemPropertyJob* SecretItem::label() const
{
    return new ReadItemPropertyJob(m_path, QStringLiteral("Label"));
}

GetSecretItemSecretJob* SecretItem::getSecret() const
{
    return new GetSecretItemSecretJob(m_path);
}

} // namespace WrenSecretsService
