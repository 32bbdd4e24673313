#pragma once
// How a device package is found in a byte stream, for every reader of the device's bytes: the
// main program's package reader and the plug-ins' serial port.
//
// A package starts with AA 55; its length field (bytes 4-5) holds its size - 2 and its last two
// bytes the low 16 bits of the sum of bytes 2 .. size - 3. Whatever the bytes at a position
// claim, a package is taken only whole and with a right sum. A false start (noise shaped like a
// header) or a package whose sum does not match is passed over one byte at a time, so that a
// package beginning inside it is still found, however the stream was cut into chunks.

#include <QtGlobal>

namespace PFrameSearch {

// Which packages a reader takes.
struct Rule
{
    // The type byte (offset 2) a package must carry; -1: any (the header's other bytes are
    // not examined).
    int type = -1;
    // A package of exactly this many bytes: its length field holds the low 16 bits of size - 2,
    // so that a frame longer than the field can count is found too. 0: any size from the
    // smallest package (8 bytes) up to `longest`.
    quint32 size = 0;
    quint32 longest = 0;
};

enum class Verdict : quint8 {
    NoStart,  // no package of the rule starts here: the search goes on at the next byte
    TooLong,  // a header announcing more than the longest package: a broken one (next byte)
    Partial,  // a package of the rule may start here; not all of it has arrived yet
    Whole,    // a whole package of the rule with a right sum
    WrongSum, // a whole package of the rule whose sum does not match (next byte)
};

// Judges the `avail` bytes from p as the start of a package of the rule. *size gets the
// package's size once its header is whole (0 before).
Verdict judge(const quint8* p, qsizetype avail, const Rule& rule, quint32* size);

// The first byte from `from` on that may start a package (0xAA), or n.
qsizetype nextSync(const quint8* d, qsizetype from, qsizetype n);

// What a search of bytes found.
struct Found
{
    qsizetype at = 0;     // where the package (or what may become one) starts; n when none
    quint32 size = 0;     // its size once its header is whole
    bool whole = false;   // a whole package with a right sum at `at`; else the search waits at
                          // `at` for more bytes (or found nothing when at == n)
    quint32 wrongSums = 0; // packages of the rule with a wrong sum passed over on the way
    qsizetype lastWrongAt = -1; // where the last of them starts
};

// Searches d[0 .. n) for the first package of the rule. Bytes before `at` hold none: a caller
// may drop them. A package that has begun and not arrived whole stops the search there, since
// nothing after it can be taken before it is decided.
Found find(const quint8* d, qsizetype n, const Rule& rule);

// The longest "$" sentence the device sends, from its "$" to its line feed.
constexpr qsizetype LongestSentence = 143;

// Whether the `avail` bytes from p are a whole "$" sentence with a sum: printable characters,
// "*", two hexadecimal digits that are the exclusive-or of the characters between "$" and "*",
// CR LF (no longer than LongestSentence). *length gets its length when it is one; *mayComplete
// tells whether more bytes may still make one of it.
bool isCheckedSentence(const quint8* p, qsizetype avail, qsizetype* length, bool* mayComplete);

// The TSS1 record a heave sensor sends, 27 bytes from its ":" to its line feed.
constexpr qsizetype Tss1Length = 27;

// Whether the `avail` bytes from p begin a TSS1 record of the record's fixed form: ":", six
// hexadecimal digits (the accelerations), a space, then heave, roll and pitch of a sign (space,
// "+" or "-") and four decimal digits each, a status character between heave and roll and a space
// between roll and pitch, CR LF. It has no sum: the form stands for one. *length gets its length
// when it is one; *mayComplete tells whether more bytes may still make one of it.
bool isTss1Record(const quint8* p, qsizetype avail, qsizetype* length, bool* mayComplete);

// What a search for the device's own output found.
struct Checked
{
    qsizetype at = -1;  // where the first whole unit with a check of its own starts; -1: none
    qsizetype keepFrom = 0; // without one: bytes before this hold none, however many follow
};

// Searches d[0 .. n) for a whole unit that carries a check of its own, wherever it starts
// (nothing that has begun stops the search): a package of the rule with a right sum, a checked
// "$" sentence, and with tss1Records a TSS1 record of its fixed form. Such a unit in a stream is
// the device's own output: noise or another frame's bytes make one only by a chance of about one
// in ten to the twelfth per byte. (A TSS1 record has no sum: it stands for the device's output
// among a raw frame's bytes, not inside a reply's text.)
Checked findChecked(const quint8* d, qsizetype n, const Rule& rule, bool tss1Records = false);

} // namespace PFrameSearch
