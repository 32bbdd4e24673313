#pragma once
// Replay of a recorded session in place of the device. The session's parameter image is loaded
// and the data model prepared in the caller's (GUI) thread; the replay thread then feeds every
// stored record through the data model's decoder and averaging, emits the kernel's run signals
// as a streaming device would, and paces the records at the recorded output rate.
//
//   kernel->emulator()->startEmulation(path);   // "….bin" or "….dat"
//   kernel->emulator()->stopEmulation();        // Stop: the replay ends before its next record
//
// Every start ends with exactly one completeRunStop: false when the session could not be
// replayed at all (no usable ".prm", a rate of 0, a file other than ".bin" or ".dat", a ".bin"
// without its initial-alignment record, a ".dat" without a whole record), true otherwise.

#include <QString>
#include <QThread>

#include <atomic>

class PKernel;

class PEmulator : public QThread
{
    Q_OBJECT
public:
    // Pause before the first record, as a device takes a moment to start its output.
    static constexpr int StartDelayMs = 500;
    // The longest piece of any wait, so that Stop and closing the program end it at once.
    static constexpr int SleepSliceMs = 10;

    explicit PEmulator(PKernel* kernel);
    // Ends a replay that still runs (as Stop does) and waits for it.
    ~PEmulator() override;

    // Prepares the replay of a ".bin" or ".dat" session (parameter sets, data model, session
    // names: all in the calling thread) and starts the thread at the lowest normal priority.
    // False, with completeRunStop(false) delivered queued, when the session's ".prm" is missing
    // or not 3072 bytes or its rate is 0, or the data file is none of the two or too short to
    // hold its first record; false without a signal while another replay still runs.
    bool startEmulation(const QString& fileName);
    // The replay ends before its next record (or during a wait) and closes its recording.
    void stopEmulation();

    QString fileName() const { return m_fileName; }
    QString sessionBase() const { return m_sessionBase; }
    int periodMs() const { return m_periodMs; }
    int recordCount() const { return m_recordCount; }
    int rate() const { return m_rate; }
    // Records replayed by the last replay.
    int replayedRecords() const { return m_replayed.load(); }

signals:
    // The replay's thread has ended its session (emitted in that thread; the kernel takes it up in
    // its own: the recording flag is cleared there, and the stop reported after it).
    void replayEnded(bool ok);

protected:
    void run() override;

private:
    enum class Kind { Bin, Dat, Other };

    // False when the file cannot be read as its session (no alignment record, no decoder).
    bool replayBin();
    bool replayDat();
    // Not stopped, and the data model still runs (its recording may have ended the session).
    bool replaying() const;
    // Sleeps ms in short slices; false when the replay was stopped meanwhile.
    bool sleepWhileReplaying(int ms) const;
    void failLater();

    PKernel* m_kernel = nullptr;
    QString m_fileName;
    QString m_sessionBase;
    qint32 m_periodMs = 0;
    qint32 m_recordCount = 0;
    qint32 m_rate = 0;
    Kind m_kind = Kind::Other;
    int m_recordSize = 0;
    std::atomic<int> m_replayed{0};
    std::atomic<bool> m_stopRequested{false};
};
