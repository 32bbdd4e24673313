#pragma once

// The devices options hosted by a recording dialog host with a real kernel, parameter images for
// its tests, and what the dialog is expected to change of an untouched image.

#include "optionsfixture.h"
#include "support/recordingdialoghost.h"

#include "kernel/pkernel.h"
#include "options/optionsdevices.h"
#include "kernel/link/numeric.h"
#include "params/pparam.h"

#include <QComboBox>
#include <QFile>
#include <QTest>

#include <memory>

namespace devicestest {

// The host (and its kernel) and, once open() ran, the dialog on the kernel's working set.
struct DevicesBench
{
    RecordingDialogHost host;
    std::unique_ptr<OptionsDevices> dialog;

    PKernel *kernel() const { return host.kernel(); }
    TPrmData &image() const { return host.kernel()->workingParam()->image; }

    OptionsDevices *open(const TPrmData &image)
    {
        host.kernel()->workingParam()->image = image;
        dialog = std::make_unique<OptionsDevices>(host.kernel(), &host);
        return dialog.get();
    }
    template <typename W> W *widget(const char *name) const
    {
        W *w = dialog->findChild<W *>(QLatin1StringView(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
};

// The default (cleared) image of a program type.
inline TPrmData typeImage(int programType)
{
    TPrmData image{};
    image.ProgramType = quint8(programType);
    return image;
}

// Every byte recognisable, program type and output data format as given.
inline TPrmData patternImage(quint8 programType)
{
    TPrmData image;
    optionstest::fillPattern(image);
    image.ProgramType = programType;
    return image;
}

// Every mapped field holds a value its widget shows exactly; the other bytes a pattern.
inline TPrmData representableImage(quint8 programType)
{
    TPrmData image = patternImage(programType);
    image.OutputDataFormat = 0;
    TVEMParamPayload &p = image.Params;
    p.DeviceType = 4;
    p.COM1_bps_TALVO = 7;
    p.Algorithm_type = 2;
    p.Period = 10;
    p.ptnv = 30;
    std::memcpy(p.Device_Name, "IMU12345", 8);
    std::memcpy(p.IDN, "DEV00042", 8);
    p.InitAlign_block_type = 1;
    p.no_data_avr = 0;
    p.AlAngles[0] = 12.25f;
    p.AlAngles[1] = -3.5f;
    p.AlAngles[2] = 0.75f;
    p.Sensors_output_axes = 1;
    p.Latitude = 55.75f;
    p.Longitude = 37.625f;
    p.Altitude = 150.5f;
    const QDate date(2022, 3, 15);
    p.Mdec_date = roundDecimalYear(dateToDecimalYear(date), date);
    p.Mdec = 11.5f;
    p.Mdec_AUTO = 1;
    p.h_bar_mode = 1;
    p.h_bar_mode_change = 0;
    p.AutoStart = 0;
    p.ro_gps[0] = -150;
    p.ro_gps[1] = 25;
    p.ro_gps[2] = 100;
    p.Use_CAN = 1;
    p.CAN_dev_ID = 0x1F;
    p.CAN_bps = 5;
    p.GNSS_enabled = 1;
    p.Fgps = 5;
    p.Altitude_var = 1;
    p.GNSS_COM2_data_set = 2;
    p.NMEA_logs_COM2 = 0x07;
    p.GGA_data_rate = 1;
    p.GSA_data_rate = 2;
    p.RMC_data_rate = 3;
    p.VTG_data_rate = 4;
    p.ZDA_data_rate = 5;
    p.GNSS_COM2_data_rate = 3;
    p.GNSS_COM2_bps = 1;
    p.GNSS_COM3_bps = 5;
    p.GNSS_corr_type = 2;
    p.GNSS_corr_format = 0;
    p.SBAScontrol = 3;
    p.Output_Data_Variant = 1;
    p.GNSS_COM3_data_set = 2;
    p.GNSS_COM3_data_rate = 4;
    p.baro_enabled = 1;
    p.STD_h_bar = 35;
    p.ODOM_enabled = 1;
    p.ODOM_COM4_data_rate = 10;
    p.ODOM_COM4_bps = 7;
    p.k_Sigma_V_ODOM = 3;
    p.STD_Vh_ODOM = 12;
    p.MARK_switch = 1;
    p.MARK_polarity = 1;
    p.MARK_timebias = 500;
    p.MARK_timeguard = 20;
    p.PPS_switch = 0;
    p.PPS_polarity = 1;
    p.PPS_period = 6;
    p.PPS_pulse_width = 1000;
    return image;
}

// The fields the dialog maps, by name.
inline QStringList mappedFields()
{
    return {"DeviceType", "COM1_bps_TALVO", "Algorithm_type", "Period", "ptnv", "Device_Name", "IDN",
            "InitAlign_block_type", "no_data_avr", "AlAngles", "Sensors_output_axes", "Latitude", "Longitude",
            "Altitude", "Mdec_date", "Mdec", "Mdec_AUTO", "h_bar_mode", "h_bar_mode_change", "AutoStart", "ro_gps",
            "Use_CAN", "CAN_dev_ID", "CAN_bps", "GNSS_enabled", "Fgps", "Altitude_var", "GNSS_COM2_data_set",
            "NMEA_logs_COM2", "GGA_data_rate", "GSA_data_rate", "RMC_data_rate", "VTG_data_rate", "ZDA_data_rate",
            "GNSS_COM2_data_rate", "GNSS_COM2_bps", "GNSS_COM3_bps", "GNSS_corr_type", "GNSS_corr_format",
            "SBAScontrol", "Output_Data_Variant", "GNSS_COM3_data_set", "GNSS_COM3_data_rate", "baro_enabled",
            "STD_h_bar", "ODOM_enabled", "ODOM_COM4_data_rate", "ODOM_COM4_bps", "k_Sigma_V_ODOM", "STD_Vh_ODOM",
            "MARK_switch", "MARK_polarity", "MARK_timebias", "MARK_timeguard", "PPS_switch", "PPS_polarity",
            "PPS_period", "PPS_pulse_width"};
}

// A parameter file as a device gave it.
inline TPrmData devicePrm(quint8 programType)
{
    TPrmData image{};
    QFile f(QFINDTESTDATA("../params/data/populated.prm"));
    if (!f.open(QIODevice::ReadOnly) || f.read(reinterpret_cast<char *>(&image), sizeof image) != qint64(sizeof image))
        qFatal("populated.prm is not readable");
    image.ProgramType = programType;
    return image;
}

// A device calibrated in its factory: scale matrices stored split into unit-diagonal matrices
// with full-precision off-diagonals and per-axis scales, a g-sensitivity product P_c of its own,
// every other field as in `image` (by default as a device's parameter file gave it); the program
// part as a read from the device fills it, with the record time of a day that a conversion's
// device set holds.
inline TPrmData factoryCalibratedOver(TPrmData image)
{
    const double rcp[9] = {1, 0.0132531133, -0.00412875961, -0.0097132279, 1, 0.00233918731, 0.00587139558,
                           -0.0118236542, 1};
    const double kcp[9] = {1, -0.00072310982, 0.00391844221, 0.00218367314, 1, -0.00490215561, -0.00314920772,
                           0.00107385219, 1};
    const double mcp[9] = {1, 0.0281937122, -0.0150419723, 0.0093812877, 1, 0.0346188341, -0.0222719313,
                           0.0064201718, 1};
    const double rcm0[3] = {0.000218104621, 0.000217393512, 0.000219218734};
    const double kcm0[3] = {0.00245203815, 0.00245517289, 0.00244901932};
    const double mcm0[3] = {1.02937841, 0.981216371, 1.00713294};
    const double bc[9] = {0.0118213, -0.0009132, 0.0004418, 0.0021937, 0.0131126, -0.0017731, -0.0006123, 0.0008814,
                          0.0124402};
    const double pc[9] = {7.7e-21, -1.3e-22, 2.2e-22, 3.1e-22, 8.1e-21, -2.5e-22, -8.6e-23, 1.2e-22, 7.9e-21};
    for (int k = 0; k < 9; ++k) {
        optionstest::setField(image, "R_cp", k, rcp[k]);
        optionstest::setField(image, "K_cp", k, kcp[k]);
        optionstest::setField(image, "M_cp", k, mcp[k]);
        optionstest::setField(image, "B_c", k, bc[k]);
        optionstest::setField(image, "P_c", k, pc[k]);
    }
    for (int k = 0; k < 3; ++k) {
        optionstest::setField(image, "R_cm0", k, rcm0[k]);
        optionstest::setField(image, "K_cm0", k, kcm0[k]);
        optionstest::setField(image, "M_cm0", k, mcm0[k]);
    }
    PParam read;
    read.image = image;
    read.setParams(image.Params);
    image = read.image;
    image.recordDuration = 86400;
    return image;
}
inline TPrmData factoryCalibrated(quint8 type)
{
    return factoryCalibratedOver(devicePrm(type));
}

// A name of eight bytes whose text ends after two: the line edit shows "AB".
inline constexpr char kNameWithTail[8] = {'A', 'B', 0, 'C', 'D', 'E', 'F', 'G'};

// Values the widgets cannot show: beyond every list, range and number of decimals.
inline TPrmData unrepresentableImage(quint8 programType)
{
    TPrmData image = patternImage(programType);
    TVEMParamPayload &p = image.Params;
    p.DeviceType = 9;
    p.COM1_bps_TALVO = programType == 60 ? 1 : 10;
    p.Algorithm_type = 12;
    p.Period = 5000;
    p.ptnv = 1000;
    p.Altitude = -35.125f;
    p.Latitude = 95.123456f;
    p.Longitude = -180.0f;
    p.Mdec = 1234.5678f;
    p.AlAngles[0] = 200.5f;
    p.Mdec_date = 2021.123456f;
    p.GNSS_corr_type = 7;
    p.GNSS_corr_format = 9;
    p.SBAScontrol = 200;
    p.GGA_data_rate = 6;
    p.ZDA_data_rate = 250;
    p.GNSS_COM2_data_set = 1;
    p.GNSS_COM2_data_rate = 9;
    p.GNSS_COM2_bps = 3;
    p.GNSS_COM3_data_set = 2;
    p.GNSS_COM3_data_rate = 0;
    p.GNSS_COM3_bps = 8;
    p.NMEA_logs_COM2 = 0xFFC0;
    p.h_bar_mode = 9;
    p.AutoStart = 0x99;
    p.ro_gps[0] = -15000;
    p.CAN_dev_ID = 0xC8;
    p.CAN_bps = 8;
    p.STD_h_bar = 255;
    p.Output_Data_Variant = 2;
    p.ODOM_COM4_bps = 10;
    p.PPS_period = 26;
    p.MARK_timeguard = 1;
    p.Fgps = 255;
    std::memcpy(p.Device_Name, kNameWithTail, sizeof kNameWithTail);
    return image;
}

// The image after OK on an untouched dialog: the same bytes, except a code 0 that stands for
// the default item (port rates, PPS period, the SBAS choice, Altitude in types 96 and 226).
inline TPrmData normalised(TPrmData image)
{
    TVEMParamPayload &p = image.Params;
    if (p.COM1_bps_TALVO == 0)
        p.COM1_bps_TALVO = 7;
    if (p.GNSS_COM3_bps == 0)
        p.GNSS_COM3_bps = 5;
    if (p.ODOM_COM4_bps == 0)
        p.ODOM_COM4_bps = 7;
    if (p.PPS_period == 0)
        p.PPS_period = 6;
    if (p.h_bar_mode == 0 && (image.ProgramType == 96 || image.ProgramType == 226))
        p.h_bar_mode = 1;
    if (p.SBAScontrol == 0 && (p.GNSS_corr_type == 1 || p.GNSS_corr_type == 2))
        p.SBAScontrol = 1;
    return image;
}

} // namespace devicestest
