#include "kernel/link/messagepaths.h"

#include <QTextBoundaryFinder>

namespace {

constexpr QChar kWordJoiner = pathWordJoiner();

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
    return c.isLetter() && i + 2 < text.size() && text.at(i + 1) == QLatin1Char(':')
        && (text.at(i + 2) == QLatin1Char('\\') || text.at(i + 2) == QLatin1Char('/'));
}

QString joined(const QString &path)
{
    QString out;
    out.reserve(path.size() * 2);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, path);
    qsizetype from = 0;
    for (qsizetype at = lines.toNextBoundary(); at > 0 && at < path.size(); at = lines.toNextBoundary()) {
        out += QStringView(path).mid(from, at - from);
        out += kWordJoiner;
        from = at;
    }
    out += QStringView(path).mid(from);
    return out;
}

} // namespace

QString withPathsUnbroken(const QString &text)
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
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        out += joined(text.mid(i, end - i));
        i = end;
    }
    return out;
}
