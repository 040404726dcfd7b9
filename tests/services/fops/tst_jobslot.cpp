// One job row on its own: its states and buttons, the transfer figures
// with a clock the test sets, and its texts.

#include "fopswidget.h"
#include "jobslot.h"
#include "jobslotlabel.h"
#include "namebytes.h"
#include "progresswidget.h"
#include "testicontheme.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

#include <memory>

using namespace Marlin;

namespace {

// The tests drive a JobSlot through its public calls and real mouse clicks, then read back its
// buttons, label text, progress bar and figures. init() builds a new row for each test or table
// row and sets the clock back, and cleanup() destroys the row. The figures depend on m_now, which
// ProgressWidget reads through the clock installed in initTestCase(); a test moves m_now, sets a
// value and calls updateInfo(), so the expected speeds are exact. A few tests run the event loop
// as well, where the row puts work off: waiting labels, the release timeout and the update timer.
const qulonglong MiB = 1024 * 1024;

// Names the visible buttons in the fixed order of the list, with "(off)" after a disabled one, so
// that one string comparison covers which are shown and which can be used. isVisibleTo() asks
// about the button relative to the row, so the result doesn't depend on the row itself being on
// screen.
QString visibleButtons(JobSlot* row)
{
    QStringList names;
    const QList<QPair<QPushButton*, QString>> buttons = {
        {row->yesButton(), QStringLiteral("Yes")},         {row->yesAllButton(), QStringLiteral("YesAll")},
        {row->skipButton(), QStringLiteral("Skip")},       {row->skipAllButton(), QStringLiteral("SkipAll")},
        {row->suspendButton(), QStringLiteral("Suspend")}, {row->cancelButton(), QStringLiteral("Cancel")},
    };
    for (const auto& button : buttons) {
        if (button.first->isVisibleTo(row))
            names.append(button.second + (button.first->isEnabled() ? QString() : QStringLiteral("(off)")));
    }
    return names.join(QLatin1Char(' '));
}

// focusWidget() gives the child that last asked for focus inside the row, even when the window is
// not the active one. Anything but Yes or Skip comes back as an empty string.
QString focusName(JobSlot* row)
{
    QWidget* focus = row->focusWidget();
    if (focus == row->yesButton())
        return QStringLiteral("Yes");
    if (focus == row->skipButton())
        return QStringLiteral("Skip");
    return QString();
}


} // namespace

class TestJobSlot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void rowStates_data();
    void rowStates();
    void answers_data();
    void answers();
    void suspendAndContinue();
    void cancelDisabledWhileRequested();
    void releaseTimeoutFollowsFinish();

    void figuresOverTheSampleWindow();
    void figuresWaitForTheFirstSecond();
    void zeroTotalKeepsZeroPercent();
    void valueBeyondTotal();
    void valueGoingBack();

    void longPathsElidedLineByLine();
    void labelsCoalesced();
    void heightChangeResizesWindow();
    void namesShownLiterally_data();
    void namesShownLiterally();
    void overwriteQuestionShowsMimeIcons();

private:
    // The time in milliseconds that ProgressWidget sees. It stands still until a test adds to it.
    qint64 m_now = 0;
    std::unique_ptr<JobSlot> m_row;
};

// The C locale fixes the decimal point in texts such as "1.0 MiB". The clock is set for the class,
// not for one row, and reads m_now at every call, so it serves the rows of all tests.
void TestJobSlot::initTestCase()
{
    MarlinTest::useTestIconTheme();
    QLocale::setDefault(QLocale::c());
    ProgressWidget::setClock([this] { return m_now; });
}

// The width of 640 matters to the tests of elided and wrapped text, which measure against the
// label's width.
void TestJobSlot::init()
{
    m_now = 1700000000000;
    m_row.reset(new JobSlot(QIcon()));
    m_row->resize(640, m_row->sizeHint().height());
    m_row->show();
}

void TestJobSlot::cleanup()
{
    m_row.reset();
}

// An action is a list of steps separated by spaces, carried out in order by rowStates(); an empty
// one checks the row as built. A bar maximum of 0 is Qt's busy display, and 100 means percent.
void TestJobSlot::rowStates_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("buttons");
    QTest::addColumn<bool>("progressEnabled");
    QTest::addColumn<QString>("focus");
    // -1: unchanged from construction (busy)
    QTest::addColumn<int>("barMaximum");

    QTest::newRow("construction") << "" << "Suspend Cancel" << true << "" << 0;
    QTest::newRow("progress determinate") << "progress1" << "Suspend Cancel" << true << "" << 100;
    // A busy step takes Suspend away, unlike a determinate one.
    QTest::newRow("progress busy") << "progress0" << "Cancel" << true << "" << 0;
    QTest::newRow("question") << "question" << "Yes YesAll Skip SkipAll Cancel" << true << "Yes" << 0;
    QTest::newRow("error") << "error" << "Skip SkipAll Cancel" << true << "Skip" << 0;
    QTest::newRow("fatal") << "fatal" << "Cancel" << false << "" << 0;
    // Unlike fatal, this state offers Yes, but it doesn't give that button the focus.
    QTest::newRow("fatal2") << "fatal2" << "Yes Cancel" << false << "" << 0;
    QTest::newRow("finishing") << "finish" << "Cancel(off)" << true << "" << 0;
    // The star leaves the focus unchecked.
    QTest::newRow("finishing after an error") << "error finish" << "Cancel(off)" << true << "*" << 0;
    // The answer brings back Suspend, which the busy step had hidden. The row still reports Yes as
    // its focus widget although that button is hidden by then.
    QTest::newRow("answer after a busy progress") << "progress0 question answer" << "Suspend Cancel" << true << "Yes" << 0;
}

void TestJobSlot::rowStates()
{
    QFETCH(QString, action);
    QFETCH(QString, buttons);
    QFETCH(bool, progressEnabled);
    QFETCH(QString, focus);
    QFETCH(int, barMaximum);

    const QString text = QStringLiteral("shown text");
    // Skipping empty parts makes an empty action run no step at all.
    for (const QString& step : action.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("progress1"))
            m_row->progress(text, true);
        else if (step == QLatin1String("progress0"))
            m_row->progress(text, false);
        else if (step == QLatin1String("question"))
            m_row->question(text);
        else if (step == QLatin1String("error"))
            m_row->error(text);
        else if (step == QLatin1String("fatal"))
            m_row->fatal(text);
        else if (step == QLatin1String("fatal2"))
            m_row->fatal2(text);
        else if (step == QLatin1String("finish"))
            m_row->markFinished();
        else if (step == QLatin1String("answer"))
            QTest::mouseClick(m_row->yesButton(), Qt::LeftButton);
    }
    QCOMPARE(visibleButtons(m_row.get()), buttons);
    QCOMPARE(m_row->progressWidget()->isEnabled(), progressEnabled);
    if (focus != QLatin1String("*"))
        QCOMPARE(focusName(m_row.get()), focus);
    QCOMPARE(m_row->progressWidget()->bar()->minimum(), 0);
    QCOMPARE(m_row->progressWidget()->bar()->maximum(), barMaximum);
    // Construction and a lone finish set no text to compare. The longer actions are still checked,
    // so an error has to stay readable after finishing, and a question after its answer.
    if (!action.isEmpty() && action != QLatin1String("finish"))
        QCOMPARE(m_row->textLabel()->text(), text);
}

// The modes are the numbers that reply() carries to the job, so a changed number here means a
// changed answer for its receiver.
void TestJobSlot::answers_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("mode");
    QTest::newRow("Yes") << "Yes" << 1;
    QTest::newRow("Yes All") << "YesAll" << 2;
    QTest::newRow("Skip") << "Skip" << 3;
    QTest::newRow("Skip All") << "SkipAll" << 4;
}

void TestJobSlot::answers()
{
    QFETCH(QString, button);
    QFETCH(int, mode);
    // The question has to come first, as it is what shows the four answer buttons.
    m_row->question(QStringLiteral("Overwrite?"));
    QSignalSpy replies(m_row.get(), &JobSlot::reply);
    QPushButton* pressed = button == QLatin1String("Yes")      ? m_row->yesButton()
                           : button == QLatin1String("YesAll") ? m_row->yesAllButton()
                           : button == QLatin1String("Skip")   ? m_row->skipButton()
                                                               : m_row->skipAllButton();
    QTest::mouseClick(pressed, Qt::LeftButton);
    QCOMPARE(replies.count(), 1);
    QCOMPARE(replies.at(0).at(0), QVariant(mode));
    // Each of the four answers puts the row back to its working buttons.
    QCOMPARE(visibleButtons(m_row.get()), QStringLiteral("Suspend Cancel"));
}

// Both connections are direct, so the state has already changed when mouseClick() returns and can
// be checked without waiting.
void TestJobSlot::suspendAndContinue()
{
    ProgressWidget* progress = m_row->progressWidget();
    // The job answers a request at once, as FOpsJob does.
    connect(m_row.get(), &JobSlot::suspendRequested, m_row.get(), &JobSlot::jobSuspended);
    connect(m_row.get(), &JobSlot::releaseRequested, m_row.get(), &JobSlot::jobReleased);
    m_row->setTotal(10 * MiB);
    m_row->progress(QString(), true);
    m_row->setValue(0);
    m_now += 1000;
    m_row->setValue(MiB);
    progress->updateInfo();
    QVERIFY(progress->infoLabel()->text().contains(QLatin1String("speed 1.0 MiB/s")));

    QTest::mouseClick(m_row->suspendButton(), Qt::LeftButton);
    QCOMPARE(m_row->suspendButton()->text(), QStringLiteral("Continue"));
    QVERIFY(m_row->isSuspended());
    QVERIFY(!progress->isEnabled());
    QVERIFY(!progress->updateTimer()->isActive());
    // Suspending drops the samples, so the speed reads 0 and no time is estimated, while the bytes
    // done stay shown.
    QCOMPARE(progress->sampleCount(), 0);
    QCOMPARE(progress->infoLabel()->text(),
             QStringLiteral("1.0 MiB of 10.0 MiB, speed 0 B/s, remained unknown"));

    // The same button serves both ways: its second click asks for the release.
    QTest::mouseClick(m_row->suspendButton(), Qt::LeftButton);
    QCOMPARE(m_row->suspendButton()->text(), QStringLiteral("Suspend"));
    QVERIFY(progress->isEnabled());
    // The figures start anew with the next step.
    m_now += 5000;
    m_row->setValue(2 * MiB);
    // The new series begins at 2 MiB with one sample. Had the old samples stayed, the five idle
    // seconds would count as transfer time and pull the speed down.
    QCOMPARE(progress->sampleCount(), 1);
    QVERIFY(progress->updateTimer()->isActive());
    m_now += 1000;
    m_row->setValue(4 * MiB);
    progress->updateInfo();
    // From 2 to 4 MiB in one second is 2 MiB/s, and the 6 MiB left take 3 seconds.
    QCOMPARE(progress->infoLabel()->text(),
             QStringLiteral("4.0 MiB of 10.0 MiB, speed 2.0 MiB/s, remained 0:00:03"));
}

void TestJobSlot::cancelDisabledWhileRequested()
{
    // Starts as true so that the test also fails if the signal doesn't arrive.
    bool enabledDuring = true;
    connect(m_row.get(), &JobSlot::cancelRequested, this,
            [this, &enabledDuring] { enabledDuring = m_row->cancelButton()->isEnabled(); });
    QSignalSpy cancels(m_row.get(), &JobSlot::cancelRequested);
    QTest::mouseClick(m_row->cancelButton(), Qt::LeftButton);
    QCOMPARE(cancels.count(), 1);
    QVERIFY(!enabledDuring);
    // The button is off just while the signal's receivers run, and can be pressed again
    // afterwards.
    QVERIFY(m_row->cancelButton()->isEnabled());
}

// The signal waits for the event loop, so whoever calls markFinished() gets control back before
// releaseTimeout arrives. It comes once; a second pass brings no other.
void TestJobSlot::releaseTimeoutFollowsFinish()
{
    QSignalSpy timeouts(m_row.get(), &JobSlot::releaseTimeout);
    m_row->markFinished();
    QCOMPARE(timeouts.count(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(timeouts.count(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(timeouts.count(), 1);
}

void TestJobSlot::figuresOverTheSampleWindow()
{
    ProgressWidget* progress = m_row->progressWidget();
    m_row->setTotal(100 * MiB);
    m_row->progress(QString(), true);
    m_row->setValue(0);
    // 1 MiB/s for five seconds, then 3 MiB/s.
    QStringList shown;
    for (int second = 1; second <= 12; ++second) {
        m_now += 1000;
        // Second 5 gives 5 MiB, second 6 gives 8, second 10 gives 20 and second 12 gives 26.
        const qulonglong value = second <= 5 ? second * MiB : (5 + 3 * (second - 5)) * MiB;
        m_row->setValue(value);
        // Called by hand because the loop doesn't run the event loop, so the update timer can't
        // fire here.
        progress->updateInfo();
        shown.append(progress->infoLabel()->text());
    }
    QCOMPARE(progress->bar()->value(), 26);
    // More samples were taken than are kept, so the count has stopped at the limit.
    QCOMPARE(progress->sampleCount(), ProgressWidget::maxSamples);
    QCOMPARE(shown.at(0), QStringLiteral("1.0 MiB of 100.0 MiB, speed 1.0 MiB/s, remained 0:01:39"));
    QCOMPARE(shown.at(4), QStringLiteral("5.0 MiB of 100.0 MiB, speed 1.0 MiB/s, remained 0:01:35"));
    // The first ten seconds: 20 MiB from the start.
    QCOMPARE(shown.at(9), QStringLiteral("20.0 MiB of 100.0 MiB, speed 2.0 MiB/s, remained 0:00:40"));
    // From here the oldest samples drop out: 22 MiB since second 1, 24
    // since second 2.
    QCOMPARE(shown.at(10), QStringLiteral("23.0 MiB of 100.0 MiB, speed 2.2 MiB/s, remained 0:00:35"));
    // 24 MiB in ten seconds is 2.4 MiB/s; the 74 MiB left take 30.8 seconds, shown as 31.
    QCOMPARE(shown.at(11), QStringLiteral("26.0 MiB of 100.0 MiB, speed 2.4 MiB/s, remained 0:00:31"));
}

void TestJobSlot::figuresWaitForTheFirstSecond()
{
    ProgressWidget* progress = m_row->progressWidget();
    m_row->setTotal(MiB);
    m_row->progress(QString(), true);
    m_row->setValue(MiB / 2);
    // One value gives no speed, so the figures stay empty until the timer's first turn.
    QVERIFY(progress->infoLabel()->text().isEmpty());
    QVERIFY(progress->updateTimer()->isActive());
    QCOMPARE(progress->updateTimer()->interval(), 1000);
    // No bytes moved within the window: no estimate.
    m_now += 1000;
    // The value is still 512 KiB a second later, so the speed is 0, and dividing by it would give
    // no usable time.
    progress->updateInfo();
    QCOMPARE(progress->infoLabel()->text(),
             QStringLiteral("512.0 KiB of 1.0 MiB, speed 0 B/s, remained unknown"));
    // The real timer fires too, a second after the first value.
    QTRY_VERIFY_WITH_TIMEOUT(progress->sampleCount() >= 3, 10000);
}

// A total of 0, as with nothing but empty files, would make the percentage a division by zero; the
// bar stays at 0 whatever the value.
void TestJobSlot::zeroTotalKeepsZeroPercent()
{
    m_row->progress(QString(), true);
    m_row->setTotal(0);
    m_row->setValue(4096);
    QCOMPARE(m_row->progressWidget()->bar()->value(), 0);
}

void TestJobSlot::valueBeyondTotal()
{
    ProgressWidget* progress = m_row->progressWidget();
    m_row->progress(QString(), true);
    m_row->setTotal(MiB);
    m_row->setValue(0);
    m_now += 1000;
    // The file grew after the analysis.
    m_row->setValue(3 * MiB / 2);
    // 1.5 of 1 MiB would be 150 percent; the bar stops at 100.
    QCOMPARE(progress->bar()->value(), 100);
    progress->updateInfo();
    // The text shows the true count, but the bytes left are taken as 0. The unsigned difference of
    // total and value would wrap round to a huge time.
    QCOMPARE(progress->infoLabel()->text(),
             QStringLiteral("1.5 MiB of 1.0 MiB, speed 1.5 MiB/s, remained 0:00:00"));
    // Reaching or passing the total stops the timer.
    QVERIFY(!progress->updateTimer()->isActive());
}

void TestJobSlot::valueGoingBack()
{
    ProgressWidget* progress = m_row->progressWidget();
    m_row->progress(QString(), true);
    m_row->setTotal(100 * MiB);
    m_row->setValue(50 * MiB);
    m_now += 1000;
    // The transfer started again from a lower count.
    m_row->setValue(10 * MiB);
    progress->updateInfo();
    // From 50 down to 10 MiB is no progress. The counts are unsigned, so a plain difference would
    // show an enormous speed.
    QCOMPARE(progress->infoLabel()->text(),
             QStringLiteral("10.0 MiB of 100.0 MiB, speed 0 B/s, remained unknown"));
    m_now += 1000;
    m_row->setValue(11 * MiB);
    progress->updateInfo();
    // The speed counts from the lower value: 1 MiB in the last second, and 89 MiB at that rate
    // take 1:29. Keeping the sample of 50 MiB would hold the speed at 0 until the transfer passed
    // it again.
    QCOMPARE(progress->infoLabel()->text(),
             QStringLiteral("11.0 MiB of 100.0 MiB, speed 1.0 MiB/s, remained 0:01:29"));
}

// Each path is far wider than the row. The empty line between them has to survive, which shows
// that the text is cut line by line and not as a whole.
void TestJobSlot::longPathsElidedLineByLine()
{
    const QString first = QStringLiteral("/home/user/") + QString(300, QLatin1Char('a')) + QStringLiteral("/first.txt");
    const QString second = QStringLiteral("/srv/") + QString(300, QLatin1Char('b')) + QStringLiteral("/second.txt");
    m_row->setElidedLabelText(first + QStringLiteral("\n\n") + second);
    const QStringList lines = m_row->textLabel()->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(1).isEmpty());
    const QFontMetrics metrics = m_row->textLabel()->fontMetrics();
    const QChar ellipsis(0x2026);
    for (int i : {0, 2}) {
        QVERIFY2(metrics.horizontalAdvance(lines.at(i)) <= m_row->textLabel()->width(), qPrintable(lines.at(i)));
        QVERIFY(lines.at(i).contains(ellipsis));
    }
    // The start and the file name both stay readable, so the cut falls in the middle of the path.
    QVERIFY(lines.at(0).startsWith(QLatin1String("/home/user/a")));
    QVERIFY(lines.at(0).endsWith(QLatin1String("a/first.txt")));
    QVERIFY(lines.at(2).startsWith(QLatin1String("/srv/b")));
    QVERIFY(lines.at(2).endsWith(QLatin1String("b/second.txt")));
    // A short line stays whole.
    m_row->setElidedLabelText(QStringLiteral("/tmp/short"));
    // This label follows closely on the first one and may be held back, hence the wait.
    QTRY_COMPARE(m_row->textLabel()->text(), QStringLiteral("/tmp/short"));
}

void TestJobSlot::labelsCoalesced()
{
    // The first label is drawn at once, the latest of a burst later.
    m_row->setElidedLabelText(QStringLiteral("item 0"));
    QCOMPARE(m_row->textLabel()->text(), QStringLiteral("item 0"));
    for (int i = 1; i <= 100; ++i)
        m_row->setElidedLabelText(QStringLiteral("item %1").arg(i));
    // The burst runs without the event loop, so a hundred calls draw nothing yet. Then the last
    // text appears, and those between are dropped.
    QCOMPARE(m_row->textLabel()->text(), QStringLiteral("item 0"));
    QTRY_COMPARE(m_row->textLabel()->text(), QStringLiteral("item 100"));

    // A message is never overwritten by a label that waited.
    QTest::qWait(100);
    // The pause before this ends the earlier burst. Two calls in a row make sure that a label is
    // still waiting when the question comes.
    m_row->setElidedLabelText(QStringLiteral("item 101"));
    m_row->setElidedLabelText(QStringLiteral("item 102"));
    m_row->question(QStringLiteral("Overwrite?"));
    // Long enough for a waiting label to be drawn, had question() not discarded it.
    QTest::qWait(200);
    QCOMPARE(m_row->textLabel()->text(), QStringLiteral("Overwrite?"));
}

void TestJobSlot::heightChangeResizesWindow()
{
    FOpsWidget window;
    auto* row = new JobSlot(QIcon(), &window);
    window.addJobSlot(row);
    window.show();
    // The heights compared below mean something only once the window has been laid out and shown.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    row->setLabelText(QStringLiteral("one line"));
    const int windowBefore = window.height();
    // The label wraps, so its height depends on its width; heightForWidth() at the current width
    // tells what the text needs.
    const int labelBefore = row->textLabel()->heightForWidth(row->textLabel()->width());
    row->setLabelText(QStringLiteral("1\n2\n3\n4\n5\n6"));
    const int labelAfter = row->textLabel()->heightForWidth(row->textLabel()->width());
    QVERIFY(labelAfter > labelBefore);
    // The window has to follow within the call, since no events run between. It grows by just what
    // the label gained, about five lines here, so the other parts keep their sizes.
    QCOMPARE(window.height() - windowBefore, labelAfter - labelBefore);
    row->setLabelText(QStringLiteral("one line"));
    // It shrinks again too; otherwise one long message would leave the window tall for good.
    QCOMPARE(window.height(), windowBefore);
    window.hide();
}

void TestJobSlot::namesShownLiterally_data()
{
    // This has to come first: it also defines the "name" column, which the rows below fill.
    MarlinTest::addNameByteRows();
    QTest::newRow("bold tag") << QByteArray("<b>x</b>");
    // Read as markup this would show as "a&b", which is a different file name.
    QTest::newRow("entity") << QByteArray("a&amp;b");
    QTest::newRow("image") << QByteArray("<img src=\"file:///etc/passwd\">");
}

void TestJobSlot::namesShownLiterally()
{
    QFETCH(QByteArray, name);
    const QString text = QFile::decodeName(name);
    const QString message = QStringLiteral("Can't read '%1'").arg(text);
    using Show = std::function<void(const QString&)>;
    // The six ways for a plain text to reach the label. They run one after another on the same
    // row, so each also has to work from the state the one before it left.
    const QList<Show> shows = {
        [this](const QString& t) { m_row->question(t); },
        [this](const QString& t) { m_row->error(t); },
        [this](const QString& t) { m_row->fatal(t); },
        [this](const QString& t) { m_row->fatal2(t); },
        [this](const QString& t) { m_row->progress(t, true); },
        [this](const QString& t) { m_row->setLabelText(t); },
    };
    for (const Show& show : shows) {
        show(message);
        // text() returns the string as it was set in either format, so the format is what proves
        // the name is shown letter by letter. Qt's automatic format would take "<b>x</b>" for
        // markup.
        QCOMPARE(m_row->textLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(m_row->textLabel()->text(), message);
    }
    m_row->setTitle(text);
    QCOMPARE(m_row->titleLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(m_row->titleLabel()->text(), text);
}

void TestJobSlot::overwriteQuestionShowsMimeIcons()
{
    const QRgb textIcon = MarlinTest::iconColour(QStringLiteral("text-plain"));
    const QRgb genericIcon = MarlinTest::iconColour(QStringLiteral("text-x-generic"));
    // iconColour() gives 0 for an icon the theme lacks. The two colours must differ, or the pixel
    // checks below couldn't tell the type's own icon from the generic one.
    QVERIFY(textIcon != 0 && genericIcon != 0 && textIcon != genericIcon);
    // If the theme had this icon, the fallback to the generic one would not be tested.
    QVERIFY(MarlinTest::iconColour(QStringLiteral("text-x-csrc")) == 0);

    JobSlotLabel* label = m_row->textLabel();
    const QVariant plain = label->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("mimeicon://text/plain")));
    QCOMPARE(plain.value<QPixmap>().size(), QSize(48, 48));
    // The middle pixel of the 48 by 48 icon stands for the whole picture.
    QCOMPARE(plain.value<QPixmap>().toImage().pixel(24, 24), textIcon);
    // A type whose own icon the theme lacks: its generic icon.
    const QVariant csrc = label->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("mimeicon://text/x-csrc")));
    QCOMPARE(csrc.value<QPixmap>().toImage().pixel(24, 24), genericIcon);
    // Other schemes give an invalid result, so markup in a question can't make the label read a
    // local file.
    QVERIFY(!label->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/passwd"))).isValid());
    // The right address asked for as something other than an image is refused as well.
    QVERIFY(!label->loadResource(QTextDocument::HtmlResource, QUrl(QStringLiteral("mimeicon://text/plain"))).isValid());

    // The label draws them in a rich question.
    m_row->question(QStringLiteral("Overwrite existing file<table><tr><td><img src=\"mimeicon://text/plain\"/></td>"
                                   "<td>a.txt</td></tr></table>with the following file?<table><tr><td>"
                                   "<img src=\"mimeicon://text/x-csrc\"/></td><td>a.c</td></tr></table>"),
                    Qt::RichText);
    QCOMPARE(label->textFormat(), Qt::RichText);
    // Gives the row the height the rich text needs. In a label cut short, the second icon could
    // lie outside the grabbed picture.
    m_row->adjustSize();
    QVERIFY2(label->height() >= label->heightForWidth(label->width()),
             qPrintable(QStringLiteral("%1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
    const QImage drawn = label->grab().toImage();
    QVERIFY(MarlinTest::holdsColour(drawn, textIcon));
    QVERIFY(MarlinTest::holdsColour(drawn, genericIcon));
    // The next plain message is plain again.
    m_row->error(QStringLiteral("<b>x</b>"));
    // The rich format belongs to one question and must not carry over, or the next file name would
    // be read as markup.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // Questions one after another keep one document.
    for (int i = 0; i < 3; ++i) {
        // Switching between rich and plain text is what could leave an old document behind or lose
        // the icons.
        m_row->question(QStringLiteral("<img src=\"mimeicon://text/plain\"/> %1").arg(i), Qt::RichText);
        m_row->error(QStringLiteral("plain %1").arg(i));
    }
    m_row->question(QStringLiteral("<img src=\"mimeicon://text/plain\"/> last"), Qt::RichText);
    QVERIFY(MarlinTest::holdsColour(label->grab().toImage(), textIcon));
    // Objects given to deleteLater() remain children until this event is handled, so it is sent
    // before counting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Exactly one: the document of the last question, with none piled up from those before.
    QCOMPARE(label->findChildren<QTextDocument*>().size(), 1);
}

QTEST_MAIN(TestJobSlot)
#include "tst_jobslot.moc"
