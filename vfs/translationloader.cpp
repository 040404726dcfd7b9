/*
 * Finds the catalogue for the system locale in the install folder and makes it a child of the
 * application object, so that object must exist first: without it the call returns having loaded
 * nothing.
 */
#include "translationloader.h"

#include "marlinpaths.h"

#include <QCoreApplication>
#include <QLocale>
#include <QThread>
#include <QTimer>
#include <QTranslator>

namespace Marlin {

QString translationsDirPath()
{
    return QStringLiteral(MARLIN_TRANSLATIONS_DIR);
}

void loadTranslationCatalogue(const QString& name)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // A QObject child must be created in its parent's thread.
    if (QThread::currentThread() != app->thread()) {
        QTimer::singleShot(0, app, [name] { loadTranslationCatalogue(name); });
        return;
    }
    auto* translator = new QTranslator(app);
    if (translator->load(QLocale::system(), name, QStringLiteral("_"), translationsDirPath()))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace Marlin
