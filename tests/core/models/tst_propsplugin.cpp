// The props plug-in interface: plug-ins built as modules and loaded by the
// plug-in loader give their columns after the two base columns, and every
// operation a plug-in leaves alone contributes nothing.

#include "models/corepluginsmanager.h"
#include "models/corepluginsmanager_p.h"
#include "entry.h"
#include "models/entrybasepropertyset.h"
#include "entrylist.h"
#include "models/entrypropertyset.h"
#include "models/propsplugin.h"
#include "models/propspluginwidget.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Marlin;

namespace {

// Only what a plug-in must implement.
class BarePlugin : public PropsPlugin
{
public:
    QString pluginName() const override { return QStringLiteral("bare"); }
    QString pluginVersion() const override { return QStringLiteral("1"); }
    QString title() override { return QStringLiteral("Bare"); }
};

// Overrides just the two functions the test needs. prepareData counts its calls and propertyData
// hands the count back, so a base default that went through prepareData would show as a count
// above 0.
class BareSet : public EntryPropertySet
{
public:
    void prepareData(const Entry&) override { ++prepared; }
    QVariant propertyData(const Entry&, int, int) override { return prepared; }
    int prepared = 0;
};

class Page : public PropsPluginWidget
{
    Q_OBJECT
public:
    using PropsPluginWidget::PropsPluginWidget;
    bool apply() override
    {
        ++applied;
        return true;
    }
    int applied = 0;
};

// Lets a std::unique_ptr own a manager made by createForFolder, so the test's manager goes away
// with the test function, however that function is left.
struct ManagerDeleter
{
    void operator()(CorePluginsManager* manager) const { delete manager; }
};

} // namespace

class TestPropsPlugin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void columns();
    void defaults();
    void propertySetDefaults();
    void pageApplies();
};

void TestPropsPlugin::columns()
{
    // Declared first, so it is destroyed last: the property set made further down, whose code
    // lives in a plug-in module, is gone before the manager that gave the plug-ins. The plug-in
    // pointers below are borrowed and must not be deleted here.
    std::unique_ptr<CorePluginsManager, ManagerDeleter> manager(
        CorePluginsManagerPrivate::createForFolder(QStringLiteral(TEST_COLUMNS_PLUGIN_DIR)));
    const QList<PropsPlugin*> plugins = manager->propsPlugins();
    QStringList titles;
    for (PropsPlugin* plugin : plugins)
        titles << plugin->title();
    QCOMPARE(titles, (QStringList{"Plug-in A", "Plug-in B", "Plug-in C"}));

    // The base set's columns, then those of each plug-in that has any; the
    // plug-ins with columns are the property sets after the base set.
    QStringList headers{EntryBasePropertySet::propertyHeaderData(0, 0).toString(),
                        EntryBasePropertySet::propertyHeaderData(1, 0).toString()};
    QStringList keys{EntryBasePropertySet::propertyHeaderData(0, 256).toString(),
                     EntryBasePropertySet::propertyHeaderData(1, 256).toString()};
    // Position in this list plus one is a plug-in's property set number, as number 0 belongs to
    // the base set.
    QList<PropsPlugin*> sets;
    for (PropsPlugin* plugin : plugins) {
        if (plugin->propertySetSize() == 0)
            continue;
        sets << plugin;
        for (int i = 0; i < plugin->propertySetSize(); ++i) {
            headers << plugin->propertyHeaderData(i, 0).toString();
            keys << plugin->propertyHeaderData(i, 256).toString();
        }
    }
    QCOMPARE(headers, (QStringList{"Name", "Type", "A", "A", "C"}));
    QCOMPARE(keys, (QStringList{"Name", "Type", "A0", "A1", "C0"}));
    // A has two columns, B none and C one, so the list is A, C. C stands at position 1, and 1 + 1
    // gives set 2, although C is the third plug-in.
    QCOMPARE(sets.indexOf(plugins.at(2)) + 1, 2);
    // A has the properties 0 and 1, so 2 is the first number past its end and must give an invalid
    // value instead of a header.
    QVERIFY(!plugins.at(0)->propertyHeaderData(2, 0).isValid());

    // Plug-in B has no set; C's set answers for its one property.
    QVERIFY(plugins.at(1)->createPropertySet() == nullptr);
    std::unique_ptr<EntryPropertySet> set(plugins.at(2)->createPropertySet());
    QVERIFY(set);
    // A default-made entry has no name to add, which is why the text expected from C ends right
    // after "of ".
    const Entry entry;
    set->prepareData(entry);
    QCOMPARE(set->propertyData(entry, 0, 0).toString(), QStringLiteral("C 0 of "));
    QVERIFY(!set->canRefineData(entry));
}

void TestPropsPlugin::defaults()
{
    BarePlugin plugin;
    const EntryList entries;
    // Starts as true because the default textDigest must leave it so: a plug-in without a digest
    // may not stop the caller from going on to the next one.
    bool proceed = true;
    QCOMPARE(plugin.orderPriority(), 0);
    QVERIFY(!plugin.hasTextDigest());
    QVERIFY(plugin.textDigest(entries, &proceed).isNull());
    QVERIFY(proceed);
    QVERIFY(!plugin.hasFindWidget());
    QVERIFY(!plugin.hasPropsWidgetFor(entries));
    QVERIFY(plugin.createFindWidgets(nullptr).isEmpty());
    QVERIFY(plugin.createFilterWidgets(nullptr).isEmpty());
    QVERIFY(plugin.createPropsWidget(entries, nullptr) == nullptr);
    QCOMPARE(plugin.propertySetSize(), 0);
    QVERIFY(!plugin.propertyHeaderData(0, 0).isValid());
    QVERIFY(!plugin.propertyHeaderData(0, 256).isValid());
    QVERIFY(!plugin.isPropertySortable(0));
    QVERIFY(plugin.createPropertySet() == nullptr);
    QVERIFY(!plugin.providesEmblems());
}

void TestPropsPlugin::propertySetDefaults()
{
    BareSet set;
    const Entry entry;
    QVERIFY(!set.canRefineData(entry));
    // Both calls have to be empty defaults. The count of 0 afterwards proves that neither of them
    // prepares the data again.
    set.refineData(entry);
    set.updatePresentation(entry, true);
    QCOMPARE(set.prepared, 0);
    QVERIFY(set.emblems(entry).isEmpty());
}

void TestPropsPlugin::pageApplies()
{
    QWidget dialog;
    // The dialog is the parent and deletes the page, so the page needs no delete here.
    auto* page = new Page(&dialog);
    QCOMPARE(page->parentWidget(), &dialog);
    // Qt::Widget together with a parent means the page is embedded in the dialog; a window flag
    // passed on by the base constructor would make it a window of its own.
    QCOMPARE(page->windowType(), Qt::Widget);
    QVERIFY(!page->isWindow());
    QSignalSpy changed(page, &PropsPluginWidget::changed);
    Q_EMIT page->changed();
    QCOMPARE(changed.size(), 1);
    // The dialog calls the slot through the base.
    bool applied = false;
    // The call goes by name through the meta-object, so apply must stay a slot or invokable in the
    // base. Being virtual it still reaches Page::apply, and since both sides are in one thread the
    // result is there on return.
    QVERIFY(QMetaObject::invokeMethod(static_cast<PropsPluginWidget*>(page), "apply",
                                      Q_RETURN_ARG(bool, applied)));
    QVERIFY(applied);
    QCOMPARE(page->applied, 1);
}

QTEST_MAIN(TestPropsPlugin)
#include "tst_propsplugin.moc"
