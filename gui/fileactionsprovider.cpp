/*
 * Keeps the entries, the current folder and the interpretation that the owner last handed in,
 * where code with access to the private class can read them.
 */
#include "fileactionsprovider.h"
#include "fileactionsprovider_p.h"

#include <QAction>

namespace Marlin {

FileActionsProvider::FileActionsProvider(QObject* parent)
    : QObject(parent)
    , d(new FileActionsProviderPrivate)
{
    // Under its qualified name, for queued connections of the signal.
    qRegisterMetaType<EntryInterpretation>("Marlin::FileActionsProvider::EntryInterpretation");
}

// Defined here because unique_ptr needs the complete private class to delete it.
FileActionsProvider::~FileActionsProvider() = default;

void FileActionsProvider::setEntries(const EntryList& entries, const Entry& current,
                                     int interpretation)
{
    // The three are replaced together, so the interpretation belongs to the entries stored beside
    // it.
    d->entries = entries;
    d->current = current;
    d->interpretation = interpretation;
}

void FileActionsProvider::updateActions(const EntryList& entries, const Entry& current,
                                        int interpretation)
{
    setEntries(entries, current, interpretation);
}

QList<QAction*> FileActionsProvider::actions() const
{
    return QList<QAction*>();
}

void FileActionsProvider::setShortcutWidget(QWidget* widget)
{
    if (d->shortcutWidget == widget)
        return;
    // The QPointer turns null by itself when the widget is destroyed first.
    d->shortcutWidget = widget;
}

} // namespace Marlin
