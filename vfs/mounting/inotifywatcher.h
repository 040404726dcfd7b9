#pragma once

#include "marlinvfs_export.h"

#include <QObject>

namespace Marlin {

class InotifyWatcherPrivate;

// Turns inotify events into signals about paths. Folders reached through
// symbolic links are followed: events in the target are reported under the
// link too, and a link that is replaced is reported once as changed.
// Internal to the library (exported for its tests).
class MARLINVFS_EXPORT InotifyWatcher : public QObject
{
    Q_OBJECT
public:
    explicit InotifyWatcher(QObject* parent = nullptr);
    ~InotifyWatcher() override;

    bool addPath(const QString& path);
    bool removePath(const QString& path, bool removeWatch = true);
    bool clear();
    bool isWatched(const QString& path) const;
    bool isWatchedSymlink(const QString& path) const;

    using PathSignal = void (InotifyWatcher::*)(const QString&, const QString&);
    // Emits the signal for every watched link that points at path.
    void relayToSymlinks(PathSignal signal, const QString& path, const QString& fileName);

Q_SIGNALS:
    void pathUnregistered(const QString& path);
    // fileName names the child concerned; it is empty for the path itself.
    void pathCreated(const QString& path, const QString& fileName);
    void pathDeleted(const QString& path, const QString& fileName);
    void pathChanged(const QString& path, const QString& fileName);
    void pathAttributesChanged(const QString& path, const QString& fileName);

private Q_SLOTS:
    void processInotifyMessages();
    void notifyDeletedSymlinks();

private:
    void processEvent(int wd, quint32 mask, const QString& name);

    Q_DISABLE_COPY(InotifyWatcher)
    InotifyWatcherPrivate* const d;
};

} // namespace Marlin
