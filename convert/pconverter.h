#pragma once

// PConverter: converts one batch of recorded files of one conversion type in a thread of its
// own (lowest priority, no event loop): sessions to text reports, FullOutput sessions to
// calibration reports, sessions to raw inertial data, raw serial logs to re-recorded sessions.
// Every object a conversion uses (files, parameter set, data model, a log's whole kernel) is
// made and destroyed inside the thread.
//
// Signals reach a main window queued: statusChanged(text) for its status panel (the file being
// converted), positionChanged(done, expected) for its progress bar (throttled: at most about
// a thousand per file and at least one every half second), and finished(bool) once, last, with
// the batch result.
//
// A conversion can be stopped: requestStop() is checked before every record and every log
// chunk; the file being converted counts as failed, later files are not started and the batch
// ends with finished(false). Destroying the worker requests the stop and waits for the thread.

#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

#include "kernel/link/wholefile.h"

class PParam;
class QFile;

class PConverter : public QThread
{
    Q_OBJECT
public:
    enum ConversionType {
        ConvertReport = 0,              // ".bin", ".dat", ".rdt" to ".txt"
        ConvertFullToClbReport = 1,     // FullOutput ".bin" to a calibration report ".txt"
        ConvertToRawIMUData = 2,        // ".bin" to ".imu"
        ConvertLogDataToBinFile = 3,    // any file as a raw log to "<name>_Converted" ".prm" and ".bin"
    };

    // A status text longer than this shows its first 12 and last 38 characters.
    static constexpr int StatusLength = 50;

    explicit PConverter(QObject *parent = nullptr);
    ~PConverter() override;

    // Stores the batch and starts the thread; returns at once.
    void convert(const QStringList &fileNames, quint8 programType, int conversionType);
    void convertWithParamFile(const QString &paramFileName, const QStringList &fileNames, quint8 programType,
                              int conversionType);
    // Asks the running batch to stop; safe from any thread.
    void requestStop();
    bool stopRequested() const { return m_stopRequested.load(std::memory_order_relaxed); }

    // The per-file conversions; true for a converted file. They run in the worker thread (a test
    // may call them directly in its own).
    bool convertBinToTxt(const QString &fileName);
    bool convertDatToTxt(const QString &fileName);
    bool convertRdtToTxt(const QString &fileName);
    bool convertBinToClbReport(const QString &fileName);
    bool convertBinToImu(const QString &fileName);
    bool convertLogToBin(const QString &paramFileName, const QString &logFileName);

    // The status text of a file: its name as opened, shortened beyond StatusLength characters.
    static QString statusText(const QString &fileName);
    void emitFileStatus(const QString &fileName);
    // The outputs of the last batch that could not be written, with their reasons (read once the
    // batch has finished). Such an output leaves an earlier file of its name as it was.
    QList<FileWriteFailure> writeFailures() const;

signals:
    void statusChanged(QString text);
    void positionChanged(int position, int total);
    void finished(bool success);

protected:
    void run() override;

private:
    bool beginOutput(WholeFile &out, const QString &fileName, bool rpm, std::unique_ptr<PParam> *param);
    bool endOutput(WholeFile &out, bool keep, bool converted);
    bool convertFile(const QString &fileName);

    // Progress of the file being converted.
    void beginProgress(int total);
    void advance();
    void reportPosition();
    void endProgress();
    // Reads the records of `size` bytes that follow in `in` until its end or a stop, handing each
    // to `each` and counting the progress over `bytes`; false when `each` refused one.
    template <typename Each>
    bool readRecords(QFile &in, qint64 bytes, int size, Each each);
    bool keepIfWhole(WholeFile &out, bool written);

    int m_total = 0;
    int m_position = 0;
    QStringList m_fileNames;
    quint8 m_programType = 0;
    QString m_paramFileName;
    int m_conversionType = ConvertReport;

    int m_reported = 0;
    QElapsedTimer m_sinceReport;
    std::atomic<bool> m_stopRequested{false};
    QList<FileWriteFailure> m_writeFailures;
};
