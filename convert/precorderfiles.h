#pragma once

// The recorder's calibration files, each one whole device package as received (6-byte head,
// payload, 2-byte sum; neither head nor sum is checked): the calibration data file (".cd*",
// 22000 records of two i16 and three f32) and the calibration parameters file (".cp*", the
// result of one position in 38 bytes or of the whole calibration in 60 bytes). Each becomes the
// text file "<folder>/<base name>-<suffix>.txt" next to it.

#include <QString>

struct FileWriteFailure;

inline constexpr int kRecorderDataFileSize = 352008;
inline constexpr int kRecorderDataRecords = 22000;
inline constexpr int kRecorderPositionFileSize = 38;
inline constexpr int kRecorderResultFileSize = 60;

// The text file a recorder file is written to.
QString recorderTextFileName(const QString& fileName);

// True when the text file was written whole. A recorder file that cannot be read or converted
// leaves its text file empty; a text file that cannot be written whole keeps the bytes of an
// earlier one, leaves no new one and says why in *failure (when given).
bool convertRecorderCdxToTxt(const QString& fileName, FileWriteFailure* failure = nullptr);
bool convertRecorderCpxToTxt(const QString& fileName, FileWriteFailure* failure = nullptr);
