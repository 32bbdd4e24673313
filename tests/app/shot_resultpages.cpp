// Saves PNGs of the main window with each of the tab widget's result pages in front (device
// information, firmware, parameters, full parameters, block parameters, built-in test), each
// filled by its command against the simulated device, for a person to look at. Not a test.
//
//   app_result_pages_shot <output folder>

#include "commandfixture.h"

#include "app/tabs.h"
#include "options/screens/screensamples.h"
#include "params/tdevinfopayload.h"
#include "views/screens/screenkit.h"

#include <QApplication>
#include <QDir>
#include <QtEndian>

#include <cstdio>
#include <cstring>

namespace {

template<std::size_t N>
void putText(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text, qMin(N, std::strlen(text)));
}

// The identity of a device with an integrated inertial unit, a GNSS receiver and a pressure
// sensor.
QByteArray deviceInformation()
{
    TDevInfoPayload info{};
    putText(info.ID_sn, "TV-0417");
    putText(info.ID_fw, "TALVO-2 3.14.2 2024-11-05");
    info.Press_Sens = 1;
    info.IMU_type = 1; // AHRS
    putText(info.IMU_sn, "IM-2231");
    putText(info.IMU_fw, "IMU 2.7.1 2024-06-18");
    putText(info.GNSS_model, "OEM719");
    putText(info.GNSS_sn, "BJYA16270123");
    putText(info.GNSS_hw, "OEM719-1.01");
    putText(info.GNSS_fw, "OM7CR0810RN0000");
    info.GNSS_week = 2343;
    info.GNSS_data_rate = 20;
    info.External_Sens = 1;
    QByteArray bytes(int(sizeof info), '\0');
    std::memcpy(bytes.data(), &info, sizeof info);
    return bytes;
}

// The parameter block of a device mounted in a vessel near Moscow.
QByteArray parameterBlock()
{
    QByteArray b(SimDevice::ParamBlockSize, '\0');
    auto u16 = [&](int at, int v) { qToLittleEndian<quint16>(quint16(v), b.data() + at); };
    auto i32 = [&](int at, qint32 v) { qToLittleEndian<qint32>(v, b.data() + at); };
    u16(0, 100);        // rate, Hz
    u16(2, 120);        // alignment, s
    i32(4, 712);        // declination, 0.01 deg
    i32(8, 557512345);  // latitude, 1e-7 deg
    i32(12, 376184321); // longitude, 1e-7 deg
    i32(16, 15237);     // altitude, cm
    b[20] = 24;
    b[21] = 11;
    b[22] = 5;
    const int angles[3] = {50, -25, 9000};
    const int mount[3] = {120, 350, -40};
    const int antenna[3] = {0, 410, 180};
    const int target[3] = {0, 1500, 200};
    for (int i = 0; i < 3; ++i) {
        u16(23 + 2 * i, angles[i]);
        u16(29 + 2 * i, mount[i]);
        u16(35 + 2 * i, antenna[i]);
        u16(44 + 2 * i, target[i]);
    }
    b[41] = 1;
    b[42] = 5;
    b[43] = 20;
    b.replace(50, 8, QByteArray("TALVO2\0\0", 8));
    b[58] = 1;
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    screens::useProgramLook(app);
    if (argc < 2) {
        std::fprintf(stderr, "usage: app_result_pages_shot <output folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    apptest::CommandBench bench(apptest::TalvoPro);
    PParam sample;
    screensamples::fillSensors(sample, apptest::TalvoPro);
    apptest::setIdn(sample.image, "TV-0417");
    apptest::setDeviceName(sample.image, "TALVO2");
    sample.image.Params.Period = 100;
    sample.image.Params.ptnv = 120;
    bench.dev.setParamMemory(apptest::deviceBytes(sample.image));
    bench.dev.setDevInfo(deviceInformation());
    bench.dev.setFirmwareText("TALVO-2 firmware 3.14.2 (2024-11-05)");
    // 24.37 deg C; the status word's high byte (low input voltage), then its low byte
    // (magnetometers' failure).
    bench.dev.setBitResult(QByteArray::fromHex("8509" "0110"));
    bench.dev.setParamBlock(parameterBlock());

    MainWindow& window = *bench.window;
    window.resize(1000, 650);
    window.show();

    const struct
    {
        const char* action;
        int kind;
        const char* name;
    } pages[] = {
        {"actionRunDevInfo", Tabs::DeviceInformation, "result-page-device-information.png"},
        {"actionRunFirmware", Tabs::FirmwareVersion, "result-page-firmware.png"},
        {"actionParamRead", Tabs::Parameters, "result-page-parameters.png"},
        {"actionParamReadFull", Tabs::FullParameters, "result-page-full-parameters.png"},
        {"actionParamReadBlock", Tabs::BlockParameters, "result-page-block-parameters.png"},
        {"actionRunGetBit", Tabs::GetBitResults, "result-page-built-in-test.png"},
    };
    int failures = 0;
    for (const auto& page : pages) {
        bench.action(QLatin1String(page.action))->trigger();
        const bool shown = bench.waitIdle(15000) && window.tabs()->currentKind() == page.kind;
        const QString path = out + QLatin1Char('/') + QLatin1String(page.name);
        const bool saved = shown && window.grab().save(path);
        std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(path));
        if (!shown)
            std::fprintf(stderr, "%s did not show its page: %s\n", page.action,
                         qPrintable(bench.infoTexts().join(QLatin1String("; "))));
        failures += saved ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}
