// Fuzz target of the ".rpm" reader: the parameter package a record file's parameters come in
// (as the converter reads them), loaded into a parameter set, then the texts the converter
// writes from it. The first byte chooses: bit 0 packs the rest of the input as the payload of a
// parameter package (the simulated device's own packer: AA 55, type 1, length and sum right,
// the second byte as the code byte, the payload cut or zero-padded to 2048 bytes), so that the
// payload gets past the sum; otherwise the rest is the file byte for byte. Bits 2..4 choose the
// program type. Checked on every input:
// - nothing crashes or reads outside a buffer, whatever the file holds;
// - a file is taken exactly when it is one whole 2056-byte package of type 1 (its length field
//   2054, its sum right), checked here on its own; a refused file leaves the set as it was;
// - a taken file gives the device part its payload byte for byte and changes nothing of the
//   program's part but the scale matrices derived from it, the date and the sensor scales;
// - the register map has 364 lines, the test report 182 for TALVO Pro, 4 for IMU Demo and 7
//   for every other program type.

#include "tests/fuzz/fuzzfiles.h"
#include "params/paramrules.h"
#include "params/pparam.h"
#include "tests/support/simpacker.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using fuzzfiles::writeFile;
using fuzzfiles::imageBytes;

constexpr qsizetype kPackageSize = 2056;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, ".rpm reader property broken: %s\n", what);
    std::abort();
}

bool isParameterPackage(const QByteArray& file)
{
    if (file.size() != kPackageSize)
        return false;
    const auto byte = [&file](qsizetype i) { return quint8(file[i]); };
    const quint16 stored = quint16(byte(kPackageSize - 2) | byte(kPackageSize - 1) << 8);
    return byte(0) == 0xAA && byte(1) == 0x55 && byte(2) == 1 && (byte(4) | byte(5) << 8) == kPackageSize - 2
        && sim::sum16(file) == stored;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    if (size < 1 || !dir.isValid())
        return 0;
    const quint8 programType = kProgramTypes[((data[0] >> 2) & 7) % kProgramTypes.size()].code;
    QByteArray file(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] & 1) {
        const quint8 code = file.isEmpty() ? 0x0B : quint8(file[0]);
        QByteArray payload = file.mid(1, kDeviceMemorySize);
        payload.append(QByteArray(kDeviceMemorySize - payload.size(), '\0'));
        file = sim::pack(1, code, payload);
    }
    const QString path = dir.filePath(QStringLiteral("s.rpm"));
    writeFile(path, file);

    // A set that already holds an image, each byte its own value.
    PParam set;
    for (size_t i = 0; i < sizeof set.image; ++i)
        reinterpret_cast<char*>(&set.image)[i] = char(i * 11 + 5);
    set.setProgramType(programType);
    const QByteArray before = imageBytes(set);

    const bool loaded = set.loadRpm(path);
    const QByteArray after = imageBytes(set);
    if (loaded != isParameterPackage(file))
        fail(loaded ? "a file that is no whole parameter package was taken" : "a whole parameter package was refused");
    if (!loaded && after != before)
        fail("a refused file changed the set");
    if (loaded) {
        if (after.left(kDeviceMemorySize) != file.mid(6, kDeviceMemorySize))
            fail("the device part is not the package's payload");
        constexpr qsizetype firmware = offsetof(TPrmData, FirmVer);
        constexpr qsizetype scales = offsetof(TPrmData, gyroScale);
        constexpr qsizetype theme = offsetof(TPrmData, themeColor);
        if (after.mid(firmware, scales - firmware) != before.mid(firmware, scales - firmware)
            || after.mid(theme) != before.mid(theme))
            fail("the program's part changed");
    }

    if (set.getRegisterMap().size() != 364)
        fail("the register map is not 364 lines");
    const qsizetype reportLines = programType == 117 ? 182 : programType == 60 ? 4 : 7;
    if (set.getTestReport().size() != reportLines)
        fail("the test report has the wrong number of lines");
    set.getParamBlockText();
    return 0;
}
