#pragma once
// A message that names files is wrapped between its words, never inside a path: a message box
// that has to wrap a long message breaks it at its blanks, and a path in it ("/tmp/data/x.bin")
// stays on one line.
//
// The text is shown as it is, with a word joiner (U+2060, which is not drawn) wherever the line
// breaking rules would allow a break inside a path. A path is taken to begin with "/" (or a drive
// and "\" or "/") at the start of a word and to end at the next blank; a path with blanks in it
// may still be broken at them.

#include <QString>

QString withPathsUnbroken(const QString &text);

// The character put inside paths to keep them whole.
constexpr QChar pathWordJoiner()
{
    return QChar(0x2060);
}
