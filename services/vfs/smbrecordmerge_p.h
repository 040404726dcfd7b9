#pragma once

#include <QMap>
#include <QSharedPointer>
#include <QString>

namespace Marlin {

// Brings a freshly scanned level into the stored one. A stored record that
// the fresh map holds again and that is the same by the level's rule stays,
// with its children, flags and local paths; every other difference replaces,
// removes or inserts. Returns whether anything changed.
template<typename Record, typename Same>
bool mergeSmbRecords(QMap<QString, QSharedPointer<Record>>& stored,
                     QMap<QString, QSharedPointer<Record>> fresh, Same same)
{
    bool changed = false;
    for (auto it = stored.begin(); it != stored.end();) {
        const auto found = fresh.find(it.key());
        if (found == fresh.end()) {
            it = stored.erase(it);
            changed = true;
            continue;
        }
        const QSharedPointer<Record>& old = it.value();
        const QSharedPointer<Record>& now = found.value();
        const bool kept = (old.isNull() && now.isNull())
            || (!old.isNull() && !now.isNull() && same(*old, *now));
        if (!kept) {
            it.value() = now;
            changed = true;
        }
        fresh.erase(found);
        ++it;
    }
    for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
        stored.insert(it.key(), it.value());
        changed = true;
    }
    return changed;
}

} // namespace Marlin
