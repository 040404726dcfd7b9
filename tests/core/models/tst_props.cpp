// The props registry over the test plug-ins of one folder, installed as the
// process's plug-ins: the enumerator gets the plug-ins with columns, the
// text digests every plug-in, and names and icons come from the base set.

#include "models/corepluginsmanager.h"
#include "models/corepluginsmanager_p.h"
#include "entry.h"
#include "entryfactory_p.h"
#include "entrylist.h"
#include "models/propertydataholder.h"
#include "models/propertyenumerator.h"
#include "models/props.h"
#include "models/props_p.h"
#include "models/propsplugin.h"
#include "testicontheme.h"
#include "models/textdigestenumerator.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Marlin;

namespace {

// Tests the process-wide registry, so the slots share one Props object and one enumerator instead
// of building their own. initTestCase installs the plug-ins before any slot asks for the registry.
// The digest tests create enumerators through Props and give them back, checking its private list
// afterwards. This counter adds up the digest calls of all plug-ins, and since it is never reset,
// callers compare two readings.
int digestCalls()
{
    int total = 0;
    for (PropsPlugin* plugin : CorePluginsManager::ptr()->propsPlugins()) {
        // Stays 0 for a plug-in whose method cannot be invoked, so it adds nothing to the sum.
        int n = 0;
        QMetaObject::invokeMethod(dynamic_cast<QObject*>(plugin), "digests",
                                  Qt::DirectConnection, Q_RETURN_ARG(int, n));
        total += n;
    }
    return total;
}

} // namespace

class TestProps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void enumeratorColumns();
    void digests_data();
    void digests();
    void digestListedTwice();
    void nameAndIcon();

private:
    QTemporaryDir m_dir;
};

void TestProps::initTestCase()
{
    QVERIFY(m_dir.isValid());
    MarlinTest::useTestIconTheme();
    QVERIFY(CorePluginsManagerPrivate::installForFolder(QStringLiteral(TEST_ENUM_PLUGIN_DIR)));
    // A second installation is refused while the first is in place.
    QVERIFY(!CorePluginsManagerPrivate::installForFolder(QStringLiteral(TEST_ENUM_PLUGIN_DIR)));
    QFile desktop(m_dir.filePath(QStringLiteral("shown.desktop")));
    QVERIFY(desktop.open(QIODevice::WriteOnly));
    desktop.write("[Desktop Entry]\nType=Application\nName=Editor\n"
                  "Icon=accessories-text-editor\nExec=true\n");
}

void TestProps::enumeratorColumns()
{
    Props* props = Props::ptr();
    QCOMPARE(Props::ptr(), props);
    PropertyEnumerator* e = props->propertyEnumerator();
    // "digest" has no columns.
    QCOMPARE(e->count(), 5);
    QStringList keys;
    for (int column = 0; column < e->count(); ++column)
        keys << e->propertyNameData(column, 256).toString();
    // The base set's two columns come first, then one from each plug-in that has any.
    QCOMPARE(keys, (QStringList{"Name", "Type", "Slow", "Marks", "Size"}));
    // The registry keeps all four plug-ins, including the one that the enumerator leaves out.
    QCOMPARE(PropsPrivate::get(props)->plugins.size(), 4);
    // Released at exit, the registry stays usable.
    props->free();
    QCOMPARE(props->propertyEnumerator(), e);
}

// The index counts all four plug-ins, with or without columns, so 4 is the first one past the end.
void TestProps::digests_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("proceed");
    QTest::addColumn<QString>("digest");
    QTest::addColumn<int>("calls");
    // This plug-in is asked once but has no text to give; the rows expecting 0 calls must not
    // reach a plug-in at all.
    QTest::newRow("slow") << 0 << true << "" << 1;
    QTest::newRow("digest") << 2 << true << "digest: 2 entries" << 1;
    QTest::newRow("stopped") << 2 << false << "" << 0;
    QTest::newRow("count") << 4 << true << "" << 0;
    QTest::newRow("negative") << -1 << true << "" << 0;
}

void TestProps::digests()
{
    QFETCH(int, index);
    QFETCH(bool, proceed);
    QFETCH(QString, digest);
    QFETCH(int, calls);
    TextDigestEnumerator* digests = Props::ptr()->createTextDigestEnumerator();
    QCOMPARE(digests->pluginCount(), 4);
    const QString path = m_dir.filePath(QStringLiteral("shown.desktop"));
    const Entry entry = EntryFactory::make(path, path, Entry::FileType);
    EntryList list(entry);
    // The same entry is added twice, which is where the "2 entries" of the expected text comes
    // from.
    list.append(entry);
    digests->setDigestEntries(list);
    const int before = digestCalls();
    // A flag that is already false stops the digest before the plug-in is called.
    bool flag = proceed;
    const QString text = digests->digestOfPlugin(index, &flag);
    QCOMPARE(text, digest);
    // No digest means a null string, not just an empty one.
    QCOMPARE(text.isNull(), digest.isEmpty());
    QCOMPARE(digestCalls() - before, calls);
    Props::ptr()->releaseTextDigestEnumerator(digests);
    QVERIFY(PropsPrivate::get(Props::ptr())->digests.isEmpty());
}

void TestProps::digestListedTwice()
{
    Props* props = Props::ptr();
    TextDigestEnumerator* digests = props->createTextDigestEnumerator();
    TextDigestEnumerator* other = props->createTextDigestEnumerator();
    // Puts the first enumerator in the list again by hand: first, other, first makes 3.
    PropsPrivate::get(props)->digests.append(digests);
    QCOMPARE(PropsPrivate::get(props)->digests.size(), 3);
    // Deleted once (a second delete would stop the sanitised run).
    props->releaseTextDigestEnumerator(digests);
    // Releasing it removes both of its places and leaves the other one alone.
    QCOMPARE(PropsPrivate::get(props)->digests, QList<TextDigestEnumerator*>{other});
    props->releaseTextDigestEnumerator(nullptr);
    props->releaseTextDigestEnumerator(other);
    QVERIFY(PropsPrivate::get(props)->digests.isEmpty());
}

void TestProps::nameAndIcon()
{
    Props* props = Props::ptr();
    const QString path = m_dir.filePath(QStringLiteral("shown.desktop"));
    const Entry entry = EntryFactory::make(path, path, Entry::FileType);
    // Held during the test, so that the registry's calls work on this holder and its bits can be
    // checked.
    PropertyDataHolder* holder = props->propertyEnumerator()->allocPropertyDataHolder(entry);
    // The name comes from the Name key inside the file, not from "shown.desktop".
    QCOMPARE(props->displayedName(entry), QStringLiteral("Editor"));
    QVERIFY(!holder->isSetRefined(0));
    const QIcon icon = props->icon(entry);
    QVERIFY(holder->isSetRefined(0));
    QCOMPARE(MarlinTest::middleColour(icon),
             MarlinTest::iconColour(QStringLiteral("accessories-text-editor")));
    props->propertyEnumerator()->releasePropertyDataHolder(holder);
}

QTEST_MAIN(TestProps)
#include "tst_props.moc"
