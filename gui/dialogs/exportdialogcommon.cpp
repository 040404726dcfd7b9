#include "dialogs/exportdialogcommon_p.h"

#include "fileurls.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace Marlin {

namespace {

// Kept for the life of the process once the server has given it.
xcb_atom_t clientLeaderAtom(xcb_connection_t* connection)
{
    static xcb_atom_t atom = XCB_ATOM_NONE;
    if (atom != XCB_ATOM_NONE)
        return atom;
    static const char name[] = "WM_CLIENT_LEADER";
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr)) {
        atom = reply->atom;
        std::free(reply);
    }
    return atom;
}

// A parent that leads its own group of windows (an application's main
// window) lends that group to the dialog, so that the window manager keeps
// the application-modal dialog above all of that application's windows.
void copyClientLeader(xcb_window_t parent, xcb_window_t dialog)
{
    xcb_connection_t* connection = QX11Info::connection();
    if (!connection)
        return;
    const xcb_atom_t atom = clientLeaderAtom(connection);
    if (atom == XCB_ATOM_NONE)
        return;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, parent, atom, XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply)
        return;
    // Any client may put anything there: only one 32-bit window id counts.
    if (reply->type == XCB_ATOM_WINDOW && reply->format == 32
        && xcb_get_property_value_length(reply) == int(sizeof(quint32))) {
        quint32 leader = 0;
        std::memcpy(&leader, xcb_get_property_value(reply), sizeof leader);
        if (leader == parent) {
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, dialog, atom,
                                XCB_ATOM_WINDOW, 32, 1, &leader);
            xcb_flush(connection);
        }
    }
    std::free(reply);
}

} // namespace

void prepareExportedDialog(QWidget* dialog, Qt::WindowFlags flags, Qt::WindowModality modality,
                           QWindow* parent)
{
    if (!dialog)
        return;
    // New flags make a new window, which forgets the widget the dialog
    // gave the focus to (the name field of a save dialog).
    const QPointer<QWidget> focus = dialog->focusWidget();
    dialog->setWindowFlags(flags);
    dialog->setWindowModality(modality);
    if (focus && dialog->isAncestorOf(focus))
        focus->setFocus(Qt::OtherFocusReason);
    const WId window = dialog->winId();
    if (parent && modality == Qt::ApplicationModal && QX11Info::isPlatformX11())
        copyClientLeader(xcb_window_t(parent->winId()), xcb_window_t(window));
    if (QWindow* handle = dialog->windowHandle())
        handle->setTransientParent(parent);
}

QStringList nonEmptyLocalPaths(const EntryList& entries)
{
    QStringList paths;
    for (const Entry& entry : entries) {
        const QString path = entry.localPath();
        if (!path.isEmpty())
            paths << path;
    }
    return paths;
}

QUrl exportedUrl(const Entry& entry)
{
    const QString path = entry.localPath();
    return path.isEmpty() ? QUrl() : fileUrlFromLocalPath(path);
}

} // namespace Marlin
