#pragma once

#include "runtime/singletone.h"

#include <QIcon>
#include <QString>

#include <memory>

namespace Marlin {

class Entry;
class PropertyEnumerator;
class PropsPrivate;
class TextDigestEnumerator;

// The process's registry of entry properties: owns the one property
// enumerator over the props plug-ins, gives every widget an entry's
// displayed name and icon, and hands out text-digest enumerators. For the
// GUI thread; stays until the process ends.
class MARLINCORE_EXPORT Props : public Singletone
{
public:
    static Props* ptr();
    ~Props() override;

    // Does nothing: the enumerator's holders are used until the end.
    void release() override;

    QString displayedName(const Entry& entry) const;
    // Refines the base properties of entry at once.
    QIcon icon(const Entry& entry) const;
    PropertyEnumerator* propertyEnumerator();

    // Owned by the caller until it passes it to releaseTextDigestEnumerator().
    TextDigestEnumerator* createTextDigestEnumerator();
    void releaseTextDigestEnumerator(TextDigestEnumerator* enumerator);

private:
    Props();

    friend class PropsPrivate;
    std::unique_ptr<PropsPrivate> d;
    static Props* m_ptr;
};

} // namespace Marlin
