#pragma once

// One parameter set: the 3072-byte parameter image (device memory plus the program's own part),
// the matrices derived from it, the iron-correction flag, the local geomagnetic field and the
// remembered device type. Other code reads and writes the image's fields directly.

#include "kernel/link/pmatrix.h"
#include "kernel/link/wholefile.h"
#include "params/pdeviceinfo.h"
#include "params/ppressurealtimeter.h"
#include "params/tprmdata.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>

class PParam : public QObject
{
    Q_OBJECT

public:
    explicit PParam(QObject *parent = nullptr);
    ~PParam() override;

    // ---- state
    // All image bytes 0; every 3x1 and 2x3 matrix but earthRate zero, every 3x3 the identity;
    // ironCalibrated 0. earthRate, the geomagnetic field and lastDeviceType stay.
    void clear();
    // Emits changed().
    void notifyChanged();

    // ---- setters
    void setPeriod(quint16 period) { image.Params.Period = period; }
    void resetBaudCode() { image.baudCode = 7; }
    void storeDeviceType() { lastDeviceType = image.Params.DeviceType; }
    void setProgramType(quint8 type);
    void setSensorScales();
    // DeviceInfo := record; FirmVer := its IMU firmware text.
    void setDeviceInfo(const TDevInfoPayload &record);
    // FirmVer := the first 40 bytes of the firmware reply's 50-byte payload (a shorter payload
    // is zero-padded).
    void setFirmVer(QByteArrayView payload);
    // Stores the 60-byte parameter-block payload into the device fields; false (nothing stored)
    // for a shorter payload. Derived values are not recomputed.
    bool setParamBlock(QByteArrayView payload);

    // ---- derived sensor matrices and geomagnetic field
    void setParams(TVEMParamPayload block);
    // Each stores the 3 x 3 scale matrix into N_c, Q_c or M_c and derives the device's fields
    // from it (R_cp, R_cm0 and P_c from N_c and the stored B_c, P_c only where B_c holds numbers;
    // K_cp, K_cm0; M_cp, M_cm0), then rebuilds the derived matrices. A matrix that is singular, has a zero on its diagonal, holds
    // a non-finite element or gives values beyond the device's floats changes nothing: false.
    bool setGyroScaleMatrix(const PMatrix &N);
    bool setAccScaleMatrix(const PMatrix &Q);
    bool setMagScaleMatrix(const PMatrix &M);
    // P_c alone from the stored N_c and B_c (the g-sensitivity changed, the scale matrix not);
    // false, nothing stored, where setGyroScaleMatrix would refuse N_c or P_c.
    bool deriveGyroGSensitivity();
    void deriveMatrices();
    void selectIronCorrection(quint8 type);
    void computeGeomagneticField();

    // ---- predicates on the image
    bool isOutputDataVariant() const { return image.Params.Output_Data_Variant == 1; }
    bool isHighResolution() const { return image.Params.HSS_res == 1; }
    bool isLensetDevice() const { return image.Params.DeviceType == 5; }
    bool hasMagnetometers() const { return image.Params.DeviceType != 2 && image.Params.DeviceType != 5; }
    bool isHsWave() const { return image.Params.Hs_wave == 1; }
    bool hasBaroData() const { return hasBaroData(image.OutputDataFormat); }
    // Whether COM1_bps_TALVO and baudCode stand for different rates (0 and codes without a rate
    // of their own stand for 115200).
    bool baudCodeDiffers() const;
    bool deviceTypeChanged() const { return image.Params.DeviceType != lastDeviceType; }
    bool hasPressureSensor() const { return pressureSensorKind() != 0; }

    // ---- rules
    static int baudRateFromCode(int code);
    // The code of a rate of the table (1 to 10), 0 for any other rate.
    static int baudCodeFromRate(int baud);
    QStringList baudRateList() const;
    static int frameLength(quint8 code);
    static int maxOutputRateFor(int baud, int length);
    int maxOutputRate(int baud) const { return maxOutputRateFor(baud, frameLength(image.OutputDataFormat)); }
    static bool hasBaroData(quint8 code);
    int pressureSensorKind() const;
    // A new model of kind 0 (no sensor), 1 (BMP_180) or 2 (BMP_280) made with this set, owned by
    // the caller; nullptr for any other kind.
    PPressureAltimeter *createPressureAltimeter(int kind);
    PPressureAltimeter *createPressureAltimeter() { return createPressureAltimeter(pressureSensorKind()); }

    // ---- texts of codes (translated in the context "PParam")
    static QString pressureSensorText(quint8 code);
    QString pressureSensorText() const;
    static QString baroEnabledText(quint8 code);
    QString baroEnabledText() const;
    static QString externalSensorText(quint8 code);
    QString externalSensorText() const;
    static QString outputAxesText(quint8 code);
    QString outputAxesText() const;

    // ---- device texts
    static QString deviceTypeText(quint8 code);
    static void parseDeviceInfo(const TDevInfoPayload &record, PDeviceInfo &info);
    QStringList getDeviceInfoText() const;
    QStringList getFirmwareText() const;
    QStringList getParamBlockText() const;

    // ---- reports
    // The register map: 364 lines, one labelled line per field plus continuation lines.
    QStringList getRegisterMap() const;
    // The test report: 182 lines for TALVO Pro, 4 for IMU Demo, 7 for the other types.
    QStringList getTestReport() const;
    // Write the lines, each ended by CR LF; false when the file cannot be written whole (an
    // earlier file then keeps its bytes; *failure, when given, says which file and why).
    bool saveRegisterMap(const QString &fileName, FileWriteFailure *failure = nullptr) const;
    bool saveTestReport(const QString &fileName, FileWriteFailure *failure = nullptr) const;
    // Reads a test report in the reader's layout into the image (which is cleared first); true
    // when the file opened and every examined line matched with values that fit their fields.
    bool loadTestReport(const QString &fileName);

    // ---- files
    // The 3072-byte image, written whole or not at all (an earlier file keeps its bytes on any
    // failure; *failure, when given, says which file and why).
    bool savePrm(const QString &path, FileWriteFailure *failure = nullptr) const;
    bool loadPrm(const QString &path, bool keepProgramPart);
    // The device part from a ".rpm" file: one whole 2056-byte parameter package (header, length
    // and sum checked); anything else is refused and leaves the set unchanged.
    bool loadRpm(const QString &path);

    // ---- data
    TPrmData image;

    // Derived matrices (rows x cols).
    PMatrix accBias{3, 1};
    PMatrix magBias{3, 1};
    PMatrix gyroScaleFactor{3, 1};
    PMatrix accScaleFactor{3, 1};
    PMatrix magScaleFactor{3, 1};
    PMatrix gyroMisalignment{3, 3};
    PMatrix accMisalignment{3, 3};
    PMatrix magMisalignment{3, 3};
    PMatrix gyroGDrift{3, 3};
    PMatrix gyroBiasTemp{2, 3};
    PMatrix gyroScaleTemp{2, 3};
    PMatrix gyroBiasPoly{2, 3};
    PMatrix gyroScalePoly{2, 3};
    PMatrix accBiasTemp{2, 3};
    PMatrix accScaleTemp{2, 3};
    PMatrix accBiasPoly{2, 3};
    PMatrix accScalePoly{2, 3};
    PMatrix magBiasTemp{2, 3};
    PMatrix magScaleTemp{2, 3};
    PMatrix magBiasPoly{2, 3};
    PMatrix magScalePoly{2, 3};
    // Working storage of the per-sample raw-sensor compensation.
    PMatrix curGyroBias{3, 1};
    PMatrix curAccBias{3, 1};
    PMatrix curMagBias{3, 1};
    PMatrix hardIron{3, 1};
    PMatrix curGyroScale{3, 3};
    PMatrix curAccScale{3, 3};
    PMatrix curMagScale{3, 3};
    PMatrix softIron{3, 3};
    PMatrix alignment{3, 3};
    PMatrix earthRate{3, 1};

    quint8 ironCalibrated = 0;
    double geoT = 0.0; // total intensity, nT
    double geoH = 0.0; // horizontal intensity, nT
    double geoZ = 0.0; // vertical component, upward positive, nT
    quint8 lastDeviceType = 255;

signals:
    void changed();
};
