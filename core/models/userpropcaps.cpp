#include "models/userpropcaps.h"

#include "runtime/global.h"

#include <QSettings>

namespace Marlin {

namespace {

// Enters the user's switches on the shared settings object, and leaves
// them again so that the next user of the object finds it where it was.
class UserGroup
{
public:
    explicit UserGroup(uint uid)
        : settings(Global::ptr()->settings())
    {
        settings->beginGroup(QStringLiteral("userPropertyCapabilities"));
        settings->beginGroup(QString::number(uid));
    }
    ~UserGroup()
    {
        settings->endGroup();
        settings->endGroup();
    }
    QSettings* const settings;
};

} // namespace

UserPropCaps* UserPropCaps::m_ptr = nullptr;

UserPropCaps* UserPropCaps::ptr()
{
    if (!m_ptr)
        m_ptr = new UserPropCaps;
    return m_ptr;
}

UserPropCaps::UserPropCaps() = default;

UserPropCaps::~UserPropCaps()
{
    m_ptr = nullptr;
}

void UserPropCaps::release()
{
}

bool UserPropCaps::isAccessible(uint uid, const QString& name)
{
    const UserGroup group(uid);
    return group.settings->value(name, true).toBool();
}

void UserPropCaps::setAccessibility(uint uid, const QString& name, bool accessible)
{
    const UserGroup group(uid);
    group.settings->setValue(name, accessible);
}

} // namespace Marlin
