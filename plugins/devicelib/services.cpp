/*
 * Carries out single requests to the device over a COM port, finds the program's folders from the
 * module's own location, and derives sensor matrices from the parameter image. Every request goes
 * through exchange, which collects a reply of fixed size; readRequest adds the checksum test, and
 * only then is the payload copied to the caller. The request functions return 0 on success and 1
 * on failure, with the reason in the optional failure variable.
 */
#include "plugins/devicelib/services.h"

#include "plugins/devicelib/matrix.h"
#include "plugins/devicelib/timings.h"
#include "plugins/devicelib/trevantcom.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstring>
#include <dlfcn.h>

namespace devicelib {

namespace {

constexpr quint8 CmdStop = 0xFE;
constexpr quint8 CmdReadParams = 0x0B;
constexpr quint8 CmdLoadParams = 0x0E;
constexpr quint8 CmdDevInfo = 0x12;
constexpr quint8 CmdFirmware = 0x1F;

constexpr int HeaderSize = 6;
// A read reply is header, payload and a two-byte sum: 6 + 2048 + 2 here, 6 + 166 + 2 for the
// device information, 6 + 50 + 2 for the firmware text.
constexpr int ParamReplySize = 2056;
constexpr int DevInfoReplySize = 174;
constexpr int FirmwareReplySize = 58;
constexpr int AckSize = 10;
constexpr int FirmwareTextSize = 50;

void setFailure(TRequestFailure* failure, TRequestFailure why)
{
    if (failure)
        *failure = why;
}

// Little-endian: the bytes 34 12 give 0x1234. The caller must make sure that both at and at + 1
// lie inside the array.
quint16 wordAt(const QByteArray& bytes, int at)
{
    return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8);
}

// The request procedure: stop the device's output, send the command (and the frame that goes
// with it), collect exactly replySize bytes; one attempt, or the timing record's attempts with a
// progress counter. The port is closed when it returns. False: the reason is in *failure.
bool exchange(const QString& portName, quint32 rate, quint8 command, const QByteArray& frame, int replySize,
              TProgress* progress, QByteArray* reply, TRequestFailure* failure)
{
    const TTimings& t = Timings();
    // A request made by a worker thread ends soon after that thread is asked to stop.
    QThread* caller = QThread::currentThread();
    TTrevantCOM com(portName, rate, false, caller);
    if (!com.Opened()) {
        setFailure(failure, TRequestFailure::PortNotOpened);
        return false;
    }
    // A caller without a progress counter gets a single attempt; one with a counter gets at least
    // one, even if the timing record says 0.
    const int attempts = progress ? qMax(1, t.Attempts) : 1;
    quint32 count = 0;
    for (int attempt = 1; attempt <= attempts && !caller->isInterruptionRequested(); ++attempt) {
        // The counter is one byte wide, so it stays at 255 instead of wrapping to 0.
        if (progress)
            progress->store(quint8(qMin(attempt, 255)));
        // Reset on every attempt, so that a count left by an earlier one is not taken for this
        // one's when the loop ends.
        count = 0;
        com.ClearCom();
        // The output has to stop first: a reply is accepted by its length, and samples still
        // streaming in would spoil the count.
        if (!com.SendCmd(CmdStop, false)) {
            if (com.LineLost())
                break;
            continue;
        }
        com.ClearCom();
        QThread::msleep(t.CommandPauseMs);
        // The frame follows only when the command went out, and read requests pass an empty frame
        // and skip it. A failed send uses up one attempt.
        if (!com.SendCmd(command, false) || (!frame.isEmpty() && !com.SendBuf(frame.constData(), quint32(frame.size())))) {
            if (com.LineLost())
                break;
            continue;
        }
        reply->fill('\0', replySize);
        // A count above the reply size (a device that still streams) fails the attempt too.
        if (com.GetBuf(reply->data(), quint32(replySize), quint32(replySize), count, true, false, true)
            && count == quint32(replySize))
            break;
        // A line that has gone takes no further attempt.
        if (com.LineLost())
            break;
    }
    // A line lost after the complete reply came in is no failure. An interruption before the first
    // attempt leaves count at 0 and is reported below as an incomplete reply.
    if (com.LineLost() && count != quint32(replySize)) {
        setFailure(failure, TRequestFailure::LineLost);
        return false;
    }
    if (count != quint32(replySize)) {
        setFailure(failure, TRequestFailure::NoCompleteReply);
        return false;
    }
    return true;
}

// A read request: the reply's sum over bytes 2 .. size-3 must match the word that ends it.
bool readRequest(const QString& portName, quint32 rate, quint8 command, int replySize, TProgress* progress,
                 QByteArray* reply, TRequestFailure* failure)
{
    if (!exchange(portName, rate, command, QByteArray(), replySize, progress, reply, failure))
        return false;
    // For the 58-byte firmware reply the sum runs over bytes 2..55 and is compared with the word
    // at 56. This happens after the attempts are over, so a wrong sum is not tried again.
    if (TTrevantCOM::GetCheckSum(reply->constData(), 2, replySize - 3) != wordAt(*reply, replySize - 2)) {
        setFailure(failure, TRequestFailure::WrongSum);
        return false;
    }
    setFailure(failure, TRequestFailure::None);
    return true;
}

// Leading and trailing blanks and control characters go.
QString trimmedText(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= 0x20)
        ++first;
    // In a text of blanks only, first has already reached last, so this loop does not run and the
    // result is empty.
    while (last > first && text[last - 1].unicode() <= 0x20)
        --last;
    return text.mid(first, last - first);
}

void readFloats(const TPrmData& image, std::size_t offset, float* out, int count)
{
    // The image is packed, so a float may sit at an unaligned address; copying bytes avoids
    // reading it through a float pointer. The caller must keep offset and count within the image.
    std::memcpy(out, reinterpret_cast<const char*>(&image) + offset, sizeof(float) * std::size_t(count));
}

void writeFloats(TPrmData& image, std::size_t offset, const float* in, int count)
{
    std::memcpy(reinterpret_cast<char*>(&image) + offset, in, sizeof(float) * std::size_t(count));
}

// inverse(cp x diag(cm0)) x scale into the image at target; false when it cannot be inverted.
bool derivedMatrix(TPrmData& image, std::size_t cpOffset, std::size_t cm0Offset, double scale, std::size_t target)
{
    float cp[9];
    float cm0[3];
    readFloats(image, cpOffset, cp, 9);
    readFloats(image, cm0Offset, cm0, 3);
    TMatrix a(3, TVector(3));
    TMatrix d(3, TVector(3, 0.0));
    for (int i = 0; i < 3; ++i) {
        // The nine floats are stored row by row: element (1, 2) is cp[5].
        for (int j = 0; j < 3; ++j)
            a[i][j] = cp[3 * i + j];
        d[i][i] = cm0[i];
    }
    TMatrix product;
    // The diagonal matrix on the right scales column j of cp by cm0[j], so one zero in cm0 makes
    // the product singular and the target stays unwritten.
    MatrixMultiply(a, d, product);
    if (MatrixDeterminant(product) == 0.0)
        return false;
    TMatrix inverse;
    MatrixInverse(product, inverse);
    // MatrixInverse leaves its result as it was when it refuses, which here means empty.
    if (inverse.size() != 3)
        return false;
    // Operand and result may be the same variable, because MatrixScale works on a copy.
    MatrixScale(inverse, inverse, scale);
    float out[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            out[3 * i + j] = float(inverse[i][j]);
    }
    writeFloats(image, target, out, 9);
    return true;
}

} // namespace

QString ModuleFileName(const void* Address)
{
    Dl_info info{};
    // dladdr finds the loaded module that contains the address. A null address, an address in no
    // module or a missing file name gives an empty string.
    if (!Address || dladdr(Address, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return QString();
    return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath();
}

QString ProgramFolderOf(const QString& moduleFile)
{
    if (moduleFile.isEmpty())
        return QString();
    QString folder = QFileInfo(moduleFile).absolutePath();
    // Only a last component named exactly "plugins" is the plug-ins' own folder.
    const QString tail = QStringLiteral("/plugins");
    // Chopping one character less than the tail keeps the slash: "/opt/app/plugins" becomes
    // "/opt/app/", while "/opt/myplugins" does not match and only gains a slash.
    if (folder.endsWith(tail))
        folder.chop(tail.size() - 1);
    else if (folder == QLatin1String("plugins"))
        folder.clear();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString GetAppFolder()
{
    // The address of a function in this library leads to the library's own file, not to the host
    // program's executable.
    return ProgramFolderOf(ModuleFileName(reinterpret_cast<const void*>(&GetAppFolder)));
}

QString GetDataFolder()
{
    return GetAppFolder() + QStringLiteral("data/");
}

void CreateDirIfMissing(const QString& Path)
{
    if (Path.isEmpty() || QFileInfo(Path).isDir())
        return;
    // mkdir creates only the last component of the path, so the parent folder must already exist.
    QDir().mkdir(Path);
}

QString ExtractWord(quint8 N, const QString& Text, QChar Delimiter)
{
    if (N == 0)
        return QString();
    int count = 0;
    qsizetype i = 0;
    while (i < Text.size()) {
        // A run of delimiters counts as one, so empty fields are not words: in "a,,b" word 2 is
        // "b". Words are numbered from 1.
        while (i < Text.size() && Text[i] == Delimiter)
            ++i;
        if (i >= Text.size())
            break;
        ++count;
        const qsizetype start = i;
        while (i < Text.size() && Text[i] != Delimiter)
            ++i;
        if (count == N)
            return Text.mid(start, i - start);
    }
    return QString();
}

QByteArray ParamBlockFrame(const TVEMParamPayload& Params)
{
    QByteArray frame(ParamReplySize, '\0');
    frame[0] = char(0xAA);
    frame[1] = char(0x55);
    frame[2] = 1;
    frame[3] = 0;
    // The length field is the package size without the sync word: 2054 = 0x0806, sent as 06 08.
    frame[4] = char((ParamReplySize - 2) & 0xFF);
    frame[5] = char((ParamReplySize - 2) >> 8);
    std::memcpy(frame.data() + HeaderSize, &Params, sizeof Params);
    // Must come after the header and payload are in place: the sum covers bytes 2..2053 and is
    // stored low byte first in the last two.
    const quint16 sum = TTrevantCOM::GetCheckSum(frame.constData(), 2, ParamReplySize - 3);
    frame[ParamReplySize - 2] = char(sum & 0xFF);
    frame[ParamReplySize - 1] = char(sum >> 8);
    return frame;
}

int ReadParamBlock(const QString& PortName, quint32 Rate, TVEMParamPayload& Params, TProgress* Progress,
                   TRequestFailure* Failure)
{
    QByteArray reply;
    // On failure Params keeps its old contents, since the copy follows only a reply with a
    // matching sum.
    if (!readRequest(PortName, Rate, CmdReadParams, ParamReplySize, Progress, &reply, Failure))
        return 1;
    std::memcpy(&Params, reply.constData() + HeaderSize, sizeof Params);
    QThread::msleep(Timings().CommandPauseMs);
    return 0;
}

int WriteParamBlock(const QString& PortName, quint32 Rate, const TVEMParamPayload& Params, TProgress* Progress,
                    TRequestFailure* Failure)
{
    const QByteArray frame = ParamBlockFrame(Params);
    QByteArray reply;
    if (!exchange(PortName, Rate, CmdLoadParams, frame, AckSize, Progress, &reply, Failure))
        return 1;
    // The first word after the acknowledgement's header must repeat the sum of the frame sent; any
    // other value means the block did not arrive as it left.
    if (wordAt(reply, 6) != wordAt(frame, ParamReplySize - 2)) {
        setFailure(Failure, TRequestFailure::WrongSum);
        return 1;
    }
    setFailure(Failure, TRequestFailure::None);
    return 0;
}

int ReadDeviceInfo(const QString& PortName, quint32 Rate, TDevInfoPayload& DevInfo, TProgress* Progress,
                   TRequestFailure* Failure)
{
    QByteArray reply;
    if (!readRequest(PortName, Rate, CmdDevInfo, DevInfoReplySize, Progress, &reply, Failure))
        return 1;
    std::memcpy(&DevInfo, reply.constData() + HeaderSize, sizeof DevInfo);
    QThread::msleep(Timings().CommandPauseMs);
    return 0;
}

int ReadFirmwareVersion(const QString& PortName, quint32 Rate, QString& FirmVer, TProgress* Progress,
                        TRequestFailure* Failure)
{
    // Cleared before the request, so a failed read leaves an empty version and not an earlier one.
    FirmVer.clear();
    QByteArray reply;
    if (!readRequest(PortName, Rate, CmdFirmware, FirmwareReplySize, Progress, &reply, Failure))
        return 1;
    QByteArray text = reply.mid(HeaderSize, FirmwareTextSize);
    // A text that fills all 50 bytes has no terminating zero and is taken whole.
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    FirmVer = trimmedText(QString::fromLocal8Bit(text));
    QThread::msleep(Timings().CommandPauseMs);
    return 0;
}

bool ComputeSensorMatrices(TPrmData& PrmData)
{
    constexpr std::size_t params = offsetof(TPrmData, Params);
    // The inputs lie inside Params, so their offsets are added to its own; the results are fields
    // of TPrmData itself. The matrices are written one after another, so when a later one cannot
    // be inverted, the earlier ones are already replaced in the image.
    if (!derivedMatrix(PrmData, params + offsetof(TVEMParamPayload, K_cp), params + offsetof(TVEMParamPayload, K_cm0),
                       9.8106, offsetof(TPrmData, Q_c)))
        return false;
    if (!derivedMatrix(PrmData, params + offsetof(TVEMParamPayload, R_cp), params + offsetof(TVEMParamPayload, R_cm0),
                       0.017453292519943295, offsetof(TPrmData, N_c)))
        return false;
    return derivedMatrix(PrmData, params + offsetof(TVEMParamPayload, M_cp),
                         params + offsetof(TVEMParamPayload, M_cm0), 1.0, offsetof(TPrmData, M_c));
}

} // namespace devicelib
