#pragma once
// What the action plug-ins of the widget tests share: a count of each
// plug-in's destructor runs, kept on the application object where the test
// reads it after the plug-in is gone, and a plain action that notes each
// run there as "text|current folder|entries" in the list "executed".

#include "entrylist.h"
#include "actions/pluginaction.h"

#include <QCoreApplication>

namespace MarlinTest {

inline void countDestruction(const char* name)
{
    const QByteArray key = QByteArray("destroyed-") + name;
    QCoreApplication* app = QCoreApplication::instance();
    if (app)
        app->setProperty(key.constData(), app->property(key.constData()).toInt() + 1);
}

class TestPluginAction : public Marlin::PluginAction
{
public:
    using Marlin::PluginAction::PluginAction;
    bool isVisibleFor(const Marlin::EntryList& entries) override { return !entries.isEmpty(); }
    void execute(const Marlin::Entry& current, const Marlin::EntryList& entries) override
    {
        QStringList paths;
        for (const Marlin::Entry& entry : entries)
            paths << entry.path();
        QCoreApplication* app = QCoreApplication::instance();
        QStringList runs = app->property("executed").toStringList();
        runs << text() + QLatin1Char('|') + current.path() + QLatin1Char('|') + paths.join(QLatin1Char(','));
        app->setProperty("executed", runs);
    }
};

} // namespace MarlinTest
