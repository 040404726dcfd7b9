// The file-dialog plug-in as the desktop's file-dialog library meets it: a
// plain Qt host that loads the build's widget library by path, calls
// createFileDialog and createDirDialog, and drives the dialogs only through
// the interfaces, Qt's object tree and meta-objects, with the build tree's
// VFS service on the private bus; offscreen. URLs are checked against
// GLib's own file-URI functions.

#include "filedialogplugin.h"
#include "glibfileuri.h"
#include "namebytes.h"
#include "windowanswerer.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLayout>
#include <QMetaMethod>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

#include <cstring>
#include <functional>
#include <memory>

using LibWrenFileDialog::ExtraControlsOnWidgets;
using LibWrenFileDialog::IDirDialog;
using LibWrenFileDialog::IExtraControls;
using LibWrenFileDialog::IFileDialog;
using MarlinTest::FileDialogPlugin;

namespace {

// Class names handed to pluginDialog together with the parent widget. The interfaces give no
// access to the dialog behind an adapter, so the tests find it among the parent's objects by class
// and then inspect its fields, buttons and views directly.
const char fileDialogClass[] = "Marlin::FileDialog";
const char dirDialogClass[] = "Marlin::DirDialog";
// Set as the process's organization and application in initTestCase. A QSettings built without
// arguments takes its file from these two, and ownershipAndSettings expects the file dialog's size
// there.
const char hostOrganization[] = "harnesshost";
const char hostApplication[] = "harnessapp";

// The vtable slot of a virtual function under the Itanium C++ ABI: its
// pointer to member holds 1 + the slot's offset in bytes.
template<typename Member>
qint64 vtableSlot(Member member)
{
    // A pointer to a member function is two words here, the function word and the adjustment of
    // this. With another size the memcpy below would read past the member or miss a part of it, so
    // such a platform fails at compile time.
    static_assert(sizeof(Member) == 2 * sizeof(void*), "Itanium pointer to member");
    quintptr words[2];
    std::memcpy(words, &member, sizeof words);
    // With 8-byte pointers a first word of 17 gives (17 - 1) / 8 = slot 2. This holds for virtual
    // functions only: for others the word is the function's address and the result means nothing.
    return (qint64(words[0]) - 1) / qint64(sizeof(void*));
}

// Reaches the protected placement hooks.
struct HookProbe : ExtraControlsOnWidgets
{
    // The language lets a derived class name a protected member only through itself, hence
    // &HookProbe:: and not &ExtraControlsOnWidgets::. The functions are static, so no object with
    // the hooks is ever made.
    static qint64 placeCheckBoxSlot() { return vtableSlot(&HookProbe::placeCheckBox); }
    static qint64 placeComboBoxSlot() { return vtableSlot(&HookProbe::placeComboBox); }
};

// Collects the signals of one class in the order of its meta-object, so that comparing the lists
// checks the order as well as the names and argument types.
QStringList signalSignatures(const QMetaObject* meta)
{
    QStringList signatures;
    // Starting at methodOffset() leaves out what base classes declare, such as QObject's
    // destroyed(). Starting at 0 would put those signals in front and break both comparisons in
    // metaObjects.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal)
            signatures << QString::fromLatin1(method.methodSignature());
    }
    return signatures;
}

// The bytes that GLib reads back from a URL.
QByteArray bytesOfUrl(const QUrl& url)
{
    // The encoded form carries each byte that is not ASCII as a percent escape. QUrl::path() would
    // decode to text first and could lose bytes that are not UTF-8.
    return MarlinTest::glibPath(url.toEncoded());
}

// One adapter on a parent window of the host's.
struct Dialogs
{
    // Members are destroyed after the destructor's body has run, so the adapter is deleted while
    // this widget still lives. parentDeletedFirst covers the opposite order.
    std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
    // Owned here and null until openFileDialog has created it.
    IFileDialog* file = nullptr;
    // Borrowed: the dialog goes when its adapter or its parent goes. After reusedControlId deletes
    // it early, view() and name() must not be called any more, as the pointer is not cleared.
    QDialog* dialog = nullptr;
    // A copy of the test's m_root. The steps are built as plain lambdas without the test object,
    // and get the folder's path through this.
    QString root;
    // The test object's own answerer, shared by all rows. A step may set its answer for the row,
    // since init() puts the default back before the next one.
    MarlinTest::WindowAnswerer* answerer = nullptr;

    // If openFileDialog stopped before creating the adapter, file is still null and the delete
    // does nothing.
    ~Dialogs() { delete file; }
    // Looked up at each call and not kept. The step that goes up to the places tests the result
    // for null while it waits for the listing; other users rely on openFileDialog having seen a
    // listed item.
    QAbstractItemView* view() const { return MarlinTest::folderView(dialog); }
    QString name(int role) const
    {
        // The role comes in as an int and is cast here, which keeps the calls in the rows short. A
        // missing button gives a text that no row expects, so the comparison fails readably where
        // a null pointer would crash.
        QPushButton* button = MarlinTest::buttonOfRole(dialog, QDialogButtonBox::ButtonRole(role));
        return button ? button->text() : QStringLiteral("(none)");
    }
};

using Step = std::function<QStringList(Dialogs&)>;

// The URL signals in the order they come; URLs that GLib reads back as the
// file's or the folder's bytes are written FILE and FOLDER.
class SignalRecorder : public QObject
{
    Q_OBJECT
public:
    // Both byte strings must be set before the first signal comes, as record() compares with them
    // at once. They are raw file name bytes, so names that are not UTF-8 are told apart correctly.
    QByteArray fileBytes;
    QByteArray folderBytes;
    QStringList sequence;

public Q_SLOTS:
    // The slots carry the signals' own names, and SLOT() finds them by text at run time. Renaming
    // one or changing its arguments still compiles, but the connect in urlSignals then returns
    // false. Constant references are dropped from the signature, so QUrl matches const QUrl&.
    void currentUrlChanged(const QUrl& url) { record("currentUrlChanged", {url}); }
    void directoryUrlEntered(const QUrl& url) { record("directoryUrlEntered", {url}); }
    void urlSelected(const QUrl& url) { record("urlSelected", {url}); }
    // All URLs of the list go on one line, so a selection of more than the one file would show as
    // additional words after FILE.
    void urlsSelected(const QList<QUrl>& urls) { record("urlsSelected", urls); }
    void aboutToAccept() { record("aboutToAccept", {}); }
    void accepted() { record("accepted", {}); }
    void rejected() { record("rejected", {}); }

private:
    // Writes one line per signal, the name first and then each URL after a blank: a selected file
    // gives "urlsSelected FILE". Signals without URLs leave just the name.
    void record(const char* signal, const QList<QUrl>& urls)
    {
        QString line = QLatin1String(signal);
        for (const QUrl& url : urls) {
            // The URL is judged by the bytes GLib reads from it, not by its spelling. A URL that
            // leads to neither path is written out in its encoded form, so that a failed
            // comparison shows what the host would have got.
            const QByteArray bytes = bytesOfUrl(url);
            line += QLatin1Char(' ')
                + (bytes == fileBytes     ? QStringLiteral("FILE")
                   : bytes == folderBytes ? QStringLiteral("FOLDER")
                                          : QString::fromLatin1(url.toEncoded()));
        }
        sequence << line;
    }
};

// The box-free part of accepting: what the host was told and what it got.
QStringList acceptOutcome(Dialogs& d)
{
    // Both spies must exist before accept() is called, as a spy counts only what is emitted after
    // its creation. The counts are read straight after the call, so the signals and any box have
    // to be over when accept() returns.
    QSignalSpy accepted(d.file->asQObject(), SIGNAL(accepted()));
    QSignalSpy about(d.file->asQObject(), SIGNAL(aboutToAccept()));
    d.file->accept();
    // Four entries: aboutToAccept count, accepted count, boxes met since init() cleared them, and
    // the selected paths. For a missing file this is 1, 0, 1 and the path: the host was told, a
    // box came up, and accepting stopped there.
    return {QString::number(about.count()), QString::number(accepted.count()),
            QString::number(d.answerer->boxes.size()), d.file->selectedFiles().join(QLatin1Char('|'))};
}

} // namespace

// Lets a Step travel through QVariant, which addColumn and QFETCH need for a test column. The
// macro specializes a template of Qt's and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Step)

class TestFileDialogPlugin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before everything else, including the _data functions.
    // fileOperations_data depends on that, because it copies m_root into its expected values.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void vtableSlots_data();
    void vtableSlots();
    void metaObjects();
    void startupInPlainHost();
    void fileOperations_data();
    void fileOperations();
    void savingStartsInName();
    void urlSignals_data();
    void urlSignals();
    void sidebarRoundTrip_data();
    void sidebarRoundTrip();
    void extraControls_data();
    void extraControls();
    void reusedControlId();
    void extraControlSignals();
    void dirDialog();
    void dirDialogSelection();
    void ownershipAndSettings();
    void parentDeletedFirst();
    void unloadAndExit();

private:
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    // A file dialog on folder, its listing shown.
    void openFileDialog(Dialogs& d, const QString& folder, const QString& listedName);

    // Loaded once and used by all tests of this process. Each test makes its adapters as locals,
    // so they are gone before this member is. unloadAndExit leaves it alone and unloads a library
    // in a process of its own.
    FileDialogPlugin m_plugin;
    QTemporaryDir m_dir;
    // The canonical path of m_dir. The rows compare paths as strings, so a temporary folder
    // reached through a symbolic link must be resolved first.
    QString m_root;
    MarlinTest::WindowAnswerer m_answerer;
};

void TestFileDialogPlugin::initTestCase()
{
    // The names have to stand before any dialog is created or any QSettings without arguments is
    // built, since both tests and host settings refer to them.
    QCoreApplication::setOrganizationName(QLatin1String(hostOrganization));
    QCoreApplication::setApplicationName(QLatin1String(hostApplication));
    QVERIFY2(m_plugin.load(), qPrintable(m_plugin.error));
    QVERIFY(m_dir.isValid());
    m_root = QDir(m_dir.path()).canonicalPath();
    // The folder comes before the files, because opening sub/inner.txt for writing does not create
    // its folder.
    QVERIFY(QDir(m_root).mkpath(QStringLiteral("sub")));
    for (const char* name : {"file.txt", "other.odt", "sub/inner.txt"}) {
        QFile file(path(QLatin1String(name)));
        // Opening for writing is enough to create the file; it stays empty and is closed when the
        // QFile goes at the end of the round. No test reads its content.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_answerer.start();
}

void TestFileDialogPlugin::cleanupTestCase()
{
    // Lets the session bus's dispatcher go, which only an event loop does.
    QTest::qWait(10);
}

void TestFileDialogPlugin::init()
{
    // Runs before each test function and each data row. Without the clearing, acceptOutcome would
    // count boxes of earlier rows; without the default answer, the refusal set by "accept
    // overwrite refused" would carry over to the rows after it.
    m_answerer.clear();
    m_answerer.boxAnswer = 0x00000400;
}

// Creates the adapter, finds its dialog under the parent, sets the folder and then waits until
// listedName shows in the view. The listing arrives later than setDirectory returns, so callers
// can look up items only after this wait. listedName must therefore exist in folder, or the wait
// runs out after 20 seconds.
void TestFileDialogPlugin::openFileDialog(Dialogs& d, const QString& folder,
                                          const QString& listedName)
{
    d.root = m_root;
    d.answerer = &m_answerer;
    d.file = m_plugin.createFileDialog(d.parent.get());
    QVERIFY(d.file);
    d.dialog = MarlinTest::pluginDialog(d.parent.get(), fileDialogClass);
    QVERIFY(d.dialog);
    d.file->setDirectory(folder);
    QTRY_VERIFY_WITH_TIMEOUT(MarlinTest::indexOfName(d.view(), listedName).isValid(), 20000);
}

void TestFileDialogPlugin::vtableSlots_data()
{
    QTest::addColumn<qint64>("slot");
    QTest::addColumn<int>("number");
    int n = 0;
// Each row counts n up first, so numbers run from 1 in the order the rows are written. That order
// is what is tested: a row moved or put in between shifts the numbers of all rows after it. An
// overloaded function name would not compile here, as its address is ambiguous.
#define SLOT_ROW(Class, name) \
    QTest::newRow(#Class "::" #name) << vtableSlot(&Class::name) << ++n
    n = 0;
    // Number 1, which vtableSlots expects in slot 2 since two destructor entries fill slots 0 and
    // 1. The 36 rows of this interface end with addBottomWidget in slot 37.
    SLOT_ROW(IFileDialog, setDirectory);
    SLOT_ROW(IFileDialog, directory);
    SLOT_ROW(IFileDialog, selectFile);
    SLOT_ROW(IFileDialog, selectedFiles);
    SLOT_ROW(IFileDialog, setNameFilter);
    SLOT_ROW(IFileDialog, setNameFilters);
    SLOT_ROW(IFileDialog, selectNameFilter);
    SLOT_ROW(IFileDialog, selectedNameFilter);
    SLOT_ROW(IFileDialog, filter);
    SLOT_ROW(IFileDialog, setFilter);
    SLOT_ROW(IFileDialog, setViewMode);
    SLOT_ROW(IFileDialog, viewMode);
    SLOT_ROW(IFileDialog, setFileMode);
    SLOT_ROW(IFileDialog, fileMode);
    SLOT_ROW(IFileDialog, setAcceptMode);
    SLOT_ROW(IFileDialog, acceptMode);
    SLOT_ROW(IFileDialog, setConfirmOverwrite);
    SLOT_ROW(IFileDialog, confirmOverwrite);
    SLOT_ROW(IFileDialog, setDefaultSuffix);
    SLOT_ROW(IFileDialog, defaultSuffix);
    SLOT_ROW(IFileDialog, setSidebarUrls);
    SLOT_ROW(IFileDialog, sidebarUrls);
    SLOT_ROW(IFileDialog, setVisible);
    SLOT_ROW(IFileDialog, show);
    SLOT_ROW(IFileDialog, windowTitle);
    SLOT_ROW(IFileDialog, setWindowTitle);
    SLOT_ROW(IFileDialog, labelText);
    SLOT_ROW(IFileDialog, setLabelText);
    SLOT_ROW(IFileDialog, options);
    SLOT_ROW(IFileDialog, setOptions);
    SLOT_ROW(IFileDialog, exec);
    SLOT_ROW(IFileDialog, accept);
    SLOT_ROW(IFileDialog, reject);
    SLOT_ROW(IFileDialog, asQObject);
    SLOT_ROW(IFileDialog, addSideWidget);
    SLOT_ROW(IFileDialog, addBottomWidget);
    n = 0;
    // This interface counts from 1 again and has an order of its own: labelText, setLabelText and
    // the accept mode come after asQObject here, but before it in IFileDialog.
    SLOT_ROW(IDirDialog, setDirectory);
    SLOT_ROW(IDirDialog, directory);
    SLOT_ROW(IDirDialog, selectedFiles);
    SLOT_ROW(IDirDialog, setSidebarUrls);
    SLOT_ROW(IDirDialog, sidebarUrls);
    SLOT_ROW(IDirDialog, setVisible);
    SLOT_ROW(IDirDialog, show);
    SLOT_ROW(IDirDialog, windowTitle);
    SLOT_ROW(IDirDialog, setWindowTitle);
    SLOT_ROW(IDirDialog, options);
    SLOT_ROW(IDirDialog, setOptions);
    SLOT_ROW(IDirDialog, exec);
    SLOT_ROW(IDirDialog, asQObject);
    SLOT_ROW(IDirDialog, labelText);
    SLOT_ROW(IDirDialog, setLabelText);
    SLOT_ROW(IDirDialog, setAcceptMode);
    SLOT_ROW(IDirDialog, acceptMode);
    SLOT_ROW(IDirDialog, addSideWidget);
    SLOT_ROW(IDirDialog, addBottomWidget);
    n = 0;
    // Thirteen functions, slots 2 to 14. The two placement hooks below follow on directly.
    SLOT_ROW(IExtraControls, extraControlsSupported);
    SLOT_ROW(IExtraControls, setControlEnabled);
    SLOT_ROW(IExtraControls, setControlVisible);
    SLOT_ROW(IExtraControls, setControlLabel);
    SLOT_ROW(IExtraControls, controlLabel);
    SLOT_ROW(IExtraControls, addCheckBox);
    SLOT_ROW(IExtraControls, setCheckBoxChecked);
    SLOT_ROW(IExtraControls, isCheckBoxChecked);
    SLOT_ROW(IExtraControls, addComboBox);
    SLOT_ROW(IExtraControls, addComboBoxItem);
    SLOT_ROW(IExtraControls, removeComboBoxItem);
    SLOT_ROW(IExtraControls, setCurrentComboBoxItem);
    SLOT_ROW(IExtraControls, currentComboBoxItem);
#undef SLOT_ROW
    // The hooks are numbered by hand because the macro cannot name protected members. New virtual
    // functions of a derived class are placed after the inherited ones, so 13 interface functions
    // give the hooks numbers 14 and 15.
    QTest::newRow("ExtraControlsOnWidgets::placeCheckBox") << HookProbe::placeCheckBoxSlot() << 14;
    QTest::newRow("ExtraControlsOnWidgets::placeComboBox") << HookProbe::placeComboBoxSlot() << 15;
}

void TestFileDialogPlugin::vtableSlots()
{
    QFETCH(qint64, slot);
    QFETCH(int, number);
    // The complete and the deleting destructor come first.
    QCOMPARE(slot, qint64(number + 1));
}

void TestFileDialogPlugin::metaObjects()
{
    QWidget parent;
    // Declared after the parent widget, so both adapters are destroyed before it.
    std::unique_ptr<IFileDialog> file(m_plugin.createFileDialog(&parent));
    std::unique_ptr<IDirDialog> dir(m_plugin.createDirDialog(&parent));
    QObject* fileObject = file->asQObject();
    QObject* dirObject = dir->asQObject();
    // The eight signals both adapters have, in the order of their meta-objects. The file adapter
    // adds its two signals for controls at the end, the folder adapter has no more than these.
    const QStringList common = {
        QStringLiteral("currentUrlChanged(QUrl)"), QStringLiteral("directoryUrlEntered(QUrl)"),
        QStringLiteral("urlSelected(QUrl)"),       QStringLiteral("urlsSelected(QList<QUrl>)"),
        QStringLiteral("filterSelected(QString)"), QStringLiteral("accepted()"),
        QStringLiteral("rejected()"),              QStringLiteral("aboutToAccept()")};
    QCOMPARE(signalSignatures(fileObject->metaObject()),
             (common + QStringList{QStringLiteral("checkBoxToggled(int,bool)"),
                                   QStringLiteral("currentComboBoxItemChanged(int,int)")}));
    QCOMPARE(signalSignatures(dirObject->metaObject()), common);

    // ExtraControlsOnWidgets is the interface's only base: the same address.
    auto* fileControls =
        static_cast<IExtraControls*>(fileObject->qt_metacast("kavolinux.IExtraControls/1.0"));
    // The pointer above came out of a void*, so a wrong address would not be noticed by the
    // compiler. The comparison with qobject_cast further down checks it a second way.
    QVERIFY(fileControls);
    // Classes with several bases have a different address for each base. Asking for the adapter's
    // class or for QObject must give the object's own address, while asking for an interface must
    // give the address of that part.
    QCOMPARE(fileObject->qt_metacast("Marlin::ExportFileDialog"), static_cast<void*>(fileObject));
    QCOMPARE(fileObject->qt_metacast("LibWrenFileDialog::IFileDialog"),
             static_cast<void*>(file.get()));
    QCOMPARE(fileObject->qt_metacast("LibWrenFileDialog::ExtraControlsOnWidgets"),
             static_cast<void*>(fileControls));
    QCOMPARE(fileObject->qt_metacast("QObject"), static_cast<void*>(fileObject));
    // A name the adapter does not implement must give null. Otherwise a caller would use a file
    // adapter through the folder interface's table, whose slots have a different order.
    QCOMPARE(fileObject->qt_metacast("LibWrenFileDialog::IDirDialog"), nullptr);
    // qobject_cast looks the interface up by its declared identifier, the way the other tests here
    // get at the controls.
    QCOMPARE(qobject_cast<IExtraControls*>(fileObject), fileControls);
    QCOMPARE(fileControls->extraControlsSupported(), 1);

    QCOMPARE(dirObject->qt_metacast("Marlin::ExportDirDialog"), static_cast<void*>(dirObject));
    QCOMPARE(dirObject->qt_metacast("LibWrenFileDialog::IDirDialog"), static_cast<void*>(dir.get()));
    QCOMPARE(dirObject->qt_metacast("QObject"), static_cast<void*>(dirObject));
    // The folder adapter offers no extra controls, so a host that asks finds null both by
    // identifier and by qobject_cast.
    QCOMPARE(dirObject->qt_metacast("kavolinux.IExtraControls/1.0"), nullptr);
    QCOMPARE(dirObject->qt_metacast("LibWrenFileDialog::IFileDialog"), nullptr);
    QCOMPARE(qobject_cast<IExtraControls*>(dirObject), nullptr);
    // The adapters are nobody's children: the library owns them.
    QCOMPARE(fileObject->parent(), nullptr);
    QCOMPARE(dirObject->parent(), nullptr);
}

void TestFileDialogPlugin::startupInPlainHost()
{
    // Loading ran the libraries' start-up: names that are not UTF-8 keep
    // their bytes in this process too.
    const QByteArray bytes("caf\xe9 \xff\xfe");
    // The bytes e9, ff and fe are not valid UTF-8 in this name. A plain decoding would replace
    // them, and the name encoded again would no longer lead to the same file.
    QCOMPARE(QFile::encodeName(QFile::decodeName(bytes)), bytes);
    // And queued signals carrying entries arrive: a folder is listed on
    // the thread pool and shown.
    Dialogs d;
    openFileDialog(d, path(QStringLiteral("sub")), QStringLiteral("inner.txt"));
}

void TestFileDialogPlugin::fileOperations_data()
{
    // Each row is a step that works on a fresh file dialog and returns strings, so that paths,
    // numbers and flags compare in one column; flags appear as 1 and 0. The steps run after this
    // function has returned, which is why the helpers below are captured by value.
    QTest::addColumn<Step>("step");
    QTest::addColumn<QStringList>("expected");
    const QString root = m_root;
    const QString open = QStringLiteral("Open");
    const QString cancel = QStringLiteral("Cancel");
    const auto dir = [](Dialogs& d) { return d.file->directory(); };

    QTest::newRow("setDirectory folder") << Step([dir](Dialogs& d) {
        d.file->setDirectory(d.root + QStringLiteral("/sub"));
        return QStringList{dir(d)};
    }) << QStringList{root + QStringLiteral("/sub")};
    // A place given by its own scheme is read back as the local path it stands for, not as the
    // text that was set.
    QTest::newRow("setDirectory folder place") << Step([dir](Dialogs& d) {
        d.file->setDirectory(QStringLiteral("marlin:Home"));
        return QStringList{dir(d)};
    }) << QStringList{QDir::homePath()};
    // A file's path leads to the folder that holds it. The dialog goes to sub first, so reading
    // the root afterwards shows that it moved and did not merely stay.
    QTest::newRow("setDirectory file") << Step([dir](Dialogs& d) {
        d.file->setDirectory(d.root + QStringLiteral("/sub"));
        d.file->setDirectory(d.root + QStringLiteral("/file.txt"));
        return QStringList{dir(d)};
    }) << QStringList{root};
    // A missing path and an empty string are both ignored; the dialog stays where it was.
    QTest::newRow("setDirectory nothing") << Step([dir](Dialogs& d) {
        d.file->setDirectory(d.root + QStringLiteral("/missing"));
        d.file->setDirectory(QString());
        return QStringList{dir(d)};
    }) << QStringList{root};

    // Reads the three places a selection shows: the current folder, the text of the name field and
    // the paths handed to the host.
    const auto selection = [](Dialogs& d) {
        return QStringList{d.file->directory(), MarlinTest::pathField(d.dialog)->text(),
                           d.file->selectedFiles().join(QLatin1Char('|'))};
    };
    QTest::newRow("selectFile relative") << Step([selection](Dialogs& d) {
        d.file->selectFile(QStringLiteral("other.odt"));
        return selection(d);
    }) << QStringList{root, QStringLiteral("other.odt"), root + QStringLiteral("/other.odt")};
    // An absolute path is split: the dialog enters its folder, and only the last part goes into
    // the name field.
    QTest::newRow("selectFile absolute") << Step([selection](Dialogs& d) {
        d.file->selectFile(d.root + QStringLiteral("/sub/inner.txt"));
        return selection(d);
    }) << QStringList{root + QStringLiteral("/sub"), QStringLiteral("inner.txt"),
                      root + QStringLiteral("/sub/inner.txt")};
    // A name that does not exist is kept and completed with the current folder, as a save dialog
    // needs for a file still to be written.
    QTest::newRow("selectFile not existing") << Step([selection](Dialogs& d) {
        d.file->selectFile(QStringLiteral("new name.odt"));
        return selection(d);
    }) << QStringList{root, QStringLiteral("new name.odt"), root + QStringLiteral("/new name.odt")};
    QTest::newRow("selectedFiles without local paths") << Step([](Dialogs& d) {
        // Up from the file system root: the places, some without a folder.
        d.file->setDirectory(QStringLiteral("/"));
        QAction* up = nullptr;
        // The action is found by its text among all actions of the dialog, and only an enabled one
        // counts. A step that cannot go on returns a text in place of the results, so the failed
        // comparison names the reason.
        for (QAction* action : d.dialog->findChildren<QAction*>()) {
            if (action->text() == QLatin1String("Up") && action->isEnabled())
                up = action;
        }
        if (!up)
            return QStringList{QStringLiteral("no Up")};
        up->trigger();
        // The list of places has no folder path, so an empty directory() shows that the dialog has
        // left the root. More than one row is awaited as well, because the rows come in later.
        if (!QTest::qWaitFor([&] { return d.file->directory().isEmpty() && d.view()
                                          && d.view()->model()->rowCount() > 1; }, 20000))
            return QStringList{QStringLiteral("places not listed")};
        // With everything selected, places without a local path must be left out and not handed
        // over as empty strings. So there are fewer files than rows and no empty entry, while the
        // file system root is among them.
        d.view()->selectAll();
        const int rows = d.view()->selectionModel()->selectedRows().size();
        const QStringList files = d.file->selectedFiles();
        return QStringList{QString::number(files.contains(QString())),
                           QString::number(files.size() < rows),
                           QString::number(files.contains(QStringLiteral("/")))};
    }) << QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1")};

    // Setting a single filter replaces the list and selects the new entry, and the host hears of
    // it through filterSelected. Only the last signal is compared, so the number of signals on the
    // way is left open.
    QTest::newRow("name filters") << Step([](Dialogs& d) {
        QSignalSpy selected(d.file->asQObject(), SIGNAL(filterSelected(QString)));
        d.file->setNameFilters({QStringLiteral("Text (*.txt)"), QStringLiteral("All (*)")});
        d.file->selectNameFilter(QStringLiteral("All (*)"));
        const QString chosen = d.file->selectedNameFilter();
        d.file->setNameFilter(QStringLiteral("Documents (*.odt)"));
        return QStringList{chosen, d.file->selectedNameFilter(),
                           selected.isEmpty() ? QString() : selected.last().value(0).toString()};
    }) << QStringList{QStringLiteral("All (*)"), QStringLiteral("Documents (*.odt)"),
                      QStringLiteral("Documents (*.odt)")};
    // The filter is a fixed value: it reads 7 before and after setFilter(1).
    QTest::newRow("filter") << Step([](Dialogs& d) {
        const int before = d.file->filter();
        d.file->setFilter(1);
        return QStringList{QString::number(before), QString::number(d.file->filter())};
    }) << QStringList{QStringLiteral("7"), QStringLiteral("7")};

    // Builds one row: the modes are set in turn, the icon view is switched on if asked for, and
    // viewMode() is read. A mode of 2 after 0 must leave 0, so the row "other ignored" sets 0
    // first.
    const auto viewRow = [](const char* name, QList<int> modes, bool icon, int expected) {
        QTest::newRow(name) << Step([modes, icon](Dialogs& d) {
            for (int mode : modes)
                d.file->setViewMode(mode);
            if (icon) {
                // Called by name through the meta-object, since the test knows the widget only by
                // its class name. Icon view has no number of its own in the interface and reads as
                // 1, even though 0 was set before.
                QMetaObject::invokeMethod(
                    MarlinTest::childOfClass(d.dialog, "Marlin::FolderWidget"), "applyIconView");
            }
            return QStringList{QString::number(d.file->viewMode())};
        }) << QStringList{QString::number(expected)};
    };
    viewRow("viewMode detail", {0}, false, 0);
    viewRow("viewMode list", {0, 1}, false, 1);
    viewRow("viewMode other ignored", {0, 2}, false, 0);
    viewRow("viewMode in icon view", {0}, true, 1);

    // Modes 1 and 3 are kept, the others read back as 0: setFileMode(2) gives 0, setFileMode(3)
    // gives 3.
    for (int mode = 0; mode <= 4; ++mode) {
        QTest::newRow(qPrintable(QStringLiteral("fileMode %1").arg(mode)))
            << Step([mode](Dialogs& d) {
                   d.file->setFileMode(mode);
                   return QStringList{QString::number(d.file->fileMode())};
               })
            << QStringList{QString::number(mode == 1 || mode == 3 ? mode : 0)};
    }

    QTest::newRow("acceptMode save") << Step([](Dialogs& d) {
        d.file->setAcceptMode(1);
        return QStringList{QString::number(d.file->acceptMode()), d.name(QDialogButtonBox::AcceptRole)};
    }) << QStringList{QStringLiteral("1"), QStringLiteral("Save")};
    // Going to save and back must restore the button's text too, not only the mode.
    QTest::newRow("acceptMode open again") << Step([](Dialogs& d) {
        d.file->setAcceptMode(1);
        d.file->setAcceptMode(0);
        return QStringList{QString::number(d.file->acceptMode()), d.name(QDialogButtonBox::AcceptRole)};
    }) << QStringList{QStringLiteral("0"), open};
    QTest::newRow("confirmOverwrite and defaultSuffix") << Step([](Dialogs& d) {
        const bool before = d.file->confirmOverwrite();
        d.file->setConfirmOverwrite(false);
        d.file->setDefaultSuffix(QStringLiteral("odt"));
        return QStringList{QString::number(before), QString::number(d.file->confirmOverwrite()),
                           d.file->defaultSuffix()};
    }) << QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("odt")};

    const QString text = QStringLiteral("Pick & <b>go</b>");
    // Only labels 3 and 4 are kept; they are the texts of the accept and the reject button. For
    // label 2 the row expects an empty text and the buttons still reading Open and Cancel. The
    // ampersand and the tags in the text must come back unchanged.
    for (int label = 0; label <= 4; ++label) {
        QTest::newRow(qPrintable(QStringLiteral("label %1").arg(label)))
            << Step([label, text](Dialogs& d) {
                   d.file->setLabelText(label, text);
                   return QStringList{d.file->labelText(label), d.name(QDialogButtonBox::AcceptRole),
                                      d.name(QDialogButtonBox::RejectRole)};
               })
            << QStringList{label == 3 || label == 4 ? text : QString(), label == 3 ? text : open,
                           label == 4 ? text : cancel};
    }

    // The title has to reach the dialog itself as well as the adapter. The options come back as
    // the number set: 0x41 is 65.
    QTest::newRow("title and options") << Step([](Dialogs& d) {
        d.file->setWindowTitle(QStringLiteral("Export <i>it</i>"));
        d.file->setOptions(0x41);
        return QStringList{d.file->windowTitle(), d.dialog->windowTitle(),
                           QString::number(d.file->options())};
    }) << QStringList{QStringLiteral("Export <i>it</i>"), QStringLiteral("Export <i>it</i>"),
                      QStringLiteral("65")};
    QTest::newRow("setVisible") << Step([](Dialogs& d) {
        d.file->setVisible(true);
        const bool shown = d.dialog->isVisible();
        d.file->setVisible(false);
        return QStringList{QString::number(shown), QString::number(d.dialog->isVisible())};
    }) << QStringList{QStringLiteral("1"), QStringLiteral("0")};
    // exec() blocks in an event loop of its own. The timer fires only once that loop runs, so the
    // call that ends it has to be queued before; capturing d by reference works because the step
    // does not return until exec() has.
    QTest::newRow("exec rejected") << Step([](Dialogs& d) {
        QTimer::singleShot(0, d.dialog, [&d] { d.file->reject(); });
        return QStringList{QString::number(d.file->exec())};
    }) << QStringList{QStringLiteral("0")};
    QTest::newRow("exec accepted") << Step([](Dialogs& d) {
        d.file->selectFile(QStringLiteral("file.txt"));
        QTimer::singleShot(0, d.dialog, [&d] { d.file->accept(); });
        return QStringList{QString::number(d.file->exec()),
                           d.file->selectedFiles().join(QLatin1Char('|'))};
    }) << QStringList{QStringLiteral("1"), root + QStringLiteral("/file.txt")};
    QTest::newRow("accept existing file") << Step([](Dialogs& d) {
        d.file->setFileMode(1);
        d.file->selectFile(QStringLiteral("file.txt"));
        return acceptOutcome(d);
    }) << QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"),
                      root + QStringLiteral("/file.txt")};
    // File mode 1 asks for an existing file. The name that was refused stays selected, so the path
    // is still returned although accepted() was not sent.
    QTest::newRow("accept missing file") << Step([](Dialogs& d) {
        d.file->setFileMode(1);
        d.file->selectFile(QStringLiteral("missing.txt"));
        return acceptOutcome(d);
    }) << QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1"),
                      root + QStringLiteral("/missing.txt")};
    // Confirming is on unless switched off, so saving over file.txt asks first. With the answer No
    // the dialog is not accepted, and the host has seen only aboutToAccept().
    QTest::newRow("accept overwrite refused") << Step([](Dialogs& d) {
        d.answerer->boxAnswer = 0x00010000; // No
        d.file->setAcceptMode(1);
        d.file->selectFile(QStringLiteral("file.txt"));
        return acceptOutcome(d);
    }) << QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1"),
                      root + QStringLiteral("/file.txt")};
    QTest::newRow("reject") << Step([](Dialogs& d) {
        QSignalSpy rejected(d.file->asQObject(), SIGNAL(rejected()));
        // Shown first, so that reading it as hidden afterwards is the effect of reject().
        d.file->setVisible(true);
        d.file->reject();
        return QStringList{QString::number(rejected.count()),
                           QString::number(d.dialog->isVisible())};
    }) << QStringList{QStringLiteral("1"), QStringLiteral("0")};
    // The widgets start without a parent. That window() gives the dialog shows they were really
    // placed in it, beyond the calls returning true.
    QTest::newRow("side and bottom widgets") << Step([](Dialogs& d) {
        auto* side = new QWidget;
        auto* bottom = new QWidget;
        const bool sideAdded = d.file->addSideWidget(side);
        const bool bottomAdded = d.file->addBottomWidget(bottom);
        return QStringList{QString::number(sideAdded), QString::number(bottomAdded),
                           QString::number(side->window() == d.dialog),
                           QString::number(bottom->window() == d.dialog)};
    }) << QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"),
                      QStringLiteral("1")};
}

void TestFileDialogPlugin::fileOperations()
{
    QFETCH(Step, step);
    QFETCH(QStringList, expected);
    Dialogs d;
    openFileDialog(d, m_root, QStringLiteral("file.txt"));
    // The step runs only after the listing is there, so it can rely on the items of m_root.
    QCOMPARE(step(d), expected);
}

// A save dialog as applications ask for it, switched and shown the
// library's way, takes the keys in its name field once active.
void TestFileDialogPlugin::savingStartsInName()
{
    Dialogs d;
    openFileDialog(d, m_root, QStringLiteral("file.txt"));
    // The mode is set before showing, because the start of the focus is what is tested here.
    d.file->setAcceptMode(1);
    d.file->show(Qt::Dialog, Qt::ApplicationModal, nullptr);
    QLineEdit* field = MarlinTest::pathField(d.dialog);
    QVERIFY(field);
    // focusWidget() names the widget that gets the keyboard once the window is active. Unlike
    // hasFocus() it does not need an active window, which a test cannot count on.
    QCOMPARE(d.dialog->focusWidget(), field);
}

void TestFileDialogPlugin::urlSignals_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expected");
    // Names that go wrong when a URL is put together carelessly. "100% %41" would turn into "100%
    // A" if its percent sign were not escaped, and "a#b?c" would be cut at the hash sign.
    const QList<QPair<const char*, QByteArray>> names = {
        {"blanks", QByteArray(" two  blanks ")},
        {"percent", QByteArray("100% %41")},
        {"hash and question mark", QByteArray("a#b?c")},
        {"newline", QByteArray("line\nbreak")},
        {"leading dash", QByteArray("-rf")},
        {"not UTF-8", QByteArray("caf\xe9 \xff\xfe")},
    };
    // Three rows per name. Accepting starts with the same three signals as selecting, because the
    // row's file is selected first, and adds aboutToAccept and accepted at the end.
    for (const auto& name : names) {
        QTest::newRow(qPrintable(QStringLiteral("select file, %1").arg(QLatin1String(name.first))))
            << name.second << QStringLiteral("select")
            << QStringList{QStringLiteral("urlsSelected FILE"), QStringLiteral("urlSelected FILE"),
                           QStringLiteral("currentUrlChanged FILE")};
        QTest::newRow(qPrintable(QStringLiteral("enter folder, %1").arg(QLatin1String(name.first))))
            << name.second << QStringLiteral("enter")
            << QStringList{QStringLiteral("directoryUrlEntered FOLDER")};
        QTest::newRow(qPrintable(QStringLiteral("accept file, %1").arg(QLatin1String(name.first))))
            << name.second << QStringLiteral("accept")
            << QStringList{QStringLiteral("urlsSelected FILE"), QStringLiteral("urlSelected FILE"),
                           QStringLiteral("currentUrlChanged FILE"), QStringLiteral("aboutToAccept"),
                           QStringLiteral("accepted")};
    }
}

void TestFileDialogPlugin::urlSignals()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, action);
    QFETCH(QStringList, expected);
    // A folder for this row alone, removed with all it holds when the test ends, so that names of
    // one row do not appear in the listing of another.
    QTemporaryDir dir(m_root + QStringLiteral("/urls-XXXXXX"));
    QVERIFY(dir.isValid());
    // The paths are put together from bytes, so what the URLs are compared with has not gone
    // through any decoding.
    const QByteArray folderBytes = QFile::encodeName(dir.path());
    const QByteArray fileBytes = folderBytes + '/' + name;
    // The prefix is needed because a file and a folder cannot have the same name in one place.
    const QByteArray subBytes = folderBytes + "/dir " + name;
    QVERIFY(QFile(QFile::decodeName(fileBytes)).open(QIODevice::WriteOnly));
    QVERIFY(QDir().mkdir(QFile::decodeName(subBytes)));
    const QString fileName = QFile::decodeName(name);

    Dialogs d;
    openFileDialog(d, dir.path(), fileName);
    // Waiting for the file is taken to mean the folder's listing is complete; this checks that the
    // subfolder came with it.
    QVERIFY(MarlinTest::indexOfName(d.view(), QStringLiteral("dir ") + fileName).isValid());
    d.dialog->show();

    // Connected by signature, as the library connects them.
    SignalRecorder recorder;
    recorder.fileBytes = fileBytes;
    recorder.folderBytes = subBytes;
    QObject* object = d.file->asQObject();
    // Connecting after the dialog was opened keeps the signals of the first setDirectory out of
    // the record. A signature the adapter lacks makes connect() return false and ends the test
    // here.
    QVERIFY(connect(object, SIGNAL(currentUrlChanged(QUrl)), &recorder, SLOT(currentUrlChanged(QUrl))));
    QVERIFY(connect(object, SIGNAL(directoryUrlEntered(QUrl)), &recorder, SLOT(directoryUrlEntered(QUrl))));
    QVERIFY(connect(object, SIGNAL(urlSelected(QUrl)), &recorder, SLOT(urlSelected(QUrl))));
    QVERIFY(connect(object, SIGNAL(urlsSelected(QList<QUrl>)), &recorder, SLOT(urlsSelected(QList<QUrl>))));
    QVERIFY(connect(object, SIGNAL(aboutToAccept()), &recorder, SLOT(aboutToAccept())));
    QVERIFY(connect(object, SIGNAL(accepted()), &recorder, SLOT(accepted())));
    // No row expects rejected(). It is recorded all the same, so that a stray one shows up in the
    // comparison.
    QVERIFY(connect(object, SIGNAL(rejected()), &recorder, SLOT(rejected())));

    QAbstractItemView* view = d.view();
    if (action == QLatin1String("enter")) {
        const QModelIndex index = MarlinTest::indexOfName(view, QStringLiteral("dir ") + fileName);
        // Sends the view's own signal, as a user opening the item would cause, without depending
        // on where the item is drawn. Entering the folder takes a while, hence the wait for the
        // first signal.
        QMetaObject::invokeMethod(view, "activated", Q_ARG(QModelIndex, index));
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.sequence.isEmpty(), 20000);
    } else {
        const QModelIndex index = MarlinTest::indexOfName(view, fileName);
        view->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The three selection signals are awaited before accepting, so that their place ahead of
        // aboutToAccept is settled.
        QTRY_VERIFY(recorder.sequence.size() >= 3);
        if (action == QLatin1String("accept"))
            d.file->accept();
    }
    // The whole sequence is compared: a missing signal, an additional one or another order fails.
    QCOMPARE(recorder.sequence, expected);
}

void TestFileDialogPlugin::sidebarRoundTrip_data()
{
    // Adds the rows of names that sidebarRoundTrip fetches as bytes from the column "name".
    MarlinTest::addNameByteRows();
}

void TestFileDialogPlugin::sidebarRoundTrip()
{
    QFETCH(QByteArray, name);
    const QByteArray folder = QFile::encodeName(m_root) + "/side/" + name;
    QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
    Dialogs d;
    openFileDialog(d, m_root, QStringLiteral("file.txt"));
    // The URLs are spelled by GLib, so the dialog gets them escaped the way another program on the
    // desktop would write them. Two of them show that number and order are kept.
    const QList<QUrl> urls = {QUrl::fromEncoded(MarlinTest::glibUri(folder)),
                              QUrl::fromEncoded(MarlinTest::glibUri(QFile::encodeName(m_root) + "/sub"))};
    d.file->setSidebarUrls(urls);
    const QList<QUrl> back = d.file->sidebarUrls();
    QCOMPARE(back.size(), 2);
    QCOMPARE(bytesOfUrl(back.at(0)), folder);
    // Stricter than the line before: the escapes must also be spelled as GLib spells them, not
    // just lead to the same bytes.
    QCOMPARE(back.at(0).toEncoded(), MarlinTest::glibUri(folder));
    QCOMPARE(bytesOfUrl(back.at(1)), QFile::encodeName(m_root) + "/sub");
    // rmdir removes empty folders only, so the inner one goes first. The next row then starts
    // without a side folder.
    QVERIFY(QDir().rmdir(QFile::decodeName(folder)));
    QVERIFY(QDir().rmdir(path(QStringLiteral("side"))));
}

void TestFileDialogPlugin::extraControls_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<QStringList>("expected");
    using Act = std::function<QString(IExtraControls*, int, QWidget*)>;
    // Each operation runs one call with the given id and returns the state it should have changed.
    // Most read fixed ids, 1 for the check box and 2 for the combo box, so that a call with the
    // wrong id shows whether it touched a control it should not.
    const QList<QPair<const char*, Act>> operations = {
        {"setControlEnabled", [](IExtraControls* c, int id, QWidget* w) {
             c->setControlEnabled(id, false);
             return QString::number(w->isEnabled());
         }},
        {"setControlVisible", [](IExtraControls* c, int id, QWidget* w) {
             c->setControlVisible(id, false);
             return QString::number(w->isVisible());
         }},
        {"setControlLabel", [](IExtraControls* c, int id, QWidget*) {
             c->setControlLabel(id, QStringLiteral("New & <b>label</b>"));
             return QString(c->controlLabel(1) + QLatin1Char('|') + c->controlLabel(2));
         }},
        {"controlLabel", [](IExtraControls* c, int id, QWidget*) { return c->controlLabel(id); }},
        {"setCheckBoxChecked", [](IExtraControls* c, int id, QWidget*) {
             c->setCheckBoxChecked(id, true);
             return QString::number(c->isCheckBoxChecked(1));
         }},
        {"isCheckBoxChecked", [](IExtraControls* c, int id, QWidget*) {
             return QString::number(c->isCheckBoxChecked(id));
         }},
        {"addComboBoxItem", [](IExtraControls* c, int id, QWidget*) {
             c->addComboBoxItem(id, QStringLiteral("d"));
             return QString::number(c->currentComboBoxItem(2));
         }},
        {"removeComboBoxItem", [](IExtraControls* c, int id, QWidget*) {
             c->removeComboBoxItem(id, 0);
             return QString::number(c->currentComboBoxItem(2));
         }},
        {"setCurrentComboBoxItem", [](IExtraControls* c, int id, QWidget*) {
             c->setCurrentComboBoxItem(id, 2);
             return QString::number(c->currentComboBoxItem(2));
         }},
        {"currentComboBoxItem", [](IExtraControls* c, int id, QWidget*) {
             return QString::number(c->currentComboBoxItem(id));
         }},
    };
    // The rows: what each operation gives on the check box (id 1), the
    // combo box (id 2) and a missing id (9).
    const QHash<QString, QStringList> expected = {
        {QStringLiteral("setControlEnabled"), {"0", "0", "1"}},
        {QStringLiteral("setControlVisible"), {"0", "0", "1"}},
        {QStringLiteral("setControlLabel"),
         {"New & <b>label</b>|Combo", "Check|New & <b>label</b>", "Check|Combo"}},
        {QStringLiteral("controlLabel"), {"Check", "Combo", ""}},
        {QStringLiteral("setCheckBoxChecked"), {"1", "0", "0"}},
        {QStringLiteral("isCheckBoxChecked"), {"0", "0", "0"}},
        {QStringLiteral("addComboBoxItem"), {"1", "1", "1"}},
        {QStringLiteral("removeComboBoxItem"), {"1", "0", "1"}},
        {QStringLiteral("setCurrentComboBoxItem"), {"1", "2", "1"}},
        {QStringLiteral("currentComboBoxItem"), {"-1", "1", "-1"}},
    };
    // Every operation is run on each of three ids, which makes 30 rows. An operation added above
    // needs an entry in the table too: a missing one yields empty strings as the expected results.
    for (const auto& operation : operations) {
        const QStringList results = expected.value(QLatin1String(operation.first));
        const QList<QPair<const char*, int>> targets = {{"check box", 1}, {"combo box", 2}, {"missing id", 9}};
        for (int i = 0; i < targets.size(); ++i) {
            const int id = targets.at(i).second;
            // A copy, because the list of operations is gone by the time the row's step runs.
            const Act act = operation.second;
            QTest::newRow(qPrintable(QStringLiteral("%1 on %2").arg(QLatin1String(operation.first),
                                                                   QLatin1String(targets.at(i).first))))
                << Step([act, id](Dialogs& d) {
                       auto* c = qobject_cast<IExtraControls*>(d.file->asQObject());
                       // The widget the operation is seen on: the one the id
                       // names, else the check box.
                       QWidget* check = d.dialog->findChild<QCheckBox*>();
                       QWidget* combo = nullptr;
                       // The dialog may have combo boxes of its own, so the right one is known by
                       // its first item "a". The search comes before the operation, as removing
                       // item 0 would take that mark away.
                       for (QComboBox* box : d.dialog->findChildren<QComboBox*>()) {
                           if (box->itemText(0) == QLatin1String("a"))
                               combo = box;
                       }
                       // For the missing id the check box is watched: setControlEnabled(9, false)
                       // must leave it enabled, which gives 1.
                       QWidget* seen = id == 2 ? combo : check;
                       const QString result = act(c, id, seen);
                       // Untouched: the check box stays unchecked unless it was
                       // the target, the other kind of control is never touched.
                       return QStringList{result};
                   })
                << QStringList{results.value(i)};
        }
    }
}

void TestFileDialogPlugin::extraControls()
{
    QFETCH(Step, step);
    QFETCH(QStringList, expected);
    Dialogs d;
    openFileDialog(d, m_root, QStringLiteral("file.txt"));
    auto* controls = qobject_cast<IExtraControls*>(d.file->asQObject());
    QVERIFY(controls);
    // The state every row starts from: an unchecked box with id 1, and a combo box with id 2 whose
    // current item is "b", index 1. Removing item 0 therefore moves the current index from 1 to 0.
    controls->addCheckBox(1, QStringLiteral("Check"));
    controls->addComboBox(2, QStringLiteral("Combo"));
    for (const char* item : {"a", "b", "c"})
        controls->addComboBoxItem(2, QLatin1String(item));
    controls->setCurrentComboBoxItem(2, 1);
    // isVisible() is false for any widget of a hidden window, so setControlVisible could not be
    // judged without showing the dialog.
    d.dialog->show();
    QCOMPARE(step(d), expected);
}

void TestFileDialogPlugin::reusedControlId()
{
    Dialogs d;
    openFileDialog(d, m_root, QStringLiteral("file.txt"));
    auto* controls = qobject_cast<IExtraControls*>(d.file->asQObject());
    QVERIFY(controls);
    // The controls are expected in the grid that also holds the name field, so that grid is found
    // by asking each layout for the field.
    QGridLayout* grid = nullptr;
    for (QGridLayout* layout : d.dialog->findChildren<QGridLayout*>()) {
        if (MarlinTest::pathField(d.dialog) && layout->indexOf(MarlinTest::pathField(d.dialog)) >= 0)
            grid = layout;
    }
    QVERIFY(grid);
    // Taken before any control is added. With 4 rows the combo box goes to row 4, the check box to
    // row 5 and the control added again to row 6, which is rows + 2: the row freed in between is
    // not used again.
    const int rows = grid->rowCount();
    controls->addComboBox(5, QStringLiteral("Encoding"));
    controls->addCheckBox(6, QStringLiteral("Keep"));
    // Guarded pointers turn null when their object is deleted, which is how the test sees the old
    // label and combo box go.
    QList<QPointer<QLabel>> labels;
    for (QLabel* label : d.dialog->findChildren<QLabel*>()) {
        if (label->text() == QLatin1String("Encoding"))
            labels << label;
    }
    QCOMPARE(labels.size(), 1);
    // The label is linked to its combo box as buddy, so the right box is found without searching
    // among the dialog's others.
    QPointer<QWidget> combo = labels.first()->buddy();
    QVERIFY(combo);
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(combo), &row, &column, &rowSpan, &columnSpan);
    QCOMPARE(row, rows);
    QCOMPARE(column, 1);

    // Re-added as a check box: the combo box and its label are gone, the new
    // control takes a new row at the bottom.
    controls->addCheckBox(5, QStringLiteral("Again"));
    // The old widgets need not be gone when addCheckBox returns; the wait lets the event loop run
    // until they are.
    QTRY_VERIFY(!combo);
    QTRY_VERIFY(!labels.first());
    QCheckBox* again = nullptr;
    for (QCheckBox* box : d.dialog->findChildren<QCheckBox*>()) {
        if (box->text() == QLatin1String("Again"))
            again = box;
    }
    QVERIFY(again);
    grid->getItemPosition(grid->indexOf(again), &row, &column, &rowSpan, &columnSpan);
    QCOMPARE(row, rows + 2);
    QCOMPARE(column, 0);
    QCOMPARE(columnSpan, 2);
    QCOMPARE(controls->controlLabel(5), QStringLiteral("Again"));
    // Id 5 now names a check box, so asking it for a combo box item gives the answer for a missing
    // one.
    QCOMPARE(controls->currentComboBoxItem(5), -1);

    // Controls that went with the dialog are absent, and nothing writes
    // to them.
    delete d.dialog;
    // From here d.dialog points to a deleted object. Only the controls are used, and the adapter
    // that answers for them is still alive until d is destroyed.
    controls->setCheckBoxChecked(6, true);
    controls->setControlLabel(6, QStringLiteral("x"));
    controls->setControlVisible(5, true);
    QCOMPARE(controls->isCheckBoxChecked(6), false);
    QCOMPARE(controls->controlLabel(6), QString());
    // Adding without a dialog registers nothing, so the new ids answer like unknown ones: an empty
    // label and index -1.
    controls->addCheckBox(7, QStringLiteral("Late"));
    controls->addComboBox(8, QStringLiteral("Late"));
    QCOMPARE(controls->controlLabel(7), QString());
    QCOMPARE(controls->currentComboBoxItem(8), -1);
}

void TestFileDialogPlugin::extraControlSignals()
{
    Dialogs d;
    openFileDialog(d, m_root, QStringLiteral("file.txt"));
    auto* controls = qobject_cast<IExtraControls*>(d.file->asQObject());
    QVERIFY(controls);
    controls->addCheckBox(3, QStringLiteral("Follow links"));
    controls->addComboBox(4, QStringLiteral("Format"));
    controls->addComboBoxItem(4, QStringLiteral("ODF"));
    controls->addComboBoxItem(4, QStringLiteral("PDF"));
    // The spies start after the items are in. A combo box makes its first item current when that
    // is added, and such a change must not be counted with the user's.
    QSignalSpy toggled(d.file->asQObject(), SIGNAL(checkBoxToggled(int,bool)));
    QSignalSpy changed(d.file->asQObject(), SIGNAL(currentComboBoxItemChanged(int,int)));
    d.dialog->show();
    QCheckBox* box = d.dialog->findChild<QCheckBox*>();
    QVERIFY(box);
    // Clicked near the left edge at half height, where the box itself is drawn. A check box can be
    // wider than its text, and a click in the middle might miss the part that reacts.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggled.at(0), (QVariantList{3, true}));
    QCOMPARE(controls->isCheckBoxChecked(3), true);
    QComboBox* combo = nullptr;
    for (QComboBox* candidate : d.dialog->findChildren<QComboBox*>()) {
        if (candidate->itemText(0) == QLatin1String("ODF"))
            combo = candidate;
    }
    QVERIFY(combo);
    // One step down from the first item, "ODF", selects index 1, "PDF". The signal carries the
    // control's id first and the index second.
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0), (QVariantList{4, 1}));
    QCOMPARE(controls->currentComboBoxItem(4), 1);
}

void TestFileDialogPlugin::dirDialog()
{
    QWidget parent;
    std::unique_ptr<IDirDialog> dir(m_plugin.createDirDialog(&parent));
    QDialog* dialog = MarlinTest::pluginDialog(&parent, dirDialogClass);
    QVERIFY(dialog);
    QCOMPARE(dir->windowTitle(), QStringLiteral("Choose dir"));
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dir->directory(), QString()); // Favorites has no folder
    QCOMPARE(dir->selectedFiles(), QStringList());
    QCOMPARE(dir->sidebarUrls(), QList<QUrl>());
    // The folder dialog takes no sidebar places: the call is accepted, and the list stays empty.
    dir->setSidebarUrls({QUrl::fromLocalFile(m_root)});
    QCOMPARE(dir->sidebarUrls(), QList<QUrl>());

    dir->setDirectory(m_root);
    QCOMPARE(dir->directory(), m_root);
    // Neither a file's path nor a missing one becomes the directory; it still reads m_root after
    // both calls.
    dir->setDirectory(path(QStringLiteral("file.txt")));
    QCOMPARE(dir->directory(), m_root);
    dir->setDirectory(path(QStringLiteral("missing")));
    QCOMPARE(dir->directory(), m_root);

    // Read-only hides the new-folder button, and only while it is set.
    dialog->show();
    QToolButton* newFolder = dialog->findChild<QToolButton*>();
    QVERIFY(newFolder);
    QVERIFY(newFolder->isVisible());
    // 0x20 is the read-only bit. The other bit set with it is kept too, so the options read 0x21,
    // and taking only 0x20 away brings the button back.
    dir->setOptions(0x20 | 0x1);
    QCOMPARE(dir->options(), 0x21);
    QVERIFY(!newFolder->isVisible());
    dir->setOptions(0x1);
    QVERIFY(newFolder->isVisible());

    const QString open = QStringLiteral("Open");
    // Before any text is set, label 3 reads what the accept button shows.
    QCOMPARE(dir->labelText(3), MarlinTest::buttonOfRole(dialog, QDialogButtonBox::AcceptRole)->text());
    dir->setAcceptMode(1);
    QCOMPARE(dir->acceptMode(), 1);
    QCOMPARE(MarlinTest::buttonOfRole(dialog, QDialogButtonBox::AcceptRole)->text(), QStringLiteral("Save"));
    dir->setLabelText(3, QStringLiteral("Use & keep"));
    // The folder dialog ignores label 1, and reading it gives an empty string. The text of label
    // 3, set just before, must not be disturbed by it.
    dir->setLabelText(1, QStringLiteral("ignored"));
    QCOMPARE(dir->labelText(3), QStringLiteral("Use & keep"));
    QCOMPARE(dir->labelText(1), QString());
    dir->setAcceptMode(0);
    QCOMPARE(dir->acceptMode(), 0);

    dir->setWindowTitle(QStringLiteral("Target"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Target"));

    // A second side widget takes the first one's place; the first is the
    // caller's still.
    QPointer<QWidget> first = new QWidget;
    QPointer<QWidget> second = new QWidget;
    QVERIFY(dir->addSideWidget(first));
    QVERIFY(dialog->layout()->indexOf(first) >= 0);
    QVERIFY(dir->addSideWidget(second));
    QVERIFY(first);
    QCOMPARE(dialog->layout()->indexOf(first), -1);
    QVERIFY(dialog->layout()->indexOf(second) >= 0);
    QVERIFY(dir->addBottomWidget(new QWidget));
    // Hidden again so that exec() starts from a closed dialog, as a host would call it.
    dialog->hide();

    QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
    // The spy may be created after the timer, because the timer cannot fire before exec() runs an
    // event loop.
    QSignalSpy rejected(dir->asQObject(), SIGNAL(rejected()));
    QCOMPARE(dir->exec(), 0);
    QCOMPARE(rejected.count(), 1);
    // Taken out of the layout when the second widget came, this one is the test's to delete. The
    // guarded pointer makes that harmless had it been deleted already.
    delete first.data();
}

void TestFileDialogPlugin::dirDialogSelection()
{
    QWidget parent;
    std::unique_ptr<IDirDialog> dir(m_plugin.createDirDialog(&parent));
    QDialog* dialog = MarlinTest::pluginDialog(&parent, dirDialogClass);
    QVERIFY(dialog);
    QCOMPARE(dir->selectedFiles(), QStringList());
    // The user picks the home place in the tree and accepts.
    dialog->show();
    QTreeView* tree = dialog->findChild<QTreeView*>();
    QVERIFY(tree);
    QAbstractItemModel* model = tree->model();
    // Looks among the direct children of parent for an item with exactly this text. If there is
    // none, value(0) gives an invalid index, which lets the waits below poll with it.
    const auto find = [model](const QString& name, const QModelIndex& parent) {
        return model->match(model->index(0, 0, parent), Qt::DisplayRole, name, 1, Qt::MatchExactly)
            .value(0);
    };
    QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("Computer"), QModelIndex()).isValid(), 20000);
    const QModelIndex computer = find(QStringLiteral("Computer"), QModelIndex());
    // The children of an item come in after it is expanded, so Home has to be awaited before it
    // can be picked.
    tree->expand(computer);
    QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("Home"), computer).isValid(), 20000);
    const QModelIndex home = find(QStringLiteral("Home"), computer);
    tree->selectionModel()->setCurrentIndex(home, QItemSelectionModel::ClearAndSelect);
    QSignalSpy about(dir->asQObject(), SIGNAL(aboutToAccept()));
    QSignalSpy accepted(dir->asQObject(), SIGNAL(accepted()));
    // The button is clicked from inside exec(), so accepting takes the user's path through the
    // dialog and not a call on the adapter.
    QTimer::singleShot(0, dialog, [dialog] {
        MarlinTest::buttonOfRole(dialog, QDialogButtonBox::AcceptRole)->click();
    });
    QCOMPARE(dir->exec(), 1);
    QCOMPARE(about.count(), 1);
    QCOMPARE(accepted.count(), 1);
    // The chosen place is handed over as its local path. Before the choice the list was empty.
    QCOMPARE(dir->selectedFiles(), QStringList{QDir::homePath()});
}

void TestFileDialogPlugin::ownershipAndSettings()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QSettings host;
    // The two dialogs store their sizes in different files: the file dialog in the host's own
    // settings, the folder dialog in those opened here.
    QSettings fileManager(QStringLiteral("norvale"), QStringLiteral("marlin"));
    QWidget parent;
    IFileDialog* file = m_plugin.createFileDialog(&parent);
    IDirDialog* dir = m_plugin.createDirDialog(&parent);
    QPointer<QDialog> fileDialog = MarlinTest::pluginDialog(&parent, fileDialogClass);
    QPointer<QDialog> dirDialog = MarlinTest::pluginDialog(&parent, dirDialogClass);
    QVERIFY(fileDialog && dirDialog);
    // Four different numbers, so that width and height, or the two dialogs, cannot be mixed up
    // unnoticed. The sizes are looked for only after the adapters are deleted.
    fileDialog->resize(701, 503);
    dirDialog->resize(611, 407);
    delete file;
    delete dir;
    // Deleting an adapter deletes its dialog, although the dialog's parent is still alive.
    QVERIFY(!fileDialog);
    QVERIFY(!dirDialog);
    host.sync();
    fileManager.sync();
    // Makes sure that the host's settings lie under the configuration folder in use before their
    // values are trusted.
    QVERIFY2(host.fileName().startsWith(config), qPrintable(host.fileName()));
    QCOMPARE(host.value(QStringLiteral("MarlinFileDialog/width")).toInt(), 701);
    QCOMPARE(host.value(QStringLiteral("MarlinFileDialog/height")).toInt(), 503);
    QCOMPARE(fileManager.value(QStringLiteral("DirDialog/width")).toInt(), 611);
    QCOMPARE(fileManager.value(QStringLiteral("DirDialog/height")).toInt(), 407);
    // Neither dialog may leave its group in the other's file.
    QVERIFY(!host.childGroups().contains(QStringLiteral("DirDialog")));
    QVERIFY(!fileManager.childGroups().contains(QStringLiteral("MarlinFileDialog")));
}

void TestFileDialogPlugin::parentDeletedFirst()
{
    auto parent = std::make_unique<QWidget>();
    std::unique_ptr<IFileDialog> file(m_plugin.createFileDialog(parent.get()));
    std::unique_ptr<IDirDialog> dir(m_plugin.createDirDialog(parent.get()));
    auto* controls = qobject_cast<IExtraControls*>(file->asQObject());
    QVERIFY(controls);
    controls->addCheckBox(1, QStringLiteral("Check"));
    controls->addComboBox(2, QStringLiteral("Combo"));
    QSignalSpy fileSignals(file->asQObject(), SIGNAL(rejected()));
    // Deletes the dialogs with their parent while both adapters live on. From here each call has
    // to do without a dialog: setters do nothing and getters give fixed values.
    parent.reset();

    QWidget window;
    // Asking for the id creates the native window; before that windowHandle() would be null and
    // show() would not be tried with a real handle.
    window.winId();
    QWindow* handle = window.windowHandle();
    auto* side = new QWidget;
    file->setDirectory(m_root);
    file->selectFile(QStringLiteral("file.txt"));
    file->setNameFilter(QStringLiteral("*.txt"));
    file->setNameFilters({QStringLiteral("*.txt")});
    file->selectNameFilter(QStringLiteral("*.txt"));
    file->setFilter(3);
    file->setViewMode(0);
    file->setFileMode(1);
    file->setAcceptMode(1);
    file->setConfirmOverwrite(false);
    file->setDefaultSuffix(QStringLiteral("txt"));
    file->setSidebarUrls({QUrl::fromLocalFile(m_root)});
    file->setVisible(true);
    file->show(Qt::Dialog, Qt::ApplicationModal, handle);
    file->setWindowTitle(QStringLiteral("t"));
    file->setLabelText(3, QStringLiteral("x"));
    file->setOptions(4);
    file->accept();
    file->reject();
    // The ids name a control that was a check box, one that was a combo box, and one that never
    // existed.
    for (const int id : {1, 2, 3}) {
        controls->setControlEnabled(id, false);
        controls->setControlVisible(id, false);
        controls->setControlLabel(id, QStringLiteral("x"));
        controls->setCheckBoxChecked(id, true);
        controls->addComboBoxItem(id, QStringLiteral("x"));
        controls->removeComboBoxItem(id, 0);
        controls->setCurrentComboBoxItem(id, 0);
    }
    controls->addCheckBox(3, QStringLiteral("Late"));
    controls->addComboBox(1, QStringLiteral("Late"));
    // The braces guarantee evaluation from left to right. None of the values set above may come
    // back: options reads 0 after setOptions(4), and exec() has to return 0 at once, since no
    // dialog could end it. The filter stays 7 and a missing combo box item -1, as with a living
    // dialog.
    const QStringList fileResults = {
        file->directory(),
        file->selectedFiles().join(QLatin1Char('|')),
        file->selectedNameFilter(),
        QString::number(file->filter()),
        QString::number(file->viewMode()),
        QString::number(file->fileMode()),
        QString::number(file->acceptMode()),
        QString::number(file->confirmOverwrite()),
        file->defaultSuffix(),
        QString::number(file->sidebarUrls().size()),
        file->windowTitle(),
        file->labelText(3),
        QString::number(file->options()),
        QString::number(file->exec()),
        QString::number(file->addSideWidget(side)),
        QString::number(file->addBottomWidget(side)),
        QString::number(controls->isCheckBoxChecked(3)),
        QString::number(controls->currentComboBoxItem(1)),
        controls->controlLabel(1),
        controls->controlLabel(3),
        QString::number(controls->extraControlsSupported()),
    };
    QCOMPARE(fileResults,
             (QStringList{"", "", "", "7", "0", "0", "0", "0", "", "0", "", "", "0", "0", "0", "0",
                          "0", "-1", "", "", "1"}));
    // The reject() above must not reach the host as a signal when there is no dialog to reject.
    QCOMPARE(fileSignals.count(), 0);
    // Both add calls returned false, so the widget still has no parent and the test deletes it at
    // the end.
    QCOMPARE(side->parent(), nullptr);

    // The same for the folder adapter, with ten values.
    dir->setDirectory(m_root);
    dir->setSidebarUrls({});
    dir->setVisible(true);
    dir->show(Qt::Dialog, Qt::ApplicationModal, handle);
    dir->setWindowTitle(QStringLiteral("t"));
    dir->setOptions(0x20);
    dir->setLabelText(3, QStringLiteral("x"));
    dir->setAcceptMode(1);
    const QStringList dirResults = {
        dir->directory(),
        dir->selectedFiles().join(QLatin1Char('|')),
        QString::number(dir->sidebarUrls().size()),
        dir->windowTitle(),
        QString::number(dir->options()),
        QString::number(dir->exec()),
        dir->labelText(3),
        QString::number(dir->acceptMode()),
        QString::number(dir->addSideWidget(side)),
        QString::number(dir->addBottomWidget(side)),
    };
    QCOMPARE(dirResults, (QStringList{"", "", "0", "", "0", "0", "", "0", "0", "0"}));
    QCOMPARE(side->parent(), nullptr);
    delete side;
}

void TestFileDialogPlugin::unloadAndExit()
{
    // A host of its own that unloads the library after use and exits.
    QProcess host;
    // Starts this same program again; main() sees the option and runs runUnloadingHost in place of
    // the tests. The folder goes along as the second argument and must still hold file.txt.
    host.setProgram(QCoreApplication::applicationFilePath());
    host.setArguments({QStringLiteral("--unloading-host"), m_root});
    // The leak checker of this toolchain guesses the bounds of a library's
    // dynamic thread-local block from the bytes before it; where the block
    // happens to sit 16 bytes past a page it reads garbage bounds and its
    // tracer crashes at exit, depending on nothing but the heap's layout.
    // Without that guess the leak check at exit still runs.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Added only when the variable is already set, so a run without the sanitizer keeps its
    // environment. A value of "a=1" becomes "a=1:intercept_tls_get_addr=0". The environment has to
    // be handed over before start().
    if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS"))
                               + QStringLiteral(":intercept_tls_get_addr=0"));
    host.setProcessEnvironment(environment);
    host.start();
    QVERIFY(host.waitForFinished(60000));
    const QByteArray errors = host.readAllStandardError();
    // The exit code tells where the child stopped: 2 for loading, 3 for no dialog, 4 for no
    // listing, 5 for unloading.
    QVERIFY2(host.exitStatus() == QProcess::NormalExit && host.exitCode() == 0,
             errors.constData());
    // Reports are looked for in the text as well, since a run can print one and still exit with 0.
    QVERIFY2(!errors.contains("Sanitizer"), errors.constData());
    QCOMPARE(host.readAllStandardOutput(), QByteArray("listed\nunloaded\n"));
}

namespace {

// The host of unloadAndExit: a dialog on the folder, listed, deleted, the
// library unloaded; then Qt's exit.
int runUnloadingHost(int argc, char** argv)
{
    QApplication app(argc, argv);
    FileDialogPlugin plugin;
    if (!plugin.load())
        return 2;
    {
        // The block ends before the library is unloaded. The adapter is destroyed first and the
        // parent after it, while the code of their destructors is still loaded.
        QWidget parent;
        std::unique_ptr<IFileDialog> file(plugin.createFileDialog(&parent));
        file->setDirectory(QString::fromLocal8Bit(argv[2]));
        QDialog* dialog = MarlinTest::pluginDialog(&parent, fileDialogClass);
        if (!dialog)
            return 3;
        if (!QTest::qWaitFor(
                [&] { return MarlinTest::indexOfName(MarlinTest::folderView(dialog),
                                                     QStringLiteral("file.txt"))
                          .isValid(); },
                20000))
            return 4;
        fputs("listed\n", stdout);
    }
    // Lets events already posted be delivered while the library's code is still there.
    QCoreApplication::processEvents();
    if (plugin.unload() != 0)
        return 5;
    fputs("unloaded\n", stdout);
    // Written out before the application object is destroyed, so that a crash during exit does not
    // take the two lines with it.
    fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Tested before any application object is made, because the child creates its own and a
    // process may have only one. The count is checked first, so argv[1] and argv[2] exist.
    if (argc == 3 && qstrcmp(argv[1], "--unloading-host") == 0)
        return runUnloadingHost(argc, argv);
    QApplication app(argc, argv);
    // These lines do by hand what QTEST_MAIN would generate; that macro leaves no room for the
    // branch above.
    QTEST_DISABLE_KEYPAD_NAVIGATION
    TestFileDialogPlugin test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filedialogplugin.moc"
