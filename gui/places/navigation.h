#pragma once

#include "marlingui_export.h"

#include "entry.h"
#include "entrylist.h"

#include <QObject>

#include <functional>

class QMouseEvent;
class QWidget;

namespace Marlin {

class Job;
class NavigationPrivate;

// The browsing history of one panel, with the one decision that turns a
// request to show an entry into a change of folder, and Back, Forward and
// Up. While an entry is current, every archive mounted as a folder on its
// chain of ancestors holds one reference of this panel.
class MARLINGUI_EXPORT Navigation : public QObject
{
    Q_OBJECT
public:
    explicit Navigation(QWidget* widget);
    ~Navigation() override;

    Entry current() const;
    Entry previous() const;
    // The nearest existing ancestor of the current entry.
    Entry validParent() const;
    EntryList backList() const;
    EntryList forwardList() const;
    bool isValidCurrentIndex() const;
    bool isBackEnabled() const;
    bool isForwardEnabled() const;
    bool isUpEnabled() const;

    void setLockedEntries(const EntryList& entries);
    void setTopLevelEntry(const Entry& entry);
    Entry topLevelEntry() const;

    // Back and Forward mouse buttons; true for those buttons whether or not
    // there was anywhere to go.
    bool mouseButtonNavigate(QMouseEvent* event);
    void emitEnableSignals();
    void appendEntry(const Entry& entry);
    // Moves the index and the archive references; emits nothing.
    void setCurrentIndex(int index);

public Q_SLOTS:
    bool setCurrent(const Entry& entry);
    virtual void back(int count);
    void back();
    virtual void forward(int count);
    void forward();
    virtual void up();

Q_SIGNALS:
    void backEnabled(bool flag);
    void forwardEnabled(bool flag);
    void upEnabled(bool flag);
    void currentChanged(const Entry& entry);
    void backListUpdated(const EntryList& list);
    void forwardListUpdated(const EntryList& list);
    void topLevelEntryChanged();
    void highlightEntry(const Entry& entry);

private:
    bool land(const Entry& entry);
    void startNetworkJob(Job* job, const std::function<Entry(Job*)>& destination);
    bool isContainer(const Entry& entry) const;
    void emitMoved();

    NavigationPrivate* const d;
};

} // namespace Marlin
