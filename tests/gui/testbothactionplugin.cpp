// A plug-in object of the widget tests, "both", that answers the
// identifiers of both action plug-in forms.
#include "actions/actionplugin.h"
#include "actions/actionpluginv2.h"
#include "testactionplugin.h"

#include <QObject>

// Answers a cast to either action interface from one QObject, while its metadata carries the IID
// of the first form alone. Both action lists and the first form's list are empty, so it adds no
// action to a menu. Its destructor still adds one to the application's "destroyed-both" property,
// which outlives the object and can be read afterwards.
class TestBothActionPlugin : public QObject, public Marlin::ActionPlugin, public Marlin::ActionPluginV2
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kavolinux.marlin.ActionPlugin/1.0")
    Q_INTERFACES(Marlin::ActionPlugin Marlin::ActionPluginV2)

public:
    ~TestBothActionPlugin() override { MarlinTest::countDestruction("both"); }
    QString pluginName() const override { return QStringLiteral("both"); }
    QString pluginVersion() const override { return QStringLiteral("1.0"); }
    QList<Marlin::PluginAction*> pluginActions() override { return {}; }
    QObject* actionsParent() override { return this; }
    QList<QAction*> menuActions(const Marlin::Entry&, const Marlin::EntryList&, QMenu*, QWidget*) override
    {
        return {};
    }
    QList<QAction*> sendActions(const Marlin::Entry&, const Marlin::EntryList&, QMenu*, QWidget*) override
    {
        return {};
    }
};

#include "testbothactionplugin.moc"
