/*
 * Copies a message while finding the paths in it, and puts undrawn characters into those paths to
 * steer line breaking. withPathsUnbroken() walks the text once and hands a path either to
 * joined(), which glues its break opportunities, or, when it measures wider than a line, to
 * wrapped(), which cuts it into runs that fit, glues each run and marks the cuts.
 * withoutPathJoiners() takes both characters out again, including those the message held from the
 * start.
 */
#include "kernel/link/messagepaths.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace {

constexpr QChar kWordJoiner = pathWordJoiner();
constexpr QChar kBreak = pathBreak();

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

bool startsWord(const QString &text, qsizetype i)
{
    if (i == 0)
        return true;
    const QChar before = text.at(i - 1);
    return before.isSpace() || before == QLatin1Char('(') || before == QLatin1Char('"') || before == QLatin1Char('\'')
        || before == QChar(0x00AB) || before == QChar(0x201C);
}

bool startsPath(const QString &text, qsizetype i)
{
    if (!startsWord(text, i))
        return false;
    const QChar c = text.at(i);
    if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
        return true;
    // The size check keeps both look-aheads inside the text; "C:" alone is not taken for a path.
    return c.isLetter() && i + 2 < text.size() && text.at(i + 1) == QLatin1Char(':')
        && (text.at(i + 2) == QLatin1Char('\\') || text.at(i + 2) == QLatin1Char('/'));
}

QString joined(const QString &path)
{
    QString out;
    out.reserve(path.size() * 2);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, path);
    qsizetype from = 0;
    // The end of the path is reported as a boundary too; stopping before it keeps a joiner from
    // gluing the path to what follows.
    for (qsizetype at = lines.toNextBoundary(); at > 0 && at < path.size(); at = lines.toNextBoundary()) {
        out += QStringView(path).mid(from, at - from);
        out += kWordJoiner;
        from = at;
    }
    out += QStringView(path).mid(from);
    return out;
}

// A path wider than a line: cut into runs that each fit one, after separators where it can be
// (several parts to a run), else inside a part too wide alone; each run kept whole.
QString wrapped(const QString &path, const std::function<qreal(QStringView)> &width, qreal lineWidth)
{
    QStringList parts;
    qsizetype from = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        // A separator closes the part it ends, and a leading one stays with the first part:
        // "/tmp/data/x.bin" gives "/tmp/", "data/" and "x.bin".
        if (isSeparator(path.at(i)) && i > 0) {
            parts.append(path.mid(from, i + 1 - from));
            from = i + 1;
        }
    }
    if (from < path.size())
        parts.append(path.mid(from));
    QStringList runs;
    QString run;
    const auto close = [&] {
        if (!run.isEmpty())
            runs.append(run);
        run.clear();
    };
    for (const QString &part : parts) {
        if (width(QString(run + part)) <= lineWidth) {
            run += part;
            continue;
        }
        close();
        if (width(part) <= lineWidth) {
            run = part;
            continue;
        }
        // A part wider than a line alone: as many characters to a run as fit (a surrogate pair
        // stays together).
        for (qsizetype i = 0; i < part.size();) {
            qsizetype n = (part.at(i).isHighSurrogate() && i + 1 < part.size()) ? 2 : 1;
            // The test for an empty run lets a single character wider than the line through, so
            // the loop still advances. The last run stays open, and the next part may join it.
            if (!run.isEmpty() && width(QString(run + part.mid(i, n))) > lineWidth)
                close();
            run += part.mid(i, n);
            i += n;
        }
    }
    close();
    QStringList shown;
    // Joiners go in after the measuring, so the widths compared are those of the bare text.
    for (const QString &r : runs)
        shown.append(joined(r));
    return shown.join(kBreak);
}

} // namespace

QString withoutPathJoiners(const QString &shown)
{
    return QString(shown).remove(kWordJoiner).remove(kBreak);
}

QString withPathsUnbroken(const QString &text, const std::function<qreal(QStringView)> &width, qreal lineWidth)
{
    QString out;
    out.reserve(text.size() + 16);
    qsizetype i = 0;
    while (i < text.size()) {
        if (!startsPath(text, i)) {
            out += text.at(i++);
            continue;
        }
        qsizetype end = i;
        // Only white space ends a path, so a closing quote or a full stop behind it is measured
        // and glued with it.
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        const QString path = text.mid(i, end - i);
        out += width && lineWidth > 0 && width(path) > lineWidth ? wrapped(path, width, lineWidth) : joined(path);
        i = end;
    }
    return out;
}
