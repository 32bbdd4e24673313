// Fuzz target of the angle test's result-file loader. Checked on every input, under a point and
// under a comma locale:
// - nothing crashes or writes outside the tables, whatever the file holds;
// - every non-blank line is either loaded or reported, with its own line number;
// - a loaded line names indices inside the tables, and the lines formatted again read back;
// - the position log never passes its last entry.

#include "plugins/accuracy/anglestats.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "result-file loader property broken: %s\n", what);
    std::abort();
}

void loadUnder(const QLocale& locale, const QByteArray& bytes)
{
    using namespace accuracy;
    QLocale::setDefault(locale);
    QString text = QString::fromLatin1(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = text.split(QLatin1Char('\n'));

    auto tables = std::make_unique<TAnglesTables>();
    const TLoadResult result = LoadResultLines(*tables, lines);

    int nonBlank = 0;
    for (const QString& line : lines)
        nonBlank += line.trimmed().isEmpty() ? 0 : 1;
    if (result.empty != (nonBlank == 0))
        fail("an empty file was not told apart");
    if (result.errors.size() + result.lines.size() != nonBlank)
        fail("a line was neither loaded nor reported");
    int previous = 0;
    for (const TLoadError& e : result.errors) {
        if (e.line <= previous || e.line > lines.size() || lines.at(e.line - 1).trimmed().isEmpty())
            fail("a reported line number is wrong");
        if (e.message.isEmpty())
            fail("a bad line was reported without a message");
        previous = e.line;
    }
    if (result.highestDevice >= kAngleDevices || (result.highestDevice < 0) != result.lines.isEmpty())
        fail("the highest device is wrong");
    for (const QString& line : result.lines) {
        TResultLine once;
        if (!ParseResultLine(line, &once))
            fail("a line formatted again does not read back");
        if (once.position >= kAnglePositions || once.temperature >= kAngleTemperatures || once.device >= kAngleDevices)
            fail("a loaded line names an index outside the tables");
        if (!ParseResultLine(FormatResultLine(*tables, once.name, once.position, once.temperature, once.device), &once))
            fail("the tables give a line that does not read back");
    }
    if (tables->PositionCounter[0] > kPositionLogEntries)
        fail("the position log ran past its end");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    loadUnder(QLocale::c(), bytes);
    loadUnder(QLocale(QLocale::German, QLocale::Germany), bytes);
    return 0;
}
