// PData's session files: the parameter image ".prm", the sample records ".bin" (after the
// initial-alignment record) or ".dat", the raw text captures, the session length, and the
// snapshot table.

#include "decoding/pdata.h"

#include "kernel/link/headingtext.h"
#include "kernel/link/numeric.h"
#include "kernel/link/wholefile.h"
#include "kernel/pbegset.h"
#include "kernel/pfilenames.h"
#include "kernel/poutputformats.h"
#include "params/pparam.h"

#include <QBuffer>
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

QStringList PData::recordingFileNames(const QString &baseName, RecordFiles records, const char *rawTextExtension)
{
    QStringList names;
    const char *bin = records != AdcRecords ? "bin" : nullptr;
    const char *dat = records != SampleRecords ? "dat" : nullptr;
    for (const char *extension : {bin, dat, "prm", rawTextExtension}) {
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

// ---- the session's files
//
// A session's files are written beside their names (".part"), or held where an earlier file of
// the name is to be written in place, until its first record is whole in them (a sample record,
// or a captured sentence); only then is its parameter image saved and are its files put in place
// of any earlier ones of their names. A session that fails before that changes no file and leaves
// none behind; one that fails later keeps the whole records it wrote. Whenever a recording ends,
// its files are synced before anything is said of what they hold.

PData::PendingRecords &PData::pendingFor(const GrowingFile &file)
{
    if (&file == &m_binFile)
        return m_pendingBin;
    if (&file == &m_datFile)
        return m_pendingDat;
    return m_pendingRawText;
}

// A file of the session, to be put in place by commitSession().
bool PData::openSessionFile(GrowingFile &file, const QString &extension)
{
    const QString name = m_baseName + QLatin1Char('.') + extension;
    const QString obstacle = fileWriteObstacle(name);
    if (!obstacle.isEmpty()) {
        failRecording({name, obstacle});
        return false;
    }
    FileWriteFailure failure;
    if (!file.open(name, &failure)) {
        failRecording(failure);
        return false;
    }
    return true;
}

// The first record of a session opens its record file and, in a sentence format, the capture of
// the sentences. Every file of the session, its parameter image included, is looked at first:
// one that can be seen not to be writable (a folder of its name, a read-only file, a read-only
// folder for a new file) ends the recording before anything is made.
bool PData::openRecordFiles(GrowingFile &file, const QString &extension, const QString &rawTextExtension)
{
    QString reason;
    if (!makeBaseName(&reason)) {
        failRecording({m_dataDir, reason});
        return false;
    }
    QStringList extensions{extension};
    if (!rawTextExtension.isEmpty())
        extensions.append(rawTextExtension);
    for (const QString &e : QStringList(extensions + QStringList{QStringLiteral("prm")})) {
        const QString name = m_baseName + QLatin1Char('.') + e;
        const QString obstacle = fileWriteObstacle(name);
        if (!obstacle.isEmpty()) {
            failRecording({name, obstacle});
            return false;
        }
    }
    m_sessionDataFile = &file;
    m_prmSaved = false;
    m_prmExisted = QFileInfo::exists(m_baseName + QStringLiteral(".prm"));
    m_sessionRecords = 0;
    if (!openSessionFile(file, extension))
        return false;
    return rawTextExtension.isEmpty() || openSessionFile(m_rawTextFile, rawTextExtension);
}

// Once the session's first record is whole in one of its files: its parameter image is saved (it
// replaces an earlier one whole or not at all) and every file of the session that holds bytes is
// put in place of its name. False (the recording failed) when one of them cannot be.
bool PData::commitSession()
{
    const auto holdsBytes = [](const GrowingFile *f) { return f && f->isOpen() && f->size() > 0; };
    if (!m_sessionDataFile || !(holdsBytes(m_sessionDataFile) || holdsBytes(&m_rawTextFile)))
        return true;
    if (!m_prmSaved) {
        FileWriteFailure failure;
        if (!m_param->savePrm(m_baseName + QStringLiteral(".prm"), &failure)) {
            failRecording(failure);
            return false;
        }
        m_prmSaved = true;
    }
    for (GrowingFile *f : {m_sessionDataFile, &m_rawTextFile}) {
        if (!f->isOpen() || f->isPut() || f->size() == 0)
            continue;
        FileWriteFailure failure;
        if (!f->put(&failure)) {
            failRecording(failure);
            return false;
        }
    }
    return true;
}

bool PData::writeSessionRecord(GrowingFile &file, const char *record, qint64 size)
{
    if (m_recordBatchDepth > 0) {
        PendingRecords &pending = pendingFor(file);
        pending.bytes.append(record, size);
        pending.ends.append(pending.bytes.size());
        return true;
    }
    return writeNow(file, record, size, {size}, nullptr) && commitSession();
}

// One write call for `size` bytes made of records ending at `recordEnds`. On a failure the
// records cut short are taken back out of the file and *lostRecords (when given) tells how many
// of them are not in it.
bool PData::writeNow(GrowingFile &file, const char *bytes, qint64 size, const QList<qint64> &recordEnds,
                     qsizetype *lostRecords)
{
    FileWriteFailure failure;
    qsizetype kept = 0;
    if (file.append(bytes, size, recordEnds, &failure, &kept))
        return true;
    if (lostRecords)
        *lostRecords = recordEnds.size() - kept;
    m_writeFailure = failure;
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
    for (GrowingFile *file : {&m_rawTextFile, &m_binFile, &m_datFile}) {
        PendingRecords &pending = pendingFor(*file);
        if (pending.bytes.isEmpty())
            continue;
        const PendingRecords batch = std::exchange(pending, {});
        if (!file->isOpen())
            continue;
        // A failure closes every session file and drops what still waits.
        qsizetype lost = 0;
        if (!writeNow(*file, batch.bytes.constData(), batch.bytes.size(), batch.ends, &lost)) {
            if (file != &m_rawTextFile) // the samples counted when they were collected
                uncountRecords(lost);
            failRecording(m_writeFailure);
            return;
        }
    }
    commitSession();
}

void PData::uncountRecords(qsizetype n)
{
    const quint32 k = quint32(qMin<qsizetype>(n, qMin<qsizetype>(m_sessionRecords, current.recordCount)));
    current.recordCount -= k;
    m_sessionRecords -= k;
}

// What the session's files hold once it failed, for its message: the files it wrote that stay
// (new ones, and earlier ones it replaced) and the earlier files of its names that keep what they
// held. Files not put in place are removed (an earlier file of their names keeps its bytes); files
// put in place keep their whole records and are synced.
QString PData::sessionFilesLeft()
{
    QStringList written;
    QStringList replaced;
    QStringList kept;
    bool anyPut = false;
    for (GrowingFile *f : {&m_binFile, &m_datFile, &m_rawTextFile}) {
        if (!f->isOpen())
            continue;
        QString name = QDir::toNativeSeparators(f->fileName());
        if (!f->isPut()) {
            // Written in place and cut short: the reason says what it holds.
            if (f->earlierChanged())
                replaced.append(name);
            else if (f->hadEarlier())
                kept.append(name);
            f->drop();
            continue;
        }
        anyPut = true;
        f->close();
        if (f == m_sessionDataFile)
            name = m_sessionRecords == 1 ? tr("%1 (1 record)").arg(name)
                                         : tr("%1 (%2 records)").arg(name).arg(m_sessionRecords);
        (f->hadEarlier() ? replaced : written).append(name);
    }
    if (!anyPut)
        uncountRecords(m_sessionRecords); // nothing of the session stays
    // A parameter image saved for a session that kept nothing goes again when the session made it.
    const QString prm = m_baseName + QStringLiteral(".prm");
    const QString prmName = QDir::toNativeSeparators(prm);
    if (m_prmSaved && !anyPut && !m_prmExisted)
        QFile::remove(prm);
    else if (m_prmSaved)
        (m_prmExisted ? replaced : written).append(prmName);
    else if (m_prmExisted)
        kept.append(prmName);
    if (written.isEmpty() && replaced.isEmpty())
        return tr("Nothing of this recording was written; no file was changed.");
    QStringList lines;
    if (!written.isEmpty())
        lines.append(tr("Written: %1.").arg(written.join(QStringLiteral(", "))));
    if (!replaced.isEmpty())
        lines.append(tr("Replaced: %1.").arg(replaced.join(QStringLiteral(", "))));
    if (!kept.isEmpty())
        lines.append(tr("Kept: %1.").arg(kept.join(QStringLiteral(", "))));
    return lines.join(QLatin1Char('\n'));
}

// The recording ends where it failed; the run goes on without it. The message says what failed,
// why, and what the session's files hold.
void PData::failRecording(const FileWriteFailure &failure)
{
    // Samples collected for the record files and now dropped were counted when collected.
    uncountRecords(m_pendingBin.ends.size() + m_pendingDat.ends.size());
    for (PendingRecords *pending : {&m_pendingRawText, &m_pendingBin, &m_pendingDat})
        *pending = {};
    const QString left = sessionFilesLeft();
    m_sessionDataFile = nullptr;
    m_prmSaved = false;
    m_baseName.clear();
    m_param->image.recording = 0;
    m_writeFailure = failure;
    if (m_pendingFailure.isEmpty()) {
        m_pendingFailure = tr("Recording stopped: cannot write %1 (%2)!").arg(failure.nativeFileName(), failure.reason)
            + QLatin1Char('\n') + left;
    }
}

// Ends the session's files (terminate()): records still collected are written, a session whose
// first record never became whole leaves nothing, and the files in place are synced (a sync that
// fails is a failed recording) and closed.
void PData::closeSessionFiles()
{
    flushRecordBatch(); // the records collected so far end the files
    commitSession();
    for (GrowingFile *f : {&m_rawTextFile, &m_binFile, &m_datFile}) {
        FileWriteFailure failure;
        if (f->isOpen() && f->isPut() && !f->sync(&failure)) {
            failRecording(failure);
            break;
        }
    }
    for (GrowingFile *f : {&m_rawTextFile, &m_binFile, &m_datFile})
        f->close();
    m_sessionDataFile = nullptr;
    m_prmSaved = false;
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

FileWriteFailure PData::lastWriteFailure() const
{
    QMutexLocker lock(&m_mutex);
    return m_writeFailure;
}

FileWriteFailure PData::snapshotWriteFailure() const
{
    QMutexLocker lock(&m_mutex);
    return m_snapshotWriteFailure;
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
    if (!writeSessionRecord(m_rawTextFile, text.constData(), text.size()) && m_rawTextFile.isOpen())
        failRecording(m_writeFailure);
}

void PData::writeBinRecord()
{
    const PendingFailureReport report{this}; // after the lock is released
    QMutexLocker lock(&m_mutex);
    if (!recordingGateOpen())
        return;
    if (!m_binFile.isOpen() && !openRecordFiles(m_binFile, QStringLiteral("bin")))
        return;
    if (m_binFile.size() == 0 && m_begset) {
        QByteArray alignment;
        QBuffer buffer(&alignment);
        buffer.open(QIODevice::WriteOnly);
        m_begset->write(&buffer);
        if (!writeNow(m_binFile, alignment.constData(), alignment.size(), {alignment.size()}, nullptr)) {
            failRecording(m_writeFailure);
            return;
        }
    }
    const POutputFormat &format = outputFormat(m_param->image.OutputDataFormat);
    if (format.encoder) {
        char record[kMaxRecordSize] = {};
        format.encoder.fn(*this, current, record);
        ++current.recordCount;
        ++m_sessionRecords;
        if (!writeSessionRecord(m_binFile, record, format.binRecordSize)) {
            if (m_binFile.isOpen()) { // the record did not reach the file
                uncountRecords(1);
                failRecording(m_writeFailure);
            }
            return;
        }
    } else if (m_recordBatchDepth == 0 && !commitSession()) {
        return;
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
    ++current.recordCount;
    ++m_sessionRecords;
    if (!writeSessionRecord(m_datFile, record, encoder.size)) {
        if (m_datFile.isOpen()) { // the record did not reach the file
            uncountRecords(1);
            failRecording(m_writeFailure);
        }
        return;
    }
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
    m_snapshotWriteFailure = {};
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
        if (!QDir().mkpath(m_dataDir)) {
            m_snapshotWriteFailure = {m_dataDir, tr("the folder cannot be created")};
            return false;
        }
        m_fireFileName = QStringLiteral("%1TestFullData-%2.csv")
                             .arg(m_dataDir, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss")));
    }
    // One line at a time, whole or not at all; a table that could not take its first line is
    // not left behind.
    QFile file(m_fireFileName);
    const bool created = !file.exists();
    if (!file.open(QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered)) {
        m_snapshotWriteFailure = {m_fireFileName, fileWriteReason(m_fireFileName, file.errorString())};
        return false;
    }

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
        headingText(f.measuredHeading, 2),
        fixed(f.measuredPitch, 2),
        fixed(f.measuredRoll, 2),
        headingText(f.accMagHeading, 2),
        headingText(f.targetHeading, 2),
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
        headingText(f.gnssHeading, 2),
    };
    text += columns.join(QLatin1Char(',')) + QLatin1Char('\n');
    const QByteArray bytes = text.toLatin1();
    FileWriteFailure failure;
    const bool written = appendWhole(file, bytes.constData(), bytes.size(), {}, &failure);
    const bool empty = file.size() == 0;
    file.close();
    if (written)
        return true;
    if (created && empty)
        file.remove();
    m_snapshotWriteFailure = failure;
    return false;
}
