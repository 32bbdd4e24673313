#pragma once
// The plug-ins' free routines: the folders of the installation, word extraction, the single
// device requests a window makes (parameter memory read and load, device information, firmware
// text) and the derived sensor matrices of a parameter image.
//
// A request opens its own port, makes one attempt (or, with a progress counter, up to the
// attempts of the timing record, reporting the attempt number through it), closes the port and
// returns 0 on success, 1 on failure; *Failure, when given, tells why.

#include "plugins/devicelib/records.h"

#include <QByteArray>
#include <QString>

#include <atomic>

namespace devicelib {

// Why a request failed.
enum class TRequestFailure {
    None,
    PortNotOpened,   // the port could not be opened or configured
    NoCompleteReply, // no attempt got a reply of exactly the expected size
    WrongSum,        // the reply (or the acknowledgement's echo) did not match its sum
    LineLost,        // the device went away during the request (no further attempt)
};

using TProgress = std::atomic<quint8>;

// The full file name of the loaded module (executable or shared library) that holds Address;
// empty when it cannot be told.
QString ModuleFileName(const void* Address);
// The program folder of a module file: its folder, without a final "plugins" component, ending
// with '/'. "/opt/kalvero/plugins/libEmbedded.so" gives "/opt/kalvero/".
QString ProgramFolderOf(const QString& moduleFile);
// The program folder of this library's own module, and its "data/" folder.
QString GetAppFolder();
QString GetDataFolder();
// Creates the folder when it does not exist (one level); a failure shows in the file operation
// that follows.
void CreateDirIfMissing(const QString& Path);
// The N-th word (from 1) of Text, words being runs of characters other than Delimiter; empty
// when N is 0 or there are fewer words.
QString ExtractWord(quint8 N, const QString& Text, QChar Delimiter);

int ReadParamBlock(const QString& PortName, quint32 Rate, TVEMParamPayload& Params, TProgress* Progress,
                   TRequestFailure* Failure = nullptr);
int WriteParamBlock(const QString& PortName, quint32 Rate, const TVEMParamPayload& Params, TProgress* Progress,
                    TRequestFailure* Failure = nullptr);
int ReadDeviceInfo(const QString& PortName, quint32 Rate, TDevInfoPayload& DevInfo, TProgress* Progress,
                   TRequestFailure* Failure = nullptr);
// The firmware text up to its first zero byte, in the locale's 8-bit encoding, blanks and
// control characters trimmed; empty on failure.
int ReadFirmwareVersion(const QString& PortName, quint32 Rate, QString& FirmVer, TProgress* Progress,
                        TRequestFailure* Failure = nullptr);

// The 2056-byte parameter package that carries Params to the device.
QByteArray ParamBlockFrame(const TVEMParamPayload& Params);

// Q_c, N_c and M_c of the image from its parameter memory, in that order; stops at the first
// product that cannot be inverted and returns false (what was stored before stays).
bool ComputeSensorMatrices(TPrmData& PrmData);

} // namespace devicelib
