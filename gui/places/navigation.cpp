/*
 * Keeps a list of visited entries with an index into it, and moves that index. A request enters
 * through setCurrent, which refuses it, resolves it at once or starts a network job; the target
 * then reaches land, which picks the folder to show and calls appendEntry. Back and Forward keep
 * the list and just move the index. These moves go through setCurrentIndex, which adjusts the
 * archive references, and then emitMoved, which tells the listeners. Jobs finish later, so a
 * request can be accepted before the current entry changes.
 */
#include "places/navigation.h"

#include "clients/archivemountsmanagerproxy.h"
#include "places/guiauthenticator.h"
#include "mounting/mountfuseentryjob.h"
#include "runtime/settings.h"
#include "mounting/updatenetworkplacejob.h"
#include "vfs.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSharedPointer>
#include <QUrl>
#include <QWidget>

namespace Marlin {

namespace {

// One authenticator per job chain; its dialogs sit on the panel's window.
QSharedPointer<Authenticator> authenticator(QWidget* widget)
{
    return QSharedPointer<Authenticator>(
        new GuiAuthenticator(widget ? widget->nativeParentWidget() : nullptr));
}

} // namespace

// history runs from oldest to newest, and index is the current entry in it, -1 for none.
// setCurrent refuses the lockedEntries. At topLevelEntry isUpEnabled reports false.
class NavigationPrivate
{
public:
    QWidget* widget = nullptr;
    EntryList history;
    int index = -1;
    EntryList lockedEntries;
    Entry topLevelEntry;
};

Navigation::Navigation(QWidget* widget)
    : QObject(widget)
    , d(new NavigationPrivate)
{
    d->widget = widget;
}

Navigation::~Navigation()
{
    // Drops the archive references of the current entry.
    setCurrentIndex(-1);
    // Goes last, as setCurrentIndex still reads the history and the index.
    delete d;
}

Entry Navigation::current() const
{
    if (d->index < 0 || d->index >= d->history.size())
        return Entry();
    return d->history.at(d->index);
}

Entry Navigation::previous() const
{
    if (d->index - 1 < 0 || d->index - 1 >= d->history.size())
        return Entry();
    return d->history.at(d->index - 1);
}

Entry Navigation::validParent() const
{
    VFS* vfs = VFS::ptr();
    Entry parent = vfs->parent(current());
    while (!parent.isNull() && !vfs->isEntryExists(parent))
        parent = vfs->parent(parent);
    if (!parent.isNull())
        return parent;
    // VFS::parent knows no parent whose folder is gone: with several levels
    // removed at once, climb the local path to the first folder left.
    QString local = current().localPath();
    // For /a/b/c with /a/b gone too, /a/b is tried and then /a. The loop ends when the last slash
    // is the leading one, so the file system root is not tried and the null parent is returned.
    while (local.lastIndexOf(QLatin1Char('/')) > 0) {
        local = VFS::parentDirPath(local);
        if (QFileInfo(local).isDir())
            return vfs->entry(local);
    }
    return parent;
}

EntryList Navigation::backList() const
{
    if (!isValidCurrentIndex())
        return EntryList();
    // Oldest first and without the current entry: in A B C D with index 2 this is A B, and
    // forwardList is D.
    return EntryList(d->history.mid(0, d->index));
}

EntryList Navigation::forwardList() const
{
    if (!isValidCurrentIndex())
        return EntryList();
    return EntryList(d->history.mid(d->index + 1));
}

bool Navigation::isValidCurrentIndex() const
{
    return d->index >= 0 && d->index < d->history.size();
}

bool Navigation::isBackEnabled() const
{
    return d->index > 0;
}

bool Navigation::isForwardEnabled() const
{
    return d->index < d->history.size() - 1;
}

bool Navigation::isUpEnabled() const
{
    if (!isValidCurrentIndex())
        return false;
    if (!d->topLevelEntry.isNull() && current() == d->topLevelEntry)
        return false;
    VFS* vfs = VFS::ptr();
    const Entry parent = vfs->parent(current());
    if (parent.isNull())
        return false;
    if (parent == vfs->rootEntry())
        return false;
    return !d->lockedEntries.contains(parent);
}

void Navigation::setLockedEntries(const EntryList& entries)
{
    d->lockedEntries = entries;
}

void Navigation::setTopLevelEntry(const Entry& entry)
{
    if (entry == d->topLevelEntry)
        return;
    d->topLevelEntry = entry;
    Q_EMIT topLevelEntryChanged();
    // The top level takes part in isUpEnabled, so a listener's Up state may be out of date after
    // this change.
    Q_EMIT upEnabled(isUpEnabled());
}

Entry Navigation::topLevelEntry() const
{
    return d->topLevelEntry;
}

bool Navigation::mouseButtonNavigate(QMouseEvent* event)
{
    switch (event->button()) {
    case Qt::BackButton:
        back(1);
        return true;
    case Qt::ForwardButton:
        forward(1);
        return true;
    default:
        return false;
    }
}

void Navigation::emitEnableSignals()
{
    Q_EMIT backEnabled(isBackEnabled());
    Q_EMIT forwardEnabled(isForwardEnabled());
    Q_EMIT upEnabled(isUpEnabled());
}

void Navigation::emitMoved()
{
    // Runs after the index has moved, since the lists, the current entry and the flags are read
    // from it here. The lists go out before currentChanged, so a receiver of that signal finds the
    // menus already filled.
    Q_EMIT backListUpdated(backList());
    Q_EMIT forwardListUpdated(forwardList());
    Q_EMIT currentChanged(current());
    emitEnableSignals();
}

void Navigation::appendEntry(const Entry& entry)
{
    // Cuts off the forward part: in A B C with index 1, adding X gives A B X with index 2. The
    // entry at the old index survives the cut, which setCurrentIndex needs to work out the
    // references to drop.
    d->history.resize(qMax(0, d->index + 1));
    d->history.append(entry);
    setCurrentIndex(d->history.size() - 1);
    emitMoved();
}

namespace {

// The local paths of the archive mount points on the chain from entry up,
// nearest first, with their entries.
void archiveChain(const Entry& entry, EntryList* entries, QStringList* paths)
{
    VFS* vfs = VFS::ptr();
    for (Entry e = entry; !e.isNull(); e = vfs->parent(e)) {
        if (e.isArchiveMountPoint()) {
            if (entries)
                entries->append(e);
            paths->append(e.localPath());
        }
    }
}

} // namespace

// Compares the archives on the chains of the old and the new entry and touches just the
// difference. Going from chain P to chain Q, P leaves P alone and references Q; going back
// releases Q. The history must still hold the old entry at the old index when this is called.
void Navigation::setCurrentIndex(int index)
{
    if (index == d->index)
        return;
    const Entry old = current();
    d->index = index;
    const Entry now = current();

    QStringList oldPaths;
    archiveChain(old, nullptr, &oldPaths);
    EntryList nowEntries;
    QStringList nowPaths;
    archiveChain(now, &nowEntries, &nowPaths);
    EntryList newEntries;
    QStringList newPaths;
    for (int i = 0; i < nowPaths.size(); ++i) {
        const QString& path = nowPaths.at(i);
        // An archive on both chains is struck from the old list and not added to the new one, so
        // its count does not dip while the panel moves inside it.
        if (oldPaths.contains(path)) {
            oldPaths.removeAll(path);
        } else {
            newEntries.append(nowEntries.at(i));
            newPaths.append(path);
        }
    }
    if (oldPaths.isEmpty() && newPaths.isEmpty())
        return;
    VFS* vfs = VFS::ptr();
    ArchiveMountsManagerProxy* mounts = vfs->archiveMountsManager();
    for (const QString& path : qAsConst(oldPaths))
        mounts->unrefMountPath(path);
    // Chains list the nearest archive first, so walking backwards references an outer archive
    // before one nested in it.
    for (int i = newPaths.size() - 1; i >= 0; --i) {
        if (mounts->refMountPath(newPaths.at(i)) == 1)
            vfs->notifyWatchers(newEntries.at(i));
    }
}

bool Navigation::isContainer(const Entry& entry) const
{
    return entry.isDir() || entry.isPlace() || entry.isArchiveMountPoint();
}

// Makes a container current, or for other entries their parent. The file /a/f.txt thus opens /a,
// and highlightEntry follows once /a is current, when a view can find the file there. False means
// that neither would do and the history is unchanged.
bool Navigation::land(const Entry& entry)
{
    if (isContainer(entry)) {
        appendEntry(entry);
        return true;
    }
    const Entry parent = VFS::ptr()->parent(entry);
    if (!parent.isNull() && isContainer(parent)) {
        appendEntry(parent);
        Q_EMIT highlightEntry(entry);
        return true;
    }
    return false;
}

void Navigation::startNetworkJob(Job* job, const std::function<Entry(Job*)>& destination)
{
    // Connected before start, so a job that ends at once is not missed. With this as context the
    // connection ends with the Navigation. destination is copied because it runs after the caller
    // has returned, and just on success; an error shows a message and leaves the history alone.
    connect(job, &Job::finished, this, [this, destination](Job* finished) {
        if (finished->error() != 0) {
            QMessageBox::warning(d->widget, tr("Error"), finished->errorString(), QMessageBox::Ok);
            return;
        }
        land(destination(finished));
    });
    job->start();
}

bool Navigation::setCurrent(const Entry& entry)
{
    // False means refused or nowhere to land. True after a job was started means accepted: the job
    // may still fail.
    if (entry == current() || d->lockedEntries.contains(entry))
        return false;

    if (entry.isFuseUrl()) {
        VFS* vfs = VFS::ptr();
        QString url = entry.path();
        if (Settings::ptr()->followSmbToNetworkResources()) {
            const Entry resource = vfs->networkResourceEntryForSmb(url);
            if (!resource.isNull())
                return land(resource);
        }
        if (url.startsWith(QLatin1String("marlin:"))) {
            const Entry network = vfs->networkEntry();
            // Both paths are compared fully decoded, so %20 and a blank match.
            const QString prefix =
                QUrl(vfs->placeUrl(network)).path(QUrl::FullyDecoded) + QLatin1Char('/');
            url = QUrl::fromUserInput(url).path(QUrl::FullyDecoded);
            if (url.startsWith(prefix) && url.size() > prefix.size()) {
                // With the prefix /net/ (an example), /net/work/docs/a gives the name work and the
                // sub-path docs/a. For /net/work there is no slash left, so the sub-path is empty
                // and the place itself is opened.
                const QString rest = url.mid(prefix.size());
                const int slash = rest.indexOf(QLatin1Char('/'));
                const QString name = slash < 0 ? rest : rest.left(slash);
                const Entry place = vfs->entry(network.path() + QLatin1Char('/') + name);
                if (place.isFavoriteNetworkPlace()) {
                    const QString subPath = slash < 0 ? QString() : rest.mid(slash + 1);
                    auto* job = new UpdateNetworkPlaceJob(authenticator(d->widget), place, this);
                    startNetworkJob(job, [place, subPath](Job*) {
                        return subPath.isEmpty() ? VFS::ptr()->entry(place.path())
                                                 : VFS::ptr()->child(place, subPath);
                    });
                    return true;
                }
            }
        } else if (url.startsWith(QLatin1String("smb:")) && QUrl(url).authority().isEmpty()) {
            // An smb address without a host names no share to mount, so it opens the network entry
            // directly.
            appendEntry(vfs->sambaNetworkEntry());
            return true;
        } else {
            auto* job = new MountFuseEntryJob(authenticator(d->widget), url, this);
            startNetworkJob(job, [](Job* finished) {
                return VFS::ptr()->entry(static_cast<MountFuseEntryJob*>(finished)->path());
            });
            return true;
        }
    }
    // Entries that are no fuse URL arrive here, and so do marlin: addresses that matched no
    // favorite network place.
    return land(entry);
}

void Navigation::back(int count)
{
    if (count == 0 || d->index < count || d->index <= 0)
        return;
    // Read before the move, as current() changes with it. It is highlighted just when the folder
    // arrived at is its direct parent.
    const Entry left = current();
    setCurrentIndex(d->index - count);
    emitMoved();
    if (VFS::ptr()->parent(left) == current())
        Q_EMIT highlightEntry(left);
}

void Navigation::back()
{
    back(1);
}

void Navigation::forward(int count)
{
    // With 4 entries and index 1, a count of 2 reaches index 3, while 3 would pass the end and
    // does nothing.
    if (count == 0 || d->index >= d->history.size() - count)
        return;
    setCurrentIndex(d->index + count);
    emitMoved();
}

void Navigation::forward()
{
    forward(1);
}

void Navigation::up()
{
    const Entry here = current();
    const Entry parent = VFS::ptr()->parent(here);
    if (parent.isNull() || d->lockedEntries.contains(here))
        return;
    // Up is a new visit, not a step back: from /a/b it appends /a, so Back returns to /a/b.
    setCurrent(parent);
    Q_EMIT highlightEntry(here);
}

} // namespace Marlin
