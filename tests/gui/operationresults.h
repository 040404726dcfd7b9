#pragma once

// What the file-operation client reports of the requests a test makes,
// kept by each request's stamp, for tests that run the service object in
// their own process. Given that service, every error a row of its progress
// window shows is skipped at once, its text kept, so that no job waits for
// a user.

#include "entrylist.h"
#include "fopsservice.h"
#include "fopswidget.h"
#include "jobslot.h"
#include "jobslotlabel.h"
#include "runtime/fops.h"

#include <QLatin1String>
#include <QMap>
#include <QObject>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>

namespace MarlinTest {

struct OperationResult
{
    bool finished = false;
    int res = -100;
    Marlin::EntryList entries;
};

class OperationResults : public QObject
{
public:
    // Keeps what the client reports from now on; FOps::ptr() must be
    // there. With a service, answers the rows of its progress window.
    void start(Marlin::FOpsService* service = nullptr)
    {
        connect(Marlin::FOps::ptr(), &Marlin::FOps::operationFinished, this,
                [this](const Marlin::FOpId& id, int res, const Marlin::EntryList& entries) {
                    m_results.insert(id.stamp(), OperationResult{true, res, entries});
                });
        m_service = service;
        if (!service)
            return;
        m_rowAnswerer.setInterval(10);
        connect(&m_rowAnswerer, &QTimer::timeout, this, &OperationResults::answerRows);
        m_rowAnswerer.start();
    }

    // Forgets the results and the rows' errors kept so far.
    void clear()
    {
        m_results.clear();
        rowErrors.clear();
    }

    // The result of the request of that stamp; not finished when none
    // came within a minute.
    OperationResult wait(const Marlin::FOpId& id)
    {
        (void)QTest::qWaitFor([&] { return m_results.value(id.stamp()).finished; }, 60000);
        return m_results.take(id.stamp());
    }

    // The result of a request of that kind, whose stamp starts with it
    // ("remove", "moveBack"), as an undo makes one; not finished when none
    // came within a minute.
    OperationResult waitForKind(const char* kind)
    {
        QString stamp;
        (void)QTest::qWaitFor(
            [&] {
                for (auto it = m_results.cbegin(); it != m_results.cend() && stamp.isEmpty(); ++it) {
                    if (it.key().startsWith(QLatin1String(kind)))
                        stamp = it.key();
                }
                return !stamp.isEmpty();
            },
            60000);
        return m_results.take(stamp);
    }

    // The texts of the errors skipped in the rows, in turn.
    QStringList rowErrors;
    // Sees each row that waits for an answer first: the button it gives is
    // clicked (and nothing recorded); none leaves the row to the Skip.
    std::function<QPushButton*(Marlin::JobSlot*)> answer;

private:
    // Skips an error a job row shows, recording its text.
    void answerRows()
    {
        Marlin::FOpsWidget* window = m_service->progressWindow();
        if (!window)
            return;
        for (Marlin::JobSlot* row : window->findChildren<Marlin::JobSlot*>()) {
            if (QPushButton* button = answer ? answer(row) : nullptr) {
                button->click();
                continue;
            }
            QPushButton* skip = nullptr;
            for (QPushButton* button : row->findChildren<QPushButton*>()) {
                if (button->text() == QLatin1String("Skip") && !button->isHidden())
                    skip = button;
            }
            if (!skip)
                continue;
            for (JobSlotLabel* label : row->findChildren<JobSlotLabel*>())
                rowErrors << label->text();
            skip->click();
        }
    }

    QMap<QString, OperationResult> m_results;
    Marlin::FOpsService* m_service = nullptr;
    QTimer m_rowAnswerer;
};

} // namespace MarlinTest
