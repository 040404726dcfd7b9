/*
 * Fills a tree with desktop entries grouped by category and reports which one the user picks. The
 * constructor calls fill() once, which collects paths, drops entries that are not displayable
 * applications, sorts the rest into one bucket per category and creates the items. Each
 * application item carries its file path under Qt::UserRole, and the signals, selectedItemPath and
 * setSelectedItemPath all work through that value. Category items have no such value, so they read
 * as an empty path.
 */
#include "wrenmenuview.h"

#include "wrencore.h"
#include "wrenuidesktopentry.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QMap>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Pairs the category key compared with a desktop entry's Categories value with the untranslated
// title, which fill() passes to tr().
struct Category
{
    const char* key;
    const char* name;
};

// The main categories of the desktop menu, in the order the menu shows
// them.
const Category kCategories[] = {
    {"AudioVideo", QT_TRANSLATE_NOOP("WrenMenuView", "Multimedia")},
    {"Audio", QT_TRANSLATE_NOOP("WrenMenuView", "Audio")},
    {"Video", QT_TRANSLATE_NOOP("WrenMenuView", "Video")},
    {"Development", QT_TRANSLATE_NOOP("WrenMenuView", "Development")},
    {"Education", QT_TRANSLATE_NOOP("WrenMenuView", "Education")},
    {"Game", QT_TRANSLATE_NOOP("WrenMenuView", "Games")},
    {"Graphics", QT_TRANSLATE_NOOP("WrenMenuView", "Graphics")},
    {"Network", QT_TRANSLATE_NOOP("WrenMenuView", "Internet")},
    {"Office", QT_TRANSLATE_NOOP("WrenMenuView", "Office")},
    {"Science", QT_TRANSLATE_NOOP("WrenMenuView", "Science")},
    {"Settings", QT_TRANSLATE_NOOP("WrenMenuView", "Settings")},
    {"System", QT_TRANSLATE_NOOP("WrenMenuView", "System")},
    {"Utility", QT_TRANSLATE_NOOP("WrenMenuView", "Accessories")},
};
// Doubles as the index of the extra "Other" bucket, one past the last main category.
const int kCategoryCount = int(sizeof(kCategories) / sizeof(kCategories[0]));

// The index of the first main category the entry lists; kCategoryCount for
// "Other".
int categoryOf(const WrenUIDesktopEntry& entry)
{
    // The entry's own order decides, not the table's: "Qt;Network;Audio;" gives 7 for Network
    // although Audio has index 1. "Qt" and the empty part after the last semicolon match no key
    // and are passed over.
    const QStringList listed = entry.getEntry(QStringLiteral("Categories")).split(QLatin1Char(';'));
    for (const QString& item : listed) {
        const QString name = item.trimmed();
        for (int i = 0; i < kCategoryCount; ++i) {
            if (name == QLatin1String(kCategories[i].key))
                return i;
        }
    }
    return kCategoryCount;
}

QStringList desktopFilesBelow(const QString& folder)
{
    QStringList paths;
    QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext())
        paths << it.next();
    // QDirIterator promises no order, so sorting makes the list the same on each run.
    paths.sort();
    return paths;
}

} // namespace

class WrenMenuViewPrivate
{
public:
    QTreeWidget* tree = nullptr;

    void fill(const QString& folder);
};

void WrenMenuViewPrivate::fill(const QString& folder)
{
    // Both paths are cleaned before they are compared, so a trailing slash or a "." part does not
    // turn the whole menu into a plain folder scan.
    const QString all = QDir::cleanPath(QString::fromStdString(GetWrenDir(WrenStartMenuDir)));
    const QStringList paths = folder.isEmpty() || QDir::cleanPath(folder) == all
                                  ? WrenUIDesktopEntry::getAllAppDesktopEntryPaths()
                                  : desktopFilesBelow(folder);
    // One bucket more than there are main categories, to hold the entries categoryOf() sends to
    // "Other".
    QVector<QVector<WrenUIDesktopEntry>> byCategory(kCategoryCount + 1);
    for (const QString& path : paths) {
        const WrenUIDesktopEntry entry(path);
        if (!entry.isDisplayable() || entry.getType() != QLatin1String("Application"))
            continue;
        byCategory[categoryOf(entry)].append(entry);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare as numbers, so "Tool 2" comes before "Tool 10".
    collator.setNumericMode(true);
    for (int i = 0; i <= kCategoryCount; ++i) {
        QVector<WrenUIDesktopEntry>& entries = byCategory[i];
        // A category without entries gets no row in the tree.
        if (entries.isEmpty())
            continue;
        // Entries whose names compare equal keep the order in which their paths were listed.
        std::stable_sort(entries.begin(), entries.end(),
                         [&collator](const WrenUIDesktopEntry& a, const WrenUIDesktopEntry& b) {
                             return collator.compare(a.getBestAvailableName(), b.getBestAvailableName()) < 0;
                         });
        const QString name = i < kCategoryCount ? WrenMenuView::tr(kCategories[i].name) : WrenMenuView::tr("Other");
        auto* category = new QTreeWidgetItem(tree, {name});
        category->setIcon(0, QIcon::fromTheme(QStringLiteral("folder")));
        // Without the selectable flag a category can be opened but not selected.
        category->setFlags(Qt::ItemIsEnabled);
        for (const WrenUIDesktopEntry& entry : qAsConst(entries)) {
            // Item texts are plain text.
            auto* item = new QTreeWidgetItem(category, {entry.getBestAvailableName()});
            // The second argument is the icon used when the theme lookup for the entry's own icon
            // finds nothing.
            item->setIcon(0, QIcon::fromTheme(entry.getBestAvailableIcon(),
                                              QIcon::fromTheme(QStringLiteral("application-x-executable"))));
            item->setData(0, Qt::UserRole, entry.getFilePath());
            item->setToolTip(0, entry.getBestAvailableComment());
        }
    }
}

WrenMenuView::WrenMenuView(QWidget* parent, const QString& folder)
    : QWidget(parent),
      d(new WrenMenuViewPrivate)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    d->tree = new QTreeWidget(this);
    d->tree->setObjectName(QStringLiteral("menuTree"));
    d->tree->setHeaderHidden(true);
    d->tree->setColumnCount(1);
    d->tree->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(d->tree);
    // Filling comes before the connections, so building the tree emits no signals from this view.
    d->fill(folder);
    connect(d->tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The current item is null when the selection is cleared; that is reported as an empty
        // path, just like a category.
        Q_EMIT selectionChanged(item ? item->data(0, Qt::UserRole).toString() : QString());
    });
    connect(d->tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        const QString path = item->data(0, Qt::UserRole).toString();
        // Activating a category only has its effect in the tree and is not passed on.
        if (!path.isEmpty())
            Q_EMIT activated(path);
    });
}

WrenMenuView::~WrenMenuView() = default;

QString WrenMenuView::selectedItemPath() const
{
    const QTreeWidgetItem* item = d->tree->currentItem();
    return item ? item->data(0, Qt::UserRole).toString() : QString();
}

void WrenMenuView::setSelectedItemPath(const QString& path)
{
    for (int i = 0; i < d->tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* category = d->tree->topLevelItem(i);
        for (int j = 0; j < category->childCount(); ++j) {
            QTreeWidgetItem* item = category->child(j);
            // The comparison is exact text against the stored path, so another spelling of the
            // same file does not match. An empty path skips every item and ends in clearing the
            // choice below.
            if (!path.isEmpty() && item->data(0, Qt::UserRole).toString() == path) {
                d->tree->setCurrentItem(item);
                return;
            }
        }
    }
    d->tree->setCurrentItem(nullptr);
}
