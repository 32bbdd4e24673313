// Fuzz target of the conversion readers: one input becomes a recorded session (".bin" with its
// ".prm"), a record file (".rdt" with its ".rpm"), an ADC session (".dat") or one of the
// recorder's calibration files (".cdx", ".cpx"), and is converted under a program type of its
// own, set as the main window sets it for a batch. The input:
// - byte 0: the reader (byte / 40) and the output data format (byte % 40);
// - byte 1: bits 0..2 the batch's program type (TALVO Pro, RIV Ivez, Quillet Demo, IMU Demo, MRU
//   Demo, Pellor Demo, then TALVO Pro and IMU Demo again), bits 3..4 the altitude mode, bit 5
//   the output data variant, bit 6 a ".rpm" with a wrong sum, bit 7 the whole image from the
//   input;
// - byte 2: bit 0 the extended alignment record, bit 1 high resolution, bit 2 wave height, the
//   rest the program type the session was recorded under;
// - with bit 7 of byte 1 the next 3072 bytes are the ".prm" byte for byte (cut input: the rest
//   zero), else the image is made of the bytes above;
// - the rest is the file.
// The ".rpm" is the image's device part in a parameter package (the simulated device's packer).
// Checked on every input:
// - nothing crashes, hangs or reads outside a buffer, whatever the files hold;
// - a report that converted starts with the test report of the batch's program type (whatever
//   type the session was recorded under) and holds one data line for each whole record after
//   its head, an ADC report one per 22 bytes, a ".imu" whole 32-byte records, a calibration
//   data file of the right size its 22000 lines.

#include "tests/fuzz/fuzzfiles.h"
#include "convert/pconverter.h"
#include "convert/precorderfiles.h"
#include "convert/ptextreport.h"
#include "kernel/poutputformats.h"
#include "params/paramrules.h"
#include "params/pparam.h"
#include "tests/support/simpacker.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using fuzzfiles::writeFile;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "conversion property broken: %s\n", what);
    std::abort();
}

qint64 lineCount(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().count('\n');
}

// A converter for each program type, its type set as the main window sets it (by a batch, here
// an empty one, run once); the files are then converted in this thread, one call each, to keep
// the inputs fast.
PConverter& converterOf(size_t typeIndex)
{
    static std::array<PConverter, kProgramTypes.size()> converters;
    static std::array<bool, kProgramTypes.size()> typeSet{};
    PConverter& converter = converters[typeIndex];
    if (!typeSet[typeIndex]) {
        converter.convert({}, kProgramTypes[typeIndex].code, PConverter::ConvertReport);
        converter.wait();
        typeSet[typeIndex] = true;
    }
    return converter;
}

// The report head a batch of this program type writes for the session's parameters (a
// calibration report's head is that of output data format 3).
void checkReportHead(const QString& txt, const QString& prm, quint8 programType, int headFormat = -1)
{
    PParam recorded;
    if (!recorded.loadPrm(prm, false))
        fail("a converted session's parameters do not load");
    recorded.image.ProgramType = programType;
    if (headFormat >= 0)
        recorded.image.OutputDataFormat = quint8(headFormat);
    // Compared as bytes: a text of the image may hold a line break of its own.
    const QByteArray head = (recorded.getTestReport().join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    QFile f(txt);
    if (!f.open(QIODevice::ReadOnly) || !f.readAll().startsWith(head))
        fail("a converted report does not start with the test report of the batch's program type");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    if (size < 3 || !dir.isValid())
        return 0;
    const size_t typeIndex = (data[1] & 7) % kProgramTypes.size();
    const quint8 programType = kProgramTypes[typeIndex].code;
    PConverter& converter = converterOf(typeIndex);
    const bool wholeImage = data[1] & 0x80;
    const bool wrongRpmSum = data[1] & 0x40;
    const size_t headSize = wholeImage ? 3 + kPrmImageSize : 3;
    const QByteArray body = size > headSize
        ? QByteArray(reinterpret_cast<const char*>(data + headSize), qsizetype(size - headSize))
        : QByteArray();

    PParam param;
    TPrmData& image = param.image;
    if (wholeImage) {
        const size_t n = std::min<size_t>(size - 3, kPrmImageSize);
        std::memcpy(&image, data + 3, n);
    } else {
        image.OutputDataFormat = data[0] % 40;
        image.Params.h_bar_mode = (data[1] >> 3) & 3;
        image.Params.Output_Data_Variant = (data[1] >> 5) & 1;
        image.Params.InitAlign_block_type = data[2] & 1;
        image.Params.HSS_res = (data[2] >> 1) & 1;
        image.Params.Hs_wave = (data[2] >> 2) & 1;
        image.ProgramType = kProgramTypes[(data[2] >> 3) % kProgramTypes.size()].code;
        image.Params.Period = 100;
    }
    const QString base = dir.filePath(QStringLiteral("s"));
    // The image as a ".prm" file is the image byte for byte (written here without the
    // synchronising save, to keep the inputs fast).
    QByteArray prm(int(sizeof image), '\0');
    std::memcpy(prm.data(), &image, sizeof image);
    writeFile(base + ".prm", prm);
    const QByteArray rpm = sim::pack(1, 0x0B, prm.left(kDeviceMemorySize));
    writeFile(base + ".rpm", wrongRpmSum ? sim::withWrongSum(rpm) : rpm);

    // One reader per input (data[0] / 40), so that the inputs stay fast. The session's image
    // as the converter loads it decides what a converted report must hold.
    PParam loaded;
    const bool prmLoads = loaded.loadPrm(base + ".prm", false);
    const int begsetSize = loaded.image.Params.InitAlign_block_type == 1 ? 128 : 50;
    const POutputFormat& format = outputFormat(loaded.image.OutputDataFormat);
    switch (data[0] / 40) {
    case 0:
        writeFile(base + ".bin", body);
        if (converter.convertBinToTxt(base + ".bin")) {
            if (!prmLoads)
                fail("a session without its parameters converted");
            checkReportHead(base + ".txt", base + ".prm", programType);
            if (format.binRecordSize && format.decoder && body.size() >= begsetSize) {
                // Head lines, then one line per whole record.
                const qint64 records = (body.size() - begsetSize) / format.binRecordSize;
                if (lineCount(base + ".txt") < records + 1)
                    fail("a converted report lacks lines");
            }
        }
        break;
    case 1:
        writeFile(base + ".rdt", body);
        if (converter.convertRdtToTxt(base + ".rdt") && wrongRpmSum)
            fail("a record file converted with parameters of a wrong sum");
        break;
    case 2:
        writeFile(base + ".dat", body);
        if (converter.convertDatToTxt(base + ".dat")
            && lineCount(base + ".txt") != 1 + body.size() / 22)
            fail("an ADC report without one line per record");
        break;
    case 3:
        writeFile(base + ".bin", body);
        if (converter.convertBinToClbReport(base + ".bin"))
            checkReportHead(base + ".txt", base + ".prm", programType, OrientSensorsOutputC);
        break;
    case 4:
        writeFile(base + ".bin", body);
        if (converter.convertBinToImu(base + ".bin")
            && QFile(base + ".imu").size() % kImuRecordSize != 0)
            fail("a raw inertial data file holds a partial record");
        break;
    case 5:
        writeFile(base + ".cpx", body);
        convertRecorderCpxToTxt(base + ".cpx");
        break;
    default:
        // A calibration data file of the exact size, made of the input (22000 lines: a few
        // inputs per run are enough).
        static int wholeDataFiles = 0;
        if (!body.isEmpty() && wholeDataFiles++ < 8) {
            writeFile(base + ".cdx", body.repeated(kRecorderDataFileSize / body.size() + 1).left(kRecorderDataFileSize));
            if (!convertRecorderCdxToTxt(base + ".cdx")
                || lineCount(recorderTextFileName(base + ".cdx")) != kRecorderDataRecords - 1)
                fail("a calibration data file of the right size did not give its lines");
        }
        writeFile(base + ".cdx", body);
        convertRecorderCdxToTxt(base + ".cdx");
        break;
    }
    return 0;
}
