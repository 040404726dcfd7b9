/*
 * Holds the state behind Job's d-pointer; the virtual destructor lets ~Job() delete derived
 * private classes.
 */
#pragma once

#include <QString>
#include <QVariant>

class QEventLoop;

namespace Marlin {

class Job;

class JobPrivate
{
public:
    virtual ~JobPrivate() = default;

    Job* q = nullptr;
    int error = 0;
    QString errorString;
    bool deleteOnFinish = true;
    // Non-null only while exec() waits.
    QEventLoop* eventLoop = nullptr;
    bool finished = false;
    QVariant data;
};

} // namespace Marlin
