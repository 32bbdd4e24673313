// Saves a PNG of every tab of the devices options for each program type, for a person to look
// at (clipped labels, overlapping widgets, empty lists). Not a test.
//
//   KalveroDevicesOptionsScreens <output folder>

#include "kernel/link/numeric.h"
#include "kernel/pkernel.h"
#include "options/optionsdevices.h"
#include "params/pparam.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTextStream>

#include <cstring>

namespace {

void setText(char *field, int width, const char *text)
{
    std::memset(field, 0, size_t(width));
    std::memcpy(field, text, qMin<size_t>(std::strlen(text), size_t(width)));
}

// A plausible configuration of an integrated device with a receiver.
void fill(TPrmData &image, quint8 programType)
{
    std::memset(&image, 0, sizeof image);
    image.ProgramType = programType;
    TVEMParamPayload &p = image.Params;
    p.DeviceType = 1;
    p.COM1_bps_TALVO = 7;
    p.Period = 100;
    p.ptnv = 60;
    setText(p.Device_Name, sizeof p.Device_Name, "I2304117");
    setText(p.IDN, sizeof p.IDN, "T2311052");
    setText(image.DeviceInfo.ID_fw, sizeof image.DeviceInfo.ID_fw, "TALVO 3.14.2 build 2291");
    setText(image.DeviceInfo.GNSS_hw, sizeof image.DeviceInfo.GNSS_hw, "OEM7");
    setText(image.DeviceInfo.GNSS_model, sizeof image.DeviceInfo.GNSS_model, "OEM719");
    setText(image.DeviceInfo.GNSS_sn, sizeof image.DeviceInfo.GNSS_sn, "BJYA19230041");
    setText(image.DeviceInfo.GNSS_fw, sizeof image.DeviceInfo.GNSS_fw, "OM7MR0810RN0000");
    image.DeviceInfo.GNSS_data_rate = 20;
    p.Latitude = 55.7512f;
    p.Longitude = 37.6184f;
    p.Altitude = 156.0f;
    const QDate date(2024, 5, 20);
    p.Mdec_date = roundDecimalYear(dateToDecimalYear(date), date);
    p.Mdec = 11.62f;
    p.AlAngles[0] = 90.0f;
    p.ro_gps[0] = -25;
    p.ro_gps[1] = 140;
    p.ro_gps[2] = 85;
    p.AutoStart = 0x53;
    p.Use_CAN = 1;
    p.CAN_dev_ID = 0x1F;
    p.CAN_bps = 6;
    p.GNSS_enabled = 1;
    p.Fgps = 10;
    p.GNSS_COM2_data_set = 2;
    p.NMEA_logs_COM2 = 0x19;
    p.GNSS_COM2_data_rate = 1;
    p.GNSS_corr_type = 2;
    p.GNSS_COM3_bps = 5;
    p.baro_enabled = 1;
    p.STD_h_bar = 50;
    p.ODOM_COM4_bps = 7;
    p.MARK_switch = 1;
    p.MARK_timeguard = 20;
    p.PPS_period = 6;
    p.PPS_pulse_width = 1000;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: KalveroDevicesOptionsScreens <output folder>\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    const struct
    {
        quint8 code;
        const char *name;
    } types[] = {{117, "talvo-pro"}, {96, "riv-ivez"}, {222, "quillet-demo"},
                 {60, "imu-demo"},   {215, "mru-demo"}, {226, "pellor-demo"}};

    PKernel kernel;
    int failures = 0;
    for (const auto &t : types) {
        fill(kernel.workingParam()->image, t.code);
        OptionsDevices dialog(&kernel, nullptr);
        auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("optionsDeviceTabs"));
        dialog.show();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            dialog.adjustSize();
            for (int k = 0; k < 5; ++k)
                QApplication::processEvents();
            const QString file = out.filePath(QStringLiteral("devices-options-%1-%2.png")
                                                  .arg(QLatin1StringView(t.name), tabs->widget(i)->objectName()));
            if (!dialog.grab().save(file)) {
                QTextStream(stderr) << "cannot save " << file << "\n";
                ++failures;
            }
        }
        dialog.hide();
    }
    return failures == 0 ? 0 : 1;
}
