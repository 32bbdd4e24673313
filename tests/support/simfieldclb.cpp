/*
 * Plays the device's side of a calibration dialogue as a state machine: the phase left by the last
 * command decides what the next package means. Most commands are answered at once; a start or
 * next-position command is met with silence, and the frame after it, recognised by phase and
 * length, brings the acknowledgement and queues the records and results due later. Tests set
 * contents, delays and faults from their own thread while the handler runs in the device's, so
 * both sides go through one mutex. Faults are read as packages arrive, so set them before the
 * exchange they should affect.
 */
#include "tests/support/simfieldclb.h"

#include "tests/support/simpacker.h"

#include <cstring>

namespace {

quint16 wordAt(const QByteArray& b, int offset)
{
    // Low byte first: 34 12 gives 0x1234. The quint8 casts keep bytes from 0x80 up from being
    // sign-extended into the other half. Both offset and offset + 1 must lie inside the array.
    return quint16(quint8(b[offset]) | quint8(b[offset + 1]) << 8);
}

// A calibration frame: AA 55 01 00, length (size - 2, held in 16 bits), payload, sum of bytes 2
// to the byte before the sum.
QByteArray frame(const QByteArray& payload, bool wrongSum)
{
    QByteArray f;
    // Eight bytes surround the payload: four of header, two of length, two of sum. A 52-byte
    // payload makes a 60-byte frame whose length field holds 58.
    const int size = int(payload.size()) + 8;
    f.append(char(0xAA));
    f.append(char(0x55));
    f.append(char(1));
    f.append(char(0));
    // Only the low 16 bits survive. The raw frame's 352008 - 2 = 352006 is 0x55F06, so the field
    // reads 06 5F; a reader has to know that frame's size by other means.
    f.append(char((size - 2) & 0xFF));
    f.append(char(((size - 2) >> 8) & 0xFF));
    f.append(payload);
    quint32 sum = 0;
    for (qsizetype i = 2; i < f.size(); ++i)
        sum += quint8(f[i]);
    // The extra one is added after the loop, so a frame with a wrong sum differs from the good one
    // in its sum alone.
    sum += wrongSum ? 1 : 0;
    f.append(char(sum & 0xFF));
    f.append(char((sum >> 8) & 0xFF));
    return f;
}

} // namespace

// The handler is installed in the body, once the members it uses are initialised, because the
// device may call it from its own thread. The device is held by reference and must outlive this
// object, whose destructor still uses it.
SimFieldCalibration::SimFieldCalibration(SimDevice& device)
    : m_device(device)
    , m_result(defaultResult())
    , m_position(defaultPosition())
    , m_raw(sim::noise(352000, 77))
{
    m_device.setHandler([this](const SimPackage& p, QList<QByteArray>* answer) { return onPackage(p, answer); });
}

SimFieldCalibration::~SimFieldCalibration()
{
    // The handler captured this object, so it has to be taken out before the members are
    // destroyed.
    m_device.setHandler({});
}

QByteArray SimFieldCalibration::defaultResult()
{
    return sim::hex("23 04 57 01"
                    "AE47813F 0AD7A33C 8FC2F5BC"
                    "0AD7233D 48E17A3F CDCC4C3D"
                    "8FC275BD 295C8F3D 5C8F823F"
                    "00004841 0000E8C0 00004840");
}

QByteArray SimFieldCalibration::defaultPosition()
{
    return sim::hex("24 01 05 01"
                    "00003642 0000A0BF 00002040"
                    "0000003E 000000BF 0000403F"
                    "0180");
}

QByteArray SimFieldCalibration::resultFrame(const QByteArray& payload52, bool wrongSum)
{
    return frame(payload52, wrongSum);
}

QByteArray SimFieldCalibration::positionFrame(const QByteArray& payload30, bool wrongSum)
{
    return frame(payload30, wrongSum);
}

QByteArray SimFieldCalibration::rawFrame(const QByteArray& payload352000, bool wrongSum)
{
    return frame(payload352000, wrongSum);
}

QByteArray SimFieldCalibration::startRecord()
{
    return sim::begsetPackage(100);
}

void SimFieldCalibration::setFaults(const Faults& faults)
{
    // The whole set is replaced, so countdowns such as silentStarts begin again from the given
    // numbers. Phase, counters and recorded frames stay as they are.
    std::lock_guard lock(m_mutex);
    m_faults = faults;
}

void SimFieldCalibration::setResult(const QByteArray& payload52)
{
    std::lock_guard lock(m_mutex);
    m_result = payload52;
}

void SimFieldCalibration::setPosition(const QByteArray& payload30)
{
    std::lock_guard lock(m_mutex);
    m_position = payload30;
}

void SimFieldCalibration::setRawData(const QByteArray& payload352000)
{
    std::lock_guard lock(m_mutex);
    m_raw = payload352000;
}

QByteArray SimFieldCalibration::rawData() const
{
    std::lock_guard lock(m_mutex);
    return m_raw;
}

void SimFieldCalibration::setStartRecordDelayMs(int ms)
{
    std::lock_guard lock(m_mutex);
    m_startRecordDelayMs = ms;
}

void SimFieldCalibration::setResultDelayMs(int ms)
{
    std::lock_guard lock(m_mutex);
    m_resultDelayMs = ms;
}

void SimFieldCalibration::setPositionDelayMs(int ms)
{
    std::lock_guard lock(m_mutex);
    m_positionDelayMs = ms;
}

QByteArray SimFieldCalibration::resultOut() const
{
    const QByteArray result = resultFrame(m_result, m_faults.wrongResultSum);
    // Zero still counts as a burst: with a 52-byte payload, the six header and length bytes go out
    // ahead of the 60-byte result, 66 in all. The noise has a fixed seed, so each run sees the
    // same bytes.
    if (m_faults.burstBeforeResult < 0)
        return result;
    return result.left(6) + sim::noise(m_faults.burstBeforeResult, 0xB0257) + result;
}

void SimFieldCalibration::sendResult()
{
    QByteArray result;
    {
        std::lock_guard lock(m_mutex);
        result = resultOut();
        m_phase = Phase::ResultPending;
    }
    // Outside the lock: the device's responder takes its own lock first, then this one.
    m_device.sendAfterRead(result, 0);
}

void SimFieldCalibration::setRawChunk(int bytes)
{
    std::lock_guard lock(m_mutex);
    // The raw-data loop advances by this value, so zero would keep it from ever ending.
    m_rawChunk = qMax(1, bytes);
}

QList<QByteArray> SimFieldCalibration::startFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_startFrames;
}

QList<QByteArray> SimFieldCalibration::nextFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_nextFrames;
}

int SimFieldCalibration::positionsDone() const
{
    std::lock_guard lock(m_mutex);
    return m_positions;
}

int SimFieldCalibration::accepts() const
{
    std::lock_guard lock(m_mutex);
    return m_accepts;
}

int SimFieldCalibration::stopsAcked() const
{
    std::lock_guard lock(m_mutex);
    return m_stopsAcked;
}

void SimFieldCalibration::cancelPending()
{
    m_device.dropLater();
    m_device.stopStreaming(); // a babbling device falls quiet too
}

void SimFieldCalibration::startBabbling()
{
    SimStream noise;
    // A seed for each unit makes the eight differ from one another, yet stay the same from run to
    // run.
    for (int i = 0; i < 8; ++i)
        noise.units.append(sim::noise(17, quint32(0xBAB0 + i)));
    noise.rateHz = 50;
    m_device.startStreaming(noise);
}

// The delay counts only in the AfterRead case; the other two send the following frame without
// waiting.
void SimFieldCalibration::acknowledgeAndFollow(const QByteArray& ack, const QByteArray& follow, int delayMs,
                                               QList<QByteArray>* answer)
{
    switch (m_faults.follow) {
    case Faults::Follow::AfterRead:
        answer->append(ack);
        m_device.sendAfterRead(follow, delayMs);
        break;
    case Faults::Follow::SameWrite:
        // Joined into one list entry, so that both leave in a single write.
        answer->append(ack + follow);
        break;
    case Faults::Follow::RightAfter:
        // Written now, in this order (an answer would go out after the handler returns).
        m_device.sendRaw(ack);
        m_device.sendRightAfter(follow);
        break;
    }
}

// Runs in the device's responder thread.
bool SimFieldCalibration::onPackage(const SimPackage& p, QList<QByteArray>* answer)
{
    std::lock_guard lock(m_mutex);
    // The last two bytes of a package are its sum, which acknowledgements echo. The package must
    // hold at least two bytes.
    const quint16 echo = wordAt(p.bytes, int(p.bytes.size()) - 2);
    auto positionResult = [&](bool wrongSum) {
        QByteArray payload = m_position;
        // The number is one above the count so far, so a caller that queues a result builds it
        // first and counts it afterwards. The payload is a copy; m_position keeps its own byte 1.
        payload[1] = char(m_positions + 1);
        return positionFrame(payload, wrongSum);
    };
    auto takeWrongPositionSum = [&] {
        if (m_faults.wrongPositionSums == 0)
            return false;
        // Positive counts run down, negative ones stay and so apply for good. With 2, two calls
        // return true and the third false; call it once for each result built.
        if (m_faults.wrongPositionSums > 0)
            --m_faults.wrongPositionSums;
        return true;
    };

    if (!p.isCommand()) {
        // The frames that follow a start or next-position command.
        if (m_phase == Phase::StartFrame && p.bytes.size() == 30) {
            // Recorded before any fault is looked at, so startFrames also lists the starts that
            // got no answer.
            m_startFrames.append(p.bytes);
            if (m_faults.silentStarts != 0) {
                if (m_faults.silentStarts > 0)
                    --m_faults.silentStarts;
                // From Idle the program has to repeat the start command too; a 30-byte frame alone
                // would be ignored.
                m_phase = Phase::Idle;
                answer->clear();
                return true;
            }
            const quint16 e = m_faults.wrongStartEcho ? quint16(echo + 1) : echo;
            const QByteArray ack = sim::ack(m_kind, e) + QByteArray(m_faults.ackSurplus, char(0xEE));
            m_positions = 0;
            if (m_faults.duplicateStartAck)
                m_device.sendAfterRead(sim::ack(m_kind, e), 0);
            // Kinds 0x22 and 0x24 go position by position and now wait for 0x2B; the others start
            // accumulating. A wrong echo means the start is not taken at all.
            if (m_faults.wrongStartEcho || m_kind == 0x22 || m_kind == 0x24) {
                answer->append(ack);
                m_phase = m_faults.wrongStartEcho ? Phase::Idle : Phase::Waiting;
                return true;
            }
            m_phase = Phase::Accumulating;
            // Returns before a result is queued, unlike startRecordLost, which drops the record
            // but lets the result come.
            if (m_faults.noStartRecord) {
                answer->append(ack);
                return true;
            }
            if (m_faults.startRecordLost)
                answer->append(ack);
            else
                acknowledgeAndFollow(ack, startRecord(), m_startRecordDelayMs, answer);
            if (m_faults.babble)
                startBabbling();
            else if (!m_faults.noResult) {
                // The delay spans both waits, 50 + 300 = 350 ms by default. The result is built
                // now, so a setResult call during the wait does not change it.
                m_device.sendAfterRead(resultOut(), m_startRecordDelayMs + m_resultDelayMs);
            }
            return true;
        }
        if (m_phase == Phase::NextFrame && p.bytes.size() == 14) {
            m_nextFrames.append(p.bytes);
            if (m_faults.silentNexts != 0) {
                if (m_faults.silentNexts > 0)
                    --m_faults.silentNexts;
                // Waiting rather than Idle: the calibration goes on, and 0x2B with its frame can
                // be sent again.
                m_phase = Phase::Waiting;
                answer->clear();
                return true;
            }
            const QByteArray ack = sim::ack(0x2B, m_faults.wrongNextEcho ? quint16(echo + 1) : echo)
                                   + QByteArray(m_faults.ackSurplus, char(0xEE));
            if (m_faults.wrongNextEcho) {
                answer->append(ack);
                m_phase = Phase::Waiting;
                return true;
            }
            m_phase = Phase::Position;
            // One millisecond past the latest position result: by default 50 + 200 + 1 = 251 ms,
            // against 250 for kind 0x22 and 200 for 0x24.
            if (m_faults.duplicateNextAck)
                m_device.sendAfterRead(sim::ack(0x2B, echo), m_startRecordDelayMs + m_positionDelayMs + 1);
            if (m_kind == 0x22) {
                if (m_faults.noStartRecord) {
                    answer->append(ack);
                    return true;
                }
                acknowledgeAndFollow(ack, startRecord(), m_startRecordDelayMs, answer);
                if (!m_faults.noPosition) {
                    m_device.sendAfterRead(positionResult(takeWrongPositionSum()),
                                           m_startRecordDelayMs + m_positionDelayMs);
                    // Counted when queued, so positionsDone can run ahead of what the program has
                    // read.
                    ++m_positions;
                }
                return true;
            }
            if (m_faults.noPosition) {
                answer->append(ack);
                return true;
            }
            acknowledgeAndFollow(ack, positionResult(takeWrongPositionSum()), m_positionDelayMs, answer);
            ++m_positions;
            return true;
        }
        // A frame of another length or in another phase is swallowed; returning true keeps the
        // device's own table from answering it.
        answer->clear();
        return true;
    }

    const quint8 code = p.commandCode();
    switch (code) {
    case 0x21: case 0x22: case 0x23: case 0x24: case 0x25:
        m_kind = code;
        m_phase = Phase::StartFrame;
        answer->clear();
        return true;
    case 0x2B:
        // A position result, once sent, leaves the device waiting for the next position.
        if (m_phase == Phase::Waiting || m_phase == Phase::Position)
            m_phase = Phase::NextFrame;
        answer->clear();
        return true;
    case 0x20:
        // Stop the accumulation now: what is awaited comes at once.
        if (m_faults.silentStopRun) {
            answer->clear();
        } else if (m_phase == Phase::Accumulating) {
            // Drops the result queued at the start, which would otherwise arrive as a second one.
            cancelPending();
            answer->append(resultOut());
            m_phase = Phase::ResultPending;
        } else if (m_phase == Phase::Position) {
            cancelPending();
            if (m_faults.noPosition)
                ++m_positions;
            answer->append(positionResult(takeWrongPositionSum()));
            m_phase = Phase::Waiting;
        } else {
            answer->clear();
        }
        return true;
    case 0x2C:
        if (m_faults.silentFinishes != 0) {
            if (m_faults.silentFinishes > 0)
                --m_faults.silentFinishes;
            answer->clear();
            return true;
        }
        answer->append(resultOut());
        // With a wrong sum the phase stays, so a device in Waiting can still take another 0x2B.
        if (!m_faults.wrongResultSum)
            m_phase = Phase::ResultPending;
        return true;
    case 0x2E:
        if (m_faults.silentAccept) {
            answer->clear();
            return true;
        }
        ++m_accepts;
        answer->append(sim::ack(code, echo));
        m_phase = Phase::Idle;
        return true;
    case 0x2A:
        answer->append(resultOut());
        return true;
    case 0x2F:
        if (m_faults.silentClear) {
            answer->clear();
            return true;
        }
        return false; // the table acknowledges it and clears the stored calibration
    case 0x2D: {
        if (m_faults.noRawData) {
            if (m_faults.babble)
                startBabbling();
            answer->clear();
            return true;
        }
        QByteArray f = rawFrame(m_raw, m_faults.wrongRawSum);
        // Cut after the sum was computed, so length field and contents are those of the whole
        // frame.
        if (m_faults.rawBytes >= 0)
            f.truncate(m_faults.rawBytes);
        if (m_faults.otherOutputMs != 0) {
            // Data packages of its own (format 0), then the frame in one unit after the last.
            SimStream other;
            for (int i = 0; i < 8; ++i)
                other.units.append(sim::pack(1, 0x80, sim::noise(34, quint32(0x07E0 + i))));
            other.rateHz = 100;
            // At 100 a second a package takes 10 ms, so 250 ms makes 25 packages; the raw frame
            // follows at 270 ms, clear of the last one.
            other.count = m_faults.otherOutputMs < 0 ? -1 : m_faults.otherOutputMs / 10;
            m_device.startStreaming(other);
            if (m_faults.otherOutputMs > 0)
                m_device.sendLater(f, m_faults.otherOutputMs + 20);
            answer->clear();
            return true;
        }
        // With the default chunk, 352008 bytes make ten units of 32768 and a last one of 24328.
        for (qsizetype i = 0; i < f.size(); i += m_rawChunk)
            answer->append(f.mid(i, m_rawChunk));
        if (m_faults.babble && m_faults.rawBytes >= 0)
            startBabbling();
        return true;
    }
    case 0xFE:
        if (m_faults.silentStop) {
            cancelPending();
            m_phase = Phase::Idle;
            answer->clear();
            return true;
        }
        // These acknowledgements are not added to m_stopsAcked, which counts stops of a running
        // calibration.
        if (m_faults.ackEveryStop && (m_phase == Phase::Idle || m_phase == Phase::StartFrame)) {
            cancelPending();
            m_phase = Phase::Idle;
            answer->append(sim::ack(code, echo));
            return true;
        }
        if (m_phase == Phase::Idle || m_phase == Phase::StartFrame)
            return false; // one-way: the table drops what is pending
        // A running calibration confirms its stop.
        cancelPending();
        // ResultPending counts as running too, so a stop after the result but before 0x2E is still
        // confirmed.
        m_phase = Phase::Idle;
        ++m_stopsAcked;
        answer->append(sim::ack(code, echo));
        return true;
    default:
        return false;
    }
}
