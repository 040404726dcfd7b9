#pragma once

#include "entry.h"
#include "entrylist.h"
#include "fileactionsprovider.h"

#include <QPointer>
#include <QWidget>

namespace Marlin {

class FileActionsProviderPrivate
{
public:
    static FileActionsProviderPrivate* get(FileActionsProvider* provider)
    {
        return provider->d.get();
    }

    // The folder the owner shows.
    Entry current;
    EntryList entries;
    // 0 for the current folder, non-zero for a selection.
    int interpretation = FileActionsProvider::CurrentFolder;
    // Not owned.
    QPointer<QWidget> shortcutWidget;
};

} // namespace Marlin
