#include "kernel/pemulator.h"

#include "decoding/pdata.h"
#include "kernel/link/numeric.h"
#include "kernel/pbegset.h"
#include "kernel/pkernel.h"
#include "kernel/poutputformats.h"
#include "params/pparam.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTimer>

PEmulator::PEmulator(PKernel* kernel)
    : QThread(kernel)
    , m_kernel(kernel)
{
    // The parameter sets belong to the GUI thread: the recording flag is cleared there, and the
    // replay's end is reported after it.
    connect(this, &PEmulator::replayEnded, kernel, [kernel](bool ok) {
        kernel->setRecording(false);
        kernel->emitCompleteRunStop(ok);
    }, Qt::QueuedConnection);
}

PEmulator::~PEmulator()
{
    if (isRunning()) {
        stopEmulation();
        wait();
    }
}

bool PEmulator::replaying() const
{
    if (m_stopRequested.load())
        return false;
    PData* data = m_kernel->data();
    QMutexLocker lock(data->mutex());
    return data->current.running != 0;
}

void PEmulator::stopEmulation()
{
    // The data model keeps running until the replay closes its recording (terminate() closes
    // the files only of a running session).
    m_stopRequested = true;
}

bool PEmulator::sleepWhileReplaying(int ms) const
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (!replaying())
            return false;
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return true;
        QThread::msleep(ulong(qMin<qint64>(left, SleepSliceMs)));
    }
}

void PEmulator::failLater()
{
    PKernel* kernel = m_kernel;
    QTimer::singleShot(0, kernel, [kernel] { kernel->emitCompleteRunStop(false); });
}

bool PEmulator::startEmulation(const QString& fileName)
{
    if (isRunning())
        return false; // the replay under way reports its own end
    const QFileInfo info(fileName);
    m_fileName = fileName;
    m_sessionBase = QStringLiteral("%1/%2").arg(info.absolutePath(), info.completeBaseName());
    m_replayed = 0;
    m_stopRequested = false;
    m_recordCount = 0;
    m_rate = 0;
    m_periodMs = 0;

    // The session's parameter image and data file: first checked whole, so that a session that
    // cannot be replayed leaves the device set as it was.
    const QString suffix = info.suffix();
    m_kind = suffix == QLatin1String("bin") ? Kind::Bin : suffix == QLatin1String("dat") ? Kind::Dat : Kind::Other;
    const QString prm = m_sessionBase + QStringLiteral(".prm");
    {
        PParam probe;
        if (m_kind == Kind::Other || !probe.loadPrm(prm, false) || probe.image.Params.Period == 0) {
            failLater();
            return false;
        }
        // A ".bin" begins with the initial-alignment record of the session's kind; a ".dat"
        // holds whole records only. Without them there is nothing to replay.
        const qint64 leastSize = m_kind == Kind::Bin
            ? (probe.image.Params.InitAlign_block_type == 1 ? ExtendedBegset::RecordSize : PBegset::RecordSize)
            : PAdcDataRun::DatRecordSize;
        if (info.size() < leastSize) {
            failLater();
            return false;
        }
    }
    PParam* device = m_kernel->deviceParam();
    PParam* working = m_kernel->workingParam();
    PData* data = m_kernel->data();
    if (!device->loadPrm(prm, false)) {
        failLater();
        return false;
    }
    data->curParamChanged();
    // The session's own recording length; the device set gets the replay's length below.
    const auto sessionRecordDuration = device->image.recordDuration;

    m_rate = device->image.Params.Period;
    m_periodMs = 1000 / m_rate;
    const qint64 fileSize = info.size();
    if (m_kind == Kind::Bin) {
        const POutputFormat& format = outputFormat(device->image.OutputDataFormat);
        m_recordSize = format.isFormat() ? format.binRecordSize : 0;
        const int header = data->begset() ? data->begset()->recordSize() : PBegset::RecordSize;
        m_recordCount = m_recordSize > 0 && fileSize > header ? int((fileSize - header) / m_recordSize) : 0;
    } else if (m_kind == Kind::Dat) {
        m_recordSize = PAdcDataRun::DatRecordSize;
        m_recordCount = int(fileSize / m_recordSize);
    }
    // The recording of a replay ends after Period x recordDuration samples: long enough for all.
    device->image.recordDuration = (m_recordCount + m_rate - 1) / m_rate;

    device->image.CreationDate = dateTimeToOleDate(QDateTime::currentDateTime());
    device->image.ProgramType = working->image.ProgramType;
    working->image.OutputDataFormat = device->image.OutputDataFormat;
    working->image.recordDuration = sessionRecordDuration;
    working->image.averagingCount = device->image.averagingCount;
    working->image.requestMode = device->image.requestMode;
    m_kernel->setRecording(true);
    working->notifyChanged();

    {
        QMutexLocker lock(data->mutex());
        data->setBaseName(m_sessionBase + QStringLiteral("-emul"));
        data->reset();
        data->current.running = 1;
        data->current.replaying = 1;
    }
    // Linux runs an idle-priority thread only on an otherwise idle CPU: a busy machine would
    // stall the replay's pacing. The lowest priority of the normal class is never starved.
    start(QThread::LowestPriority);
    return true;
}

void PEmulator::run()
{
    sleepWhileReplaying(StartDelayMs);
    bool ok = false;
    if (m_kind == Kind::Bin) {
        m_kernel->emitCompleteRunTrevant(true);
        ok = replayBin();
    } else if (m_kind == Kind::Dat) {
        m_kernel->emitCompleteRunAdcData(true);
        ok = replayDat();
    }
    m_kernel->data()->terminate();
    emit replayEnded(ok);
}

bool PEmulator::replayBin()
{
    PData* data = m_kernel->data();
    PParam* device = m_kernel->deviceParam();
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;

    // A device spends its alignment time before its first package.
    sleepWhileReplaying(int(device->image.Params.ptnv) * 1000);

    P_Begset begset{};
    {
        QMutexLocker lock(data->mutex());
        PBegset* record = data->begset();
        if (!record || !record->read(&file))
            return false;
        begset = record->value();
    }
    m_kernel->emitCompleteRunTrevant(begset);

    // A session record is the sample encoded back into its payload record, which the format's
    // decoder slot takes as it is.
    const POutputFormat& format = outputFormat(device->image.OutputDataFormat);
    if (!format.isFormat() || !format.decoder || format.decoder.payloadSize != m_recordSize || m_recordSize <= 0)
        return true; // a format without records: the alignment record was the session

    QByteArray record(m_recordSize, '\0');
    while (replaying()) {
        if (file.read(record.data(), m_recordSize) != m_recordSize)
            break;
        bool complete = false;
        bool recording = false;
        P_Data averaged{};
        {
            // The window thread switches recording under this lock.
            QMutexLocker lock(data->mutex());
            format.decoder.fn(*data, record.constData());
            complete = data->updateAverages();
            if (complete)
                averaged = data->averaged;
            recording = device->image.recording != 0;
        }
        if (complete)
            m_kernel->emitCompleteRunTrevant(averaged);
        // The writer takes the lock itself and reports a failure once it has let it go.
        if (recording)
            data->writeBinRecord();
        ++m_replayed;
        sleepWhileReplaying(m_periodMs);
    }
    return true;
}

bool PEmulator::replayDat()
{
    PData* data = m_kernel->data();
    PParam* device = m_kernel->deviceParam();
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const PAdcDataRun& adc = adcDataRun();
    if (!adc.decoder || adc.decoder.payloadSize != PAdcDataRun::DatRecordSize)
        return false;

    QByteArray record(PAdcDataRun::DatRecordSize, '\0');
    while (replaying()) {
        if (file.read(record.data(), record.size()) != record.size())
            break;
        bool complete = false;
        bool recording = false;
        P_Data averaged{};
        {
            QMutexLocker lock(data->mutex());
            adc.decoder.fn(*data, record.constData());
            complete = data->updateAverages();
            if (complete)
                averaged = data->averaged;
            recording = device->image.recording != 0;
        }
        if (complete)
            m_kernel->emitCompleteRunAdcData(averaged);
        // The writer takes the lock itself and reports a failure once it has let it go.
        if (recording)
            data->writeDatRecord();
        ++m_replayed;
        sleepWhileReplaying(m_periodMs);
    }
    return true;
}
