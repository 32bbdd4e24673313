// The statistics of a finished position, result lines written and read back, and the result file.

#include "tests/support/fulldisk.h"
#include "plugins/accuracy/anglestats.h"
#include "plugins/accuracy/tilter.h"
#include "plugins/devicelib/helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

using namespace accuracy;
using Matrix = devicelib::TSmallintMatrix;

namespace {

// The entry under test: neither 0 nor the last of its dimension, so index mix-ups show.
constexpr int P = 2, T = 1, D = 3;

// A device's samples with one row per sampled quantity and one column per sample, filled with
// zeros. Rows that a test leaves alone therefore have a mean of 0, which sampleCounts checks for
// pitch, roll and several others.
Matrix matrix(int columns)
{
    return Matrix(kSampleRows, std::vector<qint16>(size_t(columns), 0));
}

// Writes the words from column 0 on; the row must have at least that many columns, as nothing
// checks the index. The cast keeps the low 16 bits: heading 35950 is stored as -29586, and reading
// that word as unsigned gives 35950 again.
void setRow(Matrix& m, int row, const QList<int>& words)
{
    for (int i = 0; i < words.size(); ++i)
        m[size_t(row)][size_t(i)] = qint16(words.at(i));
}

// A word that repeats one value n times.
QList<int> repeat(int value, int n)
{
    // QList takes the count first and the value second, the reverse of this helper's parameters.
    return QList<int>(n, value);
}

// make_unique value-initialises the tables, so two fresh ones are equal byte for byte. The tests
// that compare a fresh copy through sameTables() depend on it. The tables are large, so they live
// on the heap and not on a test's stack.
std::unique_ptr<TAnglesTables> newTables()
{
    return std::make_unique<TAnglesTables>();
}

// Returns a reference, so tests use it both to plant old values and to read results. Without
// further arguments it means the entry (P, T, D).
float& cell(TAnglesTables& t, int row, int p = P, int temp = T, int d = D)
{
    return t.TrevantData[row][p][temp][d];
}

// Compares bytes and not numbers, which is stricter than == for floats: 0.0 and -0.0 count as
// different. Each array is compared on its own, so padding between arrays plays no part. A new
// array in the tables has to be added here, or changes to it go unnoticed.
bool sameTables(const TAnglesTables& a, const TAnglesTables& b)
{
    return !std::memcmp(a.TrevantData, b.TrevantData, sizeof a.TrevantData) &&
           !std::memcmp(a.STDAccur, b.STDAccur, sizeof a.STDAccur) &&
           !std::memcmp(a.AnglesDone, b.AnglesDone, sizeof a.AnglesDone) &&
           !std::memcmp(a.ValueCanter, b.ValueCanter, sizeof a.ValueCanter) &&
           !std::memcmp(a.CanterAnglesText, b.CanterAnglesText, sizeof a.CanterAnglesText) &&
           !std::memcmp(a.AnglesCorrTilter, b.AnglesCorrTilter, sizeof a.AnglesCorrTilter) &&
           !std::memcmp(a.AnglesCorrTilter_WoIncl, b.AnglesCorrTilter_WoIncl, sizeof a.AnglesCorrTilter_WoIncl) &&
           !std::memcmp(a.PositionCounter, b.PositionCounter, sizeof a.PositionCounter);
}

// Tables holding the values of the line below at (P, T, D), and values that a line does not
// carry (gyroscope means and temperatures) in rows 6..8 and 15..17.
void fillLineValues(TAnglesTables& t)
{
    t.ValueCanter[D] = 20602;
    // Rows 0..5 are the angles and their copies, 9..14 sensor means, 18..23 temperature codes. The
    // 99s would appear in a line if the formatter took a wrong row. The fractions are exact in
    // binary (.5, .25, .75, .125), so a parsed line can be compared with these numbers without a
    // tolerance.
    const float values[24] = {30.5f, -1.25f, 179.75f, 30.5f, -1.25f, 179.75f, 99, 99, 99,
                              1234.5f, -4096.25f, 0.125f, 16000.75f, -32768, 7.5f, 99, 99, 99,
                              800, 808, -816, 4656, 4656, 4656};
    for (int r = 0; r < 24; ++r)
        cell(t, r) = values[r];
}

// Column widths: 10 for the name, 3 each for position, temperature point and device, 7 for the
// code, then six values of 10, six of 12 and six of 7. Tests cut the line by these widths:
// replace(0, 10, ...) changes the name, mid(10) drops it, and mid(26) starts at the first angle.
const QString kLineC = QStringLiteral(
    "        A1  2  1  3  20602    30.500    -1.250   179.750    30.500    -1.250   179.750"
    "    1234.500   -4096.250       0.125   16000.750  -32768.000       7.500"
    "    800    808   -816   4656   4656   4656");

// The fields of a line joined by single blanks, field `index` (0 = the name) replaced.
QString withField(const QString& line, int index, const QString& field)
{
    // Skipping empty parts removes the padding, so the index counts fields: 1 position, 2
    // temperature point, 3 device, 4 code, 5..10 angles, 11..16 sensor means, 17..22 temperature
    // codes. This holds for a name of one word; a blank in the name would shift the indexes.
    QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    fields[index] = field;
    return fields.join(QLatin1Char(' '));
}

QString comma(QString text)
{
    // The text is passed by value, so replace() works on a copy and the shared kLineC stays as it
    // is.
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

QByteArray fileBytes(const QString& name)
{
    // Opened without the Text flag, so "\r\n" reaches the comparison unchanged. A file that can't
    // be opened gives a text of its own, which keeps a missing file apart from an empty one.
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

// The statistics tests fill a matrix, run CalcDeviceStatistics() and read the entry through
// cell(). The line tests pass tables through FormatResultLine(), ParseResultLine() and
// LoadResultLines(). The file tests compare the bytes that TResultFile leaves on disk. A slot with
// a _data twin runs once per row of it.
class TestAngleStats : public QObject
{
    Q_OBJECT
private slots:
    // Runs after every test and data row, also after a failed one. Locale and clock are global to
    // the process; without the reset a comma locale or the fixed time of resultFileName() would
    // reach the tests that follow.
    void cleanup()
    {
        QLocale::setDefault(QLocale::c());
        devicelib::SetClock({});
    }

    // Headings are unsigned hundredths and unwrap around 360, rolls unwrap around 180, each
    // against the previous sample as unwrapped; pitch never unwraps.
    void unwrappedMeans_data()
    {
        QTest::addColumn<QList<int>>("headings");
        QTest::addColumn<QList<int>>("pitches");
        QTest::addColumn<QList<int>>("rolls");
        QTest::addColumn<double>("heading");
        QTest::addColumn<double>("pitch");
        QTest::addColumn<double>("roll");
        // 0.5 follows 359.5 and is taken as 360.5, so the mean is (359.5 + 360.5) / 2 = 360. The
        // mean is not brought back below 360.
        QTest::newRow("heading 359.5, 0.5") << QList<int>{35950, 50} << QList<int>{0, 0} << QList<int>{0, 0}
                                            << 360.0 << 0.0 << 0.0;
        // The other direction: 359.5 after 0.5 becomes -0.5, and the mean is 0.
        QTest::newRow("heading 0.5, 359.5") << QList<int>{50, 35950} << QList<int>{0, 0} << QList<int>{0, 0}
                                            << 0.0 << 0.0 << 0.0;
        // The third sample is compared with 360.5, not with the raw 0.5 before it, and becomes
        // 360.5 too: 359.5 + 360.5 + 360.5 = 1080.5. Compared with the raw sample it would stay
        // 0.5 and pull the mean down to about 240.
        QTest::newRow("heading stays unwrapped") << QList<int>{35950, 50, 50} << QList<int>{0, 0, 0}
                                                 << QList<int>{0, 0, 0} << 1080.5 / 3 << 0.0 << 0.0;
        // 35999 doesn't fit a signed 16-bit word and is stored as -29537; a signed reading would
        // give -295.37 degrees.
        QTest::newRow("heading read unsigned") << QList<int>{35999} << QList<int>{0} << QList<int>{0}
                                               << 359.99 << 0.0 << 0.0;
        // -179.5 after 179.5 becomes 180.5, so the mean is 180 and not 0.
        QTest::newRow("roll 179.5, -179.5") << QList<int>{0, 0} << QList<int>{0, 0} << QList<int>{17950, -17950}
                                            << 0.0 << 0.0 << 180.0;
        QTest::newRow("roll -179.5, 179.5") << QList<int>{0, 0} << QList<int>{0, 0} << QList<int>{-17950, 17950}
                                            << 0.0 << 0.0 << -180.0;
        // The samples unwrap to 179.5, 180.5 and 181, whose sum is 541. The last one follows the
        // unwrapped second sample.
        QTest::newRow("roll stays unwrapped") << QList<int>{0, 0, 0} << QList<int>{0, 0, 0}
                                              << QList<int>{17950, -17950, -17900} << 0.0 << 0.0 << 541.0 / 3;
        // 89.5 and -89.5 are averaged as they stand, which gives 0.
        QTest::newRow("pitch never unwraps") << QList<int>{0, 0} << QList<int>{8950, -8950} << QList<int>{0, 0}
                                             << 0.0 << 0.0 << 0.0;
        QTest::newRow("signed pitch and roll") << QList<int>{100, 300} << QList<int>{-1000, -3000}
                                               << QList<int>{-500, 1500} << 2.0 << -20.0 << 5.0;
    }
    void unwrappedMeans()
    {
        QFETCH(QList<int>, headings);
        QFETCH(QList<int>, pitches);
        QFETCH(QList<int>, rolls);
        QFETCH(double, heading);
        QFETCH(double, pitch);
        QFETCH(double, roll);
        // The headings set the number of columns for all three rows, so the pitch and roll lists
        // of a data row must not be longer.
        Matrix m = matrix(int(headings.size()));
        setRow(m, 0, headings);
        setRow(m, 1, pitches);
        setRow(m, 2, rolls);
        auto t = newTables();
        QVERIFY(CalcDeviceStatistics(*t, m, int(headings.size()), TestHeading, P, T, D));
        const double expected[3] = {heading, pitch, roll};
        for (int k = 0; k < 3; ++k) {
            // The means are stored in single precision, where neighbouring values near 360 lie
            // about 3e-5 apart. Expectations such as 1080.5 / 3 can't be met exactly, hence the
            // tolerance.
            QVERIFY2(qAbs(cell(*t, k) - expected[k]) < 1e-4, qPrintable(QString::number(cell(*t, k))));
            // Rows 3..5 hold a second copy of the angle means in rows 0..2, and the two are equal
            // right after the calculation.
            QCOMPARE(cell(*t, k + 3), cell(*t, k));
        }
    }

    void sensorMeansFollowTheirRows()
    {
        Matrix m = matrix(2);
        // Each row gets a mean of its own, 45 * r, so a swapped row shows: row 3 holds 300 and
        // -30, mean 135. Matrix row r ends up in table row r + 3, because the copies of the angles
        // sit in between.
        for (int r = 3; r <= 11; ++r)
            setRow(m, r, {r * 100, -r * 10});
        // The two ends of the 16-bit range: they add up to -1, so the mean is -0.5. Reading the
        // words as unsigned would give a different mean.
        setRow(m, 9, {-32768, 32767});
        auto t = newTables();
        QVERIFY(CalcDeviceStatistics(*t, m, 2, TestPitch, P, T, D));
        for (int r = 3; r <= 11; ++r) {
            const float expected = r == 9 ? -0.5f : float(r * 100 - r * 10) / 2;
            QCOMPARE(cell(*t, r + 3), expected);
        }
    }

    // Low 3 bits: the channel; the rest, signed: its code. Means round halves to even.
    void temperatureCodes_data()
    {
        QTest::addColumn<QList<int>>("words");
        QTest::addColumn<QList<int>>("rows"); // rows 15..23
        // 0x1234 is 4660. Its low three bits are 4, and without them 4656 is left. Channel 4 goes
        // to table row 15 + 4 = 19.
        QTest::newRow("0x1234: channel 4, code 4656") << QList<int>{0x1234} << QList<int>{0, 0, 0, 0, 4656, 0, 0, 0, 0};
        // 803 and 811 are the codes 800 and 808 on channel 3. The mean 2416 / 3 = 805.33 is stored
        // as the whole number 805.
        QTest::newRow("800, 808, 808 -> 805") << QList<int>{803, 811, 811} << QList<int>{0, 0, 0, 805, 0, 0, 0, 0, 0};
        // The mean is 12808 / 16 = 800.5, and the even neighbour is 800. Channel 6 fills the three
        // rows 21..23.
        QTest::newRow("fifteen 800, one 808 -> 800")
            << repeat(806, 15) + QList<int>{814} << QList<int>{0, 0, 0, 0, 0, 0, 800, 800, 800};
        // Here the mean is 808.5. Rounding halves up would give 809, while the even neighbour is
        // 808.
        QTest::newRow("fifteen 808, one 816 -> 808")
            << repeat(808, 15) + QList<int>{816} << QList<int>{808, 0, 0, 0, 0, 0, 0, 0, 0};
        // Adding 5 to a negative multiple of 8 sets the low bits to 5 in two's complement, so the
        // channel is found the same way as for positive codes. The mean -800.5 goes to -800.
        QTest::newRow("negative codes: fifteen -800, one -808 -> -800")
            << repeat(-800 + 5, 15) + QList<int>{-808 + 5} << QList<int>{0, 0, 0, 0, 0, -800, 0, 0, 0};
        QTest::newRow("channels apart")
            << QList<int>{0x0101, 0x0202, 0x0300, 0x0406} << QList<int>{0x0300, 0x0100, 0x0200, 0, 0, 0, 0x0400, 0x0400, 0x0400};
        // There is no table row for channel 7: its words must neither land in a neighbouring row
        // nor count towards another channel.
        QTest::newRow("channel 7 counted, not stored") << QList<int>{0x0107, 0x0207} << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0};
    }
    void temperatureCodes()
    {
        QFETCH(QList<int>, words);
        QFETCH(QList<int>, rows);
        Matrix m = matrix(int(words.size()));
        setRow(m, kTemperatureWordRow, words);
        auto t = newTables();
        for (int r = 15; r < 24; ++r)
            cell(*t, r) = 1234; // a channel without samples must not keep an old value
        QVERIFY(CalcDeviceStatistics(*t, m, int(words.size()), TestPitch, P, T, D));
        for (int r = 15; r < 24; ++r)
            QVERIFY2(cell(*t, r) == float(rows.at(r - 15)),
                     qPrintable(QStringLiteral("row %1: %2").arg(r).arg(cell(*t, r))));
    }

    // Noise of the tested angle over the unwrapped samples, for both copies.
    void noise_data()
    {
        QTest::addColumn<int>("test");
        QTest::addColumn<QList<int>>("words"); // row of the tested angle
        QTest::addColumn<double>("noise");
        QTest::newRow("constant pitch") << int(TestPitch) << repeat(1234, 6) << 0.0;
        // The deviation divides by the number of samples: 10.0 and 10.2 lie 0.1 from their mean
        // 10.1. Dividing by one less would give about 0.115 here, and 0 / 0 for the single sample
        // below.
        QTest::newRow("pitch 10.0 / 10.2") << int(TestPitch) << QList<int>{1000, 1020, 1000, 1020} << 0.1;
        QTest::newRow("roll -10.0 / -10.2") << int(TestRoll) << QList<int>{-1000, -1020, -1000, -1020} << 0.1;
        // The samples unwrap to 359.9 and 360.1. Taken raw, 359.9 and 0.1 would give a noise of
        // about 180.
        QTest::newRow("heading across north") << int(TestHeading) << QList<int>{35990, 10, 35990, 10} << 0.1;
        QTest::newRow("roll across 180") << int(TestRoll) << QList<int>{17990, -17990, 17990, -17990} << 0.1;
        QTest::newRow("one sample") << int(TestHeading) << QList<int>{4500} << 0.0;
    }
    void noise()
    {
        QFETCH(int, test);
        QFETCH(QList<int>, words);
        QFETCH(double, noise);
        Matrix m = matrix(int(words.size()));
        // The tested angles are numbered from 1 and the matrix rows from 0, so heading, pitch and
        // roll are rows 0, 1 and 2.
        setRow(m, test - 1, words);
        auto t = newTables();
        QVERIFY(CalcDeviceStatistics(*t, m, int(words.size()), test, P, T, D));
        QVERIFY2(qAbs(t->STDAccur[0][P][T][D] - noise) < 1e-5, qPrintable(QString::number(t->STDAccur[0][P][T][D])));
        QCOMPARE(t->STDAccur[1][P][T][D], t->STDAccur[0][P][T][D]);
    }

    // The count of the first device limits every device, and no device is read beyond its own
    // matrix; no samples leave zeros where the position held values before.
    void sampleCounts_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("sampleCount");
        QTest::addColumn<float>("heading");
        QTest::addColumn<float>("temperature");
        QTest::addColumn<float>("noise");
        // The first four headings are 1, 2, 3 and 4 degrees: mean 2.5, variance (2.25 + 0.25 +
        // 0.25 + 2.25) / 4 = 1.25.
        QTest::newRow("stopped after 4 of 10") << 10 << 4 << 2.5f << 808.f << float(std::sqrt(1.25));
        // Three columns against a count of 10: the headings 1, 2 and 3 give the mean 2 and the
        // variance 2 / 3.
        QTest::newRow("matrix shorter than the count") << 3 << 10 << 2.0f << 808.f << float(std::sqrt(2.0 / 3));
        QTest::newRow("no samples") << 5 << 0 << 0.f << 0.f << 0.f;
        QTest::newRow("negative count") << 5 << -1 << 0.f << 0.f << 0.f;
        QTest::newRow("empty matrix") << 0 << 5 << 0.f << 0.f << 0.f;
    }
    void sampleCounts()
    {
        QFETCH(int, columns);
        QFETCH(int, sampleCount);
        QFETCH(float, heading);
        QFETCH(float, temperature);
        QFETCH(float, noise);
        Matrix m = matrix(columns);
        for (int s = 0; s < columns; ++s) {
            m[0][size_t(s)] = qint16((s + 1) * 100);
            // The code 808 on channel 6, the channel that is stored in rows 21..23.
            m[kTemperatureWordRow][size_t(s)] = qint16(808 + 6);
        }
        auto t = newTables();
        // Old values in the whole entry, so that a zero expected below has to be written and can't
        // be left over from fresh tables.
        for (int r = 0; r < 24; ++r)
            cell(*t, r) = 77;
        t->STDAccur[0][P][T][D] = t->STDAccur[1][P][T][D] = 77;
        // True is expected for zero, negative and missing samples too: having no samples is a
        // valid result of zeros, unlike an index out of range, which returns false.
        QVERIFY(CalcDeviceStatistics(*t, m, sampleCount, TestHeading, P, T, D));
        QVERIFY(qAbs(cell(*t, 0) - heading) < 1e-5);
        QCOMPARE(cell(*t, 3), cell(*t, 0));
        for (int r : {1, 2, 4, 5, 6, 9, 14, 15})
            QCOMPARE(cell(*t, r), 0.f);
        QCOMPARE(cell(*t, 21), temperature);
        QCOMPARE(cell(*t, 23), temperature);
        QVERIFY(qAbs(t->STDAccur[0][P][T][D] - noise) < 1e-5);
        QVERIFY(qAbs(t->STDAccur[1][P][T][D] - noise) < 1e-5);
    }

    // Only the entry of (position, temperature point, device) changes, and the position is logged.
    void statisticsTouchOnlyTheirEntry_data()
    {
        QTest::addColumn<int>("test");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("temperature");
        QTest::addColumn<int>("device");
        QTest::addColumn<bool>("done");
        QTest::newRow("inner entry") << int(TestRoll) << P << T << D << true;
        // The highest accepted indexes: positions and devices run from 0 to 15, temperature points
        // from 0 to 3. The rows below step just outside these ranges, one argument at a time.
        QTest::newRow("last entry") << int(TestHeading) << 15 << 3 << 15 << true;
        QTest::newRow("position 16") << int(TestHeading) << 16 << T << D << false;
        QTest::newRow("temperature point 4") << int(TestHeading) << P << 4 << D << false;
        QTest::newRow("device 16") << int(TestHeading) << P << T << 16 << false;
        QTest::newRow("device -1") << int(TestHeading) << P << T << -1 << false;
        QTest::newRow("no tested angle 0") << 0 << P << T << D << false;
        QTest::newRow("no tested angle 4") << 4 << P << T << D << false;
    }
    void statisticsTouchOnlyTheirEntry()
    {
        QFETCH(int, test);
        QFETCH(int, position);
        QFETCH(int, temperature);
        QFETCH(int, device);
        QFETCH(bool, done);
        auto t = newTables();
        // Filled with 5, because a stray zero written into zeroed tables would not show.
        for (auto& row : t->TrevantData)
            for (auto& pos : row)
                for (auto& temp : pos)
                    for (float& v : temp)
                        v = 5;
        // The copy is taken after the fill and before the call, so it is the state that a refused
        // call must leave.
        auto before = newTables();
        *before = *t;
        Matrix m = matrix(2);
        setRow(m, 0, {1000, 1000});
        QCOMPARE(CalcDeviceStatistics(*t, m, 2, test, position, temperature, device), done);
        if (!done) {
            QVERIFY(sameTables(*t, *before));
            return;
        }
        QCOMPARE(cell(*t, 0, position, temperature, device), 10.f);
        QCOMPARE(cell(*t, 1, position, temperature, device), 0.f);
        // Once checked, the entry is set back to 5, so the comparison at the end finds changes
        // made outside it. The noise needs no reset: two equal samples give 0, which it held
        // before.
        cell(*t, 0, position, temperature, device) = cell(*t, 3, position, temperature, device) = 5;
        for (int r = 0; r < 24; ++r) {
            if (r != 0 && r != 3)
                cell(*t, r, position, temperature, device) = 5;
        }
        // Element 0 of the log counts the entries, and the positions follow from element 1 on.
        // Both are set back to 0 for the comparison. As that covers AnglesDone as well, the
        // calculation must not mark the position as done.
        QCOMPARE(t->PositionCounter[0], quint16(1));
        QCOMPARE(int(t->PositionCounter[1]), position);
        t->PositionCounter[0] = t->PositionCounter[1] = 0;
        QVERIFY(sameTables(*t, *before));
    }

    void formatLine_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("line");
        QTest::newRow("C") << "C" << "A1" << kLineC;
        QTest::newRow("comma locale") << "de_DE" << "A1" << comma(kLineC);
        // Ten characters fill the name field completely; the blank before the position comes from
        // the position's own width.
        QTest::newRow("name of ten") << "C" << "ABCDEFGHIJ" << QString(kLineC).replace(0, 10, "ABCDEFGHIJ");
        // A name beyond ten characters is not cut. The columns after it move to the right, so a
        // reader can't rely on fixed columns.
        QTest::newRow("longer name in full") << "C" << "Trevant-VEM-0042"
                                             << QString(kLineC).replace(0, 10, "Trevant-VEM-0042");
        QTest::newRow("name with a blank") << "C" << "No Name" << QString(kLineC).replace(0, 10, "   No Name");
    }
    void formatLine()
    {
        QFETCH(QString, locale);
        QFETCH(QString, name);
        QFETCH(QString, line);
        QLocale::setDefault(QLocale(locale));
        auto t = newTables();
        fillLineValues(*t);
        QCOMPARE(FormatResultLine(*t, name, P, T, D), line);
        // A position out of range gives an empty line, not one with values from a neighbouring
        // entry.
        QCOMPARE(FormatResultLine(*t, name, 16, T, D), QString());
    }

    // Values wider than their field still leave a blank between fields, so the line reads back.
    void overwideValuesKeepTheirFieldsApart()
    {
        auto t = newTables();
        fillLineValues(*t);
        // Each of these texts is longer than its field: -123456789 has 10 characters for 7
        // columns, and -1234567.000 has 12 for 10.
        t->ValueCanter[D] = -123456789;
        cell(*t, 0) = -1234567.f;
        cell(*t, 12) = 1e12f;
        cell(*t, 21) = -12345678.f;
        const QString line = FormatResultLine(*t, QStringLiteral("A1"), P, T, D);
        TResultLine r;
        QString error;
        QVERIFY2(ParseResultLine(line, &r, &error), qPrintable(error + ": " + line));
        QCOMPARE(r.code, -123456789);
        QCOMPARE(r.values[0], -1234567.f);
        // A parsed line holds its 18 values without gaps: 0..5 are table rows 0..5, 6..11 are rows
        // 9..14, and 12..17 are rows 18..23. Row 12 is therefore value 6 + 3, and row 21 is value
        // 12 + 3.
        QCOMPARE(r.values[6 + 3], 1e12f);
        QCOMPARE(r.values[12 + 3], -12345678.f);
    }

    // Statistics written as a line, loaded into other tables and written again: the same line.
    void lineRoundTrip_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("name");
        QTest::newRow("C") << "C" << "A1";
        QTest::newRow("comma locale") << "de_DE" << "A1";
        QTest::newRow("French") << "fr_FR" << "VEM-7";
        QTest::newRow("No Name") << "C" << "No Name";
        QTest::newRow("No Name, comma locale") << "de_DE" << "No Name";
    }
    void lineRoundTrip()
    {
        QFETCH(QString, locale);
        QFETCH(QString, name);
        QLocale::setDefault(QLocale(locale));
        Matrix m = matrix(3);
        setRow(m, 0, {35950, 50, 60});
        setRow(m, 1, {-1234, -1240, -1251});
        setRow(m, 2, {17950, -17950, -17900});
        // Three samples give means that three decimals can't hold exactly: for r = 6 the sum 60013
        // gives 20004.333... The loaded value may therefore differ slightly from the calculated
        // one, and the test compares the lines, not the tables.
        for (int r = 6; r <= 8; ++r)
            setRow(m, r, {20001, 20002, 20004 + r});
        for (int r = 9; r <= 11; ++r)
            setRow(m, r, {-301, -302, -r});
        // 803 and 811 are the codes 800 and 808 on channel 3, mean 804 in row 18; 0x1234 is the
        // code 4656 on channel 4, row 19.
        setRow(m, kTemperatureWordRow, {803, 811, 0x1234});
        auto t = newTables();
        t->ValueCanter[D] = 20903;
        QVERIFY(CalcDeviceStatistics(*t, m, 3, TestRoll, P, T, D));
        const QString line = FormatResultLine(*t, name, P, T, D);

        auto loaded = newTables();
        const TLoadResult result = LoadResultLines(*loaded, {line});
        QVERIFY(result.errors.isEmpty());
        QCOMPARE(result.lines, QStringList{line});
        QCOMPARE(FormatResultLine(*loaded, name, P, T, D), line);
        QCOMPARE(result.names.value(D), name);
        QCOMPARE(loaded->ValueCanter[D], 20903);
        QCOMPARE(cell(*loaded, 18), 804.f);
        QCOMPARE(cell(*loaded, 19), 4656.f);
    }

    void parseAccepts_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name");
        QTest::newRow("written line") << kLineC << "A1";
        // The name has blanks and a number in it, so it can't end at the first blank or at the
        // first number. It is what remains in front of the last 22 fields.
        QTest::newRow("name of several words") << QString(kLineC).replace(0, 10, "Rig 7 left") << "Rig 7 left";
        QTest::newRow("tabs and blanks") << "  A1\t2 1  3\t20602 " + kLineC.mid(26) + " \t" << "A1";
        // Exactly 22 fields: the line is accepted with an empty name.
        QTest::newRow("no name") << kLineC.mid(10) << "";
    }
    void parseAccepts()
    {
        QFETCH(QString, line);
        QFETCH(QString, name);
        TResultLine r;
        QString error;
        QVERIFY2(ParseResultLine(line, &r, &error), qPrintable(error));
        QCOMPARE(r.name, name);
        QCOMPARE(r.position, P);
        QCOMPARE(r.temperature, T);
        QCOMPARE(r.device, D);
        QCOMPARE(r.code, 20602);
        const float values[18] = {30.5f, -1.25f, 179.75f, 30.5f, -1.25f, 179.75f, 1234.5f, -4096.25f, 0.125f,
                                  16000.75f, -32768, 7.5f, 800, 808, -816, 4656, 4656, 4656};
        for (int i = 0; i < 18; ++i)
            QCOMPARE(r.values[i], values[i]);
    }

    void parseRejects_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("message");
        QTest::newRow("too few fields") << "C" << "A1 2 1 3 20602 30.500" << "not a result line";
        QTest::newRow("position not an integer") << "C" << withField(kLineC, 1, "2.5") << "position \"2.5\"";
        QTest::newRow("position 16") << "C" << withField(kLineC, 1, "16") << "position 16 outside";
        QTest::newRow("position -1") << "C" << withField(kLineC, 1, "-1") << "position -1 outside";
        QTest::newRow("temperature point 4") << "C" << withField(kLineC, 2, "4") << "temperature point 4";
        QTest::newRow("device 16") << "C" << withField(kLineC, 3, "16") << "device 16 outside";
        QTest::newRow("code not an integer") << "C" << withField(kLineC, 4, "20602x") << "reference code";
        QTest::newRow("heading not a number") << "C" << withField(kLineC, 5, "abc") << "\"abc\"";
        QTest::newRow("nan") << "C" << withField(kLineC, 6, "nan") << "\"nan\"";
        QTest::newRow("inf") << "C" << withField(kLineC, 11, "inf") << "\"inf\"";
        // A double can hold 1e39, but a float ends near 3.4e38, so the value must be refused and
        // not become infinite.
        QTest::newRow("beyond single precision") << "C" << withField(kLineC, 12, "1e39") << "\"1e39\"";
        QTest::newRow("comma under C") << "C" << withField(kLineC, 5, "30,500") << "\"30,500\"";
        QTest::newRow("point under a comma locale") << "de_DE" << kLineC << "\"30.500\"";
        // "1.234,500" is a proper German way to write the field's own value 1234.5, yet grouping
        // is refused, so a point is not silently read as a separator.
        QTest::newRow("grouping under a comma locale")
            << "de_DE" << withField(comma(kLineC), 11, "1.234,500") << "\"1.234,500\"";
    }
    void parseRejects()
    {
        QFETCH(QString, locale);
        QFETCH(QString, line);
        QFETCH(QString, message);
        QLocale::setDefault(QLocale(locale));
        TResultLine r;
        // Marks the output before the call: a rejected line must leave the caller's result alone.
        r.name = QStringLiteral("untouched");
        QString error;
        QVERIFY(!ParseResultLine(line, &r, &error));
        QVERIFY2(error.contains(message), qPrintable(error));
        QCOMPARE(r.name, QStringLiteral("untouched"));
    }

    // Good lines load, bad ones are skipped with their line numbers; what a line does not carry
    // stays as it was.
    void loadSkipsBadLines()
    {
        auto t = newTables();
        for (int r : {6, 7, 8, 15, 16, 17})
            cell(*t, r) = 11;
        // withField() returns a line starting with "A1"; mid(2) cuts that off and the name with a
        // blank takes its place. The line is for position 0 and device 5, with single blanks
        // between its fields.
        const QString other = "No Name" + withField(withField(kLineC, 1, "0"), 3, "5").mid(2);
        const QStringList lines{kLineC, "garbage", "", other, withField(kLineC, 1, "16")};
        const TLoadResult result = LoadResultLines(*t, lines);
        QVERIFY(!result.empty);
        QCOMPARE(result.errors.size(), 2);
        // Line numbers start at 1 and count the blank third line, which is skipped without an
        // error. The last bad line is therefore number 5.
        QCOMPARE(result.errors.at(0).line, 2);
        QCOMPARE(result.errors.at(1).line, 5);
        QVERIFY(result.errors.at(1).message.contains("position 16"));
        QCOMPARE(result.highestDevice, 5);
        QCOMPARE(result.names.value(D), QStringLiteral("A1"));
        QCOMPARE(result.names.value(5), QStringLiteral("No Name"));
        QCOMPARE(result.names.size(), 2);
        QCOMPARE(result.lines.size(), 2);
        QCOMPARE(result.lines.at(0), kLineC);
        // Accepted lines come back formatted anew from the tables: this one was read with single
        // blanks and is returned in columns.
        QCOMPARE(result.lines.at(1), FormatResultLine(*t, "No Name", 0, T, 5));

        QCOMPARE(t->ValueCanter[D], 20602);
        // No line names device 0, so it holds 10101 and none of the loaded codes.
        QCOMPARE(t->ValueCanter[0], 10101);
        QVERIFY(t->AnglesDone[P][T]);
        QVERIFY(t->AnglesDone[0][T]);
        QVERIFY(!t->AnglesDone[P][0]);
        // Two entries in the order of the lines: first position P, then position 0.
        QCOMPARE(t->PositionCounter[0], quint16(2));
        QCOMPARE(t->PositionCounter[1], quint16(P));
        QCOMPARE(t->PositionCounter[2], quint16(0));
        QCOMPARE(cell(*t, 0), 30.5f);
        QCOMPARE(cell(*t, 13), -32768.f);
        QCOMPARE(cell(*t, 23), 4656.f);
        for (int r : {6, 7, 8, 15, 16, 17})
            QCOMPARE(cell(*t, r), 11.f);
    }

    void nothingLoadableChangesNothing_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QList<int>>("badLines");
        QTest::newRow("no lines") << QStringList{} << true << QList<int>{};
        QTest::newRow("blank lines") << QStringList{"", "   ", "\t"} << true << QList<int>{};
        QTest::newRow("only bad lines") << QStringList{withField(kLineC, 3, "-1"), "", "x"} << false << QList<int>{1, 3};
    }
    void nothingLoadableChangesNothing()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, empty);
        QFETCH(QList<int>, badLines);
        auto t = newTables();
        auto before = newTables();
        const TLoadResult result = LoadResultLines(*t, lines);
        QCOMPARE(result.empty, empty);
        QList<int> reported;
        for (const TLoadError& e : result.errors)
            reported.append(e.line);
        QCOMPARE(reported, badLines);
        QCOMPARE(result.highestDevice, -1);
        QVERIFY(result.names.isEmpty());
        QVERIFY(result.lines.isEmpty());
        QVERIFY(sameTables(*t, *before));
    }

    void positionLogStopsWhenFull()
    {
        auto t = newTables();
        // Five lines more than the log can hold. They load without errors and are returned, but
        // the count stays at the limit, and the last entry sits at index kPositionLogEntries
        // because element 0 is the count.
        const QStringList lines(kPositionLogEntries + 5, kLineC);
        const TLoadResult result = LoadResultLines(*t, lines);
        QVERIFY(result.errors.isEmpty());
        QCOMPARE(result.lines.size(), lines.size());
        QCOMPARE(int(t->PositionCounter[0]), kPositionLogEntries);
        QCOMPARE(int(t->PositionCounter[kPositionLogEntries]), P);
    }

    void resultFileName_data()
    {
        QTest::addColumn<QString>("dataPath");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("folder with slash") << "/opt/k/data/" << "/opt/k/data/Accuracy_202612140905.txt";
        QTest::newRow("folder without slash") << "/opt/k/data" << "/opt/k/data/Accuracy_202612140905.txt";
    }
    void resultFileName()
    {
        QFETCH(QString, dataPath);
        QFETCH(QString, fileName);
        // The 59 seconds must not round the minute up: the name ends in 0905.
        const QDateTime created(QDate(2026, 12, 14), QTime(9, 5, 59));
        QCOMPARE(TResultFile::FileNameFor(dataPath, created), fileName);
        QCOMPARE(TResultFile(dataPath, created).fileName(), fileName);
        // Without a time the constructor asks the clock, so a fixed clock makes the name
        // predictable.
        devicelib::SetClock([created] { return created; });
        QCOMPARE(TResultFile(dataPath).fileName(), fileName);
    }

    void resultFileHoldsEveryLine()
    {
        QTemporaryDir dir;
        TResultFile file(dir.filePath("data/"), QDateTime(QDate(2026, 1, 2), QTime(3, 4)));
        // An empty list counts as written but creates no file, so a window without results leaves
        // none behind.
        QCOMPARE(file.add(QStringList{}), TResultFile::Written);
        QVERIFY(!QFile::exists(file.fileName()));
        QCOMPARE(file.add("one"), TResultFile::Written);
        QCOMPARE(file.add(QStringList{"two", "three"}), TResultFile::Written);
        QCOMPARE(fileBytes(file.fileName()), QByteArray("one\r\ntwo\r\nthree\r\n"));
        QVERIFY(!file.pending());
    }

    // A failed write keeps the lines, is reported once, and the next line writes them all.
    void failedWriteLosesNoLine()
    {
        QTemporaryDir dir;
        // A plain file stands where the path needs a folder, so neither the data folder nor the
        // result file can be created.
        const QString blocker = dir.filePath("blocker");
        {
            QFile f(blocker);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        TResultFile file(blocker + "/data", QDateTime(QDate(2026, 1, 2), QTime(3, 4)));
        QCOMPARE(file.add("a"), TResultFile::Failed);
        QVERIFY(file.pending());
        QCOMPARE(file.add("b"), TResultFile::StillFailing);
        QCOMPARE(file.lines(), (QStringList{"a", "b"}));

        QVERIFY(QFile::remove(blocker));
        // With the obstacle gone, a single add() creates the folder and writes the two waiting
        // lines ahead of the new one.
        QCOMPARE(file.add("c"), TResultFile::Written);
        QCOMPARE(fileBytes(file.fileName()), QByteArray("a\r\nb\r\nc\r\n"));

        // Failing again after a good write is reported again.
        QVERIFY(QFile::remove(file.fileName()));
        // A folder under the result file's own name makes the next write fail. The earlier file is
        // deleted by then, so the lines a, b and c expected at the end have to come from memory.
        QVERIFY(QDir().mkdir(file.fileName()));
        QCOMPARE(file.add("d"), TResultFile::Failed);
        QVERIFY(QDir().rmdir(file.fileName()));
        QCOMPARE(file.add("e"), TResultFile::Written);
        QCOMPARE(fileBytes(file.fileName()), QByteArray("a\r\nb\r\nc\r\nd\r\ne\r\n"));
    }

    // Two openings of the window within one minute share the file name: the first one's lines
    // stay in front.
    void earlierFileOfTheSameNameIsKept()
    {
        QTemporaryDir dir;
        const QDateTime created(QDate(2026, 1, 2), QTime(3, 4));
        const QString name = TResultFile::FileNameFor(dir.path(), created);
        QVERIFY(devicelib::SaveTextFile(name, {"old 1", "old 2"}));
        TResultFile file(dir.path(), created);
        QCOMPARE(file.add("new"), TResultFile::Written);
        // The second write must not put the old lines in front once more.
        QCOMPARE(file.add("newer"), TResultFile::Written);
        QCOMPARE(fileBytes(name), QByteArray("old 1\r\nold 2\r\nnew\r\nnewer\r\n"));
        QCOMPARE(file.lines(), (QStringList{"old 1", "old 2", "new", "newer"}));
    }

    // A result table on a full disk (a file-size limit below it): the file keeps the lines it
    // had, byte for byte, nothing is left beside it, the reason is given, and no line is lost.
    void resultTableOnAFullDiskKeepsItsLinesAndSaysWhy()
    {
        QTemporaryDir dir;
        const QDateTime created(QDate(2026, 1, 2), QTime(3, 4));
        TResultFile file(dir.path(), created);
        QCOMPARE(file.add("first line of the table"), TResultFile::Written);
        const QByteArray before = fileBytes(file.fileName());
        {
            // The file has 25 bytes, so the limit is 35, while both lines need 58. Writing in
            // place could thus damage the file part of the way. The limit ends with the block, and
            // the next add() can write again.
            const FileSizeLimit limit(before.size() + 10);
            QCOMPARE(file.add("a second line that does not fit"), TResultFile::Failed);
        }
        QCOMPARE(fileBytes(file.fileName()), before);
        // The result file is the one entry left in the folder, so no temporary file stays after
        // the failure.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QFileInfo(file.fileName()).fileName()});
        QCOMPARE(file.failure().fileName, file.fileName());
        QVERIFY2(file.failure().reason.contains("File too large"), qPrintable(file.failure().reason));
        QCOMPARE(file.add("third"), TResultFile::Written);
        QCOMPARE(fileBytes(file.fileName()), QByteArray("first line of the table\r\na second line that does not fit\r\nthird\r\n"));
    }
};

// No widgets are used, so the test runs without a GUI application and needs no display.
QTEST_GUILESS_MAIN(TestAngleStats)
#include "tst_anglestats.moc"
