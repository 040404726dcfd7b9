#include "davsuploadjob.h"

#include "fixedsizefile.h"
#include "iterationresult.h"
#include "vfs.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

namespace {

// An uploaded folder, open: its items are looked at and read through it,
// never through its path, which someone may have pointed elsewhere since.
struct SourceFolder
{
    explicit SourceFolder(int descriptor) : fd(descriptor) {}
    ~SourceFolder() { ::close(fd); }
    SourceFolder(const SourceFolder&) = delete;
    SourceFolder& operator=(const SourceFolder&) = delete;
    const int fd;
};

// One file or folder to upload.
struct UploadItem
{
    Entry source;
    // The folder it was listed in, and its name there; no folder for the
    // sources given, which are taken by their paths.
    std::shared_ptr<SourceFolder> folder;
    QByteArray name;
    // The remote URL in kio-fuse's scheme and login; a folder's ends with "/".
    QUrl target;
    // The same on the local mount, where conflicts are looked for.
    QString targetLocalPath;
    bool isDir = false;
    // A symbolic link: never followed, its target is not what was chosen
    // (a link that someone else put into a folder may lead to any file the
    // user can read). There are no links on the server.
    bool link = false;
    qint64 size = 0;
    // Set when the source lies on a mount of the same server and login.
    QUrl sourceUrl;
    // 0 ask, 1 overwrite, 2 skip.
    int answer = 0;
    // The server refused to replace a target that the mount did not show.
    bool existsOnServer = false;
};

enum PendingKind {
    PendingNone = 0,
    PendingMissing = 1,
    PendingOverwrite = 2,
    PendingError = 3,
};

const QUrl::FormattingOptions nameFormat = QUrl::RemoveQuery | QUrl::RemoveFragment;

bool sameServer(const QUrl& a, const QUrl& b)
{
    return a.isValid() && a.scheme() == b.scheme()
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.userName() == b.userName() && a.port(443) == b.port(443);
}

QString canonical(const QString& path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(path) : real;
}

} // namespace

class DavsUploadJobPrivate
{
public:
    explicit DavsUploadJobPrivate(DavsUploadJob* job) : q(job) {}

    void collectItems(const EntryList& entries, const QUrl& base, const QString& baseLocalPath,
                      const std::shared_ptr<SourceFolder>& folder);
    void collectChildren(const UploadItem& folder, const std::shared_ptr<SourceFolder>& open);
    // The item's source as it is now, not followed if a link; false when
    // it is gone.
    static bool statSource(const UploadItem& item, struct stat* st);
    // The current item's folder opened for its contents, or an error
    // reported; the item is still the current one either way.
    std::shared_ptr<SourceFolder> openFolder();
    void failLink(const UploadItem& item);
    void takeLastItem();
    // Reports an error of a kind, or gives the item up silently when Skip
    // All was answered to that kind before.
    void fail(int kind, const QString& text);
    void dirIteration();
    void fileIteration();
    void sendMkcol();
    void sendDelete();
    void sendCopy();
    void sendPut();
    // The end of a COPY or PUT.
    void fileSent(bool done, int status);
    // The item's target exists after all: ask, or skip after Skip All.
    void targetExists();
    void dropFile();
    bool holdsDestination(const UploadItem& item) const;
    UploadItem& item() { return items.back(); }
    QString name(const UploadItem& item) const { return item.target.toDisplayString(nameFormat); }

    DavsUploadJob* const q;
    EntryList sources;
    std::vector<UploadItem> items;
    qint64 totalBytes = 0;
    qint64 doneBytes = 0;
    int pendingKind = PendingNone;
    bool skipMissingAll = false;
    int overwriteAll = 0;
    bool skipErrorsAll = false;
    // The body of the outstanding PUT; a child of the job, so that it
    // outlives the request, which the base aborts in its destructor.
    QPointer<FixedSizeFile> file;
    // The bytes of the outstanding PUT sent so far.
    qint64 sent = 0;
    // The canonical local path of the destination, for the folders that
    // hold it.
    QString destinationCanonical;
};

void DavsUploadJobPrivate::collectItems(const EntryList& entries, const QUrl& base,
                                        const QString& baseLocalPath,
                                        const std::shared_ptr<SourceFolder>& folder)
{
    VFS* vfs = VFS::ptr();
    const QUrl destination = q->destinationUrl();
    // Appended from the last to the first and taken from the back: the list's
    // order, and a folder's contents right after it.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        const Entry& entry = *it;
        const QString localPath = entry.localPath();
        UploadItem item;
        item.source = entry;
        item.folder = folder;
        const QByteArray name = DavsUploadJob::nameBytes(entry);
        item.name = name;
        struct stat st;
        if (statSource(item, &st)) {
            item.link = S_ISLNK(st.st_mode);
            item.isDir = S_ISDIR(st.st_mode);
            item.size = S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
        }
        item.target = DavsUploadJob::appendName(base, name, item.isDir);
        item.targetLocalPath = baseLocalPath + QLatin1Char('/') + QFile::decodeName(name);
        if (!item.isDir && vfs) {
            const QUrl remote = vfs->urlForKioFuseLocalPath(localPath);
            if (sameServer(remote, destination))
                item.sourceUrl = remote;
        }
        items.push_back(item);
        totalBytes += item.size;
    }
    Q_EMIT q->updateTotal(qulonglong(totalBytes));
}

void DavsUploadJobPrivate::collectChildren(const UploadItem& folder, const std::shared_ptr<SourceFolder>& open)
{
    // The names in the listing's order; what each is, is asked of the
    // folder that was opened.
    EntryList children;
    if (VFS* vfs = VFS::ptr())
        children = vfs->childs(folder.source, VFS::NoArchiveContents);
    collectItems(children, folder.target, folder.targetLocalPath, open);
}

bool DavsUploadJobPrivate::statSource(const UploadItem& item, struct stat* st)
{
    if (item.folder)
        return ::fstatat(item.folder->fd, item.name.constData(), st, AT_SYMLINK_NOFOLLOW) == 0;
    return ::lstat(QFile::encodeName(item.source.localPath()).constData(), st) == 0;
}

std::shared_ptr<SourceFolder> DavsUploadJobPrivate::openFolder()
{
    const UploadItem& current = item();
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int fd = current.folder ? ::openat(current.folder->fd, current.name.constData(), flags)
                                  : ::open(QFile::encodeName(current.source.localPath()).constData(), flags);
    if (fd >= 0)
        return std::make_shared<SourceFolder>(fd);
    struct stat st;
    if (statSource(current, &st) && S_ISLNK(st.st_mode))
        failLink(current);
    else
        fail(PendingError, DavsUploadJob::tr("Can't upload:\n\"%1\"").arg(name(current)));
    return nullptr;
}

void DavsUploadJobPrivate::failLink(const UploadItem& item)
{
    fail(PendingError, DavsUploadJob::tr("Can't upload \"%1\"\nSymbolic links are not uploaded:\n\"%2\"")
                           .arg(name(item), item.source.localPath()));
}

void DavsUploadJobPrivate::takeLastItem()
{
    if (items.empty())
        return;
    doneBytes += items.back().size;
    items.pop_back();
    Q_EMIT q->updateValue(qulonglong(doneBytes));
}

void DavsUploadJobPrivate::fail(int kind, const QString& text)
{
    if ((kind == PendingMissing && skipMissingAll) || (kind == PendingError && skipErrorsAll)) {
        takeLastItem();
        q->continueIteration();
        return;
    }
    pendingKind = kind;
    q->reportError(text);
}

bool DavsUploadJobPrivate::holdsDestination(const UploadItem& item) const
{
    const QString folder = canonical(item.source.localPath());
    return destinationCanonical == folder
        || destinationCanonical.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

void DavsUploadJobPrivate::dropFile()
{
    if (file) {
        file->close();
        file->deleteLater();
    }
    file = nullptr;
}

void DavsUploadJobPrivate::dirIteration()
{
    UploadItem& current = item();
    // Uploading a folder into itself would collect each new copy again.
    if (holdsDestination(current)) {
        fail(PendingError, DavsUploadJob::tr("Can't upload:\n\"%1\"").arg(name(current)));
        return;
    }
    const QFileInfo target(current.targetLocalPath);
    if (!target.exists() && !target.isSymLink()) {
        sendMkcol();
        return;
    }
    if (current.answer == 0) {
        pendingKind = PendingOverwrite;
        q->ask(DavsUploadJob::tr("File or folder with same name already exist:\n%1\nOverwrite?").arg(name(current)));
        return;
    }
    if (current.answer == 2) {
        takeLastItem();
        q->continueIteration();
        return;
    }
    if (target.isDir()) {
        // Merged into the folder that is there.
        const std::shared_ptr<SourceFolder> open = openFolder();
        if (!open)
            return;
        const UploadItem folder = current;
        takeLastItem();
        collectChildren(folder, open);
        q->continueIteration();
        return;
    }
    sendDelete();
}

void DavsUploadJobPrivate::sendMkcol()
{
    q->sendCustom(QNetworkRequest(DavsUploadJob::requestUrl(item().target)), "MKCOL", QByteArray(),
                  [this](QNetworkReply*, int status) {
                      if (status == 201) {
                          const std::shared_ptr<SourceFolder> open = openFolder();
                          if (!open)
                              return;
                          const UploadItem folder = item();
                          takeLastItem();
                          collectChildren(folder, open);
                          q->continueIteration();
                          return;
                      }
                      fail(PendingError, DavsUploadJob::tr("Can't upload:\n\"%1\"").arg(name(item())));
                  });
}

void DavsUploadJobPrivate::sendDelete()
{
    // The file in the way by its own URL: with the folder's "/" the server
    // finds nothing to delete.
    QUrl fileUrl = DavsUploadJob::requestUrl(item().target);
    QByteArray path = fileUrl.path(QUrl::FullyEncoded).toLatin1();
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    fileUrl.setPath(QString::fromLatin1(path), QUrl::TolerantMode);
    q->sendDelete(QNetworkRequest(fileUrl), [this](QNetworkReply*, int status) {
        if (status == 204) {
            sendMkcol();
            return;
        }
        fail(PendingError, DavsUploadJob::tr("Can't overwrite:\n\"%1\"").arg(name(item())));
    });
}

void DavsUploadJobPrivate::targetExists()
{
    item().existsOnServer = true;
    if (item().answer == 2) {
        takeLastItem();
        q->continueIteration();
        return;
    }
    pendingKind = PendingOverwrite;
    q->ask(DavsUploadJob::tr("File or folder with same name already exist:\n%1\nOverwrite?").arg(name(item())));
}

void DavsUploadJobPrivate::fileIteration()
{
    UploadItem& current = item();
    const QFileInfo target(current.targetLocalPath);
    if (target.exists() || current.existsOnServer) {
        if (current.answer == 2) {
            takeLastItem();
            q->continueIteration();
            return;
        }
        if (target.isDir()) {
            fail(PendingError,
                 DavsUploadJob::tr("Can't upload file to\n\"%1\"\nDestination is folder").arg(name(current)));
            return;
        }
        if (current.answer == 0) {
            targetExists();
            return;
        }
    }
    if (current.sourceUrl.isValid())
        sendCopy();
    else
        sendPut();
}

void DavsUploadJobPrivate::sendCopy()
{
    const UploadItem& current = item();
    QNetworkRequest request(DavsUploadJob::requestUrl(current.sourceUrl));
    request.setRawHeader("Destination", DavsUploadJob::requestUrl(current.target).toEncoded());
    // A target the mount did not show is never replaced unasked.
    request.setRawHeader("Overwrite", current.answer == 1 ? "T" : "F");
    q->sendCustom(request, "COPY", QByteArray(), [this](QNetworkReply*, int status) {
        fileSent(status == 201 || status == 202 || status == 204, status);
    });
}

void DavsUploadJobPrivate::sendPut()
{
    const UploadItem& current = item();
    dropFile();
    sent = 0;
    file = current.folder ? new FixedSizeFile(current.folder->fd, current.name, q)
                          : new FixedSizeFile(current.source.localPath(), q);
    if (!file->open(QIODevice::ReadOnly)) {
        dropFile();
        struct stat st;
        if (statSource(current, &st) && S_ISLNK(st.st_mode)) {
            failLink(current);
            return;
        }
        fail(PendingError, DavsUploadJob::tr("Can't upload \"%1\"\nNo access to file:\n\"%2\"")
                               .arg(name(current), current.source.localPath()));
        return;
    }
    // Exactly the size taken at the opening; a file that changes meanwhile
    // fails instead of leaving other bytes on the server.
    QNetworkRequest request(DavsUploadJob::requestUrl(current.target));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
    if (current.answer != 1)
        request.setRawHeader("If-None-Match", "*");
    q->sendPut(request, file, [this](QNetworkReply*, int status) {
        const bool unchanged = file && file->isUnchanged();
        dropFile();
        fileSent((status == 201 || status == 204) && unchanged, status);
    });
}

void DavsUploadJobPrivate::fileSent(bool done, int status)
{
    if (done) {
        takeLastItem();
        q->continueIteration();
    } else if (status == 412) {
        // The target that the mount did not show.
        targetExists();
    } else {
        fail(PendingError, DavsUploadJob::tr("Can't upload:\n\"%1\"").arg(name(item())));
    }
}

DavsUploadJob::DavsUploadJob(const QSharedPointer<Authenticator>& authenticator, QObject* parent)
    : DavsFOpsJob(authenticator, parent), d(new DavsUploadJobPrivate(this))
{
}

DavsUploadJob::~DavsUploadJob()
{
    delete d;
}

void DavsUploadJob::setSources(const EntryList& sources)
{
    if (isIdle())
        d->sources = sources;
}

QString DavsUploadJob::title() const
{
    return tr("Uploading");
}

int DavsUploadJob::progressPercent() const
{
    return percentOf(d->doneBytes, d->totalBytes);
}

void DavsUploadJob::prepare()
{
    Q_EMIT progress(tr("Preparing to upload"), false);
    d->items.clear();
    d->totalBytes = 0;
    d->doneBytes = 0;
    d->destinationCanonical = canonical(destination().localPath());
    d->collectItems(d->sources, destinationUrl(), destination().localPath(), nullptr);
    Q_EMIT updateValue(0);
}

void DavsUploadJob::doNextIteration()
{
    if (d->items.empty()) {
        finish();
        return;
    }
    UploadItem& item = d->item();
    Q_EMIT updateLabelText(tr("Upload: \"%1\"\nTo: \"%2\"")
                               .arg(item.source.path(), item.target.toDisplayString(nameFormat | QUrl::StripTrailingSlash)));
    if (d->overwriteAll != 0)
        item.answer = d->overwriteAll;
    // Looked at now: the source may have gone since the list was made, or
    // have been replaced by a link.
    struct stat source;
    if (!d->statSource(item, &source)) {
        d->fail(PendingMissing, tr("Failed to upload \"%1\":\nFile or folder not found").arg(item.source.path()));
        return;
    }
    if (item.link || S_ISLNK(source.st_mode)) {
        d->failLink(item);
        return;
    }
    if (item.isDir)
        d->dirIteration();
    else
        d->fileIteration();
}

bool DavsUploadJob::isCountable() const
{
    return true;
}

void DavsUploadJob::applyReply(int mode)
{
    const int kind = d->pendingKind;
    d->pendingKind = PendingNone;
    if (d->items.empty())
        return;
    if (kind == PendingOverwrite) {
        switch (mode) {
        case IterationResult::ReplyYes:
            d->item().answer = 1;
            break;
        case IterationResult::ReplyYesAll:
            d->overwriteAll = 1;
            break;
        case IterationResult::ReplySkip:
            d->item().answer = 2;
            break;
        case IterationResult::ReplySkipAll:
            d->overwriteAll = 2;
            break;
        default:
            break;
        }
        return;
    }
    if (kind != PendingMissing && kind != PendingError)
        return;
    // Every Skip gives the item up; any other answer tries it again.
    if (mode == IterationResult::ReplySkipAll) {
        if (kind == PendingMissing)
            d->skipMissingAll = true;
        else
            d->skipErrorsAll = true;
    }
    if (mode == IterationResult::ReplySkip || mode == IterationResult::ReplySkipAll)
        d->takeLastItem();
}

void DavsUploadJob::bytesUploaded(qint64 sent)
{
    // The network layer reports 0 once more when the request ends.
    if (sent <= d->sent)
        return;
    d->sent = sent;
    Q_EMIT updateValue(qulonglong(d->doneBytes + sent));
}

} // namespace Marlin
