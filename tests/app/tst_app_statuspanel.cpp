// The status panel: its form, text and progress, and which icon a press asks for.

#include "appfixture.h"

#include "app/mainwindow.h"
#include "app/statuspanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>

using namespace apptest;

namespace {

// The order of the members matters: the folder exists before the window is built and outlives it,
// since members are destroyed in reverse. The pointers after them are looked up in the finished
// window, belong to it and are null when no child has that name.
struct PanelRig
{
    ProgramFolder folder;
    MainWindow window{117};
    StatusPanel* panel = window.statusPanel();
    QLabel* optic = panel->findChild<QLabel*>("opticDataLabel");
    QLabel* warnings = panel->findChild<QLabel*>("warningsLabel");
    QLabel* failures = panel->findChild<QLabel*>("failuresLabel");
    QLabel* status = panel->findChild<QLabel*>("statusLabel");
    QProgressBar* bar = panel->findChild<QProgressBar*>("progressBar");

    PanelRig()
    {
        // A child of a window that is not shown is never visible, so without this the visibility
        // checks would tell nothing about the icons or the bar.
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("main window not exposed");
    }
};

} // namespace

class TestStatusPanel : public QObject
{
    Q_OBJECT

private slots:
    void panelStartsEmptyWithItsIconsHidden();
    void progressBarShowsOnlyAPositiveRange_data();
    void progressBarShowsOnlyAPositiveRange();
    void pressOnAVisibleIconAsksForItsPanel_data();
    void pressOnAVisibleIconAsksForItsPanel();
};

void TestStatusPanel::panelStartsEmptyWithItsIconsHidden()
{
    PanelRig r;
    // Checked first, because the lines below use these pointers without a further test.
    QVERIFY(r.optic && r.warnings && r.failures && r.status && r.bar);
    QCOMPARE(r.panel->parentWidget()->objectName(), QStringLiteral("statusBar"));
    QVERIFY(r.panel->findChild<QHBoxLayout*>("StatusPanelHBoxLayout"));
    QCOMPARE(r.status->text(), QString());
    QVERIFY(!r.bar->isVisible());
    QVERIFY(!r.optic->isVisible());
    QVERIFY(!r.warnings->isVisible());
    QVERIFY(!r.failures->isVisible());
    // Hidden and disabled are separate states. The icons start with both, and the press test below
    // sets them independently.
    QVERIFY(!r.warnings->isEnabled());
    QVERIFY(!r.failures->isEnabled());
    QCOMPARE(r.optic->toolTip(), QStringLiteral("Optic data"));
    QCOMPARE(r.warnings->toolTip(), QStringLiteral("Warnings"));
    QCOMPARE(r.failures->toolTip(), QStringLiteral("Failures"));
    for (QLabel* icon : {r.optic, r.warnings, r.failures})
        QVERIFY(!icon->pixmap().isNull());
    // The panel fills the bar.
    QVERIFY(r.panel->width() > r.window.width() / 2);

    r.panel->setStatus("Converting");
    QCOMPARE(r.status->text(), QStringLiteral("Converting"));
}

void TestStatusPanel::progressBarShowsOnlyAPositiveRange_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<bool>("shown");
    QTest::newRow("3 of 10") << 3 << 10 << true;
    QTest::newRow("at the end") << 10 << 10 << true;
    // A valid maximum is not enough: the position has to be above 0 too, so 0 of 100 shows no bar.
    QTest::newRow("position 0") << 0 << 100 << false;
    QTest::newRow("maximum 0") << 5 << 0 << false;
    QTest::newRow("both negative") << -1 << -1 << false;
}

void TestStatusPanel::progressBarShowsOnlyAPositiveRange()
{
    QFETCH(int, position);
    QFETCH(int, maximum);
    QFETCH(bool, shown);
    PanelRig r;
    // A new panel hides its bar anyway, so rows that expect it hidden would pass without any work
    // done. Starting from a visible bar makes them prove that setProgress() hides it.
    r.panel->setProgress(1, 2); // shown before
    r.panel->setProgress(position, maximum);
    QCOMPARE(r.bar->isVisible(), shown);
    // Range and value are compared for a visible bar only, as nothing is required of them while it
    // is hidden.
    if (shown) {
        QCOMPARE(r.bar->minimum(), 0);
        QCOMPARE(r.bar->maximum(), maximum);
        QCOMPARE(r.bar->value(), position);
    }
}

void TestStatusPanel::pressOnAVisibleIconAsksForItsPanel_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("iconsShown");
    QTest::addColumn<bool>("iconsEnabled");
    QTest::addColumn<int>("warningsAsked");
    QTest::addColumn<int>("failuresAsked");

    // A greyed icon still answers a press: being visible decides, being enabled does not.
    QTest::newRow("warnings icon, greyed") << "warnings" << true << false << 1 << 0;
    QTest::newRow("warnings icon, enabled") << "warnings" << true << true << 1 << 0;
    QTest::newRow("failures icon, greyed") << "failures" << true << false << 0 << 1;
    // QRect::right() is the last pixel column inside the icon, so a press there must still count
    // as a hit.
    QTest::newRow("failures right edge") << "failures-right" << true << true << 0 << 1;
    // Enabled but hidden, pressed where the icon stood before: nothing may be asked for.
    QTest::newRow("warnings icon hidden") << "warnings" << false << true << 0 << 0;
    QTest::newRow("between the icons") << "between" << true << true << 0 << 0;
    QTest::newRow("status text") << "status" << true << true << 0 << 0;
    QTest::newRow("optic-data place") << "left" << true << true << 0 << 0;
}

void TestStatusPanel::pressOnAVisibleIconAsksForItsPanel()
{
    QFETCH(QString, where);
    QFETCH(bool, iconsShown);
    QFETCH(bool, iconsEnabled);
    QFETCH(int, warningsAsked);
    QFETCH(int, failuresAsked);

    PanelRig r;
    // Lay the icons out shown, then set the state under test, so that places are known.
    r.panel->showWarningsIcon(true);
    r.panel->showFailuresIcon(true);
    QCoreApplication::processEvents();
    // Copied while both icons are laid out, because the layout may move or drop them once they are
    // hidden. The places are in the coordinates of the parent widget and are used below as
    // positions in the panel.
    const QRect w = r.warnings->geometry();
    const QRect f = r.failures->geometry();
    const QRect s = r.status->geometry();
    // The place between the icons is worked out on the assumption that the warnings icon stands to
    // the left.
    QVERIFY(w.right() < f.left());
    r.panel->showWarningsIcon(iconsShown);
    r.panel->showFailuresIcon(iconsShown);
    r.panel->enableWarningsIcon(iconsEnabled);
    r.panel->enableFailuresIcon(iconsEnabled);
    if (!iconsShown)
        QTest::qWait(0);

    QPoint at;
    if (where == "warnings")
        at = w.center();
    else if (where == "failures")
        at = f.center();
    else if (where == "failures-right")
        at = QPoint(f.right(), f.center().y());
    else if (where == "between") {
        // Since right() is still inside the icon, a difference of 1 means that the icons touch.
        // From 2 on there is a free pixel: with 40 and 42 the press goes to 41.
        if (f.left() - w.right() < 2)
            QSKIP("the icons touch in this style");
        at = QPoint((w.right() + f.left()) / 2, w.center().y());
    } else if (where == "status")
        at = s.center();
    else
        at = QPoint(qMax(0, w.left() - 10), w.center().y());

    // Created after the setup, so that the counts cover the press alone.
    QSignalSpy warnings(r.panel, &StatusPanel::showWarnings);
    QSignalSpy failures(r.panel, &StatusPanel::showFailures);
    // The press goes to the panel itself, at a position of its own.
    QTest::mousePress(r.panel, Qt::LeftButton, {}, at);
    // Both signals are counted in every row, so a press that asks for the right panel and also for
    // the other one fails.
    QCOMPARE(warnings.count(), warningsAsked);
    QCOMPARE(failures.count(), failuresAsked);
}

QTEST_MAIN(TestStatusPanel)
#include "tst_app_statuspanel.moc"
