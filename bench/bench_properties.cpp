// Trimming idle property data holders: allocate and release holders of
// real paths, then trim to the 5000 that the release timer keeps. The time
// per evicted holder should not grow with the number of idle holders.
// Baseline: the same keys put into and taken out of a bare hash table.

#include "entry.h"
#include "entryfactory_p.h"
#include "models/propertyenumerator.h"
#include "models/propertydataholder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QVector>

#include <cstdio>
#include <malloc.h>
#include <fcntl.h>
#include <unistd.h>

using namespace Marlin;

namespace {

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

struct Figures
{
    double allocReleaseNs = 0;
    double trimNsPerHolder = 0;
    double bareNsPerKey = 0;
    double bytesPerIdleHolder = 0;
};

// count must be greater than kept, as both times are divided by the difference, and entries must
// hold at least count items.
Figures run(const QVector<Entry>& entries, int count)
{
    Figures f;
    // With 10,000 holders 5,000 are evicted, with 100,000 it is 95,000; the times are per evicted
    // holder, so the two sizes compare directly.
    const int kept = 5000;
    {
        PropertyEnumerator enumerator({});
        const size_t before = heapInUse();
        QElapsedTimer timer;
        timer.start();
        // Each holder is released right after it is allocated, and every path differs, so idle
        // holders pile up. No event loop runs here, so a timer cannot trim them before the timed
        // call.
        for (int i = 0; i < count; ++i)
            enumerator.releasePropertyDataHolder(enumerator.allocPropertyDataHolder(entries.at(i)));
        f.allocReleaseNs = double(timer.nsecsElapsed()) / count;
        f.bytesPerIdleHolder = double(heapInUse() - before) / count;
        timer.restart();
        enumerator.releaseDataHolders(kept);
        f.trimNsPerHolder = double(timer.nsecsElapsed()) / (count - kept);
    }
    {
        QHash<QString, int*> bare;
        // The keys are built beforehand, so the timed loop pays for the lookup, the removal and
        // the delete, not for making path strings.
        QVector<QString> keys;
        keys.reserve(count);
        for (int i = 0; i < count; ++i) {
            keys.append(entries.at(i).path());
            bare.insert(keys.last(), new int(i));
        }
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < count - kept; ++i)
            delete bare.take(keys.at(i));
        f.bareNsPerKey = double(timer.nsecsElapsed()) / (count - kept);
        // The hash does not own its pointers; this frees the 5,000 that the loop left.
        qDeleteAll(bare);
    }
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // Equals the largest count below; the smaller run uses the first entries of the same list.
    const int most = 100000;
    QVector<Entry> entries;
    entries.reserve(most);
    for (int i = 0; i < most; ++i) {
        const QString path = dir.filePath(QStringLiteral("file-%1").arg(i, 6, 10, QLatin1Char('0')));
        const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0)
            return 1;
        ::close(fd);
        entries.append(EntryFactory::make(path, path, Entry::FileType));
    }

    std::printf("%-14s %16s %18s %18s %8s %16s\n", "idle holders", "alloc+release ns",
                "trim ns/evicted", "bare hash ns/key", "ratio", "bytes/idle holder");
    for (int count : {10000, 100000}) {
        Figures best;
        for (int round = 0; round < 3; ++round) {
            const Figures f = run(entries, count);
            // The whole set of the round with the fastest trim is kept, so the ratio compares
            // times of one round. Round 0 is taken unconditionally, since no time is below the
            // initial 0.
            if (round == 0 || f.trimNsPerHolder < best.trimNsPerHolder)
                best = f;
        }
        std::printf("%-14d %16.0f %18.0f %18.0f %8.1f %16.0f\n", count, best.allocReleaseNs,
                    best.trimNsPerHolder, best.bareNsPerKey,
                    best.trimNsPerHolder / best.bareNsPerKey, best.bytesPerIdleHolder);
    }
    return 0;
}
