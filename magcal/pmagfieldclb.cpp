/*
 * Runs a magnetic field calibration as a state machine driven by kernel signals. start() or next()
 * leads to accumulateData(), which starts the device; the start result, the alignment record and
 * the data records then arrive through the three completeRunTrevant() overloads. Enough records,
 * or a status fault, stop the run, and completeRunStop() arms the timer that calls calculate().
 * statusWord carries both the progress and the operations now allowed, and the public operations
 * test it before acting. A journal counts what each position appended to the shared lists, so that
 * a rejected run can be cut off their tails and the last accepted result put back.
 */
#include "magcal/pmagfieldclb.h"

#include "decoding/pdata.h"
#include "kernel/link/linetime.h"
#include "kernel/link/numeric.h"
#include "kernel/pfilenames.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QTime>
#include <QTimer>

#include <cmath>
#include <limits>
#include <utility>

namespace {

// Text of a fixed-size character field, up to its first zero byte.
QString fieldText(const char* field, int size)
{
    // The size limit matters for a field filled to its last byte, which has no zero to stop at.
    // The bytes 'A', 'B', 0, 'x' give "AB".
    int n = 0;
    while (n < size && field[n] != '\0')
        ++n;
    return QString::fromLatin1(field, n);
}

} // namespace

// The parent has to be a PKernel for the engine to work: with another parent m_kernel is null,
// which the constructor checks for but deviceSet(), workingSet() and deviceRuns() do not. The data
// base name is taken here once, and exit() puts it back after the runs have set their own.
PMagFieldClb::PMagFieldClb(QObject* parent)
    : QObject(parent)
    , m_kernel(qobject_cast<PKernel*>(parent))
    , m_clock(&PLineTime::nowMs)
{
    if (m_kernel && m_kernel->data())
        savedDataBaseName = m_kernel->data()->baseName();
    // Single shot: each finished run arms the timer once, so calculate() runs from the event loop
    // 100 ms later and not inside the kernel's stop signal.
    m_calculateTimer.setSingleShot(true);
    m_calculateTimer.setInterval(100);
    connect(&m_calculateTimer, &QTimer::timeout, this, &PMagFieldClb::calculate);
    accumulationTime = 10;
    savedRecordDuration = 10;
    referenceAzimuth = 0;
    bias = 0;
    reset();
}

PMagFieldClb::~PMagFieldClb() = default;

void PMagFieldClb::setClock(std::function<qint64()> monotonicMs)
{
    // An empty function selects the default clock, since calling an empty std::function throws.
    m_clock = monotonicMs ? std::move(monotonicMs) : std::function<qint64()>(&PLineTime::nowMs);
}

PParam* PMagFieldClb::deviceSet() const { return m_kernel->deviceParam(); }
PParam* PMagFieldClb::workingSet() const { return m_kernel->workingParam(); }

bool PMagFieldClb::deviceRuns() const
{
    PData* data = m_kernel->data();
    // The lock is held while the flag is read and turned into the returned bool. The answer is a
    // snapshot: the device may start or stop right after it.
    QMutexLocker lock(data->mutex());
    return data->current.running != 0;
}

// ---------------------------------------------------------------------------------------------
// Connections to the kernel: the engine removes only its own.

void PMagFieldClb::dropConnections()
{
    for (const QMetaObject::Connection& c : std::as_const(m_connections))
        QObject::disconnect(c);
    m_connections.clear();
}

// Called once the device has confirmed the start. completeRunTrevant is overloaded in both
// classes, so qOverload picks the signal and slot that carry the same record type. The handles are
// kept for dropConnections(); connecting again without dropping them first would deliver every
// record twice.
void PMagFieldClb::connectRunSignals()
{
    m_connections << connect(m_kernel, qOverload<P_Begset>(&PKernel::completeRunTrevant), this,
                             qOverload<P_Begset>(&PMagFieldClb::completeRunTrevant));
    m_connections << connect(m_kernel, qOverload<P_Data>(&PKernel::completeRunTrevant), this,
                             qOverload<P_Data>(&PMagFieldClb::completeRunTrevant));
    m_connections << connect(m_kernel, &PKernel::completeRunStop, this, &PMagFieldClb::completeRunStop);
    // A run that ends without its stop, or a device that sends nothing, ends the collection.
    m_connections << connect(m_kernel, &PKernel::runLineLost, this, [this] { cutCollection(true); });
    // Only the onset of silence cuts the collection; the signal with false is ignored.
    m_connections << connect(m_kernel, &PKernel::runSilence, this, [this](bool silent) {
        if (silent)
            cutCollection(false);
    });
}

// ---------------------------------------------------------------------------------------------
// Settings

bool PMagFieldClb::setAccumulationTime(quint16 seconds)
{
    // Zero would give a sample target of zero, and the run would end on its first data record.
    if (seconds == 0)
        return false;
    accumulationTime = seconds;
    // The device's present record duration is remembered because a run overwrites it; exit()
    // writes it back.
    savedRecordDuration = deviceSet()->image.recordDuration;
    return true;
}

bool PMagFieldClb::setReferenceAzimuth(float degrees)
{
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too. Both 0 and 360 are accepted.
    if (!(degrees >= 0.0f && degrees <= 360.0f))
        return false;
    referenceAzimuth = degrees;
    return true;
}

bool PMagFieldClb::setBias(int unit, float value)
{
    double v = value;
    // Unit 1 divides the circle into 6400 parts: 1600 becomes 90 degrees and -6400 becomes -360.
    // Other unit values are taken as degrees. The range is checked after the conversion, so it
    // holds in degrees for both.
    if (unit == 1)
        v = v * 360.0 / 6400.0;
    if (!(v >= -360.0 && v <= 360.0))
        return false;
    bias = v;
    return true;
}

bool PMagFieldClb::getStatusWord(quint16* out) const
{
    if (out)
        *out = statusWord;
    return true;
}

// ---------------------------------------------------------------------------------------------
// State

void PMagFieldClb::reset()
{
    // Stopped first, so that a calculation still pending from the last run does not work on the
    // emptied lists. The user's settings (accumulation time, reference azimuth, bias) are not
    // touched and serve the next calibration.
    m_calculateTimer.stop();
    zonePitch.clear();
    zoneTrueAzimuth.clear();
    zoneAzimuthBefore.clear();
    zoneAzimuthAfter.clear();
    runGrades.clear();
    runAngularAccuracies.clear();
    positionSampleCounts.clear();
    positionUsedCounts.clear();
    positionReferenceAzimuths.clear();
    positionAlignmentRoll.clear();
    positionAlignmentPitch.clear();
    positionMag0X.clear();
    positionMag0Y.clear();
    positionMag0Z.clear();
    positionAlignmentMagX.clear();
    positionAlignmentMagY.clear();
    positionAlignmentMagZ.clear();
    positionStatusWords.clear();
    positionTakenMs.clear();
    for (auto& l : allPositionsSeries)
        l.clear();
    m_mergedSpoilt.clear();
    for (auto& l : ellipseSeries)
        l.clear();
    m_ellipseAt.clear();
    for (auto& l : m_turnAfter)
        l.clear();
    m_turnAfterAt.clear();
    for (auto& l : positionMeans)
        l.clear();
    allPositionsHeading.clear();
    runAccuracyCodes.clear();
    runHeadingAccuracies.clear();
    runZoneValues.clear();
    statusWord = 0;
    positionNumber = 0;
    // Identity soft iron and zero hard iron stand for no correction, the state before a fit has
    // given a result.
    Tm_c = PMatrix(3, 3);
    Tm_c.setIdentity();
    Hm0 = PMatrix(3, 1);
    predictedHeadingError = 0;
    zoneDetected = 0;
    runAccepted = 0;
    zoneHits = 0;
    zoneMisses = 0;
    zoneAzimuthFrom = zoneAzimuthTo = zonePitchFrom = zonePitchTo = 0;
    fieldT = fieldH = fieldZ = 0;
    cutThreshold = 0;
    successThreshold = 0;
    inclinationThreshold = 0;
    inclinationThresholdLimit = 0;
    m_journal.clear();
    m_runJournaled = false;
    m_runsMade = 0;
    m_askedPlaces.clear();
    m_zoneAskedAgain = false;
    m_zoneDrifted = false;
    m_positionRuns.clear();
    m_hasAccepted = false;
    m_accepted = KeptResult{};
    clearRunSeries();
}

// Clears what belongs to the current run only. The lists gathered over the positions, statusWord,
// Tm_c and Hm0 stay, which lets next() call this between positions without losing the earlier
// ones.
void PMagFieldClb::clearRunSeries()
{
    moduleErrorBefore.clear();
    moduleErrorAfter.clear();
    calibratedModule.clear();
    runHeading.clear();
    runPitch.clear();
    runRoll.clear();
    runMagX.clear();
    runMagY.clear();
    runMagZ.clear();
    runFullScale.clear();
    m_spoilt = magfit::SpoiltSamples{};
    leftOutSamples = 0;
    selectedHeading.clear();
    selectedPitch.clear();
    selectedRoll.clear();
    selectedMagX.clear();
    selectedMagY.clear();
    selectedMagZ.clear();
    m_selectedAt.clear();
    lastStatusWord = 0;
    grade = 0;
    rotationRequired = 0;
    fitSucceeded = 0;
    statusWordFault = 0;
    accuracyKnown = 0;
    positionMerged = 0;
    anotherPositionNeeded = 0;
    disagreeingPosition = 0;
    uncheckedPosition = 0;
    nextPointKnown = 0;
    refusal = Refusal::None;
    refusalAt = -1;
    calibrationError = 0;
    headingAccuracy = 0;
    angularAccuracy = 0;
    usedPointsPercent = 0;
}

// ---------------------------------------------------------------------------------------------
// Operations

bool PMagFieldClb::start(int type)
{
    // Refused while the device runs, before anything is changed, so a running collection keeps its
    // state.
    if (deviceRuns())
        return false;
    switch (type) {
    case MagFieldClb2D:
    case MagFieldClb3D:
    case MagFieldClbVG3D:
        // reset() zeroes statusWord, so the flags are set after it. These types collect their
        // single position at once.
        reset();
        statusWord |= IS_STARTED;
        calibrationType = type;
        accumulateData();
        return true;
    case MagFieldClb2D2T:
    case MagFieldClbZone3D:
        reset();
        calibrationType = type;
        // The types with several positions collect nothing yet: the device starts on next(), which
        // requires NEXT_REQUESTED.
        statusWord |= IS_STARTED | NEXT_REQUESTED | EXIT_REQUESTED;
        return true;
    default:
        return false;
    }
}

bool PMagFieldClb::next()
{
    if (calibrationType != MagFieldClb2D2T && calibrationType != MagFieldClbZone3D)
        return false;
    if (deviceRuns() || !(statusWord & NEXT_REQUESTED))
        return false;
    clearRunSeries();
    positionNumber = quint8(positionNumber + 1);
    // Clears bits 5, 7, 8 and 9 and keeps the others: 0x03A1 becomes 0x0001.
    statusWord &= 0xFC5F;
    accumulateData();
    // The journal entry is made inside accumulateData(), so it can be marked only now. If the
    // start fails within that call, reset() has emptied the journal and there is nothing to mark.
    if (!m_journal.isEmpty())
        m_journal.last().positionCounted = true;
    return true;
}

bool PMagFieldClb::stop()
{
    if (!deviceRuns() || !(statusWord & STOP_REQUESTED))
        return false;
    // Both values are read before runStop(), because the engine's own slots may run and change
    // them before that call returns.
    const bool neverBegan = awaitingAlignment != 0;
    const quint64 cuts = m_cuts;
    m_kernel->runStop();
    // The stop found the line lost: the collection was cut and has said so.
    if (cuts != m_cuts)
        return true;
    // A run stopped before its alignment record made no position, so its number is given back:
    // next() went from 2 to 3, and this returns to 2. Clearing positionCounted keeps
    // removeLastPosition() from subtracting the same number again.
    if (neverBegan && positionNumber > 0) {
        positionNumber = quint8(positionNumber - 1);
        if (m_runJournaled && !m_journal.isEmpty())
            m_journal.last().positionCounted = false;
    }
    return true;
}

bool PMagFieldClb::accept()
{
    if (deviceRuns() || !(statusWord & ACCEPT_REQUESTED))
        return false;
    // Only a sound result reaches the device.
    if (!resultOfferable())
        return false;
    // save() has to come first: reset() puts the identity matrix in place of the result.
    save();
    reset();
    return true;
}

bool PMagFieldClb::exit()
{
    if (!(statusWord & EXIT_REQUESTED))
        return false;
    // Resetting before runStop() clears IS_STARTED, so a completeRunStop() that follows closes the
    // port and restores the output format but does not start a calculation.
    reset();
    deviceSet()->image.recordDuration = savedRecordDuration;
    m_kernel->data()->setBaseName(savedDataBaseName);
    m_kernel->runStop();
    // A stop that could not be sent leaves nothing of the calibration connected.
    dropConnections();
    return true;
}

void PMagFieldClb::markRunAccepted()
{
    runAccepted = 1;
    // The snapshot also notes whether the result was on offer at this moment, which rejectRun()
    // needs to decide if a later refusal may offer it again.
    keepResult(m_accepted);
    m_hasAccepted = true;
    // The accepted run is part of the calibration now; a later refusal cannot take it out.
    m_runJournaled = false;
}

void PMagFieldClb::rejectRun()
{
    if (!baseName.isEmpty()) {
        QFile::remove(baseName + QStringLiteral(".bin"));
        QFile::remove(baseName + QStringLiteral(".prm"));
    }
    // The result of the last accepted run is offered again, when it was offered at the time.
    if (runAccepted && m_hasAccepted && m_accepted.offered)
        statusWord |= ACCEPT_REQUESTED;
    else
        statusWord &= quint16(~ACCEPT_REQUESTED);
    // A run still in the journal is taken out with all it added; an accepted one has
    // m_runJournaled cleared and loses only its run series.
    if (m_runJournaled) {
        removeLastPosition();
    } else {
        clearRunSeries();
    }
    // The result offered is the one of the last accepted run, or none.
    if (m_hasAccepted) {
        // Comes after the removal, because clearRunSeries() zeroes the grade, the accuracies and
        // the fit flags that are restored here.
        restoreResult(m_accepted);
    } else {
        Tm_c.setIdentity();
        Hm0.setZero();
        predictedHeadingError = 0;
    }
}

void PMagFieldClb::removeLastPosition()
{
    // Without a journal entry there are no recorded additions to undo, so only the number goes
    // back, and never below zero.
    if (m_journal.isEmpty()) {
        if (positionNumber > 0)
            positionNumber = quint8(positionNumber - 1);
        clearRunSeries();
        return;
    }
    PositionJournal j = m_journal.takeLast();
    m_runJournaled = false;
    if (j.positionCounted && positionNumber > 0)
        positionNumber = quint8(positionNumber - 1);
    removeJournal(j);
    if (!runGrades.isEmpty())
        grade = runGrades.last();
    if (!runAngularAccuracies.isEmpty())
        angularAccuracy = runAngularAccuracies.last();
    if (zoneHits == 1)
        zoneSearchActive = 0;
    if (zoneMisses == 1) {
        accuracyKnown = 0;
        zoneDetected = 0;
    }
    clearRunSeries();
}

namespace {
template <typename L>
void dropLast(L& list, int count)
{
    // The count is limited to 0 up to the list's size: asking for 5 of 3 empties the list, and -1
    // removes nothing.
    const qsizetype n = qMin<qsizetype>(qMax(count, 0), list.size());
    list.resize(list.size() - n);
}
} // namespace

// Works from the tails of the lists, so it is right only for the newest position; positions must
// be undone in reverse order. A list newly filled per position needs its count in the journal and
// its line here, or its entries shift against the others. The entry is blanked at the end, so a
// second call with it removes nothing.
void PMagFieldClb::removeJournal(PositionJournal& j)
{
    dropLast(positionReferenceAzimuths, j.alignment);
    dropLast(positionSampleCounts, j.alignment);
    dropLast(positionAlignmentRoll, j.alignment);
    dropLast(positionAlignmentPitch, j.alignment);
    dropLast(positionAlignmentMagX, j.alignment);
    dropLast(positionAlignmentMagY, j.alignment);
    dropLast(positionAlignmentMagZ, j.alignment);
    dropLast(positionStatusWords, j.alignment);
    dropLast(positionTakenMs, j.alignment);
    dropLast(positionMag0X, j.perPosition);
    dropLast(positionMag0Y, j.perPosition);
    dropLast(positionMag0Z, j.perPosition);
    dropLast(positionUsedCounts, j.perPosition);
    dropLast(m_positionRuns, j.perPosition);
    for (auto& l : positionMeans)
        dropLast(l, j.perPosition);
    for (int k = 0; k < 5; ++k)
        dropLast(allPositionsSeries[k], j.merged);
    dropLast(m_mergedSpoilt, j.merged);
    dropLast(allPositionsHeading, j.merged);
    for (int k = 5; k < 8; ++k)
        dropLast(allPositionsSeries[k], j.corrected);
    for (auto& l : ellipseSeries)
        dropLast(l, j.ellipse);
    dropLast(m_ellipseAt, j.ellipse);
    for (auto& l : m_turnAfter)
        dropLast(l, j.after);
    dropLast(m_turnAfterAt, j.after);
    dropLast(runHeadingAccuracies, j.accuracy);
    dropLast(runAccuracyCodes, j.accuracy);
    dropLast(runGrades, j.grades);
    dropLast(runAngularAccuracies, j.angular);
    for (QList<double>* l : {&zonePitch, &zoneTrueAzimuth, &zoneAzimuthBefore, &zoneAzimuthAfter, &runZoneValues})
        dropLast(*l, j.zone);
    j = PositionJournal{};
}

void PMagFieldClb::keepResult(KeptResult& k) const
{
    k.softIron = Tm_c;
    k.hardIron = Hm0;
    k.calibrationError = calibrationError;
    k.headingAccuracy = headingAccuracy;
    k.angularAccuracy = angularAccuracy;
    k.usedPointsPercent = usedPointsPercent;
    k.grade = grade;
    k.accuracyCode = accuracyCode;
    k.fitSucceeded = fitSucceeded;
    k.accuracyKnown = accuracyKnown;
    k.rotationRequired = rotationRequired;
    k.predictedHeadingError = predictedHeadingError;
    k.offered = (statusWord & ACCEPT_REQUESTED) != 0;
}

// Leaves statusWord alone: the kept offered flag is not applied here but by rejectRun(), before it
// calls this.
void PMagFieldClb::restoreResult(const KeptResult& k)
{
    Tm_c = k.softIron;
    Hm0 = k.hardIron;
    calibrationError = k.calibrationError;
    headingAccuracy = k.headingAccuracy;
    angularAccuracy = k.angularAccuracy;
    usedPointsPercent = k.usedPointsPercent;
    grade = k.grade;
    accuracyCode = k.accuracyCode;
    fitSucceeded = k.fitSucceeded;
    accuracyKnown = k.accuracyKnown;
    rotationRequired = k.rotationRequired;
    predictedHeadingError = k.predictedHeadingError;
}

bool PMagFieldClb::resultSound(const PMatrix& softIron, const PMatrix& hardIron, double predictedError)
{
    if (softIron.rows() != 3 || softIron.cols() != 3 || hardIron.rows() != 3 || hardIron.cols() < 1)
        return false;
    // The negated comparison refuses a NaN error as well as one that is too large.
    if (!(predictedError <= kMaxPredictedHeadingError))
        return false;
    double norm = 0.0;
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(hardIron(i, 0)))
            return false;
        double row = 0.0;
        for (int j = 0; j < 3; ++j) {
            const double v = softIron(i, j);
            if (!std::isfinite(v))
                return false;
            row += std::fabs(v);
        }
        // Ends as the largest row sum of absolute values, a measure of the matrix's size.
        norm = std::max(norm, row);
    }
    // Negligible determinant against the matrix's own scale: a flat (or zero) matrix would wipe
    // out a direction of the field.
    const double det = softIron.determinant();
    // The determinant grows with the cube of the scale, hence the cubed norm: the test gives the
    // same answer for a matrix and its multiples. The identity passes with 1 against 1e-9; diag(1,
    // 1, 1e-10) fails with 1e-10.
    if (!std::isfinite(det) || !(norm > 0.0) || !(std::fabs(det) > 1e-9 * norm * norm * norm))
        return false;
    // The symmetric part positive definite (leading minors positive): the corrected field keeps
    // the side of every direction it was measured on.
    double s[3][3];
    // The antisymmetric part adds nothing to the product of a vector with its corrected self, so
    // the symmetric part alone decides the sign. diag(-1, -1, 1) has determinant 1 and passes the
    // test above, but is refused here because m1 is -1.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            s[i][j] = 0.5 * (softIron(i, j) + softIron(j, i));
    const double m1 = s[0][0];
    const double m2 = s[0][0] * s[1][1] - s[0][1] * s[1][0];
    const double m3 = s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1])
                      - s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0])
                      + s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
    return m1 > 0.0 && m2 > 0.0 && m3 > 0.0;
}

bool PMagFieldClb::resultOfferable() const
{
    if (!resultSound(Tm_c, Hm0, predictedHeadingError))
        return false;
    // A 2D fit must have found an ellipse. A 2D-2T result needs a second position: the targets
    // of one position lie in one plane (or near it), which leaves the vertical part of the
    // result to the noise.
    if ((calibrationType == MagFieldClb2D || calibrationType == MagFieldClb2D2T) && !fitSucceeded)
        return false;
    return calibrationType != MagFieldClb2D2T || positionMeans[0].size() >= 2;
}

// ---------------------------------------------------------------------------------------------
// Run flow

void PMagFieldClb::accumulateData()
{
    // The working set's format is changed for the run only. It is put back by completeRunStop(),
    // or by completeRunTrevant(bool) when the start fails, so a new way of ending a run must
    // restore it too.
    savedOutputDataFormat = workingSet()->image.OutputDataFormat;
    workingSet()->image.OutputDataFormat = 0;
    workingSet()->image.requestMode = 0;
    m_kernel->data()->reset();
    m_journal.append(PositionJournal{});
    m_runJournaled = true;
    // Only the start result is connected at this point; the record signals follow when the device
    // has confirmed, so earlier records do not reach the engine.
    dropConnections();
    m_connections << connect(m_kernel, qOverload<bool>(&PKernel::completeRunTrevant), this,
                             qOverload<bool>(&PMagFieldClb::completeRunTrevant));
    m_kernel->openPort();
    m_kernel->runTrevant();
}

void PMagFieldClb::completeRunTrevant(bool ok)
{
    dropConnections();
    // A device without an output rate cannot fill a position (nothing to count against).
    if (ok && deviceSet()->image.Params.Period == 0) {
        m_kernel->runStop();
        m_kernel->closePort();
        ok = false;
    }
    // A failed start ends the whole calibration, including positions already collected, since
    // reset() empties their lists. falseStart() is emitted before that, while the state still
    // stands.
    if (!ok) {
        workingSet()->image.OutputDataFormat = savedOutputDataFormat;
        emit falseStart();
        reset();
        return;
    }
    statusWord = quint16((statusWord & ~SUCCESS) | IS_STARTED | INIT_ALIGNMENT | STOP_REQUESTED | EXIT_REQUESTED);
    // Seconds times records per second: 10 s at a Period of 50 gives 500 records. The product is
    // formed in 64 bits and capped, so it cannot overflow the 32-bit target.
    sampleTarget = qint32(qMin<qint64>(qint64(accumulationTime) * deviceSet()->image.Params.Period,
                                       std::numeric_limits<qint32>::max()));
    usedSampleCount = 0;
    sampleCount = 0;
    awaitingAlignment = 1;
    // Ten more than the accumulation time, 20 for the default of 10, so that the record duration
    // does not run out before the samples are counted.
    deviceSet()->image.recordDuration = qint32(accumulationTime) + 10;
    baseName = prepareBinFileName();
    m_kernel->data()->setBaseName(baseName);
    m_kernel->setRecording(true);
    connectRunSignals();
}

QString PMagFieldClb::dataFolder() const
{
    // An empty folder stays empty and gets no slash, which would turn the relative file name into
    // one at the root.
    QString dir = m_kernel->data()->dataDir();
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString PMagFieldClb::identifier() const
{
    const TVEMParamPayload& p = deviceSet()->image.Params;
    // The device name stands in only when the first field is empty. Either is cut to 8 characters
    // before the characters unfit for a file name are dealt with.
    QString id = fieldText(p.IDN, int(sizeof p.IDN)).left(8);
    if (id.isEmpty())
        id = fieldText(p.Device_Name, int(sizeof p.Device_Name)).left(8);
    return fileNameSafe(id);
}

QString PMagFieldClb::prepareBinFileName()
{
    const QString folder = dataFolder();
    QDir().mkpath(folder);
    QString suffix;
    switch (calibrationType) {
    case MagFieldClb2D: suffix = QStringLiteral("_2D"); break;
    case MagFieldClb2D2T: suffix = QStringLiteral("_2D_2T_%1").arg(positionNumber); break;
    case MagFieldClb3D: suffix = QStringLiteral("_3D"); break;
    case MagFieldClbZone3D: suffix = QStringLiteral("_Zone_3D_%1").arg(positionNumber); break;
    default: break;
    }
    // For position 2 of a 2D-2T calibration at 14:05:09 the name ends in _MagField_140509_2D_2T_2.
    // No extension is added; rejectRun() appends .bin and .prm to the same base name to delete the
    // files.
    baseName = folder + identifier() + QStringLiteral("_MagField")
               + QTime::currentTime().toString(QStringLiteral("_hhmmss")) + suffix;
    return baseName;
}

void PMagFieldClb::completeRunTrevant(P_Begset begset)
{
    // The alignment record opens the position, once per run: a further one finds awaitingAlignment
    // cleared and is ignored.
    if (!(statusWord & IS_STARTED) || !awaitingAlignment)
        return;
    // The sum is stored without wrapping: 350 with a bias of 20 gives 370.
    positionReferenceAzimuths.append(referenceAzimuth + bias);
    positionSampleCounts.append(sampleCount);
    positionAlignmentRoll.append(begset.roll);
    positionAlignmentPitch.append(begset.pitch);
    positionAlignmentMagX.append(begset.mag[0]);
    positionAlignmentMagY.append(begset.mag[1]);
    positionAlignmentMagZ.append(begset.mag[2]);
    positionStatusWords.append(begset.usw);
    // -1 in both places means that no data record has been timed yet; the first one sets the
    // start, and each one moves the end.
    positionTakenMs.append({-1, -1});
    // A new entry is made when the last one is absent or belongs to an accepted run, so that this
    // alignment is not counted on a position that must stay.
    if (m_journal.isEmpty() || !m_runJournaled) {
        m_journal.append(PositionJournal{});
        m_runJournaled = true;
    }
    m_journal.last().alignment = 1;
    awaitingAlignment = 0;
    statusWord = quint16((statusWord & ~INIT_ALIGNMENT) | DATA_ACCUMULATING);
}

void PMagFieldClb::completeRunTrevant(P_Data record)
{
    // Records reach the engine only after the alignment record; one that comes earlier (or
    // after the calibration was reset) belongs to no position.
    if (!(statusWord & IS_STARTED) || awaitingAlignment || positionStatusWords.isEmpty())
        return;
    // Only records with this mask are stored and counted. Others skip to the end test below, and
    // their status bits are not collected.
    if (record.previousSubFrameMask == 127) {
        runHeading.append(record.heading);
        runPitch.append(record.pitch);
        runRoll.append(record.roll);
        runMagX.append(record.magScaledOutputAxes[0]);
        runMagY.append(record.magScaledOutputAxes[1]);
        runMagZ.append(record.magScaledOutputAxes[2]);
        // A raw word at either end of its 16 bits: the axis read full scale.
        bool fullScale = false;
        for (int a = 0; a < 3; ++a) {
            const qint32 w = record.magRaw[a]; // (a packed record: read by value)
            fullScale = fullScale || w >= 32767 || w <= -32768;
        }
        runFullScale.append(fullScale ? 1 : 0);
        // Bits are gathered with OR, starting from the alignment's word, so a bit seen once stays
        // for the whole position.
        positionStatusWords.last() |= record.usw;
        if (!positionTakenMs.isEmpty()) {
            const qint64 now = m_clock();
            if (positionTakenMs.last()[0] < 0)
                positionTakenMs.last()[0] = now;
            positionTakenMs.last()[1] = now;
        }
        ++sampleCount;
    }
    lastStatusWord = positionStatusWords.last();
    // Bit 13 is left out of the fault test: 0x2000 is no fault, 0x2001 is one. The word includes
    // the alignment's bits, so a fault there stops the run at the first data record.
    statusWordFault = (lastStatusWord & 0xDFFF) != 0 ? 1 : 0;
    if (sampleCount >= sampleTarget || statusWordFault) {
        sampleCount = sampleTarget;
        m_kernel->writeDebugLog(QStringLiteral("PMagFieldClb::completeRunTrevant calls pKernel->runStop()"));
        m_kernel->runStop();
    }
}

void PMagFieldClb::completeRunStop(bool ok)
{
    // A stop that failed changes nothing here: the connections stay, and a later successful stop
    // can still finish the run.
    if (!ok)
        return;
    dropConnections();
    m_kernel->closePort();
    workingSet()->image.OutputDataFormat = savedOutputDataFormat;
    if (!(statusWord & IS_STARTED))
        return;
    // Replaces the zero stored at alignment. Without an alignment the last entry belongs to the
    // previous position and must keep its count.
    if (!awaitingAlignment && !positionSampleCounts.isEmpty())
        positionSampleCounts.last() = sampleCount;
    // Clears bits 2, 3 and 6 and keeps the rest, then leaves the result to calculate().
    statusWord &= 0xFFB3;
    m_calculateTimer.start();
}

// ---------------------------------------------------------------------------------------------
// Saving

void PMagFieldClb::completeParamLoad(bool ok)
{
    // The connections and the port are released on success and failure alike; only a failure is
    // signalled.
    dropConnections();
    m_kernel->closePort();
    if (!ok)
        emit paramLoadFailed();
}
