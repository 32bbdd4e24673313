/*
 * Recognises device packages, "$" sentences and TSS1 records in a byte buffer and keeps nothing
 * between calls, so undecided bytes have to be passed in again with more behind them. judge()
 * decides one position. find() steps through the positions with nextSync() and stops at the first
 * package still arriving, while findChecked() goes on past it and tries the two text forms as
 * well. Results are offsets into the caller's buffer and shift once bytes are dropped from its
 * front.
 */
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
    // Each header byte is tested as soon as it is there, so noise is refused early; as Partial it
    // would make find() wait on it.
    if (rule.type >= 0 && p[2] != quint8(rule.type))
        return Verdict::NoStart;
    if (avail < PProtocol::HeaderSize)
        return Verdict::Partial;
    const quint32 length = quint32(p[4]) | quint32(p[5]) << 8;
    quint32 total = 0;
    if (rule.size > 0) {
        // For a rule.size of 70000 the field must hold 69998 & 0xFFFF = 4462. The Overhead test
        // comes first so that size - 2 cannot wrap below zero. `longest` plays no part in this
        // branch.
        if (rule.size < quint32(PProtocol::Overhead) || length != ((rule.size - 2) & 0xFFFFu))
            return Verdict::NoStart;
        total = rule.size;
    } else {
        if (length < quint32(PProtocol::MinLengthField))
            return Verdict::NoStart; // no room for a sum after the header
        total = length + 2;
        // With `longest` left at 0, every package of a rule without a fixed size ends here, and
        // *size stays 0.
        if (total > rule.longest)
            return Verdict::TooLong;
    }
    *size = total;
    // *size is already set, so a caller told Partial knows how many bytes the package needs.
    if (quint64(avail) < total)
        return Verdict::Partial;
    quint32 sum = 0;
    // For AA 55 01 02 06 00 the total is 8 and bytes 2 to 5 add up to 9, so the package must end
    // in 09 00.
    for (quint32 i = 2; i < total - 2; ++i)
        sum += p[i];
    const quint16 stored = quint16(p[total - 2] | p[total - 1] << 8);
    return quint16(sum) == stored ? Verdict::Whole : Verdict::WrongSum;
}

qsizetype nextSync(const quint8* d, qsizetype from, qsizetype n)
{
    // Without this, a `from` past n would give memchr a negative count turned into a huge size_t.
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
        // Moves on by one byte, not by the package's size: the size may come from a false header
        // with a real package inside it.
        i = nextSync(d, i + 1, n);
    }
    found.at = n;
    return found;
}

bool isCheckedSentence(const quint8* p, qsizetype avail, qsizetype* length, bool* mayComplete)
{
    *length = 0;
    *mayComplete = false;
    if (avail < 1 || p[0] != '$')
        return false;
    // Where the CR of the longest sentence stands.
    constexpr qsizetype lastCr = LongestSentence - 2;
    // The CR can stand at 141 at the latest, which with its LF makes 143 bytes.
    for (qsizetype k = 1; k < avail && k <= lastCr; ++k) {
        const quint8 b = p[k];
        if (b == '\r') {
            // The "*" and the sum are not looked at until the LF is there, so a sentence with a
            // wrong sum still counts as one that may complete.
            if (k + 1 >= avail) {
                *mayComplete = true;
                return false;
            }
            // The "*" is found by counting back from the CR, so an earlier "*" is plain text
            // within the sum. k is at least 4 because "$*00" is the shortest form, with an empty
            // text whose sum is 0.
            if (p[k + 1] != '\n' || k < 4 || p[k - 3] != '*')
                return false;
            const auto hex = [](quint8 c) {
                return c >= '0' && c <= '9'   ? c - '0'
                       : c >= 'A' && c <= 'F' ? c - 'A' + 10
                       : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                              : -1;
            };
            const int high = hex(p[k - 2]);
            const int low = hex(p[k - 1]);
            if (high < 0 || low < 0)
                return false;
            quint8 sum = 0;
            for (qsizetype i = 1; i < k - 3; ++i)
                sum ^= p[i];
            // "$AB*03" passes: 0x41 ^ 0x42 = 0x03.
            if (sum != quint8(high * 16 + low))
                return false;
            *length = k + 2;
            return true;
        }
        if (b < 0x20 || b > 0x7E)
            return false;
    }
    *mayComplete = avail <= lastCr;
    return false;
}

bool isTss1Record(const quint8* p, qsizetype avail, qsizetype* length, bool* mayComplete)
{
    *length = 0;
    *mayComplete = false;
    // What each position of the record holds: x hexadecimal digit, d decimal digit, s sign,
    // c printable character, and the literal characters.
    static constexpr char form[] = ":xxxxxx sddddcsdddd sdddd\r\n";
    static_assert(sizeof(form) - 1 == Tss1Length);
    const qsizetype n = qMin(avail, Tss1Length);
    for (qsizetype k = 0; k < n; ++k) {
        const quint8 b = p[k];
        bool fits;
        switch (form[k]) {
        case 'x': fits = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f'); break;
        case 'd': fits = b >= '0' && b <= '9'; break;
        case 's': fits = b == ' ' || b == '+' || b == '-'; break;
        case 'c': fits = b > 0x20 && b < 0x7F; break;
        default: fits = b == quint8(form[k]); break;
        }
        if (!fits)
            return false;
    }
    // Every byte so far fits the form, so more may complete it; this also holds for no bytes at
    // all.
    if (n < Tss1Length) {
        *mayComplete = true;
        return false;
    }
    *length = Tss1Length;
    return true;
}

Checked findChecked(const quint8* d, qsizetype n, const Rule& rule, bool tss1Records)
{
    Checked found;
    qsizetype keep = -1;
    for (qsizetype i = 0; i < n; ++i) {
        if (d[i] == PProtocol::Sync1) {
            quint32 size = 0;
            const Verdict v = judge(d + i, n - i, rule, &size);
            if (v == Verdict::Whole) {
                found.at = i;
                return found;
            }
            // Only the first undecided start is kept, since dropping bytes from there on could
            // lose it. The search still goes on, and a whole unit found later returns with
            // keepFrom left at 0.
            if (v == Verdict::Partial && keep < 0)
                keep = i;
        } else if (d[i] == '$') {
            qsizetype length = 0;
            bool more = false;
            if (isCheckedSentence(d + i, n - i, &length, &more)) {
                found.at = i;
                return found;
            }
            if (more && keep < 0)
                keep = i;
        } else if (tss1Records && d[i] == ':') {
            qsizetype length = 0;
            bool more = false;
            if (isTss1Record(d + i, n - i, &length, &more)) {
                found.at = i;
                return found;
            }
            if (more && keep < 0)
                keep = i;
        }
    }
    found.keepFrom = keep < 0 ? n : keep;
    return found;
}

} // namespace PFrameSearch
