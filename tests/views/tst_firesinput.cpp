// The snapshot target dialog: fields prefilled from the working record, the heading bias in
// degrees and mils, the targets handed to the kernel on OK (checked in the data model, where
// the kernel keeps them for the snapshot), nothing on Cancel, and the keyboard order.

#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"
#include "views/firesinput.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLocale>
#include <QMutexLocker>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// The three targets as sent() reads them back. The braced return in sent() permits no narrowing,
// so a record field wider than float would not compile there.
struct Sent
{
    float heading, pitch, roll;
};

} // namespace

// The usual path through a test: setDevice() fills the kernel's records, loadCurrentAngles()
// brings them into the form, ok() sends the form, and sent() reads back what the kernel holds.
class TestFiresInput : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<PKernel> m_kernel;

    // snapshotsTaken decides what loadCurrentAngles() does next. With 0 the device's heading
    // becomes the target and the bias is 0; with 1 the target in the form stays and the difference
    // goes into the bias.
    void setDevice(double heading, double pitch, double roll, int snapshotsTaken)
    {
        // One lock covers all four writes, so a reader that takes the mutex sees none of them or
        // the full set.
        QMutexLocker lock(m_kernel->data()->mutex());
        P_Data& cur = m_kernel->data()->current;
        cur.heading = heading;
        cur.pitch = pitch;
        cur.roll = roll;
        m_kernel->data()->fire.fireNo = snapshotsTaken;
    }
    Sent sent() const
    {
        const P_FireData f = m_kernel->data()->fireRecord();
        return {f.targetHeading, f.targetPitch, f.targetRoll};
    }
    // click() runs the button's own signal path at once, without an event loop or a visible
    // dialog. It does nothing on a disabled button.
    static void ok(FiresInput& dialog) { dialog.form().buttonBox->button(QDialogButtonBox::Ok)->click(); }

private slots:
    // The tests compare the text of spin boxes, which follows the default locale, so the decimal
    // point is settled before the first dialog is built.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init()
    {
        m_kernel = std::make_unique<PKernel>();
        QMutexLocker lock(m_kernel->data()->mutex());
        // -1 marks a target that was not sent. The wrapped headings expected below are 0 or more,
        // so an untouched record can be told from a sent one.
        m_kernel->data()->fire.targetHeading = -1;
        m_kernel->data()->fire.targetPitch = -1;
        m_kernel->data()->fire.targetRoll = -1;
    }
    // The dialog is a local of the test function and is gone by now, so it does not outlive the
    // kernel it points to.
    void cleanup() { m_kernel.reset(); }

    void firstSnapshotProposesTheCurrentAngles()
    {
        FiresInput dialog(m_kernel.get(), nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Snapshot"));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        // Set after the dialog is built: the expected angles can then come only from
        // loadCurrentAngles(), not from the constructor.
        setDevice(123.456, 1.5, -2.25, 0);
        dialog.loadCurrentAngles();
        const FiresInput::Form& ui = dialog.form();
        QCOMPARE(ui.targetHeading->text(), QStringLiteral("123.46"));
        QCOMPARE(ui.targetHeadingBias->text(), QStringLiteral("0.000"));
        QCOMPARE(ui.targetPitch->text(), QStringLiteral("1.50"));
        QCOMPARE(ui.targetRoll->text(), QStringLiteral("-2.25"));
        ok(dialog);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const Sent s = sent();
        // The field rounds to two decimals and the field is what is sent: 123.46, not the device's
        // 123.456.
        QCOMPARE(s.heading, 123.46f);
        QCOMPARE(s.pitch, 1.5f);
        QCOMPARE(s.roll, -2.25f);
        // The working record carries the targets too.
        const P_Data cur = m_kernel->data()->currentRecord();
        // Compared as double, to about 1 part in 10^12. A target that had passed through a float
        // would be off by about 1e-6 and fail.
        QCOMPARE(cur.targetHeading, 123.46);
        QCOMPARE(cur.targetRoll, -2.25);
    }

    void laterSnapshotKeepsTheTargetAndShowsTheBias_data()
    {
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("device");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("biasText");
        QTest::addColumn<double>("sentHeading");
        QTest::newRow("degrees") << 90.0 << 95.0 << 0 << "5.000" << 95.0;
        // 5 degrees are 5 / 360 * 6400 = 88.89 mils, held as 89 without decimals. The heading sent
        // follows the rounded bias: 90 + 5.00625 = 95.00625, not 95.
        QTest::newRow("mils, 88.888 held as 89") << 90.0 << 95.0 << 1 << "89" << 90.0 + 89.0 / 6400.0 * 360.0;
        QTest::newRow("turned back") << 90.0 << 80.5 << 0 << "-9.500" << 80.5;
        // The bias is the plain difference 10 - 350 = -340, not the short way round of +20. Only
        // the sum is a heading again: 350 - 340 = 10.
        QTest::newRow("across north") << 350.0 << 10.0 << 0 << "-340.000" << 10.0;
    }
    void laterSnapshotKeepsTheTargetAndShowsTheBias()
    {
        QFETCH(double, target);
        QFETCH(double, device);
        QFETCH(int, unit);
        QFETCH(QString, biasText);
        QFETCH(double, sentHeading);
        FiresInput dialog(m_kernel.get(), nullptr);
        const FiresInput::Form& ui = dialog.form();
        // Entered before the load: with one snapshot already taken, loadCurrentAngles() has to
        // leave this value and work out the bias from it.
        ui.targetHeading->setValue(target);
        ui.targetHeadingBiasType->setCurrentIndex(unit);
        setDevice(device, 0, 0, 1);
        dialog.loadCurrentAngles();
        QCOMPARE(ui.targetHeading->value(), target);
        QCOMPARE(ui.targetHeadingBias->text(), biasText);
        ok(dialog);
        // The target is sent as a float, whose steps near 95 are about 8e-6, so the limit of 1e-4
        // leaves room for rounding but not for a wrong mil.
        QVERIFY(std::abs(sent().heading - sentHeading) < 1e-4);
    }

    void headingTargetWrapsIntoOneTurn_data()
    {
        QTest::addColumn<double>("heading");
        QTest::addColumn<double>("bias");
        QTest::addColumn<float>("sentHeading");
        QTest::newRow("350 + 20") << 350.0 << 20.0 << 10.0f;
        QTest::newRow("10 - 20") << 10.0 << -20.0 << 350.0f;
        // A full turn becomes 0, so the range is closed at 0 and open at 360.
        QTest::newRow("360 + 0") << 360.0 << 0.0 << 0.0f;
        // Two whole turns back: adding 360 once would leave -360.
        QTest::newRow("0 - 720") << 0.0 << -720.0 << 0.0f;
    }
    void headingTargetWrapsIntoOneTurn()
    {
        QFETCH(double, heading);
        QFETCH(double, bias);
        QFETCH(float, sentHeading);
        FiresInput dialog(m_kernel.get(), nullptr);
        dialog.form().targetHeading->setValue(heading);
        dialog.form().targetHeadingBias->setValue(bias);
        ok(dialog);
        QCOMPARE(sent().heading, sentHeading);
    }

    void uncheckedTargetsAreSentAsNaN_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("nanField");   // 0 heading, 1 pitch, 2 roll
        QTest::newRow("heading") << "targetHeadingCheckBox" << 0;
        QTest::newRow("pitch") << "targetPitchCheckBox" << 1;
        QTest::newRow("roll") << "targetRollCheckBox" << 2;
    }
    void uncheckedTargetsAreSentAsNaN()
    {
        QFETCH(QString, box);
        QFETCH(int, nanField);
        {
            QMutexLocker lock(m_kernel->data()->mutex());
            // An earlier target of 7, unlike the device's pitch of 3, so the last check can tell a
            // kept target from a sent one.
            m_kernel->data()->current.targetPitch = 7.0;
        }
        FiresInput dialog(m_kernel.get(), nullptr);
        setDevice(20, 3, 4, 0);
        dialog.loadCurrentAngles();
        // The row's string must be the check box's object name; findChild() returns null for any
        // other.
        dialog.findChild<QCheckBox*>(box)->setChecked(false);
        ok(dialog);
        const Sent s = sent();
        const float values[3] = {s.heading, s.pitch, s.roll};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(std::isnan(values[i]), i == nanField);
        // The data model keeps its earlier target where none was sent.
        QCOMPARE(m_kernel->data()->currentRecord().targetPitch, nanField == 1 ? 7.0 : 3.0);
    }

    void okCompletesTheSnapshotOneSecondLater()
    {
        QTemporaryDir dir;
        m_kernel->data()->setDataDir(dir.path() + QStringLiteral("/data/"));
        m_kernel->deviceParam()->image.recordEnabled = 1;
        {
            // The inner block releases the mutex before setDevice() takes it again; with a mutex
            // that is not recursive the second lock would block.
            QMutexLocker lock(m_kernel->data()->mutex());
            m_kernel->data()->current.running = 1;
        }
        setDevice(45, -1, 2, 0);
        FiresInput dialog(m_kernel.get(), nullptr);
        dialog.loadCurrentAngles();
        dialog.form().targetRollCheckBox->setChecked(false);
        // The spy is connected before the click, so the signal cannot be missed.
        QSignalSpy done(m_kernel.get(), &PKernel::completeRunTrevantFire);
        QElapsedTimer clock;
        clock.start();
        ok(dialog);
        QVERIFY(done.wait(3000));
        // The bound lies a tenth under the second, which lets a timer that fires slightly early
        // pass.
        QVERIFY(clock.elapsed() >= 900);
        QCOMPARE(done.first().first().toBool(), true);
        // The completed snapshot record carries the targets of the dialog.
        const P_FireData f = m_kernel->data()->fireRecord();
        QCOMPARE(f.fireNo, 1);
        QCOMPARE(f.targetHeading, 45.0f);
        QCOMPARE(f.targetPitch, -1.0f);
        QVERIFY(std::isnan(f.targetRoll));
    }

    void biasUnitSwitchConvertsTheValue()
    {
        FiresInput dialog(m_kernel.get(), nullptr);
        QDoubleSpinBox* bias = dialog.form().targetHeadingBias;
        bias->setValue(5.0);
        dialog.form().targetHeadingBiasType->setCurrentIndex(1);
        QCOMPARE(bias->text(), QStringLiteral("89"));
        QCOMPARE(bias->decimals(), 0);
        QCOMPARE(bias->singleStep(), 100.0);
        dialog.form().targetHeadingBiasType->setCurrentIndex(0);
        // 89 mils are 5.00625 degrees, shown with 3 decimals: not the 5 first entered.
        QCOMPARE(bias->text(), QStringLiteral("5.006"));
        QCOMPARE(bias->singleStep(), 1.0);
        // The range does not follow the unit: it is still 6400 either way after the switch back to
        // degrees.
        QCOMPARE(bias->minimum(), -6400.0);
        QCOMPARE(bias->maximum(), 6400.0);
    }

    void cancelSendsNothing()
    {
        FiresInput dialog(m_kernel.get(), nullptr);
        setDevice(20, 3, 4, 0);
        dialog.loadCurrentAngles();
        dialog.form().buttonBox->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(sent().heading, -1.0f);
        QCOMPARE(m_kernel->activeOperations().size(), 0);
        // The counter-check: the same form does start the operation on OK, so the empty list above
        // is due to Cancel. The operation is still listed because it completes only later.
        ok(dialog);
        QCOMPARE(m_kernel->activeOperations(), QList<PKernel::Operation>{PKernel::Operation::RunTrevantFire});
    }

    void spinBoxesHoldTheirRanges()
    {
        FiresInput dialog(m_kernel.get(), nullptr);
        setDevice(400, -95, 200, 0);
        dialog.loadCurrentAngles();
        // setValue() clamps to the range of the spin box: 400 becomes 360, -95 becomes -90 and 200
        // becomes 180.
        QCOMPARE(dialog.form().targetHeading->value(), 360.0);
        QCOMPARE(dialog.form().targetPitch->value(), -90.0);
        QCOMPARE(dialog.form().targetRoll->value(), 180.0);
    }

    void tabOrderReachesEveryField()
    {
        FiresInput dialog(m_kernel.get(), nullptr);
        const FiresInput::Form& ui = dialog.form();
        QList<QWidget*> order = {ui.FireDataInputTabWidget, ui.targetHeadingCheckBox, ui.targetHeading,
                                       ui.targetHeadingBias, ui.targetHeadingBiasType, ui.targetPitchCheckBox,
                                       ui.targetPitch, ui.targetRollCheckBox, ui.targetRoll};
        order.append(ui.buttonBox);
        // Focus may sit on a child, such as the tab bar of the tab widget or a button of the
        // button box, so the search climbs the parents. A null widget, when nothing has focus,
        // gives false.
        const auto inside = [](QWidget* w, QWidget* outer) {
            for (; w; w = w->parentWidget())
                if (w == outer)
                    return true;
            return false;
        };
        dialog.show();
        // QApplication::focusWidget() is null until a window of the application is active, and the
        // key clicks below need a target.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        ui.FireDataInputTabWidget->setFocus(Qt::TabFocusReason);
        // Ten stops need nine Tab presses. Each stop is checked before the key leaves it, and the
        // last one after the loop.
        for (int i = 0; i + 1 < order.size(); ++i) {
            QVERIFY2(inside(QApplication::focusWidget(), order[i]), qPrintable(order[i]->objectName()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QVERIFY(inside(QApplication::focusWidget(), ui.buttonBox));
    }
};

QTEST_MAIN(TestFiresInput)
#include "tst_firesinput.moc"
