// Attributes of entries read with one system call, by whole path and
// relative to a listed folder, against what the entry's own getters say.

#include "entryattributes.h"
#include "entryattributesreader.h"
#include "entryfactory_p.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;

namespace {

// Creates or truncates the file and stamps it with a known time. The times are set last, since a
// write would move the modification time to now. Closing comes first in the return expression, so
// the descriptor is released even when the write fell short.
bool makeFile(const QString& path, const QByteArray& content, qint64 mtime)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0640);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    return ::close(fd) == 0 && written && ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0;
}

// A name twenty-five folders of two hundred characters down.
QString deepName()
{
    QString name;
    // Each round adds 200 letters and a slash, so the name is 25 * 201 + 4 = 5029 characters. That
    // is over the 4096 bytes Linux allows for one path, while each part stays under the 255
    // allowed for a name.
    for (int i = 0; i < 25; ++i)
        name += QString(200, QLatin1Char('a' + i % 26)) + QLatin1Char('/');
    return name + QStringLiteral("deep");
}

// Made one folder at a time, as no single call takes the whole path.
bool makeDeepFile(const QString& folder, const QString& name, const QByteArray& content, qint64 mtime)
{
    int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    const QStringList parts = name.split(QLatin1Char('/'));
    // fd is the folder reached so far. The loop stops one part early, because the last part is the
    // file itself.
    for (int i = 0; fd >= 0 && i + 1 < parts.size(); ++i) {
        const QByteArray part = QFile::encodeName(parts.at(i));
        // An existing folder makes mkdirat fail and ends the walk, so the chain must be new on
        // each run.
        const int next = ::mkdirat(fd, part.constData(), 0755) == 0
            ? ::openat(fd, part.constData(), O_RDONLY | O_DIRECTORY)
            : -1;
        ::close(fd);
        fd = next;
    }
    // Nothing is left open here: either the first open failed or the loop closed the parent before
    // taking over -1.
    if (fd < 0)
        return false;
    const QByteArray last = QFile::encodeName(parts.last());
    const int file = ::openat(fd, last.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0640);
    const bool written = file >= 0 && ::write(file, content.constData(), size_t(content.size())) == content.size();
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    // The file is closed before its times are set, and fd stays open until after utimensat because
    // the name is resolved against it.
    const bool made = file >= 0 && ::close(file) == 0 && written
        && ::utimensat(fd, last.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(fd);
    return made;
}

} // namespace

// The tree under m_folder is built once by initTestCase and then only read, so the tests don't
// depend on one another's order.
class TestEntryAttributes : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_folder;

    // Builds an entry from a name relative to m_folder. The name need not exist, which the tests
    // for missing files rely on.
    Entry entry(const QString& name, int type) const
    {
        const QString path = m_folder + QLatin1Char('/') + name;
        return EntryFactory::make(path, path, type);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_folder = m_dir.path() + QStringLiteral("/folder");
        QVERIFY(QDir().mkpath(m_folder + QStringLiteral("/sub")));
        // Each file gets its own modification time, so attributes taken from the wrong file show
        // up in a comparison.
        QVERIFY(makeFile(m_folder + QStringLiteral("/five"), "12345", 1000000000));
        QVERIFY(makeFile(m_folder + QStringLiteral("/sub/seven"), "1234567", 1200000000));
        // The byte 0xff never occurs in valid UTF-8. The data row builds its name with the same
        // decodeName call, so file and row agree on it.
        QVERIFY(makeFile(m_folder + QFile::decodeName("/bad-\xff name"), "123", 1300000000));
        // An empty file has size 0, as a missing one does in the rows below, so only validity and
        // the other attributes tell them apart.
        QVERIFY(makeFile(m_folder + QStringLiteral("/-%25\nx"), "", 1400000000));
        QVERIFY(makeFile(m_folder + QStringLiteral("/caf\u00e9"), "1234", 1450000000));
        QVERIFY(makeFile(m_folder + QLatin1Char('/') + QString(255, QLatin1Char('n')), "12", 1500000000));
        // A file below a chain of folders longer than one path may be.
        QVERIFY(makeDeepFile(m_folder, deepName(), "123456", 1550000000));
        // A link's own attributes: its size is the length of its target text.
        QVERIFY(::symlink("five", QFile::encodeName(m_folder + QStringLiteral("/link")).constData())
                == 0);
    }

    void attributes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint64>("size");
        QTest::addColumn<qint64>("mtime");
        QTest::newRow("file") << "five" << true << quint64(5) << qint64(1000000000);
        QTest::newRow("below a sub-folder") << "sub/seven" << true << quint64(7) << qint64(1200000000);
        QTest::newRow("not UTF-8") << QFile::decodeName("bad-\xff name") << true << quint64(3)
                                   << qint64(1300000000);
        QTest::newRow("dash, percent, newline") << "-%25\nx" << true << quint64(0) << qint64(1400000000);
        QTest::newRow("UTF-8") << QStringLiteral("caf\u00e9") << true << quint64(4)
                               << qint64(1450000000);
        QTest::newRow("NAME_MAX") << QString(255, QLatin1Char('n')) << true << quint64(2)
                                  << qint64(1500000000);
        QTest::newRow("deeper than PATH_MAX") << deepName() << true << quint64(6) << qint64(1550000000);
        // The target text "five" has four characters, hence size 4 and not the 5 of the file it
        // leads to. The link's time is never set, so -2 tells attributes() to skip the fixed
        // value; -1 is taken, being what a missing file gives.
        QTest::newRow("link") << "link" << true << quint64(4) << qint64(-2);
        QTest::newRow("missing") << "missing" << false << quint64(0) << qint64(-1);
    }

    void attributes()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QFETCH(quint64, size);
        QFETCH(qint64, mtime);
        const Entry file = entry(name, Entry::FileType);
        const EntryAttributesReader reader(m_folder);
        // The same checks run on both ways of reading: by whole path, then through the reader
        // opened on m_folder.
        for (const EntryAttributes& attributes : {EntryAttributes(file), reader.read(file)}) {
            QCOMPARE(attributes.isValid(), valid);
            QCOMPARE(attributes.fileSize(), size);
            if (mtime != -2)
                QCOMPARE(attributes.lastModified(), mtime);
            // The same as the getters, which make a system call each.
            QCOMPARE(attributes.fileSize(), file.fileSize());
            // This also covers the link, whose time has no fixed value to compare with.
            QCOMPARE(attributes.lastModified(), file.lastModified());
            QCOMPARE(attributes.lastStatusChange(), file.lastStatusChange());
            QCOMPARE(attributes.ownerId(), file.ownerId());
            QCOMPARE(attributes.groupId(), file.groupId());
            if (valid) {
                QCOMPARE(attributes.ownerId(), uint(::getuid()));
                // A read that followed the link would report the regular file behind it and fail
                // here.
                QVERIFY(name == QLatin1String("link") ? S_ISLNK(attributes.mode())
                                                      : S_ISREG(attributes.mode()));
            } else {
                QCOMPARE(attributes.mode(), 0u);
                // This is uint(-2). Zero would not do as a mark for "no owner", as it is the id of
                // root.
                QCOMPARE(attributes.ownerId(), 4294967294u);
            }
        }
    }

    void readerWithoutFolder()
    {
        // A folder that cannot be opened: every read goes by whole path.
        const EntryAttributesReader reader(m_folder + QStringLiteral("/missing"));
        QCOMPARE(reader.read(entry(QStringLiteral("five"), Entry::FileType)).fileSize(), quint64(5));
        QVERIFY(!reader.read(entry(QStringLiteral("missing"), Entry::FileType)).isValid());
    }

    void scope()
    {
        // Attributes read before stand for their entry, equal by path, on
        // the scope's thread while it lives; any other entry, another
        // thread and the time after read the file system.
        const Entry five = entry(QStringLiteral("five"), Entry::FileType);
        // Attributes of one entry are lent to another on purpose: five really has 5 bytes and
        // sevens says 7, so each size below shows whether it came from the scope or from the disk.
        const Entry seven = entry(QStringLiteral("sub/seven"), Entry::FileType);
        const EntryAttributes sevens(seven);
        {
            const EntryAttributes::Scope outer(five, sevens);
            QCOMPARE(five.fileSize(), quint64(7));
            // A newly built entry with the same path gets the lent time too, so the match does not
            // hang on the object five.
            QCOMPARE(entry(QStringLiteral("five"), Entry::FileType).lastModified(),
                     qint64(1200000000));
            QCOMPARE(seven.fileSize(), quint64(7));
            // The size 4 matches neither the lent 7 nor the 5 of the target, so it must be the
            // link's own.
            QCOMPARE(entry(QStringLiteral("link"), Entry::FileLinkType).fileSize(), quint64(4));
            quint64 elsewhere = 0;
            // The lambda writes to a local by reference, so the thread has to be waited for before
            // elsewhere is read.
            QThread* thread = QThread::create([&] { elsewhere = five.fileSize(); });
            thread->start();
            QVERIFY(thread->wait());
            delete thread;
            QCOMPARE(elsewhere, quint64(5));
            {
                // The innermost scope of the entry holds.
                const EntryAttributes missing;
                // Default-made attributes are invalid, and they hide the outer ones: five now
                // looks missing although its file exists.
                const EntryAttributes::Scope inner(five, missing);
                QVERIFY(!EntryAttributes(five).isValid());
                QCOMPARE(seven.fileSize(), quint64(7));
            }
            // Leaving the inner block brings back the outer scope's 7, not the 5 on disk.
            QCOMPARE(five.fileSize(), quint64(7));
        }
        QCOMPARE(five.fileSize(), quint64(5));
        QCOMPARE(five.lastModified(), qint64(1000000000));
    }
};

QTEST_GUILESS_MAIN(TestEntryAttributes)
#include "tst_entryattributes.moc"
