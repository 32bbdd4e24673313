/*
 * Describes the members of two C++ records as constant rows that the compiler fills in: macros
 * take each member's name and offset, the Shape and Traits templates derive its element type and
 * dimensions, and an assertion checks the larger table against its record. At run time a caller
 * picks a row, by name or by walking a table, and passes it with a memory pointer to the functions
 * that read, write or extract text. These functions keep no state, so no order of calls is needed.
 * Print form, decimals and unit are carried for callers; the access functions do not apply them.
 */
#pragma once

// The one table of the device parameter memory's fields, in memory order: name, first byte,
// element type and count, how the register map prints the field and the unit of a field that
// holds a scaled integer. The register map, the test report, the option dialogs and the tests
// read it; the offsets, types and counts come from the record itself, so none is typed twice.

#include "params/tprmdata.h"
#include "params/tvemparampayload.h"

#include <QString>
#include <QAnyStringView>
#include <QtGlobal>
#include <array>
#include <cstddef>

// The type selects both the width of an element and how its bytes are interpreted. Char is as wide
// as U8 and reads as the same number, but stays separate so that a text can be told from byte
// values. A new enumerator needs a width in elementSize(), a Traits specialisation, and a case in
// both paramFieldValue() and setParamFieldValue(), which otherwise return 0.0 or store nothing.
enum class PFieldType : quint8 { U8, U16, U32, I8, I16, F32, F64, Char };

// Value form of a field in the register map.
enum class PFieldFormat : quint8 {
    // Also the form given to every program-part row, whose macro has no parameter for another one.
    Plain,    // integers in decimal; floats fixed-point, elements separated by one blank
    Hex,      // integers in lower-case hexadecimal, no prefix, no leading zeros
    // The rows of this form also state 6 decimals and 3 per line in their own members; keep both
    // in agreement when adding one.
    Column15, // floats with 6 decimals, each left-aligned in 15 characters, 3 to a line
    // paramFieldText() follows the same rule for the end of the text, whereas paramFieldValue()
    // gives the code of a single character.
    Text,     // characters up to the first zero byte, at most the field's width
    // Such bytes still need a row of their own, because leaving them out would open a gap that
    // contiguous() rejects.
    Reserved  // printed as "-"
};

// A plain aggregate without constructors, so that a table of rows can be a compile-time constant.
// PFIELD and PPROGRAMFIELD fill the members by position: adding, removing or moving a member here
// means changing both macros in the same way, or values land in the wrong member wherever the
// types happen to allow it.
struct PParamField
{
    // Taken from the spelling of the record's member, so renaming that member also changes the
    // name that lookups accept. The comparison is exact, including upper and lower case.
    const char *name;        // the device's own name
    // Counted from the start of the record the row was built from: TVEMParamPayload for the device
    // table, TPrmData for the program-part table. The pointer given to the access functions must
    // match that start. The offset need not be a multiple of the element size, as those functions
    // copy bytes.
    quint16 offset;          // first byte in the memory (and in the image)
    PFieldType type;         // element type
    // For a matrix this is the total over all its rows, so a 3 by 3 member has count 9. Valid
    // indexes run from 0 to count - 1; outside them a read gives 0.0, which looks the same as a
    // stored zero, and a write is dropped.
    quint16 count;           // number of elements (characters of a text)
    // Dividing count by rows gives the columns. Elements lie row after row, so row r and column c
    // have index r * (count / rows) + c: in a 3 by 3 matrix, row 1 and column 2 is element 5.
    quint8 rows;             // rows of a matrix or table (1 for scalars, vectors and texts)
    // Chosen by hand for each device row; PFIELD does not compare it with the element type, so the
    // form has to suit the member.
    PFieldFormat format;     // register-map value form
    quint8 decimals;         // register-map decimals of a float field
    // Independent of rows: nothing here derives one from the other, so a member whose dimensions
    // change may need a new value here too.
    quint8 perLine;          // register-map elements per line; 0: all on one line
    // The access functions work in counts, so callers convert on both sides. With a unit of 0.01,
    // a stored 150 stands for 1.5, and storing 1.5 takes the value 150; passing 1.5 itself to
    // setParamFieldValue() would be cut to 1.
    double unit;             // value of one count of a scaled integer (0.01 for hundredths), else 1
    // findParamField() compares only the first name, so a lookup of "dig_T1" gives nullptr
    // although the AC1 row carries it here. A second row at the same offset could not replace this
    // member, because contiguous() would reject the overlap.
    const char *altName;     // second name of a shared pressure-sensor word, else nullptr

    // Gives the step from one element to the next, which paramFieldValue() multiplies by the
    // index. It is constexpr because contiguous() needs it while compiling.
    constexpr int elementSize() const
    {
        switch (type) {
        case PFieldType::U16: case PFieldType::I16: return 2;
        case PFieldType::U32: case PFieldType::F32: return 4;
        case PFieldType::F64: return 8;
        // Covers U8, I8 and Char. A wider type added without its own case would also end up here
        // as one byte; once a device row used it, the sizes would no longer add up and the
        // assertion below would stop the build.
        default: return 1;
        }
    }
    // In bytes, not elements: nine floats give 4 * 9 = 36. For a text, whose elements are one byte
    // each, it equals the greatest number of characters.
    constexpr int size() const { return elementSize() * count; }
    // Inclusive: a field of 36 bytes at offset 100 ends at byte 135, and the next field starts at
    // 136.
    constexpr int lastByte() const { return offset + size() - 1; }
    constexpr bool isFloat() const { return type == PFieldType::F32 || type == PFieldType::F64; }
    // Concerns integers only; floating-point fields give false here although they hold negative
    // values, so test isFloat() first where that matters.
    constexpr bool isSigned() const { return type == PFieldType::I8 || type == PFieldType::I16; }
};

namespace paramfields_detail {
// Declared but not defined, so a record member of an unlisted element type, such as a 64-bit
// integer, stops the build instead of getting a wrong type code. To support another type, add a
// specialisation along with its enumerator.
template <typename T> struct Traits;
template <> struct Traits<quint8> { static constexpr PFieldType type = PFieldType::U8; };
template <> struct Traits<quint16> { static constexpr PFieldType type = PFieldType::U16; };
template <> struct Traits<quint32> { static constexpr PFieldType type = PFieldType::U32; };
template <> struct Traits<qint8> { static constexpr PFieldType type = PFieldType::I8; };
template <> struct Traits<qint16> { static constexpr PFieldType type = PFieldType::I16; };
template <> struct Traits<float> { static constexpr PFieldType type = PFieldType::F32; };
template <> struct Traits<double> { static constexpr PFieldType type = PFieldType::F64; };
// In C++ plain char is a type distinct from both signed char and unsigned char, so this does not
// collide with the qint8 and quint8 entries. Declaring a member as char rather than quint8 is
// therefore what makes it Char.
template <> struct Traits<char> { static constexpr PFieldType type = PFieldType::Char; };

// Splits a member's declared type into element type and dimensions. This general form serves
// single values; the two specialisations below take over for arrays, so a member that changes from
// one value to an array gets its new count without an edit to its row.
template <typename T> struct Shape
{
    static constexpr PFieldType type = Traits<T>::type;
    static constexpr int count = 1;
    static constexpr int rows = 1;
};
// A one-dimensional array counts as a single row, whatever its length: float[3] gives count 3 and
// rows 1.
template <typename T, std::size_t N> struct Shape<T[N]>
{
    static constexpr PFieldType type = Traits<T>::type;
    static constexpr int count = int(N);
    static constexpr int rows = 1;
};
// For a two-dimensional member this is more specialised than the form above, so the compiler
// prefers it: float[3][4] gives count 12 and rows 3. A third dimension would leave an array as T,
// for which Traits has no definition, and the build would stop.
template <typename T, std::size_t R, std::size_t C> struct Shape<T[R][C]>
{
    static constexpr PFieldType type = Traits<T>::type;
    static constexpr int count = int(R * C);
    static constexpr int rows = int(R);
};
} // namespace paramfields_detail

// Builds one row from a member of TVEMParamPayload; only the print form, decimals, elements per
// line, unit and second name are typed by hand. The casts are needed because offsetof gives a
// size_t and Shape gives int, while the row stores narrower types. They would cut a larger number
// silently: a wrong offset or count then shows up in contiguous(), but rows is not checked there
// and has to stay below 256.
#define PFIELD(field, format, decimals, perLine, unit, altName)                                   \
    PParamField{#field, quint16(offsetof(TVEMParamPayload, field)),                               \
                paramfields_detail::Shape<decltype(TVEMParamPayload::field)>::type,               \
                quint16(paramfields_detail::Shape<decltype(TVEMParamPayload::field)>::count),     \
                quint8(paramfields_detail::Shape<decltype(TVEMParamPayload::field)>::rows),       \
                PFieldFormat::format, decimals, perLine, unit, altName}

// Rows follow the member order of TVEMParamPayload, so a new member needs its row at the same
// place and a larger number here. Too many rows do not compile; too few leave zeroed rows at the
// end, whose offset 0 fails the assertion below. Being inline, the table is one object for the
// whole program, so a row pointer from findParamField() stays valid throughout and may be compared
// with one obtained elsewhere.
inline constexpr std::array<PParamField, 328> kParamFields = {{
    PFIELD(Reserved0, Reserved, 0, 0, 1, nullptr),
    PFIELD(Period_Brix, Plain, 0, 0, 1, nullptr),
    PFIELD(cnt_Brix, Plain, 0, 0, 1, nullptr),
    PFIELD(T_Nominal_0, Plain, 0, 0, 1, nullptr),
    PFIELD(A_abs, Plain, 0, 0, 1, nullptr),
    PFIELD(cor_A, Plain, 0, 0, 1, nullptr),
    PFIELD(cor_G, Plain, 0, 0, 1, nullptr),
    PFIELD(Period, Plain, 0, 0, 1, nullptr),
    PFIELD(ptnv, Plain, 0, 0, 1, nullptr),
    PFIELD(R_cp, Column15, 6, 3, 1, nullptr),
    PFIELD(P_c, Column15, 6, 3, 1, nullptr),
    PFIELD(Uw00, Column15, 6, 3, 1, nullptr),
    PFIELD(K_cp, Column15, 6, 3, 1, nullptr),
    PFIELD(Ua00, Column15, 6, 3, 1, nullptr),
    PFIELD(M_cp, Column15, 6, 3, 1, nullptr),
    PFIELD(Um00, Column15, 6, 3, 1, nullptr),
    PFIELD(kG, Plain, 4, 0, 1, nullptr),
    PFIELD(wcG_max, Plain, 4, 0, 1, nullptr),
    PFIELD(kA, Plain, 4, 0, 1, nullptr),
    PFIELD(wcA_max, Plain, 4, 0, 1, nullptr),
    PFIELD(Latitude, Plain, 4, 0, 1, nullptr),
    PFIELD(Ta_cut_1, Plain, 4, 0, 1, nullptr),
    PFIELD(Ta_cut_2, Plain, 4, 0, 1, nullptr),
    PFIELD(Tm_cut_1, Plain, 4, 0, 1, nullptr),
    PFIELD(Tm_cut_2, Plain, 4, 0, 1, nullptr),
    PFIELD(A_cut, Plain, 4, 0, 1, nullptr),
    PFIELD(M_cut, Plain, 2, 0, 1, nullptr),
    PFIELD(kGi, Plain, 4, 0, 1, nullptr),
    PFIELD(kAi, Plain, 4, 0, 1, nullptr),
    PFIELD(STDw, Plain, 4, 0, 1, nullptr),
    PFIELD(Sw, Plain, 4, 0, 1, nullptr),
    PFIELD(STDa, Plain, 4, 0, 1, nullptr),
    PFIELD(STDk, Plain, 4, 0, 1, nullptr),
    PFIELD(e0, Plain, 4, 0, 1, nullptr),
    PFIELD(B_c, Column15, 6, 3, 1, nullptr),
    PFIELD(ga1, Column15, 6, 3, 1, nullptr),
    PFIELD(ga2, Column15, 6, 3, 1, nullptr),
    PFIELD(aa1, Column15, 6, 3, 1, nullptr),
    PFIELD(aa2, Column15, 6, 3, 1, nullptr),
    PFIELD(ma1, Column15, 6, 3, 1, nullptr),
    PFIELD(ma2, Column15, 6, 3, 1, nullptr),
    PFIELD(K_cm0, Column15, 6, 3, 1, nullptr),
    PFIELD(ClbMagDispThreshold, Plain, 0, 0, 1, nullptr),
    PFIELD(R_cm0, Column15, 6, 3, 1, nullptr),
    PFIELD(T_Nominal_1_8, Plain, 0, 0, 1, nullptr),
    PFIELD(M_cm0, Column15, 6, 3, 1, nullptr),
    PFIELD(Tm_c, Column15, 6, 3, 1, nullptr),
    PFIELD(Hm0, Column15, 6, 3, 1, nullptr),
    PFIELD(Mdec, Plain, 2, 0, 1, nullptr),
    PFIELD(Longitude, Plain, 4, 0, 1, nullptr),
    PFIELD(Altitude, Plain, 2, 0, 1, nullptr),
    PFIELD(AlAngles, Plain, 2, 0, 1, nullptr),
    PFIELD(Mdec_date, Plain, 2, 0, 1, nullptr),
    PFIELD(SFG, Plain, 6, 0, 1, nullptr),
    PFIELD(BiasG, Plain, 6, 0, 1, nullptr),
    PFIELD(SFA, Plain, 6, 0, 1, nullptr),
    PFIELD(BiasA, Plain, 6, 0, 1, nullptr),
    PFIELD(SFM, Plain, 6, 0, 1, nullptr),
    PFIELD(BiasM, Plain, 6, 0, 1, nullptr),
    PFIELD(Device_Name, Text, 0, 0, 1, nullptr),
    PFIELD(A_cut_dr_est, Plain, 4, 0, 1, nullptr),
    PFIELD(M_cut_dr_est, Plain, 4, 0, 1, nullptr),
    PFIELD(gainG, Plain, 4, 0, 1, nullptr),
    PFIELD(gainA, Plain, 4, 0, 1, nullptr),
    PFIELD(T_begin_est, Plain, 0, 0, 1, nullptr),
    PFIELD(T_est, Plain, 0, 0, 1, nullptr),
    PFIELD(MultiType, Plain, 0, 0, 1, nullptr),
    PFIELD(Fadc, Plain, 0, 0, 1, nullptr),
    PFIELD(DeviceType, Plain, 0, 0, 1, nullptr),
    PFIELD(Estimator, Plain, 0, 0, 1, nullptr),
    PFIELD(T_f, Plain, 4, 0, 1, nullptr),
    PFIELD(ksi, Plain, 4, 0, 1, nullptr),
    PFIELD(Multi_Modes, Plain, 0, 0, 1, nullptr),
    PFIELD(sensorsSet, Hex, 0, 0, 1, nullptr),
    PFIELD(t_delay_fa, Plain, 0, 0, 1, nullptr),
    PFIELD(t_delay_as, Plain, 0, 0, 1, nullptr),
    PFIELD(T_limit_minsw, Plain, 0, 0, 1, nullptr),
    PFIELD(T_limit_maxsw, Plain, 0, 0, 1, nullptr),
    PFIELD(G_limitsw, Plain, 0, 0, 1, nullptr),
    PFIELD(BIff, Plain, 0, 0, 1, nullptr),
    PFIELD(koef_otkl, Plain, 4, 0, 1, nullptr),
    PFIELD(T_limit_sleepsw, Plain, 0, 0, 1, nullptr),
    PFIELD(G_limit_sleepsw, Plain, 0, 0, 1, nullptr),
    PFIELD(delta_UaksY, Plain, 0, 0, 1, nullptr),
    PFIELD(time_average, Plain, 0, 0, 1, nullptr),
    PFIELD(D_aks, Plain, 4, 0, 1, nullptr),
    PFIELD(Shot_detect, Plain, 0, 0, 1, nullptr),
    PFIELD(W_type, Plain, 0, 0, 1, nullptr),
    PFIELD(ClbInclinationThreshold, Plain, 0, 0, 0.01, nullptr),
    PFIELD(Acc_lim, Plain, 4, 0, 1, nullptr),
    PFIELD(DUS_lim, Plain, 4, 0, 1, nullptr),
    PFIELD(shot_lock_time, Plain, 0, 0, 1, nullptr),
    PFIELD(ClbSuccessThreshold, Plain, 0, 0, 1, nullptr),
    PFIELD(Mag_abs_cut, Plain, 4, 0, 1, nullptr),
    PFIELD(DUS_cut2, Plain, 2, 0, 1, nullptr),
    PFIELD(CalibrType, Plain, 0, 0, 1, nullptr),
    PFIELD(ClbCount, Plain, 0, 0, 1, nullptr),
    PFIELD(ClbSuccess, Plain, 0, 0, 1, nullptr),
    PFIELD(Reserved1, Reserved, 0, 0, 1, nullptr),
    PFIELD(koef_Sigma_Acc, Plain, 0, 0, 1, nullptr),
    PFIELD(koef_Sigma_Mag, Plain, 0, 0, 1, nullptr),
    PFIELD(TargetOffsets, Plain, 4, 0, 1, nullptr),
    PFIELD(N_ma, Plain, 0, 0, 1, nullptr),
    PFIELD(ro, Plain, 0, 0, 0.01, nullptr),
    PFIELD(T1aa, Plain, 0, 0, 0.01, nullptr),
    PFIELD(DUS_p, Plain, 4, 0, 1, nullptr),
    PFIELD(toff, Plain, 0, 0, 1, nullptr),
    PFIELD(gpoly1, Column15, 6, 3, 1, nullptr),
    PFIELD(gpoly2, Column15, 6, 3, 1, nullptr),
    PFIELD(apoly1, Column15, 6, 3, 1, nullptr),
    PFIELD(apoly2, Column15, 6, 3, 1, nullptr),
    PFIELD(mpoly1, Column15, 6, 3, 1, nullptr),
    PFIELD(mpoly2, Column15, 6, 3, 1, nullptr),
    PFIELD(ThermoCompType, Plain, 0, 0, 1, nullptr),
    PFIELD(dDUS_lim, Plain, 0, 0, 1, nullptr),
    PFIELD(dMag_lim, Plain, 0, 0, 1, nullptr),
    PFIELD(dMag2_lim, Plain, 0, 0, 1, nullptr),
    PFIELD(DUS_cut1, Plain, 2, 0, 1, nullptr),
    PFIELD(Td_cut_HP, Plain, 2, 0, 1, nullptr),
    PFIELD(Td_cut_LP, Plain, 2, 0, 1, nullptr),
    PFIELD(t_delay_af, Plain, 0, 0, 1, nullptr),
    PFIELD(T_Wdr, Plain, 0, 0, 1, nullptr),
    PFIELD(dt_GE, Plain, 0, 0, 0.01, nullptr),
    PFIELD(dK_id_GE, Plain, 2, 0, 1, nullptr),
    PFIELD(dI_cut, Plain, 0, 0, 0.001, nullptr),
    PFIELD(T_H, Plain, 0, 0, 0.1, nullptr),
    PFIELD(PR_treshold_LC, Plain, 0, 0, 1, nullptr),
    PFIELD(Az_Zone_min, Plain, 0, 0, 1, nullptr),
    PFIELD(P_Zone_min, Plain, 0, 0, 1, nullptr),
    PFIELD(Zone_ctr_lim, Plain, 0, 0, 1, nullptr),
    PFIELD(count_shock_max, Plain, 0, 0, 1, nullptr),
    PFIELD(R_Sun, Plain, 0, 0, 1, nullptr),
    PFIELD(R_Star1, Plain, 0, 0, 1, nullptr),
    PFIELD(R_Star2, Plain, 0, 0, 1, nullptr),
    PFIELD(IStar_min, Plain, 0, 0, 1, nullptr),
    PFIELD(IStar_out_max, Plain, 0, 0, 1, nullptr),
    PFIELD(StarPredict, Plain, 0, 0, 1, nullptr),
    PFIELD(CornerX, Plain, 0, 0, 1, nullptr),
    PFIELD(CornerY, Plain, 0, 0, 1, nullptr),
    PFIELD(HalvaneVariant, Plain, 0, 0, 1, nullptr),
    PFIELD(AutoStart, Hex, 0, 0, 1, nullptr),
    PFIELD(SBAScontrol, Plain, 0, 0, 1, nullptr),
    PFIELD(GNSS_COM2_data_rate, Plain, 0, 0, 1, nullptr),
    PFIELD(GyroXYZ, Hex, 0, 0, 1, nullptr),
    PFIELD(hk_ext, Plain, 0, 0, 0.001, nullptr),
    PFIELD(no_data_avr, Plain, 0, 0, 1, nullptr),
    PFIELD(COM1_bps, Plain, 0, 0, 1, nullptr),
    PFIELD(COM1_bps_TALVO, Plain, 0, 0, 1, nullptr),
    PFIELD(Mdec_AUTO, Plain, 0, 0, 1, nullptr),
    PFIELD(Accel_var, Plain, 0, 0, 1, nullptr),
    PFIELD(Mag_var, Plain, 0, 0, 1, nullptr),
    PFIELD(Mag_sn, Plain, 0, 0, 1, nullptr),
    PFIELD(Algorithm_type, Plain, 0, 0, 1, nullptr),
    PFIELD(Dovrel1_data, Plain, 0, 0, 1, nullptr),
    PFIELD(h_bar_mode_change, Plain, 0, 0, 1, nullptr),
    PFIELD(TdLP, Plain, 2, 0, 1, nullptr),
    PFIELD(DUS_LP_cut, Plain, 2, 0, 1, nullptr),
    PFIELD(wcG_max_gain, Plain, 0, 0, 1, nullptr),
    PFIELD(wcA_max_gain, Plain, 0, 0, 1, nullptr),
    PFIELD(rotated_sensors, Plain, 0, 0, 1, nullptr),
    PFIELD(InitAlign_block_type, Plain, 0, 0, 1, nullptr),
    PFIELD(NMEA_logs_COM2, Hex, 0, 0, 1, nullptr),
    PFIELD(catapult_start, Plain, 0, 0, 1, nullptr),
    PFIELD(A_catapult_cut, Plain, 0, 0, 0.1, nullptr),
    PFIELD(GNSS_type, Plain, 0, 0, 1, nullptr),
    PFIELD(Stop_on_failure, Plain, 0, 0, 1, nullptr),
    PFIELD(Gyro_Bandwidth, Plain, 0, 0, 1, nullptr),
    PFIELD(Accel_Bandwidth, Plain, 0, 0, 1, nullptr),
    PFIELD(Sensors_output_axes, Plain, 0, 0, 1, nullptr),
    PFIELD(Output_var, Plain, 0, 0, 1, nullptr),
    PFIELD(Reserved2, Reserved, 0, 0, 1, nullptr),
    PFIELD(STD_Vh_rtk, Plain, 0, 0, 0.001, nullptr),
    PFIELD(STD_Vv_rtk, Plain, 0, 0, 0.001, nullptr),
    PFIELD(k_Sigma_coord_rtk, Plain, 0, 0, 1, nullptr),
    PFIELD(k_Sigma_V_rtk, Plain, 0, 0, 1, nullptr),
    PFIELD(k_Sigma_Ku_rtk, Plain, 0, 0, 1, nullptr),
    PFIELD(k_Sigma_Ku2A_rtk, Plain, 0, 0, 1, nullptr),
    PFIELD(Altitude_var, Plain, 0, 0, 1, nullptr),
    PFIELD(GGA_data_rate, Plain, 0, 0, 1, nullptr),
    PFIELD(GSA_data_rate, Plain, 0, 0, 1, nullptr),
    PFIELD(RMC_data_rate, Plain, 0, 0, 1, nullptr),
    PFIELD(VTG_data_rate, Plain, 0, 0, 1, nullptr),
    PFIELD(ZDA_data_rate, Plain, 0, 0, 1, nullptr),
    PFIELD(Sw_alpha, Plain, 0, 0, 0.01, nullptr),
    PFIELD(Alpha_K_init, Plain, 0, 0, 0.1, nullptr),
    PFIELD(Alpha_K_est, Plain, 0, 0, 1, nullptr),
    PFIELD(ODOM_enabled, Plain, 0, 0, 1, nullptr),
    PFIELD(ODOM_COM4_data_rate, Plain, 0, 0, 1, nullptr),
    PFIELD(ODOM_COM4_bps, Plain, 0, 0, 1, nullptr),
    PFIELD(k_Sigma_V_ODOM, Plain, 0, 0, 1, nullptr),
    PFIELD(STD_Vh_ODOM, Plain, 0, 0, 0.01, nullptr),
    PFIELD(GNSS_COM3_data_set, Plain, 0, 0, 1, nullptr),
    PFIELD(HSS_res, Plain, 0, 0, 1, nullptr),
    PFIELD(Power_fft_HSS, Plain, 0, 0, 1, nullptr),
    PFIELD(GNSS_COM2_data_set, Plain, 0, 0, 1, nullptr),
    PFIELD(dig_P9, Plain, 0, 0, 1, nullptr),
    PFIELD(dig_P10, Plain, 0, 0, 1, nullptr),
    PFIELD(Hs_wave, Plain, 0, 0, 1, nullptr),
    PFIELD(t_INS_max_new, Plain, 0, 0, 1, nullptr),
    PFIELD(CAN_bps, Plain, 0, 0, 1, nullptr),
    PFIELD(Use_CAN, Plain, 0, 0, 1, nullptr),
    PFIELD(CAN_dev_ID, Hex, 0, 0, 1, nullptr),
    PFIELD(k_Sigma_Ku2A, Plain, 0, 0, 1, nullptr),
    PFIELD(STD_fi_la_rtk, Plain, 0, 0, 0.01, nullptr),
    PFIELD(STD_h_rtk, Plain, 0, 0, 0.01, nullptr),
    PFIELD(ms_pos_corr, Plain, 0, 0, 1, nullptr),
    PFIELD(ZUPT, Plain, 0, 0, 1, nullptr),
    PFIELD(Vh_zupt, Plain, 0, 0, 0.01, nullptr),
    PFIELD(Vv_zupt, Plain, 0, 0, 0.01, nullptr),
    PFIELD(Tv_zupt, Plain, 0, 0, 0.01, nullptr),
    PFIELD(Use_mags, Plain, 0, 0, 1, nullptr),
    PFIELD(Output_Data_Variant, Plain, 0, 0, 1, nullptr),
    PFIELD(MARK_switch, Plain, 0, 0, 1, nullptr),
    PFIELD(MARK_polarity, Plain, 0, 0, 1, nullptr),
    PFIELD(MARK_timebias, Plain, 0, 0, 1, nullptr),
    PFIELD(MARK_timeguard, Plain, 0, 0, 1, nullptr),
    PFIELD(PPS_switch, Plain, 0, 0, 1, nullptr),
    PFIELD(PPS_polarity, Plain, 0, 0, 1, nullptr),
    PFIELD(PPS_period, Plain, 0, 0, 1, nullptr),
    PFIELD(PPS_pulse_width, Plain, 0, 0, 1, nullptr),
    PFIELD(GNSS_COM3_data_rate, Plain, 0, 0, 1, nullptr),
    PFIELD(GNSS_COM2_bps, Plain, 0, 0, 1, nullptr),
    PFIELD(Vh_cut, Plain, 0, 0, 0.1, nullptr),
    PFIELD(KF_H_meas, Plain, 0, 0, 1, nullptr),
    PFIELD(GNSS_corr_type, Plain, 0, 0, 1, nullptr),
    PFIELD(GNSS_corr_format, Plain, 0, 0, 1, nullptr),
    PFIELD(GNSS_COM3_bps, Plain, 0, 0, 1, nullptr),
    PFIELD(Power_fft_min, Plain, 0, 0, 1, nullptr),
    PFIELD(F_fft, Plain, 0, 0, 0.01, nullptr),
    PFIELD(Sa, Plain, 0, 0, 0.0001, nullptr),
    PFIELD(STD_fi_la, Plain, 0, 0, 0.01, nullptr),
    PFIELD(STD_h, Plain, 0, 0, 0.01, nullptr),
    PFIELD(STD_Vh, Plain, 0, 0, 0.01, nullptr),
    PFIELD(STD_Vv, Plain, 0, 0, 0.01, nullptr),
    PFIELD(STD_h_bar, Plain, 0, 0, 0.01, nullptr),
    PFIELD(kR_coord, Plain, 0, 0, 1, nullptr),
    PFIELD(kR_V, Plain, 0, 0, 1, nullptr),
    PFIELD(kR_Ku, Plain, 0, 0, 1, nullptr),
    PFIELD(k_Sigma_coord, Plain, 0, 0, 1, nullptr),
    PFIELD(k_Sigma_V, Plain, 0, 0, 1, nullptr),
    PFIELD(k_Sigma_Ku, Plain, 0, 0, 1, nullptr),
    PFIELD(STD_fi_la_init, Plain, 0, 0, 0.001, nullptr),
    PFIELD(STD_Vh_init, Plain, 0, 0, 0.001, nullptr),
    PFIELD(Sw_init, Plain, 0, 0, 0.001, nullptr),
    PFIELD(Sa_init, Plain, 0, 0, 0.0001, nullptr),
    PFIELD(Angl_var, Plain, 0, 0, 1, nullptr),
    PFIELD(t_INS_max, Plain, 0, 0, 1, nullptr),
    PFIELD(ro_gps, Plain, 0, 0, 0.01, nullptr),
    PFIELD(ro_tp, Plain, 0, 0, 0.01, nullptr),
    PFIELD(fh_HP, Plain, 0, 0, 0.01, nullptr),
    PFIELD(fh_LP, Plain, 0, 0, 1, nullptr),
    PFIELD(h_bar_mode, Plain, 0, 0, 1, nullptr),
    PFIELD(baro_enabled, Plain, 0, 0, 1, nullptr),
    PFIELD(GNSS_enabled, Plain, 0, 0, 1, nullptr),
    PFIELD(Fgps, Plain, 0, 0, 1, nullptr),
    PFIELD(AC1, Plain, 0, 0, 1, "dig_T1"),
    PFIELD(AC2, Plain, 0, 0, 1, "dig_T2"),
    PFIELD(AC3, Plain, 0, 0, 1, "dig_T3"),
    PFIELD(AC4, Plain, 0, 0, 1, "dig_P1"),
    PFIELD(AC5, Plain, 0, 0, 1, "dig_P2"),
    PFIELD(AC6, Plain, 0, 0, 1, "dig_P3"),
    PFIELD(B1, Plain, 0, 0, 1, "dig_P4"),
    PFIELD(B2, Plain, 0, 0, 1, "dig_P5"),
    PFIELD(MB, Plain, 0, 0, 1, "dig_P6"),
    PFIELD(MC, Plain, 0, 0, 1, "dig_P7"),
    PFIELD(MD, Plain, 0, 0, 1, "dig_P8"),
    PFIELD(QTmc_ii, Plain, 0, 0, 0.001, nullptr),
    PFIELD(QTmc_ij, Plain, 0, 0, 0.001, nullptr),
    PFIELD(FlyZoneType, Plain, 0, 0, 1, nullptr),
    PFIELD(BoresightingCountSuccess, Plain, 0, 0, 1, nullptr),
    PFIELD(InitClbType, Plain, 0, 0, 1, nullptr),
    PFIELD(STmc_ii, Plain, 0, 0, 0.01, nullptr),
    PFIELD(STmc_ij, Plain, 0, 0, 0.01, nullptr),
    PFIELD(SHt0, Plain, 0, 0, 1, nullptr),
    PFIELD(SErr, Plain, 0, 0, 1, nullptr),
    PFIELD(ISunMax, Plain, 0, 0, 1, nullptr),
    PFIELD(IOutMin, Plain, 0, 0, 1, nullptr),
    PFIELD(SunPredict, Plain, 0, 0, 1, nullptr),
    PFIELD(FramesAverage, Plain, 0, 0, 1, nullptr),
    PFIELD(QHt0, Plain, 0, 0, 1, nullptr),
    PFIELD(Tm_c_OptoVEM, Column15, 6, 3, 1, nullptr),
    PFIELD(Hm0_OptoVEM, Column15, 6, 3, 1, nullptr),
    PFIELD(Tm_c_2D2T, Column15, 6, 3, 1, nullptr),
    PFIELD(Hm0_2D2T, Column15, 6, 3, 1, nullptr),
    PFIELD(Tm_c_Z, Column15, 6, 3, 1, nullptr),
    PFIELD(Hm0_Z, Column15, 6, 3, 1, nullptr),
    PFIELD(Tm_c_AC, Column15, 6, 3, 1, nullptr),
    PFIELD(Hm0_AC, Column15, 6, 3, 1, nullptr),
    PFIELD(PLSFramesForOneFix, Plain, 0, 0, 1, nullptr),
    PFIELD(PLSLogicalLevelThreshold, Plain, 0, 0, 1, nullptr),
    PFIELD(PLSLogicalCutOffThreshold, Plain, 0, 0, 1, nullptr),
    PFIELD(PLSDiffCutOffThreshold, Plain, 0, 0, 1, nullptr),
    PFIELD(STIntrinsics, Plain, 13, 5, 1, nullptr),
    PFIELD(CVEM_time_delay, Plain, 0, 0, 1, nullptr),
    PFIELD(CVEM_rate, Plain, 0, 0, 1, nullptr),
    PFIELD(CamResolution, Plain, 0, 0, 1, nullptr),
    PFIELD(CamClbModel, Plain, 0, 0, 1, nullptr),
    PFIELD(CamBinning, Plain, 0, 0, 1, nullptr),
    PFIELD(CamClock, Plain, 0, 0, 1, nullptr),
    PFIELD(CamExposureTarget, Plain, 0, 0, 1, nullptr),
    PFIELD(CamExposure, Plain, 0, 0, 1, nullptr),
    PFIELD(CamExposureAuto, Plain, 0, 0, 1, nullptr),
    PFIELD(CamGain, Plain, 0, 0, 1, nullptr),
    PFIELD(CamBlacklevel, Plain, 0, 0, 1, nullptr),
    PFIELD(CamBlacklevelAuto, Plain, 0, 0, 1, nullptr),
    PFIELD(CamGamma, Plain, 0, 0, 1, nullptr),
    PFIELD(CamContrast, Plain, 0, 0, 1, nullptr),
    PFIELD(CamBrightness, Plain, 0, 0, 1, nullptr),
    PFIELD(ERIntrinsics, Plain, 13, 5, 1, nullptr),
    PFIELD(ICubeSN, Plain, 0, 0, 1, nullptr),
    PFIELD(Max_tracking_failures, Plain, 0, 0, 1, nullptr),
    PFIELD(Strong_match_fraction, Plain, 0, 0, 0.01, nullptr),
    PFIELD(Min_inliers, Plain, 0, 0, 1, nullptr),
    PFIELD(Manual_reference, Plain, 0, 0, 1, nullptr),
    PFIELD(Do_H, Plain, 0, 0, 1e-8, nullptr),
    PFIELD(count_optic_threshold_H, Plain, 0, 0, 1, nullptr),
    PFIELD(RefCovLim_H, Plain, 0, 0, 1e-8, nullptr),
    PFIELD(RMS_optic_threshold_H, Plain, 0, 0, 0.01, nullptr),
    PFIELD(DUS_threshold_H, Plain, 0, 0, 1, nullptr),
    PFIELD(optic_time_delay_H, Plain, 0, 0, 1, nullptr),
    PFIELD(RFlimit, Plain, 0, 0, 1, nullptr),
    PFIELD(RFlimitAllowance, Plain, 0, 0, 1, nullptr),
    PFIELD(Reserved5, Reserved, 0, 0, 1, nullptr),
    PFIELD(Extrinsics, Plain, 0, 0, 0.01, nullptr),
    PFIELD(OH_corrP0, Plain, 0, 0, 0.0001, nullptr),
    PFIELD(OH_corrP, Plain, 0, 0, 0.0001, nullptr),
    PFIELD(OH_corrH, Plain, 0, 0, 0.0001, nullptr),
    PFIELD(IDN, Text, 0, 0, 1, nullptr),
}};

#undef PFIELD

namespace paramfields_detail {
// Walks the table while compiling and follows the first byte not yet covered. Names, print forms
// and units play no part, so a true result speaks for the layout alone.
constexpr bool contiguous()
{
    int next = 0;
    for (const PParamField &f : kParamFields) {
        // One comparison catches several mistakes. After a field of 4 bytes at offset 8, next is
        // 12: a row at 14 means a missing member or padding, a row at 8 means an overlap or a
        // duplicate, and swapped rows fail at the first one out of place.
        if (f.offset != next)
            return false;
        next = f.offset + f.size();
    }
    // The loop alone would accept a table that stops early; comparing the end with the size of the
    // record also catches a missing last row and padding behind the last member.
    return next == int(sizeof(TVEMParamPayload));
}
} // namespace paramfields_detail

// Ties each change of the record to a change of the table: adding, removing, resizing or moving a
// member without adjusting the rows stops the build. It runs for every source file that includes
// this header and costs nothing at run time.
static_assert(paramfields_detail::contiguous(),
              "the field table covers the parameter memory without gaps, in memory order");

// Fields of the program part that the reports print and the report reader fills; offsets are
// bytes of the image.
#define PPROGRAMFIELD(field)                                                                       \
    PParamField{#field, quint16(offsetof(TPrmData, field)),                                       \
                paramfields_detail::Shape<decltype(TPrmData::field)>::type,                       \
                quint16(paramfields_detail::Shape<decltype(TPrmData::field)>::count),             \
                quint8(paramfields_detail::Shape<decltype(TPrmData::field)>::rows),               \
                PFieldFormat::Plain, 0, 0, 1, nullptr}

// A selection rather than a full map, so contiguous() is not applied and the order is free. The
// number of rows has to be kept in step by hand, since a number too large would leave rows with a
// null name at the end. Because the offsets count from the start of TPrmData, the access functions
// need a pointer to a whole image for these rows, not to a parameter memory alone.
// findImageField() reaches them after the device fields; findParamField() does not look here.
inline constexpr std::array<PParamField, 7> kProgramFields = {{
    PPROGRAMFIELD(N_c),
    PPROGRAMFIELD(Q_c),
    PPROGRAMFIELD(M_c),
    PPROGRAMFIELD(CreationDate),
    PPROGRAMFIELD(FirmVer),
    PPROGRAMFIELD(OutputDataFormat),
    PPROGRAMFIELD(ProgramType),
}};

#undef PPROGRAMFIELD

// The device field of the given name, or nullptr.
const PParamField *findParamField(QAnyStringView name);
// A device field or one of the program-part fields above, or nullptr.
const PParamField *findImageField(QAnyStringView name);

// Element `index` of a field, read from a 2048-byte parameter memory (or the start of an image)
// at its own offset, width and signedness. Text fields give the character code.
double paramFieldValue(const void *memory, const PParamField &field, int index = 0);

// Stores `value` as element `index` of a field: integers are truncated toward zero and keep their
// low bits, floats are rounded to the field's precision.
void setParamFieldValue(void *memory, const PParamField &field, int index, double value);

// A text field read up to its first zero byte and never past its width.
QString paramFieldText(const void *memory, const PParamField &field);

// Fixed-point text with all decimals, the system's rounding (halves toward +infinity), a
// decimal point whatever the locale. Shared by the register map and the test report.
QString fixedText(double value, int decimals);
