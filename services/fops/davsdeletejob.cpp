/*
 * Deletes the entries with one HTTP DELETE at a time and reads their kind and size through their
 * local paths. prepare() turns the entries into items and sums their sizes; doNextIteration() then
 * deals with the item at the shared index and returns. Only advance() moves that index, so an item
 * whose failure is answered with anything but a skip is tried again.
 */
#include "davsdeletejob.h"

#include "iterationresult.h"

#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace Marlin {

namespace {

struct DeleteItem
{
    Entry entry;
    bool exists = false;
    bool isDir = false;
    qint64 size = 0;
};

} // namespace

class DavsDeleteJobPrivate
{
public:
    EntryList entryList;
    QList<DeleteItem> items;
    int index = 0;
    bool skipAll = false;
    qint64 doneBytes = 0;
    qint64 totalBytes = 0;

    // Counts the item's size as done whether it was removed, skipped or already gone, so the done
    // bytes still add up to the total. With sizes 300 and 700 the first call leaves 300 of 1000,
    // 30 percent. The range check matters because an answer to a connection question also arrives
    // through applyReply(), before prepare() has made any items.
    void advance(DavsDeleteJob* job)
    {
        if (index >= items.size())
            return;
        doneBytes += items.at(index).size;
        Q_EMIT job->updateValue(qulonglong(doneBytes));
        ++index;
    }
};

DavsDeleteJob::DavsDeleteJob(const QSharedPointer<Authenticator>& authenticator, QObject* parent)
    : DavsFOpsJob(authenticator, parent), d(new DavsDeleteJobPrivate)
{
}

DavsDeleteJob::~DavsDeleteJob()
{
    delete d;
}

void DavsDeleteJob::setEntries(const EntryList& entries)
{
    if (isIdle())
        d->entryList = entries;
}

QString DavsDeleteJob::title() const
{
    return tr("Removing");
}

int DavsDeleteJob::progressPercent() const
{
    return percentOf(d->doneBytes, d->totalBytes);
}

void DavsDeleteJob::prepare()
{
    Q_EMIT progress(tr("Preparing to remove"), false);
    d->items.clear();
    d->totalBytes = 0;
    for (const Entry& entry : qAsConst(d->entryList)) {
        const QFileInfo info(entry.localPath());
        DeleteItem item;
        item.entry = entry;
        // A link is removed itself, never what it points at.
        item.exists = info.exists() || info.isSymLink();
        item.isDir = info.isDir() && !info.isSymLink();
        item.size = item.exists ? info.size() : 0;
        d->items.append(item);
        d->totalBytes += item.size;
    }
    Q_EMIT progress(QString(), true);
    Q_EMIT updateTotal(qulonglong(d->totalBytes));
    Q_EMIT updateValue(0);
}

void DavsDeleteJob::doNextIteration()
{
    if (d->index >= d->items.size()) {
        finish();
        return;
    }
    const DeleteItem& item = d->items.at(d->index);
    const QString name = itemDisplayName(item.entry, item.isDir);
    Q_EMIT updateLabelText(tr("Path: \"%1\"").arg(name));
    // Gone before its turn: nothing to do.
    if (!QFileInfo::exists(item.entry.localPath()) && !QFileInfo(item.entry.localPath()).isSymLink()) {
        d->advance(this);
        continueIteration();
        return;
    }
    // The request names the item by the destination's URL: an entry of
    // another folder would remove the same-named item of this one.
    if (!isInDestination(item.entry)) {
        if (d->skipAll) {
            d->advance(this);
            continueIteration();
        } else {
            reportError(tr("Can't remove \"%1\"").arg(name));
        }
        return;
    }
    // The handler runs after this call has returned, so it holds the name by copy and reaches the
    // item again through the index, which stays put until then.
    sendDelete(QNetworkRequest(itemUrl(item.entry, item.isDir)), [this, name](QNetworkReply*, int status) {
        if (status == 204 || d->skipAll) {
            d->advance(this);
            continueIteration();
            return;
        }
        reportError(tr("Can't remove \"%1\"").arg(name));
    });
}

bool DavsDeleteJob::isCountable() const
{
    return true;
}

void DavsDeleteJob::applyReply(int mode)
{
    // The first Skip all sets the flag and passes the current item; later failures are then passed
    // without a question.
    if (mode == IterationResult::ReplySkipAll && !d->skipAll) {
        d->skipAll = true;
        d->advance(this);
    } else if (mode == IterationResult::ReplySkip || d->skipAll) {
        d->advance(this);
    }
}

} // namespace Marlin
