/*
 * Answers, from one constant table indexed by format code, how an output data format is started,
 * framed, decoded, recorded and titled, and verifies received packages and sentences. Rows hold
 * plain function pointers; templates build them from PData members and take the record size from
 * the member's parameter type. A binary payload is copied into a record and handed to a PData
 * setter, text is first parsed into such a record, and the encoders go from a sample back to
 * record bytes. The payload path tests neither length nor sum, so checkFormatPackage belongs
 * before it. Record sizes are compared with the table columns during compilation.
 */
#include "kernel/poutputformats.h"

#include "decoding/pdata.h"
#include "decoding/psessionrecords.h"
#include "decoding/sentenceparsers.h"
#include "kernel/link/numeric.h"

#include <QCoreApplication>
#include <cstring>
#include <type_traits>

// ============================================================================================
// Slot adapters: a typed decoder or encoder slot of PData as a row's plain function pointer,
// with the size of the record it takes. The table checks the sizes against its columns at
// compile time.
// ============================================================================================

namespace {

// Left undefined on purpose of the specialisation below: a slot that is not a void, non-const
// PData member taking one const record reference matches nothing, and the build stops there.
template <typename Slot>
struct DecoderSlotTraits;
// Deduces the record type from the slot's own parameter, so the copy in decodePayload and the size
// in decoderOf follow the setter's signature without being written out in the table.
template <typename Pl>
struct DecoderSlotTraits<void (PData::*)(const Pl &)>
{
    using Payload = Pl;
};

template <typename Slot>
struct EncoderSlotTraits;
// Matches const members that take a sample and fill a record passed by reference. The record type
// found here gives both the buffer in encodeRecord and the size in encoderOf.
template <typename Pl>
struct EncoderSlotTraits<void (PData::*)(const P_Data &, Pl &) const>
{
    using Record = Pl;
};

// The slot is a template argument, not a runtime one, so each instantiation is an ordinary
// function whose address fits PPayloadDecodeFn. The payload must hold at least sizeof(Pl) bytes,
// the payloadSize that decoderOf stores beside the pointer; nothing here measures it.
template <auto Slot>
void decodePayload(PData &data, const char *payload)
{
    using Pl = typename DecoderSlotTraits<decltype(Slot)>::Payload;
    // Filling an object by memcpy is defined only for trivially copyable types.
    static_assert(std::is_trivially_copyable_v<Pl>);
    // Needs no initial value, since the copy below overwrites the whole record.
    Pl record;
    // Copied instead of cast, because the payload starts at byte 6 of a package and may not be
    // aligned for the record type.
    std::memcpy(&record, payload, sizeof record);
    (data.*Slot)(record);
}

// The reverse of decodePayload: the PData member fills a local record, whose bytes then go to the
// caller's buffer. That buffer needs room for sizeof(Pl) bytes, the size encoderOf stores, but no
// particular alignment.
template <auto Slot>
void encodeRecord(const PData &data, const P_Data &sample, char *out)
{
    using Pl = typename EncoderSlotTraits<decltype(Slot)>::Record;
    static_assert(std::is_trivially_copyable_v<Pl>);
    // The braces give a field that the encoder leaves untouched a defined value, so no leftover
    // stack content reaches the output.
    Pl record{};
    (data.*Slot)(sample, record);
    std::memcpy(out, &record, sizeof record);
}

// A single sentence through a parser of PData (member or static) and the decoder slot of the
// record it fills.
template <auto Parse, auto Decode>
bool decodeSentence(PData &data, std::span<const QByteArray> sentences)
{
    using Pl = typename DecoderSlotTraits<decltype(Decode)>::Payload;
    // Calling front() on an empty span is undefined, so no sentence at all counts as a rejected
    // sample.
    if (sentences.empty())
        return false;
    Pl record{};
    bool parsed;
    // A member parser needs the PData object while a static one is a plain function pointer. Each
    // call form is ill-formed for the other kind, so the choice must be made with if constexpr,
    // which drops the unused branch during instantiation.
    if constexpr (std::is_member_function_pointer_v<decltype(Parse)>)
        parsed = (data.*Parse)(sentences.front(), record);
    else
        parsed = Parse(sentences.front(), record);
    // A rejected sentence stops here, before the decoder slot sees the partly filled record.
    if (!parsed)
        return false;
    (data.*Decode)(record);
    return true;
}

// Written by hand because parseTSS1Text is a free function, whereas KV_SENTENCE_DECODER puts
// PData:: in front of the parser's name. The empty test comes first so that front() is not reached
// without a sentence.
bool decodeTss1(PData &data, std::span<const QByteArray> sentences)
{
    P_TSS1_PL record{};
    if (sentences.empty() || !parseTSS1Text(sentences.front(), record))
        return false;
    data.setTSS1Data(record);
    return true;
}

// Takes its sentences by position, in the order of row 33: the one headed ":" at index 0 and
// "$HEHDT" at index 1. Fewer than two are rejected; further ones are ignored.
bool decodeTss1Hehdt(PData &data, std::span<const QByteArray> sentences)
{
    P_TSS1_HEHDT_PL record{};
    if (sentences.size() < 2 || !PData::parseTSS1HEHDT_Data(sentences[0], sentences[1], record))
        return false;
    data.setTSS1HEHDT_Data(record);
    return true;
}

bool decodeSeatexCombined(PData &data, std::span<const QByteArray> sentences)
{
    P_SeatexCombined_PL record{};
    // The size test has to stand before first<6>(), which requires at least six elements. The
    // sentences must come in the order of row 34, from "$PSXN" to "$GPVHW".
    if (sentences.size() < 6 || !PData::parseSeatexCombinedData(sentences.first<6>(), record))
        return false;
    data.setSeatexCombinedData(record);
    return true;
}

// Builds a row's slot in one step, so pointer, record size and name describe the same member.
// Being constexpr, it lets the table be a constant that tableIsConsistent can examine during
// compilation.
template <auto Slot>
constexpr PPayloadDecoder decoderOf(const char *name)
{
    using Pl = typename DecoderSlotTraits<decltype(Slot)>::Payload;
    return {&decodePayload<Slot>, quint16(sizeof(Pl)), name};
}

template <auto Slot>
constexpr PRecordEncoder encoderOf(const char *name)
{
    using Pl = typename EncoderSlotTraits<decltype(Slot)>::Record;
    return {&encodeRecord<Slot>, quint16(sizeof(Pl)), name};
}

// For an encoder that already has the PRecordEncodeFn form and is not a PData member, as in row
// 26. The record type cannot be deduced from the char pointer, so the caller names it, and it must
// be the record that fn writes.
template <typename Record>
constexpr PRecordEncoder recordEncoder(PRecordEncodeFn fn, const char *name)
{
    return {fn, quint16(sizeof(Record)), name};
}

// The name string is made from the same token as the pointer, so renaming a slot changes both
// together. The tests in tableIsConsistent depend on that name being present.
#define KV_DECODER(slot) decoderOf<&PData::slot>("PData::" #slot)
#define KV_ENCODER(slot) encoderOf<&PData::slot>("PData::" #slot)
// The parser may be a member or a static function of PData; decodeSentence picks the call form.
// The decoder slot fixes the record type, so the parser must fill that same type.
#define KV_SENTENCE_DECODER(parse, slot) \
    PSentenceDecoder{&decodeSentence<&PData::parse, &PData::slot>, "PData::" #parse ", PData::" #slot}
#define KV_SENTENCE_FN(fn) PSentenceDecoder{&fn, #fn}
// Marks the literal for the translation tools and leaves it unchanged, which keeps the table
// constant. The context has to equal the one that option() and view() pass to translate(), or the
// lookup finds no entry and the source text is shown.
#define KV_TEXT(text) QT_TRANSLATE_NOOP("POutputFormat", text)

constexpr PFormatKind Binary = PFormatKind::Binary;
constexpr PFormatKind Sentence = PFormatKind::Sentence;
constexpr PFormatKind Group = PFormatKind::SentenceGroup;

// ============================================================================================
// The table. One row per code 0..38, in code order. Rows of formats whose decoders live in
// other files take their slots here as those decoders are written.
// ============================================================================================

constexpr std::array<POutputFormat, kOutputFormatCodes> kFormats = {{
    {.code = 0, .kind = Binary, .name = "FullOutput", .startCommand = 0x80, .packageLength = 42,
     .payloadRecord = "P_FullOutputDataPl", .binRecordSize = 34, .rateLength = 42, .statusWord = true,
     .viewText = KV_TEXT("Full output data"),
     .decoder = KV_DECODER(setFullOutputData), .encoder = KV_ENCODER(setReverseFullOutputData)},
    {.code = 1},
    {.code = 2, .kind = Binary, .name = "QuaternionOfOrientation", .startCommand = 0x82, .packageLength = 42,
     .payloadRecord = "P_QuaternionOfOrientationPl", .binRecordSize = 34, .rateLength = 42,
     .viewText = KV_TEXT("Quaternion of orientation"),
     .decoder = KV_DECODER(setQuaternionOfOrientationData), .encoder = KV_ENCODER(setReverseQuaternionOfOrientationData)},
    {.code = 3, .kind = Binary, .name = "OrientSensorsOutputC", .startCommand = 0x83, .packageLength = 42,
     .payloadRecord = "P_OrientSensorsOutputCPl", .binRecordSize = 34, .rateLength = 42,
     .viewText = KV_TEXT("Orientation + sensors outputs"),
     .decoder = KV_DECODER(setOrientSensorsOutputCData), .encoder = KV_ENCODER(setReverseOrientSensorsOutputCData)},
    {.code = 4},
    {.code = 5},
    {.code = 6, .kind = Binary, .name = "Main", .startCommand = 0x90, .packageLength = 24,
     .payloadRecord = "P_MainDataPl", .binRecordSize = 16, .rateLength = 24,
     .viewText = KV_TEXT("Main data"),
     .decoder = KV_DECODER(setMainData), .encoder = KV_ENCODER(setReverseMainData)},
    {.code = 7},
    {.code = 8},
    {.code = 9},
    {.code = 10},
    {.code = 11, .kind = Binary, .name = "TALVOSensors", .startCommand = 0x50, .packageLength = 92, .dataCodeInByte3 = true,
     .payloadRecord = "P_TALVO_SensorsOutputDataPL", .binRecordSize = 84, .rateLength = 92, .statusWord = true,
     .optionText = KV_TEXT("TALVO Sensors"), .viewText = KV_TEXT("TALVO Sensors output data"),
     .decoder = KV_DECODER(setTALVOSensorsOutputData), .encoder = KV_ENCODER(setReverseTALVOSensorsOutputData)},
    {.code = 12, .kind = Binary, .name = "TALVOFull", .startCommand = 0x51, .packageLength = 102, .dataCodeInByte3 = true,
     .payloadRecord = "P_TALVO_FullOutputDataPL", .binRecordSize = 94, .rateLength = 102, .statusWord = true,
     .optionText = KV_TEXT("TALVO ADC Data"), .viewText = KV_TEXT("TALVO ADC Data"),
     .decoder = KV_DECODER(setTALVOFullOutputData), .encoder = KV_ENCODER(setReverseTALVOFullOutputData)},
    {.code = 13, .kind = Binary, .name = "TALVOOPVT", .startCommand = 0x52, .packageLength = 100, .dataCodeInByte3 = true,
     .payloadRecord = "P_TALVO_OPVTOutputDataPL", .binRecordSize = 92, .rateLength = 100, .baroData = true,
     .optionText = KV_TEXT("TALVO OPVT Output"), .viewText = KV_TEXT("TALVO OPVT output data"),
     .decoder = KV_DECODER(setTALVOOPVTOutputData), .encoder = KV_ENCODER(setReverseTALVOOPVTOutputData)},
    {.code = 14, .kind = Binary, .name = "TALVOMin", .startCommand = 0x53, .packageLength = 50, .dataCodeInByte3 = true,
     .payloadRecord = "P_TALVO_MinOutputDataPL", .binRecordSize = 42, .rateLength = 50,
     .optionText = KV_TEXT("TALVO Minimal Data"), .viewText = KV_TEXT("TALVO Minimal output data"),
     .decoder = KV_DECODER(setTALVOMinOutputData), .encoder = KV_ENCODER(setReverseTALVOMinOutputData)},
    {.code = 15, .kind = Binary, .name = "QuilletFull", .startCommand = 0x31, .packageLength = 60, .dataCodeInByte3 = true,
     .payloadRecord = "P_Quillet_FullOutputDataPL", .binRecordSize = 52, .rateLength = 60, .statusWord = true,
     .optionText = KV_TEXT("Quillet ADC Data"), .viewText = KV_TEXT("Quillet ADC Data"),
     .decoder = KV_DECODER(setQuilletFullOutputData), .encoder = KV_ENCODER(setReverseQuilletFullOutputData)},
    {.code = 16, .kind = Binary, .name = "QuilletCalibr", .startCommand = 0x32, .packageLength = 62, .dataCodeInByte3 = true,
     .payloadRecord = "P_Quillet_CalibrOutputDataPL", .binRecordSize = 54, .rateLength = 62, .baroData = true,
     .optionText = KV_TEXT("Quillet Calibrated Data"), .viewText = KV_TEXT("Quillet Calibrated data"),
     .decoder = KV_DECODER(setQuilletCalibrOutputData), .encoder = KV_ENCODER(setReverseQuilletCalibrOutputData)},
    {.code = 17, .kind = Binary, .name = "QuilletMin", .startCommand = 0x33, .packageLength = 42, .dataCodeInByte3 = true,
     .payloadRecord = "P_Quillet_MinOutputDataPL", .binRecordSize = 34, .rateLength = 42,
     .optionText = KV_TEXT("Quillet Minimal Data"), .viewText = KV_TEXT("Quillet Minimal output data"),
     .decoder = KV_DECODER(setQuilletMinOutputData), .encoder = KV_ENCODER(setReverseQuilletMinOutputData)},
    {.code = 18, .kind = Sentence, .name = "Quillet_NMEA", .startCommand = 0x34,
     .sentences = {{{"$PAPR", 58, 60}}}, .sentenceCount = 1, .rawTextExtension = "nmea",
     .payloadRecord = "P_Quillet_NMEA_PL", .binRecordSize = 24, .rateLength = 60,
     .optionText = KV_TEXT("Quillet NMEA"), .viewText = KV_TEXT("Quillet NMEA"),
     .decoder = KV_DECODER(setQuillet_NMEA_Data), .sentenceDecoder = KV_SENTENCE_DECODER(parseQuillet_NMEA_Data, setQuillet_NMEA_Data), .encoder = KV_ENCODER(setReverseQuillet_NMEA_Data)},
    {.code = 19, .kind = Sentence, .name = "TSS1", .startCommand = 0x35,
     .sentences = {{{":", 27, 0}}}, .sentenceCount = 1, .rawTextExtension = "tss1",
     .payloadRecord = "P_TSS1_PL", .binRecordSize = 9, .rateLength = 27,
     .optionText = KV_TEXT("TSS1"), .viewText = KV_TEXT("TSS1"),
     .decoder = KV_DECODER(setTSS1Data), .sentenceDecoder = KV_SENTENCE_FN(decodeTss1), .encoder = KV_ENCODER(setReverseTSS1Data)},
    {.code = 20, .kind = Sentence, .name = "TALVO_NMEA", .startCommand = 0x54,
     .sentences = {{{"$PAPR", 93, 95}}}, .sentenceCount = 1, .rawTextExtension = "nmea",
     .payloadRecord = "P_TALVO_NMEA_PL", .binRecordSize = 36, .rateLength = 95,
     .optionText = KV_TEXT("TALVO NMEA "), .viewText = KV_TEXT("TALVO NMEA"),
     .decoder = KV_DECODER(setTALVO_NMEA_Data), .sentenceDecoder = KV_SENTENCE_DECODER(parseTALVO_NMEA_Data, setTALVO_NMEA_Data), .encoder = KV_ENCODER(setReverseTALVONmeaData)},
    {.code = 21, .kind = Sentence, .name = "INSSensorsNMEA", .startCommand = 0x55,
     .sentences = {{{"$PAPS", 141, 143}}}, .sentenceCount = 1, .rawTextExtension = "nmea",
     .payloadRecord = "P_INS_Sensors_NMEA_PL", .binRecordSize = 60, .rateLength = 143,
     .optionText = KV_TEXT("INS Sensors NMEA"), .viewText = KV_TEXT("INS Sensors NMEA"),
     .decoder = KV_DECODER(setINSSensorsNMEAData), .sentenceDecoder = KV_SENTENCE_DECODER(parseINSSensorsNMEAData, setINSSensorsNMEAData), .encoder = KV_ENCODER(setReverseINSSensorsNMEAData)},
    {.code = 22},
    {.code = 23},
    {.code = 24, .kind = Binary, .name = "TALVOQPVT", .startCommand = 0x56, .packageLength = 102, .dataCodeInByte3 = true,
     .payloadRecord = "P_TALVO_QPVTOutputDataPL", .binRecordSize = 94, .rateLength = 102, .baroData = true,
     .optionText = KV_TEXT("TALVO QPVT Output"), .viewText = KV_TEXT("TALVO QPVT output data"),
     .decoder = KV_DECODER(setTALVOQPVTOutputData), .encoder = KV_ENCODER(setReverseTALVOQPVTOutputData)},
    {.code = 25, .kind = Binary, .name = "QuilletQuater", .startCommand = 0x36, .packageLength = 64, .dataCodeInByte3 = true,
     .payloadRecord = "P_Quillet_QuaterOutputDataPL", .binRecordSize = 56, .rateLength = 64, .baroData = true,
     .optionText = KV_TEXT("Quillet Quaternion Data"), .viewText = KV_TEXT("Quillet Quaternion data"),
     .decoder = KV_DECODER(setQuilletQuaterOutputData), .encoder = KV_ENCODER(setReverseQuilletQuaterOutputData)},
    {.code = 26, .kind = Binary, .name = "IMU_ADC", .startCommand = 0x8C, .packageLength = 38, .dataCodeInByte3 = true,
     .payloadRecord = "P_IMU_ADC_DataPl", .binRecordSize = 30, .rateLength = 38, .statusWord = true,
     .optionText = KV_TEXT("IMU ADC Data"), .viewText = KV_TEXT("IMU ADC Data"),
     .decoder = KV_DECODER(setIMU_ADC_Data),
     .encoder = recordEncoder<P_ImuAdcBinRecord>(&encodeImuAdcBinRecord, "encodeImuAdcBinRecord")},
    {.code = 27, .kind = Binary, .name = "IMUClb", .startCommand = 0x8D, .packageLength = 38, .dataCodeInByte3 = true,
     .payloadRecord = "P_IMUClbDataPl", .binRecordSize = 30, .rateLength = 38,
     .optionText = KV_TEXT("IMU Calibrated Data"), .viewText = KV_TEXT("IMU Calibrated Data"),
     .decoder = KV_DECODER(setIMUClbData), .encoder = KV_ENCODER(setReverseIMUClbData)},
    {.code = 28, .kind = Sentence, .name = "IMU_NMEA", .startCommand = 0x8E,
     .sentences = {{{"$PGAM", 115, 0}}}, .sentenceCount = 1, .rawTextExtension = "nmea",
     .payloadRecord = "P_IMU_NMEA_PL", .binRecordSize = 50, .rateLength = 115,
     .optionText = KV_TEXT("IMU NMEA"), .viewText = KV_TEXT("IMU NMEA"),
     .decoder = KV_DECODER(setIMU_NMEA_Data), .sentenceDecoder = KV_SENTENCE_DECODER(parseIMU_NMEA_Data, setIMU_NMEA_Data), .encoder = KV_ENCODER(setReverseIMU_NMEA_Data)},
    {.code = 29, .kind = Binary, .name = "TALVOOPVT2A", .startCommand = 0x57, .packageLength = 109, .dataCodeInByte3 = true,
     .payloadRecord = "P_TALVO_OPVT2AOutputDataPL", .binRecordSize = 101, .rateLength = 109, .baroData = true,
     .optionText = KV_TEXT("TALVO OPVT2A Output"), .viewText = KV_TEXT("TALVO OPVT2A output data"),
     .decoder = KV_DECODER(setTALVOOPVT2AOutputData), .encoder = KV_ENCODER(setReverseTALVOOPVT2AOutputData)},
    {.code = 30, .kind = Binary, .name = "TALVOOPVT2AHR", .startCommand = 0x58, .packageLength = 137, .dataCodeInByte3 = true,
     .payloadRecord = "P_TALVO_OPVT2AHROutputDataPL", .binRecordSize = 129, .rateLength = 137, .baroData = true,
     .optionText = KV_TEXT("TALVO OPVT2AHR Output"), .viewText = KV_TEXT("TALVO OPVT2AHR output data"),
     .decoder = KV_DECODER(setTALVOOPVT2AHROutputData), .encoder = KV_ENCODER(setReverseTALVOOPVT2AHROutputData)},
    {.code = 31, .kind = Binary, .name = "TALVOOPVT2AW", .startCommand = 0x59, .packageLength = 111, .dataCodeInByte3 = true,
     .payloadRecord = "P_TALVO_OPVT2AWOutputDataPL", .binRecordSize = 103, .rateLength = 111, .baroData = true,
     .optionText = KV_TEXT("TALVO OPVT2AW Output"), .viewText = KV_TEXT("TALVO OPVT2AW output data"),
     .decoder = KV_DECODER(setTALVOOPVT2AWOutputData), .encoder = KV_ENCODER(setReverseTALVOOPVT2AWOutputData)},
    {.code = 32, .kind = Binary, .name = "TALVOOPVTHSS", .startCommand = 0x60, .packageLength = 153, .dataCodeInByte3 = true,
     .payloadRecord = "P_TALVO_OPVTHSSOutputDataPL", .binRecordSize = 145, .rateLength = 153, .baroData = true,
     .optionText = KV_TEXT("TALVO OPVTHSS Output"), .viewText = KV_TEXT("TALVO OPVTHSS output data"),
     .decoder = KV_DECODER(setTALVOOPVTHSSOutputData), .encoder = KV_ENCODER(setReverseTALVOOPVTHSSOutputData)},
    {.code = 33, .kind = Group, .name = "TSS1HEHDT", .startCommand = 0x42,
     .sentences = {{{":", 27, 0}, {"$HEHDT", 20, 0}}}, .sentenceCount = 2, .rawTextExtension = "tss1_hehdt", .rawTextSentences = 2,
     .payloadRecord = "P_TSS1_HEHDT_PL", .binRecordSize = 12, .rateLength = 47,
     .optionText = KV_TEXT("TSS1+HEHDT"), .viewText = KV_TEXT("TSS1+HEHDT"),
     .decoder = KV_DECODER(setTSS1HEHDT_Data), .sentenceDecoder = KV_SENTENCE_FN(decodeTss1Hehdt), .encoder = KV_ENCODER(setReverseTSS1HEHDT_Data)},
    {.code = 34, .kind = Group, .name = "SeatexCombined", .startCommand = 0x43,
     .sentences = {{{"$PSXN", 0, 0}, {"$GPHDT", 0, 0}, {"$GPHDM", 0, 0}, {"$GPVTG", 0, 0}, {"$GPVBW", 0, 0}, {"$GPVHW", 0, 0}}},
     .sentenceCount = 6, .rawTextExtension = "seatex",
     .payloadRecord = "P_SeatexCombined_PL", .binRecordSize = 84, .rateLength = 63,
     .optionText = KV_TEXT("Seatex Data"), .viewText = KV_TEXT("Seatex Data"),
     .decoder = KV_DECODER(setSeatexCombinedData), .sentenceDecoder = KV_SENTENCE_FN(decodeSeatexCombined), .encoder = KV_ENCODER(setReverseSeatexCombinedData)},
    {.code = 35, .kind = Binary, .name = "IMU_GA", .startCommand = 0x8F, .packageLength = 40, .dataCodeInByte3 = true,
     .payloadRecord = "P_IMU_GA_DataPl", .binRecordSize = 32, .rateLength = 40,
     .optionText = KV_TEXT("IMU GA Data"), .viewText = KV_TEXT("IMU GA Data"),
     .decoder = KV_DECODER(setIMU_GA_Data), .encoder = KV_ENCODER(setReverseIMU_GA_Data)},
    {.code = 36, .kind = Binary, .name = "TALVOOPVTAD", .startCommand = 0x61, .packageLength = 185, .dataCodeInByte3 = true,
     .payloadRecord = "P_TALVO_OPVTADOutputDataPL", .binRecordSize = 177, .rateLength = 185, .baroData = true,
     .optionText = KV_TEXT("TALVO OPVTAD Output"), .viewText = KV_TEXT("TALVO OPVTAD output data"),
     .decoder = KV_DECODER(setTALVOOPVTADOutputData), .encoder = KV_ENCODER(setReverseTALVOOPVTADOutputData)},
    {.code = 37, .kind = Binary, .name = "TALVOOPVTHSSHR", .startCommand = 0x64, .packageLength = 159, .dataCodeInByte3 = true,
     .payloadRecord = "P_TALVO_OPVTHSSHROutputDataPL", .binRecordSize = 151, .rateLength = 159, .baroData = true,
     .optionText = KV_TEXT("TALVO OPVTHSSHR Output"), .viewText = KV_TEXT("TALVO OPVTHSSHR output"),
     .decoder = KV_DECODER(setTALVOOPVTHSSHROutputData), .encoder = KV_ENCODER(setReverseTALVOOPVTHSSHROutputData)},
    {.code = 38, .kind = Binary, .name = "QuilletCalibrHR", .startCommand = 0x37, .packageLength = 80, .dataCodeInByte3 = true,
     .payloadRecord = "P_Quillet_CalibrHROutputDataPL", .binRecordSize = 72, .rateLength = 80, .baroData = true,
     .optionText = KV_TEXT("Quillet Calibrated HR Data"), .viewText = KV_TEXT("Quillet Calibrated HR data"),
     .decoder = KV_DECODER(setQuilletCalibrHROutputData), .encoder = KV_ENCODER(setReverseQuilletCalibrHROutputData)},
}};

// The row that codes above 38 get.
constexpr POutputFormat kNoFormat{.code = 0xFF};

// Stands outside kFormats because this run has no format code. The loop in tableIsConsistent
// therefore does not reach it, and the last statement there compares both slots with the 22-byte
// sizes.
constexpr PAdcDataRun kAdcDataRun{
    .decoder = KV_DECODER(setAdcData),
    .encoder = KV_ENCODER(setReverseAdcData),
};

// Whether a slot is plugged in, in a form the compiler evaluates (every slot has its name).
constexpr bool plugged(const PPayloadDecoder &s) { return s.slot != nullptr; }
// These tests look at the name, while the slots' operator bool looks at the function pointer. The
// two agree as long as a slot has both or neither, which the helpers and macros above ensure.
constexpr bool plugged(const PSentenceDecoder &s) { return s.slot != nullptr; }
constexpr bool plugged(const PRecordEncoder &s) { return s.slot != nullptr; }

// Runs inside the static_assert below and returns false at the first row that breaks a rule, so
// changing a record's size without its columns, or the reverse, fails the build.
constexpr bool tableIsConsistent()
{
    for (int i = 0; i < kOutputFormatCodes; ++i) {
        const POutputFormat &f = kFormats[i];
        // outputFormat() indexes the table by code, so the position must equal the code. This also
        // catches a row left out: with 38 rows given, the last element would be default-built with
        // code 0 at index 38.
        if (f.code != i)
            return false;
        switch (f.kind) {
        // Rows written as just a code rely on the default member values. Callers can thus read a
        // start command of 0x80 and a rate length of 42 from them without first asking whether the
        // code names a format.
        case PFormatKind::None:
            if (f.startCommand != kNoFormatStartCommand || f.rateLength != kNoFormatRateLength
                || f.binRecordSize != 0 || plugged(f.decoder) || plugged(f.encoder) || plugged(f.sentenceDecoder))
                return false;
            break;
        // Eight bytes of a package are not payload: six in front and two for the sum. Code 11 has
        // length 92, so its decoder's record must be 92 - 8 = 84 bytes. The size is compared only
        // when a decoder is plugged in, so a row may exist before its decoder does.
        case PFormatKind::Binary:
            // A binary package's rate length is its package length; the payload fills it.
            if (f.packageLength <= 8 || f.rateLength != f.packageLength || f.sentenceCount != 0
                || plugged(f.sentenceDecoder)
                || (plugged(f.decoder) && f.decoder.payloadSize != f.packageLength - 8))
                return false;
            break;
        case PFormatKind::Sentence:
        // Both text kinds share these rules. The record comes from parsing, so its size is
        // unrelated to the text length: code 19 turns 27 characters into 9 bytes. The rate length
        // is not compared here; code 33 has 47, the sum of its sentence lengths 27 and 20, and
        // code 18 has 60, its longer variant.
        case PFormatKind::SentenceGroup:
            // The decoder slot of a text format takes its recorded payload record.
            if (f.packageLength != 0 || f.sentenceCount == 0 || !f.rawTextExtension
                || (plugged(f.decoder) && f.decoder.payloadSize != f.binRecordSize))
                return false;
            break;
        }
        // Applies to rows that name a format, whatever their kind. The option label is not
        // demanded, because codes 0, 2, 3 and 6 have none.
        if (f.isFormat() && (f.binRecordSize == 0 || !f.viewText))
            return false;
        // The encoder writes its whole record, so its size must be the step between samples in the
        // file. For a binary row this also ties recording to the payload: code 32 has 153 - 8 =
        // 145 bytes on both sides.
        if (plugged(f.encoder) && f.encoder.size != f.binRecordSize)
            return false;
    }
    // The encoder is required here, since an empty one has size 0 and fails against 22, while the
    // decoder may still be missing.
    return kAdcDataRun.encoder.size == PAdcDataRun::DatRecordSize
        && (!plugged(kAdcDataRun.decoder) || kAdcDataRun.decoder.payloadSize == PAdcDataRun::PayloadSize);
}
static_assert(tableIsConsistent(), "the output format table disagrees with its slots or columns");

// Reads two bytes with the low one first: 0x34 followed by 0x12 gives 0x1234. The casts to quint8
// keep a byte above 0x7F from being sign-extended into the upper half. The caller guarantees that
// at + 1 lies inside the view.
quint16 storedSumAt(QByteArrayView p, qsizetype at)
{
    return quint16(quint8(p[at]) | quint16(quint8(p[at + 1])) << 8);
}

// The text of a sentence up to its first zero byte.
QByteArrayView uptoZero(QByteArrayView s)
{
    // indexOf gives -1 when there is no zero byte, and then the whole view is returned. A zero in
    // first place gives an empty view. The result points into the caller's data and lives no
    // longer than it.
    const qsizetype z = s.indexOf('\0');
    return z < 0 ? s : s.first(z);
}

} // namespace

// ============================================================================================

QString POutputFormat::option() const
{
    // Translated at each call, so the text follows the translators installed at that moment. Rows
    // without a label give an empty string.
    return optionText ? QCoreApplication::translate("POutputFormat", optionText) : QString();
}

QString POutputFormat::view() const
{
    return viewText ? QCoreApplication::translate("POutputFormat", viewText) : QString();
}

// The span refers to a constant with static storage, so it may be kept for the whole run of the
// program. Its fixed extent of 39 is part of the type.
std::span<const POutputFormat, kOutputFormatCodes> outputFormats()
{
    return kFormats;
}

const POutputFormat &outputFormat(int code)
{
    // Negative codes also get kNoFormat, whose code is 0xFF. Codes inside the range that name no
    // format, such as 1, return their own row. Both operands are constants with static storage, so
    // the reference stays valid and no copy is made.
    return code >= 0 && code < kOutputFormatCodes ? kFormats[code] : kNoFormat;
}

quint8 startCommandOf(int code)
{
    // A result of 0x80 does not prove that the code names a format: code 0 has that command, and
    // code 1 or 50 gets it as the default. Use isFormat() on the row to tell them apart.
    return outputFormat(code).startCommand;
}

bool isStatusWordFormat(int code)
{
    return outputFormat(code).statusWord;
}

QList<quint8> formatCodes()
{
    QList<quint8> codes;
    // The order is ascending because tableIsConsistent ties each row's position to its code. With
    // nine codes unused, the list has 39 - 9 = 30 entries.
    for (const POutputFormat &f : kFormats) {
        if (f.isFormat())
            codes.append(f.code);
    }
    return codes;
}

const PAdcDataRun &adcDataRun()
{
    return kAdcDataRun;
}

// ============================================================================================
// Checks
// ============================================================================================

bool checkFormatPackage(QByteArrayView package, int n)
{
    // Guarantees that the two sum bytes can be read and that the summed count n - 4 is not
    // negative. Rows without a package length pass 0 here and are rejected.
    if (n < 8 || package.size() < n)
        return false;
    // For n = 42 the sum covers the 38 bytes from 2 to 39, and the stored value is in bytes 40 and
    // 41. The cast keeps the low 16 bits, so a larger sum wraps before it is compared.
    return quint16(byteSum(package, 2, n - 4)) == storedSumAt(package, n - 2);
}

namespace {
// Returns 0 to 15 for a digit in either letter case, for example 12 for 'C' and 'c', and -1 for
// other characters, which lets the caller choose the slower conversion.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
} // namespace

bool checkNmeaSum(QByteArrayView sentence)
{
    const qsizetype n = sentence.size();
    // All positions are counted back from the end, so at least six characters are needed to keep n
    // - 4 and n - 5 inside the sentence.
    if (n <= 5)
        return false;
    // Read as unsigned so that a character above 0x7F is not sign-extended, which would set bits
    // above the low eight in the sum.
    const auto *bytes = reinterpret_cast<const uchar *>(sentence.data());
    uint sum = bytes[1]; // index 1 always counts, as xorSum takes it
    // Stops before n - 5, the place of the '*' in front of the digits. For "$AB*03" with carriage
    // return and line feed, n is 8: the sum is 0x41 ^ 0x42 = 0x03, and the digits at indexes 4 and
    // 5 read as 3, so it matches.
    for (qsizetype i = 2; i < n - 5; ++i)
        sum ^= bytes[i];
    // The two digits are read in place; anything but two hex digits goes through Qt's
    // conversion, which decides what else it reads.
    const int high = hexDigit(sentence[n - 4]);
    const int low = hexDigit(sentence[n - 3]);
    uint stated = 0;
    if (high >= 0 && low >= 0) {
        stated = uint(high * 16 + low);
    } else {
        bool ok = false;
        // The copy limits the conversion to exactly these two characters, since the view goes on
        // with the line end.
        stated = QByteArray(sentence.data() + n - 4, 2).toUShort(&ok, 16);
        if (!ok)
            stated = 0;
    }
    return quint16(sum) == quint16(stated);
}

bool checkSentenceFrame(QByteArrayView sentence, QByteArrayView head, QByteArrayView tail)
{
    // Cutting at the first zero byte lets a sentence from a zero-padded buffer still end with its
    // tail.
    const QByteArrayView text = uptoZero(sentence);
    return text.startsWith(head) && text.endsWith(tail);
}

bool checkSentence(QByteArrayView sentence, QByteArrayView head)
{
    // The size test leaves at least one character between head and line end, so the two cannot
    // overlap: "$PAPR" needs 5 + 2 + 1 = 8 characters. The sum is located from the end of the
    // whole view, not from the first zero byte, so the sentence should be passed without padding.
    return checkNmeaSum(sentence) && sentence.size() > head.size() + 2
        && checkSentenceFrame(sentence, head, "\r\n");
}
