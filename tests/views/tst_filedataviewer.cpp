// The recorded-file viewer: ".bin" sessions with either initial-alignment record, ".dat"
// sessions, stray bytes, a missing or unusable ".prm", a cancelled load and a second file.

#include "decoding/pdata.h"
#include "kernel/pkernel.h"
#include "params/pparam.h"
#include "views/filedataviewertab.h"
#include "views/trevantplotlegend.h"

#include "kernel/poutputformats.h"
#include "views/plotlinesets.h"

#include "support/simpacker.h"

#include <QFile>
#include <QMutexLocker>
#include <QMenu>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's count of the bytes the program has allocated and not freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

constexpr int kFormat12Record = 94;

struct PrmSpec
{
    quint16 period = 100;
    quint8 format = 12;
    quint8 initAlignType = 0;
    quint8 deviceType = 0;
};

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray prmImage(const PrmSpec& s)
{
    PParam p;
    p.image.Params.Period = s.period;
    p.image.Params.InitAlign_block_type = s.initAlignType;
    p.image.Params.DeviceType = s.deviceType;
    p.image.OutputDataFormat = s.format;
    p.image.averagingCount = 7;   // never applied by the viewer
    return QByteArray(reinterpret_cast<const char*>(&p.image), int(sizeof p.image));
}

// A ".bin" session of format 12: header, `records` sample records (status word part i % 7),
// then `stray` bytes.
QByteArray format12Session(int header, int records, int stray)
{
    QByteArray bin = sim::noise(header, 0xBE65E7);
    for (int i = 0; i < records; ++i)
        bin += sim::formatSamplePayload(12, i);
    return bin + QByteArray(stray, '\x5A');
}

// A ".bin" session of `format`: the basic header, then `records` sample records.
QByteArray session(quint8 format, int records)
{
    QByteArray bin = sim::noise(50, 0xBE65E7);
    for (int i = 0; i < records; ++i)
        bin += sim::formatSamplePayload(format, i);
    return bin;
}

// Bytes the process's heap holds now.
double heldBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return double(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks) + double(m.hblkhd);
#endif
}

// ".dat" records whose status word parts run 0, 1, ... 6, 0, ...: the status word is complete
// before the eighth record.
QByteArray adcSession(int records)
{
    QByteArray dat;
    for (int i = 0; i < records; ++i) {
        QByteArray r = sim::noise(22, 0xDA7A0000u + quint32(i));
        const quint16 word = quint16((i * 8 + 0x1230) & 0xFFF8) | quint16(i % 7);
        r[20] = char(word & 0xFF);
        r[21] = char(word >> 8);
        dat += r;
    }
    return dat;
}

// The working set's program type and theme, as they stand when the page is made.
struct WorkingSet
{
    explicit WorkingSet(PKernel& kernel)
    {
        kernel.workingParam()->image.ProgramType = 117;
        kernel.workingParam()->image.themeColor[0] = 10;
        kernel.workingParam()->image.themeColor[1] = 20;
        kernel.workingParam()->image.themeColor[2] = 30;
    }
};

struct Viewer
{
    QTemporaryDir dir;
    PKernel kernel;
    WorkingSet working{kernel};
    FileDataViewerTab page{&kernel};

    Viewer()
    {
        page.resize(800, 600);
        page.show();
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QString session(const QString& base, const PrmSpec& prm, const QString& suffix, const QByteArray& data)
    {
        writeFile(path(base + ".prm"), prmImage(prm));
        writeFile(path(base + "." + suffix), data);
        return path(base + "." + suffix);
    }
    QList<int> pointCounts() const
    {
        QList<int> n;
        for (const PlotLine* l : page.lines())
            n << int(l->points.size());
        return n;
    }
};

} // namespace

class TestFileDataViewer : public QObject
{
    Q_OBJECT

private slots:
    void pageSettings();
    void binSessionRecordsAndStrayBytes_data();
    void binSessionRecordsAndStrayBytes();
    void datSessionOf220Bytes();
    void unusableParameterImageLeavesThePageEmpty_data();
    void unusableParameterImageLeavesThePageEmpty();
    void dataFileShorterThanItsHeaderBuildsLinesOnly();
    void formatWithoutRecordsShowsNothing();
    void cancelledLoadKeepsWhatWasRead();
    void secondFileReplacesTheFirst();
    void everyRecordKeptInAFewBytesAValue_data();
    void everyRecordKeptInAFewBytesAValue();
};

void TestFileDataViewer::pageSettings()
{
    Viewer v;
    QCOMPARE(v.page.backgroundColor(), QColor(10, 20, 30));
    QCOMPARE(v.page.updateMode(), 2);
    QCOMPARE(v.page.xAxisTitle(), QString("Time (s)"));
    QCOMPARE(v.page.yAxisTitle(), QString("Loaded data"));
    QVERIFY(v.page.title().isEmpty());
    QCOMPARE(v.page.legend()->compactWidth(), 100);
}

void TestFileDataViewer::binSessionRecordsAndStrayBytes_data()
{
    QTest::addColumn<int>("initAlignType");
    QTest::addColumn<int>("header");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("stray");
    QTest::newRow("basic header, 20 stray bytes") << 0 << 50 << 10 << 20;
    // Read with the basic header this file would give 11 records.
    QTest::newRow("extended header") << 1 << 128 << 10 << 20;
    QTest::newRow("whole records only") << 0 << 50 << 25 << 0;
    // Read a progress step of records at a time: files that end at, just before and just past
    // the end of a step, cut inside the record after it.
    const int step = FileDataViewerTab::ProgressStep;
    QTest::newRow("one record short of a step") << 0 << 50 << step - 1 << 0;
    QTest::newRow("a step and one byte") << 0 << 50 << step << 1;
    QTest::newRow("a step and one record, cut a byte short of the next") << 0 << 50 << step + 1 << kFormat12Record - 1;
    QTest::newRow("two steps exactly, extended header") << 1 << 128 << 2 * step << 0;
}

void TestFileDataViewer::binSessionRecordsAndStrayBytes()
{
    QFETCH(int, initAlignType);
    QFETCH(int, header);
    QFETCH(int, records);
    QFETCH(int, stray);
    Viewer v;
    PrmSpec prm;
    prm.initAlignType = quint8(initAlignType);
    const QByteArray bin = format12Session(header, records, stray);
    QCOMPARE(bin.size(), header + records * kFormat12Record + stray);
    v.page.loadFile(v.session("s", prm, "bin", bin));

    QCOMPARE(v.page.recordTotal(), records);
    QCOMPARE(v.page.recordsRead(), records);
    QCOMPARE(v.page.timeBase(), 100);
    QCOMPARE(v.kernel.deviceParam()->image.recordDuration, (records + 99) / 100);
    QCOMPARE(v.kernel.deviceParam()->image.ProgramType, quint8(117));
    QCOMPARE(v.page.lines().size(), 33);
    // The status word is whole before the eighth record: records 8.. are plotted at n / 100 s.
    const PlotLine* first = v.page.lines().constFirst();
    QCOMPARE(v.pointCounts(), QList<int>(33, records - 7));
    QCOMPARE(first->points.constFirst().x(), 0.08);
    QCOMPARE(first->points.constLast().x(), records / 100.0);
    QCOMPARE(v.kernel.data()->currentRecord().packageCount, quint32(records));
    QVERIFY(!v.kernel.data()->currentRecord().running);
    // Scaled once at the end.
    QCOMPARE(v.page.visibleMaxX(), records / 100.0);
    QCOMPARE(first->maxX, records / 100.0);
}

void TestFileDataViewer::datSessionOf220Bytes()
{
    Viewer v;
    v.page.loadFile(v.session("adc", PrmSpec{}, "dat", adcSession(10)));
    QCOMPARE(v.page.lines().size(), 20);
    QCOMPARE(v.page.lines()[0]->name, QString("Gyro X (code)"));
    QCOMPARE(v.page.recordTotal(), 10);
    QCOMPARE(v.page.recordsRead(), 10);
    QCOMPARE(v.pointCounts(), QList<int>(20, 3));
    QCOMPARE(v.page.lines()[0]->points.constFirst().x(), 0.08);
    // Line 18 is the last whole status word of the record.
    QCOMPARE(v.page.lines()[18]->points.constLast().y(), double(qint16(((9 * 8 + 0x1230) & 0xFFF8) | 2)));
    QCOMPARE(v.kernel.deviceParam()->image.recordDuration, 1);
}

void TestFileDataViewer::unusableParameterImageLeavesThePageEmpty_data()
{
    QTest::addColumn<QString>("prmCase");
    QTest::newRow("missing") << "missing";
    QTest::newRow("short") << "short";
    QTest::newRow("rate 0") << "rate 0";
}

void TestFileDataViewer::unusableParameterImageLeavesThePageEmpty()
{
    QFETCH(QString, prmCase);
    Viewer v;
    v.page.loadFile(v.session("good", PrmSpec{}, "bin", format12Session(50, 10, 0)));
    QCOMPARE(v.page.lines().size(), 33);
    const QByteArray deviceBefore(reinterpret_cast<const char*>(&v.kernel.deviceParam()->image), 3072);

    const QString bad = v.path("bad.bin");
    writeFile(bad, format12Session(50, 10, 0));
    if (prmCase == "short")
        writeFile(v.path("bad.prm"), prmImage(PrmSpec{}).left(3071));
    if (prmCase == "rate 0") {
        PrmSpec zero;
        zero.period = 0;
        writeFile(v.path("bad.prm"), prmImage(zero));
    }
    v.page.loadFile(bad);
    QVERIFY(v.page.lines().isEmpty());
    QCOMPARE(v.page.recordsRead(), 0);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&v.kernel.deviceParam()->image), 3072), deviceBefore);
    v.page.grab();   // paints the empty page without a rate or a line
}

void TestFileDataViewer::dataFileShorterThanItsHeaderBuildsLinesOnly()
{
    Viewer v;
    v.page.loadFile(v.session("short", PrmSpec{}, "bin", QByteArray(30, '\1')));
    QCOMPARE(v.page.lines().size(), 33);
    QCOMPARE(v.pointCounts(), QList<int>(33, 0));
    // A data file that does not open: the same.
    writeFile(v.path("gone.prm"), prmImage(PrmSpec{}));
    v.page.loadFile(v.path("gone.bin"));
    QCOMPARE(v.page.lines().size(), 33);
    QCOMPARE(v.pointCounts(), QList<int>(33, 0));
}

void TestFileDataViewer::formatWithoutRecordsShowsNothing()
{
    Viewer v;
    PrmSpec prm;
    prm.format = 7;
    v.page.loadFile(v.session("none", prm, "bin", format12Session(50, 10, 0)));
    QVERIFY(v.page.lines().isEmpty());
    QCOMPARE(v.page.recordsRead(), 0);
    prm.format = 12;
    v.page.loadFile(v.session("txt", prm, "txt", format12Session(50, 10, 0)));
    QVERIFY(v.page.lines().isEmpty());
}

void TestFileDataViewer::cancelledLoadKeepsWhatWasRead()
{
    Viewer v;
    const int total = 3 * FileDataViewerTab::ProgressStep;
    const QString dat = v.session("long", PrmSpec{}, "dat", adcSession(total));
    bool cancelled = false;
    QTimer::singleShot(0, &v.page, [&] {
        auto* dialog = v.page.findChild<QProgressDialog*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->labelText(), QString("Loading adc data..."));
        QCOMPARE(dialog->maximum(), total);
        dialog->cancel();
        cancelled = true;
    });
    v.page.loadFile(dat);
    QVERIFY(cancelled);
    const int read = v.page.recordsRead();
    QVERIFY2(read > 7 && read < total, qPrintable(QString::number(read)));
    QCOMPARE(v.pointCounts(), QList<int>(20, read - 7));
    QCOMPARE(v.page.visibleMaxX(), read / 100.0);   // scaled to what was read
    QVERIFY(!v.page.findChild<QProgressDialog*>());
}

void TestFileDataViewer::secondFileReplacesTheFirst()
{
    Viewer v;
    v.page.loadFile(v.session("first", PrmSpec{}, "bin", format12Session(50, 20, 0)));
    QCOMPARE(v.page.lines().size(), 33);
    QTest::mousePress(&v.page, Qt::LeftButton, {}, QPoint(200, 100));
    QTest::mouseMove(&v.page, QPoint(300, 200));
    QTest::mouseRelease(&v.page, Qt::LeftButton, {}, QPoint(300, 200));
    QVERIFY(v.page.zoomX() > 1.0);

    PrmSpec lenset;
    lenset.deviceType = 5;
    v.page.loadFile(v.session("second", lenset, "bin", format12Session(50, 9, 0)));
    QCOMPARE(v.page.lines().size(), 28);
    QCOMPARE(v.pointCounts(), QList<int>(28, 2));
    QCOMPARE(v.page.zoomX(), 1.0);
    QCOMPARE(v.page.panX(), 0.0);
    QCOMPARE(v.page.contextMenu()->actions().size(), 28);

    v.page.loadFile(v.session("third", PrmSpec{}, "dat", adcSession(12)));
    QCOMPARE(v.page.lines().size(), 20);
    QCOMPARE(v.pointCounts(), QList<int>(20, 5));
    QCOMPARE(v.page.lines()[0]->points.constFirst().x(), 0.08);   // the count starts again
}

void TestFileDataViewer::everyRecordKeptInAFewBytesAValue_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("deviceType");
    QTest::addColumn<int>("lines");
    QTest::newRow("format 0, magnetometers: 17 lines") << 0 << 1 << 17;
    QTest::newRow("format 12, device type 5: 28 lines") << 12 << 5 << 28;
    QTest::newRow("format 36: 42 lines") << 36 << 1 << 42;
}

// A long recording: every record with a whole status word is a point of every line, at its time
// to the last bit and its value as decoded to a float's precision about the line's first value,
// and the page holds the records' time once and each value in four bytes (a day at 200 Hz of 17
// lines in 1.3 GB, not 4.6).
void TestFileDataViewer::everyRecordKeptInAFewBytesAValue()
{
    QFETCH(int, format);
    QFETCH(int, deviceType);
    QFETCH(int, lines);
    constexpr int records = 40000;
    Viewer v;
    PrmSpec prm;
    prm.format = quint8(format);
    prm.deviceType = quint8(deviceType);
    prm.period = 200;
    const QString path = v.session("long", prm, "bin", session(quint8(format), records));
    // What a load holds besides the points (its dialog, the line set) is held by a short file
    // as well: the difference is the points'.
    const QString shortPath = v.session("short", prm, "bin", session(quint8(format), records / 10));
    v.page.loadFile(shortPath);
    const qsizetype shortPoints = v.page.lines().constFirst()->points.size();
    const double before = heldBytes();
    v.page.loadFile(path);
    QCOMPARE(v.page.lines().size(), lines);
    QCOMPARE(v.page.recordsRead(), records);
    const double perRecord = (heldBytes() - before) / double(v.page.lines().constFirst()->points.size() - shortPoints);
    // The time once (8 bytes) and four bytes a value, with a little room for the rest.
    QVERIFY2(perRecord <= 8 + 4 * lines + 8, qPrintable(QString("%1 bytes a record").arg(perRecord)));

    // The same records decoded apart, with the same parameter image: the values the lines were
    // given.
    PKernel apart;
    QVERIFY(apart.deviceParam()->loadPrm(v.path("long.prm"), false));
    apart.data()->curParamChanged();
    {
        QMutexLocker lock(apart.data()->mutex());
        apart.data()->reset();
    }
    const QList<PlotLineDef> set = plotDataLineSet(*apart.deviceParam(), format);
    QCOMPARE(set.size(), lines);
    const POutputFormat& f = outputFormat(quint8(format));
    QList<QList<QPointF>> decoded(lines);
    PData* data = apart.data();
    for (int i = 0; i < records; ++i) {
        QMutexLocker lock(data->mutex());
        const QByteArray record = sim::formatSamplePayload(quint8(format), i);
        f.decoder.fn(*data, record.constData());
        if (!subFramesComplete(data->current.previousSubFrameMask))
            continue;
        for (int l = 0; l < lines; ++l)
            decoded[l].append(QPointF(plotRecordTime(data->current, 200), set[l].value(data->current)));
    }
    QVERIFY(decoded[0].size() >= records - 7);
    for (int l = 0; l < lines; ++l) {
        const QList<QPointF> shown = v.page.lines()[l]->points.toList();
        QCOMPARE(shown.size(), decoded[l].size());
        double reference = std::nan("");
        QString fault;
        for (qsizetype k = 0; k < shown.size() && fault.isEmpty(); ++k) {
            const QPointF want = decoded[l][k];
            const QPointF got = shown[k];
            if (std::isnan(reference) && std::isfinite(want.y()))
                reference = want.y();
            bool same = got.x() == want.x();
            if (!std::isfinite(want.y())) {
                same = same && (std::isnan(want.y()) ? std::isnan(got.y()) : got.y() == want.y());
            } else {
                // Rounded to a float's 24 bits once: half a unit in the last place of the offset.
                same = same && std::fabs(got.y() - want.y()) <= std::fabs(want.y() - reference) * std::ldexp(1.0, -24);
            }
            if (!same)
                fault = QString("line %1, point %2: (%3, %4), not (%5, %6); the line's first value %7")
                            .arg(l).arg(k).arg(got.x(), 0, 'g', 17).arg(got.y(), 0, 'g', 17).arg(want.x(), 0, 'g', 17)
                            .arg(want.y(), 0, 'g', 17).arg(reference, 0, 'g', 17);
        }
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
}

QTEST_MAIN(TestFileDataViewer)
#include "tst_filedataviewer.moc"
