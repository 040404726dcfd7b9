#pragma once

#include "marlincore_export.h"
#include "runtime/serviceinterfacesingletone.h"

#include <QVariantMap>

#include <memory>

namespace Marlin {

class Entry;
class EntryList;
class OpenPrivate;

// The process's way to open files, folders, places and URLs: they go to the
// open service, which starts the right application. A program started
// through sudo and running as root opens them through the desktop's open
// tool as the invoking user instead. Meant for the main thread.
class MARLINCORE_EXPORT Open : public ServiceInterfaceSingletone
{
public:
    static Open* ptr();
    ~Open() override;

    // Keys of data: "dialog" (bool), "workingDir", "desktop-startup-id" and
    // "xdg-activation-token" (texts), "parent-window" (the X11 id of the
    // window the service's dialogs go over; the focused window of this
    // process when not given). Sent without waiting.
    void open(const EntryList& entries, const QVariantMap& data);
    // Blocks until the service or the open tool has answered, at most
    // timeout milliseconds when it is not negative; no answer is a no.
    bool canOpen(const Entry& entry, int timeout = -1);

    // Root through sudo, and not the open tool itself run with sudo.
    static bool shouldOpenAsUser();
    bool isAvailable() const;

private:
    Open();
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;

    std::unique_ptr<OpenPrivate> d;
};

} // namespace Marlin
