// The one-line text dialog: what it selects, what it returns on OK and on
// Cancel, its OK button under a validator, the leading-space warning with
// the dialog's width kept, the label as plain text and the placement at
// the mouse.

#include "dialoganswer.h"
#include "dialogs/stringdialog.h"

#include <KMessageWidget>

#include <QCursor>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExp>
#include <QScreen>
#include <QtTest>

using namespace Marlin;
using MarlinTest::answerNextDialog;

namespace {

// Drives StringDialog::getText through its real widgets. Each test first hands answerNextDialog a
// callback, then calls getText; the callback reads or edits the open dialog, stores what it saw in
// locals and clicks a button, and the comparisons follow once getText has returned. The callback
// must be registered first, and must end by closing the dialog, or getText would not come back.
// The helpers here find the line edit and the buttons by type, so they work without access to the
// dialog's members.
QLineEdit* edit(StringDialog* dialog)
{
    return dialog->findChild<QLineEdit*>();
}

QPushButton* okButton(StringDialog* dialog)
{
    return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

QPushButton* cancelButton(StringDialog* dialog)
{
    return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
}

} // namespace

class TestStringDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void selection_data();
    void selection();
    void trailingSpaces_data();
    void trailingSpaces();
    void validator_data();
    void validator();
    void warningKeepsWidth();
    void plainLabel();
    void atCursor_data();
    void atCursor();
};

// The rows vary only the selection length against the fixed text "abc": 3 covers it all, 2 leaves
// the "c" out, 0 selects nothing.
void TestStringDialog::selection_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("selected");
    QTest::newRow("all") << 3 << QStringLiteral("abc");
    QTest::newRow("first two") << 2 << QStringLiteral("ab");
    QTest::newRow("none") << 0 << QString();
}

// Cancel returns the text as it stands, with ok false.
void TestStringDialog::selection()
{
    QFETCH(int, length);
    QFETCH(QString, selected);
    QString seenSelection;
    // Neither -1 nor the true given to ok below is an expected result, so a value that was never
    // written shows up as a failure.
    int seenCursor = -1;
    QString title;
    answerNextDialog<StringDialog>([&](StringDialog* dialog) {
        seenSelection = edit(dialog)->selectedText();
        seenCursor = edit(dialog)->cursorPosition();
        title = dialog->windowTitle();
        cancelButton(dialog)->click();
    });
    bool ok = true;
    const QString text = StringDialog::getText(nullptr, QStringLiteral("Title"), QStringLiteral("Label:"),
                                               QStringLiteral("abc"), QRegExp(), &ok, length, 0);
    QCOMPARE(text, QStringLiteral("abc"));
    QVERIFY(!ok);
    QCOMPARE(title, QStringLiteral("Title"));
    QCOMPARE(seenSelection, selected);
    // Only the row without a selection pins the cursor, which must then stand at the position
    // passed as the last but one idea of a start: 0.
    if (length == 0)
        QCOMPARE(seenCursor, 0);
}

void TestStringDialog::trailingSpaces_data()
{
    QTest::addColumn<int>("options");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    // Held in an int so that each row streams the very type the column was declared with; QTest
    // checks the types of row data.
    const int trim = StringDialog::TrimTrailingSpaces;
    // Only spaces at the end go: "name  " becomes "name", while a trailing tab stays and " name "
    // keeps its first space.
    QTest::newRow("two spaces trimmed") << trim << QStringLiteral("name  ") << QStringLiteral("name");
    QTest::newRow("tab kept") << trim << QStringLiteral("name\t") << QStringLiteral("name\t");
    QTest::newRow("leading space kept") << trim << QStringLiteral(" name ") << QStringLiteral(" name");
    QTest::newRow("without the option") << 0 << QStringLiteral("name  ") << QStringLiteral("name  ");
}

void TestStringDialog::trailingSpaces()
{
    QFETCH(int, options);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    answerNextDialog<StringDialog>([&](StringDialog* dialog) {
        // A tab would move the focus rather than enter the line.
        edit(dialog)->setText(typed);
        okButton(dialog)->click();
    });
    // Starts false, so the check at the end proves that accepting the dialog set it.
    bool ok = false;
    QCOMPARE(StringDialog::getText(nullptr, QString(), QString(), QStringLiteral("x"), QRegExp(), &ok, 0,
                                   options),
             result);
    QVERIFY(ok);
}

void TestStringDialog::validator_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enabled");
    // At least one character other than a slash, then ".txt" at the end. "b.tx" could still grow
    // into a match, so it may stand in the line but does not enable OK.
    const QString txt = QStringLiteral("[^/]+\\.txt$");
    QTest::newRow("acceptable") << txt << QStringLiteral("a.txt") << QStringLiteral("b.txt") << true;
    QTest::newRow("not yet acceptable") << txt << QStringLiteral("a.txt") << QStringLiteral("b.tx") << false;
    // The validator refuses a "/" outright: it never enters the line.
    QTest::newRow("slash refused") << txt << QStringLiteral("a.txt") << QStringLiteral("a/b.txt") << true;
    // The parenthesis is never closed, so the expression is invalid and the line must take any
    // text.
    QTest::newRow("invalid pattern: no validator") << QStringLiteral("c++(") << QStringLiteral("x")
                                                   << QStringLiteral("y") << true;
    // Nothing is typed in this row, so the line ends up empty and OK must still be enabled.
    QTest::newRow("empty pattern: no validator") << QString() << QStringLiteral("x") << QString() << true;
}

// OK follows the validator from the first edit on; before it, it is
// enabled whatever the initial text.
void TestStringDialog::validator()
{
    QFETCH(QString, pattern);
    QFETCH(QString, initial);
    QFETCH(QString, typed);
    QFETCH(bool, enabled);
    bool enabledAtStart = false;
    // Starts as the opposite of the expected value, so a callback that never ran cannot pass.
    bool enabledAfter = !enabled;
    QString text;
    answerNextDialog<StringDialog>([&](StringDialog* dialog) {
        enabledAtStart = okButton(dialog)->isEnabled();
        // Replacing the whole selection makes the Backspace the first edit and leaves an empty
        // line for the keys. Real key events matter here, because the validator judges each one as
        // it arrives.
        edit(dialog)->selectAll();
        QTest::keyClick(edit(dialog), Qt::Key_Backspace);
        QTest::keyClicks(edit(dialog), typed);
        enabledAfter = okButton(dialog)->isEnabled();
        text = edit(dialog)->text();
        cancelButton(dialog)->click();
    });
    // "bad" does not match the ".txt" pattern, which is what makes the check for an enabled OK at
    // the start meaningful.
    StringDialog::getText(nullptr, QString(), QString(), QStringLiteral("bad"), QRegExp(pattern), nullptr,
                          0, 0);
    QVERIFY(enabledAtStart);
    QCOMPARE(enabledAfter, enabled);
    // Patterns without a "[" are the rows with no validator, where the text arrives as typed. In
    // the slash row the refused key drops out and the others go on: "a/b.txt" leaves "ab.txt",
    // which matches and enables OK.
    if (!pattern.contains(QLatin1Char('[')))
        QCOMPARE(text, typed);
    else if (!typed.contains(QLatin1Char('/')))
        QCOMPARE(text, typed);
    else
        QVERIFY(!text.contains(QLatin1Char('/')));
}

// The warning comes and goes with a leading space; the dialog keeps its
// width meanwhile.
void TestStringDialog::warningKeepsWidth()
{
    QList<bool> shown;
    QList<int> widths;
    QString warning;
    answerNextDialog<StringDialog>([&](StringDialog* dialog) {
        // Every step records what it saw and the dialog is closed in any
        // case: a failure must not leave the dialog running.
        auto* message = dialog->findChild<KMessageWidget*>();
        // The first width counts only once the window is on screen and its layout has settled.
        QTest::qWaitForWindowExposed(dialog);
        widths << dialog->width();
        // Widened by the user: the new width is kept from then on.
        dialog->resize(dialog->width() + 40, dialog->height());
        widths << dialog->width();
        shown << message->isVisible();
        // The space has to land before "name" to be a leading one, wherever the cursor stood.
        edit(dialog)->setCursorPosition(0);
        QTest::keyClick(edit(dialog), Qt::Key_Space);
        // Waiting for the animation as well means the next width is taken with the message fully
        // unfolded. The result goes into the list instead of a QVERIFY, which would return from
        // the callback before Cancel is clicked.
        shown << QTest::qWaitFor([message] { return message->isVisible() && !message->isShowAnimationRunning(); });
        warning = message->text();
        widths << dialog->width();
        QTest::keyClick(edit(dialog), Qt::Key_Backspace);
        // The message may take a moment to hide; the outcome is read from isVisible on the next
        // line, so the wait's own result is not needed.
        QTest::qWaitFor([message] { return !message->isVisible(); }, 1000);
        shown << message->isVisible();
        widths << dialog->width();
        cancelButton(dialog)->click();
    });
    StringDialog::getText(nullptr, QString(), QString(), QStringLiteral("name"), QRegExp(), nullptr, 0,
                          StringDialog::WarnLeadingSpace);
    // The outer parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    QCOMPARE(shown, (QList<bool>{false, true, false}));
    QCOMPARE(warning, QStringLiteral("Starting a name with a space may lead to issues."));
    QCOMPARE(widths.size(), 4);
    QVERIFY(widths.at(0) >= 420);
    // Four widths were recorded: at the start, after widening, with the warning and after it. A
    // start of 420 must be followed by 460 three times.
    const int widened = widths.at(0) + 40;
    QCOMPARE(widths.mid(1), (QList<int>{widened, widened, widened}));
}

// A label carrying a file name reads as typed.
void TestStringDialog::plainLabel()
{
    QString label;
    // Differs from the expected PlainText, so the format has to come from the dialog's label.
    Qt::TextFormat format = Qt::AutoText;
    answerNextDialog<StringDialog>([&](StringDialog* dialog) {
        auto* shown = dialog->findChild<QLabel*>();
        label = shown->text();
        format = shown->textFormat();
        cancelButton(dialog)->click();
    });
    // The text holds both a tag and an entity; read as rich text, "<b>" would vanish and "&amp;"
    // would turn into "&".
    StringDialog::getText(nullptr, QString(), QStringLiteral("New name for \"a<b>c &amp;\":"),
                          QStringLiteral("a<b>c"), QRegExp(), nullptr, 0, 0);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(label, QStringLiteral("New name for \"a<b>c &amp;\":"));
}

void TestStringDialog::atCursor_data()
{
    QTest::addColumn<QPoint>("offset");
    // The mouse stands this far from the corner inwards.
    QTest::addColumn<int>("corner");
    // The offsets are added to the corner, so negative values lead left or up. On an area of 1920
    // by 1080 at 0,0 the top-right corner is 1919,0 and the mouse goes to 1914,3.
    QTest::newRow("top-left corner") << QPoint(3, 3) << int(Qt::TopLeftCorner);
    QTest::newRow("top-right corner") << QPoint(-5, 3) << int(Qt::TopRightCorner);
    QTest::newRow("bottom-left corner") << QPoint(3, -5) << int(Qt::BottomLeftCorner);
    QTest::newRow("bottom-right corner") << QPoint(-5, -5) << int(Qt::BottomRightCorner);
}

// The dialog opens at the mouse, entirely inside the available area.
void TestStringDialog::atCursor()
{
    QFETCH(QPoint, offset);
    QFETCH(int, corner);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    QPoint base;
    // QRect's right and bottom corners name the last pixel inside the area, so each base point
    // already lies within it.
    switch (corner) {
    case Qt::TopLeftCorner:
        base = area.topLeft();
        break;
    case Qt::TopRightCorner:
        base = area.topRight();
        break;
    case Qt::BottomLeftCorner:
        base = area.bottomLeft();
        break;
    default:
        base = area.bottomRight();
    }
    const QPoint mouse = base + offset;
    QCursor::setPos(screen, mouse);
    // Stops the test here if the platform did not move the pointer, since the placement would then
    // be measured against the wrong point.
    QCOMPARE(QCursor::pos(), mouse);
    QRect geometry;
    answerNextDialog<StringDialog>([&](StringDialog* dialog) {
        // The frame geometry includes the window decoration, so the title bar and borders have to
        // fit the area too.
        geometry = dialog->frameGeometry();
        cancelButton(dialog)->click();
    });
    StringDialog::getText(nullptr, QString(), QString(), QStringLiteral("name"), QRegExp(), nullptr, 0,
                          StringDialog::AtCursor);
    // A default QRect is invalid, which tells a callback that never ran from a wrong placement.
    QVERIFY(geometry.isValid());
    QVERIFY2(area.contains(geometry), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(geometry.x())
                                                     .arg(geometry.y()).arg(geometry.width()).arg(geometry.height())));
    // Only this corner leaves room to the right and below, so the dialog can start exactly at the
    // mouse; at the others it has to shift inwards.
    if (corner == Qt::TopLeftCorner)
        QCOMPARE(geometry.topLeft(), mouse);
}

// Supplies main with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestStringDialog)
#include "tst_stringdialog.moc"
