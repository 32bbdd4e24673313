// The line lost under a running operation or session: the serial worker has ended by itself
// (the device was unplugged, its adapter went away) and reported it, or a stop found it so first.
// The rest of a raw-data frame a plug-in left the device sending, which answers nothing
// meanwhile. And a run from the device that has gone silent: told, while the run and its
// recording go on.

#include "kernel/pkernel.h"

#include "decoding/pdata.h"
#include "kernel/link/linetime.h"
#include "kernel/link/packagereader.h"
#include "params/pparam.h"

#include <QMutexLocker>

// ---------------------------------------------------------------------------------------------
// The lost line

bool PKernel::lostUnreported() const
{
    return !m_cut.lost && m_serial && !m_serial->isPortOpen()
        && m_serial->lastError() == QSerialPort::ResourceError;
}

bool PKernel::lineLost() const
{
    return m_cut.lost || lostUnreported();
}

void PKernel::onLineLost()
{
    // A report that arrives after the port was opened again belongs to the earlier run; one
    // that a stop has already taken is not taken again.
    if (linkOpen() || m_cut.lost)
        return;
    takeLineLost(false);
}

void PKernel::takeLineLost(bool stopAsked)
{
    // Every chunk the worker read came before its report. What came whole behind a unit that
    // will now never complete is read first: a reply reaches the operation waiting for it, a
    // record reaches the file.
    m_reader->takeQueuedChunks();
    m_reader->settle();
    resetExchange();
    m_reader->reset();
    dropAutoStartConnections();
    m_silent = false;

    // A session streaming from the device ends: its files are closed with the records they
    // hold. No stop command reached the device: the run reports that its line was lost. A
    // replay does not use the line.
    bool streaming;
    bool recording;
    {
        QMutexLocker lock(m_data->mutex());
        streaming = m_data->current.running != 0 && m_data->current.replaying == 0;
        recording = streaming && m_data->recordingGateOpen();
    }
    quint32 records = 0;
    if (streaming) {
        m_data->terminate();
        QMutexLocker lock(m_data->mutex());
        m_data->current.autoStarted = 0;
        records = m_data->current.recordCount;
    }

    // What was cut, known before anyone hears of it.
    m_cut = LineCut{};
    m_cut.lost = true;
    m_cut.stop = stopAsked;
    m_cut.run = streaming;
    m_cut.recording = recording;
    m_cut.records = records;
    if (!m_ops.isEmpty()) {
        m_cut.hasOperation = true;
        m_cut.operation = m_ops.first();
        m_cut.memoryUnknown = m_memoryWriteSent;
        if (m_memoryWriteSent)
            m_memoryUnknown = true;
        // Whatever it still had queued never goes out (the next opening clears the queue too).
        withdrawOperation();
    }

    // The operation that waits (with the ones it runs first) gives up: its caller learns it now
    // rather than at the time-out, or never.
    if (m_cut.hasOperation) {
        giveUpOperations();
        emitCompletion(m_cut.operation, false);
    }
    if (streaming) {
        setRecording(false);
        emit runLineLost(recording, records);
    }
}

QString PKernel::lineLostText() const
{
    QStringList lines{tr("Connection to the device was lost!")};
    if (m_cut.run && m_cut.recording)
        lines.append(tr("Records written to the file: %1.").arg(m_cut.records));
    QString cut;
    if (m_cut.hasOperation) {
        switch (m_cut.operation) {
        case Operation::RunTrevant:
        case Operation::RunAdcData: cut = tr("Starting the device was cut off."); break;
        case Operation::RunTrevantFire: cut = tr("Taking the snapshot was cut off."); break;
        case Operation::DevInfo: cut = tr("Reading the device information was cut off."); break;
        case Operation::Firmware: cut = tr("Reading the firmware version was cut off."); break;
        case Operation::GetBit: cut = tr("The built-in test was cut off."); break;
        case Operation::ParamRead:
        case Operation::TrevantParamRead:
        case Operation::ParamUpdate:
        case Operation::TrevantParamUpdate: cut = tr("Reading the parameters was cut off."); break;
        case Operation::ParamLoad: cut = tr("Loading the parameters was cut off."); break;
        case Operation::CopyMagParameters: cut = tr("Copying the magnetometers parameters was cut off."); break;
        case Operation::CopyClbParameters: cut = tr("Copying the calibration parameters was cut off."); break;
        case Operation::ClearMagFieldClb: cut = tr("Clearing the magnetic field calibration was cut off."); break;
        case Operation::ParamLoadBlock: cut = tr("Loading the block of parameters was cut off."); break;
        case Operation::ParamReadBlock: cut = tr("Reading the block of parameters was cut off."); break;
        case Operation::GnssValidModels: cut = tr("Reading the GNSS receiver models was cut off."); break;
        case Operation::GnssModel: cut = tr("Choosing the GNSS receiver model was cut off."); break;
        case Operation::ChangeCOM1bps: cut = tr("Changing the COM1 baud rate was cut off."); break;
        case Operation::CheckCOM1bps:
        case Operation::AutoStartBaudRateCheck: cut = tr("Searching the device's baud rate was cut off."); break;
        case Operation::AutoStart: cut = tr("Joining the device's output was cut off."); break;
        }
    } else if (m_cut.stop && !m_cut.run) {
        cut = tr("Stopping the device was cut off.");
    }
    if (!cut.isEmpty())
        lines.append(cut);
    if (m_cut.memoryUnknown)
        lines.append(tr("The device's parameters are unknown now: please read them again."));
    return lines.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------------------------
// Output a plug-in left the device sending

void PKernel::noteOutputLeft(const QString& port, qint32 baud, qint64 bytesLeft, qint64 withinMs)
{
    m_outputLeft = OutputLeft{};
    if (port.isEmpty() || baud <= 0 || bytesLeft <= 0 || withinMs <= 0)
        return;
    m_outputLeft.port = port;
    m_outputLeft.baud = baud;
    m_outputLeft.bytesLeft = bytesLeft;
    m_outputLeft.untilMs = PLineTime::nowMs() + withinMs;
    m_outputLeft.streamAt = m_reader->streamPosition();
    m_outputLeft.checkedUnitsAt = m_reader->checkedUnits();
}

bool PKernel::outputLeftComing() const
{
    const OutputLeft& o = m_outputLeft;
    if (o.untilMs < 0 || PLineTime::nowMs() >= o.untilMs)
        return false;
    if (o.port != m_serial->portName() || o.baud != m_settings.baudRate)
        return false;
    // The device's own output read since: it no longer sends the frame.
    if (m_reader->checkedUnits() != o.checkedUnitsAt)
        return false;
    const qint64 position = m_reader->streamPosition();
    // Every byte of the rest seen; or a line that brought nothing while the operation waited.
    return position - o.streamAt < o.bytesLeft && position > qMax(m_operationStreamAt, o.streamAt);
}

QString PKernel::failureText(const QString& failure) const
{
    if (lineLost())
        return lineLostText();
    QString text = failure;
    if (m_failureLeftMemoryUnknown)
        text += QLatin1Char('\n') + tr("The device's parameters are unknown now: please read them again.");
    if (outputLeftComing())
        text += QLatin1Char('\n') + tr("The device still sends its raw data: try again later!");
    return text;
}

// ---------------------------------------------------------------------------------------------
// A run gone silent

int PKernel::silenceLimitMs() const
{
    // Period is the output rate in Hz; 0 gives no period to count.
    const int hz = m_deviceParam->image.Params.Period;
    const int periods = hz > 0 ? (SilencePeriods * 1000 + hz - 1) / hz : 0;
    return qMax(SilenceMinMs, periods);
}

int PKernel::alignmentLimitMs() const
{
    // ptnv: the seconds the device aligns before it sends the record (erased memory, 65535,
    // counts as the longest it can be set to).
    const int seconds = qMin<int>(m_deviceParam->image.Params.ptnv, LongestAlignmentS);
    return seconds * 1000 + silenceLimitMs();
}

int PKernel::runSilenceLimitMs() const
{
    bool aligned;
    {
        QMutexLocker lock(m_data->mutex());
        aligned = m_data->current.begsetReceived != 0;
    }
    return m_watchedAdc || aligned ? silenceLimitMs() : alignmentLimitMs();
}

void PKernel::watchRunData(bool adc)
{
    m_silent = false;
    m_watchedAdc = adc;
    m_lastDataMs = qMax(PLineTime::nowMs(), m_reader->lineNowMs());
    m_silenceTimer.start(SilenceCheckMs);
}

void PKernel::noteRunData()
{
    const qint64 at = m_reader->lastUnitArrivalMs();
    m_lastDataMs = qMax(m_lastDataMs, at >= 0 ? at : PLineTime::nowMs());
    if (m_silent) {
        m_silent = false;
        emit runSilence(false);
    }
}

void PKernel::checkRunSilence()
{
    bool running;
    bool aligned;
    {
        QMutexLocker lock(m_data->mutex());
        running = m_data->current.running != 0 && m_data->current.replaying == 0;
        aligned = m_data->current.begsetReceived != 0;
    }
    if (!running) {
        m_silenceTimer.stop();
        m_silent = false;
        return;
    }
    // In request mode the device sends only what is asked for, once it has sent its alignment.
    if (m_silent || (!m_watchedAdc && aligned && m_deviceParam->image.requestMode != 0))
        return;
    // Judged by the line's time, what the worker has read taken in first: a window thread that
    // got here late has not made the device silent.
    const qint64 seen = m_serial->lineSeenUntilMs();
    m_reader->takeQueuedChunks();
    if (m_silent || !isDeviceRunning())
        return;
    const qint64 lineNow = qMax(seen, m_reader->lineNowMs());
    if (m_lastDataMs >= 0 && lineNow - m_lastDataMs >= runSilenceLimitMs()) {
        m_silent = true;
        emit runSilence(true);
    }
}

void PKernel::onSkipCounted()
{
    // A fault passed over with no package behind it yet reaches the record now.
    QMutexLocker lock(m_data->mutex());
    if (m_data->current.running && m_skipsAllowed)
        m_data->current.skipCount = m_reader->skips();
}
