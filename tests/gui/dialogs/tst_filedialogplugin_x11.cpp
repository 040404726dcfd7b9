// The plug-in's show on a real X server, as the desktop's file-dialog
// library calls it: the parent is a raw window of another connection,
// wrapped with QWindow::fromWinId, whose WM_CLIENT_LEADER the test writes
// itself; the dialog's window properties are read back over that
// connection.

#include "filedialogplugin.h"

#include <QTest>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using LibWrenFileDialog::IDirDialog;
using LibWrenFileDialog::IFileDialog;
using MarlinTest::FileDialogPlugin;

namespace {

// How the parent's WM_CLIENT_LEADER is made.
enum class Leader {
    Own,        // its own id: the parent leads its group
    Other,      // another window's id
    Empty,      // a WINDOW property with no element
    EightBit,   // its own id as four bytes of format 8
    None,       // no property
};

// A raw top-level window of the test's own connection.
class RawWindow
{
public:
    // Creates the window but never maps it. The connection is only borrowed, so it must outlive
    // this object, whose destructor still sends requests on it.
    explicit RawWindow(xcb_connection_t* connection) : m_connection(connection)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        id = xcb_generate_id(connection);
        // A value mask of 0 with no value list leaves every attribute at its default. Depth is
        // copied from the root, which matches the root visual given here.
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, screen->root, 10, 10, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_flush(connection);
    }
    ~RawWindow()
    {
        xcb_destroy_window(m_connection, id);
        xcb_flush(m_connection);
    }
    xcb_window_t id = 0;

private:
    xcb_connection_t* m_connection;
};

// Blocks for one round trip. The 0 for only_if_exists makes the server create the atom when nobody
// has interned the name yet; XCB_ATOM_NONE therefore means that the request itself failed.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return result;
}

// The first 32-bit window value of a property; 0 when there is none.
quint32 windowProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    // The length of 1 counts 32-bit units, so at most four bytes come back. A property of a type
    // other than WINDOW is answered without its value.
    const auto cookie = xcb_get_property(connection, 0, window, property, XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    quint32 value = 0;
    // A missing property comes back with format 0 and an empty one with length 0, so both leave
    // value at 0. Four bytes stored as format 8 are refused by the format check, although the
    // length would fit.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
    std::free(reply);
    return value;
}

// Everything Qt's own connection sent has reached the server.
void syncQt()
{
    xcb_connection_t* connection = QX11Info::connection();
    xcb_flush(connection);
    // The server handles one connection's requests in order, so the reply to this harmless query
    // proves that everything sent before it was processed. A flush alone only hands the bytes
    // over.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Either adapter, seen through what the library calls on both.
struct Adapter
{
    // Exactly one of the two pointers is set by the test; the methods below fall through to dir
    // when file is null.
    std::unique_ptr<IFileDialog> file;
    std::unique_ptr<IDirDialog> dir;
    void show(Qt::WindowModality modality, QWindow* parent)
    {
        if (file)
            file->show(Qt::Dialog, modality, parent);
        else
            dir->show(Qt::Dialog, modality, parent);
    }
    void setVisible(bool visible)
    {
        if (file)
            file->setVisible(visible);
        else
            dir->setVisible(visible);
    }
};

} // namespace

// Lets Leader be a test data column and be read by QFETCH. It has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Leader)

class TestFileDialogPluginX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void show_data();
    void show();

private:
    FileDialogPlugin m_plugin;
    // Separate from Qt's connection, so requests on the two have no order between them unless one
    // side waits for a round trip.
    xcb_connection_t* m_connection = nullptr;
    xcb_atom_t m_leaderAtom = XCB_ATOM_NONE;
};

void TestFileDialogPluginX11::initTestCase()
{
    QVERIFY(QX11Info::isPlatformX11());
    QVERIFY2(m_plugin.load(), qPrintable(m_plugin.error));
    m_connection = xcb_connect(nullptr, nullptr);
    // xcb_connect reports a failure through the connection's error state, not through a null
    // pointer, so the second check is the one that catches an unreachable display.
    QVERIFY(m_connection && !xcb_connection_has_error(m_connection));
    m_leaderAtom = atom(m_connection, "WM_CLIENT_LEADER");
}

void TestFileDialogPluginX11::cleanupTestCase()
{
    // Lets the session bus's dispatcher go, which only an event loop does.
    QTest::qWait(10);
    // Cleanup also runs after a failed initTestCase, which may have stopped before connecting.
    if (m_connection)
        xcb_disconnect(m_connection);
}

void TestFileDialogPluginX11::show_data()
{
    QTest::addColumn<bool>("fileDialog");
    QTest::addColumn<Leader>("leader");
    QTest::addColumn<int>("modality");
    // True where the dialog must carry the parent's own id as its leader. Only an application
    // modal dialog with a well-formed, self-led parent expects that; each other row changes one of
    // these conditions.
    QTest::addColumn<bool>("copied");
    for (const bool file : {true, false}) {
        const QString kind = file ? QStringLiteral("file") : QStringLiteral("folder");
        const auto row = [&](const char* name, Leader leader, Qt::WindowModality modality,
                             bool copied) {
            QTest::newRow(qPrintable(kind + QStringLiteral(", ") + QLatin1String(name)))
                << file << leader << int(modality) << copied;
        };
        row("own leader, application modal", Leader::Own, Qt::ApplicationModal, true);
        row("led by another window", Leader::Other, Qt::ApplicationModal, false);
        row("own leader, window modal", Leader::Own, Qt::WindowModal, false);
        row("zero-length property", Leader::Empty, Qt::ApplicationModal, false);
        row("8-bit property", Leader::EightBit, Qt::ApplicationModal, false);
        row("no leader", Leader::None, Qt::ApplicationModal, false);
    }
}

void TestFileDialogPluginX11::show()
{
    QFETCH(bool, fileDialog);
    QFETCH(Leader, leader);
    QFETCH(int, modality);
    QFETCH(bool, copied);

    // New windows for each row, so no leader property is left from the row before. Declared first,
    // they are destroyed after the dialog and the parent's wrapper.
    RawWindow parentWindow(m_connection);
    RawWindow otherWindow(m_connection);
    const xcb_window_t parentId = parentWindow.id;
    switch (leader) {
    case Leader::Own:
    case Leader::Other: {
        const quint32 value = leader == Leader::Own ? parentId : otherWindow.id;
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, parentId, m_leaderAtom,
                            XCB_ATOM_WINDOW, 32, 1, &value);
        break;
    }
    case Leader::Empty:
        // Zero elements still create the property, with type WINDOW and format 32; only its length
        // tells it from a valid one.
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, parentId, m_leaderAtom,
                            XCB_ATOM_WINDOW, 32, 0, nullptr);
        break;
    case Leader::EightBit: {
        const quint32 value = parentId;
        // Four elements of format 8 hold the same bytes as the id in the Own case, and the type is
        // WINDOW too, so the format is the only difference.
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, parentId, m_leaderAtom,
                            XCB_ATOM_WINDOW, 8, 4, &value);
        break;
    }
    case Leader::None:
        break;
    }
    // Waits until the server has stored the property. Without this, Qt's connection could look at
    // the parent before the leader is there.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));

    std::unique_ptr<QWindow> parent(QWindow::fromWinId(WId(parentId)));
    QVERIFY(parent);
    // The library's host widget, holding the dialog.
    QWidget host;
    // Declared after host, so the adapter is destroyed before the widget it was created with.
    Adapter adapter;
    const char* className;
    if (fileDialog) {
        adapter.file.reset(m_plugin.createFileDialog(&host));
        className = "Marlin::FileDialog";
    } else {
        adapter.dir.reset(m_plugin.createDirDialog(&host));
        className = "Marlin::DirDialog";
    }
    QDialog* dialog = MarlinTest::pluginDialog(&host, className);
    QVERIFY(dialog);

    adapter.show(Qt::WindowModality(modality), parent.get());
    // winId creates the native window if there is none yet, so the id is valid although nothing is
    // mapped.
    const xcb_window_t dialogId = xcb_window_t(dialog->winId());
    QCOMPARE(dialog->windowModality(), Qt::WindowModality(modality));
    QVERIFY(dialog->windowFlags() & Qt::Dialog);
    // The property is read over the other connection, which could otherwise overtake what Qt has
    // just sent.
    syncQt();
    const quint32 dialogLeader = windowProperty(m_connection, dialogId, m_leaderAtom);
    if (copied) {
        QCOMPARE(dialogLeader, quint32(parentId));
    } else {
        // Compared with both test windows and not with 0, because Qt may give the dialog a leader
        // of its own. In the "led by another window" row, a blind copy of the property would yield
        // otherWindow.id.
        QVERIFY(dialogLeader != parentId);
        QVERIFY(dialogLeader != otherWindow.id);
    }

    // show maps nothing; making it visible does, transient for the parent.
    QVERIFY(!dialog->isVisible());
    // Asks the server for the map state, independently of what Qt believes about the dialog's
    // visibility.
    const auto attributes = [&] {
        auto* reply = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, dialogId), nullptr);
        const int state = reply ? reply->map_state : -1;
        std::free(reply);
        return state;
    };
    QCOMPARE(attributes(), int(XCB_MAP_STATE_UNMAPPED));
    adapter.setVisible(true);
    // Polled, since mapping goes through Qt's connection and possibly a window manager. Any state
    // but unmapped will do, which includes a mapped window whose ancestor is not yet mapped.
    QTRY_VERIFY(attributes() != int(XCB_MAP_STATE_UNMAPPED));
    QTRY_COMPARE(windowProperty(m_connection, dialogId, XCB_ATOM_WM_TRANSIENT_FOR),
                 quint32(parentId));
    adapter.setVisible(false);
}

QTEST_MAIN(TestFileDialogPluginX11)

#include "tst_filedialogplugin_x11.moc"
