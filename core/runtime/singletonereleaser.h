#pragma once

#include "marlincore_export.h"

#include <QObject>

namespace Marlin {

class Singletone;
class SingletoneReleaserPrivate;

// Keeps the live singletons of the process in registration order and frees
// them once, when the application is about to quit or, at the latest, from
// the core library's exit routine.
class MARLINCORE_EXPORT SingletoneReleaser : public QObject
{
    Q_OBJECT
public:
    static SingletoneReleaser* instance();
    ~SingletoneReleaser() override;

    void addSingletone(Singletone* singletone);
    void removeSingletone(Singletone* singletone);

public Q_SLOTS:
    void releaseSingletones();

private:
    SingletoneReleaser();
    Q_DISABLE_COPY(SingletoneReleaser)
    void connectToApplication();

    SingletoneReleaserPrivate* const d;
};

} // namespace Marlin
