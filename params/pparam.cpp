/*
 * Keeps one parameter set as a raw memory image and derives from it the matrices, field values and
 * texts that describe it. Device parameters enter through setParams, which stores the block and
 * then rebuilds the scale matrices, the magnetic field and the iron correction. The scale-matrix
 * setters go the opposite way, from a matrix back to device fields, and then refresh the derived
 * values. Loading a file runs setParams before setSensorScales, since the scales depend on the
 * stored sensor set. Setters do not emit changed(); that signal comes from notifyChanged.
 */
#include "params/pparam.h"

#include "kernel/link/numeric.h"
#include "kernel/link/pgeomagmodel.h"
#include "kernel/link/protocol.h"
#include "kernel/poutputformats.h"
#include "params/paramrules.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace {
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kG = 9.8106;
constexpr double kDegPerG = 0.0017790239659086391; // (pi/180) / 9.8106
constexpr double kEarthRate = 7.29e-5;             // rad/s

double r6(double x) { return roundTo(x, 6); }

// Offset of a device field in the image (the device memory starts the image).
#define DEV(field) offsetof(TVEMParamPayload, field)
#define PRG(field) offsetof(TPrmData, field)

// A matrix of f32 elements stored row by row at `offset` of the image.
PMatrix matrixAt(const TPrmData &img, std::size_t offset, int rows, int cols)
{
    float v[9];
    std::memcpy(v, reinterpret_cast<const char *>(&img) + offset, sizeof(float) * rows * cols);
    return PMatrix(rows, cols, v);
}

// The same with every element rounded to 6 decimals.
PMatrix rounded6At(const TPrmData &img, std::size_t offset, int rows, int cols)
{
    PMatrix m = matrixAt(img, offset, rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            m(i, j) = r6(m(i, j));
    return m;
}

// Narrows each element to float and writes them row by row at `offset`. The buffer limits the
// matrix to nine elements, and values beyond the float range must be ruled out before, as the
// scale setters do with fitsFloats.
void storeMatrixAt(TPrmData &img, std::size_t offset, const PMatrix &m)
{
    float v[9];
    const int rows = m.rows();
    const int cols = m.cols();
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            v[i * cols + j] = float(m(i, j));
    std::memcpy(reinterpret_cast<char *>(&img) + offset, v, sizeof(float) * rows * cols);
}

// Accepts either a 3 x 1 column of factors or a 3 x 3 matrix, read along its diagonal, so stored
// factors and full matrices can share the same formulas.
PMatrix diagonalOf(const PMatrix &m)
{
    PMatrix d(3, 3);
    for (int i = 0; i < 3; ++i)
        d(i, i) = m(i, m.cols() == 1 ? 0 : i);
    return d;
}

} // namespace

PParam::PParam(QObject *parent) : QObject(parent)
{
    clear();
}

PParam::~PParam() = default;

void PParam::clear()
{
    std::memset(static_cast<void *>(&image), 0, sizeof image);
    for (PMatrix *m : {&accBias, &magBias, &gyroScaleFactor, &accScaleFactor, &magScaleFactor,
                       &gyroBiasTemp, &gyroScaleTemp, &gyroBiasPoly, &gyroScalePoly, &accBiasTemp,
                       &accScaleTemp, &accBiasPoly, &accScalePoly, &magBiasTemp, &magScaleTemp,
                       &magBiasPoly, &magScalePoly, &curGyroBias, &curAccBias, &curMagBias, &hardIron})
        m->setZero();
    for (PMatrix *m : {&gyroMisalignment, &accMisalignment, &magMisalignment, &gyroGDrift,
                       &curGyroScale, &curAccScale, &curMagScale, &softIron, &alignment})
        m->setIdentity();
    ironCalibrated = 0;
}

void PParam::notifyChanged()
{
    emit changed();
}

// ------------------------------------------------------------------------------------ rules

void PParam::setProgramType(quint8 type)
{
    image.ProgramType = type;
    // Type 0 (a set that never had one) allows the formats of RIV Ivez but keeps black.
    const PProgramType *formats = findProgramType(type == 0 ? kProgramRivIvez : type);
    // The output format is replaced only when the type forbids it; an unknown type has no entry,
    // so the format stays and the colour becomes black.
    if (formats && !formats->allows(image.OutputDataFormat))
        image.OutputDataFormat = formats->defaultFormat;
    const PProgramType *colour = findProgramType(type);
    image.themeColor[0] = colour ? colour->red : 0;
    image.themeColor[1] = colour ? colour->green : 0;
    image.themeColor[2] = colour ? colour->blue : 0;
}

void PParam::setSensorScales()
{
    const PSensorScales s = sensorScalesFor(image.Params.sensorsSet);
    image.gyroScale = s.gyro;
    image.accScale = s.acc;
    image.magScale = s.mag;
}

bool PParam::baudCodeDiffers() const
{
    // By the rates the codes stand for: 0 and every code without a rate of its own are 115200.
    return baudRateFromCode(image.Params.COM1_bps_TALVO) != baudRateFromCode(image.baudCode);
}

// Codes count from 1, so code 1 is the first entry of kBaudRates. Code 0, negative codes and codes
// past the table fall back to 115200.
int PParam::baudRateFromCode(int code)
{
    if (code >= 1 && code <= int(kBaudRates.size()))
        return kBaudRates[code - 1];
    return 115200;
}

// Inverse of baudRateFromCode for listed rates; an unlisted rate gives 0, which baudRateFromCode
// reads as 115200.
int PParam::baudCodeFromRate(int baud)
{
    const auto it = std::find(kBaudRates.begin(), kBaudRates.end(), baud);
    return it == kBaudRates.end() ? 0 : int(it - kBaudRates.begin()) + 1;
}

QStringList PParam::baudRateList() const
{
    QStringList list;
    // 921600 is never offered; the IMU Demo type starts at 9600.
    for (int i = image.ProgramType == kProgramImuDemo ? 1 : 0; i < int(kBaudRates.size()) - 1; ++i)
        list << QString::number(kBaudRates[i]);
    return list;
}

int PParam::frameLength(quint8 code)
{
    return outputFormat(code).rateLength;
}

// Divides the baud rate by 11 times the length and cuts results above 10 down to a multiple of
// ten. At 115200 baud and length 50, 115200 / 550 is 209 and the result is 200; at 9600 and length
// 100 the quotient 8 is returned as it is. Non-positive arguments give 0 and never reach the
// division.
int PParam::maxOutputRateFor(int baud, int length)
{
    if (baud <= 0 || length <= 0)
        return 0;
    const int r = baud / (11 * length);
    return r <= 10 ? r : r - r % 10;
}

bool PParam::hasBaroData(quint8 code)
{
    return outputFormat(code).baroData;
}

int PParam::pressureSensorKind() const
{
    const quint8 kind = image.DeviceInfo.Press_Sens;
    return kind == 1 || kind == 2 ? kind : 0;
}

PPressureAltimeter *PParam::createPressureAltimeter(int kind)
{
    switch (kind) {
    case 0: return new AbsentPressureAltimeter(this);
    case 1: return new BMP_180(this);
    case 2: return new BMP_280(this);
    default: return nullptr;
    }
}

QString PParam::pressureSensorText(quint8 code)
{
    switch (code) {
    case 1: return tr("type1");
    case 2: return tr("type2");
    default: return tr("absent");
    }
}

QString PParam::pressureSensorText() const { return pressureSensorText(image.DeviceInfo.Press_Sens); }

QString PParam::baroEnabledText(quint8 code)
{
    switch (code) {
    case 0: return tr("disabled");
    case 1: return tr("primary");
    case 2: return tr("secondary");
    default: return QString();
    }
}

QString PParam::baroEnabledText() const { return baroEnabledText(image.Params.baro_enabled); }

QString PParam::externalSensorText(quint8 code)
{
    return code == 1 ? tr("OBD-Link") : tr("absent");
}

QString PParam::externalSensorText() const { return externalSensorText(image.DeviceInfo.External_Sens); }

QString PParam::outputAxesText(quint8 code)
{
    return code == 1 ? tr("IMU") : tr("Object");
}

QString PParam::outputAxesText() const { return outputAxesText(image.Params.Sensors_output_axes); }

// The firmware text is held twice in the image; copying it here keeps FirmVer in step with the
// record, and the assertion stops the build if the two fields differ in size.
void PParam::setDeviceInfo(const TDevInfoPayload &record)
{
    image.DeviceInfo = record;
    static_assert(sizeof(image.FirmVer) == sizeof(record.IMU_fw));
    std::memcpy(image.FirmVer, record.IMU_fw, sizeof image.FirmVer);
}

// ------------------------------------------------------------------------- derived matrices

void PParam::setParams(TVEMParamPayload block)
{
    // The block has to be stored first, because matrixAt and the steps below read from the image,
    // not from the argument.
    image.Params = block;
    const TVEMParamPayload &p = image.Params;

    // The device keeps misalignment and per-axis factors; their product, inverted and scaled,
    // gives the working matrix back. With identity misalignment a factor of 0.0349066 inverts to
    // 28.6479, and times 0.0174533 this is 0.5. It undoes setGyroScaleMatrix, where 0.0174533 /
    // 0.5 is 0.0349066.
    const PMatrix N = (matrixAt(image, DEV(R_cp), 3, 3) * diagonalOf(matrixAt(image, DEV(R_cm0), 3, 1)))
                          .inverted() * (kPi / 180.0);
    const PMatrix Q = (matrixAt(image, DEV(K_cp), 3, 3) * diagonalOf(matrixAt(image, DEV(K_cm0), 3, 1)))
                          .inverted() * kG;
    const PMatrix M = (matrixAt(image, DEV(M_cp), 3, 3) * diagonalOf(matrixAt(image, DEV(M_cm0), 3, 1)))
                          .inverted();
    // These three must be in the image before deriveMatrices, which reads them from there.
    storeMatrixAt(image, PRG(N_c), N);
    storeMatrixAt(image, PRG(Q_c), Q);
    storeMatrixAt(image, PRG(M_c), M);

    deriveMatrices();
    computeGeomagneticField();
    alignment = PMatrix::rotation(-roundTo(p.AlAngles[0], 4), roundTo(p.AlAngles[1], 4),
                                  roundTo(p.AlAngles[2], 4));
    selectIronCorrection(p.InitClbType);

    // Earth's rotation is split by latitude, rounded to two decimals: at 30 degrees the cosine
    // part is 6.313e-5 rad/s and the sine part 3.645e-5 rad/s.
    const double phi = roundTo(p.Latitude, 2) * kDegToRad;
    earthRate(0, 0) = 0.0;
    earthRate(1, 0) = std::cos(phi) * kEarthRate;
    earthRate(2, 0) = std::sin(phi) * kEarthRate;
}

// Rebuilds the working copies from the image, so a change to N_c, Q_c, M_c or B_c has to be
// followed by this call. Inputs are rounded to six decimals before use, so results can differ
// slightly from the device fields, which the setters compute from unrounded matrices.
void PParam::deriveMatrices()
{
    const TVEMParamPayload &p = image.Params;
    for (int i = 0; i < 3; ++i) {
        accBias(i, 0) = r6(p.Ua00[i]);
        magBias(i, 0) = r6(p.Um00[i]);
        gyroScaleFactor(i, 0) = kDegToRad / r6(image.N_c[i][i]);
        accScaleFactor(i, 0) = kG / r6(image.Q_c[i][i]);
        magScaleFactor(i, 0) = 1.0 / r6(image.M_c[i][i]);
    }
    const PMatrix Nr = rounded6At(image, PRG(N_c), 3, 3);
    const PMatrix Qr = rounded6At(image, PRG(Q_c), 3, 3);
    const PMatrix Mr = rounded6At(image, PRG(M_c), 3, 3);
    const PMatrix Br = rounded6At(image, DEV(B_c), 3, 3);
    const PMatrix Ni = Nr.inverted();
    // The inverse times the matrix's own diagonal takes the scale out and leaves the cross-axis
    // part: diag(2, 4, 5) gives the identity.
    gyroMisalignment = Ni * diagonalOf(Nr);
    accMisalignment = Qr.inverted() * diagonalOf(Qr);
    magMisalignment = Mr.inverted() * diagonalOf(Mr);
    gyroGDrift = Ni * Br * kDegPerG;

    gyroBiasTemp = rounded6At(image, DEV(ga1), 2, 3);
    gyroScaleTemp = rounded6At(image, DEV(ga2), 2, 3);
    gyroBiasPoly = rounded6At(image, DEV(gpoly1), 2, 3);
    gyroScalePoly = rounded6At(image, DEV(gpoly2), 2, 3);
    accBiasTemp = rounded6At(image, DEV(aa1), 2, 3);
    accScaleTemp = rounded6At(image, DEV(aa2), 2, 3);
    accBiasPoly = rounded6At(image, DEV(apoly1), 2, 3);
    accScalePoly = rounded6At(image, DEV(apoly2), 2, 3);
    magBiasTemp = rounded6At(image, DEV(ma1), 2, 3);
    magScaleTemp = rounded6At(image, DEV(ma2), 2, 3);
    magBiasPoly = rounded6At(image, DEV(mpoly1), 2, 3);
    magScalePoly = rounded6At(image, DEV(mpoly2), 2, 3);
}

namespace {
// A scale matrix the device fields can be derived from: 3 x 3, finite, no zero on its diagonal and
// regular. Anything else would put a zero matrix or an infinite scale factor into the device.
bool isUsableScaleMatrix(const PMatrix &m)
{
    if (m.rows() != 3 || m.cols() != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (m(i, i) == 0.0)
            return false;
        for (int j = 0; j < 3; ++j)
            if (!std::isfinite(m(i, j)))
                return false;
    }
    // Finite elements can still overflow in the determinant, and a NaN would pass the != 0.0 test,
    // so finiteness is checked as well.
    const double d = m.determinant();
    return d != 0.0 && std::isfinite(d);
}

// Every element finite once narrowed to the device's floats.
bool fitsFloats(const PMatrix &m)
{
    // A double of 1e39 is finite but exceeds the float range of about 3.4e38, so the test is made
    // on the narrowed value.
    for (int i = 0; i < m.rows(); ++i)
        for (int j = 0; j < m.cols(); ++j)
            if (!std::isfinite(float(m(i, j))))
                return false;
    return !m.isEmpty();
}

bool isZeroMatrix(const PMatrix &m)
{
    for (int i = 0; i < m.rows(); ++i)
        for (int j = 0; j < m.cols(); ++j)
            if (m(i, j) != 0.0)
                return false;
    return true;
}

// Scale factors c / m(i, i) as a 3 x 1 matrix.
PMatrix scaleFactors(const PMatrix &m, double c)
{
    PMatrix f(3, 1);
    for (int i = 0; i < 3; ++i)
        f(i, 0) = c / m(i, i);
    return f;
}

// m's inverse, or an empty matrix when it has none that the device's floats can hold.
PMatrix usableInverse(const PMatrix &m)
{
    if (!isUsableScaleMatrix(m))
        return {};
    const PMatrix inverse = m.inverted();
    // An inverse of zeros is taken as a failed inversion, even though its elements would fit a
    // float.
    if (isZeroMatrix(inverse) || !fitsFloats(inverse))
        return {};
    return inverse;
}
} // namespace

// Takes over a new gyro matrix: R_cm0 gets the per-axis factors and R_cp the inverse times the
// diagonal, the pair from which setParams rebuilds N_c. Results are computed and tested before the
// first store, so false leaves the image and the derived matrices unchanged.
bool PParam::setGyroScaleMatrix(const PMatrix &N)
{
    const PMatrix Ni = usableInverse(N);
    if (Ni.isEmpty())
        return false;
    const PMatrix factors = scaleFactors(N, kDegToRad);
    const PMatrix cp = Ni * diagonalOf(N);
    // A g-sensitivity that holds no numbers (erased memory) gives no P_c: P_c stays as it is.
    const PMatrix B = matrixAt(image, DEV(B_c), 3, 3);
    const bool sensitivity = fitsFloats(B);
    const PMatrix pc = Ni * (B * kPi / 180.0 / kG);
    if (!fitsFloats(factors) || !fitsFloats(cp) || (sensitivity && !fitsFloats(pc)))
        return false;
    storeMatrixAt(image, PRG(N_c), N);
    storeMatrixAt(image, DEV(R_cm0), factors);
    storeMatrixAt(image, DEV(R_cp), cp);
    if (sensitivity)
        storeMatrixAt(image, DEV(P_c), pc);
    deriveMatrices();
    return true;
}

// Recomputes P_c from the B_c and N_c already in the image. Here a B_c without finite numbers
// makes the call fail, whereas setGyroScaleMatrix goes on without it.
bool PParam::deriveGyroGSensitivity()
{
    const PMatrix Ni = usableInverse(matrixAt(image, PRG(N_c), 3, 3));
    if (Ni.isEmpty())
        return false;
    const PMatrix pc = Ni * (matrixAt(image, DEV(B_c), 3, 3) * kPi / 180.0 / kG);
    if (!fitsFloats(pc))
        return false;
    storeMatrixAt(image, DEV(P_c), pc);
    deriveMatrices();
    return true;
}

// Same scheme as for the gyros, with kG in place of the degree conversion and no sensitivity term:
// Q(i, i) = 2 gives a factor of 4.9053.
bool PParam::setAccScaleMatrix(const PMatrix &Q)
{
    const PMatrix Qi = usableInverse(Q);
    if (Qi.isEmpty())
        return false;
    const PMatrix factors = scaleFactors(Q, kG);
    const PMatrix cp = Qi * diagonalOf(Q);
    if (!fitsFloats(factors) || !fitsFloats(cp))
        return false;
    storeMatrixAt(image, PRG(Q_c), Q);
    storeMatrixAt(image, DEV(K_cm0), factors);
    storeMatrixAt(image, DEV(K_cp), cp);
    deriveMatrices();
    return true;
}

bool PParam::setMagScaleMatrix(const PMatrix &M)
{
    const PMatrix Mi = usableInverse(M);
    if (Mi.isEmpty())
        return false;
    const PMatrix factors = scaleFactors(M, 1.0);
    const PMatrix cp = Mi * diagonalOf(M);
    if (!fitsFloats(factors) || !fitsFloats(cp))
        return false;
    storeMatrixAt(image, PRG(M_c), M);
    storeMatrixAt(image, DEV(M_cm0), factors);
    storeMatrixAt(image, DEV(M_cp), cp);
    deriveMatrices();
    return true;
}

void PParam::selectIronCorrection(quint8 type)
{
    // Soft-iron matrix and hard-iron vector of each calibration type.
    static constexpr std::size_t kIronSets[][2] = {
        {DEV(Tm_c), DEV(Hm0)},           {DEV(Tm_c_OptoVEM), DEV(Hm0_OptoVEM)},
        {DEV(Tm_c_2D2T), DEV(Hm0_2D2T)}, {DEV(Tm_c_Z), DEV(Hm0_Z)},
        {DEV(Tm_c_AC), DEV(Hm0_AC)},
    };
    // Starting from the neutral correction covers a type above 4 and an empty set alike, as
    // neither overwrites it.
    softIron.setIdentity();
    hardIron.setZero();
    // The type is the row index into the table, so the order of its rows must not change.
    if (type < std::size(kIronSets)) {
        const PMatrix soft = rounded6At(image, kIronSets[type][0], 3, 3);
        // A soft-iron matrix of zeros is no calibration (it would wipe out the magnetometers):
        // the set is treated as empty, as in a memory that never held one.
        bool empty = true;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (soft(i, j) != 0.0)
                    empty = false;
        if (!empty) {
            softIron = soft;
            hardIron = rounded6At(image, kIronSets[type][1], 3, 1);
        }
    }

    // The flag follows the values, not the type: a stored identity with a zero vector also yields
    // 0.
    bool neutral = true;
    for (int i = 0; i < 3; ++i) {
        if (!(hardIron(i, 0) == 0.0))
            neutral = false;
        for (int j = 0; j < 3; ++j) {
            if (!(softIron(i, j) == (i == j ? 1.0 : 0.0)))
                neutral = false; // a NaN element differs too
        }
    }
    ironCalibrated = neutral ? 0 : 1;
}

void PParam::computeGeomagneticField()
{
    const TVEMParamPayload &p = image.Params;
    const QDate date = decimalYearToDate(p.Mdec_date);
    PGeoMagModel model(p.Latitude, p.Longitude, p.Altitude, date.year(), date.month(), date.day());
    model.calculate();
    geoT = roundTo(model.totalIntensity(), 2);
    geoH = roundTo(model.horizontalIntensity(), 2);
    geoZ = -roundTo(model.verticalComponent(), 2);
}

// ------------------------------------------------------------------------------------- files

bool PParam::savePrm(const QString &path, FileWriteFailure *failure) const
{
    // One folder level is created; a missing grandparent is not.
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    if (!folder.exists())
        QDir().mkdir(folder.absolutePath());
    // The file is the image byte for byte, so a change to the layout of TPrmData changes the file
    // format, and loadPrm accepts only files of exactly kPrmImageSize bytes.
    const QByteArray bytes(reinterpret_cast<const char *>(&image), sizeof image);
    return writeFileWhole(path, bytes, failure);
}

// With keepProgramPart only the parameter block and the device record come from the file, while
// fields such as ProgramType and OutputDataFormat stay; without it the whole image is taken over.
// In both cases setParams recomputes N_c, Q_c and M_c from the loaded parameters.
bool PParam::loadPrm(const QString &path, bool keepProgramPart)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() != kPrmImageSize)
        return false;
    TPrmData loaded;
    if (file.read(reinterpret_cast<char *>(&loaded), sizeof loaded) != qint64(sizeof loaded))
        return false; // a short read leaves the set unchanged

    if (keepProgramPart) {
        image.CreationDate = dateTimeToOleDate(QDateTime::currentDateTime());
        std::memset(image.unused2449, 0, sizeof image.unused2449);
    } else {
        image = loaded;
    }
    setParams(loaded.Params);
    setDeviceInfo(loaded.DeviceInfo);
    setSensorScales();
    selectIronCorrection(image.Params.InitClbType);
    return true;
}

// Takes only the parameter block from a stored device package; device record, program type and
// output format stay as they were. The checks come before setParams, so a false return leaves the
// set unchanged.
bool PParam::loadRpm(const QString &path)
{
    constexpr int kPackageSize = PProtocol::ParamPackageSize;
    constexpr int kPayloadOffset = PProtocol::HeaderSize;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() != kPackageSize)
        return false;
    const QByteArray package = file.read(kPackageSize);
    if (package.size() != kPackageSize)
        return false;
    // A parameter package as the device sends it: AA 55, type 1, length 2054 and its sum (the
    // code byte is the device's own). Any other 2056 bytes are not the device's memory.
    if (!isWholePackage(package) || quint8(package[2]) != PProtocol::TypeData)
        return false;

    TVEMParamPayload block;
    std::memcpy(&block, package.constData() + kPayloadOffset, sizeof block);
    setParams(block);
    image.CreationDate = dateTimeToOleDate(QDateTime::currentDateTime());
    setSensorScales();
    selectIronCorrection(image.Params.InitClbType);
    return true;
}
