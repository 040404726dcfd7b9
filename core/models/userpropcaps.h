#pragma once

#include "runtime/singletone.h"

#include <QString>

namespace Marlin {

// Per-user switches of the props plug-ins, kept in the shared settings:
// a plug-in is allowed for a user until it is switched off.
class MARLINCORE_EXPORT UserPropCaps : public Singletone
{
public:
    static UserPropCaps* ptr();
    ~UserPropCaps() override;

    void release() override;

    // name is the plug-in's file name in the plug-in folder.
    bool isAccessible(uint uid, const QString& name);
    void setAccessibility(uint uid, const QString& name, bool accessible);

private:
    UserPropCaps();

    static UserPropCaps* m_ptr;
};

} // namespace Marlin
