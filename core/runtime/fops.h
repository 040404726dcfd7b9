#pragma once

#include "entrylist.h"
#include "runtime/fopid.h"
#include "marlincore_export.h"
#include "runtime/serviceinterfacesingletone.h"

#include <QObject>
#include <QVariantMap>
#include <QVector>

#include <memory>

namespace Marlin {

class Entry;
class FOpsPrivate;
class MadeItem;
class MoveBackItem;

// The process's client of the file-operation service. Requests go out
// without waiting and return the operation's stamp at once; the service
// broadcasts each outcome under its stamp, and operationFinished re-emits
// it with the kind and arguments remembered for the request (kind
// UnknownOperation for a stamp this process did not keep). Meant for the
// main thread.
class MARLINCORE_EXPORT FOps : public QObject, public ServiceInterfaceSingletone
{
    Q_OBJECT
public:
    enum OperationType {
        UnknownOperation = 0,
        TrashOperation = 1,
        CopyOperation = 2,
        MoveOperation = 3,
        RenameOperation = 4,
        RestoreOperation = 5,
        // Operations that create something have bit 0x8000 set.
        MakeDirOperation = 0x8001,
        MakeFileOperation = 0x8002,
        MakeShortcutOperation = 0x8003,
        MakeShortcutsOperation = 0x8004,
        MakeFromTemplateOperation = 0x8005,
        MakeTitledShortcutOperation = 0x8006,
    };
    Q_ENUM(OperationType)

    static FOps* ptr();
    ~FOps() override;

    FOpId copy(const EntryList& sources, const Entry& dest);
    FOpId move(const EntryList& sources, const Entry& dest);
    FOpId rename(const Entry& source, const Entry& dest);
    // The undo's move or rename of one item back, done only while the item
    // (MoveBackItem::takesBack()) and both folders are still as recorded.
    // Its result: 0 with the item and its new place; -4 left in place, not
    // the item recorded; -5 left in place, the folder it goes back to
    // changed; -6 nothing is at its place any longer; 3 left in place, the
    // user cancelled its copy across file systems in the progress window;
    // -1 failed.
    FOpId moveBack(const MoveBackItem& item);
    // silent: act without the service's confirmation question.
    FOpId trash(const EntryList& entries, bool silent);
    FOpId restore(const EntryList& entries);
    FOpId remove(const EntryList& entries, bool silent);
    // The undo's removal of what a copy or creation made, asked about as
    // remove() is: each item, named in the question by the entry of its
    // index, goes only as far as the service finds it, where it acts, the
    // item the operation made and as the operation left it. Its result: 0
    // with the entries of the items left in place as they are not (any
    // longer) what the operation left; 0 with none when all went, were gone
    // already, or the user declined; -1 refused.
    FOpId removeMade(const EntryList& entries, const QVector<MadeItem>& items);
    FOpId cleanTrash();
    FOpId makeDir(const Entry& entry);
    FOpId makeFile(const Entry& entry);
    FOpId makeShortcut(const Entry& entry);
    FOpId makeShortcuts(const EntryList& entries, const Entry& dest);
    FOpId makeFromTemplate(const Entry& entry, const QString& templatePath);
    FOpId makeTitledShortcut(const QString& url, const QString& title, const Entry& dest);
    FOpId removeFromDavs(const Entry& dest, const EntryList& entries, bool silent);
    FOpId uploadToDavs(const EntryList& sources, const Entry& dest);

    // Percent done of the running operation, -1 when the service runs no
    // operation under that stamp, 0 when the service cannot be asked.
    // Blocks until the service answers.
    int operationProgress(const FOpId& id) const;

    QStringList fileTemplates() const;
    static bool isTrash(const Entry& entry);
    static bool isTrashEntries(const EntryList& entries);
    static bool isEmptyTrash();

Q_SIGNALS:
    void operationFinished(const Marlin::FOpId& id, int result, const Marlin::EntryList& entries,
                           Marlin::FOps::OperationType type, const QVariantMap& args);
    // A rename, move, trash or restore of items is about to be sent under
    // id: a direct connection sees them as they are before the service
    // acts on them.
    void itemsLeaving(const Marlin::FOpId& id, Marlin::FOps::OperationType type, const Marlin::EntryList& items);

private Q_SLOTS:
    void finished(const QString& stamp, int result, const Marlin::EntryList& entries);

private:
    FOps();
    Q_DISABLE_COPY(FOps)

    // Sends the request under a new stamp; a type other than
    // UnknownOperation keeps a pending entry with args until the result.
    // leaving: the items it takes from their places (itemsLeaving).
    FOpId request(const QString& method, const QVariantList& arguments,
                  OperationType type = UnknownOperation, const QVariantMap& args = QVariantMap(),
                  const EntryList& leaving = EntryList());

    std::unique_ptr<FOpsPrivate> d;
};

} // namespace Marlin
