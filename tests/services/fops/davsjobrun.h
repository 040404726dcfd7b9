#pragma once

// Runs a WebDAV job to its end in a test, answering its messages in order
// and recording what it showed.

#include "davsfopsjob.h"

#include <QFile>
#include <QTimer>
#include <QtTest>

#include <functional>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MarlinTest {

using Marlin::DavsFOpsJob;
using Marlin::Entry;
using Marlin::EntryList;
using Marlin::FOpsJob;

// An answer that cancels instead of replying.
const int cancelAnswer = -1;

inline bool makeFile(const QByteArray& path, const QByteArray& content = "data\n")
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return written;
}

inline bool exists(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// Apache's workers run as nobody: what they remove must be theirs to remove.
inline int giveToServer(const char* path, const struct stat* st, int, struct FTW*)
{
    if (S_ISDIR(st->st_mode))
        ::chmod(path, 0777);
    return ::lchown(path, 65534, 65534) == 0 ? 0 : 1;
}

struct RunResult
{
    QStringList fatals;
    QStringList errors;
    QStringList questions;
    QStringList labels;
    int finished = 0;
    int cancelled = 0;
    int state = -2;
    EntryList entries;
    qulonglong total = 0;
    qulonglong value = 0;
};

// Runs the job to its end; notifications, when given, counts the change
// broadcasts, of which the end sends exactly one.
inline void runJob(DavsFOpsJob* job, QList<int> answers, RunResult& result,
                   const std::function<int()>& notifications = {}, int timeoutMs = 60000)
{
    auto answer = [job, &answers] {
        const int mode = answers.isEmpty() ? cancelAnswer : answers.takeFirst();
        QTimer::singleShot(0, job, [job, mode] {
            if (mode == cancelAnswer)
                job->cancel();
            else
                job->reply(mode);
        });
    };
    QObject::connect(job, &FOpsJob::fatal2, job, [&result, answer](const QString& text) {
        result.fatals.append(text);
        answer();
    });
    QObject::connect(job, &FOpsJob::error, job, [&result, answer](const QString& text) {
        result.errors.append(text);
        answer();
    });
    QObject::connect(job, &FOpsJob::question, job, [&result, answer](const QString& text) {
        result.questions.append(text);
        answer();
    });
    QObject::connect(job, &FOpsJob::updateLabelText, job,
                     [&result](const QString& text) { result.labels.append(text); });
    QObject::connect(job, &FOpsJob::updateTotal, job, [&result](qulonglong total) { result.total = total; });
    QObject::connect(job, &FOpsJob::updateValue, job, [&result](qulonglong value) { result.value = value; });
    QObject::connect(job, &FOpsJob::cancelled, job, [&result] { ++result.cancelled; });
    QObject::connect(job, &FOpsJob::finished, job, [&result, job] {
        ++result.finished;
        result.state = job->state();
        result.entries = job->entries();
    });
    const int notifiedBefore = notifications ? notifications() : 0;
    QSignalSpy finished(job, &FOpsJob::finished);
    job->start();
    // A real event loop: a polling wait sleeps between the pieces of a
    // request body.
    QVERIFY(finished.wait(timeoutMs));
    // Every end has every process re-read the destination, once.
    if (notifications)
        QTRY_COMPARE(notifications(), notifiedBefore + 1);
    // Nothing comes after the end.
    QTest::qWait(50);
}

inline RunResult runToEnd(DavsFOpsJob* job, const QList<int>& answers, const std::function<int()>& notifications = {},
                          int timeoutMs = 60000)
{
    RunResult result;
    runJob(job, answers, result, notifications, timeoutMs);
    return result;
}

inline EntryList list(std::initializer_list<Entry> entries)
{
    EntryList result;
    for (const Entry& entry : entries)
        result.append(entry);
    return result;
}


} // namespace MarlinTest
