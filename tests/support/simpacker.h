#pragma once
// The simulated device's own small packer and the hex fixtures it starts from. Written apart
// from the program's protocol code on purpose: tests never check that code against itself.

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace sim {

// "AA 55 00 00 07 00 0B 12 00" -> bytes. Blanks, commas and line breaks are ignored; a stray
// character aborts the test run (fixtures are written by hand).
QByteArray hex(const char* text);

// Sum of bytes 2 .. size-3, low 16 bits (the package checksum).
quint16 sum16(const QByteArray& package);
// AA 55 type code len payload sum.
QByteArray pack(quint8 type, quint8 code, const QByteArray& payload);
// A device package (type 1).
inline QByteArray devicePackage(quint8 code, const QByteArray& payload) { return pack(1, code, payload); }
// The 9-byte command the program sends.
QByteArray command(quint8 code);
// The 10-byte acknowledgement with the echo at offset 6.
QByteArray ack(quint8 code, quint16 echo);
// The same package with its sum made wrong (adds 1 to the stored sum).
QByteArray withWrongSum(QByteArray package);
// The whole packages of `code` and `size` in bytes a device wrote, found byte by byte: AA 55 01,
// the code, the length and a right sum; each one found is stepped over.
QList<QByteArray> wholePackages(const QByteArray& bytes, quint8 code, int size);
// The same package repacked with delta more (or fewer) payload bytes: a whole, valid package of
// an unexpected size.
QByteArray withWrongSize(const QByteArray& package, int delta);
// An NMEA-style sentence: "$" + body + "*" + xor sum (two upper-case hex digits) + CR LF.
QByteArray nmea(const QByteArray& body);
// Deterministic bytes for junk and payloads (xorshift).
QByteArray noise(int length, quint32 seed);

// The device's own table of its binary output formats: the format code, the start command
// (which data packages repeat in byte 3), the package length and the payload offset of the
// status word whose low three bits are the sub-frame index (-1: the format has none).
struct SimFormat
{
    quint8 code;
    quint8 start;
    int length;
    int subFrameOffset;
    int unusedOffset = -1;   // payload bytes the device leaves zero
    int unusedLength = 0;
};
const SimFormat* simFormat(quint8 code);
QList<quint8> simBinaryFormats();

// The initial-alignment package: AA 55 01, the rate byte, the 50-byte record (136 bytes with
// the 78-byte extension when extended) and the sum. The record: gyros 0.01 0.02 0.03,
// accelerometers 0 0 1, magnetometers 100 200 300, heading 45.5, roll 1.25, pitch -0.5, USW 0.
QByteArray begsetPackage(quint8 rate, bool extended = false);
// Sample `index` of a binary format: a deterministic payload (noise seeded by code and index,
// its unused bytes zero) whose sub-frame word carries index % 7, in a package whose byte 3 is
// the start command.
QByteArray formatSample(quint8 code, int index);
// The payload of that sample (what a recording must hold, byte for byte, for a format whose
// decoder and encoder keep every field).
QByteArray formatSamplePayload(quint8 code, int index);
// A 30-byte ADC-data package (22-byte payload).
QByteArray adcPackage(int index);

// Hand-written packages.
namespace fixtures {
// Commands of the program, as they must appear on the line.
inline constexpr const char* ReadParams = "AA 55 00 00 07 00 0B 12 00";
inline constexpr const char* Stop = "AA 55 00 00 07 00 FE 05 01";
// Acknowledgement of command 0x0B (echo 0x0012).
inline constexpr const char* AckReadParams = "AA 55 01 0B 08 00 12 00 26 00";
// A 42-byte data package of output data format 0 (data code 0x80): heading 90.00, pitch
// -1.00, roll 2.50, then sensor words, status word 0, voltage, temperature.
inline constexpr const char* FullOutputData =
    "AA 55 01 80 28 00"
    " 28 23 9C FF FA 00 01 00 02 00 03 00 10 00 20 00 30 00 00 01 00 02 00 03"
    " 00 00 00 00 00 00 E8 03 C8 00"
    " A8 05";
// A 27-byte TSS1 record.
inline constexpr const char* Tss1Record = ":XXAAAA MHHHHQMRRRRSMPPPP\r\n";
} // namespace fixtures

} // namespace sim
