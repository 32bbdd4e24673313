// The failures and warnings overlays over the status word of the one-second record, their icons
// and pop-ups, the key-failure report by program type and Stop_on_failure, and the page's one
// box per session for a key failure.

#include "runtrevantfixture.h"

#include "views/runtrevantoverlays.h"
#include "views/trevantplot.h"

#include <QTest>

using namespace trevanttest;

namespace {

// A page-like parent with a kernel whose one-second record the test sets.
struct OverlayBench
{
    // k is declared before parent, so it is destroyed after it: the overlays, which were given &k
    // and are deleted as children of parent, go while the kernel still exists.
    PKernel k;
    QWidget parent;
    RunTrevantFailures* failures = nullptr;
    RunTrevantWarnings* warnings = nullptr;

    // The defaults give a program that only shows a key failure: type 117 with Stop_on_failure 0,
    // and a format without the Seatex stability row.
    explicit OverlayBench(int programType = 117, quint8 stopOnFailure = 0, quint8 format = 12)
    {
        k.workingParam()->image.ProgramType = quint8(programType);
        k.workingParam()->image.Params.Stop_on_failure = stopOnFailure;
        // Both parameter sets get the same format, so the outcome does not depend on which of them
        // is read.
        k.workingParam()->image.OutputDataFormat = format;
        k.deviceParam()->image.OutputDataFormat = format;
        parent.resize(900, 700);
        failures = new RunTrevantFailures(&k, &parent);
        warnings = new RunTrevantWarnings(&k, &parent);
        // QWidget::isVisible() is true for a child only while its parent is shown too, so without
        // this no check for a popped-up overlay could pass.
        parent.show();
    }
    void poll(quint16 usw, quint32 skips = 0, quint16 psxn = 0)
    {
        // The record must be set first: both parse calls then work from the same status word, skip
        // count and message number.
        setStatus(&k, usw, skips, psxn);
        failures->parseFailures();
        warnings->parseWarnings();
    }
    // Joins each row's number and text, as in "130:Skips: 7!", so that one QStringList comparison
    // checks order, place and wording together.
    QStringList warningTexts() const
    {
        QStringList out;
        for (const auto& row : warnings->shownLines())
            out << QString("%1:%2").arg(row.first).arg(row.second);
        return out;
    }
};

} // namespace

// QTest runs the private slots in the order of their declaration, and each _data slot supplies the
// rows for the slot of the same name. Every test builds its own bench, so no dismissed or reported
// state passes from one test or row to the next.
class TestTrevantOverlays : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<P_Data>("P_Data"); }
    void failureBitsShowTheirRows_data();
    void failureBitsShowTheirRows();
    void keyFailureIsReportedByProgramTypeAndSetting_data();
    void keyFailureIsReportedByProgramTypeAndSetting();
    void dismissedFailuresPopUpOnlyWhenTheSetChanges();
    void warningRows_data();
    void warningRows();
    void skipsPopUpAgainWhenTheCountChanges();
    void placementFollowsTheParentsBottomEdge();
    void shownOverlayRepaintsWhenWhatItShowsChanged_data();
    void shownOverlayRepaintsWhenWhatItShowsChanged();
    void keyFailureEndsTheSessionWithOneBox_data();
    void keyFailureEndsTheSessionWithOneBox();
};

void TestTrevantOverlays::failureBitsShowTheirRows_data()
{
    QTest::addColumn<int>("usw");
    QTest::addColumn<QStringList>("rows");
    // 0x8080 sets bits 7 and 15, which have no failure row, so a word that is not zero still
    // counts as all clear.
    QTest::newRow("all clear") << 0x8080 << QStringList();
    QTest::newRow("magnetometers") << 0x0010 << QStringList{"MAGNETOMETERS FAILURE!"};
    QTest::newRow("alignment and GNSS receiver")
        << 0x0041 << QStringList{"UNSUCCESSFUL INITIAL ALIGNMENT!", "GNSS RECEIVER FAILURE!"};
    // 0x7F00 sets bits 8 to 14, which belong to the warnings overlay; the failures overlay must
    // ignore them.
    QTest::newRow("warnings only") << 0x7F00 << QStringList();
}

void TestTrevantOverlays::failureBitsShowTheirRows()
{
    QFETCH(int, usw);
    QFETCH(QStringList, rows);
    OverlayBench b;
    // A spy records only what is emitted after it is made, so both must exist before the poll.
    QSignalSpy icon(b.failures, &RunTrevantFailures::enableFailuresIcon);
    QSignalSpy key(b.failures, &RunTrevantFailures::keyFailureIsDetected);
    b.poll(quint16(usw));
    QCOMPARE(b.failures->shownLines(), rows);
    QCOMPARE(b.failures->isVisible(), !rows.isEmpty());
    // One emission for each poll, also when there is nothing to show: the false it then carries is
    // what turns the icon off.
    QCOMPARE(icon.size(), 1);
    QCOMPARE(icon.first().first().toBool(), !rows.isEmpty());
    QCOMPARE(key.size(), 0);
    // Each bit has its own row: bit 4 in the fifth (y = 110).
    QCOMPARE(RunTrevantFailures::bitText(4), QString("MAGNETOMETERS FAILURE!"));
}

void TestTrevantOverlays::keyFailureIsReportedByProgramTypeAndSetting_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("stopOnFailure");
    QTest::addColumn<int>("usw");
    QTest::addColumn<bool>("reported");
    // Bits 2 (0x0004) and 3 (0x0008) are the key failures. Type 117 reports them only with
    // Stop_on_failure 1, type 222 even with 0. The word 0x0030 holds bits 4 and 5 alone, which are
    // shown but not reported.
    QTest::newRow("117, Stop_on_failure 0: shown, not reported") << 117 << 0 << 0x0004 << false;
    QTest::newRow("117, Stop_on_failure 1: reported") << 117 << 1 << 0x0004 << true;
    QTest::newRow("other type: accelerometers reported") << 222 << 0 << 0x8008 << true;
    QTest::newRow("other type, no key failure") << 222 << 0 << 0x0030 << false;
}

void TestTrevantOverlays::keyFailureIsReportedByProgramTypeAndSetting()
{
    QFETCH(int, type);
    QFETCH(int, stopOnFailure);
    QFETCH(int, usw);
    QFETCH(bool, reported);
    OverlayBench b(type, quint8(stopOnFailure));
    QSignalSpy key(b.failures, &RunTrevantFailures::keyFailureIsDetected);
    b.poll(quint16(usw));
    // A second parse of the same record: with the one inside poll() it makes the two reports
    // expected below.
    b.failures->parseFailures();
    // Repeated at every poll while the bit stays set, with the whole word.
    QCOMPARE(key.size(), reported ? 2 : 0);
    // first() on an empty spy is out of bounds, so the argument is read only where a report is
    // expected. For 0x8008 it must still contain bit 15.
    if (reported)
        QCOMPARE(key.first().first().value<ushort>(), ushort(usw));
    // Every row sets at least one failure bit, so the overlay shows whether or not the failure is
    // reported.
    QVERIFY(b.failures->isVisible());
}

void TestTrevantOverlays::dismissedFailuresPopUpOnlyWhenTheSetChanges()
{
    OverlayBench b;
    b.poll(0x0020);
    QVERIFY(b.failures->isVisible());
    QTest::mouseClick(b.failures, Qt::LeftButton);
    QVERIFY(!b.failures->isVisible());
    // Polled twice, since a dismissal has to outlast more than the next poll as long as the set
    // stays at bit 5.
    b.poll(0x0020);
    b.poll(0x0020);
    QVERIFY(!b.failures->isVisible());
    // 0x0060 adds bit 6 to the dismissed bit 5. The set differs, so the overlay returns with both
    // rows, not just the new one.
    b.poll(0x0060);
    QVERIFY(b.failures->isVisible());
    QCOMPARE(b.failures->shownLines(), QStringList({"ELECTRONICS FAILURE!", "GNSS RECEIVER FAILURE!"}));
    // All clear hides it.
    b.poll(0);
    QVERIFY(!b.failures->isVisible());
}

void TestTrevantOverlays::warningRows_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("usw");
    QTest::addColumn<int>("skips");
    QTest::addColumn<int>("psxn");
    QTest::addColumn<QStringList>("rows");
    // Bits 10, 11 and 12 are the X, Y and Z axes and share one row: 0x1400 is bits 10 and 12,
    // hence "XZ".
    QTest::newRow("angular rate about X and Z") << 12 << 0x1400 << 0 << 0 << QStringList{"30:Angular rate is exceeded! XZ!"};
    QTest::newRow("all warnings")
        << 12 << 0x7F00 << 12 << 0
        << QStringList{"30:Angular rate is exceeded! XYZ!", "50:Large total magnetic field!",
                       "70:Temperature is out of range!", "90:High input voltage!", "110:Low input voltage!",
                       "130:Skips: 12!"};
    // Rows keep their places when others are absent: skips stand at 130 alone just as they do
    // below five other warnings.
    QTest::newRow("skips alone") << 12 << 0 << 7 << 0 << QStringList{"130:Skips: 7!"};
    // The instability row needs both format 34 and message 11, and takes place 30, where the
    // angular rate stands otherwise. The last two rows of this table each drop one of the two
    // conditions.
    QTest::newRow("Seatex unstable") << 34 << 0 << 0 << 11 << QStringList{"30:Data are unstable!"};
    // The format alone says nothing about stability.
    QTest::newRow("Seatex, a warning but stable") << 34 << 0x2000 << 0 << 3 << QStringList{"50:Large total magnetic field!"};
    QTest::newRow("message 11 outside the Seatex format") << 12 << 0 << 0 << 11 << QStringList();
}

void TestTrevantOverlays::warningRows()
{
    QFETCH(int, format);
    QFETCH(int, usw);
    QFETCH(int, skips);
    QFETCH(int, psxn);
    QFETCH(QStringList, rows);
    OverlayBench b(117, 0, quint8(format));
    QSignalSpy icon(b.warnings, &RunTrevantWarnings::enableWarningsIcon);
    b.poll(quint16(usw), quint32(skips), quint16(psxn));
    QCOMPARE(b.warningTexts(), rows);
    QCOMPARE(b.warnings->isVisible(), !rows.isEmpty());
    // Only the latest icon state is checked here; unlike the failures test, this one does not fix
    // the number of emissions.
    QCOMPARE(icon.last().first().toBool(), !rows.isEmpty());
}

void TestTrevantOverlays::skipsPopUpAgainWhenTheCountChanges()
{
    OverlayBench b;
    b.poll(0, 7);
    QVERIFY(b.warnings->isVisible());
    QTest::mouseClick(b.warnings, Qt::LeftButton);
    QVERIFY(!b.warnings->isVisible());
    b.poll(0, 7);
    QVERIFY(!b.warnings->isVisible());
    // No warning bit is set in this test, so the count going from 7 to 8 is the only thing that
    // can bring the dismissed overlay back.
    b.poll(0, 8);
    QVERIFY(b.warnings->isVisible());
    QCOMPARE(b.warningTexts(), QStringList{"130:Skips: 8!"});
}

void TestTrevantOverlays::placementFollowsTheParentsBottomEdge()
{
    OverlayBench b;
    // Each overlay keeps a fixed size and left offset, and its bottom edge lies on the parent's:
    // 700 - 180 = 520 for the failures, 700 - 170 = 530 for the warnings.
    QCOMPARE(b.failures->geometry(), QRect(65, 700 - 180, 380, 180));
    QCOMPARE(b.warnings->geometry(), QRect(37, 700 - 170, 320, 170));
    b.parent.resize(800, 500);
    // The test asks for the new placement itself after the resize. At a height of 500 the tops
    // become 500 - 180 = 320 and 500 - 170 = 330.
    b.failures->placeOverlay();
    b.warnings->placeOverlay();
    QCOMPARE(b.failures->pos(), QPoint(65, 320));
    QCOMPARE(b.warnings->pos(), QPoint(37, 330));
}

void TestTrevantOverlays::shownOverlayRepaintsWhenWhatItShowsChanged_data()
{
    QTest::addColumn<bool>("failures");
    QTest::addColumn<int>("usw");        // the status word that pops the overlay up
    QTest::addColumn<int>("changed");    // another one that keeps it up
    QTest::newRow("failures: another failure joins") << true << 0x0010 << 0x0050;
    QTest::newRow("failures: one of two leaves") << true << 0x0041 << 0x0001;
    QTest::newRow("warnings: another warning joins") << false << 0x0400 << 0x2400;
    // 0x0400 to 0x0800 moves from X to Y: the number of rows stays one and only the text differs,
    // so comparing row counts would miss it.
    QTest::newRow("warnings: the axes change") << false << 0x0400 << 0x0800;
}

// An overlay is a plain child of the page, no window of its own. Shown, it repaints when its
// lines or the theme colour change, and only then: an unchanged poll paints nothing.
void TestTrevantOverlays::shownOverlayRepaintsWhenWhatItShowsChanged()
{
    QFETCH(bool, failures);
    QFETCH(int, usw);
    QFETCH(int, changed);
    OverlayBench b;
    // The casts give both branches one type; pointers to two sibling classes have no common type
    // for the conditional operator.
    QWidget* overlay = failures ? static_cast<QWidget*>(b.failures) : static_cast<QWidget*>(b.warnings);
    b.poll(quint16(usw));
    QVERIFY(overlay->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&b.parent));
    QVERIFY(!overlay->testAttribute(Qt::WA_NativeWindow));
    QVERIFY(!overlay->windowHandle());
    // Delivers the paints still pending from the first showing before the counter exists;
    // otherwise they would count as repaints of an unchanged overlay.
    QCoreApplication::processEvents();
    PaintCounter counter(overlay);
    const QStringList before = failures ? b.failures->shownLines() : b.warningTexts();

    b.poll(quint16(usw));
    // A repaint asked for with update() arrives through the event loop, so the count of 0 means
    // something only after the events have been processed.
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 0);

    b.poll(quint16(changed));
    QVERIFY(overlay->isVisible());
    QVERIFY((failures ? b.failures->shownLines() : b.warningTexts()) != before);
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints > 0, 5000);
    // Lets any further paint of this change arrive before the count is taken as settled, so it is
    // not blamed on the unchanged poll that follows.
    QCoreApplication::processEvents();
    int settled = counter.paints;
    b.poll(quint16(changed));
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, settled);

    // The balloon stands on the theme colour.
    b.k.workingParam()->image.themeColor[2] = quint8(b.k.workingParam()->image.themeColor[2] ^ 0x40);
    // The status word is the same as before and the XOR with 0x40 alters the colour byte whatever
    // it held, so only the colour can cause this repaint.
    b.poll(quint16(changed));
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints > settled, 5000);
}

void TestTrevantOverlays::keyFailureEndsTheSessionWithOneBox_data()
{
    QTest::addColumn<int>("usw");
    QTest::addColumn<QString>("message");
    // 0x000C sets both key bits, and the one box then names the gyroscopes; the accelerometers are
    // named when bit 3 stands alone.
    QTest::newRow("gyroscopes") << 0x000C << "Gyroscopes failure was detected!\nDevice has been stopped.";
    QTest::newRow("accelerometers") << 0x0008 << "Accelerometers failure was detected!\nDevice has been stopped.";
}

void TestTrevantOverlays::keyFailureEndsTheSessionWithOneBox()
{
    QFETCH(int, usw);
    QFETCH(QString, message);
    // Program type 226 stops on a key failure whatever Stop_on_failure says.
    TabBench b(226);
    b.quietStream(12);
    QVERIFY(b.start());
    // Boxes may already have appeared by now, so the checks count from here: index before is the
    // key failure's box, before + 1 the snapshot's.
    const int before = int(b.info->size());
    // Drops the commands received while starting, so that the later wait sees only what is sent
    // after the failure.
    b.dev.clearReceived();
    // The overlay reports at every one of these three parses; it is the page that has to reduce
    // them to one box.
    for (int i = 0; i < 3; ++i) {
        setStatus(b.kernel(), quint16(usw));
        b.tab->failures()->parseFailures();
    }
    QCOMPARE(int(b.info->size()), before + 1);
    QVERIFY(!b.infoSuccess(before));
    QCOMPARE(b.infoText(before), message);
    QCOMPARE(int(b.current().running), 0);
    // No command went to the device; Stop stays and ends the run as usual.
    QVERIFY(!b.dev.waitForCommands(1, 300));
    QVERIFY(b.action("actionStop")->isEnabled());
    // A snapshot now asks no targets and fails: the device no longer runs for the program.
    b.action("actionFire")->trigger();
    QVERIFY(b.waitInfo(before + 2, 3000));
    QCOMPARE(b.infoText(before + 1), QString("Snapshot completed unsuccessfully!"));
    QCOMPARE(b.tab->snapshotsPlot()->lines().first()->points.size(), 0);
    QVERIFY(b.stop());
    QVERIFY(!b.kernel()->serial()->isPortOpen());
    // The next session reports again.
    setStatus(b.kernel(), 0);
    // The word was cleared just above, so the second session starts without the old failure and
    // its box can come only from the word set after start().
    b.quietStream(12);
    QVERIFY(b.start());
    const int second = int(b.info->size());
    setStatus(b.kernel(), quint16(usw));
    b.tab->failures()->parseFailures();
    // One more box shows that the page's "already reported" state ends with the session; if it
    // lasted, a failure in a later run would pass without a message.
    QCOMPARE(int(b.info->size()), second + 1);
    QVERIFY(b.stop());
}

// QTEST_MAIN supplies main() and the application object that widgets need. The .moc include has to
// follow because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestTrevantOverlays)
#include "tst_runtrevanttab_overlays.moc"
