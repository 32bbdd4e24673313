// The text report's column headers and data lines, format by format and flag by flag, and the
// raw inertial data record.

#include "convert/ptextreport.h"
#include "decoding/pdata.h"
#include "kernel/pbegset.h"
#include "params/pparam.h"

#include <QFile>
#include <QMap>
#include <QPair>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// A parameter set and a data model on it with a cleared current record.
struct Model
{
    // param must stand before data: members are built in the order they are declared, and data is
    // given param's address. The tests change param after construction and expect the next
    // header() or line() to follow it.
    PParam param;
    PData data{&param};
    P_Data &cur() { return data.current; }
    void format(int code) { param.image.OutputDataFormat = quint8(code); }
    QString header() const { return formatColumnHeader(data); }
    QString line() const { return formatRecordLine(data); }
};

// Names in a header: every name is one word, "USW (L/H)" counts once.
int columnCount(const QString& header)
{
    // The status name holds a blank and splits into two words, so one is taken off. The header of
    // code 6 splits into seven words and counts as six columns.
    return int(header.split(QLatin1Char(' '), Qt::SkipEmptyParts).size()) - (header.contains("USW (L/H)") ? 1 : 0);
}

// A number as the C library's printf renders it (QString::asprintf has its own rounding).
QString cText(const char* format, double v)
{
    // The format must hold exactly one conversion for a double. Output beyond 63 characters would
    // be cut, far more than the values used here need: 1e20 with two decimals takes 24.
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return QString::fromLatin1(text);
}

// The text of a line from `from` (counted from its end when negative) of `length` characters.
QString field(const QString& line, int from, int length)
{
    // A negative start counts back from the end, so field(line, -22, 22) is the last 22
    // characters. QString::mid returns fewer characters when the line ends early, and a comparison
    // with a full column then fails.
    return line.mid(from < 0 ? line.size() + from : from, length);
}


// ---- A record whose every field a report shows holds a value of its own ----------------------
//
// The column lists below are written from the report's format tables, column by column, as
// "Name=field:rendering" tokens: F<d> fixed with d decimals, G general, I integer, B8 and B16
// binary, "usw" the status pair; a width other than 15 follows after "w". Two columns that
// swapped their fields, or a wrong name, show at once.

// The fields, in the order their values are given: field k (from 1) holds k + 0.4, or k where
// it is an integer.
const char* const kRealFields[] = {
    "heading", "pitch", "roll", "q0", "q1", "q2", "q3", "gyro0", "gyro1", "gyro2", "acc0", "acc1", "acc2",
    "mag0", "mag1", "mag2", "temp3", "supplyVoltage", "vinp", "heave", "surge", "sway", "vHeave", "vSurge",
    "vSway", "pressure", "baroHeight", "nmeaHeight", "latitude", "longitude", "height", "vEast", "vNorth",
    "vUp", "gnssLatitude", "gnssLongitude", "gnssHeight", "rms0", "rms1", "rms2", "horSpeed", "trackGround",
    "verSpeed", "mdec", "gnssHeading", "horAcc", "verAcc", "odometer", "airSpeed", "northWind", "eastWind",
    "northWindStd", "eastWindStd", "extLatitude", "extLongitude", "extAltitude", "extLatitudeStd",
    "extLongitudeStd", "extAltitudeStd", "extLatency", "locLatitude", "locLongitude", "locAltitude",
    "dopplerShift", "dopplerShiftStd"};
// The list's order fixes the values: gyroRaw0 is 101, byte1 is 119, byte2 is 120 and
// newAidingData, the last, is 135. Many of these fields are single bytes in the record, so the
// list must not grow past 255 for them.
const char* const kIntegerFields[] = {
    "gyroRaw0", "gyroRaw1", "gyroRaw2", "accRaw0", "accRaw1", "accRaw2", "magRaw0", "magRaw1", "magRaw2",
    "shock", "shot", "subword", "up", "ut", "timestamp", "psxnTimestamp", "msGps", "gpsWeek", "byte1",
    "byte2", "gnssInfo2", "gnssInfo2Copy", "gnssStatusA", "gnssPositionType", "statusB0", "statusB1",
    "gnssInfo1Bits", "gnssExtStatus", "gnssSignals", "newGps", "anglesPosType", "latencyHead", "latencyPos",
    "latencyVel", "newAidingData"};
constexpr int kIntegerBase = 100; // integers from 101 on, apart from the reals' 1.4, 2.4, ...

// Keeps one value per field name and uses it twice: fill() puts it into the record the report
// reads, and render() makes the text expected for it. Since both draw on the same maps, a
// difference can only come from the column's field, format or width.
struct Distinct
{
    QMap<QString, double> real;
    QMap<QString, qint64> integer;

    Distinct()
    {
        int k = 0;
        // Gives heading 1.4, pitch 2.4 and so on up to dopplerShiftStd with 65.4. All of them lie
        // below 360, so headings and courses print unchanged by the wrap into one turn.
        for (const char* name : kRealFields)
            real.insert(QLatin1String(name), ++k + 0.4);
        k = kIntegerBase;
        for (const char* name : kIntegerFields)
            integer.insert(QLatin1String(name), ++k);
        // The latency word is shown as its two bytes or whole and signed; "B" as 0, 1 or 2.
        integer.insert(QStringLiteral("latency"), 0xF234);
        // The word 0xF234 is chosen so that its readings differ: low byte 52, high byte 242, and
        // -3532 as a signed word. With its top bit clear, signed and unsigned readings would look
        // alike.
        integer.insert(QStringLiteral("latLow"), 0x34);
        integer.insert(QStringLiteral("latHigh"), 0xF2);
        integer.insert(QStringLiteral("latSigned"), qint16(0xF234));
        // This overrides the numbering from 101 because column "B" shows values other than 0 and 1
        // as 2.
        integer.insert(QStringLiteral("heightKind"), 1);
    }

    void fill(P_Data& d) const
    {
        // A name missing from the map gives 0 here, while value() gives NaN for it, so a misspelt
        // name cannot match on both sides by accident.
        auto r = [this](const char* n) { return real.value(QLatin1String(n)); };
        auto i = [this](const char* n) { return integer.value(QLatin1String(n)); };
        d.heading = r("heading");
        d.pitch = r("pitch");
        d.roll = r("roll");
        // The built name lives in a temporary until the end of the full expression, which covers
        // the call to r(). Keeping the pointer from qPrintable in a variable would leave it
        // dangling.
        for (int j = 0; j < 4; ++j)
            d.quaternion[j] = r(qPrintable(QStringLiteral("q%1").arg(j)));
        for (int j = 0; j < 3; ++j) {
            d.gyro[j] = r(qPrintable(QStringLiteral("gyro%1").arg(j)));
            d.acc[j] = r(qPrintable(QStringLiteral("acc%1").arg(j)));
            d.mag[j] = r(qPrintable(QStringLiteral("mag%1").arg(j)));
            d.gnssRms[j] = r(qPrintable(QStringLiteral("rms%1").arg(j)));
            d.gyroRaw[j] = qint32(i(qPrintable(QStringLiteral("gyroRaw%1").arg(j))));
            d.accRaw[j] = qint32(i(qPrintable(QStringLiteral("accRaw%1").arg(j))));
            d.magRaw[j] = qint32(i(qPrintable(QStringLiteral("magRaw%1").arg(j))));
        }
        // Only element 3 is set, as the "temp3" columns show that one. The calibration line is
        // different and also takes in elements 4 and 5.
        d.temperatures[3] = r("temp3");
        d.supplyVoltage = r("supplyVoltage");
        d.vinp = r("vinp");
        d.heave = r("heave");
        d.surge = r("surge");
        d.sway = r("sway");
        d.vHeave = r("vHeave");
        d.vSurge = r("vSurge");
        d.vSway = r("vSway");
        d.pressure = r("pressure");
        d.baroHeight = r("baroHeight");
        d.nmeaHeight = r("nmeaHeight");
        d.latitude = r("latitude");
        d.longitude = r("longitude");
        d.height = r("height");
        d.vEast = r("vEast");
        d.vNorth = r("vNorth");
        d.vUp = r("vUp");
        d.gnssLatitude = r("gnssLatitude");
        d.gnssLongitude = r("gnssLongitude");
        d.gnssHeight = r("gnssHeight");
        d.horSpeed = r("horSpeed");
        d.trackGround = r("trackGround");
        d.verSpeed = r("verSpeed");
        d.mdec = r("mdec");
        d.gnssHeading = r("gnssHeading");
        d.horAcc = r("horAcc");
        d.verAcc = r("verAcc");
        d.odometer = r("odometer");
        // The cast matters for the expected text: fields narrowed to float here must also be
        // listed in value(), which narrows the expected number the same way.
        d.airSpeed = float(r("airSpeed"));
        d.northWind = float(r("northWind"));
        d.eastWind = float(r("eastWind"));
        d.northWindStd = float(r("northWindStd"));
        d.eastWindStd = float(r("eastWindStd"));
        d.extLatitude = r("extLatitude");
        d.extLongitude = r("extLongitude");
        d.extAltitude = r("extAltitude");
        d.extLatitudeStd = float(r("extLatitudeStd"));
        d.extLongitudeStd = float(r("extLongitudeStd"));
        d.extAltitudeStd = float(r("extAltitudeStd"));
        d.extLatency = float(r("extLatency"));
        d.locLatitude = r("locLatitude");
        d.locLongitude = r("locLongitude");
        d.locAltitude = r("locAltitude");
        d.dopplerShift = float(r("dopplerShift"));
        d.dopplerShiftStd = float(r("dopplerShiftStd"));

        d.shock = quint16(i("shock"));
        d.shot = quint16(i("shot"));
        d.lastSubFrameWord = qint32(i("subword"));
        d.up = quint16(i("up"));
        d.ut = quint16(i("ut"));
        d.timestamp = quint32(i("timestamp"));
        d.psxnTimestamp = quint32(i("psxnTimestamp"));
        d.msGps = quint32(i("msGps"));
        d.gpsWeek = quint16(i("gpsWeek"));
        // The first and second bytes of the GNSS status block, each kept twice by the decoders.
        d.solnSVs = d.gnssSolutionClass = quint8(i("byte1"));
        // All three copies get the same number, so the test accepts a column fed from whichever
        // one. The two satellite counts below differ, 121 and 122, because the formats do not all
        // read the same one.
        d.gnssInfo1 = d.gnssInfo1Unpacked = d.gnssInfo1Copy = quint8(i("byte2"));
        d.gnssInfo2 = quint8(i("gnssInfo2"));
        d.gnssInfo2Copy = quint8(i("gnssInfo2Copy"));
        d.gnssStatusA = quint8(i("gnssStatusA"));
        d.gnssPositionType = quint8(i("gnssPositionType"));
        d.gnssStatusB[0] = quint8(i("statusB0"));
        d.gnssStatusB[1] = quint8(i("statusB1"));
        d.gnssInfo1Bits = quint8(i("gnssInfo1Bits"));
        d.gnssExtStatus = quint8(i("gnssExtStatus"));
        d.gnssSignals = quint8(i("gnssSignals"));
        d.newGps = quint8(i("newGps"));
        d.anglesPosType = quint32(i("anglesPosType"));
        d.latencyHead = quint16(i("latencyHead"));
        d.latencyPos = quint16(i("latencyPos"));
        d.latencyVel = quint16(i("latencyVel"));
        d.newAidingData = quint16(i("newAidingData"));
        // The whole word goes into one field; "latLow", "latHigh" and "latSigned" are only names
        // for ways of showing it and have no field of their own.
        d.gnssLatency = quint16(i("latency"));
        d.nmeaB = quint32(i("heightKind"));
        // The two bytes differ so that a swap would show. render() expects the low byte first,
        // 10100101 00111100.
        d.uswLow = 0xA5;
        d.uswHigh = 0x3C;
    }

    // The text of one column (before padding) and its width.
    QPair<QString, int> render(const QString& token) const
    {
        // Five blanks, eight digits, a blank and eight digits make the 22 characters. The digits
        // are those of the bytes fill() stores, so the two places must change together.
        if (token == QLatin1String("usw"))
            return {QStringLiteral("     10100101 00111100"), 22};
        const QStringList parts = token.split(QLatin1Char(':'));
        const QString field = parts.at(0);
        QString rendering = parts.at(1);
        int width = 15;
        // "F2w17" is split into the rendering F2 and width 17; without a "w" the width stays 15.
        if (const qsizetype w = rendering.indexOf(QLatin1Char('w')); w >= 0) {
            width = rendering.mid(w + 1).toInt();
            rendering = rendering.left(w);
        }
        char text[64];
        if (rendering.startsWith(QLatin1Char('F'))) {
            // The decimals follow the letter, so heading with F2 gives 1.40 and with F3 gives
            // 1.400. Padding is left to the caller, which needs the bare text and the width
            // separately.
            std::snprintf(text, sizeof text, "%.*f", rendering.mid(1).toInt(), value(field));
        } else if (rendering == QLatin1String("G")) {
            std::snprintf(text, sizeof text, "%g", value(field));
        } else if (rendering == QLatin1String("I")) {
            // The cast gives %lld exactly the type it names, whatever type qint64 stands for on
            // the platform.
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(integer.value(field)));
        } else {
            // Binary columns bring their own leading blanks: 7 + 8 digits make 15 characters and 5
            // + 16 make 21. byte2, 120, becomes 01111000 behind seven blanks.
            const int bits = rendering.mid(1).toInt();
            QString digits = QString::number(integer.value(field), 2).rightJustified(bits, QLatin1Char('0'));
            return {QString(bits == 8 ? 7 : 5, QLatin1Char(' ')) + digits, bits == 8 ? 15 : 21};
        }
        return {QString::fromLatin1(text), width};
    }

    double value(const QString& field) const
    {
        // The NaN default prints as text no real column holds, so a token that names no known
        // field fails its column.
        const double v = real.value(field, qQNaN());
        // Single-precision fields show what they hold.
        for (const char* f : {"airSpeed", "northWind", "eastWind", "northWindStd", "eastWindStd", "extLatitudeStd",
                              "extLongitudeStd", "extAltitudeStd", "extLatency", "dopplerShift", "dopplerShiftStd"})
            if (field == QLatin1String(f))
                return double(float(v));
        return v;
    }
};

// Column groups of the report tables.
QString attitude(int d = 2)
{
    // The one argument replaces %1 in all three places. Each group ends with a blank so that
    // groups can be joined with +; the finished row is trimmed, because an empty token would leave
    // render() without a second part to read.
    return QStringLiteral("Heading=heading:F%1 Pitch=pitch:F%1 Roll=roll:F%1 ").arg(d);
}
const QString kQuaternion = QStringLiteral("Lk0=q0:F4 Lk1=q1:F4 Lk2=q2:F4 Lk3=q3:F4 ");
const QString kRawSensors = QStringLiteral(
    "Gyro_X=gyroRaw0:I Gyro_Y=gyroRaw1:I Gyro_Z=gyroRaw2:I Acc_X=accRaw0:I Acc_Y=accRaw1:I Acc_Z=accRaw2:I "
    "Magn_X=magRaw0:I Magn_Y=magRaw1:I Magn_Z=magRaw2:I ");
// Names G or R; mag decimals < 0: no magnetometer columns.
QString sensors(bool namesG, int g, int a, int m = -1)
{
    QString s = namesG ? QStringLiteral("Gyro_X=gyro0:F%1 Gyro_Y=gyro1:F%1 Gyro_Z=gyro2:F%1 Acc_X=acc0:F%2 "
                                        "Acc_Y=acc1:F%2 Acc_Z=acc2:F%2 ")
                       : QStringLiteral("Rate_X=gyro0:F%1 Rate_Y=gyro1:F%1 Rate_Z=gyro2:F%1 AccX=acc0:F%2 "
                                        "AccY=acc1:F%2 AccZ=acc2:F%2 ");
    // The first arg() replaces the lowest marker, %1, and the second then finds %2, so the order
    // of the calls decides which decimals go to which sensor. sensors(true, 5, 6, 1) gives F5 for
    // the gyros, F6 for the accelerometers and F1 for the magnetometer.
    s = s.arg(g).arg(a);
    if (m >= 0)
        s += QStringLiteral("Magn_X=mag0:F%1 Magn_Y=mag1:F%1 Magn_Z=mag2:F%1 ").arg(m);
    return s;
}
const QString kShockPair = QStringLiteral("Shock=shock:I Shot=shot:I "); // program type 117
// These pairs share column names but not their sources or decimals. "Vdd" is supplyVoltage,
// 18.400, in kS1 and kS2 but vinp, 19.40, in kS3, and "Temperature" is the integer subword in kS1
// alone. Picking the wrong pair for a format would leave its header right and its values wrong.
const QString kS1 = QStringLiteral("Temperature=subword:I Vdd=supplyVoltage:F3 ");
const QString kS2 = QStringLiteral("Temperature=temp3:F1 Vdd=supplyVoltage:F3 ");
const QString kS3 = QStringLiteral("Temperature=temp3:F1 Vdd=vinp:F2 ");
const QString kS4 = QStringLiteral("Temperature=temp3:F1 Vinp=vinp:F2 ");
const QString kS5 = QStringLiteral("Temperature=temp3:F1 Vinp=supplyVoltage:F3 ");
const QString kStatus = QStringLiteral("USW=usw "); // "USW (L/H)"
// These names hold for h_bar_mode 0, which the test sets. The formats built by opvtHss() use the
// next group instead, as their motion names do not follow the mode.
const QString kMotion = QStringLiteral(
    "Altitude=heave:F2 Surge=surge:F2 Sway=sway:F2 V_Vert=vHeave:F2 V_Surge=vSurge:F2 V_Sway=vSway:F2 ");
const QString kMotionFixedNames = QStringLiteral(
    "Heave=heave:F2 Surge=surge:F2 Sway=sway:F2 V_Heave=vHeave:F2 V_Surge=vSurge:F2 V_Sway=vSway:F2 ");
// With no decimals the pressure 26.4 is expected as 26. The name and the decimals belong to
// Hs_wave 0.
const QString kPressure = QStringLiteral("P_Bar=pressure:F0 H_Bar=baroHeight:F2 ");
const QString kBaroRaw = QStringLiteral("UP=up:I UT=ut:I ");
const QString kHeightPair = QStringLiteral("Height=nmeaHeight:F2 B=heightKind:I ");
// d sets the decimals of latitude and longitude alone; altitude keeps seven and the velocities
// two.
QString position(int d)
{
    return QStringLiteral("Latitude=latitude:F%1 Longitude=longitude:F%1 Altitude=height:F7 V_East=vEast:F2 "
                          "V_North=vNorth:F2 V_Up=vUp:F2 ")
        .arg(d);
}
QString gnss(int d)
{
    return QStringLiteral("Lat_GNSS=gnssLatitude:F%1 Long_GNSS=gnssLongitude:F%1 Height_GNSS=gnssHeight:F7 "
                          "Hor_spd=horSpeed:F2 Trk_gnd=trackGround:F2 Ver_spd=verSpeed:F2 ")
        .arg(d);
}
const QString kGnssTime = QStringLiteral("ms_gps=msGps:I ");
const QString kGnssInfo = QStringLiteral("TS=byte1:I GNSS_info=byte2:B8 ");
const QString kSolutionSatellites = QStringLiteral("#solnSVs=gnssInfo2Copy:I ");
// These two columns are the bytes of one word, low byte first. kExtendedGnss has columns of the
// same names that come from separate fields, so the name does not tell the source. Both kinds are
// 19 characters wide, as the names do not fit comfortably in 15.
const QString kLatencyBytes = QStringLiteral("Latency_ms_pos=latLow:Iw19 Latency_ms_vel=latHigh:Iw19 ");
const QString kExtendedGnss = QStringLiteral(
    "latency=latSigned:I anglesPosType=anglesPosType:I Heading_GNSS=gnssHeading:F2 "
    "Latency_ms_head=latencyHead:Iw19 Latency_ms_pos=latencyPos:Iw19 Latency_ms_vel=latencyVel:Iw19 ");
const QString kNewGps = QStringLiteral("New_GPS=newGps:I ");
// The last two columns leave the usual width: Dopp_Shift_STD takes 17 characters and the 16 binary
// digits of New_Aiding_Data take 21.
const QString kAiding = QStringLiteral(
    "Odometer=odometer:F3 Air_Speed=airSpeed:F2 N_Wind=northWind:F2 E_Wind=eastWind:F2 "
    "N_Wind_STD=northWindStd:F2 E_Wind_STD=eastWindStd:F2 Ext_Lat=extLatitude:F7 Ext_Long=extLongitude:F7 "
    "Ext_Alt=extAltitude:F3 Ext_Lat_STD=extLatitudeStd:F2 Ext_Long_STD=extLongitudeStd:F2 "
    "Ext_Alt_STD=extAltitudeStd:F2 Latency=extLatency:F3 Loc_Lat=locLatitude:F7 Loc_Long=locLongitude:F7 "
    "Loc_Alt=locAltitude:F3 Dopp_Shift=dopplerShift:F2 Dopp_Shift_STD=dopplerShiftStd:F2w17 "
    "New_Aiding_Data=newAidingData:B16 ");
const QString kTss1 = QStringLiteral("H_Acc=horAcc:F2 V_Acc=verAcc:F5 Heave=heave:G Roll=roll:F2 Pitch=pitch:F2 ");

// Serves codes 29, 30 and 31, which differ in the decimals of the coordinates and in the week
// column. The week stands between the GNSS time and the info bytes, so it moves everything after
// it by 15 characters.
QString opvt2a(int d, bool week)
{
    return attitude() + sensors(true, 5, 6, 1) + kS3 + kStatus + position(d) + gnss(d) + kGnssTime
           + (week ? QStringLiteral("GPS_Week=gpsWeek:I ") : QString()) + kGnssInfo + kSolutionSatellites
           + kExtendedGnss + kPressure + kNewGps;
}

// Serves codes 32 and 37, which differ only in the decimals of heading, pitch and roll, 2 or 3, as
// long as HSS_res is 0. Unlike opvt2a() it has the motion columns between position and GNSS data.
QString opvtHss(int angleDecimals)
{
    return attitude(angleDecimals) + sensors(true, 5, 6, 1) + kS3 + kStatus + position(9) + kMotionFixedNames
           + gnss(9) + kGnssTime + QStringLiteral("GPS_Week=gpsWeek:I ") + kGnssInfo + kSolutionSatellites
           + kExtendedGnss + kPressure + kNewGps;
}

} // namespace

// Most tests build a Model of their own, so a flag set in one does not reach the next. Column
// positions are given in characters and assume the default width of 15 unless a test says
// otherwise, so a change of width in the report moves many of them.
class TextReportTest : public QObject
{
    Q_OBJECT
private slots:
    void mainFormatWorkedExample();
    void everyFormatHasItsColumnsAndWidths_data();
    void everyFormatHasItsColumnsAndWidths();
    void everyColumnShowsItsOwnField_data();
    void everyColumnShowsItsOwnField();
    void codesWithoutListGiveEmptyTexts_data();
    void codesWithoutListGiveEmptyTexts();
    void statusWordAlwaysTakesTwentyTwoCharacters();
    void heightKindShowsZeroOneOrTwo_data();
    void heightKindShowsZeroOneOrTwo();
    void resolutionAndBarModeChooseDecimals_data();
    void resolutionAndBarModeChooseDecimals();
    void waveHeightFlagChangesNameAndDecimals();
    void barModeRenamesPositionAndMotion();
    void programTypeChangesOnlyShockNames_data();
    void programTypeChangesOnlyShockNames();
    void outputDataVariantSwitchesInfoColumns_data();
    void outputDataVariantSwitchesInfoColumns();
    void latencyWordAsBytesOrSigned_data();
    void latencyWordAsBytesOrSigned();
    void newAidingDataEndsTheAidedLine();
    void headerFragmentsFollowTheirFlags();
    void numbersAsTheCConversionsGiveThem();
    void tooLongValueMovesTheRestRight();
    void headingColumnsReadWithinATurn_data();
    void headingColumnsReadWithinATurn();
    void begsetHeadFollowsProgramType();
    void adcAndCalibrationLines();
    void imuRecordRoundsHalvesUpAndKeepsUnsignedTime();
    void imuRecordWaitsForStatusWordAndSkipsFirst();
};

void TextReportTest::mainFormatWorkedExample()
{
    Model m;
    m.format(6);
    m.param.image.ProgramType = 222;
    m.cur().heading = 180.5;
    m.cur().pitch = -1.25;
    m.cur().roll = 0;
    m.cur().temperatures[3] = 25.04;
    m.cur().supplyVoltage = 5.1234;
    m.data.setUsw(0x0003);
    QCOMPARE(m.header(), QString("        Heading          Pitch           Roll    Temperature            Vdd      USW (L/H)"));
    QCOMPARE(m.line(), QString("         180.50          -1.25           0.00           25.0          5.123     00000011 00000000"));
    // Five columns of 15 characters and the status column of 22 make 97.
    QCOMPARE(m.line().size(), 97);
}

void TextReportTest::everyFormatHasItsColumnsAndWidths_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<int>("headerLength");
    // Codes whose line ends with "USW (L/H)" have a header 7 characters shorter (17 excepted).
    const struct { int code, columns, line, header; } rows[] = {
        {0, 17, 262, 255}, {2, 12, 187, 180}, {3, 17, 262, 255}, {6, 6, 97, 90}, {11, 42, 645, 645},
        {12, 38, 585, 585}, {13, 36, 555, 555}, {14, 15, 232, 232}, {15, 25, 382, 382}, {16, 25, 382, 382},
        {17, 16, 247, 247}, {18, 8, 127, 120}, {19, 5, 75, 75}, {20, 11, 172, 165}, {21, 17, 262, 255},
        {24, 37, 570, 570}, {25, 26, 397, 397}, {26, 15, 232, 225}, {27, 15, 232, 225}, {28, 14, 217, 210},
        {29, 40, 619, 619}, {30, 40, 619, 619}, {31, 41, 634, 634}, {32, 47, 724, 724}, {33, 6, 90, 90},
        {34, 4, 60, 60}, {35, 10, 157, 150}, {36, 58, 897, 897}, {37, 47, 724, 724}, {38, 25, 382, 382},
    };
    // The lengths follow from the column widths. Code 36 has 52 columns of 15, the status of 22,
    // three latencies of 19, one column of 17 and one of 21: 780 + 22 + 57 + 17 + 21 = 897.
    for (const auto& r : rows)
        QTest::addRow("code %d", r.code) << r.code << r.columns << r.line << r.header;
}

void TextReportTest::everyFormatHasItsColumnsAndWidths()
{
    QFETCH(int, code);
    QFETCH(int, columns);
    QFETCH(int, lineLength);
    QFETCH(int, headerLength);
    // One program type shows the shock names and the other the reserve names in the formats that
    // have them. Names and variant may change the words, but neither the number of columns nor the
    // lengths.
    for (quint8 programType : {quint8(117), quint8(60)}) {
        for (bool variant : {false, true}) {
            Model m;
            m.format(code);
            m.param.image.ProgramType = programType;
            m.param.image.Params.Output_Data_Variant = variant ? 1 : 0;
            QCOMPARE(columnCount(m.header()), columns);
            QCOMPARE(m.header().size(), headerLength);
            QCOMPARE(m.line().size(), lineLength);
        }
    }
}

void TextReportTest::everyColumnShowsItsOwnField_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("columns");
    // Shared by codes 13, 24 and 36. Code 12 spells its columns out because its satellite count is
    // expected from gnssInfo2 and not from gnssInfo2Copy.
    const QString navigationTail = kGnssTime + kGnssInfo + kSolutionSatellites + kLatencyBytes;
    const QList<QPair<int, QString>> rows = {
        {0, attitude() + kRawSensors + kShockPair + kS1 + kStatus},
        {2, attitude() + kQuaternion + kShockPair + kS2 + kStatus},
        {3, attitude() + sensors(false, 4, 6, 1) + kShockPair + kS2 + kStatus},
        {6, attitude() + kS2 + kStatus},
        {11, attitude() + kRawSensors + kShockPair + kS1 + kStatus
                 + QStringLiteral("Latitude=gnssLatitude:F7 Longitude=gnssLongitude:F7 Altitude=gnssHeight:F7 "
                                  "LatRMS=rms0:F3 LonRMS=rms1:F3 HgtRMS=rms2:F3 hor_spd=horSpeed:F2 "
                                  "trk_gnd=trackGround:F2 ver_spd=verSpeed:F2 ")
                 + kGnssTime
                 + QStringLiteral("TS=byte1:I sol_stat=gnssStatusA:I pos_type=gnssPositionType:I #SVs=gnssInfo2:I "
                                  "#solnSVs=gnssInfo2Copy:I L1SVs=statusB0:I Multi=statusB1:I ext_sol=gnssInfo1Bits:I "
                                  "Gal_Bei=gnssExtStatus:I GPS_GLO=gnssSignals:I ")
                 + kLatencyBytes + kBaroRaw + kNewGps},
        {12, attitude() + kRawSensors + QStringLiteral("Shock=shock:I Mdec=mdec:F2 ") + kS1 + kStatus + position(7)
                 + gnss(7) + kGnssTime + kGnssInfo + QStringLiteral("#solnSVs=gnssInfo2:I ") + kLatencyBytes
                 + kBaroRaw + kNewGps},
        {13, attitude() + sensors(true, 4, 6, 1) + kS3 + kStatus + position(7) + gnss(7) + navigationTail + kPressure
                 + kNewGps},
        {14, attitude() + kS3 + kStatus + position(7) + kGnssTime + QStringLiteral("TS=byte1:I ") + kSolutionSatellites},
        {15, attitude() + kRawSensors + kShockPair + kS1 + kStatus + kMotion + kBaroRaw},
        {16, attitude() + sensors(false, 4, 6, 1) + kShockPair + kS4 + kStatus + kMotion + kPressure},
        {17, attitude() + sensors(false, 4, 6, 1) + QStringLiteral("Altitude=nmeaHeight:F2 ") + kS4 + kStatus},
        {18, kHeightPair + attitude() + kS4 + kStatus},
        {19, kTss1},
        {20, QStringLiteral("Latitude=latitude:F7 Longitude=longitude:F7 ") + kHeightPair + attitude()
                 + QStringLiteral("Timestamp=timestamp:I ") + kS4 + kStatus},
        {21, QStringLiteral("Latitude=latitude:F7 Longitude=longitude:F7 ") + kHeightPair + attitude()
                 + sensors(true, 2, 4) + QStringLiteral("Timestamp=timestamp:I ") + kS4 + kStatus},
        {24, kQuaternion + sensors(true, 4, 6, 1) + kS3 + kStatus + position(7) + gnss(7) + navigationTail + kPressure
                 + kNewGps},
        {25, kQuaternion + sensors(false, 4, 6, 1) + kShockPair + kS4 + kStatus + kMotion + kPressure},
        {26, kRawSensors + kBaroRaw + QStringLiteral("Reserv=shock:I ") + kS1 + kStatus},
        {27, sensors(false, 4, 6, 1) + QStringLiteral("P_Bar=pressure:G Reserv1=shock:I Reserv2=shot:I ") + kS5
                 + kStatus},
        {28, sensors(true, 2, 4, 4) + QStringLiteral("P_Bar=pressure:G Timestamp=timestamp:I ") + kS4 + kStatus},
        {29, opvt2a(7, false)},
        {30, opvt2a(9, false)},
        {31, opvt2a(7, true)},
        {32, opvtHss(2)},
        {33, kTss1 + QStringLiteral("Heading=heading:F2 ")},
        {34, QStringLiteral("Roll=roll:F2 Pitch=pitch:F2 Heave=heave:G Timestamp=psxnTimestamp:I ")},
        {35, sensors(false, 4, 6) + QStringLiteral("Reserv1=shock:I ") + kS5 + kStatus},
        {36, attitude() + sensors(true, 5, 6, 1) + kS3 + kStatus + position(9) + gnss(9) + navigationTail
                 + QStringLiteral("anglesPosType=anglesPosType:I Heading_GNSS=gnssHeading:F2 "
                                  "Latency_ms_head=latencyHead:Iw19 ")
                 + kPressure + kNewGps + kAiding},
        {37, opvtHss(3)},
        {38, attitude(3) + sensors(false, 5, 6, 1) + kShockPair + kS4 + kStatus + kMotion + kPressure},
    };
    // Trimming takes off the blank that ends the last group; the test splits at single blanks and
    // would meet an empty token otherwise.
    for (const auto& [code, columns] : rows)
        QTest::addRow("code %d", code) << code << columns.trimmed();
}

void TextReportTest::everyColumnShowsItsOwnField()
{
    QFETCH(int, code);
    QFETCH(QString, columns);
    Model m;
    m.format(code);
    // The column lists are written for these settings: type 117 for the names Shock and Shot, two
    // decimals for motion, and the names Altitude, P_Bar and TS. The flags are set here so that
    // the lists do not hang on a new PParam's defaults.
    m.param.image.ProgramType = 117;
    m.param.image.Params.HSS_res = 0;
    m.param.image.Params.h_bar_mode = 0;
    m.param.image.Params.Hs_wave = 0;
    m.param.image.Params.Output_Data_Variant = 0;
    const Distinct distinct;
    distinct.fill(m.cur());

    QString header;
    QString line;
    bool afterStatus = false;
    // Walks the columns from left to right. The expected line built so far gives the position of
    // the next column, so a fault is reported at the first column that differs, under its name.
    for (const QString& column : columns.split(QLatin1Char(' '))) {
        const qsizetype eq = column.indexOf(QLatin1Char('='));
        // The list writes the status name as "USW" because the real one holds a blank and would be
        // split into two tokens.
        const QString name = column.left(eq) == QLatin1String("USW") ? QStringLiteral("USW (L/H)") : column.left(eq);
        const auto [text, width] = distinct.render(column.mid(eq + 1));
        const QString expected = text.rightJustified(width);
        // A line that ends too early gives an empty text here, which fails the check below with
        // the name of the first absent column.
        const QString shown = line.size() < m.line().size() ? m.line().mid(line.size(), width) : QString();
        QVERIFY2(shown == expected, qPrintable(QStringLiteral("column %1: \"%2\", expected \"%3\"")
                                                   .arg(name, shown, expected)));
        line += expected;
        // The status column's name stands over 15 of its 22 characters, the next name over 22.
        const bool status = name == QLatin1String("USW (L/H)");
        // The 7 characters left out under the status name are made up by the next name, 15 + 22 =
        // 22 + 15, so names and values end together again from there on.
        header += name.rightJustified(status ? 15 : afterStatus ? 22 : width);
        afterStatus = status;
    }
    // Here the status column is last and no name follows to make up the 7 characters, so the
    // header itself is expected to end in blanks.
    if (code == 17)
        header += QString(7, QLatin1Char(' '));
    // The loop checks only the listed columns. Comparing the whole texts also catches a column too
    // many at the end.
    QCOMPARE(m.line(), line);
    QCOMPARE(m.header(), header);
}

void TextReportTest::codesWithoutListGiveEmptyTexts_data()
{
    QTest::addColumn<int>("code");
    for (int code : {1, 4, 5, 7, 8, 9, 10, 22, 23, 39, 255})
        QTest::addRow("code %d", code) << code;
}

void TextReportTest::codesWithoutListGiveEmptyTexts()
{
    QFETCH(int, code);
    Model m;
    m.format(code);
    // A value is set so that an empty line cannot be put down to a cleared record.
    m.cur().heading = 12.5;
    QVERIFY(m.header().isEmpty());
    QVERIFY(m.line().isEmpty());
}

void TextReportTest::statusWordAlwaysTakesTwentyTwoCharacters()
{
    Model m;
    m.format(6);
    // The low byte 0x01 is shown first and the high byte 0x80 second. The zero word after it
    // checks that leading zeros are kept and the width does not shrink.
    m.data.setUsw(0x8001);
    QCOMPARE(field(m.line(), -22, 22), QString("     00000001 10000000"));
    m.data.setUsw(0);
    QCOMPARE(field(m.line(), -22, 22), QString("     00000000 00000000"));
}

void TextReportTest::heightKindShowsZeroOneOrTwo_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("bColumn");   // start of column "B" in the line
    QTest::addColumn<qint32>("kind");
    QTest::addColumn<QString>("shown");
    for (int code : {18, 20, 21}) {
        // Code 18 begins with the height, so "B" starts at 15. Codes 20 and 21 put latitude and
        // longitude before it, 30 characters more.
        const int at = code == 18 ? 15 : 45;
        // Kind -1 is stored unsigned as 4294967295 and is shown as 2 like the 5, so 2 stands for
        // every kind tested other than 0 and 1.
        for (auto [kind, shown] : {std::pair{0, "0"}, {1, "1"}, {2, "2"}, {5, "2"}, {-1, "2"}})
            QTest::addRow("code %d kind %d", code, kind) << code << at << qint32(kind) << QString(shown);
    }
}

void TextReportTest::heightKindShowsZeroOneOrTwo()
{
    QFETCH(int, code);
    QFETCH(int, bColumn);
    QFETCH(qint32, kind);
    QFETCH(QString, shown);
    Model m;
    m.format(code);
    m.cur().nmeaB = quint32(kind);
    m.cur().nmeaHeight = 12.345;
    // Checks the position itself first, so that a moved column is not mistaken for a wrong value.
    QCOMPARE(field(m.header(), bColumn, 15).trimmed(), QString("B"));
    QCOMPARE(field(m.line(), bColumn, 15), shown.rightJustified(15));
    QCOMPARE(field(m.line(), bColumn - 15, 15), QString("12.35").rightJustified(15));
}

void TextReportTest::resolutionAndBarModeChooseDecimals_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("highResolution");
    QTest::addColumn<int>("barMode");
    QTest::addColumn<QString>("heave");
    QTest::addColumn<QString>("surge");
    QTest::addColumn<QString>("angle");
    // Code 16: heave follows the height decimals, surge and sway the motion decimals.
    QTest::newRow("16 low res, mode 2") << 16 << false << 2 << "1.23" << "-0.99" << "10.12";
    // High resolution alone gives surge its third decimal but leaves heave at two in mode 1. The
    // next row shows that mode 2 is needed as well for the four decimals of 1.2346.
    QTest::newRow("16 high res, mode 1") << 16 << true << 1 << "1.23" << "-0.988" << "10.12";
    QTest::newRow("16 high res, mode 2") << 16 << true << 2 << "1.2346" << "-0.988" << "10.12";
    // Codes 32 and 37: heave takes 4 decimals with high resolution alone.
    QTest::newRow("32 low res") << 32 << false << 2 << "1.23" << "-0.99" << "10.12";
    QTest::newRow("32 high res, mode 0") << 32 << true << 0 << "1.2346" << "-0.988" << "10.12";
    QTest::newRow("37 high res, mode 0") << 37 << true << 0 << "1.2346" << "-0.988" << "10.123";
    // Code 38 keeps 3 decimals for its angles whatever the flags.
    QTest::newRow("38 high res, mode 2") << 38 << true << 2 << "1.2346" << "-0.988" << "10.123";
    QTest::newRow("38 low res") << 38 << false << 0 << "1.23" << "-0.99" << "10.123";
}

void TextReportTest::resolutionAndBarModeChooseDecimals()
{
    QFETCH(int, code);
    QFETCH(bool, highResolution);
    QFETCH(int, barMode);
    QFETCH(QString, heave);
    QFETCH(QString, surge);
    QFETCH(QString, angle);
    Model m;
    m.format(code);
    m.param.image.Params.HSS_res = highResolution ? 1 : 0;
    m.param.image.Params.h_bar_mode = quint8(barMode);
    m.cur().heave = 1.23456;
    m.cur().surge = -0.98765;
    m.cur().heading = 10.1234;
    const QString header = m.header();
    const QString line = m.line();
    // Names end where their data end: heave is the column before surge.
    const int surgeEnd = int(header.indexOf(" Surge")) + 6;
    // If the name is missing, indexOf gives -1 and the sum is 5, which this check rejects before
    // the positions below are used. The leading blank in the search keeps V_Surge from matching.
    QVERIFY(surgeEnd > 6);
    QCOMPARE(field(line, surgeEnd - 30, 15), heave.rightJustified(15));
    QCOMPARE(field(line, surgeEnd - 15, 15), surge.rightJustified(15));
    QCOMPARE(field(line, 0, 15), angle.rightJustified(15));
}

void TextReportTest::waveHeightFlagChangesNameAndDecimals()
{
    for (int code : {13, 16, 25, 36}) {
        Model m;
        m.format(code);
        m.cur().pressure = 101325.4;
        // Ten blanks and the name make one full column, so the index found is where the column
        // starts in the header and in the line.
        const QString pressureAt = "          P_Bar";
        const int at = int(m.header().indexOf(pressureAt));
        QVERIFY2(at > 0, qPrintable(QString::number(code)));
        QCOMPARE(field(m.line(), at, 15), QString("101325").rightJustified(15));
        // at is kept from before: Hs_wave fills the same 15 characters as P_Bar, so the column
        // stays in place. With the flag on the value has two decimals instead of none, 1.254
        // giving 1.25.
        m.param.image.Params.Hs_wave = 1;
        m.cur().pressure = 1.254;
        QCOMPARE(field(m.header(), at, 15), QString("        Hs_wave"));
        QCOMPARE(field(m.line(), at, 15), QString("1.25").rightJustified(15));
    }
    // The general "P_Bar" columns do not follow the flag.
    for (int code : {27, 28}) {
        Model m;
        m.format(code);
        m.param.image.Params.Hs_wave = 1;
        m.cur().pressure = 101325.4;
        QVERIFY(m.header().contains("          P_Bar"));
        // The general format gives six significant digits, so 101325.4 is shown as 101325 although
        // no decimals are set.
        QVERIFY(m.line().contains("         101325"));
    }
}

void TextReportTest::barModeRenamesPositionAndMotion()
{
    Model m;
    m.format(12);
    m.cur().height = 123.4567891;
    const QString before = m.header();
    QVERIFY(before.contains(positionHeader(m.param)));
    // V_East right after it marks the position's altitude; the altitude of the motion columns is
    // followed by Surge.
    QVERIFY(before.contains("       Altitude         V_East"));
    m.param.image.Params.h_bar_mode = 2;
    QVERIFY(m.header().contains("          Heave         V_East"));
    // Only the name follows the mode; the height keeps its value and its seven decimals.
    QVERIFY(m.line().contains("    123.4567891"));
    // Codes 32 and 37 keep their names.
    for (int code : {32, 37}) {
        Model n;
        n.format(code);
        n.param.image.Params.h_bar_mode = 2;
        QVERIFY(n.header().contains("       Altitude         V_East"));
        QVERIFY(n.header().contains("          Heave          Surge           Sway        V_Heave"));
    }
    // Motion in code 15 follows the mode.
    Model q;
    q.format(15);
    QVERIFY(q.header().contains("       Altitude          Surge           Sway         V_Vert"));
    // Mode 3 renames the motion columns as mode 2 does the position, and the vertical rate's name
    // changes along with the heave's.
    q.param.image.Params.h_bar_mode = 3;
    QVERIFY(q.header().contains("          Heave          Surge           Sway        V_Heave"));
}

void TextReportTest::programTypeChangesOnlyShockNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("programType");
    QTest::addColumn<bool>("shockNames");
    // In these three formats type 96 shows the shock names as 117 does. In the formats of the
    // second loop it does not, so the two groups cannot share one rule.
    for (int code : {0, 2, 3}) {
        QTest::addRow("%d, 117", code) << code << 117 << true;
        QTest::addRow("%d, 96", code) << code << 96 << true;
        QTest::addRow("%d, 222", code) << code << 222 << false;
    }
    for (int code : {11, 15, 16, 25, 38}) {
        QTest::addRow("%d, 117", code) << code << 117 << true;
        QTest::addRow("%d, 96", code) << code << 96 << false;
        QTest::addRow("%d, 60", code) << code << 60 << false;
    }
}

void TextReportTest::programTypeChangesOnlyShockNames()
{
    QFETCH(int, code);
    QFETCH(int, programType);
    QFETCH(bool, shockNames);
    Model m;
    m.format(code);
    // quint16(-5) is 65531, yet the line must show -5: the column reads the word as signed.
    m.cur().shock = quint16(-5);
    m.cur().shot = 7;
    // Type 215 serves as the baseline with the reserve names; header and line of the row's type
    // are compared with it.
    m.param.image.ProgramType = 215;
    const QString otherHeader = m.header();
    const QString otherLine = m.line();
    m.param.image.ProgramType = quint8(programType);
    QCOMPARE(m.line(), otherLine);
    QCOMPARE(m.header().contains("          Shock           Shot"), shockNames);
    QCOMPARE(m.header().contains("        Reserv1        Reserv2"), !shockNames);
    // Both name pairs take 30 characters, so putting one for the other must give the baseline
    // header exactly. This shows that nothing else in the header depends on the program type.
    QCOMPARE(QString(m.header()).replace("          Shock           Shot", "        Reserv1        Reserv2"),
             otherHeader);
    QVERIFY(m.line().contains("             -5              7"));
}

void TextReportTest::outputDataVariantSwitchesInfoColumns_data()
{
    QTest::addColumn<int>("code");
    for (int code : {12, 13, 24, 29, 30, 31, 32, 36, 37})
        QTest::addRow("code %d", code) << code;
}

void TextReportTest::outputDataVariantSwitchesInfoColumns()
{
    QFETCH(int, code);
    Model m;
    m.format(code);
    // The GNSS status block as decoded: first byte 0x05, second 0xA1, satellites 9.
    m.cur().solnSVs = m.cur().gnssSolutionClass = 0x05;
    m.cur().gnssInfo1Unpacked = m.cur().gnssInfo1Copy = 0xA1;
    m.cur().gnssInfo2 = m.cur().gnssInfo2Copy = 9;
    const QString header = m.header();
    const int at = int(header.indexOf("             TS      GNSS_info       #solnSVs"));
    QVERIFY(at > 0);
    // The first byte is shown as a number, 5, and the second as bits, 10100001. With the variant
    // on, the first one turns into bits too, 00000101, while the satellites stay a number.
    QCOMPARE(field(m.line(), at, 45), QString("              5       10100001              9"));
    const int length = int(m.line().size());
    m.param.image.Params.Output_Data_Variant = 1;
    QCOMPARE(field(m.header(), at, 45), QString("    GNSS_info_1    GNSS_info_2       #solnSVs"));
    QCOMPARE(field(m.line(), at, 45), QString("       00000101       10100001              9"));
    // Number and bits both fill 15 characters, so the columns behind do not move.
    QCOMPARE(m.line().size(), length);
    // Code 11 never switches: its status bytes are the receiver's own.
    Model s;
    s.format(11);
    const QString fixedHeader = s.header();
    s.param.image.Params.Output_Data_Variant = 1;
    QCOMPARE(s.header(), fixedHeader);
}

void TextReportTest::latencyWordAsBytesOrSigned_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("word");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("shown");
    // These formats show the word's two bytes: 0x1234 gives 0x34 = 52 and 0x12 = 18.
    for (int code : {11, 12, 13, 24, 36}) {
        QTest::addRow("%d 0x1234", code) << code << 0x1234 << "     Latency_ms_pos     Latency_ms_vel"
                                         << "                 52                 18";
        QTest::addRow("%d 0xFFFF", code) << code << 0xFFFF << "     Latency_ms_pos     Latency_ms_vel"
                                         << "                255                255";
    }
    // These formats show the same word whole and signed: 0x1234 is 4660 and 0xFFFF is -1.
    for (int code : {29, 30, 31, 32, 37}) {
        QTest::addRow("%d 0x1234", code) << code << 0x1234 << "        latency" << "           4660";
        QTest::addRow("%d 0xFFFF", code) << code << 0xFFFF << "        latency" << "             -1";
    }
}

void TextReportTest::latencyWordAsBytesOrSigned()
{
    QFETCH(int, code);
    QFETCH(int, word);
    QFETCH(QString, header);
    QFETCH(QString, shown);
    Model m;
    m.format(code);
    m.cur().gnssLatency = quint16(word);
    // The header text and the expected text of a row are equally long, so the index of the one is
    // also the start of the other. The search respects case, which keeps "latency" apart from the
    // Latency_ms columns.
    const int at = int(m.header().indexOf(header));
    QVERIFY(at > 0);
    QCOMPARE(field(m.line(), at, int(shown.size())), shown);
}

void TextReportTest::newAidingDataEndsTheAidedLine()
{
    Model m;
    m.format(36);
    m.cur().newAidingData = 5;
    m.cur().dopplerShiftStd = 0.125f;
    QCOMPARE(field(m.line(), -21, 21), QString("     0000000000000101"));
    // This column ends where the last one starts, 21 + 17 = 38 characters from the end. 0.125 is
    // an exact tie between 0.12 and 0.13 and goes to the even digit.
    QCOMPARE(field(m.line(), -38, 17), QString("0.12").rightJustified(17));
    QVERIFY(m.header().endsWith("   Dopp_Shift_STD      New_Aiding_Data"));
}

void TextReportTest::headerFragmentsFollowTheirFlags()
{
    // The first group of checks reads the names a newly built PParam gives; the second sets the
    // three flags together, each fragment following its own.
    PParam p;
    QCOMPARE(motionHeader(p), QString("       Altitude          Surge           Sway"));
    QCOMPARE(motionRateHeader(p), QString("         V_Vert        V_Surge         V_Sway"));
    QCOMPARE(pressureHeader(p), QString("          P_Bar"));
    QCOMPARE(gnssInfoHeader(p), QString("             TS      GNSS_info"));
    QCOMPARE(gnssSatellitesHeader(p), QString("             TS       #solnSVs"));
    QCOMPARE(positionHeader(p), QString("       Latitude      Longitude       Altitude"));
    p.image.Params.h_bar_mode = 2;
    p.image.Params.Hs_wave = 1;
    p.image.Params.Output_Data_Variant = 1;
    QCOMPARE(positionHeader(p), QString("       Latitude      Longitude          Heave"));
    QCOMPARE(motionHeader(p), QString("          Heave          Surge           Sway"));
    QCOMPARE(motionRateHeader(p), QString("        V_Heave        V_Surge         V_Sway"));
    QCOMPARE(pressureHeader(p), QString("        Hs_wave"));
    QCOMPARE(gnssInfoHeader(p), QString("    GNSS_info_1    GNSS_info_2"));
    QCOMPARE(gnssSatellitesHeader(p), QString("    GNSS_info_1       #solnSVs"));
    // Code 14 takes its first names from the satellites fragment.
    Model m;
    m.format(14);
    // The fragment stands at the very end of this format, so the comparison also holds that no
    // blank or name follows it, with the variant off and on.
    QVERIFY(m.header().endsWith(gnssSatellitesHeader(m.param)));
    m.param.image.Params.Output_Data_Variant = 1;
    QVERIFY(m.header().endsWith(gnssSatellitesHeader(m.param)));
}

void TextReportTest::numbersAsTheCConversionsGiveThem()
{
    // Fixed: %f rounding of the double as stored (2.675 is 2.67499999..., 0.125 a tie that
    // goes to even), not half-up (the pitch column).
    Model m;
    m.format(6);
    const double values[] = {2.675, 0.125, -0.005, 1e-7, 359.995};
    for (double v : values) {
        m.cur().pitch = v;
        // Pitch is the second column, from 15. It is used here because a heading would be brought
        // into the turn: -0.005 has to read -0.01 in this column.
        QCOMPARE(field(m.line(), 15, 15), cText("%15.2f", v));
    }
    // A heading rounds so too, and what rounds to a whole turn or below north reads within
    // 0.00..359.99: 359.995 is held as 359.99500000000000455, -0.005 as -0.00500000000000000010.
    const struct { double v; const char* text; } headings[] = {
        {359.994, "359.99"}, {359.995, "0.00"}, {359.999, "0.00"}, {-0.004, "0.00"}, {-0.005, "359.99"},
        {2.675, "2.67"}, {360.0, "0.00"}};
    for (const auto& h : headings) {
        m.cur().heading = h.v;
        QCOMPARE(field(m.line(), 0, 15), QString(QLatin1String(h.text)).rightJustified(15));
    }
    // Every other heading reads as printf gives it: a sweep over a turn and a little beyond.
    int asPrintf = 0;
    for (double v = -0.02; v < 360.02; v += 0.00137) {
        m.cur().heading = v;
        const QString c = cText("%.2f", v);
        // Leaves out the values the report brings into the turn, where it differs from printf on
        // purpose. A rounded -0.00 counts among them because of its sign.
        if (c.startsWith(QLatin1Char('-')) || c.toDouble() >= 360.0)
            continue;
        QCOMPARE(field(m.line(), 0, 15), c.rightJustified(15));
        ++asPrintf;
    }
    // The sweep takes about 360.04 / 0.00137 = 262800 steps and leaves out some thirty at its
    // ends. The bound makes sure that the skip above has not swallowed the comparison.
    QVERIFY(asPrintf > 260000);
    // General: %g with 6 significant digits (code 19, column "Heave").
    m.format(19);
    // The values cover both forms of %g: 100000 stays as it is, while 1234567 becomes 1.23457e+06.
    // Heave is the third column of code 19, hence position 30.
    for (double v : {0.0, 1.5, -0.000123456789, 1234567.0, 1e20, 100000.0}) {
        m.cur().heave = v;
        QCOMPARE(field(m.line(), 30, 15), cText("%15g", v));
    }
    // Integer columns of signed words keep their sign, unsigned ones none.
    m.format(0);
    m.cur().heading = m.cur().pitch = 0;
    m.cur().gyroRaw[0] = -32768;
    m.cur().lastSubFrameWord = -8;
    QVERIFY(m.line().startsWith(QString("0.00").rightJustified(15).repeated(3) + QString("-32768").rightJustified(15)));
    // Fourteen columns stand before Temperature in code 0: three angles, nine raw sensor words and
    // the shock pair.
    QCOMPARE(field(m.line(), 14 * 15, 15), QString("-8").rightJustified(15));
    m.format(20);
    // The largest unsigned value would read -1 if the column took it as signed.
    m.cur().timestamp = 4294967295u;
    QVERIFY(m.line().contains("     4294967295"));
}

void TextReportTest::headingColumnsReadWithinATurn_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("text3");   // in the high-resolution formats' three decimals
    // As printf rounds the double, then less a turn: 359.995 is held as 359.99500000000000455,
    // -0.005 as -0.00500000000000000010.
    QTest::newRow("359.994") << 359.994 << "359.99" << "359.994";
    // With three decimals this value stays as it is, while two decimals round it up to 360.00 and
    // so to 0.00. The wrap therefore has to come after the rounding to the column's own decimals.
    QTest::newRow("359.995") << 359.995 << "0.00" << "359.995";
    QTest::newRow("359.999") << 359.999 << "0.00" << "359.999";
    QTest::newRow("-0.004") << -0.004 << "0.00" << "359.996";
    QTest::newRow("-0.005") << -0.005 << "359.99" << "359.995";
    // This one reaches the whole turn with three decimals as well, so both texts are zero.
    QTest::newRow("359.9996") << 359.9996 << "0.00" << "0.000";
    QTest::newRow("118.9") << 118.9 << "118.90" << "118.900";
}

// Every column of a heading or course, in every format (the device's heading, the GNSS heading,
// the track over ground), and the calibration record's heading, print the value rounded and
// within the turn; the pitch and roll beside them keep their sign.
void TextReportTest::headingColumnsReadWithinATurn()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QFETCH(QString, text3);
    int seen = 0;
    // Codes without a column list are passed too: their header is empty and gives no match.
    for (int code = 0; code <= 38; ++code) {
        Model m;
        m.format(code);
        m.cur().heading = m.cur().gnssHeading = m.cur().trackGround = value;
        m.cur().pitch = m.cur().roll = -0.005;
        const QString header = m.header(), line = m.line();
        // The look-around conditions accept whole names only, so "Heading" is not found inside
        // "Heading_GNSS".
        const QRegularExpression names(QStringLiteral("(?<=\\s|^)(Heading|Heading_GNSS|Trk_gnd|trk_gnd|Pitch|Roll)(?=\\s|$)"));
        for (auto it = names.globalMatch(header); it.hasNext();) {
            const QRegularExpressionMatch name = it.next();
            // Names and values stand right-aligned in the same columns.
            const qsizetype end = name.capturedEnd();
            qsizetype start = end;
            // Walks left from the column's right edge to the blank before the value, so the value
            // is found without knowing the column's width.
            while (start > 0 && line.at(start - 1) != QLatin1Char(' '))
                --start;
            const QString shown = line.mid(start, end - start);
            const bool signedAngle = name.captured() == "Pitch" || name.captured() == "Roll";
            // The decimals are read from the shown text, a point and three digits making 4,
            // because one format can mix both: code 37 has three for the heading and two for the
            // GNSS heading.
            const bool three = shown.size() - shown.indexOf(QLatin1Char('.')) == 4;
            QVERIFY2(shown == (signedAngle ? (three ? QStringLiteral("-0.005") : QStringLiteral("-0.01")) : three ? text3 : text),
                     qPrintable(QString("format %1, %2: \"%3\"").arg(code).arg(name.captured(), shown)));
            seen += !signedAngle;
        }
    }
    // By the column lists above there are 38 such columns: 22 headings, 10 tracks and 6 GNSS
    // headings. The bound guards against a pattern that matches nothing and passes.
    QVERIFY(seen > 30);
    Model m;
    m.cur().heading = value;
    QCOMPARE(formatClbReportLine(m.data).left(15), text.rightJustified(15));
}

void TextReportTest::tooLongValueMovesTheRestRight()
{
    Model m;
    m.format(20);
    m.cur().latitude = -179.1234567;
    QCOMPARE(field(m.line(), 0, 15), QString("   -179.1234567"));
    m.format(16);
    const QString header = m.header();
    const int normal = int(m.line().size());
    m.cur().pressure = 1e20;
    // 1e20 without decimals has 21 digits, 6 more than the column. The line grows by that much and
    // nothing is cut, while the header stays as it was.
    QCOMPARE(m.line().size(), normal + 6);
    QVERIFY(m.line().endsWith("100000000000000000000           0.00"));
    QCOMPARE(m.header(), header);
}

void TextReportTest::begsetHeadFollowsProgramType()
{
    Model m;
    QCOMPARE(formatBegsetHeader(m.data), QStringList() << m.data.begset()->toLine() << QString());
    m.param.image.ProgramType = 60;
    // The expected list holds one empty line and is not an empty list.
    QCOMPARE(formatBegsetHeader(m.data), QStringList{QString()});
    m.param.image.ProgramType = 117;
    const QStringList text = m.data.begset()->toText();
    // More than one line is required so that this form can be told from the single toLine() of the
    // first case.
    QVERIFY(text.size() > 1);
    QCOMPARE(formatBegsetHeader(m.data), QStringList() << QString() << text << QString());
}

void TextReportTest::adcAndCalibrationLines()
{
    QCOMPARE(formatAdcColumnHeader().size(), 132);
    Model m;
    for (int i = 0; i < 3; ++i) {
        m.cur().gyroRaw[i] = i + 1;
        m.cur().accRaw[i] = -(i + 4);
        m.cur().magRaw[i] = 100 * (i + 7);
    }
    m.cur().adcTemperature = 1234;      // the tenth word of the record
    m.cur().lastSubFrameWord = -3;      // the eleventh, as received
    // Eleven fields of 12 characters make the 132 of the header. The line shows the last two in
    // the reverse of their order in the record: the subframe word -3 first, then the 1234.
    QCOMPARE(formatAdcLine(m.data), QString("           1           2           3          -4          -5          -6"
                                            "         700         800         900          -3        1234"));

    m.cur().heading = 1;
    m.cur().pitch = 2;
    m.cur().roll = -3;
    m.cur().gyro[0] = 0.12345;
    m.cur().acc[2] = 1.0000004;
    m.cur().mag[1] = -250.25;
    m.cur().shock = quint16(-2);
    m.cur().shot = 3;
    m.cur().temperatures[3] = 20;
    m.cur().temperatures[4] = 21;
    // The three temperatures differ so that the mean shows: (20 + 21 + 25) / 3 = 22.0. No single
    // one of them would give the expected text.
    m.cur().temperatures[5] = 25;
    m.cur().vinp = 12.3456;
    m.data.setUsw(0x8001);
    const QString line = formatClbReportLine(m.data);
    // Sixteen columns of 15 characters and the status of 22 make 262. The sensors start at 45, so
    // acc[2] stands at 120 and mag[1] at 150.
    QCOMPARE(line.size(), 16 * 15 + 22);
    QCOMPARE(field(line, 0, 45), QString("           1.00           2.00          -3.00"));
    QCOMPARE(field(line, 45, 15), QString("         0.1235"));   // %f of 0.12345 as stored
    QCOMPARE(field(line, 120, 15), QString("       1.000000"));
    QCOMPARE(field(line, 150, 15), QString("         -250.2"));   // %f of -250.25 rounds to even
    QCOMPARE(field(line, 180, 30), QString("             -2              3"));
    QCOMPARE(field(line, 210, 30), QString("           22.0         12.346"));
    QCOMPARE(field(line, -22, 22), QString("     00000001 10000000"));
}

void TextReportTest::imuRecordRoundsHalvesUpAndKeepsUnsignedTime()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("a.imu"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    Model m;
    // 127 sets bits 0 to 6, which makes the set complete; the next test shows that nothing is
    // written while bit 6 is missing.
    m.cur().subFrameMask = 127;
    m.cur().msGps = 4294967295u;
    m.cur().gyro[0] = 0.03125;
    m.cur().gyro[1] = -0.03125;
    m.cur().gyro[2] = 0;
    m.cur().acc[0] = 1;
    m.cur().acc[1] = -1;
    m.cur().acc[2] = 0.5;
    // With false as the last argument the first complete record is written at once; with true it
    // would be dropped.
    QVERIFY(writeImuRecord(m.data, file, false));
    // Closing writes out what the file still buffers, so that size and contents below are those of
    // the finished record.
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.size(), kImuRecordSize);
    char bytes[kImuRecordSize];
    QCOMPARE(file.read(bytes, kImuRecordSize), kImuRecordSize);
    double time;
    qint32 v[6];
    // The record is a double of 8 bytes followed by six 32-bit integers. memcpy takes them out of
    // the char buffer without asking for its alignment.
    std::memcpy(&time, bytes, 8);
    std::memcpy(v, bytes + 8, 24);
    // The time is the millisecond count divided by 1000. Taken as signed, the count 4294967295
    // would give -0.001.
    QCOMPARE(time, 4294967.295);
    QCOMPARE(v[0], 313);
    // The results fit a factor of 10000 with halves rounded up: 312.5 becomes 313 and -312.5
    // becomes -312. Rounding halves away from zero would give -313 here.
    QCOMPARE(v[1], -312);
    QCOMPARE(v[2], 0);
    QCOMPARE(v[3], 98106);
    QCOMPARE(v[4], -98106);
    QCOMPARE(v[5], 49053);
}

void TextReportTest::imuRecordWaitsForStatusWordAndSkipsFirst()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("b.imu"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    Model m;
    m.cur().subFrameMask = 0x3F;
    // 0x3F lacks bit 6. An incomplete set is no failure: the call returns true and writes nothing.
    QVERIFY(writeImuRecord(m.data, file, true));
    QCOMPARE(file.size(), 0);
    m.cur().subFrameMask = 0xFF;   // an index-7 word does not hide a complete set
    QVERIFY(writeImuRecord(m.data, file, true));
    QCOMPARE(file.size(), 0);      // the first complete one is dropped
    // Same record and same arguments as the call before, but now it is written, so the model
    // remembers that its first complete set has gone by.
    QVERIFY(writeImuRecord(m.data, file, true));
    QCOMPARE(file.size(), kImuRecordSize);
    // reset() brings back the state before the first record. The next complete set is dropped
    // again, and the file keeps the size of one record.
    m.data.reset();
    m.cur().subFrameMask = 127;
    QVERIFY(writeImuRecord(m.data, file, true));
    QCOMPARE(file.size(), kImuRecordSize);
}

QTEST_GUILESS_MAIN(TextReportTest)
#include "tst_textreport.moc"
