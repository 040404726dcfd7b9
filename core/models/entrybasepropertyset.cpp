/*
 * Works out the name, tool tip, MIME type and icon of a listed entry, quickly at first and more
 * exactly on refinement. Each such pass is a run: begin() copies the options and the known MIME
 * type under the lock, prepare() or refine() fills a BaseRun without holding it, and publish()
 * stores the results in one locked step. Icons travel as an IconSpec, a description that another
 * thread can leave in pendingIcon until takePendingIcon() turns it into a QIcon. The free
 * functions at the end choose icon names for places, storage devices, folders and desktop files.
 */
#include "models/entrybasepropertyset.h"

#include "runtime/corepaths.h"
#include "runtime/desktopentrypool_p.h"
#include "entry.h"
#include "runtime/entryviewparameters.h"
#include "standardpaths.h"
#include "storageplace.h"
#include "runtime/trash.h"
#include "vfs.h"
#include "wrenicon.h"
#include "wrenicontheme.h"
#include "wrenthumbnails.h"
#include "wrenuidesktopentry.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QBuffer>
#include <QIcon>
#include <QIconEngine>
#include <QImageReader>
#include <QMimeDatabase>
#include <QMutex>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

namespace {

// Both are matched with endsWith(), which respects case: "a.desktop" counts as a desktop file and
// "a.DESKTOP" does not.
const QLatin1String desktopSuffix(".desktop");
const QLatin1String directorySuffix(".directory");

} // namespace

// The display options refinement reads, taken on the GUI thread.
struct BaseSetViewOptions
{
    bool useMetaInfoForDirNames = false;
    bool useMetaInfoForDirIcons = false;
    bool showThumbnails = false;
    // Together with showThumbnails this selects local files, network files, both or neither;
    // refine() works out which.
    bool showThumbnailsInNetwork = false;
    // Tried in order; the first group that holds the file's MIME type decides.
    QStringList thumbnailGroups;
    // Limits files of the "image" group only; 0 or less means no limit.
    int maxImageFileSizeMB = 0;
    qreal devicePixelRatio = 1.0;

    static const BaseSetViewOptions& current();
};

namespace {

using ViewOptions = BaseSetViewOptions;

// The GUI thread's options while this thread stands in for it.
thread_local const ViewOptions* t_standIn = nullptr;

bool isGuiThread()
{
    if (t_standIn)
        return true;
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Whether the folder part of path, as QFileInfo::path() gives it, is
// folder; without the copies that asking QFileInfo for each entry makes.
bool folderPartIs(const QString& path, const QString& folder)
{
    // An empty path lies in the empty folder only.
    if (path.isEmpty())
        return folder.isEmpty();
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // A bare name such as "notes.txt" lies in ".".
    if (slash < 0)
        return folder == QLatin1String(".");
    // For "/etc" the cut below would leave an empty text, not "/".
    if (slash == 0)
        return folder == QLatin1String("/");
    // "/home/me/docs" has its last slash at 8, and the first 8 units are "/home/me". Only direct
    // children match: "/home/me/docs/a" lies in "/home/me/docs".
    return QStringView(path).left(slash) == QStringView(folder);
}

QString trashIconName()
{
    return Trash::ptr()->isEmpty() ? QStringLiteral("user-trash")
                                   : QStringLiteral("user-trash-full");
}

// No picture of an icon comes near this.
constexpr qint64 maxIconFileSize = 16 * 1024 * 1024;

// An icon drawn from a picture file's bytes, read once: at each size it is
// asked for, a scalable picture (SVG) is drawn at that size, as an icon read
// by its path would be, and any other at its own size.
class PictureIconEngine : public QIconEngine
{
public:
    // A scalable picture gives only its size here and is drawn later from the kept bytes. Any
    // other is decoded at once, and its size is taken from the decoded picture, so a failed decode
    // shows as an empty size.
    explicit PictureIconEngine(const QByteArray& data) : m_data(data)
    {
        QBuffer buffer(&m_data);
        QImageReader reader(&buffer);
        m_scalable = reader.supportsOption(QImageIOHandler::ScaledSize);
        m_size = reader.size();
        if (!m_scalable) {
            m_picture = QPixmap::fromImageReader(&reader);
            m_size = m_picture.size();
        }
    }

    // A size that could not be read is -1 by -1 and a failed decode leaves 0 by 0; iconOfFile()
    // refuses both and returns a null icon.
    bool isValid() const { return m_size.isValid() && !m_size.isEmpty(); }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // Keeps the proportions and never enlarges a picture of fixed size. Asked for 128x128, a
        // 64x32 bitmap scales to 128x64 and is cut back to 64x32, while a scalable picture of that
        // size gives 128x64.
        return m_size.scaled(size, Qt::KeepAspectRatio).boundedTo(m_scalable ? size : m_size);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        const QSize wanted = actualSize(size, mode, state);
        QPixmap result;
        if (!m_scalable) {
            result = m_picture.size() == wanted
                ? m_picture
                : m_picture.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        } else {
            const QString key = QStringLiteral("marlin-picture-icon-%1-%2x%3")
                                    .arg(quintptr(this))
                                    .arg(wanted.width())
                                    .arg(wanted.height());
            if (!QPixmapCache::find(key, &result)) {
                QBuffer buffer(&m_data);
                QImageReader reader(&buffer);
                // Must be set before the read, so that the reader delivers this size and nothing
                // is scaled afterwards.
                reader.setScaledSize(wanted);
                result = QPixmap::fromImageReader(&reader);
                QPixmapCache::insert(key, result);
            }
        }
        if (mode == QIcon::Disabled && !result.isNull())
            return QPixmap::fromImage(result.toImage().convertToFormat(QImage::Format_Grayscale8));
        return result;
    }

    // Asks for the picture in device pixels, then marks it with the ratio so that it is drawn in
    // logical ones, centred in rect. With rect 32x32 and ratio 2 the request is 64x64; a 64x32
    // picture is shown as 32x16, moved down by (32 - 16) / 2 = 8.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap image = pixmap(rect.size() * ratio, mode, state);
        image.setDevicePixelRatio(ratio);
        const QSize shown = image.size() / ratio;
        painter->drawPixmap(QRect(rect.topLeft() + QPoint((rect.width() - shown.width()) / 2,
                                                          (rect.height() - shown.height()) / 2),
                                  shown),
                            image);
    }

    QIconEngine* clone() const override { return new PictureIconEngine(*this); }

private:
    // The whole file, kept for the object's life because a scalable picture is drawn from it again
    // for further sizes.
    QByteArray m_data;
    // Stays null for a scalable picture.
    QPixmap m_picture;
    QSize m_size;
    bool m_scalable = false;
};

// The picture in the file at path, when it is a regular file. A desktop
// entry in anyone's folder may name a FIFO or a device as its icon: the
// file is opened without waiting and read only after its type is checked,
// as every file a listing reads.
QIcon iconOfFile(const QString& path)
{
    // O_NONBLOCK keeps the open from waiting for a FIFO's writer, O_NOCTTY keeps a terminal from
    // becoming the process's controlling one, and O_CLOEXEC keeps the descriptor out of programs
    // started meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return QIcon();
    struct stat st;
    // Asked of the descriptor, not of the path, so the file checked is the one that is read even
    // if the path is replaced in between.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxIconFileSize;
    QByteArray data;
    char buffer[16384];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any byte came; it is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // 0 is the end of the file and keeps ok; a negative count is an error, and the bytes read
        // so far are dropped.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // The file may grow after fstat(), so the limit is checked again before each append.
        // Exactly 16777216 bytes still pass.
        if (data.size() + n > maxIconFileSize)
            ok = false;
        else
            data.append(buffer, int(n));
    }
    ::close(fd);
    if (!ok)
        return QIcon();
    // Held here until the icon takes it over, so that the early return below frees it.
    auto engine = std::make_unique<PictureIconEngine>(data);
    if (!engine->isValid())
        return QIcon();
    return QIcon(engine.release());
}

// The theme's icon of a name from a file; a name that is a path is read by
// the rule above, never by the theme, which opens whatever it names.
QIcon iconOfName(const QString& name)
{
    if (name.startsWith(QLatin1Char('/')))
        return iconOfFile(name);
    return QIcon::fromTheme(name);
}

} // namespace

// Every listed entry asks: the parameters are read again only after they
// changed, the screens' ratio every time. Per thread, since without an
// application every thread counts as the GUI thread.
const BaseSetViewOptions& BaseSetViewOptions::current()
{
    if (t_standIn)
        return *t_standIn;
    thread_local BaseSetViewOptions o;
    thread_local quint64 seen = 0;
    const EntryViewParameters* p = EntryViewParameters::ptr();
    // Read before the parameters: a change made while they are copied leaves seen behind, and the
    // next call copies them again.
    const quint64 generation = p->generation();
    if (generation != seen) {
        o.useMetaInfoForDirNames = p->useMetaInfoForDirNames();
        o.useMetaInfoForDirIcons = p->useMetaInfoForDirIcons();
        o.showThumbnails = p->showThumbnails();
        o.showThumbnailsInNetwork = p->showThumbnailsInNetwork();
        o.thumbnailGroups = p->shownThumbnailGroups();
        o.maxImageFileSizeMB = p->maxImageFileSizeToShowThumbnailMB();
        seen = generation;
    }
    // A process with only a QCoreApplication, or with no application, has no screens to ask and
    // uses 1.0.
    o.devicePixelRatio = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                             ? qApp->devicePixelRatio()
                             : 1.0;
    return o;
}

namespace {

// What an icon is to be, described without touching the icon theme.
struct IconSpec
{
    enum Kind {
        Ready,       // icon, made on the GUI thread
        Theme,       // the theme's name, else the theme's fallback when given
        MimeType,    // the theme's icon of the MIME type name
        DesktopFile, // kept when there is one, else the icon of the file name
        Image,       // a thumbnail
        Named,       // the icon library's icon of the name, made when first shown
    };
    // A default IconSpec is therefore Ready with a null icon.
    Kind kind = Ready;
    QIcon icon;
    // Its meaning follows kind: a theme name or an absolute picture path, a MIME type, the path of
    // a desktop file, or a name for the icon library.
    QString name;
    // Read for Theme only, when name is empty or gives no icon.
    QString fallback;
    // An image and not a pixmap, because refinement may run outside the GUI thread; makeIcon()
    // converts it.
    QImage image;

    static IconSpec theme(const QString& name, const QString& fallback = QString())
    {
        IconSpec s;
        s.kind = Theme;
        s.name = name;
        s.fallback = fallback;
        return s;
    }
    static IconSpec named(const QString& name)
    {
        IconSpec s;
        s.kind = Named;
        s.name = name;
        return s;
    }
};

} // namespace

// One run of preparation or refinement: what it read and what it changed,
// published together at its end.
struct BaseRun
{
    bool gui = true;
    // On a thread standing in for the GUI thread: what needs the icon theme
    // or the desktop-entry cache is still left to the GUI thread.
    bool standIn = false;
    // A copy, so the run reads it without the lock and sees the same options from start to end.
    ViewOptions options;

    QString mimeType; // as the set had it, then as this run changed it
    // The flags tell a value set to empty from one left alone: publish() stores the first and
    // skips the second.
    bool nameSet = false;
    bool toolTipSet = false;
    bool mimeTypeSet = false;
    bool iconSet = false;
    QString name;
    QString toolTip;
    IconSpec icon;

    // The last call in a run wins, so the order of steps in prepare() decides whose name is shown.
    void setName(const QString& value)
    {
        name = value;
        nameSet = true;
    }
    void setToolTip(const QString& value)
    {
        toolTip = value;
        toolTipSet = true;
    }
    // Later steps of the same run see the new type at once, before it is published.
    void setMimeType(const QString& value)
    {
        mimeType = value;
        mimeTypeSet = true;
    }
    void setIcon(const IconSpec& spec)
    {
        icon = spec;
        iconSet = true;
    }
};

class EntryBasePropertySetPrivate
{
public:
    // GUI thread only. A listing reads the names of all its entries but
    // shows the icons of a few: a named icon waits in m_iconName until it
    // is first needed.
    QIcon m_icon;
    QString m_iconName;
    // Says whether a name waits; the name itself may be empty.
    bool m_iconNamed = false;

    // Shared with the refining thread, under lock.
    mutable QMutex lock;
    // Empty until a run sets one; readers then fall back to the entry's own name.
    QString m_name;
    QString m_toolTip;
    QString m_mimeType;
    // The options of the last run on the GUI thread; runs on other threads work with these.
    ViewOptions options;
    // Rarely set: kept out of line.
    std::unique_ptr<IconSpec> pendingIcon;
    // Mirrors pendingIcon, so that takePendingIcon(), called for every value read, returns without
    // the lock when nothing waits.
    std::atomic<bool> iconPending{false};

    BaseRun begin();
    void publish(BaseRun& run);
    // GUI thread: turns a published icon description into the icon.
    void takePendingIcon();
    void setIcon(const IconSpec& spec);
    QIcon makeIcon(const IconSpec& spec) const;
    // GUI thread: the icon, made from its name if that waits.
    const QIcon& icon();

    void readDesktopEntry(BaseRun& run, const QString& path);
    void prepareDirectory(BaseRun& run, const Entry& entry);
    bool prepareDirectoryIfInHome(BaseRun& run, const Entry& entry, bool inHome);
    void prepare(BaseRun& run, const Entry& entry);
    void refine(BaseRun& run, const Entry& entry, bool forPresentation);
    IconSpec mimeIcon(BaseRun& run, const QString& path, bool full);
};

// Starts a run with a snapshot of the options and the MIME type. On the GUI thread the stored
// options are renewed first; elsewhere they are used as that thread left them.
BaseRun EntryBasePropertySetPrivate::begin()
{
    BaseRun run;
    run.gui = isGuiThread();
    run.standIn = t_standIn != nullptr;
    QMutexLocker locker(&lock);
    if (run.gui)
        options = ViewOptions::current();
    run.options = options;
    run.mimeType = m_mimeType;
    return run;
}

// Stores only what the run set. Name, tool tip and MIME type change under one lock, so a reader
// never gets half of them while they are being written.
void EntryBasePropertySetPrivate::publish(BaseRun& run)
{
    // On the GUI thread an icon made earlier elsewhere goes first and this
    // run's icon over it; icons themselves never leave the GUI thread.
    // A named icon is only a name until shown: a stand-in sets it as the
    // GUI thread would, unless an earlier icon still waits to go first.
    const bool iconForGui = run.iconSet && run.gui
                            && (!run.standIn
                                || (run.icon.kind == IconSpec::Named
                                    && !iconPending.load(std::memory_order_acquire)));
    // Before the lock is taken below: takePendingIcon() takes the same mutex, which is not
    // recursive.
    if (run.gui && !run.standIn)
        takePendingIcon();
    {
        QMutexLocker locker(&lock);
        // Counted only when the text really differs, so refining an entry to the same name does
        // not make the names look changed.
        if (run.nameSet && run.name != m_name) {
            m_name = run.name;
            EntryBasePropertySet::nameMayChange();
        }
        if (run.toolTipSet)
            m_toolTip = run.toolTip;
        if (run.mimeTypeSet)
            m_mimeType = run.mimeType;
        if (run.iconSet && !iconForGui) {
            // Replaces a description that has not been taken yet; only the newest one becomes an
            // icon.
            pendingIcon = std::make_unique<IconSpec>(run.icon);
            iconPending.store(true, std::memory_order_release);
        }
    }
    // After the lock is released, since making an icon may read files or the theme while another
    // thread wants to publish.
    if (iconForGui)
        setIcon(run.icon);
}

// Moves the description out under the lock and makes the icon after releasing it. The flag is
// cleared together with the move, so a description published later sets it again.
void EntryBasePropertySetPrivate::takePendingIcon()
{
    if (!iconPending.load(std::memory_order_acquire))
        return;
    std::unique_ptr<IconSpec> spec;
    {
        QMutexLocker locker(&lock);
        spec = std::move(pendingIcon);
        iconPending.store(false, std::memory_order_relaxed);
    }
    if (spec)
        setIcon(*spec);
}

void EntryBasePropertySetPrivate::setIcon(const IconSpec& spec)
{
    // Nothing is looked up yet. The old icon is dropped so that icon() cannot return it in place
    // of the waiting name.
    if (spec.kind == IconSpec::Named) {
        m_icon = QIcon();
        m_iconName = spec.name;
        m_iconNamed = true;
        return;
    }
    // A desktop file keeps the icon that preparation found. icon() resolves a waiting name first,
    // so the test sees the real result; only a null icon leads to the look-up by file.
    if (spec.kind == IconSpec::DesktopFile && !icon().isNull())
        return;
    m_icon = makeIcon(spec);
    m_iconName = QString();
    m_iconNamed = false;
}

// The flag is cleared whatever the look-up gave, so a name that yields no icon is not tried at
// each call. Must not take the lock: propertyData() calls this while holding it.
const QIcon& EntryBasePropertySetPrivate::icon()
{
    if (m_iconNamed) {
        m_icon = makeIcon(IconSpec::named(m_iconName));
        m_iconName = QString();
        m_iconNamed = false;
    }
    return m_icon;
}

// Does the work that a description puts off: theme look-ups, reading a picture file, turning an
// image into a pixmap.
QIcon EntryBasePropertySetPrivate::makeIcon(const IconSpec& spec) const
{
    switch (spec.kind) {
    case IconSpec::Ready:
        return spec.icon;
    // A desktop entry with the icon name "foo" and the fallback "folder" shows "folder" when the
    // theme has no "foo"; without a fallback the icon stays null.
    case IconSpec::Theme: {
        QIcon icon;
        if (!spec.name.isEmpty())
            icon = iconOfName(spec.name);
        if (icon.isNull() && !spec.fallback.isEmpty())
            icon = QIcon::fromTheme(spec.fallback);
        return icon;
    }
    case IconSpec::MimeType: {
        QString name = QString::fromUtf8(
            WrenIconTheme::instance()->getMimeIconName(spec.name.toLocal8Bit()));
        if (name.isEmpty())
            name = QStringLiteral("unknown");
        return QIcon::fromTheme(name);
    }
    case IconSpec::DesktopFile:
        // The name found for a desktop file may be an absolute path, so it goes through
        // iconOfName() too.
        return iconOfName(iconNameForPath(spec.name));
    case IconSpec::Image:
        return QIcon(QPixmap::fromImage(spec.image));
    case IconSpec::Named:
        return WrenIcon::fromTheme(spec.name, WrenIcon::Corners(), QIcon());
    }
    return QIcon();
}

// Takes name, tool tip and icon from a desktop file or from a folder's ".directory". An entry that
// is not valid leaves the run as it was.
void EntryBasePropertySetPrivate::readDesktopEntry(BaseRun& run, const QString& path)
{
    // The cache is the GUI thread's; elsewhere the file is parsed here.
    const WrenUIDesktopEntry entry = run.gui && !run.standIn
                                         ? DesktopEntryPool::ptr()->desktopEntryForPath(path)
                                         : WrenUIDesktopEntry(path);
    if (!entry.isValid())
        return;
    run.setMimeType(QStringLiteral("application/x-desktop"));
    const bool isDesktopFile = path.endsWith(desktopSuffix);
    QString name = entry.getBestAvailableName().trimmed();
    const QString comment = entry.getBestAvailableComment().trimmed();
    // A comment equal to the name would only repeat it. "Mail" with the comment "Read mail" gives
    // two lines, the name first.
    if (!comment.isEmpty() && comment != name)
        run.setToolTip(name + QLatin1Char('\n') + comment);
    // The options concern folders only; a desktop file always shows the name it holds.
    if (run.options.useMetaInfoForDirNames || isDesktopFile) {
        // "/x/a.desktop" without a name shows "a.desktop". A folder's empty name is stored as it
        // is, and readers then show the folder's own.
        if (name.isEmpty() && isDesktopFile)
            name = path.section(QLatin1Char('/'), -1);
        run.setName(name);
    }
    // Left empty for a folder whose icon option is off, so that makeIcon() goes on to the
    // fallback.
    QString iconName;
    if (run.options.useMetaInfoForDirIcons || isDesktopFile)
        iconName = entry.getBestAvailableIcon();
    // A link keeps a name the theme does not know; refinement finds its icon.
    QString fallback;
    if (entry.getType() != QLatin1String("Link")) {
        fallback = path.endsWith(directorySuffix) ? QStringLiteral("folder")
                                                  : QStringLiteral("application-x-desktop");
    }
    run.setIcon(IconSpec::theme(iconName, fallback));
}

void EntryBasePropertySetPrivate::prepareDirectory(BaseRun& run, const Entry& entry)
{
    const QString localPath = entry.localPath();
    const QString dirFile = localPath + QLatin1String("/.directory");
    // The tests run from cheap to dear: the options cost nothing, and the slow file system is
    // ruled out before a look for the file could wait on it.
    if ((run.options.useMetaInfoForDirNames || run.options.useMetaInfoForDirIcons)
        && !VFS::ptr()->isOnSlowFileSystem(entry.path(), localPath)
        && QFileInfo::exists(dirFile)) {
        readDesktopEntry(run, dirFile);
    } else {
        // The trash is a folder place too, and keeps its own icon.
        const bool trash = entry.isTrashDirPlace() || Trash::ptr()->isTrash(entry);
        run.setIcon(IconSpec::theme(trash ? trashIconName() : QStringLiteral("folder")));
    }
    // Comes last, over the desktop type that readDesktopEntry() sets for the ".directory" file.
    run.setMimeType(QStringLiteral("inode/directory"));
}

// Does the work only when the folder's being a direct child of the home folder equals inHome;
// otherwise returns false with the run untouched. prepare() passes true and refine() false, so
// folders in the home folder are read at once and the others on refinement.
bool EntryBasePropertySetPrivate::prepareDirectoryIfInHome(BaseRun& run, const Entry& entry,
                                                            bool inHome)
{
    const bool inside = folderPartIs(entry.localPath(), VFS::ptr()->homeEntry().localPath());
    if (inside != inHome)
        return false;
    prepareDirectory(run, entry);
    return true;
}

// The quick pass. Branches that return have dealt with the icon themselves; the others fall
// through to the choice of an icon by kind of place below.
void EntryBasePropertySetPrivate::prepare(BaseRun& run, const Entry& entry)
{
    // Gives " (/media/disk)" for that local path and nothing for a device without one.
    auto mountSuffix = [&entry]() {
        const QString localPath = entry.localPath();
        return localPath.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(localPath);
    };
    if (entry.isPlace()) {
        if (entry.isCdromDriveStoragePlace()) {
            run.setName(VFS::ptr()->storagePlace(entry).labelName() + mountSuffix());
        } else if (entry.isStoragePlace()) {
            run.setName(entry.lastPathSection() + mountSuffix());
        } else if (entry.isFavoritePlace()) {
            prepareDirectory(run, entry);
            // Set after prepareDirectory(), so the favourite's own name wins over one from a
            // ".directory" file.
            run.setName(VFS::ptr()->favoritePlace(entry).name());
            return;
        } else if (entry.isDirPlace()) {
            // Set before prepareDirectory(), the other way round than for a favourite: here a name
            // from a ".directory" file wins.
            if (entry.isNetworkResource())
                run.setName(entry.lastPathSection());
            prepareDirectory(run, entry);
            return;
        }
    } else if (entry.isFile() && entry.localPath().endsWith(desktopSuffix)) {
        readDesktopEntry(run, entry.absoluteFilePath());
        return;
    } else if (entry.isFSRoot()) {
        run.setName(QStringLiteral("/"));
    } else if (entry.isDir()) {
        // A folder elsewhere gets only its type and a general icon now; its ".directory" file
        // waits for refinement.
        if (prepareDirectoryIfInHome(run, entry, true))
            return;
        run.setMimeType(QStringLiteral("inode/directory"));
    }

    QString name = placeIconName(entry);
    WrenIcon::Corners corners;
    // Null, not merely empty, means that the entry is no place with an icon of its own.
    if (name.isNull()) {
        if (entry.isStoragePlace()) {
            const StoragePlace place = VFS::ptr()->storagePlace(entry);
            name = storagePlaceIconName(place);
            if (place.isMounted())
                corners.insert(Qt::BottomRightCorner, QStringLiteral("emblem-mounted"));
        } else if (entry.isDir() || entry.isDirPlace()) {
            name = QStringLiteral("folder");
        } else {
            name = QStringLiteral("unknown");
        }
    }
    if (corners.isEmpty()) {
        run.setIcon(IconSpec::named(name));
        return;
    }
    // A named description has no room for corner emblems, so the icon with the emblem is made here
    // and handed on as Ready.
    IconSpec spec;
    spec.icon = WrenIcon::fromTheme(name, corners, QIcon());
    run.setIcon(spec);
}

// Detects the type, stores it in the run and describes the icon for it. For a link that leads
// somewhere the run ends up with the type of the target, not of the link.
IconSpec EntryBasePropertySetPrivate::mimeIcon(BaseRun& run, const QString& path, bool full)
{
    run.setMimeType(mimeTypeForFile(path, full));
    if (run.mimeType == QLatin1String("inode/symlink")) {
        // access() follows links, so it fails for a missing target and also for links that form a
        // circle; that ends the recursion below.
        if (::access(path.toLocal8Bit().constData(), F_OK) != 0)
            return IconSpec::theme(QStringLiteral("unknown"));
        return mimeIcon(run, QFileInfo(path).symLinkTarget(), full);
    }
    // The content was not recognised: an executable file is shown as a program, anything else as
    // unknown.
    if (run.mimeType == QLatin1String("application/octet-stream")) {
        const QFileInfo info(path);
        return IconSpec::theme(info.isFile() && info.isExecutable() ? QStringLiteral("system-run")
                                                                    : QStringLiteral("unknown"));
    }
    // Only the type is noted, since the icon theme is asked on the GUI thread.
    IconSpec spec;
    spec.kind = IconSpec::MimeType;
    spec.name = run.mimeType;
    return spec;
}

// The slower pass, which may read file contents. Pure places, storage places and null entries are
// complete after prepare() and are left alone.
void EntryBasePropertySetPrivate::refine(BaseRun& run, const Entry& entry, bool forPresentation)
{
    if (entry.isPurePlace() || entry.isStoragePlace() || entry.isNull())
        return;
    if (entry.isFile() && entry.localPath().endsWith(desktopSuffix)) {
        // Only a request: setIcon() drops it when preparation already found an icon.
        IconSpec spec;
        spec.kind = IconSpec::DesktopFile;
        spec.name = entry.absoluteFilePath();
        run.setIcon(spec);
        return;
    }
    if (entry.isFSRoot())
        return;
    if (entry.isDir()) {
        // After a change of the display options each folder is read again; otherwise only those
        // that prepare() put off.
        if (forPresentation)
            prepareDirectory(run, entry);
        else
            prepareDirectoryIfInHome(run, entry, false);
        return;
    }

    const VFS* vfs = VFS::ptr();
    const QString localPath = entry.localPath();
    // On a slow file system the type is found without full detection.
    const bool full = !vfs->isOnSlowFileSystem(entry.path(), localPath);
    if (placeIconName(entry).isEmpty()) {
        // Missing entries and links whose target is gone are marked before any type is looked for.
        if (!entry.isExists()
            || (entry.isSymLink() && !QFile::exists(entry.symLinkTarget()))) {
            run.setIcon(IconSpec::theme(QStringLiteral("dialog-cancel")));
        } else if (entry.isFile()) {
            const ViewOptions& o = run.options;
            // With both options on, all files qualify, and with both off none. When they differ, a
            // file qualifies if its being on a network equals the network option: local files for
            // on/off, network files for off/on.
            bool thumbnails = o.showThumbnails && o.showThumbnailsInNetwork;
            if (o.showThumbnails != o.showThumbnailsInNetwork)
                thumbnails = vfs->isOnNonHomeNetworkFileSystem(entry) == o.showThumbnailsInNetwork;
            bool thumbnailMade = false;
            if (thumbnails) {
                // A type known from an earlier run is used again, which saves detecting it.
                if (run.mimeType.isEmpty())
                    run.setMimeType(mimeTypeForFile(localPath, full));
                // In 64 bits: 2048 MB and more do not fit a 32-bit int.
                const qint64 limit = qint64(o.maxImageFileSizeMB) * (qint64(1) << 20);
                for (const QString& group : o.thumbnailGroups) {
                    if (!WrenThumbnails::isMimeTypeFromGroup(run.mimeType, group))
                        continue;
                    // A limit of 10 MB is 10485760 bytes, and a file of exactly that size still
                    // passes. Other groups, such as video, are not limited.
                    const bool tooLarge = limit > 0 && group == QLatin1String("image")
                                          && QFileInfo(localPath).size() > limit;
                    if (!tooLarge) {
                        const int size = o.devicePixelRatio >= 2.0 ? WrenThumbnails::Large
                                                                   : WrenThumbnails::Normal;
                        const QImage image =
                            WrenThumbnails::thumbnailImage(localPath, size, run.mimeType);
                        // When no thumbnail could be made, thumbnailMade stays false and the file
                        // gets the icon of its type.
                        if (!image.isNull()) {
                            IconSpec spec;
                            spec.kind = IconSpec::Image;
                            spec.image = image;
                            run.setIcon(spec);
                            thumbnailMade = true;
                        }
                    }
                    // The first matching group settles it, even when the file was too large or
                    // gave no picture.
                    break;
                }
            }
            if (!thumbnailMade)
                run.setIcon(mimeIcon(run, localPath, full));
        }
    }
    // Reached without a type by entries whose icon did not need one, such as broken links or
    // entries with a place icon.
    if (run.mimeType.isEmpty())
        run.setMimeType(mimeTypeForFile(localPath, full));
}

// The private part is built inside the set's own storage, so a new field that makes it too large
// must stop the build here and not overwrite what lies behind it.
static_assert(sizeof(EntryBasePropertySetPrivate) <= 104
                  && alignof(EntryBasePropertySetPrivate) <= alignof(void*),
              "the set's storage holds its private part");

EntryBasePropertySet::EntryBasePropertySet()
{
    // Builds the private part in place, without an allocation; the destructor has to end it by
    // hand.
    new (d.operator->()) EntryBasePropertySetPrivate;
    // Gives a refinement on another thread real options even if it comes before any run on the GUI
    // thread.
    if (isGuiThread())
        d->options = ViewOptions::current();
}

EntryBasePropertySet::~EntryBasePropertySet()
{
    d->~EntryBasePropertySetPrivate();
}

void EntryBasePropertySet::prepareData(const Entry& entry)
{
    BaseRun run = d->begin();
    d->prepare(run, entry);
    d->publish(run);
}

// Takes a waiting icon first, so that the answer includes the last refinement, and does so before
// locking because both use the same mutex. Column 0 is the name and column 1 the type; other
// requests give an invalid QVariant.
QVariant EntryBasePropertySet::propertyData(const Entry& entry, int index, int role)
{
    d->takePendingIcon();
    QMutexLocker locker(&d->lock);
    if (index == 0) {
        if (role == Qt::DecorationRole)
            return d->icon();
        // Without a tool tip of its own the entry shows its name, by the branch below.
        if (role == Qt::ToolTipRole && !d->m_toolTip.isEmpty())
            return d->m_toolTip;
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::UserRole) {
            if (!d->m_name.isEmpty())
                return d->m_name;
            return entry.isPlace() ? entry.lastPathSection() : entry.fileName();
        }
    } else if (index == 1) {
        if (role == Qt::ToolTipRole)
            return entry.isSymLink() ? QString(QLatin1String("")) : d->m_mimeType;
        if (role == Qt::DisplayRole || role == Qt::UserRole) {
            if (entry.isSymLink())
                return QCoreApplication::translate("EntryBasePropertySet", "symbolic link");
            // The type is not known yet, and the column stays blank until a run has set it.
            if (d->m_mimeType.isEmpty())
                return QString(QLatin1String(""));
            // The readable description of the type in the user's language; the tool tip shows the
            // type itself.
            return QMimeDatabase().mimeTypeForName(d->m_mimeType).comment();
        }
    }
    return QVariant();
}

// Gives the text that propertyData() returns for column 0 and Qt::UserRole, so sorting agrees with
// the display, but without a QVariant and mostly without a copy.
QString EntryBasePropertySet::sortName(const Entry& entry) const
{
    {
        QMutexLocker locker(&d->lock);
        if (!d->m_name.isEmpty())
            return d->m_name;
    }
    if (entry.isPlace())
        return entry.lastPathSection();
    const QStringView held = entry.fileNameView();
    if (held.isNull())
        return entry.fileName();
    // The string refers to the characters behind the view and does not own them: it must not
    // outlive them, and a caller that keeps it needs a deep copy.
    return QString::fromRawData(held.data(), int(held.size()));
}

bool EntryBasePropertySet::canRefineData(const Entry&) const
{
    return true;
}

void EntryBasePropertySet::refineData(const Entry& entry)
{
    refineEntry(entry, false);
}

QStringList EntryBasePropertySet::emblems(const Entry& entry) const
{
    return EntryPropertySet::emblems(entry);
}

// Called when the display options may have changed. An entry that was refined before is refined
// again with the new ones, folders included; any other only takes over an icon that waits.
void EntryBasePropertySet::updatePresentation(const Entry& entry, bool refined)
{
    if (refined)
        refineEntry(entry, true);
    else
        d->takePendingIcon();
}

namespace {

// One counter for all sets of the process: whoever remembers its value can tell later whether some
// name has changed since, but not which.
std::atomic<quint64> g_namesGeneration{0};

} // namespace

quint64 EntryBasePropertySet::namesGeneration()
{
    return g_namesGeneration.load(std::memory_order_acquire);
}

void EntryBasePropertySet::nameMayChange()
{
    g_namesGeneration.fetch_add(1, std::memory_order_acq_rel);
}

// Qt::UserRole gives fixed, untranslated names that do not change with the language, unlike the
// titles for display.
QVariant EntryBasePropertySet::propertyHeaderData(int index, int role)
{
    if (index == 0) {
        if (role == Qt::DisplayRole)
            return QCoreApplication::translate("EntryBasePropertySet", "Name");
        if (role == Qt::UserRole)
            return QStringLiteral("Name");
    } else if (index == 1) {
        if (role == Qt::DisplayRole)
            return QCoreApplication::translate("EntryBasePropertySet", "Type");
        if (role == Qt::ToolTipRole)
            return QCoreApplication::translate("EntryBasePropertySet", "MIME type");
        if (role == Qt::UserRole)
            return QStringLiteral("Type");
    }
    return QVariant();
}

void EntryBasePropertySet::readDesktopEntry(const QString& path)
{
    BaseRun run = d->begin();
    d->readDesktopEntry(run, path);
    d->publish(run);
}

void EntryBasePropertySet::prepareDirectory(const Entry& entry)
{
    BaseRun run = d->begin();
    d->prepareDirectory(run, entry);
    d->publish(run);
}

// Publishes even when the folder was not handled: the run then holds nothing, and the set's values
// stay as they are.
bool EntryBasePropertySet::prepareDirectoryIfInHome(const Entry& entry, bool inHome)
{
    BaseRun run = d->begin();
    const bool ran = d->prepareDirectoryIfInHome(run, entry, inHome);
    d->publish(run);
    return ran;
}

void EntryBasePropertySet::refineEntry(const Entry& entry, bool forPresentation)
{
    BaseRun run = d->begin();
    d->refine(run, entry, forPresentation);
    d->publish(run);
}

// Besides returning the name, stores the detected type in the set, as its run is published like
// the others.
QString EntryBasePropertySet::mimeIconName(const QString& path, bool fullDetection)
{
    BaseRun run = d->begin();
    const IconSpec spec = d->mimeIcon(run, path, fullDetection);
    d->publish(run);
    if (spec.kind == IconSpec::Theme)
        return spec.name;
    // The icon theme is asked on the GUI thread only; elsewhere the caller gets a null string for
    // types that need it.
    if (!run.gui)
        return QString();
    const QString name = QString::fromUtf8(
        WrenIconTheme::instance()->getMimeIconName(spec.name.toLocal8Bit()));
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

// Takes a copy of the options as they are on the creating thread; later changes do not reach it.
EntryBasePropertySet::StandIn::StandIn()
    : m_options(new BaseSetViewOptions(BaseSetViewOptions::current()))
{
    // Made here, so that it belongs to this thread.
    Trash::ptr();
}

EntryBasePropertySet::StandIn::~StandIn() = default;

// Makes the calling thread count as the GUI thread until the scope ends. Scopes may nest, since
// each remembers the one before; they must end on the same thread, in reverse order, because
// t_standIn belongs to the thread.
EntryBasePropertySet::StandIn::Scope::Scope(const StandIn& standIn)
    : m_options(new BaseSetViewOptions(*standIn.m_options)), m_previous(t_standIn)
{
    m_options->thumbnailGroups.detach();
    t_standIn = m_options.get();
}

EntryBasePropertySet::StandIn::Scope::~Scope()
{
    // Put back before m_options is destroyed, which happens after this body, so t_standIn never
    // points at freed options.
    t_standIn = m_previous;
}

// The icon name of a place or another special folder, or a null string for an ordinary entry,
// which tells the callers to choose by kind or type.
QString placeIconName(const Entry& entry)
{
    if (entry.isComputerPlace())
        return QStringLiteral("computer");
    if (entry.isFavoritesPlace())
        return QStringLiteral("user-bookmarks");
    if (entry.isNetworkPlace())
        return QStringLiteral("network");
    if (entry.isSambaNetworkPlace())
        return QStringLiteral("samba");
    if (entry.isFileSystemRootPlace())
        return QStringLiteral("folder");
    if (entry.isHomeDirPlace())
        return QStringLiteral("user-home");
    // Matches the trash by its place and by the entry itself; the name changes with whether the
    // trash is empty.
    if (entry.isTrashDirPlace() || Trash::ptr()->isTrash(entry))
        return trashIconName();
    if (entry.isStorageDevicesPlace())
        return QStringLiteral("inode-blockdevice");
    if (entry.isArchiveMountPoint())
        return QStringLiteral("folder-tar");
    if (entry.isSambaSharePlace() || entry.isFtpSharePlace() || entry.isSFtpSharePlace()
        || entry.isNetworkResourcesPlace() || entry.isDavsNetworkPlace()
        || entry.isDavsSharePlace())
        return QStringLiteral("folder-remote");
    if (entry.isSambaServerPlace() || entry.isSmbServerPlace())
        return QStringLiteral("network-server");
    if (entry.isSambaWorkgroupPlace())
        return QStringLiteral("network-workgroup");
    if (entry.isSmbNetworkPlace())
        return QStringLiteral("samba");
    if (entry.isFtpNetworkPlace())
        return QStringLiteral("ftp");
    if (entry.isSFtpNetworkPlace())
        return QStringLiteral("utilities-terminal");
    if (entry.isFavoriteNetworkPlace())
        return QStringLiteral("folder-remote");
    if (entry.type() == Entry::GenericPlaceType)
        return QStringLiteral("folder");
    return QString();
}

QString storagePlaceIconName(const StoragePlace& storagePlace)
{
    // For removable media the name that the device reports goes first, and the given one serves
    // only when there is none.
    auto serviceIcon = [&storagePlace](const char* fallback) {
        const QString name = storagePlace.iconName();
        return name.isEmpty() ? QString::fromLatin1(fallback) : name;
    };
    switch (storagePlace.type()) {
    case StoragePlace::UsbDisk:
        return serviceIcon("drive-removable-media-usb-pendrive");
    case StoragePlace::SdMmc:
        return serviceIcon("media-flash-sd-mmc");
    case StoragePlace::CompactFlash:
        return serviceIcon("media-flash-compact-flash");
    case StoragePlace::SmartMedia:
        return serviceIcon("media-flash-smart-media");
    case StoragePlace::MemoryStick:
        return serviceIcon("media-flash-memory-stick");
    case StoragePlace::CdromDrive:
        return QStringLiteral("media-optical");
    case StoragePlace::FloppyDrive:
        return QStringLiteral("media-floppy");
    case StoragePlace::HardDiskDrive:
        return QStringLiteral("drive-harddisk");
    case StoragePlace::MtpPlayer:
        return QStringLiteral("multimedia-player");
    default:
        // Empty but not null, unlike the answer of placeIconName() for an entry without an icon.
        return QString(QLatin1String(""));
    }
}

// Always gives a name: whatever the branches leave empty becomes "unknown" at the end.
QString iconNameForPath(const QString& path)
{
    const QFileInfo info(path);
    QString name;
    // isDir() follows links, so a link to a folder gets that folder's icon.
    if (info.isDir()) {
        name = iconNameForDir(QFileInfo(info.absoluteFilePath()));
    } else if (path.endsWith(desktopSuffix)) {
        name = iconNameForDesktopFile(info.absoluteFilePath());
    } else {
        const QString mime = mimeTypeForFile(path, true);
        if (mime == QLatin1String("inode/directory")) {
            name = iconNameForDir(QFileInfo(info.absoluteFilePath()));
        } else if (mime == QLatin1String("inode/symlink")) {
            // As in mimeIcon(), a dead or circular link stops here, and any other is followed to
            // its target.
            name = ::access(path.toLocal8Bit().constData(), F_OK) != 0
                       ? QStringLiteral("unknown")
                       : iconNameForPath(info.symLinkTarget());
        } else if (mime == QLatin1String("application/octet-stream")) {
            if (info.isFile() && info.isExecutable())
                name = QStringLiteral("system-run");
        } else {
            name = QMimeDatabase().mimeTypeForName(mime).iconName();
        }
    }
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

QString iconNameForDir(const QFileInfo& info)
{
    const QString path = info.absoluteFilePath();
    const QString fileName = info.fileName();
    const QString dirFile = path + QLatin1String("/.directory");
    QString name;
    // "." and ".." are not looked into, and the trash test below is reached only when no
    // ".directory" file is used.
    if (EntryViewParameters::ptr()->useMetaInfoForDirIcons() && fileName != QLatin1String(".")
        && fileName != QLatin1String("..") && QFileInfo::exists(dirFile)) {
        const WrenUIDesktopEntry entry = DesktopEntryPool::ptr()->desktopEntryForPath(dirFile);
        if (entry.isValid()) {
            name = entry.getBestAvailableIcon();
            // A name that the theme does not know, or a path without a readable picture, would
            // show nothing; the plain folder takes its place.
            if (iconOfName(name).isNull())
                name = QStringLiteral("folder");
        }
    } else if (path == StandardPaths::trashDirPath()) {
        name = trashIconName();
    }
    return name.isEmpty() ? QStringLiteral("folder") : name;
}

QString iconNameForDesktopFile(const QString& path)
{
    const WrenUIDesktopEntry entry = DesktopEntryPool::ptr()->desktopEntryForPath(path);
    // iconNameForPath() turns this null string into "unknown".
    if (!entry.isValid())
        return QString();
    const QString name = entry.getBestAvailableIcon();
    // Goes before the entry's own icon name, so that a link to the trash shows whether it is full.
    if (entry.getURL().trimmed() == QLatin1String("marlin:Trash"))
        return trashIconName();
    const QString type = entry.getType();
    if (type == QLatin1String("FSDevice"))
        return name.isEmpty() ? QStringLiteral("drive-harddisk") : name;
    // Only an entry that names no icon gets one by its type; a type not listed here leaves the
    // name empty.
    if (name.isEmpty()) {
        if (type == QLatin1String("Application"))
            return QStringLiteral("system-run");
        if (type == QLatin1String("Link")) {
            const QString url = entry.getURL();
            if (QFileInfo(url).isDir())
                return QStringLiteral("folder");
            return QString::fromUtf8(
                WrenIconTheme::current()->getURLIconName(url.toLocal8Bit()));
        }
        if (type == QLatin1String("Directory"))
            return QStringLiteral("application-x-desktop");
    }
    return name;
}

} // namespace Marlin
