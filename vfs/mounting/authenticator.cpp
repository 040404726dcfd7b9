/*
 * Keeps the four strings that describe the resource in a private heap object that lives as long as
 * the authenticator. setResource() replaces all four together, and until its first call the
 * getters return null strings.
 */
#include "mounting/authenticator.h"

namespace Marlin {

class AuthenticatorPrivate
{
public:
    QString protocol;
    QString domain;
    QString server;
    QString object;
};

Authenticator::Authenticator()
    : d(new AuthenticatorPrivate)
{
}

Authenticator::~Authenticator()
{
    delete d;
}

void Authenticator::setResource(const QString& protocol, const QString& domain,
                                const QString& server, const QString& object)
{
    d->protocol = protocol;
    d->domain = domain;
    d->server = server;
    d->object = object;
}

QString Authenticator::protocol() const
{
    return d->protocol;
}

QString Authenticator::domain() const
{
    return d->domain;
}

QString Authenticator::server() const
{
    return d->server;
}

QString Authenticator::object() const
{
    return d->object;
}

} // namespace Marlin
