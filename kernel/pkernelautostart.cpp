// The kernel's recognition of a running stream, its baud-rate operations and the automatic start.

#include "kernel/pkernel.h"

#include "decoding/pdata.h"
#include "kernel/formatrecognition.h"
#include "kernel/link/packagereader.h"
#include "kernel/pemulator.h"
#include "kernel/link/protocol.h"
#include "params/pparam.h"

#include <QMutexLocker>

namespace {

// The next baud-rate code of a search: the lowest code above `after` (and at least `lowest`)
// whose rate differs from the rate of the code the search began with; -1 when none is left.
// Every rate is probed once, 921600 bit/s (code 10) included.
int nextSearchCode(int after, int stored, int lowest)
{
    const int storedRate = PParam::baudRateFromCode(stored);
    for (int code = qMax(after + 1, lowest); code <= PKernel::HighestBaudCode; ++code) {
        if (PParam::baudRateFromCode(code) != storedRate)
            return code;
    }
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The replay thread, which the kernel owns

void PKernel::createReplay()
{
    // The recognised format may travel to receivers in other threads too.
    qRegisterMetaType<P_OutputDataFormat>("P_OutputDataFormat");
    m_emulator = new PEmulator(this);
}

void PKernel::deleteReplay()
{
    // Ends a replay that still runs and waits for it.
    delete m_emulator;
    m_emulator = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Recognition

bool PKernel::identifyTextFormat(const QByteArray& package, P_OutputDataFormat& format)
{
    int hssRes = PFormatRecognition::HssResUnchanged;
    if (!PFormatRecognition::identifyTextFormat(package, *m_tss1Checker, *m_seatexChecker, format, hssRes))
        return false;
    if (hssRes != PFormatRecognition::HssResUnchanged)
        m_workingParam->image.Params.HSS_res = quint8(hssRes);
    return true;
}

bool PKernel::identifyBinaryPackage(const QByteArray& package, P_OutputDataFormat& format, bool& known)
{
    int hssRes = PFormatRecognition::HssResUnchanged;
    const bool ok = PFormatRecognition::identifyBinaryPackage(package, format, known, hssRes);
    if (hssRes != PFormatRecognition::HssResUnchanged)
        m_workingParam->image.Params.HSS_res = quint8(hssRes);
    return ok;
}

void PKernel::resolveAutoStartOutputDataFormat(QByteArray package)
{
    if (!resolveAutoStartFormatForTxtData(package))
        resolveAutoStartFormatForBinData(package);
}

bool PKernel::resolveAutoStartFormatForTxtData(QByteArray package)
{
    P_OutputDataFormat format{};
    if (!identifyTextFormat(package, format))
        return false;
    emit identifyAutoStartODF(format);
    return true;
}

void PKernel::resolveAutoStartFormatForBinData(QByteArray package)
{
    P_OutputDataFormat format{};
    bool known = false;
    if (identifyBinaryPackage(package, format, known))
        emit identifyAutoStartODF(format);
    else
        resolvePreviousAutoStartOutputDataFormat(package);
}

void PKernel::resolvePreviousAutoStartOutputDataFormat(QByteArray package)
{
    P_OutputDataFormat format{};
    if (PFormatRecognition::identifyByLengthAndSum(package, format))
        emit identifyAutoStartODF(format);
}

// ---------------------------------------------------------------------------------------------
// Change of the device's COM1 rate: 0xC2, acknowledged within the baud-change time-out

void PKernel::runChangeCOM1bps()
{
    beginOperation(Operation::ChangeCOM1bps);
    runChangeCOM1bpsStep1();
}

void PKernel::runChangeCOM1bpsStep1()
{
    if (!linkOpen()) {
        finishOperation(Operation::ChangeCOM1bps, false); // the command could not reach the device
        return;
    }
    prepareExchange(&PKernel::runChangeCOM1bpsStep2);
    sendOpCommand(CmdChangeCom1Baud);
    restartTimer(m_timeouts.baudChangeTimeout(), &PKernel::runChangeCOM1bpsStep3);
}

void PKernel::runChangeCOM1bpsStep2(QByteArray package)
{
    if (package.size() != PProtocol::AckPackageSize)
        return;
    resetExchange();
    const bool ok = isAcknowledgement(package);
    if (ok)
        m_workingParam->image.baudCode = m_workingParam->image.Params.COM1_bps_TALVO;
    finishOperation(Operation::ChangeCOM1bps, ok);
}

void PKernel::runChangeCOM1bpsStep3() { failOnTimeout(Operation::ChangeCOM1bps); }

// ---------------------------------------------------------------------------------------------
// Search of the device's rate: 0xC3 at each rate, 300 ms each

void PKernel::runCheckCOM1bps()
{
    beginOperation(Operation::CheckCOM1bps);
    m_checkCOM1FirstTry = true;
    m_searchStartCode = m_workingParam->image.baudCode;
    runCheckCOM1bpsStep1();
}

void PKernel::runCheckCOM1bpsStep1()
{
    stopTimer();
    if (!activeOperations().contains(Operation::CheckCOM1bps))
        return; // taken over while waiting for the next probe
    const bool opened = openLink();
    if (!activeOperations().contains(Operation::CheckCOM1bps))
        return; // given up while the port was opening
    if (!opened) {
        m_workingParam->resetBaudCode();
        finishOperation(Operation::CheckCOM1bps, false);
        return;
    }
    prepareExchange(&PKernel::runCheckCOM1bpsStep2);
    sendOpCommand(CmdCheckBaud);
    restartTimer(CheckBaudProbeMs, &PKernel::runCheckCOM1bpsStep3);
}

void PKernel::runCheckCOM1bpsStep2(QByteArray package)
{
    if (!isAcknowledgement(package))
        return; // other sizes and wrong sums: keep listening until the probe's time is up
    resetExchange();
    finishOperation(Operation::CheckCOM1bps, true);
}

void PKernel::runCheckCOM1bpsStep3()
{
    if (replyWaitGoesOn() || replyReadAtWaitEnd())
        return;
    resetExchange();
    const int lowest = m_workingParam->image.ProgramType == 60 ? 2 : 1;
    const int after = m_checkCOM1FirstTry ? lowest - 1 : m_workingParam->image.baudCode;
    m_checkCOM1FirstTry = false;
    const int next = nextSearchCode(after, m_searchStartCode, lowest);
    if (next < 0) {
        m_workingParam->resetBaudCode();
        finishOperation(Operation::CheckCOM1bps, false);
        return;
    }
    m_workingParam->image.baudCode = quint8(next);
    restartTimer(NextProbeMs, &PKernel::runCheckCOM1bpsStep1);
}

// ---------------------------------------------------------------------------------------------
// Automatic start: listen up to 2000 ms for a recognisable package, then join the stream

void PKernel::autoStart()
{
    beginOperation(Operation::AutoStart);
    resetSentenceCheckers();
    autoStartStep1();
}

void PKernel::autoStartStep1()
{
    const bool opened = openLink();
    if (!activeOperations().contains(Operation::AutoStart))
        return; // given up while the port was opening
    if (!opened) {
        finishOperation(Operation::AutoStart, false);
        return;
    }
    resetExchange();
    m_reader->reset();
    connect(m_serial, &PSerial::serialReceived, m_reader, &PTrevantCommandsDataReader::receiveChunk);
    connect(m_reader, &PCommandsDataReader::selectedNextPackage, this, &PKernel::resolveAutoStartOutputDataFormat);
    dropAutoStartConnections();
    m_autoStartConnections = {
        connect(this, &PKernel::identifyAutoStartODF, this, &PKernel::autoStartStep2),
        connect(m_tss1Checker, &PTSS1AndHEHDTDataChecker::identifyAutoStartODF, this, &PKernel::identifyAutoStartODF),
        connect(m_seatexChecker, &PSeatexCombinedDataChecker::identifyAutoStartODF, this,
                &PKernel::identifyAutoStartODF),
    };
    restartTimer(AutoStartListenMs, &PKernel::autoStartStep4);
}

void PKernel::dropAutoStartConnections()
{
    for (const QMetaObject::Connection& c : std::as_const(m_autoStartConnections))
        disconnect(c);
    m_autoStartConnections.clear();
}

void PKernel::autoStartStep2(P_OutputDataFormat format)
{
    stopTimer();
    autoStartStep3(true, format);
}

void PKernel::autoStartStep4()
{
    if (replyReadAtWaitEnd())
        return; // a package held until now named the format
    autoStartStep3(false, P_OutputDataFormat{});
}

void PKernel::autoStartStep3(bool ok, P_OutputDataFormat format)
{
    dropAutoStartConnections();
    disconnect(m_reader, &PCommandsDataReader::selectedNextPackage, this,
               &PKernel::resolveAutoStartOutputDataFormat);
    if (!activeOperations().contains(Operation::AutoStart))
        return; // a late recognition after another operation took the link over
    if (!ok) {
        // Not closePort(): a search over the rates that runs this start stays registered.
        closeLink(false);
        finishOperation(Operation::AutoStart, false);
        return;
    }

    {
        QMutexLocker lock(m_data->mutex());
        m_data->reset();
        m_data->current.running = 1;
        m_data->current.autoStarted = 1;
        m_data->current.begsetReceived = 1;
    }
    resetSentenceCheckers();

    m_workingParam->image.requestMode = 0;
    m_workingParam->image.OutputDataFormat = format;
    m_deviceParam->image = m_workingParam->image;
    m_deviceParam->setParams(m_deviceParam->image.Params);
    m_deviceParam->setSensorScales();
    m_data->curParamChanged();

    connect(m_reader, &PCommandsDataReader::selectedNextPackage, this, &PKernel::runTrevantStep8);
    watchRunData();

    clearSkipsAfterJoin();
    finishOperation(Operation::AutoStart, true);
}

void PKernel::clearSkipsAfterJoin()
{
    double heading = 0;
    {
        QMutexLocker lock(m_data->mutex());
        m_data->current.skipCount = 0;
        heading = m_data->current.heading;
        if (m_data->begset())
            m_data->begset()->setHeading(heading);
    }
    m_skipsAllowed = false;
    m_reader->clearSkips();
}

void PKernel::autoStartStep5()
{
    stopTimer();
    quint32 packages = 0;
    {
        QMutexLocker lock(m_data->mutex());
        packages = m_data->current.packageCount;
    }
    if (packages != 0) {
        clearSkipsAfterJoin();
        finishOperation(Operation::AutoStart, true);
        return;
    }
    {
        QMutexLocker lock(m_data->mutex());
        m_data->reset();
    }
    closeLink(false);
    finishOperation(Operation::AutoStart, false);
}

// ---------------------------------------------------------------------------------------------
// Search of the rate of a running stream: an automatic start at each rate

void PKernel::runCheckAutoStartBaudRate()
{
    beginOperation(Operation::AutoStartBaudRateCheck);
    m_autoStartBaudFirstTry = true;
    m_searchStartCode = m_workingParam->image.baudCode;
    restartTimer(FirstStreamProbeDelayMs, &PKernel::runCheckAutoStartBaudRateStep1);
}

void PKernel::runCheckAutoStartBaudRateStep1()
{
    stopTimer();
    if (!activeOperations().contains(Operation::AutoStartBaudRateCheck))
        return;
    chainTo(Operation::AutoStartBaudRateCheck, &PKernel::completeAutoStart, &PKernel::runCheckAutoStartBaudRateStep2,
            &PKernel::autoStart);
}

void PKernel::runCheckAutoStartBaudRateStep2(bool ok)
{
    // Whatever was joined is detached again; the caller joins with autoStart once more.
    resetExchange();
    if (ok) {
        {
            QMutexLocker lock(m_data->mutex());
            m_data->current.running = 0;
            m_data->current.autoStarted = 0;
        }
        finishOperation(Operation::AutoStartBaudRateCheck, true);
        return;
    }
    const int after = m_autoStartBaudFirstTry ? 0 : m_workingParam->image.baudCode;
    m_autoStartBaudFirstTry = false;
    const int next = nextSearchCode(after, m_searchStartCode, 1);
    if (next < 0) {
        // No stream at any rate: the device may just be off. The stored code stays the user's,
        // not a rate no one found.
        m_workingParam->image.baudCode = quint8(m_searchStartCode);
        finishOperation(Operation::AutoStartBaudRateCheck, false);
        return;
    }
    m_workingParam->image.baudCode = quint8(next);
    restartTimer(NextProbeMs, &PKernel::runCheckAutoStartBaudRateStep1);
}
