#pragma once
// The plug-ins' serial port: one object owns one open port and exchanges the device's packages
// over it, used blocking by the thread that created it.
//
// Two kinds of user: a request opens the port in plain mode, makes its request and releases the
// object; a worker thread creates the object inside its own run in overlapped mode with itself
// as parent thread, so that a wait for reply bytes ends soon after the thread is asked to stop
// (QThread::requestInterruption).
//
// A device that disappears (adapter unplugged, far end closed) is noticed by the first operation
// that meets it; from then on LineLost() is true and every read, write and purge fails at once,
// without waiting. A wait can never succeed again, so callers end what they were doing instead of
// repeating it.
//
// Line settings: the baud rate (any rate the driver takes, 14400 included), 8 data bits, no
// parity, one stop bit, no flow control; the modem lines are left as they are. The port is
// held exclusively while the object is open.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <functional>
#include <memory>

class QSerialPort;
class QThread;

namespace devicelib {

// Natural order of port names: runs of digits compare by value (ttyS2 before ttyS10).
bool PortNameLess(const QString& a, const QString& b);

// What ends a frame search that finds nothing.
struct TFrameWait
{
    // WaitTime after the search began, however many bytes come.
    bool Total = true;
    // Nothing has brought the frame nearer for this long: no byte came, or only bytes that
    // begin no frame of the size (noise), or the bytes of a frame begun that was then passed
    // over. A frame that keeps arriving is read to its end. 0: no such limit.
    quint32 StallMs = 0;
    // With StallMs: the frame may come at as little as 1/Pace of the line's rate (at the port's
    // baud rate, 10 bits a byte), beyond one StallMs and the pauses it makes after bursts of a
    // few KB (each pause bounded by StallMs). A frame begun that has taken longer than that,
    // StallMs plus its pauses plus Pace times the line time of its bytes so far, is no frame
    // coming but noise behind a false start: it is passed over one byte, as a false start is,
    // and what it held no longer counts as progress. The device's other output (whole packages
    // of any size with a right sum, whole text sentences "$..." or ":..." ending in CR LF)
    // counts as progress, since the frame may follow it, for as long as the whole frame can
    // still come: StallMs plus Pace times its line time after the search began; a frame begun by
    // then is followed at its own pace. Every limit is judged on the bytes that have arrived by
    // the time it passes. 0: none of this.
    quint32 Pace = 0;
    // The caller's reason to end the search (a user's Exit), looked at at least every wait slice.
    std::function<bool()> Ended;
};

class TTrevantCOM
{
public:
    // Opens Port at Rate; whether it opened is read from Opened(). The reply wait starts at the
    // slow wait below the fast rate (8000 ms below 115200), else the fast one (3000 ms).
    TTrevantCOM(const QString& Port, quint32 Rate, bool IsOverlapped, QThread* Parent);
    ~TTrevantCOM();
    TTrevantCOM(const TTrevantCOM&) = delete;
    TTrevantCOM& operator=(const TTrevantCOM&) = delete;

    bool Opened() const { return FOpened; }
    // The device has gone: nothing will arrive and nothing can be sent any more.
    bool LineLost() const { return FLost; }
    quint32 WaitTime() const { return FWaitTime; }
    void SetWaitTime(quint32 ms) { FWaitTime = ms; }
    QString PortName() const { return FPortName; }
    quint32 Rate() const { return FRate; }

    // Writes succeed only once every byte has left the port (within the reply wait), so a purge
    // or a close that follows never drops them.
    bool SendByte(quint8 FByte);
    bool SendBuf(const void* PBuf, quint32 Len);
    // The 9-byte command package for Cmd. With CheckResponse: true exactly when a 10-byte reply
    // arrives whose word at offset 6 echoes the command's checksum (the rest is not examined).
    // Bytes that came after the reply stay queued for the next read.
    bool SendCmd(quint8 Cmd, bool CheckResponse);
    // The command package for Cmd, then its acknowledgement found in the stream
    // (ReadAcknowledgement): what the device still sends of a stream, or of earlier replies, is
    // passed over.
    bool SendCmdAcknowledged(quint8 Cmd);
    // Writes the command package for Cmd as one whose acknowledgement is awaited (what began to
    // arrive before it answers nothing of it), for a caller that reads the acknowledgement
    // itself; Echo gets the word it echoes. False when it could not be written.
    bool SendCmdAwaited(quint8 Cmd, quint16& Echo);
    // Writes a whole frame (a start or next-position frame): its sum, the word that ends it, is
    // what the device's acknowledgement of it echoes.
    bool SendFrame(const QByteArray& Frame);

    // Collects reply bytes into PBuf (BufSize bytes long). NBytes: the number wanted. RBytes:
    // bytes already in the buffer, on return the number received so far; without CanOverflow
    // it counts the bytes of a pass beyond NBytes too (they are dropped), so RBytes > NBytes
    // tells that more came than the reply should hold. With CanOverflow all bytes are copied,
    // up to BufSize; what does not fit stays queued for the next call. PreClear: start from 0.
    // CanCheckTerminated: a stop request of the parent thread ends the wait.
    // True when at least NBytes were counted; false after WaitTime, on a stop request, when
    // the port is not open (after WaitTime), or at once when the line is lost (bytes that were
    // already queued are still taken and counted).
    //
    // A pass (at least one is always made): the deadline, then the stop request, then in
    // overlapped mode a wait for a received byte (up to WaitTime, in slices), then everything
    // queued is read (at most 65536 bytes). In plain mode a pass does not wait; when it found
    // nothing the next pass follows the next received byte or one slice.
    bool GetBuf(void* PBuf, quint32 BufSize, quint32 NBytes, quint32& RBytes, bool PreClear, bool CanOverflow,
                bool CanCheckTerminated);

    // What a search of the device's stream for a frame found.
    enum class TFrame {
        Found,    // a whole frame with a right sum
        WrongSum, // none in time, but a whole frame of the size asked for came with a wrong sum
        None,     // no whole frame in time, on a stop request, on a lost line or an unopened port
    };
    // Reads the device's stream up to the next frame of Size bytes and takes it, as every reader
    // of the device's bytes does (kernel/link/framesearch.h): a frame starts with AA 55, its
    // length field holds Size - 2 (its low 16 bits for a longer frame) and its last two bytes the
    // 16-bit sum of bytes 2 to Size - 3. What comes before it is passed over: noise, the rest of
    // a frame cut off, frames of other sizes, and a false start or a frame with a wrong sum one
    // byte at a time, so that a frame beginning inside them is still found. What follows the
    // frame stays for the next read, so bytes that came with a reply are never lost (GetBuf and
    // SendCmd take them first too).
    // Found copies the frame into PBuf (Size bytes) and takes it from the stream. None copies
    // what arrived of a frame begun and leaves it in the stream; WrongSum copies the last frame
    // of the size that came with a wrong sum. RBytes: the bytes copied. A search whose wait has
    // run out still takes what is queued at that moment. Progress, when given, hears the bytes
    // of the frame begun after every pass that brought some.
    TFrame ReadFrame(void* PBuf, quint32 Size, quint32& RBytes, const TFrameWait& Wait = {},
                     const std::function<void(quint32)>& Progress = {});

    // What a search for an acknowledgement found.
    enum class TAck {
        Matched, // an acknowledgement echoing the word asked for
        Foreign, // one echoing nothing sent on this port: the device took what it was sent wrongly
        None,    // none in time
    };
    // Finds, within WaitTime, an acknowledgement (a 10-byte frame) whose word at offset 6 is
    // Echo, passing over everything before it: acknowledgements of what was sent on this port
    // before (late, or sent twice), and with ForeignEnds false every other one too. One that had
    // begun to arrive before the last frame or acknowledged command was written answers nothing
    // of it, whatever it echoes (identical frames echo the same word): passed over too.
    TAck ReadAcknowledgement(quint16 Echo, bool ForeignEnds = false);

    // Watches the line for up to ms without taking anything from it (what arrives stays queued
    // for the next read); false as soon as the line is lost. For waits that send nothing, so
    // that a device that goes is noticed at once.
    bool WatchLine(quint32 ms);

    // Takes everything the device sends for ms and drops it (what a frame search kept first); the
    // number of bytes dropped. A stop request of the parent thread or a lost line ends it early.
    // With Taken, the bytes dropped are appended to it, in stream order.
    qint64 Discard(quint32 ms, QByteArray* Taken = nullptr);

    // Empties both queues (and what a frame search kept); true when both are empty, false when the port refuses or WaitTime
    // passes first (a device that keeps sending).
    bool ClearCom();
    // Clears the port's error state until at least 500 bytes wait in the input queue; false
    // when WaitTime passes first or the line is lost.
    bool ClearStat();

    // The package checksum: sum of Mas[First..Last] modulo 65536; 0 when First > Last.
    static quint16 GetCheckSum(const void* Mas, qint32 First, qint32 Last);
    // The serial ports of the host by name, in natural order (ttyS2 before ttyS10). A name the
    // caller was handed (a pseudo-terminal, a /dev/serial link) that exists as a character
    // device but is not listed joins the list, so a window can preselect it.
    static QStringList GetSystemCOMList(const QString& HandedName = QString());

    // The 9-byte command package for Cmd.
    static QByteArray CommandPackage(quint8 Cmd);
    // Opens and configures a port (see above) for a user of its own (the coil controller);
    // none when it cannot be opened or configured. Overlapped mode empties both queues first.
    static std::unique_ptr<QSerialPort> InitCom(const QString& Port, quint32 Baud, bool IsOverlapped);

private:
    bool write(const char* data, qint64 length);
    // Notes a lost line from the port's state; true once it is lost.
    bool lost();
    bool stopRequested(bool canCheckTerminated) const;
    bool pollQueued();
    // Waits up to ms for a received byte, in slices that look at the stop request. True when
    // bytes are queued; false when none came in time or a stop was requested.
    bool waitForByte(qint64 ms, bool canCheckTerminated, bool* stopped);
    // Moves everything queued at the port into FHeld; the number of bytes moved.
    qint64 holdQueued();
    const char* held() const { return FHeld.constData() + FHeldFrom; }
    qsizetype heldSize() const { return FHeld.size() - FHeldFrom; }
    void dropHeld(qsizetype n);
    // Takes what the port has received so far into FHeld, without waiting. Bytes the driver
    // still holds beyond one poll count as come after: a stale acknowledgement among them is
    // taken as an answer, as before the stream was tracked, and no real one is ever refused.
    void holdAllQueued();
    // Notes the word an acknowledgement of what is about to be sent echoes; with awaited, also
    // where the stream stands, so that what came before cannot count as its acknowledgement.
    void noteSent(quint16 echo, bool awaited = false);
    bool wasSent(quint16 echo) const;

    QString FPortName;
    quint32 FRate = 0;
    quint32 FWaitTime = 0;
    QThread* FParentThread = nullptr;
    bool FOverlapped = false;
    std::unique_ptr<QSerialPort> FCom;
    bool FOpened = false;
    bool FLost = false;
    // Bytes taken from the port by a frame search and not yet handed out, from FHeldFrom on:
    // the next read starts with them.
    QByteArray FHeld;
    qsizetype FHeldFrom = 0;
    // Bytes taken from the port since it opened (the stream position of the next one), and the
    // position at which the last frame or acknowledged command was written.
    qint64 FReceived = 0;
    qint64 FSentAt = 0;
    // The words that acknowledgements of the commands and frames sent on this port echo, the
    // latest last.
    std::array<quint16, 32> FSent{};
    int FSentCount = 0;
};

} // namespace devicelib
