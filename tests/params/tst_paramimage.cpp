// The parameter memory's layout, written out field by field from the device's documentation,
// checked against the record and against the one field table that texts and dialogs read.

#include "params/paramfields.h"
#include "params/pparam.h"
#include "params/tprmdata.h"

#include <QRegularExpression>
#include <QTest>

#include <cstring>

namespace {
// One field of the 2048-byte memory. Both byte positions are inclusive, so the size is last -
// first + 1: R_cp at 22 to 57 has 36 bytes, nine f32 of 4 bytes.
struct Expected
{
    const char *name;
    int first;
    int last;
    // A type without brackets is a single value, one pair is a list, two pairs are rows and
    // columns.
    const char *type; // as documented: u16, f32[3][3], char[8], ...
};

// Sorted by position, and in the same order as kParamFields, because the test compares the two
// index by index. The entries cover bytes 0 to 2047 without gap or overlap, so widening one field
// means moving each one behind it. Many multi-byte fields start at odd positions, for example
// gpoly1 at 745, so the memory cannot be read through aligned pointers.
const Expected kLayout[] = {
    {"Reserved0", 0, 5, "u8[6]"}, {"Period_Brix", 6, 7, "u16"}, {"cnt_Brix", 8, 9, "u16"},
    {"T_Nominal_0", 10, 11, "i16"}, {"A_abs", 12, 13, "u16"}, {"cor_A", 14, 15, "u16"},
    {"cor_G", 16, 17, "u16"}, {"Period", 18, 19, "u16"}, {"ptnv", 20, 21, "u16"},
    {"R_cp", 22, 57, "f32[3][3]"}, {"P_c", 58, 93, "f32[3][3]"}, {"Uw00", 94, 105, "f32[3]"},
    {"K_cp", 106, 141, "f32[3][3]"}, {"Ua00", 142, 153, "f32[3]"}, {"M_cp", 154, 189, "f32[3][3]"},
    {"Um00", 190, 201, "f32[3]"}, {"kG", 202, 205, "f32"}, {"wcG_max", 206, 209, "f32"},
    {"kA", 210, 213, "f32"}, {"wcA_max", 214, 217, "f32"}, {"Latitude", 218, 221, "f32"},
    {"Ta_cut_1", 222, 225, "f32"}, {"Ta_cut_2", 226, 229, "f32"}, {"Tm_cut_1", 230, 233, "f32"},
    {"Tm_cut_2", 234, 237, "f32"}, {"A_cut", 238, 241, "f32"}, {"M_cut", 242, 245, "f32"},
    {"kGi", 246, 249, "f32"}, {"kAi", 250, 253, "f32"}, {"STDw", 254, 257, "f32"},
    {"Sw", 258, 261, "f32"}, {"STDa", 262, 265, "f32"}, {"STDk", 266, 269, "f32"},
    {"e0", 270, 273, "f32"}, {"B_c", 274, 309, "f32[3][3]"}, {"ga1", 310, 333, "f32[2][3]"},
    {"ga2", 334, 357, "f32[2][3]"}, {"aa1", 358, 381, "f32[2][3]"}, {"aa2", 382, 405, "f32[2][3]"},
    {"ma1", 406, 429, "f32[2][3]"}, {"ma2", 430, 453, "f32[2][3]"}, {"K_cm0", 454, 465, "f32[3]"},
    {"ClbMagDispThreshold", 466, 469, "u32"}, {"R_cm0", 470, 481, "f32[3]"}, {"T_Nominal_1_8", 482, 497, "i16[8]"},
    {"M_cm0", 498, 509, "f32[3]"}, {"Tm_c", 510, 545, "f32[3][3]"}, {"Hm0", 546, 557, "f32[3]"},
    {"Mdec", 558, 561, "f32"}, {"Longitude", 562, 565, "f32"}, {"Altitude", 566, 569, "f32"},
    {"AlAngles", 570, 581, "f32[3]"}, {"Mdec_date", 582, 585, "f32"}, {"SFG", 586, 589, "f32"},
    {"BiasG", 590, 593, "f32"}, {"SFA", 594, 597, "f32"}, {"BiasA", 598, 601, "f32"},
    {"SFM", 602, 605, "f32"}, {"BiasM", 606, 609, "f32"}, {"Device_Name", 610, 617, "char[8]"},
    {"A_cut_dr_est", 618, 621, "f32"}, {"M_cut_dr_est", 622, 625, "f32"}, {"gainG", 626, 629, "f32"},
    {"gainA", 630, 633, "f32"}, {"T_begin_est", 634, 637, "f32"}, {"T_est", 638, 641, "f32"},
    {"MultiType", 642, 642, "u8"}, {"Fadc", 643, 643, "u8"}, {"DeviceType", 644, 644, "u8"},
    {"Estimator", 645, 645, "u8"}, {"T_f", 646, 649, "f32"}, {"ksi", 650, 653, "f32"},
    {"Multi_Modes", 654, 654, "u8"}, {"sensorsSet", 655, 655, "u8"}, {"t_delay_fa", 656, 657, "u16"},
    {"t_delay_as", 658, 659, "u16"}, {"T_limit_minsw", 660, 661, "i16"}, {"T_limit_maxsw", 662, 663, "u16"},
    {"G_limitsw", 664, 664, "u8"}, {"BIff", 665, 665, "u8"}, {"koef_otkl", 666, 669, "f32"},
    {"T_limit_sleepsw", 670, 671, "u16"}, {"G_limit_sleepsw", 672, 673, "u16"}, {"delta_UaksY", 674, 675, "u16"},
    {"time_average", 676, 677, "u16"}, {"D_aks", 678, 681, "f32"}, {"Shot_detect", 682, 682, "u8"},
    {"W_type", 683, 683, "u8"}, {"ClbInclinationThreshold", 684, 685, "u16"}, {"Acc_lim", 686, 697, "f32[3]"},
    {"DUS_lim", 698, 705, "f32[2]"}, {"shot_lock_time", 706, 707, "u16"}, {"ClbSuccessThreshold", 708, 709, "u16"},
    {"Mag_abs_cut", 710, 713, "f32"}, {"DUS_cut2", 714, 717, "f32"}, {"CalibrType", 718, 718, "u8"},
    {"ClbCount", 719, 719, "u8"}, {"ClbSuccess", 720, 720, "u8"}, {"Reserved1", 721, 721, "u8"},
    {"koef_Sigma_Acc", 722, 722, "u8"}, {"koef_Sigma_Mag", 723, 723, "u8"}, {"TargetOffsets", 724, 731, "f32[2]"},
    {"N_ma", 732, 732, "u8"}, {"ro", 733, 738, "i16[3]"}, {"T1aa", 739, 739, "u8"},
    {"DUS_p", 740, 743, "f32"}, {"toff", 744, 744, "u8"}, {"gpoly1", 745, 768, "f32[2][3]"},
    {"gpoly2", 769, 792, "f32[2][3]"}, {"apoly1", 793, 816, "f32[2][3]"}, {"apoly2", 817, 840, "f32[2][3]"},
    {"mpoly1", 841, 864, "f32[2][3]"}, {"mpoly2", 865, 888, "f32[2][3]"}, {"ThermoCompType", 889, 889, "u8"},
    {"dDUS_lim", 890, 891, "u16"}, {"dMag_lim", 892, 893, "u16"}, {"dMag2_lim", 894, 895, "u16"},
    {"DUS_cut1", 896, 899, "f32"}, {"Td_cut_HP", 900, 903, "f32"}, {"Td_cut_LP", 904, 907, "f32"},
    {"t_delay_af", 908, 909, "u16"}, {"T_Wdr", 910, 911, "u16"}, {"dt_GE", 912, 913, "u16"},
    {"dK_id_GE", 914, 917, "f32"}, {"dI_cut", 918, 919, "u16"}, {"T_H", 920, 920, "u8"},
    {"PR_treshold_LC", 921, 921, "u8"}, {"Az_Zone_min", 922, 922, "u8"}, {"P_Zone_min", 923, 923, "u8"},
    {"Zone_ctr_lim", 924, 924, "u8"}, {"count_shock_max", 925, 925, "u8"}, {"R_Sun", 926, 926, "u8"},
    {"R_Star1", 927, 927, "u8"}, {"R_Star2", 928, 928, "u8"}, {"IStar_min", 929, 929, "u8"},
    {"IStar_out_max", 930, 930, "u8"}, {"StarPredict", 931, 931, "u8"}, {"CornerX", 932, 933, "u16"},
    {"CornerY", 934, 935, "u16"}, {"HalvaneVariant", 936, 936, "u8"}, {"AutoStart", 937, 937, "u8"},
    {"SBAScontrol", 938, 938, "u8"}, {"GNSS_COM2_data_rate", 939, 939, "u8"}, {"GyroXYZ", 940, 942, "u8[3]"},
    {"hk_ext", 943, 943, "u8"}, {"no_data_avr", 944, 944, "u8"}, {"COM1_bps", 945, 945, "u8"},
    {"COM1_bps_TALVO", 946, 946, "u8"}, {"Mdec_AUTO", 947, 947, "u8"}, {"Accel_var", 948, 948, "u8"},
    {"Mag_var", 949, 949, "u8"}, {"Mag_sn", 950, 951, "u16"}, {"Algorithm_type", 952, 952, "u8"},
    {"Dovrel1_data", 953, 953, "u8"}, {"h_bar_mode_change", 954, 954, "u8"}, {"TdLP", 955, 958, "f32"},
    {"DUS_LP_cut", 959, 962, "f32"}, {"wcG_max_gain", 963, 963, "u8"}, {"wcA_max_gain", 964, 964, "u8"},
    {"rotated_sensors", 965, 965, "u8"}, {"InitAlign_block_type", 966, 966, "u8"}, {"NMEA_logs_COM2", 967, 968, "u16"},
    {"catapult_start", 969, 969, "u8"}, {"A_catapult_cut", 970, 970, "u8"}, {"GNSS_type", 971, 971, "u8"},
    {"Stop_on_failure", 972, 972, "u8"}, {"Gyro_Bandwidth", 973, 973, "u8"}, {"Accel_Bandwidth", 974, 974, "u8"},
    {"Sensors_output_axes", 975, 975, "u8"}, {"Output_var", 976, 976, "u8"}, {"Reserved2", 977, 1477, "u8[501]"},
    {"STD_Vh_rtk", 1478, 1479, "u16"}, {"STD_Vv_rtk", 1480, 1481, "u16"}, {"k_Sigma_coord_rtk", 1482, 1483, "u16"},
    {"k_Sigma_V_rtk", 1484, 1485, "u16"}, {"k_Sigma_Ku_rtk", 1486, 1487, "u16"}, {"k_Sigma_Ku2A_rtk", 1488, 1489, "u16"},
    {"Altitude_var", 1490, 1490, "u8"}, {"GGA_data_rate", 1491, 1491, "u8"}, {"GSA_data_rate", 1492, 1492, "u8"},
    {"RMC_data_rate", 1493, 1493, "u8"}, {"VTG_data_rate", 1494, 1494, "u8"}, {"ZDA_data_rate", 1495, 1495, "u8"},
    {"Sw_alpha", 1496, 1496, "u8"}, {"Alpha_K_init", 1497, 1497, "u8"}, {"Alpha_K_est", 1498, 1498, "u8"},
    {"ODOM_enabled", 1499, 1499, "u8"}, {"ODOM_COM4_data_rate", 1500, 1500, "u8"}, {"ODOM_COM4_bps", 1501, 1501, "u8"},
    {"k_Sigma_V_ODOM", 1502, 1502, "u8"}, {"STD_Vh_ODOM", 1503, 1503, "u8"}, {"GNSS_COM3_data_set", 1504, 1504, "u8"},
    {"HSS_res", 1505, 1505, "u8"}, {"Power_fft_HSS", 1506, 1506, "u8"}, {"GNSS_COM2_data_set", 1507, 1507, "u8"},
    {"dig_P9", 1508, 1509, "i16"}, {"dig_P10", 1510, 1511, "i16"}, {"Hs_wave", 1512, 1512, "u8"},
    {"t_INS_max_new", 1513, 1514, "u16"}, {"CAN_bps", 1515, 1515, "u8"}, {"Use_CAN", 1516, 1516, "u8"},
    {"CAN_dev_ID", 1517, 1517, "u8"}, {"k_Sigma_Ku2A", 1518, 1518, "u8"}, {"STD_fi_la_rtk", 1519, 1520, "u16"},
    {"STD_h_rtk", 1521, 1522, "u16"}, {"ms_pos_corr", 1523, 1523, "u8"}, {"ZUPT", 1524, 1524, "u8"},
    {"Vh_zupt", 1525, 1525, "u8"}, {"Vv_zupt", 1526, 1526, "u8"}, {"Tv_zupt", 1527, 1527, "u8"},
    {"Use_mags", 1528, 1528, "u8"}, {"Output_Data_Variant", 1529, 1529, "u8"}, {"MARK_switch", 1530, 1530, "u8"},
    {"MARK_polarity", 1531, 1531, "u8"}, {"MARK_timebias", 1532, 1533, "u16"}, {"MARK_timeguard", 1534, 1535, "u16"},
    {"PPS_switch", 1536, 1536, "u8"}, {"PPS_polarity", 1537, 1537, "u8"}, {"PPS_period", 1538, 1538, "u8"},
    {"PPS_pulse_width", 1539, 1540, "u16"}, {"GNSS_COM3_data_rate", 1541, 1541, "u8"}, {"GNSS_COM2_bps", 1542, 1542, "u8"},
    {"Vh_cut", 1543, 1543, "u8"}, {"KF_H_meas", 1544, 1544, "u8"}, {"GNSS_corr_type", 1545, 1545, "u8"},
    {"GNSS_corr_format", 1546, 1546, "u8"}, {"GNSS_COM3_bps", 1547, 1547, "u8"}, {"Power_fft_min", 1548, 1548, "u8"},
    {"F_fft", 1549, 1549, "u8"}, {"Sa", 1550, 1550, "u8"}, {"STD_fi_la", 1551, 1552, "u16"},
    {"STD_h", 1553, 1554, "u16"}, {"STD_Vh", 1555, 1555, "u8"}, {"STD_Vv", 1556, 1556, "u8"},
    {"STD_h_bar", 1557, 1557, "u8"}, {"kR_coord", 1558, 1558, "u8"}, {"kR_V", 1559, 1559, "u8"},
    {"kR_Ku", 1560, 1560, "u8"}, {"k_Sigma_coord", 1561, 1561, "u8"}, {"k_Sigma_V", 1562, 1562, "u8"},
    {"k_Sigma_Ku", 1563, 1563, "u8"}, {"STD_fi_la_init", 1564, 1564, "u8"}, {"STD_Vh_init", 1565, 1565, "u8"},
    {"Sw_init", 1566, 1566, "u8"}, {"Sa_init", 1567, 1567, "u8"}, {"Angl_var", 1568, 1568, "u8"},
    {"t_INS_max", 1569, 1569, "u8"}, {"ro_gps", 1570, 1575, "i16[3]"}, {"ro_tp", 1576, 1581, "i16[3]"},
    {"fh_HP", 1582, 1582, "u8"}, {"fh_LP", 1583, 1584, "u16"}, {"h_bar_mode", 1585, 1585, "u8"},
    {"baro_enabled", 1586, 1586, "u8"}, {"GNSS_enabled", 1587, 1587, "u8"}, {"Fgps", 1588, 1588, "u8"},
    {"AC1", 1589, 1590, "i16"}, {"AC2", 1591, 1592, "i16"}, {"AC3", 1593, 1594, "i16"},
    {"AC4", 1595, 1596, "u16"}, {"AC5", 1597, 1598, "u16"}, {"AC6", 1599, 1600, "u16"},
    {"B1", 1601, 1602, "i16"}, {"B2", 1603, 1604, "i16"}, {"MB", 1605, 1606, "i16"},
    {"MC", 1607, 1608, "i16"}, {"MD", 1609, 1610, "i16"}, {"QTmc_ii", 1611, 1612, "u16"},
    {"QTmc_ij", 1613, 1614, "u16"}, {"FlyZoneType", 1615, 1615, "u8"}, {"BoresightingCountSuccess", 1616, 1616, "u8"},
    {"InitClbType", 1617, 1617, "u8"}, {"STmc_ii", 1618, 1619, "u16"}, {"STmc_ij", 1620, 1621, "u16"},
    {"SHt0", 1622, 1623, "u16"}, {"SErr", 1624, 1625, "u16"}, {"ISunMax", 1626, 1626, "u8"},
    {"IOutMin", 1627, 1627, "u8"}, {"SunPredict", 1628, 1628, "u8"}, {"FramesAverage", 1629, 1629, "u8"},
    {"QHt0", 1630, 1631, "u16"}, {"Tm_c_OptoVEM", 1632, 1667, "f32[3][3]"}, {"Hm0_OptoVEM", 1668, 1679, "f32[3]"},
    {"Tm_c_2D2T", 1680, 1715, "f32[3][3]"}, {"Hm0_2D2T", 1716, 1727, "f32[3]"}, {"Tm_c_Z", 1728, 1763, "f32[3][3]"},
    {"Hm0_Z", 1764, 1775, "f32[3]"}, {"Tm_c_AC", 1776, 1811, "f32[3][3]"}, {"Hm0_AC", 1812, 1823, "f32[3]"},
    {"PLSFramesForOneFix", 1824, 1824, "u8"}, {"PLSLogicalLevelThreshold", 1825, 1825, "u8"}, {"PLSLogicalCutOffThreshold", 1826, 1827, "u16"},
    {"PLSDiffCutOffThreshold", 1828, 1829, "u16"}, {"STIntrinsics", 1830, 1909, "f32[20]"}, {"CVEM_time_delay", 1910, 1910, "u8"},
    {"CVEM_rate", 1911, 1911, "u8"}, {"CamResolution", 1912, 1912, "i8"}, {"CamClbModel", 1913, 1913, "u8"},
    {"CamBinning", 1914, 1914, "u8"}, {"CamClock", 1915, 1915, "u8"}, {"CamExposureTarget", 1916, 1917, "u16"},
    {"CamExposure", 1918, 1919, "u16"}, {"CamExposureAuto", 1920, 1920, "u8"}, {"CamGain", 1921, 1921, "u8"},
    {"CamBlacklevel", 1922, 1922, "u8"}, {"CamBlacklevelAuto", 1923, 1923, "u8"}, {"CamGamma", 1924, 1924, "u8"},
    {"CamContrast", 1925, 1926, "u16"}, {"CamBrightness", 1927, 1927, "u8"}, {"ERIntrinsics", 1928, 2007, "f64[10]"},
    {"ICubeSN", 2008, 2011, "u32"}, {"Max_tracking_failures", 2012, 2012, "u8"}, {"Strong_match_fraction", 2013, 2013, "u8"},
    {"Min_inliers", 2014, 2014, "u8"}, {"Manual_reference", 2015, 2015, "u8"}, {"Do_H", 2016, 2017, "u16"},
    {"count_optic_threshold_H", 2018, 2019, "u16"}, {"RefCovLim_H", 2020, 2021, "u16"}, {"RMS_optic_threshold_H", 2022, 2023, "u16"},
    {"DUS_threshold_H", 2024, 2025, "u16"}, {"optic_time_delay_H", 2026, 2026, "u8"}, {"RFlimit", 2027, 2027, "u8"},
    {"RFlimitAllowance", 2028, 2028, "u8"}, {"Reserved5", 2029, 2030, "u8[2]"}, {"Extrinsics", 2031, 2033, "i8[3]"},
    {"OH_corrP0", 2034, 2035, "i16"}, {"OH_corrP", 2036, 2037, "i16"}, {"OH_corrH", 2038, 2039, "i16"},
    {"IDN", 2040, 2047, "char[8]"},
};
} // namespace

// The layout is pinned from two sides: the table against the list above, and the record by writing
// its members and looking at raw bytes. The remaining tests use the lookup, read and write
// functions on a plain 2048-byte buffer, and the last one looks at a new PParam.
class TestParamImage : public QObject
{
    Q_OBJECT

private slots:
    void tableMatchesDocumentedLayout();
    void tableHasEveryFieldOnce();
    void programPartKeepsItsOffsets();
    void fieldValuesAreReadAtTheirOwnOffsetWidthAndSign_data();
    void fieldValuesAreReadAtTheirOwnOffsetWidthAndSign();
    void matricesAreStoredRowByRow();
    void textFieldsStopAtZeroOrWidth_data();
    void textFieldsStopAtZeroOrWidth();
    void settingAFieldKeepsItsLowBitsAndNeighbours();
    void newSetHasAZeroImage();
};

void TestParamImage::tableMatchesDocumentedLayout()
{
    // Both counts are checked before the loop, which indexes the two arrays up to 327. QCOMPARE
    // leaves the function on failure, so the loop never runs past a shorter one.
    QCOMPARE(int(std::size(kLayout)), 328);
    QCOMPARE(int(kParamFields.size()), 328);
    // Splits a type into its base and all of its dimensions: "f32[2][3]" gives "f32" and "[2][3]",
    // while "u16" gives "u16" and an empty second part. The anchors make a misspelt type fail to
    // match.
    static const QRegularExpression typeRe(QStringLiteral("^(u8|u16|u32|i8|i16|f32|f64|char)((?:\\[\\d+\\])*)$"));
    // Run over the second part, this finds one number per bracket pair.
    static const QRegularExpression dimRe(QStringLiteral("\\[(\\d+)\\]"));
    for (int i = 0; i < 328; ++i) {
        const Expected &e = kLayout[i];
        const PParamField &f = kParamFields[i];
        // All fields share one test function, so the name has to go into each message to tell
        // which one failed.
        const QByteArray where = QByteArray("field ") + e.name;
        // Checked first, since after an inserted or missing entry every later comparison would be
        // between different fields.
        QVERIFY2(qstrcmp(f.name, e.name) == 0, where + " is out of order: table has " + f.name);
        QVERIFY2(f.offset == e.first, where);
        // Tests the table's own calculation of the end, where offset, count and type come
        // together.
        QVERIFY2(f.lastByte() == e.last, where);

        const auto m = typeRe.match(QLatin1StringView(e.type));
        QVERIFY2(m.hasMatch(), where);
        const QString base = m.captured(1);
        // With no dimensions the product stays 1. For [2][3] it becomes 6, for [20] it becomes 20.
        int count = 1;
        // Only a type with two dimensions sets the rows: f32[2][3] has 2, while f32[20] and single
        // values keep 1.
        int rows = 1;
        QList<int> dims;
        for (auto it = dimRe.globalMatch(m.captured(2)); it.hasNext();)
            dims << it.next().captured(1).toInt();
        for (int d : dims)
            count *= d;
        if (dims.size() == 2)
            rows = dims[0];
        QVERIFY2(f.count == count, where);
        QVERIFY2(f.rows == rows, where);
        // The pattern admits eight base names. Seven are compared here, so what is left at the end
        // can only be char.
        const PFieldType type = base == u"u8"    ? PFieldType::U8
                                : base == u"u16" ? PFieldType::U16
                                : base == u"u32" ? PFieldType::U32
                                : base == u"i8"  ? PFieldType::I8
                                : base == u"i16" ? PFieldType::I16
                                : base == u"f32" ? PFieldType::F32
                                : base == u"f64" ? PFieldType::F64
                                                 : PFieldType::Char;
        QVERIFY2(f.type == type, where);
    }
    // The last field ends on the last byte of the 2048-byte memory.
    QCOMPARE(kParamFields.back().lastByte(), 2047);
}

void TestParamImage::tableHasEveryFieldOnce()
{
    for (const PParamField &f : kParamFields) {
        // Comparing addresses demands the table's own entry and not a copy. It also finds
        // duplicate names: a lookup by name can return just one of the two, so the other would
        // fail.
        const PParamField *found = findParamField(QString::fromLatin1(f.name));
        QVERIFY(found == &f);
    }
    QVERIFY(findParamField(u"NoSuchField") == nullptr);
    QVERIFY(findParamField(u"dig_T1") == nullptr); // a second name, not a field
    // MD carries its second name as a plain attribute. The lookup goes by the first name alone,
    // which is why dig_T1 above finds nothing.
    QCOMPARE(QLatin1StringView(findParamField(u"MD")->altName), QLatin1StringView("dig_P8"));
    // size() is in bytes: one u16 at 684 and 685.
    QCOMPARE(findParamField(u"ClbInclinationThreshold")->size(), 2);
}

void TestParamImage::programPartKeepsItsOffsets()
{
    // The offsets a ".prm" file and the plug-ins rely on, checked through the bytes.
    TPrmData img;
    // Bytes not set below read as zero, so a marker that landed elsewhere leaves a zero at the
    // place checked.
    std::memset(&img, 0, sizeof img);
    // Each field gets a marker of its own, so two exchanged fields are noticed as well as a
    // shifted one.
    img.OutputDataFormat = 0xA1;
    img.ProgramType = 0xA2;
    img.baudCode = 0xA3;
    img.sessionSubfolder = 0xA4;
    img.DeviceInfo.Press_Sens = 0xA5;
    img.debugLog = 0xA6;
    // Two different bytes, so the check also shows their order.
    img.averagingCount = 0xB1B2;
    img.themeColor[2] = 0xA7;
    // 0xC1C2 is above 32767, the largest qint16, so it is cast to the negative number with the
    // same bits.
    img.windowPos[1] = qint16(0xC1C2);
    img.CreationDate = 1.0;
    // The last byte of the parameter memory; finding it at 2047 shows that the program part starts
    // at 2048.
    img.Params.IDN[7] = 'Z';
    // The image as a ".prm" file holds it. Going through bytes checks the real positions, which
    // comparing members could not.
    unsigned char b[3072];
    std::memcpy(b, &img, sizeof b);
    QCOMPARE(b[2204], 0xA1);
    QCOMPARE(b[2205], 0xA2);
    QCOMPARE(b[2448], 0xA3);
    QCOMPARE(b[2447], 0xA4);
    QCOMPARE(b[2329], 0xA5);
    QCOMPARE(b[2280], 0xA6);
    QCOMPARE(b[2250], 0xB2); // little-endian
    QCOMPARE(b[2251], 0xB1);
    QCOMPARE(b[2262], 0xA7);
    QCOMPARE(b[2276], 0xC2);
    // Element 1 of windowPos occupies 2276 and 2277, low byte first.
    QCOMPARE(b[2277], 0xC1);
    QCOMPARE(b[2163], 0x3F); // 1.0 as f64: 3F F0 00 ... stored last byte first
    // The top byte of the f64 is at 2163, so CreationDate takes bytes 2156 to 2163.
    QCOMPARE(b[2162], 0xF0);
    QCOMPARE(b[2047], 'Z');
}

void TestParamImage::fieldValuesAreReadAtTheirOwnOffsetWidthAndSign_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("value");

    // A signed read of the same bytes would give -1.
    QTest::newRow("u16 unsigned") << "T_limit_maxsw" << 0 << QByteArray("\xff\xff", 2) << 65535.0;
    // fe ff is 0xFFFE, low byte first; as a signed number that is -2, unsigned it would be 65534.
    QTest::newRow("i16 signed") << "T_limit_minsw" << 0 << QByteArray("\xfe\xff", 2) << -2.0;
    // Element 2 starts at 733 + 2 * 2 = 737. Its bytes form 0xFF6A, which is 65386 - 65536 = -150.
    QTest::newRow("i16 at odd offset") << "ro" << 2 << QByteArray("\x6a\xff", 2) << -150.0;
    // 34 12 is 0x1234, low byte first, which is 4660. The field takes bytes 684 and 685.
    QTest::newRow("u16 at odd offset") << "ClbInclinationThreshold" << 0 << QByteArray("\x34\x12", 2) << 4660.0;
    // 0x80 is the lowest i8; read as unsigned it would be 128. Element 1 lies at 2032.
    QTest::newRow("i8 signed") << "Extrinsics" << 1 << QByteArray("\x80", 1) << -128.0;
    // 0x80000000 is 2 to the power of 31, which a detour through a signed 32-bit integer would
    // turn negative.
    QTest::newRow("u32") << "ClbMagDispThreshold" << 0 << QByteArray("\x00\x00\x00\x80", 4) << 2147483648.0;
    // The last of six elements, at 745 + 5 * 4 = 765. The bytes form 0x3FC00000, which is 1.5.
    QTest::newRow("f32 at odd offset") << "gpoly1" << 5 << QByteArray("\x00\x00\xc0\x3f", 4) << 1.5;
    // Element 9 of ten, at 1928 + 9 * 8 = 2000. The bytes form 0xC004000000000000, which is -2.5.
    // The explicit length is needed because of the zeros in the literal.
    QTest::newRow("f64") << "ERIntrinsics" << 9 << QByteArray("\x00\x00\x00\x00\x00\x00\x04\xc0", 8) << -2.5;
    QTest::newRow("u8 last element") << "GyroXYZ" << 2 << QByteArray("\x0a", 1) << 10.0;
}

void TestParamImage::fieldValuesAreReadAtTheirOwnOffsetWidthAndSign()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(QByteArray, bytes);
    QFETCH(double, value);

    const PParamField *f = findParamField(name);
    // The pointer is used from here on, so an unknown name has to end the test first.
    QVERIFY(f);
    // Keeps a data row from writing more or fewer bytes than one element has.
    QCOMPARE(bytes.size(), f->elementSize());
    unsigned char memory[2048];
    // A filler other than zero: a read from the wrong place or with too many bytes picks up 0x55
    // and gives another value.
    std::memset(memory, 0x55, sizeof memory);
    // The place is worked out here and not taken from the function under test. memcpy also copes
    // with odd addresses.
    std::memcpy(memory + f->offset + index * f->elementSize(), bytes.constData(), size_t(bytes.size()));
    QCOMPARE(paramFieldValue(memory, *f, index), value);
    // f->count is the first index past the end. The bytes there are still filler, so 0.0 can only
    // mean that the index was refused.
    QCOMPARE(paramFieldValue(memory, *f, f->count), 0.0); // past the field: nothing read
}

void TestParamImage::matricesAreStoredRowByRow()
{
    TVEMParamPayload p;
    std::memset(&p, 0, sizeof p);
    // Row 0, column 2 is element 0 * 3 + 2 = 2; stored column by column it would be element 6.
    p.Tm_c[0][2] = 7.0f;
    // Two rows of three, so row 1, column 0 is element 1 * 3 + 0 = 3; stored column by column it
    // would be element 1.
    p.ma1[1][0] = 3.0f;
    const PParamField *tm = findParamField(u"Tm_c");
    const PParamField *ma1 = findParamField(u"ma1");
    // The record is passed as the memory itself, which works because its members sit at the
    // offsets in the table.
    QCOMPARE(paramFieldValue(&p, *tm, 2), 7.0); // first row: elements 0..2
    QCOMPARE(paramFieldValue(&p, *ma1, 3), 3.0); // second row starts at element 3
    QCOMPARE(tm->rows, quint8(3));
    QCOMPARE(ma1->rows, quint8(2));
}

void TestParamImage::textFieldsStopAtZeroOrWidth_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // The explicit length keeps the letters after the zero in the row, so the test sees whether
    // reading stops at the zero or merely at the width.
    QTest::newRow("short IDN") << "IDN" << QByteArray("AB12\0XYZ", 8) << "AB12";
    // No zero in the field, so the width has to end the text. IDN takes the last 8 bytes of the
    // memory; reading on would leave the buffer.
    QTest::newRow("full IDN") << "IDN" << QByteArray("ABCDEFGH", 8) << "ABCDEFGH";
    // Device_Name ends at 617 with other fields behind it, so reading too far would add an x to
    // the text.
    QTest::newRow("full Device_Name, next byte set") << "Device_Name" << QByteArray("NAME5678", 8) << "NAME5678";
    QTest::newRow("empty") << "Device_Name" << QByteArray(8, '\0') << "";
}

void TestParamImage::textFieldsStopAtZeroOrWidth()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const PParamField *f = findParamField(name);
    unsigned char memory[2048];
    std::memset(memory, 'x', sizeof memory); // the neighbours carry no zero byte
    // 8 is the width of both fields used in the rows; a field of another width would need its own
    // length here.
    std::memcpy(memory + f->offset, bytes.constData(), 8);
    QCOMPARE(paramFieldText(memory, *f), text);
}

void TestParamImage::settingAFieldKeepsItsLowBitsAndNeighbours()
{
    unsigned char memory[2048];
    std::memset(memory, 0x55, sizeof memory);
    const PParamField *biff = findParamField(u"BIff");
    // 256 is 0x100 and the field has one byte, so its low 8 bits, 0, are stored. The value is not
    // limited to 255.
    setParamFieldValue(memory, *biff, 0, 256.0);
    QCOMPARE(int(memory[biff->offset]), 0);
    // The bytes before and after, 664 and 666, belong to other fields and must keep the filler.
    QCOMPARE(int(memory[biff->offset - 1]), 0x55);
    QCOMPARE(int(memory[biff->offset + 1]), 0x55);
    const PParamField *ro = findParamField(u"ro");
    // Element 1 covers 735 and 736. Reading it back as -12 shows that the sign survives the way in
    // and out.
    setParamFieldValue(memory, *ro, 1, -12.0);
    QCOMPARE(paramFieldValue(memory, *ro, 1), -12.0);
    // The low byte of element 0, at 733, is untouched by writing its neighbour.
    QCOMPARE(int(memory[ro->offset]), 0x55);
    setParamFieldValue(memory, *ro, 3, 1.0); // past the field: nothing written
    // Index 3 would land at 733 + 3 * 2 = 739, which is the next field, T1aa.
    QCOMPARE(int(memory[ro->offset + 6]), 0x55);
}

// Code that copies a short text into a new set without its closing zero depends on this, as does
// any comparison of whole images that expects unset bytes to be equal.
void TestParamImage::newSetHasAZeroImage()
{
    PParam set;
    const QByteArray zeros(3072, '\0');
    // Compares all 3072 bytes, so the program part and the unused ranges count as well as the
    // parameters.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(&set.image), 3072), zeros);
}

// Works on memory alone, so no window system is needed.
QTEST_GUILESS_MAIN(TestParamImage)
#include "tst_paramimage.moc"
