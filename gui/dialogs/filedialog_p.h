#pragma once

#include "dialogs/dialogbuttontexts_p.h"
#include "dialogs/filedialog.h"

#include <QByteArray>
#include <QImage>
#include <QTimer>

class QAction;
class QComboBox;
class QDialogButtonBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSplitter;
class QToolBar;
class QVBoxLayout;

namespace Marlin {

class FolderWidget;
class LocationBar;
class NavigationActions;
class PlacesWidgetBase;
class RefreshAction;

class FileDialogPrivate
{
public:
    static FileDialogPrivate* get(FileDialog* dialog) { return dialog->d.get(); }

    void applyNameFilter(const QString& filter);
    void loadSettings();
    void saveSettings();
    void showPreview(const Entry& entry, const QImage& image);
    void hidePreview();
    int previewExtent() const;
    // The width the places panel needs to show its names whole.
    int placesNamesWidth() const;
    // Widens the places panel to its names while it follows them.
    void fitPlacesToNames();

    FileDialog* q = nullptr;
    FileDialog::Mode mode = FileDialog::OpenMode;
    QHBoxLayout* outerLayout = nullptr;
    QVBoxLayout* innerLayout = nullptr;
    QLabel* folderLabel = nullptr;
    QToolBar* toolBar = nullptr;
    QAction* previewAction = nullptr;
    QLabel* filterLabel = nullptr;
    QComboBox* filterBox = nullptr;
    NavigationActions* navigationActions = nullptr;
    RefreshAction* refreshAction = nullptr;
    LocationBar* locationBar = nullptr;
    QHBoxLayout* splitterRow = nullptr;
    QSplitter* splitter = nullptr;
    PlacesWidgetBase* places = nullptr;
    FolderWidget* folderWidget = nullptr;
    QLabel* previewLabel = nullptr;
    QGridLayout* grid = nullptr;
    QLabel* pathLabel = nullptr;
    QLineEdit* nameEdit = nullptr;
    QString defaultSuffix;
    FileDialog::FileMode fileMode = FileDialog::AnyFile;
    bool confirmOverwrite = true;
    QDialogButtonBox* buttonBox = nullptr;
    DialogButtonTexts buttons;
    bool tabletMode = false;
    QByteArray desktopPlacesState;
    QByteArray tabletPlacesState;
    QByteArray desktopFolderState;
    QByteArray tabletFolderState;
    // Without a stored splitter state, the places panel widens as its
    // names come, until the user moves the splitter.
    bool placesFollowNames = false;
    QTimer placesFitTimer;
    // Counts the preview requests, so that a late picture of an entry no
    // longer selected is dropped.
    quint64 previewRequest = 0;
};

} // namespace Marlin
