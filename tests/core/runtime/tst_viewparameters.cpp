/*
 * Checks the icon size type and the view options object: how sizes snap, step and stream, and how
 * options start, gate one another and follow the application settings. Tests with rows take them
 * from the _data() function of the same name, which QtTest runs first. Several tests build their
 * own EntryViewParameters and so start from defaults. mirrorsSettings() instead changes the shared
 * objects behind ptr() and does not restore them, so a later test that used those would see its
 * values.
 */
#include "runtime/entryviewparameters.h"
#include "runtime/global.h"
#include "runtime/iconsize.h"
#include "runtime/settings.h"

#include <QDataStream>
#include <QSettings>
#include <QtTest>

#include <functional>

#include <unistd.h>

using namespace Marlin;

using ViewSetter = std::function<void(EntryViewParameters&, bool)>;
// QtTest stores column values by meta-type, so addColumn() and QFETCH need this for a setter to be
// a table value.
Q_DECLARE_METATYPE(ViewSetter)

class TestViewParameters : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void iconSizeSnaps_data();
    void iconSizeSnaps();
    void iconSizeSteps_data();
    void iconSizeSteps();
    void iconSizeNames();
    void iconSizeStream();
    void defaults();
    void localeSortingGatesItsOptions();
    void mirrorsSettings();
    void generationMovesOnChange_data();
    void generationMovesOnChange();
};

void TestViewParameters::iconSizeSnaps_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("size");
    // The nearest size wins and a tie goes to the smaller one. Between 22 and 32 the middle is 27,
    // so 27 gives 22 and 28 gives 32; between 64 and 128 it is 96, so 96 gives 64 and 97 gives
    // 128. Input below 16, negative included, gives 16, and input above 128 gives 128.
    const QList<QPair<int, int>> table{{-5, 16}, {0, 16},    {16, 16},  {19, 16},
                                       {20, 22}, {22, 22},   {27, 22},  {28, 32},
                                       {40, 32}, {41, 48},   {56, 48},  {57, 64},
                                       {96, 64}, {97, 128},  {100, 128}, {128, 128},
                                       {1000, 128}};
    // The input number names the row, so a failure shows which pixel value was snapped wrongly.
    for (const auto& row : table)
        QTest::addRow("%d", row.first) << row.first << row.second;
}

void TestViewParameters::iconSizeSnaps()
{
    QFETCH(int, pixels);
    QFETCH(int, size);
    QCOMPARE(IconSize(pixels).toInt(), size);
}

void TestViewParameters::iconSizeSteps_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("increased");
    QTest::addColumn<int>("decreased");
    // Steps stop at the ends instead of wrapping: 16 stays 16 going down, and 128 stays 128 going
    // up.
    QTest::newRow("16") << 16 << 22 << 16;
    QTest::newRow("32") << 32 << 48 << 22;
    QTest::newRow("64") << 64 << 128 << 48;
    QTest::newRow("128") << 128 << 128 << 64;
}

void TestViewParameters::iconSizeSteps()
{
    QFETCH(int, from);
    // Both calls change the object in place, so each direction starts from a fresh one.
    IconSize up(from);
    up.increase();
    // QTEST compares with the named column of the current row, which is why only "from" is
    // fetched.
    QTEST(up.toInt(), "increased");
    IconSize down(from);
    down.decrease();
    QTEST(down.toInt(), "decreased");
    QCOMPARE(IconSize(from).canBeIncreased(), from != 128);
    QCOMPARE(IconSize(from).canBeDecreased(), from != 16);
}

void TestViewParameters::iconSizeNames()
{
    QCOMPARE(IconSize().toInt(), 16);
    // Indexes count from the smallest size: 16, 22, 32, 48 gives 48 the index 3.
    QCOMPARE(IconSize(IconSize::Size48).sizeIndex(), 3);
    QCOMPARE(IconSize(32).name(), QStringLiteral("Medium"));
    QCOMPARE(IconSize(64).name(), QStringLiteral("Very Large"));
    QStringList names;
    for (int i = 0; i < IconSize::nSizes; ++i)
        names << IconSize::nameForIndex(i);
    QCOMPARE(names, QStringList({"Tiny", "Small", "Medium", "Large", "Very Large", "Huge"}));
}

void TestViewParameters::iconSizeStream()
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // 50 is not an icon size. Written as a raw 32-bit number, it stands for foreign data and
        // must snap to 48 when read back, as 50 is closer to 48 than to 64.
        out << IconSize(IconSize::Size64) << qint32(50);
    }
    // Two values in 8 bytes: a size is streamed as 4 bytes, the same width as the qint32. A wider
    // or narrower form would break reading the raw number below.
    QCOMPARE(bytes.size(), 8);
    QDataStream in(bytes);
    IconSize first;
    IconSize second;
    in >> first >> second;
    QCOMPARE(first.toInt(), 64);
    QCOMPARE(second.toInt(), 48);
}

void TestViewParameters::defaults()
{
    EntryViewParameters view;
    // This default depends on the user: it is off for root, so the expected value is worked out at
    // run time.
    QCOMPARE(view.useMetaInfoForDirNames(), geteuid() != 0);
    QVERIFY(view.useMetaInfoForDirIcons());
    QVERIFY(view.showThumbnails());
    QVERIFY(!view.showThumbnailsInNetwork());
    QCOMPARE(view.shownThumbnailGroups(), QStringList{"image"});
    QCOMPARE(view.maxImageFileSizeToShowThumbnailMB(), 0);
    QVERIFY(!view.isNumericSortingEnabled());
    QVERIFY(!view.isLocaleSortingEnabled());
    QVERIFY(!view.isLatinLettersFirst());
    QVERIFY(!view.sortArchivesBeforeFiles());
    QVERIFY(view.sortFoldersBeforeFiles());
    QVERIFY(!view.showFileSizeInBytes());
    QVERIFY(view.isKineticScrollingEnabled());
    QVERIFY(view.isPinchZoomEnabled());
}

void TestViewParameters::localeSortingGatesItsOptions()
{
    EntryViewParameters view;
    // The setter signals a change of the stored flag, even though the getter still answers false
    // while locale sorting is off.
    QSignalSpy numeric(&view, &EntryViewParameters::numericSortingEnabledChnaged);
    view.setNumericSortingEnabled(true);
    view.setLatinLettersFirst(true);
    // Still 1 after both setters: the Latin-letters flag does not use the numeric signal.
    QCOMPARE(numeric.count(), 1);
    QVERIFY(!view.isNumericSortingEnabled());
    QVERIFY(!view.isLatinLettersFirst());
    // The stored flags show once locale sorting is on, without another change.
    QSignalSpy locale(&view, &EntryViewParameters::localeSortingEnabledChnaged);
    view.setLocaleSortingEnabled(true);
    QCOMPARE(locale.count(), 1);
    QVERIFY(view.isNumericSortingEnabled());
    QVERIFY(view.isLatinLettersFirst());
    // Setting the value it already has must not signal again.
    view.setLocaleSortingEnabled(true);
    QCOMPARE(locale.count(), 1);
}

void TestViewParameters::mirrorsSettings()
{
    QSettings* shared = Global::ptr()->settings();
    // Written before initFromSettings(), so the view must pick up false in place of its built-in
    // default of true.
    shared->setValue(QStringLiteral("regularWindow/UseKineticScrolling"), false);

    EntryViewParameters* view = EntryViewParameters::ptr();
    Settings* settings = Settings::ptr();
    view->initFromSettings();
    // The repeat is deliberate: it sets up the check below that one settings change reaches the
    // view as one signal.
    view->initFromSettings();
    QVERIFY(!view->isKineticScrollingEnabled());
    QVERIFY(view->isPinchZoomEnabled());

    // One handler per settings signal, however often it was linked.
    QSignalSpy thumbnails(view, &EntryViewParameters::showThumbnailsChanged);
    // Flipping the current value makes this a real change whatever the settings held before.
    settings->setShowThumbnails(!settings->showThumbnails());
    QCOMPARE(thumbnails.count(), 1);
    QCOMPARE(view->showThumbnails(), settings->showThumbnails());

    // The Latin-letters flag alone changes nothing that signals here.
    QSignalSpy locale(view, &EntryViewParameters::localeSortingEnabledChnaged);
    QSignalSpy numeric(view, &EntryViewParameters::numericSortingEnabledChnaged);
    settings->setLatinLettersFirstEnabled(!settings->isLatinLettersFirstEnabled());
    QCOMPARE(locale.count(), 0);
    QCOMPARE(numeric.count(), 0);
    // The count of 1 needs locale sorting to be off up to here. Only with it on does the view show
    // the Latin-letters flag, so the two getters are compared after this call.
    settings->setLocaleSortingEnabled(true);
    QCOMPARE(locale.count(), 1);
    QCOMPARE(view->isLatinLettersFirst(), settings->isLatinLettersFirstEnabled());
}

// Needs only the class declaration, so test functions can still be defined below it. No GUI
// application is created.
QTEST_GUILESS_MAIN(TestViewParameters)
void TestViewParameters::generationMovesOnChange_data()
{
    QTest::addColumn<ViewSetter>("set");
    QTest::newRow("meta names") << ViewSetter([](EntryViewParameters& v, bool on) {
        v.setUseMetaInfoForDirNames(on);
    });
    QTest::newRow("meta icons") << ViewSetter([](EntryViewParameters& v, bool on) {
        v.setUseMetaInfoForDirIcons(on);
    });
    QTest::newRow("thumbnails") << ViewSetter([](EntryViewParameters& v, bool on) {
        v.setShowThumbnails(on);
    });
    QTest::newRow("network thumbnails") << ViewSetter([](EntryViewParameters& v, bool on) {
        v.setShowThumbnailsInNetwork(on);
    });
    QTest::newRow("groups") << ViewSetter([](EntryViewParameters& v, bool on) {
        // Both values differ from the default list, which holds "image".
        v.setShownThumbnailGroups(on ? QStringList{QStringLiteral("video")} : QStringList());
    });
    QTest::newRow("image size") << ViewSetter([](EntryViewParameters& v, bool on) {
        // 7 and 3 stand for on and off; they differ from each other and from the default 0.
        v.setMaxImageFileSizeToShowThumbnailMB(on ? 7 : 3);
    });
}

// Readers keep a copy of the options while this stays.
void TestViewParameters::generationMovesOnChange()
{
    QFETCH(ViewSetter, set);
    EntryViewParameters view;
    set(view, true);
    // Taken after the first call because that call may or may not change anything, depending on
    // the option's default. From here the value is known to be "on", so the same call again must
    // leave the generation alone and "off" must move it.
    const quint64 first = view.generation();
    set(view, true);
    QCOMPARE(view.generation(), first);
    set(view, false);
    QVERIFY(view.generation() != first);
}

#include "tst_viewparameters.moc"
