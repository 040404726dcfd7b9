// An action plug-in of the second form for the widget tests, "second": one
// action of its own for each menu, and for the context menu also one with
// a submenu of its own ("second tools").
#include "actions/actionpluginv2.h"
#include "testactionplugin.h"

#include <QAction>
#include <QMenu>
#include <QObject>

#include <memory>

class TestActionPluginV2 : public QObject, public Marlin::ActionPluginV2
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kavolinux.marlin.ActionPluginV2/1.0")
    Q_INTERFACES(Marlin::ActionPluginV2)

public:
    ~TestActionPluginV2() override { MarlinTest::countDestruction("second"); }
    QString pluginName() const override { return QStringLiteral("second"); }
    QString pluginVersion() const override { return QStringLiteral("1.0"); }
    QList<QAction*> menuActions(const Marlin::Entry&, const Marlin::EntryList&, QMenu*, QWidget*) override
    {
        // Widgets wait for the first menu: the loader may run without them.
        if (!m_tools)
            m_tools = std::make_unique<QMenu>(QStringLiteral("second tools"));
        return {&m_menuAction, m_tools->menuAction()};
    }
    QList<QAction*> sendActions(const Marlin::Entry&, const Marlin::EntryList&, QMenu*, QWidget*) override
    {
        return {&m_sendAction};
    }

private:
    QAction m_menuAction {QStringLiteral("second menu")};
    QAction m_sendAction {QStringLiteral("second send")};
    std::unique_ptr<QMenu> m_tools;
};

#include "testactionpluginv2.moc"
