#pragma once

// Parsers of the text sentences the device streams. Each turns the bytes of one sentence (or
// of the sentences of one sample) into its fixed payload record; they change nothing but the
// record they are given and read nothing outside the byte arrays.
//
// The comma-separated sentences are parsed alike: the text is the bytes up to the first zero
// byte, one Latin-1 character per byte, split at every comma with empty parts kept (part 0 is
// the head, the line end stays attached to the last part). A wrong number of parts gives false
// and leaves the record as it was. Otherwise the record is cleared and filled; parts that do not
// convert give 0; the result is false only when the status-word part (or the last part of a
// heading sentence) does not split at "*" into exactly two pieces, in which case the fields
// before it are already written. The head and the checksum are checked by the caller.

#include "decoding/sentencepayloads.h"

#include <QByteArray>
#include <span>

// Number of comma-separated parts (head included) of each sentence.
inline constexpr int kQuilletNmeaParts = 9;     // "$PAPR", short
inline constexpr int kTalvoNmeaParts = 14;      // "$PAPR", long
inline constexpr int kInsSensorsNmeaParts = 20; // "$PAPS"
inline constexpr int kImuNmeaParts = 15;        // "$PGAM"
inline constexpr int kHeadingParts = 3;         // "$HEHDT", "$GPHDT", "$GPHDM"
inline constexpr int kPsxnParts = 9;
inline constexpr int kGpvtgParts = 9;
inline constexpr int kGpvbwParts = 7;
inline constexpr int kGpvhwParts = 9;
// A TSS1 record is read from its first 27 characters: ":" and fixed columns, no checksum.
inline constexpr int kTSS1Length = 27;

// TSS1 record: hexadecimal horizontal (columns 1-2) and vertical (3-6) acceleration, then heave
// (9-12), roll (15-18) and pitch (21-24), each negated when the column before it holds "-".
// A column group that is missing or not a number gives 0. Always true.
bool parseTSS1Text(const QByteArray &sentence, P_TSS1_PL &record);

// "$PAPR" with 9 parts (format 18). Height, roll, pitch and heading are truncated toward zero.
// `heightScale` is 100, or 10000 for the high-resolution height.
bool parseQuilletNmeaSentence(const QByteArray &sentence, double heightScale, P_Quillet_NMEA_PL &record);

// "$PAPR" with 14 parts (format 20): position, height, attitude, time stamp and status.
bool parseTalvoNmeaSentence(const QByteArray &sentence, double heightScale, P_TALVO_NMEA_PL &record);

// "$PAPS" with 20 parts (format 21): as the long "$PAPR", plus angular rates and accelerations.
bool parseInsSensorsNmeaSentence(const QByteArray &sentence, double heightScale,
                                 P_INS_Sensors_NMEA_PL &record);

// "$PGAM" with 15 parts (format 28).
bool parseImuNmeaSentence(const QByteArray &sentence, P_IMU_NMEA_PL &record);

// A three-part heading sentence: "$HEHDT" and "$GPHDT" with the letter 'T', "$GPHDM" with 'M'.
bool parseHeadingSentence(const QByteArray &sentence, char letter, P_HeadingRecord &record);

// TSS1 record into bytes 0-8, "$HEHDT" into bytes 9-11; the result is that of "$HEHDT".
bool parseTSS1HehdtSentences(const QByteArray &tss1, const QByteArray &hehdt, P_TSS1_HEHDT_PL &record);

// The single sentences of the Seatex group.
bool parsePsxnSentence(const QByteArray &sentence, P_Seatex_PL &record);
bool parseGpvtgSentence(const QByteArray &sentence, P_GPVTG_PL &record);
// Speeds through water (parts 1, 2) and over ground (parts 4, 5), each with its status flag.
bool parseGpvbwSentence(const QByteArray &sentence, P_GPVBW_PL &record);
// Headings (parts 1, 3) and speed through water in knots (part 5) and km/h (part 7).
bool parseGpvhwSentence(const QByteArray &sentence, P_GPVHW_PL &record);

// The six sentences of one Seatex sample in their order: "$PSXN", "$GPHDT", "$GPHDM", "$GPVTG",
// "$GPVBW", "$GPVHW". The record is cleared first; the first sentence that fails ends the parse
// with false.
bool parseSeatexSentences(std::span<const QByteArray, 6> sentences, P_SeatexCombined_PL &record);
