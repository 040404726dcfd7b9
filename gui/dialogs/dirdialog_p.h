#pragma once

#include "dialogs/dialogbuttontexts_p.h"
#include "dialogs/dirdialog.h"

#include <QByteArray>
#include <QPointer>
#include <QTimer>

class QAbstractItemView;
class QDialogButtonBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace Marlin {

class Navigation;
class TreeWidget;

class DirDialogPrivate
{
public:
    static DirDialogPrivate* get(DirDialog* dialog) { return dialog->d.get(); }

    void typedPath(const QString& text);
    // Brings the tree's current folder into view while following it.
    void revealCurrent();
    void stopFollowing();
    void loadSettings();
    void saveSettings();

    DirDialog* q = nullptr;
    int mode = DirDialog::OpenMode;
    QHBoxLayout* outerLayout = nullptr;
    QVBoxLayout* innerLayout = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    DialogButtonTexts buttons;
    TreeWidget* tree = nullptr;
    EntryList selection;
    Navigation* navigation = nullptr;
    QLabel* pathLabel = nullptr;
    QLineEdit* pathEdit = nullptr;
    QToolButton* newFolderButton = nullptr;
    bool tabletMode = false;
    QByteArray desktopState;
    QByteArray tabletState;
    // While false, the tree's selection does not overwrite what is typed.
    bool echoSelection = true;
    // The entry last written into the path field from the selection; when
    // the field shows something else, accepting checks what was typed.
    QString echoedText;
    // The tree's view. Until the user scrolls, clicks or types in it, the
    // current folder is kept in view: the dialog opens before it is laid
    // out and the folders around the current one are listed later.
    QAbstractItemView* treeView = nullptr;
    QObject* follower = nullptr;
    bool followCurrent = true;
    // One look after each turn of the event loop in which rows came.
    QTimer revealTimer;
    QPointer<QWidget> sideWidget;
    QPointer<QWidget> bottomWidget;
};

} // namespace Marlin
