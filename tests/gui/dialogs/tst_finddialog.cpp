// The find dialog offscreen over real folders, with the fake VFS service,
// the fake open service and the test props plug-ins' find pages: patterns,
// the controls through a search's states, the status line, the results
// view across batches, closing in every way, browsing and help.

#include "urlcatcher.h"
#include "models/corepluginsmanager.h"
#include "models/corepluginsmanager_p.h"
#include "dialoganswer.h"
#include "dialogs/dirdialog.h"
#include "dialogs/elidedlabel.h"
#include "entry.h"
#include "fakeservicecontrol.h"
#include "fakevfsservice.h"
#include "dialogs/find.h"
#include "dialogs/finddialog.h"
#include "dialogs/finddialog_p.h"
#include "dialogs/findthread.h"
#include "dialogs/findthread_p.h"
#include "views/folderwidget.h"
#include "runtime/global.h"
#include "models/model.h"
#include "namebytes.h"
#include "vfs.h"
#include "vfsplacebase.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeServiceControl;

namespace {

const int timeoutMs = 30000;
const QString markupName = QStringLiteral("<i>mark&amp;up.txt");


// Counts the starts and ends of a worker's walks on this thread.
class WalkCounter : public QObject
{
public:
    explicit WalkCounter(FindThread* worker)
    {
        connect(worker, &QThread::started, this, [this] { ++started; }, Qt::QueuedConnection);
        connect(worker, &QThread::finished, this, [this] { ++finished; }, Qt::QueuedConnection);
    }
    int started = 0;
    int finished = 0;
};

} // namespace

class TestFindDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void patterns_data();
    void patterns();
    void nameBytes_data();
    void nameBytes();
    void controls();
    void archivesFollowSubdirs_data();
    void archivesFollowSubdirs();
    void status();
    void selectionAcrossBatches();
    void largeBatchOverTurns();
    void pauseShowsFound();
    void missingStart();
    void startPath();
    void pagesBothApply();
    void quotaSuspend();
    void close_data();
    void close();
    void browse();
    void help();
    void callDialog();

private:
    QString path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
    Entry entry(const QString& relative) const { return VFS::ptr()->entry(path(relative)); }
    std::unique_ptr<FindDialog> dialog(const QString& start) const;
    static FindDialogPrivate* priv(FindDialog& dialog) { return FindDialogPrivate::get(&dialog); }
    // Clicks Find and waits for the walk's end; false when none started.
    bool findToEnd(FindDialog& dialog);
    // Clicks Find and waits until the walk runs.
    bool findStarted(FindDialog& dialog);
    QStringList resultNames(FindDialog& dialog) const;
    static void limitBatches(FindDialog& dialog, int limit);

    QTemporaryDir m_dir;
    QString m_root;
    std::unique_ptr<MarlinTest::FakeVfsService> m_service;
    FakeServiceControl m_open{QStringLiteral("kavolinux.marlin.open")};
};

void TestFindDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = QDir(m_dir.path()).canonicalPath();
    for (const char* folder : {"tree/sub", "many", "names"})
        QVERIFY(QDir().mkpath(path(QLatin1String(folder))));
    QStringList files{"tree/Report.txt", "tree/b.txt", "tree/c.dat", "tree/xa*by", "tree/xaby",
                      "tree/sub/d.txt"};
    files << QStringLiteral("tree/") + markupName;
    for (int i = 0; i < 12; ++i)
        files << QStringLiteral("many/m%1.log").arg(i, 2, 10, QLatin1Char('0'));
    for (const QString& file : files) {
        QFile f(path(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(CorePluginsManagerPrivate::installForFolder(QStringLiteral(TEST_DIALOG_PLUGIN_DIR)));
    m_service = std::make_unique<MarlinTest::FakeVfsService>();
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    QCoreApplication::processEvents();
    QVERIFY(m_open.clearCalls());
}

std::unique_ptr<FindDialog> TestFindDialog::dialog(const QString& start) const
{
    auto result = std::make_unique<FindDialog>(start.isNull() ? Entry() : entry(start), nullptr);
    // A loaded machine may list the result place later than a user would
    // wait for it: every Find here waits for its listing.
    priv(*result)->listingWaitMs = 24 * 3600 * 1000;
    result->show();
    return result;
}

bool TestFindDialog::findToEnd(FindDialog& dialog)
{
    // A walk stopped before may still be ending: its end, signalled before
    // the thread counts as ended, must not count as this one's.
    if (!QTest::qWaitFor([&] { return !priv(dialog)->worker->isRunning(); }, timeoutMs))
        return false;
    WalkCounter counter(priv(dialog)->worker);
    priv(dialog)->pPBFind->click();
    if (!QTest::qWaitFor([&] { return priv(dialog)->listingGuard.isNull(); }, timeoutMs))
        return false;
    // A short walk may start and end between two looks at the thread: its
    // queued start, which always comes, says that it ran.
    if (!QTest::qWaitFor([&] { return counter.started > 0; }, timeoutMs))
        return false;
    // The walk's last matches may still wait for the turn that shows them:
    // posted events go before the timer that adds them to the view.
    return QTest::qWaitFor(
        [&] { return counter.finished == 1 && !priv(dialog)->showTimer->isActive(); }, timeoutMs);
}

bool TestFindDialog::findStarted(FindDialog& dialog)
{
    priv(dialog)->pPBFind->click();
    return QTest::qWaitFor([&] { return priv(dialog)->listingGuard.isNull(); }, timeoutMs)
        && priv(dialog)->worker->isRunning();
}

QStringList TestFindDialog::resultNames(FindDialog& dialog) const
{
    const Model* model = priv(dialog)->resultWidget->model();
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->entryByIndex(model->index(row, 0)).fileName();
    names.sort();
    return names;
}

void TestFindDialog::limitBatches(FindDialog& dialog, int limit)
{
    FindThreadPrivate* worker = FindThreadPrivate::get(priv(dialog)->worker);
    worker->setBatchLimit(limit);
    worker->holdDeliveries(true);
}

void TestFindDialog::patterns_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("caseSensitive");
    // Null: the pattern is refused and nothing starts.
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("anywhere, any case") << "report" << false << QStringList{"Report.txt"};
    QTest::newRow("case sensitive") << "report" << true << QStringList{};
    QTest::newRow("as typed") << "*.txt" << false
                              << QStringList{markupName, "Report.txt", "b.txt", "d.txt"};
    QTest::newRow("one character") << "?.txt" << false << QStringList{"b.txt", "d.txt"};
    QTest::newRow("escaped star") << "a\\*b" << false << QStringList{"xa*by"};
    QTest::newRow("empty") << "" << false << QStringList{};
    QTest::newRow("unclosed bracket") << "[" << false << QStringList();
}

void TestFindDialog::patterns()
{
    QFETCH(QString, pattern);
    QFETCH(bool, caseSensitive);
    QFETCH(QStringList, expected);
    auto d = dialog(QStringLiteral("tree"));
    priv(*d)->pLEPattern->setText(pattern);
    priv(*d)->caseSensCheckBox->setChecked(caseSensitive);
    if (pattern == QLatin1String("[")) {
        WalkCounter counter(priv(*d)->worker);
        priv(*d)->pPBFind->click();
        QCOMPARE(priv(*d)->pTLStatus->fullText(), QStringLiteral("Invalid name pattern"));
        QVERIFY(priv(*d)->listingGuard.isNull());
        QCoreApplication::processEvents();
        QCOMPARE(counter.started, 0);
        return;
    }
    QVERIFY(findToEnd(*d));
    expected.sort();
    QCOMPARE(resultNames(*d), expected);
    QCOMPARE(priv(*d)->pTLStatus->fullText(), QStringLiteral("Found: %1").arg(expected.size()));
}

void TestFindDialog::nameBytes_data()
{
    MarlinTest::addNameByteRows();
}

// Found by a search and opened from the results with their exact bytes.
void TestFindDialog::nameBytes()
{
    QFETCH(QByteArray, name);
    // What a failed row left must not be found by the next one.
    QDir names(path(QStringLiteral("names")));
    QVERIFY(names.removeRecursively() && names.mkpath(QStringLiteral(".")));
    const QByteArray full = QFile::encodeName(path(QStringLiteral("names"))) + '/' + name;
    QFile file(QFile::decodeName(full));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    auto d = dialog(QStringLiteral("names"));
    QVERIFY(findToEnd(*d));
    FolderWidget* results = priv(*d)->resultWidget;
    QCOMPARE(results->model()->rowCount(), 1);
    QCOMPARE(QFile::encodeName(results->model()->entryByIndex(results->model()->index(0, 0)).localPath()),
             full);

    QVERIFY(m_open.clearCalls());
    results->openAction({results->model()->index(0, 0)});
    QTRY_COMPARE(m_open.calls(QStringLiteral("open")).size(), 1);
    const EntryList sent =
        qdbus_cast<EntryList>(m_open.calls(QStringLiteral("open")).at(0).arguments.value(0));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(QFile::encodeName(sent.first().localPath()), full);
    d.reset();
    QVERIFY(QFile::remove(QFile::decodeName(full)));
}

// Idle, Waiting, Running, Paused, Running, Finished.
void TestFindDialog::controls()
{
    auto d = dialog(QStringLiteral("many"));
    FindDialogPrivate* p = priv(*d);
    limitBatches(*d, 1);
    const auto state = [p] {
        return QStringLiteral("find:%1 tabs:%2 pause:%3 stop:%4 %5")
            .arg(int(p->pPBFind->isEnabled()))
            .arg(int(p->tabWidget->isEnabled()))
            .arg(int(p->pPBPause->isEnabled()))
            .arg(int(p->pPBStop->isEnabled()))
            .arg(p->pPBPause->text());
    };
    const QString idle = QStringLiteral("find:1 tabs:1 pause:0 stop:0 Pause");
    const QString running = QStringLiteral("find:0 tabs:0 pause:1 stop:1 Pause");
    const QString paused = QStringLiteral("find:0 tabs:0 pause:1 stop:1 Continue");
    QCOMPARE(state(), idle);
    p->pPBFind->click();
    // Waiting for the emptied place's listing: nothing runs yet.
    QVERIFY(!p->listingGuard.isNull());
    QCOMPARE(state(), idle);
    QTRY_VERIFY_WITH_TIMEOUT(p->listingGuard.isNull(), timeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(p->worker->foundCount(), 1, timeoutMs);
    QCOMPARE(state(), running);
    p->pPBPause->click();
    QCOMPARE(state(), paused);
    p->pPBPause->click();
    QCOMPARE(state(), running);
    // The walk goes on to its next match, where the batch of one holds it
    // until the stop; a stop that came before it would find one.
    QTRY_COMPARE_WITH_TIMEOUT(p->worker->foundCount(), 2, timeoutMs);
    p->pPBStop->click();
    QCOMPARE(state(), idle);
    QVERIFY(p->worker->isFinished());
    QCOMPARE(p->pTLStatus->fullText(), QStringLiteral("Found: 2"));
}

void TestFindDialog::archivesFollowSubdirs_data()
{
    QTest::addColumn<bool>("archives");
    QTest::newRow("archives checked") << true;
    QTest::newRow("archives unchecked") << false;
}

void TestFindDialog::archivesFollowSubdirs()
{
    QFETCH(bool, archives);
    auto d = dialog(QStringLiteral("tree"));
    FindDialogPrivate* p = priv(*d);
    QVERIFY(p->includingSubdirsCB->isChecked());
    p->includingArchivesCB->setChecked(archives);
    p->includingSubdirsCB->setChecked(false);
    QVERIFY(!p->includingArchivesCB->isChecked());
    QVERIFY(!p->includingArchivesCB->isEnabled());
    p->includingSubdirsCB->setChecked(true);
    QCOMPARE(p->includingArchivesCB->isChecked(), archives);
    QVERIFY(p->includingArchivesCB->isEnabled());
}

void TestFindDialog::status()
{
    auto d = dialog(QStringLiteral("tree"));
    FindDialogPrivate* p = priv(*d);
    limitBatches(*d, 2);
    p->pLEPattern->setText(QStringLiteral("*.txt"));
    QVERIFY(findStarted(*d));
    QTRY_COMPARE_WITH_TIMEOUT(p->worker->foundCount(), 2, timeoutMs);
    // The walk waits with two found; the entry it reports is shown as text.
    const Entry shown = entry(QStringLiteral("tree/") + markupName);
    d->notifyEnumeratedEntry(shown);
    QCOMPARE(p->pTLStatus->fullText(), QStringLiteral("Found: 2, ") + shown.path());
    QCOMPARE(p->pTLStatus->textFormat(), Qt::PlainText);

    p->pPBStop->click();
    QCOMPARE(p->pTLStatus->fullText(), QStringLiteral("Found: 2"));
    // A report that comes after the end changes nothing.
    d->notifyEnumeratedEntry(shown);
    QCoreApplication::processEvents();
    QCOMPARE(p->pTLStatus->fullText(), QStringLiteral("Found: 2"));
    QTRY_COMPARE(p->resultWidget->model()->rowCount(), 2);

    // One selected result: its path.
    const Entry first = p->resultWidget->model()->entryByIndex(p->resultWidget->model()->index(0, 0));
    p->resultWidget->selectEntries({first});
    QTRY_COMPARE(p->pTLStatus->fullText(), first.path());

    // A walk that ends by itself.
    limitBatches(*d, 10000);
    QVERIFY(findToEnd(*d));
    QCOMPARE(p->pTLStatus->fullText(), QStringLiteral("Found: 4"));
}

// Each batch is merged in: the selected result stays selected and its row
// stays; Stop keeps the results; a new Find clears them first.
void TestFindDialog::selectionAcrossBatches()
{
    auto d = dialog(QStringLiteral("many"));
    FindDialogPrivate* p = priv(*d);
    limitBatches(*d, 3);
    FolderWidget* results = p->resultWidget;
    QVERIFY(findStarted(*d));
    QTRY_COMPARE_WITH_TIMEOUT(p->worker->foundCount(), 3, timeoutMs);
    p->worker->flushMatchedEntries();
    QTRY_COMPARE(results->model()->rowCount(), 3);
    const Entry chosen = results->model()->entryByIndex(results->model()->index(1, 0));
    results->selectEntries({chosen});
    QTRY_COMPARE(results->selectedEntries(), EntryList(chosen));
    QModelIndex chosenIndex = results->model()->indexOfEntry(chosen);
    const QPersistentModelIndex kept(chosenIndex);

    for (int tick = 2; tick <= 3; ++tick) {
        QTRY_COMPARE_WITH_TIMEOUT(p->worker->foundCount(), 3 * tick, timeoutMs);
        p->worker->flushMatchedEntries();
        QTRY_COMPARE(results->model()->rowCount(), 3 * tick);
        QCOMPARE(results->selectedEntries(), EntryList(chosen));
        QVERIFY(kept.isValid());
        QCOMPARE(results->model()->entryByIndex(kept), chosen);
    }
    // The walk has found the last three and waits; Stop still delivers them.
    QTRY_COMPARE_WITH_TIMEOUT(p->worker->foundCount(), 12, timeoutMs);
    p->pPBStop->click();
    QTRY_COMPARE(results->model()->rowCount(), 12);
    QCOMPARE(results->selectedEntries(), EntryList(chosen));
    // What the view shows is what the place holds.
    QCOMPARE(VFS::ptr()->placeBase()->childEntries(p->resultPlace).size(), 12);

    limitBatches(*d, 10000);
    p->pLEPattern->setText(QStringLiteral("m0*"));
    QVERIFY(findToEnd(*d));
    QCOMPARE(resultNames(*d).size(), 10);
    QCOMPARE(VFS::ptr()->placeBase()->childEntries(p->resultPlace).size(), 10);
}

// A large batch goes into the view over several turns of the event loop,
// never in one; all of it arrives, each once.
void TestFindDialog::largeBatchOverTurns()
{
    const int count = 3000;
    QVERIFY(QDir().mkpath(path(QStringLiteral("bulk"))));
    for (int i = 0; i < count; ++i) {
        QFile f(path(QStringLiteral("bulk/b%1.dat").arg(i, 4, 10, QLatin1Char('0'))));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    auto d = dialog(QStringLiteral("many"));
    FindDialogPrivate* p = priv(*d);
    QVERIFY(findToEnd(*d));
    Model* model = p->resultWidget->model();
    QTRY_COMPARE(model->rowCount(), 12);
    const EntryList bulk = VFS::ptr()->childs(entry(QStringLiteral("bulk")), {});
    QCOMPARE(bulk.size(), count);

    d->notifyMatchedEntries(bulk);
    QCoreApplication::processEvents();
    QVERIFY(model->rowCount() > 12);
    QVERIFY(model->rowCount() < 12 + count);
    QTRY_COMPARE(model->rowCount(), 12 + count);
    QCOMPARE(resultNames(*d).filter(QStringLiteral(".dat")).size(), count);
    QCOMPARE(VFS::ptr()->placeBase()->childEntries(p->resultPlace).size(), 12 + count);
}

// What the walk found before a pause is shown while the pause lasts.
void TestFindDialog::pauseShowsFound()
{
    auto d = dialog(QStringLiteral("many"));
    FindDialogPrivate* p = priv(*d);
    limitBatches(*d, 5);
    QVERIFY(findStarted(*d));
    QTRY_COMPARE_WITH_TIMEOUT(p->worker->foundCount(), 5, timeoutMs);
    QCOMPARE(p->resultWidget->model()->rowCount(), 0);
    p->pPBPause->click();
    QTRY_COMPARE(p->resultWidget->model()->rowCount(), 5);
    QVERIFY(p->worker->isRunning());
    p->pPBStop->click();
    QTRY_COMPARE(p->resultWidget->model()->rowCount(), p->worker->foundCount());
}

void TestFindDialog::missingStart()
{
    auto d = dialog(QStringLiteral("tree"));
    FindDialogPrivate* p = priv(*d);
    QVERIFY(findToEnd(*d));
    QVERIFY(p->resultWidget->model()->rowCount() > 0);
    p->pLESearchDir->setText(path(QStringLiteral("missing")));
    QTRY_VERIFY_WITH_TIMEOUT(!p->worker->isRunning(), timeoutMs);
    WalkCounter counter(p->worker);
    p->pPBFind->click();
    // The walk starts, or not, in the turn that ends the wait for the
    // listing: one started there runs still, or has posted its start.
    QTRY_VERIFY_WITH_TIMEOUT(p->listingGuard.isNull(), timeoutMs);
    QVERIFY(!p->worker->isRunning());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(counter.started, 0);
    QTRY_COMPARE(p->resultWidget->model()->rowCount(), 0);
    QVERIFY(!p->worker->isRunning());
}

void TestFindDialog::startPath()
{
    auto d = dialog(QString());
    QCOMPARE(priv(*d)->pLESearchDir->text(), VFS::ptr()->fileSystemEntry().path());
    QCOMPARE(priv(*d)->pLEPattern->text(), QStringLiteral("*"));
    QCOMPARE(d->windowTitle(), QStringLiteral("Find"));
    auto e = dialog(QStringLiteral("tree"));
    QCOMPARE(priv(*e)->pLESearchDir->text(), entry(QStringLiteral("tree")).path());
}

// Both test plug-ins' pages, of the same priority, are tabs after
// "Location", and a match must pass both.
void TestFindDialog::pagesBothApply()
{
    auto d = dialog(QStringLiteral("tree"));
    FindDialogPrivate* p = priv(*d);
    QCOMPARE(p->tabWidget->count(), 3);
    QCOMPARE(p->tabWidget->tabText(0), QStringLiteral("Location"));
    QCOMPARE(p->tabWidget->tabText(1), QStringLiteral("alpha criteria"));
    QCOMPARE(p->tabWidget->tabText(2), QStringLiteral("beta criteria"));
    p->tabWidget->widget(1)->findChild<QLineEdit*>(QStringLiteral("edit"))->setText(QStringLiteral("Rep"));
    p->tabWidget->widget(2)->findChild<QLineEdit*>(QStringLiteral("edit"))->setText(QStringLiteral("txt"));
    QVERIFY(findToEnd(*d));
    QCOMPARE(resultNames(*d), QStringList{"Report.txt"});
}

// Never sent by the worker; the slot as a quota stop would use it.
void TestFindDialog::quotaSuspend()
{
    auto d = dialog(QStringLiteral("many"));
    FindDialogPrivate* p = priv(*d);
    limitBatches(*d, 2);
    QVERIFY(findStarted(*d));
    QTRY_COMPARE_WITH_TIMEOUT(p->worker->foundCount(), 2, timeoutMs);
    p->worker->flushMatchedEntries();
    QTRY_COMPARE(p->resultWidget->model()->rowCount(), 2);
    d->quotaSuspend();
    QCOMPARE(p->pPBPause->text(), QStringLiteral("Next (-1 pcs)"));
    QVERIFY(p->pPBPause->isEnabled());
    // Continue after a quota stop starts the list afresh.
    QSignalSpy listed(p->resultWidget->model(), &Model::dirListed);
    p->pPBPause->click();
    QCOMPARE(p->pPBPause->text(), QStringLiteral("Pause"));
    QVERIFY(listed.wait(timeoutMs));
    QCOMPARE(p->resultWidget->model()->rowCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(p->worker->foundCount(), 4, timeoutMs);
    p->pPBStop->click();
    QTRY_COMPARE(p->resultWidget->model()->rowCount(), 2);
}

void TestFindDialog::close_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("paused");
    for (const char* way : {"Close", "Escape", "window"}) {
        QTest::addRow("%s running", way) << QString::fromLatin1(way) << false;
        QTest::addRow("%s paused", way) << QString::fromLatin1(way) << true;
    }
}

void TestFindDialog::close()
{
    QFETCH(QString, way);
    QFETCH(bool, paused);
    QSettings* settings = Global::ptr()->settings();
    settings->remove(QStringLiteral("FindDialog"));
    auto d = dialog(QStringLiteral("many"));
    FindDialogPrivate* p = priv(*d);
    limitBatches(*d, 1);
    d->resize(520, 430);
    QVERIFY(findStarted(*d));
    if (paused) {
        p->pPBPause->click();
        QVERIFY(p->paused);
    }
    const QString placePath = p->resultPlace.path();
    QVERIFY(VFS::ptr()->placeBase()->hasPlace(placePath));
    if (way == QLatin1String("Close"))
        p->pPBClose->click();
    else if (way == QLatin1String("Escape"))
        QTest::keyClick(d.get(), Qt::Key_Escape);
    else
        d->close();
    QVERIFY(!d->isVisible());
    QCOMPARE(d->result(), int(QDialog::Rejected));
    QVERIFY(p->worker->isFinished());
    d.reset();
    QVERIFY(!VFS::ptr()->placeBase()->hasPlace(placePath));
    QCOMPARE(settings->value(QStringLiteral("FindDialog/Geometry/Width")).toInt(), 520);
    QCOMPARE(settings->value(QStringLiteral("FindDialog/Geometry/Height")).toInt(), 430);
    QVERIFY(!settings->value(QStringLiteral("FindDialog/resultWidgetState")).toByteArray().isEmpty());
    // The next dialog takes the size back.
    auto next = dialog(QStringLiteral("many"));
    QCOMPARE(next->size(), QSize(520, 430));
}

void TestFindDialog::browse()
{
    auto d = dialog(QStringLiteral("tree"));
    QLineEdit* edit = priv(*d)->pLESearchDir;
    MarlinTest::answerNextDialog<DirDialog>([](DirDialog* dialog) { dialog->reject(); });
    d->pbBrowseClicked();
    QCOMPARE(edit->text(), entry(QStringLiteral("tree")).path());
    MarlinTest::answerNextDialog<DirDialog>([this](DirDialog* dialog) {
        dialog->entriesSelected({entry(QStringLiteral("tree/sub"))});
        dialog->accept();
    });
    d->pbBrowseClicked();
    QCOMPARE(edit->text(), entry(QStringLiteral("tree/sub")).path());
}

void TestFindDialog::help()
{
    const QString page = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/wren/help/wren-find/index.html");
    QVERIFY(QDir().mkpath(QFileInfo(page).path()));
    QFile file(page);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    MarlinTest::UrlCatcher catcher;
    auto d = dialog(QStringLiteral("tree"));
    QApplication::setActiveWindow(d.get());
    QVERIFY(QTest::qWaitForWindowActive(d.get()));
    QTest::keyClick(priv(*d)->pLEPattern, Qt::Key_F1);
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(page)});
}

void TestFindDialog::callDialog()
{
    Find* find = Find::ptr();
    QCOMPARE(Find::ptr(), find);
    QPointer<FindDialog> seen;
    MarlinTest::answerNextDialog<FindDialog>([&seen](FindDialog* dialog) {
        seen = dialog;
        QCOMPARE(FindDialogPrivate::get(dialog)->pLESearchDir->text(),
                 VFS::ptr()->fileSystemEntry().path());
        dialog->reject();
    });
    find->callDialog(Entry(), nullptr);
    QVERIFY(seen.isNull());
}

QTEST_MAIN(TestFindDialog)

#include "tst_finddialog.moc"
