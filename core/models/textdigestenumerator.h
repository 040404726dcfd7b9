#pragma once

#include "entrylist.h"
#include "marlincore_export.h"

#include <QList>
#include <QString>

namespace Marlin {

class PropsPlugin;

// Asks each props plug-in in turn for a text about a list of entries; made
// by Props. digestOfPlugin() may run on a worker thread.
class MARLINCORE_EXPORT TextDigestEnumerator
{
public:
    explicit TextDigestEnumerator(const QList<PropsPlugin*>& plugins);
    ~TextDigestEnumerator();

    void setDigestEntries(const EntryList& entries);
    int pluginCount() const;
    // The digest of plug-in index while *proceed is true, which the plug-in
    // reads to stop early; a null text for an index out of range.
    QString digestOfPlugin(int index, bool* proceed);

private:
    TextDigestEnumerator(const TextDigestEnumerator&) = delete;
    TextDigestEnumerator& operator=(const TextDigestEnumerator&) = delete;

    QList<PropsPlugin*> m_plugins;
    EntryList m_entries;
};

} // namespace Marlin
