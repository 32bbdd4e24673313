#pragma once

// The output data formats of the device: one row per format code 0..38 holding everything that
// depends on the code: how a run of it is started, what its data packages or sentences look like,
// which decoder slot of PData takes a sample, how large a recorded sample is in a ".bin" file, how
// many bytes per sample the output-rate rule counts, and the texts that name it to the user.
//
// Every piece of the program that depends on the format reads this table (the run start, the
// streaming step, the session files, the parameter rules, the views). A format whose decoder is
// not written yet has empty decoder slots: the streaming step then ignores its packages.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <array>
#include <span>

class PData;
struct P_Data;

// The one-byte output data format code (parameter image byte 2204). The nine codes 1, 4, 5, 7,
// 8, 9, 10, 22 and 23 name no format.
enum P_OutputDataFormat : quint8 {
    FullOutput = 0,
    QuaternionOfOrientation = 2,
    OrientSensorsOutputC = 3,
    Main = 6,
    TALVOSensors = 11,
    TALVOFull = 12,
    TALVOOPVT = 13,
    TALVOMin = 14,
    QuilletFull = 15,
    QuilletCalibr = 16,
    QuilletMin = 17,
    Quillet_NMEA = 18,
    TSS1 = 19,
    TALVO_NMEA = 20,
    INSSensorsNMEA = 21,
    TALVOQPVT = 24,
    QuilletQuater = 25,
    IMU_ADC = 26,
    IMUClb = 27,
    IMU_NMEA = 28,
    TALVOOPVT2A = 29,
    TALVOOPVT2AHR = 30,
    TALVOOPVT2AW = 31,
    TALVOOPVTHSS = 32,
    TSS1HEHDT = 33,
    SeatexCombined = 34,
    IMU_GA = 35,
    TALVOOPVTAD = 36,
    TALVOOPVTHSSHR = 37,
    QuilletCalibrHR = 38,
};
Q_DECLARE_METATYPE(P_OutputDataFormat)

inline constexpr int kOutputFormatCodes = 39;   // codes 0..38
inline constexpr quint8 kNoFormatStartCommand = 0x80;
inline constexpr int kNoFormatRateLength = 42;
inline constexpr quint8 kRequestStartCommand = 0xC1;

enum class PFormatKind : quint8 {
    None,           // the code names no format
    Binary,         // a device package of fixed length
    Sentence,       // one text sentence per sample
    SentenceGroup,  // several sentences per sample, assembled by a checker
};

// One sentence of a text format: its head and the accepted lengths, counted from the head to the
// line feed; 0 where the length is not fixed. Formats 18, 20 and 21 have a high-resolution variant
// two characters longer.
struct PSentenceSpec
{
    const char *head = nullptr;
    quint16 length = 0;
    quint16 lengthHr = 0;
};

// Decoder slot of a binary format: the payload (the package from its byte 6, at least
// `payloadSize` bytes) decoded into PData::current. A text format's row names the decoder slot
// of its parsed payload record, through which a session replays its recorded samples.
using PPayloadDecodeFn = void (*)(PData &data, const char *payload);
// Parser and decoder slot of a text format: the sentences of one sample, in the order of the
// format's sentence list, parsed into the payload record and decoded; false when the parser
// rejects them (nothing then counts as a sample).
using PSentenceDecodeFn = bool (*)(PData &data, std::span<const QByteArray> sentences);
// Encoding slot: a sample encoded back into its session-file record of `size` bytes. The record
// is zero-cleared before the slot fills it.
using PRecordEncodeFn = void (*)(const PData &data, const P_Data &sample, char *record);

struct PPayloadDecoder
{
    PPayloadDecodeFn fn = nullptr;
    quint16 payloadSize = 0;   // size of the payload record the slot takes
    const char *slot = nullptr;
    explicit constexpr operator bool() const { return fn != nullptr; }
};

struct PSentenceDecoder
{
    PSentenceDecodeFn fn = nullptr;
    const char *slot = nullptr;
    explicit constexpr operator bool() const { return fn != nullptr; }
};

struct PRecordEncoder
{
    PRecordEncodeFn fn = nullptr;
    quint16 size = 0;          // size of the record the slot writes
    const char *slot = nullptr;
    explicit constexpr operator bool() const { return fn != nullptr; }
};

struct POutputFormat
{
    quint8 code = 0;
    PFormatKind kind = PFormatKind::None;
    const char *name = "";            // enumerator name
    quint8 startCommand = kNoFormatStartCommand;
    // Binary formats: whole package length N (payload N - 8 bytes from byte 6, sum in N-2, N-1),
    // and whether byte 3 of every data package repeats the start command.
    quint16 packageLength = 0;
    bool dataCodeInByte3 = false;
    // Text formats: the sentences of one sample, in order.
    std::array<PSentenceSpec, 6> sentences{};
    quint8 sentenceCount = 0;
    const char *rawTextExtension = nullptr;   // the raw text capture's extension
    quint8 rawTextSentences = 1;              // how many of a sample's sentences it captures
    const char *payloadRecord = nullptr;      // the payload record type the decoder slot takes
    quint16 binRecordSize = 0;   // bytes per sample record in a ".bin" file; 0: nothing recorded
    quint16 rateLength = kNoFormatRateLength;   // bytes per sample the output-rate rule counts
    bool statusWord = false;     // the status word arrives in seven sub-frames
    bool baroData = false;       // the payload carries barometric data
    const char *optionText = nullptr;   // label in the test options; none for 0, 2, 3, 6
    const char *viewText = nullptr;     // title of the running format in the run view
    PPayloadDecoder decoder{};
    PSentenceDecoder sentenceDecoder{};
    PRecordEncoder encoder{};

    constexpr bool isFormat() const { return kind != PFormatKind::None; }
    constexpr bool isBinary() const { return kind == PFormatKind::Binary; }
    constexpr bool isText() const { return kind == PFormatKind::Sentence || kind == PFormatKind::SentenceGroup; }
    constexpr int payloadSize() const { return packageLength > 8 ? packageLength - 8 : 0; }
    bool hasHighResolutionVariant() const { return sentenceCount == 1 && sentences[0].lengthHr != 0; }
    // The format can be decoded (its decoder slots are plugged in).
    bool isDecodable() const { return isBinary() ? bool(decoder) : isText() ? bool(sentenceDecoder) : false; }
    QString option() const;   // translated texts ("" where there is none)
    QString view() const;
};

// The 39 rows, indexed by code.
std::span<const POutputFormat, kOutputFormatCodes> outputFormats();
// The row of a code; a code above 38 gets the row of a code without a format (start 0x80, rate
// length 42, nothing decoded or recorded).
const POutputFormat &outputFormat(int code);

// Start command of a code: column Start for 0..38, 0x80 above.
quint8 startCommandOf(int code);
// The seven-part status word formats: 0, 11, 12, 15 and 26.
bool isStatusWordFormat(int code);
// The codes that name a format, in ascending order.
QList<quint8> formatCodes();

// The ADC-data run: no format code; a 30-byte package (payload 22 bytes, sum in 28 and 29),
// decoded by PData::setAdcData and recorded as 22-byte ".dat" records.
struct PAdcDataRun
{
    static constexpr quint8 StartCommand = 0x06;
    static constexpr int PackageLength = 30;
    static constexpr int PayloadSize = 22;
    static constexpr int DatRecordSize = 22;
    PPayloadDecoder decoder{};
    PRecordEncoder encoder{};
};
const PAdcDataRun &adcDataRun();

// ---- Checks of packages and sentences ----------------------------------------------------------

// A binary data package of a format of length n: at least n bytes, and the 16-bit little-endian
// value in bytes n-2 and n-1 equals the byte sum of bytes 2..n-3. Bytes beyond n are ignored.
bool checkFormatPackage(QByteArrayView package, int n);

// False for 5 characters or fewer; otherwise the exclusive-or of the characters from index 1 to
// index length-6 equals the two characters at length-4 and length-3 read as a hexadecimal number
// (an unreadable number counts as 0).
bool checkNmeaSum(QByteArrayView sentence);
// The text (up to its first zero byte) starts with head and ends with tail, case-sensitively.
bool checkSentenceFrame(QByteArrayView sentence, QByteArrayView head, QByteArrayView tail);
// checkNmeaSum, longer than head + 2 characters, and framed by head and "\r\n".
bool checkSentence(QByteArrayView sentence, QByteArrayView head);
