#pragma once
// The texts of the plug-in: the UI text table in force, numbers in the user's locale, the lines
// of the response memo and of the Zone 3D log.

#include "plugins/embedded/state.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>

namespace devicelib {
class TMUI;
}

namespace embedded {

// The table the window created when it was shown (the built-in texts until then).
void SetTextTable(std::shared_ptr<const devicelib::TMUI> table);
// UI text n. 684 and 685 have no built-in text; while the table leaves them empty they read
// "Please, finish calibration!" and "Cannot read device parameters!".
QString UiText(int n);

// UI text numbers the sessions and the window show.
enum : int {
    TxtExit = 2,
    TxtStart = 6,
    TxtInitialAlignment = 42,
    TxtAccumulating = 119,
    TxtPleaseWait = 123,
    TxtCannotOpen = 125,
    TxtCannotRead = 133,
    TxtWrongTransfer = 134,
    TxtSelectNext = 427,
    TxtAccept = 504,
    TxtClear = 536,
    TxtGet = 598,
    TxtCleared = 602,
    TxtAcceptOrDeny = 603,
    TxtAccepted = 604,
    TxtDenied = 605,
    TxtCalculating = 615,
    TxtReading = 620,
    TxtFinishCalibration = 684,
    TxtCannotReadParameters = 685,
};

// What a wait for the device shows: the step (UI text n, the name of the button that began it),
// then "Please wait!".
QString WaitingText(int n);
// Shown when a log or response file cannot be written.
// With the reason when one is known.
QString CannotWriteText(const QString& fileName, const QString& reason = QString());
// Shown while the window reads the device parameters.
QString ReadingParametersText();
// Shown while the next command waits for the end of a raw-data frame the device was left
// sending, and when the user leaves that wait.
QString OutputLeftWaitingText();
QString OutputLeftText();

// A number with `decimals` decimals in the user's locale, right-aligned in `width` characters.
QString Num(double value, int decimals, int width = 0);
// 16 characters "0" and "1", bit 15 first.
QString WordToBitString(quint16 w);

// The lines the response memo gets for a result, a position result and the raw data (VG3D:
// 17600 records of 20 bytes, else 22000 of 16), without the empty line that follows the raw data.
QStringList ClbResultLines(const TClbResult& r, bool usedPtsMode);
QStringList PositionResultLines(const TPositionResult& r, bool is2D2T);
QStringList RawDataLines(const QByteArray& raw, bool vg3d);
// The header a Start writes before its session.
QStringList StartHeaderLines(float latitude, float longitude, float altitude, const QDate& date,
                             const TWMMResult& wmm, const TPrmData& prm);

// The Zone 3D log: its header, one line per position, the lines of the final result.
QStringList ZoneLogHeader(const TWMMInput& input, const TWMMResult& wmm, const float alAngles[3]);
QString ZoneLogPosition(const TPositionResult& r, float mdec);
QStringList ZoneLogResult(const TClbResult& r);

} // namespace embedded
