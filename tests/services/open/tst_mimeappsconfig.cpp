// The associations editor and its dialog in the test's own process, over
// real desktop files and mimeapps.list files: the editor's cases as one
// table of steps, the browser picked as a program file, what gio and
// xdg-mime read after a save, the dialog's buttons, keys, help and size,
// the modal mail form of the store object, and a service that still quits
// after its editor was used.

#include "urlcatcher.h"
#include "dialogs/applicationdialog.h"
#include "dialogs/appschoosewidget.h"
#include "dialoganswer.h"
#include "fakevfsservice.h"
#include "dialogs/filedialog.h"
#include "runtime/global.h"
#include "mimeappsconfig.h"
#include "mimeappscore.h"
#include "mimeappsdialog.h"
#include "mimeappslistfixture.h"
#include "storedlists.h"
#include "mimeappsobject.h"
#include "runtime/mimerelatedsettings.h"
#include "mimestreewidget.h"
#include "openobject.h"
#include "openservice.h"
#include "serviceprogram.h"
#include "vfs.h"
#include "windowanswerer.h"
#include "wrenmimeappslists.h"

#include <KIconDialog>

#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QtTest>

using namespace Marlin;

namespace {

// The mail command that the form offers beside a stored one. The tests compare it as plain text,
// so the % words in it have to stay exactly as the form lists them.
const QString mailTemplate = QStringLiteral(
    "thunderbird -compose \"to=%address,cc=%cc,bcc=%bcc,subject=%subject,body=%body,attachment='%attach'\"");

QStringList ids(const AppInfoList& apps)
{
    return MarlinTest::desktopIds(apps);
}

QByteArray userList()
{
    return MarlinTest::userMimeappsList();
}

// The editor's widgets by their names.
struct Form
{
    // findChild() gives null when no descendant has both this name and this class, so a widget
    // that is renamed or replaced in the form has to change here too.
    explicit Form(QWidget* editor)
        : tab(editor->findChild<QTabWidget*>(QStringLiteral("pTab"))),
          filter(editor->findChild<QLineEdit*>(QStringLiteral("pLEMimeSearch"))),
          tree(editor->findChild<MimesTreeWidget*>(QStringLiteral("pLVMimes"))),
          pages(editor->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))),
          apps(editor->findChild<AppsChooseWidget*>(QStringLiteral("availableAppsPage"))),
          webApp(editor->findChild<QRadioButton*>(QStringLiteral("pRBWebBrowserApp"))),
          webApps(editor->findChild<QComboBox*>(QStringLiteral("pCBWebBrowserApp"))),
          webCommand(editor->findChild<QRadioButton*>(QStringLiteral("pRBWebBrowserCommand"))),
          webField(editor->findChild<QLineEdit*>(QStringLiteral("pLEWebBrowser"))),
          webMenu(editor->findChild<QToolButton*>(QStringLiteral("pTBWebBrowserFromMenu"))),
          webBrowse(editor->findChild<QToolButton*>(QStringLiteral("pPBWebBrowserBrowse"))),
          mailApp(editor->findChild<QRadioButton*>(QStringLiteral("pRBMailClientApp"))),
          mailApps(editor->findChild<QComboBox*>(QStringLiteral("pCBMailClientApp"))),
          mailCommand(editor->findChild<QRadioButton*>(QStringLiteral("pRBMailClientCommand"))),
          mailField(editor->findChild<QComboBox*>(QStringLiteral("pCBMailClient")))
    {
    }

    QTreeWidget* appRows() const { return apps->findChild<QTreeWidget*>(QStringLiteral("pLVApps")); }
    // Items with empty text count as well: an empty item followed by the template joins to
    // "|thunderbird ...", which is how a row can see the empty one.
    QStringList mailItems() const
    {
        QStringList items;
        for (int i = 0; i < mailField->count(); ++i)
            items << mailField->itemText(i);
        return items;
    }
    // The row of a type, or of a media type when it has no "/".
    QModelIndex row(const QString& name) const
    {
        QAbstractItemModel* model = tree->model();
        // "text/plain" gives "text", and a bare "text" stays whole, so both kinds of name find
        // their top row the same way.
        const QString media = name.section(QLatin1Char('/'), 0, 0);
        for (int top = 0; top < model->rowCount(); ++top) {
            const QModelIndex parent = model->index(top, 0);
            if (parent.data().toString() != media)
                continue;
            if (!name.contains(QLatin1Char('/')))
                return parent;
            for (int child = 0; child < model->rowCount(parent); ++child) {
                const QModelIndex index = model->index(child, 0, parent);
                // A child is matched by the full type kept in its data role, "text/plain",
                // whatever text the row displays.
                if (index.data(Qt::UserRole + 1).toString() == name)
                    return index;
            }
        }
        // The invalid index tells that no row fits; click() turns it into false, which fails the
        // step.
        return {};
    }
    bool click(const QString& name) const
    {
        const QModelIndex index = row(name);
        if (!index.isValid())
            return false;
        // The click needs a point inside the viewport. scrollTo() also opens a collapsed parent;
        // without it visualRect() of a hidden child is empty and the click would miss the row.
        tree->scrollTo(index);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
        return true;
    }

    QTabWidget* tab;
    QLineEdit* filter;
    MimesTreeWidget* tree;
    QStackedWidget* pages;
    AppsChooseWidget* apps;
    QRadioButton* webApp;
    QComboBox* webApps;
    QRadioButton* webCommand;
    QLineEdit* webField;
    QToolButton* webMenu;
    QToolButton* webBrowse;
    QRadioButton* mailApp;
    QComboBox* mailApps;
    QRadioButton* mailCommand;
    QComboBox* mailField;
};

} // namespace


// Every case shares one folder, one set of applications and one fake VFS service, made once in
// initTestCase(). QTest calls init() before each case and each row of a table, so what a row
// stored does not reach the next one. A case that stores something in a new place has to have it
// removed there.
class TestMimeAppsConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void editor_data();
    void editor();
    void browserProgram_data();
    void browserProgram();
    void peersReadTheBrowser();
    void typesWrittenInNameOrder();
    void dialog_data();
    void dialog();
    void dialogSize();
    void mailPreset();
    void serviceQuitsAfterEditor();
    void releaseGivesUpNameAndObjects();

private:
    QString check(const Form& form, const QString& what);
    QString writeExecutable(const QByteArray& relative);

    // Declared first and so destroyed last: the folder outlives the answerer and the fake service
    // below.
    QTemporaryDir m_dir;
    QString m_root;
    QString m_apps;
    MarlinTest::WindowAnswerer m_answerer;
    MarlinTest::FakeVfsService m_vfs;
};

void TestMimeAppsConfig::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The temporary folder may be reached through a symbolic link. The browser cases compare paths
    // as text, so all paths are built from the resolved one.
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    // This also sets XDG_DATA_DIRS, so it comes before anything that looks for desktop files or
    // reads the MIME database.
    m_apps = MarlinTest::setUpMimeAppsShare(m_root);
    QVERIFY(!m_apps.isEmpty());
    // Three applications for the same two types. With nothing stored, the rows of the editor table
    // expect them as editor, other, viewer, which is not the order in which they are made here.
    for (const char* name : {"viewer", "editor", "other"})
        QVERIFY(!MarlinTest::writeApplication(m_apps, QString::fromLatin1(name) + QStringLiteral(".desktop"),
                                              "text/plain;image/png;")
                     .isEmpty());
    // Two browsers for the same schemes: browser-a is what the form shows with nothing stored, so
    // a case that saves browser-b can tell the saved choice from that default.
    for (const char* name : {"browser-a", "browser-b"})
        QVERIFY(!MarlinTest::writeApplication(m_apps, QString::fromLatin1(name) + QStringLiteral(".desktop"),
                                              "x-scheme-handler/http;x-scheme-handler/https;")
                     .isEmpty());
    QVERIFY(!MarlinTest::writeApplication(m_apps, QStringLiteral("mailer.desktop"), "x-scheme-handler/mailto;")
                 .isEmpty());
    // By the MIME applications standard the desktop's name selects desktop-specific lists. The
    // tools that a case starts inherit it from this process, together with XDG_DATA_DIRS.
    qputenv("XDG_CURRENT_DESKTOP", "Wren");
    // Before the settings are first read: the idle time of the service that
    // one case makes here.
    MarlinTest::writeServiceLifeTime(500);
    QVERIFY(m_vfs.start());
    QVERIFY(VFS::ptr());
    // The modal windows that the test answers itself.
    m_answerer.onModal = [](QWidget* window) {
        return qobject_cast<FileDialog*>(window) || qobject_cast<ApplicationDialog*>(window)
            || qobject_cast<MimeAppsDialog*>(window) || qobject_cast<KIconDialog*>(window);
    };
    m_answerer.start();
}

void TestMimeAppsConfig::init()
{
    // Every list is removed, not only the one the editor writes, as an entry left in another one
    // could still rank or hide applications.
    for (const QString& file : GetMimeappsLists())
        QFile::remove(file);
    // typesWrittenInNameOrder() counts on the names tool.desktop and tool-1.desktop being free, so
    // the files made for commands in earlier cases have to go.
    QDir(MimeAppsCore::customApplicationsFolder()).removeRecursively();
    // Removing the group takes the stored width and height with it, so that a dialog opens at its
    // layout's size unless the case itself stored another.
    Global::ptr()->settings()->remove(QStringLiteral("mimeAppsDialog"));
    m_answerer.clear();
    m_answerer.boxAnswer = QMessageBox::Yes;
}

// Writes a small script below m_root that its owner can start. relative may hold folders and odd
// characters, as in "my browsers/Web 100% Browser"; the result is the full path, or empty when the
// file could not be written.
QString TestMimeAppsConfig::writeExecutable(const QByteArray& relative)
{
    const QString path = MarlinTest::writeFixtureFile(QDir(m_root), QFile::decodeName(relative), "#!/bin/sh\nexit 0\n");
    // setPermissions() replaces the whole mode: the owner may read, write and execute, others get
    // nothing.
    if (!path.isEmpty())
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// One fact of the form or the store as a text, for the tables.
QString TestMimeAppsConfig::check(const Form& form, const QString& what)
{
    // The "stored", "default", "web" and "mail" facts come from the store and the others from the
    // widgets, so a row can tell an edit that is only shown from one that was saved.
    MimeAppsCore* store = MimeAppsCore::ptr();
    const auto enabled = [](const QWidget* widget) { return widget->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"); };
    if (what == QLatin1String("page"))
        return form.pages->currentWidget() == form.apps ? QStringLiteral("apps") : QStringLiteral("empty");
    if (what == QLatin1String("shown"))
        return ids(form.apps->appInfoList()).join(QLatin1Char(';'));
    // mid(7) cuts off "stored " and leaves the type: "stored text/plain" asks for "text/plain".
    // The "default " facts below cut eight characters in the same way.
    if (what.startsWith(QLatin1String("stored ")))
        return ids(store->mimeTypeApplications(what.mid(7))).join(QLatin1Char(';'));
    if (what.startsWith(QLatin1String("default ")))
        return MimeAppsCore::desktopId(store->defaultMimeTypeApplication(what.mid(8)));
    // A null text means that no command is stored and is spelled "<unset>"; an empty one that is
    // not null would show as an empty value, so the rows can tell the two apart.
    if (what == QLatin1String("web"))
        return store->defaultWebBrowserExec().isNull() ? QStringLiteral("<unset>") : store->defaultWebBrowserExec();
    if (what == QLatin1String("mail"))
        return store->defaultMailSenderExec().isNull() ? QStringLiteral("<unset>") : store->defaultMailSenderExec();
    // Reads like "app on [browser-a.desktop] off off off": the chosen mode, the application box
    // and its text, then whether the command field, the menu button and the browse button are
    // enabled.
    if (what == QLatin1String("web form"))
        return QStringLiteral("%1 %2 [%3] %4 %5 %6").arg(form.webApp->isChecked() ? "app" : "command",
                                                         enabled(form.webApps), form.webApps->currentText(),
                                                         enabled(form.webField), enabled(form.webMenu),
                                                         enabled(form.webBrowse));
    // One arg() call fills in all five texts in a single pass, so a "%1" inside a mail command
    // would stay as it is. The index is formatted apart and appended, as in "[mutt %t|...] #0".
    if (what == QLatin1String("mail form"))
        return QStringLiteral("%1 %2 [%3] %4 [%5]")
            .arg(form.mailApp->isChecked() ? "app" : "command", enabled(form.mailApps), form.mailApps->currentText(),
                 enabled(form.mailField), form.mailItems().join(QLatin1Char('|')))
            + QStringLiteral(" #%1").arg(form.mailField->currentIndex());
    if (what == QLatin1String("tab"))
        return QString::number(form.tab->currentIndex()) + (form.filter->hasFocus() ? QStringLiteral(" filter focused")
                                                                                    : QString());
    // No row expects this text, so a misspelled check fails at its comparison.
    return QStringLiteral("unknown check ") + what;
}

void TestMimeAppsConfig::editor_data()
{
    // setup: mimeapps.list of the user before the editor is made; args;
    // steps, each "select TYPE", "up ROW", "remove all", "web command TEXT",
    // "web app", "save", or "check WHAT = VALUE".
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("steps");
    // What the browser part shows while no command is stored: the first browser is chosen, and
    // everything that belongs to the command is disabled.
    const QString webDefault = QStringLiteral("app on [browser-a.desktop] off off off");
    // The mail box starts with an empty item for the missing command and has it selected, hence
    // the "|" right after the bracket and the index 0.
    QTest::newRow("nothing stored") << QByteArray() << QString()
                                    << QStringList{"check tab = 0 filter focused", "check web form = " + webDefault,
                                                   "check mail form = app on [mailer.desktop] off [|" + mailTemplate
                                                       + "] #0",
                                                   "check page = empty"};
    QTest::newRow("network tab first") << QByteArray() << "NetworkAppsTab" << QStringList{"check tab = 1"};
    // An unknown argument opens the first tab just as no argument does, with the focus in the
    // filter.
    QTest::newRow("other argument") << QByteArray() << "Other" << QStringList{"check tab = 0 filter focused"};
    // A stored command equal to the template is listed once, not a second time beside it.
    QTest::newRow("mail template stored")
        << QByteArray("[Network]\ndefaultMailSender=" + mailTemplate.toUtf8() + "\n") << QString()
        << QStringList{"check mail form = command off [mailer.desktop] on [" + mailTemplate + "] #0"};
    // Another stored command goes in front of the template and is selected. In command mode the
    // application boxes are disabled but still show the default application.
    QTest::newRow("other mail command and web command")
        << QByteArray("[Network]\ndefaultMailSender=mutt %t\ndefaultWebBrowser=firefox %U\n") << QString()
        << QStringList{"check mail form = command off [mailer.desktop] on [mutt %t|" + mailTemplate + "] #0",
                       "check web form = command off [browser-a.desktop] on on on"};
    // "up 1" turns editor, other, viewer into other, editor, viewer. Selecting the media type
    // hides the list, which must not lose the edit; the store keeps the old order until the save.
    QTest::newRow("media type row")
        << QByteArray() << QString()
        << QStringList{"select text/plain", "check page = apps", "up 1", "select text", "check page = empty",
                       "check stored text/plain = editor.desktop;other.desktop;viewer.desktop", "save",
                       "check stored text/plain = other.desktop;editor.desktop;viewer.desktop"};
    // "up 2" moves viewer to the second place for text/plain. image/png has the same applications
    // and must not take over that order, and coming back to text/plain must show it again.
    QTest::newRow("edited order kept across types")
        << QByteArray() << QString()
        << QStringList{"select text/plain", "up 2", "select image/png", "check shown = editor.desktop;other.desktop;viewer.desktop",
                       "select text/plain", "check shown = editor.desktop;viewer.desktop;other.desktop"};
    // The save has to pick up the list that is still on show. The application moved to the front
    // also becomes the type's default.
    QTest::newRow("edit saved without leaving the type")
        << QByteArray() << QString()
        << QStringList{"select image/png", "up 1", "save", "check stored image/png = other.desktop;editor.desktop;viewer.desktop",
                       "check default image/png = other.desktop"};
    // An emptied list changes nothing in the store: viewer stays in front by its entry under
    // Default Applications, and the other two follow.
    QTest::newRow("emptied list not written")
        << QByteArray("[Default Applications]\ntext/plain=viewer.desktop\n") << QString()
        << QStringList{"select text/plain", "remove all", "check shown = ", "save",
                       "check stored text/plain = viewer.desktop;editor.desktop;other.desktop"};
    // Both browsers are removed for http only, which leaves the box empty. Saving in application
    // mode then drops the command without storing a browser: http has no default, while https,
    // whose associations were not touched, still answers browser-a.
    QTest::newRow("application mode without applications")
        << QByteArray("[Network]\ndefaultWebBrowser=firefox %U\n[Removed Associations]\n"
                      "x-scheme-handler/http=browser-a.desktop;browser-b.desktop;\n")
        << QString()
        << QStringList{"check web form = command off [] on on on", "web app", "save", "check web = <unset>",
                       "check default x-scheme-handler/http = ", "check default x-scheme-handler/https = browser-a.desktop"};
    // Blanks and tabs at both ends go and each run inside becomes one blank. The mail part was not
    // touched, so no mail command appears and mailto keeps its application.
    QTest::newRow("command simplified")
        << QByteArray() << QString()
        << QStringList{"web command   my  browser\t --new   %u  ", "save", "check web = my browser --new %u",
                       "check mail = <unset>", "check default x-scheme-handler/mailto = mailer.desktop"};
}

void TestMimeAppsConfig::editor()
{
    QFETCH(QByteArray, setup);
    QFETCH(QString, argument);
    QFETCH(QStringList, steps);
    if (!setup.isEmpty())
        QVERIFY(!MarlinTest::writeFixtureFile(QDir::root(), GetWritableMimeappsList(), setup).isEmpty());
    QWidget window;
    // The window on the stack is the parent and deletes the editor when the row ends, also when a
    // failed check returns early.
    auto* editor = new MimeAppsConfig(&window, argument.isEmpty() ? QVariantList() : QVariantList{argument});
    window.resize(900, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Only a widget in the active window has the focus, and the "tab" facts ask the filter for it.
    QApplication::setActiveWindow(&window);
    const Form form(editor);
    QSignalSpy changed(editor, qOverload<bool>(&KCModule::changed));

    for (const QString& step : qAsConst(steps)) {
        if (step.startsWith(QLatin1String("check "))) {
            // The fact ends at the first " = " and the value is all that follows, so a value may
            // be empty, as in "check shown = ", or hold another " = ".
            const QString what = step.mid(6).section(QStringLiteral(" = "), 0, 0);
            const QString value = step.section(QStringLiteral(" = "), 1);
            QCOMPARE(check(form, what), value);
        } else if (step.startsWith(QLatin1String("select "))) {
            // Only a full type is typed into the filter. A media type is clicked with the filter
            // as the step before left it, so "select text" after "select text/plain" still works
            // on the filtered tree.
            if (step.contains(QLatin1Char('/')))
                form.filter->setText(step.mid(7));
            QVERIFY2(form.click(step.mid(7)), qPrintable(step));
        } else if (step.startsWith(QLatin1String("up "))) {
            // moveItemUp() acts on the current row, so that is set first. Rows count from 0: "up
            // 1" brings the second application to the front.
            form.appRows()->setCurrentItem(form.appRows()->topLevelItem(step.mid(3).toInt()));
            form.apps->moveItemUp();
        } else if (step == QLatin1String("remove all")) {
            // The first row goes again and again. The loop ends only because each call takes the
            // current row out of the tree.
            while (form.appRows()->topLevelItemCount() > 0) {
                form.appRows()->setCurrentItem(form.appRows()->topLevelItem(0));
                form.apps->pbRemoveAppClicked();
            }
        } else if (step.startsWith(QLatin1String("web command "))) {
            form.webCommand->setChecked(true);
            form.webField->setText(step.mid(12));
        } else if (step == QLatin1String("web app")) {
            form.webApp->setChecked(true);
        } else if (step == QLatin1String("save")) {
            editor->save();
        } else {
            // An unknown step fails the row instead of being passed over, so a typing error cannot
            // make it succeed.
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
    // Loading marked nothing as changed; only the steps did.
    const bool edits = std::any_of(steps.cbegin(), steps.cend(), [](const QString& step) {
        // "select", "check" and "save" are not edits, so a row with nothing else must see no
        // signal at all. "web " covers both the command step and the application step.
        return step.startsWith(QLatin1String("up ")) || step.startsWith(QLatin1String("web "))
            || step == QLatin1String("remove all");
    });
    QCOMPARE(!changed.isEmpty(), edits);
}

void TestMimeAppsConfig::browserProgram_data()
{
    QTest::addColumn<QByteArray>("program");
    // An empty program stands for a file dialog that is rejected.
    QTest::newRow("cancelled") << QByteArray();
    // Blanks would split an unquoted command into words, and "%" begins a field code in an Exec
    // line, so the stored command has to guard both.
    QTest::newRow("blanks and percent") << QByteArray("my browsers/Web 100% Browser");
    // The folder holds a quote, a blank and a dollar sign; the file's own name begins with a dash
    // and has backquotes.
    QTest::newRow("quote, dollar, leading dash") << QByteArray("it's $HOME/-web `x`");
}

// A program picked through "..." becomes a command that starts exactly that
// program; its folder is the next start folder; cancelling stores
// "/usr/bin" and leaves the field alone.
void TestMimeAppsConfig::browserProgram()
{
    QFETCH(QByteArray, program);
    const QString path = program.isEmpty() ? QString() : writeExecutable(program);
    MimeRelatedSettings().setPreferredApplicationPath(m_root);
    MimeAppsConfig editor(nullptr, QVariantList{QStringLiteral("NetworkAppsTab")});
    editor.show();
    const Form form(&editor);
    form.webCommand->setChecked(true);
    // A text that no pick would produce: after a cancelled dialog it must still be there.
    form.webField->setText(QStringLiteral("kept %u"));

    QString start;
    // Set up before the click, as the click opens a modal dialog and comes back only after it has
    // closed.
    MarlinTest::answerNextDialog<FileDialog>([&](FileDialog* chooser) {
        start = chooser->windowTitle() + QLatin1Char('|') + chooser->currentEntry().path();
        if (path.isEmpty()) {
            chooser->reject();
            return;
        }
        chooser->selectEntry(VFS::ptr()->entry(path));
        chooser->accept();
    });
    form.webBrowse->click();
    // The expected folder goes through the VFS as well, so that both paths have the same form. The
    // title and the folder are compared as one text.
    QCOMPARE(start, QStringLiteral("Choose browser application|") + VFS::ptr()->entry(m_root).path());
    if (path.isEmpty()) {
        QCOMPARE(MimeRelatedSettings().preferredApplicationPath(), QStringLiteral("/usr/bin"));
        QCOMPARE(form.webField->text(), QStringLiteral("kept %u"));
        return;
    }
    // The folder of the program itself is remembered, such as "my browsers" below m_root, not the
    // folder where the dialog started.
    QCOMPARE(MimeRelatedSettings().preferredApplicationPath(), QFileInfo(path).path());
    editor.save();
    const QString stored = MimeAppsCore::ptr()->defaultWebBrowserExec();
    QCOMPARE(stored, form.webField->text());
    QList<QStringList> starts;
    // Expanding the stored command undoes its quoting. One start with a single word equal to the
    // path is expected; a quoting error would show as further words or a changed path.
    QVERIFY(OpenObject::expandExec(stored, {}, &starts));
    QCOMPARE(starts, (QList<QStringList>{{path}}));
}

// What the editor saves for the browser is what the desktop's own tools
// then name.
void TestMimeAppsConfig::peersReadTheBrowser()
{
    MimeAppsConfig editor(nullptr, QVariantList());
    const Form form(&editor);
    // Nothing is stored here, so the form is in application mode already and choosing in the box
    // is enough; the next line makes sure of it.
    form.webApps->setCurrentIndex(form.webApps->findText(QStringLiteral("browser-b.desktop")));
    QVERIFY(form.webApp->isChecked());
    editor.save();

    QProcess gio;
    // gio and xdg-mime run as processes of their own and know nothing of the editor, so their
    // answers can come only from the files that save() wrote.
    gio.start(QStringLiteral("gio"), {QStringLiteral("mime"), QStringLiteral("x-scheme-handler/https")});
    QVERIFY(gio.waitForFinished(30000));
    const QString gioAnswer = QString::fromUtf8(gio.readAllStandardOutput());
    // Only the first line is compared, as gio goes on to list further applications. The text is
    // gio's untranslated one with its typographic quotes, so the test needs an English UTF-8
    // locale.
    QVERIFY2(gioAnswer.startsWith(QStringLiteral("Default application for “x-scheme-handler/https”: browser-b.desktop\n")),
             qPrintable(gioAnswer));
    QProcess xdgMime;
    xdgMime.start(QStringLiteral("xdg-mime"),
                  {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/http")});
    QVERIFY(xdgMime.waitForFinished(30000));
    QCOMPARE(xdgMime.readAllStandardOutput(), QByteArray("browser-b.desktop\n"));
}

// The edited lists are written type by type in name order: of two command
// applications made alike, the type first by name gets the first file.
void TestMimeAppsConfig::typesWrittenInNameOrder()
{
    MimeAppsConfig editor(nullptr, QVariantList());
    editor.show();
    const Form form(&editor);
    AppInfo tool;
    tool.setName(QStringLiteral("tool"));
    tool.setExec(QStringLiteral("tool %f"));
    // text/plain is edited first although image/png comes first by name, so the file names checked
    // below show the order of writing and not that of editing.
    for (const QString& type : {QStringLiteral("text/plain"), QStringLiteral("image/png")}) {
        form.filter->setText(type);
        QVERIFY(form.click(type));
        QCOMPARE(form.pages->currentWidget(), form.apps);
        AppInfoList apps = form.apps->appInfoList();
        // Name and command are the same for both types; only this comment tells the two
        // applications apart.
        tool.setComment(type);
        apps.prepend(tool);
        // The changed list is put back into the page and reported by hand, in place of clicks in
        // the application editor. Being first, the new application becomes the type's default,
        // which is read after the save.
        form.apps->setMime(type, apps);
        form.apps->slotChanged();
    }
    editor.save();
    const AppInfo png = MimeAppsCore::ptr()->defaultMimeTypeApplication(QStringLiteral("image/png"));
    const AppInfo text = MimeAppsCore::ptr()->defaultMimeTypeApplication(QStringLiteral("text/plain"));
    // image/png is written first and takes the plain name; text/plain then finds it in use and
    // gets the numbered one.
    QCOMPARE(QFileInfo(png.desktopSourceFilePath()).fileName(), QStringLiteral("tool.desktop"));
    QCOMPARE(QFileInfo(text.desktopSourceFilePath()).fileName(), QStringLiteral("tool-1.desktop"));
}

void TestMimeAppsConfig::dialog_data()
{
    QTest::addColumn<QString>("action");
    // The state of the OK button after the change made by hand and before the action; accepted
    // tells whether the action is the one that saves.
    QTest::addColumn<bool>("okEnabled");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("untouched") << "none" << false << false;
    // Setting the old value again does not undo the mark: OK stays enabled though the form holds
    // what it held at the start.
    QTest::newRow("changed and restored by hand") << "restore" << true << false;
    QTest::newRow("Cancel") << "cancel" << true << false;
    QTest::newRow("Escape") << "escape" << true << false;
    QTest::newRow("closed") << "close" << true << false;
    QTest::newRow("OK") << "ok" << true << true;
    // Return in a field moves the focus to OK but does not press it, so nothing is saved in these
    // two rows.
    QTest::newRow("Return in the browser command") << "return web" << true << false;
    QTest::newRow("Return in the mail command") << "return mail" << true << false;
    QTest::newRow("F1") << "help" << false << false;
}

void TestMimeAppsConfig::dialog()
{
    QFETCH(QString, action);
    QFETCH(bool, okEnabled);
    QFETCH(bool, accepted);
    const QByteArray before("[Default Applications]\ntext/plain=viewer.desktop\n");
    QVERIFY(!MarlinTest::writeFixtureFile(QDir::root(), GetWritableMimeappsList(), before).isEmpty());
    const QString page = MarlinTest::writeFixtureFile(QDir(qEnvironmentVariable("XDG_DATA_HOME")),
                                                      QStringLiteral("wren/help/wren-mimeapps/index.html"),
                                                      "<html></html>");
    QVERIFY(!page.isEmpty());
    MarlinTest::UrlCatcher catcher;
    // A reference and not a copy: the help address arrives later, and the waiting comparison has
    // to see it.
    const QList<QUrl>& shown = catcher.urls;

    auto* dialog = new MimeAppsDialog(false);
    QPointer<MimeAppsDialog> guard(dialog);
    // Deleting on close lets the guard show that each way out really ends the dialog and does not
    // just hide it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QApplication::setActiveWindow(dialog);
    const Form form(dialog->editor());
    QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    QCOMPARE(form.tab->currentIndex(), 0);
    QTRY_VERIFY(form.filter->hasFocus());
    // Loading the form must not count as a change.
    QVERIFY(!ok->isEnabled());

    if (action != QLatin1String("none") && action != QLatin1String("help")) {
        // A change, then the earlier value by hand.
        form.tab->setCurrentIndex(1);
        form.mailCommand->setChecked(true);
        QVERIFY(ok->isEnabled());
        form.mailApp->setChecked(true);
    }
    QCOMPARE(ok->isEnabled(), okEnabled);
    if (action == QLatin1String("cancel")) {
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    } else if (action == QLatin1String("escape")) {
        QTest::keyClick(dialog, Qt::Key_Escape);
    } else if (action == QLatin1String("close")) {
        dialog->close();
    } else if (action == QLatin1String("ok")) {
        ok->click();
    } else if (action.startsWith(QLatin1String("return "))) {
        QWidget* field = action.endsWith(QLatin1String("web")) ? static_cast<QWidget*>(form.webField)
                                                               : form.mailField->lineEdit();
        (action.endsWith(QLatin1String("web")) ? form.webCommand : form.mailCommand)->setChecked(true);
        // The command mode was chosen just before, because the field is disabled in application
        // mode and a disabled widget takes no focus.
        field->setFocus();
        QVERIFY(field->hasFocus());
        // Sends the signal itself instead of a key press, so the dialog gets no Return key that
        // could press its default button.
        QMetaObject::invokeMethod(field, "returnPressed");
        // Not at once: on the next turn of the event loop.
        QVERIFY(!ok->hasFocus());
        QTRY_VERIFY(ok->hasFocus());
        dialog->close();
    } else if (action == QLatin1String("help")) {
        QTest::keyClick(dialog, Qt::Key_F1);
        QTRY_COMPARE(shown, QList<QUrl>{QUrl::fromLocalFile(page)});
        dialog->close();
    } else {
        dialog->close();
    }
    // The deletion happens in the event loop, so it has to be waited for. Only then are the files
    // compared.
    QTRY_VERIFY(!guard);
    if (accepted)
        QCOMPARE(MimeAppsCore::ptr()->defaultMailSenderExec(), QString());
    // Nothing but OK writes, and OK only what the form holds.
    QCOMPARE(userList().contains("text/plain=viewer.desktop"), true);
    if (!accepted)
        QCOMPARE(userList(), before);
}

void TestMimeAppsConfig::dialogSize()
{
    QSize layoutSize;
    {
        MimeAppsDialog dialog(false);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        layoutSize = dialog.size();
        // Two different amounts, so that width and height stored the wrong way round would show.
        dialog.resize(layoutSize + QSize(33, 44));
    }
    QSettings* settings = Global::ptr()->settings();
    // Read after the block, when the dialog is gone: by then the size must have reached the
    // settings.
    QCOMPARE(settings->value(QStringLiteral("mimeAppsDialog/geometry/width")).toInt(), layoutSize.width() + 33);
    QCOMPARE(settings->value(QStringLiteral("mimeAppsDialog/geometry/height")).toInt(), layoutSize.height() + 44);
    {
        MimeAppsDialog dialog(false);
        dialog.show();
        QCOMPARE(dialog.size(), layoutSize + QSize(33, 44));
    }
    // With the width missing, the height still stored must not be used alone: the next dialog
    // opens at the layout's full size.
    settings->remove(QStringLiteral("mimeAppsDialog/geometry/width"));
    {
        MimeAppsDialog dialog(false);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.size(), layoutSize);
    }
}

// The store object's mail form shows the network tab first, modally, and
// answers with the command stored when it closed.
void TestMimeAppsConfig::mailPreset()
{
    MimeAppsObject object;
    // -1 is no tab's index, so it would also show that the dialog did not come up.
    int tab = -1;
    // Prepared before the call below, which opens the dialog and gives its answer only once it is
    // closed.
    MarlinTest::answerNextDialog<MimeAppsDialog>([&tab](MimeAppsDialog* dialog) {
        const Form form(dialog->editor());
        tab = form.tab->currentIndex();
        form.mailCommand->setChecked(true);
        form.mailField->setEditText(QStringLiteral("mutt -s %s"));
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    QCOMPARE(object.defaultMailSenderExec(true), QStringLiteral("mutt -s %s"));
    QCOMPARE(tab, 1);
    // Without preset it only reads.
    QCOMPARE(object.defaultMailSenderExec(false), QStringLiteral("mutt -s %s"));
}

// An editor that was used (tool tips, the application editor, its icon
// dialog, the menu dialog) and closed leaves no window behind: the service
// quits by its idle time.
void TestMimeAppsConfig::serviceQuitsAfterEditor()
{
    OpenService service;
    // Unlike the mail form, this call comes back while the dialog is still open, so the window has
    // to be looked for.
    service.mimeAppsObject()->callDialog();
    MimeAppsDialog* dialog = nullptr;
    // Activation may come late or not at all, so all top-level windows are searched too. Whichever
    // way succeeds leaves the dialog in the variable.
    QTRY_VERIFY((dialog = qobject_cast<MimeAppsDialog*>(QApplication::activeWindow()))
                || [&] {
                       for (QWidget* widget : QApplication::topLevelWidgets())
                           if ((dialog = qobject_cast<MimeAppsDialog*>(widget)))
                               return true;
                       return false;
                   }());
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const Form form(dialog->editor());
    form.filter->setText(QStringLiteral("text/plain"));
    QVERIFY(form.click(QStringLiteral("text/plain")));
    // A tool tip is a top-level window of its own, so it is one of those that might stay behind.
    QToolTip::showText(form.webField->mapToGlobal(QPoint(2, 2)), form.webField->toolTip(), form.webField);
    QTRY_VERIFY(QToolTip::isVisible());
    QToolTip::hideText();

    bool iconDialogSeen = false;
    // The answers nest: the application editor's answer first prepares the one for the icon
    // dialog, then clicks the icon button, and that click returns when the icon dialog is closed.
    MarlinTest::answerNextDialog<ApplicationDialog>([&iconDialogSeen](ApplicationDialog* editor) {
        MarlinTest::answerNextDialog<KIconDialog>([&iconDialogSeen, editor](KIconDialog* icons) {
            iconDialogSeen = true;
            icons->reject();
            // Posted, so that the icon dialog can leave its own event loop before the editor below
            // it is rejected. With the editor as context, the call is dropped should the editor be
            // gone.
            QTimer::singleShot(0, editor, &QDialog::reject);
        });
        const QList<QPushButton*> buttons = editor->findChildren<QPushButton*>();
        for (QPushButton* button : buttons) {
            // Asks for the class by name, so the button's type need not be known here.
            if (button->inherits("KIconButton")) {
                button->click();
                return;
            }
        }
        // Reached only without an icon button: the editor closes at once, and the check of
        // iconDialogSeen fails instead of the test hanging.
        editor->reject();
    });
    dialog->editor()->findChild<QPushButton*>(QStringLiteral("pPBAddApp"))->click();
    QVERIFY(iconDialogSeen);
    dialog->close();

    QEventLoop loop;
    // Keeps the test from waiting forever; the result 1 tells that the service did not quit within
    // 20 seconds.
    QTimer::singleShot(20000, &loop, [&loop] { loop.exit(1); });
    // The service's idle end quits the running loop.
    const int quit = loop.exec();
    QStringList left;
    // Each window is listed with its class, its name and its parent's class, so that a failure
    // names the window that stayed.
    for (QWidget* widget : QApplication::topLevelWidgets())
        left << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName()
                    + QLatin1Char(' ') + QString::fromLatin1(widget->parent() ? widget->parent()->metaObject()->className() : "-");
    // Compared before the exit code: when a window kept the service alive, the message shows which
    // one.
    QCOMPARE(left, QStringList());
    QCOMPARE(quit, 0);
}

// What SIGTERM's handler and the end of the program run: the name and both
// objects leave the bus at once, while the service object still lives.
void TestMimeAppsConfig::releaseGivesUpNameAndObjects()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QString name = QStringLiteral("kavolinux.marlin.open");
    OpenService service;
    QVERIFY(bus.interface()->isServiceRegistered(name).value());
    // Making the service object is enough to put its objects on the bus; no event loop has run
    // yet.
    for (const char* path : {"/", "/Open", "/MimeApps"})
        QVERIFY2(bus.objectRegisteredAt(QLatin1String(path)), path);
    service.release();
    QVERIFY(!bus.interface()->isServiceRegistered(name).value());
    // objectRegisteredAt() asks this process's own connection, while the check of the name above
    // asks the bus itself.
    QVERIFY(!bus.objectRegisteredAt(QStringLiteral("/Open")));
    QVERIFY(!bus.objectRegisteredAt(QStringLiteral("/MimeApps")));
}

// Makes a QApplication, which the widgets need. The moc file is included below because the class
// with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestMimeAppsConfig)
#include "tst_mimeappsconfig.moc"
