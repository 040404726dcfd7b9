#pragma once

#include "entry.h"
#include "marlingui_export.h"
#include "networkplacev2.h"

#include <QDialog>
#include <QPointer>

namespace Marlin {

class AddNetworkPlaceDialogForm;
class Job;
class Navigation;

// "Create network place": a name and the address of an SMB share or an FTP,
// SFTP or WebDAV location, checked while the user types. Once accepted the
// address is mounted with a login, registered with the VFS service as a
// network place, and the navigation moves to it.
class MARLINGUI_EXPORT AddNetworkPlaceDialog : public QDialog
{
    Q_OBJECT
public:
    AddNetworkPlaceDialog(QWidget* parent, Navigation* navigation, const QString& address);
    ~AddNetworkPlaceDialog() override;

    // Runs a new dialog; 1 when OK was pressed. A cancelled dialog is
    // deleted, an accepted one deletes itself when the place is made.
    static int run(QWidget* parent, Navigation* navigation, const QString& address);

    QString url() const;
    QString name() const;
    void setOkEnabled(bool enabled);
    // Shows the message and blocks OK.
    void setError(const QString& text);
    void clearError();

public Q_SLOTS:
    void checkInputFields();
    void makeNewNetworkPlaceFinished(Marlin::Job* job);
    void networkPlaceAdded(const Marlin::NetworkPlaceV2& place, const Marlin::Entry& entry);

private:
    void create();
    void failed(const QString& text);

    AddNetworkPlaceDialogForm* const m_form;
    // The panel may be closed while the mount asks for a login.
    QPointer<Navigation> m_navigation;
    QMetaObject::Connection m_addedConnection;
    int m_placeId = -1;
};

} // namespace Marlin
