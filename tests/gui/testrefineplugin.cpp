// A props plug-in for the scheduled-update tests: one "Refined" column
// whose refinement logs the entry's name with the thread it ran on, so
// that a test sees which items the worker refined.
#include "entry.h"
#include "models/entrypropertyset.h"
#include "models/propsplugin.h"

#include <QCoreApplication>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

namespace {

// Records the name of each refined entry in one of two lists, chosen by whether refineData ran on
// the application object's thread. The plug-in owns the single log and every set it creates points
// to it, so no set may be refined after the plug-in is gone. The log's mutex guards both lists,
// while each set guards its own flag with a mutex of its own.
struct RefineLog
{
    QMutex mutex;
    QStringList onWorker;
    QStringList onGui;
};

class RefineSet : public Marlin::EntryPropertySet
{
public:
    explicit RefineSet(RefineLog* log) : m_log(log) {}
    void prepareData(const Marlin::Entry&) override {}
    QVariant propertyData(const Marlin::Entry&, int, int role) override
    {
        // The flag may be read here while refineData sets it on another thread. Until then role 0
        // gives an empty text.
        QMutexLocker lock(&m_mutex);
        return role == 0 ? QVariant(m_refined ? QStringLiteral("refined") : QString()) : QVariant();
    }
    bool canRefineData(const Marlin::Entry&) const override { return true; }
    void refineData(const Marlin::Entry& entry) override
    {
        {
            // The inner block releases this mutex before the log's is taken, so the two are not
            // held together and need no lock order. As the flag is set first, a test that finds
            // the name in the log can count on the cell being refined.
            QMutexLocker lock(&m_mutex);
            m_refined = true;
        }
        const bool gui = QThread::currentThread() == QCoreApplication::instance()->thread();
        // Repeats are kept: an entry refined twice appears twice in the list.
        QMutexLocker lock(&m_log->mutex);
        (gui ? m_log->onGui : m_log->onWorker).append(entry.lastPathSection());
    }

private:
    RefineLog* const m_log;
    QMutex m_mutex;
    bool m_refined = false;
};

} // namespace

class TestRefinePlugin : public QObject, public Marlin::PropsPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kavolinux.marlin.PropsPlugin/1.0")
    Q_INTERFACES(Marlin::PropsPlugin)

public:
    QString pluginName() const override { return QStringLiteral("refinelog"); }
    QString pluginVersion() const override { return QStringLiteral("1.0"); }
    QString title() override { return QStringLiteral("Refine log"); }
    int orderPriority() override { return 10; }
    int propertySetSize() const override { return 1; }
    QVariant propertyHeaderData(int index, int role) override
    {
        if (index != 0)
            return QVariant();
        if (role == 256)
            return QStringLiteral("Refined");
        return role == 0 ? QVariant(QStringLiteral("Refined")) : QVariant();
    }
    Marlin::EntryPropertySet* createPropertySet() const override { return new RefineSet(&m_log); }

    // Invokable by name through the meta-object, so a test that loads the plug-in needs no
    // declaration of this class. The list is copied while the lock is held.
    Q_INVOKABLE QStringList refinedOnWorker() const
    {
        QMutexLocker lock(&m_log.mutex);
        return m_log.onWorker;
    }
    Q_INVOKABLE QStringList refinedOnGui() const
    {
        QMutexLocker lock(&m_log.mutex);
        return m_log.onGui;
    }

private:
    // Mutable because the const createPropertySet hands out a writable pointer to it and the const
    // readers lock its mutex.
    mutable RefineLog m_log;
};

#include "testrefineplugin.moc"
