/*
 * Turns file operations into D-Bus calls and matches the broadcast results to them. The public
 * operations pack their arguments and name a kind; request() then stores the pending entry,
 * announces the leaving items and sends the call, in that order. When the result comes, finished()
 * takes the entry out and emits both together. The interface is held weakly, as the base class may
 * drop it, so each use first takes a strong reference and copes with finding none.
 */
#include "runtime/fops.h"

#include "runtime/corepaths.h"
#include "entry.h"
#include "runtime/madeitem.h"
#include "runtime/movebackitem.h"
#include "runtime/trash.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QMap>
#include <QSharedPointer>

namespace Marlin {

namespace {

const QString fopsService = QStringLiteral("kavolinux.marlin.fops");
const QString objectPath = QStringLiteral("/");
const QString interfaceName = QStringLiteral("kavolinux.FileManager.FileOperation");

const QString sourcesKey = QStringLiteral("sources");
const QString destinationKey = QStringLiteral("destination");

FOps* instance = nullptr;

} // namespace

class FOpsPrivate
{
public:
    struct PendingOperation
    {
        FOps::OperationType type = FOps::UnknownOperation;
        QVariantMap args;
    };

    QWeakPointer<QDBusInterface> fopsInterface;
    QMap<FOpId, PendingOperation> pendingOperations;
    QMetaObject::Connection interfaceGone;
};

FOps* FOps::ptr()
{
    if (!instance)
        instance = new FOps;
    return instance;
}

FOps::FOps()
    : QObject(nullptr),
      ServiceInterfaceSingletone(fopsService),
      d(new FOpsPrivate)
{
    // The names match the spelling in the signal declarations, by which queued connections look up
    // the argument types.
    qRegisterMetaType<FOpId>("Marlin::FOpId");
    qRegisterMetaType<OperationType>("Marlin::FOps::OperationType");
    MoveBackItem::registerMetaTypes();
    MadeItem::registerMetaTypes();

    d->fopsInterface = createInterface(objectPath, interfaceName);
    const QSharedPointer<QDBusInterface> fops = d->fopsInterface.toStrongRef();
    if (!fops)
        return;
    // Results are broadcast by the service's owner of the name; they stop
    // arriving once the interface has been dropped at quit.
    QDBusConnection bus = fops->connection();
    // The SLOT text must match the slot's declaration in the header, Marlin:: included, since it
    // is compared as a string at run time.
    bus.connect(fopsService, objectPath, interfaceName, QStringLiteral("operationFinished"), this,
                SLOT(finished(QString,int,Marlin::EntryList)));
    // The lambda owns a copy of the connection because it runs while the interface that supplied
    // it is being destroyed; mutable is needed as disconnect() is not const.
    d->interfaceGone = connect(fops.data(), &QObject::destroyed, this, [this, bus]() mutable {
        bus.disconnect(fopsService, objectPath, interfaceName, QStringLiteral("operationFinished"),
                       this, SLOT(finished(QString,int,Marlin::EntryList)));
    });
}

FOps::~FOps()
{
    // The base drops the interfaces after this object's own part is gone.
    disconnect(d->interfaceGone);
    if (instance == this)
        instance = nullptr;
}

FOpId FOps::request(const QString& method, const QVariantList& arguments, OperationType type,
                    const QVariantMap& args, const EntryList& leaving)
{
    const FOpId id(method);
    // Held to the end of the function, so that the interface outlives the itemsLeaving listeners
    // even if the base drops it meanwhile.
    const QSharedPointer<QDBusInterface> fops = d->fopsInterface.toStrongRef();
    // The caller gets a non-null id here too, but nothing was sent and no result will follow.
    if (!fops)
        return id;
    // Stored before the call goes out, so that the entry is there whenever the result arrives.
    // With the default kind, as in remove(), nothing is stored and the result is emitted with
    // empty args.
    if (type != UnknownOperation)
        d->pendingOperations.insert(id, FOpsPrivate::PendingOperation{type, args});
    if (!leaving.isEmpty())
        Q_EMIT itemsLeaving(id, type, leaving);
    // The stamp goes in front of the method's own arguments: trash(entries, true) sends trash with
    // stamp, entries, true. NoBlock does not wait for the reply, so the outcome is not known here.
    fops->callWithArgumentList(QDBus::NoBlock, method,
                               QVariantList{id.stamp()} + arguments);
    return id;
}

FOpId FOps::copy(const EntryList& sources, const Entry& dest)
{
    return request(QStringLiteral("copy"),
                   {QVariant::fromValue(sources), QVariant::fromValue(dest)}, CopyOperation,
                   {{sourcesKey, QVariant::fromValue(sources)},
                    {destinationKey, QVariant::fromValue(dest)}});
}

FOpId FOps::move(const EntryList& sources, const Entry& dest)
{
    return request(QStringLiteral("move"),
                   {QVariant::fromValue(sources), QVariant::fromValue(dest)}, MoveOperation,
                   {{sourcesKey, QVariant::fromValue(sources)},
                    {destinationKey, QVariant::fromValue(dest)}},
                   sources);
}

FOpId FOps::rename(const Entry& source, const Entry& dest)
{
    // Keeps no args, so the result arrives as RenameOperation with an empty map; a listener that
    // needs the old entry gets it from itemsLeaving.
    return request(QStringLiteral("rename"),
                   {QVariant::fromValue(source), QVariant::fromValue(dest)}, RenameOperation, QVariantMap(),
                   EntryList(source));
}

FOpId FOps::moveBack(const MoveBackItem& item)
{
    // No kind and no leaving items are passed, so itemsLeaving stays silent and the outcome is
    // emitted as UnknownOperation; the caller has to recognise it by the returned id.
    return request(QStringLiteral("moveBack"), {QVariant::fromValue(item)});
}

FOpId FOps::trash(const EntryList& entries, bool silent)
{
    return request(QStringLiteral("trash"), {QVariant::fromValue(entries), silent},
                   TrashOperation, {{sourcesKey, QVariant::fromValue(entries)}}, entries);
}

FOpId FOps::restore(const EntryList& entries)
{
    return request(QStringLiteral("restore"), {QVariant::fromValue(entries)}, RestoreOperation,
                   {{sourcesKey, QVariant::fromValue(entries)}}, entries);
}

FOpId FOps::remove(const EntryList& entries, bool silent)
{
    return request(QStringLiteral("remove"), {QVariant::fromValue(entries), silent});
}

FOpId FOps::removeMade(const EntryList& entries, const QVector<MadeItem>& items)
{
    return request(QStringLiteral("removeMade"), {QVariant::fromValue(entries), QVariant::fromValue(items)});
}

FOpId FOps::cleanTrash()
{
    return request(QStringLiteral("cleanTrash"), {});
}

FOpId FOps::makeDir(const Entry& entry)
{
    return request(QStringLiteral("makeDir"), {QVariant::fromValue(entry)}, MakeDirOperation);
}

FOpId FOps::makeFile(const Entry& entry)
{
    return request(QStringLiteral("makeFile"), {QVariant::fromValue(entry)}, MakeFileOperation);
}

FOpId FOps::makeShortcut(const Entry& entry)
{
    return request(QStringLiteral("makeShortcut"), {QVariant::fromValue(entry)},
                   MakeShortcutOperation);
}

FOpId FOps::makeShortcuts(const EntryList& entries, const Entry& dest)
{
    return request(QStringLiteral("makeShortcuts"),
                   {QVariant::fromValue(entries), QVariant::fromValue(dest)},
                   MakeShortcutsOperation,
                   {{sourcesKey, QVariant::fromValue(entries)},
                    {destinationKey, QVariant::fromValue(dest)}});
}

FOpId FOps::makeFromTemplate(const Entry& entry, const QString& templatePath)
{
    return request(QStringLiteral("makeFromTemplate"), {QVariant::fromValue(entry), templatePath},
                   MakeFromTemplateOperation, {{QStringLiteral("templatePath"), templatePath}});
}

FOpId FOps::makeTitledShortcut(const QString& url, const QString& title, const Entry& dest)
{
    return request(QStringLiteral("makeTitledShortcut"), {url, title, QVariant::fromValue(dest)},
                   MakeTitledShortcutOperation,
                   {{QStringLiteral("url"), url},
                    {QStringLiteral("title"), title},
                    {destinationKey, QVariant::fromValue(dest)}});
}

FOpId FOps::removeFromDavs(const Entry& dest, const EntryList& entries, bool silent)
{
    return request(QStringLiteral("removeFromDavs"),
                   {QVariant::fromValue(dest), QVariant::fromValue(entries), silent});
}

FOpId FOps::uploadToDavs(const EntryList& sources, const Entry& dest)
{
    return request(QStringLiteral("uploadToDavs"),
                   {QVariant::fromValue(sources), QVariant::fromValue(dest)});
}

int FOps::operationProgress(const FOpId& id) const
{
    const QSharedPointer<QDBusInterface> fops = d->fopsInterface.toStrongRef();
    if (!fops)
        return 0;
    const QDBusReply<int> reply = fops->call(QStringLiteral("operationProgress"), id.stamp());
    // An error reply counts as 0, while a -1 from the service is a valid reply and passes through.
    return reply.isValid() ? reply.value() : 0;
}

QStringList FOps::fileTemplates() const
{
    return newFileTemplates();
}

// This and the two queries below are static and ask Trash directly, so they neither create the
// FOps object nor use its interface.
bool FOps::isTrash(const Entry& entry)
{
    return Trash::ptr()->isTrash(entry);
}

bool FOps::isTrashEntries(const EntryList& entries)
{
    return Trash::ptr()->hasEntries(entries);
}

bool FOps::isEmptyTrash()
{
    return Trash::ptr()->isEmpty();
}

void FOps::finished(const QString& stamp, int result, const EntryList& entries)
{
    // Filled through setStamp() because the FOpId(method) constructor would take the text for a
    // method name and make a new stamp.
    FOpId id;
    id.setStamp(stamp);
    const auto it = d->pendingOperations.find(id);
    if (it == d->pendingOperations.end()) {
        Q_EMIT operationFinished(id, result, entries, UnknownOperation, QVariantMap());
        return;
    }
    // Copied and erased before emitting: erase() invalidates the iterator, and a slot may start a
    // new request that changes the map.
    const FOpsPrivate::PendingOperation pending = it.value();
    d->pendingOperations.erase(it);
    Q_EMIT operationFinished(id, result, entries, pending.type, pending.args);
}

} // namespace Marlin
