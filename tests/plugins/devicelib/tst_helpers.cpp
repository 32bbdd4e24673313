// Folders, words, rounding, locale formatting, text files, file names and the clock.

#include "plugins/devicelib/helpers.h"
#include "plugins/devicelib/mui.h"
#include "plugins/devicelib/services.h"

#include "tests/support/earlierfiles.h"
#include "tests/support/fulldisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace devicelib;

namespace {
// Only the address matters: ownModuleGivesTheProgramFolder passes it to ModuleFileName, which has
// to map it back to the file of the module holding this function, here the test program itself. It
// is not called, so the body stays empty.
void functionOfThisProgram() {}
} // namespace

// Calls the devicelib functions directly and compares their results with fixed values. Qt Test
// runs the private slots as tests and feeds each one that has a matching _data slot once per row.
// The default locale and the clock are process-wide state that some tests change, so cleanup()
// puts both back before the next row or test starts. The file tests work in temporary folders, on
// earlier files prepared by the support classes, or on a file system that is filled up first.
class TestHelpers : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void programFolder_data();
    void programFolder();
    void ownModuleGivesTheProgramFolder();
    void createDirMakesOneLevel();
    void extractWord_data();
    void extractWord();
    void roundHalvesToEven_data();
    void roundHalvesToEven();
    void numbersAndDatesInTheDefaultLocale();
    void numbersKeepAsciiDigitsAndSigns_data();
    void numbersKeepAsciiDigitsAndSigns();
    void textFilesIn8BitWithCrLf();
    void textFileThatCannotBeWritten();
    void textFilesOverEarlierOnesKeepWhatTheyWere_data();
    void textFilesOverEarlierOnesKeepWhatTheyWere();
    void pluginFilesOnAFullDiskKeepTheEarlierOnes_data();
    void pluginFilesOnAFullDiskKeepTheEarlierOnes();
    void fileNamesKeepLettersDigitsDashUnderscore_data();
    void fileNamesKeepLettersDigitsDashUnderscore();
    void clockCanBeSet();
};

// Qt Test finds this slot by its name and runs it after every test function and every data row,
// also when a check has failed and left the test early. Resets at the end of the tests themselves
// would be skipped in that case.
void TestHelpers::cleanup()
{
    QLocale::setDefault(QLocale::c());
    // An empty function brings back the system time; clockCanBeSet relies on the same rule.
    SetClock({});
}

// The file name goes first, then one last folder if it is called exactly "plugins"; the result
// keeps its closing slash. So /opt/kalvero/plugins/libAccuracy.so becomes /opt/kalvero/plugins/
// and then /opt/kalvero/.
void TestHelpers::programFolder_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("folder");
    QTest::newRow("plugins folder") << "/opt/kalvero/plugins/libAccuracy.so" << "/opt/kalvero/";
    QTest::newRow("plugins inside another name") << "/opt/my-plugins/kalvero/plugins/libEmbedded.so"
                                                 << "/opt/my-plugins/kalvero/";
    // Only the last of the two is taken off; cutting at the first match would give /opt/ instead.
    QTest::newRow("plugins twice") << "/opt/plugins/kalvero/plugins/libEmbedded.so" << "/opt/plugins/kalvero/";
    QTest::newRow("no plugins folder") << "/opt/kalvero/libEmbedded.so" << "/opt/kalvero/";
    QTest::newRow("plugins not last") << "/opt/plugins/kalvero/libEmbedded.so" << "/opt/plugins/kalvero/";
    QTest::newRow("case counts") << "/opt/kalvero/Plugins/libEmbedded.so" << "/opt/kalvero/Plugins/";
    // The whole folder name has to match, so an ending such as "myplugins" stays.
    QTest::newRow("ends in plugins") << "/opt/kalvero/myplugins/libEmbedded.so" << "/opt/kalvero/myplugins/";
    QTest::newRow("at the root") << "/plugins/libEmbedded.so" << "/";
    QTest::newRow("unknown module") << "" << "";
}

void TestHelpers::programFolder()
{
    QFETCH(QString, module);
    QFETCH(QString, folder);
    QCOMPARE(ProgramFolderOf(module), folder);
}

void TestHelpers::ownModuleGivesTheProgramFolder()
{
    // The library is linked into this test program, which lives outside any plugins folder.
    const QString program = QCoreApplication::applicationFilePath();
    // A function pointer does not convert to const void* by itself, hence the cast.
    QCOMPARE(ModuleFileName(reinterpret_cast<const void*>(&functionOfThisProgram)), program);
    QCOMPARE(GetAppFolder(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    QCOMPARE(GetDataFolder(), QCoreApplication::applicationDirPath() + QStringLiteral("/data/"));
    // A null address belongs to no module and gives an empty name.
    QCOMPARE(ModuleFileName(nullptr), QString());
}

void TestHelpers::createDirMakesOneLevel()
{
    QTemporaryDir dir;
    const QString one = dir.path() + QStringLiteral("/data");
    CreateDirIfMissing(one);
    QVERIFY(QFileInfo(one).isDir());
    CreateDirIfMissing(one); // already there
    QVERIFY(QFileInfo(one).isDir());
    // The parent "a" does not exist, so this path would need two new levels and the call must
    // leave it uncreated.
    const QString two = dir.path() + QStringLiteral("/a/b");
    CreateDirIfMissing(two);
    QVERIFY(!QFileInfo(two).exists());
}

// Words count from 1, and a run of delimiters separates like a single one: in "a;;b;c" the second
// word is "b", not an empty field between the two semicolons.
void TestHelpers::extractWord_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word");
    QTest::newRow("first") << 1 << "a;;b;c" << "a";
    QTest::newRow("second after two delimiters") << 2 << "a;;b;c" << "b";
    QTest::newRow("third") << 3 << "a;;b;c" << "c";
    QTest::newRow("fourth: none") << 4 << "a;;b;c" << "";
    QTest::newRow("zero: none") << 0 << "a;;b;c" << "";
    QTest::newRow("leading delimiters") << 1 << ";;xy;z;" << "xy";
    QTest::newRow("empty text") << 1 << "" << "";
    QTest::newRow("only delimiters") << 1 << ";;;" << "";
}

void TestHelpers::extractWord()
{
    QFETCH(int, n);
    QFETCH(QString, text);
    QFETCH(QString, word);
    // The cast keeps the low eight bits, so rows must stay within 0 to 255; an n of 256 would ask
    // for word 0.
    QCOMPARE(ExtractWord(quint8(n), text, QLatin1Char(';')), word);
}

// Exact halves go to the even neighbour, so 1.5 and 2.5 both give 2; other values go to the
// nearest integer.
void TestHelpers::roundHalvesToEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("rounded");
    QTest::newRow("0.5") << 0.5 << qint64(0);
    QTest::newRow("1.5") << 1.5 << qint64(2);
    QTest::newRow("2.5") << 2.5 << qint64(2);
    QTest::newRow("-0.5") << -0.5 << qint64(0);
    QTest::newRow("-1.5") << -1.5 << qint64(-2);
    QTest::newRow("-2.5") << -2.5 << qint64(-2);
    QTest::newRow("2.4999") << 2.4999 << qint64(2);
    // The angle passes through float, which puts it slightly above 60 degrees, so the product is
    // about 9999.9995. Rounding gives 10000 where cutting off the fraction would give 9999.
    QTest::newRow("coil X at 60 deg") << std::cos(double(float(60 * M_PI / 180))) * 20000 << qint64(10000);
    // C++ leaves converting NaN or a value beyond the qint64 range undefined, so Round has to
    // settle these first: NaN gives 0, and the two rows below stop at the limits of the type.
    QTest::newRow("NaN") << std::nan("") << qint64(0);
    QTest::newRow("too large") << 1e300 << std::numeric_limits<qint64>::max();
    QTest::newRow("too small") << -1e300 << std::numeric_limits<qint64>::min();
}

void TestHelpers::roundHalvesToEven()
{
    QFETCH(double, value);
    QFETCH(qint64, rounded);
    QCOMPARE(Round(value), rounded);
}

void TestHelpers::numbersAndDatesInTheDefaultLocale()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The decimal comma follows the locale, but no group separator appears: not "1.234,50".
    QCOMPARE(FormatFloat(1234.5, 2), QStringLiteral("1234,50"));
    QCOMPARE(FormatFloat(-0.125, 3), QStringLiteral("-0,125"));
    bool ok = false;
    QCOMPARE(ParseFloat(QStringLiteral(" 12,75 "), &ok), 12.75);
    QVERIFY(ok);
    // A failed parse returns 0.0, which is also a valid number, so only the flag tells the two
    // apart.
    QCOMPARE(ParseFloat(QStringLiteral("12.75x"), &ok), 0.0);
    QVERIFY(!ok);
    const QString date = FormatDate(QDate(2026, 12, 14));
    // Checking stops after the month, so a year of two or four digits passes.
    QVERIFY2(date.startsWith(QStringLiteral("14.12.")), qPrintable(date));

    // The new default must show in the very next call, so the format functions may not hold on to
    // an earlier locale.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(FormatFloat(1234.5, 2), QStringLiteral("1234.50"));
}

void TestHelpers::numbersKeepAsciiDigitsAndSigns_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("negative");
    QTest::addColumn<QString>("positive");
    QTest::addColumn<QString>("date");
    // Locales whose own minus is U+2212, whose digits are not ASCII, whose separator is another.
    QTest::newRow("Swedish") << "sv_SE" << "-1234,567" << "0,50" << "2026-12-14";
    QTest::newRow("Finnish") << "fi_FI" << "-1234,567" << "0,50" << "14.12.2026";
    QTest::newRow("Norwegian") << "nb_NO" << "-1234,567" << "0,50" << "14.12.2026";
    // The decimal separator U+066B stays the locale's own while digits and minus are ASCII.
    QTest::newRow("Arabic, Egypt") << "ar_EG" << QString::fromUtf8("-1234\u066B567") << QString::fromUtf8("0\u066B50")
                                   << QString();
    QTest::newRow("C") << "C" << "-1234.567" << "0.50" << QString();
}

void TestHelpers::numbersKeepAsciiDigitsAndSigns()
{
    QFETCH(QString, locale);
    QFETCH(QString, negative);
    QFETCH(QString, positive);
    QFETCH(QString, date);
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(FormatFloat(-1234.5671, 3), negative);
    QCOMPARE(FormatFloat(0.5, 2), positive);
    // The value rounds to zero but keeps its sign.
    QCOMPARE(FormatFloat(-0.25, 0), QStringLiteral("-0"));
    const QString shown = FormatDate(QDate(2026, 12, 14));
    // Rows without an expected date get only the general checks below.
    if (!date.isEmpty())
        QCOMPARE(shown, date);
    // Whatever the locale's order and separators, the date's digits are ASCII.
    QVERIFY2(shown.contains(QStringLiteral("14")) && shown.contains(QStringLiteral("26")), qPrintable(shown));
    // isDigit() is true for the decimal digits of other scripts too, so an Arabic-Indic digit
    // fails here, while separators of any kind pass.
    for (const QChar c : shown)
        QVERIFY2(!c.isDigit() || c.unicode() < 0x80, qPrintable(shown));
}

void TestHelpers::textFilesIn8BitWithCrLf()
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/result.txt");
    // The degree sign exercises the 8-bit conversion, and the last entry is an empty line.
    const QStringList lines{QStringLiteral("VEM1;12,5;-0,25"), QString::fromUtf8("Temperatur °C"), QString()};
    QVERIFY(SaveTextFile(file, lines));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Every line is ended, the last one included, so the empty third line adds a bare CR LF.
    const QByteArray expected = lines[0].toLocal8Bit() + "\r\n" + lines[1].toLocal8Bit() + "\r\n" + "\r\n";
    QCOMPARE(f.readAll(), expected);
    QStringList back;
    QVERIFY(LoadTextFile(file, &back));
    // The final CR LF ends the third line and must not produce a fourth.
    QCOMPARE(back, (QStringList{lines[0], lines[1], QString()}));
}

void TestHelpers::textFileThatCannotBeWritten()
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/missing/result.txt");
    QVERIFY(!SaveTextFile(file, {QStringLiteral("x")}));
    QVERIFY(!QFileInfo::exists(file));
    // A failed load must leave the caller's list as it was.
    QStringList lines{QStringLiteral("kept")};
    QVERIFY(!LoadTextFile(file, &lines));
    QCOMPARE(lines, QStringList{QStringLiteral("kept")});
}

void TestHelpers::textFilesOverEarlierOnesKeepWhatTheyWere_data()
{
    earlierfiles::addRows();
}

// The plug-ins' text files (Embedded's response and zone logs, Accuracy's results) saved by an
// ordinary user over each earlier file users have: the lines, each ended by CR LF, and the earlier
// file's mode, owner, group and links.
void TestHelpers::textFilesOverEarlierOnesKeepWhatTheyWere()
{
    QFETCH(int, kind);
    earlierfiles::Folder folder{earlierfiles::Case(kind)};
    if (!folder.valid())
        QSKIP(qPrintable(folder.why()));
    const QString name = folder.name(QStringLiteral("response"), QStringLiteral("log"));
    QVERIFY(folder.place({name}));
    const QStringList lines{QStringLiteral("VEM1;12,5;-0,25"), QStringLiteral("2;3;4"), QString()};
    QString said;
    // The lambda's result says whether the save worked, and its reason is handed out through the
    // text so that a failure can show it.
    const bool saved = folder.runAsUser(
        [&](QString* text) {
            FileWriteFailure failure;
            const bool ok = SaveTextFile(name, lines, &failure);
            *text = failure.reason;
            return ok;
        },
        &said);
    QVERIFY2(saved, qPrintable(said));
    const QString wrong = folder.check({{name, QByteArray("VEM1;12,5;-0,25\r\n2;3;4\r\n\r\n")}});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestHelpers::fileNamesKeepLettersDigitsDashUnderscore_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << "VEM-01_a" << "VEM-01_a";
    // Each character that is not allowed becomes one underscore, without merging: "../" turns into
    // three.
    QTest::newRow("separators and blanks") << "../TRV 7/x" << "___TRV_7_x";
    QTest::newRow("non-ASCII letters") << QString::fromUtf8("Gerät") << "Ger_t";
}

void TestHelpers::fileNamesKeepLettersDigitsDashUnderscore()
{
    QFETCH(QString, text);
    QFETCH(QString, safe);
    QCOMPARE(devicelib::fileNameSafe(text), safe);
}

void TestHelpers::clockCanBeSet()
{
    const QDateTime fixed(QDate(2026, 3, 1), QTime(12, 34, 56));
    SetClock([fixed] { return fixed; });
    QCOMPARE(Now(), fixed);
    SetClock({});
    // The two clock readings happen at slightly different moments, so a few seconds are allowed.
    QVERIFY(qAbs(Now().secsTo(QDateTime::currentDateTime())) < 5);
}

void TestHelpers::pluginFilesOnAFullDiskKeepTheEarlierOnes_data()
{
    QTest::addColumn<QString>("writer"); // "text" (logs, result tables) or "language"
    QTest::addColumn<QString>("how");
    for (const char* w : {"text", "language"}) {
        QTest::addRow("%s file, full disk", w) << w << "full";
        QTest::addRow("%s file, size limit", w) << w << "limit";
        QTest::addRow("%s file, room", w) << w << "room";
    }
}

// The plug-ins' files (the Zone 3D log, the response log, the result table, the language table)
// are written whole or not at all: on a full disk or under a file-size limit the earlier file keeps
// every byte, nothing is left beside it, and the reason comes back; with room the file is whole.
void TestHelpers::pluginFilesOnAFullDiskKeepTheEarlierOnes()
{
    QFETCH(QString, writer);
    QFETCH(QString, how);
    FullFileSystem full;
    QTemporaryDir tmp;
    QString folder = tmp.path() + "/";
    if (how == "full") {
        if (!full.mounted())
            QSKIP(qPrintable(full.why()));
        folder = full.path() + "/";
    }
    const QString name = writer == "text" ? "log.csv" : "saved.lng";
    // 17 bytes times 50 make 850, which stays below the 1000-byte limit used further down.
    const QByteArray earlier = QByteArray("an earlier file\r\n").repeated(50);
    QFile e(folder + name);
    QVERIFY(e.open(QIODevice::WriteOnly) && e.write(earlier) == earlier.size());
    // Closing writes out the buffered bytes, which must be on disk before the space is filled.
    e.close();
    if (how == "full")
        QVERIFY(full.fill());
    QStringList lines;
    // Each line takes at least 21 bytes with its CR LF, so 200 lines exceed 4200 bytes and cannot
    // fit under the limit.
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("%1;%2;a measured line").arg(i).arg(i * 3);
    FileWriteFailure failure;
    bool written = false;
    {
        // The limit object goes away at the end of this block, before the results are read back
        // and checked.
        std::unique_ptr<FileSizeLimit> limit;
        if (how == "limit")
            limit = std::make_unique<FileSizeLimit>(1000);
        if (writer == "text") {
            written = SaveTextFile(folder + name, lines, &failure);
        } else {
            TMUI mui(folder);
            // No failure details are passed here, so the reason is checked for the text writer
            // only.
            written = mui.SaveToFile(name);
        }
    }
    QFile f(folder + name);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray now = f.readAll();
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{name});
    if (how == "room") {
        QVERIFY(written);
        // The language table's exact content is not known here; more than 1000 bytes also shows
        // that the limit row really stops this writer.
        if (writer == "text")
            QCOMPARE(now, lines.join("\r\n").toLatin1() + "\r\n");
        else
            QVERIFY(now.size() > 1000 && now != earlier);
        return;
    }
    QVERIFY(!written);
    QCOMPARE(now, earlier);
    if (writer == "text") {
        // The failure must name the file the caller asked for.
        QCOMPARE(failure.fileName, folder + name);
        QVERIFY2(failure.reason.contains(how == "full" ? "No space left on device" : "File too large"),
                 qPrintable(failure.reason));
    }
}

// Creates a QCoreApplication, which the application path calls need, and no display.
QTEST_GUILESS_MAIN(TestHelpers)
#include "tst_helpers.moc"
