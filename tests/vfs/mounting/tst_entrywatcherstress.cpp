// The entry watcher under load: eight listing threads register folders
// while another thread keeps changing them and the watcher's own thread
// turns the inotify events into entry signals. Run under the sanitizers, a
// race on the registries or the watch tables shows up here.

#include "entry.h"
#include "entrylist.h"
#include "mounting/entrywatcher.h"
#include "vfs.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <thread>

using namespace Marlin;

namespace {

// Every folder gets the stable files once and the changer thread touches only names starting with
// "churn", so each listing has to contain all five.
constexpr int folderCount = 200;
constexpr int stableFiles = 5;

bool writeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("x");
    return true;
}

} // namespace

class TestEntryWatcherStress : public QObject
{
    Q_OBJECT
private:
    QString m_root;
    QStringList m_folders;

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<Marlin::Entry>();
        QVERIFY(VFS::ptr());
        m_root = QFileInfo(QDir::tempPath()).canonicalFilePath() + QStringLiteral("/stress");
        for (int i = 0; i < folderCount; ++i) {
            const QString folder = m_root + QStringLiteral("/folder%1").arg(i);
            QVERIFY(QDir().mkpath(folder));
            for (int f = 0; f < stableFiles; ++f)
                QVERIFY(writeFile(folder + QStringLiteral("/stable%1").arg(f)));
            m_folders.append(folder);
        }
        // Listing tasks run on the global pool; this sets how many can register folders at the
        // same time.
        QThreadPool::globalInstance()->setMaxThreadCount(8);
    }

    // Three rounds list all the folders while a second thread creates and removes files in them.
    // The event loop runs inside the waits, where the watcher's signals are delivered to the
    // spies.
    void listingWhileFilesChange()
    {
        EntryWatcher* watcher = VFS::ptr()->entryWatcher();
        QSignalSpy listed(watcher, &EntryWatcher::dirListed);
        QSignalSpy created(watcher, &EntryWatcher::entryCreated);
        QSignalSpy deleted(watcher, &EntryWatcher::entryDeleted);

        std::atomic<bool> stop{false};
        std::atomic<int> changes{0};
        const QStringList folders = m_folders;
        std::thread changer([&stop, &changes, folders] {
            // A fixed seed gives the same sequence of folders and files in each run; only the
            // interleaving of the threads varies.
            QRandomGenerator random(102);
            while (!stop.load()) {
                const QString folder = folders.at(int(random.bounded(folders.size())));
                const QString file = folder + QStringLiteral("/churn%1").arg(random.bounded(4));
                // Toggles one of churn0 to churn3, so creations and deletions keep alternating
                // without the folders growing.
                if (QFile::exists(file))
                    QFile::remove(file);
                else
                    writeFile(file);
                changes.fetch_add(1);
            }
        });

        const int rounds = 3;
        for (int round = 0; round < rounds; ++round) {
            const int before = listed.count();
            for (const QString& folder : qAsConst(m_folders)) {
                const Entry entry = VFS::ptr()->entry(folder);
                watcher->listDir(entry, {});
                // Still in flight: dropped.
                watcher->listDir(entry, {});
            }
            // A round ends only when its 200 answers are in. Starting the next one earlier would
            // have requests dropped for folders still in flight, and its count would fall short.
            QTRY_COMPARE_WITH_TIMEOUT(listed.count(), before + folderCount, 30000);
        }
        stop = true;
        // The changer is joined first, so the final checks run with the folders at rest.
        changer.join();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();

        // Exactly 3 times 200, or 600: a second request that was not dropped would show as a
        // surplus.
        QCOMPARE(listed.count(), rounds * folderCount);
        for (const QList<QVariant>& args : qAsConst(listed)) {
            const QString folder = args.at(0).value<Entry>().path();
            const QStringList names = args.at(2).value<EntryList>().paths();
            // Only the stable files are looked for, as the churn files present depend on the
            // moment of listing.
            for (int f = 0; f < stableFiles; ++f)
                QVERIFY(names.contains(folder + QStringLiteral("/stable%1").arg(f)));
        }
        QVERIFY(changes.load() > 0);
        // The changes made after the first listings reached the entries.
        QTRY_VERIFY(created.count() + deleted.count() > 0);
    }
};

QTEST_GUILESS_MAIN(TestEntryWatcherStress)
#include "tst_entrywatcherstress.moc"
