// The calibration window's refresh step and texts, on the code linked directly (no device: the
// port is a character device that is no serial line, so every request fails at once).

#include "plugins/devicelib/timings.h"
#include "plugins/embedded/mainwindow.h"
#include "plugins/embedded/state.h"
#include "plugins/embedded/texts.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimeEdit>

#include <memory>

using namespace embedded;

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void enableStatesReachTheirControls_data();
    void enableStatesReachTheirControls();
    void indicesBeyondTheTableAreIgnored();
    void progressAboveMaximumShowsAFullBar();
    void oneShotFlagSetTwicePrintsTheNewerRecordOnce();
    void usedPointsOnlyForTheResultThatEndsAnAccumulation();
    void statusWord_data();
    void statusWord();
    void accumulationTimeHeldTo16Bits();

private:
    QString memo() const { return m_window->findChild<QPlainTextEdit*>(QStringLiteral("mResponse"))->toPlainText(); }
    std::unique_ptr<TMainWindow> m_window;
};

void TestWindow::init()
{
    ResetState();
    m_window = std::make_unique<TMainWindow>();
    m_window->SerialName = QStringLiteral("/dev/null");
    m_window->AccumulationTime = 10;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestWindow::cleanup()
{
    m_window.reset();
}

void TestWindow::enableStatesReachTheirControls_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("zone");
    QTest::addColumn<QStringList>("enabled");
    QTest::newRow("0") << 0 << false << QStringList{"tbGet"};
    QTest::newRow("3") << 3 << false << QStringList{"tbStart"};
    QTest::newRow("5") << 5 << false << QStringList{"tbStopRun"};
    QTest::newRow("6") << 6 << false << QStringList{"tbAccept"};
    QTest::newRow("8, 3D") << 8 << false << QStringList{"cbCOMPort", "cbCalibrationType", "seAccumulationTime"};
    QTest::newRow("8, Zone 3D") << 8 << true
                                << QStringList{"cbCOMPort", "cbCalibrationType", "seAccumulationTime", "edRefAzimuth"};
    QTest::newRow("9, 3D") << 9 << false << QStringList{};
    QTest::newRow("9, Zone 3D") << 9 << true << QStringList{"cbRelativePositionsIn", "edBias"};
    QTest::newRow("10") << 10 << false << QStringList{"tbFinish"};
}

void TestWindow::enableStatesReachTheirControls()
{
    QFETCH(int, index);
    QFETCH(bool, zone);
    QFETCH(QStringList, enabled);
    m_window->findChild<QComboBox*>(QStringLiteral("cbCalibrationType"))->setCurrentIndex(zone ? 3 : 2);
    SetButtons({quint8(index)});
    m_window->RefreshWindow();
    const QStringList all{"tbGet", "tbClear", "tbRead", "tbStart", "tbNext", "tbStopRun", "tbAccept", "tbExit",
                          "tbFinish"};
    for (const QString& name : all)
        QCOMPARE(m_window->findChild<QAction*>(name)->isEnabled(), enabled.contains(name));
    const QStringList widgets{"cbCOMPort", "cbCalibrationType", "seAccumulationTime", "edRefAzimuth",
                              "cbRelativePositionsIn", "edBias"};
    for (const QString& name : widgets)
        QVERIFY2(m_window->findChild<QWidget*>(name)->isEnabled() == enabled.contains(name), qPrintable(name));
}

void TestWindow::indicesBeyondTheTableAreIgnored()
{
    SetButtons({0, 11, 200, 7});
    QMutexLocker lock(&StateLock());
    TButtonStates expected{};
    expected[0] = expected[7] = true;
    QCOMPARE(State().ButtonStates, expected);
}

void TestWindow::progressAboveMaximumShowsAFullBar()
{
    SetProgress(1250, 900);
    m_window->RefreshWindow();
    auto* bar = m_window->findChild<QProgressBar*>(QStringLiteral("sbProgress"));
    QCOMPARE(bar->maximum(), 900);
    QCOMPARE(bar->value(), 900);
    SetProgress(450, 900);
    m_window->RefreshWindow();
    QCOMPARE(bar->value(), 450);
}

void TestWindow::oneShotFlagSetTwicePrintsTheNewerRecordOnce()
{
    m_window->findChild<QAction*>(QStringLiteral("tbClearResponse"))->trigger();
    {
        QMutexLocker lock(&StateLock());
        State().PositionResult.CurrPos = 3;
        State().ShowPositionResult = true;
        State().PositionResult.CurrPos = 4;
        State().ShowPositionResult = true;
    }
    m_window->RefreshWindow();
    m_window->RefreshWindow();
    QCOMPARE(memo().count(QStringLiteral("CurrPos")), 1);
    QVERIFY(memo().contains(QStringLiteral("CurrPos    = 4\n")));
    // 3D is selected: the third byte is the remaining positions.
    QVERIFY(memo().contains(QStringLiteral("RemPos     = 0\n")));
}

void TestWindow::usedPointsOnlyForTheResultThatEndsAnAccumulation()
{
    {
        QMutexLocker lock(&StateLock());
        State().ClbResult.UsedPts = 87;
        State().UsedPtsMode = true;
        State().ShowClbResult = true;
    }
    m_window->RefreshWindow();
    QVERIFY(memo().contains(QStringLiteral("%UsedPts   = 87\n")));
    {
        QMutexLocker lock(&StateLock());
        QVERIFY(!State().UsedPtsMode);
        State().ShowClbResult = true; // a Get that follows
    }
    m_window->RefreshWindow();
    QVERIFY(memo().contains(QStringLiteral("Reserved   = 87\n")));
}

void TestWindow::statusWord_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<QString>("bits");
    QTest::newRow("0") << 0 << QStringLiteral("0000000000000000");
    QTest::newRow("0x8001") << 0x8001 << QStringLiteral("1000000000000001");
    QTest::newRow("0x00F0") << 0x00F0 << QStringLiteral("0000000011110000");
}

void TestWindow::statusWord()
{
    QFETCH(int, word);
    QFETCH(QString, bits);
    QCOMPARE(WordToBitString(quint16(word)), bits);
    TPositionResult r{};
    r.USW = quint16(word);
    QCOMPARE(PositionResultLines(r, false).at(6), QStringLiteral("USW        = ") + bits);
}

void TestWindow::accumulationTimeHeldTo16Bits()
{
    auto* time = m_window->findChild<QTimeEdit*>(QStringLiteral("seAccumulationTime"));
    QCOMPARE(time->time(), QTime(0, 0, 10));
    time->setTime(QTime(23, 0, 0));
    QCOMPARE(QTime(0, 0).secsTo(time->time()), 65535);
    // The device parameters could not be read.
    QVERIFY(m_window->findChild<QDoubleSpinBox*>(QStringLiteral("edLatitude"))->isHidden());
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("sbText"))->text(), QStringLiteral("Cannot read device parameters!"));
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
