#pragma once
// Stand-ins for the output-format table and the sentence checks until they land in kernel/.

#include <QByteArray>
#include <QtGlobal>

using P_OutputDataFormat = quint8;

namespace PRecognitionPending {
bool checkSentence(const QByteArray& sentence, const char* head);
bool checkSentenceFrame(const QByteArray& sentence, const char* head, const char* tail);
// Start-command byte and whole package length of a binary format whose byte 3 repeats the
// start byte; length 0 for any other code.
quint8 startByte(P_OutputDataFormat code);
int codedPackageLength(P_OutputDataFormat code);
} // namespace PRecognitionPending
