#pragma once
// A message that names files is wrapped between its words, never inside a path: a message box
// that has to wrap a long message breaks it at its blanks, and a path in it ("/tmp/data/x.bin")
// stays on one line.
//
// The text is shown as it is, with a word joiner (U+2060, which is not drawn) wherever the line
// breaking rules would allow a break inside a path. A path is taken to begin with "/" (or a drive
// and "\" or "/") at the start of a word and to end at the next blank; a path with blanks in it
// may still be broken at them.
//
// A path wider than a line (`lineWidth`, measured by `width`; none given: no path is) is shown
// whole all the same, on as many lines as it takes: it may break after its separators, and only
// where a part between two of them is itself wider than a line, inside that part too. A zero-width
// space (U+200B, not drawn either) marks where.

#include <QString>
#include <QStringView>

#include <functional>

QString withPathsUnbroken(const QString &text, const std::function<qreal(QStringView)> &width = {},
                          qreal lineWidth = 0);

// The text as written: without the characters put in to keep its paths whole.
QString withoutPathJoiners(const QString &shown);

// The character put inside paths to keep them whole.
constexpr QChar pathWordJoiner()
{
    return QChar(0x2060);
}

// The character put inside a path wider than a line where it may break.
constexpr QChar pathBreak()
{
    return QChar(0x200B);
}
