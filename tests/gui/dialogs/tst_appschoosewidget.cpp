// The application list driven as a user does, step by step: the buttons,
// the current row, the changes reported and the stored records after each
// step. The application editor and the removal question are answered by
// the test; the test's own application folders; offscreen.

#include "runtime/appinfo.h"
#include "appinforecords.h"
#include "dialogs/applicationdialog.h"
#include "dialogs/appschoosewidget.h"
#include "dialoganswer.h"
#include "mimeappslistfixture.h"
#include "testicontheme.h"
#include "windowanswerer.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>

using namespace Marlin;

namespace {

// What the editor does in a step: the command typed and the icon chosen,
// then OK, or Cancel when the command is null.
struct EditorAnswer
{
    // Null and empty differ here: answerEditor({}) leaves this null and cancels, while an empty
    // but non-null string would be typed and confirmed with OK.
    QString exec;
    QString icon;
};

} // namespace

using MarlinTest::record;

class TestAppsChooseWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void steps();

private:
    QTemporaryDir m_dir;
    // It lives as long as the test object because it answers message boxes during steps() and
    // keeps what they showed for the checks at the end.
    MarlinTest::WindowAnswerer m_answerer;
};

void TestAppsChooseWidget::initTestCase()
{
    MarlinTest::useTestIconTheme();
    QVERIFY(m_dir.isValid());
    const QString applications = MarlinTest::setUpMimeAppsShare(m_dir.path());
    QVERIFY(!applications.isEmpty());
    QVERIFY(!MarlinTest::writeApplication(applications, QStringLiteral("viewer.desktop"), "text/plain;",
                                          "Categories=Graphics;\n")
                 .isEmpty());
    // The predicate is true for the application editor alone. The editor's answer comes from
    // answerEditor in steps(), that of the removal question from boxAnswer.
    m_answerer.onModal = [](QWidget* window) { return qobject_cast<ApplicationDialog*>(window) != nullptr; };
    m_answerer.start();
}

// One widget goes through all steps, and each step starts from the list, current row and change
// count left by the one before. Inserting or moving a step therefore shifts the expectations of
// those after it.
void TestAppsChooseWidget::steps()
{
    // Comment, desktop file and terminal flag are in no column, yet stored.
    const AppInfo a = record(QStringLiteral("Editor & Co"), QStringLiteral("editor %f"),
                             QStringLiteral("accessories-text-editor"), QStringLiteral("Edits"),
                             AppInfo::DesktopFileSource, QStringLiteral("/x/editor.desktop"), true);
    const AppInfo b = record(QStringLiteral("<b>Viewer</b>"), QStringLiteral("viewer %U"),
                             QStringLiteral("text-plain"), QStringLiteral("Shows <i>text</i>"),
                             AppInfo::DesktopFileSource, QStringLiteral("/x/viewer.desktop"), false);
    const AppInfo c = record(QStringLiteral("-odd"), QStringLiteral("/opt/odd --x"), QStringLiteral("system-run"),
                             QStringLiteral("odd"), AppInfo::CommandSource, QString(), true);
    // b edited: a command now, named by its program word, the rest kept.
    AppInfo e = b;
    e.setSourceType(AppInfo::CommandSource);
    e.setName(QStringLiteral("sh"));
    e.setExec(QStringLiteral("sh -c 'exit 0'"));
    e.setIcon(QStringLiteral("document-open"));
    AppInfo n;
    n.setSourceType(AppInfo::CommandSource);
    // The name is the first word of the command: "true --flag" typed in the editor is stored under
    // the name "true".
    n.setName(QStringLiteral("true"));
    n.setExec(QStringLiteral("true --flag"));
    n.setIcon(QStringLiteral("go-up"));
    // The letters are the keys used in the rows strings of the steps: "nac" stands for the records
    // n, a and c from top to bottom. A letter that is not in the pool would give a default record.
    const QMap<QChar, AppInfo> pool{{'a', a}, {'b', b}, {'c', c}, {'e', e}, {'n', n}};

    AppsChooseWidget widget;
    widget.resize(500, 400);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    // The spy is set up before the first step and never cleared, so the steps expect running
    // totals. Both setMime() calls leave the total at 0.
    QSignalSpy changes(&widget, &AppsChooseWidget::changed);
    auto* tree = widget.findChild<QTreeWidget*>(QStringLiteral("pLVApps"));
    QVERIFY(tree);
    // The order is fixed: click() takes an index into this list, and the digits of Step::enabled
    // follow it. Index 0 is up, 1 down, 2 add, 3 edit and 4 remove.
    const QList<QAbstractButton*> buttons{
        widget.findChild<QToolButton*>(QStringLiteral("pTBMoveUp")),
        widget.findChild<QToolButton*>(QStringLiteral("pTBMoveDown")),
        widget.findChild<QPushButton*>(QStringLiteral("pPBAddApp")),
        widget.findChild<QPushButton*>(QStringLiteral("pPBEditApp")),
        widget.findChild<QPushButton*>(QStringLiteral("pPBRemoveApp"))};
    // findChild() gives null for a missing name, so this stops the test before a step would use
    // such a pointer.
    QVERIFY(!buttons.contains(nullptr));
    const auto select = [tree](int row) { tree->setCurrentItem(tree->topLevelItem(row)); };
    // A click on a disabled button does nothing. The steps that move the first row up and the last
    // row down therefore call the widget's methods directly, to reach the limits behind the
    // disabled buttons.
    const auto click = [&buttons](int button) { buttons.at(button)->click(); };

    // Runs the editor's answer on the next editor; records what it showed.
    QStringList editorSeen;
    // This must be called before the action that opens the editor, since the answer is given while
    // that dialog is up. The answer is captured by copy because the temporary passed in is gone by
    // then.
    const auto answerEditor = [&editorSeen](const EditorAnswer& answer) {
        MarlinTest::answerNextDialog<ApplicationDialog>([&editorSeen, answer](ApplicationDialog* dialog) {
            auto* name = dialog->findChild<QLabel*>(QStringLiteral("pNameText"));
            auto* exec = dialog->findChild<QLineEdit*>(QStringLiteral("pExecEdit"));
            // The icon chooser's name goes through its "icon" property.
            auto* icon = dialog->findChild<QPushButton*>(QStringLiteral("pIconButton"));
            auto* menu = dialog->findChild<QWidget*>(QStringLiteral("menuView"));
            auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            // The entry reads mode, name, command and icon, as in "edit:sh|sh -c 'exit
            // 0'|document-open". The mode is taken from the visibility of the menu, and "|rich" is
            // added when the name label could interpret markup.
            editorSeen << (menu->isHidden() ? QStringLiteral("edit:") : QStringLiteral("add:")) + name->text()
                    + QLatin1Char('|') + exec->text() + QLatin1Char('|') + icon->property("icon").toString()
                    + (name->textFormat() == Qt::PlainText ? QString() : QStringLiteral("|rich"));
            // What the editor showed is already recorded at this point, so cancelled editors count
            // in editorSeen as well.
            if (answer.exec.isNull()) {
                box->button(QDialogButtonBox::Cancel)->click();
                return;
            }
            exec->setText(answer.exec);
            icon->setProperty("icon", answer.icon);
            box->button(QDialogButtonBox::Ok)->click();
        });
    };
    // Item rectangles are in viewport coordinates, so the events go to the viewport and not to the
    // tree. The plain click comes first, as with a real mouse, and makes the row current.
    const auto doubleClickRow = [tree](int row) {
        const QPoint point = tree->visualItemRect(tree->topLevelItem(row)).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, point);
    };

    struct Step
    {
        // It is put into the failure messages, as the loop checks all steps with the same lines.
        const char* what;
        std::function<void()> act;
        const char* enabled; // up, down, add, edit, remove as 0 and 1
        // It is -1 when there is no current row, which is what indexOfTopLevelItem() gives for a
        // null item.
        int current;
        // The total since the start, not the number of changes in this step.
        int changes;
        const char* rows; // keys of the pool, top to bottom
    };
    // The actions run later, in the loop, and work on the locals above by reference. For example,
    // "middle row up" selects b in "abc" and clicks up: the list becomes "bac", the current row
    // follows b to 0, and the up button goes off, giving "01111".
    const QList<Step> steps{
        {"setMime, no applications",
         [&] { widget.setMime(QStringLiteral("text/plain"), {}); }, "00100", -1, 0, ""},
        {"setMime, three", [&] { widget.setMime(QStringLiteral("text/plain"), {a, b, c}); }, "01111", 0, 0,
         "abc"},
        {"middle row up", [&] { select(1); click(0); }, "01111", 0, 1, "bac"},
        {"first row down", [&] { click(1); }, "11111", 1, 2, "abc"},
        {"first row up", [&] { select(0); widget.moveItemUp(); }, "01111", 0, 2, "abc"},
        {"last row down", [&] { select(2); widget.moveItemDown(); }, "10111", 2, 2, "abc"},
        {"double click edits in place",
         [&] {
             // The answer turns b into e. The row keeps its place, so "abc" becomes "aec" with row
             // 1 still current.
             answerEditor({QStringLiteral("sh -c 'exit 0'"), QStringLiteral("document-open")});
             doubleClickRow(1);
         },
         "11111", 1, 3, "aec"},
        {"edit cancelled", [&] { answerEditor({}); click(3); }, "11111", 1, 3, "aec"},
        {"remove answered No",
         [&] { m_answerer.boxAnswer = QMessageBox::No; click(4); }, "11111", 1, 3, "aec"},
        {"remove answered Yes",
         [&] { m_answerer.boxAnswer = QMessageBox::Yes; click(4); }, "10111", 1, 4, "ac"},
        {"add first, current row kept",
         [&] {
             // The new record goes on top, so "ac" becomes "nac" and the current row c moves from
             // 1 to 2. It is still the last row, so down stays disabled.
             answerEditor({QStringLiteral("true --flag"), QStringLiteral("go-up")});
             click(2);
         },
         "10111", 2, 5, "nac"},
        {"add cancelled", [&] { answerEditor({}); click(2); }, "10111", 2, 5, "nac"},
    };

    for (const Step& step : steps) {
        step.act();
        const QString where = QString::fromLatin1(step.what);
        // Builds the same string of 0 and 1 as Step::enabled, so that a failure prints the actual
        // button states.
        QString enabled;
        for (QAbstractButton* button : buttons)
            enabled += button->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        QVERIFY2(enabled == QLatin1String(step.enabled), qPrintable(where + QStringLiteral(": ") + enabled));
        QVERIFY2(tree->indexOfTopLevelItem(tree->currentItem()) == step.current, qPrintable(where));
        QVERIFY2(changes.count() == step.changes, qPrintable(where));
        QList<AppInfo> expected;
        for (const char* key = step.rows; *key; ++key)
            expected << pool.value(QLatin1Char(*key));
        // This compares whole records, so a comment, desktop file or terminal flag lost in a move
        // or edit fails here although no column shows it.
        QVERIFY2(widget.appInfoList() == expected, qPrintable(where));
        // Each row shows its record: icon, name and command.
        for (int i = 0; i < expected.size(); ++i) {
            const QTreeWidgetItem* item = tree->topLevelItem(i);
            QCOMPARE(item->text(0), expected.at(i).name());
            QCOMPARE(item->text(1), expected.at(i).exec());
            // Icons are compared by the colour in their middle against the test theme's colour for
            // the stored icon name.
            QCOMPARE(MarlinTest::middleColour(item->icon(0)), MarlinTest::iconColour(expected.at(i).icon()));
            QVERIFY(item->toolTip(0).isEmpty());
        }
    }

    QCOMPARE(widget.findChild<QLabel*>(QStringLiteral("mimeNameLabel"))->text(),
             QStringLiteral("Mime-type: text/plain"));
    // The description is taken from the MIME database and not written out, because its wording
    // depends on the installed database and the language. The check for empty keeps two empty
    // texts from matching.
    const QString comment = QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain")).comment();
    QVERIFY(!comment.isEmpty());
    QCOMPARE(widget.findChild<QLabel*>(QStringLiteral("mimeDescriptionLabel"))->text(), comment);
    // The editor showed the row it edited, as plain text, without the menu.
    QCOMPARE(editorSeen,
             (QStringList{QStringLiteral("edit:<b>Viewer</b>|viewer %U|text-plain"),
                          QStringLiteral("edit:sh|sh -c 'exit 0'|document-open"), QStringLiteral("add:||"),
                          QStringLiteral("add:||")}));
    // Both questions name 'sh' because the earlier edit had already turned the viewer's record
    // into e. The first was answered No, the second Yes.
    const QString question =
        QStringLiteral("Removing application:Are you sure you want to remove application 'sh'?");
    QCOMPARE(m_answerer.boxes, (QStringList{question, question}));
    // Plain text matters because the question contains the application's name, which may hold
    // markup like that of b.
    QCOMPARE(m_answerer.boxPlainTexts, (QList<bool>{true, true}));
    // No is the default button, so pressing Enter without reading does not remove the application.
    QCOMPARE(m_answerer.boxDefaults, (QList<int>{QMessageBox::No, QMessageBox::No}));
}

QTEST_MAIN(TestAppsChooseWidget)
#include "tst_appschoosewidget.moc"
