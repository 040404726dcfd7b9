// The SMB watcher service's reading of the kernel's change records: each
// 1032-byte record of the input (the last one padded with zeros) becomes a
// change and is queued for its folder as the service queues it. A change's
// name never runs past the record's name field nor holds a NUL, its action
// is 0 to 5, and a change is dropped only when it repeats the newest queued
// change of its name.

#include "cifskernel.h"
#include "diritemchange.h"
#include "fuzzsupport.h"
#include "smbwatcher.h"

#include <cstring>

using namespace Marlin;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QList<DirItemChange> pending;
    for (size_t offset = 0; offset < size; offset += sizeof(CifsNotifyEvent)) {
        CifsNotifyEvent event;
        std::memset(&event, 0, sizeof event);
        std::memcpy(&event, data + offset, std::min(sizeof event, size - offset));

        const DirItemChange change = DirItemChange::fromEvent(event);
        MARLIN_FUZZ_CHECK(change.name.size() <= int(sizeof event.name), QString());
        MARLIN_FUZZ_CHECK(!change.name.contains('\0'), QString());
        MARLIN_FUZZ_CHECK(std::memcmp(change.name.constData(), event.name, size_t(change.name.size())) == 0,
                          QString());
        const bool known = event.action >= 1 && event.action <= 5;
        MARLIN_FUZZ_CHECK(change.action == (known ? event.action : 0), QString::number(event.action));

        const QList<DirItemChange> before = pending;
        const bool queued = SmbWatcher::queueChange(&pending, change);
        if (queued) {
            MARLIN_FUZZ_CHECK(pending.size() == before.size() + 1, QString());
            MARLIN_FUZZ_CHECK(pending.last().name == change.name && pending.last().action == change.action,
                              QString());
        } else {
            MARLIN_FUZZ_CHECK(pending.size() == before.size(), QString());
            const DirItemChange* newest = nullptr;
            for (const DirItemChange& queuedChange : before) {
                if (queuedChange.name == change.name)
                    newest = &queuedChange;
            }
            MARLIN_FUZZ_CHECK(newest && newest->action == change.action, QString());
        }
    }
    return 0;
}
