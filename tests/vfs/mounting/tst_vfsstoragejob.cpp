/*
 * Checks how the storage mount, unmount and eject jobs turn a wrong entry type, a service answer
 * or a lost interface into an error code and message. One Kind value picks both the job class and
 * the service method it should call, so the three jobs share the same data-driven tests. A job
 * gets an entry and a proxy, the proxy calls the fake service on the bus, and the answer comes
 * back through the job's finished signal. The fake service is shared by all tests and its call
 * counts add up, so the order of the tests matters.
 */
#include "entryfactory_p.h"
#include "fakevfsservice.h"
#include "storageplace.h"
#include "clients/storageplacesmanagerproxy.h"
#include "vfs.h"
#include "mounting/vfsstorageejectjob.h"
#include "mounting/vfsstoragemountjob.h"
#include "mounting/vfsstorageunmountjob.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Marlin;

namespace {

const QString storage = QStringLiteral("StoragePlacesManager");

// Travels through the data tables as int and is cast back after QFETCH, so the enum needs no
// meta-type declaration.
enum Kind { Mount, Unmount, Eject };

// The returned job is not started. It deletes itself after finishing unless the caller turns that
// off, and it uses the caller's proxy, which should therefore stay alive until the job has
// finished.
Job* makeJob(Kind kind, const Entry& entry, StoragePlacesManagerProxy* proxy)
{
    switch (kind) {
    case Mount:
        return new VFSStorageMountJob(entry, proxy);
    case Unmount:
        return new VFSStorageUnmountJob(entry, proxy);
    case Eject:
        return new VFSStorageEjectJob(entry, proxy);
    }
    // Reached only with a value outside the enum, since each Kind returns from the switch.
    return nullptr;
}

// The service method each job is expected to call. Replies are set and calls counted under this
// name, so a job calling another method would miss the prepared answer.
QString method(Kind kind)
{
    switch (kind) {
    case Mount:
        return QStringLiteral("mountStoragePlace");
    case Unmount:
        return QStringLiteral("unmountStoragePlace");
    case Eject:
        return QStringLiteral("ejectStoragePlaceDevice");
    }
    return QString();
}

// An entry the jobs accept by its type, with no local path. The path is made up: nothing has to be
// plugged in.
Entry usbDisk()
{
    return EntryFactory::make(QStringLiteral("Storage devices/usb"), QString(),
                              Entry::UsbDiskStoragePlaceType);
}

} // namespace

class TestVFSStorageJob : public QObject
{
    Q_OBJECT
private:
    // A pointer because the service takes its bus name when it is created in initTestCase(), and
    // so that cleanupTestCase() can end it explicitly.
    std::unique_ptr<MarlinTest::FakeVfsService> m_service;

private Q_SLOTS:
    void initTestCase()
    {
        // Not the VFS service's own name: the VFS object must not find it.
        m_service.reset(new MarlinTest::FakeVfsService(QStringLiteral("test.marlin.storage")));
        QVERIFY(m_service->start());
        QVERIFY(VFS::ptr());
    }

    void cleanupTestCase() { m_service.reset(); }

    // A folder is tried with all three jobs. The Samba share and the storage devices place show
    // that being a place is not enough: the entry has to be a storage device.
    void notStoragePlace_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        QTest::newRow("mount folder") << int(Mount) << int(Entry::DirType)
                                      << "This type of point cannot be mounted";
        QTest::newRow("unmount folder") << int(Unmount) << int(Entry::DirType)
                                        << "This type of point cannot be unmounted";
        QTest::newRow("eject folder") << int(Eject) << int(Entry::DirType)
                                      << "This type of point cannot be ejected";
        QTest::newRow("mount share") << int(Mount) << int(Entry::SambaSharePlaceType)
                                     << "This type of point cannot be mounted";
        QTest::newRow("eject storage devices place")
            << int(Eject) << int(Entry::StorageDevicesPlaceType)
            << "This type of point cannot be ejected";
    }

    // A wrong type is refused before the service is involved, with error 1 and a message that
    // names the operation.
    void notStoragePlace()
    {
        QFETCH(int, kind);
        QFETCH(int, type);
        QFETCH(QString, message);
        StoragePlacesManagerProxy proxy(m_service->interface(storage));
        const Entry entry = EntryFactory::make(QStringLiteral("/tmp"), QStringLiteral("/tmp"), type);
        Job* job = makeJob(Kind(kind), entry, &proxy);
        // Turns null when the job is deleted. Deletion comes later than exec(), so the error can
        // still be read below, and QTRY_VERIFY then runs the events that carry it out.
        QPointer<Job> guard(job);
        QSignalSpy finished(job, &Job::finished);
        // Finishes inside start(): exec() returns without running a loop.
        job->exec();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(job->error(), 1);
        QCOMPARE(job->errorString(), message);
        // An absolute zero, which holds because this test is declared before those that do call
        // the service.
        QCOMPARE(m_service->totalCallCount(), 0);
        QTRY_VERIFY(guard.isNull());
    }

    // An empty message stands for a successful answer with error 0. Any other text is sent as a
    // D-Bus error and has to come back as error 2.
    void serviceAnswer_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("errorMessage");
        QTest::addColumn<int>("error");
        QTest::newRow("mounted") << int(Mount) << QString() << 0;
        QTest::newRow("unmounted") << int(Unmount) << QString() << 0;
        QTest::newRow("ejected") << int(Eject) << QString() << 0;
        QTest::newRow("already mounting") << int(Mount) << "Already mounting this device" << 2;
        QTest::newRow("no eject") << int(Eject) << "Eject operation is not supported" << 2;
        QTest::newRow("unmount timeout") << int(Unmount) << "Unmount operation timeout" << 2;
    }

    // The message must reach errorString() unchanged, and one run must make exactly one call.
    void serviceAnswer()
    {
        QFETCH(int, kind);
        QFETCH(QString, errorMessage);
        QFETCH(int, error);
        if (errorMessage.isEmpty())
            m_service->setReply(storage, method(Kind(kind)), {true});
        else
            m_service->setError(storage, method(Kind(kind)),
                                QStringLiteral("org.freedesktop.DBus.Error.Failed"), errorMessage);
        // Compared as a difference because the counts carry over between rows: by "already
        // mounting", the mount method has been called once already.
        const int callsBefore = m_service->callCount(storage, method(Kind(kind)));
        StoragePlacesManagerProxy proxy(m_service->interface(storage));
        Job* job = makeJob(Kind(kind), usbDisk(), &proxy);
        // Keeps the job alive for the checks after exec(); the test then deletes it itself.
        job->setDeleteOnFinish(false);
        QSignalSpy finished(job, &Job::finished);
        job->exec();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(job->error(), error);
        QCOMPARE(job->errorString(), errorMessage);
        QCOMPARE(m_service->callCount(storage, method(Kind(kind))), callsBefore + 1);
        delete job;
    }

    // The same failure through start() instead of exec(), with the job deleting itself.
    void asynchronousRun()
    {
        m_service->setError(storage, method(Mount),
                            QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                            QStringLiteral("Mount operation is not supported"));
        StoragePlacesManagerProxy proxy(m_service->interface(storage));
        Job* job = makeJob(Mount, usbDisk(), &proxy);
        QPointer<Job> guard(job);
        QSignalSpy finished(job, &Job::finished);
        job->start();
        // Nothing is reported yet, so start() does not block on the answer; wait() then runs the
        // event loop that delivers it.
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait());
        QCOMPARE(job->error(), 2);
        QCOMPARE(job->errorString(), QStringLiteral("Mount operation is not supported"));
        QTRY_VERIFY(guard.isNull());
    }

    // A job whose service interface has already been destroyed must end with its own error 1, not
    // with the service's 2.
    void interfaceGone()
    {
        QWeakPointer<VFSServiceInterface> gone;
        {
            // The inner block matters: this strong pointer must go as well as the one the service
            // gives up, or the weak pointer would keep finding a live object.
            QSharedPointer<VFSServiceInterface> iface = m_service->interface(storage);
            gone = iface;
            m_service->releaseInterfaces();
        }
        QVERIFY(gone.isNull());
        StoragePlacesManagerProxy proxy(gone);
        Job* job = makeJob(Eject, usbDisk(), &proxy);
        QSignalSpy finished(job, &Job::finished);
        job->exec();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(job->error(), 1);
        QCOMPARE(job->errorString(), QStringLiteral("Can't get service interface"));
    }
};

QTEST_GUILESS_MAIN(TestVFSStorageJob)
#include "tst_vfsstoragejob.moc"
