// Runs of the device: the Trevant run (continuous or in request mode), the request-mode polls,
// the snapshot, the ADC-data run, and the streaming steps that take every package of a run
// through its check, its decoder, the averaging, the views and the recorder.
//
// Lock discipline: PData's lock is held around a decoder call with the averaging and the copy of
// the averaged record; the recorders take it themselves; never held while a signal is emitted
// or the stop operation runs.

#include "kernel/pkernel.h"

#include "decoding/pdata.h"
#include "kernel/link/packagereader.h"
#include "kernel/pbegset.h"
#include "kernel/poutputformats.h"
#include "kernel/link/protocol.h"
#include "params/pparam.h"

#include <QMutexLocker>

#include <cmath>
#include <span>
#include <utility>

namespace {

constexpr int kStartDelayMs = 200;        // the start command after the parameters arrived
constexpr int kAdcStartDelayMs = 100;
constexpr int kStartAckMs = 1000;         // the start command's acknowledgement
constexpr int kRequestStreamDelayMs = 200; // request mode: streaming begins after the ack
constexpr int kPollMs = 20;
// A request poll waits for the seven parts of the status word; a device that stops answering
// ends it after this many requests.
constexpr int kMaxRequestPolls = 100;

} // namespace

void PKernel::connectRunSignals()
{
    createSentenceCheckers();
    // The recorder may fail in the replay thread too; the kernel takes it up in its own thread.
    connect(m_data, &PData::recordingFailed, this, &PKernel::onRecordingFailed, Qt::QueuedConnection);
}

void PKernel::onRecordingFailed(const QString& message)
{
    setRecording(false);
    emit recordingFailed(message);
}

quint8 PKernel::startCommand() const
{
    return startCommandOf(m_deviceParam->image.OutputDataFormat);
}

quint8 PKernel::requestStartCommand()
{
    return kRequestStartCommand;
}

bool PKernel::isStatusWordFormat() const
{
    return ::isStatusWordFormat(m_deviceParam->image.OutputDataFormat);
}

void PKernel::updateSkips()
{
    QMutexLocker lock(m_data->mutex());
    if (m_data->current.running && m_skipsAllowed)
        m_data->current.skipCount = m_reader->skips();
    else
        m_reader->clearSkips();
}

// ---------------------------------------------------------------------------------------------
// Trevant run: stop, 100 ms, 0x12, 100 ms, 0x0B, 200 ms, the start command (0xC1 in request
// mode) and its acknowledgement within 1000 ms; in request mode 200 ms more.

void PKernel::runTrevant()
{
    writeDebugLog(QStringLiteral("rp"));
    m_skipsAllowed = true;
    m_reader->clearSkips();
    runTrevantStep1();
}

void PKernel::runTrevantStep1()
{
    beginOperation(Operation::RunTrevant);
    chainTo(Operation::RunTrevant, &PKernel::completeParamRead, &PKernel::runTrevantStep2, &PKernel::paramReadStep1);
}

void PKernel::runTrevantStep2(bool ok)
{
    dropChain(Operation::RunTrevant);
    resetExchange();
    if (!ok) {
        finishOperation(Operation::RunTrevant, false);
        return;
    }
    m_data->curParamChanged();
    restartTimer(kStartDelayMs, &PKernel::runTrevantStep5);
}

void PKernel::runTrevantStep3() {}
void PKernel::runTrevantStep4(bool) {}

void PKernel::runTrevantStep5()
{
    const bool request = m_deviceParam->image.requestMode != 0;
    prepareExchange(request ? &PKernel::runTrevantStep51 : &PKernel::runTrevantStep6);
    sendOpCommand(request ? requestStartCommand() : startCommand());
    restartTimer(kStartAckMs, &PKernel::runTrevantStep7);
}

void PKernel::runTrevantStep6(QByteArray package)
{
    if (package.size() != PProtocol::AckPackageSize)
        return;
    if (!isAcknowledgement(package)) {
        resetExchange();
        finishOperation(Operation::RunTrevant, false);
        return;
    }
    stopTimer();
    {
        QMutexLocker lock(m_data->mutex());
        m_data->current.running = 1;
        // The device begins with its initial-alignment package.
        m_data->current.begsetReceived = 0;
    }
    resetSentenceCheckers();
    if (m_replyConnection)
        disconnect(m_replyConnection);
    m_replyConnection = {};
    connect(m_reader, &PCommandsDataReader::selectedNextPackage, this, &PKernel::runTrevantStep8);
    watchRunData();
    finishOperation(Operation::RunTrevant, true);
}

void PKernel::runTrevantStep51(QByteArray package)
{
    // In request mode a wrong acknowledgement is waited out; only the time-out fails the start.
    if (package.size() != PProtocol::AckPackageSize || !isAcknowledgement(package))
        return;
    if (m_replyConnection)
        disconnect(m_replyConnection);
    // The streaming step is connected 200 ms later; what the device sends meanwhile (often its
    // initial alignment) is held for it, not dropped.
    m_heldPackages.clear();
    m_replyConnection = connect(m_reader, &PCommandsDataReader::selectedNextPackage, this,
                                [this](const QByteArray& p) {
                                    // A repeated acknowledgement is no data.
                                    if (p.size() != PProtocol::AckPackageSize || !isAcknowledgement(p))
                                        m_heldPackages.append(p);
                                });
    restartTimer(kRequestStreamDelayMs, &PKernel::runTrevantStep52);
}

void PKernel::runTrevantStep52()
{
    stopTimer();
    {
        QMutexLocker lock(m_data->mutex());
        m_data->current.running = 1;
        m_data->current.begsetReceived = 0;
    }
    if (m_replyConnection)
        disconnect(m_replyConnection);
    m_replyConnection = {};
    const QList<QByteArray> held = std::exchange(m_heldPackages, {});
    watchRunData();
    finishOperation(Operation::RunTrevant, true);
    // The caller may have closed the port in its completion slot.
    if (!linkOpen() || !isDeviceRunning())
        return;
    connect(m_serial, &PSerial::serialReceived, m_reader, &PTrevantCommandsDataReader::receiveChunk,
            Qt::UniqueConnection);
    connect(m_reader, &PCommandsDataReader::selectedNextPackage, this, &PKernel::runTrevantStep8,
            Qt::UniqueConnection);
    for (const QByteArray& p : held) {
        if (!isDeviceRunning())
            break; // the run ended on one of them (no alignment record)
        runTrevantStep8(p);
    }
}

void PKernel::runTrevantStep7()
{
    if (replyWaitGoesOn() || replyReadAtWaitEnd())
        return;
    resetExchange();
    finishOperation(Operation::RunTrevant, false);
}

// ---------------------------------------------------------------------------------------------
// The streaming step of a Trevant run.

void PKernel::runTrevantStep8(QByteArray package)
{
    updateSkips();
    noteRunData();
    PData& d = *m_data;
    TPrmData& dev = m_deviceParam->image;

    bool aligned;
    {
        QMutexLocker lock(d.mutex());
        aligned = d.current.begsetReceived != 0;
    }
    if (!aligned) {
        // The first package of a run is the initial-alignment record.
        bool ok = false;
        P_Begset value{};
        quint8 rate = 0;
        {
            QMutexLocker lock(d.mutex());
            PBegset* begset = d.begset();
            ok = begset && begset->fromPackage(package);
            if (ok) {
                d.current.begsetReceived = 1;
                value = begset->value();
                rate = begset->rate();
            }
        }
        if (!ok) {
            endRunWithoutAlignment();
            return;
        }
        if (rate != 0)
            m_deviceParam->setPeriod(rate);
        emit completeRunTrevant(value);
        if (dev.requestMode != 0) {
            // The polls take the step timer: an operation waiting on it gives the link up.
            displaceWaitingOperation();
            m_requestPollsLeft = kMaxRequestPolls;
            restartTimer(kPollMs, &PKernel::runTrevantRequestStep2);
        }
        return;
    }

    const POutputFormat& format = outputFormat(dev.OutputDataFormat);
    bool averaged = false;
    P_Data output;
    QByteArray rawText;

    switch (format.kind) {
    case PFormatKind::None:
        return;

    case PFormatKind::Binary: {
        if (!format.decoder || !checkFormatPackage(package, format.packageLength))
            return;
        QMutexLocker lock(d.mutex());
        format.decoder.fn(d, package.constData() + PProtocol::HeaderSize);
        averaged = d.updateAverages();
        if (averaged)
            output = d.averaged;
        break;
    }

    case PFormatKind::Sentence: {
        const PSentenceSpec& spec = format.sentences[0];
        // A sentence of the standard length tells that the device is not in high resolution;
        // this holds whatever the check below finds.
        if (format.hasHighResolutionVariant() && package.size() == spec.length)
            dev.Params.HSS_res = 0;
        const bool checked = spec.head[0] == '$' ? checkSentence(package, spec.head)
                                                 : checkSentenceFrame(package, spec.head, "\r\n");
        if (!checked || !format.sentenceDecoder)
            return;
        QMutexLocker lock(d.mutex());
        if (!format.sentenceDecoder.fn(d, std::span<const QByteArray>(&package, 1)))
            return;
        averaged = d.updateAverages();
        if (averaged)
            output = d.averaged;
        rawText = package;
        break;
    }

    case PFormatKind::SentenceGroup: {
        QList<QByteArray> group;
        if (!format.sentenceDecoder || !takeSentenceGroup(format.code, package, &group))
            return;
        QMutexLocker lock(d.mutex());
        if (!format.sentenceDecoder.fn(d, std::span<const QByteArray>(group.constData(), group.size())))
            return;
        averaged = d.updateAverages();
        if (averaged)
            output = d.averaged;
        for (int i = 0; i < format.rawTextSentences && i < group.size(); ++i)
            rawText += group.at(i);
        break;
    }
    }

    completeSample(averaged, output, rawText, format.rawTextExtension, false);
}

void PKernel::completeSample(bool averaged, const P_Data& output, const QByteArray& rawText,
                             const char* rawTextExtension, bool adcData)
{
    if (averaged) {
        if (adcData)
            emit completeRunAdcData(output);
        else
            emit completeRunTrevant(output);
    }
    bool wasRunning;
    {
        QMutexLocker lock(m_data->mutex());
        if (m_deviceParam->image.recording == 0)
            return;
        wasRunning = m_data->current.running != 0;
    }
    // The writers take the lock themselves and report a failure once they have let it go.
    if (rawTextExtension && !rawText.isEmpty())
        m_data->writeRawText(rawText, QString::fromLatin1(rawTextExtension));
    if (adcData)
        m_data->writeDatRecord();
    else
        m_data->writeBinRecord();
    bool sessionEndedNow;
    {
        QMutexLocker lock(m_data->mutex());
        sessionEndedNow = wasRunning && !m_data->current.running;
    }
    // The session length was reached with this package: the device is stopped once; packages
    // that still arrive before the port closes do not stop it again.
    if (sessionEndedNow)
        runStop();
}

void PKernel::endRunWithoutAlignment()
{
    // The run cannot be decoded: rather than leave a view waiting for data that never comes,
    // the device is stopped and the run's stop reports failure. An operation waiting on the link
    // (a built-in test) loses it with the reader.
    displaceWaitingOperation();
    resetExchange();
    writeDebugLog(QStringLiteral("rs"));
    m_serial->sendCommand(CmdStop, QuietMs);
    m_data->terminate();
    {
        QMutexLocker lock(m_data->mutex());
        m_data->current.autoStarted = 0;
    }
    m_silent = false;
    setRecording(false);
    emit completeRunStop(false);
}

// ---------------------------------------------------------------------------------------------
// Request-mode polls: the format's start command asks for one sample; a status-word format is
// asked every 40 ms until the seven parts of the status word had arrived.

void PKernel::runTrevantRequest()
{
    m_requestPollsLeft = kMaxRequestPolls;
    runTrevantRequestStep1();
}

void PKernel::runTrevantRequestStep1()
{
    // The polls take the step timer: a snapshot or a built-in test waiting on it completes with
    // false now rather than never.
    displaceWaitingOperation();
    restartTimer(kPollMs, &PKernel::runTrevantRequestStep2);
}

namespace {

bool statusWordIncomplete(PData* data)
{
    QMutexLocker lock(data->mutex());
    return !subFramesComplete(data->current.previousSubFrameMask);
}

} // namespace

void PKernel::runTrevantRequestStep2()
{
    stopTimer();
    m_serial->sendCommand(startCommand());
    --m_requestPollsLeft;
    if (isStatusWordFormat() && m_requestPollsLeft > 0 && statusWordIncomplete(m_data))
        restartTimer(kPollMs, &PKernel::runTrevantRequestStep3);
}

void PKernel::runTrevantRequestStep3()
{
    stopTimer();
    if (isStatusWordFormat() && m_requestPollsLeft > 0 && statusWordIncomplete(m_data))
        restartTimer(kPollMs, &PKernel::runTrevantRequestStep2);
}

// ---------------------------------------------------------------------------------------------
// Snapshot

void PKernel::runTrevantFire(int delayMs, double heading, double pitch, double roll)
{
    {
        QMutexLocker lock(m_data->mutex());
        m_data->fire.targetHeading = float(heading);
        m_data->fire.targetPitch = float(pitch);
        m_data->fire.targetRoll = float(roll);
    }
    runTrevantFireStep1(delayMs);
}

void PKernel::runTrevantFireStep1(int delayMs)
{
    beginOperation(Operation::RunTrevantFire);
    restartTimer(qMax(0, delayMs), &PKernel::runTrevantFireStep2);
}

void PKernel::runTrevantFireStep2()
{
    stopTimer();
    finishOperation(Operation::RunTrevantFire, m_data->writeFireTestRecord());
}

// ---------------------------------------------------------------------------------------------
// ADC-data run: stop, 100 ms, 0x12, 100 ms, 0x0B, 100 ms, 0x06 and its acknowledgement within
// 1000 ms. Its packages carry no initial alignment.

void PKernel::runAdcData()
{
    writeDebugLog(QStringLiteral("ra"));
    m_skipsAllowed = true;
    runAdcDataStep1();
}

void PKernel::runAdcDataStep1()
{
    beginOperation(Operation::RunAdcData);
    chainTo(Operation::RunAdcData, &PKernel::completeParamRead, &PKernel::runAdcDataStep2, &PKernel::paramReadStep1);
}

void PKernel::runAdcDataStep2(bool ok)
{
    afterChain(Operation::RunAdcData, ok, &PKernel::runAdcDataStep3, kAdcStartDelayMs);
}

void PKernel::runAdcDataStep3()
{
    prepareExchange(&PKernel::runAdcDataStep4);
    sendOpCommand(CmdStartAdcData);
    restartTimer(kStartAckMs, &PKernel::runAdcDataStep5);
}

void PKernel::runAdcDataStep4(QByteArray package)
{
    if (package.size() != PProtocol::AckPackageSize)
        return;
    if (!isAcknowledgement(package)) {
        resetExchange();
        finishOperation(Operation::RunAdcData, false);
        return;
    }
    stopTimer();
    {
        QMutexLocker lock(m_data->mutex());
        m_data->current.running = 1;
    }
    // The data follow the acknowledgement in the stream the reader goes on reading.
    if (m_replyConnection)
        disconnect(m_replyConnection);
    m_replyConnection = {};
    connect(m_reader, &PCommandsDataReader::selectedNextPackage, this, &PKernel::runAdcDataStep6);
    watchRunData(true);
    finishOperation(Operation::RunAdcData, true);
}

void PKernel::runAdcDataStep5()
{
    failOnTimeout(Operation::RunAdcData);
}

void PKernel::runAdcDataStep6(QByteArray package)
{
    updateSkips();
    noteRunData();
    const PAdcDataRun& adc = adcDataRun();
    if (!adc.decoder || !checkFormatPackage(package, PAdcDataRun::PackageLength))
        return;
    bool averaged;
    P_Data output;
    {
        QMutexLocker lock(m_data->mutex());
        adc.decoder.fn(*m_data, package.constData() + PProtocol::HeaderSize);
        averaged = m_data->updateAverages();
        if (averaged)
            output = m_data->averaged;
    }
    completeSample(averaged, output, {}, nullptr, true);
}
