#pragma once
// The magnetic field calibration engine. The kernel owns it and is the kernel it drives: it
// starts and stops runs, loads parameters and writes to the debug log through it.
//
// One calibration is one or more positions of the device. Each position is a run of the full
// output format, recorded as a session, whose heading, pitch, roll and magnetometer vector
// (after the sensor calibration and the mounting rotation, before any iron correction) are
// collected until the accumulation time has passed. calculate() then selects the samples taken
// while the field changed and fits the soft-iron matrix Tm_c and the hard-iron vector Hm0 of
// the calibration type; accept() writes the result into the device set, the report and the
// device. The dialog polls the status word and reads the result members below.

#include "kernel/link/pgeomagmodel.h"
#include "kernel/link/pmatrix.h"
#include "kernel/pbegset.h"
#include "decoding/pdatarecord.h"
#include "magcal/magfitsteps.h"
#include "magcal/refusal.h"
#include "magcal/spoiltsamples.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>

class PKernel;
class PParam;

// Calibration types.
enum P_MagFieldClbType : int {
    MagFieldClb2D = 17,
    MagFieldClb2D2T = 18,
    MagFieldClb3D = 19,
    MagFieldClbZone3D = 20,
    MagFieldClbVG3D = 21,
};

// Bits of the status word the dialog polls.
enum P_MagFieldClbStatus : quint16 {
    SUCCESS = 0x0001,
    IS_STARTED = 0x0002,
    INIT_ALIGNMENT = 0x0004,
    DATA_ACCUMULATING = 0x0008,
    DATA_CALCULATING = 0x0010,
    NEXT_REQUESTED = 0x0020,
    STOP_REQUESTED = 0x0040,
    ACCEPT_REQUESTED = 0x0080,
    EXIT_REQUESTED = 0x0100,
    RF_RELIABLE = 0x0200,
};

class PMagFieldClb : public QObject
{
    Q_OBJECT
public:
    // parent: the kernel, whose data model must exist already.
    explicit PMagFieldClb(QObject* parent);
    ~PMagFieldClb() override;

    PKernel* kernel() const { return m_kernel; }
    // The data model's recording base name when the engine was made, restored when a
    // calibration ends.
    QString savedBaseName() const { return savedDataBaseName; }

    // ---- operations of the dialog
    bool setAccumulationTime(quint16 seconds);
    bool setReferenceAzimuth(float degrees);
    // unit 1: mils.
    bool setBias(int unit, float value);
    bool getStatusWord(quint16* out) const;
    bool start(int type);
    bool next();
    bool stop();
    bool accept();
    bool exit();
    void rejectRun();
    void markRunAccepted();
    bool hasSamples() const { return sampleCount > 0; }
    // Where the engine takes the time a position's records come (steady milliseconds,
    // PLineTime::nowMs, in the thread the kernel hands the records over in); tests replace it.
    void setClock(std::function<qint64()> monotonicMs);
    void reset();
    void removeLastPosition();
    void clearRunSeries();

    // First-order low-pass filter of the series (time constant T_H, step 1 / Period of the
    // device set) with the minimum, mean and maximum of the filtered values; with dropSettling
    // the first 500 filtered values are left out when more than 500 remain.
    void lowPassFilter(const QList<double>& series, double* minimum, double* mean, double* maximum,
                       bool dropSettling);

    // Accuracy figures of a 3D or VG3D result (Tm_c, Hm0, fitSucceeded and the selected magnetic
    // series as the fit left them): module deviations, calibration error, and the heading
    // accuracy of the last level full turn. Pitch and roll in radians; `quadrant` gives the
    // vector whose horizontal part tells a sample's quadrant.
    void calculate3DAccuracy(const QList<double>& pitchRad, const QList<double>& rollRad,
                             const QList<std::array<double, 3>>& quadrant);
    // An accuracy in degrees limited to 0.1 .. 25.5 and its code in tenths rounded half up
    // (1 .. 255); a value that is no number rates as the worst.
    static void rateAccuracy(double degrees, double* accuracy, quint8* code);

    // Zone 3D evaluation of every position taken so far with the current result (azimuths
    // before and after, the zone the positions span, each position's azimuth error), and its
    // grade from the largest error. calculate() runs them after each Zone 3D fit.
    void evaluateZone3D();
    void gradeZone3D();
    // atan2(-a, b) in [0, 2 pi) of levelled horizontal components a (x) and b (y); not a number
    // when both are 0.
    static double horizontalAzimuth(double a, double b);

    // VG3D normal equations: for each east-north-up axis r the sums of phi phi^T and of phi over
    // the selected samples (those from `from` up to `to`, all when `to` is negative), phi being the
    // 13 regressors of the axis.
    using NormalSums = std::array<std::array<std::array<double, 13>, 13>, 3>;
    using NormalTerms = std::array<std::array<double, 13>, 3>;
    void vg3dSums(NormalSums* S, NormalTerms* T, qsizetype from = 0, qsizetype to = -1) const;
    // One Gauss-Newton step at heading offset psi (radians): normalMatrix, normalFactors and
    // normalSolution; the increment is normalSolution[12] (0 when the system is singular).
    void headingOffsetStep(double psi, const NormalSums& S, const NormalTerms& T);
    // The starting heading offset from the steps at 0, pi/2, pi and -pi/2 (`step` returns the
    // increment at an offset).
    static double headingOffsetStart(const std::function<double(double)>& step);
    // Steps from *psi until an increment below 1e-6; false on a non-finite increment or when
    // kMaxHeadingOffsetSteps steps did not get there.
    static constexpr int kMaxHeadingOffsetSteps = 100;
    static bool refineHeadingOffset(double* psi, const std::function<double(double)>& step);
    // VG3D: the fits made again, at most, as the headings the field contradicts are left out.
    static constexpr int kContradictionPasses = 4;

    // The largest heading error to expect (predictedHeadingError, degrees) of a result that is
    // offered. Chosen on generated calibrations of every type (tilts of 10 to 60 degrees, turns of
    // 60 to 360, second 2D-2T positions of 3 to 20, Zone spreads of 2 to 45 with four to eight
    // positions, 0 to 300 nT and 0 to 0.5 degrees of noise, mild and strong iron), eight draws of
    // each: the true error of one draw runs from a fifth of the prediction to about twice it, so
    // a result predicted beyond 1.75 may well be more than 3 degrees off (at 2.0 three were, at
    // 3.0 twelve), while at 1.75 none offered was (the worst 2.8) and a result truly within 1
    // degree was refused by the prediction only where it runs high (four Zone 3D positions within
    // 2 degrees, a few noisy short turns): 5 of 1516.
    static constexpr double kMaxPredictedHeadingError = 1.75;
    // Whether a result may be offered and written to the device: every element finite, the
    // symmetric part of Tm_c positive definite (no reflection, no axis turned over, not nearly
    // singular), and the heading error it predicts within kMaxPredictedHeadingError.
    static bool resultSound(const PMatrix& softIron, const PMatrix& hardIron, double predictedError);
    // Whether the result held may be offered and accepted: sound, and for the planar types an
    // ellipse fitted (and a second 2D-2T position).
    bool resultOfferable() const;

    // The report of the current result (".amd" lines, without line ends).
    QStringList reportLines() const;
    // Report and run-file suffixes of a type (empty for an unknown type).
    static QString reportSuffix(int type);
    static QString reportTitle(int type);
    // Opt-int and opt-f1 of the report: "n/a" for 0.
    static QString optionalCountText(quint8 value);
    static QString optionalValueText(const double* value);

    // ---- members the fits, the report and the dialog share (read-only outside the engine)
    // Plot series of the last result.
    QList<double> moduleErrorBefore, moduleErrorAfter;
    QList<double> zonePitch, zoneTrueAzimuth, zoneAzimuthBefore, zoneAzimuthAfter;
    QList<double> calibratedModule;

    // Result figures.
    double calibrationError = 0;
    double headingAccuracy = 0;
    quint8 grade = 0;
    QList<quint8> runGrades;
    double angularAccuracy = 0;
    QList<double> runAngularAccuracies;
    double usedPointsPercent = 0;
    double zoneAzimuthFrom = 0, zoneAzimuthTo = 0, zonePitchFrom = 0, zonePitchTo = 0;
    quint8 rotationRequired = 0;
    quint8 fitSucceeded = 0;
    quint8 statusWordFault = 0;
    quint8 zoneDetected = 0;
    quint8 accuracyKnown = 0;
    quint8 accuracyCode = 0;
    quint16 lastStatusWord = 0;
    // The samples of the last run no field of the run can give (a value not a number, all axes
    // zero, an axis at full scale or stuck, a sample far off the rest; in VG3D a heading the field
    // contradicts): left out of its fit, each counted once.
    int leftOutSamples = 0;
    // 2D-2T: the first position fitted well on its own and is kept for the next one; no result
    // can be offered before that.
    quint8 anotherPositionNeeded = 0;
    // Zone 3D: the position whose typed reference the others put apart beyond their noise; 0 for
    // none. Positions are numbered by the runs made in this calibration (refused runs counted), as
    // the user made them.
    quint8 disagreeingPosition = 0;
    // Zone 3D: the position whose reference no other checks, for which another point was asked
    // (0 for none).
    quint8 uncheckedPosition = 0;
    // Zone 3D: where to set up the next point (known where the result is not offered for want of
    // one): beside the unchecked position, where it stood, or where the zone is least determined.
    // Its azimuth as typed (reference plus bias, from 0 to below 360 as shown to a tenth), pitch
    // and roll (degrees).
    quint8 nextPointKnown = 0;
    double nextPointAzimuth = 0, nextPointPitch = 0, nextPointRoll = 0;
    // Why the last result was not offered (Refusal::None where it was, or where the text of its
    // type says it: too little rotation, more points to begin with), and the run sample the check
    // looked at (the iron changed there), -1 where none.
    Refusal refusal = Refusal::None;
    int refusalAt = -1;

    // Links and run settings.
    QString savedDataBaseName;
    quint8 positionNumber = 0;
    quint8 savedOutputDataFormat = 0;
    quint16 accumulationTime = 10;
    qint32 sampleTarget = 0;
    qint32 sampleCount = 0;
    qint32 usedSampleCount = 0;
    double referenceAzimuth = 0;
    double bias = 0;
    quint16 statusWord = 0;
    int calibrationType = 0;
    quint8 zoneSearchActive = 0;
    QString baseName;
    quint8 runAccepted = 0;
    quint8 zoneHits = 0, zoneMisses = 0;
    quint8 positionMerged = 0;
    quint8 awaitingAlignment = 0;
    qint32 savedRecordDuration = 10;

    // Result.
    PMatrix Tm_c{3, 3};
    PMatrix Hm0{3, 1};
    // The heading error to expect from the result (degrees): the root-mean-square error of the
    // heading a device calibrated with it shows, at the worst of the attitudes the calibration type
    // serves, from the noise the fit's residuals show (grown by their correlation along the run)
    // carried through its design, with the shift that noise in its rows gives the fit, what the
    // halves of the run (and a planar turn's levelled vertical) show beyond their noise (a step, a
    // drift, slow angle errors), and what the data cannot determine counted as unknown (0 before
    // any fit, infinite when it cannot be told).
    double predictedHeadingError = 0;
    double fieldT = 0, fieldH = 0, fieldZ = 0;

    // Per-position lists.
    QList<int> positionSampleCounts;
    QList<int> positionUsedCounts;
    QList<double> positionReferenceAzimuths;
    QList<double> positionAlignmentRoll, positionAlignmentPitch;
    QList<double> positionMag0X, positionMag0Y, positionMag0Z;
    QList<double> positionAlignmentMagX, positionAlignmentMagY, positionAlignmentMagZ;
    QList<quint16> positionStatusWords;
    // Each position's first and last record as they came (the engine's clock, ms; -1 before one
    // came): the device's own package count starts again with every position's run, and the
    // stream stops between positions, so only this clock tells how far apart they were taken.
    QList<std::array<qint64, 2>> positionTakenMs;

    // Thresholds from the device set.
    qint32 cutThreshold = 0;
    quint32 successThreshold = 0;
    double inclinationThreshold = 0;
    double inclinationThresholdLimit = 0;

    // Series: pitch, roll, magnetic X, Y, Z, corrected magnetic X, Y, Z.
    std::array<QList<double>, 8> allPositionsSeries;
    // 2D work lists: pitch, roll (radians), measured X, Y, Z, target X, Y, Z.
    std::array<QList<double>, 8> ellipseSeries;
    std::array<QList<double>, 8> positionMeans;
    QList<double> allPositionsHeading;
    QList<double> runHeading, runPitch, runRoll, runMagX, runMagY, runMagZ;
    // Per record of the run: a raw magnetometer word at the end of its range (full scale).
    QList<quint8> runFullScale;
    QList<double> selectedHeading, selectedPitch, selectedRoll, selectedMagX, selectedMagY, selectedMagZ;
    QList<quint8> runAccuracyCodes;
    QList<double> runHeadingAccuracies;
    QList<double> runZoneValues;

    // The field model of the VG3D fit and its working storage.
    PGeoMagModel geoMagModel;
    QList<double> modelField; // east, north, up (nT)
    std::array<double, 13 * 13> normalMatrix{};
    std::array<double, 13> normalSolution{};
    std::array<double, 13 * 13> normalFactors{};

    double samplePeriod = 0;

signals:
    void falseStart();
    void calculated(bool success);
    // The parameter load that follows an accepted calibration failed: the device does not hold
    // the new result (the report and the ".prm" were written).
    void paramLoadFailed();
    // The calibration report or the ".prm" beside it could not be written (an earlier file of
    // its name keeps its bytes): the text says which file and why. The load goes on.
    void reportNotWritten(const QString& text);
    // The collection of a position ended without its stop: the line was lost (lineLost), or the
    // device sent nothing for the kernel's limit (before its initial-alignment record when not
    // `aligned`), and the run was stopped. The position is dropped as a refused run is; the
    // calibration stands as before it, ready to start again (Start, or Next where the type keeps
    // positions).
    void collectionCut(bool lineLost, bool aligned);

public slots:
    void accumulateData();
    void completeRunTrevant(bool ok);
    void completeRunTrevant(P_Begset begset);
    void completeRunTrevant(P_Data record);
    void completeRunStop(bool ok);
    void completeParamLoad(bool ok);
    void calculate();
    bool calculate2D();
    bool calculate2D2T();
    bool calculate3D();
    bool calculateZone3D();
    bool calculateVG3D();
    void save();
    QString prepareBinFileName();

private:
    // What one position added to each list, so that a refused run takes out exactly that.
    struct PositionJournal
    {
        bool positionCounted = false; // positionNumber was raised for it and not yet lowered
        int alignment = 0;            // elements of the alignment lists (one per list)
        int perPosition = 0;          // Mag0 X/Y/Z, positionUsedCounts, the eight means lists
        int merged = 0;               // allPositionsSeries 0..4 and allPositionsHeading
        int corrected = 0;            // allPositionsSeries 5..7
        int ellipse = 0;              // ellipseSeries 0..7
        int after = 0;                // m_turnAfter 0..4, m_turnAfterAt
        int accuracy = 0;             // runHeadingAccuracies, runAccuracyCodes
        int grades = 0;               // runGrades
        int angular = 0;              // runAngularAccuracies
        int zone = 0;                 // the Zone 3D plot lists and runZoneValues
    };
    // The result and figures an accepted run left, for a later refused run to restore.
    struct KeptResult
    {
        PMatrix softIron{3, 3};
        PMatrix hardIron{3, 1};
        double calibrationError = 0, headingAccuracy = 0, angularAccuracy = 0, usedPointsPercent = 0;
        quint8 grade = 0, accuracyCode = 0, fitSucceeded = 0, accuracyKnown = 0, rotationRequired = 0;
        double predictedHeadingError = 0;
        bool offered = false; // the run was offered for acceptance when it was kept
    };

    PParam* deviceSet() const;
    PParam* workingSet() const;

    // Zone 3D: the field a position's sensor should measure at a reference azimuth, and the
    // least-squares rows measured = P (expected, 10000) of every position for given references.
    magfit::Vec3 zoneExpected(double reference, qsizetype k) const;
    std::array<magfit::LeastSquares, 3> zoneSystems(const QList<double>& references) const;
    // VG3D: the heading-offset fit over the selected samples from `from` up to `to`.
    magfit::HeadingOffsetFit headingOffsetFit(qsizetype from, qsizetype to);

    // The verdict of each fit (pmagfieldclb_verdict.cpp): predictedHeadingError of the result the
    // fit found, from the samples it used and what its steps found.
    // 2D: the turn's steps and its map as the fit made them.
    // `after`: the run's last samples, which the selection never reaches, that are level as the
    // fit's are (pitch, roll in radians, X, Y, Z): searched for a change of the iron too.
    // `at`: the run sample of each level sample, then of each of `after`'s.
    void predict2D(const magfit::Ellipse& el, const magfit::PlanarSteps& steps, const magfit::PlanarMap& map,
                   const QList<double>& lp, const QList<double>& lr, const QList<double>& lx, const QList<double>& ly,
                   const QList<double>& lz, bool fixedVertical, const std::array<QList<double>, 5>& after = {},
                   const QList<int>& at = {});
    void predict2D2T(const magfit::Planar& result);
    // 3D: the ellipsoid fit of m and what its four stages found (let go once read).
    void predict3D(const QList<magfit::Sample>& m, const magfit::Ellipsoid& fit,
                   std::vector<magfit::StageFound> stages);
    void predictZone3D();
    void predictVG3D(const magfit::HeadingOffsetFit& whole, const std::array<magfit::HeadingOffsetFit, 2>& halves);
    bool deviceRuns() const;
    void connectKernel(const char* signal, const char* slot);
    void connectRunSignals();
    void dropConnections();
    // The run of the position being collected has ended, or is given up, without its stop
    // (pmagfieldclb_collection.cpp).
    void cutCollection(bool lineLost);
    void removeJournal(PositionJournal& j);
    void keepResult(KeptResult& k) const;
    void restoreResult(const KeptResult& k);
    QString identifier() const;
    QString dataFolder() const;

    PKernel* m_kernel = nullptr;
    std::function<qint64()> m_clock;
    // The calculation that follows a run's stop; a reset before it fires cancels it.
    QTimer m_calculateTimer;
    QList<QMetaObject::Connection> m_connections;
    quint64 m_cuts = 0; // collections cut so far
    QList<PositionJournal> m_journal;
    bool m_runJournaled = false; // the last run's journal entry is still in m_journal
    KeptResult m_accepted;
    bool m_hasAccepted = false;
    bool m_normalSolved = false; // the last heading offset step found a solution
    bool m_tiltsTooClose = false; // 2D-2T: the positions' tilts do not differ enough to fix the vertical terms
    bool m_zoneUnchecked = false; // Zone 3D: refused for a position whose reference no other checks
    bool m_zoneDrifted = false;   // Zone 3D: the positions' samples show the offset drifting
    // Zone 3D: the places asked for so far in this calibration (azimuth as typed, pitch, roll). A
    // place where a point was set up as asked is not asked again, but once for a partner beside the
    // point there (the point set up did not mend what refused the result: what else is wrong is
    // said). m_zoneAskedAgain: the place the last result would ask for was asked so.
    QList<std::array<double, 3>> m_askedPlaces;
    bool m_zoneAskedAgain = false;
    // The runs made in this calibration that had samples (refused ones counted), and the run
    // that made each position kept.
    int m_runsMade = 0;
    QList<int> m_positionRuns;
    // The run sample each selected sample of the current run was taken from.
    QList<int> m_selectedAt;
    // The run sample of each of ellipseSeries' samples, in its own position's run.
    QList<int> m_ellipseAt;
    // 2D-2T: each position's run's level samples after the fit's (pitch, roll in radians, X, Y,
    // Z), position after position, and the run sample of each in its own run.
    std::array<QList<double>, 5> m_turnAfter;
    QList<int> m_turnAfterAt;
    // 2D-2T: what the checks of the current position's turn alone added.
    magverdict::Reasons m_turnReasons;
    // The current run's samples no field of it gives, and per merged sample (allPositionsSeries)
    // whether it was one.
    magfit::SpoiltSamples m_spoilt;
    QList<quint8> m_mergedSpoilt;
    // What the verdict's checks of the last result added, to tell which refused it.
    magverdict::Reasons m_reasons;
};
