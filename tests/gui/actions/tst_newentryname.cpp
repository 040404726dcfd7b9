// Names for new entries over real temporary folders and templates: the
// proposed name and its selection, the label and title, which names the
// OK button takes, and the suffixes that templates, their commands (small
// scripts) and the MIME database give.

#include "dialoganswer.h"
#include "actions/newentryname.h"
#include "actions/newentryname_p.h"
#include "dialogs/stringdialog.h"

#include <KMessageWidget>

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExpValidator>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace Marlin;
using MarlinTest::answerNextDialog;

namespace {

// One row of names(): the call that opens the dialog, what the dialog must show, what is typed and
// what the call must return. makeCase() fills it in and names() only reads it.
struct Case
{
    // Runs after makeCase() has returned, so the lambdas stored here capture their strings by
    // value.
    std::function<QString()> ask;
    // What the dialog shows; no dialog at all when text is null.
    QString text;
    // The part of the proposed name selected for typing over, which ends before the suffix.
    QString selected;
    // Left null where no label is expected; QString compares null and empty as equal.
    QString label;
    QString title = QStringLiteral("File creation");
    // Names and whether the OK button would take them.
    QMap<QString, bool> acceptable;
    // Typed over the whole text before OK; OK at once when null.
    QString typed;
    // Whether the message in the dialog has to be showing when OK is pressed.
    bool warning = false;
    QString result;
    // The bound on the template's command: long enough for a loaded
    // machine, short where the command is meant to outlive it.
    int bound = 20000;
};

} // namespace

class TestNewEntryName : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void names_data();
    void names();
    void cancelled();

private:
    // Joins the name to the temporary folder without checking it; the name may contain slashes.
    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    bool write(const QString& name, const QByteArray& contents, bool executable = false);
    // A fresh folder to make the entry in.
    QString folder(const QString& name);
    QString script(const QString& name, const QByteArray& body);
    QString appTemplate(const QString& name, const QByteArray& keys);
    Case makeCase(const QString& name);

    QTemporaryDir m_dir;
};

// Writes a file below the temporary folder, creating the folders above it. The file is closed on
// return, so a script written here can be run straight away.
bool TestNewEntryName::write(const QString& name, const QByteArray& contents, bool executable)
{
    // Needed because row names become file names and some contain a slash: "PDF/A" style names
    // lead to nested folders.
    QDir().mkpath(QFileInfo(path(name)).absolutePath());
    QFile file(path(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        return false;
    // Adds the owner's right to execute to the rights the file already has.
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    return true;
}

// A folder that already exists is fine and is returned as it is.
QString TestNewEntryName::folder(const QString& name)
{
    QDir().mkpath(path(name));
    return path(name);
}

// Makes a shell script from the body and returns its full path. The name may hold blanks, so
// whoever puts the path into a command line has to quote it.
QString TestNewEntryName::script(const QString& name, const QByteArray& body)
{
    write(QStringLiteral("scripts/") + name, "#!/bin/sh\n" + body + '\n', true);
    return path(QStringLiteral("scripts/") + name);
}

// Writes a desktop entry named Document and appends the keys, which must be complete lines. Its
// comment "Create a document" is where the label "Create a document:" comes from.
QString TestNewEntryName::appTemplate(const QString& name, const QByteArray& keys)
{
    write(QStringLiteral("templates/") + name,
          "[Desktop Entry]\nType=Application\nName=Document\nComment=Create a document\n" + keys);
    return path(QStringLiteral("templates/") + name);
}

void TestNewEntryName::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// Builds the files a row needs and the answers expected for it. A name that matches no branch
// leaves ask empty, which names() checks before doing anything else.
Case TestNewEntryName::makeCase(const QString& name)
{
    Case c;
    // Each row has its own target folder, so entries made for one row cannot change the number
    // proposed in another.
    const QString dir = folder(QStringLiteral("in/") + name);
    // Templates of type Application whose command prints something, with
    // text/plain as the MIME fallback.
    auto command = [&](const QByteArray& body, const QString& suffix) {
        const QString exec = script(name, body);
        // The single quotes keep the script's path in one piece, as the row names contain blanks.
        // The extra argument shows that the line is split into a program and its arguments.
        const QString templ = appTemplate(name + QStringLiteral(".desktop"),
                                          "X-Wren-ExtensionExec='" + exec.toUtf8() + "' --flag\nMimeType=text/plain;\n");
        c.ask = [templ, dir] { return NewEntryName::getNewTemplateName(templ, dir, nullptr); };
        // The suffix is the one expected in the end: what the command printed if that is usable,
        // otherwise txt from the MIME type.
        c.text = QStringLiteral("Document.") + suffix;
        c.selected = QStringLiteral("Document");
        c.label = QStringLiteral("Create a document:");
        c.result = c.text;
    };

    if (name == QLatin1String("folder (3)")) {
        // With "New folder" and "New folder (2)" taken, the next free name is "New folder (3)".
        QDir().mkdir(dir + QStringLiteral("/New folder"));
        QDir().mkdir(dir + QStringLiteral("/New folder (2)"));
        c.ask = [dir] { return NewEntryName::getNewDirName(dir, false, nullptr); };
        c.text = c.selected = c.result = QStringLiteral("New folder (3)");
        c.label = QStringLiteral("Folder name:");
        c.title = QStringLiteral("Folder creation");
        // A slash anywhere is refused, and so is an empty name; a blank inside the name is fine.
        c.acceptable = {{QStringLiteral("a/b"), false}, {QStringLiteral("../x"), false},
                        {QStringLiteral("a b"), true}, {QStringLiteral(""), false}};
    } else if (name == QLatin1String("shortcut")) {
        c.ask = [dir] { return NewEntryName::getNewShortcutName(dir, nullptr); };
        c.text = QStringLiteral("Shortcut.desktop");
        c.selected = QStringLiteral("Shortcut");
        c.label = QStringLiteral("Shortcut file name:");
        c.title = QStringLiteral("Shortcut creation");
        // The suffix has to stay, in the same case. "linkXdesktop" would pass if the dot in the
        // pattern stood for any character.
        c.acceptable = {{QStringLiteral("link.desktop"), true}, {QStringLiteral("link"), false},
                        {QStringLiteral("link.Desktop"), false}, {QStringLiteral("a/b.desktop"), false},
                        {QStringLiteral("linkXdesktop"), false}};
        c.typed = QStringLiteral("link.desktop");
        c.result = c.typed;
    } else if (name == QLatin1String("text file without suffix")) {
        c.ask = [dir] { return NewEntryName::getNewFileName(dir, nullptr); };
        c.text = QStringLiteral("New text file.txt");
        c.selected = QStringLiteral("New text file");
        c.label = QStringLiteral("File name:");
        // Here .txt is only a proposal: a name without it is accepted and returned unchanged.
        c.acceptable = {{QStringLiteral("notes"), true}, {QStringLiteral("a/notes"), false}};
        c.typed = c.result = QStringLiteral("notes");
    } else if (name == QLatin1String("trailing spaces trimmed")) {
        c.ask = [dir] { return NewEntryName::getNewFileName(dir, nullptr); };
        c.text = QStringLiteral("New text file.txt");
        c.selected = QStringLiteral("New text file");
        c.label = QStringLiteral("File name:");
        c.typed = QStringLiteral("notes  ");
        // The two blanks typed at the end are missing from the result, and OK is enabled all the
        // same.
        c.result = QStringLiteral("notes");
    } else if (name == QLatin1String("leading space kept with the warning")) {
        c.ask = [dir] { return NewEntryName::getNewFileName(dir, nullptr); };
        c.text = QStringLiteral("New text file.txt");
        c.selected = QStringLiteral("New text file");
        c.label = QStringLiteral("File name:");
        c.typed = c.result = QStringLiteral(" notes");
        // A leading blank brings up the warning but neither disables OK nor is removed.
        c.warning = true;
    } else if (name == QLatin1String("report.tar.gz")) {
        write(QStringLiteral("templates/report.tar.gz"), QByteArray::fromHex("1f8b0800000000000003"));
        const QString templ = path(QStringLiteral("templates/report.tar.gz"));
        c.ask = [templ, dir] { return NewEntryName::getNewTemplateName(templ, dir, nullptr); };
        c.text = c.result = QStringLiteral("report.tar.gz");
        // Both parts of .tar.gz count as the suffix, so the selection stops at the first dot.
        c.selected = QStringLiteral("report");
        // The whole double suffix has to be kept: .gz alone is refused, and the dots are literal.
        c.acceptable = {{QStringLiteral("x.tar.gz"), true}, {QStringLiteral("x.tarXgz"), false},
                        {QStringLiteral("x.gz"), false}};
    } else if (name == QLatin1String("notes.second.final")) {
        write(QStringLiteral("templates/notes.second.final"), "plain words\n");
        const QString templ = path(QStringLiteral("templates/notes.second.final"));
        // The proposed name is taken, so the number is needed. It goes before the first dot,
        // giving "notes (2).second.final" and not "notes.second (2).final".
        QFile(templ).copy(dir + QStringLiteral("/notes.second.final"));
        c.ask = [templ, dir] { return NewEntryName::getNewTemplateName(templ, dir, nullptr); };
        c.text = c.result = QStringLiteral("notes (2).second.final");
        c.selected = QStringLiteral("notes (2)");
        c.acceptable = {{QStringLiteral("x.second.final"), true}, {QStringLiteral("x.final"), false}};
    } else if (name == QLatin1String("command prints odt")) {
        // The newline that the command prints after the suffix is dropped.
        command("printf 'odt\\n'", QStringLiteral("odt"));
    } else if (name == QLatin1String("command prints c++")) {
        command("printf 'c++'", QStringLiteral("c++"));
        // In a regular expression + means repetition. That x.c is refused and x.c++ accepted shows
        // that the suffix is matched literally.
        c.acceptable = {{QStringLiteral("x.c++"), true}, {QStringLiteral("x.cxx"), false},
                        {QStringLiteral("x.c"), false}};
    } else if (name == QLatin1String("command prints ../x")) {
        // Output with a slash is no suffix, so the MIME type decides, as in the rows below with
        // unusable output.
        command("printf '../x'", QStringLiteral("txt"));
    } else if (name == QLatin1String("command prints a blank")) {
        command("printf 'o dt'", QStringLiteral("txt"));
    } else if (name == QLatin1String("command prints 33 bytes")) {
        // The format pads 0 to 33 digits, which is too long to be taken as a suffix.
        command("printf '%033d' 0", QStringLiteral("txt"));
    } else if (name == QLatin1String("command prints nothing")) {
        // The colon is the shell command that does nothing and succeeds, so the output is empty
        // although the exit code is 0.
        command(":", QStringLiteral("txt"));
    } else if (name == QLatin1String("command ends with 1")) {
        // The output alone would do, but the exit code 1 makes it void.
        command("printf odt; exit 1", QStringLiteral("txt"));
    } else if (name == QLatin1String("command outlives the bound")) {
        // The suffix is printed at once, yet it does not count because the command has not ended.
        // exec puts sleep in the place of the shell, so there is one process to end and no child
        // left behind.
        command("printf odt; exec sleep 60", QStringLiteral("txt"));
        // Shorter than the default, so the row does not wait long for a command that sleeps for 60
        // seconds.
        c.bound = 2000;
    } else if (name == QLatin1String("command line refused by the splitter")) {
        // The pipe would need a shell. The line is not run as a command, and the suffix comes from
        // the MIME type: txt, not odt.
        const QString templ = appTemplate(QStringLiteral("piped.desktop"),
                                          "X-Wren-ExtensionExec=printf odt | cat\nMimeType=text/plain;\n");
        c.ask = [templ, dir] { return NewEntryName::getNewTemplateName(templ, dir, nullptr); };
        c.text = c.result = QStringLiteral("Document.txt");
        c.selected = QStringLiteral("Document");
        c.label = QStringLiteral("Create a document:");
    } else if (name == QLatin1String("comment ending in a colon")) {
        const QString templ = path(QStringLiteral("templates/colon.desktop"));
        // The comment has blanks on both sides and a colon of its own. The label is trimmed and
        // gets no second colon.
        write(QStringLiteral("templates/colon.desktop"),
              "[Desktop Entry]\nType=Application\nName=Sheet\nComment=  Create a sheet:  \n"
              "MimeType=application/vnd.oasis.opendocument.spreadsheet;\n");
        c.ask = [templ, dir] { return NewEntryName::getNewTemplateName(templ, dir, nullptr); };
        c.text = c.result = QStringLiteral("Sheet.ods");
        c.selected = QStringLiteral("Sheet");
        c.label = QStringLiteral("Create a sheet:");
    } else if (name == QLatin1String("PDF/A")) {
        const QString templ = path(QStringLiteral("templates/pdfa.desktop"));
        // A slash cannot be part of a file name, so the proposal has a hyphen in its place. The
        // entry has no Comment, which leaves the label empty.
        write(QStringLiteral("templates/pdfa.desktop"),
              "[Desktop Entry]\nType=Application\nName=PDF/A\nMimeType=application/pdf;\n");
        c.ask = [templ, dir] { return NewEntryName::getNewTemplateName(templ, dir, nullptr); };
        c.text = c.result = QStringLiteral("PDF-A.pdf");
        c.selected = QStringLiteral("PDF-A");
        c.label = QString();
    } else if (name == QLatin1String("link to a folder with a dot")) {
        // The only dot in the target's path belongs to a folder. The file "c" has no suffix, so
        // none is proposed and the whole name is selected.
        write(QStringLiteral("a.b/c"), "target");
        const QString templ = path(QStringLiteral("templates/link.desktop"));
        write(QStringLiteral("templates/link.desktop"),
              "[Desktop Entry]\nType=Link\nName=Linked\nURL=" + path(QStringLiteral("a.b/c")).toUtf8() + '\n');
        c.ask = [templ, dir] { return NewEntryName::getNewTemplateName(templ, dir, nullptr); };
        c.text = c.selected = c.result = QStringLiteral("Linked");
    } else if (name == QLatin1String("link to a missing target")) {
        // The target is never written. No text is set for this row, so names() expects no dialog
        // and a null result.
        const QString templ = path(QStringLiteral("templates/missing.desktop"));
        write(QStringLiteral("templates/missing.desktop"),
              "[Desktop Entry]\nType=Link\nName=Gone\nURL=" + path(QStringLiteral("missing.odt")).toUtf8() + '\n');
        c.ask = [templ, dir] { return NewEntryName::getNewTemplateName(templ, dir, nullptr); };
    }
    return c;
}

// A row carries only its name, because the files are made when the row runs. Each name must match
// a branch of makeCase() exactly; a new case needs both.
void TestNewEntryName::names_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name :
         {"folder (3)", "shortcut", "text file without suffix", "trailing spaces trimmed",
          "leading space kept with the warning", "report.tar.gz", "notes.second.final",
          "command prints odt", "command prints c++", "command prints ../x", "command prints a blank",
          "command prints 33 bytes", "command prints nothing", "command ends with 1",
          "command outlives the bound", "command line refused by the splitter",
          "comment ending in a colon", "PDF/A", "link to a folder with a dot", "link to a missing target"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestNewEntryName::names()
{
    QFETCH(QString, name);
    const Case c = makeCase(name);
    QVERIFY(c.ask);
    // Set for every row before the call, so the short bound of one row does not stay in force for
    // the next.
    NewEntryNameRules::setExtensionCommandTimeout(c.bound);

    // The dialog's state is copied out here and compared after the call. A failing QCOMPARE inside
    // the lambda would leave only the lambda, with the dialog still open.
    bool asked = false;
    QString text, selected, label, title;
    QMap<QString, bool> acceptable;
    bool okEnabled = false;
    bool warning = false;
    // Has to be set up before ask(), which does not return until the dialog is answered. The
    // QPointer turns null once the timer is deleted, so it tells later whether the timer is still
    // waiting.
    const QPointer<QTimer> poller = answerNextDialog<StringDialog>([&](StringDialog* dialog) {
        asked = true;
        auto* edit = dialog->findChild<QLineEdit*>();
        // The text and selection are read before anything is typed, as typing replaces both.
        text = edit->text();
        selected = edit->selectedText();
        label = dialog->findChild<QLabel*>()->text();
        title = dialog->windowTitle();
        for (auto it = c.acceptable.begin(); it != c.acceptable.end(); ++it) {
            // validate() takes its text by reference and may change it, so it gets a copy of the
            // map's key.
            QString candidate = it.key();
            int pos = 0;
            // Without a validator every name is recorded as not acceptable. Intermediate counts as
            // not acceptable as well.
            acceptable.insert(it.key(), edit->validator()
                                            && edit->validator()->validate(candidate, pos) == QValidator::Acceptable);
        }
        if (!c.typed.isNull()) {
            // The proposal's selection leaves out the suffix, so without this the typed name would
            // keep the old suffix at its end.
            edit->selectAll();
            QTest::keyClicks(edit, c.typed);
        }
        QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        // Read after the typing and before the click, while the dialog still shows the state for
        // the final name.
        okEnabled = ok->isEnabled();
        warning = dialog->findChild<KMessageWidget*>()->isVisibleTo(dialog);
        ok->click();
    });
    const QString result = c.ask();
    if (c.text.isNull()) {
        QVERIFY(result.isNull());
        QVERIFY(!asked);
        // Still waiting for a dialog that never came.
        QVERIFY(poller);
        // A timer left behind would answer the dialog of a later row.
        delete poller;
        return;
    }
    QVERIFY(asked);
    QCOMPARE(text, c.text);
    QCOMPARE(selected, c.selected);
    QCOMPARE(label, c.label);
    QCOMPARE(title, c.title);
    // Compares the whole map, so every candidate name has to match and none may be missing.
    QCOMPARE(acceptable, c.acceptable);
    QVERIFY(okEnabled);
    QCOMPARE(warning, c.warning);
    QCOMPARE(result, c.result);
}

// Cancel gives a null text.
void TestNewEntryName::cancelled()
{
    // The answer is set up first because the next call blocks until the dialog closes.
    answerNextDialog<StringDialog>([](StringDialog* dialog) { dialog->reject(); });
    const QString result = NewEntryName::getNewDirName(folder(QStringLiteral("cancel")), true, nullptr);
    // Null and not merely empty: this is how a caller tells that the user cancelled.
    QVERIFY(result.isNull());
}

// Creates the QApplication the dialogs need and runs the slots.
QTEST_MAIN(TestNewEntryName)
#include "tst_newentryname.moc"
