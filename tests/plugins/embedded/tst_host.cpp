// The built plug-in through the test host: loaded from a program folder, driven through its ten
// exports, its modal window worked by timers.

#include "tests/support/filepermissions.h"
#include "tests/support/pluginhost.h"
#include "tests/support/simdevice.h"
#include "tests/support/simfieldclb.h"
#include "tests/support/threadsanitizer.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <cstring>
#include <functional>
#include <memory>

namespace {

using SetInt = int (*)(int);
using SetName = int (*)(const char*);
using SetTime = int (*)(unsigned short);
using SetFloat = int (*)(float);
using ExecFn = int (*)();

// The device's parameter memory with a calibration site: latitude 50.45, longitude 30.52,
// altitude 120, declination 5.25 dated 2015.084 (1 February 2015), ptnv 0.
QByteArray parameterMemory()
{
    // The bytes start at zero, so an offset not written below reads as 0. The floats go in through
    // memcpy in the host's byte order because offsets such as 218 are not aligned for a float.
    QByteArray m(2048, '\0');
    auto put = [&](int offset, float v) { std::memcpy(m.data() + offset, &v, 4); };
    put(218, 50.45f);
    put(558, 5.25f);
    put(562, 30.52f);
    put(566, 120.0f);
    put(570, 1.5f);
    put(574, -2.25f);
    put(578, 3.0f);
    // The date is a decimal year: 0.084 of 365 days is 30.66, which the window is expected to show
    // as 1 February, 31 days after 1 January.
    put(582, 2015.084f);
    return m;
}

// Searches the whole tree under the window by type and object name. The result is null when
// nothing matches, and the helpers below use it unchecked, so the names given must be those the
// window sets.
template<typename T>
T* child(QWidget* w, const char* name)
{
    return w->findChild<T*>(QLatin1String(name));
}

QString statusOf(QWidget* w)
{
    return child<QLabel>(w, "sbText")->text();
}

// The text comes back with "\n" between its lines, so expected strings use "\n" here, while the
// saved files are checked for "\r\n".
QString memoOf(QWidget* w)
{
    return child<QPlainTextEdit>(w, "mResponse")->toPlainText();
}

// A busy machine may hold a session back for a while, so waits for what a session does are long. Each ends as soon as its condition holds.
constexpr int Patience = 60000;

// Runs the event loop while it waits, so the window's sessions go on meanwhile. A timeout gives
// false and fails nothing by itself, so callers wrap the call in QVERIFY.
bool waitEnabled(QWidget* w, const char* action, int ms = Patience)
{
    return QTest::qWaitFor([&] { return child<QAction>(w, action)->isEnabled(); }, ms);
}

// A language file of the plug-ins: text n reads "t<n>" for every n.
QByteArray numberedLanguageFile()
{
    // Each text is one length byte, then its characters as two bytes each, low byte first. Text 6
    // is "t6", stored as 02 74 00 36 00. The 700 texts reach past 686, the highest number a
    // caption is checked for.
    QByteArray bytes;
    for (int n = 0; n < 700; ++n) {
        const QString text = QStringLiteral("t%1").arg(n);
        // The length counts characters, not bytes: "t10" gives 3, followed by six bytes. The
        // longest text, such as "t699", has four characters, so one byte holds the count.
        bytes.append(char(text.size()));
        for (const QChar c : text) {
            bytes.append(char(c.unicode() & 0xFF));
            bytes.append(char(c.unicode() >> 8));
        }
    }
    return bytes;
}

} // namespace

// Tests of the plug-in's window against a simulated device. The plug-in is loaded once and keeps
// what its setters were given from one test to the next, while the device and its calibration side
// are made anew for each test. A test that needs the device calls useDevice() first, then passes a
// script to execWith(), which runs it inside the window's modal loop and closes the window. What
// the device received and the files written are mostly checked after that.
class TestHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void symbolTableHoldsTheNineFunctions();
    void parametersShownAndStartPayload();
    void parametersUnreadableAreHidden();
    void threeDRunToAcceptAndSecondExec();
    void captionsComeFromTheirTextNumbers();
    void responseTexts();
    void rawDataLines_data();
    void rawDataLines();
    void closingMidRunSendsStopAndWritesLog();
    void saveResponse();
    void saveResponseNamesAndAsksAboutTheFileWritten_data();
    void saveResponseNamesAndAsksAboutTheFileWritten();
    void saveResponseRefusesAReadOnlyFileBeforeAsking();

private:
    // Runs Exec with `script` started inside its modal loop; the window is closed afterwards.
    int execWith(const std::function<void(QDialog*)>& script);
    // Call it before execWith(): the window takes its port from the start values when it opens,
    // and init() has left "/dev/null" there.
    void useDevice();

    // Shared by all the tests, so its program and data folders, and the values set in the plug-in,
    // outlive a single test.
    std::unique_ptr<PluginHost> m_host;
    std::unique_ptr<SimDevice> m_dev;
    // Built on a reference to *m_dev, so it has to go before the device does. Declared after it,
    // it is also destroyed first when the members are.
    std::unique_ptr<SimFieldCalibration> m_clb;
};

void TestHost::initTestCase()
{
    // A check that fails in initTestCase() makes Qt Test skip the test functions, so they can use
    // m_host without testing it.
    m_host = std::make_unique<PluginHost>(QStringLiteral(EMBEDDED_PLUGIN_FILE));
    QVERIFY(m_host->isValid());
    QVERIFY2(m_host->load(QStringLiteral("plugins/Embedded")), qPrintable(m_host->errorString()));
}

void TestHost::init()
{
    m_dev = std::make_unique<SimDevice>();
    m_dev->setPaced(false);
    m_dev->setParamMemory(parameterMemory());
    m_clb = std::make_unique<SimFieldCalibration>(*m_dev);
    // Put back for each test, because some tests set 1 second and the plug-in would keep it.
    m_host->resolve<SetTime>("SetAccumulationTime")(10);
    // A test that uses no device must not reach the port an earlier one used: its pseudo-terminal
    // is freed at that test's end and may by now be a test's device running beside this one.
    m_host->resolve<SetName>("SetSerialName")("/dev/null");
}

void TestHost::cleanup()
{
    // The calibration side refers to the device, so it is released first.
    m_clb.reset();
    m_dev.reset();
}

void TestHost::useDevice()
{
    const QByteArray port = m_dev->portName().toLocal8Bit();
    m_host->resolve<SetName>("SetSerialName")(port.constData());
    m_host->resolve<SetInt>("SetSerialBaudRate")(115200);
}

// Exec returns when its window closes, so the script cannot simply follow the call. A timer
// started beforehand fires inside the modal loop, finds the window, runs the script and closes the
// window, which lets Exec return its result.
int TestHost::execWith(const std::function<void(QDialog*)>& script)
{
    QTimer poll;
    poll.setInterval(20);
    bool ran = false;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // The object name keeps the script from starting on some other modal dialog. Until the
        // right window is visible, the timer just tries again 20 ms later.
        if (ran || !window || !window->isVisible() || window->objectName() != QStringLiteral("TMainWindow"))
            return;
        // Marked and stopped before the wait and the script, since both run the event loop and a
        // further tick would otherwise start the script a second time.
        ran = true;
        poll.stop();
        // The window reads the device parameters as it opens, without blocking.
        QVERIFY(QTest::qWaitFor([&] { return statusOf(window) != QStringLiteral("Reading device parameters..."); },
                                60000));
        // A check that fails in the script returns from the script alone, so the close below still
        // ends Exec.
        script(window);
        window->close();
    });
    poll.start();
    const int result = m_host->resolve<ExecFn>("Exec")();
    // QVERIFY contains a plain "return;", which does not compile in a function returning int,
    // hence the lambda. It catches an Exec that came back without the script having run.
    [&] { QVERIFY(ran); }();
    return result;
}

void TestHost::symbolTableHoldsTheNineFunctions()
{
    SKIP_UNDER_THREAD_SANITIZER(threadsanitizer::ProcessStarted); // nm
    QProcess nm;
    // -D reads the dynamic symbol table and --defined-only leaves out what the library imports, so
    // what remains is what the plug-in exports.
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), m_host->pluginFile()});
    if (!nm.waitForStarted())
        QSKIP("nm is not installed");
    QVERIFY(nm.waitForFinished());
    QStringList names;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        // A symbol line has three fields, address, type and name, as in "0000000000001139 T Exec".
        // The empty piece after the last line feed does not, and is dropped.
        if (parts.size() == 3)
            names << QString::fromLatin1(parts[2]);
    }
    // Sorted because the order of nm's output does not matter here. The lists are compared whole,
    // so an extra export fails the test just as a missing one does.
    names.sort();
    QCOMPARE(names, (QStringList{"Exec", "OutputLeft", "SetAccumulationTime", "SetAltitude", "SetLatitude",
                                 "SetLongitude", "SetMdecDate", "SetProgramType", "SetSerialBaudRate",
                                 "SetSerialName"}));
    // Every setter answers 0.
    QCOMPARE(m_host->resolve<SetInt>("SetProgramType")(222), 0);
    QCOMPARE(m_host->resolve<SetFloat>("SetMdecDate")(2015.5f), 0);
}

void TestHost::parametersShownAndStartPayload()
{
    useDevice();
    const int result = execWith([&](QDialog* w) {
        QCOMPARE(child<QComboBox>(w, "cbCOMPort")->currentText(), m_dev->portName());
        QCOMPARE(child<QComboBox>(w, "cbCalibrationType")->currentText(), QStringLiteral("3D"));
        auto* lat = child<QDoubleSpinBox>(w, "edLatitude");
        QVERIFY(!lat->isHidden());
        // The device holds a float, about 50.4500008 for 50.45f, which would not equal the double
        // 50.45. The comparison holds because the spin box rounds to its decimals.
        QCOMPARE(lat->value(), 50.45);
        QCOMPARE(child<QDoubleSpinBox>(w, "edLongitude")->value(), 30.52);
        QCOMPARE(child<QDoubleSpinBox>(w, "edAltitude")->value(), 120.0);
        QCOMPARE(child<QDoubleSpinBox>(w, "edMdec")->value(), 5.25);
        QCOMPARE(child<QDateEdit>(w, "dtpDate")->date(), QDate(2015, 2, 1));
        // An empty status bar is the sign that the parameters were read; the test with unreadable
        // parameters expects a message here.
        QCOMPARE(statusOf(w), QString());
        QVERIFY(child<QAction>(w, "tbStart")->isEnabled());
        QVERIFY(!child<QAction>(w, "tbAccept")->isEnabled());

        // Reference azimuth 10.0 less the declination field 5.00; 1 min 30 s.
        child<QDoubleSpinBox>(w, "edMdec")->setValue(5.0);
        // Both fields are changed from what the device gave, so the payload below shows that the
        // edited declination 5.00, not the stored 5.25, is subtracted.
        child<QDoubleSpinBox>(w, "edRefAzimuth")->setValue(10.0);
        child<QTimeEdit>(w, "seAccumulationTime")->setTime(QTime(0, 1, 30));
        child<QAction>(w, "tbStart")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return m_clb->startFrames().size() == 1; }, Patience));
        const QByteArray f = m_clb->startFrames().first();
        QCOMPARE(f.size(), 30);
        char frame[30];
        // The fields are copied out by offset because they are not aligned: the reference azimuth
        // is a float at 6, the seconds a 16-bit number at 10 and the date a float at 24, all read
        // in the host's byte order.
        std::memcpy(frame, f.constData(), sizeof frame);
        float ref;
        quint16 seconds;
        float date;
        std::memcpy(&ref, frame + 6, 4);
        std::memcpy(&seconds, frame + 10, 2);
        std::memcpy(&date, frame + 24, 4);
        QCOMPARE(ref, 5.0f);
        // 1 min 30 s travels as 90 whole seconds.
        QCOMPARE(seconds, quint16(90));
        QCOMPARE(date, 2015.084f);
        QVERIFY(waitEnabled(w, "tbExit"));
        // The range of the bar follows the time entered: 90 * 98 = 8820 steps. It is set some time
        // after the start, so the test waits for it.
        QTRY_COMPARE_WITH_TIMEOUT(child<QProgressBar>(w, "sbProgress")->maximum(), 90 * 98, Patience);
        QVERIFY(memoOf(w).contains(QStringLiteral("Mdec                   = 5.00")));
        child<QAction>(w, "tbExit")->trigger();
        // The spelling has to match the window's text letter for letter.
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(w), QStringLiteral("Calibration results have been denyed!"), Patience);
    });
    QCOMPARE(result, 2);
}

void TestHost::parametersUnreadableAreHidden()
{
    // A character device that is no serial port: every request fails at once.
    m_host->resolve<SetName>("SetSerialName")("/dev/null");
    execWith([&](QDialog* w) {
        QCOMPARE(child<QComboBox>(w, "cbCOMPort")->currentText(), QStringLiteral("/dev/null"));
        // isHidden() tells whether the field itself was hidden, whatever the state of its parents.
        for (const char* name : {"edLatitude", "edLongitude", "edAltitude", "edMdec"})
            QVERIFY2(child<QDoubleSpinBox>(w, name)->isHidden(), name);
        QVERIFY(child<QDateEdit>(w, "dtpDate")->isHidden());
        QCOMPARE(statusOf(w), QStringLiteral("Cannot read device parameters!"));
        // A Start that cannot read them says so again and starts nothing.
        child<QAction>(w, "tbGet")->trigger();
        // This other message replaces the one from opening the window, so when "Cannot read device
        // parameters!" is seen again below, it comes from Start.
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(w), QStringLiteral("Cannot open COM-port!"), Patience);
        // An action triggered while a session is still ending might be disabled and do nothing, so
        // Start is awaited first.
        QTRY_VERIFY_WITH_TIMEOUT(child<QAction>(w, "tbStart")->isEnabled(), Patience);
        child<QAction>(w, "tbStart")->trigger();
        QCOMPARE(memoOf(w), QString());
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(w), QStringLiteral("Cannot read device parameters!"), Patience);
    });
}

void TestHost::threeDRunToAcceptAndSecondExec()
{
    useDevice();
    // One second keeps the accumulation short, as this run goes through to its end.
    m_host->resolve<SetTime>("SetAccumulationTime")(1);
    // Differs from the 50.45 in the device's memory, so the memo line checked below tells which
    // source was used: the device's value is expected to win over the setter's.
    m_host->resolve<SetFloat>("SetLatitude")(11.5f);
    execWith([&](QDialog* w) {
        QCOMPARE(child<QTimeEdit>(w, "seAccumulationTime")->time(), QTime(0, 0, 1));
        child<QAction>(w, "tbStart")->trigger();
        QVERIFY(waitEnabled(w, "tbAccept"));
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(w), QStringLiteral("Please, accept or deny calibration results!"), Patience);
        // While a result waits for an answer, neither a new run nor another calibration type can
        // be chosen.
        QVERIFY(!child<QAction>(w, "tbStart")->isEnabled());
        QVERIFY(!child<QComboBox>(w, "cbCalibrationType")->isEnabled());
        child<QAction>(w, "tbAccept")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(w), QStringLiteral("Calibration results have been accepted!"), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(child<QAction>(w, "tbStart")->isEnabled(), Patience);
        QCOMPARE(m_clb->accepts(), 1);
        const QString memo = memoOf(w);
        QVERIFY(memo.contains(QStringLiteral("Latitude               = 50.45\n")));
        // The same number, 87, is labelled "%UsedPts" after a run and "Reserved" after a Get, so
        // the label shows where the result came from.
        QVERIFY(memo.contains(QStringLiteral("%UsedPts   = 87\n")));
        QVERIFY(memo.contains(QStringLiteral("Tm_c       =  1.01000  0.02000 -0.03000\n")));
        QVERIFY(memo.contains(QStringLiteral("Hm0        =   12.50   -7.25    3.13\n")));
    });
    // A second Exec without setter calls: the same start values (port, time), a new window with
    // an empty memo and the device's parameters read afresh; a Get prints the stored result
    // with "Reserved", the mark of the first run's result not carried over.
    QByteArray memory = parameterMemory();
    const float latitude = 12.25f;
    // A third latitude, different from both 50.45 and 11.5: finding it in the second window shows
    // that the device was read again and nothing was kept from the first.
    std::memcpy(memory.data() + 218, &latitude, 4);
    m_dev->setParamMemory(memory);
    // Empties the record of commands, so the 0x0B looked for at the end must have been sent by the
    // second window.
    m_dev->clearReceived();
    execWith([&](QDialog* w) {
        QCOMPARE(child<QComboBox>(w, "cbCOMPort")->currentText(), m_dev->portName());
        QCOMPARE(child<QTimeEdit>(w, "seAccumulationTime")->time(), QTime(0, 0, 1));
        QCOMPARE(child<QDoubleSpinBox>(w, "edLatitude")->value(), 12.25);
        QCOMPARE(statusOf(w), QString());
        QCOMPARE(memoOf(w), QString());
        QVERIFY(child<QAction>(w, "tbGet")->isEnabled());
        child<QAction>(w, "tbGet")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(memoOf(w).contains(QStringLiteral("Hm0")), Patience);
        // startsWith also checks that nothing was printed ahead of the result in the new memo.
        QVERIFY2(memoOf(w).startsWith(QStringLiteral("ClbType    = 23\nUsedPos    = 4\nReserved   = 87\nSuccess    = 1\n")),
                 qPrintable(memoOf(w)));
    });
    QVERIFY(m_dev->receivedCommands().contains(0x0B));
}

void TestHost::captionsComeFromTheirTextNumbers()
{
    // Every text of the language file names its own number, so a caption shows which text it
    // took.
    const QString language = m_host->programFolder() + QStringLiteral("configs/plugins.lng");
    // The path is joined without a separator, so programFolder() has to end with one.
    QVERIFY(QDir().mkpath(m_host->programFolder() + QStringLiteral("configs")));
    {
        // The inner block closes the file, so its contents are on disk before Exec loads the
        // texts.
        QFile file(language);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(numberedLanguageFile());
    }
    // The program folder is shared with the later tests, which expect the English texts. The guard
    // removes the file even when a check fails and returns early.
    const auto removeLanguage = qScopeGuard([&] { QFile::remove(language); });
    useDevice();
    execWith([&](QDialog* w) {
        // Some captions join two texts with a space, here numbers 500 and 10. The labels with
        // units do the same: "t87 t59".
        QCOMPARE(w->windowTitle(), QStringLiteral("t500 t10"));
        const QList<QPair<const char*, const char*>> actions{
            {"tbGet", "t598"},  {"tbClear", "t536"},  {"tbRead", "t599"},   {"tbStart", "t6"},
            {"tbNext", "t503"}, {"tbStopRun", "t683"}, {"tbFinish", "t682"}, {"tbAccept", "t504"},
            {"tbExit", "t2"},   {"tbClearResponse", "t618"}, {"tbSaveResponse", "t619"}};
        for (const auto& [name, text] : actions)
            QCOMPARE(child<QAction>(w, name)->text(), QLatin1String(text));
        const QList<QPair<const char*, const char*>> groups{
            {"gbPreferences", "t600"}, {"gbInputData", "t505"}, {"gbResponse", "t597"}};
        for (const auto& [name, text] : groups)
            QCOMPARE(child<QGroupBox>(w, name)->title(), QLatin1String(text));
        // lbMdec is the exception: its caption is expected to stay in English with the language
        // file loaded.
        const QList<QPair<const char*, const char*>> labels{
            {"lbCOMPort", "t601"},           {"lbCalibrationType", "t98"}, {"lbRefAzimuth", "t423 t59"},
            {"lbAccumulationTime", "t97"},   {"lbLatitude", "t87 t59"},    {"lbLongitude", "t88 t59"},
            {"lbAltitude", "t89 t94"},       {"lbDate", "t122"},           {"lbRelativePositionsIn", "t502"},
            {"lbBias", "t175"},              {"lbMdec", "Magnetic declination (deg)"}};
        for (const auto& [name, text] : labels)
            QCOMPARE(child<QLabel>(w, name)->text(), QLatin1String(text));
        auto items = [&](const char* name) {
            auto* box = child<QComboBox>(w, name);
            QStringList l;
            for (int i = 0; i < box->count(); ++i)
                l << box->itemText(i);
            return l;
        };
        // The second entry is put together from two texts, 99 and 617, with a dash between them.
        QCOMPARE(items("cbCalibrationType"), (QStringList{"t99", "t99 - t617", "t100", "t422", "t686"}));
        QCOMPARE(items("cbRelativePositionsIn"), (QStringList{"t59", "t425"}));

        // The sessions' texts come from the same table.
        child<QAction>(w, "tbClear")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(w), QStringLiteral("t602"), Patience);
        // The clearing session must be over before the next Start can be triggered.
        QTRY_VERIFY_WITH_TIMEOUT(child<QAction>(w, "tbStart")->isEnabled(), Patience);
        // The type is told by its text: the Zone 3D entry starts a Zone 3D run.
        child<QComboBox>(w, "cbCalibrationType")->setCurrentIndex(3);
        child<QAction>(w, "tbStart")->trigger();
        QVERIFY(waitEnabled(w, "tbNext"));
        // The state that responseTexts() sees as "Select next relative position!" when no language
        // file is present.
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(w), QStringLiteral("t427"), Patience);
        QVERIFY(child<QDoubleSpinBox>(w, "edBias")->isEnabled());
        child<QAction>(w, "tbExit")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(child<QAction>(w, "tbStart")->isEnabled(), Patience);
    });
    QVERIFY(m_dev->receivedCommands().contains(0x24));
}

void TestHost::responseTexts()
{
    useDevice();
    m_clb->setPositionDelayMs(50);
    m_host->resolve<SetTime>("SetAccumulationTime")(1);
    execWith([&](QDialog* w) {
        child<QAction>(w, "tbGet")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(memoOf(w).contains(QStringLiteral("Reserved   = 87\n")), Patience);
        QVERIFY(memoOf(w).startsWith(QStringLiteral("ClbType    = 23\nUsedPos    = 4\n")));
        QTRY_VERIFY_WITH_TIMEOUT(child<QAction>(w, "tbStart")->isEnabled(), Patience);
        // Cleared so that what is looked for after the next run cannot be matched by the lines of
        // the Get.
        child<QAction>(w, "tbClearResponse")->trigger();
        QCOMPARE(memoOf(w), QString());

        auto* type = child<QComboBox>(w, "cbCalibrationType");
        type->setCurrentIndex(3);
        QCOMPARE(type->currentText(), QStringLiteral("Zone 3D"));
        child<QAction>(w, "tbStart")->trigger();
        QVERIFY(waitEnabled(w, "tbNext"));
        QVERIFY(child<QDoubleSpinBox>(w, "edBias")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(w), QStringLiteral("Select next relative position!"), Patience);
        child<QAction>(w, "tbNext")->trigger();
        // The memo is read once, as soon as this line is there, so the other lines of the position
        // have to be printed before it or together with it.
        QTRY_VERIFY_WITH_TIMEOUT(memoOf(w).contains(QStringLiteral("USW        = 1000000000000001\n")), Patience);
        const QString memo = memoOf(w);
        QVERIFY(memo.contains(QStringLiteral("CurrPos    = 1\nRemPos     = 5\nSuccess    = 1\n")));
        QVERIFY(memo.contains(QStringLiteral("Angles     =    45.5000    -1.2500     2.5000\n")));
        QVERIFY(memo.contains(QStringLiteral("Mags       =     0.1250    -0.5000     0.7500\n")));
        QVERIFY(waitEnabled(w, "tbExit"));
        child<QAction>(w, "tbExit")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(child<QAction>(w, "tbStart")->isEnabled(), Patience);
    });
}

void TestHost::rawDataLines_data()
{
    // "type" is the index in the calibration type box. "lines" is the 352000 bytes of raw data
    // divided by the record size: 352000 / 16 = 22000 and 352000 / 20 = 17600.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("lines");
    QTest::newRow("3D") << 2 << 22000;
    QTest::newRow("VG3D") << 4 << 17600;
}

void TestHost::rawDataLines()
{
    QFETCH(int, type);
    QFETCH(int, lines);
    // Record 0: -2, 3, 1.5, -0.25, 100.125 (and 65535 at 16 for the 20-byte form).
    QByteArray raw(352000, '\0');
    const qint16 a = -2, b = 3;
    const float x = 1.5f, y = -0.25f, z = 100.125f;
    const quint16 u = 65535;
    // The record is packed: two 16-bit numbers at 0 and 2, three floats at 4, 8 and 12. In the
    // 16-byte form, the number at 16 already belongs to record 1, so it does not show in the first
    // line.
    std::memcpy(raw.data(), &a, 2);
    std::memcpy(raw.data() + 2, &b, 2);
    std::memcpy(raw.data() + 4, &x, 4);
    std::memcpy(raw.data() + 8, &y, 4);
    std::memcpy(raw.data() + 12, &z, 4);
    std::memcpy(raw.data() + 16, &u, 2);
    m_clb->setRawData(raw);
    useDevice();
    execWith([&](QDialog* w) {
        child<QComboBox>(w, "cbCalibrationType")->setCurrentIndex(type);
        child<QAction>(w, "tbRead")->trigger();
        // The whole count is checked right after more than 100 lines are seen, so this relies on
        // the window adding its lines in one go, without running the event loop in between.
        QTRY_VERIFY_WITH_TIMEOUT(child<QPlainTextEdit>(w, "mResponse")->blockCount() > 100, Patience);
        const QStringList text = memoOf(w).split(QLatin1Char('\n'));
        // The last line ends with a line feed, so splitting gives one more, empty piece: 22001 for
        // 22000 lines.
        QCOMPARE(text.size(), lines + 1);
        // The 20-byte form shows the number stored at offset 16 as its second column, ahead of the
        // fields that precede it in the record.
        if (lines == 17600)
            QCOMPARE(text.first(), QStringLiteral("    0  65535     -2      3    1.50000   -0.25000  100.12500"));
        else
            QCOMPARE(text.first(), QStringLiteral("    0     -2      3    1.50000   -0.25000  100.12500"));
        QCOMPARE(text.last(), QString());
    });
}

void TestHost::closingMidRunSendsStopAndWritesLog()
{
    useDevice();
    SimFieldCalibration::Faults f;
    // With no position delivered, the run is still under way when the script ends and execWith()
    // closes the window.
    f.noPosition = true;
    m_clb->setFaults(f);
    // Starts from an empty data folder, so the log counted at the end is the one from this run.
    QDir(m_host->dataFolder()).removeRecursively();
    execWith([&](QDialog* w) {
        child<QComboBox>(w, "cbCalibrationType")->setCurrentIndex(3);
        child<QAction>(w, "tbStart")->trigger();
        QVERIFY(waitEnabled(w, "tbNext"));
        child<QAction>(w, "tbNext")->trigger();
        QVERIFY(waitEnabled(w, "tbStopRun"));
        // Forgets the commands of the start and the position, leaving those sent from here on,
        // when the window is closed.
        m_dev->clearReceived();
    });
    // The last command may reach the simulated device a little after Exec has returned.
    QVERIFY(m_dev->waitForCommands(1));
    QCOMPARE(m_dev->receivedCommands().last(), quint8(0xFE));
    const QStringList logs = QDir(m_host->dataFolder()).entryList({QStringLiteral("EmbZoneClb-*.csv")});
    QCOMPARE(logs.size(), 1);
}

void TestHost::saveResponse()
{
    useDevice();
    const QString target = m_host->dataFolder() + QStringLiteral("saved.log");
    execWith([&](QDialog* w) {
        child<QAction>(w, "tbGet")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(memoOf(w).contains(QStringLiteral("Hm0")), Patience);
        // Set up before the trigger, because the save dialog holds trigger() until it is closed.
        // The timer then fires inside the dialog's own event loop.
        QTimer::singleShot(200, w, [&] {
            auto* dialog = w->findChild<QFileDialog*>(QStringLiteral("sdResponse"));
            QVERIFY(dialog);
            // absolutePath() brings both folders to one form, without a trailing separator.
            QCOMPARE(QDir(dialog->directory()).absolutePath(), QDir(m_host->dataFolder()).absolutePath());
            QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Response log file (*.log)")});
            QVERIFY(dialog->selectedFiles().value(0).endsWith(QStringLiteral(".log")));
            // "fileNameEdit" is the name Qt gives the field in its own file dialog; a native
            // dialog has no such child.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(QStringLiteral("saved"));
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        child<QAction>(w, "tbSaveResponse")->trigger();
    });
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("ClbType    = 23\r\nUsedPos    = 4\r\n"));
    // Each line feed should have a carriage return before it, so two line feeds in a row would
    // mean a bare one.
    QVERIFY(!bytes.contains("\n\n"));
}

void TestHost::saveResponseNamesAndAsksAboutTheFileWritten_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<int>("answer"); // to the question, when one is asked
    QTest::addColumn<QString>("written");

    // NoButton as the answer stands for "no question expected". An empty "written" means that no
    // file is to be written.
    const int none = QMessageBox::NoButton;
    QTest::newRow("a dot in the name") << "resp.v2" << QStringList{} << none << "resp.v2.log";
    // The existing "resp.v2" is not the file that gets written, so it raises no question and has
    // to survive.
    QTest::newRow("a file under the typed name only") << "resp.v2" << QStringList{"resp.v2"} << none << "resp.v2.log";
    QTest::newRow("the suffixed file, kept")
        << "resp.v2" << QStringList{"resp.v2", "resp.v2.log"} << int(QMessageBox::No) << QString();
    QTest::newRow("the suffixed file, replaced")
        << "resp.v2" << QStringList{"resp.v2", "resp.v2.log"} << int(QMessageBox::Yes) << "resp.v2.log";
    QTest::newRow("a name with the suffix, replaced")
        << "saved.log" << QStringList{"saved.log"} << int(QMessageBox::Yes) << "saved.log";
    // The dot already typed serves the suffix: "resp.log", not "resp..log".
    QTest::newRow("a trailing dot") << "resp." << QStringList{} << none << "resp.log";
}

// The name typed gets ".log" when it has not got it; one question before replacing a file, about
// the file written; No shows the dialog again with the name as typed (cancelled here), and every
// file keeps its bytes.
void TestHost::saveResponseNamesAndAsksAboutTheFileWritten()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, existing);
    QFETCH(int, answer);
    QFETCH(QString, written);

    QDir data(m_host->dataFolder());
    data.removeRecursively();
    QVERIFY(QDir().mkpath(data.path()));
    // The contents carry the file's own name, so a file overwritten with or exchanged for another
    // is noticed.
    const auto before = [](const QString& name) { return QByteArray("an earlier file: ") + name.toLatin1(); };
    for (const QString& name : existing) {
        QFile f(data.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(before(name)) == before(name).size());
    }
    QStringList questions;
    QStringList offeredAgain;
    int dialogs = 0;
    execWith([&](QDialog* w) {
        // The memo is filled directly, so the test needs no device.
        child<QPlainTextEdit>(w, "mResponse")->setPlainText(QStringLiteral("ClbType    = 23"));
        QTimer poll;
        connect(&poll, &QTimer::timeout, &poll, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // A question may lie over the file dialog; the active modal widget is then the box,
            // and it is answered before the dialog is touched again.
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                questions << box->text();
                // A box that was not expected is answered with No, so the test goes on and fails
                // at the count of questions instead of hanging.
                box->button(answer == QMessageBox::NoButton ? QMessageBox::No : QMessageBox::StandardButton(answer))
                    ->click();
            } else if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && dialog->isVisible()) {
                // The first dialog gets the typed name. A later one is noted and cancelled, which
                // ends the save and lets the script return.
                if (++dialogs == 1) {
                    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
                    QMetaObject::invokeMethod(dialog, "accept");
                } else {
                    offeredAgain << dialog->selectedFiles();
                    dialog->reject();
                }
            }
        });
        poll.start(20);
        child<QAction>(w, "tbSaveResponse")->trigger();
    });

    const bool asked = answer != QMessageBox::NoButton;
    QCOMPARE(questions.size(), asked ? 1 : 0);
    if (asked) {
        // When the file is kept, "written" is empty, so the name asked about is rebuilt: "resp.v2"
        // becomes "resp.v2.log".
        const QString about = written.isEmpty() ? typed + QStringLiteral(".log") : written;
        QCOMPARE(questions.first(), about + QStringLiteral(" already exists.\nDo you want to replace it?"));
    }
    if (written.isEmpty()) {
        QCOMPARE(dialogs, 2);
        QCOMPARE(offeredAgain, QStringList{data.filePath(typed)});
    } else {
        QCOMPARE(dialogs, 1);
        QFile f(data.filePath(written));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The memo had no line end, yet the file's last line gets one.
        QCOMPARE(f.readAll(), QByteArray("ClbType    = 23\r\n"));
    }
    for (const QString& name : existing) {
        if (name == written)
            continue;
        QFile f(data.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before(name));
    }
    // Also catches stray files. With "resp.v2" there and "resp.v2.log" new, 1 + 1 = 2; with both
    // there and one replaced, 2 + 0 = 2.
    QCOMPARE(data.entryList(QDir::Files).size(), existing.size() + (written.isEmpty() || existing.contains(written) ? 0 : 1));
}

// A response log the window can see it cannot write (a read-only file) is said before any
// question about replacing it; the dialog comes again, and the file keeps its bytes.
void TestHost::saveResponseRefusesAReadOnlyFileBeforeAsking()
{
    QDir data(m_host->dataFolder());
    data.removeRecursively();
    QVERIFY(QDir().mkpath(data.path()));
    const QByteArray before("an earlier response log");
    {
        QFile f(data.filePath(QStringLiteral("resp.log")));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(before) == before.size());
    }
    QVERIFY(QFile::setPermissions(data.filePath(QStringLiteral("resp.log")),
                                  QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QStringList boxes;
    int dialogs = 0;
    execWith([&](QDialog* w) {
        child<QPlainTextEdit>(w, "mResponse")->setPlainText(QStringLiteral("ClbType    = 23"));
        QTimer poll;
        connect(&poll, &QTimer::timeout, &poll, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes << box->text();
                // The refusal has an Ok button. A box without one, such as a question, is
                // dismissed, but its text has been recorded and the count of boxes below fails.
                if (QAbstractButton* button = box->button(QMessageBox::Ok))
                    button->click();
                else
                    box->reject();
            } else if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && dialog->isVisible()) {
                if (++dialogs == 1) {
                    // Typed without the suffix: the read-only "resp.log" is met only once ".log"
                    // has been added.
                    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("resp"));
                    QMetaObject::invokeMethod(dialog, "accept");
                } else {
                    dialog->reject();
                }
            }
        });
        poll.start(20);
        // Lives to the end of the script and so covers the whole save, which takes place inside
        // trigger().
        const FilePermissionsHonoured honoured;
        child<QAction>(w, "tbSaveResponse")->trigger();
    });
    // Made writable again before the first check, because a failing check returns at once and
    // would leave the file read-only.
    QFile::setPermissions(data.filePath(QStringLiteral("resp.log")), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(boxes.size(), 1);
    // Shown with its path joined against a break inside it, and read as written.
    QVERIFY(boxes.first().contains(QChar(0x2060)));
    // remove() changes the recorded text itself, so the check for the joining character has to
    // come before it.
    QCOMPARE(boxes.first().remove(QChar(0x2060)),
             QStringLiteral("Cannot write ") + data.filePath(QStringLiteral("resp.log"))
                 + QStringLiteral(" (Permission denied: the file is read-only)!"));
    // The dialog that was refused and the one shown again, which the script cancelled.
    QCOMPARE(dialogs, 2);
    QFile f(data.filePath(QStringLiteral("resp.log")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because a class with Q_OBJECT is defined in this .cpp.
QTEST_MAIN(TestHost)
#include "tst_host.moc"
