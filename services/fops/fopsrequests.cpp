// The requests that hand their work to a job: their checks, questions and
// folder dialog.

#include "fopsservice.h"
#include "fopsservice_p.h"

#include "cleantrashjob.h"
#include "copyjob.h"
#include "davsdeletejob.h"
#include "davsuploadjob.h"
#include "dialogs/dirdialog.h"
#include "fopswidget.h"
#include "places/guiauthenticator.h"
#include "jobslot.h"
#include "movejob.h"
#include "runtime/pathanalyzer.h"
#include "removejob.h"
#include "removemadejob.h"
#include "restorejob.h"
#include "runtime/trash.h"
#include "trashjob.h"
#include "vfs.h"
#include "wrentrash.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QStyle>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Marlin {

namespace {

// One path to a line, for the details of a question. An empty list gives an empty string, which
// askQuestion() takes as no details.
QString joinedPaths(const EntryList& entries)
{
    QStringList paths;
    for (const Entry& entry : entries)
        paths << entry.path();
    return paths.join(QLatin1Char('\n'));
}

// Looked up afresh at each call. The requests call it once for their question and again when the
// job starts, since the icon name may have changed while the job waited.
QIcon trashIcon()
{
    return QIcon::fromTheme(Trash::ptr()->actualIconName());
}

// Scaled to the size the style gives message box icons, so that a custom icon takes the same room
// as a standard one.
QPixmap messageBoxPixmap(const QIcon& icon)
{
    const int side = QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    return icon.pixmap(side, side);
}

// The WebDAV location of a folder of a kio-fuse mount; invalid elsewhere.
QUrl davsUrl(const Entry& folder)
{
    // kio-fuse can mount other remote schemes as well, so a valid URL alone is not enough. The
    // invalid QUrl is the one sign of refusal the callers test for.
    const QUrl url = VFS::ptr()->urlForKioFuseLocalPath(folder.localPath());
    return url.isValid() && VFS::isDavsUrlScheme(url.scheme()) ? url : QUrl();
}

} // namespace

// Blocks in exec() until the user closes the box, so callers release their operation first. Plain
// text keeps a file name such as "<b>x" from being read as markup.
void showFailureBox(const QString& title, const QString& text, const QString& details)
{
    QMessageBox box(QMessageBox::Critical, title, text);
    box.setTextFormat(Qt::PlainText);
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.exec();
}

// Returns true for Ok alone; Escape or closing the window counts as Cancel. Ok is the default
// button, so Enter confirms. A null pixmap keeps the standard question icon.
bool askQuestion(const QString& title, const QString& text, const QString& details, const QPixmap& pixmap)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    if (!pixmap.isNull())
        box.setIconPixmap(pixmap);
    if (!details.isEmpty())
        box.setDetailedText(details);
    return box.exec() == QMessageBox::Ok;
}

// The words that complete a question. A mounted archive counts as a file. One dir gives "this
// dir", two give "these dirs", and a file beside a dir gives "these files and dirs". The text is
// empty when the list holds neither kind.
QString FOpsService::entriesDescription(const EntryList& given)
{
    const EntryList entries = PathAnalyzer::typedNow(given);
    const bool files = entries.hasFile() || entries.hasArchiveMountPoint();
    const bool dirs = entries.hasDir();
    const bool one = entries.size() == 1;
    if (files && dirs)
        return tr("these files and dirs");
    if (files)
        return one ? tr("this file") : tr("these files");
    if (dirs)
        return one ? tr("this dir") : tr("these dirs");
    return QString();
}

// Shared by the requests that delete for good; trash() words its own question. The paths go into
// the details, so a long list does not stretch the box.
bool FOpsService::confirmRemove(const EntryList& entries)
{
    return askQuestion(tr("Remove"),
                       QStringLiteral("%1 %2?").arg(tr("Do you really want remove"), entriesDescription(entries)),
                       joinedPaths(entries));
}

// Called from the start callbacks, not from the requests themselves, so a job still waiting for
// its turn has no row yet.
JobSlot* FOpsService::newRow(const QString& iconName) const
{
    return new JobSlot(QIcon::fromTheme(iconName), m_progressWindow.get());
}

// The common path of copy() and move(). A null dest passes the check because the user is asked for
// it further down; a dest that is set but has no local path is refused. Each early return releases
// the stamp first: -1 for a refused request, 0 for one the user gave up.
void FOpsService::copyOrMove(const QString& stamp, const EntryList& sources, const Entry& dest, bool moving)
{
    // A place or URL without a folder behind it can take nothing.
    if (!PathAnalyzer::isValid(sources) || (!dest.isNull() && dest.localPath().isEmpty())) {
        releaseOperation(stamp, -1);
        return;
    }
    Entry target = dest;
    if (target.isNull()) {
        VFS* vfs = VFS::ptr();
        // The dialog opens at the folder the first source lies in, whatever folders the other
        // sources come from.
        target = DirDialog::getExistingDirectory(
            nullptr, moving ? tr("Select target folder for moving") : tr("Select target folder for copying"),
            vfs->placeRelatedEntry(vfs->parent(sources.first())));
        if (target.isNull()) {
            releaseOperation(stamp, 0);
            return;
        }
    }
    // Everything is captured by value: the callback may run long after this request has returned,
    // when references to its arguments would dangle.
    startWhenFree(stamp, [this, stamp, sources, target, moving] {
        // The casts give both branches one type; the conditional operator does not look for a
        // common base of two different job pointers.
        FOpsJob* job = moving ? static_cast<FOpsJob*>(new MoveJob(sources, target, this))
                              : static_cast<FOpsJob*>(new CopyJob(sources, target, this));
        runJob(stamp, job, newRow(QStringLiteral("edit-copy")));
    });
}

void FOpsService::copy(const QString& stamp, const EntryList& sources, const Entry& dest)
{
    copyOrMove(stamp, sources, dest, false);
}

void FOpsService::move(const QString& stamp, const EntryList& sources, const Entry& dest)
{
    // A move into the trash becomes a trash request, run by TrashJob instead of MoveJob. With
    // silent passed as false the user is asked first, which a plain move does not do.
    if (Trash::ptr()->isTrash(dest)) {
        trash(stamp, sources, false);
        return;
    }
    copyOrMove(stamp, sources, dest, true);
}

void FOpsService::remove(const QString& stamp, const EntryList& entryList, bool silent)
{
    if (!PathAnalyzer::isValid(entryList)) {
        // Released before the box below is shown, because that box blocks until it is closed and
        // the requester should not wait for it.
        releaseOperation(stamp, -1);
        // Each path named, as the job names one that is gone beside others.
        QStringList lines;
        for (const Entry& entry : entryList)
            lines << QStringLiteral("%1 \"%2\".").arg(tr("Can't remove"), entry.path());
        // An empty list leaves no lines, and then no box appears; the requester still gets its -1.
        if (!lines.isEmpty())
            showFailureBox(tr("Remove"), lines.join(QLatin1Char('\n')) + QLatin1Char('\n')
                               + QString::fromLocal8Bit(::strerror(ENOENT)));
        return;
    }
    // silent leaves out the question only; the validity check above applies either way.
    if (!silent && !confirmRemove(entryList)) {
        releaseOperation(stamp, 0);
        return;
    }
    startWhenFree(stamp, [this, stamp, entryList] {
        runJob(stamp, new RemoveJob(entryList, this), newRow(QStringLiteral("edit-delete")));
    });
}

// The two lists run in parallel, so three entries with two items are refused. The empty case needs
// its own test: sizes of 0 and 0 match, and all_of is true for an empty range. There is no silent
// form; the user is asked each time.
void FOpsService::removeMade(const QString& stamp, const EntryList& entries, const QVector<MadeItem>& items)
{
    // Each item named by the entry of its index; the items alone say what
    // goes.
    if (items.isEmpty() || entries.size() != items.size()
        || !std::all_of(items.cbegin(), items.cend(), [](const MadeItem& item) { return item.isWellFormed(); })) {
        qWarning("removeMade refused: %d entries for %d items, or an item without an absolute folder and a name",
                 entries.size(), items.size());
        releaseOperation(stamp, -1);
        return;
    }
    if (!confirmRemove(entries)) {
        releaseOperation(stamp, 0);
        return;
    }
    // The question is settled before the job queues, so its turn is not spent waiting for an
    // answer.
    startWhenFree(stamp, [this, stamp, entries, items] {
        runJob(stamp, new RemoveMadeJob(entries, items, this), newRow(QStringLiteral("edit-delete")));
    });
}

void FOpsService::trash(const QString& stamp, const EntryList& entryList, bool silent)
{
    if (!PathAnalyzer::isValid(entryList)) {
        releaseOperation(stamp, -1);
        return;
    }
    const QIcon icon = trashIcon();
    // The order of the operands matters: with silent set, askQuestion() is not called and no box
    // appears.
    if (!silent
        && !askQuestion(tr("Move to Trash"),
                        QStringLiteral("%1 %2 %3?")
                            .arg(tr("Do you really want remove"), entriesDescription(entryList), tr("to Trash")),
                        joinedPaths(entryList), messageBoxPixmap(icon))) {
        releaseOperation(stamp, 0);
        return;
    }
    startWhenFree(stamp, [this, stamp, entryList] {
        runJob(stamp, new TrashJob(entryList, this), new JobSlot(trashIcon(), m_progressWindow.get()));
    });
}

void FOpsService::restore(const QString& stamp, const EntryList& entryList)
{
    // Each entry an item in the trash, or where an item was before it was
    // trashed; the others are left out. Paths cross as the file system's
    // bytes both ways.
    Trash* trash = Trash::ptr();
    // Collects trash items only. Those given as such come first, and those found by their original
    // path are appended after, so the order of the request is not kept: an original A followed by
    // a trashed B ends as B, then A's item.
    EntryList entries;
    QList<QByteArray> originals;
    for (const Entry& entry : entryList) {
        // Tested one entry at a time, so that a list mixing both kinds is sorted item by item.
        if (trash->hasEntries(EntryList(entry)))
            entries.append(entry);
        else
            originals.append(QFile::encodeName(entry.localPath()));
    }
    // Every record is read once for all of them.
    if (!originals.isEmpty()) {
        for (const QByteArray& inTrash : WrenTrash::getFilePathsInTrash(originals)) {
            if (!inTrash.isEmpty())
                entries.append(VFS::ptr()->entry(QFile::decodeName(inTrash)));
        }
    }
    // Checked after the lookup, on the items in the trash: an original path usually names nothing
    // on disk any more, and must not cause a refusal.
    if (!PathAnalyzer::isValid(entries)) {
        releaseOperation(stamp, -1);
        return;
    }
    startWhenFree(stamp, [this, stamp, entries] {
        runJob(stamp, new RestoreJob(entries, this), new JobSlot(trashIcon(), m_progressWindow.get()));
    });
}

void FOpsService::cleanTrash(const QString& stamp)
{
    const QIcon icon = trashIcon();
    // Its clients keep no record of these stamps: a declined request
    // reports nothing.
    if (!askQuestion(tr("Trash cleaning"),
                     QStringLiteral("%1\n%2").arg(tr("Do you want to clear the Trash?"), tr("All files will be lost.")),
                     QString(), messageBoxPixmap(icon)))
        return;
    // Reached only with the user's consent; there is no silent form and no list to check
    // beforehand.
    startWhenFree(stamp, [this, stamp] {
        runJob(stamp, new CleanTrashJob(this), new JobSlot(trashIcon(), m_progressWindow.get()));
    });
}

void FOpsService::removeFromDavs(const QString& stamp, const Entry& dest, const EntryList& entries, bool silent)
{
    if (!PathAnalyzer::isValid(entries)) {
        releaseOperation(stamp, -1);
        return;
    }
    if (!silent && !confirmRemove(entries)) {
        releaseOperation(stamp, 0);
        return;
    }
    // Resolved before the job queues, so a folder outside a WebDAV mount is refused with -1 at
    // once instead of at its turn.
    const QUrl url = davsUrl(dest);
    if (!url.isValid()) {
        releaseOperation(stamp, -1);
        return;
    }
    startWhenFree(stamp, [this, stamp, dest, url, entries] {
        // The row comes first because the authenticator is built on it. The same row is then
        // passed to runJob(), so the job and its authenticator share one.
        JobSlot* row = newRow(QStringLiteral("edit-delete"));
        auto* job = new DavsDeleteJob(QSharedPointer<Authenticator>(new GuiAuthenticator(row)), this);
        job->setDestination(dest, url);
        job->setEntries(entries);
        runJob(stamp, job, row);
    });
}

void FOpsService::uploadToDavs(const QString& stamp, const EntryList& sources, const Entry& dest)
{
    // An empty local path skips the lookup and leaves the URL invalid, which the next check
    // refuses together with invalid sources. Unlike removeFromDavs(), nothing is asked, as an
    // upload leaves no deletion to confirm.
    const QUrl url = dest.localPath().isEmpty() ? QUrl() : davsUrl(dest);
    if (!PathAnalyzer::isValid(sources) || !url.isValid()) {
        releaseOperation(stamp, -1);
        return;
    }
    startWhenFree(stamp, [this, stamp, dest, url, sources] {
        JobSlot* row = newRow(QStringLiteral("document-send"));
        auto* job = new DavsUploadJob(QSharedPointer<Authenticator>(new GuiAuthenticator(row)), this);
        // Destination and sources are set before runJob(), which takes the job as ready to start.
        job->setDestination(dest, url);
        job->setSources(sources);
        runJob(stamp, job, row);
    });
}

} // namespace Marlin
