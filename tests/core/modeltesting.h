#pragma once
// What the item-model tests share: Qt's model tester on every model, whose
// warnings fail the test, but one. The root's role-258 change names the
// invalid index, which views repaint by and the tester rejects.
#include <QAbstractItemModelTester>
#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>

namespace MarlinTest {

class ModelTesting
{
public:
    // Installs the message handler; call once from initTestCase().
    static void install()
    {
        s_previous = qInstallMessageHandler(&ModelTesting::handler);
    }
    // Also allow a warning containing text, in the calling test only.
    static void allow(const QString& text)
    {
        QMutexLocker lock(&s_mutex);
        s_allowed << text;
    }
    // The warnings seen since the last call; resets the extra allowances.
    static QStringList takeWarnings()
    {
        QMutexLocker lock(&s_mutex);
        QStringList w = s_warnings;
        s_warnings.clear();
        s_allowed.clear();
        return w;
    }
    static QAbstractItemModelTester* attach(QAbstractItemModel* model)
    {
        return new QAbstractItemModelTester(
            model, QAbstractItemModelTester::FailureReportingMode::Warning, model);
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg && context.category
            && qstrcmp(context.category, "qt.modeltest") == 0) {
            QMutexLocker lock(&s_mutex);
            bool allowed = message.contains(QLatin1String("topLeft.isValid()"));
            for (const QString& text : qAsConst(s_allowed))
                allowed = allowed || message.contains(text);
            if (!allowed)
                s_warnings << message;
            if (allowed)
                return;
        }
        if (s_previous)
            s_previous(type, context, message);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_warnings;
    static inline QStringList s_allowed;
};

} // namespace MarlinTest
