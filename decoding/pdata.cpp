/*
 * Turns the packed payload records of the device into physical values in the working record
 * `current`, and packs such records back into device words. A whole-record decoder counts the
 * package, fills angles and sensor values, and handles the status words after them, because the
 * status step may compute compensated sensors and accelerometer/magnetometer angles from what was
 * just stored. The encoders take the source record as an argument, but several still use the
 * scales of the live parameter set. After a decode, updateAverages feeds the averaging list and
 * the sliding window. The decoding helpers take no lock themselves, while the record getters copy
 * under m_mutex, so the lock has to come from the decoders' caller.
 */
#include "decoding/pdata.h"

#include "decoding/paveraging.h"
#include "kernel/link/numeric.h"
#include "kernel/pbegset.h"
#include "kernel/programfolder.h"
#include "kernel/link/pmatrix.h"
#include "params/pparam.h"
#include "params/ppressurealtimeter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double Pi = 3.141592653589793;
// Divides the calibrated acceleration at the end of the compensation, so everything before that
// step works in m/s^2.
constexpr double G = 9.8106;          // m/s^2 per g
// Metres, on a spherical earth; used for the local position offsets only.
constexpr double EarthRadius = 6371000.0;
// Lies outside every angle range, so that a target of 0 degrees stays distinguishable from no
// target at all.
constexpr double NoTarget = 1000.0;
// Bits 0 to 6 set. Formats that send a ready temperature store this mask, as they have no
// multiplexed words to wait for.
constexpr quint8 AllSubFrames = 127;

// Encoding rule: nearest integer with halves toward +infinity, low bits kept in the field's width.
// A value that is not a number is written as 0.
template <typename T>
T enc(double v, double scale)
{
    // Going through quint64 makes the narrowing a plain cut to the low bits: 359.99 at scale 100
    // gives 35999, while 400.0 written to a qint16 gives 40000, which reads back as -25536. There
    // is no clamping, so range is the caller's concern.
    const qint64 r = roundToInt64(v * scale);
    return T(quint64(r));
}

// v / scale for a device scale that a cleared parameter set leaves at 0: then 0, not infinity.
double divideBy(double v, double scale)
{
    return scale != 0.0 ? v / scale : 0.0;
}

// Inverse of a multiplying scale for the encoders, with the same guard.
double encodeMultiplied(double v, double scale)
{
    // The result is already in device counts, so the callers pass it to enc with scale 1: 0.5 at a
    // scale of 0.01 gives 50.
    return scale != 0.0 ? v / scale : 0.0;
}

double finiteOrZero(double x)
{
    return std::isfinite(x) ? x : 0.0;
}

double lengthIgnoringNaN(double x, double y, double z)
{
    return std::sqrt(squareOrZero(x) + squareOrZero(y) + squareOrZero(z));
}

// 3x1 and 3x3 helpers over PMatrix storage for the per-sample compensation (no allocation).
struct V3
{
    double v[3];
};

// Uses the top left 3x3 part of m. The result is built in a separate vector, which lets callers
// write w = mul(m, w).
V3 mul(const PMatrix &m, const V3 &x)
{
    V3 r;
    for (int i = 0; i < 3; ++i)
        r.v[i] = m(i, 0) * x.v[0] + m(i, 1) * x.v[1] + m(i, 2) * x.v[2];
    return r;
}

V3 sub(const V3 &a, const V3 &b)
{
    return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2]}};
}

// Reads the first column, the form in which biases, the hard iron vector and the earth rate are
// stored.
V3 col(const PMatrix &m)
{
    return {{m(0, 0), m(1, 0), m(2, 0)}};
}

} // namespace

QString applicationDataDir()
{
    // The trailing slash is part of the result, so a file name can be appended directly.
    return programFolder() + QStringLiteral("/data/");
}

// ============================================================================================
// Construction, lock, records
// ============================================================================================

PData::PData(PParam *param, QObject *parent)
    : QObject(parent), m_param(param), m_kernel(parent)
{
    // Comes first: the records are plain memory that nothing has set yet, and the flags cleared
    // here steer the first decoded sample.
    reset();
    m_dataDir = applicationDataDir();
    // Gives no altimeter without a parameter set. With one, the sensor kind is checked again at
    // the first barometer update.
    createAltimeter();
    curParamChanged();
}

PData::~PData()
{
    // Both objects are owned through plain pointers and are not QObject children as used here, so
    // they are freed by hand.
    delete m_begset;
    delete m_altimeter;
}

// Registers the record types by name with the Qt meta-type system, which queued signals need in
// order to carry them between threads.
void PData::registerMetaTypes()
{
    qRegisterMetaType<P_Data>("P_Data");
    qRegisterMetaType<P_Begset>("P_Begset");
    qRegisterMetaType<P_FireData>("P_FireData");
}

void PData::curParamChanged()
{
    QMutexLocker lock(&m_mutex);
    const bool extended = m_param && m_param->image.Params.InitAlign_block_type == 1;
    // An object of the right kind is kept together with the values it holds. Only a change of the
    // alignment type replaces it, and its values are then gone.
    if (m_begset && m_begset->isExtended() == extended)
        return;
    delete m_begset;
    // The gyro bias of the compensation is read from this object, so a replacement affects the
    // next compensated sample.
    m_begset = extended ? new ExtendedBegset : new PBegset;
}

// Returns a whole copy made under the lock, so a reader on another thread never sees a
// half-decoded sample, provided the decoding side holds the same lock.
P_Data PData::currentRecord() const
{
    QMutexLocker lock(&m_mutex);
    return current;
}

P_Data PData::averagedRecord() const
{
    QMutexLocker lock(&m_mutex);
    return averaged;
}

P_Data PData::oneSecondRecord() const
{
    QMutexLocker lock(&m_mutex);
    // The mean is computed on demand, here inside the lock, because updateOneSecond reads the
    // window without locking.
    updateOneSecond();
    return m_oneSecond;
}

P_FireData PData::fireRecord() const
{
    QMutexLocker lock(&m_mutex);
    return fire;
}

void PData::reset()
{
    QMutexLocker lock(&m_mutex);
    // Clearing by memset relies on the records being plain data: adding a member with its own
    // constructor, such as a QString, would break this.
    std::memset(&current, 0, sizeof current);
    std::memset(&averaged, 0, sizeof averaged);
    std::memset(&m_oneSecond, 0, sizeof m_oneSecond);
    std::memset(&fire, 0, sizeof fire);
    std::memset(&bit, 0, sizeof bit);
    m_oneSecondDirty = false;
    m_averagingList.clear();
    m_window.clear();
    // Clearing these flags makes the next run take its reference position, sea-level pressure and
    // time reference anew and check the altimeter again.
    referencePositionTaken = false;
    seaLevelPressureTaken = false;
    imuTimeReferenceTaken = false;
    altimeterChecked = false;
    // Has to follow the memset, which leaves 0, a valid target angle.
    current.targetHeading = NoTarget;
    current.targetPitch = NoTarget;
    current.targetRoll = NoTarget;
    m_quaternionConverter.reset();
}

// Adds the current record to both averages and returns true when `averaged` has a new value. To be
// called once per decoded sample, since a second call would enter the same record twice.
bool PData::updateAverages()
{
    QMutexLocker lock(&m_mutex);
    // 0 and 1 both mean no averaging: each sample is then passed on as its own mean.
    const quint16 n = m_param ? m_param->image.averagingCount : 0;
    bool completed;
    if (n < 2) {
        averaged = current;
        // Drops samples left from a longer averaging period that was switched off part way
        // through.
        m_averagingList.clear();
        completed = true;
    } else {
        // Every sample of the period is averaged, the completing one included.
        m_averagingList.append(current);
        // The period end is tied to the package counter, not to the list length. With n = 4 it
        // falls on packages 4, 8, 12; if n changes midway, the first mean covers however many
        // samples the list holds.
        completed = current.packageCount % n == 0;
        if (completed) {
            averaged = meanOf(m_averagingList, m_param->image.OutputDataFormat);
            // The list restarts empty, so periods do not overlap, unlike the sliding window below.
            m_averagingList.clear();
        }
    }

    const qsizetype period = m_param ? m_param->image.Params.Period : 0;
    // The window holds the newest `period` samples. With a period of 100, the 101st sample pushes
    // out the first; with a period of 0 the new sample is removed at once and the mean becomes the
    // all-zero record.
    m_window.append(current);
    while (m_window.size() > period)
        m_window.removeFirst();
    // The one-second mean is made when it is read, so that a long window costs nothing per sample.
    m_oneSecondDirty = true;
    return completed;
}

// Changes cached members although it is const, so the caller must hold m_mutex even for what looks
// like a read.
void PData::updateOneSecond() const
{
    if (!m_oneSecondDirty)
        return;
    m_oneSecond = meanOf(m_window, m_param ? m_param->image.OutputDataFormat : 0);
    // Further reads return the cached record until updateAverages sets the flag again.
    m_oneSecondDirty = false;
}

P_Data PData::meanOf(const QList<P_Data> &samples, quint8 outputDataFormat)
{
    return meanOfSamples(samples, outputDataFormat);
}

QStringList PData::getBitText() const
{
    QMutexLocker lock(&m_mutex);
    // The word is in hundredths: 2345 is shown as 23.45. The two status bytes are printed as eight
    // binary digits each, the second byte first.
    const qint16 t = bit.temperature;
    return {QStringLiteral("Temperature = %1 (deg C)").arg(double(t) / 100.0),
            QStringLiteral("USW (L/H) = %1/%2")
                .arg(uint(bit.status[1]), 8, 2, QLatin1Char('0'))
                .arg(uint(bit.status[0]), 8, 2, QLatin1Char('0'))};
}

void PData::setGetBit(const P_GetBitPl &reply)
{
    QMutexLocker lock(&m_mutex);
    bit = reply;
}

void PData::terminate()
{
    // Declared before the locker on purpose: locals are destroyed in reverse order, so the mutex
    // is released first and the report runs afterwards, on the early return too.
    const PendingFailureReport report{this}; // after the lock is released
    QMutexLocker lock(&m_mutex);
    // Makes a repeated call harmless: the files are closed and the names cleared once per run.
    if (!current.running)
        return;
    current.running = 0;
    // Runs with the lock still held, so no getter or averaging call gets in between the cleared
    // running flag and the closed files.
    closeSessionFiles();
    m_baseName.clear();
    m_fireFileName.clear();
    if (m_debugLog)
        m_debugLog(QStringLiteral("PData::terminate()"));
}

// ============================================================================================
// Scales
// ============================================================================================

double PData::heightScale() const
{
    // m_param is used without a null check in this group, so decoding a format that needs a scale
    // requires a parameter set. A height word of 1234567 reads as 123.4567 at scale 10000 and as
    // 12345.67 at scale 100.
    const auto &p = m_param->image.Params;
    return (p.HSS_res == 1 && p.h_bar_mode == 2) ? 10000.0 : 100.0;
}

double PData::heightScaleHr() const
{
    const auto &p = m_param->image.Params;
    // Shares the condition of heightScale, but the ordinary case has three decimals, as the
    // high-resolution blocks carry height in 0.001 m.
    return (p.HSS_res == 1 && p.h_bar_mode == 2) ? 10000.0 : 1000.0;
}

int PData::heightDecimals() const
{
    const auto &p = m_param->image.Params;
    // Has to change together with heightScale: 4 decimals belong to 10000 and 2 to 100, so that
    // display shows exactly the resolution sent.
    return (p.HSS_res == 1 && p.h_bar_mode == 2) ? 4 : 2;
}

int PData::heightDecimalsMin3() const
{
    const auto &p = m_param->image.Params;
    // The counterpart of heightScaleHr: 4 decimals for 10000, 3 for 1000.
    return (p.HSS_res == 1 && p.h_bar_mode == 2) ? 4 : 3;
}

int PData::angleDecimals() const
{
    // Follows the height condition (HSS_res and h_bar_mode), not isHighResolution(), so the two
    // settings can give different numbers of decimals.
    return heightDecimals();
}

int PData::resolutionDecimals() const
{
    // Pairs with resolutionScale, 4 with 10000 and 2 with 100.
    return m_param->isHighResolution() ? 4 : 2;
}

int PData::resolutionDecimalsMax3() const
{
    // Pairs with surgeScale: surge and sway stop at 1000, since 10000 would leave a 16-bit word a
    // range of only about 3.28.
    return m_param->isHighResolution() ? 3 : 2;
}

double PData::resolutionScale() const
{
    return m_param->isHighResolution() ? 10000.0 : 100.0;
}

double PData::surgeScale() const
{
    // At 1000 a 16-bit surge or sway word reaches about 32.77, at 100 about 327.67.
    return m_param->isHighResolution() ? 1000.0 : 100.0;
}

// ============================================================================================
// Status words
// ============================================================================================

void PData::setUsw(quint16 word)
{
    // The full word is kept beside its two bytes because the encoders write it back unchanged.
    current.usw = word;
    current.uswLow = quint8(word & 0xFF);
    current.uswHigh = quint8(word >> 8);
    // Bit 15 decides first and bit 7 only refines it: 0x0080 gives mode 0, 0x8000 mode 1 and
    // 0x8080 mode 2.
    if (!(word & 0x8000))
        current.deviceMode = 0;
    else
        current.deviceMode = (word & 0x0080) ? 2 : 1;
}

void PData::setSupplyWord(quint16 word)
{
    current.supplyWord = word;
    current.supplyKind = quint8(word >> 14);
    if (current.supplyKind == 0) {
        // The other voltage keeps its last value, and kinds 2 and 3 change neither, so vinp and
        // vdd may stem from different samples.
        current.supplyVoltage = current.vinp = (word & 0x3FFF) / 100.0;
    } else if (current.supplyKind == 1) {
        current.supplyVoltage = current.vdd = (word & 0x3FFF) / 1000.0;
    }
}

// Takes one word of the multiplexed sequence: the low three bits are its index, the rest its
// value. 0x0123 stores 0x0120 under index 3.
void PData::setStatusWord(quint16 word)
{
    const int k = word & 7;
    current.subFrameIndex = quint8(k);
    current.thermoWords[k] = qint16(word & 0xFFF8);
    // Kept whole, index bits included, so that the encoder can reproduce the word exactly.
    current.lastSubFrameWord = qint16(word);
    // Word 6 stands for the three magnetometer axes; an index-7 word does not survive.
    current.thermoWords[8] = current.thermoWords[6];
    // Entries 7 and 8 are filled on every call, which gives the compensation nine words, one per
    // sensor axis.
    current.thermoWords[7] = current.thermoWords[6];
    // Saved before the new bit is added, so comparing the two masks shows whether this word
    // brought a new index.
    current.previousSubFrameMask = current.subFrameMask;
    // Bits are only added here; reset() clears them, so once the set is complete it stays complete
    // for the run.
    current.subFrameMask = quint8(current.subFrameMask | (1u << k));
}

// ============================================================================================
// Computations on the working record
// ============================================================================================

void PData::computeMagAbs()
{
    // Has to run after all three components of mag are stored; the decoders that set mag call it
    // last.
    current.magAbs = lengthIgnoringNaN(current.mag[0], current.mag[1], current.mag[2]);
}

// Computes calibrated gyro, accelerometer and magnetometer values from raw counts, thermo words
// and the heading, pitch and roll of the record. The raw counts must be stored beforehand, and the
// thermo words should cover the whole sequence, which the callers check through the sub-frame
// mask.
void PData::compensateRawSensors()
{
    PParam &p = *m_param;
    const auto &dev = p.image.Params;
    P_Data &c = current;

    // 1. Temperatures of the nine thermo sensors.
    for (int k = 0; k < 9; ++k) {
        // The nine entries are grouped by three: gyro, accelerometer, magnetometer. The same
        // grouping gives the index offsets 0, 3 and 6 further down.
        const double sf = k < 3 ? dev.SFG : k < 6 ? dev.SFA : dev.SFM;
        const double bias = k < 3 ? dev.BiasG : k < 6 ? dev.BiasA : dev.BiasM;
        c.temperatures[k] = c.thermoWords[k] * sf + bias;
    }

    // 2. Offsets from the nominal words, in 16-bit arithmetic; the row follows the sign.
    qint16 d[9];
    // Row of the linear temperature coefficients: 1 for an offset of zero or more, 0 for a
    // negative one.
    int s[9];
    for (int k = 0; k < 9; ++k) {
        // The nominal words sit in two parameters, so entry k above 0 is found at k - 1.
        const qint16 nominal = k == 0 ? dev.T_Nominal_0 : dev.T_Nominal_1_8[k - 1];
        d[k] = qint16(quint16(quint16(c.thermoWords[k]) - quint16(nominal)));
        s[k] = d[k] >= 0 ? 1 : 0;
    }

    // 3. Biases and scale factors at the current temperatures.
    const P_Begset gyroMean = m_begset ? m_begset->value() : P_Begset{};
    // Scale factors per sensor axis, kept apart until step 4 joins them with the misalignment.
    double kg[3], ka[3], km[3];
    for (int j = 0; j < 3; ++j) {
        const double dg = d[j], da = d[3 + j], dm = d[6 + j];
        double sg, sa, sm;
        // Type 0 is linear with separate coefficients for either side of the nominal temperature;
        // any other type is a second-order polynomial that ignores the sign row.
        if (dev.ThermoCompType == 0) {
            // Only the gyro starts from the start-alignment value in m_begset; accelerometer and
            // magnetometer start from the biases of the parameter set.
            p.curGyroBias(j, 0) = gyroMean.gyro[j] + dg * p.gyroBiasTemp(s[j], j);
            p.curAccBias(j, 0) = p.accBias(j, 0) + da * p.accBiasTemp(s[3 + j], j);
            p.curMagBias(j, 0) = p.magBias(j, 0) + dm * p.magBiasTemp(s[6 + j], j);
            // Scale coefficients are in parts per million per count: an offset of 1000 with a
            // coefficient of 50 gives 1.05, by which the scale factor is divided below.
            sg = 1.0 + dg * p.gyroScaleTemp(s[j], j) * 1e-6;
            sa = 1.0 + da * p.accScaleTemp(s[3 + j], j) * 1e-6;
            sm = 1.0 + dm * p.magScaleTemp(s[6 + j], j) * 1e-6;
        } else {
            // The linear bias coefficient is applied as it is and only the quadratic one is
            // scaled: an offset of 1000 with coefficients 0.01 and 2 adds 10 + 2 = 12 counts.
            p.curGyroBias(j, 0) = gyroMean.gyro[j] + dg * p.gyroBiasPoly(0, j) + dg * dg * p.gyroBiasPoly(1, j) * 1e-6;
            p.curAccBias(j, 0) = p.accBias(j, 0) + da * p.accBiasPoly(0, j) + da * da * p.accBiasPoly(1, j) * 1e-6;
            p.curMagBias(j, 0) = p.magBias(j, 0) + dm * p.magBiasPoly(0, j) + dm * dm * p.magBiasPoly(1, j) * 1e-6;
            // Each power of the offset brings another factor of 1e-6, hence 1e-12 on the square.
            sg = 1.0 + dg * p.gyroScalePoly(0, j) * 1e-6 + dg * dg * p.gyroScalePoly(1, j) * 1e-12;
            sa = 1.0 + da * p.accScalePoly(0, j) * 1e-6 + da * da * p.accScalePoly(1, j) * 1e-12;
            sm = 1.0 + dm * p.magScalePoly(0, j) * 1e-6 + dm * dm * p.magScalePoly(1, j) * 1e-12;
        }
        // A parameter set without calibration has infinite scale factors: no value, not NaN.
        kg[j] = finiteOrZero(p.gyroScaleFactor(j, 0) / sg);
        ka[j] = finiteOrZero(p.accScaleFactor(j, 0) / sa);
        km[j] = finiteOrZero(p.magScaleFactor(j, 0) / sm);
    }

    // 4. Misalignment times the temperature-corrected scale factors.
    for (int r = 0; r < 3; ++r) {
        for (int j = 0; j < 3; ++j) {
            // The factor goes with the column, meaning the sensor axis, so the product equals
            // misalignment times a diagonal matrix. Scaling by row would apply it to the output
            // axes instead.
            p.curGyroScale(r, j) = p.gyroMisalignment(r, j) * kg[j];
            p.curAccScale(r, j) = p.accMisalignment(r, j) * ka[j];
            p.curMagScale(r, j) = p.magMisalignment(r, j) * km[j];
        }
    }

    // 5. Calibrated vectors.
    const V3 rg{{double(c.gyroRaw[0]), double(c.gyroRaw[1]), double(c.gyroRaw[2])}};
    const V3 ra{{double(c.accRaw[0]), double(c.accRaw[1]), double(c.accRaw[2])}};
    const V3 rm{{double(c.magRaw[0]), double(c.magRaw[1]), double(c.magRaw[2])}};
    // The bias is subtracted in raw counts, before scaling. The acceleration comes before the gyro
    // because the next line needs it.
    V3 a = mul(p.curAccScale, sub(ra, col(p.curAccBias)));
    // Removes the acceleration-dependent gyro drift. It needs `a` in m/s^2 and in sensor axes, so
    // it has to stay ahead of the axis rotation in step 6.
    V3 w = sub(mul(p.curGyroScale, sub(rg, col(p.curGyroBias))), mul(p.gyroGDrift, a));
    const V3 ms = mul(p.curMagScale, sub(rm, col(p.curMagBias)));
    // The hard iron offset is taken off before the soft iron matrix is applied, so the offset is
    // expressed in scaled units and not in corrected ones.
    V3 mi = mul(p.softIron, sub(ms, col(p.hardIron)));

    // 6. Axes.
    const V3 msOut = mul(p.alignment, ms);
    // Stored before the optional rotation: magIronCorrected stays in sensor axes, while
    // magScaledOutputAxes is rotated whatever the setting.
    for (int i = 0; i < 3; ++i) {
        c.magIronCorrected[i] = mi.v[i];
        c.magScaledOutputAxes[i] = msOut.v[i];
    }
    // With setting 0 the results are rotated here; with setting 1 they stay in sensor axes and
    // calcAccMagAngles rotates its own copies instead.
    if (dev.Sensors_output_axes == 0) {
        w = mul(p.alignment, w);
        a = mul(p.alignment, a);
        mi = mul(p.alignment, mi);
    }

    // 7. Earth rate, in the attitude of the record.
    const double angles[3] = {c.heading, c.pitch, c.roll};
    // Uses the angles the record holds at this moment, in degrees. A format that sends angles must
    // store them before its status words are handled.
    anglesToMatrix(angles, m_attitude);
    PMatrix &C = m_attitude;
    // C := attitude x alignment, computed into a 3x3 array (C is reused for the next sample).
    double ca[3][3];
    // The array is needed because a product written back into C would overwrite elements that are
    // still to be read.
    for (int r = 0; r < 3; ++r)
        for (int j = 0; j < 3; ++j)
            ca[r][j] = C(r, 0) * p.alignment(0, j) + C(r, 1) * p.alignment(1, j) + C(r, 2) * p.alignment(2, j);
    // The sum below runs over the rows of ca, which is a product with its transpose: it carries
    // the earth rate from the reference frame into the frame of the sensors before subtracting it.
    const V3 e = col(p.earthRate);
    for (int i = 0; i < 3; ++i)
        w.v[i] -= ca[0][i] * e.v[0] + ca[1][i] * e.v[1] + ca[2][i] * e.v[2];

    // 8. Results.
    for (int i = 0; i < 3; ++i) {
        // Up to here the rate is in rad/s and the acceleration in m/s^2; the record holds deg/s
        // and g.
        c.gyro[i] = w.v[i] * 180.0 / Pi;
        c.acc[i] = a.v[i] / G;
        // magScaled keeps the field before iron correction, mag the final one, and magAbs is the
        // length of the latter.
        c.magScaled[i] = ms.v[i];
        c.mag[i] = mi.v[i];
    }
    computeMagAbs();
}

// Derives heading, pitch and roll from acc and mag alone and stores them beside the device's own
// angles, which stay untouched. acc and mag of the sample must already be in the record.
void PData::calcAccMagAngles()
{
    const PParam &p = *m_param;
    // Local copies, so the rotation below does not change the sensor values that are displayed,
    // averaged or encoded.
    double acc[3] = {current.acc[0], current.acc[1], current.acc[2]};
    double mag[3] = {current.mag[0], current.mag[1], current.mag[2]};
    if (p.image.Params.Sensors_output_axes == 1) {
        const V3 a = mul(p.alignment, V3{{acc[0], acc[1], acc[2]}});
        const V3 m = mul(p.alignment, V3{{mag[0], mag[1], mag[2]}});
        for (int i = 0; i < 3; ++i) {
            acc[i] = a.v[i];
            mag[i] = m.v[i];
        }
    }
    const PAccMagAngles r = accMagAngles(acc, mag, p.hasMagnetometers(), p.image.Params.Mdec);
    current.accMagHeading = r.heading;
    current.accMagPitch = r.pitch;
    current.accMagRoll = r.roll;
}

// Counts samples since a target was received; 0 means none is active. With a period of 100, an age
// of 1 grows to 101 over 100 calls, and the next call withdraws the target.
void PData::ageTargetAngles()
{
    if (current.targetAge == 0)
        return;
    if (current.targetAge <= m_param->image.Params.Period) {
        ++current.targetAge;
    } else {
        current.targetHeading = NoTarget;
        current.targetPitch = NoTarget;
        current.targetRoll = NoTarget;
        current.targetAge = 0;
    }
}

// Takes the GNSS and the INS position from the same sample, so both offset tracks start from zero
// at one moment.
void PData::setReference()
{
    current.refGnssPosition[0] = current.gnssLatitude;
    current.refGnssPosition[1] = current.gnssLongitude;
    current.refGnssPosition[2] = current.gnssHeight;
    current.refInsPosition[0] = current.latitude;
    current.refInsPosition[1] = current.longitude;
    current.refInsPosition[2] = current.height;
    referencePositionTaken = true;
}

// Small-area approximation in metres from the reference, ordered north, east, up. A latitude
// difference of 0.001 degree gives about 111.2 m. setReference has to come first, since the
// reference is otherwise the zero position.
void PData::computePositionOffsets()
{
    P_Data &c = current;
    const double rad = Pi / 180.0;
    c.gnssOffset[0] = (c.gnssLatitude - c.refGnssPosition[0]) * rad * EarthRadius;
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees the 111.2 m
    // become 55.6 m. The current latitude is used, not that of the reference.
    c.gnssOffset[1] = (c.gnssLongitude - c.refGnssPosition[1]) * rad * EarthRadius * std::cos(c.gnssLatitude * rad);
    c.gnssOffset[2] = c.gnssHeight - c.refGnssPosition[2];
    c.insOffset[0] = (c.latitude - c.refInsPosition[0]) * rad * EarthRadius;
    c.insOffset[1] = (c.longitude - c.refInsPosition[1]) * rad * EarthRadius * std::cos(c.latitude * rad);
    c.insOffset[2] = c.height - c.refInsPosition[2];
}

// Splits ground speed by the track angle, counted clockwise from north: 10 m/s at 90 degrees gives
// 0 north and 10 east.
void PData::computeGnssVelocity()
{
    const double track = current.trackGround * Pi / 180.0;
    current.gnssVNorth = current.horSpeed * std::cos(track);
    current.gnssVEast = current.horSpeed * std::sin(track);
    current.gnssVUp = current.verSpeed;
}

// ============================================================================================
// Barometer
// ============================================================================================

void PData::createAltimeter()
{
    // Any earlier altimeter goes first, as this object is its only owner here; deleting a null
    // pointer does nothing.
    delete m_altimeter;
    m_altimeter = m_param ? m_param->createPressureAltimeter() : nullptr;
}

// Computes temperature, pressure and height from the raw words up and ut, so both have to be in
// the record already. With skipHeight set, the caller does not rely on a sea-level pressure yet.
void PData::updateBarometer(bool skipHeight)
{
    // Checked once per run, at the first use: an altimeter of the right kind reloads its
    // coefficients, any other is replaced.
    if (!altimeterChecked) {
        altimeterChecked = true;
        if (m_altimeter && m_altimeter->sensorKind() == m_param->pressureSensorKind())
            m_altimeter->loadCoefficients(m_param);
        else
            createAltimeter();
    }
    // createAltimeter may have left none; the barometer fields then keep their values.
    if (!m_altimeter)
        return;
    // When the computation fails, the last good values stay in the record.
    if (m_altimeter->compute(current.up, current.ut, current.seaLevelPressure, skipHeight)) {
        current.baroTemperature = m_altimeter->temperature;
        current.pressure = m_altimeter->pressure;
        current.baroHeight = m_altimeter->altitude;
    }
}

// Inverts the barometric height formula: a pressure of 100000 Pa at 100 m gives about 101194 Pa at
// sea level. Without a pressure sensor, or with both barometer and GNSS disabled, standard
// pressure is returned.
double PData::seaLevelPressureFor(double height) const
{
    const auto &dev = m_param->image.Params;
    if (m_param->hasPressureSensor() && !(dev.baro_enabled == 0 && dev.GNSS_enabled == 0)) {
        // A known height at or above the top of the barometric formula (44330 m), or not a
        // number, would give an infinite or NaN reference for the whole run: standard pressure.
        const double base = 1.0 - height / 44330.0;
        if (base > 0.0)
            return current.pressure / std::pow(base, 5.255);
    }
    return 101325.0;
}

// Order matters here: the barometer is evaluated without height, since its reference is not known
// yet, then the measured pressure gives that reference for the rest of the run.
void PData::initSeaLevelPressure(double height)
{
    seaLevelPressureTaken = true;
    updateBarometer(true);
    current.seaLevelPressure = seaLevelPressureFor(height);
}

// ============================================================================================
// Sub-records
// ============================================================================================

void PData::setOrientationAngles(const P_OrientationAngles &a)
{
    // The heading word is unsigned and the others signed: 35999 gives 359.99, -1234 gives -12.34.
    current.heading = a.heading / 100.0;
    current.pitch = a.pitch / 100.0;
    current.roll = a.roll / 100.0;
}

// Reads only from d, so the current record and a mean record can be encoded alike. Fields that are
// zero in a mean record are written as zero words.
void PData::setReverseOrientationAngles(const P_Data &d, P_OrientationAngles &a) const
{
    a.heading = enc<quint16>(d.heading, 100);
    a.pitch = enc<qint16>(d.pitch, 100);
    a.roll = enc<qint16>(d.roll, 100);
}

// Stores the components only; heading, pitch and roll do not change. Unit scale is 10000, so 7071
// gives 0.7071.
void PData::setQuaternionAngles(const P_QuaternionAngles &q)
{
    for (int i = 0; i < 4; ++i)
        current.quaternion[i] = q.q[i] / 10000.0;
}

void PData::setReverseQuaternionAngles(const P_Data &d, P_QuaternionAngles &q) const
{
    for (int i = 0; i < 4; ++i)
        q.q[i] = enc<qint16>(d.quaternion[i], 10000);
}

// For formats that carry no angles. The converter is a member loaded by hand, so all four
// components must be set before toEulerAngles(); its results are in radians.
void PData::setQuaternionAttitude(const P_QuaternionAngles &q)
{
    setQuaternionAngles(q);
    m_quaternionConverter.q0 = current.quaternion[0];
    m_quaternionConverter.q1 = current.quaternion[1];
    m_quaternionConverter.q2 = current.quaternion[2];
    m_quaternionConverter.q3 = current.quaternion[3];
    m_quaternionConverter.toEulerAngles();
    current.heading = m_quaternionConverter.heading * 180.0 / Pi;
    current.pitch = m_quaternionConverter.pitch * 180.0 / Pi;
    current.roll = m_quaternionConverter.roll * 180.0 / Pi;
}

void PData::setRawGyroAccMagSensors(const P_GyroAccMagSensors &s)
{
    for (int i = 0; i < 3; ++i) {
        current.gyroRaw[i] = s.gyro[i];
        current.accRaw[i] = s.acc[i];
        current.magRaw[i] = s.mag[i];
    }
}

void PData::setReverseRawGyroAccMagSensors(const P_Data &d, P_GyroAccMagSensors &s) const
{
    for (int i = 0; i < 3; ++i) {
        // Keeps the low 16 bits of the wider count: 70000 would be written as 4464. Decoded counts
        // come from 16-bit words and return unchanged.
        s.gyro[i] = qint16(quint16(quint32(d.gyroRaw[i])));
        s.acc[i] = qint16(quint16(quint32(d.accRaw[i])));
        s.mag[i] = qint16(quint16(quint32(d.magRaw[i])));
    }
}

// Gyro and accelerometer words are divided by their scales, but the magnetometer word is
// multiplied: 1000 at kg = 50 gives 20, 200 at km = 10 gives 2000. The encoder has to mirror this
// difference.
void PData::setClbGyroAccMagSensors(const P_GyroAccMagSensors &s, double kg, double ka, double km)
{
    for (int i = 0; i < 3; ++i) {
        current.gyro[i] = divideBy(s.gyro[i], kg);
        current.acc[i] = divideBy(s.acc[i], ka);
        current.mag[i] = s.mag[i] * km;
    }
    computeMagAbs();
}

void PData::setReverseClbGyroAccMagSensors(const P_Data &d, P_GyroAccMagSensors &s, double kg, double ka, double km) const
{
    for (int i = 0; i < 3; ++i) {
        s.gyro[i] = enc<qint16>(d.gyro[i], kg);
        s.acc[i] = enc<qint16>(d.acc[i], ka);
        s.mag[i] = enc<qint16>(encodeMultiplied(d.mag[i], km), 1);
    }
}

// Carries no magnetometer words, so mag and magAbs keep their earlier values.
void PData::setClbGyroAccHRSensors(const P_GyroAccHRSensors &s, double kg, double ka)
{
    for (int i = 0; i < 3; ++i) {
        current.gyro[i] = divideBy(s.gyro[i], kg);
        current.acc[i] = divideBy(s.acc[i], ka);
    }
}

void PData::setReverseClbGyroAccHRSensors(const P_Data &d, P_GyroAccHRSensors &s, double kg, double ka) const
{
    for (int i = 0; i < 3; ++i) {
        s.gyro[i] = enc<qint32>(d.gyro[i], kg);
        s.acc[i] = enc<qint32>(d.acc[i], ka);
    }
}

void PData::setClbGyroAccMagHRSensors(const P_GyroAccMagHRSensors &s, double kg, double ka, double km)
{
    for (int i = 0; i < 3; ++i) {
        current.gyro[i] = divideBy(s.gyro[i], kg);
        current.acc[i] = divideBy(s.acc[i], ka);
        current.mag[i] = s.mag[i] * km;
    }
    computeMagAbs();
}

void PData::setReverseClbGyroAccMagHRSensors(const P_Data &d, P_GyroAccMagHRSensors &s, double kg, double ka, double km) const
{
    for (int i = 0; i < 3; ++i) {
        s.gyro[i] = enc<qint32>(d.gyro[i], kg);
        s.acc[i] = enc<qint32>(d.acc[i], ka);
        // The magnetometer stays a 16-bit word even in the high-resolution record.
        s.mag[i] = enc<qint16>(encodeMultiplied(d.mag[i], km), 1);
    }
}

void PData::setShockShot(const P_ShockShot &s)
{
    current.shock = s.shock;
    current.shot = s.shot;
}

void PData::setReverseShockShot(const P_Data &d, P_ShockShot &s) const
{
    s.shock = d.shock;
    s.shot = d.shot;
}

// Raw counts and angles must be stored before this call. The compensation only runs once the
// thermo words of earlier samples form a complete set; until then gyro, acc and mag are not
// updated.
void PData::set_USW_Vdd_Utermo_AndCalcMagAccAngles(const P_USW_Vdd_Utermo &st)
{
    setUsw(st.usw);
    setSupplyWord(st.supply);
    if (subFramesComplete(current.subFrameMask)) {
        compensateRawSensors();
        calcAccMagAngles();
    }
    // Comes last, so the thermo word of this sample is first used with the next one, and the
    // sample that completes the set is not itself compensated.
    setStatusWord(st.subFrame);
}

void PData::set_USW_Vdd_Utermo_AndCalcMagAccAnglesForIMU(const P_USW_Vdd_Utermo &st)
{
    setUsw(st.usw);
    setSupplyWord(st.supply);
    if (subFramesComplete(current.subFrameMask)) {
        compensateRawSensors();
        calcAccMagAngles();
        // Here the computed angles replace those of the record. They are set after the
        // compensation, whose earth-rate step has therefore used the angles stored before this
        // sample.
        current.heading = current.accMagHeading;
        current.pitch = current.accMagPitch;
        current.roll = current.accMagRoll;
    }
    setStatusWord(st.subFrame);
}

void PData::setReverse_USW_Vdd_Utermo(const P_Data &d, P_USW_Vdd_Utermo &st) const
{
    st.usw = d.usw;
    st.supply = quint16(d.supplyWord);
    // The stored word still has its index bits, so the multiplex position survives the round trip.
    st.subFrame = quint16(quint32(d.lastSubFrameWord));
}

void PData::set_USW_Vinp_Temper(const P_USW_Vinp_Temper &st)
{
    setUsw(st.usw);
    setSupplyWord(st.supply);
    // The single device temperature is put in entry 3, the first of the accelerometer group, and
    // is read back from there by the encoder: 253 gives 25.3.
    current.temperatures[3] = st.temperature / 10.0;
    // Both masks are set, so code waiting for a full sub-frame set neither waits nor sees a new
    // index arrive.
    current.subFrameMask = AllSubFrames;
    current.previousSubFrameMask = AllSubFrames;
}

void PData::set_USW_Vinp_Temper_AndCalcMagAccAngles(const P_USW_Vinp_Temper &st)
{
    set_USW_Vinp_Temper(st);
    // Works on acc and mag of the current sample, so the sensors must be decoded before this
    // method is called.
    calcAccMagAngles();
}

void PData::setReverse_USW_Vinp_Temper(const P_Data &d, P_USW_Vinp_Temper &st) const
{
    st.usw = d.usw;
    st.supply = quint16(d.supplyWord);
    st.temperature = enc<qint16>(d.temperatures[3], 10);
}

// ============================================================================================
// Blocks
// ============================================================================================

void PData::setInsPositionVelocity(const P_InsPositionVelocity &b, double hScale)
{
    current.latitude = b.latitude * 1e-7;
    current.longitude = b.longitude * 1e-7;
    // The guarded division matters for a scale supplied by the caller; the fixed scales below need
    // no such check.
    current.height = divideBy(b.height, hScale);
    current.vEast = b.vEast / 100.0;
    current.vNorth = b.vNorth / 100.0;
    current.vUp = b.vUp / 100.0;
}

void PData::setReverseInsPositionVelocity(const P_Data &d, P_InsPositionVelocity &b, double hScale) const
{
    // 180 degrees become 1800000000, which still fits a signed 32-bit word.
    b.latitude = enc<qint32>(d.latitude, 1e7);
    b.longitude = enc<qint32>(d.longitude, 1e7);
    b.height = enc<qint32>(d.height, hScale);
    b.vEast = enc<qint32>(d.vEast, 100);
    b.vNorth = enc<qint32>(d.vNorth, 100);
    b.vUp = enc<qint32>(d.vUp, 100);
}

void PData::setInsPositionVelocityHR(const P_InsPositionVelocityHR &b, double hScale)
{
    // At 1e-9 degree a longitude of 180 needs 180000000000, hence the 64-bit words. Velocities
    // keep the resolution of the standard block.
    current.latitude = b.latitude * 1e-9;
    current.longitude = b.longitude * 1e-9;
    current.height = divideBy(b.height, hScale);
    current.vEast = b.vEast / 100.0;
    current.vNorth = b.vNorth / 100.0;
    current.vUp = b.vUp / 100.0;
}

void PData::setReverseInsPositionVelocityHR(const P_Data &d, P_InsPositionVelocityHR &b, double hScale) const
{
    b.latitude = enc<qint64>(d.latitude, 1e9);
    b.longitude = enc<qint64>(d.longitude, 1e9);
    b.height = enc<qint32>(d.height, hScale);
    b.vEast = enc<qint32>(d.vEast, 100);
    b.vNorth = enc<qint32>(d.vNorth, 100);
    b.vUp = enc<qint32>(d.vUp, 100);
}

void PData::setGnssPositionVelocity(const P_GnssPositionVelocity &b)
{
    current.gnssLatitude = b.latitude * 1e-7;
    current.gnssLongitude = b.longitude * 1e-7;
    current.gnssHeight = b.height / 100.0;
    current.horSpeed = b.horSpeed / 100.0;
    current.trackGround = b.trackGround / 100.0;
    current.verSpeed = b.verSpeed / 100.0;
}

void PData::setReverseGnssPositionVelocity(const P_Data &d, P_GnssPositionVelocity &b) const
{
    b.latitude = enc<qint32>(d.gnssLatitude, 1e7);
    b.longitude = enc<qint32>(d.gnssLongitude, 1e7);
    b.height = enc<qint32>(d.gnssHeight, 100);
    b.horSpeed = enc<qint32>(d.horSpeed, 100);
    b.trackGround = enc<quint16>(d.trackGround, 100);
    b.verSpeed = enc<qint32>(d.verSpeed, 100);
}

void PData::setGnssPositionVelocityHR(const P_GnssPositionVelocityHR &b)
{
    current.gnssLatitude = b.latitude * 1e-9;
    current.gnssLongitude = b.longitude * 1e-9;
    // Only position and height are finer than in the standard block; speeds and track still use
    // hundredths.
    current.gnssHeight = b.height / 1000.0;
    current.horSpeed = b.horSpeed / 100.0;
    current.trackGround = b.trackGround / 100.0;
    current.verSpeed = b.verSpeed / 100.0;
}

void PData::setReverseGnssPositionVelocityHR(const P_Data &d, P_GnssPositionVelocityHR &b) const
{
    b.latitude = enc<qint64>(d.gnssLatitude, 1e9);
    b.longitude = enc<qint64>(d.gnssLongitude, 1e9);
    b.height = enc<qint32>(d.gnssHeight, 1000);
    b.horSpeed = enc<qint32>(d.horSpeed, 100);
    b.trackGround = enc<quint16>(d.trackGround, 100);
    b.verSpeed = enc<qint32>(d.verSpeed, 100);
}

void PData::setGnssStatus(const P_GnssStatus &b)
{
    P_Data &c = current;
    c.solnSVs = b.solnSVs;
    c.gnssSolutionClass = b.solnSVs;
    // The same byte goes to several fields; the encoder reads gnssInfo1 and gnssInfo2Copy, so code
    // that edits a record has to change those two.
    c.gnssInfo1 = c.gnssInfo1Unpacked = c.gnssInfo1Copy = b.gnssInfo1;
    c.gnssInfo2 = c.gnssInfo2Copy = b.gnssInfo2;
    c.gnssLatency = b.latency;
    // Worked example for 0x93: the low bits are 3, giving status 7; bits 2 and 3 are 0; bit 7 adds
    // 0x30 to gnssExtStatus and bit 4 adds 0x07 to gnssSignals.
    static const quint8 statusA[4] = {0, 1, 6, 7};
    c.gnssStatusA = statusA[b.gnssInfo1 & 3];
    c.gnssInfo1Bits = quint8((b.gnssInfo1 >> 2) & 3);
    // These bits only accumulate during a run.
    if (b.gnssInfo1 & 0x80)
        c.gnssExtStatus |= 0x30;
    if (b.gnssInfo1 & 0x40)
        c.gnssExtStatus |= 0x01;
    if (b.gnssInfo1 & 0x10)
        c.gnssSignals |= 0x07;
    if (b.gnssInfo1 & 0x20)
        c.gnssSignals |= 0x30;
}

// Writes the received bytes only. The fields unpacked from them are not packed again, so a change
// to those alone is lost.
void PData::setReverseGnssStatus(const P_Data &d, P_GnssStatus &b) const
{
    b.solnSVs = d.solnSVs;
    b.gnssInfo1 = d.gnssInfo1;
    b.gnssInfo2 = d.gnssInfo2Copy;
    b.latency = d.gnssLatency;
}

void PData::setGnssHeading(const P_GnssHeading &b)
{
    current.anglesPosType = b.anglesPosType;
    current.gnssHeading = b.heading / 100.0;
    current.latencyHead = b.latencyHead;
    current.latencyPos = b.latencyPos;
    current.latencyVel = b.latencyVel;
}

void PData::setReverseGnssHeading(const P_Data &d, P_GnssHeading &b) const
{
    b.anglesPosType = quint8(d.anglesPosType);
    b.heading = enc<quint16>(d.gnssHeading, 100);
    b.latencyHead = d.latencyHead;
    b.latencyPos = d.latencyPos;
    b.latencyVel = d.latencyVel;
}

// latencyPos and latencyVel are not part of this block and keep whatever an earlier full block
// left.
void PData::setGnssHeadingShort(const P_GnssHeadingShort &b)
{
    current.anglesPosType = b.anglesPosType;
    current.gnssHeading = b.heading / 100.0;
    current.latencyHead = b.latencyHead;
}

void PData::setReverseGnssHeadingShort(const P_Data &d, P_GnssHeadingShort &b) const
{
    b.anglesPosType = quint8(d.anglesPosType);
    b.heading = enc<quint16>(d.gnssHeading, 100);
    b.latencyHead = d.latencyHead;
}

void PData::setBaro(const P_Baro &b)
{
    // The word has two meanings: 50000 is 100000 Pa in steps of 2 Pa, but for a wave device 250 is
    // a height of 2.50 m.
    current.pressure = m_param->isHsWave() ? b.pressure / 100.0 : 2.0 * b.pressure;
    current.baroHeight = b.height / 100.0;
}

void PData::setReverseBaro(const P_Data &d, P_Baro &b) const
{
    // Multiplying by 0.5 undoes the 2 Pa step; an odd value moves by 1 Pa, 101325 coming back as
    // 101326.
    b.pressure = m_param->isHsWave() ? enc<quint16>(d.pressure, 100) : enc<quint16>(d.pressure, 0.5);
    b.height = enc<qint32>(d.baroHeight, 100);
}

void PData::setHeaveSurgeSway(const P_HeaveSurgeSway &b, double heaveScale, double sScale)
{
    // Heave takes the height scale in the callers here, while surge and sway share a scale of
    // their own because their words are only 16 bits wide.
    current.heave = divideBy(b.heave, heaveScale);
    current.surge = divideBy(b.surge, sScale);
    current.sway = divideBy(b.sway, sScale);
    current.vHeave = b.vHeave / 100.0;
    current.vSurge = b.vSurge / 100.0;
    current.vSway = b.vSway / 100.0;
}

void PData::setReverseHeaveSurgeSway(const P_Data &d, P_HeaveSurgeSway &b, double heaveScale, double sScale) const
{
    b.heave = enc<qint32>(d.heave, heaveScale);
    // Not clamped: at a scale of 1000 a surge beyond 32.767 wraps to the opposite sign.
    b.surge = enc<qint16>(d.surge, sScale);
    b.sway = enc<qint16>(d.sway, sScale);
    b.vHeave = enc<qint16>(d.vHeave, 100);
    b.vSurge = enc<qint16>(d.vSurge, 100);
    b.vSway = enc<qint16>(d.vSway, 100);
}

void PData::setNmeaOrientation(const P_NmeaOrientation &b)
{
    // This record is a complete sample by itself, so it counts the package and ages the target, as
    // the orientation formats do.
    ++current.packageCount;
    current.heading = b.heading / 100.0;
    current.pitch = b.pitch / 100.0;
    current.roll = b.roll / 100.0;
    setUsw(b.usw);
    // The voltage arrives as a plain number, not as a tagged supply word, so supplyWord,
    // supplyKind and supplyVoltage keep their earlier values.
    current.vinp = b.vinp / 100.0;
    current.temperatures[3] = b.temperature / 10.0;
    current.subFrameMask = AllSubFrames;
    current.previousSubFrameMask = AllSubFrames;
    ageTargetAngles();
}

void PData::setReverseNmeaOrientation(const P_Data &d, P_NmeaOrientation &b) const
{
    b.heading = enc<quint16>(d.heading, 100);
    b.pitch = enc<qint16>(d.pitch, 100);
    b.roll = enc<qint16>(d.roll, 100);
    // The record comes in uninitialised or reused, so the filler is zeroed to keep stray memory
    // out of the output.
    std::memset(b.unused, 0, sizeof b.unused);
    b.usw = d.usw;
    b.vinp = enc<qint16>(d.vinp, 100);
    b.temperature = enc<qint16>(d.temperatures[3], 10);
}

void PData::setAidingData(const P_AidingData &b)
{
    P_Data &c = current;
    c.odometer = b.odometer * 0.001;
    // Single precision suffices for the 16-bit words: 655.35 is off by less than 0.0001, far under
    // half a step, so the encoder recovers the same word. Positions and odometer stay double.
    c.airSpeed = float(b.airSpeed * 0.01);
    c.northWind = float(b.northWind * 0.01);
    c.eastWind = float(b.eastWind * 0.01);
    c.northWindStd = float(b.northWindStd * 0.01);
    c.eastWindStd = float(b.eastWindStd * 0.01);
    c.extLatitude = b.extLatitude * 1e-7;
    c.extLongitude = b.extLongitude * 1e-7;
    c.extAltitude = b.extAltitude * 0.001;
    c.extLatitudeStd = float(b.extLatitudeStd * 0.01);
    c.extLongitudeStd = float(b.extLongitudeStd * 0.01);
    c.extAltitudeStd = float(b.extAltitudeStd * 0.01);
    c.extLatency = float(b.extLatency * 0.001);
    c.locLatitude = b.locLatitude * 1e-7;
    c.locLongitude = b.locLongitude * 1e-7;
    c.locAltitude = b.locAltitude * 0.001;
    c.dopplerShift = float(b.dopplerShift * 0.01);
    c.dopplerShiftStd = float(b.dopplerShiftStd * 0.01);
    c.newAidingData = b.newAidingData;
}

void PData::setReverseAidingData(const P_Data &d, P_AidingData &b) const
{
    b.odometer = enc<qint32>(d.odometer, 1000);
    b.airSpeed = enc<quint16>(d.airSpeed, 100);
    b.northWind = enc<qint16>(d.northWind, 100);
    b.eastWind = enc<qint16>(d.eastWind, 100);
    b.northWindStd = enc<quint16>(d.northWindStd, 100);
    b.eastWindStd = enc<quint16>(d.eastWindStd, 100);
    b.extLatitude = enc<qint32>(d.extLatitude, 1e7);
    b.extLongitude = enc<qint32>(d.extLongitude, 1e7);
    b.extAltitude = enc<qint32>(d.extAltitude, 1000);
    b.extLatitudeStd = enc<quint16>(d.extLatitudeStd, 100);
    b.extLongitudeStd = enc<quint16>(d.extLongitudeStd, 100);
    b.extAltitudeStd = enc<quint16>(d.extAltitudeStd, 100);
    b.extLatency = enc<quint16>(d.extLatency, 1000);
    b.locLatitude = enc<qint32>(d.locLatitude, 1e7);
    b.locLongitude = enc<qint32>(d.locLongitude, 1e7);
    b.locAltitude = enc<qint32>(d.locAltitude, 1000);
    b.dopplerShift = enc<qint16>(d.dopplerShift, 100);
    b.dopplerShiftStd = enc<quint16>(d.dopplerShiftStd, 100);
    // A word of flags, copied without scaling.
    b.newAidingData = d.newAidingData;
}

// ============================================================================================
// Orientation formats
// ============================================================================================

void PData::decodeSensorsWithParamScales(const P_GyroAccMagSensors &s)
{
    // The scales are read from the parameter image at each sample, so a newly loaded set takes
    // effect with the next one. A scale of 0 gives zero values, not infinity.
    const TPrmData &img = m_param->image;
    setClbGyroAccMagSensors(s, img.gyroScale, img.accScale, img.magScale);
}

void PData::encodeSensorsWithParamScales(const P_Data &d, P_GyroAccMagSensors &s) const
{
    const TPrmData &img = m_param->image;
    setReverseClbGyroAccMagSensors(d, s, img.gyroScale, img.accScale, img.magScale);
}

// Format 0
void PData::setFullOutputData(const P_FullOutputDataPl &pl)
{
    // The counter drives the averaging period in updateAverages, so each decoded sample must raise
    // it exactly once.
    ++current.packageCount;
    setOrientationAngles(pl.angles);
    for (int i = 0; i < 3; ++i) {
        current.gyroRaw[i] = pl.gyroRaw[i];
        current.accRaw[i] = pl.accRaw[i];
        current.magRaw[i] = pl.magRaw[i];
    }
    current.shock = pl.shock;
    current.shot = pl.shot;
    // Follows the angles and raw counts because it may run the compensation on them.
    set_USW_Vdd_Utermo_AndCalcMagAccAngles(pl.status);
    ageTargetAngles();
}

void PData::setReverseFullOutputData(const P_Data &d, P_FullOutputDataPl &pl) const
{
    setReverseOrientationAngles(d, pl.angles);
    for (int i = 0; i < 3; ++i) {
        pl.gyroRaw[i] = qint16(quint16(quint32(d.gyroRaw[i])));
        pl.accRaw[i] = qint16(quint16(quint32(d.accRaw[i])));
        pl.magRaw[i] = qint16(quint16(quint32(d.magRaw[i])));
    }
    pl.shock = d.shock;
    pl.shot = d.shot;
    // packageCount is not part of the payload, so it does not survive encoding and decoding.
    setReverse_USW_Vdd_Utermo(d, pl.status);
}

// Format 2
void PData::setQuaternionOfOrientationData(const P_QuaternionOfOrientationPl &pl)
{
    ++current.packageCount;
    setOrientationAngles(pl.angles);   // as sent, not computed from the quaternion
    setQuaternionAngles(pl.quaternion);
    current.shock = pl.shock;
    current.shot = pl.shot;
    // No accelerometer/magnetometer angles are computed here, as this format has no sensor words.
    set_USW_Vinp_Temper(pl.status);
    ageTargetAngles();
}

void PData::setReverseQuaternionOfOrientationData(const P_Data &d, P_QuaternionOfOrientationPl &pl) const
{
    setReverseOrientationAngles(d, pl.angles);
    setReverseQuaternionAngles(d, pl.quaternion);
    pl.shock = d.shock;
    pl.shot = d.shot;
    std::memset(pl.unused, 0, sizeof pl.unused);
    setReverse_USW_Vinp_Temper(d, pl.status);
}

// Format 3
void PData::setOrientSensorsOutputCData(const P_OrientSensorsOutputCPl &pl)
{
    ++current.packageCount;
    setOrientationAngles(pl.angles);
    decodeSensorsWithParamScales(pl.sensors);
    current.shock = pl.shock;
    current.shot = pl.shot;
    // Needs the sensors decoded above; placed earlier, it would compute the angles from the
    // previous sample.
    set_USW_Vinp_Temper_AndCalcMagAccAngles(pl.status);
    ageTargetAngles();
}

void PData::setReverseOrientSensorsOutputCData(const P_Data &d, P_OrientSensorsOutputCPl &pl) const
{
    setReverseOrientationAngles(d, pl.angles);
    encodeSensorsWithParamScales(d, pl.sensors);
    pl.shock = d.shock;
    pl.shot = d.shot;
    setReverse_USW_Vinp_Temper(d, pl.status);
}

// Format 6
void PData::setMainData(const P_MainDataPl &pl)
{
    ++current.packageCount;
    setOrientationAngles(pl.angles);
    set_USW_Vinp_Temper(pl.status);
    ageTargetAngles();
}

void PData::setReverseMainData(const P_Data &d, P_MainDataPl &pl) const
{
    setReverseOrientationAngles(d, pl.angles);
    std::memset(pl.unused, 0, sizeof pl.unused);
    setReverse_USW_Vinp_Temper(d, pl.status);
}

// Format 15
void PData::setQuilletFullOutputData(const P_Quillet_FullOutputDataPL &pl)
{
    // Also counts the package and ages the target, so neither is repeated here.
    setFullOutputData(pl.full);
    setHeaveSurgeSway(pl.hss, heightScale(), surgeScale());
    // Both words must be stored before the sea-level reference is taken, since
    // initSeaLevelPressure evaluates them.
    current.up = pl.up;
    current.ut = pl.ut;
    if (!seaLevelPressureTaken)
        initSeaLevelPressure(current.heave);
    // Runs for each sample, the first included, and now with height, as the reference pressure
    // exists by this point.
    updateBarometer(false);
}

void PData::setReverseQuilletFullOutputData(const P_Data &d, P_Quillet_FullOutputDataPL &pl) const
{
    setReverseFullOutputData(d, pl.full);
    // Must use the same scale pair as the decoder; a parameter change between decoding and
    // encoding would alter the words.
    setReverseHeaveSurgeSway(d, pl.hss, heightScale(), surgeScale());
    pl.up = d.up;
    pl.ut = d.ut;
}

// Format 16
void PData::setQuilletCalibrOutputData(const P_Quillet_CalibrOutputDataPL &pl)
{
    // The nested record counts the package and handles the status, which leaves only the two extra
    // blocks to decode.
    setOrientSensorsOutputCData(pl.orient);
    setHeaveSurgeSway(pl.hss, heightScale(), surgeScale());
    setBaro(pl.baro);
}

void PData::setReverseQuilletCalibrOutputData(const P_Data &d, P_Quillet_CalibrOutputDataPL &pl) const
{
    setReverseOrientSensorsOutputCData(d, pl.orient);
    setReverseHeaveSurgeSway(d, pl.hss, heightScale(), surgeScale());
    setReverseBaro(d, pl.baro);
}

// Format 17
void PData::setQuilletMinOutputData(const P_Quillet_MinOutputDataPL &pl)
{
    ++current.packageCount;
    setOrientationAngles(pl.angles);
    decodeSensorsWithParamScales(pl.sensors);
    // Goes to nmeaHeight and leaves current.height alone.
    current.nmeaHeight = divideBy(pl.height, heightScale());
    set_USW_Vinp_Temper_AndCalcMagAccAngles(pl.status);
    ageTargetAngles();
}

void PData::setReverseQuilletMinOutputData(const P_Data &d, P_Quillet_MinOutputDataPL &pl) const
{
    setReverseOrientationAngles(d, pl.angles);
    encodeSensorsWithParamScales(d, pl.sensors);
    pl.height = enc<qint32>(d.nmeaHeight, heightScale());
    setReverse_USW_Vinp_Temper(d, pl.status);
}

// Format 25
void PData::setQuilletQuaterOutputData(const P_Quillet_QuaterOutputDataPL &pl)
{
    ++current.packageCount;
    // The angles are computed from the quaternion, so this must precede the heading override
    // below.
    setQuaternionAttitude(pl.quaternion);
    if (m_param->isLensetDevice())
        current.heading = 0.0;
    decodeSensorsWithParamScales(pl.sensors);
    current.shock = pl.shock;
    current.shot = pl.shot;
    // Compares with formats 3 and 17: sensors first, then status. The heave and barometer blocks
    // play no part in it and can follow.
    set_USW_Vinp_Temper_AndCalcMagAccAngles(pl.status);
    ageTargetAngles();
    setHeaveSurgeSway(pl.hss, heightScale(), surgeScale());
    setBaro(pl.baro);
}

void PData::setReverseQuilletQuaterOutputData(const P_Data &d, P_Quillet_QuaterOutputDataPL &pl) const
{
    // The attitude is written from the quaternion alone: changes to heading, pitch or roll in d,
    // such as a zeroed heading, do not reach the payload.
    setReverseQuaternionAngles(d, pl.quaternion);
    encodeSensorsWithParamScales(d, pl.sensors);
    pl.shock = d.shock;
    pl.shot = d.shot;
    setReverse_USW_Vinp_Temper(d, pl.status);
    setReverseHeaveSurgeSway(d, pl.hss, heightScale(), surgeScale());
    setReverseBaro(d, pl.baro);
}

// 52-byte high-resolution orientation and sensors
void PData::setOrientHRSensorsHROutputCData(const P_OrientHRSensorsHROutputCPl &pl)
{
    ++current.packageCount;
    // In thousandths a heading reaches 359999, too much for 16 bits, so the shared angle record
    // cannot be used here.
    current.heading = pl.heading / 1000.0;
    current.pitch = pl.pitch / 1000.0;
    current.roll = pl.roll / 1000.0;
    // Gyro and accelerometer scales are fixed in this format: 2500000 gives 25 deg/s and 1000000
    // gives 1 g. Only the magnetometer depends on the parameter set.
    setClbGyroAccMagHRSensors(pl.sensors, 100000.0, 1000000.0, m_param->image.magScale);
    current.shock = pl.shock;
    current.shot = pl.shot;
    set_USW_Vinp_Temper_AndCalcMagAccAngles(pl.status);
    ageTargetAngles();
}

void PData::setReverseOrientHRSensorsHROutputCData(const P_Data &d, P_OrientHRSensorsHROutputCPl &pl) const
{
    pl.heading = enc<quint32>(d.heading, 1000);
    pl.pitch = enc<qint32>(d.pitch, 1000);
    pl.roll = enc<qint32>(d.roll, 1000);
    // The literals have to match those of the decoder above.
    setReverseClbGyroAccMagHRSensors(d, pl.sensors, 100000.0, 1000000.0, m_param->image.magScale);
    pl.shock = d.shock;
    pl.shot = d.shot;
    setReverse_USW_Vinp_Temper(d, pl.status);
}

// Format 38
void PData::setQuilletCalibrHROutputData(const P_Quillet_CalibrHROutputDataPL &pl)
{
    // The package is counted inside this call; counting it again here would shift the averaging
    // period.
    setOrientHRSensorsHROutputCData(pl.orient);
    setHeaveSurgeSway(pl.hss, heightScale(), surgeScale());
    setBaro(pl.baro);
}

void PData::setReverseQuilletCalibrHROutputData(const P_Data &d, P_Quillet_CalibrHROutputDataPL &pl) const
{
    setReverseOrientHRSensorsHROutputCData(d, pl.orient);
    // Heave uses heightScale, not heightScaleHr, even in this high-resolution record, matching the
    // decoder.
    setReverseHeaveSurgeSway(d, pl.hss, heightScale(), surgeScale());
    setReverseBaro(d, pl.baro);
}
