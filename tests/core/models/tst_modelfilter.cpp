// The model filter over real files, folders and desktop files: which
// entries pass for each set of flags, name patterns and validators, and
// which settings mark a change.

#include "entry.h"
#include "entryfactory_p.h"
#include "models/entrymatchvalidator.h"
#include "models/modelfilter.h"
#include "models/propertyenumerator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fnmatch.h>

using namespace Marlin;

namespace {

// Counts its calls into a shared log and answers as told.
class LoggingValidator : public EntryMatchValidator
{
public:
    // The log and the counter are borrowed pointers, so both must outlive the validator. The
    // counter may be left null when a test does not care about deletion.
    LoggingValidator(QStringList* log, const QString& name, bool answer, int* deleted = nullptr)
        : m_log(log), m_name(name), m_answer(answer), m_deleted(deleted)
    {
    }
    // Counting here lets a test tell when the filter destroys a validator, and that it does so
    // once per object.
    ~LoggingValidator() override
    {
        if (m_deleted)
            ++*m_deleted;
    }
    // The name is logged before the answer is returned, so a validator that refuses shows up in
    // the log as well.
    bool matchEntry(const Entry&) override
    {
        *m_log << m_name;
        return m_answer;
    }

private:
    QStringList* const m_log;
    const QString m_name;
    const bool m_answer;
    int* const m_deleted;
};

// Overrides matchEntry() alone, so that priority() and the terminated flag can be checked with the
// base class behaviour.
class DefaultValidator : public EntryMatchValidator
{
public:
    bool matchEntry(const Entry&) override { return true; }
};

} // namespace

// Qt Test runs the private slots and feeds each test from the slot of the same name ending in
// _data. The folder is filled once in initTestCase() and then shared, so the tests must leave its
// content alone.
class TestModelFilter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void allowed_data();
    void allowed();
    void brackets_data();
    void brackets();
    void changeMarks_data();
    void changeMarks();
    void validators();
    void displayedNames();

private:
    Entry entry(const QString& key) const;

    QTemporaryDir m_dir;
};

void TestModelFilter::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString d = m_dir.path();
    // Gives false on a failed open or a short write. The file closes when the lambda returns, so
    // its content is on disk before an entry is made from it.
    auto write = [](const QString& path, const QByteArray& content) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    };
    QVERIFY(write(d + "/A.TXT", "a\n"));
    QVERIFY(write(d + "/tool", "#!/bin/sh\n"));
    // The owner's execute bit is what sets this file apart from A.TXT in the executables rows.
    // setPermissions() replaces the whole set, so read and write have to be named too.
    QVERIFY(QFile::setPermissions(d + "/tool", QFile::ReadOwner | QFile::WriteOwner
                                                   | QFile::ExeOwner));
    QVERIFY(write(d + "/.hidden.txt", "h\n"));
    QVERIFY(QDir().mkpath(d + "/dir"));
    QVERIFY(QDir().mkpath(d + "/.hdir"));
    QVERIFY(write(d + "/shown.desktop",
                  "[Desktop Entry]\nType=Application\nName=Editor\nExec=true\n"));
    QVERIFY(write(d + "/nodisplay.desktop",
                  "[Desktop Entry]\nType=Application\nName=Quiet\nExec=true\nNoDisplay=true\n"));
    // Without a group header this cannot be read as a desktop entry. The default flags are
    // expected to let it through, unlike the file with NoDisplay=true.
    QVERIFY(write(d + "/broken.desktop", "no group here\n\x01\x02"));
    // Displayable by its content but hidden by its leading dot: the dot is expected to win under
    // the default flags.
    QVERIFY(write(d + "/.hidden.desktop",
                  "[Desktop Entry]\nType=Application\nName=Hidden\nExec=true\n"));
}

// Turns a row's key into an entry: "place" stands for the home folder as a place, and any other
// key is a name inside the temporary folder. Folder or file is decided by looking at the disk, so
// a name that does not exist becomes a file entry.
Entry TestModelFilter::entry(const QString& key) const
{
    if (key == QLatin1String("place"))
        return EntryFactory::make(QStringLiteral("home"), QDir::homePath(), Entry::HomeDirPlaceType);
    const QString path = m_dir.filePath(key);
    return EntryFactory::make(path, path, QFileInfo(path).isDir() ? Entry::DirType : Entry::FileType);
}

void TestModelFilter::allowed_data()
{
    // The columns must be declared in the order, and with the types, in which the rows are
    // streamed in at the end of this function.
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<bool>("filesOnly");
    QTest::addColumn<bool>("allowed");
    const QStringList all{"*"};
    const QStringList txt{"*.txt"};
    const QStringList several{"*.png", "*.txt"};
    struct Row
    {
        const char* name;
        // Raw bits, so that rows can combine them: 8 | 4 is 12, for example. allowed() casts the
        // number to the filter's flag type.
        int flags;
        const char* key;
        // An empty list matches no name. Folders then pass only while the name patterns are
        // limited to files.
        QStringList patterns;
        bool filesOnly;
        bool allowed;
    };
    // Rows differ in as little as possible, so that a failure points at one rule. With flags 2 the
    // executable passes, while with 2 | 1 it is refused, so refusing files outweighs asking for
    // executables. Likewise "dir" fails "*.txt" once filesOnly is false, though it passes when
    // filesOnly is true.
    const Row rows[] = {
        // The initial state lets every visible entry through.
        {"default file", 4, "A.TXT", all, true, true},
        {"default executable", 4, "tool", all, true, true},
        {"default hidden file", 4, ".hidden.txt", all, true, false},
        {"default folder", 4, "dir", all, true, true},
        {"default hidden folder", 4, ".hdir", all, true, false},
        {"default place", 4, "place", all, true, true},
        {"default displayable desktop", 4, "shown.desktop", all, true, true},
        {"default nodisplay desktop", 4, "nodisplay.desktop", all, true, false},
        {"default unparsable desktop", 4, "broken.desktop", all, true, true},
        {"default hidden displayable desktop", 4, ".hidden.desktop", all, true, false},
        // Files refused, the rest not.
        {"no files: file", 1, "A.TXT", all, true, false},
        {"no files: executable", 1, "tool", all, true, false},
        {"no files: folder", 1, "dir", all, true, true},
        {"no files: place", 1, "place", all, true, true},
        {"no files: hidden folder", 1, ".hdir", all, true, false},
        {"no files + show hidden: hidden folder", 1 | 8, ".hdir", all, true, true},
        // Executables only.
        {"executables: file", 2, "A.TXT", all, true, false},
        {"executables: executable", 2, "tool", all, true, true},
        {"executables: folder", 2, "dir", all, true, true},
        {"executables + no files: executable", 2 | 1, "tool", all, true, false},
        // Hidden entries shown, desktop files not examined.
        {"show hidden: hidden file", 8, ".hidden.txt", all, true, true},
        {"show hidden: hidden folder", 8, ".hdir", all, true, true},
        {"show hidden: nodisplay desktop", 8, "nodisplay.desktop", all, true, true},
        {"show hidden + all: hidden file", 8 | 4, ".hidden.txt", all, true, true},
        {"show hidden + executables: hidden file", 8 | 2, ".hidden.txt", all, true, false},
        // Names, matched whole and ignoring case.
        {"*.txt: A.TXT", 4, "A.TXT", txt, true, true},
        {"*.txt: tool", 4, "tool", txt, true, false},
        {"*.txt files only: folder", 4, "dir", txt, true, true},
        {"*.txt files only: place", 4, "place", txt, true, true},
        {"*.txt everywhere: folder", 4, "dir", txt, false, false},
        {"*.txt everywhere: hidden folder shown", 8, ".hdir", txt, false, false},
        {"* everywhere: folder", 4, "dir", all, false, true},
        {"[ refuses", 4, "A.TXT", {"["}, true, false},
        {"empty list: file", 4, "A.TXT", {}, true, false},
        {"empty list files only: folder", 4, "dir", {}, true, true},
        {"empty list everywhere: folder", 4, "dir", {}, false, false},
        {"several: second matches", 4, "A.TXT", several, true, true},
        {"several: none matches", 4, "tool", several, true, false},
        {"name of a desktop file", 4, "shown.desktop", {"shown*"}, true, true},
    };
    for (const Row& row : rows) {
        // The key becomes a QString because the streamed type has to equal the column's type.
        QTest::newRow(row.name) << row.flags << QString::fromLatin1(row.key) << row.patterns
                                << row.filesOnly << row.allowed;
    }
}

void TestModelFilter::allowed()
{
    QFETCH(int, flags);
    QFETCH(QString, key);
    QFETCH(QStringList, patterns);
    QFETCH(bool, filesOnly);
    QFETCH(bool, allowed);
    // A new filter for each row keeps settings from leaking between rows. No property enumerator
    // is set, so "shown*" matches shown.desktop by its file name here.
    ModelFilter filter;
    filter.setEntryFilters(ModelFilter::EntryFilters(flags));
    filter.setNameFilters(patterns);
    filter.setNameFiltersForFilesOnly(filesOnly);
    QCOMPARE(filter.isAllowedEntry(entry(key)), allowed);
}

void TestModelFilter::brackets_data()
{
    // There is no column for the expected result, since brackets() asks fnmatch() for it. For
    // example, in "[ab]]" the set takes the "b" of "b]" and the remaining "]" stands for itself,
    // so the name matches.
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    // A "[" that opens no set, or a "]" that closes none, stands for itself.
    QTest::newRow("lone [ in the middle") << "a[b" << "a[b";
    QTest::newRow("lone [, other name") << "a[b" << "ab";
    QTest::newRow("lone [ alone") << "[" << "[";
    QTest::newRow("lone [, other case") << "A[B" << "a[b";
    QTest::newRow("lone [ at the end") << "*[" << "x[";
    QTest::newRow("lone [ and a star") << "a[b*" << "a[bcd";
    QTest::newRow("lone [ and a question mark") << "?[" << "x[";
    QTest::newRow("lone [ after a set") << "[ab][b" << "a[b";
    QTest::newRow("lone [ after a set, set not matched") << "[ab][b" << "c[b";
    QTest::newRow("[ then ] first") << "[]" << "[]";
    QTest::newRow("[ then ^") << "[^" << "[^";
    QTest::newRow("[ then ^ and ]") << "[^]" << "[^]";
    QTest::newRow("two lone [") << "[[" << "[[";
    // Sets as before.
    QTest::newRow("set") << "[ab]" << "b";
    QTest::newRow("set, other case") << "[ab]" << "B";
    QTest::newRow("set, no match") << "[ab]" << "c";
    QTest::newRow("range") << "x[a-c]" << "XB";
    QTest::newRow("] first in a set") << "[]a]" << "]";
    QTest::newRow("[ in a set") << "a[b[c]" << "a[";
    QTest::newRow("[ in a set, other member") << "a[b[c]" << "ac";
    QTest::newRow("lone ]") << "a]b" << "a]b";
    QTest::newRow("lone ] alone") << "]" << "]";
    QTest::newRow("lone ] after a set") << "[ab]]" << "b]";
    QTest::newRow("lone ] after a set, set not matched") << "[ab]]" << "c]";
    QTest::newRow("star") << "*.txt" << "A.TXT";
}

// Names as the shell matches them, case ignored: a lone bracket hides
// nothing.
void TestModelFilter::brackets()
{
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    // fnmatch() returns 0 on a match. FNM_NOESCAPE makes a backslash an ordinary character, and
    // FNM_CASEFOLD ignores case. The temporary byte arrays live until the end of the full
    // expression, so the pointers stay valid during the call.
    const bool expected = ::fnmatch(pattern.toUtf8().constData(), name.toUtf8().constData(),
                                    FNM_NOESCAPE | FNM_CASEFOLD)
                          == 0;
    ModelFilter filter;
    filter.setNameFilters({pattern});
    // No file of this name is created; the entry is made from the path alone and given the file
    // type directly.
    const QString path = m_dir.filePath(name);
    const Entry file = EntryFactory::make(path, path, Entry::FileType);
    // Checked first, so that a name altered on its way through the path is not mistaken for a
    // matching error.
    QCOMPARE(file.fileName(), name);
    QCOMPARE(filter.isAllowedEntry(file), expected);
}

void TestModelFilter::changeMarks_data()
{
    // The step text selects the branch in changeMarks(), so the two must agree: a text that fits
    // no branch changes nothing, just as "nothing" does.
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("changed");
    QTest::newRow("nothing") << "nothing" << false;
    QTest::newRow("same list object") << "same list object" << false;
    QTest::newRow("equal list") << "equal list" << false;
    QTest::newRow("reordered list") << "reordered list" << true;
    QTest::newRow("longer list") << "longer list" << true;
    QTest::newRow("files only with *") << "files only with *" << false;
    QTest::newRow("files only with *.txt") << "files only with *.txt" << true;
    QTest::newRow("files only with several") << "files only with several" << true;
    QTest::newRow("files only unchanged") << "files only unchanged" << false;
    QTest::newRow("empty validators") << "empty validators" << true;
    QTest::newRow("flags 0") << "flags 0" << false;
    QTest::newRow("same flags") << "same flags" << false;
    QTest::newRow("other flags") << "other flags" << true;
    QTest::newRow("show hidden") << "show hidden" << true;
    QTest::newRow("show hidden again") << "show hidden again" << false;
}

void TestModelFilter::changeMarks()
{
    QFETCH(QString, step);
    QFETCH(bool, changed);
    ModelFilter filter;
    QCOMPARE(filter.entryFilters(), ModelFilter::EntryFilters(ModelFilter::AllEntries));
    QCOMPARE(filter.nameFilters(), QStringList{"*"});
    QVERIFY(filter.nameFiltersForFilesOnly());
    const QStringList list{"*.txt", "*.png"};
    filter.setNameFilters(list);
    // Only the "show hidden again" row starts with hidden entries shown, so that setting it to
    // true later is no change.
    filter.setShowHiddenEntries(step == QLatin1String("show hidden again"));
    // flushChanges() reports whether something changed since the last call and clears the mark.
    // The two calls prove both halves and give every step a clean start.
    QVERIFY(filter.flushChanges());
    QVERIFY(!filter.flushChanges());

    if (step == QLatin1String("same list object")) {
        filter.setNameFilters(list);
    } else if (step == QLatin1String("equal list")) {
        // Equal content in a separately built list must count as unchanged, so the comparison
        // cannot rest on shared storage.
        filter.setNameFilters(QStringList{"*.txt", "*.png"});
    } else if (step == QLatin1String("reordered list")) {
        filter.setNameFilters(QStringList{"*.png", "*.txt"});
    } else if (step == QLatin1String("longer list")) {
        filter.setNameFilters(QStringList{"*.txt", "*.png", "*.gif"});
    } else if (step.startsWith(QLatin1String("files only with"))) {
        // "files only with *.txt" ends in ".txt" and not in "*", so it falls to the second case;
        // "files only with several" reaches the last one.
        const QStringList patterns = step.endsWith(QLatin1String("*"))     ? QStringList{"*"}
                                     : step.endsWith(QLatin1String(".txt")) ? QStringList{"*.txt"}
                                                                            : list;
        filter.setNameFilters(patterns);
        // Drops the mark left by the new patterns, so that the final check measures the files-only
        // switch alone. With "*" the switch alters no result and leaves no mark; with "*.txt" a
        // folder such as "dir" would go from passing to refused.
        filter.flushChanges();
        filter.setNameFiltersForFilesOnly(false);
        QVERIFY(!filter.nameFiltersForFilesOnly());
    } else if (step == QLatin1String("files only unchanged")) {
        filter.setNameFiltersForFilesOnly(true);
    } else if (step == QLatin1String("empty validators")) {
        // Setting an empty list is expected to mark a change even though no validator was set
        // before.
        filter.setValidators({});
    } else if (step == QLatin1String("flags 0")) {
        // Empty flags are taken as AllEntries, which is already in force, hence no change.
        filter.setEntryFilters(ModelFilter::EntryFilters());
        QCOMPARE(filter.entryFilters(), ModelFilter::EntryFilters(ModelFilter::AllEntries));
    } else if (step == QLatin1String("same flags")) {
        filter.setEntryFilters(ModelFilter::AllEntries);
    } else if (step == QLatin1String("other flags")) {
        filter.setEntryFilters(ModelFilter::NoFiles);
    } else if (step.startsWith(QLatin1String("show hidden"))) {
        filter.setShowHiddenEntries(true);
        QVERIFY(filter.showHiddenEntries());
    }
    QCOMPARE(filter.flushChanges(), changed);
    QVERIFY(!filter.flushChanges());
}

void TestModelFilter::validators()
{
    // The log and the counter are declared outside the inner block because the validators still
    // write to the counter when the filter is destroyed at its end.
    QStringList log;
    int deleted = 0;
    const Entry file = entry(QStringLiteral("A.TXT"));
    {
        ModelFilter filter;
        // Allocated on the heap because the filter takes ownership and deletes them.
        auto* yes = new LoggingValidator(&log, QStringLiteral("yes"), true, &deleted);
        auto* no = new LoggingValidator(&log, QStringLiteral("no"), false, &deleted);
        auto* last = new LoggingValidator(&log, QStringLiteral("last"), true, &deleted);
        filter.setValidators({yes, no, last});
        QVERIFY(!filter.isAllowedEntry(file));
        // Validators are asked in list order and the first refusal ends the round, so "last" is
        // missing from the log.
        QCOMPARE(log, (QStringList{"yes", "no"}));

        // Entries the filter refuses itself reach no validator.
        log.clear();
        QVERIFY(!filter.isAllowedEntry(entry(QStringLiteral(".hidden.txt"))));
        QVERIFY(log.isEmpty());

        // Held again, a validator survives; the others go.
        filter.setValidators({yes, last});
        // Only "no" was dropped from the list, and it is deleted at once, not when the filter
        // goes.
        QCOMPARE(deleted, 1);
        QVERIFY(filter.isAllowedEntry(file));
        QCOMPARE(log, (QStringList{"yes", "last"}));
        QVERIFY(filter.flushChanges());
    }
    // One deleted on replacement plus the two still held when the filter was destroyed.
    QCOMPARE(deleted, 3);

    // Lives on the stack, so it must not be handed to a filter, which would delete it.
    DefaultValidator plain;
    QCOMPARE(plain.priority(), 10);
    QVERIFY(!plain.isTerminated());
    plain.setTerminated(true);
    QVERIFY(plain.isTerminated());
}

void TestModelFilter::displayedNames()
{
    // The filter receives a plain pointer to this object, so it is declared first and outlives the
    // filter.
    PropertyEnumerator enumerator({});
    ModelFilter filter;
    // With an enumerator set, a desktop file is matched by its displayed name: shown.desktop has
    // Name=Editor, so "Ed*" lets it through and "shown*" does not. A.TXT is still matched by its
    // file name, ignoring case.
    filter.setPropertyEnumerator(&enumerator);
    filter.setNameFilters({QStringLiteral("Ed*")});
    QVERIFY(filter.isAllowedEntry(entry(QStringLiteral("shown.desktop"))));
    filter.setNameFilters({QStringLiteral("shown*")});
    QVERIFY(!filter.isAllowedEntry(entry(QStringLiteral("shown.desktop"))));
    filter.setNameFilters({QStringLiteral("a.txt")});
    QVERIFY(filter.isAllowedEntry(entry(QStringLiteral("A.TXT"))));
}

// The test class is defined in a .cpp file, so the code moc generates for it is included below,
// after the class definition.
QTEST_MAIN(TestModelFilter)
#include "tst_modelfilter.moc"
