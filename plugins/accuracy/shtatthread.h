#pragma once
// One measurement on one device: opens the device's port, starts output data format 0, waits for
// the initial-alignment record, then stores the 17 words of every valid 42-byte data frame as
// one column of the caller's sample matrix. Optionally records the run as a ".prm"/".bin" pair
// in the main program's session layout for format 0.
//
// Reports (the first argument is always UserId):
//   BegsetReceived(UserId)    after a valid start record (connect queued)
//   ShtatData(UserId, index, arrived)  after every stored frame, with the time the frame came
//                             in (devicelib::Now()); connect it with Qt::BlockingQueuedConnection
//                             where the handler reads the matrix, so the thread waits for it
//   ShtatEnd(UserId, count, end)  once, when the run ends for any reason (connect queued);
//                             end tells why (TEnd)
//   WriteFailed(UserId, file, reason) once, when a file of the recording cannot be written
//                             (an earlier file of its name keeps its bytes, a ".bin" keeps its
//                             whole records); the run then ends like a stopped one
// The caller owns the thread, waits for finished() with its event loop running and deletes it
// then. PrmData, Data and Begset belong to the caller and must outlive the thread.

#include "kernel/link/wholefile.h"
#include "plugins/devicelib/records.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>

#include <memory>
#include <vector>

namespace devicelib {
class TTrevantCOM;
}

namespace accuracy {

using devicelib::P_ShtatData;
using devicelib::PSmallintMatrix;
using devicelib::TExtendedBegset;
using devicelib::TPrmData;
using devicelib::TSmallintMatrix;
using devicelib::TVEMBegset;
using devicelib::TVEMBegsetPayload;

class TTrevantShtatThread : public QThread
{
    Q_OBJECT
public:
    static constexpr int FrameSize = 42;
    static constexpr int PayloadSize = 34;
    static constexpr quint8 StartCommand = 0x80;
    static constexpr quint8 StopCommand = 0xFE;
    // The lowest priority that is still scheduled under load. Linux's idle class (Qt's
    // IdlePriority) runs a thread only while a core is otherwise free: on a busy machine the
    // run then misses its reply waits and the port's input overflows. The thread mostly waits
    // for the port, so it costs the others nothing.
    static constexpr QThread::Priority RunPriority = QThread::LowestPriority;

    // Why a run ended. Finished: it ran its course or was asked to end. NotOpened: the port did
    // not open (the run ends at once). NoAnswer: no acknowledged start or no valid start record.
    // LineLost: the device went away (the run ends at once, whatever it had stored). Silent: the
    // device sent no valid frame for SilenceLimitMs while streaming (the run ends then).
    enum TEnd { Finished, NotOpened, NoAnswer, LineLost, Silent };
    Q_ENUM(TEnd)

    explicit TTrevantShtatThread(QObject* parent = nullptr);
    ~TTrevantShtatThread() override;

    // Asks the run to end early; the device's output is then stopped and the run ends normally.
    void Terminate() { requestInterruption(); }
    // After the end: samples stored and whether a file of the recording failed.
    int Stored() const { return FPos; }
    bool WriteFailedFlag() const { return FWriteFailed; }
    TEnd EndReason() const { return FEnd; }

    // The sample limit of a matrix: its column count (the shortest of its 17 rows), 0 when it has
    // fewer rows; -1 when there is no matrix (no limit).
    static int SampleLimit(const TSmallintMatrix* data);
    // How long a streaming device may send no valid frame: SilencePeriods of its sample periods
    // (Period samples per second), at least SilenceMinMs (see Timings()).
    static quint32 SilenceLimitMs(quint16 period);

    // Set before start(), never changed while running.
    const TPrmData* PrmData = nullptr;
    QString SerialName;
    quint32 SerialRate = 115200;
    int UserId = -1;
    TVEMBegset BegsetCurrent{};
    TExtendedBegset BegsetExtendedCurrent{};
    TVEMBegsetPayload* Begset = nullptr;
    P_ShtatData DataCurrent{};
    PSmallintMatrix Data = nullptr;
    QString WriteFilename;
    bool WriteToFile = false;

signals:
    void BegsetReceived(int userId);
    void ShtatData(int userId, int index, const QDateTime& arrived);
    void ShtatEnd(int userId, int count, accuracy::TTrevantShtatThread::TEnd end);
    void WriteFailed(int userId, const QString& fileName, const QString& reason);

protected:
    void run() override;

private:
    // The run's files are looked at before the device is started: one that can be seen not to be
    // writable ends the run there.
    bool CheckFiles();
    bool StartOutput();
    void StopOutput();
    bool ReadBegset();
    // Takes the next data frame, waiting up to waitMs for it (-1: the port's reply wait); true
    // when one was stored.
    bool ReadShtatData(qint64 waitMs = -1);
    bool LimitReached() const { return FMax >= 0 && FPos >= FMax; }
    bool WriteBinRecord(const char* bytes, qint64 size);
    void FailWrite(const FileWriteFailure& failure);
    bool Stopping() const;

    std::unique_ptr<devicelib::TTrevantCOM> FTrevantCOM;
    int FPos = 0;
    int FMax = -1; // -1: no limit
    GrowingFile FBinFile;
    bool FWriteFailed = false;
    TEnd FEnd = Finished;
    QElapsedTimer FSinceFrame; // since the start record or the last stored frame
};

} // namespace accuracy
