#include "convert/pconverter.h"

#include "convert/ptextreport.h"
#include "decoding/pdata.h"
#include "kernel/pbegset.h"
#include "kernel/pkernelrawdatareader.h"
#include "kernel/poutputformats.h"
#include "kernel/link/wholefile.h"
#include "params/pparam.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <climits>
#include <cstring>
#include <array>
#include <memory>

namespace {

constexpr int kProgressSteps = 1000;       // a report whenever progress moved by 1/1000
constexpr qint64 kProgressIntervalMs = 500;  // and at least every half second

// Data codes of ".rdt" record files: the output data format of the packages that follow.
struct RdtCode
{
    quint8 dataCode;
    quint8 format;
};
constexpr std::array<RdtCode, 10> kRdtCodes{{{0x80, FullOutput}, {0x84, FullOutput},
                                            {0x82, QuaternionOfOrientation}, {0x86, QuaternionOfOrientation},
                                            {0x83, OrientSensorsOutputC}, {0x87, OrientSensorsOutputC},
                                            {0x90, Main}, {0x91, Main},
                                            {0x34, Quillet_NMEA}, {0x89, Quillet_NMEA}}};

// Output data formats with a raw inertial data conversion, and whether the first record with a
// complete status word is dropped.
struct ImuFormat
{
    quint8 format;
    bool skipFirst;
};
constexpr std::array<ImuFormat, 11> kImuFormats{{{TALVOSensors, true}, {TALVOFull, true}, {TALVOOPVT, false},
                                                {INSSensorsNMEA, false}, {TALVOQPVT, false}, {TALVOOPVT2A, false},
                                                {TALVOOPVT2AHR, false}, {TALVOOPVT2AW, false},
                                                {TALVOOPVTHSS, false}, {TALVOOPVTAD, false},
                                                {TALVOOPVTHSSHR, false}}};

// The decoder of a ".bin" sample record of a format; nullptr when the format records none.
const POutputFormat *binFormat(quint8 code)
{
    const POutputFormat &f = outputFormat(code);
    if (!f.isFormat() || f.binRecordSize == 0 || !f.decoder || f.decoder.payloadSize > f.binRecordSize)
        return nullptr;
    return &f;
}

QString outputName(const QString &input, const char *extension)
{
    const QFileInfo info(input);
    return QStringLiteral("%1/%2").arg(info.absolutePath(), info.completeBaseName()) + QLatin1String(extension);
}

QString paramName(const QString &input, const char *extension)
{
    return outputName(input, extension);
}

// A text report on its file: every line ends with "\n" (the file is in text mode), UTF-8.
// The first write that fails (disk full, file system gone) ends the report: later lines are
// dropped instead of piling up in the stream's buffer, and the writer learns it from line().
class Report
{
public:
    explicit Report(WholeFile *file) : m_file(file), m_out(file) {}
    // False once a write has failed; the line is then not kept.
    bool line(const QString &text)
    {
        if (!m_failed) {
            m_out << text << '\n';
            m_failed = !ok();
        }
        return !m_failed;
    }
    bool lines(const QStringList &texts)
    {
        for (const QString &t : texts) {
            if (!line(t))
                return false;
        }
        return true;
    }
    // Everything written reached the file.
    bool flush()
    {
        if (!m_failed) {
            m_out.flush();
            m_failed = !ok();
        }
        return !m_failed;
    }

private:
    bool ok() const { return m_out.status() == QTextStream::Ok && !m_file->failure().failed(); }

    WholeFile *m_file;
    QTextStream m_out;
    bool m_failed = false;
};

// A parameter set of the conversion's own, the batch's program type in force.
std::unique_ptr<PParam> loadParams(const QString &input, bool rpm, quint8 programType)
{
    auto param = std::make_unique<PParam>();
    const bool loaded = rpm ? param->loadRpm(paramName(input, ".rpm")) : param->loadPrm(paramName(input, ".prm"), false);
    if (!loaded)
        return nullptr;
    // The report texts follow the program type chosen at start, not the recorded one.
    param->image.ProgramType = programType;
    return param;
}

} // namespace

PConverter::PConverter(QObject *parent) : QThread(parent) {}

PConverter::~PConverter()
{
    requestStop();
    wait();
}

void PConverter::convert(const QStringList &fileNames, quint8 programType, int conversionType)
{
    m_fileNames = fileNames;
    m_programType = programType;
    m_conversionType = conversionType;
    m_stopRequested = false;
    // Not Linux's idle class, which runs only on an otherwise idle core: on a busy machine a batch
    // would make no progress at all.
    start(QThread::LowestPriority);
}

void PConverter::convertWithParamFile(const QString &paramFileName, const QStringList &fileNames,
                                      quint8 programType, int conversionType)
{
    m_paramFileName = paramFileName;
    convert(fileNames, programType, conversionType);
}

void PConverter::requestStop()
{
    m_stopRequested = true;
}

QString PConverter::statusText(const QString &fileName)
{
    if (fileName.size() <= StatusLength)
        return fileName;
    return fileName.left(12) + QStringLiteral("...") + fileName.right(38);
}

void PConverter::emitFileStatus(const QString &fileName)
{
    emit statusChanged(statusText(fileName));
}

QList<FileWriteFailure> PConverter::writeFailures() const
{
    return m_writeFailures;
}

void PConverter::run()
{
    m_writeFailures.clear();
    const QStringList files = m_fileNames;
    bool result = true;
    for (const QString &name : files) {
        if (stopRequested()) {
            result = false;
            break;
        }
        result = convertFile(name) && result;
    }
    if (stopRequested())
        result = false;
    emit finished(result);
}

bool PConverter::convertFile(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix();
    switch (m_conversionType) {
    case ConvertReport:
        if (suffix == QLatin1String("bin"))
            return convertBinToTxt(fileName);
        if (suffix == QLatin1String("dat"))
            return convertDatToTxt(fileName);
        if (suffix == QLatin1String("rdt"))
            return convertRdtToTxt(fileName);
        return false;
    case ConvertFullToClbReport:
        return suffix == QLatin1String("bin") && convertBinToClbReport(fileName);
    case ConvertToRawIMUData:
        return suffix == QLatin1String("bin") && convertBinToImu(fileName);
    case ConvertLogDataToBinFile:
        return convertLogToBin(m_paramFileName, fileName);
    default:
        return false;
    }
}

// ---- Progress ----------------------------------------------------------------------------------

void PConverter::beginProgress(int total)
{
    m_total = total;
    m_position = 0;
    m_reported = 0;
    m_sinceReport.start();
}

void PConverter::advance()
{
    ++m_position;
    const int step = std::max(1, m_total / kProgressSteps);
    if (m_position - m_reported >= step || m_position == m_total || m_sinceReport.elapsed() >= kProgressIntervalMs)
        reportPosition();
}

void PConverter::reportPosition()
{
    m_reported = m_position;
    m_sinceReport.start();
    emit positionChanged(m_position, m_total);
}

// The last record converted is always reported.
void PConverter::endProgress()
{
    if (m_position != m_reported)
        reportPosition();
}

// Ends an output: `keep` puts what was written in place of an earlier file (an empty output too),
// else nothing of it stays. An output that could not be written whole never replaces an earlier
// file and is noted with its reason. The result: `converted`, and false for an output that was
// to be kept but could not be written.
bool PConverter::endOutput(WholeFile &out, bool keep, bool converted)
{
    if (!out.failure().failed() && (!keep || out.commit()))
        return keep && converted;
    out.cancel();
    m_writeFailures.append(out.failure());
    return false;
}

// Keeps the output of a file converted whole and written; removes any other.
bool PConverter::keepIfWhole(WholeFile &out, bool written)
{
    const bool whole = m_position == m_total && written;
    return endOutput(out, whole, whole);
}

template <typename Each>
bool PConverter::readRecords(QFile &in, qint64 bytes, int size, Each each)
{
    beginProgress(int(bytes / size));
    QByteArray record(size, '\0');
    bool accepted = true;
    while (!stopRequested() && in.read(record.data(), size) == size) {
        if (!each(record.constData())) {
            accepted = false;
            break;
        }
        advance();
    }
    endProgress();
    return accepted;
}

// The opening steps of a conversion: the output file, its status, the recorded parameters.
// False when the output cannot be written; *param stays null when the parameters cannot be
// loaded.
bool PConverter::beginOutput(WholeFile &out, const QString &fileName, bool rpm, std::unique_ptr<PParam> *param)
{
    if (!out.open(QIODevice::WriteOnly | (out.fileName().endsWith(QLatin1String(".txt")) ? QIODevice::Text
                                                                                            : QIODevice::NotOpen))) {
        m_writeFailures.append(out.failure());
        return false;
    }
    emitFileStatus(out.fileName());
    *param = loadParams(fileName, rpm, m_programType);
    return true;
}

// ---- Session text reports ------------------------------------------------------------------------

bool PConverter::convertBinToTxt(const QString &fileName)
{
    WholeFile out(outputName(fileName, ".txt"));
    std::unique_ptr<PParam> param;
    if (!beginOutput(out, fileName, false, &param))
        return false;
    if (!param)
        return endOutput(out, true, false);   // the output stays empty
    Report report(&out);
    report.lines(param->getTestReport());

    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly))
        return endOutput(out, false, false);
    PData data(param.get());
    if (!data.begset()->read(&in))
        return endOutput(out, report.flush(), false);   // the output keeps the test report
    report.lines(formatBegsetHeader(data));
    report.line(formatColumnHeader(data));

    const qint64 bytes = in.size() - data.begset()->recordSize();
    const POutputFormat *format = binFormat(param->image.OutputDataFormat);
    if (format) {
        readRecords(in, bytes, format->binRecordSize, [&](const char *record) {
            format->decoder.fn(data, record);
            return report.line(formatRecordLine(data));
        });
    } else {
        // A format without sample records: whole only when nothing follows the alignment.
        beginProgress(int(std::min<qint64>(bytes, INT_MAX)));
    }
    in.close();
    return keepIfWhole(out, report.flush());
}

bool PConverter::convertRdtToTxt(const QString &fileName)
{
    WholeFile out(outputName(fileName, ".txt"));
    std::unique_ptr<PParam> param;
    if (!beginOutput(out, fileName, true, &param))
        return false;
    if (!param)
        return endOutput(out, true, false);
    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly))
        return endOutput(out, true, false);
    PData data(param.get());
    char dataCode = 0;
    if (!in.getChar(&dataCode))
        return endOutput(out, true, false);
    const auto code = std::find_if(kRdtCodes.begin(), kRdtCodes.end(),
                                   [dataCode](const RdtCode &c) { return c.dataCode == quint8(dataCode); });
    if (code == kRdtCodes.end())
        return endOutput(out, true, false);
    param->image.OutputDataFormat = code->format;

    Report report(&out);
    report.lines(param->getTestReport());
    if (!data.begset()->read(&in))
        return endOutput(out, report.flush(), false);   // the output keeps the test report
    report.lines(formatBegsetHeader(data));
    report.line(formatColumnHeader(data));

    // The packages follow the data code and the alignment record.
    const qint64 bytes = in.size() - 1 - data.begset()->recordSize();
    const POutputFormat &format = outputFormat(code->format);
    if (format.isBinary() && format.decoder && format.decoder.payloadSize <= format.payloadSize()) {
        readRecords(in, bytes, format.packageLength, [&](const char *package) {
            // Head and sum are not checked: the recorder kept what the device sent.
            format.decoder.fn(data, package + 6);
            return report.line(formatRecordLine(data));
        });
    } else {
        beginProgress(int(std::min<qint64>(bytes, INT_MAX)));
    }
    in.close();
    // The report stays whatever the result, when it could be written.
    const bool written = report.flush();
    return endOutput(out, written, m_position == m_total);
}

bool PConverter::convertBinToClbReport(const QString &fileName)
{
    WholeFile out(outputName(fileName, ".txt"));
    std::unique_ptr<PParam> param;
    if (!beginOutput(out, fileName, false, &param))
        return false;
    if (!param)
        return endOutput(out, true, false);   // the output stays empty
    // The head of a calibration report is that of format 3.
    const quint8 recordedFormat = param->image.OutputDataFormat;
    param->image.OutputDataFormat = OrientSensorsOutputC;
    Report report(&out);
    report.lines(param->getTestReport());

    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly))
        return endOutput(out, false, false);
    PData data(param.get());
    if (!data.begset()->read(&in))
        return endOutput(out, report.flush(), false);   // the output keeps the test report
    report.lines(formatBegsetHeader(data));
    report.line(formatColumnHeader(data));

    const qint64 bytes = in.size() - data.begset()->recordSize();
    param->image.OutputDataFormat = recordedFormat;
    const POutputFormat *format = recordedFormat == FullOutput ? binFormat(FullOutput) : nullptr;
    if (!format) {
        beginProgress(int(std::min<qint64>(bytes, INT_MAX)));
    } else {
        const int size = format->binRecordSize;
        const qint64 start = in.pos();
        QByteArray record(size, '\0');
        // The seven parts of the multiplexed status word come first, so that every line has
        // them all.
        constexpr int kStatusParts = 7;
        constexpr int kStatusWordOffset = 32;
        int whole = 0;
        for (int i = 0; i < kStatusParts; ++i) {
            if (in.read(record.data(), size) != size)
                break;
            qint16 word = 0;
            std::memcpy(&word, record.constData() + kStatusWordOffset, sizeof word);
            data.setStatusWord(quint16(word));
            ++whole;
        }
        if (whole == kStatusParts && in.seek(start)) {
            readRecords(in, bytes, size, [&](const char *sample) {
                format->decoder.fn(data, sample);
                return report.line(formatClbReportLine(data));
            });
        } else {
            beginProgress(int(bytes / size));   // nothing converted
        }
    }
    in.close();
    return keepIfWhole(out, report.flush());
}

bool PConverter::convertDatToTxt(const QString &fileName)
{
    WholeFile out(outputName(fileName, ".txt"));
    std::unique_ptr<PParam> param;
    if (!beginOutput(out, fileName, false, &param))
        return false;
    if (!param)
        return endOutput(out, true, false);
    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly))
        return endOutput(out, true, false);
    PData data(param.get());
    Report report(&out);
    report.line(formatAdcColumnHeader());

    const PAdcDataRun &adc = adcDataRun();
    readRecords(in, in.size(), PAdcDataRun::DatRecordSize, [&](const char *record) {
        adc.decoder.fn(data, record);
        return report.line(formatAdcLine(data));
    });
    in.close();
    // The report stays whatever the result, when it could be written.
    const bool written = report.flush();
    return endOutput(out, written, m_position == m_total);
}

// ---- Raw inertial data and logs ------------------------------------------------------------------

bool PConverter::convertBinToImu(const QString &fileName)
{
    WholeFile out(outputName(fileName, ".imu"));
    std::unique_ptr<PParam> param;
    if (!beginOutput(out, fileName, false, &param))
        return false;
    if (!param)
        return endOutput(out, true, false);   // the output stays empty
    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly))
        return endOutput(out, false, false);
    PData data(param.get());
    if (!data.begset()->read(&in))
        return endOutput(out, true, false);

    const qint64 bytes = in.size() - data.begset()->recordSize();
    const quint8 code = param->image.OutputDataFormat;
    const auto imu = std::find_if(kImuFormats.begin(), kImuFormats.end(),
                                  [code](const ImuFormat &f) { return f.format == code; });
    const POutputFormat *format = imu != kImuFormats.end() ? binFormat(code) : nullptr;
    bool written = true;
    if (format) {
        written = readRecords(in, bytes, format->binRecordSize, [&](const char *record) {
            format->decoder.fn(data, record);
            return writeImuRecord(data, out, imu->skipFirst);
        });
    } else {
        beginProgress(int(std::min<qint64>(bytes, INT_MAX)));
    }
    in.close();
    return keepIfWhole(out, written);
}

bool PConverter::convertLogToBin(const QString &paramFileName, const QString &logFileName)
{
    // Nothing is shown and nothing written for a parameter file that does not load.
    {
        PParam probe;
        if (!probe.loadPrm(paramFileName, false))
            return false;
    }
    QFile log(logFileName);
    if (!log.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = log.size();
    emitFileStatus(log.fileName());
    log.close();

    // Every chunk of 200 bytes counts one step, the last short one and the final empty read
    // included: the progress ends one or two steps above the total.
    const qint64 chunks = (size + PKernelRawDataReader::ChunkSize - 1) / PKernelRawDataReader::ChunkSize;
    beginProgress(int(std::min<qint64>(size / PKernelRawDataReader::ChunkSize, INT_MAX)));
    FileWriteFailure failure;
    const bool converted = PKernelRawDataReader::convert(
        logFileName, paramFileName,
        [this, chunks](qint64 done, qint64) {
            if (m_position < std::min(done, chunks))
                advance();
        },
        [this] { return stopRequested(); }, &failure);
    if (!stopRequested())
        advance();   // the empty read that ended the log
    endProgress();
    if (failure.failed())
        m_writeFailures.append(failure);
    return converted;
}
