#include "kernel/link/packagereader.h"

#include "kernel/link/framesearch.h"
#include "kernel/link/linetime.h"
#include "kernel/link/protocol.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

namespace {

struct SentenceHead
{
    const char* text;
    int length;
    qint32 kind;
};

// Five-character heads first; no head is the prefix of another.
constexpr SentenceHead kHeads[] = {
    {"$PAPR", 5, PTrevantCommandsDataReader::PAPR},   {"$PAPS", 5, PTrevantCommandsDataReader::PAPS},
    {"$PGAM", 5, PTrevantCommandsDataReader::PGAM},   {"$PSXN", 5, PTrevantCommandsDataReader::PSXN},
    {"$HEHDT", 6, PTrevantCommandsDataReader::HEHDT}, {"$GPHDT", 6, PTrevantCommandsDataReader::GPHDT},
    {"$GPHDM", 6, PTrevantCommandsDataReader::GPHDM}, {"$GPVTG", 6, PTrevantCommandsDataReader::GPVTG},
    {"$GPVBW", 6, PTrevantCommandsDataReader::GPVBW}, {"$GPVHW", 6, PTrevantCommandsDataReader::GPVHW},
};
constexpr int kHeadCount = int(std::size(kHeads));
constexpr quint16 kAllHeads = quint16((1u << kHeadCount) - 1);

// Longest sentence kept per kind, index = kind.
constexpr int kLongest[] = {0, 95, 143, 27, 115, 20, 63, 20, 20, 47, 31, 35};
// A "$" whose head is not decided yet may become the longest of them.
constexpr int kLongestOfAll = 143;

} // namespace

// --- PCommandsDataReader ---------------------------------------------------------------------

PCommandsDataReader::PCommandsDataReader(QObject* parent)
    : QObject(parent)
{
}

QString PCommandsDataReader::hexText(const QByteArray& data)
{
    static const char digits[] = "0123456789abcdef";
    QString text;
    text.reserve(data.size() * 3);
    for (char c : data) {
        const auto b = quint8(c);
        text += QLatin1Char(' ');
        text += QLatin1Char(digits[b >> 4]);
        text += QLatin1Char(digits[b & 0x0F]);
    }
    return text;
}

void PCommandsDataReader::traceHex(const QByteArray& data)
{
    qDebug().noquote() << QStringLiteral("**************************\n%1\n**************************")
                              .arg(hexText(data));
}

// --- PTrevantCommandsDataReader --------------------------------------------------------------

int PTrevantCommandsDataReader::longestSentence(int kind)
{
    return (kind >= 0 && kind < int(std::size(kLongest))) ? kLongest[kind] : 0;
}

bool PTrevantCommandsDataReader::overlongCountsAsSkip(int kind)
{
    return kind >= PAPR && kind <= HEHDT;
}

PTrevantCommandsDataReader::PTrevantCommandsDataReader(QObject* parent)
    : PCommandsDataReader(parent)
{
    m_clock = &PLineTime::nowMs;
}

void PTrevantCommandsDataReader::reset()
{
    if (m_feeding)
        return;
    m_base += m_buffer.size();
    m_buffer.clear();
    m_arrivals.clear();
    m_faultPending = false;
}

void PTrevantCommandsDataReader::setLineSettings(const P_SerialSettings& line)
{
    m_line = line;
    if (m_line.baudRate <= 0) {
        m_arrivals.clear();
    } else if (m_arrivals.empty() && !m_buffer.isEmpty()) {
        // Bytes held from before have come by now at the latest.
        m_arrivals.push_back({streamPosition(), m_clock()});
    }
}

void PTrevantCommandsDataReader::setClock(std::function<qint64()> monotonicMs)
{
    if (monotonicMs)
        m_clock = std::move(monotonicMs);
}

void PTrevantCommandsDataReader::settle()
{
    m_settling = true;
    if (m_feeding)
        return; // the scan under way gives up what it still meets
    emit chunkBegins();
    scan();
    emit chunkEnds();
}

void PTrevantCommandsDataReader::takeQueuedChunks()
{
    if (!m_feeding && QAbstractEventDispatcher::instance(thread()))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

// The time the chunk holding the held byte at `held` came.
qint64 PTrevantCommandsDataReader::arrivalOf(qsizetype held) const
{
    const qint64 position = m_base + held;
    const auto it = std::upper_bound(m_arrivals.begin(), m_arrivals.end(), position,
                                     [](qint64 p, const Arrival& a) { return p < a.end; });
    return it != m_arrivals.end() ? it->ms : m_clock();
}

quint8 PTrevantCommandsDataReader::state() const
{
    const qsizetype n = m_buffer.size();
    if (n == 0)
        return 0;
    const quint8 first = quint8(m_buffer[0]);
    if (first == PProtocol::Sync1)
        return n < 4 ? quint8(n) : (n < PProtocol::HeaderSize ? 4 : 5);
    qsizetype length = 0;
    qint32 kind = NoSentence;
    judgeSentence(reinterpret_cast<const quint8*>(m_buffer.constData()), n, &length, &kind);
    return kind == NoSentence ? 6 : 7;
}

qint32 PTrevantCommandsDataReader::sentenceKind() const
{
    qsizetype length = 0;
    qint32 kind = NoSentence;
    if (!m_buffer.isEmpty())
        judgeSentence(reinterpret_cast<const quint8*>(m_buffer.constData()), m_buffer.size(), &length, &kind);
    return kind;
}

// A "$" sentence's head is tested byte by byte against the known heads (a byte that no head
// allows ends the attempt); the body runs up to CR LF, within the kind's longest length. A zero
// byte ends the text: its CR LF can no longer show.
PTrevantCommandsDataReader::Text PTrevantCommandsDataReader::judgeSentence(const quint8* p, qsizetype avail,
                                                                         qsizetype* length, qint32* kind)
{
    *length = 0;
    *kind = NoSentence;
    qsizetype body = 1;
    if (p[0] == ':') {
        *kind = TSS1;
    } else {
        quint16 candidates = kAllHeads;
        for (qsizetype pos = 1;; ++pos) {
            if (pos >= avail)
                return Text::Partial;
            const quint8 b = p[pos];
            quint16 still = 0;
            int completed = -1;
            for (int i = 0; i < kHeadCount; ++i) {
                if ((candidates & (1u << i)) && pos < kHeads[i].length && quint8(kHeads[i].text[pos]) == b) {
                    still |= quint16(1u << i);
                    if (pos + 1 == kHeads[i].length)
                        completed = i;
                }
            }
            if (!still)
                return Text::NoSentence;
            candidates = still;
            if (completed >= 0) {
                *kind = kHeads[completed].kind;
                body = pos + 1;
                break;
            }
        }
    }
    const qsizetype longest = longestSentence(*kind);
    const qsizetype limit = qMin(avail, longest);
    quint8 prev = p[body - 1];
    bool zero = false;
    for (qsizetype k = body; k < limit; ++k) {
        const quint8 b = p[k];
        if (b == 0) {
            zero = true;
        } else if (b == '\n' && prev == '\r' && !zero) {
            *length = k + 1;
            return Text::Sentence;
        }
        prev = b;
    }
    if (avail < longest)
        return Text::Partial;
    *length = longest;
    return Text::Overlong;
}

void PTrevantCommandsDataReader::receiveData(QByteArray chunk)
{
    receiveChunk(std::move(chunk), m_clock());
}

void PTrevantCommandsDataReader::receiveChunk(QByteArray chunk, qint64 readAtMs)
{
    emit chunkBegins();
    take(chunk, readAtMs);
    // A receiver that hands the reader more bytes while it emits gets them read in the same pass.
    if (!m_feeding)
        scan();
    emit chunkEnds();
}

void PTrevantCommandsDataReader::take(const QByteArray& chunk, qint64 readAtMs)
{
    if (chunk.isEmpty())
        return;
    m_buffer.append(chunk);
    m_lineNow = qMax(m_lineNow, readAtMs);
    if (m_line.baudRate > 0)
        m_arrivals.push_back({streamPosition(), readAtMs});
}

void PTrevantCommandsDataReader::countFault()
{
    if (m_faultOpen)
        return;
    m_faultOpen = true;
    ++m_skips;
    emit skipCounted();
}

bool PTrevantCommandsDataReader::realUnitBehind(qsizetype claim)
{
    static const PFrameSearch::Rule rule{PProtocol::TypeData, 0, PProtocol::LongestDevicePackage};
    const qsizetype from = qMax<qsizetype>(claim + 1, qsizetype(qMax<qint64>(0, m_behindFrom - m_base)));
    const qsizetype n = m_buffer.size();
    if (from >= n)
        return false;
    const auto* d = reinterpret_cast<const quint8*>(m_buffer.constData());
    const PFrameSearch::Checked found = PFrameSearch::findChecked(d + from, n - from, rule);
    if (found.at >= 0)
        return true;
    m_behindFrom = m_base + from + found.keepFrom;
    return false;
}

void PTrevantCommandsDataReader::scan()
{
    // Which bytes may start a unit.
    static const auto starts = [] {
        std::array<bool, 256> t{};
        t[PProtocol::Sync1] = t['$'] = t[':'] = true;
        return t;
    }();
    static const PFrameSearch::Rule rule{PProtocol::TypeData, 0, PProtocol::LongestDevicePackage};
    m_feeding = true;
    const bool timed = m_line.baudRate > 0;
    qsizetype i = 0;
    // A unit thrown away is passed over one byte at a time, like a false start: a unit that
    // begins inside it is still read.
    const auto throwAway = [&](bool counts) {
        if (counts)
            countFault();
        ++i;
    };
    // A unit begun that can no longer complete: passed over the same way. Given up for a real
    // unit behind it, it is a fault now; given up by a settle, once a unit behind it has come.
    const auto giveUp = [&](bool counts) {
        if (counts && m_settling)
            m_faultPending = true;
        else if (counts)
            countFault();
        ++i;
    };
    // Whether the unit begun at i is still awaited; else it is passed over.
    const auto stillAwaited = [&] { return !m_settling && !realUnitBehind(i); };
    for (;;) {
        // Read again after every unit: a receiver may have handed over more bytes.
        const auto* d = reinterpret_cast<const quint8*>(m_buffer.constData());
        const qsizetype n = m_buffer.size();
        while (i < n && !starts[d[i]])
            ++i;
        if (i >= n)
            break;
        QByteArray unit;
        if (d[i] == PProtocol::Sync1) {
            quint32 size = 0;
            const PFrameSearch::Verdict verdict = PFrameSearch::judge(d + i, n - i, rule, &size);
            if (verdict == PFrameSearch::Verdict::Partial) {
                if (stillAwaited())
                    break;
                giveUp(true);
                continue;
            }
            if (verdict == PFrameSearch::Verdict::NoStart) {
                ++i;
                continue;
            }
            if (verdict != PFrameSearch::Verdict::Whole) {
                // A wrong sum, or a length longer than any package of the device (trusting it
                // would swallow seconds of good packages), counts as a skip.
                throwAway(true);
                continue;
            }
            unit = QByteArray(reinterpret_cast<const char*>(d + i), qsizetype(size));
        } else {
            qsizetype length = 0;
            qint32 kind = NoSentence;
            const Text text = judgeSentence(d + i, n - i, &length, &kind);
            if (text == Text::Partial) {
                if (stillAwaited())
                    break;
                giveUp(overlongCountsAsSkip(kind));
                continue;
            }
            if (text == Text::NoSentence) {
                ++i;
                continue;
            }
            if (text == Text::Overlong) {
                throwAway(overlongCountsAsSkip(kind));
                continue;
            }
            unit = QByteArray(reinterpret_cast<const char*>(d + i), length);
        }
        i += unit.size();
        // A unit delivered ends the fault before it: what is passed over after it is another.
        if (m_faultPending) {
            m_faultPending = false;
            countFault();
        }
        m_faultOpen = false;
        if (timed)
            m_lastUnitAt = arrivalOf(i - 1);
        qsizetype length = 0;
        bool more = false;
        const auto* u = reinterpret_cast<const quint8*>(unit.constData());
        if (u[0] == PProtocol::Sync1 || PFrameSearch::isCheckedSentence(u, unit.size(), &length, &more)
            || PFrameSearch::isTss1Record(u, unit.size(), &length, &more))
            ++m_checkedUnits;
        emit selectedNextPackage(unit);
    }
    i = qMin(i, m_buffer.size());
    m_buffer.remove(0, i);
    m_base += i;
    if (timed) {
        // The chunks that brought only decided bytes are forgotten.
        while (!m_arrivals.empty() && m_arrivals.front().end <= m_base)
            m_arrivals.pop_front();
    }
    if (m_settling) {
        // What a settle gave up with nothing delivered behind it was cut short by the end of the
        // wait or of the run, not lost to a fault.
        m_faultPending = false;
        m_settling = false;
    }
    m_feeding = false;
}
