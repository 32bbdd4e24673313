// The calibration window's refresh step and texts, on the code linked directly (mostly without a
// device: the port is a character device that is no serial line, so every request fails at once;
// the simulated device where the window waits for one).

#include "plugins/devicelib/timings.h"
#include "plugins/embedded/mainwindow.h"
#include "plugins/embedded/state.h"
#include "plugins/embedded/texts.h"
#include "tests/support/simdevice.h"
#include "tests/support/simfieldclb.h"
#include "tests/support/simpacker.h"
#include "tests/support/simsentences.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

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
    void captionsAreTheirUiTexts();
    void groupContentsKeepTheFormsTypeface();
    void statusTextStandsInLineWithTheGroups();
    void thirdLineOfAPositionByType_data();
    void thirdLineOfAPositionByType();
    void startHeaderAndMemoNumbers_data();
    void startHeaderAndMemoNumbers();
    void silentDeviceAtOpeningLeavesTheWindowResponsive();
    void exitGivesUpTheParameterRead_data();
    void exitGivesUpTheParameterRead();
    void exitAsTheParameterReadEndsStartsNothing();
    void silentDeviceAtOpeningEndsAsBefore();
    void silentDeviceAtStartLeavesTheWindowResponsive();
    void readFromASilentDeviceEndsAndSaysSo();
    void lineLostInTheParameterReadIsSaid_data();
    void lineLostInTheParameterReadIsSaid();
    void commandAfterExitFromReadWaitsForTheFrame_data();
    void commandAfterExitFromReadWaitsForTheFrame();
    void commandAfterExitFromReadOnARestartedDevice_data();
    void commandAfterExitFromReadOnARestartedDevice();

private:
    QString memo() const { return m_window->findChild<QPlainTextEdit*>(QStringLiteral("mResponse"))->toPlainText(); }
    QString statusText() const { return m_window->findChild<QLabel*>(QStringLiteral("sbText"))->text(); }
    bool enabled(const char* action) const { return m_window->findChild<QAction*>(QLatin1String(action))->isEnabled(); }
    // Waits until `command` (an action's name) has come to its result, or one of `failures` is
    // among the texts `shown`: Get prints the stored result, Clear says it is done, Read prints
    // the data, Start runs the calibration to its result. False when a failure was shown.
    bool waitForResult(const QString& command, const QStringList& shown, const QStringList& failures) const;
    // A window on the simulated device, shown; the parameter read it starts may still run.
    void openOn(SimDevice& dev, qint32 rate = 115200);
    std::unique_ptr<TMainWindow> m_window;
};

void TestWindow::init()
{
    ResetState();
    devicelib::Timings() = devicelib::TTimings{};
    m_window = std::make_unique<TMainWindow>();
    m_window->SerialName = QStringLiteral("/dev/null");
    m_window->AccumulationTime = 10;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The parameter read (failing at once here) has ended.
    QTRY_VERIFY(!m_window->ReadingParameters());
}

void TestWindow::cleanup()
{
    m_window.reset();
    QLocale::setDefault(QLocale::c());
    devicelib::Timings() = devicelib::TTimings{};
}

bool TestWindow::waitForResult(const QString& command, const QStringList& shown, const QStringList& failures) const
{
    const auto failed = [&] {
        for (const QString& failure : failures) {
            if (shown.contains(failure))
                return true;
        }
        return false;
    };
    const bool ended = QTest::qWaitFor([&] {
        if (failed())
            return true;
        if (command == QStringLiteral("tbGet"))
            return memo().contains(QStringLiteral("Hm0")) && enabled("tbStart");
        if (command == QStringLiteral("tbClear"))
            return statusText() == QStringLiteral("Parameters have been cleared succsessfully!");
        if (command == QStringLiteral("tbRead"))
            return memo().count(QLatin1Char('\n')) > 20000 && enabled("tbStart");
        return enabled("tbAccept");
    }, 60000);
    return ended && !failed();
}

void TestWindow::openOn(SimDevice& dev, qint32 rate)
{
    m_window.reset();
    ResetState();
    m_window = std::make_unique<TMainWindow>();
    m_window->SerialName = dev.portName();
    m_window->SerialRate = rate;
    m_window->show();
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

void TestWindow::captionsAreTheirUiTexts()
{
    // The built-in texts of the numbers each control takes its caption from.
    const QList<QPair<const char*, QString>> actions{
        {"tbGet", "Get"},       {"tbClear", "Clear"},         {"tbRead", "Read"},
        {"tbStart", "Start"},   {"tbNext", "Next"},           {"tbStopRun", "StopRun"},
        {"tbFinish", "FinishClb"}, {"tbAccept", "Accept"},    {"tbExit", "Exit"},
        {"tbClearResponse", "Clear response"}, {"tbSaveResponse", "Save response"}};
    for (const auto& [name, text] : actions)
        QCOMPARE(m_window->findChild<QAction*>(QLatin1String(name))->text(), text);
    const QList<QPair<const char*, QString>> groups{
        {"gbPreferences", "Preferences"}, {"gbInputData", "Input data"}, {"gbResponse", "Response"}};
    for (const auto& [name, text] : groups)
        QCOMPARE(m_window->findChild<QGroupBox*>(QLatin1String(name))->title(), text);
    const QList<QPair<const char*, QString>> labels{
        {"lbCOMPort", "COM Port"},
        {"lbCalibrationType", "Calibration Type"},
        {"lbRefAzimuth", "Reference Azimuth (deg)"},
        {"lbAccumulationTime", "Accumulation Time"},
        {"lbMdec", "Magnetic declination (deg)"},
        {"lbLatitude", "Latitude (deg)"},
        {"lbLongitude", "Longitude (deg)"},
        {"lbAltitude", "Altitude (meters)"},
        {"lbDate", "Date"},
        {"lbRelativePositionsIn", "Relative Positions In"},
        {"lbBias", "Bias"}};
    for (const auto& [name, text] : labels)
        QCOMPARE(m_window->findChild<QLabel*>(QLatin1String(name))->text(), text);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Embedded Mag field calibration"));
    auto items = [&](const char* name) {
        auto* box = m_window->findChild<QComboBox*>(QLatin1String(name));
        QStringList l;
        for (int i = 0; i < box->count(); ++i)
            l << box->itemText(i);
        return l;
    };
    QCOMPARE(items("cbCalibrationType"), (QStringList{"2D", "2D - 2T", "3D", "Zone 3D", "VG3D"}));
    QCOMPARE(items("cbRelativePositionsIn"), (QStringList{"(deg)", "(mils)"}));
}

// The group boxes' style sheets (double maroon border) must not stop the form's Arial bold from
// reaching the labels and fields inside them.
void TestWindow::groupContentsKeepTheFormsTypeface()
{
    QCOMPARE(m_window->font().family(), QString("Arial"));
    QVERIFY(m_window->font().bold());
    int checked = 0;
    for (const char* group : {"gbPreferences", "gbInputData"}) {
        auto* box = m_window->findChild<QGroupBox*>(QLatin1String(group));
        QVERIFY(box);
        for (QWidget* w : box->findChildren<QWidget*>()) {
            if (!qobject_cast<QLabel*>(w) && !qobject_cast<QComboBox*>(w) && !qobject_cast<QAbstractSpinBox*>(w))
                continue;
            const QString where = QString("%1 in %2").arg(w->objectName(), group);
            QVERIFY2(w->font().family() == QString("Arial"), qPrintable(where + ": " + w->font().family()));
            QVERIFY2(w->font().bold(), qPrintable(where));
            QCOMPARE(w->font().pixelSize(), box->font().pixelSize());
            ++checked;
        }
    }
    QVERIFY(checked >= 10);
}

// The status text starts no closer to the window's edge than the group boxes above it.
void TestWindow::statusTextStandsInLineWithTheGroups()
{
    auto* text = m_window->findChild<QLabel*>(QStringLiteral("sbText"));
    auto* box = m_window->findChild<QGroupBox*>(QStringLiteral("gbInputData"));
    QVERIFY(text && box);
    const int textLeft = text->mapTo(m_window.get(), text->contentsRect().topLeft()).x();
    const int boxLeft = box->mapTo(m_window.get(), QPoint(0, 0)).x();
    QVERIFY2(textLeft >= boxLeft, qPrintable(QString("text at %1, groups at %2").arg(textLeft).arg(boxLeft)));
}

void TestWindow::thirdLineOfAPositionByType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("line");
    QTest::newRow("2D") << 0 << QStringLiteral("RemPos     = 61");
    QTest::newRow("2D - 2T") << 1 << QStringLiteral("%UsedPts   = 61");
    QTest::newRow("3D") << 2 << QStringLiteral("RemPos     = 61");
    QTest::newRow("Zone 3D") << 3 << QStringLiteral("RemPos     = 61");
    QTest::newRow("VG3D") << 4 << QStringLiteral("RemPos     = 61");
}

void TestWindow::thirdLineOfAPositionByType()
{
    QFETCH(int, type);
    QFETCH(QString, line);
    m_window->findChild<QComboBox*>(QStringLiteral("cbCalibrationType"))->setCurrentIndex(type);
    m_window->findChild<QAction*>(QStringLiteral("tbClearResponse"))->trigger();
    {
        QMutexLocker lock(&StateLock());
        State().PositionResult = TPositionResult{};
        State().PositionResult.ClbType = 0x22;
        State().PositionResult.CurrPos = 3;
        State().PositionResult.RemPos = 61;
        State().PositionResult.Success = 1;
        State().ShowPositionResult = true;
    }
    m_window->RefreshWindow();
    const QStringList lines = memo().split(QLatin1Char('\n'));
    QCOMPARE(lines.mid(0, 4),
             (QStringList{QStringLiteral("ClbType    = 22"), QStringLiteral("CurrPos    = 3"), line,
                          QStringLiteral("Success    = 1")}));
}

void TestWindow::startHeaderAndMemoNumbers_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QStringList>("result");
    QTest::addColumn<QStringList>("position");
    const QStringList c{
        "Latitude               = 50.46",
        "Longitude              = -30.52",
        "Altitude               = 120.50",
        "Date                   = %1",
        "RHor                   = 20000.5430",
        "RX                     = 19900.2500",
        "RY                     = -1740.1250",
        "RZ                     = 45000.7500",
        "Mdec                   = -5.10",
        "Alignment angles       = 1.50   -2.25   3.00",
        "Cut threshold          = -2",
        "Inclination threshold  = 12.3",
        "Success threshold      = 85",
        "H-filter time constant = 2.5",
        "Pitch/Roll threshold   = 7",
        "Zone azimuth min       = 30",
        "Zone pitch min         = 15",
        "Zone centre threshold  = 4",
        ""};
    const QStringList cResult{
        "ClbType    = 23", "UsedPos    = 4", "%UsedPts   = 87", "Success    = 1",
        "Tm_c       =  1.01000  0.02000 -0.03000",
        "              0.04000  0.98000  0.05000",
        "             -0.06000  0.07000  1.02000",
        "Hm0        =   12.50   -7.25   -3.70", ""};
    const QStringList cPosition{
        "Angles     =    45.5000    -1.2500     2.5000",
        "Mags       =     0.1250    -0.5000     0.7500"};
    auto comma = [](QStringList l) {
        for (QString& s : l)
            s.replace(QLatin1Char('.'), QLatin1Char(','));
        return l;
    };
    auto date = [](const char* locale) { return QLocale(QLatin1String(locale)).toString(QDate(2015, 2, 1), QLocale::ShortFormat); };
    QTest::newRow("C") << "C" << date("C") << c << cResult << cPosition;
    // The locale gives the decimal comma; the minus stays the ASCII hyphen-minus.
    QTest::newRow("Swedish") << "sv_SE" << date("sv_SE") << comma(c) << comma(cResult) << comma(cPosition);
    QTest::newRow("Finnish") << "fi_FI" << date("fi_FI") << comma(c) << comma(cResult) << comma(cPosition);
    QTest::newRow("Norwegian") << "nb_NO" << date("nb_NO") << comma(c) << comma(cResult) << comma(cPosition);
}

void TestWindow::startHeaderAndMemoNumbers()
{
    QFETCH(QString, locale);
    QFETCH(QString, date);
    QFETCH(QStringList, header);
    QFETCH(QStringList, result);
    QFETCH(QStringList, position);
    QLocale::setDefault(QLocale(locale));
    TPrmData prm{};
    auto& p = prm.Params;
    p.AlAngles[0] = 1.5f;
    p.AlAngles[1] = -2.25f;
    p.AlAngles[2] = 3.0f;
    p.ClbMagDispThreshold = 0xFFFFFFFEu;
    p.ClbInclinationThreshold = 1234;
    p.ClbSuccessThreshold = 85;
    p.T_H = 25;
    p.PR_treshold_LC = 7;
    p.Az_Zone_min = 30;
    p.P_Zone_min = 15;
    p.Zone_ctr_lim = 4;
    TWMMResult wmm{};
    wmm.Mdec = -5.1f;
    wmm.H = 20000.543f;
    wmm.X = 19900.25f;
    wmm.Y = -1740.125f;
    wmm.Z = 45000.75f;
    header[3] = header[3].arg(date);
    QCOMPARE(StartHeaderLines(50.456f, -30.524f, 120.5f, QDate(2015, 2, 1), wmm, prm), header);

    TClbResult r{};
    const QByteArray fixture = SimFieldCalibration::defaultResult();
    std::memcpy(&r, fixture.constData(), sizeof r);
    r.Hm0[2] = -3.7f;
    QCOMPARE(ClbResultLines(r, true), result);
    TPositionResult pos{};
    const QByteArray positionFixture = SimFieldCalibration::defaultPosition();
    std::memcpy(&pos, positionFixture.constData(), sizeof pos);
    QCOMPARE(PositionResultLines(pos, false).mid(4, 2), position);
}

void TestWindow::silentDeviceAtOpeningLeavesTheWindowResponsive()
{
    // Two requests of two attempts of 5 s each: the window would be gone for 20 s.
    devicelib::Timings().ReplyWaitFastMs = 5000;
    devicelib::Timings().Attempts = 2;
    SimDevice dev;
    dev.setSilent(true);
    openOn(dev);
    // Shown at once, its controls disabled but Exit, and the status bar saying why ...
    QVERIFY(m_window->isVisible());
    QVERIFY(m_window->ReadingParameters());
    QCOMPARE(statusText(), QStringLiteral("Reading device parameters..."));
    for (const char* name : {"tbGet", "tbClear", "tbRead", "tbStart"})
        QVERIFY2(!enabled(name), name);
    QVERIFY(enabled("tbExit"));
    // ... and the refresh step keeps running meanwhile.
    SetProgress(37, 100);
    QTRY_COMPARE(m_window->findChild<QProgressBar*>(QStringLiteral("sbProgress"))->value(), 37);
    QVERIFY(m_window->ReadingParameters());
    QTRY_VERIFY(dev.receivedCommands().contains(0x12));
    // Closing the window ends the read at its next wait, not after its attempts.
    QElapsedTimer clock;
    clock.start();
    m_window.reset();
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

// The parameter read offers Exit, when the window opens and at Start: Exit gives the read up at
// once, long before its attempts would end, with the outcome of a read that failed.
void TestWindow::exitGivesUpTheParameterRead_data()
{
    QTest::addColumn<bool>("atStart");
    QTest::newRow("opening") << false;
    QTest::newRow("start") << true;
}

void TestWindow::exitGivesUpTheParameterRead()
{
    QFETCH(bool, atStart);
    // Two requests of two attempts of 10 s each.
    devicelib::Timings().ReplyWaitFastMs = 10000;
    devicelib::Timings().Attempts = 2;
    SimDevice dev;
    dev.setPaced(false);
    SimFieldCalibration clb(dev);
    if (!atStart)
        dev.setSilent(true);
    openOn(dev);
    if (atStart) {
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->ReadingParameters() && enabled("tbStart"), 20000);
        dev.setSilent(true);
        m_window->findChild<QAction*>(QStringLiteral("tbStart"))->trigger();
    }
    QVERIFY(m_window->ReadingParameters());
    QCOMPARE(statusText(), QStringLiteral("Reading device parameters..."));
    QTRY_VERIFY(enabled("tbExit"));
    QTRY_VERIFY(dev.receivedCommands().contains(0x12));
    QElapsedTimer clock;
    clock.start();
    m_window->findChild<QAction*>(QStringLiteral("tbExit"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->ReadingParameters(), 20000);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(statusText(), QStringLiteral("Cannot read device parameters!"));
    QTRY_VERIFY(enabled("tbStart") && enabled("tbGet"));
    QVERIFY(!enabled("tbExit"));
    QVERIFY(m_window->Session() == nullptr);
    QVERIFY(clb.startFrames().isEmpty());
}

// Exit pressed while the window shows the parameter read, at the moment the read itself has
// just ended (the window has not yet taken its end): the user's Exit stands, and no calibration
// starts.
void TestWindow::exitAsTheParameterReadEndsStartsNothing()
{
    SimDevice dev;
    dev.setPaced(false);
    SimFieldCalibration clb(dev);
    openOn(dev);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->ReadingParameters() && enabled("tbStart"), 20000);
    dev.clearReceived();
    m_window->findChild<QAction*>(QStringLiteral("tbStart"))->trigger();
    QVERIFY(m_window->ReadingParameters());
    QVERIFY(enabled("tbExit"));
    // The window's thread is held up (no events) while the read asks for the parameter block,
    // gets it and ends.
    for (int i = 0; i < 2000 && !dev.receivedCommands().contains(0x0B); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QVERIFY(dev.receivedCommands().contains(0x0B));
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    m_window->findChild<QAction*>(QStringLiteral("tbExit"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->ReadingParameters(), 20000);
    QTest::qWait(1000); // a session started would have sent its start by now
    QVERIFY(m_window->Session() == nullptr);
    QVERIFY(clb.startFrames().isEmpty());
    QCOMPARE(statusText(), QStringLiteral("Cannot read device parameters!"));
    QTRY_VERIFY(enabled("tbStart") && enabled("tbGet"));
}

void TestWindow::silentDeviceAtOpeningEndsAsBefore()
{
    devicelib::Timings().ReplyWaitFastMs = 300;
    devicelib::Timings().Attempts = 2;
    SimDevice dev;
    dev.setSilent(true);
    openOn(dev);
    QCOMPARE(statusText(), QStringLiteral("Reading device parameters..."));
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->ReadingParameters(), 20000);
    QCOMPARE(statusText(), QStringLiteral("Cannot read device parameters!"));
    for (const char* name : {"edLatitude", "edLongitude", "edAltitude", "edMdec"})
        QVERIFY2(m_window->findChild<QDoubleSpinBox*>(QLatin1String(name))->isHidden(), name);
    for (const char* name : {"tbGet", "tbClear", "tbRead", "tbStart"})
        QVERIFY2(enabled(name), name);
    QVERIFY(!enabled("tbExit"));
    // Two attempts of the device information; the parameter block is not asked for.
    QCOMPARE(dev.receivedCommands().count(0x12), 2);
    QCOMPARE(dev.receivedCommands().count(0x0B), 0);
}

void TestWindow::silentDeviceAtStartLeavesTheWindowResponsive()
{
    devicelib::Timings().ReplyWaitFastMs = 1000;
    devicelib::Timings().Attempts = 2;
    SimDevice dev;
    dev.setPaced(false);
    SimFieldCalibration clb(dev);
    QByteArray memory(2048, '\0');
    const float latitude = 48.25f;
    std::memcpy(memory.data() + 218, &latitude, 4);
    dev.setParamMemory(memory);
    openOn(dev);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->ReadingParameters(), 20000);
    QCOMPARE(m_window->findChild<QDoubleSpinBox*>(QStringLiteral("edLatitude"))->value(), 48.25);
    QCOMPARE(statusText(), QString());
    QTRY_VERIFY(enabled("tbStart"));

    dev.setSilent(true);
    dev.clearReceived();
    m_window->findChild<QAction*>(QStringLiteral("tbStart"))->trigger();
    QVERIFY(m_window->ReadingParameters());
    QCOMPARE(statusText(), QStringLiteral("Reading device parameters..."));
    QVERIFY(!enabled("tbStart"));
    QVERIFY(!m_window->findChild<QComboBox*>(QStringLiteral("cbCalibrationType"))->isEnabled());
    SetProgress(41, 100);
    QTRY_COMPARE(m_window->findChild<QProgressBar*>(QStringLiteral("sbProgress"))->value(), 41);
    // The outcome is the one the window always had: no session, the text, the controls back.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->ReadingParameters(), 20000);
    QCOMPARE(statusText(), QStringLiteral("Cannot read device parameters!"));
    QVERIFY(enabled("tbStart"));
    QVERIFY(m_window->Session() == nullptr);
    QCOMPARE(memo(), QString());
    QVERIFY(clb.startFrames().isEmpty());
    QVERIFY(!dev.receivedCommands().contains(0x23));
}

// "Read" against a device that never sends its raw data: the read ends after a long reply wait
// of silence, says so and gives the controls back.
void TestWindow::readFromASilentDeviceEndsAndSaysSo()
{
    devicelib::Timings().LongReplyWaitMs = 1500;
    SimDevice dev;
    dev.setPaced(false);
    SimFieldCalibration clb(dev);
    SimFieldCalibration::Faults f;
    f.noRawData = true;
    clb.setFaults(f);
    openOn(dev);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->ReadingParameters() && enabled("tbRead"), 30000);
    m_window->findChild<QAction*>(QStringLiteral("tbRead"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(statusText(), QStringLiteral("Data are reading"), 10000);
    QVERIFY(!enabled("tbRead"));
    QTRY_COMPARE_WITH_TIMEOUT(statusText(), QStringLiteral("Cannot read from COM-port!"), 30000);
    QTRY_VERIFY(enabled("tbRead") && enabled("tbStart") && enabled("tbGet"));
    QVERIFY(dev.receivedCommands().contains(quint8(0x2D)));
}

// The cable pulled while the window reads the device parameters (as it opens, or at Start): the
// reply cut at its first byte or half-way, then no device. The status says the line was lost and
// that the parameters were not read; the controls come back and nothing starts.
void TestWindow::lineLostInTheParameterReadIsSaid_data()
{
    QTest::addColumn<bool>("atStart");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("cutAt");
    QTest::newRow("opening, device information at its start") << false << 0x12 << 0;
    QTest::newRow("opening, parameters half-way") << false << 0x0B << 1028;
    QTest::newRow("Start, device information half-way") << true << 0x12 << 87;
}

void TestWindow::lineLostInTheParameterReadIsSaid()
{
    QFETCH(bool, atStart);
    QFETCH(int, command);
    QFETCH(int, cutAt);
    SimDevice dev;
    dev.setPaced(false);
    std::atomic<bool> armed{!atStart};
    // The reply to the command goes out cut, then the device is gone (the handler runs in the
    // device's thread, which may call back into the device).
    SimDevice* device = &dev;
    dev.setHandler([device, command, cutAt, &armed](const SimPackage& p, QList<QByteArray>*) {
        if (armed && p.commandCode() == quint8(command)) {
            armed = false;
            SimFaults cut;
            cut.cutNextUnitAt = cutAt;
            device->setFaults(cut);
        }
        return false; // the device's own reply
    });
    openOn(dev);
    if (atStart) {
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->ReadingParameters() && enabled("tbStart"), 20000);
        armed = true;
        m_window->findChild<QAction*>(QStringLiteral("tbStart"))->trigger();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->ReadingParameters(), 20000);
    QCOMPARE(statusText(), QStringLiteral("Connection to the device was lost! The device parameters were not read."));
    QTRY_VERIFY(enabled("tbStart") && enabled("tbGet"));
    QVERIFY(!enabled("tbExit"));
    QVERIFY(m_window->Session() == nullptr);
    QVERIFY(!dev.isOpen());
}

// Exit during Read leaves the device sending the rest of its raw-data frame (it answers nothing
// else until the frame is out, and what it sends while no port listens is lost, as on a wire).
// The next command pressed at once waits for the frame's end, saying so with Exit offered, and
// then works the first time: one device-information request and one parameter-block request,
// never "Cannot read device parameters!". At the top rate (the frame takes 3.8 s) left at 10, 50
// and 90 % of the frame, at a third of it (4 KB bursts, 11.5 s) left half-way, in 64 KB bursts
// with pauses of 1.2 s (a device that pauses for longer than the quiet that ends a wait, 10 s)
// left at 10 %, and at 460800 (7.6 s) left at 10 %. Get waits the same way; an Exit from the
// wait says what to do, and the next Start after the frame has ended works. With
// KALVERO_FULL_SWEEP set, a third of the rate at 10 and 90 % as well, and 115200 (30.6 s) at 10
// and 90 %.
void TestWindow::commandAfterExitFromReadWaitsForTheFrame_data()
{
    QTest::addColumn<int>("rate");
    // The device's pace: bursts of this many bytes (0: steady at the line's rate), each followed
    // by a pause of gapMs.
    QTest::addColumn<int>("burst");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("lossy"); // the wire loses what no port hears (else the line holds it)
    const bool full = qEnvironmentVariableIsSet("KALVERO_FULL_SWEEP");
    // 4096 bytes take 44 ms on the line at 921600: a pause of twice that after each is a third
    // of the rate.
    for (const bool third : {false, true}) {
        for (const int percent : {10, 50, 90}) {
            if (third && percent != 50 && !full)
                continue;
            QTest::addRow("921600%s, left at %d %%, Start", third ? ", a third of the rate" : "", percent)
                << 921600 << (third ? 4096 : 0) << (third ? 89 : 0) << percent << QStringLiteral("tbStart") << true;
        }
    }
    QTest::newRow("921600, pauses of 1.2 s, left at 10 %, Start")
        << 921600 << 65536 << 1200 << 10 << QStringLiteral("tbStart") << true;
    QTest::newRow("460800, left at 10 %, Start") << 460800 << 0 << 0 << 10 << QStringLiteral("tbStart") << true;
    if (full) {
        QTest::newRow("115200, left at 10 %, Start") << 115200 << 0 << 0 << 10 << QStringLiteral("tbStart") << true;
        QTest::newRow("115200, left at 90 %, Start") << 115200 << 0 << 0 << 90 << QStringLiteral("tbStart") << true;
        QTest::newRow("921600, left at once, Start") << 921600 << 0 << 0 << 0 << QStringLiteral("tbStart") << true;
        QTest::newRow("921600, left at 30 %, Clear") << 921600 << 0 << 0 << 30 << QStringLiteral("tbClear") << true;
        QTest::newRow("921600, left at 30 %, Read") << 921600 << 0 << 0 << 30 << QStringLiteral("tbRead") << true;
        QTest::newRow("921600, left at 30 %, Start, the line holds")
            << 921600 << 0 << 0 << 30 << QStringLiteral("tbStart") << false;
    }
    QTest::newRow("921600, left at 30 %, Get") << 921600 << 0 << 0 << 30 << QStringLiteral("tbGet") << true;
    QTest::newRow("921600, left at 20 %, Start, the wait left")
        << 921600 << 0 << 0 << 20 << QStringLiteral("exit") << true;
}

void TestWindow::commandAfterExitFromReadWaitsForTheFrame()
{
    QFETCH(int, rate);
    QFETCH(int, burst);
    QFETCH(int, gapMs);
    QFETCH(int, percent);
    QFETCH(QString, command);
    QFETCH(bool, lossy);
    SimDevice dev;
    dev.setBaudRate(rate);
    dev.setOutputLostWhileReleased(lossy);
    SimFieldCalibration clb(dev);
    if (burst > 0) {
        SimFaults pace;
        pace.chunkSizes = {burst};
        pace.chunkGapMs = gapMs;
        dev.setFaults(pace);
    }
    QByteArray memory(2048, '\0'); // ptnv 0: nothing to align
    dev.setParamMemory(memory);
    openOn(dev, rate);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->ReadingParameters() && enabled("tbRead"), 30000);
    QCOMPARE(statusText(), QString());

    const qint64 before = dev.sentBytes();
    m_window->findChild<QAction*>(QStringLiteral("tbRead"))->trigger();
    const qint64 exitAt = qint64(SimFieldCalibration::rawFrame(clb.rawData()).size()) * percent / 100;
    QVERIFY(QTest::qWaitFor([&] { return dev.sentBytes() - before >= exitAt; }, 60000));
    QTRY_VERIFY(enabled("tbExit"));
    m_window->findChild<QAction*>(QStringLiteral("tbExit"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(enabled("tbStart") && m_window->Session() == nullptr, 10000);
    // The rest of the frame as the device still has it to send when the command is pressed.
    const qint64 rest = RawFrameSize - (dev.sentBytes() - before);
    QVERIFY(dev.waitForRead());
    dev.clearReceived();

    // What the window shows from the command on, looked at every few milliseconds.
    QStringList shown;
    bool waitedWithExit = false;
    QTimer look;
    connect(&look, &QTimer::timeout, &look, [&] {
        if (shown.isEmpty() || shown.last() != statusText())
            shown << statusText();
        if (statusText() == QStringLiteral("Waiting for the end of the raw data. Please wait!") && enabled("tbExit"))
            waitedWithExit = true;
    });
    look.start(5);
    QElapsedTimer clock;
    clock.start();
    const bool leaveWait = command == QStringLiteral("exit");
    m_window->findChild<QAction*>(leaveWait ? QStringLiteral("tbStart") : command)->trigger();
    if (leaveWait) {
        QTRY_VERIFY_WITH_TIMEOUT(waitedWithExit, 10000);
        m_window->findChild<QAction*>(QStringLiteral("tbExit"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(enabled("tbStart") && !m_window->ReadingParameters(), 10000);
        QCOMPARE(statusText(), QStringLiteral("The device still sends its raw data: try again later!"));
        QVERIFY(dev.receivedCommands().isEmpty()); // nothing was sent while the frame was coming
        QVERIFY(clb.startFrames().isEmpty());
        // Once the device has sent it all, Start works.
        QVERIFY(dev.waitForSent(60000));
        m_window->findChild<QAction*>(QStringLiteral("tbStart"))->trigger();
    }
    const QStringList failures{QStringLiteral("Cannot read device parameters!"),
                               QStringLiteral("Cannot read from COM-port!"),
                               QStringLiteral("The parameters are transferred with a mistake!!!")};
    const bool done = waitForResult(command, shown, failures);
    look.stop();
    QVERIFY2(done, qPrintable(shown.join(QStringLiteral(" | "))));
    // A frame with more than a moment left was waited for visibly, with Exit.
    const qint64 restMs = rest * 10000 / rate + (burst > 0 ? (rest + burst - 1) / burst * gapMs : 0);
    if (restMs > 300)
        QVERIFY2(waitedWithExit, qPrintable(shown.join(QStringLiteral(" | "))));
    // Each request went out once, after the frame: it was answered the first time.
    const QList<quint8> commands = dev.receivedCommands();
    if (command == QStringLiteral("tbGet")) {
        QCOMPARE(commands.count(quint8(0x2A)), 1);
    } else if (command == QStringLiteral("tbClear")) {
        QCOMPARE(commands.count(quint8(0x2F)), 1);
    } else if (command == QStringLiteral("tbRead")) {
        QCOMPARE(commands.count(quint8(0x2D)), 1);
    } else {
        QCOMPARE(commands.count(quint8(0x12)), 1);
        QCOMPARE(commands.count(quint8(0x0B)), 1);
        QCOMPARE(clb.startFrames().size(), 1);
    }
    // Not held beyond the frame: its rest at the device's pace, the quiet that ends the wait and
    // what a loaded machine adds.
    QVERIFY2(clock.elapsed() < restMs + 20000, qPrintable(QString::number(clock.elapsed())));
}

// Exit during Read, and the device is then power-cycled: the rest of its raw-data frame never
// comes, and it streams its ordinary output at 100 Hz instead (data packages, or sentences with
// their sums, after what it says as it starts). The next command does not take that output for
// the rest of the frame: its wait ends as soon as the line carries a unit of the device's own
// output, and the command works the first time, long before the rest of the frame could have
// come at the line's rate (about 58 s of such output at 115200 before); no "try again later".
void TestWindow::commandAfterExitFromReadOnARestartedDevice_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("output"); // "packages", "sentences" or "tss1"
    QTest::addColumn<QByteArray>("startUp");
    QTest::addColumn<QString>("command");
    const QByteArray banner("Morvane TALVO boot 2.0.40 ok, self test passed\r\n");
    QTest::newRow("115200, packages, Start") << 115200 << "packages" << QByteArray() << "tbStart";
    QTest::newRow("115200, a banner and sentences, Get") << 115200 << "sentences" << banner << "tbGet";
    QTest::newRow("921600, a banner and packages, Clear") << 921600 << "packages" << banner << "tbClear";
    QTest::newRow("921600, packages, Read") << 921600 << "packages" << QByteArray() << "tbRead";
    // A heave sensor's records carry no sum: their fixed form tells them from a frame's bytes.
    QTest::newRow("115200, a banner and TSS1 records, Start") << 115200 << "tss1" << banner << "tbStart";
}

void TestWindow::commandAfterExitFromReadOnARestartedDevice()
{
    QFETCH(int, rate);
    QFETCH(QString, output);
    QFETCH(QByteArray, startUp);
    QFETCH(QString, command);
    SimDevice dev;
    dev.setBaudRate(rate);
    dev.setOutputLostWhileReleased(true);
    SimFieldCalibration clb(dev);
    dev.setParamMemory(QByteArray(2048, '\0')); // ptnv 0: nothing to align
    openOn(dev, rate);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->ReadingParameters() && enabled("tbRead"), 30000);

    const qint64 before = dev.sentBytes();
    m_window->findChild<QAction*>(QStringLiteral("tbRead"))->trigger();
    const qint64 exitAt = qint64(RawFrameSize) * 30 / 100;
    QVERIFY(QTest::qWaitFor([&] { return dev.sentBytes() - before >= exitAt; }, 60000));
    QTRY_VERIFY(enabled("tbExit"));
    m_window->findChild<QAction*>(QStringLiteral("tbExit"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(enabled("tbStart") && m_window->Session() == nullptr, 10000);
    // The rest of the frame, had the device not been reset, and its time on the line.
    const qint64 rest = RawFrameSize - (dev.sentBytes() - before);
    const qint64 restMs = rest * 10000 / rate;
    SimStream ordinary;
    for (int i = 0; i < 20; ++i) {
        if (output == QStringLiteral("tss1")) {
            sim::SentenceSample sample;
            sample.heaveCm = qint16(-12 - i);
            sample.roll = 1.5 * i;
            sample.pitch = -2.25;
            ordinary.units.append(sim::tss1(sample));
        } else {
            ordinary.units.append(output == QStringLiteral("packages")
                                      ? sim::formatSample(0, i)
                                      : sim::nmea(QByteArray("PAPR,") + QByteArray::number(i * 1.5, 'f', 2) + ",-1.25,2.50"));
        }
    }
    ordinary.rateHz = 100;
    dev.powerCycle(startUp, ordinary);
    QVERIFY(dev.waitForRead());
    dev.clearReceived();

    QStringList shown;
    QTimer look;
    connect(&look, &QTimer::timeout, &look, [&] {
        if (shown.isEmpty() || shown.last() != statusText())
            shown << statusText();
    });
    look.start(5);
    QElapsedTimer clock;
    clock.start();
    m_window->findChild<QAction*>(command)->trigger();
    // The first command reaches the device long before the rest of the frame could have come.
    QVERIFY2(QTest::qWaitFor([&] { return !dev.receivedCommands().isEmpty(); }, int(restMs)),
             qPrintable(shown.join(QStringLiteral(" | "))));
    QVERIFY2(clock.elapsed() < restMs, qPrintable(QString::number(clock.elapsed())));
    const QStringList failures{QStringLiteral("Cannot read device parameters!"),
                               QStringLiteral("Cannot read from COM-port!"),
                               QStringLiteral("The parameters are transferred with a mistake!!!"),
                               QStringLiteral("The device still sends its raw data: try again later!")};
    const bool done = waitForResult(command, shown, failures);
    look.stop();
    QVERIFY2(done, qPrintable(shown.join(QStringLiteral(" | "))));
    const QList<quint8> commands = dev.receivedCommands();
    if (command == QStringLiteral("tbGet")) {
        QCOMPARE(commands.count(quint8(0x2A)), 1);
    } else if (command == QStringLiteral("tbClear")) {
        QCOMPARE(commands.count(quint8(0x2F)), 1);
    } else if (command == QStringLiteral("tbRead")) {
        QCOMPARE(commands.count(quint8(0x2D)), 1);
    } else {
        QCOMPARE(commands.count(quint8(0x12)), 1);
        QCOMPARE(commands.count(quint8(0x0B)), 1);
        QCOMPARE(clb.startFrames().size(), 1);
    }
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
