#pragma once

#include "entry.h"
#include "entrylist.h"
#include "runtime/madeitem.h"
#include "runtime/movebackitem.h"

#include <QDBusAbstractAdaptor>

namespace Marlin {

class FOpsService;

// The "kavolinux.FileManager.FileOperation" interface of "/". Each request
// takes the entries as the client spelled them and hands the service those
// of the items they name (PathAnalyzer::named): "dir/", "dir/." and "a//b"
// are the folder dir and the item b, whichever job takes them.
class FOpsAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.FileOperation")
public:
    explicit FOpsAdaptor(FOpsService* service);

Q_SIGNALS:
    // Unnamed, as the clients know it.
    void operationFinished(const QString&, int, const Marlin::EntryList&);

public Q_SLOTS:
    // Each holds the unload lock until the request, its questions and
    // dialogs included, has returned.
    void makeDir(const QString& stamp, const Marlin::Entry& entry);
    void makeFile(const QString& stamp, const Marlin::Entry& entry);
    void makeShortcut(const QString& stamp, const Marlin::Entry& entry);
    void makeFromTemplate(const QString& stamp, const Marlin::Entry& entry, const QString& templatePath);
    void makeShortcuts(const QString& stamp, const Marlin::EntryList& entryList, const Marlin::Entry& dest);
    void makeTitledShortcut(const QString& stamp, const QString& url, const QString& title, const Marlin::Entry& dest);
    void copy(const QString& stamp, const Marlin::EntryList& sources, const Marlin::Entry& dest);
    void rename(const QString& stamp, const Marlin::Entry& source, const Marlin::Entry& dest);
    void move(const QString& stamp, const Marlin::EntryList& sources, const Marlin::Entry& dest);
    void remove(const QString& stamp, const Marlin::EntryList& entryList, bool silent);
    void trash(const QString& stamp, const Marlin::EntryList& entryList, bool silent);
    void restore(const QString& stamp, const Marlin::EntryList& entryList);
    void cleanTrash(const QString& stamp);
    void removeFromDavs(const QString& stamp, const Marlin::Entry& dest, const Marlin::EntryList& entries, bool silent);
    void uploadToDavs(const QString& stamp, const Marlin::EntryList& sources, const Marlin::Entry& dest);
    void moveBack(const QString& stamp, const Marlin::MoveBackItem& item);
    void removeMade(const QString& stamp, const Marlin::EntryList& entries, const QVector<Marlin::MadeItem>& items);
    qulonglong actualTrashSize();
    int operationProgress(const QString& stamp);
    // True while the service has work that ending it would cut short: a
    // job running, the progress window shown, a request not yet returned
    // (a question, a dialog, a template's command). Answered at once and
    // without the unload lock, for whoever would end the session's bus.
    bool busy();

private:
    // Ends the request with -1 when one of the entries names a relative
    // path, which the service would take relative to its own folder.
    bool refused(const QString& stamp, const char* method, const EntryList& entries);

    FOpsService* const m_service;
};

} // namespace Marlin
