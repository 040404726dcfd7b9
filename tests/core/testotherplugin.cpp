// A plug-in of another interface, which the props plug-in loader skips.
#include <QObject>
#include <QtPlugin>

class TestOtherInterface
{
public:
    virtual ~TestOtherInterface() = default;
};
Q_DECLARE_INTERFACE(TestOtherInterface, "kavolinux.marlin.ActionPlugin/1.0")

class TestOtherPlugin : public QObject, public TestOtherInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kavolinux.marlin.ActionPlugin/1.0")
    Q_INTERFACES(TestOtherInterface)
};

#include "testotherplugin.moc"
