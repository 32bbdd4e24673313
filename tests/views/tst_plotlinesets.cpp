// Line sets of the output data formats and their feeders: every format code 0..40 for each
// kind of device, the exact names and visibilities of chosen formats, the fields each line
// shows, and the guard against feeding a set built for another format or device.

#include "decoding/pdatarecord.h"
#include "params/pparam.h"
#include "views/plotlinesets.h"
#include "views/trevantplot.h"

#include <QHash>
#include <QTest>

#include <cstddef>
#include <cstring>

namespace {

// These numbers go unchanged into DeviceType. The feed table takes only one flag from them,
// whether the type is 0, so 2 and 5 get the same lines; in the orientation lines they differ in
// which start visible.
enum DeviceKind { WithMagnetometers = 0, NoMagnetometers = 2, Lenset = 5 };

// A record in which every plotted field holds its own value, and the value each line name must
// show (written from the field list of the line names, not from the code's table).
struct DistinctRecord
{
    // Value-initialised, so whatever the constructor does not write stays zero. A line fed from
    // such a field would show 0, which no expected value equals.
    P_Data r{};
    QHash<QString, double> byName;

    // Hands out 1, 2, 3 and so on in the order of the SET_ lines: heading holds 1, pitch 2, roll
    // 3, the first gyro 7. A line fed from a wrong field therefore shows a number that belongs to
    // another name. Every value is above zero, which leaves -1 free to mean an unknown name.
    DistinctRecord()
    {
        // Must start above zero, since the feeding test takes a value of zero or less as a name
        // without a field.
        double v = 1.0;
        // The record is packed: its fields are written through their offsets.
        auto setAt = [&](size_t offset, std::initializer_list<const char*> names) {
            // Copies the eight bytes of a double, so the field named must itself be a double; a
            // narrower one would spill into its neighbour. Float fields go through setFloatAt.
            std::memcpy(reinterpret_cast<char*>(&r) + offset, &v, sizeof v);
            for (const char* n : names)
                byName.insert(n, v);
            // Stepping once per field, not once per name, gives all names of one field the same
            // value: the four names of heave all expect 24.
            v += 1.0;
        };
        // Narrows the value for a float field but keeps the double as the expected one. The two
        // still compare equal exactly, because small whole numbers such as 45 for the air speed
        // have no rounding error in a float.
        auto setFloatAt = [&](size_t offset, const char* name) {
            const float f = float(v);
            std::memcpy(reinterpret_cast<char*>(&r) + offset, &f, sizeof f);
            byName.insert(name, v);
            v += 1.0;
        };
// The field goes through offsetof, so an array element such as gyro[1] works as well as a plain
// member. The names stay variadic because the commas inside the braces would otherwise split the
// list into separate macro arguments.
#define SET_FIELD(field, ...) setAt(offsetof(P_Data, field), __VA_ARGS__)
#define SET_FLOAT(field, name) setFloatAt(offsetof(P_Data, field), name)
        SET_FIELD(heading, {"TALVO heading (deg)"});
        SET_FIELD(pitch, {"TALVO pitch (deg)"});
        SET_FIELD(roll, {"TALVO roll (deg)"});
        SET_FIELD(accMagHeading, {"Mag/Acc heading (deg)"});
        SET_FIELD(accMagPitch, {"Accel pitch (deg)"});
        SET_FIELD(accMagRoll, {"Accel roll (deg)"});
        SET_FIELD(gyro[0], {"Gyro X (deg/s)"});
        SET_FIELD(gyro[1], {"Gyro Y (deg/s)"});
        SET_FIELD(gyro[2], {"Gyro Z (deg/s)"});
        SET_FIELD(acc[0], {"Accelerometer X (g)"});
        SET_FIELD(acc[1], {"Accelerometer Y (g)"});
        SET_FIELD(acc[2], {"Accelerometer Z (g)"});
        SET_FIELD(mag[0], {"Magnetometer X (nT)"});
        SET_FIELD(mag[1], {"Magnetometer Y (nT)"});
        SET_FIELD(mag[2], {"Magnetometer Z (nT)"});
        SET_FIELD(magAbs, {"Magnetic module (nT)"});
        SET_FIELD(temperatures[3], {"Temperature (deg C)"});
        SET_FIELD(latitude, {"Latitude  (deg)"});
        SET_FIELD(longitude, {"Longitude (deg)"});
        // The part after # never appears in a line's name. It keeps apart two fields whose lines
        // share the name "Altitude (m)", and expected() chooses between them by format.
        SET_FIELD(height, {"Altitude (m)#position"});
        SET_FIELD(vNorth, {"V_N (m/s)"});
        SET_FIELD(vEast, {"V_E (m/s)"});
        SET_FIELD(vUp, {"V_V (m/s)"});
        // One field under four names: the line's name depends on the format and on the height
        // mode. The centimetre line expects the same number as the metre lines, so the feed passes
        // the field on without scaling.
        SET_FIELD(heave, {"Linear motion altitude (m)", "Linear motion heave (m)", "Heave (cm)", "Heave (m)#seatex"});
        SET_FIELD(surge, {"Linear motion surge (m)"});
        SET_FIELD(sway, {"Linear motion sway  (m)"});
        SET_FIELD(vHeave, {"Linear rate altitude (m/s)", "Linear rate heave (m/s)"});
        SET_FIELD(vSurge, {"Linear rate surge (m/s)"});
        SET_FIELD(vSway, {"Linear rate sway  (m/s)"});
        SET_FIELD(gnssLatitude, {"Latitude GNSS (deg)"});
        SET_FIELD(gnssLongitude, {"Longitude GNSS (deg)"});
        SET_FIELD(gnssHeight, {"Height GNSS (m)"});
        SET_FIELD(trackGround, {"Trk_gnd (deg)"});
        SET_FIELD(gnssVNorth, {"V_N GNSS (m/s)"});
        SET_FIELD(gnssVEast, {"V_E GNSS (m/s)"});
        SET_FIELD(gnssVUp, {"V_V GNSS (m/s)"});
        SET_FIELD(gnssHeading, {"Heading GNSS (deg)"});
        SET_FIELD(baroTemperature, {"Baro Temp.  (deg C)"});
        // Both names stand for the pressure field: the wave height setting renames the line and
        // leaves its source alone.
        SET_FIELD(pressure, {"Baro Press. (Pa)", "Wave Height (m)"});
        SET_FIELD(baroHeight, {"Baro Alt.   (m)"});
        SET_FIELD(nmeaHeight, {"Altitude (m)#sentence"});
        SET_FIELD(horAcc, {"Linear acceleration H_Acc (m/s2)"});
        SET_FIELD(verAcc, {"Linear acceleration V_Acc (m/s2)"});
        SET_FIELD(odometer, {"Odometer (m)"});
        SET_FLOAT(airSpeed, "Air Speed (kt)");
        SET_FLOAT(northWind, "N_Wind (kt)");
        SET_FLOAT(eastWind, "E_Wind (kt)");
        SET_FIELD(extLatitude, {"Ext_Lat (deg)"});
        SET_FIELD(extLongitude, {"Ext_Long (deg)"});
        SET_FIELD(extAltitude, {"Ext_Alt (m)"});
        SET_FLOAT(dopplerShift, "Dopp_Shift (cm/s)");
#undef SET_FIELD
#undef SET_FLOAT
    }

    // "Altitude (m)" and "Heave (m)" name different fields in different blocks.
    double expected(const QString& name, int format) const
    {
        // In formats 17 and 18 the height lines come from nmeaHeight (41 here), elsewhere from
        // height (20). Format 34 takes "Heave (m)" from the heave field (24) instead. So "Heave
        // (m)" expects 24 in format 34, 41 in format 18 and 20 in format 32.
        const bool sentenceHeight = format == 17 || format == 18;
        if (name == "Altitude (m)")
            return byName.value(sentenceHeight ? "Altitude (m)#sentence" : "Altitude (m)#position", -1);
        if (name == "Heave (m)")
            return byName.value(format == 34 ? "Heave (m)#seatex"
                                    : sentenceHeight ? "Altitude (m)#sentence"
                                                     : "Altitude (m)#position",
                                -1);
        // Names with a single meaning are looked up as they are. A name missing from the hash
        // gives -1, which the caller reports as a line with no known field.
        return byName.value(name, -1);
    }
};

// A plot with the line set of one format and device already built, kept together with the
// parameters it was built from. Tests that feed it pass the same params again, so that the feed
// matches the set; the mismatch test passes others on purpose.
struct PlotOf
{
    // Declared before the plot, so it is constructed first and destroyed last: the pointer given
    // to addDataLines stays valid for the plot's whole life.
    PParam params;
    TrevantPlot plot;
    PlotOf(int format, int deviceType, quint8 hBarMode = 0, quint8 hsWave = 0)
    {
        // All settings have to be in place before addDataLines at the end, which chooses and names
        // the lines from them. Changing params afterwards does not rename lines already built.
        params.image.Params.DeviceType = quint8(deviceType);
        params.image.Params.h_bar_mode = hBarMode;
        params.image.Params.Hs_wave = hsWave;
        params.image.OutputDataFormat = quint8(format);
        plot.setUpdateMode(2);
        plot.addDataLines(nullptr, &params, 117, uchar(format));
    }
    // Names in the plot's own line order. The tests compare whole lists, so a line that moves
    // fails just as a missing one does.
    QStringList names() const
    {
        QStringList n;
        for (const PlotLine* l : plot.lines())
            n << l->name;
        return n;
    }
    // Only the lines visible now; as no test here toggles a line, that is the visibility the set
    // was built with.
    QStringList shown() const
    {
        QStringList n;
        for (const PlotLine* l : plot.lines())
            if (l->visible)
                n << l->name;
        return n;
    }
};

// The 28 lines of format 12 on a device without magnetometers, spelled exactly: the double and
// triple spaces in "Latitude  (deg)" and "Baro Alt.   (m)" belong to the names. Against the 33
// lines with magnetometers, "Mag/Acc heading (deg)" and the four magnetometer lines are absent.
const QStringList kFullMagnetometerlessNames = {
    "TALVO heading (deg)", "TALVO pitch (deg)", "TALVO roll (deg)", "Accel pitch (deg)", "Accel roll (deg)",
    "Gyro X (deg/s)", "Gyro Y (deg/s)", "Gyro Z (deg/s)", "Accelerometer X (g)", "Accelerometer Y (g)",
    "Accelerometer Z (g)", "Temperature (deg C)", "Latitude  (deg)", "Longitude (deg)", "Altitude (m)",
    "V_N (m/s)", "V_E (m/s)", "V_V (m/s)", "Latitude GNSS (deg)", "Longitude GNSS (deg)", "Height GNSS (m)",
    "Trk_gnd (deg)", "V_N GNSS (m/s)", "V_E GNSS (m/s)", "V_V GNSS (m/s)", "Baro Temp.  (deg C)",
    "Baro Press. (Pa)", "Baro Alt.   (m)"};

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first for its rows. The two names must stay in step when one is renamed, or the test loses its
// rows and QFETCH finds no data.
class TestPlotLineSets : public QObject
{
    Q_OBJECT

private slots:
    void everyFormatFeedsOnePointPerLineFromItsField_data();
    void everyFormatFeedsOnePointPerLineFromItsField();
    void lineCountsByFormat_data();
    void lineCountsByFormat();
    void format0WithMagnetometers();
    void format12OnTheLensetDevice();
    void waveHeightOnlyInBarometricFormats();
    void heaveNamesInFormat32();
    void format34();
    void gnssColoursOfFormat11();
    void everyLineHasItsColourAndStartVisibility_data();
    void everyLineHasItsColourAndStartVisibility();
    void positionLines_data();
    void positionLines();
    void adcLines();
    void setBuiltForAnotherFormatOrDeviceIsNotFed_data();
    void setBuiltForAnotherFormatOrDeviceIsNotFed();
    void recordTimeWithoutRateIsZero();
};

// 41 formats by three kinds of device make 123 rows. Formats without lines are included: they must
// accept a record without adding anything.
void TestPlotLineSets::everyFormatFeedsOnePointPerLineFromItsField_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("deviceType");
    for (int format = 0; format <= 40; ++format) {
        for (int type : {WithMagnetometers, NoMagnetometers, Lenset}) {
            const char* kind = type == WithMagnetometers ? "magnetometers" : type == Lenset ? "Lenset" : "none";
            QTest::addRow("format %d, %s", format, kind) << format << type;
        }
    }
}

// Feeds one record twice and checks each line against the value its name stands for. A format
// without lines passes with an empty loop and a count of zero on both sides.
void TestPlotLineSets::everyFormatFeedsOnePointPerLineFromItsField()
{
    QFETCH(int, format);
    QFETCH(int, deviceType);
    PlotOf p(format, deviceType);
    const DistinctRecord rec;
    p.plot.addDataPoints(2.5, rec.r, &p.params, 117, uchar(format));
    p.plot.addDataPoints(3.5, rec.r, &p.params, 117, uchar(format));
    QSet<QString> names;
    for (const PlotLine* l : p.plot.lines()) {
        // Two calls must leave exactly two points: fewer means a feed was refused, more that a
        // line was fed twice from one record.
        QCOMPARE(l->points.size(), 2);
        QCOMPARE(l->points[0].x(), 2.5);
        QCOMPARE(l->width, 4.0);
        const double want = rec.expected(l->name, format);
        // A new line name fails here until DistinctRecord gets an entry for it, so a line cannot
        // be added without stating its field.
        QVERIFY2(want > 0, qPrintable("no field known for " + l->name));
        // Exact equality is intended: the values are whole numbers that the feed must pass on
        // unaltered.
        QVERIFY2(l->points[0].y() == want, qPrintable(QString("%1 shows %2, not %3").arg(l->name).arg(l->points[0].y()).arg(want)));
        names.insert(l->name);
    }
    // The set drops repeated names, so the sizes agree only if every name is unique.
    QCOMPARE(names.size(), p.plot.lines().size());   // no line twice
}

// Totals follow from the blocks. Format 12 with magnetometers has 3 orientation, 1 computed
// heading, 2 computed tilt, 3 gyro, 3 accelerometer, 4 magnetometer, 1 temperature, 3 position, 3
// velocity, 7 GNSS and 3 barometer lines: 33.
void TestPlotLineSets::lineCountsByFormat_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("deviceType");
    QTest::addColumn<int>("lines");
    QTest::newRow("0 with magnetometers") << 0 << 0 << 17;
    QTest::newRow("0 without") << 0 << 2 << 12;
    QTest::newRow("12 Lenset") << 12 << 5 << 28;
    QTest::newRow("12 with magnetometers") << 12 << 0 << 33;
    QTest::newRow("21") << 21 << 0 << 13;
    // Format 26 carries the magnetometer lines whatever the device: 3 gyros, 3 accelerometers, 4
    // magnetometers, the temperature and 2 barometer lines make 13. Format 27 has one barometer
    // line fewer, hence 12.
    QTest::newRow("26 without magnetometers keeps them") << 26 << 2 << 13;
    QTest::newRow("27 Lenset keeps magnetometers") << 27 << 5 << 12;
    QTest::newRow("35") << 35 << 0 << 7;
    QTest::newRow("36 with aiding") << 36 << 0 << 42;
    for (int none : {1, 4, 5, 7, 8, 9, 10, 22, 23, 39, 40})
        QTest::addRow("%d has no line", none) << none << 0 << 0;
}

void TestPlotLineSets::lineCountsByFormat()
{
    QFETCH(int, format);
    QFETCH(int, deviceType);
    QFETCH(int, lines);
    PlotOf p(format, deviceType);
    QCOMPARE(p.plot.lines().size(), lines);
    // The lines built and the table that feeds them must have the same length. A line added to one
    // side alone fails here, before any record is fed.
    QCOMPARE(int(plotDataLineFeed(deviceType == 0, format).size()), lines);
}

// Pins the order of the whole set; the colour checks below index into it, 3 being the computed
// heading, 15 the magnetic module and 16 the temperature.
void TestPlotLineSets::format0WithMagnetometers()
{
    PlotOf p(0, WithMagnetometers);
    QCOMPARE(p.names(), QStringList({"TALVO heading (deg)", "TALVO pitch (deg)", "TALVO roll (deg)",
                                     "Mag/Acc heading (deg)", "Accel pitch (deg)", "Accel roll (deg)",
                                     "Gyro X (deg/s)", "Gyro Y (deg/s)", "Gyro Z (deg/s)", "Accelerometer X (g)",
                                     "Accelerometer Y (g)", "Accelerometer Z (g)", "Magnetometer X (nT)",
                                     "Magnetometer Y (nT)", "Magnetometer Z (nT)", "Magnetic module (nT)",
                                     "Temperature (deg C)"}));
    QCOMPARE(p.shown(), QStringList({"TALVO heading (deg)", "Mag/Acc heading (deg)"}));
    QCOMPARE(p.plot.lines()[0]->colour, QColor("#ff0000"));
    QCOMPARE(p.plot.lines()[3]->colour, QColor("#4400ff"));
    QCOMPARE(p.plot.lines()[15]->colour, QColor("#00cc55"));
    QCOMPARE(p.plot.lines()[16]->colour, QColor("#ffaa00"));
}

void TestPlotLineSets::format12OnTheLensetDevice()
{
    PlotOf p(12, Lenset);
    QCOMPARE(p.names(), kFullMagnetometerlessNames);
    // On this device pitch and roll start visible instead of the heading, which is what other
    // devices show at the start of the same orientation lines.
    QCOMPARE(p.shown(), QStringList({"TALVO pitch (deg)", "TALVO roll (deg)"}));
    P_Data r{};
    // An all-zero record is enough here: only the number of points is checked, one for each of the
    // 28 lines.
    p.plot.addDataPoints(0.0, r, &p.params, 117, 12);
    int points = 0;
    for (const PlotLine* l : p.plot.lines())
        points += int(l->points.size());
    QCOMPARE(points, 28);
    QCOMPARE(p.plot.lines()[20]->colour, QColor("#f0f0f0"));   // "Height GNSS (m)" outside format 11

    // Gyros shown only in the inertial-unit formats.
    PlotOf imu(26, Lenset);
    QCOMPARE(imu.shown(), QStringList({"Gyro X (deg/s)", "Gyro Y (deg/s)", "Gyro Z (deg/s)"}));
    // Positions 0 to 5 are the gyros and accelerometers, 6 to 9 the magnetometer lines, 10 the
    // temperature, and from 11 on the barometer lines, so a line inserted earlier shifts these
    // slices.
    QCOMPARE(imu.names().mid(6, 4), QStringList({"Magnetometer X (nT)", "Magnetometer Y (nT)", "Magnetometer Z (nT)",
                                                 "Magnetic module (nT)"}));
    QCOMPARE(imu.names().mid(11), QStringList({"Baro Temp.  (deg C)", "Baro Press. (Pa)"}));
}

// All three plots have the wave height setting on; only format 13 reacts to it by renaming its
// pressure line.
void TestPlotLineSets::waveHeightOnlyInBarometricFormats()
{
    PlotOf f13(13, WithMagnetometers, 0, 1);
    const QStringList n13 = f13.names();
    // The pressure line is looked for second from the end because the barometer block runs
    // temperature, pressure, altitude. Format 27 ends with the pressure itself, so there it is the
    // last name.
    QCOMPARE(n13.at(n13.size() - 2), QString("Wave Height (m)"));
    QVERIFY(!n13.contains("Baro Press. (Pa)"));
    PlotOf f12(12, WithMagnetometers, 0, 1);
    QCOMPARE(f12.names().at(f12.names().size() - 2), QString("Baro Press. (Pa)"));
    PlotOf f27(27, WithMagnetometers, 0, 1);
    QCOMPARE(f27.names().constLast(), QString("Baro Press. (Pa)"));
}

// Builds the same format with height modes 1 and 2 and lists the positions whose names differ.
// Exactly three may change; any other difference shows up as an extra entry in the list.
void TestPlotLineSets::heaveNamesInFormat32()
{
    PlotOf altitude(32, WithMagnetometers, 1);
    PlotOf heave(32, WithMagnetometers, 2);
    const QStringList a = altitude.names();
    const QStringList h = heave.names();
    // Equal sizes are needed before the pairwise loops, which index both lists with one counter.
    QCOMPARE(a.size(), h.size());
    QStringList changed;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i] != h[i])
            changed << QString("%1 -> %2").arg(a[i], h[i]);
    }
    QCOMPARE(changed, QStringList({"Altitude (m) -> Heave (m)", "Linear motion altitude (m) -> Linear motion heave (m)",
                                   "Linear rate altitude (m/s) -> Linear rate heave (m/s)"}));
    // The fed fields do not change with the names.
    const DistinctRecord rec;
    // Each plot is fed with its own parameters. As every field holds its own value, equal points
    // prove an equal source: "Linear motion altitude (m)" and "Linear motion heave (m)" both show
    // 24.
    altitude.plot.addDataPoints(0, rec.r, &altitude.params, 117, 32);
    heave.plot.addDataPoints(0, rec.r, &heave.params, 117, 32);
    for (int i = 0; i < a.size(); ++i)
        QCOMPARE(heave.plot.lines()[i]->points[0].y(), altitude.plot.lines()[i]->points[0].y());
    // Mode 3 gives the sentence height line of format 18 its heave name too.
    PlotOf sentence(18, WithMagnetometers, 3);
    QCOMPARE(sentence.names().constLast(), QString("Heave (m)"));
}

void TestPlotLineSets::format34()
{
    // These short sets start with the same visible lines on both devices, unlike the orientation
    // lines of the longer formats, where the Lenset device swaps heading for pitch and roll.
    for (int type : {WithMagnetometers, Lenset}) {
        PlotOf p(34, type);
        QCOMPARE(p.names(), QStringList({"TALVO pitch (deg)", "TALVO roll (deg)", "Heave (m)"}));
        QCOMPARE(p.shown(), QStringList({"Heave (m)"}));
        PlotOf tss1(19, type);
        QCOMPARE(tss1.shown(), QStringList({"TALVO pitch (deg)"}));
        PlotOf hehdt(33, type);
        // Every line of format 33 starts hidden, so an empty list is the expected result and does
        // not mean that the set is empty.
        QVERIFY(hehdt.shown().isEmpty());
        QCOMPARE(hehdt.names().constLast(), QString("Heave (cm)"));
    }
}

void TestPlotLineSets::gnssColoursOfFormat11()
{
    PlotOf p(11, WithMagnetometers);
    const QStringList n = p.names();
    // Finds the line by its name, since its position differs between formats. The name must be in
    // the set: indexOf gives -1 for an absent one, which is no valid index.
    auto colour = [&](const char* name) { return p.plot.lines()[n.indexOf(name)]->colour; };
    QCOMPARE(colour("Height GNSS (m)"), QColor("#0000ff"));
    QCOMPARE(colour("V_N GNSS (m/s)"), QColor("#ff0000"));
    QCOMPARE(colour("V_E GNSS (m/s)"), QColor("#000000"));
    QCOMPARE(colour("V_V GNSS (m/s)"), QColor("#0000ff"));
    // Format 29 has the same vertical velocity line with its usual colour, which shows that the
    // other colours belong to format 11 alone.
    PlotOf q(29, WithMagnetometers);
    QCOMPARE(q.plot.lines()[q.names().indexOf("V_V GNSS (m/s)")]->colour, QColor("#8800dd"));
}

namespace {

// The line table's rows: name, colour, shown at start.
struct LineRow
{
    QString name;
    QString colour;
    bool shown;
};
using LineRows = QList<LineRow>;

// The flag means the Lenset device and not the lack of magnetometers: NoMagnetometers rows pass
// false and keep the heading visible.
LineRows orientation(bool lenset)
{
    return {{"TALVO heading (deg)", "#ff0000", !lenset}, {"TALVO pitch (deg)", "#6600ee", lenset},
            {"TALVO roll (deg)", "#8800dd", lenset}};
}
const LineRows computedHeading = {{"Mag/Acc heading (deg)", "#4400ff", true}};
const LineRows computedTilt = {{"Accel pitch (deg)", "#ee0022", false}, {"Accel roll (deg)", "#dd0044", false}};
// The inertial-unit formats 26 and 27 start with the gyros visible, the others here with them
// hidden; the colours stay the same.
LineRows gyros(bool shown)
{
    return {{"Gyro X (deg/s)", "#0000ff", shown}, {"Gyro Y (deg/s)", "#ff0000", shown}, {"Gyro Z (deg/s)", "#000000", shown}};
}
// Colours are chosen within a block and repeat between blocks: blue, red and black serve the
// gyros, accelerometers and magnetometers alike. A line is therefore identified by its place and
// name, never by its colour.
const LineRows accelerometers = {{"Accelerometer X (g)", "#0000ff", false},
                                 {"Accelerometer Y (g)", "#ff0000", false},
                                 {"Accelerometer Z (g)", "#000000", false}};
const LineRows magnetometers = {{"Magnetometer X (nT)", "#0000ff", false}, {"Magnetometer Y (nT)", "#ff0000", false},
                                {"Magnetometer Z (nT)", "#000000", false}, {"Magnetic module (nT)", "#00cc55", false}};
const LineRows temperature = {{"Temperature (deg C)", "#ffaa00", false}};
const LineRows position = {{"Latitude  (deg)", "#ee0022", false},
                           {"Longitude (deg)", "#dd0044", false},
                           {"Altitude (m)", "#0000ff", false}};
const LineRows velocity = {{"V_N (m/s)", "#ff0000", false}, {"V_E (m/s)", "#000000", false}, {"V_V (m/s)", "#0000ff", false}};
// Holds the altitude names because the test builds its plots with height mode 0; with mode 2 the
// first and fourth rows would be named heave.
const LineRows linearMotion = {{"Linear motion altitude (m)", "#ee0022", false}, {"Linear motion surge (m)", "#2F4F4F", false},
                               {"Linear motion sway  (m)", "#0000ff", false}, {"Linear rate altitude (m/s)", "#6A5ACD", false},
                               {"Linear rate surge (m/s)", "#CD853F", false}, {"Linear rate sway  (m/s)", "#00BFFF", false}};
// The colours outside format 11, which has its own for the height and the three velocities.
const LineRows gnss = {{"Latitude GNSS (deg)", "#ee0022", false}, {"Longitude GNSS (deg)", "#2F4F4F", false},
                       {"Height GNSS (m)", "#f0f0f0", false},     {"Trk_gnd (deg)", "#ffaa00", false},
                       {"V_N GNSS (m/s)", "#00cc55", false},      {"V_E GNSS (m/s)", "#4400ff", false},
                       {"V_V GNSS (m/s)", "#8800dd", false}};
const LineRows gnssHeading = {{"Heading GNSS (deg)", "#ff0000", false}};
const LineRows barometer = {{"Baro Temp.  (deg C)", "#6600ee", false}, {"Baro Press. (Pa)", "#8800dd", false},
                            {"Baro Alt.   (m)", "#4400ff", false}};
const LineRows aiding = {{"Odometer (m)", "#336600", false},   {"Air Speed (kt)", "#66ccff", false},
                         {"N_Wind (kt)", "#ff9999", false},    {"E_Wind (kt)", "#660033", false},
                         {"Ext_Lat (deg)", "#006666", false},  {"Ext_Long (deg)", "#0099cc", false},
                         {"Ext_Alt (m)", "#9900ff", false},    {"Dopp_Shift (cm/s)", "#666699", false}};
const LineRows tss1 = {{"Linear acceleration H_Acc (m/s2)", "#ee0022", false},
                       {"Linear acceleration V_Acc (m/s2)", "#dd0044", false},
                       {"Heave (cm)", "#6600ee", false}};

} // namespace
// Lets QTest store the row list as a column type. It specialises a template, so it has to stand
// outside the anonymous namespace and before the first use in addColumn.
Q_DECLARE_METATYPE(LineRows)

void TestPlotLineSets::everyLineHasItsColourAndStartVisibility_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("device");
    QTest::addColumn<LineRows>("rows");
    // The blocks add up to 42 rows, the count given for format 36 in the line count test. The
    // Lenset row below leaves out the computed heading and the four magnetometer lines, which
    // makes 37.
    QTest::newRow("36 with magnetometers: every block but linear motion")
        << 36 << int(WithMagnetometers)
        << (orientation(false) + computedHeading + computedTilt + gyros(false) + accelerometers + magnetometers + temperature
            + position + velocity + gnss + gnssHeading + barometer + aiding);
    QTest::newRow("36 on the Lenset device")
        << 36 << int(Lenset)
        << (orientation(true) + computedTilt + gyros(false) + accelerometers + temperature + position + velocity + gnss
            + gnssHeading + barometer + aiding);
    QTest::newRow("32: linear motion")
        << 32 << int(WithMagnetometers)
        << (orientation(false) + computedHeading + computedTilt + gyros(false) + accelerometers + magnetometers + temperature
            + position + velocity + linearMotion + gnss + gnssHeading + barometer);
    // The height line is written out here because it differs from the position block: it stands
    // without latitude and longitude and has the colour #6600ee instead of #0000ff.
    QTest::newRow("17: sentence height")
        << 17 << int(NoMagnetometers)
        << (orientation(false) + computedTilt + gyros(false) + accelerometers + temperature
            + LineRows{{"Altitude (m)", "#6600ee", false}});
    QTest::newRow("27: gyros shown, magnetometers on any device")
        << 27 << int(NoMagnetometers)
        << (gyros(true) + accelerometers + magnetometers + temperature + LineRows{{"Baro Press. (Pa)", "#8800dd", false}});
    // The orientation block does not fit: this format has no heading line and starts with pitch
    // visible but roll hidden, on the Lenset device as well.
    QTest::newRow("19: TSS1") << 19 << int(Lenset)
                              << (LineRows{{"TALVO pitch (deg)", "#6600ee", true}, {"TALVO roll (deg)", "#8800dd", false}}
                                  + tss1);
    QTest::newRow("34: Seatex heave")
        << 34 << int(WithMagnetometers)
        << LineRows{{"TALVO pitch (deg)", "#6600ee", false}, {"TALVO roll (deg)", "#8800dd", false}, {"Heave (m)", "#2F4F4F", true}};
}

// Changing a line's colour or its start visibility shows here, row by row of the line table.
void TestPlotLineSets::everyLineHasItsColourAndStartVisibility()
{
    QFETCH(int, format);
    QFETCH(int, device);
    QFETCH(LineRows, rows);
    PlotOf p(format, device);
    const QList<PlotLine*>& lines = p.plot.lines();
    // Must come before the loop: a failed QCOMPARE leaves the function, so lines[i] is never read
    // past a shorter set.
    QCOMPARE(lines.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString where = QString("line %1 (%2)").arg(i).arg(rows[i].name);
        QCOMPARE(lines[i]->name, rows[i].name);
        // The message carries the row number, the name and the colour found, which a failure deep
        // in a set of 42 lines needs.
        QVERIFY2(lines[i]->colour == QColor(rows[i].colour), qPrintable(where + ": " + lines[i]->colour.name()));
        QVERIFY2(lines[i]->visible == rows[i].shown, qPrintable(where + ": visibility"));
        QCOMPARE(lines[i]->width, 4.0);
    }
}

// The set depends on the format alone, as addPositionLines takes no parameters: both lines, the
// relative position only, or none.
void TestPlotLineSets::positionLines_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("names");
    const QStringList both{"Position Rel. (m)", "GNSS pos. (m)"};
    for (int f : {11, 12, 13, 15, 24, 25, 29, 30, 31, 32, 36, 37})
        QTest::addRow("%d", f) << f << both;
    for (int f : {14, 20, 21})
        QTest::addRow("%d", f) << f << QStringList{"Position Rel. (m)"};
    for (int f : {0, 16, 26, 38, 40})
        QTest::addRow("%d", f) << f << QStringList{};
}

void TestPlotLineSets::positionLines()
{
    QFETCH(int, format);
    QFETCH(QStringList, names);
    TrevantPlot plot;
    plot.addPositionLines(117, uchar(format));
    QStringList got;
    for (const PlotLine* l : plot.lines()) {
        got << l->name;
        QVERIFY(l->visible);
    }
    QCOMPARE(got, names);
    // The size checks keep the index valid for formats that have no line or only one.
    if (!names.isEmpty())
        QCOMPARE(plot.lines()[0]->colour, QColor(Qt::red));
    if (names.size() == 2)
        QCOMPARE(plot.lines()[1]->colour, QColor(Qt::cyan));
}

// Checks the raw code lines from names to points. Each source gets its own range of numbers, so
// the list of values at the end shows which word feeds which line.
void TestPlotLineSets::adcLines()
{
    TrevantPlot plot;
    plot.setUpdateMode(2);
    plot.addAdcLines(117);
    QStringList names;
    for (const PlotLine* l : plot.lines())
        names << l->name;
    QCOMPARE(names, QStringList({"Gyro X (code)", "Gyro Y (code)", "Gyro Z (code)", "Accelerometer X (code)",
                                 "Accelerometer Y (code)", "Accelerometer Z (code)", "Magnetometer X (code)",
                                 "Magnetometer Y (code)", "Magnetometer Z (code)", "Temperature GX (code)",
                                 "Temperature GY (code)", "Temperature GZ (code)", "Temperature AX (code)",
                                 "Temperature AY (code)", "Temperature AZ (code)", "Temperature MX (code)",
                                 "Temperature MY (code)", "Temperature MZ (code)", "Temperature common (code)",
                                 "Zero (code)"}));
    // Only the three gyro lines start visible.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(plot.lines()[i]->visible, i < 3);
    QCOMPARE(plot.lines()[9]->colour, QColor("#aa00ff"));
    QCOMPARE(plot.lines()[19]->colour, QColor("#00cc55"));

    P_Data r{};
    for (int i = 0; i < 3; ++i) {
        r.gyroRaw[i] = 100 + i;
        // Negative codes must reach the plot with their sign, -200 staying -200.
        r.accRaw[i] = -200 - i;
        r.magRaw[i] = 300 + i;
    }
    for (int k = 0; k < 9; ++k)
        r.thermoWords[k] = 1000 + k * 8;
    // These two fill the last two lines: position 18, "Temperature common (code)", shows this word
    // and position 19, "Zero (code)", shows adcTemperature.
    r.lastSubFrameWord = 4242;
    r.adcTemperature = -77;
    plot.addAdcPoints(1.5, r, 117);
    QList<double> ys;
    for (const PlotLine* l : plot.lines()) {
        QCOMPARE(l->points.size(), 1);
        QCOMPARE(l->points[0].x(), 1.5);
        ys << l->points[0].y();
    }
    QCOMPARE(ys, QList<double>({100, 101, 102, -200, -201, -202, 300, 301, 302, 1000, 1008, 1016, 1024, 1032, 1040,
                                1048, 1056, 1064, 4242, -77}));
}

// Each row names the set that is built and the one that is then fed. In the first, 33 lines meet a
// feed of 28; in the second, 12 meet 17; in the last, 17 lines meet a feed with none.
void TestPlotLineSets::setBuiltForAnotherFormatOrDeviceIsNotFed_data()
{
    QTest::addColumn<int>("builtFormat");
    QTest::addColumn<int>("builtType");
    QTest::addColumn<int>("fedFormat");
    QTest::addColumn<int>("fedType");
    QTest::newRow("device lost its magnetometers") << 12 << 0 << 12 << 5;
    QTest::newRow("device gained magnetometers") << 0 << 5 << 0 << 0;
    QTest::newRow("shorter format") << 12 << 0 << 2 << 0;
    QTest::newRow("longer format") << 2 << 0 << 36 << 0;
    QTest::newRow("format without lines") << 0 << 0 << 1 << 0;
}

void TestPlotLineSets::setBuiltForAnotherFormatOrDeviceIsNotFed()
{
    QFETCH(int, builtFormat);
    QFETCH(int, builtType);
    QFETCH(int, fedFormat);
    QFETCH(int, fedType);
    PlotOf p(builtFormat, builtType);
    // Separate parameters stand for settings that changed after the plot was built; the plot still
    // has its old lines.
    PParam other;
    other.image.Params.DeviceType = quint8(fedType);
    P_Data r{};
    p.plot.addDataPoints(1.0, r, &other, 117, uchar(fedFormat));
    p.plot.addAdcPoints(1.0, r, 117);
    // A refused record leaves every line empty. Filling just the lines that happen to match would
    // put values under wrong names.
    for (const PlotLine* l : p.plot.lines())
        QVERIFY(l->points.isEmpty());
    // The ADC feeder leaves a data set alone too, and the data feeder an ADC set.
    TrevantPlot adc;
    adc.addAdcLines(117);
    adc.addDataPoints(1.0, r, &other, 117, uchar(fedFormat));
    for (const PlotLine* l : adc.lines())
        QVERIFY(l->points.isEmpty());
}

// The time is the record's count divided by the rate: 250 records at 100 give 2.5. A rate of 0
// must return 0 and not divide.
void TestPlotLineSets::recordTimeWithoutRateIsZero()
{
    P_Data r{};
    r.packageCount = 250;
    QCOMPARE(plotRecordTime(r, 100), 2.5);
    QCOMPARE(plotRecordTime(r, 0), 0.0);
}

// The plots are widgets and need a QApplication, which this macro creates before it runs the
// tests. The moc file is included after it because the Q_OBJECT class is defined in this source
// and not in a header.
QTEST_MAIN(TestPlotLineSets)
#include "tst_plotlinesets.moc"
