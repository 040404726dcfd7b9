#include "places/pathcompleter.h"

#include "models/model.h"
#include "models/props.h"
#include "vfs.h"

#include <QAbstractItemView>
#include <QDir>
#include <QRegularExpression>
#include <QWidget>

#include <utility>

namespace Marlin {

PathCompleter::PathCompleter(Model* model, QObject* parent)
    : QCompleter(model, parent)
    , m_model(model)
{
    setCompletionRole(Qt::DisplayRole);
    setCompletionMode(QCompleter::PopupCompletion);
    connect(model, &Model::dirListed, this, &PathCompleter::dirListed);
    // Any change of the model's rows or data (a listing's later passes
    // refine every row) makes the completions again, which drops the row
    // chosen in the popup: a Return a moment later would then take the
    // typed text instead of the completion chosen. It is chosen again by
    // its text.
    // The popup is made first, so that its own reset, which clears its
    // current row, comes before the choice is made again.
    popup();
    QAbstractItemModel* completions = completionModel();
    connect(completions, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        const QModelIndex current = popup()->isVisible() ? popup()->currentIndex() : QModelIndex();
        m_chosen = current.isValid() ? current.data(completionRole()).toString() : QString();
    });
    connect(completions, &QAbstractItemModel::modelReset, this, [this, completions] {
        const QString chosen = std::exchange(m_chosen, QString());
        if (chosen.isEmpty())
            return;
        for (int row = 0; row < completions->rowCount(); ++row) {
            const QModelIndex index = completions->index(row, completionColumn());
            if (index.data(completionRole()).toString() == chosen) {
                popup()->setCurrentIndex(index);
                return;
            }
        }
    });
}

QStringList PathCompleter::splitPath(const QString& path) const
{
    m_pending = Entry();
    if (path.isEmpty())
        return QStringList{completionPrefix()};

    const QString separator = QDir::separator();
    const QString native = QDir::toNativeSeparators(path);
    QStringList parts = native.split(
        QRegularExpression(QLatin1Char('[') + QRegularExpression::escape(separator)
                           + QLatin1Char(']')),
        Qt::KeepEmptyParts);

    VFS* vfs = VFS::ptr();
    if (native.startsWith(separator)) {
        EntryList chain = vfs->pathEntryList(vfs->entry(path));
        if (!chain.isEmpty())
            chain.removeFirst();
        QStringList texts;
        for (const Entry& entry : qAsConst(chain)) {
            // A tree makes the items along a path it is asked about, ahead
            // of their folder's listing: a name still being typed names
            // nothing and must not become a row to complete with.
            const QModelIndex index =
                vfs->isEntryExists(entry) ? m_model->indexOfEntry(entry) : QModelIndex();
            texts << (index.isValid() ? index.data(Qt::DisplayRole).toString()
                                      : entry.fileName());
        }
        // The folder whose children complete the last level is listed if it
        // has not been, and the completion runs again once it is: a folder
        // named up to its "/", else the one the typed name is in.
        const bool wholeFolder = path.endsWith(QLatin1Char('/'));
        if (wholeFolder)
            texts << QString();
        m_pending = wholeFolder ? vfs->entry(path)
                                : chain.size() >= 2 ? chain.at(chain.size() - 2) : Entry();
        if (!m_pending.isNull() && vfs->isEntryExists(m_pending)) {
            const QModelIndex index = m_model->indexOfEntry(m_pending);
            if (m_model->canFetchMore(index))
                m_model->fetchMore(index);
        }
        return texts;
    }

    if (parts.isEmpty())
        return QStringList();
    const QString first = parts.takeFirst();
    const Entry firstEntry = vfs->entry(first);
    Props* props = Props::ptr();
    QStringList names;
    const QStringList history = vfs->exploreParentPlacesHistory(firstEntry.path());
    for (const QString& place : history)
        names << props->displayedName(vfs->entry(place));
    names << props->displayedName(firstEntry);
    return names + parts;
}

QString PathCompleter::pathFromIndex(const QModelIndex& index) const
{
    return pathBelowRoot(m_model->actualRootEntry().path(), m_model->entryByIndex(index).path());
}

QString PathCompleter::pathBelowRoot(const QString& root, const QString& path)
{
    QString folder = root;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (folder.isEmpty() || !path.startsWith(folder))
        return path;
    if (path.size() == folder.size())
        return QString();
    // A sibling that only begins with the root's name ("/home/user2" under
    // "/home/user") is outside it.
    if (folder == QLatin1String("/"))
        return path.mid(1);
    if (path.at(folder.size()) != QLatin1Char('/'))
        return path;
    return path.mid(folder.size() + 1);
}

void PathCompleter::dirListed(const Entry& entry)
{
    if (m_pending.isNull() || !(entry == m_pending))
        return;
    m_pending = Entry();
    if (widget() && widget()->hasFocus())
        complete(QRect());
}

} // namespace Marlin
