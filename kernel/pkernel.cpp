#include "kernel/pkernel.h"

#include "decoding/payloads.h"
#include "decoding/pdata.h"
#include "kernel/link/linetime.h"
#include "kernel/link/numeric.h"
#include "kernel/link/packagereader.h"
#include "kernel/pfilenames.h"
#include "kernel/link/protocol.h"
#include "kernel/link/pwaiting.h"
#include "magcal/pmagfieldclb.h"
#include "params/pparam.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTextStream>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Bytes of the parameter image, for copying parts of it as a whole.
constexpr int kProgramPartOffset = kDeviceMemorySize; // 2048
constexpr int kProgramPartSize = kPrmImageSize - kDeviceMemorySize;

char* imageBytes(TPrmData& image) { return reinterpret_cast<char*>(&image); }

// A zero-padded ASCII field: its characters up to the first zero byte, never past its width.
QString fieldText(const char* field, int width)
{
    int n = 0;
    while (n < width && field[n] != '\0')
        ++n;
    return QString::fromLatin1(field, n);
}

// value x scale rounded half toward +infinity, limited to the field's range.
template <typename T>
T scaledField(double value, double scale)
{
    const double r = roundHalfUp(value * scale);
    if (std::isnan(r))
        return 0;
    if (r <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (r >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(r);
}

template <typename T>
void putLE(QByteArray& block, int offset, T value)
{
    qToLittleEndian<T>(value, block.data() + offset);
}

// Checks a reply of a fixed size: -1 another size (ignored), 0 wrong sum, 1 right.
int replyCheck(const QByteArray& package, int size)
{
    if (package.size() != size)
        return -1;
    return hasValidSum(package) ? 1 : 0;
}

// The payload of a package that carries printable ASCII text only (the model list); false for
// sentences and for packages with any other byte in their payload.
bool textPayload(const QByteArray& package, QByteArray* text)
{
    if (package.size() < PProtocol::Overhead || quint8(package[0]) != PProtocol::Sync1
        || quint8(package[1]) != PProtocol::Sync2)
        return false;
    const QByteArray payload = package.mid(PProtocol::HeaderSize, package.size() - PProtocol::Overhead);
    for (char c : payload) {
        const quint8 b = quint8(c);
        if (b < 0x20 || b > 0x7E)
            return false;
    }
    *text = payload;
    return true;
}

QString withoutControlCharacters(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c.category() != QChar::Other_Control)
            out.append(c);
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Reply time-outs and waiting

void PReplyTimeouts::setByBaudRate(int baud)
{
    if (baud < 9600)
        m_reply = 7000;
    else if (baud < 115200)
        m_reply = 4000;
    else
        m_reply = 2000;
    m_baudChange = BaudChangeMs;
}

void waitWithEvents(int ms)
{
    if (ms <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    PWaiting waiting;
    waiting.wait(ms);
}

// ---------------------------------------------------------------------------------------------
// Construction and destruction

PKernel::PKernel(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<P_Data>("P_Data");
    qRegisterMetaType<P_Begset>("P_Begset");

    // Time-outs are part of the protocol: a coarse timer could end them 5 % early.
    m_stepTimer.setTimerType(Qt::PreciseTimer);

    m_serial = new PSerial(this);
    connect(m_serial, &PSerial::lineLost, this, &PKernel::onLineLost, Qt::QueuedConnection);
    m_workingParam = new PParam(this);
    m_deviceParam = new PParam(this);
    m_data = new PData(m_deviceParam, this);
    m_data->setDebugLogSink([this](const QString& text) { writeDebugLog(text); });
    m_magFieldClb = new PMagFieldClb(this);
    m_timeouts = PReplyTimeouts();
    m_reader = new PTrevantCommandsDataReader(this);
    connect(m_reader, &PCommandsDataReader::skipCounted, this, &PKernel::onSkipCounted);
    m_silenceTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_silenceTimer, &QTimer::timeout, this, &PKernel::checkRunSilence);
    // The records of one received chunk go to the disk with one write call per file.
    connect(m_reader, &PCommandsDataReader::chunkBegins, m_data, &PData::beginRecordBatch);
    connect(m_reader, &PCommandsDataReader::chunkEnds, m_data, &PData::endRecordBatch);
    createReplay();
    m_loadBuffer = QByteArray(PProtocol::ParamMemorySize, '\0');
    connectRunSignals();

    resetExchange();

    m_settings = P_SerialSettings{115200, 8, 0, 1, 0};
    m_serial->setSettings(&m_settings);
}

PKernel::~PKernel()
{
    if (isDeviceRunning())
        runStop();
    writeDebugLog(QStringLiteral("kd\n"));
    resetExchange();
    // A replay's thread emits through the kernel: it ends before anything it reaches goes.
    deleteReplay();

    delete m_magFieldClb;
    m_magFieldClb = nullptr;
    delete m_data;
    m_data = nullptr;
    delete m_deviceParam;
    m_deviceParam = nullptr;
    delete m_workingParam;
    m_workingParam = nullptr;
    // The worker writes what is still queued (the stop command above) before it closes.
    delete m_serial;
    m_serial = nullptr;
    delete m_reader;
    m_reader = nullptr;
}

bool PKernel::isDeviceRunning() const
{
    if (!m_data)
        return false;
    QMutexLocker lock(m_data->mutex());
    return m_data->current.running != 0;
}

bool PKernel::linkOpen() const
{
    return m_serial && m_serial->isPortOpen();
}

// ---------------------------------------------------------------------------------------------
// The link

bool PKernel::openPort()
{
    // A caller opening the port takes the link: an operation still waiting learns that it failed.
    displaceWaitingOperation();
    return openLink();
}

bool PKernel::openLink()
{
    // An operation that opens the port itself (the baud-rate search) stays registered.
    closeLink(false);
    // A line lost before is the past now: what fails from here on was not cut by it.
    m_cut = LineCut{};
    const int baud = PParam::baudRateFromCode(m_workingParam->image.baudCode);
    m_settings.baudRate = baud;
    m_serial->setSettings(&m_settings);
    // The reader keeps the line's times of what it reads (the silence of a run is judged by them).
    m_reader->setLineSettings(m_settings);
    const QString name = fieldText(m_workingParam->image.portName, int(sizeof(m_workingParam->image.portName)));
    for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
        waitWithEvents(PortWaitMs);
        if (m_serial->open(name)) {
            m_timeouts.setByBaudRate(baud);
            return true;
        }
    }
    return false;
}

void PKernel::closePort()
{
    // The completion slot of an operation just displaced closes the port as its caller always
    // does; the link now belongs to the operation that displaced it.
    if (m_displacing)
        return;
    closeLink(true);
}

void PKernel::closeLink(bool abandonOperations)
{
    resetExchange();
    // Whoever closes the port while an operation waits has given that operation up: it must
    // not report later, into the connections of the next caller.
    if (abandonOperations) {
        // Nor may what it still has queued go out with the flush on closing.
        if (!m_ops.isEmpty())
            withdrawOperation();
        giveUpOperations();
    }
    m_reader->reset();
    // No wait here: the worker writes what is still queued (a stop command) before it closes
    // the port, and a wait that processes events would run whatever is queued behind a
    // closing window, its quit included.
    m_serial->close();
}

// ---------------------------------------------------------------------------------------------
// Step machinery

void PKernel::stopTimer()
{
    ++m_timerStops;
    m_stepTimer.stop();
    disconnect(&m_stepTimer, &QTimer::timeout, nullptr, nullptr);
}

void PKernel::restartTimer(int ms, const char* slot)
{
    stopTimer();
    connect(&m_stepTimer, SIGNAL(timeout()), this, slot);
    m_waitAfterPackage = m_serial->lastQueued();
    m_waitLeftAtMs = -1;
    m_waitStartMs = PLineTime::nowMs();
    m_waitMs = ms;
    m_stepTimer.start(ms);
}

void PKernel::restartTimer(int ms, Step slot)
{
    stopTimer();
    connect(&m_stepTimer, &QTimer::timeout, this, slot);
    m_waitAfterPackage = m_serial->lastQueued();
    m_waitLeftAtMs = -1;
    m_waitStartMs = PLineTime::nowMs();
    m_waitMs = ms;
    m_stepTimer.start(ms);
}

void PKernel::resetExchange()
{
    stopTimer();
    if (m_serial)
        disconnect(m_serial, &PSerial::serialReceived, nullptr, nullptr);
    if (m_reader)
        disconnect(m_reader, &PCommandsDataReader::selectedNextPackage, nullptr, nullptr);
    m_replyConnection = {};
}

// ---------------------------------------------------------------------------------------------
// Operation bookkeeping

void PKernel::beginOperation(Operation op)
{
    if (m_nextIsChained) {
        m_nextIsChained = false;
        m_ops.append(op);
        return;
    }
    displaceWaitingOperation();
    m_memoryWriteSent = false;
    m_failureLeftMemoryUnknown = false;
    m_opPackages.clear();
    m_opMemoryWrites.clear();
    m_operationStreamAt = m_reader->streamPosition();
    m_ops.append(op);
}

void PKernel::displaceWaitingOperation()
{
    if (m_ops.isEmpty())
        return;
    // Another operation waits: the new user of the link takes it over, and the other one's
    // caller learns at once that it failed.
    const Operation displaced = m_ops.first();
    withdrawOperation();
    giveUpOperations();
    if (m_replyConnection)
        disconnect(m_replyConnection);
    m_replyConnection = {};
    stopTimer();
    const bool wasDisplacing = m_displacing;
    m_displacing = true;
    emitCompletion(displaced, false);
    m_displacing = wasDisplacing;
}

void PKernel::giveUpOperations()
{
    // A rate search holds its probe in the working set's baud-rate code; given up, it has found
    // nothing, and the code is the one it began with.
    if (m_ops.contains(Operation::AutoStartBaudRateCheck) || m_ops.contains(Operation::CheckCOM1bps))
        m_workingParam->image.baudCode = quint8(m_searchStartCode);
    for (const QMetaObject::Connection& c : std::as_const(m_chain))
        disconnect(c);
    m_chain.clear();
    m_ops.clear();
    m_nextIsChained = false;
}

void PKernel::finishOperation(Operation op, bool ok)
{
    const qsizetype i = m_ops.lastIndexOf(op);
    if (i >= 0)
        m_ops.remove(i, m_ops.size() - i);
    dropChain(op);
    if (!ok) {
        withdrawOperation();
    } else if (op == Operation::ParamLoad || op == Operation::ParamRead || op == Operation::TrevantParamRead) {
        // The whole memory written and acknowledged, or read: known again.
        m_memoryUnknown = false;
    }
    if (m_ops.isEmpty()) {
        m_opPackages.clear();
        m_opMemoryWrites.clear();
    }
    emitCompletion(op, ok);
}

void PKernel::emitCompletion(Operation op, bool ok)
{
    switch (op) {
    case Operation::RunTrevant: emit completeRunTrevant(ok); break;
    case Operation::RunAdcData: emit completeRunAdcData(ok); break;
    case Operation::RunTrevantFire: emit completeRunTrevantFire(ok); break;
    case Operation::DevInfo: emit completeRunDevInfo(ok); break;
    case Operation::Firmware: emit completeRunFirmware(ok); break;
    case Operation::GetBit: emit completeRunGetBit(ok); break;
    case Operation::ParamRead: emit completeParamRead(ok); break;
    case Operation::TrevantParamRead: emit completeTrevantParamRead(ok); break;
    case Operation::ParamUpdate: emit completeParamUpdate(ok); break;
    case Operation::TrevantParamUpdate: emit completeTrevantParamUpdate(ok); break;
    case Operation::ParamLoad: emit completeParamLoad(ok); break;
    case Operation::CopyMagParameters: emit completeCopyMagParameters(ok); break;
    case Operation::CopyClbParameters: emit completeCopyClbParameters(ok); break;
    case Operation::ClearMagFieldClb: emit completeClearMagFieldClb(ok); break;
    case Operation::ParamLoadBlock: emit completeParamLoadBlock(ok); break;
    case Operation::ParamReadBlock: emit completeParamReadBlock(ok); break;
    case Operation::GnssValidModels: emit completeGetNovatelGNSS_ValidModels(ok); break;
    case Operation::GnssModel: emit completeSetNovatelGNSS_Model(ok); break;
    case Operation::ChangeCOM1bps: emit completeChangeCOM1bps(ok); break;
    case Operation::CheckCOM1bps: emit completeCheckCOM1bps(ok); break;
    case Operation::AutoStart: emit completeAutoStart(ok); break;
    case Operation::AutoStartBaudRateCheck: emit completeAutoStartBaudRateCheck(ok); break;
    }
}

void PKernel::dropChain(Operation op)
{
    const auto it = m_chain.find(int(op));
    if (it != m_chain.end()) {
        disconnect(it.value());
        m_chain.erase(it);
    }
}

void PKernel::chainToStop(Operation op, ChainedStep step2)
{
    dropChain(op);
    m_chain.insert(int(op), connect(this, &PKernel::completeRunStop, this, step2));
    runStop();
}

void PKernel::sendOpCommand(quint8 code, int quietAfterMs, bool memoryWrite)
{
    const quint64 n = m_serial->queueCommand(code, quietAfterMs);
    m_opPackages.append(n);
    if (memoryWrite)
        m_opMemoryWrites.append(n);
}

void PKernel::sendOpData(const QByteArray& data, bool memoryWrite)
{
    const quint64 n = m_serial->queueData(data);
    if (n == 0)
        return;
    m_opPackages.append(n);
    if (memoryWrite)
        m_opMemoryWrites.append(n);
}

void PKernel::withdrawOperation()
{
    // A failed exchange never reaches the device later, when the line moves again (a device
    // that reads again, a flush on closing): the program has told its caller it did not happen.
    // What the worker has taken cannot be called back: the port, the driver or the adapter holds
    // it, and the device reads it whenever it reads. A memory write among it may have changed the
    // memory (an acknowledgement with a wrong sum tells nothing either). Asked first: once
    // packages ahead of a write are gone, the worker may take ones behind it.
    if (m_serial->withdraw(m_opMemoryWrites).handed > 0) {
        m_memoryUnknown = true;
        m_failureLeftMemoryUnknown = true;
    }
    m_serial->withdraw(m_opPackages);
    m_opPackages.clear();
    m_opMemoryWrites.clear();
}

void PKernel::chainTo(Operation op, void (PKernel::*completion)(bool), ChainedStep step2, Step otherStep1)
{
    dropChain(op);
    m_chain.insert(int(op), connect(this, completion, this, step2));
    m_nextIsChained = true;
    (this->*otherStep1)();
    m_nextIsChained = false;
}

void PKernel::afterChain(Operation op, bool ok, Step sendStep, int delayMs)
{
    dropChain(op);
    resetExchange();
    if (ok)
        restartTimer(delayMs, sendStep);
    else
        finishOperation(op, false);
}

void PKernel::prepareExchange(ReplyStep replyStep)
{
    resetExchange();
    m_reader->reset();
    connect(m_serial, &PSerial::serialReceived, m_reader, &PTrevantCommandsDataReader::receiveChunk);
    m_replyConnection = connect(m_reader, &PCommandsDataReader::selectedNextPackage, this, replyStep);
}

bool PKernel::replyReadAtWaitEnd()
{
    // Whatever a reply step does with a reply it takes stops the step timer.
    const quint64 stops = m_timerStops;
    m_reader->takeQueuedChunks();
    m_reader->settle();
    return stops != m_timerStops;
}

bool PKernel::replyWaitGoesOn()
{
    // A busy machine or a slow adapter may hold the command in the worker's queue for a long
    // time: the device cannot answer what it has not been sent.
    constexpr qint64 UnwrittenPollMs = 50;
    // A line that takes nothing (a device that stops reading, a stalled adapter) holds it there
    // for good: the exchange fails once its command has waited this long beyond its own time.
    constexpr qint64 UnwrittenLimitMs = 5000;
    if (!m_serial->isPortOpen())
        return false;
    // Once known, the time its command left stays: traffic queued after it never stretches the wait.
    if (m_waitLeftAtMs < 0)
        m_waitLeftAtMs = m_serial->leftLineAtMs(m_waitAfterPackage);
    const qint64 leftAt = m_waitLeftAtMs;
    const qint64 now = PLineTime::nowMs();
    if (leftAt < 0 && now - m_waitStartMs >= m_waitMs + UnwrittenLimitMs)
        return false;
    const qint64 rest = leftAt < 0 ? qMin<qint64>(m_waitMs, UnwrittenPollMs) : leftAt + m_waitMs - now;
    if (rest <= 0)
        return false;
    m_stepTimer.start(int(rest));
    return true;
}

void PKernel::finishOnAcknowledgement(Operation op, const QByteArray& package)
{
    if (package.size() != PProtocol::AckPackageSize)
        return;
    resetExchange();
    finishOperation(op, isAcknowledgement(package));
}

void PKernel::failOnTimeout(Operation op)
{
    if (replyWaitGoesOn() || replyReadAtWaitEnd())
        return;
    resetExchange();
    finishOperation(op, false);
}

// ---------------------------------------------------------------------------------------------
// Session names, settings flags, target angles, debug log

void PKernel::newSessionNames()
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("-yyyy-MM-dd-hh-mm-ss"));
    m_data->setSessionStamp(stamp);
    QString folder = applicationDataDir();
    if (m_workingParam->image.sessionSubfolder)
        folder += QStringLiteral("data") + stamp + QLatin1Char('/');
    m_data->setDataDir(folder);
}

void PKernel::clearSessionNames()
{
    m_data->setSessionStamp(QString());
    m_data->setDataDir(applicationDataDir());
}

bool PKernel::setRecordEnabled(bool on)
{
    m_workingParam->image.recordEnabled = on ? 1 : 0;
    m_deviceParam->image.recordEnabled = on ? 1 : 0;
    return true;
}

bool PKernel::setRecording(bool on)
{
    // The replay thread and the recorders read the flag under the data model's lock.
    QMutexLocker lock(m_data->mutex());
    m_workingParam->image.recording = on ? 1 : 0;
    m_deviceParam->image.recording = on ? 1 : 0;
    return true;
}

bool PKernel::setSessionSubfolder(bool on)
{
    m_workingParam->image.sessionSubfolder = on ? 1 : 0;
    m_deviceParam->image.sessionSubfolder = on ? 1 : 0;
    return true;
}

bool PKernel::setDebugLog(bool on)
{
    m_debugLogFailed = false;
    if (on) {
        m_workingParam->image.debugLog = 1;
        m_deviceParam->image.debugLog = 1;
        writeDebugLog(QStringLiteral("log+"));
    } else {
        writeDebugLog(QStringLiteral("log-"));
        m_workingParam->image.debugLog = 0;
        m_deviceParam->image.debugLog = 0;
    }
    return true;
}

void PKernel::setTargetAngles(double heading, double pitch, double roll)
{
    QMutexLocker lock(m_data->mutex());
    P_Data& cur = m_data->current;
    if (!std::isnan(heading)) {
        cur.targetHeading = heading;
        cur.targetAge = 1;
    }
    if (!std::isnan(pitch)) {
        cur.targetPitch = pitch;
        cur.targetAge = 1;
    }
    if (!std::isnan(roll)) {
        cur.targetRoll = roll;
        cur.targetAge = 1;
    }
}

// One line at a time, whole or not at all. A line that cannot be written ends the log until it
// is switched on again, and is reported once.
void PKernel::writeDebugLog(const QString& text)
{
    if (!m_workingParam || !m_workingParam->image.recordEnabled || !m_workingParam->image.debugLog
        || m_debugLogFailed)
        return;
    const QString dir = applicationDataDir();
    const QString name = dir + QStringLiteral("debug.log");
    FileWriteFailure failure{name, QString()};
    if (QDir().mkpath(dir)) {
        QFile file(name);
        const QByteArray line = (text + QLatin1Char('\n')).toUtf8();
        if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered)
            && appendWhole(file, line.constData(), line.size(), {}, &failure))
            return;
        if (failure.reason.isEmpty())
            failure.reason = fileWriteReason(name, file.errorString());
    } else {
        failure.reason = fileWriteReason(name, QString());
    }
    m_debugLogFailed = true;
    emit debugLogFailed(tr("Debug log stopped: cannot write %1 (%2)!").arg(failure.nativeFileName(), failure.reason));
}

void PKernel::removeDebugLog()
{
    QFile::remove(applicationDataDir() + QStringLiteral("debug.log"));
}

void PKernel::receiveRawData(const QByteArray& bytes)
{
    m_reader->receiveData(bytes);
}

// ---------------------------------------------------------------------------------------------
// Stop and one-way commands

void PKernel::runStop()
{
    // A line the worker has found lost, its report not yet taken: the stop is told as the lost
    // line it met, and a run streaming ends as a lost line, once.
    if (lostUnreported())
        takeLineLost(true);
    else if (m_cut.lost && !linkOpen())
        m_cut.stop = true;
    m_silent = false;
    // Units held behind a false start are read first: a record among them reaches the file. One
    // of them may end the session by its length; the stop has then happened there.
    const quint64 stop = ++m_stops;
    m_reader->settle();
    if (stop != m_stops)
        return;
    writeDebugLog(QStringLiteral("rs"));
    // Queuing always succeeds; the command reaches the device only on an open port. The device
    // is given its quiet time after it before anything queued later goes out.
    // Never taken back with a failed operation that sent it first: the run has ended on this side
    // now, and a device that still streams must hear it whenever it reads again.
    const bool queued = m_serial->sendCommand(CmdStop, QuietMs) && linkOpen();
    m_data->terminate();
    {
        QMutexLocker lock(m_data->mutex());
        m_data->current.autoStarted = 0;
    }
    setRecording(false);
    emit completeRunStop(queued);
}

void PKernel::runLowPowerOn()
{
    const bool ok = m_serial->sendCommand(CmdLowPowerOn) && linkOpen();
    emit completeRunLowPowerOn(ok);
}

void PKernel::runLowPowerOff()
{
    const bool ok = m_serial->sendCommand(CmdLowPowerOff) && linkOpen();
    emit completeRunLowPowerOff(ok);
}

bool PKernel::runGnssSwitchOn() { return m_serial->sendCommand(CmdGnssOn) && linkOpen(); }
bool PKernel::runGnssSwitchOff() { return m_serial->sendCommand(CmdGnssOff) && linkOpen(); }
bool PKernel::runVG3DClbStart() { return m_serial->sendCommand(CmdStartVg3dClb) && linkOpen(); }
bool PKernel::runVG3DClbStop() { return m_serial->sendCommand(CmdStopVg3dClb) && linkOpen(); }

// ---------------------------------------------------------------------------------------------
// Device information: stop, 100 ms, 0x12, the 174-byte record within 1000 ms

void PKernel::runDevInfo() { runDevInfoStep1(); }

void PKernel::runDevInfoStep1()
{
    beginOperation(Operation::DevInfo);
    chainToStop(Operation::DevInfo, &PKernel::runDevInfoStep2);
}

void PKernel::runDevInfoStep2(bool ok) { afterChain(Operation::DevInfo, ok, &PKernel::runDevInfoStep3); }

void PKernel::runDevInfoStep3()
{
    prepareExchange(&PKernel::runDevInfoStep4);
    sendOpCommand(CmdDevInfo);
    restartTimer(ReplyMs, &PKernel::runDevInfoStep5);
}

void PKernel::runDevInfoStep4(QByteArray package)
{
    const int check = replyCheck(package, PProtocol::DevInfoPackageSize);
    if (check < 0)
        return;
    if (check > 0) {
        TDevInfoPayload info;
        static_assert(sizeof(TDevInfoPayload) == PProtocol::DevInfoPackageSize - PProtocol::Overhead);
        std::memcpy(&info, package.constData() + PProtocol::HeaderSize, sizeof info);
        m_deviceParam->setDeviceInfo(info);
    }
    resetExchange();
    finishOperation(Operation::DevInfo, check > 0);
}

void PKernel::runDevInfoStep5() { failOnTimeout(Operation::DevInfo); }

// ---------------------------------------------------------------------------------------------
// Firmware text: stop, 100 ms, 0x1F, the 58-byte reply within 1000 ms

void PKernel::runFirmware() { runFirmwareStep1(); }

void PKernel::runFirmwareStep1()
{
    beginOperation(Operation::Firmware);
    chainToStop(Operation::Firmware, &PKernel::runFirmwareStep2);
}

void PKernel::runFirmwareStep2(bool ok) { afterChain(Operation::Firmware, ok, &PKernel::runFirmwareStep3); }

void PKernel::runFirmwareStep3()
{
    prepareExchange(&PKernel::runFirmwareStep4);
    sendOpCommand(CmdFirmware);
    restartTimer(ReplyMs, &PKernel::runFirmwareStep5);
}

void PKernel::runFirmwareStep4(QByteArray package)
{
    const int check = replyCheck(package, PProtocol::FirmwarePackageSize);
    if (check < 0)
        return;
    if (check > 0)
        m_deviceParam->setFirmVer(QByteArrayView(package).sliced(
            PProtocol::HeaderSize, PProtocol::FirmwarePackageSize - PProtocol::Overhead));
    resetExchange();
    finishOperation(Operation::Firmware, check > 0);
}

void PKernel::runFirmwareStep5() { failOnTimeout(Operation::Firmware); }

// ---------------------------------------------------------------------------------------------
// Built-in test: 0x1A, the 12-byte reply within 3000 ms; while the device streams without
// stopping it and without disturbing the run's connections.

void PKernel::runGetBit()
{
    if (isDeviceRunning()) {
        beginOperation(Operation::GetBit);
        runGetBitStep3();
    } else {
        runGetBitStep1();
    }
}

void PKernel::runGetBitStep1()
{
    beginOperation(Operation::GetBit);
    chainToStop(Operation::GetBit, &PKernel::runGetBitStep2);
}

void PKernel::runGetBitStep2(bool ok) { afterChain(Operation::GetBit, ok, &PKernel::runGetBitStep3); }

void PKernel::runGetBitStep3()
{
    if (!isDeviceRunning()) {
        prepareExchange(&PKernel::runGetBitStep4);
    } else {
        // The run's stream goes on through the reader as it is: the reply is taken from it, and
        // no package begun is dropped for it.
        connect(m_serial, &PSerial::serialReceived, m_reader, &PTrevantCommandsDataReader::receiveChunk,
                Qt::UniqueConnection);
        if (m_replyConnection)
            disconnect(m_replyConnection);
        m_replyConnection = connect(m_reader, &PCommandsDataReader::selectedNextPackage, this, &PKernel::runGetBitStep4);
    }
    sendOpCommand(CmdGetBit);
    restartTimer(BitReplyMs, &PKernel::runGetBitStep5);
}

void PKernel::runGetBitStep4(QByteArray package)
{
    const int check = replyCheck(package, PProtocol::BitPackageSize);
    if (check < 0)
        return;
    if (check > 0) {
        P_GetBitPl bit;
        static_assert(sizeof(P_GetBitPl) == PProtocol::BitPackageSize - PProtocol::Overhead);
        std::memcpy(&bit, package.constData() + PProtocol::HeaderSize, sizeof bit);
        m_data->setGetBit(bit);
    }
    endGetBitExchange();
    finishOperation(Operation::GetBit, check > 0);
}

void PKernel::runGetBitStep5()
{
    // While the device streams the reader goes on: the run's packages keep coming.
    if (replyWaitGoesOn() || (!isDeviceRunning() && replyReadAtWaitEnd()))
        return;
    endGetBitExchange();
    finishOperation(Operation::GetBit, false);
}

void PKernel::endGetBitExchange()
{
    if (!isDeviceRunning()) {
        resetExchange();
        return;
    }
    // The run keeps its connections and the reader what it holds.
    if (m_replyConnection)
        disconnect(m_replyConnection);
    m_replyConnection = {};
    stopTimer();
}

// ---------------------------------------------------------------------------------------------
// Parameter read: device information first, 100 ms, 0x0B, the 2056-byte parameter package
// within the transfer time-out.

void PKernel::paramRead() { paramReadStep1(); }

void PKernel::paramReadStep1()
{
    beginOperation(Operation::ParamRead);
    chainTo(Operation::ParamRead, &PKernel::completeRunDevInfo, &PKernel::paramReadStep2, &PKernel::runDevInfoStep1);
}

void PKernel::paramReadStep2(bool ok) { afterChain(Operation::ParamRead, ok, &PKernel::paramReadStep3); }

void PKernel::paramReadStep3()
{
    prepareExchange(&PKernel::paramReadStep4);
    sendOpCommand(CmdReadParams);
    restartTimer(m_timeouts.replyTimeout(), &PKernel::paramReadStep5);
}

void PKernel::paramReadStep4(QByteArray package)
{
    const int check = replyCheck(package, PProtocol::ParamPackageSize);
    if (check < 0)
        return;
    if (check > 0) {
        TPrmData& dev = m_deviceParam->image;
        const TDevInfoPayload keptInfo = dev.DeviceInfo;
        std::memcpy(imageBytes(dev) + kProgramPartOffset, reinterpret_cast<const char*>(&m_workingParam->image) + kProgramPartOffset,
                    kProgramPartSize);
        dev.CreationDate = dateTimeToOleDate(QDateTime::currentDateTime());
        TVEMParamPayload memory;
        static_assert(sizeof(TVEMParamPayload) == PProtocol::ParamMemorySize);
        std::memcpy(&memory, package.constData() + PProtocol::HeaderSize, sizeof memory);
        m_deviceParam->setParams(memory);
        m_deviceParam->setDeviceInfo(keptInfo);
        m_deviceParam->setSensorScales();
    }
    resetExchange();
    finishOperation(Operation::ParamRead, check > 0);
}

void PKernel::paramReadStep5() { failOnTimeout(Operation::ParamRead); }

// Trevant parameter read: the firmware text first instead of the device information.

void PKernel::trevantParamRead() { trevantParamReadStep1(); }

void PKernel::trevantParamReadStep1()
{
    beginOperation(Operation::TrevantParamRead);
    chainTo(Operation::TrevantParamRead, &PKernel::completeRunFirmware, &PKernel::trevantParamReadStep2,
            &PKernel::runFirmwareStep1);
}

void PKernel::trevantParamReadStep2(bool ok)
{
    afterChain(Operation::TrevantParamRead, ok, &PKernel::trevantParamReadStep3);
}

void PKernel::trevantParamReadStep3()
{
    prepareExchange(&PKernel::trevantParamReadStep4);
    sendOpCommand(CmdReadParams);
    restartTimer(m_timeouts.replyTimeout(), &PKernel::trevantParamReadStep5);
}

void PKernel::trevantParamReadStep4(QByteArray package)
{
    const int check = replyCheck(package, PProtocol::ParamPackageSize);
    if (check < 0)
        return;
    if (check > 0) {
        TPrmData& dev = m_deviceParam->image;
        char keptFirmVer[sizeof dev.FirmVer];
        std::memcpy(keptFirmVer, dev.FirmVer, sizeof keptFirmVer);
        std::memcpy(imageBytes(dev) + kProgramPartOffset, reinterpret_cast<const char*>(&m_workingParam->image) + kProgramPartOffset,
                    kProgramPartSize);
        dev.CreationDate = dateTimeToOleDate(QDateTime::currentDateTime());
        std::memcpy(dev.FirmVer, keptFirmVer, sizeof keptFirmVer);
        TVEMParamPayload memory;
        std::memcpy(&memory, package.constData() + PProtocol::HeaderSize, sizeof memory);
        m_deviceParam->setParams(memory);
        m_deviceParam->setSensorScales();
    }
    resetExchange();
    finishOperation(Operation::TrevantParamRead, check > 0);
}

void PKernel::trevantParamReadStep5() { failOnTimeout(Operation::TrevantParamRead); }

// Parameter updates: a read, then the device image copied whole into the working set.

void PKernel::paramUpdate() { paramUpdateStep1(); }

void PKernel::paramUpdateStep1()
{
    beginOperation(Operation::ParamUpdate);
    chainTo(Operation::ParamUpdate, &PKernel::completeParamRead, &PKernel::paramUpdateStep2, &PKernel::paramReadStep1);
}

void PKernel::paramUpdateStep2(bool ok)
{
    dropChain(Operation::ParamUpdate);
    resetExchange();
    if (ok)
        std::memcpy(imageBytes(m_workingParam->image), &m_deviceParam->image, kPrmImageSize);
    finishOperation(Operation::ParamUpdate, ok);
}

void PKernel::trevantParamUpdate() { trevantParamUpdateStep1(); }

void PKernel::trevantParamUpdateStep1()
{
    beginOperation(Operation::TrevantParamUpdate);
    chainTo(Operation::TrevantParamUpdate, &PKernel::completeTrevantParamRead, &PKernel::trevantParamUpdateStep2,
            &PKernel::trevantParamReadStep1);
}

void PKernel::trevantParamUpdateStep2(bool ok)
{
    dropChain(Operation::TrevantParamUpdate);
    resetExchange();
    if (ok)
        std::memcpy(imageBytes(m_workingParam->image), &m_deviceParam->image, kPrmImageSize);
    finishOperation(Operation::TrevantParamUpdate, ok);
}

// ---------------------------------------------------------------------------------------------
// Parameter load: stop, 100 ms, 0x0E and the 2056-byte package, the acknowledgement within the
// transfer time-out.

void PKernel::paramLoad(TVEMParamPayload params)
{
    std::memcpy(m_loadBuffer.data(), &params, sizeof params);
    paramLoadStep1();
}

void PKernel::paramLoadStep1()
{
    beginOperation(Operation::ParamLoad);
    chainToStop(Operation::ParamLoad, &PKernel::paramLoadStep2);
}

void PKernel::paramLoadStep2(bool ok) { afterChain(Operation::ParamLoad, ok, &PKernel::paramLoadStep3); }

void PKernel::paramLoadStep3()
{
    prepareExchange(&PKernel::paramLoadStep4);
    m_memoryWriteSent = true;
    sendOpCommand(CmdLoadParams, 0, true);
    sendOpData(makeParamPackage(m_loadBuffer), true);
    restartTimer(m_timeouts.replyTimeout(), &PKernel::paramLoadStep5);
}

void PKernel::paramLoadStep4(QByteArray package) { finishOnAcknowledgement(Operation::ParamLoad, package); }
void PKernel::paramLoadStep5() { failOnTimeout(Operation::ParamLoad); }

// Device-side copies: stop, 100 ms, 0xF7 or 0xF8, the acknowledgement within 1000 ms.

void PKernel::copyMagParameters() { copyMagParametersStep1(); }

void PKernel::copyMagParametersStep1()
{
    beginOperation(Operation::CopyMagParameters);
    chainToStop(Operation::CopyMagParameters, &PKernel::copyMagParametersStep2);
}

void PKernel::copyMagParametersStep2(bool ok)
{
    afterChain(Operation::CopyMagParameters, ok, &PKernel::copyMagParametersStep3);
}

void PKernel::copyMagParametersStep3()
{
    prepareExchange(&PKernel::copyMagParametersStep4);
    m_memoryWriteSent = true;
    sendOpCommand(CmdCopyMagParams, 0, true);
    restartTimer(ReplyMs, &PKernel::copyMagParametersStep5);
}

void PKernel::copyMagParametersStep4(QByteArray package)
{
    finishOnAcknowledgement(Operation::CopyMagParameters, package);
}

void PKernel::copyMagParametersStep5() { failOnTimeout(Operation::CopyMagParameters); }

void PKernel::copyClbParameters() { copyClbParametersStep1(); }

void PKernel::copyClbParametersStep1()
{
    beginOperation(Operation::CopyClbParameters);
    chainToStop(Operation::CopyClbParameters, &PKernel::copyClbParametersStep2);
}

void PKernel::copyClbParametersStep2(bool ok)
{
    afterChain(Operation::CopyClbParameters, ok, &PKernel::copyClbParametersStep3);
}

void PKernel::copyClbParametersStep3()
{
    prepareExchange(&PKernel::copyClbParametersStep4);
    m_memoryWriteSent = true;
    sendOpCommand(CmdCopyClbParams, 0, true);
    restartTimer(ReplyMs, &PKernel::copyClbParametersStep5);
}

void PKernel::copyClbParametersStep4(QByteArray package)
{
    finishOnAcknowledgement(Operation::CopyClbParameters, package);
}

void PKernel::copyClbParametersStep5() { failOnTimeout(Operation::CopyClbParameters); }

// Clearing the magnetic calibration: stop, 100 ms, 0x2F and its acknowledgement, 100 ms, a
// whole parameter read, and with recordEnabled a copy of the device set saved as
// "<data model's folder><IDN or Device_Name>_MagField_<hhmmss>_CLEAR.prm".

void PKernel::clearMagFieldClb() { clearMagFieldClbStep1(); }

void PKernel::clearMagFieldClbStep1()
{
    beginOperation(Operation::ClearMagFieldClb);
    chainToStop(Operation::ClearMagFieldClb, &PKernel::clearMagFieldClbStep2);
}

void PKernel::clearMagFieldClbStep2(bool ok)
{
    afterChain(Operation::ClearMagFieldClb, ok, &PKernel::clearMagFieldClbStep3);
}

void PKernel::clearMagFieldClbStep3()
{
    prepareExchange(&PKernel::clearMagFieldClbStep4);
    m_memoryWriteSent = true;
    sendOpCommand(CmdClearMagClb, 0, true);
    restartTimer(ReplyMs, &PKernel::clearMagFieldClbStep5);
}

void PKernel::clearMagFieldClbStep4(QByteArray package)
{
    if (package.size() != PProtocol::AckPackageSize)
        return;
    resetExchange();
    if (isAcknowledgement(package))
        restartTimer(QuietMs, &PKernel::clearMagFieldClbStep6);
    else
        finishOperation(Operation::ClearMagFieldClb, false);
}

void PKernel::clearMagFieldClbStep5() { failOnTimeout(Operation::ClearMagFieldClb); }

void PKernel::clearMagFieldClbStep6()
{
    stopTimer();
    chainTo(Operation::ClearMagFieldClb, &PKernel::completeParamRead, &PKernel::clearMagFieldClbStep7,
            &PKernel::paramReadStep1);
}

void PKernel::clearMagFieldClbStep7(bool ok)
{
    dropChain(Operation::ClearMagFieldClb);
    resetExchange();
    m_clearMagFieldClbFailure = {};
    if (ok && m_workingParam->image.recordEnabled) {
        const QString path = clearMagFieldClbFileName(QTime::currentTime());
        QDir().mkpath(QFileInfo(path).absolutePath());
        m_deviceParam->savePrm(path, &m_clearMagFieldClbFailure);
    }
    finishOperation(Operation::ClearMagFieldClb, ok);
}

QString PKernel::clearMagFieldClbFileName(const QTime& t) const
{
    const TVEMParamPayload& p = m_deviceParam->image.Params;
    QString id = fieldText(p.IDN, int(sizeof p.IDN));
    if (id.isEmpty())
        id = fieldText(p.Device_Name, int(sizeof p.Device_Name));
    // Beside the run files: in the data model's folder.
    QString folder = m_data->dataDir();
    if (folder.isEmpty())
        folder = applicationDataDir();
    else if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return QStringLiteral("%1%2_MagField_%3_CLEAR.prm")
        .arg(folder, fileNameSafe(id), t.toString(QStringLiteral("hhmmss")));
}

// ---------------------------------------------------------------------------------------------
// Parameter block: load 0x40 + the 68-byte block from the working set, read 0x41 into the
// device set; stop and 100 ms first, 1000 ms for the answer.

QByteArray PKernel::makeParamBlock() const
{
    const TVEMParamPayload& p = m_workingParam->image.Params;
    QByteArray block(PProtocol::ParamBlockSize, '\0');
    // Offsets below are those of the block inside the package minus the 6-byte header.
    putLE<quint16>(block, 0, p.Period);
    putLE<quint16>(block, 2, p.ptnv);
    putLE<qint32>(block, 4, scaledField<qint32>(p.Mdec, 100.0));
    putLE<qint32>(block, 8, scaledField<qint32>(p.Latitude, 1e7));
    putLE<qint32>(block, 12, scaledField<qint32>(p.Longitude, 1e7));
    putLE<qint32>(block, 16, scaledField<qint32>(p.Altitude, 100.0));
    const QDate date = decimalYearToDate(p.Mdec_date);
    if (date.isValid()) {
        block[20] = char(quint8(date.year() - 2000));
        block[21] = char(quint8(date.month()));
        block[22] = char(quint8(date.day()));
    }
    const char* raw = reinterpret_cast<const char*>(&p);
    float angles[3];
    std::memcpy(angles, raw + offsetof(TVEMParamPayload, AlAngles), sizeof angles);
    for (int i = 0; i < 3; ++i)
        putLE<qint16>(block, 23 + 2 * i, scaledField<qint16>(angles[i], 100.0));
    std::memcpy(block.data() + 29, raw + offsetof(TVEMParamPayload, ro), 6);
    std::memcpy(block.data() + 35, raw + offsetof(TVEMParamPayload, ro_gps), 6);
    block[41] = char(p.h_bar_mode);
    block[42] = char(p.fh_HP);
    // fh_LP travels in tenths of its stored value, in one byte.
    block[43] = char(scaledField<quint8>(p.fh_LP, 0.1));
    std::memcpy(block.data() + 44, raw + offsetof(TVEMParamPayload, ro_tp), 6);
    // 50..57: Device_Name is never sent; 58: baro_enabled; 59: zero.
    block[58] = char(p.baro_enabled);
    return makeParamBlockPackage(block);
}

void PKernel::paramLoadBlock() { paramLoadBlockStep1(); }

void PKernel::paramLoadBlockStep1()
{
    beginOperation(Operation::ParamLoadBlock);
    chainToStop(Operation::ParamLoadBlock, &PKernel::paramLoadBlockStep2);
}

void PKernel::paramLoadBlockStep2(bool ok)
{
    afterChain(Operation::ParamLoadBlock, ok, &PKernel::paramLoadBlockStep3);
}

void PKernel::paramLoadBlockStep3()
{
    const QByteArray block = makeParamBlock();
    prepareExchange(&PKernel::paramLoadBlockStep4);
    m_memoryWriteSent = true;
    sendOpCommand(CmdLoadParamBlock, 0, true);
    sendOpData(block, true);
    restartTimer(ReplyMs, &PKernel::paramLoadBlockStep5);
}

void PKernel::paramLoadBlockStep4(QByteArray package) { finishOnAcknowledgement(Operation::ParamLoadBlock, package); }
void PKernel::paramLoadBlockStep5() { failOnTimeout(Operation::ParamLoadBlock); }

void PKernel::paramReadBlock() { paramReadBlockStep1(); }

void PKernel::paramReadBlockStep1()
{
    beginOperation(Operation::ParamReadBlock);
    chainToStop(Operation::ParamReadBlock, &PKernel::paramReadBlockStep2);
}

void PKernel::paramReadBlockStep2(bool ok)
{
    afterChain(Operation::ParamReadBlock, ok, &PKernel::paramReadBlockStep3);
}

void PKernel::paramReadBlockStep3()
{
    prepareExchange(&PKernel::paramReadBlockStep4);
    sendOpCommand(CmdReadParamBlock);
    restartTimer(ReplyMs, &PKernel::paramReadBlockStep5);
}

void PKernel::paramReadBlockStep4(QByteArray package)
{
    const int check = replyCheck(package, PProtocol::ParamBlockPackageSize);
    if (check < 0)
        return;
    if (check > 0) {
        const QByteArray block = package.mid(PProtocol::HeaderSize, PProtocol::ParamBlockSize);
        m_deviceParam->setParamBlock(block);
        // The load sends fh_LP in tenths; the read takes it back to the stored unit.
        m_deviceParam->image.Params.fh_LP = quint16(quint8(block[43])) * 10;
    }
    resetExchange();
    finishOperation(Operation::ParamReadBlock, check > 0);
}

void PKernel::paramReadBlockStep5() { failOnTimeout(Operation::ParamReadBlock); }

// ---------------------------------------------------------------------------------------------
// GNSS receiver model list (0xA0, a text package within 3000 ms) and model choice (0xA1 and the
// text command "model <name>", acknowledgement within 1000 ms).

void PKernel::getNovatelGNSS_ValidModels() { getNovatelGNSS_ValidModelsStep1(); }

void PKernel::getNovatelGNSS_ValidModelsStep1()
{
    beginOperation(Operation::GnssValidModels);
    chainToStop(Operation::GnssValidModels, &PKernel::getNovatelGNSS_ValidModelsStep2);
}

void PKernel::getNovatelGNSS_ValidModelsStep2(bool ok)
{
    afterChain(Operation::GnssValidModels, ok, &PKernel::getNovatelGNSS_ValidModelsStep3);
}

void PKernel::getNovatelGNSS_ValidModelsStep3()
{
    // The list is as long as the receiver makes it.
    prepareExchange(&PKernel::getNovatelGNSS_ValidModelsStep4);
    sendOpCommand(CmdGnssModelList);
    restartTimer(ModelListReplyMs, &PKernel::getNovatelGNSS_ValidModelsStep5);
}

void PKernel::getNovatelGNSS_ValidModelsStep4(QByteArray package)
{
    // Only a package of printable text is the list: a data package still arriving after the
    // stop, or a sentence, is not.
    QByteArray text;
    if (!textPayload(package, &text))
        return;
    m_gnssValidModels = QString::fromLatin1(text).split(QLatin1Char(','), Qt::KeepEmptyParts);
    resetExchange();
    finishOperation(Operation::GnssValidModels, !m_gnssValidModels.isEmpty());
}

void PKernel::getNovatelGNSS_ValidModelsStep5() { failOnTimeout(Operation::GnssValidModels); }

void PKernel::setNovatelGNSS_Model(const QString& name)
{
    // The name goes back to the device only as the device itself listed it.
    const QString wanted = withoutControlCharacters(name);
    QString listed;
    if (!wanted.isEmpty()) {
        for (const QString& m : std::as_const(m_gnssValidModels)) {
            if (m == wanted) {
                listed = m;
                break;
            }
        }
        if (listed.isEmpty()) {
            for (const QString& m : std::as_const(m_gnssValidModels)) {
                if (m.compare(wanted, Qt::CaseInsensitive) == 0) {
                    listed = m;
                    break;
                }
            }
        }
    }
    if (listed.isEmpty()) {
        // Nothing is sent and nothing waiting is displaced.
        emit completeSetNovatelGNSS_Model(false);
        return;
    }
    m_gnssCommandText = QStringLiteral("model ") + listed;
    setNovatelGNSS_ModelStep1();
}

void PKernel::setNovatelGNSS_ModelStep1()
{
    beginOperation(Operation::GnssModel);
    chainToStop(Operation::GnssModel, &PKernel::setNovatelGNSS_ModelStep2);
}

void PKernel::setNovatelGNSS_ModelStep2(bool ok)
{
    afterChain(Operation::GnssModel, ok, &PKernel::setNovatelGNSS_ModelStep3);
}

void PKernel::setNovatelGNSS_ModelStep3()
{
    prepareExchange(&PKernel::setNovatelGNSS_ModelStep4);
    sendOpCommand(CmdGnssChooseModel);
    sendOpData(makeTextPackage(m_gnssCommandText));
    restartTimer(ReplyMs, &PKernel::setNovatelGNSS_ModelStep5);
}

void PKernel::setNovatelGNSS_ModelStep4(QByteArray package)
{
    finishOnAcknowledgement(Operation::GnssModel, package);
}

void PKernel::setNovatelGNSS_ModelStep5() { failOnTimeout(Operation::GnssModel); }
