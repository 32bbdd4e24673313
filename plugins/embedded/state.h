#pragma once
// The state the calibration window, its refresh step and the running calibration session share,
// and the start values the host hands over through the setters. One instance per loaded library;
// every access goes through the one lock.

#include "plugins/devicelib/records.h"
#include "plugins/embedded/wmm.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <array>
#include <initializer_list>

namespace embedded {

using devicelib::TPrmData;

#pragma pack(push, 1)
// The payload of the device's 60-byte result frame.
struct TClbResult
{
    quint8 ClbType;
    quint8 UsedPos;
    quint8 UsedPts; // reserved in the results of Get and Finish
    quint8 Success;
    float Tm_c[3][3];
    float Hm0[3];
};

// The payload of the device's 38-byte position-result frame.
struct TPositionResult
{
    quint8 ClbType;
    quint8 CurrPos;
    quint8 RemPos; // in 2D - 2T the percentage of points used
    quint8 Success;
    float Angles[3]; // heading, pitch, roll, degrees
    float Mags[3];
    quint16 USW;
};
#pragma pack(pop)
static_assert(sizeof(TClbResult) == 52);
static_assert(offsetof(TClbResult, Tm_c) == 4);
static_assert(offsetof(TClbResult, Hm0) == 40);
static_assert(sizeof(TPositionResult) == 30);
static_assert(offsetof(TPositionResult, Angles) == 4);
static_assert(offsetof(TPositionResult, Mags) == 16);
static_assert(offsetof(TPositionResult, USW) == 28);

// Frame sizes of the device's calibration replies.
constexpr int AckSize = 10;
constexpr int StartRecordSize = 58;
constexpr int PositionFrameSize = 38;
constexpr int ResultFrameSize = 60;
constexpr int RawDataSize = 352000;
constexpr int RawFrameSize = RawDataSize + 8;

// Indices of ButtonStates.
enum TButton : quint8 {
    BtnGet = 0,
    BtnClear = 1,
    BtnRead = 2,
    BtnStart = 3,
    BtnNext = 4,
    BtnStopRun = 5,
    BtnAccept = 6,
    BtnExit = 7,
    BtnInputs = 8,
    BtnBias = 9,
    BtnFinish = 10,
    ButtonCount = 11
};
using TButtonStates = std::array<bool, ButtonCount>;

// What the host handed over; kept while the library stays loaded.
struct TStartValues
{
    qint32 ProgramType = 0;
    QString SerialName = QStringLiteral("COM1");
    qint32 SerialRate = 115200;
    quint16 AccumulationTime = 10;
    float Latitude = 50.0f;
    float Longitude = 30.0f;
    float Altitude = 15.0f;
    float MdecDate = 2012.0027f;
};

// The rest of a raw-data frame the device was left sending (outputleft.h); Port empty: none.
struct TOutputLeft
{
    QString Port;
    quint32 Rate = 0;
    qint64 BytesLeft = 0;
    qint64 AtMs = 0; // on the steady clock of outputleft.cpp
};

struct TSharedState
{
    TPrmData PrmData{};
    TClbResult ClbResult{};
    TPositionResult PositionResult{};
    QByteArray ClbRawData = QByteArray(RawDataSize, '\0');
    TWMMInput WMMInput{};
    TWMMResult WMMResult{};
    TButtonStates ButtonStates{};
    QString StatusText;
    QString StartStatusText;
    qint32 ProgressPosition = 0;
    qint32 ProgressMax = 0;
    bool ShowClbResult = false;
    bool UsedPtsMode = false;
    bool ShowClbData = false;
    bool ShowPositionResult = false;
    TOutputLeft OutputLeft;
};

// The one lock, the shared state and the start values (the latter under the same lock).
QMutex& StateLock();
TSharedState& State();        // StateLock() held
TStartValues& StartValues();  // StateLock() held

// Enables exactly the listed controls (indices of 11 or more are ignored).
void SetButtons(std::initializer_list<quint8> indices);
void SetButtonStates(const TButtonStates& states);
void SetStatusText(const QString& text);
void SetProgress(qint32 position, qint32 max);
void SetProgressPosition(qint32 position);

// A copy of what the refresh step shows, one-shot flags taken and cleared together with the
// records they announce; the raw data are copied only when their flag was set.
struct TRefreshCopy
{
    TButtonStates ButtonStates{};
    QString StatusText;
    qint32 ProgressPosition = 0;
    qint32 ProgressMax = 0;
    bool ShowClbResult = false;
    bool UsedPtsMode = false;
    bool ShowClbData = false;
    bool ShowPositionResult = false;
    TClbResult ClbResult{};
    TPositionResult PositionResult{};
    QByteArray ClbRawData;
};
TRefreshCopy TakeRefreshCopy();

// Every enable set SetButtons stores is also appended to *trace while one is given (tests).
void TraceButtons(QList<TButtonStates>* trace);

// Back to the state of a freshly loaded library (tests).
void ResetState();

} // namespace embedded
