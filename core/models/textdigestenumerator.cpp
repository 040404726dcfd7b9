/*
 * Keeps the plug-ins and the entries set last, and passes each digest request to one plug-in.
 */
#include "models/textdigestenumerator.h"

#include "models/propsplugin.h"

namespace Marlin {

TextDigestEnumerator::TextDigestEnumerator(const QList<PropsPlugin*>& plugins)
    : m_plugins(plugins)
{
}

TextDigestEnumerator::~TextDigestEnumerator() = default;

void TextDigestEnumerator::setDigestEntries(const EntryList& entries)
{
    m_entries = entries;
}

int TextDigestEnumerator::pluginCount() const
{
    return m_plugins.size();
}

QString TextDigestEnumerator::digestOfPlugin(int index, bool* proceed)
{
    // A request already stopped never reaches the plug-in. With three plug-ins, index 3 gives a
    // null text.
    if (index < 0 || index >= m_plugins.size() || !proceed || !*proceed)
        return QString();
    return m_plugins.at(index)->textDigest(m_entries, proceed);
}

} // namespace Marlin
