#pragma once

// The essentials of a copy job: files go to the copy worker, Yes to an
// incomplete file removes it and ends the job.

#include "copyfilethread.h"
#include "fopsjob.h"
#include "iterationresult.h"

#include <functional>

namespace MarlinTest {

class CopyTestJob : public Marlin::FOpsJob
{
    Q_OBJECT
public:
    // Sees each copy worker before it starts.
    std::function<void(Marlin::CopyFileThread*)> workerMade;

    void begin(const Marlin::EntryList& sources, const Marlin::Entry& destination)
    {
        analyse(sources, destination, Marlin::PathAnalyzer::CopyMode);
    }

protected:
    void processPair(const Marlin::PathAnalyzerPair& pair, int yesMask, int skipMask) override
    {
        if (yesMask & Marlin::IterationResult::CaseIncompleteFile) {
            discardIncompleteFile();
            cancel();
            return;
        }
        if (pair.isFiles()) {
            auto* worker = new Marlin::CopyFileThread(pair, yesMask, skipMask);
            if (workerMade)
                workerMade(worker);
            startThread(worker);
        }
        else
            Q_EMIT requestIterationFinish(0, 0, QString());
    }
};

} // namespace MarlinTest
