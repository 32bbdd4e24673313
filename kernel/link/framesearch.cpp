#include "kernel/link/framesearch.h"

#include "kernel/link/protocol.h"

#include <cstring>

namespace PFrameSearch {

Verdict judge(const quint8* p, qsizetype avail, const Rule& rule, quint32* size)
{
    *size = 0;
    if (avail < 1 || p[0] != PProtocol::Sync1)
        return Verdict::NoStart;
    if (avail < 2)
        return Verdict::Partial;
    if (p[1] != PProtocol::Sync2)
        return Verdict::NoStart;
    if (avail < 3)
        return Verdict::Partial;
    if (rule.type >= 0 && p[2] != quint8(rule.type))
        return Verdict::NoStart;
    if (avail < PProtocol::HeaderSize)
        return Verdict::Partial;
    const quint32 length = quint32(p[4]) | quint32(p[5]) << 8;
    quint32 total = 0;
    if (rule.size > 0) {
        if (rule.size < quint32(PProtocol::Overhead) || length != ((rule.size - 2) & 0xFFFFu))
            return Verdict::NoStart;
        total = rule.size;
    } else {
        if (length < quint32(PProtocol::MinLengthField))
            return Verdict::NoStart; // no room for a sum after the header
        total = length + 2;
        if (total > rule.longest)
            return Verdict::TooLong;
    }
    *size = total;
    if (quint64(avail) < total)
        return Verdict::Partial;
    quint32 sum = 0;
    for (quint32 i = 2; i < total - 2; ++i)
        sum += p[i];
    const quint16 stored = quint16(p[total - 2] | p[total - 1] << 8);
    return quint16(sum) == stored ? Verdict::Whole : Verdict::WrongSum;
}

qsizetype nextSync(const quint8* d, qsizetype from, qsizetype n)
{
    if (from >= n)
        return n;
    const void* at = std::memchr(d + from, PProtocol::Sync1, size_t(n - from));
    return at ? static_cast<const quint8*>(at) - d : n;
}

Found find(const quint8* d, qsizetype n, const Rule& rule)
{
    Found found;
    qsizetype i = nextSync(d, 0, n);
    while (i < n) {
        quint32 size = 0;
        switch (judge(d + i, n - i, rule, &size)) {
        case Verdict::Whole:
            found.at = i;
            found.size = size;
            found.whole = true;
            return found;
        case Verdict::Partial:
            found.at = i;
            found.size = size;
            return found;
        case Verdict::WrongSum:
            ++found.wrongSums;
            found.lastWrongAt = i;
            break;
        case Verdict::NoStart:
        case Verdict::TooLong:
            break;
        }
        i = nextSync(d, i + 1, n);
    }
    found.at = n;
    return found;
}

} // namespace PFrameSearch
