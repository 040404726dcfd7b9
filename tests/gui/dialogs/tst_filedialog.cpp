// The open and save dialog over real folders (a FIFO, a socket, pictures
// made with QImage) and the places of the fake VFS service; offscreen.
// Message boxes are answered from a timer; the host's settings live in
// the test's own XDG folders.

#include "dialoganswer.h"
#include "fakevfsservice.h"
#include "dialogs/filedialog.h"
#include "dialogs/filedialog_p.h"
#include "views/folderwidget.h"
#include "models/model.h"
#include "places/navigation.h"
#include "namebytes.h"
#include "places/placeswidget.h"
#include "places/placeswidgetbase.h"
#include "runtime/settings.h"
#include "stringmaps.h"
#include "vfs.h"
#include "vfsplacebase.h"
#include "windowanswerer.h"
#include "wrentabletmode.h"
#include "wrentabletmode_p.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

// Settings group under the host program's own QSettings in which the dialog keeps its size,
// splitter, folder view state and preview switch. Cases that depend on those values remove the
// group first, so that what an earlier dialog stored cannot change their result.
const QString nameFilterGroup = QStringLiteral("MarlinFileDialog");

// Keeps the order of the entries and drops their folders, so a comparison with it checks names and
// sequence only. Cases that care about the folder compare whole entries instead.
QStringList names(const EntryList& entries)
{
    QStringList result;
    for (const Entry& entry : entries)
        result << entry.fileName();
    return result;
}

} // namespace

// One fixture serves the whole run: initTestCase builds the folders, the fake service and the
// answerer once, and Qt Test then runs the slots in their declared order, feeding each row of a
// _data slot to the slot of the same name. The folders, the settings and the tablet mode are
// shared, so a case that changes one of them has to put it back or clear it for those after it.
class TestFileDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void construction_data();
    void construction();
    void missingStart();
    void upRefusedAtPlaces();
    void nameFilters_data();
    void nameFilters();
    void selectNameFilter();
    void typedNames_data();
    void typedNames();
    void nameBytes_data();
    void nameBytes();
    void selectionEcho();
    void saveTakesTypedName();
    void switchedToSaving();
    void tabOrder_data();
    void tabOrder();
    void accepting_data();
    void accepting();
    void operations();
    void staticGetters();
    void preview();
    void previewRefused_data();
    void previewRefused();
    void settings();
    void storedSplitterWins();
    void folderStateAfterLayout_data();
    void folderStateAfterLayout();
    void oldStylePlaces();
    void tabletMode();
    void pureplaceName();

private:
    // Takes names relative to the test root, without a leading slash: "docs/a.txt" becomes the
    // root, a slash and that name.
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    // The file need not exist. Cases also use this for names that are still to be saved, such as
    // docs/new.txt, and for a start folder that is missing.
    Entry entry(const QString& name) const { return VFS::ptr()->entry(path(name)); }
    // Gives the cases the dialog's inner widgets, so that they can type, select and look without
    // searching the widget tree.
    FileDialogPrivate* priv(FileDialog& dialog) { return FileDialogPrivate::get(&dialog); }
    // A dialog on folder, listed.
    std::unique_ptr<FileDialog> listedDialog(const QString& folder,
                                             FileDialog::Mode mode = FileDialog::OpenMode,
                                             const QStringList& filters = {});
    // The QVERIFY inside returns from this helper only. A failed open is recorded as a failure,
    // but the caller carries on with its next line.
    void writeFile(const QString& name, const QByteArray& contents = QByteArray());

    // Created in initTestCase, because its panel places lie in the temporary folder, and released
    // in cleanupTestCase.
    std::unique_ptr<FakeVfsService> m_service;
    QTemporaryDir m_dir;
    // The canonical path of m_dir. With symbolic links resolved, a temporary folder that is
    // reached through a link cannot give two spellings of the same path and break the comparisons
    // of entries.
    QString m_root;
    // Collects the text of each message box in boxes and answers with boxAnswer. Both are set back
    // in init, so a case sees only its own boxes.
    MarlinTest::WindowAnswerer m_answerer;
    // A value of -1 means that no socket was made. The descriptor stays open for the whole run, so
    // that special/socket.png has a listener while the preview cases select it.
    int m_socket = -1;
};

void TestFileDialog::writeFile(const QString& name, const QByteArray& contents)
{
    // WriteOnly truncates an existing file, and the destructor closes the file, so the contents
    // are on their way to the disk when the helper returns.
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

void TestFileDialog::initTestCase()
{
    // A QSettings made without arguments takes its file from these two names, so they are set
    // before any dialog or case creates one.
    QCoreApplication::setOrganizationName(QStringLiteral("host"));
    QCoreApplication::setApplicationName(QStringLiteral("hostapp"));
    QVERIFY(m_dir.isValid());
    m_root = QDir(m_dir.path()).canonicalPath();
    QDir root(m_root);
    // mkpath also makes missing parents, which is why "docs/Reports" is enough for both folders.
    // The folders d and e become the panel places below, and names stays empty until nameBytes
    // puts its files there.
    for (const char* folder : {"docs/Reports", "pics", "special", "d", "e", "names"})
        QVERIFY(root.mkpath(QLatin1String(folder)));
    writeFile(QStringLiteral("docs/a.txt"), "a");
    writeFile(QStringLiteral("docs/b.txt"), "b");
    writeFile(QStringLiteral("docs/c.md"), "c");
    writeFile(QStringLiteral("docs/<b>x.txt"), "x");
    // The zeros are added as a QByteArray with an explicit length, since a plain literal would end
    // at its first zero byte. The file has 4 + 18 = 22 bytes and serves the case in which an
    // archive is accepted as a file rather than entered.
    writeFile(QStringLiteral("docs/arch.zip"), "PK\x05\x06" + QByteArray(18, '\0'));
    // The two pictures differ in width on purpose, 40 against 200 pixels: preview expects the
    // dialog to be narrower for the first than for the second.
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::red);
    QVERIFY(small.save(path(QStringLiteral("pics/small.png"))));
    QImage wide(200, 100, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    QVERIFY(wide.save(path(QStringLiteral("pics/wide.png"))));
    // Opening a FIFO for reading blocks until someone writes to it. With a picture's suffix it
    // looks worth previewing by name, so a preview that went by the name alone would hang here.
    QVERIFY(::mkfifo(QFile::encodeName(path(QStringLiteral("special/fifo.png"))).constData(), 0600)
            == 0);
    m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(m_socket >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(path(QStringLiteral("special/socket.png")));
    // qstrcpy copies without a limit into the fixed array sun_path. The comparison is strict so
    // that the closing null byte fits too; a temporary folder with a very long path fails here
    // instead of writing past the array.
    QVERIFY(size_t(socketPath.size()) < sizeof(address.sun_path));
    qstrcpy(address.sun_path, socketPath.constData());
    // Binding creates the socket's node in the folder, which is what the dialog then lists as a
    // file.
    QVERIFY(::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
    QVERIFY(::listen(m_socket, 1) == 0);
    QVERIFY(small.save(path(QStringLiteral("special/unreadable.png"))));
    // The rights are taken away only after the picture has been saved. Empty flags leave no read
    // right to anyone, though root can still read the file, hence the skip in previewRefused.
    QVERIFY(QFile::setPermissions(path(QStringLiteral("special/unreadable.png")), {}));

    // The order matters here: the settings are written and the service is started before this
    // function first asks for VFS::ptr(), so the VFS finds both when it is used.
    QVERIFY(MarlinTest::writeVfsSettings("[Network]\nEnabled=true\n"));
    m_service = std::make_unique<FakeVfsService>();
    MarlinTest::setPanelPlaces(*m_service, path(QStringLiteral("d")), path(QStringLiteral("e")));
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    // True for file dialogs and false for other modal windows such as message boxes. The cases
    // handle their file dialogs themselves, as staticGetters does.
    m_answerer.onModal = [](QWidget* window) {
        return qobject_cast<FileDialog*>(window) != nullptr;
    };
    m_answerer.start();
}

void TestFileDialog::cleanupTestCase()
{
    // initTestCase may have stopped before the socket existed, and this slot still runs then.
    if (m_socket >= 0)
        ::close(m_socket);
    m_service.reset();
}

void TestFileDialog::init()
{
    // Runs before each data row too, so a row of accepting never sees the boxes of the row before
    // it.
    m_answerer.clear();
    m_answerer.boxAnswer = QMessageBox::Ok;
}

// Returns null when the dialog opened on another folder, did not appear or listed nothing in ten
// seconds. Callers check the pointer before they use it, since a QVERIFY in here could not return
// from a function with a result.
std::unique_ptr<FileDialog> TestFileDialog::listedDialog(const QString& folder,
                                                         FileDialog::Mode mode,
                                                         const QStringList& filters)
{
    auto dialog = std::make_unique<FileDialog>(nullptr, QString(), entry(folder), mode, filters,
                                               ModelFilter::EntryFilters());
    FolderWidget* widget = priv(*dialog)->folderWidget;
    // A start folder that cannot be opened makes the dialog fall back to another one, as
    // missingStart shows. Without this check a case would go on in the wrong folder.
    if (widget->currentEntry() != entry(folder))
        return nullptr;
    QSignalSpy listed(widget, &FolderWidget::dirListed);
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog.get()))
        return nullptr;
    // The listing may already have arrived while the window was coming up. The rows are looked at
    // first because wait() only returns true for a signal emitted after it is called.
    if (widget->model()->rowCount() == 0 && !listed.wait(10000))
        return nullptr;
    return dialog;
}

// An empty caption takes its title from the mode. The last row shows that a given caption replaces
// the title as plain text, markup included, while the button text still follows the mode.
void TestFileDialog::construction_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("acceptText");

    QTest::newRow("open") << 0 << "" << "Open file" << "Open";
    QTest::newRow("save") << 1 << "" << "Save file" << "Save";
    QTest::newRow("caption") << 1 << "Export <b>it</b>" << "Export <b>it</b>" << "Save";
}

void TestFileDialog::construction()
{
    QFETCH(int, mode);
    QFETCH(QString, caption);
    QFETCH(QString, title);
    QFETCH(QString, acceptText);
    FileDialog dialog(nullptr, caption, entry(QStringLiteral("docs")), FileDialog::Mode(mode), {},
                      ModelFilter::EntryFilters());
    QCOMPARE(dialog.windowTitle(), title);
    QCOMPARE(dialog.acceptButtonText(), acceptText);
    QCOMPARE(dialog.rejectButtonText(), QStringLiteral("Cancel"));
    QCOMPARE(dialog.currentEntry(), entry(QStringLiteral("docs")));
    FileDialogPrivate* p = priv(dialog);
    QCOMPARE(p->folderLabel->text(), QStringLiteral("Folder:"));
    QCOMPARE(p->pathLabel->text(), QStringLiteral("Path:"));
    QCOMPARE(p->filterLabel->text(), QStringLiteral("Name filter:"));
    // The places are pane 0 and the folder is pane 1. Only the folder pane is required not to
    // collapse, so dragging the handle cannot hide the files.
    QCOMPARE(p->splitter->widget(1), p->folderWidget);
    QCOMPARE(p->splitter->widget(0), p->places->view());
    QVERIFY(!p->splitter->isCollapsible(1));
    // With this set, an archive such as arch.zip can be chosen like any file, which the "archive
    // as file" row of accepting relies on.
    QVERIFY(p->folderWidget->model()->archivesAreFiles());
    // Tab order: location bar, places, folder widget, name, filter, buttons.
}

// Going up from a place stops below the places root, which is locked.
void TestFileDialog::upRefusedAtPlaces()
{
    const Entry places = VFS::ptr()->placesEntry();
    const Entry workgroup = VFS::ptr()->placeBase()->placeEntry(QStringLiteral("Samba/WG1"));
    FileDialog dialog(nullptr, QString(), workgroup, FileDialog::OpenMode, {},
                      ModelFilter::EntryFilters());
    QCOMPARE(dialog.currentEntry(), workgroup);
    // Going straight to the places root is refused as well, and the dialog stays in the folder it
    // had.
    dialog.setCurrent(places);
    QCOMPARE(dialog.currentEntry(), workgroup);
    // Samba/WG1 lies two levels below the root, so four steps reach the top and then ask again
    // from there. Each step must leave a valid entry that is not the root.
    for (int i = 0; i < 4; ++i) {
        priv(dialog)->folderWidget->navigation()->up();
        QVERIFY(!dialog.currentEntry().isNull());
        QVERIFY(dialog.currentEntry() != places);
    }
}

// Not one of the three path levels exists, though the test root above them does. The dialog goes
// to the file system entry and not to the nearest folder that exists.
void TestFileDialog::missingStart()
{
    FileDialog dialog(nullptr, QString(), entry(QStringLiteral("none/at/all")),
                      FileDialog::OpenMode, {}, ModelFilter::EntryFilters());
    QCOMPARE(dialog.currentEntry(), VFS::ptr()->fileSystemEntry());
}

// The patterns column holds those of the first item only, since that is the current one after the
// filters are set. In the ";;" row the second item's *.png and *.jpg therefore do not appear.
void TestFileDialog::nameFilters_data()
{
    QTest::addColumn<QString>("text"); // given to setNameFilter; "-" uses the constructor's empty list
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("patterns");

    QTest::newRow("empty list") << "-" << QStringList{"All files (*)"} << QStringList{"*"};
    // Unlike an empty list in the constructor, an empty text leaves the box without items, yet the
    // model still shows all files through "*".
    QTest::newRow("empty text") << "" << QStringList() << QStringList{"*"};
    QTest::newRow(";;") << "Text (*.txt *.md);;*.png *.jpg"
                        << QStringList{"Text (*.txt *.md)", "*.png *.jpg"}
                        << QStringList{"*.txt", "*.md"};
    QTest::newRow("line breaks") << "*.png\nText files (*.txt)"
                                 << QStringList{"*.png", "Text files (*.txt)"}
                                 << QStringList{"*.png"};
    // Once ";;" occurs in the text, a line break no longer separates. "B\n(*.b)" stays one item,
    // so there are two items here and not three.
    QTest::newRow(";; before line breaks") << "A (*.a);;B\n(*.b)"
                                           << QStringList{"A (*.a)", "B\n(*.b)"}
                                           << QStringList{"*.a"};
    QTest::newRow("bare") << "*.txt   *.md" << QStringList{"*.txt   *.md"}
                          << QStringList{"*.txt", "*.md"};
}

void TestFileDialog::nameFilters()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QFETCH(QStringList, patterns);
    // Starts with a filter of its own, so that the checks after setNameFilter prove that the old
    // items and patterns were replaced and not added to.
    FileDialog dialog(nullptr, QString(), entry(QStringLiteral("docs")), FileDialog::OpenMode,
                      {QStringLiteral("Old (*.old)")}, ModelFilter::EntryFilters());
    // This row needs a second dialog, because the empty list has to go through the constructor;
    // setNameFilter with an empty text gives a different result.
    if (text == QLatin1String("-")) {
        FileDialog fresh(nullptr, QString(), entry(QStringLiteral("docs")), FileDialog::OpenMode,
                         {}, ModelFilter::EntryFilters());
        QComboBox* box = priv(fresh)->filterBox;
        QCOMPARE(box->count(), 1);
        QCOMPARE(box->itemText(0), items.first());
        QCOMPARE(priv(fresh)->folderWidget->model()->nameFilters(), patterns);
        return;
    }
    QCOMPARE(priv(dialog)->folderWidget->model()->nameFilters(), QStringList{"*.old"});
    dialog.setNameFilter(text);
    QComboBox* box = priv(dialog)->filterBox;
    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown << box->itemText(i);
    QCOMPARE(shown, items);
    QCOMPARE(priv(dialog)->folderWidget->model()->nameFilters(), patterns);
}

// Exact and case-sensitive; filterSelected also for the program's changes;
// an item the user picks gives its patterns to the model.
void TestFileDialog::selectNameFilter()
{
    FileDialog dialog(nullptr, QString(), entry(QStringLiteral("docs")), FileDialog::OpenMode,
                      {QStringLiteral("Text (*.txt)"), QStringLiteral("Pictures (*.png)")},
                      ModelFilter::EntryFilters());
    QSignalSpy selected(&dialog, &FileDialog::filterSelected);
    Model* model = priv(dialog)->folderWidget->model();
    // The first text differs only in case and the second is only the start of an item. Neither may
    // move the selection or emit filterSelected.
    dialog.selectNameFilter(QStringLiteral("pictures (*.png)"));
    dialog.selectNameFilter(QStringLiteral("Pictures"));
    QCOMPARE(dialog.selectedNameFilter(), QStringLiteral("Text (*.txt)"));
    QVERIFY(selected.isEmpty());
    dialog.selectNameFilter(QStringLiteral("Pictures (*.png)"));
    QCOMPARE(dialog.selectedNameFilter(), QStringLiteral("Pictures (*.png)"));
    QCOMPARE(model->nameFilters(), QStringList{"*.png"});
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.at(0).at(0).toString(), QStringLiteral("Pictures (*.png)"));

    QComboBox* box = priv(dialog)->filterBox;
    // Changing the index from code does not emit textActivated, so the next line emits it as a
    // user's pick would. The index is set first, so that the box already shows the item when the
    // dialog reacts. The count then goes from 1 to 2: one more signal for one pick.
    box->setCurrentIndex(0);
    Q_EMIT box->textActivated(box->itemText(0));
    QCOMPARE(model->nameFilters(), QStringList{"*.txt"});
    QCOMPARE(selected.size(), 2);
}

// The default suffix is added only when the name has no known suffix and is not a folder that
// exists. With "txt", notes becomes notes.txt and notes.zzqq becomes notes.zzqq.txt, while
// notes.png and Reports stay as typed.
void TestFileDialog::typedNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QStringList>("paths"); // relative to the root, or absolute with a leading "/"

    QTest::newRow("one name") << "a.txt" << "" << QStringList{"docs/a.txt"};
    QTest::newRow("two quoted") << "\"a.txt\" \"b.txt\"" << ""
                                << QStringList{"docs/a.txt", "docs/b.txt"};
    // Quotes separate several names only when the text is written as a quoted list. Inside a name
    // that starts without one they belong to the name, spaces included.
    QTest::newRow("quote inside") << "my \"x\" file.txt" << ""
                                  << QStringList{"docs/my \"x\" file.txt"};
    QTest::newRow("known suffix") << "notes.png" << "txt" << QStringList{"docs/notes.png"};
    QTest::newRow("no suffix") << "notes" << "txt" << QStringList{"docs/notes.txt"};
    QTest::newRow("unknown suffix") << "notes.zzqq" << "txt"
                                    << QStringList{"docs/notes.zzqq.txt"};
    QTest::newRow("shown folder name") << "Reports" << "txt" << QStringList{"docs/Reports"};
    QTest::newRow("relative path") << "Reports/r" << "" << QStringList{"docs/Reports/r"};
    QTest::newRow("absolute") << "/tmp/x.txt" << "" << QStringList{"/tmp/x.txt"};
    QTest::newRow("empty") << "" << "" << QStringList();
}

// The dialog is never shown: typedEntries works from the field's text and the current folder
// alone, so the rows need no listing to wait for.
void TestFileDialog::typedNames()
{
    QFETCH(QString, text);
    QFETCH(QString, suffix);
    QFETCH(QStringList, paths);
    FileDialog dialog(nullptr, QString(), entry(QStringLiteral("docs")), FileDialog::SaveMode, {},
                      ModelFilter::EntryFilters());
    dialog.setDefaultSuffix(suffix);
    priv(dialog)->nameEdit->setText(text);
    EntryList expected;
    // Absolute rows go straight to the VFS, because entry() would put the test root in front of
    // them.
    for (const QString& name : paths)
        expected << (name.startsWith(QLatin1Char('/')) ? VFS::ptr()->entry(name) : entry(name));
    QCOMPARE(dialog.typedEntries(), expected);
}

// Bytes that are not a name in any encoding travel from the selection to
// the field and back unchanged.
void TestFileDialog::nameBytes_data()
{
    MarlinTest::addNameByteRows();
}

void TestFileDialog::nameBytes()
{
    QFETCH(QByteArray, name);
    const QString folder = path(QStringLiteral("names"));
    // Joined as bytes and not through path(), since the name in a row need not be text in any
    // encoding.
    const QByteArray full = QFile::encodeName(folder) + '/' + name;
    QFile file(QFile::decodeName(full));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    auto dialog = listedDialog(QStringLiteral("names"), FileDialog::SaveMode);
    QVERIFY(dialog);
    const Entry chosen = VFS::ptr()->entry(QFile::decodeName(full));
    FolderWidget* widget = priv(*dialog)->folderWidget;
    // Selecting works on listed rows, so the file has to be in the model before it is chosen.
    QTRY_VERIFY(widget->model()->rowCount() > 0);
    widget->selectEntries({chosen});
    QTRY_COMPARE(widget->selectedEntries(), EntryList{chosen});
    QCOMPARE(priv(*dialog)->nameEdit->text(), chosen.fileName());
    // Clearing the selection leaves the name in the field. What selectedEntries returns next
    // therefore comes from the typed text, which is the way back that this case is about.
    widget->selectEntries({});
    const EntryList typed = dialog->selectedEntries();
    QCOMPARE(typed.size(), 1);
    // Compares the encoded bytes and not the strings, because only the bytes show whether the same
    // file on disk is meant.
    QCOMPARE(QFile::encodeName(typed.first().localPath()), full);
    dialog.reset();
    // Removed after the dialog is gone, so that the next row starts with an empty folder and its
    // listing holds just its own file.
    QVERIFY(QFile::remove(QFile::decodeName(full)));
}

void TestFileDialog::saveTakesTypedName()
{
    // The name field has the focus, and a new name starting like an
    // existing one stays as typed, completions offered or not.
    auto dialog = listedDialog(QStringLiteral("docs"), FileDialog::SaveMode);
    QVERIFY(dialog);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    QLineEdit* edit = priv(*dialog)->nameEdit;
    // The focus may arrive after the window has become active, so this waits for it before typing.
    // The keys then go to whatever widget has the focus, which would reveal a field that had lost
    // it.
    QTRY_COMPARE(QApplication::focusWidget(), edit);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab-new.txt"), Qt::NoModifier, 30);
    QCOMPARE(edit->text(), QStringLiteral("ab-new.txt"));
    QVERIFY(priv(*dialog)->folderWidget->selectedEntries().isEmpty());
    // A view replaced meanwhile, as a folder's own view settings do, leaves
    // the focus where the user types.
    FolderWidget* folder = priv(*dialog)->folderWidget;
    QAbstractItemView* before = folder->itemView();
    // Picks the view that is not shown now, because asking for the current one might leave the
    // same widget in place and test nothing.
    if (folder->model()->mode() == Model::TableViewMode)
        folder->applyListView();
    else
        folder->applyTableView();
    QVERIFY(folder->itemView() != before);
    // The new view takes a focus set on it once it shows.
    QTRY_VERIFY(folder->itemView()->isVisible());
    QCOMPARE(QApplication::focusWidget(), edit);
    // Return goes to the focus widget and has to accept the dialog from the name field. The result
    // is waited for and then the typed name is read back, not a completion such as a.txt.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(names(dialog->selectedEntries()), QStringList{"ab-new.txt"});
}

// A dialog made for opening and then switched, as the plug-in makes its
// save dialog, also starts with the name.
void TestFileDialog::switchedToSaving()
{
    // Made for opening, where the focus could start elsewhere. setMode comes before show, so the
    // first focus already has to follow the new mode.
    FileDialog dialog(nullptr, QString(), entry(QStringLiteral("docs")), FileDialog::OpenMode, {},
                      ModelFilter::EntryFilters());
    dialog.setMode(FileDialog::SaveMode);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QLineEdit* edit = priv(dialog)->nameEdit;
    QTRY_COMPARE(QApplication::focusWidget(), edit);
    QTest::keyClicks(edit, QStringLiteral("ab-new.txt"), Qt::NoModifier, 30);
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(names(dialog.selectedEntries()), QStringList{"ab-new.txt"});
}

void TestFileDialog::tabOrder_data()
{
    QTest::addColumn<int>("viewMode");
    QTest::newRow("list") << int(Model::ListViewMode);
    QTest::newRow("table") << int(Model::TableViewMode);
    QTest::newRow("icons") << int(Model::IconViewMode);
}

// Tab goes from the folder's items to the name field and back, whichever
// view shows them.
void TestFileDialog::tabOrder()
{
    QFETCH(int, viewMode);
    auto dialog = listedDialog(QStringLiteral("docs"), FileDialog::OpenMode);
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    // Changing the mode may replace the view widget, so itemView() is fetched again afterwards and
    // must be visible before it can take the focus.
    dialog->setViewMode(viewMode);
    FolderWidget* folder = priv(*dialog)->folderWidget;
    QTRY_VERIFY(folder->itemView() && folder->itemView()->isVisible());
    QAbstractItemView* view = folder->itemView();
    view->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), view);
    QTest::keyClick(view, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), priv(*dialog)->nameEdit);
    // Shift+Tab reaches a widget as Key_Backtab with the Shift modifier, so both are sent. The
    // first step back leads from the name to the items and the second from the items to the
    // places.
    QTest::keyClick(priv(*dialog)->nameEdit, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), view);
    QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), priv(*dialog)->places->view());
}

void TestFileDialog::selectionEcho()
{
    auto dialog = listedDialog(QStringLiteral("docs"), FileDialog::OpenMode);
    QVERIFY(dialog);
    dialog->setFileMode(FileDialog::ExistingFiles);
    FolderWidget* widget = priv(*dialog)->folderWidget;
    QLineEdit* edit = priv(*dialog)->nameEdit;
    QStringList order;
    // Both signals write into one list, which lets the case check their order and not only that
    // they came.
    connect(dialog.get(), &FileDialog::entriesSelected, this, [&order] { order << "entries"; });
    connect(dialog.get(), &FileDialog::entrySelected, this, [&order] { order << "entry"; });

    widget->selectEntries({entry(QStringLiteral("docs/a.txt"))});
    QTRY_COMPARE(edit->text(), QStringLiteral("a.txt"));
    // Only the last two records are compared, as passing through other selections may have emitted
    // more before. The list signal comes first and the single one after it.
    QCOMPARE(order.mid(order.size() - 2), (QStringList{"entries", "entry"}));

    widget->selectEntries(
        QVector<Entry>{entry(QStringLiteral("docs/a.txt")), entry(QStringLiteral("docs/b.txt"))});
    // A single name is shown bare, but several are each put in quotes with a space between them,
    // the same form that typedEntries reads back.
    QTRY_COMPARE(edit->text(), QStringLiteral("\"a.txt\" \"b.txt\""));
    QCOMPARE(names(dialog->selectedEntries()), (QStringList{"a.txt", "b.txt"}));

    // Cleared first: selectEntries passes through a selection of a file
    // and the folder.
    widget->selectEntries({});
    widget->selectEntries({entry(QStringLiteral("docs/Reports"))});
    QTRY_COMPARE(widget->selectedEntries(), EntryList{entry(QStringLiteral("docs/Reports"))});
    // Selecting a folder does not touch the field, so the names of the files chosen before remain
    // in it.
    QCOMPARE(edit->text(), QStringLiteral("\"a.txt\" \"b.txt\""));

    // Typing selects without rewriting the field; "//" and "\" clear.
    for (const QString& typed : {QStringLiteral("\"b.txt\" \"c.md\""), QStringLiteral("//x"),
                                 QStringLiteral("\\x"), QStringLiteral("c.md")}) {
        // The text is set first and then passed on, as it would be after typing. If
        // autoCompleteFileName rewrote the field, the comparison below would catch it. The list
        // ends with c.md, so that one file is left selected for the next check.
        edit->setText(typed);
        dialog->autoCompleteFileName(typed);
        QCOMPARE(edit->text(), typed);
    }
    QCOMPARE(widget->selectedEntries(), EntryList{entry(QStringLiteral("docs/c.md"))});
    // c.md is selected at this point, so an empty selection afterwards shows that the text cleared
    // it.
    edit->setText(QStringLiteral("//x"));
    dialog->autoCompleteFileName(edit->text());
    QVERIFY(widget->selectedEntries().isEmpty());
}

// In mode, 0 opens and 1 saves. An answer of 0 keeps the Ok that init sets. The box column is the
// title, a colon and the text of the one message expected.
void TestFileDialog::accepting_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("box");     // "" when none
    QTest::addColumn<bool>("accepted");

    const QString none = QString();
    const QString replace = QStringLiteral("Save file:a.txt already exists.\nDo you want to replace it?");
    QTest::newRow("nothing") << 0 << 0 << true << "" << 0 << "Open file:No entry is selected." << false;
    // Typing the name of a folder goes into that folder instead of accepting, without a message.
    // The end of accepting checks the new current folder for this row.
    QTest::newRow("folder entered") << 0 << 0 << true << "Reports" << 0 << none << false;
    QTest::newRow("not found") << 0 << 1 << true << "zz.txt" << 0
                               << "Open file:zz.txt\nFile not found.\nPlease verify the correct file name was given."
                               << false;
    // a.txt exists and zz.txt does not. One missing name is enough to refuse the whole list, and
    // the message names just that one.
    QTest::newRow("files not found") << 0 << 2 << true << "\"a.txt\" \"zz.txt\"" << 0
                                     << "Open file:zz.txt\nFile not found.\nPlease verify the correct file name was given."
                                     << false;
    QTest::newRow("existing files") << 0 << 2 << true << "\"a.txt\" \"b.txt\"" << 0 << none << true;
    QTest::newRow("replace no") << 1 << 0 << true << "a.txt" << int(QMessageBox::No) << replace << false;
    QTest::newRow("replace yes") << 1 << 0 << true << "a.txt" << int(QMessageBox::Yes) << replace << true;
    QTest::newRow("no confirm") << 1 << 0 << false << "a.txt" << 0 << none << true;
    QTest::newRow("open never asks") << 0 << 0 << true << "a.txt" << 0 << none << true;
    QTest::newRow("new name") << 1 << 0 << true << "new.txt" << 0 << none << true;
    QTest::newRow("archive as file") << 0 << 1 << true << "arch.zip" << 0 << none << true;
    // A file mode outside the named ones does not stop a save under a new name.
    QTest::newRow("file mode 7") << 1 << 7 << true << "zz.txt" << 0 << none << true;
    // A file name can look like markup, and the message must show it letter for letter. The check
    // on plain text in accepting covers the same point.
    QTest::newRow("markup name") << 1 << 0 << true << "<b>x.txt" << int(QMessageBox::No)
                                 << "Save file:<b>x.txt already exists.\nDo you want to replace it?"
                                 << false;
}

void TestFileDialog::accepting()
{
    QFETCH(int, mode);
    QFETCH(int, fileMode);
    QFETCH(bool, confirm);
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(QString, box);
    QFETCH(bool, accepted);
    FileDialog dialog(nullptr, QString(), entry(QStringLiteral("docs")), FileDialog::Mode(mode),
                      {}, ModelFilter::EntryFilters());
    dialog.setFileMode(FileDialog::FileMode(fileMode));
    dialog.setConfirmOverwrite(confirm);
    priv(dialog)->nameEdit->setText(typed);
    // Left alone for 0, since that is not a button and the answerer would have nothing to press.
    if (answer)
        m_answerer.boxAnswer = answer;
    QStringList order;
    connect(&dialog, &FileDialog::aboutToAccept, this, [&] { order << "about"; });
    connect(&dialog, &QDialog::accepted, this, [&] { order << "accepted"; });
    dialog.accept();
    QCOMPARE(m_answerer.boxes, box.isEmpty() ? QStringList() : QStringList{box});
    // Boxes that quote a file name must be set to plain text, or a name such as <b>x.txt would be
    // rendered as markup. The message about no entry holds no name and is let through.
    for (bool plain : qAsConst(m_answerer.boxPlainTexts))
        QVERIFY(plain || box.startsWith(QLatin1String("Open file:No")));
    // aboutToAccept comes on every attempt, even one that is refused afterwards, while accepted
    // follows only when the dialog really closes with a result.
    QCOMPARE(order, accepted ? (QStringList{"about", "accepted"}) : (QStringList{"about"}));
    if (typed == QLatin1String("Reports"))
        QCOMPARE(dialog.currentEntry(), entry(QStringLiteral("docs/Reports")));
}

void TestFileDialog::operations()
{
    FileDialog dialog(nullptr, QString(), entry(QStringLiteral("docs")), FileDialog::OpenMode, {},
                      ModelFilter::EntryFilters());
    FolderWidget* widget = priv(dialog)->folderWidget;
    dialog.setAcceptButtonText(QStringLiteral("Take"));
    dialog.setRejectButtonText(QStringLiteral("Leave"));
    dialog.setMode(FileDialog::SaveMode);
    // A text set by the program outlives a change of mode. An empty text takes it back, and the
    // default is then that of the current mode: Save, not the Open the dialog began with.
    QCOMPARE(dialog.acceptButtonText(), QStringLiteral("Take"));
    dialog.setAcceptButtonText(QString());
    dialog.setRejectButtonText(QString());
    QCOMPARE(dialog.acceptButtonText(), QStringLiteral("Save"));
    QCOMPARE(dialog.rejectButtonText(), QStringLiteral("Cancel"));

    // The modes 2, 8 and 16 are taken over. After each, 4 and 3 are tried and must leave the mode
    // as it was, so a bad number from a caller or from stored settings changes nothing.
    for (int mode : {2, 8, 16}) {
        dialog.setViewMode(mode);
        QCOMPARE(dialog.viewMode(), mode);
        dialog.setViewMode(4);
        dialog.setViewMode(3);
        QCOMPARE(dialog.viewMode(), mode);
    }

    dialog.setFileMode(FileDialog::ExistingFiles);
    QCOMPARE(widget->itemView()->selectionMode(), QAbstractItemView::ExtendedSelection);
    // An unnamed file mode keeps the extended selection that ExistingFiles had just set. Going to
    // ExistingFile afterwards shows that the view can still return to a single selection.
    dialog.setFileMode(FileDialog::FileMode(7));
    QCOMPARE(widget->itemView()->selectionMode(), QAbstractItemView::ExtendedSelection);
    dialog.setFileMode(FileDialog::ExistingFile);
    QCOMPARE(widget->itemView()->selectionMode(), QAbstractItemView::SingleSelection);

    // Both labels are made without a parent. Adding them must make the dialog their parent, which
    // then also deletes them.
    auto* side = new QLabel(QStringLiteral("side"));
    auto* bottom = new QLabel(QStringLiteral("bottom"));
    dialog.addSideWidget(side);
    dialog.addBottomWidget(bottom);
    QCOMPARE(side->parentWidget(), &dialog);
    QCOMPARE(bottom->parentWidget(), &dialog);
    QCOMPARE(dialog.extraControlsLayout()->rowCount(), 2);

    // The entry lies in another folder than the current one, so selecting it has to change the
    // folder and fill the name field as well.
    dialog.selectEntry(entry(QStringLiteral("pics/small.png")));
    QCOMPARE(dialog.currentEntry(), entry(QStringLiteral("pics")));
    QCOMPARE(priv(dialog)->nameEdit->text(), QStringLiteral("small.png"));
}

void TestFileDialog::staticGetters()
{
    const Entry docs = entry(QStringLiteral("docs"));
    const ModelFilter::EntryFilters none;
    // The answer is arranged before the getter is called, because the getter blocks until its
    // dialog closes. A rejected dialog gives a null entry, or an empty list from the getter for
    // several.
    MarlinTest::answerNextDialog<FileDialog>([](FileDialog* dialog) { dialog->reject(); });
    QVERIFY(FileDialog::getOpenEntry(nullptr, QString(), docs, {}, none).isNull());
    MarlinTest::answerNextDialog<FileDialog>([](FileDialog* dialog) { dialog->reject(); });
    QVERIFY(FileDialog::getOpenEntries(nullptr, QString(), docs, {}, none).isEmpty());

    const auto typeAndAccept = [](const QString& text) {
        // The text is captured by value: the returned function runs later, inside the getter, when
        // the argument it came from is gone.
        return [text](FileDialog* dialog) {
            FileDialogPrivate::get(dialog)->nameEdit->setText(text);
            dialog->accept();
        };
    };
    MarlinTest::answerNextDialog<FileDialog>(typeAndAccept(QStringLiteral("a.txt")));
    QCOMPARE(FileDialog::getOpenEntry(nullptr, QString(), docs, {}, none),
             entry(QStringLiteral("docs/a.txt")));
    MarlinTest::answerNextDialog<FileDialog>(typeAndAccept(QStringLiteral("new.txt")));
    QCOMPARE(FileDialog::getSaveEntry(nullptr, QString(), docs, {}, none),
             entry(QStringLiteral("docs/new.txt")));
    MarlinTest::answerNextDialog<FileDialog>(typeAndAccept(QStringLiteral("\"a.txt\" \"c.md\"")));
    QCOMPARE(names(FileDialog::getOpenEntries(nullptr, QString(), docs, {}, none)),
             (QStringList{"a.txt", "c.md"}));
}

// The dialog grows by the preview and shrinks back; the saved width leaves
// the preview out.
void TestFileDialog::preview()
{
    QSettings().remove(nameFilterGroup);
    auto dialog = listedDialog(QStringLiteral("pics"));
    QVERIFY(dialog);
    FileDialogPrivate* p = priv(*dialog);
    // Measured before the preview is switched on. Every later width in this case is compared with
    // it.
    const int width = dialog->width();
    p->previewAction->setChecked(true);
    p->folderWidget->selectEntries({entry(QStringLiteral("pics/wide.png"))});
    QTRY_VERIFY(p->previewLabel->isVisible());
    QTRY_VERIFY(dialog->width() > width);
    const int grown = dialog->width();
    // wide.png is 200 pixels wide, so the dialog must grow by at least that much. small.png with
    // its 40 pixels must then leave it narrower than this but still wider than without a preview.
    QVERIFY(grown >= width + 200);
    p->folderWidget->selectEntries({entry(QStringLiteral("pics/small.png"))});
    // Another picture: a narrower preview.
    QTRY_VERIFY(p->previewLabel->isVisible() && dialog->width() < grown
                && dialog->width() > width);
    p->folderWidget->selectEntries({});
    QTRY_VERIFY(!p->previewLabel->isVisible());
    QCOMPARE(dialog->width(), width);

    p->folderWidget->selectEntries({entry(QStringLiteral("pics/wide.png"))});
    QTRY_VERIFY(p->previewLabel->isVisible());
    QTRY_VERIFY(dialog->width() >= width + 200);
    // Destroying the dialog is what writes its settings. The preview is still showing, so the
    // stored width has to be the one from before it: a dialog of 640 that had grown to 840 must
    // store 640, or it would grow with each use.
    dialog.reset();
    QCOMPARE(QSettings().value(nameFilterGroup + QStringLiteral("/width")).toInt(), width);
    QCOMPARE(QSettings().value(nameFilterGroup + QStringLiteral("/previewIsOn")).toBool(), true);
    QSettings().remove(nameFilterGroup);
}

void TestFileDialog::previewRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("fifo") << "special/fifo.png";
    QTest::newRow("socket") << "special/socket.png";
    QTest::newRow("unreadable") << "special/unreadable.png";
}

// Nothing that is not a readable regular file gives a preview, and the
// dialog keeps answering meanwhile.
void TestFileDialog::previewRefused()
{
    QFETCH(QString, name);
    if (name.contains(QLatin1String("unreadable")) && ::geteuid() == 0)
        QSKIP("root reads every file");
    auto dialog = listedDialog(QStringLiteral("special"));
    QVERIFY(dialog);
    FileDialogPrivate* p = priv(*dialog);
    p->previewAction->setChecked(true);
    p->folderWidget->selectEntries({entry(name)});
    // Makes sure that the file really is selected, since a missing preview would prove nothing
    // without it.
    QTRY_COMPARE(p->folderWidget->selectedEntries(), EntryList{entry(name)});
    // There is no signal for a preview that does not come, so this gives a wrong one time to
    // appear.
    QTest::qWait(300);
    QVERIFY(!p->previewLabel->isVisible());
    // The dialog is destroyed after the group has been removed below and writes its settings once
    // more. With the preview switched off first, it does not leave it on for later cases.
    p->previewAction->setChecked(false);
    QSettings().remove(nameFilterGroup);
}

void TestFileDialog::settings()
{
    QSettings().remove(nameFilterGroup);
    {
        // With no stored group the dialog takes its default size and no preview. The inner scope
        // ends its life, and so stores the new size, before the values are read.
        FileDialog dialog(nullptr, QString(), entry(QStringLiteral("docs")), FileDialog::OpenMode,
                          {}, ModelFilter::EntryFilters());
        QCOMPARE(dialog.size(), QSize(640, 480));
        QVERIFY(!priv(dialog)->previewAction->isChecked());
        dialog.resize(500, 300);
    }
    QSettings host;
    host.beginGroup(nameFilterGroup);
    QCOMPARE(host.value(QStringLiteral("width")).toInt(), 500);
    QCOMPARE(host.value(QStringLiteral("height")).toInt(), 300);
    QVERIFY(host.contains(QStringLiteral("splitterState")));
    QVERIFY(host.contains(QStringLiteral("folderWidgetState")));
    QCOMPARE(host.value(QStringLiteral("previewIsOn")).toBool(), false);
    // Wider than the screen, as after moving to a smaller monitor. The next dialog must be cut to
    // the available width, while the height of 300 fits and is kept.
    host.setValue(QStringLiteral("width"), 5000);
    host.endGroup();
    host.sync();
    FileDialog dialog(nullptr, QString(), entry(QStringLiteral("docs")), FileDialog::OpenMode, {},
                      ModelFilter::EntryFilters());
    QCOMPARE(dialog.width(), QGuiApplication::primaryScreen()->availableGeometry().width());
    QCOMPARE(dialog.height(), 300);
}

// A splitter placed before comes back where it was: the places panel does
// not widen to its names over it as the places come.
void TestFileDialog::storedSplitterWins()
{
    QSettings().remove(nameFilterGroup);
    {
        FileDialog dialog(nullptr, QString(), entry(QStringLiteral("docs")), FileDialog::OpenMode,
                          {}, ModelFilter::EntryFilters());
        // The sizes add up to 640, the dialog's default width. At 60 pixels the places are kept
        // narrower than their names, so that any widening would show.
        priv(dialog)->splitter->setSizes({60, 580});
    }
    auto dialog = listedDialog(QStringLiteral("docs"));
    QVERIFY(dialog);
    FileDialogPrivate* p = priv(*dialog);
    const QAbstractItemModel* places = p->places->view()->model();
    // The places come from the service some time after the dialog opens. A row named Samba is
    // taken as the sign that they have arrived.
    const auto filled = [places] {
        for (int row = 0; row < places->rowCount(); ++row) {
            if (places->index(row, 0).data().toString() == QLatin1String("Samba"))
                return true;
        }
        return false;
    };
    QTRY_VERIFY(filled());
    // The panel's width is fitted from this timer, so the sizes are read only once it has stopped.
    // Earlier, an unchanged splitter would not yet mean anything.
    QTRY_VERIFY(!p->placesFitTimer.isActive());
    // Following them would have given the places their names' width or
    // half the splitter, whichever is less.
    const QList<int> sizes = p->splitter->sizes();
    // With sizes of 60 and 580, half is 320. If the longest name needs 120, following the names
    // would give min(120, 320) = 120, and the stored 60 is less, so the check passes.
    const int followed =
        qMin(p->places->view()->sizeHintForColumn(0), (sizes.at(0) + sizes.at(1)) / 2);
    QVERIFY2(sizes.at(0) < followed,
             qPrintable(QStringLiteral("%1 of %2").arg(sizes.at(0)).arg(followed)));
    QSettings().remove(nameFilterGroup);
}

// The saved folder state wins over the layout of the tablet mode that the
// constructor applies.
void TestFileDialog::folderStateAfterLayout_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("table") << 8;
    QTest::newRow("icons") << 2;
}

void TestFileDialog::folderStateAfterLayout()
{
    QFETCH(int, mode);
    QSettings().remove(nameFilterGroup);
    {
        FileDialog dialog(nullptr, QString(), entry(QStringLiteral("docs")), FileDialog::OpenMode,
                          {}, ModelFilter::EntryFilters());
        // Handles the events waiting after construction, so that a layout applied from them cannot
        // undo the view mode chosen on the next line.
        QTest::qWait(0);
        dialog.setViewMode(mode);
        QCOMPARE(dialog.viewMode(), mode);
    }
    FileDialog dialog(nullptr, QString(), entry(QStringLiteral("docs")), FileDialog::OpenMode, {},
                      ModelFilter::EntryFilters());
    // Waits, because the state may be restored only once the event loop runs. The mode must be the
    // one the first dialog stored when it was destroyed.
    QTRY_COMPARE(dialog.viewMode(), mode);
    QSettings().remove(nameFilterGroup);
}

void TestFileDialog::oldStylePlaces()
{
    {
        FileDialog dialog(nullptr, QString(), entry(QStringLiteral("docs")),
                          FileDialog::OpenMode, {}, ModelFilter::EntryFilters());
        QVERIFY(!qobject_cast<PlacesWidget*>(priv(dialog)->places->view()));
    }
    // These are the library's own settings and not those of the host program. The file is written
    // and synced first, and refresh() then makes the shared Settings object read it again.
    QSettings file(QStringLiteral("norvale"), QStringLiteral("marlin"));
    file.setValue(QStringLiteral("Global/oldStylePlacesWidget"), true);
    file.sync();
    Settings::ptr()->refresh();
    QVERIFY(Settings::ptr()->oldStylePlacesWidget());
    {
        // The kind of places view is chosen when a dialog is built, so a new dialog is made after
        // the change.
        FileDialog dialog(nullptr, QString(), entry(QStringLiteral("docs")),
                          FileDialog::OpenMode, {}, ModelFilter::EntryFilters());
        QVERIFY(qobject_cast<PlacesWidget*>(priv(dialog)->places->view()));
    }
    // Put back, because the Settings object is shared and the cases that follow expect the newer
    // places view.
    file.setValue(QStringLiteral("Global/oldStylePlacesWidget"), false);
    file.sync();
    Settings::ptr()->refresh();
    QVERIFY(!Settings::ptr()->oldStylePlacesWidget());
}

// A style change into tablet mode switches the layout; each mode keeps
// the states it had.
void TestFileDialog::tabletMode()
{
    QVERIFY(!wrenInTabletMode());
    auto dialog = listedDialog(QStringLiteral("docs"));
    QVERIFY(dialog);
    FileDialogPrivate* p = priv(*dialog);
    QTRY_COMPARE(p->toolBar->iconSize(), QSize(16, 16));
    QVERIFY(!p->folderWidget->showSelectionControl());
    // Gives the desktop mode a state of its own, taken on the next line, to compare with after the
    // way into tablet mode and back.
    p->places->setIconSize(IconSize(24));
    const QByteArray desktopPlaces = p->places->saveState();

    wrenSetTabletMode(true);
    // Read from the style while tablet mode is on, since the large icon size depends on the style
    // and is not a fixed number as the desktop's 16 is.
    const int big = dialog->style()->pixelMetric(QStyle::PM_ToolBarIconSize);
    QTRY_VERIFY(p->folderWidget->showSelectionControl());
    QCOMPARE(p->toolBar->iconSize(), QSize(big, big));
    // Tablet mode has had no state of its own so far, so the places start from its default and do
    // not take over the 24 pixel icons set for the desktop.
    QCOMPARE(p->places->saveState(), PlacesWidgetBase::defaultState(true));

    wrenSetTabletMode(false);
    QTRY_VERIFY(!p->folderWidget->showSelectionControl());
    QCOMPARE(p->toolBar->iconSize(), QSize(16, 16));
    // The desktop state has to come back byte for byte, which also shows that the tablet state was
    // kept apart from it.
    QCOMPARE(p->places->saveState(), desktopPlaces);
}

// A name typed under a pure place names nothing: accepting says so.
void TestFileDialog::pureplaceName()
{
    const Entry workgroup = VFS::ptr()->placeBase()->placeEntry(QStringLiteral("Samba/WG1"));
    QVERIFY(workgroup.isPurePlace());
    FileDialog dialog(nullptr, QString(), workgroup, FileDialog::SaveMode, {},
                      ModelFilter::EntryFilters());
    QCOMPARE(dialog.currentEntry(), workgroup);
    priv(dialog)->nameEdit->setText(QStringLiteral("name.txt"));
    for (const Entry& typed : dialog.typedEntries())
        QVERIFY(!typed.isNull());
    // A pure place has no folder behind it that could hold name.txt, so the text gives no entry at
    // all, not even a null one that a caller might try to save to.
    QVERIFY(dialog.typedEntries().isEmpty());
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.accept();
    // The message is the same as for an empty field, with the title for saving, and the dialog
    // does not accept.
    QCOMPARE(m_answerer.boxes, QStringList{"Save file:No entry is selected."});
    QVERIFY(accepted.isEmpty());
}

// Creates the QApplication that the widgets need and runs the slots. The class with Q_OBJECT is
// defined in this source file, so its moc output is included right after.
QTEST_MAIN(TestFileDialog)
#include "tst_filedialog.moc"
