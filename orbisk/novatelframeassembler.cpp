#include "orbisk/novatelframeassembler.h"

#include "orbisk/novatelcrc.h"

namespace {
constexpr uchar Sync1 = 0xAA;
constexpr uchar Sync2 = 0x44;
constexpr uchar Sync3 = 0x12;
constexpr int CrcSize = 4;
}

quint16 NovatelFrameAssembler::messageLength(const QByteArray &buffer)
{
    if (buffer.size() < 10)
        return 0;
    return quint16(uchar(buffer.at(8)) | (uchar(buffer.at(9)) << 8));
}

void NovatelFrameAssembler::push(QByteArrayView chunk, const Sink &sink)
{
    for (const char c : chunk) {
        step(uchar(c), sink);
        // Bytes handed back by a rejected frame come before the rest of the chunk.
        while (m_rescanPos < m_rescan.size())
            step(uchar(m_rescan.at(m_rescanPos++)), sink);
        m_rescan.clear();
        m_rescanPos = 0;
    }
}

void NovatelFrameAssembler::startFrame()
{
    m_frame.clear();
    m_frame.append(char(Sync1));
    m_state = SeekSync2;
}

// Hands every byte after the frame's first sync byte back for another search, ahead of
// whatever is still waiting to be searched.
void NovatelFrameAssembler::reject()
{
    QByteArray again = m_frame.mid(1);
    again.append(m_rescan.constData() + m_rescanPos, m_rescan.size() - m_rescanPos);
    m_rescan = std::move(again);
    m_rescanPos = 0;
    m_frame.clear();
    m_state = SeekSync1;
}

void NovatelFrameAssembler::step(uchar byte, const Sink &sink)
{
    switch (m_state) {
    case SeekSync1:
        if (byte == Sync1)
            startFrame();
        return;
    case SeekSync2:
    case SeekSync3: {
        const uchar wanted = m_state == SeekSync2 ? Sync2 : Sync3;
        if (byte == wanted) {
            m_frame.append(char(byte));
            m_state = m_state == SeekSync2 ? SeekSync3 : HeaderLength;
        } else if (byte == Sync1) {
            startFrame();
        } else {
            m_state = SeekSync1;
        }
        return;
    }
    case HeaderLength:
        m_frame.append(char(byte));
        if (byte < MinHeaderLength) {
            reject();
            return;
        }
        m_expected = byte;
        m_frame.reserve(m_expected);
        m_state = Header;
        return;
    case Header:
        m_frame.append(char(byte));
        if (m_frame.size() == m_expected) {
            const int total = m_expected + messageLength(m_frame) + CrcSize;
            if (total > MaxMessageSize) {
                reject();
                return;
            }
            m_expected = total;
            m_frame.reserve(m_expected);
            m_state = BodyAndCrc;
        }
        return;
    case BodyAndCrc:
        m_frame.append(char(byte));
        if (m_frame.size() == m_expected) {
            if (isCrcValid(m_frame)) {
                m_state = SeekSync1;
                sink(m_frame);
            } else {
                reject();
            }
        }
        return;
    }
}
