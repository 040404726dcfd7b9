// Per-folder view settings over real INI files in the test's data folder,
// the isolated HOME's standard locations and the VFS trash folder; the
// global record's state bytes, including broken ones.

#include "entry.h"
#include "entryfactory_p.h"
#include "views/folderwidgetsettings.h"
#include "views/folderwidgetsettings_p.h"
#include "vfs.h"

#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

using namespace Marlin;

// Exercises FolderWidgetSettings through its two stores: state bytes, which fill the global
// record, and one INI file per folder, which is read when setEntry() names that folder. Tests
// either prepare bytes or a file, hand them to a new object and compare the record that results,
// or change a setting and look at what reached the disk. Folder changes are saved through a
// delayed timer, so a test waits for its timeout, switches folder or destroys the object before it
// reads the file. The data folder is shared by the tests, and init() clears the settings in it
// between them. Helpers reach into the private object for the records and the timer.
Q_DECLARE_METATYPE(Marlin::ViewSettingsRecord)

namespace {

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString settingsFileOf(const QString& path)
{
    // The folder's own path is mirrored as directories below viewsettings, with a fixed file name
    // at the end. For the folder /a/b the file is marlin/viewsettings//a/b/viewsettingsrc in the
    // data folder; the doubled slash does no harm to the file system.
    return dataFolder() + QStringLiteral("/marlin/viewsettings/") + path
        + QStringLiteral("/viewsettingsrc");
}

Entry folderEntry(const QString& localPath)
{
    // The same string serves as the entry's path and its local path. The entry is built directly,
    // so most folders named in the tests need not exist on disk.
    return EntryFactory::make(localPath, localPath, Entry::DirType);
}

// Every file below the data folder, with its contents.
QMap<QString, QByteArray> dataFiles()
{
    QMap<QString, QByteArray> files;
    // Hidden and system files are listed as well, so that a comparison of two snapshots also
    // notices a stray dot file.
    QDirIterator it(dataFolder(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        f.open(QIODevice::ReadOnly);
        files.insert(it.filePath(), f.readAll());
    }
    return files;
}

// Every file below the per-folder settings folder.
QMap<QString, QByteArray> settingsFiles()
{
    QMap<QString, QByteArray> files = dataFiles();
    const QString base = dataFolder() + QStringLiteral("/marlin/viewsettings/");
    // erase() returns the iterator after the removed element, so the loop has no increment of its
    // own; an extra one would skip entries.
    for (auto it = files.begin(); it != files.end();)
        it = it.key().startsWith(base) ? std::next(it) : files.erase(it);
    return files;
}

ViewSettingsRecord globalOf(FolderWidgetSettings& s)
{
    // Returned by value: the caller holds a snapshot that later calls on the object do not change.
    return FolderWidgetSettingsPrivate::get(&s)->global;
}

QTimer* timerOf(FolderWidgetSettings& s)
{
    // The pending save is visible only through this timer: active means a change has not been
    // written yet.
    return FolderWidgetSettingsPrivate::get(&s)->saveTimer;
}

// Hex digits with blanks between the words.
QByteArray hex(const char* spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

ViewSettingsRecord fresh()
{
    return ViewSettingsRecord();
}

QMap<int, IconSize> sizes(int table, int list, int icon)
{
    // The arguments go to the mode keys 8, 16 and 2 in that order, so sizes(22, 32, 128) gives
    // 8:22, 16:32 and 2:128. The order differs from the state bytes, where the entry for 16 comes
    // first.
    QMap<int, IconSize> map;
    map.insert(8, IconSize(table));
    map.insert(16, IconSize(list));
    map.insert(2, IconSize(icon));
    return map;
}

QString describe(const ViewSettingsRecord& r)
{
    // A record as one line of text, so that a failed QCOMPARE prints both sides in readable form.
    // Null and empty are marked apart because Qt's operator== treats a null and an empty byte
    // array, or string, as equal.
    QStringList map;
    for (auto it = r.iconSizeMap.begin(); it != r.iconSizeMap.end(); ++it)
        map << QStringLiteral("%1:%2").arg(it.key()).arg(it.value().toInt());
    QStringList sections;
    for (int s : r.tableHiddenSections)
        sections << QString::number(s);
    return QStringLiteral("{%1} mode %2 header %3%4 sections [%5] name %6%7 order %8")
        .arg(map.join(QLatin1Char(' ')))
        .arg(r.viewMode)
        .arg(QString::fromLatin1(r.tableHeaderState.toHex()))
        .arg(r.tableHeaderState.isNull() ? QStringLiteral("(null)") : QString())
        .arg(sections.join(QLatin1Char(',')))
        .arg(r.propertySortName)
        .arg(r.propertySortName.isNull() ? QStringLiteral("(null)") : QString())
        .arg(r.propertySortOrder);
}

void writeUserDirs()
{
    const QString home = QDir::homePath();
    for (const char* name : {"Documents", "Download", "Movies", "Pictures"})
        QDir(home).mkpath(QString::fromLatin1(name));
    // Download and Movies differ from Qt's fallback names, Downloads and Videos, so a correct
    // location can only come from this file. A failed QVERIFY below returns from this helper
    // alone; the caller goes on to its own comparison.
    QFile f(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/user-dirs.dirs"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
            "XDG_DOWNLOAD_DIR=\"$HOME/Download\"\n"
            "XDG_VIDEOS_DIR=\"$HOME/Movies\"\n"
            "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n");
}

} // namespace

// QtTest runs the slots in the order declared. A slot ending in _data supplies the rows for the
// slot of the same name, initTestCase() runs once before everything else, and init() runs before
// each test function and again before each of its rows.
class TestFolderWidgetSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void freshObject();
    void goldenStateBytes();
    void saveRestoreRoundTrip();
    void restoreState_data();
    void restoreState();
    void randomStateBytes();
    void randomIniValues();
    void folderDefaults_data();
    void folderDefaults();
    void savingCoalesces();
    void savingBeforeFolderChange();
    void savingAtDestruction();
    void individualSettings();
    void pathLimit();
    void dotSegments_data();
    void dotSegments();
    void fileModeKept();
    void hiddenSections();
    void byteNames_data();
    void byteNames();
    void brokenIniValues_data();
    void brokenIniValues();
    void sortOrders_data();
    void sortOrders();
    void variantFormsAreText_data();
    void variantFormsAreText();
};

void TestFolderWidgetSettings::initTestCase()
{
    // Must come before the first lookup below and before any settings object, since the folder
    // defaults depend on these locations.
    writeUserDirs();
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
             QDir::homePath() + QStringLiteral("/Download"));
    // init() deletes recursively below this folder. With an empty name it would aim at /marlin,
    // and a failure here stops the run before init() is first called.
    QVERIFY(!dataFolder().isEmpty());
    QVERIFY(!VFS::ptr()->trashEntry().localPath().isEmpty());
}

void TestFolderWidgetSettings::init()
{
    // Only the marlin part is removed, so each row starts without folder files while the rest of
    // the data folder stays as it was.
    QDir(dataFolder() + QStringLiteral("/marlin")).removeRecursively();
}

void TestFolderWidgetSettings::freshObject()
{
    // The global record starts with three icon sizes, one per mode. A plain ViewSettingsRecord has
    // an empty map instead, which is what the tests for broken input expect to see.
    FolderWidgetSettings s(QStringLiteral("Name"), 0);
    QCOMPARE(s.viewMode(), 16);
    QCOMPARE(s.iconSize(), IconSize(16));
    QCOMPARE(globalOf(s).iconSizeMap, sizes(16, 16, 64));
    QVERIFY(!s.isIndividualSettingsEnabled());
    QCOMPARE(s.propertySortName(), QStringLiteral("Name"));
}

void TestFolderWidgetSettings::goldenStateBytes()
{
    // The words are big-endian: a count of 3, then the pairs 16:16, 8:16 and 2:64, then the view
    // mode 16. The closing ffffffff is how QDataStream writes a null byte array, here the header
    // state. The layout is pinned byte for byte because stored states must stay readable.
    QCOMPARE(FolderWidgetSettings::defaultState(false).toHex(),
             hex("00000003 00000010 00000010 00000008 00000010 00000002 00000040 00000010 ffffffff"
                 )
                 .toHex());
    // With true, the sizes become 0x30 = 48, 48 and 0x80 = 128, and the view mode becomes 2.
    QCOMPARE(FolderWidgetSettings::defaultState(true).toHex(),
             hex("00000003 00000010 00000030 00000008 00000030 00000002 00000080 00000002 ffffffff"
                 )
                 .toHex());
}

void TestFolderWidgetSettings::saveRestoreRoundTrip()
{
    FolderWidgetSettings s(QStringLiteral("Size"), 1);
    s.setViewMode(8);
    // The size belongs to the current mode, so the order of these two calls matters: after
    // setViewMode(8) it changes the entry for 8 and leaves 16 and 2 alone.
    s.setIconSize(IconSize(32));
    // The explicit length of 9 is needed: the data begins with a zero byte, at which a plain C
    // string would end.
    s.setTableHeaderState(QByteArray("\x00\xff header", 9));
    // Hidden in the order 5, 2, so that the comparison below would notice a reader or writer that
    // sorts the list.
    s.setTableSectionHidden(5, true);
    s.setTableSectionHidden(2, true);
    s.setPropertySortName(QStringLiteral("Modified ✓"));
    const QByteArray state = s.saveState();
    // Highest mode first: 16, 8, 2.
    QCOMPARE(state.left(28).toHex(), hex("00000003 00000010 00000010 00000008 00000020 00000002 00000040"
                                          )
                                         .toHex());
    FolderWidgetSettings t(QString(), 0);
    t.restoreState(state);
    QCOMPARE(describe(globalOf(t)), describe(globalOf(s)));
    QVERIFY(globalOf(t) == globalOf(s));
    // Writing the restored record again must give the same bytes, which also covers what
    // describe() does not print.
    QCOMPARE(t.saveState(), state);
}

void TestFolderWidgetSettings::restoreState_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ViewSettingsRecord>("expected");

    // Without any bytes the result is a plain record, not the values the object held before.
    QTest::newRow("empty") << QByteArray() << fresh();
    ViewSettingsRecord big;
    big.iconSizeMap = sizes(48, 48, 128);
    big.viewMode = 2;
    QTest::newRow("defaultState(true)") << FolderWidgetSettings::defaultState(true) << big;

    QByteArray mode4;
    {
        QDataStream out(&mode4, QIODevice::WriteOnly);
        // A well-formed record apart from its mode: one size for mode 4, mode 4 itself, a header
        // and no sections. State bytes accept only the modes 2, 8 and 16, so the whole record is
        // dropped. A folder's file is treated differently, see fileModeKept().
        out << qint32(1) << qint32(4) << qint32(32) << qint32(4) << QByteArray("h") << qint32(0);
    }
    QTest::newRow("mode 4") << mode4 << fresh();

    // A full record cut after each item.
    ViewSettingsRecord full;
    full.iconSizeMap = sizes(22, 32, 128);
    full.viewMode = 8;
    full.tableHeaderState = QByteArray("head");
    full.tableHiddenSections = {3, 1};
    full.propertySortName = QStringLiteral("Name");
    full.propertySortOrder = 1;
    QByteArray bytes;
    // Offsets at which the six items end. With the values above they are 28, 32, 40, 52, 64 and
    // 68.
    QList<int> ends;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        FolderWidgetSettingsPrivate::writeIconSizeMap(out, full.iconSizeMap);
        ends << bytes.size();
        out << qint32(full.viewMode);
        ends << bytes.size();
        out << full.tableHeaderState;
        ends << bytes.size();
        FolderWidgetSettingsPrivate::writeSections(out, full.tableHiddenSections);
        ends << bytes.size();
        out << full.propertySortName;
        ends << bytes.size();
        out << qint32(full.propertySortOrder);
        ends << bytes.size();
    }
    ViewSettingsRecord upTo2;
    upTo2.iconSizeMap = full.iconSizeMap;
    upTo2.viewMode = 8;
    ViewSettingsRecord upTo4 = upTo2;
    upTo4.tableHeaderState = full.tableHeaderState;
    upTo4.tableHiddenSections = full.tableHiddenSections;
    // Items count in pairs: map with mode, header with sections, sort name with sort order. A pair
    // whose second half is missing is dropped whole, and the pairs before it stay. Cut at 40
    // bytes, for example, the header is complete but its sections are not there, so the record
    // still equals upTo2.
    const ViewSettingsRecord after[] = {fresh(), upTo2, upTo2, upTo4, upTo4, full};
    for (int i = 0; i < ends.size(); ++i) {
        QTest::addRow("cut after item %d", i + 1) << bytes.left(ends.at(i)) << after[i];
        // One byte short of an item's end gives the same result as ending after the item before
        // it. For the first item there is none before, so a plain record is expected.
        QTest::addRow("cut inside item %d", i + 1) << bytes.left(ends.at(i) - 1)
                                                     << (i == 0 ? fresh() : after[i - 1]);
    }

    // Counts that the bytes cannot hold: the claim of 2^30 with one value.
    QTest::newRow("item 1 count 2^30") << hex("40000000 00000010 00000010 00000010"
                                                  )
                                       << fresh();
    // As a signed number ffffffff is -1. Neither a negative count nor one too large may lead to an
    // allocation or a loop of that length.
    QTest::newRow("item 1 count negative") << hex("ffffffff 00000010")
                                           << fresh();
    // The first three items are intact, 40 bytes here, and only the section count is bad. The
    // header read just before goes with it, since the two form a pair.
    QByteArray badSections = bytes.left(ends.at(2));
    badSections += hex("40000000 00000003");
    QTest::newRow("item 4 count 2^30") << badSections << upTo2;
    badSections = bytes.left(ends.at(2)) + hex("80000000 00000003");
    QTest::newRow("item 4 count negative") << badSections << upTo2;
    // The smallest such case: a count and a single word, less than one pair needs.
    QTest::newRow("eight bytes, count 2^30") << hex("4000000000000001") << fresh();
}

void TestFolderWidgetSettings::restoreState()
{
    QFETCH(QByteArray, bytes);
    QFETCH(ViewSettingsRecord, expected);
    FolderWidgetSettings s(QStringLiteral("Size"), 1);
    // Fills the record with values that differ from a plain one, so anything left over from the
    // earlier restore shows up in the comparison. The constructor's Size and 1 serve the same
    // purpose for the sorting.
    s.restoreState(FolderWidgetSettings::defaultState(true));
    s.restoreState(bytes);
    QCOMPARE(describe(globalOf(s)), describe(expected));
    QVERIFY(globalOf(s) == expected);
}

void TestFolderWidgetSettings::randomStateBytes()
{
    // Random bytes and single-byte mutations of real state bytes: every
    // result is a record the reader could have been given.
    QRandomGenerator random(33);
    FolderWidgetSettings source(QStringLiteral("Name"), 1);
    source.setTableSectionHidden(4, true);
    source.setTableHeaderState(QByteArray(40, 'x'));
    const QByteArray state = source.saveState();
    FolderWidgetSettings s(QString(), 0);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes;
        // Odd rounds change one byte of real state and then cut it at a random place, possibly to
        // nothing or not at all. Such input gets further into the reader than the noise of the
        // even rounds, which is 0 to 63 bytes long.
        if (round % 2) {
            bytes = state;
            const int at = random.bounded(bytes.size());
            bytes[at] = char(random.bounded(256));
            bytes.truncate(random.bounded(bytes.size() + 1));
        } else {
            bytes.resize(random.bounded(64));
            for (char& c : bytes)
                c = char(random.bounded(256));
        }
        s.restoreState(bytes);
        const ViewSettingsRecord r = globalOf(s);
        QVERIFY(r.viewMode == 2 || r.viewMode == 8 || r.viewMode == 16);
        // Each section takes 4 bytes and each map entry 8, a key and a size. A larger list than
        // that would mean the reader had trusted a count rather than the data behind it.
        QVERIFY(r.tableHiddenSections.size() <= bytes.size() / 4);
        QVERIFY(r.iconSizeMap.size() <= bytes.size() / 8);
        QVERIFY(r.tableHeaderState.size() <= bytes.size());
    }
}

void TestFolderWidgetSettings::randomIniValues()
{
    // Random and mutated map and column values in a folder's file: the
    // record holds no more than the value's bytes could carry.
    QRandomGenerator random(34);
    const QString path = QDir::homePath() + QStringLiteral("/random");
    const Entry entry = folderEntry(path);
    const QByteArray map = FolderWidgetSettingsPrivate::encodeIconSizeMap(sizes(16, 32, 64));
    const QByteArray sections = FolderWidgetSettingsPrivate::encodeSections({1, 2, 3});
    QDir().mkpath(QFileInfo(settingsFileOf(path)).path());
    for (int round = 0; round < 300; ++round) {
        // Taken anew in every round, so mutations do not add up and the value is never empty when
        // an odd round picks a byte to change.
        QByteArray values[2] = {map, sections};
        for (QByteArray& value : values) {
            if (round % 2) {
                value[random.bounded(value.size())] = char(random.bounded(256));
                value.truncate(random.bounded(value.size() + 1));
            } else {
                value.resize(random.bounded(24));
                for (char& c : value)
                    c = char(random.bounded(256));
            }
        }
        {
            // The block ends the QSettings object, which writes the file before the settings
            // object below reads it.
            QSettings file(settingsFileOf(path), QSettings::IniFormat);
            // This key alone switches the folder's settings on. Damage in the other two values
            // must not undo that, as the check after setEntry() shows.
            file.setValue(QStringLiteral("IndividualViewSettings/Enabled"), true);
            file.setValue(QStringLiteral("IndividualViewSettings/iconSizeMap"), values[0]);
            file.setValue(QStringLiteral("IndividualViewSettings/tableHiddenSections"), values[1]);
        }
        FolderWidgetSettings s(QString(), 0);
        s.setEntry(entry);
        QVERIFY(s.isIndividualSettingsEnabled());
        const ViewSettingsRecord& r = FolderWidgetSettingsPrivate::get(&s)->folder;
        // The bound uses the mutated value's length, not that of the original, because truncation
        // may have shortened it.
        QVERIFY(r.iconSizeMap.size() <= values[0].size() / 8);
        QVERIFY(r.tableHiddenSections.size() <= values[1].size() / 4);
    }
}

void TestFolderWidgetSettings::folderDefaults_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("applies");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("sortName");
    QTest::addColumn<int>("sortOrder");

    const QString home = QDir::homePath();
    QTest::newRow("trash") << VFS::ptr()->trashEntry().localPath() << true << 8
                           << QStringLiteral("Deleted") << 1;
    QTest::newRow("Documents") << home + QStringLiteral("/Documents") << true << 8
                               << QStringLiteral("Name") << 0;
    QTest::newRow("below Documents") << home + QStringLiteral("/Documents/a b") << true << 8
                                     << QStringLiteral("Name") << 0;
    QTest::newRow("Download") << home + QStringLiteral("/Download") << true << 8
                              << QStringLiteral("Modified") << 1;
    QTest::newRow("below Download") << home + QStringLiteral("/Download/x/y") << true << 8
                                    << QStringLiteral("Modified") << 1;
    // Shares its first letters with Download but is neither that folder nor below it, so a
    // comparison by plain string prefix would fail here.
    QTest::newRow("Download2") << home + QStringLiteral("/Download2") << false << 16
                               << QStringLiteral("Size") << 1;
    QTest::newRow("Movies") << home + QStringLiteral("/Movies") << true << 2
                            << QStringLiteral("Name") << 0;
    // The trailing slash must not keep the folder from being recognised.
    QTest::newRow("Pictures") << home + QStringLiteral("/Pictures/") << true << 2
                              << QStringLiteral("Name") << 0;
    QTest::newRow("home") << home << false << 16 << QStringLiteral("Size") << 1;
}

void TestFolderWidgetSettings::folderDefaults()
{
    QFETCH(QString, folder);
    QFETCH(bool, applies);
    QFETCH(int, mode);
    QFETCH(QString, sortName);
    QFETCH(int, sortOrder);

    const Entry entry = folderEntry(folder);
    // Size and 1 are chosen to tell the two outcomes apart: a folder without defaults keeps them
    // from the global record, one with defaults replaces them.
    FolderWidgetSettings s(QStringLiteral("Size"), 1);
    s.setEntry(entry);
    QCOMPARE(s.isIndividualSettingsEnabled(), applies);
    QCOMPARE(s.viewMode(), mode);
    QCOMPARE(s.propertySortName(), sortName);
    QCOMPARE(s.propertySortOrder(), sortOrder);
    if (mode == 2)
        QCOMPARE(s.iconSize(), IconSize(64));
    // Defaults are applied in memory only. Entering a folder writes nothing; the first change
    // does.
    QVERIFY(settingsFiles().isEmpty());
    if (!applies)
        return;
    // 1 - sortOrder turns 0 into 1 and 1 into 0, so the call is a real change in every row and
    // starts the save timer.
    s.setPropertySortOrder(1 - sortOrder);
    // The spy may be created after the change, because the timer can only fire once wait() runs
    // the event loop.
    QSignalSpy saved(timerOf(s), &QTimer::timeout);
    QVERIFY(saved.wait());
    QSettings file(settingsFileOf(entry.path()), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("IndividualViewSettings/Enabled")).toString(), QStringLiteral("true"));
    // The mode was never set by the test, so finding it here shows that a save writes the folder's
    // defaults along with the changed value.
    QCOMPARE(file.value(QStringLiteral("IndividualViewSettings/viewMode")).toInt(), mode);
    QCOMPARE(file.value(QStringLiteral("IndividualViewSettings/propertySortOrder")).toInt(),
             1 - sortOrder);
}

void TestFolderWidgetSettings::savingCoalesces()
{
    const Entry entry = folderEntry(QDir::homePath() + QStringLiteral("/Documents"));
    FolderWidgetSettings s(QString(), 0);
    s.setEntry(entry);
    QSignalSpy saved(timerOf(s), &QTimer::timeout);
    // Three changes in a row, each of them wanting a save. They share one timer, so the spy counts
    // a single timeout and the file does not exist until then.
    s.setViewMode(16);
    s.setIconSize(IconSize(32));
    s.setTableSectionHidden(2, true);
    QVERIFY(!QFile::exists(settingsFileOf(entry.path())));
    QVERIFY(saved.wait());
    QCOMPARE(saved.count(), 1);
    // The timer does not repeat: with nothing changed since, no further save is pending.
    QVERIFY(!timerOf(s)->isActive());
    FolderWidgetSettings t(QString(), 0);
    t.setEntry(entry);
    QCOMPARE(t.viewMode(), 16);
    QCOMPARE(t.iconSize(), IconSize(32));
    QVERIFY(t.isTableSectionHidden(2));
}

void TestFolderWidgetSettings::savingBeforeFolderChange()
{
    const Entry first = folderEntry(QDir::homePath() + QStringLiteral("/Documents"));
    const Entry second = folderEntry(QDir::homePath() + QStringLiteral("/Download"));
    FolderWidgetSettings s(QString(), 0);
    s.setEntry(first);
    s.setPropertySortName(QStringLiteral("Size"));
    // 100 ms is shorter than the save delay, so the change is still unwritten when the folder
    // changes.
    QTest::qWait(100);
    QVERIFY(timerOf(s)->isActive());
    // The pending change has to go to the first folder's file before the second folder's record
    // takes its place. Otherwise it would be lost or end up in the wrong file.
    s.setEntry(second);
    QVERIFY(!timerOf(s)->isActive());
    QCOMPARE(s.propertySortName(), QStringLiteral("Modified"));
    QSettings file(settingsFileOf(first.path()), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("IndividualViewSettings/propertySortName")).toString(),
             QStringLiteral("Size"));
    QVERIFY(!QFile::exists(settingsFileOf(second.path())));
}

void TestFolderWidgetSettings::savingAtDestruction()
{
    const Entry entry = folderEntry(QDir::homePath() + QStringLiteral("/Movies"));
    {
        FolderWidgetSettings s(QString(), 0);
        s.setEntry(entry);
        s.setIconSize(IconSize(128));
    }
    // No event loop has run since the change, so the timer cannot have fired: the file comes from
    // the destructor.
    QSettings file(settingsFileOf(entry.path()), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("IndividualViewSettings/viewMode")).toInt(), 2);
    FolderWidgetSettings t(QString(), 0);
    t.setEntry(entry);
    QCOMPARE(t.iconSize(), IconSize(128));
}

void TestFolderWidgetSettings::individualSettings()
{
    const QString path = QDir::homePath() + QStringLiteral("/plain");
    const Entry entry = folderEntry(path);
    FolderWidgetSettings s(QStringLiteral("Name"), 0);
    // No folder is set yet, so this changes the global record.
    s.setViewMode(8);
    s.setEntry(entry);
    QVERIFY(!s.isIndividualSettingsEnabled());
    // Switching off is written even though the folder had no settings before. The file then holds
    // a whole record: Enabled and six values.
    s.setIndividualSettingsEnabled(false);
    QSettings file(settingsFileOf(path), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("IndividualViewSettings/Enabled")).toString(), QStringLiteral("false"));
    QCOMPARE(file.allKeys().size(), 7);

    // On again: the stored record, made current and saved.
    FolderWidgetSettings t(QStringLiteral("Name"), 0);
    t.setEntry(entry);
    QVERIFY(!t.isIndividualSettingsEnabled());
    t.setIndividualSettingsEnabled(true);
    QVERIFY(t.isIndividualSettingsEnabled());
    // s had 8 in its global record, but 16 is what comes back, so switching off did not store a
    // copy of the global mode.
    QCOMPARE(t.viewMode(), 16);
    // The QSettings object keeps what it read earlier; sync() makes it take in what t has written
    // since.
    file.sync();
    QCOMPARE(file.value(QStringLiteral("IndividualViewSettings/Enabled")).toString(), QStringLiteral("true"));
    // Still waiting for its timer when the settings are switched off in the next step, which must
    // write it and not drop it.
    t.setViewMode(2);
    // Off: the global record comes back, the folder's values stay in its file.
    t.setIndividualSettingsEnabled(false);
    QCOMPARE(t.viewMode(), 16);
    file.sync();
    QCOMPARE(file.value(QStringLiteral("IndividualViewSettings/viewMode")).toInt(), 2);
    QCOMPARE(file.value(QStringLiteral("IndividualViewSettings/Enabled")).toString(), QStringLiteral("false"));

    // On in a folder without a file: the global record is copied.
    const Entry other = folderEntry(QDir::homePath() + QStringLiteral("/other"));
    FolderWidgetSettings u(QStringLiteral("Name"), 0);
    u.setViewMode(8);
    u.setEntry(other);
    u.setIndividualSettingsEnabled(true);
    QVERIFY(u.isIndividualSettingsEnabled());
    QCOMPARE(u.viewMode(), 8);
    QVERIFY(QFile::exists(settingsFileOf(other.path())));
}

void TestFolderWidgetSettings::pathLimit()
{
    // The file path's limit is 4096 bytes; the data folder's prefix counts.
    const QString prefix = settingsFileOf(QString());
    const int room = 4096 - QFile::encodeName(prefix).size();
    // A slash goes in wherever the length so far is a multiple of 200, which makes path parts of
    // 199 letters, below the usual 255-byte limit for one name. Only the total length is tested
    // this way.
    QString fits = QStringLiteral("/");
    while (QFile::encodeName(fits).size() < room)
        fits += fits.size() % 200 ? QLatin1Char('a') : QLatin1Char('/');
    QCOMPARE(QFile::encodeName(settingsFileOf(fits)).size(), 4096);
    // One byte more, so its settings file path has 4097 bytes. Switching on is then refused, and
    // switching off writes nothing either.
    const QString over = fits + QLatin1Char('b');

    FolderWidgetSettings s(QString(), 0);
    s.setEntry(folderEntry(over));
    s.setIndividualSettingsEnabled(true);
    QVERIFY(!s.isIndividualSettingsEnabled());
    s.setIndividualSettingsEnabled(false);
    QVERIFY(settingsFiles().isEmpty());

    // One byte less: the folder gets its file (as far as the file system
    // lets it have one: a name part over NAME_MAX fails quietly).
    FolderWidgetSettings t(QString(), 0);
    t.setEntry(folderEntry(fits));
    t.setIndividualSettingsEnabled(true);
    QVERIFY(t.isIndividualSettingsEnabled());
}

void TestFolderWidgetSettings::dotSegments_data()
{
    QTest::addColumn<QString>("path");
    // Joined to the settings folder, four steps up lead from viewsettings/net/host to the data
    // folder itself, so the file would land in its escape folder. The checks at the end of
    // dotSegments() look there and one folder further out.
    QTest::newRow("..") << QStringLiteral("/net/host/../../../../escape");
    QTest::newRow("trailing ..") << QStringLiteral("/net/..");
    QTest::newRow(".") << QStringLiteral("/net/./host");
    QTest::newRow("only ..") << QStringLiteral("..");
    // This one stays inside the settings folder but would resolve to viewsettings/x, the place
    // that belongs to another path.
    QTest::newRow("user ..") << QStringLiteral("/sftp/../x");
}

void TestFolderWidgetSettings::dotSegments()
{
    QFETCH(QString, path);
    const QMap<QString, QByteArray> before = dataFiles();
    const QString outside = QDir::homePath() + QStringLiteral("/.local/escape");
    {
        FolderWidgetSettings s(QString(), 0);
        // Here the two paths differ: the dots are in the entry's path, which names the settings
        // file, while the local path is an ordinary one.
        s.setEntry(EntryFactory::make(path, QString(QDir::homePath() + "/x"), Entry::DirType));
        s.setIndividualSettingsEnabled(true);
        QVERIFY(!s.isIndividualSettingsEnabled());
        s.setViewMode(2);
        // Each call that could write is tried, and the end of the block adds the destructor,
        // before the data folder is compared with its earlier state.
        s.setIndividualSettingsEnabled(false);
    }
    QCOMPARE(dataFiles(), before);
    QVERIFY(!QFileInfo::exists(outside));
    QVERIFY(!QFileInfo::exists(dataFolder() + QStringLiteral("/escape")));
    QVERIFY(!QFileInfo::exists(dataFolder() + QStringLiteral("/marlin/viewsettings/x")));
}

void TestFolderWidgetSettings::fileModeKept()
{
    const QString path = QDir::homePath() + QStringLiteral("/four");
    QDir().mkpath(QFileInfo(settingsFileOf(path)).path());
    {
        QSettings file(settingsFileOf(path), QSettings::IniFormat);
        file.setValue(QStringLiteral("IndividualViewSettings/Enabled"), true);
        file.setValue(QStringLiteral("IndividualViewSettings/viewMode"), 4);
    }
    FolderWidgetSettings s(QString(), 0);
    s.setEntry(folderEntry(path));
    QVERIFY(s.isIndividualSettingsEnabled());
    // A mode read from a folder's file is kept as it is, while state bytes with mode 4 are
    // rejected. The file names no icon sizes, so 16 is the size reported for a mode without an
    // entry.
    QCOMPARE(s.viewMode(), 4);
    QCOMPARE(s.iconSize(), IconSize(16));
}

void TestFolderWidgetSettings::hiddenSections()
{
    FolderWidgetSettings s(QString(), 0);
    s.setEntry(folderEntry(QDir::homePath() + QStringLiteral("/Documents")));
    s.setTableSectionHidden(3, true);
    s.setTableSectionHidden(3, true);
    // Hiding a section twice must leave one entry; with two, showing it again could remove just
    // one of them.
    QCOMPARE(FolderWidgetSettingsPrivate::get(&s)->folder.tableHiddenSections, QList<int>{3});
    // Stops the save pending from the calls above, so that the timer's state below depends on the
    // next call alone.
    timerOf(s)->stop();
    // Section 5 is not hidden, so this changes nothing and must not start a save.
    s.setTableSectionHidden(5, false);
    QVERIFY(!timerOf(s)->isActive());
    s.setTableSectionHidden(3, false);
    QVERIFY(timerOf(s)->isActive());
    QVERIFY(!s.isTableSectionHidden(3));
}

void TestFolderWidgetSettings::byteNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("not UTF-8") << QByteArray("caf\xe9 \xff\xfe");
    QTest::newRow("blanks") << QByteArray("  two  blanks ");
    QTest::newRow("newline") << QByteArray("line\nbreak");
    // %41 would become A if the name were percent-decoded on its way to the file path.
    QTest::newRow("percent") << QByteArray("100% %41");
    QTest::newRow("leading dash") << QByteArray("-rf");
    QTest::newRow("INI syntax") << QByteArray("[x]=;#\\,\"");
    // The longest name a folder can commonly have. It leaves no room for a suffix, so it works
    // only because the name is used unchanged as a directory of its own.
    QTest::newRow("NAME_MAX") << QByteArray(255, 'n');
}

void TestFolderWidgetSettings::byteNames()
{
    QFETCH(QByteArray, name);
    const QByteArray local = QFile::encodeName(QDir::homePath()) + "/names/" + name;
    QVERIFY(QDir().mkpath(QFile::decodeName(local)));
    // Unlike folderEntry(), this asks the VFS, so the folder has to exist and its name passes
    // through the real listing code. The comparison below makes sure that no byte was changed on
    // the way.
    const Entry entry = VFS::ptr()->entry(QFile::decodeName(local));
    QVERIFY(!entry.isNull());
    QCOMPARE(QFile::encodeName(entry.localPath()), local);
    {
        FolderWidgetSettings s(QString(), 0);
        s.setEntry(entry);
        s.setIndividualSettingsEnabled(true);
        s.setPropertySortName(QStringLiteral("Size"));
    }
    // The file mirrors the folder's bytes.
    QVERIFY(QFile::exists(QFile::decodeName(QFile::encodeName(dataFolder())
                                            + "/marlin/viewsettings/" + QFile::encodeName(entry.path())
                                            + "/viewsettingsrc")));
    FolderWidgetSettings t(QString(), 0);
    t.setEntry(entry);
    QVERIFY(t.isIndividualSettingsEnabled());
    QCOMPARE(t.propertySortName(), QStringLiteral("Size"));
}

void TestFolderWidgetSettings::brokenIniValues_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("mapSize");
    QTest::addColumn<QList<int>>("sections");

    // An @ in a byte array is the byte 0x40, so the value is 40000000 00000001: a count of 2^30
    // followed by one section. The list stays empty, and the mode next to it is still read.
    QTest::newRow("huge section count")
        << QByteArray("[IndividualViewSettings]\nEnabled=true\nviewMode=8\n"
                      "tableHiddenSections=@ByteArray(@\\0\\0\\0\\0\\0\\0\\x1)\n")
        << true << 8 << 0 << QList<int>();
    // The count is again 2^30, followed by the single pair 2:64. The map is dropped, yet the
    // section list after it is read as usual, since each key is judged by itself.
    QTest::newRow("huge map count")
        << QByteArray("[IndividualViewSettings]\nEnabled=true\nviewMode=2\n"
                      "iconSizeMap=@ByteArray(@\\0\\0\\0\\0\\0\\0\\x2\\0\\0\\0@)\n"
                      "tableHiddenSections=@ByteArray(\\0\\0\\0\\x1\\0\\0\\0\\x3)\n")
        << true << 2 << 0 << QList<int>{3};
    // Enabled=yes counts as on. A mode that is not a number reads as 0, whereas a missing one, as
    // in the rows below, reads as 16.
    QTest::newRow("values of other types")
        << QByteArray("[IndividualViewSettings]\nEnabled=yes\nviewMode=abc\n"
                      "iconSizeMap=1, 2, 3\ntableHiddenSections=@Rect(1 2 3 4)\n")
        << true << 0 << 0 << QList<int>();
    // Variant forms are text: the file loads, and the value's bytes hold no
    // list (Qt's variant reader would reserve 2^30 elements and abort).
    QTest::newRow("variant list")
        << QByteArray("[IndividualViewSettings]\nEnabled=true\n"
                      "tableHiddenSections=@Variant(\\0\\0\\0\\v@\\0\\0\\0)\n")
        << true << 16 << 0 << QList<int>();
    // \x40 and \x61 stand for @ and a, so the value spells @Variant without containing that word
    // in the file. The key is not even one of the settings, but it is in the same file.
    QTest::newRow("escaped variant")
        << QByteArray("[IndividualViewSettings]\nEnabled=true\n"
                      "x=\\x40V\\x61riant(\\0\\0\\0\\v@\\0\\0\\0)\n")
        << true << 16 << 0 << QList<int>();
    // Cut to 16 bits, 0x10040 is 0x0040, which is @ once more. Here the value lies in a different
    // group from the settings.
    QTest::newRow("wide escape")
        << QByteArray("[General]\nx=\\x10040Variant(\\0\\0\\0\\v@\\0\\0\\0)\n"
                      "[IndividualViewSettings]\nEnabled=true\n")
        << true << 16 << 0 << QList<int>();
    // Qt's own writer escapes a hex-digit letter after an escape: not a variant.
    QTest::newRow("escaped letter kept")
        << QByteArray("[IndividualViewSettings]\nEnabled=true\ntableHeaderState=@ByteArray(\\0\\x61@V)\n"
                      "tableHiddenSections=@ByteArray(\\0\\0\\0\\x1\\0\\0\\0\\x61)\n")
        << true << 16 << 0 << QList<int>{0x61};
    // There is no Enabled key, so the folder has no settings of its own. The values expected are
    // those of the global record, with its three icon sizes; the mode in the foreign group is
    // ignored.
    QTest::newRow("other group") << QByteArray("[General]\nviewMode=8\n") << false << 16 << 3
                                 << QList<int>();
}

void TestFolderWidgetSettings::brokenIniValues()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, loads);
    QFETCH(int, mode);
    QFETCH(int, mapSize);
    QFETCH(QList<int>, sections);
    const QString path = QDir::homePath() + QStringLiteral("/broken");
    QDir().mkpath(QFileInfo(settingsFileOf(path)).path());
    // Written as raw bytes, because QSettings would escape the values in its own way and could not
    // produce these forms.
    QFile f(settingsFileOf(path));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    FolderWidgetSettings s(QString(), 0);
    s.setEntry(folderEntry(path));
    QCOMPARE(s.isIndividualSettingsEnabled(), loads);
    QCOMPARE(s.viewMode(), mode);
    // current points to the record in use, so the same checks serve the rows that load the file
    // and the one that falls back to the global record.
    const ViewSettingsRecord& r = *FolderWidgetSettingsPrivate::get(&s)->current;
    QCOMPARE(r.iconSizeMap.size(), mapSize);
    QCOMPARE(r.tableHiddenSections, sections);
}

void TestFolderWidgetSettings::sortOrders_data()
{
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<int>("read");
    QTest::newRow("ascending") << qint64(0) << 0;
    QTest::newRow("descending") << qint64(1) << 1;
    QTest::newRow("2") << qint64(2) << 0;
    QTest::newRow("7") << qint64(7) << 0;
    QTest::newRow("-1") << qint64(-1) << 0;
    QTest::newRow("2^31 - 1") << qint64(2147483647) << 0;
    // Written as a subtraction because 2147483648 does not fit an int, and the minus sign is
    // applied only after the literal has its type.
    QTest::newRow("-2^31") << qint64(-2147483647 - 1) << 0;
}

// A sort order is one of Qt's two: any other number, in state bytes or in
// a folder's file, reads as the default, ascending.
void TestFolderWidgetSettings::sortOrders()
{
    QFETCH(qint64, stored);
    QFETCH(int, read);

    FolderWidgetSettings source(QStringLiteral("Size"), 0);
    QByteArray state = source.saveState();
    // The sort order is the last item of the state, one 4-byte number, so it can be replaced by
    // cutting it off and appending another.
    state.chop(4);
    QDataStream out(&state, QIODevice::Append);
    out << qint32(stored);
    // Starts with descending, so that an expected 0 cannot be a value left over from the
    // constructor.
    FolderWidgetSettings s(QStringLiteral("Name"), 1);
    s.restoreState(state);
    // An invalid order affects only itself: the name it is paired with is still taken over.
    QCOMPARE(s.propertySortName(), QStringLiteral("Size"));
    QCOMPARE(s.propertySortOrder(), read);
    QCOMPARE(globalOf(s).propertySortOrder, read);

    const QString path = QDir::homePath() + QStringLiteral("/order");
    QDir().mkpath(QFileInfo(settingsFileOf(path)).path());
    {
        QSettings file(settingsFileOf(path), QSettings::IniFormat);
        file.setValue(QStringLiteral("IndividualViewSettings/Enabled"), true);
        file.setValue(QStringLiteral("IndividualViewSettings/propertySortOrder"), stored);
    }
    FolderWidgetSettings t(QString(), 0);
    t.setEntry(folderEntry(path));
    QVERIFY(t.isIndividualSettingsEnabled());
    QCOMPARE(t.propertySortOrder(), read);
}

void TestFolderWidgetSettings::variantFormsAreText_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("text");
    // A list of 2^30 variants in Qt's stream form.
    const QString list = QStringLiteral("@Variant(") + QChar(0) + QChar(0) + QChar(0) + QChar(0xb)
        + QLatin1Char('@') + QChar(0) + QChar(0) + QChar(0) + QLatin1Char(')');
    QTest::newRow("variant") << QByteArray("@Variant(\\0\\0\\0\\v@\\0\\0\\0)") << list;
    // Escapes that Qt's reader drops.
    QTest::newRow("escaped semicolon")
        << QByteArray("@Var\\;iant(\\0\\0\\0\\v@\\0\\0\\0)") << list;
    QTest::newRow("escaped comma") << QByteArray("@Var\\,iant(\\0\\0\\0\\v@\\0\\0\\0)") << list;
    QTest::newRow("escaped blank") << QByteArray("@Var\\ iant(\\0\\0\\0\\v@\\0\\0\\0)") << list;
    // The byte 0x80 is expected as the single character U+0080: each byte of the value becomes one
    // character.
    QTest::newRow("date and time")
        << QByteArray("@DateTime(\\0%\\x80\\0\\0\\0\\0\\0\\x1)")
        << QStringLiteral("@DateTime(") + QChar(0) + QLatin1Char('%') + QChar(0x80) + QChar(0)
            + QChar(0) + QChar(0) + QChar(0) + QChar(0) + QChar(1) + QLatin1Char(')');
    QTest::newRow("rectangle") << QByteArray("@Rect(1 2 3 4)") << QStringLiteral("@Rect(1 2 3 4)");
}

void TestFolderWidgetSettings::variantFormsAreText()
{
    // Any value the file holds is read as text, and saving over such a file
    // reads nothing of it again.
    QFETCH(QByteArray, value);
    QFETCH(QString, text);
    const QString path = QDir::homePath() + QStringLiteral("/hostile");
    QDir().mkpath(QFileInfo(settingsFileOf(path)).path());
    QFile f(settingsFileOf(path));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The value appears in groups before and after the settings and under three of the settings'
    // own keys, so reading any part of the file comes across it.
    f.write("[General]\nx=" + value + "\n[IndividualViewSettings]\nEnabled=true\nviewMode=8\n"
            "tableHiddenSections=" + value + "\niconSizeMap=" + value + "\npropertySortName=" + value
            + "\n[Other]\ny=" + value + "\n");
    f.close();
    {
        FolderWidgetSettings s(QString(), 0);
        s.setEntry(folderEntry(path));
        QVERIFY(s.isIndividualSettingsEnabled());
        QCOMPARE(s.viewMode(), 8);
        // As a sort name the text is valid and is kept in full. As a map or section list it holds
        // nothing usable, so both stay empty.
        QCOMPARE(s.propertySortName(), text);
        const ViewSettingsRecord& r = FolderWidgetSettingsPrivate::get(&s)->folder;
        QVERIFY(r.iconSizeMap.isEmpty());
        QVERIFY(r.tableHiddenSections.isEmpty());
        // Forces a save over the file at once, without waiting for the timer.
        s.setIndividualSettingsEnabled(false);
    }
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    f.close();
    // The file is written from the record alone, so foreign groups are gone afterwards. On failure
    // the message shows what was written.
    QVERIFY2(!written.contains("[General]") && !written.contains("[Other]"), written.constData());
    FolderWidgetSettings t(QString(), 0);
    t.setEntry(folderEntry(path));
    QVERIFY(!t.isIndividualSettingsEnabled());
    t.setIndividualSettingsEnabled(true);
    QCOMPARE(t.viewMode(), 8);
    // The text begins with @ and must survive being written and read again, so the writer has to
    // store it in a form that does not turn into a typed value.
    QCOMPARE(t.propertySortName(), text);
}

// The guiless main creates a QCoreApplication: no display is needed, but there is an event loop
// for the save timer. The moc file is included because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestFolderWidgetSettings)
#include "tst_folderwidgetsettings.moc"
