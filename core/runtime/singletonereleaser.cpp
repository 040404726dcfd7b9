#include "runtime/singletonereleaser.h"

#include "runtime/singletone.h"
#include "runtime/singletonereleaser_p.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QMutexLocker>

namespace Marlin {

class SingletoneReleaserPrivate
{
public:
    bool connected = false;
    bool released = false;
    QList<Singletone*> singletones;
    QMutex mutex;
};

namespace {
// Guards the creation of the releaser and its connection to the application:
// the first singletons may be built on several threads at once.
QMutex instanceMutex;
SingletoneReleaser* releaserInstance = nullptr;
}

SingletoneReleaser* existingSingletoneReleaser()
{
    QMutexLocker locker(&instanceMutex);
    return releaserInstance;
}

SingletoneReleaser::SingletoneReleaser()
    : d(new SingletoneReleaserPrivate)
{
}

SingletoneReleaser::~SingletoneReleaser()
{
    delete d;
}

SingletoneReleaser* SingletoneReleaser::instance()
{
    QMutexLocker locker(&instanceMutex);
    if (!releaserInstance)
        releaserInstance = new SingletoneReleaser;
    if (!releaserInstance->d->connected)
        releaserInstance->connectToApplication();
    return releaserInstance;
}

void SingletoneReleaser::connectToApplication()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Direct: the releaser may have been made on a worker thread that no
    // longer runs an event loop when the application quits.
    connect(app, &QCoreApplication::aboutToQuit, this, &SingletoneReleaser::releaseSingletones,
            Qt::DirectConnection);
    d->connected = true;
}

void SingletoneReleaser::addSingletone(Singletone* singletone)
{
    QMutexLocker locker(&d->mutex);
    if (!d->singletones.contains(singletone))
        d->singletones.append(singletone);
}

void SingletoneReleaser::removeSingletone(Singletone* singletone)
{
    QMutexLocker locker(&d->mutex);
    d->singletones.removeAll(singletone);
}

void SingletoneReleaser::releaseSingletones()
{
    QList<Singletone*> list;
    {
        QMutexLocker locker(&d->mutex);
        if (d->released)
            return;
        // Set before freeing so that a singleton's release() that ends up
        // here again does not free the list a second time.
        d->released = true;
        list = d->singletones;
    }
    for (Singletone* singletone : qAsConst(list)) {
        // A singleton destroyed by an earlier one's release() is gone.
        {
            QMutexLocker locker(&d->mutex);
            if (!d->singletones.contains(singletone))
                continue;
        }
        singletone->free();
    }
}

} // namespace Marlin
