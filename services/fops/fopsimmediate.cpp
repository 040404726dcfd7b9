// The requests done at once: new folders, files, shortcuts and files from
// templates, and renames.

#include "fopsservice.h"
#include "fopsservice_p.h"

#include "runtime/corepaths.h"
#include "caserename.h"
#include "davsmkdirjob.h"
#include "descriptor_p.h"
#include "desktopentrycreatedialog.h"
#include "fopswidget.h"
#include "places/guiauthenticator.h"
#include "jobslot.h"
#include "models/props.h"
#include "runtime/userdirsfile.h"
#include "vfs.h"
#include "wrenuidesktopentry.h"

#include <KShell>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

namespace Marlin {

namespace {

// The new item's parts: where it goes and what it is called.
struct NewName
{
    Entry parent;
    QString name;
    Entry target;
};

NewName newName(const Entry& entry, bool intoArchive)
{
    VFS* vfs = VFS::ptr();
    NewName result;
    result.parent = vfs->parent(entry);
    const QString local = entry.localPath();
    const int slash = local.lastIndexOf(QLatin1Char('/'));
    if (local != QLatin1String("/") && slash >= 0)
        result.name = local.mid(slash + 1);
    const QString base =
        intoArchive ? result.parent.archiveMountPointOrLocalPath() : result.parent.localPath();
    result.target = vfs->entry(base + QLatin1Char('/') + result.name);
    return result;
}

// The messages about one kind of new item.
struct NewItemTexts
{
    const char* title;
    const char* failure;
    const char* exists;
};

const NewItemTexts folderTexts{QT_TRANSLATE_NOOP("Marlin::FOpsService", "Create folder"),
                               QT_TRANSLATE_NOOP("Marlin::FOpsService", "Can't create folder"),
                               QT_TRANSLATE_NOOP("Marlin::FOpsService", "The entry with this name is already exists")};
const NewItemTexts fileTexts{QT_TRANSLATE_NOOP("Marlin::FOpsService", "Create file"),
                             QT_TRANSLATE_NOOP("Marlin::FOpsService", "Can't create file with name"),
                             QT_TRANSLATE_NOOP("Marlin::FOpsService", "The entry with this name is already exist")};
const NewItemTexts shortcutTexts{QT_TRANSLATE_NOOP("Marlin::FOpsService", "Create shortcut"),
                                 QT_TRANSLATE_NOOP("Marlin::FOpsService", "Can't create shortcut with name"),
                                 QT_TRANSLATE_NOOP("Marlin::FOpsService", "The entry with this name is already exist")};

QString existsText(const QString& failure, const QString& name, const QString& exists)
{
    return QStringLiteral("%1 \"%2\".\n%3.").arg(failure, name, exists);
}

// Reports -1 and then says that the name is taken, when it is.
bool refusedAsTaken(FOpsService* service, const QString& stamp, const NewName& made, const NewItemTexts& texts)
{
    if (!VFS::ptr()->isEntryExists(made.target))
        return false;
    service->releaseOperation(stamp, -1);
    showFailureBox(FOpsService::tr(texts.title),
                   existsText(FOpsService::tr(texts.failure), made.name, FOpsService::tr(texts.exists)));
    return true;
}

// Reports res and then says that the item could not be made.
void reportCreationFailure(FOpsService* service, const QString& stamp, int res, const Entry& target,
                           const NewItemTexts& texts)
{
    service->releaseOperation(stamp, res);
    showFailureBox(FOpsService::tr(texts.title),
                   QStringLiteral("%1 \"%2\".").arg(FOpsService::tr(texts.failure), target.fileName()),
                   QStringLiteral("%1: \"%2\"").arg(FOpsService::tr("Check your privileges"), target.localPath()));
}

// The item just made at the target, as an entry of what its path is now:
// the target was named before the item existed, and has no kind.
Entry madeEntry(const Entry& target)
{
    return VFS::ptr()->entry(target.path());
}

// Whether anything, a dangling link included, is at path.
bool occupied(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A name for a file: a slash would make a path of it.
QString slashFree(QString name)
{
    return name.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

bool writeLink(const QString& path, const QString& url, const QString& name)
{
    WrenUIDesktopEntry link;
    link.setFilePath(path);
    link.setType(QStringLiteral("Link"));
    link.setURL(url);
    link.setName(name);
    // The name was free when it was chosen; a link put there since is not
    // written through.
    return link.saveNew();
}

// rename(2) that never replaces: an object made at the target after the
// check stays. Where the file system cannot refuse a replacement (some
// network and FUSE mounts), the plain rename after the check.
int renameNoReplace(const QString& from, const QString& to, bool isFile)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    if (occupied(to))
        return EEXIST;
    const bool renamed = isFile ? QFile::rename(from, to) : QDir(QStringLiteral("/")).rename(from, to);
    return renamed ? 0 : EIO;
}

// A rename that changes only the case of the item's name, where the file
// system finds the item by the new spelling already: the folder both are
// in, held, and the two names.
struct CaseOnly
{
    Descriptor folder;
    QByteArray from;
    QByteArray to;
};

// Whether the rename from one local path to the other is such a rename;
// the folder is held when it is.
bool isCaseOnly(const QString& from, const QString& to, CaseOnly* rename)
{
    const int slash = from.lastIndexOf(QLatin1Char('/'));
    if (!from.startsWith(QLatin1Char('/')) || to.lastIndexOf(QLatin1Char('/')) != slash
        || !to.startsWith(from.left(slash + 1)))
        return false;
    const QString folder = slash == 0 ? QStringLiteral("/") : from.left(slash);
    Descriptor fd(::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    rename->from = QFile::encodeName(from.mid(slash + 1));
    rename->to = QFile::encodeName(to.mid(slash + 1));
    if (!fd.isValid() || !CaseRename::isSameItem(fd.get(), rename->from, rename->to))
        return false;
    rename->folder.reset(fd.take());
    return true;
}

// The path a folder's entry stands for: the canonical folder that holds
// it and its own name, so a link is named, not its target.
QByteArray namedPath(const QString& path)
{
    const QFileInfo info(path);
    QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        folder = info.absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return QFile::encodeName(folder + info.fileName());
}

} // namespace

void FOpsService::setTemplateCommandTimeout(int milliseconds)
{
    m_templateCommandTimeout = milliseconds;
}

void FOpsService::makeDir(const QString& stamp, const Entry& entry)
{
    VFS* vfs = VFS::ptr();
    const NewName made = newName(entry, true);
    if (refusedAsTaken(this, stamp, made, folderTexts))
        return;
    const QUrl url = vfs->urlForKioFuseLocalPath(made.parent.localPath());
    if (url.isValid() && VFS::isDavsUrlScheme(url.scheme())) {
        startWhenFree(stamp, [this, stamp, made, url] {
            JobSlot* row = newRow(QStringLiteral("folder-new"));
            auto* job = new DavsMkDirJob(QSharedPointer<Authenticator>(new GuiAuthenticator(row)), this);
            job->setDestination(made.parent, url);
            job->setNewFolder(made.target);
            runJob(stamp, job, row);
        });
        return;
    }
    if (!made.name.isEmpty() && QDir(made.parent.archiveMountPointOrLocalPath()).mkdir(made.name)) {
        releaseOperation(stamp, 0, {madeEntry(made.target)});
        return;
    }
    reportCreationFailure(this, stamp, -1, made.target, folderTexts);
}

void FOpsService::makeFile(const QString& stamp, const Entry& entry)
{
    const NewName made = newName(entry, false);
    if (refusedAsTaken(this, stamp, made, fileTexts))
        return;
    // Made only if nothing is there: neither a file made meanwhile is
    // truncated nor a link planted meanwhile written through.
    QFile file(made.target.localPath());
    if (!made.name.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        file.close();
        releaseOperation(stamp, 0, {madeEntry(made.target)});
        return;
    }
    reportCreationFailure(this, stamp, -1, made.target, fileTexts);
}

void FOpsService::makeShortcut(const QString& stamp, const Entry& entry)
{
    const NewName made = newName(entry, false);
    if (refusedAsTaken(this, stamp, made, shortcutTexts))
        return;
    DesktopEntryCreateDialog dialog(made.target);
    if (dialog.exec() == QDialog::Accepted)
        releaseOperation(stamp, 0, {madeEntry(made.target)});
    else
        releaseOperation(stamp, -1);
}

void FOpsService::makeShortcuts(const QString& stamp, const EntryList& entryList, const Entry& dest)
{
    VFS* vfs = VFS::ptr();
    EntryList pending = entryList;
    EntryList created;
    bool failed = !dest.isNull() && !dest.isDirPlace() && !dest.isDir();
    if (!failed) {
        for (const Entry& entry : entryList) {
            const Entry folder = dest.isNull() ? vfs->parent(entry) : dest;
            const QString folderPath = folder.localPath();
            if (folderPath.isEmpty())
                continue;
            const QString title = Props::ptr()->displayedName(entry);
            QString base = slashFree(entry.isPlace() ? title : entry.fileName());
            if (base.endsWith(QLatin1String(".desktop")))
                base.chop(8);
            const QString filePath =
                folderPath + QLatin1Char('/') + uniqueFileName(folderPath, base, QStringLiteral("desktop"));
            QString url;
            if (vfs->isEntryInNetwork(entry)) {
                url = vfs->networkPlaceUrl(entry).toString();
                if (url.isEmpty())
                    url = vfs->getOriginalUrlForNetworkEntry(entry);
            } else if (entry.isPlace()) {
                url = vfs->placeUrl(entry);
            } else {
                const QFileInfo info(entry.localPath());
                url = QFileInfo(info.absolutePath()).canonicalFilePath() + QLatin1Char('/') + info.fileName();
            }
            if (writeLink(filePath, url, title)) {
                pending.removeAll(entry);
                created.append(vfs->entry(filePath));
            } else {
                failed = true;
            }
        }
    }
    if (failed) {
        QStringList paths;
        for (const Entry& entry : qAsConst(pending))
            paths << entry.path();
        showFailureBox(tr("Create shortcut"), QStringLiteral("%1.").arg(tr("Operation failed")),
                       paths.join(QLatin1Char('\n')));
    }
    releaseOperation(stamp, failed ? -1 : 0, created);
}

void FOpsService::makeTitledShortcut(const QString& stamp, const QString& url, const QString& title,
                                     const Entry& dest)
{
    if (!dest.isNull() && (dest.isDirPlace() || dest.isDir() || dest.isArchiveMountPoint())) {
        const QString folder = dest.localPath();
        const QString filePath =
            folder + QLatin1Char('/') + uniqueFileName(folder, slashFree(title), QStringLiteral("desktop"));
        if (!folder.isEmpty() && writeLink(filePath, url, title)) {
            releaseOperation(stamp, 0, {VFS::ptr()->entry(filePath)});
            return;
        }
    }
    showFailureBox(tr("Create shortcut"), QStringLiteral("%1.").arg(tr("Operation failed")),
                   title + QLatin1Char('\n') + url);
    releaseOperation(stamp, -1);
}

void FOpsService::makeFromTemplate(const QString& stamp, const Entry& entry, const QString& templatePath)
{
    const NewName made = newName(entry, false);
    if (refusedAsTaken(this, stamp, made, fileTexts))
        return;
    if (!QFileInfo(templatePath).isFile()) {
        releaseOperation(stamp, -2);
        showFailureBox(tr("Create file"), existsText(tr("Can't create file from template"), templatePath,
                                                     tr("The template is not exist")));
        return;
    }
    if (!templatePath.endsWith(QLatin1String(".desktop"))) {
        copyTemplate(stamp, made.target, templatePath, templatePath);
        return;
    }
    const WrenUIDesktopEntry desktopEntry(templatePath);
    // Only the offered templates run commands: any other desktop entry
    // names a file to copy.
    const QString exec = desktopEntry.getExec().trimmed();
    const QString canonical = QFileInfo(templatePath).canonicalFilePath();
    bool offered = false;
    for (const QString& offeredPath : newFileTemplates())
        offered = offered || QFileInfo(offeredPath).canonicalFilePath() == canonical;
    QStringList words;
    if (offered && !exec.isEmpty()) {
        KShell::Errors error = KShell::NoError;
        words = KShell::splitArgs(
            WrenUIDesktopEntry::ExecFormatString(exec).filePath(made.target.localPath()).toString(),
            KShell::NoOptions, &error);
        if (error != KShell::NoError)
            words.clear();
    }
    if (words.isEmpty()) {
        copyTemplate(stamp, made.target, templatePath, desktopEntry.getAbsoluteURL());
        return;
    }
    // The request ends when the command does; other requests and the jobs'
    // rows go on meanwhile, and the service stays loaded.
    auto* process = new QProcess(this);
    auto* timer = new QTimer(process);
    timer->setSingleShot(true);
    lockUnloader();
    const Entry target = made.target;
    const auto ended = [this, process, stamp, target, templatePath](bool inTime) {
        if (process->property("ended").toBool())
            return;
        process->setProperty("ended", true);
        process->deleteLater();
        // A command killed for its time made nothing, whatever it left.
        inTime = inTime && !process->property("killed").toBool();
        templateCommandEnded(stamp, target, templatePath, inTime && occupied(target.localPath()));
        unlockUnloader();
    };
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [ended] { ended(true); });
    connect(process, &QProcess::errorOccurred, this, [ended](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            ended(false);
    });
    connect(timer, &QTimer::timeout, this, [process, ended] {
        process->setProperty("killed", true);
        process->kill();
        process->waitForFinished(5000);
        ended(false);
    });
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setProgram(words.takeFirst());
    process->setArguments(words);
    timer->start(m_templateCommandTimeout);
    process->start(QIODevice::NotOpen);
}

void FOpsService::templateCommandEnded(const QString& stamp, const Entry& target, const QString& templatePath,
                                       bool made)
{
    if (made) {
        releaseOperation(stamp, 0, {madeEntry(target)});
        return;
    }
    copyTemplate(stamp, target, templatePath, WrenUIDesktopEntry(templatePath).getAbsoluteURL());
}

void FOpsService::copyTemplate(const QString& stamp, const Entry& target, const QString& templatePath,
                               const QString& source)
{
    if (source.isEmpty() || !QFileInfo(source).isFile()) {
        releaseOperation(stamp, -2);
        showFailureBox(tr("Create file"), existsText(tr("Can't create file from template"), templatePath,
                                                     tr("The template file is not exist")));
        return;
    }
    if (copyTemplateFile(source, target.localPath())) {
        releaseOperation(stamp, 0, {madeEntry(target)});
        return;
    }
    reportCreationFailure(this, stamp, -3, target, fileTexts);
}

bool FOpsService::copyTemplateFile(const QString& source, const QString& destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const qint64 expected = in.size();
    QFile out(destination);
    // Never over something that is there, nor through a planted link.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return false;
    qint64 written = 0;
    bool ok = true;
    QByteArray block(131072, Qt::Uninitialized);
    while (ok) {
        const qint64 got = in.read(block.data(), block.size());
        if (got < 0)
            ok = false;
        if (got <= 0)
            break;
        for (qint64 done = 0; ok && done < got;) {
            const qint64 n = out.write(block.constData() + done, got - done);
            if (n <= 0)
                ok = false;
            else
                done += n;
        }
        written += got;
    }
    ok = ok && written == expected && out.flush();
    out.close();
    if (!ok || out.error() != QFileDevice::NoError) {
        out.remove();
        return false;
    }
    return true;
}

void FOpsService::rename(const QString& stamp, const Entry& source, const Entry& dest)
{
    VFS* vfs = VFS::ptr();
    const QString from = shortedPathView(source.path());
    const QString to = shortedPathView(dest.path());
    const auto refuseExisting = [&] {
        showFailureBox(tr("Rename"), QStringLiteral("%1 \"%2\"\n%3 \"%4\".\n%5.")
                                         .arg(tr("Can't rename entry"), from, tr("to"), to,
                                              tr("Such entry is already exists")));
        releaseOperation(stamp, -1);
    };
    // On a file system that compares names without case, a new spelling of
    // the item's own name is found as the item.
    CaseOnly caseOnly;
    if (vfs->isEntryExists(dest) && !isCaseOnly(source.localPath(), dest.localPath(), &caseOnly)) {
        refuseExisting();
        return;
    }
    const bool isFile = source.isFile();
    const QByteArray oldPath = isFile ? QByteArray() : namedPath(source.localPath());
    const int error = caseOnly.folder.isValid()
        ? CaseRename::rename(caseOnly.folder.get(), caseOnly.from, caseOnly.to)
        : renameNoReplace(source.localPath(), dest.localPath(), isFile);
    if (error == EEXIST) {
        refuseExisting();
        return;
    }
    if (error != 0) {
        showFailureBox(tr("Rename"),
                       QStringLiteral("%1 \"%2\"\n%3 \"%4\".")
                           .arg(isFile ? tr("Can't rename file") : tr("Can't rename dir"), from, tr("to"), to),
                       tr("Check your privileges") + QLatin1Char('.'));
        releaseOperation(stamp, -1);
        return;
    }
    if (!isFile)
        UserDirsFile::folderRenamed(oldPath, namedPath(dest.localPath()));
    releaseOperation(stamp, 0, EntryList(QVector<Entry>{source, vfs->entry(dest.path())}));
}

} // namespace Marlin
