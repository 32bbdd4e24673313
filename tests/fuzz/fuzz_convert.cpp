// Fuzz target of the conversion readers: one input becomes a recorded session (".bin" with its
// ".prm"), a record file (".rdt" with its ".rpm"), an ADC session (".dat") or one of the
// recorder's calibration files (".cdx", ".cpx"), and is converted. The first byte chooses the
// reader (byte / 40) and the output data format (byte % 40), the second the kind of alignment
// record, the program type and the resolution flags; the rest is the file. Checked on every
// input:
// - nothing crashes, hangs or reads outside a buffer, whatever the files hold;
// - a report that converted holds one data line for each whole record after its head, an ADC
//   report one per 22 bytes, a ".imu" whole 32-byte records, a calibration data file of the
//   right size its 22000 lines.

#include "convert/pconverter.h"
#include "convert/precorderfiles.h"
#include "convert/ptextreport.h"
#include "kernel/poutputformats.h"
#include "params/pparam.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "conversion property broken: %s\n", what);
    std::abort();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        fail("cannot write the test's own file");
}

qint64 lineCount(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().count('\n');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    if (size < 2 || !dir.isValid())
        return 0;
    const QByteArray body(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    static const quint8 programTypes[4] = {117, 60, 222, 96};

    PParam param;
    TPrmData& image = param.image;
    image.OutputDataFormat = data[0] % 40;
    image.ProgramType = programTypes[data[1] & 3];
    image.Params.InitAlign_block_type = (data[1] >> 2) & 1;
    image.Params.HSS_res = (data[1] >> 3) & 1;
    image.Params.h_bar_mode = (data[1] >> 4) & 3;
    image.Params.Hs_wave = (data[1] >> 6) & 1;
    image.Params.Output_Data_Variant = (data[1] >> 7) & 1;
    image.Params.Period = 100;
    const QString base = dir.filePath(QStringLiteral("s"));
    // The image as a ".prm" file is the image byte for byte (written here without the
    // synchronising save, to keep the inputs fast).
    QByteArray prm(int(sizeof image), '\0');
    std::memcpy(prm.data(), &image, sizeof image);
    writeFile(base + ".prm", prm);
    writeFile(base + ".rpm", QByteArray(6, '\0') + prm.left(2048) + QByteArray(2, '\0'));
    // One reader per input (data[0] / 40), so that the inputs stay fast.
    PConverter converter;
    const int begsetSize = image.Params.InitAlign_block_type == 1 ? 128 : 50;
    const POutputFormat& format = outputFormat(image.OutputDataFormat);
    switch (data[0] / 40) {
    case 0:
        writeFile(base + ".bin", body);
        if (converter.convertBinToTxt(base + ".bin") && format.binRecordSize && format.decoder
            && body.size() >= begsetSize) {
            // Head lines, then one line per whole record.
            const qint64 records = (body.size() - begsetSize) / format.binRecordSize;
            if (lineCount(base + ".txt") < records + 1)
                fail("a converted report lacks lines");
        }
        break;
    case 1:
        writeFile(base + ".rdt", body);
        converter.convertRdtToTxt(base + ".rdt");
        break;
    case 2:
        writeFile(base + ".dat", body);
        if (converter.convertDatToTxt(base + ".dat") && lineCount(base + ".txt") != 1 + body.size() / 22)
            fail("an ADC report without one line per record");
        break;
    case 3:
        writeFile(base + ".bin", body);
        converter.convertBinToClbReport(base + ".bin");
        break;
    case 4:
        writeFile(base + ".bin", body);
        if (converter.convertBinToImu(base + ".bin") && QFile(base + ".imu").size() % kImuRecordSize != 0)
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
