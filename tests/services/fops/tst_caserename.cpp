// The rename that changes only the case of a name through a temporary name,
// on FAT and exFAT disk images (the kernel's drivers where it has them, else
// the FUSE ones, which take no rename flags) and on ext4: asked to take an
// item to a name that finds another item, it replaces nothing and gives the
// item back its name, leaving no temporary name behind.

#include "rawfile.h"
#include "scratchmounts.h"
#include "treebytes.h"

#include "caserename.h"
#include "descriptor_p.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

class TestCaseRename : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void anotherItemAtTheNewName_data();
    void anotherItemAtTheNewName();

private:
    QTemporaryDir m_disks;
};

void TestCaseRename::initTestCase()
{
    QVERIFY(m_disks.isValid());
}

void TestCaseRename::cleanup()
{
    QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-R"), m_disks.path()});
}

void TestCaseRename::anotherItemAtTheNewName_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("another");
    QTest::addColumn<QByteArray>("to");
    // Where names are compared without case, the new name finds the other
    // item in another case; elsewhere it is the other item's own.
    QTest::newRow("vfat") << "vfat" << QByteArray("Summary.txt") << QByteArray("summary.txt");
    QTest::newRow("exfat") << "exfat" << QByteArray("Summary.txt") << QByteArray("summary.txt");
    QTest::newRow("ext4") << "ext4" << QByteArray("report.txt") << QByteArray("report.txt");
}

void TestCaseRename::anotherItemAtTheNewName()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, another);
    QFETCH(QByteArray, to);
    if (::geteuid() != 0)
        QSKIP("needs root, to mount a disk image");
    const QString mountPoint = m_disks.filePath(type);
    QVERIFY(mountImage(m_disks.filePath(type + QStringLiteral(".img")), mountPoint, type, 64 << 20));
    const QByteArray work = QFile::encodeName(mountPoint) + "/work";
    QVERIFY(::mkdir(work.constData(), 0755) == 0);
    QVERIFY(Marlin::Test::writeRaw(work + "/Report.txt", "report"));
    QVERIFY(Marlin::Test::writeRaw(work + '/' + another, "another"));
    const QList<QByteArray> before = listedTree(work);
    // The new name looked up first, as a check before the rename does: a
    // FUSE mount's kernel keeps what it found for a while.
    struct stat st;
    QVERIFY(::stat(QByteArray(work + '/' + to).constData(), &st) == 0);

    const Descriptor folder(::open(work.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(folder.isValid());
    QCOMPARE(CaseRename::rename(folder.get(), "Report.txt", to), EEXIST);
    QCOMPARE(listedTree(work), before);
}

QTEST_MAIN(TestCaseRename)
#include "tst_caserename.moc"
