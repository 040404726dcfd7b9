#pragma once

#include "entry.h"
#include "entrylist.h"
#include "dialogs/finddialog.h"

#include <QList>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;

namespace Marlin {

class ElidedLabel;
class FindPluginWidget;
class FindThread;
class FolderWidget;

class FindDialogPrivate
{
public:
    static FindDialogPrivate* get(FindDialog* dialog) { return dialog->d.get(); }

    void buildForm();
    void loadSettings();
    void saveSettings();
    void updateControls();
    void startSearch();
    void pauseSearch();
    void resumeSearch();
    // Stop and the end of the walk alike.
    void finishSearch();
    void clearResults();
    // Merges the next results into the view, as many a turn as fit a
    // short budget, so that the window stays responsive.
    void showSomeResults();
    void showFinalStatus();

    // What the walk matches names against: a text without any wildcard is
    // looked for anywhere in the name.
    static QString searchPattern(const QString& text);

    FindDialog* q = nullptr;
    FolderWidget* resultWidget = nullptr;
    FindThread* worker = nullptr;
    Entry resultPlace;
    bool paused = false;
    bool pausedByQuota = false;
    QList<FindPluginWidget*> criteriaPages;
    bool archivesChoice = false;
    // Lives while a Find waits for the emptied result place's listing, for
    // at most listingWaitMs; a listing that comes later starts nothing.
    QPointer<QObject> listingGuard;
    int listingWaitMs = 5000;
    // Results in the place, not yet in the view, from unshownFrom on.
    EntryList unshown;
    int unshownFrom = 0;
    // How many go into the view in the next turn.
    int showSlice = 256;
    QTimer* showTimer = nullptr;

    QTabWidget* tabWidget = nullptr;
    QWidget* nameTab = nullptr;
    QLabel* pTLPattern = nullptr;
    QLineEdit* pLEPattern = nullptr;
    QCheckBox* caseSensCheckBox = nullptr;
    QLabel* pTLSearchDir = nullptr;
    QLineEdit* pLESearchDir = nullptr;
    QToolButton* pPBBrowse = nullptr;
    QLabel* label = nullptr;
    QCheckBox* includingSubdirsCB = nullptr;
    QCheckBox* includingArchivesCB = nullptr;
    QCheckBox* includingHiddenCB = nullptr;
    QWidget* resultHolder = nullptr;
    ElidedLabel* pTLStatus = nullptr;
    QPushButton* pPBFind = nullptr;
    QPushButton* pPBPause = nullptr;
    QPushButton* pPBStop = nullptr;
    QPushButton* pPBClose = nullptr;
};

} // namespace Marlin
