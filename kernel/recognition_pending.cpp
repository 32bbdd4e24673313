/*
 * Checks the frame and checksum of text sentences, and finds a binary format's start byte and
 * length by its code in one table.
 */
#include "kernel/recognition_pending.h"

#include "kernel/numeric.h"

namespace PRecognitionPending {

bool checkSentenceFrame(const QByteArray& sentence, const char* head, const char* tail)
{
    // Only the bytes before the first NUL count, so the tail must stand right before it.
    const QByteArray text = sentence.left(sentence.indexOf('\0') < 0 ? sentence.size() : sentence.indexOf('\0'));
    return text.startsWith(head) && text.endsWith(tail);
}

static bool checkNmeaSum(const QByteArray& s)
{
    const qsizetype n = s.size();
    if (n <= 5)
        return false;
    const int x = xorSum(s, 1, n - 6);
    bool ok = false;
    // For a sentence ending in "*5A\r\n", n - 4 is the '5', and the two digits read give 0x5A.
    int v = s.mid(n - 4, 2).toInt(&ok, 16);
    if (!ok)
        v = 0;
    return quint16(x) == quint16(v);
}

bool checkSentence(const QByteArray& sentence, const char* head)
{
    // A 6-byte head needs at least 9 bytes, so head and line end never overlap.
    return checkNmeaSum(sentence) && sentence.size() > qsizetype(qstrlen(head)) + 2
        && checkSentenceFrame(sentence, head, "\r\n");
}

namespace {
struct Row { quint8 code; quint8 start; int length; };
constexpr Row rows[] = {
    {11, 0x50, 92}, {12, 0x51, 102}, {13, 0x52, 100}, {14, 0x53, 50}, {15, 0x31, 60},
    {16, 0x32, 62}, {17, 0x33, 42}, {24, 0x56, 102}, {25, 0x36, 64}, {26, 0x8C, 38},
    {27, 0x8D, 38}, {29, 0x57, 109}, {30, 0x58, 137}, {31, 0x59, 111}, {32, 0x60, 153},
    {35, 0x8F, 40}, {36, 0x61, 185}, {37, 0x64, 159}, {38, 0x37, 80},
};
} // namespace

quint8 startByte(P_OutputDataFormat code)
{
    for (const Row& r : rows)
        if (r.code == code)
            return r.start;
    // Code 28, for one, has no row: it gets 0x80 here and length 0 below.
    return 0x80;
}

int codedPackageLength(P_OutputDataFormat code)
{
    for (const Row& r : rows)
        if (r.code == code)
            return r.length;
    return 0;
}

} // namespace PRecognitionPending
