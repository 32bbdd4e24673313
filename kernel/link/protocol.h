#pragma once
// The device package: the one frame for everything binary on the serial line.
//
//   AA 55 | type | code | length (u16 = size - 2) | payload (n bytes) | sum (u16)
//
// The sum is the low 16 bits of the arithmetic sum of every byte from the type byte to the end
// of the payload. All multi-byte fields are little-endian.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <span>

#pragma pack(push, 1)
struct P_PackageHeader
{
    quint8 sync1;   // 0xAA
    quint8 sync2;   // 0x55
    quint8 type;    // 0 in commands and text commands, 1 in everything else
    quint8 code;    // 0 in commands and parameter packages, data code in data packages
    quint16 length; // package size - 2
};
#pragma pack(pop)
static_assert(sizeof(P_PackageHeader) == 6);
static_assert(offsetof(P_PackageHeader, type) == 2);
static_assert(offsetof(P_PackageHeader, length) == 4);

namespace PProtocol {

constexpr quint8 Sync1 = 0xAA;
constexpr quint8 Sync2 = 0x55;
constexpr quint8 TypeCommand = 0x00; // command and text-command packages sent by the program
constexpr quint8 TypeData = 0x01;    // every package of the device; parameter, block, aiding packages
constexpr quint8 CodeAiding = 0x62;

constexpr int HeaderSize = 6;
constexpr int SumSize = 2;
constexpr int Overhead = HeaderSize + SumSize;         // 8: a package is payload + 8 bytes
constexpr int MinLengthField = Overhead - 2;           // 6: the length field of an empty payload
constexpr int MaxPayloadSize = 0xFFFF - MinLengthField; // 65529
constexpr int MaxPackageSize = 0xFFFF + 2;             // 65537

constexpr int CommandPackageSize = 9;
constexpr int AckPackageSize = 10;
constexpr int AckEchoOffset = 6;
constexpr int ParamMemorySize = 2048;
constexpr int ParamPackageSize = ParamMemorySize + Overhead; // 2056
// The device sends no package longer than the parameter package: a header whose length field
// announces more is a broken one.
constexpr int LongestDevicePackage = ParamPackageSize;
constexpr int MaxDeviceLengthField = LongestDevicePackage - 2; // 2054
constexpr int ParamBlockSize = 60;
constexpr int ParamBlockPackageSize = ParamBlockSize + Overhead; // 68
constexpr int DevInfoPackageSize = 174;
constexpr int BitPackageSize = 12;
constexpr int FirmwarePackageSize = 58;

} // namespace PProtocol

// Command bytes the program sends (the 9-byte command package carries one of them).
// The start commands of the output data formats belong to the format table.
enum PCommandCode : quint8 {
    CmdStartAdcData = 0x06,
    CmdReadParams = 0x0B,
    CmdLoadParams = 0x0E,
    CmdDevInfo = 0x12,
    CmdGetBit = 0x1A,
    CmdFirmware = 0x1F,
    CmdStartVg3dClb = 0x26,
    CmdStopVg3dClb = 0x27,
    CmdClearMagClb = 0x2F,
    CmdLoadParamBlock = 0x40,
    CmdReadParamBlock = 0x41,
    CmdGnssOn = 0x71,
    CmdGnssOff = 0x72,
    CmdStartFullOutput = 0x80, // format 0, and every code without a format
    CmdGnssModelList = 0xA0,
    CmdGnssChooseModel = 0xA1,
    CmdLowPowerOn = 0xB0,
    CmdLowPowerOff = 0xBA,
    CmdRequestStart = 0xC1,
    CmdChangeCom1Baud = 0xC2,
    CmdCheckBaud = 0xC3,
    CmdCopyMagParams = 0xF7,
    CmdCopyClbParams = 0xF8,
    CmdStop = 0xFE,
};

// What the device answers to a command.
enum class PReplyKind : quint8 {
    None,        // one-way command
    Ack,         // 10-byte acknowledgement
    Package,     // a package of replySize bytes
    TextPackage, // a package of any size whose payload is ASCII text
};

// Time-out that the kernel takes from its baud-dependent reply time-out (2000/4000/7000 ms).
constexpr int ReplyTimeoutByBaud = -1;

struct PCommandInfo
{
    quint8 code;
    const char* purpose;
    int sentWithSize;   // size of the package queued right after the command: 0 none, -1 varies
    PReplyKind reply;
    int replySize;      // whole package size of the reply, 0 when not fixed
    int timeoutMs;      // 0 for no reply, ReplyTimeoutByBaud, or milliseconds
};

// Every command code the program sends, with what goes with it and what it waits for.
std::span<const PCommandInfo> commandTable();
// The table row of a command code, nullptr when the code is not in the table.
const PCommandInfo* commandInfo(quint8 code);

// The low 16 bits of the sum of bytes 2 .. size - 3 of a package (what its last two bytes
// must hold). A buffer shorter than a package header and sum gives 0.
quint16 packageSum(const QByteArray& package);
// The u16 stored in the last two bytes (0 for a buffer shorter than 2 bytes).
quint16 storedSum(const QByteArray& package);
// True when the buffer is at least 8 bytes long and its last two bytes hold its sum.
bool hasValidSum(const QByteArray& package);
// Writes the sum into the last two bytes; a buffer shorter than 8 bytes is left unchanged.
void setPackageSum(QByteArray& package);
// Whole frame check: AA 55, a length field equal to size - 2 and a right sum.
bool isWholePackage(const QByteArray& package);
// The reply the program takes as an acknowledgement: exactly 10 bytes with a right own sum
// (its code byte and its echo are not examined).
bool isAcknowledgement(const QByteArray& package);

// AA 55 type code length payload sum. Returns an empty array when the payload does not fit
// the 16-bit length field.
QByteArray makePackage(quint8 type, quint8 code, const QByteArray& payload);
// The 9-byte command package: AA 55 00 00 07 00 cmd sum (sum = 7 + cmd).
QByteArray makeCommandPackage(quint8 command);
// The text-command package: the text as 8-bit characters, no terminator. Characters outside
// Latin-1 become '?'. Empty array when the text is too long for the length field.
QByteArray makeTextPackage(const QString& text);
// The 2056-byte parameter package around the 2048-byte parameter memory (empty array when
// the memory is not exactly 2048 bytes).
QByteArray makeParamPackage(const QByteArray& paramMemory);
// The 68-byte parameter-block package around a 60-byte block (empty array for another size).
QByteArray makeParamBlockPackage(const QByteArray& block);
