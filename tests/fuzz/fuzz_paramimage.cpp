// Fuzz target of the parameter-image readers: a ".prm" file loaded into a parameter set (as the
// main program, a session replay and the converter load it), then everything that reads the
// image: the test report and register map, the device, firmware and parameter-block texts, the
// derived matrices and geomagnetic field, the pressure-altimeter model, the rate rules, and the
// plug-ins' sensor matrices of the same image. The first byte chooses: bit 0 keeps the
// program's own part, bit 1 takes the rest of the input as the file byte for byte (any size)
// instead of as a whole image (cut or zero-padded to 3072 bytes), bits 2..4 the program type
// set afterwards. Checked on every input:
// - nothing crashes or reads outside a buffer, whatever the image holds;
// - a file that is not 3072 bytes long is refused and leaves the set as it was;
// - a loaded image holds the file's bytes, but for the scale matrices derived from the device
//   part, the firmware text taken from the device information and the sensor scales; a load
//   that keeps the program part keeps that part (its tail zeroed, its date renewed);
// - the register map has 364 lines, the test report 182 for TALVO Pro, 4 for IMU Demo and 7
//   for every other program type.

#include "tests/fuzz/fuzzfiles.h"
#include "params/pparam.h"
#include "params/paramrules.h"
#include "params/ppressurealtimeter.h"
#include "plugins/devicelib/services.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using fuzzfiles::writeFile;
using fuzzfiles::imageBytes;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "parameter-image reader property broken: %s\n", what);
    std::abort();
}

bool sameRange(const QByteArray& a, const QByteArray& b, qsizetype from, qsizetype to)
{
    return std::memcmp(a.constData() + from, b.constData() + from, size_t(to - from)) == 0;
}

qsizetype expectedReportLines(quint8 programType)
{
    return programType == 117 ? 182 : programType == 60 ? 4 : 7;
}

void readEverything(PParam& set)
{
    if (set.getRegisterMap().size() != 364)
        fail("the register map is not 364 lines");
    if (set.getTestReport().size() != expectedReportLines(set.image.ProgramType))
        fail("the test report has the wrong number of lines");
    set.getDeviceInfoText();
    set.getFirmwareText();
    set.getParamBlockText();
    set.baudRateList();
    set.maxOutputRate(PParam::baudRateFromCode(set.image.baudCode));
    set.hasBaroData();
    set.pressureSensorText();
    set.baroEnabledText();
    set.externalSensorText();
    set.outputAxesText();
    std::unique_ptr<PPressureAltimeter> altimeter(set.createPressureAltimeter());
    if (altimeter) {
        altimeter->coefficientsLine1();
        altimeter->coefficientsLine2();
        altimeter->compute(0x6A5F, 0x7B3C, 101325.0, false);
        altimeter->compute(0, 0, 0.0, false);
        altimeter->compute(0xFFFF, 0xFFFF, 101325.0, false);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    if (size < 1 || !dir.isValid())
        return 0;
    const bool keepProgramPart = data[0] & 1;
    const bool verbatim = data[0] & 2;
    const quint8 programType = kProgramTypes[((data[0] >> 2) & 7) % kProgramTypes.size()].code;
    QByteArray file(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (!verbatim) {
        file = file.left(kPrmImageSize);
        file.append(QByteArray(kPrmImageSize - file.size(), '\0'));
    }
    const QString path = dir.filePath(QStringLiteral("s.prm"));
    writeFile(path, file);

    // A set that already holds a session's image, each byte its own value.
    PParam set;
    for (size_t i = 0; i < sizeof set.image; ++i)
        reinterpret_cast<char*>(&set.image)[i] = char(i * 7 + 3);
    set.image.ProgramType = 222;
    const QByteArray before = imageBytes(set);

    const bool loaded = set.loadPrm(path, keepProgramPart);
    const QByteArray after = imageBytes(set);
    if (file.size() != kPrmImageSize) {
        if (loaded || after != before)
            fail("a file of the wrong size was taken");
        return 0;
    }
    if (!loaded)
        fail("a whole image was refused");

    constexpr qsizetype matrices = offsetof(TPrmData, N_c);
    constexpr qsizetype date = offsetof(TPrmData, CreationDate);
    constexpr qsizetype firmware = offsetof(TPrmData, FirmVer);
    constexpr qsizetype format = offsetof(TPrmData, OutputDataFormat);
    constexpr qsizetype scales = offsetof(TPrmData, gyroScale);
    constexpr qsizetype theme = offsetof(TPrmData, themeColor);
    constexpr qsizetype deviceInfo = offsetof(TPrmData, DeviceInfo);
    constexpr qsizetype afterInfo = offsetof(TPrmData, sessionSubfolder);
    if (!sameRange(after, file, 0, matrices) || !sameRange(after, file, deviceInfo, afterInfo))
        fail("the device part or the device information differs from the file");
    if (std::memcmp(set.image.FirmVer, set.image.DeviceInfo.IMU_fw, sizeof set.image.FirmVer) != 0)
        fail("the firmware text is not the device information's");
    if (keepProgramPart) {
        if (!sameRange(after, before, format, scales) || !sameRange(after, before, theme, deviceInfo)
            || !sameRange(after, before, afterInfo, kProgramPartTailOffset))
            fail("a load that keeps the program part changed it");
        if (after.mid(kProgramPartTailOffset) != QByteArray(kPrmImageSize - kProgramPartTailOffset, '\0'))
            fail("a load that keeps the program part left its tail");
    } else if (!sameRange(after, file, date, firmware) || !sameRange(after, file, format, scales)
               || !sameRange(after, file, theme, deviceInfo) || !sameRange(after, file, afterInfo, kPrmImageSize)) {
        fail("the program part differs from the file");
    }

    readEverything(set);
    set.setProgramType(programType);
    readEverything(set);

    // The plug-ins derive the same matrices from the same device part.
    TPrmData plugin{};
    std::memcpy(&plugin, file.constData(), sizeof plugin);
    devicelib::ComputeSensorMatrices(plugin);
    return 0;
}
