// The browsing window on the folder given as the argument (the home folder
// without one); each further folder opens in a tab of its own. The places
// panel follows the current tab's active panel; each tab holds one or two
// panels with location bars, or a panel and the preview; the tool bar has
// Back, Forward, Up, Refresh, a new tab, the second panel, the preview and
// the filter. The title names the folder shown and how many entries it
// lists. Files open with the user's applications (double click, Enter or
// the context menu); Ctrl+H shows or hides the active panel's hidden files,
// as the context menu's "Show hidden" does; Ctrl+W closes the tab, Ctrl+Q
// quits; the current tab's panels, view modes and icon sizes are kept for
// the next run. The folder panel has the keyboard focus at the start. With
// "--list" first it prints the names in the panel's order, one a line, once
// the folder is listed, and quits instead of showing a window.

#include "actions/fileactionsprovider.h"
#include "places/categorizedplaceswidget.h"
#include "runtime/fops.h"
#include "runtime/entryviewparameters.h"
#include "places/filterablefolderwidget.h"
#include "views/folderwidget.h"
#include "places/navigationactions.h"
#include "runtime/open.h"
#include "places/pathcompleter.h"
#include "places/refreshaction.h"
#include "places/statusbar.h"
#include "models/treemodel.h"
#include "vfs.h"
#include "places/viewcontainer.h"
#include "places/viewstabwidget.h"
#include "placesreport.h"
#include "wrencore.h"
#include "wrenicontheme.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMainWindow>
#include <QMessageBox>
#include <QSaveFile>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <cstdio>

using namespace Marlin;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("folderview"));
    // Its own settings file beside the file manager's.
    QApplication::setOrganizationName(QString::fromLocal8Bit(GetOrganization()));
    // Outside a desktop session no platform theme names an icon theme.
    WrenIconTheme::useThemeWithSystemNames();

    // Sorting, thumbnails and folder metadata follow the user's settings, as
    // in every window of the system.
    EntryViewParameters::ptr()->initFromSettings();

    int arg = 1;
    const bool list = argc > arg && qstrcmp(argv[arg], "--list") == 0;
    if (list)
        ++arg;
    // The folder arrives as bytes: names need not be UTF-8.
    const QString folder = argc > arg ? QFile::decodeName(argv[arg]) : QDir::homePath();
    const QString path = QFileInfo(folder).absoluteFilePath();
    const Entry entry = VFS::ptr()->entry(path);
    if (entry.isNull() || !QFileInfo(path).isDir()) {
        std::fprintf(stderr, "folderview: not a folder: %s\n", argc > arg ? argv[arg] : "");
        return 2;
    }

    if (list) {
        FolderWidget panel;
        QObject::connect(&panel, &FolderWidget::dirListed, &panel, [&panel](const Entry& listed) {
            if (listed != panel.currentEntry())
                return;
            const Model* model = panel.model();
            for (int row = 0; row < model->rowCount(); ++row) {
                const QByteArray name =
                    model->index(row, 0).data(Qt::DisplayRole).toString().toUtf8();
                std::fwrite(name.constData(), 1, size_t(name.size()), stdout);
                std::fputc('\n', stdout);
            }
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
        panel.setCurrent(entry);
        return app.exec();
    }

    QMainWindow window;
    auto* splitter = new QSplitter(&window);
    auto* places = new CategorizedPlacesWidget(splitter);
    auto* tabs = new ViewsTabWidget(splitter);
    splitter->addWidget(places);
    splitter->addWidget(tabs);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 980});
    window.setCentralWidget(splitter);

    // The location bars complete folder paths from a folder tree of all
    // places, which lists each folder as the typing reaches it.
    TreeModel folders(ModelFilter::NoFiles);
    folders.rebuild(VFS::ptr()->rootEntry());
    PathCompleter completer(&folders, &window);
    tabs->setPathCompleter(&completer);
    tabs->showLocationBar(true);

    QToolBar* bar = window.addToolBar(QStringLiteral("Main"));
    auto* navigationActions = new NavigationActions(nullptr, &window);
    navigationActions->addToToolBar(bar);
    auto* refresh = new RefreshAction(nullptr, &window);
    refresh->addToToolBar(bar);
    bar->addSeparator();
    QAction* newTab = bar->addAction(QIcon::fromTheme(QStringLiteral("tab-new")), QObject::tr("New Tab"));
    newTab->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    // A new tab repeats the current one: its panels, each on its folder.
    QObject::connect(newTab, &QAction::triggered, tabs, [tabs] {
        const ViewContainer* current = tabs->currentViewContainer();
        tabs->createViewContainer(current ? current->currentEntries() : EntryList(tabs->currentEntry()));
    });
    QAction* secondPanel = bar->addAction(QIcon::fromTheme(QStringLiteral("view-split-left-right")),
                                          QObject::tr("Second Panel"));
    secondPanel->setCheckable(true);
    secondPanel->setShortcut(QKeySequence(Qt::Key_F3));
    QObject::connect(secondPanel, &QAction::triggered, tabs, [tabs](bool on) {
        if (on)
            tabs->createRightPanel();
        else
            tabs->closeRightPanel();
    });
    if (ViewContainer::canShowPreviewPanel()) {
        QAction* preview = bar->addAction(QIcon::fromTheme(QStringLiteral("view-preview")),
                                          QObject::tr("Preview"));
        preview->setCheckable(true);
        preview->setShortcut(QKeySequence(Qt::Key_F11));
        QObject::connect(preview, &QAction::triggered, tabs, &ViewsTabWidget::setPreviewPanelVisible);
        QObject::connect(tabs, &ViewsTabWidget::previewPanelVisibleChanged, preview, &QAction::setChecked);
    }
    // The key of the context menu's "Show hidden": the active panel shows
    // or hides its hidden files.
    auto* hidden = new QAction(QObject::tr("Show Hidden Files"), &window);
    hidden->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    QObject::connect(hidden, &QAction::triggered, tabs, [tabs] {
        if (FilterableFolderWidget* panel = tabs->currentFolderWidget())
            panel->setShowHiddenEntries(!panel->showHiddenEntries());
    });
    window.addAction(hidden);
    // Ctrl+W closes the current tab, and the window with its last one;
    // Ctrl+Q quits. Either way the view is kept for the next run.
    auto* closeTab = new QAction(QObject::tr("Close Tab"), &window);
    closeTab->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    QObject::connect(closeTab, &QAction::triggered, &window, [tabs, &window] {
        if (tabs->count() < 2) {
            window.close();
            return;
        }
        tabs->removeCurrentViewContainer();
        // The keys go on to the tab that is current now.
        if (FilterableFolderWidget* panel = tabs->currentFolderWidget())
            panel->setFocus(Qt::OtherFocusReason);
    });
    window.addAction(closeTab);
    auto* quit = new QAction(QObject::tr("Quit"), &window);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QObject::connect(quit, &QAction::triggered, &app, &QCoreApplication::quit);
    window.addAction(quit);
    QAction* filter = bar->addAction(QIcon::fromTheme(QStringLiteral("view-filter")), QObject::tr("Filter"));
    filter->setCheckable(true);
    filter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    QObject::connect(filter, &QAction::triggered, tabs, &ViewsTabWidget::setFilteringEnabled);
    QObject::connect(tabs, &ViewsTabWidget::filteringToggled, filter, &QAction::setChecked);

    // The second-panel button shows the current tab's mode, not only the
    // last one switched.
    auto updatePanelsButton = [tabs, secondPanel] {
        const ViewContainer* c = tabs->currentViewContainer();
        secondPanel->setChecked(c && c->rightFolderWidget());
    };
    QObject::connect(tabs, &ViewsTabWidget::twoPanelModeEnabled, secondPanel, updatePanelsButton);
    QObject::connect(tabs, &ViewsTabWidget::currentFolderWidgetChanged, secondPanel, updatePanelsButton);

    auto updateTitle = [tabs, &window] {
        const Entry shown = tabs->currentEntry();
        const FilterableFolderWidget* panel = tabs->currentFolderWidget();
        const QString path = shown.isNull() ? QString() : shown.localPath();
        const int count = panel ? panel->itemCount() : 0;
        // One arg() call: a "%2" in the folder's path stays text.
        window.setWindowTitle(count == 1 ? FolderWidget::tr("%1 (1 item)").arg(path)
                                         : FolderWidget::tr("%1 (%2 items)")
                                               .arg(path, QString::number(count)));
    };
    // Places, tool bar and title follow the current tab's active panel.
    auto follow = [tabs, places, navigationActions, refresh, updateTitle] {
        Navigation* navigation = tabs->navigation();
        places->setNavigation(navigation);
        navigationActions->setNavigation(navigation);
        refresh->setNavigation(navigation);
        updateTitle();
    };
    QObject::connect(tabs, &ViewsTabWidget::currentFolderWidgetChanged, &window, follow);
    QObject::connect(tabs, &ViewsTabWidget::currentChanged, &window, updateTitle);
    QObject::connect(tabs, &ViewsTabWidget::itemCountChanged, &window, updateTitle);

    auto* status = new StatusBar(&window);
    window.setStatusBar(status);
    QObject::connect(tabs, &ViewsTabWidget::itemCountChanged, status, &StatusBar::setItemCount);
    QObject::connect(tabs, &ViewsTabWidget::selectedItemCountChanged, status,
                     &StatusBar::setSelectedItemCount);

    // Each tab's panels leave the opening of files to the window: they
    // open with the user's applications, in the folder shown. Their context
    // menus offer "Show hidden", also in a second panel made later.
    auto adopt = [](ViewContainer* container) {
        QObject::connect(container, &ViewContainer::openActionRequested, container,
                         [](const EntryList& entries, const Entry& current) {
                             Open::ptr()->open(entries, {{QStringLiteral("workingDir"),
                                                          current.archiveMountPointOrLocalPath()}});
                         });
        auto offerHidden = [container] {
            for (FilterableFolderWidget* panel :
                 {container->leftFolderWidget(), container->rightFolderWidget()})
                if (panel)
                    panel->setHideShowHiddenAction(false);
        };
        offerHidden();
        QObject::connect(container, &ViewContainer::twoPanelModeEnabled, container, offerHidden);
    };
    QObject::connect(tabs, &ViewsTabWidget::viewContainerCreated, &window, adopt);

    // The view of the last run: its panels, their view modes and icon
    // sizes.
    QSettings settings;
    const QByteArray stored = settings.value(QStringLiteral("Window/viewContainerState")).toByteArray();
    auto* first = new ViewContainer;
    first->restoreState(stored.isEmpty() ? ViewContainer::defaultState(false) : stored);
    first->setCurrent(entry);
    adopt(first);
    tabs->addViewContainer(first);
    for (int more = arg + 1; more < argc; ++more) {
        const Entry folder = VFS::ptr()->entry(QFileInfo(QFile::decodeName(argv[more])).absoluteFilePath());
        if (!folder.isNull())
            tabs->createViewContainer(EntryList(folder));
    }
    tabs->setCurrentIndex(0);
    follow();
    // The keys go to the folder, as in every file manager, not to the
    // places panel, the first in the focus chain.
    if (FilterableFolderWidget* panel = tabs->currentFolderWidget())
        panel->setFocus(Qt::OtherFocusReason);
    window.resize(1200, 700);
    window.show();

    // For the program's test, which clicks through XTest: where the Home
    // place, the second-panel button and the first item of the panel are on
    // the screen, once shown and listed; in a table, also how wide its Type
    // column is and how wide its cells in sight want it. Written anew, each
    // time whole, whenever that changes while the window lives.
    const QString report = qEnvironmentVariable("FOLDERVIEW_POINTS");
    QTimer points;
    QString written;
    if (!report.isEmpty()) {
        points.setInterval(100);
        QObject::connect(&points, &QTimer::timeout, &window, [&] {
            const QModelIndex home = places->indexOfEntry(VFS::ptr()->homeEntry());
            QWidget* button = bar->widgetForAction(secondPanel);
            const FilterableFolderWidget* panel = tabs->currentFolderWidget();
            QAbstractItemView* view = panel ? panel->itemView() : nullptr;
            const QModelIndex item = view ? view->model()->index(0, 0) : QModelIndex();
            if (!home.isValid() || !button || !item.isValid() || !window.isVisible())
                return;
            const QPoint h = places->view()->viewport()->mapToGlobal(places->view()->visualRect(home).center());
            const QPoint b = button->mapToGlobal(button->rect().center());
            const QPoint i = view->viewport()->mapToGlobal(view->visualRect(item).center());
            QString text = QStringLiteral("home %1 %2\nsecondPanel %3 %4\nfirstItem %5 %6\n")
                               .arg(h.x()).arg(h.y()).arg(b.x()).arg(b.y()).arg(i.x()).arg(i.y());
            if (auto* table = qobject_cast<QTreeView*>(view)) {
                for (int c = 0; c < table->header()->count(); ++c) {
                    if (view->model()->headerData(c, Qt::Horizontal, Qt::UserRole).toString()
                        == QLatin1String("Type"))
                        text += QStringLiteral("typeColumn %1 %2\n")
                                    .arg(table->header()->sectionSize(c))
                                    .arg(view->sizeHintForColumn(c));
                }
            }
            if (text == written)
                return;
            QSaveFile out(report);
            if (out.open(QIODevice::WriteOnly)) {
                out.write(text.toUtf8());
                if (out.commit())
                    written = text;
            }
        });
        points.start();
    }
    // For the undo tests, which drive the window through XTest: the texts of
    // the undo and the redo action ("undo TEXT", "redo TEXT", empty while
    // hidden), how many file operations of the window have ended ("finished
    // N", counted after the undo history took each) and the note an undo
    // leaves open ("note TEXT", its line breaks as "\n"), written anew, each
    // time whole, whenever they change.
    const QString undoReport = qEnvironmentVariable("FOLDERVIEW_UNDO");
    QTimer undoTimer;
    QString undoWritten;
    int finished = 0;
    if (!undoReport.isEmpty()) {
        QObject::connect(FOps::ptr(), &FOps::operationFinished, &window, [&finished] { ++finished; });
        undoTimer.setInterval(100);
        QObject::connect(&undoTimer, &QTimer::timeout, &window, [&] {
            FilterableFolderWidget* panel = tabs->currentFolderWidget();
            FileActionsProvider* provider = panel ? panel->fileActionsProvider() : nullptr;
            if (!provider)
                return;
            QString text;
            for (const char* name : {"undo", "redo"}) {
                const auto* action = provider->findChild<QAction*>(QLatin1String(name) + QLatin1String("Action"));
                const QString shown = action && action->isVisible() ? action->text().section(QLatin1Char('\t'), 0, 0)
                                                                    : QString();
                text += QLatin1String(name) + QLatin1Char(' ') + shown + QLatin1Char('\n');
            }
            text += QStringLiteral("finished %1\n").arg(finished);
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* note = qobject_cast<QMessageBox*>(widget);
                if (note && note->isVisible() && note->objectName() == QLatin1String("undoChangedNote"))
                    text += QStringLiteral("note ") + note->text().replace(QLatin1Char('\n'), QLatin1String("\\n"))
                        + QLatin1Char('\n');
            }
            if (text == undoWritten)
                return;
            QSaveFile out(undoReport);
            if (out.open(QIODevice::WriteOnly)) {
                out.write(text.toUtf8());
                if (out.commit())
                    undoWritten = text;
            }
        });
        undoTimer.start();
    }
    // For the tests that set a dialog beside the window: the places shown.
    reportPlaces(places->view(), qEnvironmentVariable("FOLDERVIEW_PLACES"));
    const int exitCode = app.exec();
    if (const ViewContainer* current = tabs->currentViewContainer())
        settings.setValue(QStringLiteral("Window/viewContainerState"), current->saveState());
    return exitCode;
}
