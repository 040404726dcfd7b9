// A Qt plug-in for the widget tests, "neither", whose object offers no
// interface of the file manager.
#include <QObject>
#include <QtPlugin>

class TestNeitherPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kavolinux.marlin.Unknown/1.0")
};

#include "testneitherplugin.moc"
