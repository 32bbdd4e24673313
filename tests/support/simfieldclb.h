#pragma once
// The device's own field calibration of the magnetometers, spoken by a SimDevice: commands 0x20
// to 0x2F and 0xFE, the start and next-position frames, acknowledgements echoing their sums,
// start records, position results, results and the 352008-byte raw-data frame (sent in chunks;
// its 16-bit length field cannot hold the size). Faults on request: wrong echoes, wrong sums,
// silence, acknowledgements with bytes to spare, sent twice or for every stop, and header-shaped
// bursts before results.
//
// A frame that follows a reply (the start record after the start acknowledgement, a result or
// position result after what came before it) goes out only once the program has read that
// reply, so the program never meets it in the same read, however loaded the machine.
//
//   SimDevice dev;
//   SimFieldCalibration clb(dev);          // installs the device's handler
//   clb.setResultDelayMs(300);
//
// The contents come from the fixtures below, never from the program's code.

#include "tests/support/simdevice.h"

#include <QByteArray>
#include <QList>

#include <mutex>

class SimFieldCalibration
{
public:
    explicit SimFieldCalibration(SimDevice& device);
    ~SimFieldCalibration();
    SimFieldCalibration(const SimFieldCalibration&) = delete;
    SimFieldCalibration& operator=(const SimFieldCalibration&) = delete;

    struct Faults
    {
        int silentStarts = 0;       // the next N start frames get no acknowledgement (-1: all)
        bool wrongStartEcho = false; // start frames are acknowledged with a wrong echo
        bool noStartRecord = false;  // no start record after a start or a 2D - 2T position
        bool noResult = false;       // an accumulation never ends by itself (0x20 still ends it)
        bool wrongResultSum = false; // results (accumulation, Get, Finish) carry a wrong sum
        int silentFinishes = 0;      // the next N finish commands get nothing (-1: all)
        bool noPosition = false;     // a position never ends by itself (0x20 still ends it)
        int wrongPositionSums = 0;   // the next N position results carry a wrong sum
        int silentNexts = 0;         // the next N next-position frames get no acknowledgement
        bool wrongNextEcho = false;
        bool silentAccept = false;   // 0x2E is never acknowledged
        bool silentClear = false;    // 0x2F is never acknowledged
        bool noRawData = false;      // 0x2D is never answered
        bool wrongRawSum = false;
        int rawBytes = -1;           // send only this many bytes of the raw frame (-1: all)
        int ackSurplus = 0;          // acknowledgements of start and next-position frames carry
                                     // this many bytes more (0xEE), written with them at once
        bool silentStopRun = false;  // 0x20 gets nothing: what it should end goes on
        // How the frame that follows an acknowledgement goes out (the start record after a
        // start, the 2D - 2T start record or the Zone 3D position result after a next position):
        // once the program has read the acknowledgement (a real alignment's seconds), in the
        // acknowledgement's own write (nothing to align), or in a write of its own right after
        // it, whether or not the program has read it.
        enum class Follow { AfterRead, SameWrite, RightAfter };
        Follow follow = Follow::AfterRead;
        bool startRecordLost = false; // no start record, yet the result comes as if it had
        bool babble = false;          // from the start record on (or, with noRawData, after
                                      // 0x2D; or after the part of the raw frame that rawBytes
                                      // lets out) noise at 50 units a second: bytes, never a
                                      // frame, and no result by itself
        int otherOutputMs = 0;        // 0x2D is answered first with this long of the device's
                                      // other output (data packages, 100 a second; -1: without
                                      // end, and no raw frame), then with the raw frame
        int burstBeforeResult = -1;   // every result (accumulation, StopRun, Get, Finish) comes
                                      // behind a header-shaped burst in the same write: AA 55 01
                                      // 00 and a result's length field, then this many bytes of
                                      // noise (-1: none)
        bool silentStop = false;      // 0xFE stops what runs but is never acknowledged
        bool ackEveryStop = false;    // 0xFE is acknowledged whatever the device is doing, also
                                      // when idle (a one-way stop otherwise)
        bool duplicateStartAck = false; // the start frame's acknowledgement is sent a second
                                        // time, late: once the program has read the first
        bool duplicateNextAck = false;  // each next-position acknowledgement is sent a second
                                        // time, after the position's result has been read
    };
    void setFaults(const Faults& faults);

    // Contents: the 52-byte result, the 30-byte position result (byte 1 is replaced by the
    // position number from 1), the 352000 raw-data bytes.
    void setResult(const QByteArray& payload52);
    void setPosition(const QByteArray& payload30);
    void setRawData(const QByteArray& payload352000);
    QByteArray rawData() const;
    // Waits of the device: start record after the start acknowledgement, result after the start
    // record, position result after the next-position acknowledgement (after the start record
    // in 2D - 2T).
    void setStartRecordDelayMs(int ms);
    void setResultDelayMs(int ms);
    void setPositionDelayMs(int ms);
    void setRawChunk(int bytes); // the raw frame goes out in units of this many bytes
    // The accumulation under way ends now: its result goes out (for a device with noResult).
    void sendResult();

    // What the device saw.
    QList<QByteArray> startFrames() const;  // the 30-byte frames, in order
    QList<QByteArray> nextFrames() const;   // the 14-byte frames
    int positionsDone() const;
    int accepts() const;     // 0x2E acknowledged
    int stopsAcked() const;  // 0xFE acknowledged while a calibration ran

    // The frames as the device builds them.
    static QByteArray resultFrame(const QByteArray& payload52, bool wrongSum = false);
    static QByteArray positionFrame(const QByteArray& payload30, bool wrongSum = false);
    static QByteArray rawFrame(const QByteArray& payload352000, bool wrongSum = false);
    static QByteArray startRecord();
    // Fixtures: a result with ClbType 0x23, UsedPos 4, UsedPts 87, Success 1, Tm_c rows
    // (1.01 0.02 -0.03) (0.04 0.98 0.05) (-0.06 0.07 1.02), Hm0 (12.5 -7.25 3.125); a position
    // result with ClbType 0x24, CurrPos 1, RemPos 5, Success 1, angles 45.5 -1.25 2.5, mags
    // 0.125 -0.5 0.75, USW 0x8001.
    static QByteArray defaultResult();
    static QByteArray defaultPosition();

private:
    enum class Phase { Idle, StartFrame, Accumulating, Waiting, NextFrame, Position, ResultPending };
    bool onPackage(const SimPackage& p, QList<QByteArray>* answer);
    // The acknowledgement `ack`, then the frame that follows it, `delayMs` later where the
    // program has read the acknowledgement first (lock held).
    void acknowledgeAndFollow(const QByteArray& ack, const QByteArray& follow, int delayMs, QList<QByteArray>* answer);
    void cancelPending();
    void startBabbling(); // lock held
    // A result frame as it goes out, behind the burst where that fault is set (lock held).
    QByteArray resultOut() const;

    SimDevice& m_device;
    mutable std::mutex m_mutex;
    Faults m_faults;
    QByteArray m_result;
    QByteArray m_position;
    QByteArray m_raw;
    int m_startRecordDelayMs = 50;
    int m_resultDelayMs = 300;
    int m_positionDelayMs = 200;
    int m_rawChunk = 32768;
    Phase m_phase = Phase::Idle;
    quint8 m_kind = 0;
    QList<QByteArray> m_startFrames;
    QList<QByteArray> m_nextFrames;
    int m_positions = 0;
    int m_accepts = 0;
    int m_stopsAcked = 0;
};
