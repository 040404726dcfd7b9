// On a screen of twice the density (run with QT_SCALE_FACTOR=2) the base
// property set asks for large thumbnails.

#include "models/entrybasepropertyset.h"
#include "runtime/entryviewparameters.h"
#include "fakevfsservice.h"
#include "vfs.h"

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace Marlin;

class TestThumbnailScale : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void largeThumbnail();
};

void TestThumbnailScale::largeThumbnail()
{
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    MarlinTest::FakeVfsService service;
    QVERIFY(service.start());
    QTest::ignoreMessage(QtCriticalMsg, "service kavolinux.marlin.vfs is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("wide.png"));
    QImage image(1000, 500, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(path, "PNG"));
    EntryViewParameters::ptr()->setShowThumbnails(true);
    EntryViewParameters::ptr()->setShownThumbnailGroups({QStringLiteral("image")});

    const Entry entry = VFS::ptr()->entry(path);
    EntryBasePropertySet set;
    set.prepareData(entry);
    set.refineData(entry);
    const QIcon icon = set.propertyData(entry, 0, Qt::DecorationRole).value<QIcon>();
    QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(256, 128)});
    // Let the bus connection finish what it set up for the event loop.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_MAIN(TestThumbnailScale)
#include "tst_thumbnailscale.moc"
