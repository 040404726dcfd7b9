#include "places/entrycombobox.h"

#include "entrylist.h"
#include "mounting/entrywatcher.h"
#include "places/navigation.h"
#include "runtime/open.h"
#include "models/props.h"
#include "vfs.h"
#include "vfsplacebase.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFile>
#include <QFocusEvent>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QUrl>

#include <sys/stat.h>
#include <utility>

namespace Marlin {

class EntryComboBoxPrivate
{
public:
    explicit EntryComboBoxPrivate(EntryComboBox* q) : q(q) {}

    int row(const QString& path) const;
    bool exists(const Entry& entry);
    void updateItem(int row, const Entry& entry);

    EntryComboBox* const q;
    QPointer<Navigation> navigation;
    bool popupShown = false;
    // Items are only ever added at the top: the n-th path added sits at
    // row count - 1 - n. Spares a scan of the list at every notification.
    QHash<QString, int> added;
    // Items whose icons changed while not shown: looking an icon up costs
    // far more than a notice, and only the list shows them.
    QHash<QString, Entry> staleIcons;
    // The folder whose presence every notice checks, as the bytes of its
    // local path; empty for an entry without one.
    Entry checked;
    QByteArray checkedLocal;
};

bool EntryComboBoxPrivate::exists(const Entry& entry)
{
    if (!(entry == checked)) {
        checked = entry;
        checkedLocal = entry.isPlace() ? QByteArray() : QFile::encodeName(entry.localPath());
    }
    // A folder (or a link, even a broken one) at its path: what the entry's
    // own check asks, without the lookups around it.
    struct stat st;
    if (!checkedLocal.isEmpty())
        return ::lstat(checkedLocal.constData(), &st) == 0;
    return VFS::ptr()->isEntryExists(entry);
}

int EntryComboBoxPrivate::row(const QString& path) const
{
    const auto it = added.constFind(path);
    if (it == added.constEnd())
        return -1;
    // While the list holds only what was added here, the row follows from
    // the order; reading an item's text would cost more than the notice.
    if (added.size() == q->count())
        return q->count() - 1 - it.value();
    // Someone else changed the list: look it up the slow way.
    return q->findData(path, Qt::DisplayRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void EntryComboBoxPrivate::updateItem(int row, const Entry& entry)
{
    staleIcons.remove(entry.path());
    q->setItemIcon(row, Props::ptr()->icon(entry));
    q->setItemText(row, entry.path());
}

EntryComboBox::EntryComboBox(Navigation* navigation, QWidget* parent)
    : QComboBox(parent)
    , d(new EntryComboBoxPrivate(this))
{
    setInsertPolicy(QComboBox::NoInsert);
    setEditable(true);
    setFrame(true);
    setMinimumContentsLength(3);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    EntryWatcher* watcher = VFS::ptr()->entryWatcher();
    connect(watcher, &EntryWatcher::entryChanged, this, &EntryComboBox::entryChanged);
    connect(watcher, &EntryWatcher::entryReset, this, &EntryComboBox::entryChanged);

    setNavigation(navigation);

    connect(lineEdit(), &QLineEdit::returnPressed, this, &EntryComboBox::openAddress);
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &EntryComboBox::openAddress);
}

EntryComboBox::~EntryComboBox() = default;

void EntryComboBox::setNavigation(Navigation* navigation)
{
    if (navigation == d->navigation)
        return;
    if (d->navigation)
        d->navigation->disconnect(this);
    d->navigation = navigation;
    if (!navigation)
        return;
    connect(navigation, &Navigation::currentChanged, this, &EntryComboBox::slotCurrentChanged);
    slotCurrentChanged(navigation->current());
}

Navigation* EntryComboBox::navigation() const
{
    return d->navigation;
}

Entry EntryComboBox::addressEntry(const QString& text, const Entry& folder)
{
    const QString address = VFS::filterPath(text.trimmed());
    VFS* vfs = VFS::ptr();
    const QString local = folder.isNull() ? QString() : folder.localPath();
    // The system would read a relative path against the process's working
    // folder, which the user never sees: the panel's folder is meant.
    if (!local.isEmpty() && !address.isEmpty() && !address.startsWith(QLatin1Char('/'))
        && QUrl(address, QUrl::TolerantMode).scheme().isEmpty()) {
        if (address == QLatin1String("."))
            return vfs->entry(local);
        if (address.startsWith(QLatin1String("./")))
            return vfs->entry(local + address.midRef(1));
        if (!vfs->placeBase()->isPathContainsPlace(address))
            return vfs->entry(local + QLatin1Char('/') + address);
    }
    return vfs->entry(address);
}

EntryComboBox::AddressAction EntryComboBox::addressAction(const Entry& entry)
{
    if (entry.isCustomUrl())
        return AddressAction::OpenService;
    // A network URL is mounted on the way; anything else must be there.
    if (entry.isNull() || (!entry.isFuseUrl() && !VFS::ptr()->isEntryExists(entry)))
        return AddressAction::Ignore;
    return AddressAction::Navigate;
}

void EntryComboBox::openAddress()
{
    const Entry folder = d->navigation ? d->navigation->current() : Entry();
    const Entry entry = addressEntry(currentText(), folder);
    switch (addressAction(entry)) {
    case AddressAction::OpenService:
        // The line keeps the typed text.
        Open::ptr()->open(EntryList(entry), QVariantMap());
        break;
    case AddressAction::Navigate:
        // Nothing is shown without a navigation.
        if (d->navigation && !d->navigation->setCurrent(entry))
            slotCurrentChanged(d->navigation->current());
        break;
    case AddressAction::Ignore:
        break;
    }
}

void EntryComboBox::slotCurrentChanged(const Entry& entry)
{
    if (entry.isNull())
        return;
    VFS::ptr()->entryWatcher()->addEntry(entry);
    {
        const QSignalBlocker blocker(this);
        const int row = d->row(entry.path());
        if (row < 0) {
            d->added.insert(entry.path(), count());
            insertItem(0, Props::ptr()->icon(entry), entry.path());
            setCurrentIndex(0);
        } else {
            d->updateItem(row, entry);
            setCurrentIndex(row);
        }
        // The line may hold text the user typed: it shows the entry again.
        setEditText(entry.path());
    }
    Q_EMIT currentChanged(entry);
}

void EntryComboBox::entryChanged(const Entry& entry)
{
    // Notices matter only to a line that follows a navigation.
    if (!d->navigation)
        return;
    const bool wasBlocked = blockSignals(true);
    const int row = d->row(entry.path());
    if (row >= 0 && row == currentIndex()) {
        d->updateItem(row, entry);
        blockSignals(wasBlocked);
        Q_EMIT currentEntryUpdated(entry);
        blockSignals(true);
    } else if (row >= 0) {
        d->staleIcons.insert(entry.path(), entry);
    }
    // Whatever the notice names, the folder shown may be gone: its nearest
    // existing ancestor is shown instead, without a change signal.
    const Entry current = d->navigation->current();
    if (!current.isNull() && !d->exists(current)) {
        const Entry parent = d->navigation->validParent();
        if (!parent.isNull())
            d->navigation->setCurrent(parent);
    }
    blockSignals(wasBlocked);
}

void EntryComboBox::showPopup()
{
    d->popupShown = true;
    const QHash<QString, Entry> stale = std::exchange(d->staleIcons, {});
    for (const Entry& entry : stale) {
        const int row = d->row(entry.path());
        if (row >= 0)
            d->updateItem(row, entry);
    }
    QComboBox::showPopup();
}

void EntryComboBox::hidePopup()
{
    d->popupShown = false;
    QComboBox::hidePopup();
}

void EntryComboBox::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    if (d->popupShown)
        return;
    QWidget* popup = QApplication::activePopupWidget();
    // The completer's pop-up belongs to the line: editing goes on.
    if (event->reason() == Qt::PopupFocusReason && popup
        && (popup->parentWidget() == lineEdit() || (completer() && popup == completer()->popup())))
        return;
    Q_EMIT lostFocus();
}

void EntryComboBox::changeEvent(QEvent* event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        Q_EMIT sizeHintChanged();
}

} // namespace Marlin
