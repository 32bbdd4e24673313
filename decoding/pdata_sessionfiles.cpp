// PData's session files: the parameter image ".prm", the sample records ".bin" (after the
// initial-alignment record) or ".dat", the raw text captures, the session length, and the
// snapshot table.

#include "decoding/pdata.h"

#include "kernel/link/numeric.h"
#include "kernel/pbegset.h"
#include "kernel/pfilenames.h"
#include "kernel/poutputformats.h"
#include "params/pparam.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTextStream>

#include <cmath>
#include <utility>

namespace {

constexpr int kMaxRecordSize = 256;   // larger than every record of the format table
constexpr int kMaxNameSuffix = 1000;

// A zero-padded text field up to its first zero byte, never more than its width.
QString fieldText(const char *field, int width)
{
    return QString::fromLatin1(field, int(qstrnlen(field, size_t(width))));
}

QString fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

QString binary8(quint8 v)
{
    return QStringLiteral("%1").arg(uint(v), 8, 2, QLatin1Char('0'));
}

} // namespace

QString PData::recordingBaseName(const QString &chosen)
{
    const QFileInfo info(chosen);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
}

QStringList PData::recordingFileNames(const QString &baseName, const char *rawTextExtension)
{
    QStringList names;
    for (const char *extension : {"bin", "dat", "prm", rawTextExtension}) {
        if (extension)
            names.append(baseName + QLatin1Char('.') + QLatin1String(extension));
    }
    return names;
}

bool PData::recordingGateOpen() const
{
    return current.running && m_param && m_param->image.recordEnabled && m_param->image.recording;
}

bool PData::makeBaseName(QString *reason)
{
    QMutexLocker lock(&m_mutex);
    if (!m_baseName.isEmpty())
        return true;
    if (!QDir().mkpath(m_dataDir)) {
        if (reason)
            *reason = tr("the folder cannot be created");
        return false;
    }

    const TVEMParamPayload &p = m_param->image.Params;
    QString prefix = fieldText(p.IDN, sizeof p.IDN).left(8);
    if (prefix.isEmpty())
        prefix = fieldText(p.Device_Name, sizeof p.Device_Name).left(8);
    const QString stem = fileNameSafe(prefix)
        + QDateTime::currentDateTime().toString(QStringLiteral("-yyyy-MM-dd-hh-mm-ss"));

    // Another session of this device may have begun in the same second: never reuse its name.
    const QDir dir(m_dataDir);
    QString name = stem;
    for (int n = 2; !dir.entryList({name + QStringLiteral(".*")}, QDir::Files).isEmpty(); ++n) {
        if (n > kMaxNameSuffix) {
            if (reason)
                *reason = tr("every session name of this second is taken, up to \"_%1\"").arg(kMaxNameSuffix);
            return false;
        }
        name = stem + QStringLiteral("_%1").arg(n);
    }
    m_baseName = m_dataDir + name;
    return true;
}

// Opens baseName + "." + extension for writing, naming the session first when needed.
bool PData::openSessionFile(QFile &file, const QString &extension)
{
    QString reason;
    if (!makeBaseName(&reason)) {
        failRecording(m_dataDir, reason);
        return false;
    }
    file.setFileName(m_baseName + QLatin1Char('.') + extension);
    // Every record goes to the disk as it is written (nothing waits in a buffer to be lost).
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return true;
    failRecording(file);
    return false;
}

PData::PendingRecords &PData::pendingFor(const QFile &file)
{
    if (&file == &m_binFile)
        return m_pendingBin;
    if (&file == &m_datFile)
        return m_pendingDat;
    return m_pendingRawText;
}

bool PData::writeSessionRecord(QFile &file, const char *record, qint64 size)
{
    if (m_recordBatchDepth > 0) {
        PendingRecords &pending = pendingFor(file);
        pending.bytes.append(record, size);
        pending.ends.append(pending.bytes.size());
        return true;
    }
    return writeNow(file, record, size, {size}, nullptr);
}

// One write call for `size` bytes made of records ending at `recordEnds`. On a failure
// *lostRecords (when given) tells how many of them are not in the file.
bool PData::writeNow(QFile &file, const char *bytes, qint64 size, const QList<qint64> &recordEnds,
                     qsizetype *lostRecords)
{
    const qint64 before = file.pos();
    const qint64 written = file.write(bytes, size);
    if (written == size && file.flush())
        return true;
    // Records cut short by a full disk are taken back, so that the file holds whole records.
    const QString reason = file.errorString();
    qint64 whole = 0;
    qsizetype kept = 0;
    for (const qint64 end : recordEnds) {
        if (end > written)
            break;
        whole = end;
        ++kept;
    }
    file.resize(before + whole);
    if (lostRecords)
        *lostRecords = recordEnds.size() - kept;
    failRecording(file.fileName(), reason);
    return false;
}

void PData::beginRecordBatch()
{
    QMutexLocker lock(&m_mutex);
    ++m_recordBatchDepth;
}

void PData::endRecordBatch()
{
    const PendingFailureReport report{this}; // after the lock is released
    QMutexLocker lock(&m_mutex);
    if (m_recordBatchDepth > 0 && --m_recordBatchDepth == 0)
        flushRecordBatch();
}

void PData::flushRecordBatch()
{
    QMutexLocker lock(&m_mutex);
    for (QFile *file : {&m_rawTextFile, &m_binFile, &m_datFile}) {
        PendingRecords &pending = pendingFor(*file);
        if (pending.bytes.isEmpty())
            continue;
        const PendingRecords batch = std::exchange(pending, {});
        // A failure closes every session file and drops what still waits.
        qsizetype lost = 0;
        if (file->isOpen() && !writeNow(*file, batch.bytes.constData(), batch.bytes.size(), batch.ends, &lost)) {
            if (file != &m_rawTextFile) // the samples counted when they were collected
                current.recordCount -= quint32(qMin<qsizetype>(lost, current.recordCount));
            break;
        }
    }
}

void PData::failRecording(const QFile &file)
{
    failRecording(file.fileName(), file.errorString());
}

// The recording ends where it failed; the run goes on without it.
void PData::failRecording(const QString &path, const QString &reason)
{
    // Samples collected for the record files and now dropped were counted when collected.
    const qsizetype dropped = m_pendingBin.ends.size() + m_pendingDat.ends.size();
    current.recordCount -= quint32(qMin<qsizetype>(dropped, current.recordCount));
    for (PendingRecords *pending : {&m_pendingRawText, &m_pendingBin, &m_pendingDat})
        *pending = {};
    for (QFile *f : {&m_rawTextFile, &m_binFile, &m_datFile}) {
        if (f->isOpen())
            f->close();
    }
    m_baseName.clear();
    m_param->image.recording = 0;
    if (m_pendingFailure.isEmpty())
        m_pendingFailure = tr("Recording stopped: cannot write %1 (%2)!").arg(QDir::toNativeSeparators(path), reason);
}

void PData::emitPendingFailure()
{
    QString message;
    {
        QMutexLocker lock(&m_mutex);
        message = std::exchange(m_pendingFailure, QString());
    }
    if (!message.isEmpty())
        emit recordingFailed(message);
}

// The first record of a session: the parameter image in force, the record file and, in a
// sentence format, the capture of the sentences. A session that cannot write them all changes no
// file of its name: the record and capture files are first opened as they are (to append,
// nothing written), the parameter image is saved only once both succeeded (it replaces an
// earlier one whole or not at all), and only then are they emptied. A file the session created
// for nothing is removed again.
bool PData::openRecordFiles(QFile &file, const QString &extension, const QString &rawTextExtension)
{
    QString reason;
    if (!makeBaseName(&reason)) {
        failRecording(m_dataDir, reason);
        return false;
    }
    struct Opened
    {
        QFile *file;
        QString extension;
        bool existed;
    };
    QList<Opened> files{{&file, extension, false}};
    if (!rawTextExtension.isEmpty())
        files.append({&m_rawTextFile, rawTextExtension, false});
    const auto removeCreated = [&files] {
        for (const Opened &o : std::as_const(files)) {
            if (!o.existed)
                o.file->remove();
        }
    };
    for (qsizetype i = 0; i < files.size(); ++i) {
        QFile *f = files[i].file;
        f->setFileName(m_baseName + QLatin1Char('.') + files[i].extension);
        files[i].existed = f->exists();
        if (!f->open(QIODevice::WriteOnly | QIODevice::Append)) {
            files.resize(i); // this one was not created
            removeCreated();
            failRecording(*f);
            return false;
        }
        f->close();
    }
    const QString prm = m_baseName + QStringLiteral(".prm");
    if (!m_param->savePrm(prm)) {
        removeCreated();
        failRecording(prm, tr("the parameter file cannot be saved"));
        return false;
    }
    for (const Opened &o : std::as_const(files)) {
        if (!openSessionFile(*o.file, o.extension))
            return false;
    }
    return true;
}

void PData::writeRawText(const QByteArray &text, const QString &extension)
{
    const PendingFailureReport report{this}; // after the lock is released
    QMutexLocker lock(&m_mutex);
    if (!recordingGateOpen())
        return;
    // The first sentences of a session open its record files with the capture (the records are
    // written right behind them).
    if (!m_rawTextFile.isOpen()
        && !(m_binFile.isOpen() ? openSessionFile(m_rawTextFile, extension)
                                : openRecordFiles(m_binFile, QStringLiteral("bin"), extension)))
        return;
    writeSessionRecord(m_rawTextFile, text.constData(), text.size());
}

void PData::writeBinRecord()
{
    const PendingFailureReport report{this}; // after the lock is released
    QMutexLocker lock(&m_mutex);
    if (!recordingGateOpen())
        return;
    if (!m_binFile.isOpen() && !openRecordFiles(m_binFile, QStringLiteral("bin")))
        return;
    if (m_binFile.pos() == 0 && m_begset) {
        m_begset->write(&m_binFile);
        if (m_binFile.pos() != m_begset->recordSize() || m_binFile.error() != QFileDevice::NoError) {
            failRecording(m_binFile);
            return;
        }
    }
    const POutputFormat &format = outputFormat(m_param->image.OutputDataFormat);
    if (format.encoder) {
        char record[kMaxRecordSize] = {};
        format.encoder.fn(*this, current, record);
        if (!writeSessionRecord(m_binFile, record, format.binRecordSize))
            return;
        ++current.recordCount;
    }
    checkRecordDuration();
}

void PData::writeDatRecord()
{
    const PendingFailureReport report{this}; // after the lock is released
    QMutexLocker lock(&m_mutex);
    if (!recordingGateOpen())
        return;
    if (!m_datFile.isOpen() && !openRecordFiles(m_datFile, QStringLiteral("dat")))
        return;
    const PRecordEncoder &encoder = adcDataRun().encoder;
    char record[kMaxRecordSize] = {};
    encoder.fn(*this, current, record);
    if (!writeSessionRecord(m_datFile, record, encoder.size))
        return;
    ++current.recordCount;
    checkRecordDuration();
}

void PData::checkRecordDuration()
{
    QMutexLocker lock(&m_mutex);
    // A negative duration is no limit, as 0 is.
    const qint64 limit = qint64(m_param->image.Params.Period) * m_param->image.recordDuration;
    if (limit > 0 && qint64(current.recordCount) >= limit)
        terminate();
}

// ============================================================================================
// Snapshot table
// ============================================================================================

bool PData::writeFireTestRecord()
{
    QMutexLocker lock(&m_mutex);
    updateOneSecond();
    const P_Data &os = m_oneSecond;
    P_FireData &f = fire;

    ++f.fireNo;
    f.time = QDateTime::currentMSecsSinceEpoch();
    f.measuredHeading = float(os.heading);
    f.measuredPitch = float(os.pitch);
    f.measuredRoll = float(os.roll);
    f.headingError = std::isnan(f.targetHeading)
        ? 0.0f
        : float(unwrapTo(f.measuredHeading, f.targetHeading) - f.targetHeading);
    f.heading = float(os.heading);
    f.accMagHeading = float(os.accMagHeading);
    f.magDec = m_param->image.Params.Mdec;
    f.vinp = float(os.vinp);
    f.vdd = float(os.vdd);
    f.uswLow = os.uswLow;
    f.uswHigh = os.uswHigh;
    f.latitude = os.latitude;
    f.longitude = os.longitude;
    f.height = os.height;
    f.gnssLatitude = os.gnssLatitude;
    f.gnssLongitude = os.gnssLongitude;
    f.gnssHeight = os.gnssHeight;
    f.msGps = os.msGps;
    f.gnssSolutionClass = os.gnssSolutionClass;
    // Status bytes are not averaged (a mean record has no info-1 byte): the newest sample's.
    f.gnssInfo1Copy = current.gnssInfo1Copy;
    f.gnssInfo2Copy = current.gnssInfo2Copy;
    f.solnSVs = current.solnSVs;
    f.anglesPosType = quint8(os.anglesPosType);
    f.gnssHeading = os.gnssHeading;

    // A snapshot is taken while the device runs; with writing off it simply leaves no line.
    if (!current.running)
        return false;
    if (!m_param->image.recordEnabled)
        return true;

    if (m_fireFileName.isEmpty()) {
        if (!QDir().mkpath(m_dataDir))
            return false;
        m_fireFileName = QStringLiteral("%1TestFullData-%2.csv")
                             .arg(m_dataDir, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss")));
    }
    QFile file(m_fireFileName);
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return false;

    QString text;
    if (file.size() == 0) {
        text += QStringLiteral("Snapshot_P%1,").arg(uint(m_param->image.OutputDataFormat));
        text += QStringLiteral("hrs:min:sec,Measured_H,Measured_P,Measured_R,Mag_H,Target_H,Target_P,Target_R,"
                               "Mag_Dec,Vdd,USW(L),USW(H),Lat,Long,Alt,Lat_GNSS,Long_GNSS,Height_GNSS,ms_gps,"
                               "GNSS_info_1,GNSS_info_2,soln_SVs,anglesPosType,Heading_GNSS\n");
    }
    const QStringList columns = {
        QString::number(f.fireNo),
        QDateTime::fromMSecsSinceEpoch(f.time).toString(QStringLiteral("hh:mm:ss")),
        fixed(f.measuredHeading, 2),
        fixed(f.measuredPitch, 2),
        fixed(f.measuredRoll, 2),
        fixed(f.accMagHeading, 2),
        fixed(f.targetHeading, 2),
        fixed(f.targetPitch, 2),
        fixed(f.targetRoll, 2),
        fixed(f.magDec, 2),
        fixed(f.vdd, 3),
        binary8(f.uswLow),
        binary8(f.uswHigh),
        fixed(f.latitude, 9),
        fixed(f.longitude, 9),
        fixed(f.height, 7),
        fixed(f.gnssLatitude, 9),
        fixed(f.gnssLongitude, 9),
        fixed(f.gnssHeight, 7),
        QString::number(f.msGps),
        binary8(f.gnssInfo1Copy),
        binary8(f.gnssInfo2Copy),
        QString::number(f.solnSVs),
        QString::number(f.anglesPosType),
        fixed(f.gnssHeading, 2),
    };
    text += columns.join(QLatin1Char(',')) + QLatin1Char('\n');
    const QByteArray bytes = text.toLatin1();
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}
