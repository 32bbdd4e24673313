// "Sensors options": what its widgets show and OK stores for each field, the range byte, the
// recomputed device fields, singular scale matrices, and what each program type shows.

#include "optionsfixture.h"

#include "kernel/link/pmatrix.h"
#include "options/optionssensors.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <cmath>

using namespace optionstest;

class TestOptionsSensors : public QObject
{
    Q_OBJECT

private slots:
    void untouchedOkKeepsTheDerivedFields_data();
    void untouchedOkKeepsTheDerivedFields();
    void editedScaleMatrixRecomputesItsFields_data();
    void editedScaleMatrixRecomputesItsFields();
    void storedValueShownAndStoredBack_data();
    void storedValueShownAndStoredBack();
    void rangeByte_data();
    void rangeByte();
    void rangeChosenBesideAnUnknownOne();
    void derivedFieldsGiveTheScaleMatricesBack();
    void editingGSensitivityChangesOnlyItAndPc();
    void editedScaleFactorDerivesAsWorkedByHand_data();
    void editedScaleFactorDerivesAsWorkedByHand();
    void editedIronElementLandsInItsBytes();
    void singularScaleMatrixKeepsItsDeviceFields_data();
    void singularScaleMatrixKeepsItsDeviceFields();
    void refusedMatricesNamedWhereEdited_data();
    void refusedMatricesNamedWhereEdited();
    void cancelAndCloseChangeNothing_data();
    void cancelAndCloseChangeNothing();
    void openingTwiceShowsTheSame();
    void programTypeShows_data();
    void programTypeShows();
};

namespace {

constexpr const char *kIronSoft[] = {"Tm_c", "Tm_c_OptoVEM", "Tm_c_2D2T", "Tm_c_Z", "Tm_c_AC"};
constexpr const char *kIronHard[] = {"Hm0", "Hm0_OptoVEM", "Hm0_2D2T", "Hm0_Z", "Hm0_AC"};
constexpr const char *kThermo[] = {"ga1", "ga2", "gpoly1", "gpoly2", "aa1", "aa2",
                                   "apoly1", "apoly2", "ma1", "ma2", "mpoly1", "mpoly2"};
// The device fields OK derives from the scale matrices.
constexpr std::initializer_list<const char *> kDerived = {"R_cp", "P_c", "K_cp", "M_cp", "K_cm0", "R_cm0", "M_cm0"};

void setAll(TPrmData &image, const char *name, std::initializer_list<double> values)
{
    int i = 0;
    for (double v : values)
        setField(image, name, i++, v);
}

// Every field the dialog shows holds a value its widget shows exactly (binary fractions with
// few decimals); every other byte, the derived device fields included, a pattern.
TPrmData sensorsImage(quint8 programType)
{
    TPrmData image;
    fillPattern(image);
    image.ProgramType = programType;
    setAll(image, "N_c", {80.5, 0.25, -0.125, 0.5, 79.75, 0.375, -0.25, 0.125, 81});
    setAll(image, "Uw00", {1.5, -2.25, 3.125});
    setAll(image, "B_c", {0.5, 0.0625, 0, -0.03125, 0.25, 0, 0, 0.015625, 0.125});
    setAll(image, "Q_c", {4000.5, 1.5, -2.5, 0.75, 3999.25, 0, 12.5, 0, 4001});
    setAll(image, "Ua00", {-15.5, 7.25, 0});
    setAll(image, "M_c", {0.0009765625, 0.5, 0, 0, 0.0029296875, 0.25, 0.125, 0, 0.0048828125});
    setAll(image, "Um00", {0.0009765625, -12.5, 100});
    for (int s = 0; s < 5; ++s) {
        for (int k = 0; k < 9; ++k)
            setField(image, kIronSoft[s], k, (k % 4 == 0 ? 1.0 : 0.0) + s * 0.25 + k * 0.015625);
        for (int k = 0; k < 3; ++k)
            setField(image, kIronHard[s], k, -50.5 + s * 10 + k);
    }
    image.Params.CalibrType = 200;
    image.Params.ClbCount = 17;
    image.Params.ClbSuccess = 1;
    image.Params.ThermoCompType = 1;
    int n = 0;
    for (const char *f : kThermo) {
        for (int k = 0; k < 6; ++k)
            setField(image, f, k, (k - 3) * 0.5 + n * 0.125);
        ++n;
    }
    image.Params.T_Nominal_0 = -1234;
    const qint16 nominal[8] = {-32768, 32767, 0, 100, -100, 5, 6, 7};
    std::memcpy(image.Params.T_Nominal_1_8, nominal, sizeof nominal);
    setAll(image, "SFG", {0.5});
    setAll(image, "SFA", {-0.25});
    setAll(image, "SFM", {0.125});
    setAll(image, "BiasG", {12.25});
    setAll(image, "BiasA", {-999.5});
    setAll(image, "BiasM", {0.75});
    image.Params.sensorsSet = 0x35;
    image.Params.Accel_var = 1;
    image.Params.Mag_var = 2;
    image.Params.rotated_sensors = 1;
    image.Params.Gyro_Bandwidth = 6;
    image.Params.Accel_Bandwidth = 0;
    image.Params.Output_var = 2;
    return image;
}

// The nine floats of a 3 x 3 field (fields of the packed image may lie at any address).
PMatrix matrixOf(const TPrmData &image, const char *name)
{
    double v[9];
    for (int k = 0; k < 9; ++k)
        v[k] = field(image, name, k);
    return PMatrix(3, 3, v);
}

// The image with its device fields derived from its scale matrices as the working set does.
TPrmData derived(const TPrmData &image)
{
    PParam set;
    set.image = image;
    set.setGyroScaleMatrix(matrixOf(image, "N_c"));
    set.setAccScaleMatrix(matrixOf(image, "Q_c"));
    set.setMagScaleMatrix(matrixOf(image, "M_c"));
    return set.image;
}

// The image with the device fields of the named scale matrices derived as the working set does
// (the others as they are).
TPrmData derivedFor(const TPrmData &image, std::initializer_list<const char *> matrices)
{
    PParam set;
    set.image = image;
    for (const char *m : matrices) {
        if (qstrcmp(m, "N_c") == 0)
            set.setGyroScaleMatrix(matrixOf(image, "N_c"));
        else if (qstrcmp(m, "Q_c") == 0)
            set.setAccScaleMatrix(matrixOf(image, "Q_c"));
        else if (qstrcmp(m, "M_c") == 0)
            set.setMagScaleMatrix(matrixOf(image, "M_c"));
    }
    return set.image;
}

bool near(double a, double b, double relative)
{
    return std::fabs(a - b) <= relative * std::max(1.0, std::fabs(b));
}

void accept(PParam &set)
{
    OptionsSensors dialog(&set, nullptr);
    dialog.accept();
}

} // namespace

// An untouched OK leaves the calibration as the device stores it: the derived device fields (here
// a pattern, as no program derives them) keep their bytes, and nothing is reported. Erased memory
// (every byte 0xFF: NaN floats, shown as 0) stays erased; scale factors beyond their boxes are
// stored as the boxes show them, but the user changed no calibration, so nothing is derived.
void TestOptionsSensors::untouchedOkKeepsTheDerivedFields_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("start");
    for (int type : {117, 60, 96, 215, 222, 226}) {
        QTest::addRow("type %d", type) << type << QByteArray("sample");
        QTest::addRow("type %d, erased memory", type) << type << QByteArray("erased");
        QTest::addRow("type %d, scale factors beyond their boxes", type) << type << QByteArray("beyond");
    }
}

void TestOptionsSensors::untouchedOkKeepsTheDerivedFields()
{
    QFETCH(int, type);
    QFETCH(QByteArray, start);
    MessageRecorder messages;
    PParam set;
    set.image = sensorsImage(quint8(type));
    if (start == "erased") {
        std::memset(&set.image, 0xFF, sizeof set.image);
        set.image.ProgramType = quint8(type);
    }
    // Values beyond their boxes (255 in the success box of 0..1 in erased memory, scale factors
    // beyond +-100000) are shown as they are and kept like any other.
    if (start == "beyond") {
        setField(set.image, "N_c", 0, 250000);
        setField(set.image, "Q_c", 8, -250000);
        setField(set.image, "M_c", 4, 300000);
        set.image.Params.ClbSuccess = 46;
    }
    const TPrmData expected = set.image;
    QSignalSpy changed(&set, &PParam::changed);
    accept(set);
    QCOMPARE(differences(expected, set.image), QStringList());
    QCOMPARE(changed.count(), 0);
    QCOMPARE(messages.messages.size(), 0);
}

// A scale matrix the user edits has its device fields recomputed, and only those: the matrices
// left alone keep theirs as stored.
void TestOptionsSensors::editedScaleMatrixRecomputesItsFields_data()
{
    QTest::addColumn<QByteArray>("widget");
    QTest::addColumn<double>("value");
    QTest::addColumn<QStringList>("recomputed"); // scale matrices whose device fields follow
    QTest::addColumn<QStringList>("moved");      // the device fields that change
    QTest::newRow("N_c") << QByteArray("N_c_01") << 0.75 << QStringList{"N_c"} << QStringList{"N_c", "R_cp", "R_cm0", "P_c"};
    QTest::newRow("N_c diagonal") << QByteArray("N_c_11") << 80.25 << QStringList{"N_c"}
                                  << QStringList{"N_c", "R_cp", "R_cm0", "P_c"};
    QTest::newRow("Q_c") << QByteArray("Q_c_10") << -1.25 << QStringList{"Q_c"} << QStringList{"Q_c", "K_cp", "K_cm0"};
    QTest::newRow("M_c") << QByteArray("M_c_22") << 0.005 << QStringList{"M_c"} << QStringList{"M_c", "M_cp", "M_cm0"};
    QTest::newRow("a bias: nothing derived") << QByteArray("Uw00_1") << 4.5 << QStringList{} << QStringList{"Uw00"};
}

void TestOptionsSensors::editedScaleMatrixRecomputesItsFields()
{
    QFETCH(QByteArray, widget);
    QFETCH(double, value);
    QFETCH(QStringList, recomputed);
    QFETCH(QStringList, moved);
    MessageRecorder messages;
    PParam set;
    set.image = sensorsImage(117);
    const TPrmData before = set.image;
    {
        OptionsSensors dialog(&set, nullptr);
        dialog.findChild<QDoubleSpinBox *>(widget)->setValue(value);
        dialog.accept();
    }
    QCOMPARE(messages.messages.size(), 0);
    // Every field that moved is one of those expected, and each expected one moved.
    TPrmData edited = before;
    for (const QString &f : moved) {
        const QByteArray name = f.toLatin1();
        copyFields(edited, set.image, {name.constData()});
        TPrmData only = before;
        copyFields(only, set.image, {name.constData()});
        QVERIFY2(!differences(before, only).isEmpty(), name.constData());
    }
    QCOMPARE(differences(edited, set.image), QStringList());
    // Recomputed from the edited matrix as the working set derives them.
    TPrmData expected = edited;
    for (const QString &m : recomputed)
        expected = derivedFor(expected, {m == QLatin1String("N_c") ? "N_c" : m == QLatin1String("Q_c") ? "Q_c" : "M_c"});
    QCOMPARE(differences(expected, set.image), QStringList());
}

void TestOptionsSensors::storedValueShownAndStoredBack_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("widget");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("element");
    QTest::addColumn<double>("stored");
    QTest::addColumn<QVariant>("shown"); // null: not compared
    QTest::addColumn<double>("after");

    auto row = [](const char *name, int type, const char *widget, const char *field, int element, double stored,
                  QVariant shown, double after) {
        QTest::newRow(name) << type << QByteArray(widget) << QByteArray(field) << element << stored << shown << after;
    };
    // Within the box's range: shown to its decimals, every digit kept. Beyond it: the bound.
    row("N_c 1.23456789", 117, "N_c_01", "N_c", 1, 1.23456789, 1.234568, 1.23456789);
    row("N_c 1.23456789 in type 60", 60, "N_c_01", "N_c", 1, 1.23456789, 1.234568, 1.23456789);
    row("N_c 250000: shown as it is, kept", 117, "N_c_00", "N_c", 0, 250000, 250000.0, 250000);
    row("Q_c -250000", 96, "Q_c_22", "Q_c", 8, -250000, -250000.0, -250000);
    row("M_c ten decimals", 117, "M_c_01", "M_c", 1, 0.000012345678912, 0.0000123457, 0.000012345678912);
    row("Um00 ten decimals in type 60", 60, "Um00_1", "Um00", 1, 0.000012345678912, 0.0000123457,
        0.000012345678912);
    row("Uw00 six decimals", 215, "Uw00_2", "Uw00", 2, -7.0000004, -7.0, -7.0000004);
    row("unchosen iron set in type 60", 60, "Tm_c_AC_22", "Tm_c_AC", 8, 1.1234567, 1.123457, 1.1234567);
    row("hard iron beyond the range", 117, "Hm0_OptoVEM_0", "Hm0_OptoVEM", 0, 1e6, 1e6, 1e6);
    row("success 2", 117, "ClbSuccess", "ClbSuccess", 0, 2, 2, 2);
    row("success 255 in type 60, page removed: kept", 60, "ClbSuccess", "ClbSuccess", 0, 255, 255, 255);
    row("N_c 250000 in type 60, page removed: kept", 60, "N_c_00", "N_c", 0, 250000, 250000.0, 250000);
    row("calibration type 255", 117, "CalibrType", "CalibrType", 0, 255, 255, 255);
    row("thermo type 2: no button, kept", 117, "ThermoCompTypeP", "ThermoCompType", 0, 2, false, 2);
    row("thermo type 0", 222, "ThermoCompTypeA", "ThermoCompType", 0, 0, true, 0);
    row("thermo type 1 in type 60", 60, "ThermoCompTypeP", "ThermoCompType", 0, 1, true, 1);
    row("thermal slope below the decimals", 117, "ga2_12", "ga2", 5, 0.0000004, 0.0, 0.0000004);
    row("polynomial term", 226, "mpoly2_10", "mpoly2", 3, -0.0000126, -0.000013, -0.0000126);
    row("nominal at the field's low end", 117, "T_Nominal_0", "T_Nominal_0", 0, -32768, -32768, -32768);
    row("nominal at the field's high end", 60, "T_Nominal_1_8_7", "T_Nominal_1_8", 7, 32767, 32767, 32767);
    row("thermometer scale 0.1234567", 117, "SFG", "SFG", 0, 0.1234567, 0.123457, 0.1234567);
    row("thermometer scale 250", 117, "SFM", "SFM", 0, 250, 250.0, 250);
    row("thermometer bias 12.345", 117, "BiasG", "BiasG", 0, 12.345, 12.35, 12.345);
    row("thermometer bias 2000", 117, "BiasG", "BiasG", 0, 2000, 2000.0, 2000);
    row("thermometer bias -1000.004", 96, "BiasM", "BiasM", 0, -1000.004, -1000.0, -1000.004);
    // A code without an item: an extra last item naming it, kept.
    row("gyro bandwidth 9", 117, "gyroBandWidth_CB", "Gyro_Bandwidth", 0, 9, 7, 9);
    row("gyro bandwidth 6", 60, "gyroBandWidth_CB", "Gyro_Bandwidth", 0, 6, 6, 6);
    row("acc bandwidth 3", 117, "accelBandWidth_CB", "Accel_Bandwidth", 0, 3, 1, 3);
    row("hidden acc variant 2", 96, "accSensorVariant", "Accel_var", 0, 2, 2, 2);
    row("hidden mag variant 2", 215, "magSensorVariant", "Mag_var", 0, 2, 2, 2);
    row("hidden mag variant 3", 215, "magSensorVariant", "Mag_var", 0, 3, 3, 3);
    row("hidden rotated sensors 7", 96, "rotateVesko_ADXL355_CB", "rotated_sensors", 0, 7, true, 7);
    row("rotated sensors 0", 117, "rotateVesko_ADXL355_CB", "rotated_sensors", 0, 0, false, 0);
    row("output variant 3", 117, "outputVariant_CB", "Output_var", 0, 3, 3, 3);
}

void TestOptionsSensors::storedValueShownAndStoredBack()
{
    QFETCH(int, type);
    QFETCH(QByteArray, widget);
    QFETCH(QByteArray, field);
    QFETCH(int, element);
    QFETCH(double, stored);
    QFETCH(QVariant, shown);
    QFETCH(double, after);

    PParam set;
    set.image = sensorsImage(quint8(type));
    setField(set.image, field.constData(), element, stored);
    OptionsSensors dialog(&set, nullptr);
    const QVariant value = shownValues(&dialog).value(QString::fromLatin1(widget));
    QVERIFY2(value.isValid(), widget.constData());
    if (shown.typeId() == QMetaType::Double)
        QVERIFY2(near(value.toDouble(), shown.toDouble(), 1e-12), qPrintable(value.toString()));
    else
        QCOMPARE(value, shown);

    TPrmData expected = set.image;
    dialog.accept();
    const PParamField *f = findImageField(QLatin1StringView(field));
    if (f->isFloat())
        QCOMPARE(float(optionstest::field(set.image, field.constData(), element)), float(after));
    else
        QCOMPARE(optionstest::field(set.image, field.constData(), element), after);
    // Nothing else changes: a scale matrix stored as its box shows it was not changed by the user,
    // so the device fields derived from it keep theirs.
    setField(expected, field.constData(), element, after);
    QCOMPARE(differences(expected, set.image), QStringList());
}

void TestOptionsSensors::rangeByte_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("gyro"); // shown item, empty: none
    QTest::addColumn<QString>("acc");
    QTest::addColumn<int>("after");

    // Older devices' single codes and a nibble 0 show the items they stand for; left alone, the
    // byte stays as stored.
    QTest::newRow("0") << 117 << 0 << "Gyro 0300 deg/s" << "Accel 2G" << 0;
    QTest::newRow("1") << 117 << 1 << "Gyro 0300 deg/s" << "Accel 2G" << 1;
    QTest::newRow("2") << 117 << 2 << "Gyro 0450 deg/s" << "Accel 2G" << 2;
    QTest::newRow("3") << 117 << 3 << "Gyro 0950 deg/s" << "Accel 2G" << 3;
    QTest::newRow("4") << 96 << 4 << "Gyro 0300 deg/s" << "Accel 6G" << 4;
    QTest::newRow("5") << 117 << 5 << "Gyro 0075 deg/s" << "Accel 6G" << 5;
    QTest::newRow("0x35") << 117 << 0x35 << "Gyro 0120 deg/s" << "Accel 15G" << 0x35;
    QTest::newRow("0x11") << 222 << 0x11 << "Gyro 0062 deg/s" << "Accel 2G" << 0x11;
    QTest::newRow("0x85") << 117 << 0x85 << "Gyro 0950 deg/s" << "Accel 15G" << 0x85;
    QTest::newRow("0x10: low nibble 0 reads as the first item") << 117 << 0x10 << "Gyro 0062 deg/s" << "Accel 2G" << 0x10;
    // A code beyond its list is shown as itself and kept.
    QTest::newRow("0x95: gyro code beyond the list") << 117 << 0x95 << "9" << "Accel 15G" << 0x95;
    QTest::newRow("0x0F: acc code beyond the list") << 117 << 0x0F << "Gyro 0062 deg/s" << "15" << 0x0F;
    QTest::newRow("0xFF: both beyond") << 226 << 0xFF << "15" << "15" << 0xFF;
    QTest::newRow("0x60: acc code 0 reads as the first item") << 117 << 0x60 << "Gyro 0450 deg/s" << "Accel 2G" << 0x60;
    // The boxes program type 60 disables keep the byte as stored.
    QTest::newRow("3 in type 60, disabled combos") << 60 << 3 << "Gyro 0950 deg/s" << "Accel 2G" << 3;
    QTest::newRow("5 in type 60") << 60 << 5 << "Gyro 0075 deg/s" << "Accel 6G" << 5;
    QTest::newRow("0x60 in type 60") << 60 << 0x60 << "Gyro 0450 deg/s" << "Accel 2G" << 0x60;
    QTest::newRow("0x95 in type 60") << 60 << 0x95 << "9" << "Accel 15G" << 0x95;
}

void TestOptionsSensors::rangeByte()
{
    QFETCH(int, type);
    QFETCH(int, stored);
    QFETCH(QString, gyro);
    QFETCH(QString, acc);
    QFETCH(int, after);

    PParam set;
    set.image = sensorsImage(quint8(type));
    set.image.Params.sensorsSet = quint8(stored);
    OptionsSensors dialog(&set, nullptr);
    QCOMPARE(dialog.findChild<QComboBox *>("gyroSensorSet")->currentText(), gyro);
    QCOMPARE(dialog.findChild<QComboBox *>("accSensorSet")->currentText(), acc);
    dialog.accept();
    QCOMPARE(int(set.image.Params.sensorsSet), after);
}

void TestOptionsSensors::rangeChosenBesideAnUnknownOne()
{
    struct Case { int stored; const char *combo; int pick; int after; };
    const Case cases[] = {
        {0x95, "gyroSensorSet", 2, 0x35}, // the unknown one chosen: a whole new byte
        {0x95, "accSensorSet", 0, 0x91},  // the known one changed: the unknown one is kept
        {0x0F, "gyroSensorSet", 7, 0x8F},
        // A range chosen beside an older single code: the byte both boxes show.
        {3, "accSensorSet", 1, 0x82},
        {5, "gyroSensorSet", 0, 0x12},
        {0x10, "gyroSensorSet", 2, 0x31},
        {0x60, "accSensorSet", 4, 0x65},
    };
    for (const Case &c : cases) {
        PParam set;
        set.image = sensorsImage(117);
        set.image.Params.sensorsSet = quint8(c.stored);
        OptionsSensors dialog(&set, nullptr);
        dialog.findChild<QComboBox *>(c.combo)->setCurrentIndex(c.pick);
        dialog.accept();
        QCOMPARE(int(set.image.Params.sensorsSet), c.after);
    }
}

void TestOptionsSensors::derivedFieldsGiveTheScaleMatricesBack()
{
    PParam set;
    set.image = sensorsImage(117);
    // Each matrix edited off its diagonal, so that OK derives the device fields of all three.
    TPrmData before = set.image;
    const struct { const char *widget; const char *field; int element; double value; } edits[] = {
        {"N_c_01", "N_c", 1, 0.3125}, {"Q_c_01", "Q_c", 1, 1.75}, {"M_c_01", "M_c", 1, 0.375}};
    {
        OptionsSensors dialog(&set, nullptr);
        for (const auto &e : edits) {
            dialog.findChild<QDoubleSpinBox *>(e.widget)->setValue(e.value);
            setField(before, e.field, e.element, e.value);
        }
        dialog.accept();
    }

    // A set that reads the device fields derives the matrices the dialog stored.
    PParam reread;
    reread.setParams(set.image.Params);
    for (const char *name : {"N_c", "Q_c", "M_c"}) {
        const PMatrix was = matrixOf(before, name);
        const PMatrix now = matrixOf(reread.image, name);
        for (int k = 0; k < 9; ++k) {
            const int r = k / 3, c = k % 3;
            // Within float precision of the row's diagonal element.
            const double scale = std::fabs(was(r, r)) + std::fabs(was(r, c));
            QVERIFY2(std::fabs(now(r, c) - was(r, c)) <= 2e-6 * scale,
                     qPrintable(QStringLiteral("%1[%2]: %3, was %4").arg(name).arg(k).arg(now(r, c)).arg(was(r, c))));
        }
    }
    // P_c = inverse(N_c) x B_c x pi / 180 / 9.8106.
    const PMatrix expected = matrixOf(before, "N_c").inverted() * matrixOf(before, "B_c") * (3.141592653589793 / 180 / 9.8106);
    const PMatrix pc = matrixOf(set.image, "P_c");
    for (int k = 0; k < 9; ++k)
        QVERIFY(near(pc(k / 3, k % 3), expected(k / 3, k % 3), 1e-6));
    QCOMPARE(float(field(set.image, "R_cm0", 1)), float(0.017453292519943295 / 79.75));
    QCOMPARE(float(field(set.image, "K_cm0", 2)), float(9.8106 / 4001));
    QCOMPARE(float(field(set.image, "M_cm0", 0)), float(1 / 0.0009765625));
}

// The g-sensitivity edited: B_c and P_c change, P_c = inverse(N_c) x B_c x pi / 180 / 9.8106; the
// scale factors and the rest of the gyro calibration keep their bytes.
void TestOptionsSensors::editingGSensitivityChangesOnlyItAndPc()
{
    PParam edited;
    edited.image = sensorsImage(117);
    const TPrmData before = edited.image;
    {
        OptionsSensors dialog(&edited, nullptr);
        dialog.findChild<QDoubleSpinBox *>("B_c_11")->setValue(2.5);
        dialog.accept();
    }
    QCOMPARE(field(edited.image, "B_c", 4), 2.5);
    TPrmData expected = before;
    copyFields(expected, edited.image, {"B_c", "P_c"});
    QCOMPARE(differences(expected, edited.image), QStringList());
    const PMatrix pc = matrixOf(edited.image, "P_c");
    const PMatrix want = matrixOf(before, "N_c").inverted() * matrixOf(edited.image, "B_c") * (3.141592653589793 / 180 / 9.8106);
    for (int k = 0; k < 9; ++k)
        QVERIFY(near(pc(k / 3, k % 3), want(k / 3, k % 3), 1e-6));
}

// One gyro scale factor edited in N_c = diag(80, 64, 50) with B_c = diag(0.5, 0.25, 0.125): the
// device fields derived from it, worked out by hand. With N_01 = 16, N^-1 = [[1/80, -16/5120, 0],
// [0, 1/64, 0], [0, 0, 1/50]], so R_cp = N^-1 diag(N) = [[1, -0.2, 0], [0, 1, 0], [0, 0, 1]],
// R_cm0 = (pi/180) / (80, 64, 50) and P_c = N^-1 B_c (pi/180) / 9.8106 with N^-1 B_c =
// [[0.00625, -0.00078125, 0], [0, 0.00390625, 0], [0, 0, 0.0025]].
void TestOptionsSensors::editedScaleFactorDerivesAsWorkedByHand_data()
{
    QTest::addColumn<QByteArray>("widget");
    QTest::addColumn<double>("value");
    QTest::addColumn<QList<double>>("rcp");
    QTest::addColumn<QList<double>>("diagonal");    // of N after the edit
    QTest::addColumn<QList<double>>("sensitivity"); // N^-1 B_c
    QTest::newRow("an off-diagonal factor") << QByteArray("N_c_01") << 16.0
                                            << QList<double>{1, -0.2, 0, 0, 1, 0, 0, 0, 1} << QList<double>{80, 64, 50}
                                            << QList<double>{0.00625, -0.00078125, 0, 0, 0.00390625, 0, 0, 0, 0.0025};
    QTest::newRow("a diagonal factor") << QByteArray("N_c_11") << 32.0 << QList<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}
                                       << QList<double>{80, 32, 50}
                                       << QList<double>{0.00625, 0, 0, 0, 0.0078125, 0, 0, 0, 0.0025};
}

void TestOptionsSensors::editedScaleFactorDerivesAsWorkedByHand()
{
    QFETCH(QByteArray, widget);
    QFETCH(double, value);
    QFETCH(QList<double>, rcp);
    QFETCH(QList<double>, diagonal);
    QFETCH(QList<double>, sensitivity);
    MessageRecorder messages;
    PParam set;
    set.image = sensorsImage(117);
    setAll(set.image, "N_c", {80, 0, 0, 0, 64, 0, 0, 0, 50});
    setAll(set.image, "B_c", {0.5, 0, 0, 0, 0.25, 0, 0, 0, 0.125});
    const TPrmData before = set.image;
    {
        OptionsSensors dialog(&set, nullptr);
        dialog.findChild<QDoubleSpinBox *>(widget)->setValue(value);
        dialog.accept();
    }
    QCOMPARE(messages.messages.size(), 0);
    // To the float the device holds (zeros exactly).
    const auto same = [&](const char *name, int k, double want) {
        const double got = field(set.image, name, k);
        if (std::fabs(got - want) <= 1e-7 * std::fabs(want))
            return QString();
        return QStringLiteral("%1[%2] %3, not %4").arg(QLatin1StringView(name)).arg(k).arg(got, 0, 'g', 9).arg(want, 0, 'g', 9);
    };
    const double degree = 3.141592653589793 / 180;
    QStringList wrong;
    for (int k = 0; k < 9; ++k)
        wrong << same("R_cp", k, rcp[k]) << same("P_c", k, sensitivity[k] * degree / 9.8106);
    for (int i = 0; i < 3; ++i)
        wrong << same("R_cm0", i, degree / diagonal[i]);
    wrong.removeAll(QString());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    // Nothing else: the edited factor, and the fields derived from its matrix.
    TPrmData expected = before;
    copyFields(expected, set.image, {"N_c", "R_cp", "R_cm0", "P_c"});
    QCOMPARE(differences(expected, set.image), QStringList());
}

void TestOptionsSensors::editedIronElementLandsInItsBytes()
{
    PParam plain;
    plain.image = sensorsImage(96);
    accept(plain);

    PParam edited;
    edited.image = sensorsImage(96);
    {
        OptionsSensors dialog(&edited, nullptr);
        dialog.findChild<QDoubleSpinBox *>("Tm_c_Z_12")->setValue(-3.3);
        dialog.accept();
    }
    QCOMPARE(differences(plain.image, edited.image), QStringList({"1748..1751"}));
    float v;
    std::memcpy(&v, reinterpret_cast<const char *>(&edited.image) + 1748, sizeof v);
    QCOMPARE(v, -3.3f);
}

void TestOptionsSensors::singularScaleMatrixKeepsItsDeviceFields_data()
{
    QTest::addColumn<QStringList>("edits");   // widget=value
    QTest::addColumn<QStringList>("refused"); // matrices named in the message
    QTest::newRow("N_c with a zero row") << QStringList{"N_c_10=0", "N_c_11=0", "N_c_12=0"} << QStringList{"N_c"};
    QTest::newRow("Q_c with a zero on its diagonal") << QStringList{"Q_c_11=0"} << QStringList{"Q_c"};
    QTest::newRow("M_c rank two") << QStringList{"M_c_00=1", "M_c_01=2", "M_c_02=0", "M_c_10=2", "M_c_11=4", "M_c_12=0"}
                                  << QStringList{"M_c"};
    QTest::newRow("N_c and M_c zero diagonals")
        << QStringList{"N_c_00=0", "N_c_11=0", "N_c_22=0", "M_c_22=0"} << QStringList{"N_c", "M_c"};
    QTest::newRow("regular after edits") << QStringList{"N_c_10=5", "Q_c_01=0"} << QStringList{};
}

void TestOptionsSensors::singularScaleMatrixKeepsItsDeviceFields()
{
    QFETCH(QStringList, edits);
    QFETCH(QStringList, refused);
    MessageRecorder messages;
    PParam set;
    set.image = derived(sensorsImage(117));
    const TPrmData before = set.image;
    QWidget parent;
    {
        OptionsSensors dialog(&set, &parent);
        for (const QString &e : edits) {
            const QStringList p = e.split('=');
            dialog.findChild<QDoubleSpinBox *>(p[0])->setValue(p[1].toDouble());
        }
        dialog.accept();
    }
    const struct { const char *matrix; std::initializer_list<const char *> fields; } sensors[] = {
        {"N_c", {"R_cp", "R_cm0", "P_c"}}, {"Q_c", {"K_cp", "K_cm0"}}, {"M_c", {"M_cp", "M_cm0"}}};
    for (const auto &s : sensors) {
        TPrmData only = before;
        copyFields(only, set.image, s.fields);
        // A refused matrix leaves its device fields as they were; a regular one has them derived.
        if (refused.contains(QLatin1StringView(s.matrix))) {
            QVERIFY2(differences(before, only).isEmpty(), s.matrix);
        } else {
            TPrmData expected = set.image;
            expected = derived(expected);
            TPrmData want = before;
            copyFields(want, expected, s.fields);
            QCOMPARE(differences(want, only), QStringList());
        }
    }
    // No zero matrix or infinite factor ever reaches the device.
    for (const char *name : {"R_cm0", "K_cm0", "M_cm0"}) {
        for (int i = 0; i < 3; ++i) {
            const double f = field(set.image, name, i);
            QVERIFY2(std::isfinite(f) && f != 0, name);
        }
    }

    if (refused.isEmpty()) {
        QCOMPARE(messages.messages.size(), 0);
        return;
    }
    QCOMPARE(messages.messages.size(), 1);
    const auto &m = messages.messages.first();
    QCOMPARE(m.parent, &parent);
    QCOMPARE(m.title, QStringLiteral("Sensors options"));
    for (const char *name : {"N_c", "Q_c", "M_c"})
        QCOMPARE(m.text.contains(QLatin1StringView(name)), refused.contains(QLatin1StringView(name)));
}

// Zero scale matrices: one the user edits and leaves singular is refused, its device fields kept,
// and the message names it; those left alone are neither tried nor named. Type 60 shows no matrix.
void TestOptionsSensors::refusedMatricesNamedWhereEdited_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("edited"); // widgets set to 1, leaving their matrices singular
    QTest::addColumn<QStringList>("named");
    QTest::newRow("TALVO Pro, all three") << 117 << QStringList{"N_c_01", "Q_c_02", "M_c_12"}
                                          << QStringList{"N_c", "Q_c", "M_c"};
    QTest::newRow("RIV Ivez, one") << 96 << QStringList{"Q_c_10"} << QStringList{"Q_c"};
    QTest::newRow("RIV Ivez, none") << 96 << QStringList{} << QStringList{};
    // The g-sensitivity edited over a zero N_c: P_c cannot follow, and N_c is named.
    QTest::newRow("RIV Ivez, B_c over a zero N_c") << 96 << QStringList{"B_c_00"} << QStringList{"N_c"};
    QTest::newRow("IMU Demo, Settings only") << 60 << QStringList{} << QStringList{};
}

void TestOptionsSensors::refusedMatricesNamedWhereEdited()
{
    QFETCH(int, type);
    QFETCH(QStringList, edited);
    QFETCH(QStringList, named);
    MessageRecorder messages;
    PParam set;
    set.image = sensorsImage(quint8(type));
    for (const char *m : {"N_c", "Q_c", "M_c"})
        setAll(set.image, m, {0, 0, 0, 0, 0, 0, 0, 0, 0});
    const TPrmData before = set.image;
    OptionsSensors dialog(&set, nullptr);
    for (const QString &name : edited)
        dialog.findChild<QDoubleSpinBox *>(name)->setValue(1);
    dialog.accept();
    TPrmData only = before;
    copyFields(only, set.image, kDerived);
    QCOMPARE(differences(before, only), QStringList());
    if (named.isEmpty()) {
        QCOMPARE(messages.messages.size(), 0);
        return;
    }
    QCOMPARE(messages.messages.size(), 1);
    for (const char *m : {"N_c", "Q_c", "M_c"})
        QCOMPARE(messages.messages.first().text.contains(QLatin1StringView(m)), named.contains(QLatin1StringView(m)));
}

void TestOptionsSensors::cancelAndCloseChangeNothing_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("close");
    QTest::newRow("Cancel") << 117 << false;
    QTest::newRow("close button") << 117 << true;
    QTest::newRow("Cancel in type 60") << 60 << false;
}

void TestOptionsSensors::cancelAndCloseChangeNothing()
{
    QFETCH(int, type);
    QFETCH(bool, close);
    PParam set;
    set.image = sensorsImage(quint8(type));
    const TPrmData before = set.image;
    OptionsSensors dialog(&set, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.findChild<QDoubleSpinBox *>("N_c_00")->setValue(0);
    dialog.findChild<QDoubleSpinBox *>("B_c_11")->setValue(7);
    dialog.findChild<QSpinBox *>("T_Nominal_1_8_2")->setValue(-5);
    dialog.findChild<QComboBox *>("outputVariant_CB")->setCurrentIndex(0);
    dialog.findChild<QRadioButton *>("ThermoCompTypeA")->setChecked(true);
    if (close)
        dialog.close();
    else
        dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(differences(before, set.image), QStringList());
}

void TestOptionsSensors::openingTwiceShowsTheSame()
{
    PParam set;
    set.image = sensorsImage(96);
    set.image.Params.sensorsSet = 0x95;
    set.image.Params.ThermoCompType = 2;
    setField(set.image, "N_c", 7, 1.23456789);
    QVariantMap first;
    {
        OptionsSensors dialog(&set, nullptr);
        first = shownValues(&dialog);
    }
    OptionsSensors again(&set, nullptr);
    QCOMPARE(shownValues(&again), first);
    QCOMPARE(first.value("gyroSensorSet").toInt(), 8); // the extra item after the eight ranges
    QCOMPARE(first.value("ThermoCompTypeA").toBool(), false);
    QCOMPARE(first.value("ThermoCompTypeP").toBool(), false);
}

void TestOptionsSensors::programTypeShows_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<bool>("rangeEnabled");
    QTest::addColumn<bool>("proGroups"); // "SensorVariant" and "Rotated Sensors"

    const QStringList all = {"Gyros", "Accelerometers", "Magnetometers", "Thermo compensation", "Thermo sensors",
                             "Settings"};
    QTest::newRow("117") << 117 << all << true << true;
    QTest::newRow("60") << 60 << QStringList{"Settings"} << false << false;
    for (int type : {96, 215, 222, 226})
        QTest::addRow("%d", type) << type << all << true << false;
}

void TestOptionsSensors::programTypeShows()
{
    QFETCH(int, type);
    QFETCH(QStringList, pages);
    QFETCH(bool, rangeEnabled);
    QFETCH(bool, proGroups);

    PParam set;
    set.image = sensorsImage(quint8(type));
    OptionsSensors dialog(&set, nullptr);
    auto *tabs = dialog.findChild<QTabWidget *>("optionsSensorsTabs");
    QStringList shown;
    for (int i = 0; i < tabs->count(); ++i)
        shown << tabs->tabText(i);
    QCOMPARE(shown, pages);
    QCOMPARE(tabs->currentIndex(), 0);
    for (const char *name : {"ironCorrectionTabs", "thermoCompensationTabs", "thermoCompensationGTabs",
                             "thermoCompensationATabs", "thermoCompensationMTabs"}) {
        QCOMPARE(dialog.findChild<QTabWidget *>(name)->currentIndex(), 0);
    }
    for (const char *name : {"gyroSensorSet", "accSensorSet", "gyroLabel_2", "accLabel"})
        QCOMPARE(dialog.findChild<QWidget *>(name)->isEnabled(), rangeEnabled);
    QVERIFY(!dialog.findChild<QWidget *>("accelBandWidth_CB")->isEnabled());
    QVERIFY(!dialog.findChild<QWidget *>("accLabel_2")->isEnabled());
    QVERIFY(dialog.findChild<QWidget *>("gyroBandWidth_CB")->isEnabled());
    QCOMPARE(dialog.findChild<QWidget *>("sensorVariantBox")->isHidden(), !proGroups);
    QCOMPARE(dialog.findChild<QWidget *>("rotatedSensors_GB")->isHidden(), !proGroups);
    QVERIFY(!dialog.findChild<QWidget *>("bandWidthBox")->isHidden());
    QVERIFY(!dialog.findChild<QWidget *>("outputVariant_GB")->isHidden());
    // The removed pages keep their widgets, so OK writes them (see the type 60 rows above).
    for (const char *name : {"gyrosTab", "magnetometersTab", "thermoSensorsTab", "N_c_22", "Hm0_AC_2", "SFM"})
        QVERIFY2(dialog.findChild<QWidget *>(name), name);
}

QTEST_MAIN(TestOptionsSensors)
#include "tst_optionssensors.moc"
