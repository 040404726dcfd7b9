// More props plug-ins with property columns than a data holder has room
// for: the registry gives the enumerator the first seven and names the
// others in one warning.

#include "models/corepluginsmanager.h"
#include "models/corepluginsmanager_p.h"
#include "entry.h"
#include "entryfactory_p.h"
#include "models/propertydataholder.h"
#include "models/propertyenumerator.h"
#include "models/props.h"
#include "models/propsplugin.h"
#include "models/textdigestenumerator.h"

#include <QApplication>
#include <QTest>

using namespace Marlin;

class TestPropsLimit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstSevenAndOneWarning();
};

void TestPropsLimit::firstSevenAndOneWarning()
{
    QVERIFY(CorePluginsManagerPrivate::installForFolder(QStringLiteral(TEST_EIGHT_PLUGIN_DIR)));
    QCOMPARE(CorePluginsManager::ptr()->propsPlugins().size(), 8);
    QTest::ignoreMessage(QtWarningMsg,
                         "more than 7 props plug-ins have property columns; the columns of "
                         "these are left out: p8.so");
    PropertyEnumerator* e = Props::ptr()->propertyEnumerator();
    QCOMPARE(e->count(), 9);
    QCOMPARE(e->propertyNameData(8, 256).toString(), QStringLiteral("P7"));
    QVERIFY(!e->propertyNameData(9, 256).isValid());
    const Entry entry = EntryFactory::make(QStringLiteral("/tmp/x"), QStringLiteral("/tmp/x"),
                                           Entry::FileType);
    PropertyDataHolder* holder = e->allocPropertyDataHolder(entry);
    QCOMPARE(holder->propertySets.size(), PropertyDataHolder::maxPropertySets);
    e->releasePropertyDataHolder(holder);
    // The eighth keeps its digest.
    TextDigestEnumerator* digests = Props::ptr()->createTextDigestEnumerator();
    QCOMPARE(digests->pluginCount(), 8);
    Props::ptr()->releaseTextDigestEnumerator(digests);
    // Asked again, the registry is the same and warns no more.
    QCOMPARE(Props::ptr()->propertyEnumerator(), e);
}

QTEST_MAIN(TestPropsLimit)
#include "tst_propslimit.moc"
