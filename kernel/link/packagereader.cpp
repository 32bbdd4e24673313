#include "kernel/link/packagereader.h"

#include "kernel/link/protocol.h"

#include <QDebug>

#include <algorithm>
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
}

void PTrevantCommandsDataReader::reset()
{
    m_state = Hunting;
    m_kind = NoSentence;
}

// State 0: look for 0xAA, "$" or ":". Also entered again with the byte that broke a header,
// so that byte can start the next unit.
void PTrevantCommandsDataReader::hunt(quint8 b)
{
    if (b == PProtocol::Sync1) {
        m_header[0] = b;
        m_state = GotSync1;
    } else if (b == '$') {
        startSentence(b);
        m_count = 1;
        m_headCandidates = kAllHeads;
        m_sentenceHasZero = false;
        m_state = SentenceHead;
    } else if (b == ':') {
        startSentence(b);
        m_count = 1;
        m_kind = TSS1;
        m_sentenceHasZero = false;
        m_state = SentenceBody;
    }
}

void PTrevantCommandsDataReader::startSentence(quint8 b)
{
    // A fresh array: the last unit may still be held by a receiver.
    m_buffer = QByteArray();
    m_buffer.reserve(kLongest[PAPS]);
    m_buffer.append(char(b));
}

// State 6: the head of a "$" sentence, tested byte by byte against the known heads. A byte
// that no head allows ends the attempt and is looked at again as a possible start.
void PTrevantCommandsDataReader::headByte(quint8 b)
{
    const int pos = m_count; // index of b in the sentence
    quint16 candidates = 0;
    int completed = -1;
    for (int i = 0; i < kHeadCount; ++i) {
        if ((m_headCandidates & (1u << i)) && pos < kHeads[i].length && quint8(kHeads[i].text[pos]) == b) {
            candidates |= quint16(1u << i);
            if (pos + 1 == kHeads[i].length)
                completed = i;
        }
    }
    if (!candidates) {
        m_state = Hunting;
        hunt(b);
        return;
    }
    m_buffer.append(char(b));
    ++m_count;
    m_headCandidates = candidates;
    if (completed >= 0) {
        m_kind = kHeads[completed].kind;
        m_state = SentenceBody;
    }
}

// State 7: the body of a sentence up to CR LF, bounded by the kind's longest length. Takes as
// many bytes of the chunk as belong to the sentence in one go; returns how many.
qsizetype PTrevantCommandsDataReader::sentenceBytes(const quint8* data, qsizetype size)
{
    // Bytes the sentence may still take before it reaches its longest length.
    const qsizetype room = qMax<qsizetype>(1, longestSentence(m_kind) - m_count);
    const qsizetype span = qMin(room, size);
    quint8 prev = m_buffer.isEmpty() ? 0 : quint8(m_buffer.back());
    qsizetype taken = span;
    bool ended = false;
    for (qsizetype k = 0; k < span; ++k) {
        const quint8 b = data[k];
        if (b == 0) {
            m_sentenceHasZero = true; // the text ends at a zero byte: its CR LF can no longer show
        } else if (b == '\n' && prev == '\r' && !m_sentenceHasZero) {
            taken = k + 1;
            ended = true;
            break;
        }
        prev = b;
    }
    m_buffer.append(reinterpret_cast<const char*>(data), taken);
    m_count = quint16(m_count + taken);
    if (ended) {
        m_state = Hunting;
        emit selectedNextPackage(m_buffer);
    } else if (m_count > longestSentence(m_kind) - 1) {
        m_state = Hunting;
        if (overlongCountsAsSkip(m_kind))
            ++m_skips;
    }
    return taken;
}

void PTrevantCommandsDataReader::finishPackage()
{
    m_state = Hunting;
    if (hasValidSum(m_buffer))
        emit selectedNextPackage(m_buffer);
    else
        ++m_skips;
}

void PTrevantCommandsDataReader::rehuntHeader()
{
    // Five bytes cannot complete another header, so this goes no deeper than once.
    quint8 rest[sizeof m_header - 1];
    std::memcpy(rest, m_header + 1, sizeof rest);
    m_state = Hunting;
    feed(rest, qsizetype(sizeof rest));
}

void PTrevantCommandsDataReader::receiveData(QByteArray chunk)
{
    emit chunkBegins();
    feed(reinterpret_cast<const quint8*>(chunk.constData()), chunk.size());
    emit chunkEnds();
}

void PTrevantCommandsDataReader::feed(const quint8* data, qsizetype size)
{
    qsizetype i = 0;
    while (i < size) {
        const quint8 b = data[i];
        switch (m_state) {
        case Hunting:
            hunt(b);
            break;
        case GotSync1:
            if (b == PProtocol::Sync2) {
                m_header[1] = b;
                m_state = GotSync2;
            } else {
                m_state = Hunting;
                hunt(b);
            }
            break;
        case GotSync2:
            if (b == PProtocol::TypeData) {
                m_header[2] = b;
                m_state = GotType;
            } else {
                m_state = Hunting;
                hunt(b);
            }
            break;
        case GotType:
            m_header[3] = b;
            m_count = 0;
            m_lengthBytes = 0;
            m_state = LengthBytes;
            break;
        case LengthBytes:
            m_header[4 + m_lengthBytes] = b;
            if (++m_lengthBytes == 2) {
                m_count = quint16(m_header[4] | (m_header[5] << 8));
                if (m_count < PProtocol::MinLengthField) {
                    // No room for a sum after the header: not a package.
                    m_state = Hunting;
                    hunt(b);
                } else if (m_count > PProtocol::MaxDeviceLengthField) {
                    // Longer than any package of the device: a corrupted header. Trusting it
                    // would swallow seconds of good packages; the bytes after its first sync
                    // byte are looked at again.
                    ++m_skips;
                    rehuntHeader();
                } else {
                    // Sized once; a fresh array, since the last unit may still be held by a receiver.
                    m_buffer = QByteArray(qsizetype(m_count) + 2, Qt::Uninitialized);
                    std::memcpy(m_buffer.data(), m_header, sizeof m_header);
                    m_writeIndex = PProtocol::HeaderSize - 1;
                    m_state = Payload;
                }
            }
            break;
        case Payload: {
            // Store as much of the package as this chunk holds in one go.
            const qsizetype want = m_buffer.size() - 1 - m_writeIndex;
            const qsizetype take = std::min(want, size - i);
            std::memcpy(m_buffer.data() + m_writeIndex + 1, data + i, size_t(take));
            m_writeIndex += int(take);
            i += take;
            if (m_writeIndex == m_buffer.size() - 1)
                finishPackage();
            continue;
        }
        case SentenceHead:
            headByte(b);
            break;
        case SentenceBody:
            i += sentenceBytes(data + i, size - i);
            continue;
        default:
            m_state = Hunting;
            hunt(b);
            break;
        }
        ++i;
    }
}
