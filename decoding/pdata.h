#pragma once

// PData: the data model of the device. It decodes every data package into the working sample
// record `current` through its decoder slots (one `set...` slot per payload record, and a
// `setReverse...` slot that encodes a sample back into the record), averages into `averaged`
// and keeps a one-second moving average. One recursive lock guards the records: the streaming
// step and the replay thread hold it around a decoder call with updateAverages(); readers in
// other threads copy a record under it (currentRecord() and its siblings).

#include "decoding/navpayloads.h"
#include "decoding/payloads.h"
#include "decoding/pdatarecord.h"
#include "decoding/pquaternion.h"
#include "decoding/sentencepayloads.h"
#include "kernel/link/pmatrix.h"
#include "kernel/link/wholefile.h"

#include <QFile>
#include <QList>
#include <QObject>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <span>

class PBegset;
class PParam;
class PPressureAltimeter;

// The data folder: the folder of the program file followed by "/data/". Not created here.
QString applicationDataDir();

class PData : public QObject
{
    Q_OBJECT

public:
    explicit PData(PParam *param, QObject *parent = nullptr);
    ~PData() override;

    // Registers P_Data, P_Begset and P_FireData with the meta-type system (queued signals).
    static void registerMetaTypes();

    PParam *param() const { return m_param; }
    // The initial-alignment record object of the kind the parameter set asks for.
    PBegset *begset() const { return m_begset; }
    const PQuaternion &quaternionConverter() const { return m_quaternionConverter; }
    PPressureAltimeter *altimeter() const { return m_altimeter; }

    // ---- Records. Touch them directly only while holding mutex(). --------------------------
    P_Data current{};
    P_Data averaged{};
    P_FireData fire{};
    P_GetBitPl bit{};

    // One-time flags of the decoders, cleared by reset().
    bool referencePositionTaken = false;
    bool seaLevelPressureTaken = false;
    bool imuTimeReferenceTaken = false;   // the converter's raw inertial data writer
    bool altimeterChecked = false;

    QRecursiveMutex *mutex() const { return &m_mutex; }
    P_Data currentRecord() const;
    P_Data averagedRecord() const;
    P_Data oneSecondRecord() const;   // mean of the last `Period` samples
    P_FireData fireRecord() const;

    // Clears the records, the lists, the one-time flags and the quaternion converter's angles;
    // the target angles become 1000 (none).
    void reset();
    // Called once after every decoded sample. True when `averaged` holds a new output record:
    // every sample with averagingCount below 2, else every averagingCount-th sample, then the
    // mean of the samples of that period, the completing one included.
    bool updateAverages();
    // The mean record of a list of samples under the averaging rules of an output data format.
    static P_Data meanOf(const QList<P_Data> &samples, quint8 outputDataFormat);
    // Two lines describing the last built-in-test reply.
    QStringList getBitText() const;

    // ---- Status words ------------------------------------------------------------------------
    void setUsw(quint16 word);
    void setSupplyWord(quint16 word);
    void setStatusWord(quint16 word);

    // ---- Computations on the working record -----------------------------------------------------
    void compensateRawSensors();
    void calcAccMagAngles();
    void ageTargetAngles();
    void setReference();
    void computePositionOffsets();
    void computeGnssVelocity();

    // ---- Barometer ----------------------------------------------------------------------------
    void createAltimeter();
    void updateBarometer(bool skipHeight);
    double seaLevelPressureFor(double height) const;
    void initSeaLevelPressure(double height);

    // ---- Scales and decimals that depend on HSS_res and h_bar_mode ---------------------------------
    double heightScale() const;
    double heightScaleHr() const;
    int heightDecimals() const;
    int heightDecimalsMin3() const;
    int resolutionDecimals() const;
    int resolutionDecimalsMax3() const;
    double resolutionScale() const;
    double surgeScale() const;
    int angleDecimals() const;

    // ---- Blocks shared by the format records (decoded inside the format decoders) ------------
    void setInsPositionVelocity(const P_InsPositionVelocity &b, double heightScale);
    void setReverseInsPositionVelocity(const P_Data &d, P_InsPositionVelocity &b, double heightScale) const;
    void setInsPositionVelocityHR(const P_InsPositionVelocityHR &b, double heightScale);
    void setReverseInsPositionVelocityHR(const P_Data &d, P_InsPositionVelocityHR &b, double heightScale) const;
    void setGnssPositionVelocity(const P_GnssPositionVelocity &b);
    void setReverseGnssPositionVelocity(const P_Data &d, P_GnssPositionVelocity &b) const;
    void setGnssPositionVelocityHR(const P_GnssPositionVelocityHR &b);
    void setReverseGnssPositionVelocityHR(const P_Data &d, P_GnssPositionVelocityHR &b) const;
    void setGnssStatus(const P_GnssStatus &b);
    void setReverseGnssStatus(const P_Data &d, P_GnssStatus &b) const;
    void setGnssHeading(const P_GnssHeading &b);
    void setReverseGnssHeading(const P_Data &d, P_GnssHeading &b) const;
    void setGnssHeadingShort(const P_GnssHeadingShort &b);
    void setReverseGnssHeadingShort(const P_Data &d, P_GnssHeadingShort &b) const;
    void setBaro(const P_Baro &b);
    void setReverseBaro(const P_Data &d, P_Baro &b) const;
    void setHeaveSurgeSway(const P_HeaveSurgeSway &b, double heaveScale, double surgeScale);
    void setReverseHeaveSurgeSway(const P_Data &d, P_HeaveSurgeSway &b, double heaveScale, double surgeScale) const;
    // Counts the package, decodes attitude, status word, supply voltage and temperature, sets the
    // masks to 127 and ages the targets (the block of the device's own sentences).
    void setNmeaOrientation(const P_NmeaOrientation &b);
    void setReverseNmeaOrientation(const P_Data &d, P_NmeaOrientation &b) const;
    void setAidingData(const P_AidingData &b);
    void setReverseAidingData(const P_Data &d, P_AidingData &b) const;
    // The quaternion step of the quaternion formats: `quaternion`, then heading, pitch and roll.
    void setQuaternionAttitude(const P_QuaternionAngles &q);

    // Decodes a payload given as bytes through a decoder slot; false (nothing decoded) when the
    // array is shorter than the record.
    template <typename Pl>
    bool decodeBytes(void (PData::*decoder)(const Pl &), const QByteArray &payload)
    {
        Pl record;
        if (!payloadFromBytes(payload, record))
            return false;
        (this->*decoder)(record);
        return true;
    }
    // Encodes a sample through an encoder slot into a zero-cleared record.
    template <typename Pl>
    QByteArray encodeBytes(void (PData::*encoder)(const P_Data &, Pl &) const, const P_Data &d) const
    {
        Pl record{};
        (this->*encoder)(d, record);
        return payloadToBytes(record);
    }

    // The ".dat" record of the ADC-data run rebuilt from a sample (low 16 bits of the raw counts,
    // of adcTemperature and of lastSubFrameWord). Not a slot: the ADC recorder writes it.
    void setReverseAdcData(const P_Data &d, P_RunAdcDataPl &pl) const;
    // Position-type class of the navigation sensors format (bits 0-3 of gnssSolutionClass).
    static quint8 positionTypeClass(quint8 positionType);

    // ---- Session folder and recording state -------------------------------------------------
    void setDataDir(const QString &dir) { m_dataDir = dir; }
    QString dataDir() const { return m_dataDir; }
    void setSessionStamp(const QString &stamp) { m_sessionStamp = stamp; }
    QString sessionStamp() const { return m_sessionStamp; }
    void setBaseName(const QString &name) { m_baseName = name; }
    QString baseName() const { return m_baseName; }
    // The base name of a recording named by the file chosen for it: its absolute folder and its
    // name without the last suffix ("/d/A.BIN" and "/d/A" give "/d/A").
    static QString recordingBaseName(const QString &chosen);
    // Which record files a recording may write: the sample records (".bin"), the ADC records of
    // an ADC-data run (".dat"), or either.
    enum RecordFiles { SampleRecords, AdcRecords, SampleOrAdcRecords };
    // Every file a recording under `baseName` may write, as spelled on disk: its ".bin" and/or its
    // ".dat", its ".prm" and, when the output format has one, its raw text capture.
    static QStringList recordingFileNames(const QString &baseName, RecordFiles records, const char *rawTextExtension);
    // Where terminate() writes its trace line (the kernel's debug log).
    void setDebugLogSink(std::function<void(const QString &)> sink) { m_debugLog = std::move(sink); }
    // Ends a recording: clears the running flag and the session names, closes the session files.
    // Safe to call while holding mutex() (the lock is recursive).
    void terminate();

    // ---- Session files and snapshot table (pdata_sessionfiles.cpp) ---------------------------
    // Writers write only while `current.running` is set and the parameter set has both
    // `recordEnabled` and `recording` set. A session's files take their names (and its ".prm" is
    // saved) only once its first record (or captured sentence) is whole in them; until then they
    // are written beside their names. A file that cannot be created, written or put in place ends the
    // recording: the session files are closed, those not in place removed (an earlier file of
    // their names keeps its bytes), those in place keep their whole records, `recording` of the
    // parameter set is cleared, and recordingFailed() is emitted once with the file, the reason
    // and what was kept. The run goes on.
    bool recordingGateOpen() const;
    // Names the session when it has no name yet: the session folder (created), the first 8
    // characters of IDN (else of Device_Name), reduced to letters, digits, '-' and '_', and the
    // local time "-yyyy-MM-dd-hh-mm-ss". A name whose files exist already (a second session in the
    // same second) gets "_2", "_3", ... appended. False when the folder cannot be created or no
    // suffix is left; `reason` then says which.
    bool makeBaseName(QString *reason = nullptr);
    // Appends one captured text to the raw text capture baseName + "." + extension.
    void writeRawText(const QByteArray &text, const QString &extension);
    // Appends the current sample to the ".bin" file (opened with the ".prm" and the initial
    // alignment record on the first record of a session), then checks the session length.
    void writeBinRecord();
    // Appends the current ADC sample to the ".dat" file, then checks the session length.
    void writeDatRecord();
    // Ends the recording (terminate()) once `Period` x `recordDuration` records are written.
    void checkRecordDuration();
    // Between these two calls (nested calls count), the records of the session files are
    // collected and written at the end with one write call per file, whole records only on a
    // failure; outside, every record is written as it comes. The kernel brackets each chunk the
    // serial worker hands over, so a chunk's records reach the disk before the next chunk is read.
    void beginRecordBatch();
    void endRecordBatch();
    // Fills the snapshot record from the one-second average and appends one line to the session's
    // snapshot table. True while the device runs, unless the line could not be written (with
    // writing switched off no line is due).
    bool writeFireTestRecord();
    QString fireFileName() const { return m_fireFileName; }
    // The last write of a session file that failed: which file, why.
    FileWriteFailure lastWriteFailure() const;
    // Why the last snapshot line could not be written (none when it was, or was not due).
    FileWriteFailure snapshotWriteFailure() const;

signals:
    // A session file could not be written; the recording has ended. Emitted in the thread that
    // wrote (the replay thread too), once the writer has released mutex(): receivers in the GUI
    // thread connect queued.
    void recordingFailed(const QString &message);

public:

public slots:
    void curParamChanged();

    // Sub-records
    void setOrientationAngles(const P_OrientationAngles &a);
    void setReverseOrientationAngles(const P_Data &d, P_OrientationAngles &a) const;
    void setQuaternionAngles(const P_QuaternionAngles &q);
    void setReverseQuaternionAngles(const P_Data &d, P_QuaternionAngles &q) const;
    void setRawGyroAccMagSensors(const P_GyroAccMagSensors &s);
    void setReverseRawGyroAccMagSensors(const P_Data &d, P_GyroAccMagSensors &s) const;
    void setClbGyroAccMagSensors(const P_GyroAccMagSensors &s, double kg, double ka, double km);
    void setReverseClbGyroAccMagSensors(const P_Data &d, P_GyroAccMagSensors &s, double kg, double ka, double km) const;
    void setClbGyroAccHRSensors(const P_GyroAccHRSensors &s, double kg, double ka);
    void setReverseClbGyroAccHRSensors(const P_Data &d, P_GyroAccHRSensors &s, double kg, double ka) const;
    void setClbGyroAccMagHRSensors(const P_GyroAccMagHRSensors &s, double kg, double ka, double km);
    void setReverseClbGyroAccMagHRSensors(const P_Data &d, P_GyroAccMagHRSensors &s, double kg, double ka, double km) const;
    void setShockShot(const P_ShockShot &s);
    void setReverseShockShot(const P_Data &d, P_ShockShot &s) const;
    void set_USW_Vdd_Utermo_AndCalcMagAccAngles(const P_USW_Vdd_Utermo &st);
    void set_USW_Vdd_Utermo_AndCalcMagAccAnglesForIMU(const P_USW_Vdd_Utermo &st);
    void setReverse_USW_Vdd_Utermo(const P_Data &d, P_USW_Vdd_Utermo &st) const;
    void set_USW_Vinp_Temper(const P_USW_Vinp_Temper &st);
    void set_USW_Vinp_Temper_AndCalcMagAccAngles(const P_USW_Vinp_Temper &st);
    void setReverse_USW_Vinp_Temper(const P_Data &d, P_USW_Vinp_Temper &st) const;

    // Orientation formats
    void setFullOutputData(const P_FullOutputDataPl &pl);                                   // 0
    void setReverseFullOutputData(const P_Data &d, P_FullOutputDataPl &pl) const;
    void setQuaternionOfOrientationData(const P_QuaternionOfOrientationPl &pl);            // 2
    void setReverseQuaternionOfOrientationData(const P_Data &d, P_QuaternionOfOrientationPl &pl) const;
    void setOrientSensorsOutputCData(const P_OrientSensorsOutputCPl &pl);                  // 3
    void setReverseOrientSensorsOutputCData(const P_Data &d, P_OrientSensorsOutputCPl &pl) const;
    void setMainData(const P_MainDataPl &pl);                                               // 6
    void setReverseMainData(const P_Data &d, P_MainDataPl &pl) const;
    void setQuilletFullOutputData(const P_Quillet_FullOutputDataPL &pl);                   // 15
    void setReverseQuilletFullOutputData(const P_Data &d, P_Quillet_FullOutputDataPL &pl) const;
    void setQuilletCalibrOutputData(const P_Quillet_CalibrOutputDataPL &pl);               // 16
    void setReverseQuilletCalibrOutputData(const P_Data &d, P_Quillet_CalibrOutputDataPL &pl) const;
    void setQuilletMinOutputData(const P_Quillet_MinOutputDataPL &pl);                     // 17
    void setReverseQuilletMinOutputData(const P_Data &d, P_Quillet_MinOutputDataPL &pl) const;
    void setQuilletQuaterOutputData(const P_Quillet_QuaterOutputDataPL &pl);               // 25
    void setReverseQuilletQuaterOutputData(const P_Data &d, P_Quillet_QuaterOutputDataPL &pl) const;
    void setQuilletCalibrHROutputData(const P_Quillet_CalibrHROutputDataPL &pl);           // 38
    void setReverseQuilletCalibrHROutputData(const P_Data &d, P_Quillet_CalibrHROutputDataPL &pl) const;
    void setOrientHRSensorsHROutputCData(const P_OrientHRSensorsHROutputCPl &pl);
    void setReverseOrientHRSensorsHROutputCData(const P_Data &d, P_OrientHRSensorsHROutputCPl &pl) const;

    void setGetBit(const P_GetBitPl &reply);

    // ---- Navigation formats (pdata_navigation.cpp) -------------------------------------------
    // Orientation-and-sensor sub-records: each counts the package, decodes attitude, sensors
    // (gyro / kg, acc / ka, mag x km), status with temperature, the angles from the sensors,
    // and ages the targets.
    void setTALVOOrientSensorsOutputData(const P_TALVO_OrientSensorsOutputPL &pl, double kg, double ka, double km);
    void setReverseTALVOOrientSensorsOutputData(const P_Data &d, P_TALVO_OrientSensorsOutputPL &pl, double kg, double ka, double km) const;
    void setTALVOOrientSensorsHROutputData(const P_TALVO_OrientSensorsHROutputPL &pl, double kg, double ka, double km);
    void setReverseTALVOOrientSensorsHROutputData(const P_Data &d, P_TALVO_OrientSensorsHROutputPL &pl, double kg, double ka, double km) const;
    void setTALVOOrientHRSensorsHROutputData(const P_TALVO_OrientHRSensorsHROutputPL &pl, double kg, double ka, double km);
    void setReverseTALVOOrientHRSensorsHROutputData(const P_Data &d, P_TALVO_OrientHRSensorsHROutputPL &pl, double kg, double ka, double km) const;
    void setTALVOSensorsOutputData(const P_TALVO_SensorsOutputDataPL &pl);                 // 11
    void setReverseTALVOSensorsOutputData(const P_Data &d, P_TALVO_SensorsOutputDataPL &pl) const;
    void setTALVOFullOutputData(const P_TALVO_FullOutputDataPL &pl);                       // 12
    void setReverseTALVOFullOutputData(const P_Data &d, P_TALVO_FullOutputDataPL &pl) const;
    void setTALVOOPVTOutputData(const P_TALVO_OPVTOutputDataPL &pl);                       // 13
    void setReverseTALVOOPVTOutputData(const P_Data &d, P_TALVO_OPVTOutputDataPL &pl) const;
    void setTALVOMinOutputData(const P_TALVO_MinOutputDataPL &pl);                         // 14
    void setReverseTALVOMinOutputData(const P_Data &d, P_TALVO_MinOutputDataPL &pl) const;
    void setTALVOQPVTOutputData(const P_TALVO_QPVTOutputDataPL &pl);                       // 24
    void setReverseTALVOQPVTOutputData(const P_Data &d, P_TALVO_QPVTOutputDataPL &pl) const;
    void setTALVOOPVT2AOutputData(const P_TALVO_OPVT2AOutputDataPL &pl);                   // 29
    void setReverseTALVOOPVT2AOutputData(const P_Data &d, P_TALVO_OPVT2AOutputDataPL &pl) const;
    void setTALVOOPVT2AHROutputData(const P_TALVO_OPVT2AHROutputDataPL &pl);               // 30
    void setReverseTALVOOPVT2AHROutputData(const P_Data &d, P_TALVO_OPVT2AHROutputDataPL &pl) const;
    void setTALVOOPVT2AWOutputData(const P_TALVO_OPVT2AWOutputDataPL &pl);                 // 31
    void setReverseTALVOOPVT2AWOutputData(const P_Data &d, P_TALVO_OPVT2AWOutputDataPL &pl) const;
    void setTALVOOPVTHSSOutputData(const P_TALVO_OPVTHSSOutputDataPL &pl);                 // 32
    void setReverseTALVOOPVTHSSOutputData(const P_Data &d, P_TALVO_OPVTHSSOutputDataPL &pl) const;
    void setTALVOOPVTADOutputData(const P_TALVO_OPVTADOutputDataPL &pl);                   // 36
    void setReverseTALVOOPVTADOutputData(const P_Data &d, P_TALVO_OPVTADOutputDataPL &pl) const;
    void setTALVOOPVTHSSHROutputData(const P_TALVO_OPVTHSSHROutputDataPL &pl);             // 37
    void setReverseTALVOOPVTHSSHROutputData(const P_Data &d, P_TALVO_OPVTHSSHROutputDataPL &pl) const;

    // ---- Inertial-unit formats and the ADC-data record (pdata_imu.cpp) -----------------------
    void setIMU_ADC_Data(const P_IMU_ADC_DataPl &pl);                                       // 26
    void setReverseIMU_ADC_Data(const P_Data &d, P_IMU_ADC_DataPl &pl) const;
    void setIMUClbData(const P_IMUClbDataPl &pl);                                           // 27
    void setReverseIMUClbData(const P_Data &d, P_IMUClbDataPl &pl) const;
    void setIMU_GA_Data(const P_IMU_GA_DataPl &pl);                                         // 35
    void setReverseIMU_GA_Data(const P_Data &d, P_IMU_GA_DataPl &pl) const;
    // One package of the ADC-data run: raw counts, temperature word and sub-frame word, stored
    // without calibration and without ageing the targets.
    void setAdcData(const P_RunAdcDataPl &pl);

    // ---- Sentence formats (decoding/pdata_sentences.cpp) -------------------------------------
    void setTSS1Data(const P_TSS1_PL &pl);                                                   // 19
    void setReverseTSS1Data(const P_Data &d, P_TSS1_PL &pl) const;
    void setTSS1HEHDT_Data(const P_TSS1_HEHDT_PL &pl);                                      // 33
    void setReverseTSS1HEHDT_Data(const P_Data &d, P_TSS1_HEHDT_PL &pl) const;
    void setSeatexCombinedData(const P_SeatexCombined_PL &pl);                              // 34
    void setReverseSeatexCombinedData(const P_Data &d, P_SeatexCombined_PL &pl) const;
    void setQuillet_NMEA_Data(const P_Quillet_NMEA_PL &pl);                                 // 18
    void setReverseQuillet_NMEA_Data(const P_Data &d, P_Quillet_NMEA_PL &pl) const;
    void setTALVO_NMEA_Data(const P_TALVO_NMEA_PL &pl);                                     // 20
    void setReverseTALVONmeaData(const P_Data &d, P_TALVO_NMEA_PL &pl) const;
    void setINSSensorsNMEAData(const P_INS_Sensors_NMEA_PL &pl);                            // 21
    void setReverseINSSensorsNMEAData(const P_Data &d, P_INS_Sensors_NMEA_PL &pl) const;
    void setIMU_NMEA_Data(const P_IMU_NMEA_PL &pl);                                         // 28
    void setReverseIMU_NMEA_Data(const P_Data &d, P_IMU_NMEA_PL &pl) const;
    // Single sentences: each pair decodes or encodes only its own fields; they neither count
    // packages nor age the targets.
    void setHEHDT_Data(const P_HEHDT_PL &pl);
    void setReverseHEHDT_Data(const P_Data &d, P_HEHDT_PL &pl) const;
    void setTrueHeading(const P_TrueHeading &pl);
    void setReverseTrueHeading(const P_Data &d, P_TrueHeading &pl) const;
    void setGPHDT_Data(const P_GPHDT_PL &pl);
    void setReverseGPHDT_Data(const P_Data &d, P_GPHDT_PL &pl) const;
    void setMagneticHeading(const P_MagneticHeading &pl);
    void setReverseMagneticHeading(const P_Data &d, P_MagneticHeading &pl) const;
    void setGPHDM_Data(const P_GPHDM_PL &pl);
    void setReverseGPHDM_Data(const P_Data &d, P_GPHDM_PL &pl) const;
    void setGroundSpeedInKnotsKph(const P_SpeedInKnotsKph &pl);
    void setReverseGroundSpeedInKnotsKph(const P_Data &d, P_SpeedInKnotsKph &pl) const;
    void setWaterSpeedInKnotsKph(const P_SpeedInKnotsKph &pl);
    void setReverseWaterSpeedInKnotsKph(const P_Data &d, P_SpeedInKnotsKph &pl) const;
    void setLT_WaterSpeed(const P_LT_Speed &pl);
    void setReverseLT_WaterSpeed(const P_Data &d, P_LT_Speed &pl) const;
    void setLT_GroundSpeed(const P_LT_Speed &pl);
    void setReverseLT_GroundSpeed(const P_Data &d, P_LT_Speed &pl) const;
    void setSeatexData(const P_Seatex_PL &pl);
    void setReverseSeatexData(const P_Data &d, P_Seatex_PL &pl) const;
    void setGPVTG_Data(const P_GPVTG_PL &pl);
    void setReverseGPVTG_Data(const P_Data &d, P_GPVTG_PL &pl) const;
    void setGPVBW_Data(const P_GPVBW_PL &pl);
    void setReverseGPVBW_Data(const P_Data &d, P_GPVBW_PL &pl) const;
    void setGPVHW_Data(const P_GPVHW_PL &pl);
    void setReverseGPVHW_Data(const P_Data &d, P_GPVHW_PL &pl) const;

public:
    // Sentence parsers (decoding/sentenceparsers.h) with the height scale of the parameter set.
    bool parseQuillet_NMEA_Data(const QByteArray &sentence, P_Quillet_NMEA_PL &pl) const;
    bool parseTALVO_NMEA_Data(const QByteArray &sentence, P_TALVO_NMEA_PL &pl) const;
    bool parseINSSensorsNMEAData(const QByteArray &sentence, P_INS_Sensors_NMEA_PL &pl) const;
    static bool parseIMU_NMEA_Data(const QByteArray &sentence, P_IMU_NMEA_PL &pl);
    static bool parseTSS1HEHDT_Data(const QByteArray &tss1, const QByteArray &hehdt, P_TSS1_HEHDT_PL &pl);
    // "$PSXN", "$GPHDT", "$GPHDM", "$GPVTG", "$GPVBW", "$GPVHW" in this order.
    static bool parseSeatexCombinedData(std::span<const QByteArray, 6> sentences, P_SeatexCombined_PL &pl);

private:
    void decodeSensorsWithParamScales(const P_GyroAccMagSensors &s);
    void encodeSensorsWithParamScales(const P_Data &d, P_GyroAccMagSensors &s) const;
    void computeMagAbs();
    void updateOneSecond() const;

    PParam *m_param = nullptr;
    QObject *m_kernel = nullptr;
    PBegset *m_begset = nullptr;
    PPressureAltimeter *m_altimeter = nullptr;
    PQuaternion m_quaternionConverter;
    PMatrix m_attitude{3, 3};   // attitude matrix of the compensation, reused per sample

    mutable P_Data m_oneSecond{};
    mutable bool m_oneSecondDirty = false;
    QList<P_Data> m_averagingList;
    QList<P_Data> m_window;

    QString m_baseName;
    QString m_fireFileName;
    QString m_dataDir;
    QString m_sessionStamp;
    GrowingFile m_rawTextFile;
    GrowingFile m_binFile;
    GrowingFile m_datFile;
    // Records waiting for the end of a batch, per session file, with the end of each record.
    struct PendingRecords
    {
        QByteArray bytes;
        QList<qint64> ends;
    };
    PendingRecords m_pendingRawText;
    PendingRecords m_pendingBin;
    PendingRecords m_pendingDat;
    int m_recordBatchDepth = 0;
    PendingRecords &pendingFor(const GrowingFile &file);
    // The session's data file (".bin" or ".dat"); whether its ".prm" is saved, was there before,
    // and the records of the session counted in `current.recordCount`.
    GrowingFile *m_sessionDataFile = nullptr;
    bool m_prmSaved = false;
    bool m_prmExisted = false;
    qsizetype m_sessionRecords = 0;
    FileWriteFailure m_writeFailure;
    FileWriteFailure m_snapshotWriteFailure;
    bool commitSession();
    void closeSessionFiles();
    void uncountRecords(qsizetype n);
    std::function<void(const QString &)> m_debugLog;
    // Session files (pdata_sessionfiles.cpp)
    bool openSessionFile(GrowingFile &file, const QString &extension);
    bool openRecordFiles(GrowingFile &file, const QString &extension, const QString &rawTextExtension = {});
    bool writeSessionRecord(GrowingFile &file, const char *record, qint64 size);
    bool writeNow(GrowingFile &file, const char *bytes, qint64 size, const QList<qint64> &recordEnds,
                  qsizetype *lostRecords);
    // What a failed recording leaves, for its message (pdata_sessionfiles.cpp).
    QString sessionFilesLeft();
    void flushRecordBatch();
    void failRecording(const FileWriteFailure &failure);
    // The failure a writer met, emitted by the writer once it no longer holds the lock.
    void emitPendingFailure();
    QString m_pendingFailure;
    // Held by every entry that may write, before it takes the lock; the outermost one of a
    // thread emits, so a writer nested in another (terminate inside a record write) never
    // emits under its caller's lock.
    struct PendingFailureReport
    {
        explicit PendingFailureReport(PData *d) : data(d) { ++depth(); }
        ~PendingFailureReport()
        {
            if (--depth() == 0)
                data->emitPendingFailure();
        }
        PendingFailureReport(const PendingFailureReport &) = delete;
        PendingFailureReport &operator=(const PendingFailureReport &) = delete;
        static int &depth()
        {
            thread_local int d = 0;
            return d;
        }
        PData *data;
    };

    mutable QRecursiveMutex m_mutex;
};
