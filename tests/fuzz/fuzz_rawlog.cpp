// Fuzz target of the raw serial-log reader and the output-format recognition. The first bytes
// of an input choose the loaded image (output data format, alignment kind) and how the log is
// cut into chunks; the rest is the log. Checked on every input:
// - nothing crashes, hangs or reads outside a buffer, whatever the log holds;
// - the reader's stage only moves forward, and a format it found names a format;
// - the recognition functions, given the whole input as one package, agree with themselves:
//   a package known by its data code names a format whose byte 3 carries that code.

#include "decoding/pdata.h"
#include "kernel/formatrecognition.h"
#include "kernel/pkernelrawdatareader.h"
#include "kernel/poutputformats.h"
#include "params/pparam.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMutexLocker>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The TSS1 partner wait is a timer: its thread needs Qt's event dispatcher.
    static int argc = 1;
    static char name[] = "fuzz_rawlog";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    if (size < 3)
        return 0;
    const QByteArray all(reinterpret_cast<const char*>(data), qsizetype(size));
    checkRecognition(all.mid(3));

    PKernelRawDataReader reader;
    TPrmData& image = reader.deviceParam()->image;
    image.OutputDataFormat = data[0] % 40;
    image.Params.InitAlign_block_type = data[1] & 1;
    image.Params.Period = 100;
    reader.data()->curParamChanged();
    {
        QMutexLocker lock(reader.data()->mutex());
        reader.data()->reset();
        reader.data()->current.running = 1;
    }

    const int chunk = 1 + data[2] % 64;
    qint32 stage = reader.stage();
    for (qsizetype at = 3; at < all.size(); at += chunk) {
        reader.receiveRawData(all.mid(at, chunk));
        if (reader.stage() < stage)
            fail("stage moved back");
        stage = reader.stage();
        if (reader.formatKnown() && !outputFormat(int(reader.formatCode())).isFormat())
            fail("known format code names no format");
    }
    return 0;
}
