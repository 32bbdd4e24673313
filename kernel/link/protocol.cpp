/*
 * Builds and checks the binary packages of the serial line and holds the table of what each
 * command waits for. The builders all end in makePackage, which lays down header and payload and
 * then has setPackageSum seal them. The checks go the other way, comparing packageSum, computed
 * from the bytes, with storedSum, read from the tail. A payload or buffer of unsuitable size gives
 * an empty array, 0 or false, so callers test the result. Apart from the constant table there is
 * no shared state.
 */
#include "kernel/link/protocol.h"

#include "kernel/link/numeric.h"

#include <array>
#include <cstring>

using namespace PProtocol;

namespace {

// Row order is free, since lookup compares codes. The array size must match the rows: a missing
// row would leave a zeroed entry that answers to code 0. CmdStartFullOutput has no row, so looking
// it up gives nullptr.
constexpr std::array<PCommandInfo, 23> kCommands = {{
    {CmdRequestStart, "start the data output in request mode", 0, PReplyKind::Ack, AckPackageSize, 1000},
    {CmdStop, "stop the data output", 0, PReplyKind::None, 0, 0},
    {CmdStartAdcData, "start the ADC-data output", 0, PReplyKind::Ack, AckPackageSize, 1000},
    {CmdReadParams, "read the device parameter memory", 0, PReplyKind::Package, ParamPackageSize,
     ReplyTimeoutByBaud},
    {CmdLoadParams, "load the device parameter memory", ParamPackageSize, PReplyKind::Ack, AckPackageSize,
     ReplyTimeoutByBaud},
    {CmdCopyMagParams, "copy the magnetic parameters", 0, PReplyKind::Ack, AckPackageSize, 1000},
    {CmdCopyClbParams, "copy the calibration parameters", 0, PReplyKind::Ack, AckPackageSize, 1000},
    {CmdClearMagClb, "clear the magnetic field calibration", 0, PReplyKind::Ack, AckPackageSize, 1000},
    {CmdLoadParamBlock, "load the parameter block", ParamBlockPackageSize, PReplyKind::Ack, AckPackageSize, 1000},
    {CmdReadParamBlock, "read the parameter block", 0, PReplyKind::Package, ParamBlockPackageSize, 1000},
    {CmdDevInfo, "device information", 0, PReplyKind::Package, DevInfoPackageSize, 1000},
    {CmdGetBit, "built-in test result", 0, PReplyKind::Package, BitPackageSize, 3000},
    {CmdFirmware, "firmware text", 0, PReplyKind::Package, FirmwarePackageSize, 1000},
    {CmdLowPowerOn, "low power on", 0, PReplyKind::None, 0, 0},
    {CmdLowPowerOff, "low power off", 0, PReplyKind::None, 0, 0},
    {CmdGnssOn, "switch the GNSS receiver on", 0, PReplyKind::None, 0, 0},
    {CmdGnssOff, "switch the GNSS receiver off", 0, PReplyKind::None, 0, 0},
    {CmdStartVg3dClb, "start the VG3D calibration", 0, PReplyKind::None, 0, 0},
    {CmdStopVg3dClb, "stop the VG3D calibration", 0, PReplyKind::None, 0, 0},
    {CmdChangeCom1Baud, "change the baud rate of the device's COM1", 0, PReplyKind::Ack, AckPackageSize, 3000},
    {CmdCheckBaud, "check that the device answers at the current baud rate", 0, PReplyKind::Ack, AckPackageSize,
     300},
    {CmdGnssModelList, "list the GNSS receiver models", 0, PReplyKind::TextPackage, 0, 3000},
    // Followed by the text-command package with the model text (its size varies).
    {CmdGnssChooseModel, "choose the GNSS receiver model", -1, PReplyKind::Ack, AckPackageSize, 1000},
}};

} // namespace

std::span<const PCommandInfo> commandTable()
{
    return kCommands;
}

const PCommandInfo* commandInfo(quint8 code)
{
    // The returned pointer refers to static storage and stays valid for the whole run.
    for (const PCommandInfo& info : kCommands) {
        if (info.code == code)
            return &info;
    }
    return nullptr;
}

quint16 packageSum(const QByteArray& package)
{
    if (package.size() < Overhead)
        return 0;
    // The count leaves out two sync and two sum bytes: a 9-byte package sums 5 bytes, 2 to 6.
    return quint16(byteSum(package, 2, package.size() - 4));
}

quint16 storedSum(const QByteArray& package)
{
    const qsizetype n = package.size();
    if (n < 2)
        return 0;
    // Without the quint8 casts, bytes from 0x80 up could sign-extend where char is signed and
    // spoil the result.
    return quint16(quint8(package[n - 2]) | (quint8(package[n - 1]) << 8));
}

bool hasValidSum(const QByteArray& package)
{
    // The size test is needed because a short buffer ending in two zero bytes would give 0 on both
    // sides and match.
    return package.size() >= Overhead && packageSum(package) == storedSum(package);
}

void setPackageSum(QByteArray& package)
{
    const qsizetype n = package.size();
    if (n < Overhead)
        return;
    const quint16 sum = packageSum(package);
    package[n - 2] = char(sum & 0xFF);
    package[n - 1] = char(sum >> 8);
}

bool isWholePackage(const QByteArray& package)
{
    const qsizetype n = package.size();
    // Checked first, so the fixed indexes below stay inside the buffer.
    if (n < Overhead || n > MaxPackageSize)
        return false;
    if (quint8(package[0]) != Sync1 || quint8(package[1]) != Sync2)
        return false;
    const int length = quint8(package[4]) | (quint8(package[5]) << 8);
    return length == n - 2 && hasValidSum(package);
}

bool isAcknowledgement(const QByteArray& package)
{
    // The sync bytes and the length field are not looked at either.
    return package.size() == AckPackageSize && hasValidSum(package);
}

QByteArray makePackage(quint8 type, quint8 code, const QByteArray& payload)
{
    // Tested before the narrowing to int; the largest payload, 65529, gives size 65537 and length
    // 65535.
    if (payload.size() > MaxPayloadSize)
        return {};
    const int size = int(payload.size()) + Overhead;
    QByteArray package(size, '\0');
    P_PackageHeader header{Sync1, Sync2, type, code, quint16(size - 2)};
    // Copying the struct as it lies in memory relies on its packed layout and a little-endian
    // host.
    std::memcpy(package.data(), &header, sizeof header);
    if (!payload.isEmpty())
        std::memcpy(package.data() + HeaderSize, payload.constData(), size_t(payload.size()));
    // Must come last, as the sum covers header and payload.
    setPackageSum(package);
    return package;
}

QByteArray makeCommandPackage(quint8 command)
{
    // For CmdStop (0xFE) the sum is 7 + 0xFE = 0x105, stored as 05 01.
    return makePackage(TypeCommand, 0, QByteArray(1, char(command)));
}

QByteArray makeTextPackage(const QString& text)
{
    if (text.size() > MaxPayloadSize)
        return {};
    // Empty text passes and gives a bare 8-byte package.
    return makePackage(TypeCommand, 0, text.toLatin1());
}

QByteArray makeParamPackage(const QByteArray& paramMemory)
{
    if (paramMemory.size() != ParamMemorySize)
        return {};
    return makePackage(TypeData, 0, paramMemory);
}

QByteArray makeParamBlockPackage(const QByteArray& block)
{
    if (block.size() != ParamBlockSize)
        return {};
    return makePackage(TypeData, 0, block);
}
