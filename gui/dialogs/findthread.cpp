#include "dialogs/findthread.h"
#include "dialogs/findthread_p.h"

#include "models/entrymatchvalidator.h"

#include <algorithm>

#include <time.h>

namespace Marlin {

namespace {

// The status line needs no more than this.
constexpr int enumeratedIntervalMs = 50;
// A delivery is asked for once this many matches or this old a match wait.
constexpr int minDelivery = 256;
constexpr int ripeAfterMs = 10;

// The walk looks at the clock for every entry: the coarse clock is read
// without asking the hardware. Its steps are a few milliseconds, so one is
// added to the interval.
qint64 coarseMilliseconds()
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

qint64 coarseStepMilliseconds()
{
    timespec step;
    if (::clock_getres(CLOCK_MONOTONIC_COARSE, &step) != 0)
        return 10;
    return qint64(step.tv_sec) * 1000 + (step.tv_nsec + 999999) / 1000000;
}

} // namespace

FindThread::FindThread(QObject* parent)
    : Thread(parent)
    , d(std::make_unique<FindThreadPrivate>())
{
    d->q = this;
    qRegisterMetaType<Entry>("Marlin::Entry");
    qRegisterMetaType<EntryList>("Marlin::EntryList");
}

FindThread::~FindThread()
{
    stopSearch();
    d->resetSearch();
}

void FindThreadPrivate::resetSearch()
{
    found = 0;
    qDeleteAll(validators);
    validators.clear();
    pattern = QRegExp();
    nameTest = NameTest::Nothing;
    literal.clear();
    asciiFolded.clear();
}

void FindThreadPrivate::setPattern(const QString& text, Qt::CaseSensitivity caseSensitivity)
{
    pattern = QRegExp(text, caseSensitivity, QRegExp::WildcardUnix);
    sensitivity = caseSensitivity;
    nameTest = NameTest::Expression;
    asciiFolded.clear();
    if (!pattern.isValid() || text.isEmpty()) {
        nameTest = NameTest::Nothing;
        return;
    }
    // Stars at either end around a text without any other wildcard.
    int first = 0;
    int last = text.size();
    while (first < last && text.at(first) == QLatin1Char('*'))
        ++first;
    while (last > first && text.at(last - 1) == QLatin1Char('*'))
        --last;
    literal = text.mid(first, last - first);
    for (const QChar c : qAsConst(literal)) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[')
            || c == QLatin1Char(']') || c == QLatin1Char('\\'))
            return;
    }
    const bool leading = first > 0;
    const bool trailing = last < text.size();
    if (literal.isEmpty())
        nameTest = NameTest::Any;
    else if (leading && trailing)
        nameTest = NameTest::Contains;
    else if (leading)
        nameTest = NameTest::EndsWith;
    else if (trailing)
        nameTest = NameTest::StartsWith;
    else
        nameTest = NameTest::Equals;
    if (sensitivity == Qt::CaseInsensitive && nameTest != NameTest::Any) {
        for (const QChar c : qAsConst(literal)) {
            if (c.unicode() >= 0x80)
                return;
        }
        asciiFolded = literal.toLatin1().toLower();
    }
}

void FindThread::setSearchOptions(const QString& pattern, bool caseSensitive, const Entry& start,
                                  bool subdirs, bool archives, bool hidden, int quota)
{
    // The walk reads all of this.
    if (isRunning())
        stopSearch();
    d->resetSearch();
    d->enumerator.setStartEntry(start);
    d->enumerator.setIncludeSubdirs(subdirs);
    d->enumerator.setIncludeArchives(archives);
    d->enumerator.setIncludeHidden(hidden);
    d->setPattern(pattern, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    d->quota = quota;
}

void FindThread::setValidators(const QList<EntryMatchValidator*>& validators)
{
    if (isRunning())
        stopSearch();
    for (EntryMatchValidator* held : qAsConst(d->validators)) {
        if (!validators.contains(held))
            delete held;
    }
    d->validators = validators;
}

void FindThread::launch()
{
    if (isRunning())
        stopSearch();
    // Cleared here, not when the walk begins: a stop that comes before the
    // thread runs must still count.
    d->stop = false;
    start(QThread::LowestPriority);
}

void FindThread::stopSearch()
{
    {
        // Under the lock, so that the walk cannot miss it between its look
        // at the flag and its wait.
        QMutexLocker lock(&d->batchMutex);
        d->stop = true;
        d->batchCondition.wakeAll();
    }
    // Set before the release: a suspended walk goes no further.
    release();
    for (EntryMatchValidator* validator : qAsConst(d->validators))
        validator->setTerminated(true);
    wait();
}

int FindThread::foundCount() const
{
    return d->found.load();
}

int FindThread::quota() const
{
    return d->quota;
}

bool FindThread::isPatternValid() const
{
    return d->pattern.isValid();
}

void FindThread::flushMatchedEntries()
{
    QMutexLocker lock(&d->batchMutex);
    // From here on a new match asks for the next delivery.
    d->deliveryPosted = false;
    if (d->batch.isEmpty())
        return;
    // Under the lock, so that the batches keep the walk's order whichever
    // thread sends them.
    Q_EMIT matchedEntries(d->batch);
    d->batch = EntryList();
    d->batchCondition.wakeAll();
}

// Only for a name all in ASCII: folding ASCII is lowering it.
bool FindThreadPrivate::matchesAsciiName(QStringView name) const
{
    const int size = int(name.size());
    const int wanted = asciiFolded.size();
    const char* const folded = asciiFolded.constData();
    const auto equalsAt = [&](int at) {
        for (int i = 0; i < wanted; ++i) {
            char16_t c = name[at + i].unicode();
            if (c >= u'A' && c <= u'Z')
                c += u'a' - u'A';
            if (c != char16_t(folded[i]))
                return false;
        }
        return true;
    };
    switch (nameTest) {
    case NameTest::Equals:
        return size == wanted && equalsAt(0);
    case NameTest::StartsWith:
        return size >= wanted && equalsAt(0);
    case NameTest::EndsWith:
        return size >= wanted && equalsAt(size - wanted);
    default:
        for (int at = 0; at + wanted <= size; ++at) {
            if (equalsAt(at))
                return true;
        }
        return false;
    }
}

bool FindThreadPrivate::matchesName(const Entry& entry)
{
    if (nameTest == NameTest::Nothing)
        return false;
    // Without copying the name out of the entry's path where it can.
    QStringView name = entry.fileNameView();
    QString held;
    if (name.isNull()) {
        held = entry.fileName();
        name = held;
    }
    if (nameTest == NameTest::Any)
        return !name.isEmpty();
    if (nameTest == NameTest::Expression)
        return pattern.exactMatch(name.toString());
    if (!asciiFolded.isEmpty()) {
        const bool ascii = std::all_of(name.begin(), name.end(),
                                       [](QChar c) { return c.unicode() < 0x80; });
        if (ascii)
            return matchesAsciiName(name);
    }
    switch (nameTest) {
    case NameTest::Equals:
        return name.compare(literal, sensitivity) == 0;
    case NameTest::StartsWith:
        return name.startsWith(literal, sensitivity);
    case NameTest::EndsWith:
        return name.endsWith(literal, sensitivity);
    default:
        return name.contains(literal, sensitivity);
    }
}

bool FindThreadPrivate::matchesValidators(const Entry& entry)
{
    for (EntryMatchValidator* validator : qAsConst(validators)) {
        validator->setTerminated(false);
        // A stop that set the flag just before it was cleared is seen here.
        if (stop.load())
            return false;
        if (!validator->matchEntry(entry))
            return false;
    }
    return true;
}

void FindThread::run()
{
    const qint64 interval = enumeratedIntervalMs + coarseStepMilliseconds();
    const qint64 ripeAfter = ripeAfterMs + coarseStepMilliseconds();
    bool shownAny = false;
    qint64 shown = 0;
    bool deliveredAny = false;
    // Matches appended since the last delivery was asked for, and when the
    // first of them came.
    int unasked = 0;
    qint64 firstUnasked = 0;
    Entry entry = d->enumerator.nextEntry();
    while (checkSuspend() && !entry.isNull() && !d->stop.load()) {
        const qint64 now = coarseMilliseconds();
        if (!shownAny || now - shown >= interval) {
            Q_EMIT enumeratedEntry(entry);
            shownAny = true;
            shown = now;
        }
        if (d->matchesName(entry) && d->matchesValidators(entry)) {
            ++d->found;
            QMutexLocker lock(&d->batchMutex);
            d->batch.append(entry);
            if (unasked++ == 0)
                firstUnasked = now;
            if (d->batch.size() >= d->batchLimit) {
                d->askDelivery();
                while (d->batch.size() >= d->batchLimit && !d->stop.load())
                    d->batchCondition.wait(&d->batchMutex);
                unasked = 0;
            }
        }
        // One delivery waits in the GUI thread's queue at a time: what is
        // found while the dialog handles the last batch goes with the next,
        // so that batches come as fast as the dialog takes them. The first
        // match goes at once; later ones wait for a few more or a few
        // milliseconds, as each delivery costs both threads a wake-up.
        if (unasked > 0 && !d->deliveryPosted.load()
            && (!deliveredAny || unasked >= minDelivery || now - firstUnasked >= ripeAfter)) {
            QMutexLocker lock(&d->batchMutex);
            d->askDelivery();
            deliveredAny = true;
            unasked = 0;
        }
        entry = d->enumerator.nextEntry();
    }
    // What was found before a stop still arrives.
    flushMatchedEntries();
}

void FindThreadPrivate::askDelivery()
{
    if (deliveryPosted.load() || held)
        return;
    deliveryPosted = true;
    QMetaObject::invokeMethod(q, &FindThread::flushMatchedEntries, Qt::QueuedConnection);
}

} // namespace Marlin
