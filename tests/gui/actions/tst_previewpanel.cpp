// The preview panel off X11 with test preview plug-ins: which plug-in is
// found (by the IID without version, allowed by its modes), the widget
// shown half a second after the selection settles, a root object that is
// no plug-in, and canShowPreview() following all that.

#include "runtime/core_p.h"
#include "entry.h"
#include "actions/previewpanel.h"
#include "actions/previewpanel_p.h"
#include "actions/previewplugin.h"
#include "actions/previewwidget.h"
#include "vfs.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Marlin;

namespace {

const QString plugins = QStringLiteral(TEST_PREVIEW_PLUGIN_DIR);

PreviewPanelPrivateDefault* dOf(PreviewPanel& panel)
{
    return static_cast<PreviewPanelPrivateDefault*>(PreviewPanelPrivate::get(&panel));
}

QString labelText(PreviewPanel& panel)
{
    return dOf(panel)->statusLabel->text();
}

QStringList shownBy(PreviewWidget* widget)
{
    return widget->property("shown").toStringList();
}

} // namespace

class TestPreviewPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void lookup_data();
    void lookup();
    void showsThroughPlugin();
    void twoPanels();
    void rootObjectNotPlugin();
    void withoutPlugin();

private:
    void useFolder(const QString& folder);
    QString path(const QString& name) const { return m_dir.filePath(name); }
    Entry entry(const QString& name) const { return VFS::ptr()->entry(path(name)); }

    QTemporaryDir m_dir;
};

void TestPreviewPanel::initTestCase()
{
    QVERIFY(QGuiApplication::platformName() != QLatin1String("xcb"));
    QVERIFY(m_dir.isValid());
    for (const char* name : {"a.txt", "b.txt"}) {
        QFile file(path(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The system runs in mode 0: the plug-in for mode 1 only is refused.
    QFile tool(path(QStringLiteral("modeswitch")));
    QVERIFY(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\necho 0\n");
    tool.close();
    QVERIFY(tool.setPermissions(tool.permissions() | QFile::ExeOwner));
    Core::setModeSwitchProgram(tool.fileName());
    qputenv("MARLIN_TEST_PREVIEW_PLUGIN_LOG", QFile::encodeName(path(QStringLiteral("plugin.log"))));
    QVERIFY(VFS::ptr());
    QCoreApplication::processEvents();
}

void TestPreviewPanel::useFolder(const QString& folder)
{
    // A previewer program only counts on X11; this one is not there anyway.
    PreviewPanelPrivate::setLookupPaths(path(QStringLiteral("no-previewer")), plugins + QLatin1Char('/') + folder);
}

void TestPreviewPanel::lookup_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("found");

    // a_refused comes first but not in this mode, b_versioned names the
    // interface with its version in the metadata.
    QTest::newRow("by the IID without version") << "found" << "found/c_good.so";
    QTest::newRow("with version only") << "versioned" << "";
    QTest::newRow("no cast needed to be found") << "nocast" << "nocast/nocast.so";
    QTest::newRow("no folder") << "missing" << "";
}

void TestPreviewPanel::lookup()
{
    QFETCH(QString, folder);
    QFETCH(QString, found);
    useFolder(folder);
    const QString expected = found.isEmpty() ? QString() : plugins + QLatin1Char('/') + found;
    QCOMPARE(PreviewPlugin::pluginPath(), expected);
    QCOMPARE(PreviewPanel::canShowPreview(), !found.isEmpty());
}

void TestPreviewPanel::showsThroughPlugin()
{
    useFolder(QStringLiteral("found"));
    PreviewPanel panel;
    PreviewWidget* widget = dOf(panel)->previewWidget;
    QVERIFY(widget);
    QCOMPARE(widget->objectName(), QStringLiteral("c_good"));
    QCOMPARE(widget->parentWidget(), &panel);

    panel.setEntry(entry(QStringLiteral("a.txt")));
    panel.setEntry(entry(QStringLiteral("b.txt")));
    QCOMPARE(labelText(panel), QStringLiteral("Loading..."));
    QCOMPARE(dOf(panel)->stack->currentWidget(), dOf(panel)->statusLabel);
    QVERIFY(shownBy(widget).isEmpty());
    QTRY_COMPARE(shownBy(widget), QStringList{path(QStringLiteral("b.txt"))});
    QCOMPARE(dOf(panel)->stack->currentWidget(), widget);

    panel.setEntry(Entry());
    QCOMPARE(labelText(panel), QStringLiteral("Select a file o folder for preview"));
    QCOMPARE(dOf(panel)->stack->currentWidget(), dOf(panel)->statusLabel);
    // Only the show timer shows a file, and no path starts it.
    QVERIFY(!dOf(panel)->showTimer->isActive());
    QCOMPARE(shownBy(widget).size(), 1);
}

// Two panels at once share the plug-in's root object: the first to go
// leaves it to the other.
void TestPreviewPanel::twoPanels()
{
    useFolder(QStringLiteral("found"));
    auto first = std::make_unique<PreviewPanel>();
    PreviewPanel second;
    QVERIFY(dOf(*first)->plugin);
    QCOMPARE(dOf(second)->plugin, dOf(*first)->plugin);
    first.reset();
    PreviewWidget* widget = dOf(second)->previewWidget;
    second.setEntry(entry(QStringLiteral("a.txt")));
    QTRY_COMPARE(shownBy(widget), QStringList{path(QStringLiteral("a.txt"))});
}

void TestPreviewPanel::rootObjectNotPlugin()
{
    useFolder(QStringLiteral("nocast"));
    QFile::remove(path(QStringLiteral("plugin.log")));
    PreviewPanel panel;
    QVERIFY(!dOf(panel)->plugin);
    QVERIFY(!dOf(panel)->previewWidget);
    QFile log(path(QStringLiteral("plugin.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), QByteArray("deleted\n"));

    panel.setEntry(entry(QStringLiteral("a.txt")));
    QCOMPARE(labelText(panel), QStringLiteral("Loading..."));
    QTRY_COMPARE(labelText(panel), QStringLiteral("Select a file o folder for preview"));
}

void TestPreviewPanel::withoutPlugin()
{
    useFolder(QStringLiteral("versioned"));
    QVERIFY(!PreviewPanel::canShowPreview());
    PreviewPanel panel;
    panel.setEntry(entry(QStringLiteral("a.txt")));
    QTRY_COMPARE(labelText(panel), QStringLiteral("Select a file o folder for preview"));
    QCOMPARE(dOf(panel)->stack->count(), 1);
}

QTEST_MAIN(TestPreviewPanel)
#include "tst_previewpanel.moc"
