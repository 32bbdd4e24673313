#include "kernel/pkernelrawdatareader.h"

#include "decoding/pdata.h"
#include "kernel/link/packagereader.h"
#include "kernel/pbegset.h"
#include "kernel/link/protocol.h"
#include "params/pparam.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

PKernelRawDataReader::PKernelRawDataReader(QObject* parent)
    : PKernel(parent)
{
    connect(reader(), &PCommandsDataReader::selectedNextPackage, this, &PKernelRawDataReader::readPackages);
}

PKernelRawDataReader::~PKernelRawDataReader() = default;

bool PKernelRawDataReader::identifyBegset(const QByteArray& package, uchar& kind)
{
    PBegset basic;
    if (basic.fromPackage(package)) {
        kind = 0;
        return true;
    }
    ExtendedBegset extended;
    if (extended.fromPackage(package)) {
        kind = 1;
        return true;
    }
    return false;
}

void PKernelRawDataReader::readPackages(QByteArray package)
{
    PParam* device = deviceParam();
    if (m_stage == Streaming) {
        runTrevantStep8(package);
        return;
    }
    if (m_stage == AwaitingStartAck && package.size() >= PProtocol::AckPackageSize
        && isAcknowledgement(package.left(PProtocol::AckPackageSize))) {
        // The device's acknowledgement of the start command names the format in its byte 3.
        P_OutputDataFormat format{};
        bool known = false;
        identifyBinaryPackage(package, format, known);
        m_formatKnown = known ? 1 : 0;
        if (known) {
            m_formatCode = format;
            device->image.OutputDataFormat = quint8(format);
            m_stage = AwaitingFirstData;
        }
        return;
    }
    if (m_stage != AwaitingStartAck && m_stage != AwaitingFirstData)
        return;

    uchar kind = device->image.Params.InitAlign_block_type;
    if (identifyBegset(package, kind)) {
        device->image.Params.InitAlign_block_type = kind;
        data()->curParamChanged();
        {
            // Taken as the alignment record even when replies before it (the device
            // information, the parameter memory) were let through as data.
            QMutexLocker lock(data()->mutex());
            data()->current.begsetReceived = 0;
        }
        runTrevantStep8(package);
        m_stage = Streaming;
        return;
    }

    {
        QMutexLocker lock(data()->mutex());
        data()->current.begsetReceived = 1; // a log that begins mid-stream has none
    }
    P_OutputDataFormat format{};
    bool known = false;
    bool recognised = identifyTextFormat(package, format);
    if (!recognised) {
        recognised = identifyBinaryPackage(package, format, known);
        if (known)
            m_formatKnown = 1;
    }
    if (recognised) {
        m_formatCode = format;
        device->image.OutputDataFormat = quint8(format);
        m_stage = Streaming;
    }
}

bool PKernelRawDataReader::convert(const QString& logPath, const QString& prmPath, const Progress& progress,
                                   const StopRequest& stopRequested, FileWriteFailure* failure)
{
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return false;

    PKernelRawDataReader reader;
    PData* data = reader.data();
    PParam* device = reader.deviceParam();
    if (!device->loadPrm(prmPath, false))
        return false;
    data->curParamChanged();

    const QFileInfo info(logPath);
    {
        QMutexLocker lock(data->mutex());
        data->setBaseName(QStringLiteral("%1/%2_Converted").arg(info.absolutePath(), info.completeBaseName()));
        data->reset();
        data->current.running = 1;
    }
    device->image.recordEnabled = 1;
    device->image.recording = 1;
    device->image.recordDuration = 86400;
    // A log has no device to poll: its samples are taken as they come.
    device->image.requestMode = 0;
    device->image.debugLog = 0;
    reader.workingParam()->image.debugLog = 0;
    bool recordingFailed = false;
    QObject::connect(data, &PData::recordingFailed, data, [&recordingFailed] { recordingFailed = true; },
                     Qt::DirectConnection);

    // Chunks the file holds, the last one perhaps short; a file that grows meanwhile raises the
    // total with the position, so that done never exceeds it.
    qint64 total = (log.size() + ChunkSize - 1) / ChunkSize;
    qint64 done = 0;
    bool stopped = false;
    // A session file that cannot be written ends the conversion: the rest of the log would be
    // read for nothing.
    while (!recordingFailed) {
        if (stopRequested && stopRequested()) {
            stopped = true;
            break;
        }
        const QByteArray chunk = log.read(ChunkSize);
        if (chunk.isEmpty())
            break;
        reader.receiveRawData(chunk);
        ++done;
        total = qMax(total, done);
        if (progress)
            progress(done, total);
    }
    // The end of the log completes nothing: a unit begun that it cuts short is passed over, and
    // the records behind it are converted.
    if (!stopped && !recordingFailed)
        reader.reader()->settle();
    data->terminate();
    QMutexLocker lock(data->mutex());
    if (recordingFailed && failure)
        *failure = data->lastWriteFailure();
    return !stopped && !recordingFailed && data->current.packageCount != 0;
}
