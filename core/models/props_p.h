/*
 * Holds the state behind Props: the enumerator it deletes, the digest enumerators handed out, and
 * the plug-ins.
 */
#pragma once

#include "models/props.h"

#include <QList>

namespace Marlin {

class PropsPlugin;

class MARLINCORE_EXPORT PropsPrivate
{
public:
    PropertyEnumerator* enumerator = nullptr;
    QList<TextDigestEnumerator*> digests;
    QList<PropsPlugin*> plugins;

    static PropsPrivate* get(Props* props) { return props->d.get(); }
};

} // namespace Marlin
