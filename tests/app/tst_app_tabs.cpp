// The central tab widget: one page per kind, the text pages, the page-switch signals and their
// order, the closing rules during a run, and the background gradient of an empty widget.

#include "appfixture.h"

#include "app/cues.h"
#include "app/mainwindow.h"
#include "app/tabs.h"
#include "decoding/pdata.h"
#include "kernel/pkernel.h"

#include <QMutexLocker>
#include <QPointer>
#include <QTextEdit>

using namespace apptest;

namespace {

// The main window with plain stand-in pages for the run-time kinds, and a log of the two
// page-switch signals: "T1"/"T0" for the visualization page, "A1"/"A0" for the ADC-data page.
struct TabsRig
{
    // Members are built from top to bottom and destroyed in reverse, so the folder stands before
    // the window is constructed and outlives it. The tabs pointer has to follow the window, since
    // its initializer calls window.tabs().
    ProgramFolder folder;
    MainWindow window{117};
    Tabs* tabs = window.tabs();
    QStringList events;
    QList<int> made; // kinds the factory was asked for

    // The factory and both connections are in place before a test opens its first page, so the two
    // logs start with the first tab.
    TabsRig()
    {
        tabs->setPageFactory([this](int kind, MainWindow* mw) -> QWidget* {
            // The kind is logged before the page is made, so the log counts requests, and a second
            // request for an open kind would show up as a second entry.
            made << kind;
            auto* page = new QWidget(mw);
            page->setObjectName(QStringLiteral("page%1").arg(kind));
            return page;
        });
        // Sender and receiver live in the same thread, so the slot runs inside the emit and the
        // log keeps the exact order in which the two signals were sent.
        QObject::connect(tabs, &Tabs::tabRunTrevantActive, tabs, [this](bool on) { events << (on ? "T1" : "T0"); });
        QObject::connect(tabs, &Tabs::tabRunAdcDataActive, tabs, [this](bool on) { events << (on ? "A1" : "A0"); });
    }

    // Sets just the running flag in the kernel's data; no run is started. The lock ends with this
    // call, so it is already released when a test goes on to request a close.
    void setRunning(bool on)
    {
        QMutexLocker lock(window.kernel()->data()->mutex());
        window.kernel()->data()->current.running = on ? 1 : 0;
    }

    // One step of a script: "open K" opens kind K, "close K" asks to close its tab, "front K"
    // clicks its tab.
    void step(const QString& command)
    {
        // For "close 17" the verb is "close" and the kind is 17. A verb other than the three below
        // does nothing.
        const QString verb = command.section(' ', 0, 0);
        const int kind = command.section(' ', 1, 1).toInt();
        // "close" and "front" look the index up at the moment of the step, because indexes shift
        // when an earlier tab goes: after "open 17", "open 19", "close 17" the kind 19 has moved
        // from index 1 to index 0.
        if (verb == "open")
            open(kind);
        else if (verb == "close")
            tabs->closeTab(tabs->indexOfKind(kind));
        else if (verb == "front")
            tabs->setCurrentIndex(tabs->indexOfKind(kind));
    }

    void open(int kind)
    {
        switch (kind) {
        case Tabs::FileDataViewer: tabs->showFileDataViewerTab("x.bin"); break;
        case Tabs::RunTrevant: tabs->showRunTrevantTab(); break;
        case Tabs::RunTrevantFire: tabs->showRunTrevantFireTab(); break;
        case Tabs::RunAdcData: tabs->showRunAdcDataTab(); break;
        // The remaining kinds go through the general text page call. The title comes from
        // titleOfKind(), so the title checks test that table and not a text chosen here.
        default: tabs->showTextTab(kind, Tabs::titleOfKind(kind), {"line"}); break;
        }
    }

    QStringList titles() const
    {
        QStringList t;
        for (int i = 0; i < tabs->count(); ++i)
            t << tabs->tabText(i);
        return t;
    }
};

// Builds the style sheet that the empty widget must have: black at the top, the theme colour at
// the bottom. The tests compare the whole string, so a changed space on either side makes them
// fail. It reads three bytes from the pointer.
QString gradientFor(const quint8* rgb)
{
    return QStringLiteral("background-color: qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, "
                          "stop:0 rgba(0, 0, 0, 255), stop:1 rgba(%1, %2, %3, 255));")
        .arg(rgb[0])
        .arg(rgb[1])
        .arg(rgb[2]);
}

} // namespace

// Qt Test runs a slot ending in _data first and then calls the slot of the same name once for each
// row. Each test builds a window of its own, so no tab or logged signal passes from one row to the
// next.
class TestTabs : public QObject
{
    Q_OBJECT

private slots:
    void eachKindOpensOnceWithItsTitle_data();
    void eachKindOpensOnceWithItsTitle();
    void textPageShowsTheLatestLinesFromTheFirst();
    void textPagesOfEachRequest_data();
    void textPagesOfEachRequest();
    void pageSwitchSignalsFollowThePageInFront_data();
    void pageSwitchSignalsFollowThePageInFront();
    void runPagesCannotBeClosedDuringARun_data();
    void runPagesCannotBeClosedDuringARun();
    void snapshotsPageClosesBeforeARunWhereverItStands_data();
    void snapshotsPageClosesBeforeARunWhereverItStands();
    void emptyWidgetShowsTheThemeGradient();
    void kindWithoutAPageOpensNothing();
    void runCommandsOpenTheRunTabs();
};

void TestTabs::eachKindOpensOnceWithItsTitle_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    // The kinds are written as plain numbers, so renumbering the enumeration makes rows fail even
    // where the program itself still agrees with its own names.
    QTest::newRow("viewer") << 1 << "Data viewer";
    QTest::newRow("visualization") << 17 << "TALVO visualization";
    QTest::newRow("snapshots") << 18 << "Snapshots";
    QTest::newRow("ADC data") << 19 << "ADC data";
    QTest::newRow("firmware") << 20 << "Firmware version";
    QTest::newRow("built-in test") << 21 << "Get bit results";
    QTest::newRow("device information") << 22 << "Device information";
    QTest::newRow("parameters") << 33 << "Parameters";
    QTest::newRow("full parameters") << 34 << "Full parameters";
    QTest::newRow("block parameters") << 35 << "Block parameters";
}

void TestTabs::eachKindOpensOnceWithItsTitle()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    TabsRig r;
    // Page 21 is opened before and between the two openings of the tested kind, so the second
    // opening has to bring an existing tab back to the front. In the row for 21 itself, the four
    // calls meet the same tab and the count stays 1.
    r.open(21); // another page first
    r.open(kind);
    r.open(21);
    r.open(kind);
    QCOMPARE(r.tabs->count(), kind == 21 ? 1 : 2);
    const int i = r.tabs->indexOfKind(kind);
    QCOMPARE(i, kind == 21 ? 0 : 1);
    QCOMPARE(r.tabs->tabText(i), title);
    QCOMPARE(r.tabs->currentIndex(), i);
    QCOMPARE(r.tabs->kinds().size(), r.tabs->count());
    QCOMPARE(r.tabs->widget(i), r.tabs->pageOfKind(kind));
    // Kinds below 20 come from the factory, once each although they were opened twice. The text
    // pages are made without asking it.
    QCOMPARE(r.made.count(kind), (kind >= 20) ? 0 : 1);
    QVERIFY(r.tabs->tabsClosable());
    // A tab widget keeps its pages in an inner stack, so the widget itself is the page's
    // grandparent. This shows that a page created under the main window was moved into the tab
    // widget.
    QCOMPARE(r.tabs->widget(i)->parentWidget()->parentWidget(), static_cast<QWidget*>(r.tabs));
}

void TestTabs::textPageShowsTheLatestLinesFromTheFirst()
{
    TabsRig r;
    QStringList cues;
    // The observer is a global hook that holds a reference to the local list, so it must be
    // removed before this function returns. That happens ahead of the first check, because a
    // failing check leaves the function at once.
    setCueObserver([&cues](const QString& file) { cues << file; });
    QStringList many;
    for (int i = 0; i < 200; ++i)
        many << QStringLiteral("line %1 with a long text that does not wrap at the page's edge at all").arg(i);
    // A long, wide text comes first, so leftovers of it or a scrolled position would show after
    // the second, two-line text.
    r.tabs->showFirmwareVersion(many);
    r.tabs->showFirmwareVersion({"FW 2.0", "build 7"});
    setCueObserver({});

    QCOMPARE(r.tabs->count(), 1);
    auto* page = qobject_cast<QTextEdit*>(r.tabs->pageOfKind(Tabs::FirmwareVersion));
    QVERIFY(page);
    QCOMPARE(page->toPlainText(), QStringLiteral("FW 2.0\nbuild 7"));
    // Two blocks mean that the old lines are gone and that no empty line was added after the last
    // one.
    QCOMPARE(page->document()->blockCount(), 2);
    QCOMPARE(page->textCursor().position(), 0);
    QVERIFY(page->isReadOnly());
    QCOMPARE(page->lineWrapMode(), QTextEdit::NoWrap);
    // The cue sounds once per request, also when the tab is already open and just gets new lines.
    QCOMPARE(cues, (QStringList{"complete-success.wav", "complete-success.wav"}));
}

void TestTabs::textPagesOfEachRequest_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::newRow("firmware") << 0 << 20 << "Firmware version";
    QTest::newRow("get bit") << 1 << 21 << "Get bit results";
    QTest::newRow("device information") << 2 << 22 << "Device information";
    QTest::newRow("parameters") << 3 << 33 << "Parameters";
    QTest::newRow("full parameters") << 4 << 34 << "Full parameters";
    QTest::newRow("block parameters") << 5 << 35 << "Block parameters";
}

void TestTabs::textPagesOfEachRequest()
{
    QFETCH(int, which);
    QFETCH(int, kind);
    QFETCH(QString, title);
    TabsRig r;
    const QStringList lines = {"first", "", "third"};
    // The column "which" is an index into this list, so the order here must match the rows: 0 is
    // the firmware page, 5 the block parameters.
    const QList<void (Tabs::*)(const QStringList&)> shows = {
        &Tabs::showFirmwareVersion, &Tabs::showGetBitResults,  &Tabs::showDeviceInformation,
        &Tabs::showParameters,      &Tabs::showFullParameters, &Tabs::showBlockParameters};
    (r.tabs->*shows.at(which))(lines);
    QCOMPARE(r.tabs->kinds(), QList<int>{kind});
    QCOMPARE(r.tabs->tabText(0), title);
    // The empty middle line must survive as a line of its own.
    QCOMPARE(qobject_cast<QTextEdit*>(r.tabs->widget(0))->toPlainText(), QStringLiteral("first\n\nthird"));
}

void TestTabs::pageSwitchSignalsFollowThePageInFront_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("currentKind");

    QTest::newRow("visualization opens") << QStringList{"open 17"} << QStringList{"T1"} << 17;
    QTest::newRow("to a text page and back") << QStringList{"open 17", "open 20", "front 17"}
                                             << QStringList{"T1", "T0", "T1"} << 17;
    // The visualization signal comes before the ADC one in both directions: here T1 precedes A0,
    // and in the next row T0 precedes A1.
    QTest::newRow("ADC data to visualization") << QStringList{"open 19", "open 17"} << QStringList{"A1", "T1", "A0"}
                                               << 17;
    QTest::newRow("visualization to ADC data") << QStringList{"open 17", "open 19"} << QStringList{"T1", "T0", "A1"}
                                               << 19;
    QTest::newRow("reopening the page in front reports nothing") << QStringList{"open 17", "open 17"}
                                                                 << QStringList{"T1"} << 17;
    // The removal's own switch and the close's call both report the page now in front.
    QTest::newRow("closing the visualization page in front")
        << QStringList{"open 20", "open 17", "close 17"} << QStringList{"T1", "T0"} << 20;
    // Removing a tab behind the front one switches nothing, so the single extra T1 comes from the
    // close's own report. An "on" is repeated at each such report, while an "off" comes just once,
    // when the page stops being in front.
    QTest::newRow("closing another page reports the page in front again")
        << QStringList{"open 17", "open 20", "front 17", "close 20"} << QStringList{"T1", "T0", "T1", "T1"} << 17;
    QTest::newRow("closing the first tab in front")
        << QStringList{"open 17", "open 19", "front 17", "close 17"}
        << QStringList{"T1", "T0", "A1", "T1", "A0", "T0", "A1", "A1"} << 19;
    // With no tab left, the current kind is 0.
    QTest::newRow("closing the only tab reports kind 0") << QStringList{"open 19", "close 19"}
                                                         << QStringList{"A1", "A0"} << 0;
}

void TestTabs::pageSwitchSignalsFollowThePageInFront()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, events);
    QFETCH(int, currentKind);
    TabsRig r;
    for (const QString& s : script)
        r.step(s);
    QCOMPARE(r.events, events);
    QCOMPARE(r.tabs->currentKind(), currentKind);
    QCOMPARE(r.tabs->kinds().size(), r.tabs->count());
    for (int i = 0; i < r.tabs->count(); ++i)
        QCOMPARE(r.tabs->widget(i), r.tabs->pageOfKind(r.tabs->kinds().at(i)));
}

void TestTabs::runPagesCannotBeClosedDuringARun_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("heldDuringRun");
    QTest::newRow("visualization") << 17 << true;
    QTest::newRow("ADC data") << 19 << true;
    QTest::newRow("snapshots") << 18 << false;
    QTest::newRow("viewer") << 1 << false;
    QTest::newRow("text page") << 33 << false;
}

void TestTabs::runPagesCannotBeClosedDuringARun()
{
    QFETCH(int, kind);
    QFETCH(bool, heldDuringRun);
    TabsRig r;
    r.open(kind);
    // The guarded pointer becomes null when the page is destroyed, which tells a deleted page from
    // one merely taken out of the widget. It is read right after the request, so the deletion must
    // not wait for the event loop.
    QPointer<QWidget> page = r.tabs->pageOfKind(kind);
    r.setRunning(true);
    // Emitting the signal by hand takes the same path as a click on the tab's close button, where
    // the rule for a run applies.
    emit r.tabs->tabCloseRequested(r.tabs->indexOfKind(kind));
    QCOMPARE(r.tabs->indexOfKind(kind) >= 0, heldDuringRun);
    QCOMPARE(bool(page), heldDuringRun);

    r.setRunning(false);
    // For kinds that already closed during the run the index is now negative, so this also shows
    // that a request for a tab that is not there changes nothing.
    emit r.tabs->tabCloseRequested(r.tabs->indexOfKind(kind));
    QCOMPARE(r.tabs->count(), 0);
    QVERIFY(r.tabs->kinds().isEmpty());
    QVERIFY(!page); // the page went with its tab
}

void TestTabs::snapshotsPageClosesBeforeARunWhereverItStands_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QList<int>>("left");
    QTest::newRow("after the visualization page") << QStringList{"open 17", "open 18"} << QList<int>{17};
    // Closing and reopening 17 leaves the order 18, 17, so the snapshots page has to be found by
    // its kind and not by its place behind the visualization page.
    QTest::newRow("first tab after the visualization page was reopened")
        << QStringList{"open 17", "open 18", "close 17", "open 17"} << QList<int>{17};
    QTest::newRow("no snapshots page") << QStringList{"open 17", "open 20"} << QList<int>{17, 20};
}

void TestTabs::snapshotsPageClosesBeforeARunWhereverItStands()
{
    QFETCH(QStringList, script);
    QFETCH(QList<int>, left);
    TabsRig r;
    for (const QString& s : script)
        r.step(s);
    r.tabs->closeRunTrevantFireTab();
    QCOMPARE(r.tabs->kinds(), left);
}

void TestTabs::emptyWidgetShowsTheThemeGradient()
{
    TabsRig r;
    // This points at the live bytes of the working parameters, so the writes below change the
    // theme without any further call.
    quint8* rgb = r.window.kernel()->workingParam()->image.themeColor;
    QCOMPARE(r.tabs->styleSheet(), gradientFor(rgb));
    r.open(22);
    QCOMPARE(r.tabs->styleSheet(), QString());
    rgb[0] = 200;
    rgb[1] = 7;
    rgb[2] = 255;
    // Closing the last tab must build the gradient again from the present colours; a string kept
    // from the start would still hold the old ones.
    r.tabs->closeTab(0);
    QCOMPARE(r.tabs->styleSheet(),
             QStringLiteral("background-color: qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, "
                            "stop:0 rgba(0, 0, 0, 255), stop:1 rgba(200, 7, 255, 255));"));
}

void TestTabs::kindWithoutAPageOpensNothing()
{
    ProgramFolder folder;
    MainWindow w(117);
    QStringList events;
    QObject::connect(w.tabs(), &Tabs::tabRunTrevantActive, w.tabs(), [&events](bool on) { events << (on ? "T1" : "T0"); });
    // A null page must stop the opening before a tab, an entry in the kind list or a signal comes
    // of it.
    w.tabs()->setPageFactory([](int, MainWindow*) { return nullptr; });
    w.tabs()->showRunTrevantTab();
    w.tabs()->showFileDataViewerTab("a.bin");
    w.tabs()->showRunTrevantFireTab();
    w.tabs()->showRunAdcDataTab();
    QCOMPARE(w.tabs()->count(), 0);
    QVERIFY(w.tabs()->kinds().isEmpty());
    QVERIFY(events.isEmpty());
}

void TestTabs::runCommandsOpenTheRunTabs()
{
    TabsRig r;
    // The actions are found by object name, so renaming them in the window breaks this test. The
    // third trigger meets an open ADC tab: the order stays 19, 17 and 19 comes to the front.
    r.window.findChild<QAction*>("actionRunAdcData")->trigger();
    r.window.findChild<QAction*>("actionRunTrevant")->trigger();
    r.window.findChild<QAction*>("actionRunAdcData")->trigger();
    QCOMPARE(r.tabs->kinds(), (QList<int>{19, 17}));
    QCOMPARE(r.tabs->currentKind(), 19);
}

// The macro creates a full application object, which widgets need. The moc file is included below
// because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestTabs)
#include "tst_app_tabs.moc"
