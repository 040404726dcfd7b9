// A plug-in object of the widget tests, "propsaction", that is a props
// plug-in and an action plug-in at once, so that both plug-in managers
// hold it.
#include "actions/actionplugin.h"
#include "models/propsplugin.h"
#include "testactionplugin.h"

#include <QObject>

class TestPropsActionPlugin : public QObject, public Marlin::PropsPlugin, public Marlin::ActionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kavolinux.marlin.PropsPlugin/1.0")
    Q_INTERFACES(Marlin::PropsPlugin Marlin::ActionPlugin)

public:
    ~TestPropsActionPlugin() override { MarlinTest::countDestruction("propsaction"); }
    QString pluginName() const override { return QStringLiteral("propsaction"); }
    QString pluginVersion() const override { return QStringLiteral("1.0"); }
    QString title() override { return QStringLiteral("Props and actions"); }
    QList<Marlin::PluginAction*> pluginActions() override { return {}; }
    QObject* actionsParent() override { return this; }
};

#include "testpropsactionplugin.moc"
