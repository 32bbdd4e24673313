// Fuzz target of the raw serial-log reader and the output-format recognition. The first bytes
// of an input choose the loaded image (output data format, alignment kind) and how the log is
// cut into chunks; the rest is the log. The log is converted twice with recording on, into a
// temporary folder: once fed whole, once in chunks. Checked on every input:
// - nothing crashes, hangs or reads outside a buffer, whatever the log holds; the decoders,
//   the encoders and the session writer run on whatever the reader lets through;
// - the reader's stage only moves forward, and a format it found names a format;
// - the whole feed and the chunked feed give the same units, the same counts (packages,
//   records, skips), the same stage and format, and byte for byte the same session files;
// - the recognition functions, given the whole input as one package, agree with themselves:
//   a package known by its data code names a format whose byte 3 carries that code.

#include "decoding/pdata.h"
#include "kernel/formatrecognition.h"
#include "kernel/link/packagereader.h"
#include "kernel/pkernelrawdatareader.h"
#include "kernel/poutputformats.h"
#include "params/pparam.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "raw-log reader property broken: %s\n", what);
    std::abort();
}

void checkRecognition(const QByteArray& package)
{
    P_OutputDataFormat format{};
    bool known = false;
    int hss = PFormatRecognition::HssResUnchanged;
    const bool ok = PFormatRecognition::identifyBinaryPackage(package, format, known, hss);
    if (ok && !known)
        fail("recognised without a known code");
    if (known) {
        const POutputFormat& f = outputFormat(format);
        if (!f.dataCodeInByte3 || package.size() < 4 || f.startCommand != quint8(package[3]))
            fail("data code names another format");
    }
    if (!ok && hss != PFormatRecognition::HssResUnchanged)
        fail("resolution taken from a package that was not recognised");
    if (PFormatRecognition::identifyByLengthAndSum(package, format) && !outputFormat(format).isBinary())
        fail("length rule names no binary format");

    PTSS1AndHEHDTDataChecker tss1;
    PSeatexCombinedDataChecker seatex;
    if (PFormatRecognition::identifyTextFormat(package, tss1, seatex, format, hss) && !outputFormat(format).isText())
        fail("text rule names no text format");
}

// What one conversion of the log gave.
struct Outcome
{
    QList<QByteArray> units;
    quint32 packages = 0;
    quint32 records = 0;
    quint32 skips = 0;
    qint32 stage = 0;
    quint32 format = 0;
    bool known = false;
    QMap<QString, QByteArray> files; // session files by suffix

    bool operator==(const Outcome& o) const
    {
        return units == o.units && packages == o.packages && records == o.records && skips == o.skips
            && stage == o.stage && format == o.format && known == o.known && files == o.files;
    }
};

// Converts the log (chunk 0: in one piece) with recording on into `folder`, which it empties
// first and again at the end.
Outcome convert(const uint8_t* setup, const QByteArray& log, int chunk, const QString& folder)
{
    QDir dir(folder);
    dir.removeRecursively();
    dir.mkpath(QStringLiteral("."));

    Outcome out;
    {
        PKernelRawDataReader reader;
        PData* data = reader.data();
        QObject::connect(reader.reader(), &PCommandsDataReader::selectedNextPackage,
                         [&out](const QByteArray& unit) { out.units.append(unit); });
        TPrmData& image = reader.deviceParam()->image;
        image.OutputDataFormat = setup[0] % 40;
        image.Params.InitAlign_block_type = setup[1] & 1;
        image.Params.Period = 100;
        image.recordEnabled = 1;
        image.recording = 1;
        image.recordDuration = 86400;
        data->curParamChanged();
        {
            QMutexLocker lock(data->mutex());
            data->setBaseName(folder + QStringLiteral("/log_Converted"));
            data->reset();
            data->current.running = 1;
        }

        qint32 stage = reader.stage();
        const qsizetype step = chunk > 0 ? chunk : qMax<qsizetype>(1, log.size());
        for (qsizetype at = 0; at < log.size(); at += step) {
            reader.receiveRawData(log.mid(at, step));
            if (reader.stage() < stage)
                fail("stage moved back");
            stage = reader.stage();
            if (reader.formatKnown() && !outputFormat(int(reader.formatCode())).isFormat())
                fail("known format code names no format");
        }
        data->terminate();
        {
            QMutexLocker lock(data->mutex());
            out.packages = data->current.packageCount;
            out.records = data->current.recordCount;
        }
        out.skips = reader.reader()->skips();
        out.stage = reader.stage();
        out.format = reader.formatCode();
        out.known = reader.formatKnown();
    }
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            fail("a session file cannot be read back");
        out.files.insert(name, f.readAll());
    }
    dir.removeRecursively();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The TSS1 partner wait is a timer: its thread needs Qt's event dispatcher.
    static int argc = 1;
    static char name[] = "fuzz_rawlog";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir tmp;
    if (!tmp.isValid())
        fail("no temporary folder");
    if (size < 3)
        return 0;
    const QByteArray all(reinterpret_cast<const char*>(data), qsizetype(size));
    checkRecognition(all.mid(3));

    const QByteArray log = all.mid(3);
    const Outcome whole = convert(data, log, 0, tmp.filePath(QStringLiteral("whole")));
    const Outcome chunked = convert(data, log, 1 + data[2] % 64, tmp.filePath(QStringLiteral("chunked")));
    if (whole.units != chunked.units)
        fail("chunked feed gives other units than the whole feed");
    if (!(whole == chunked))
        fail("chunked feed gives other counts or session files than the whole feed");
    if (whole.records > 0 && whole.files.isEmpty())
        fail("records counted but no session file written");
    return 0;
}
