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
#include <QMap>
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
    void receiverFileKeptToItsResolution_data();
    void receiverFileKeptToItsResolution();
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
    // Records whose words are noise over their whole range (latitudes anywhere on the earth from
    // one record to the next): a float holds few of their chunks to their resolution.
    QTest::addColumn<bool>("noise");
    QTest::newRow("format 0, magnetometers: 17 lines") << 0 << 1 << 17 << false;
    QTest::newRow("format 12, device type 5: 28 lines") << 12 << 5 << 28 << true;
    QTest::newRow("format 36: 42 lines") << 36 << 1 << 42 << true;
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
    QFETCH(bool, noise);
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
    // The time once (8 bytes), four bytes a value held in a float, eight a value held in a
    // double, with a little room for the rest (and a tenth of a byte a value for the chunks'
    // own figures).
    double doubles = 0.0, chunks = 0.0;
    for (const PlotLine* l : v.page.lines()) {
        doubles += double(l->points.chunksInDoubles());
        chunks += double(l->points.chunksInDoubles() + l->points.chunksInFloats());
    }
    const double inDoubles = chunks > 0 ? doubles / chunks : 0.0;
    QVERIFY2(perRecord <= 8 + lines * (4 + 4 * inDoubles + 0.1) + 8,
             qPrintable(QString("%1 bytes a record, %2 % of the chunks in doubles").arg(perRecord).arg(100 * inDoubles)));
    // Records that start with their real values: floats throughout.
    if (!noise)
        QCOMPARE(doubles, 0.0);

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
        QString fault;
        for (qsizetype k = 0; k < shown.size() && fault.isEmpty(); ++k) {
            const QPointF want = decoded[l][k];
            const QPointF got = shown[k];
            bool same = got.x() == want.x();
            if (!std::isfinite(want.y())) {
                same = same && (std::isnan(want.y()) ? std::isnan(got.y()) : got.y() == want.y());
            } else {
                // Half the unit the line's field is recorded in, whatever the line's other values.
                same = same && std::fabs(got.y() - want.y()) <= set[l].unit * 0.5;
            }
            if (!same)
                fault = QString("line %1 (%2), point %3: (%4, %5), not (%6, %7)")
                            .arg(l).arg(set[l].name).arg(k).arg(got.x(), 0, 'g', 17).arg(got.y(), 0, 'g', 17)
                            .arg(want.x(), 0, 'g', 17).arg(want.y(), 0, 'g', 17);
        }
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
}

namespace {

// Little-endian fields of one record.
struct RecordWriter
{
    QByteArray bytes;
    explicit RecordWriter(int size) : bytes(size, '\0') {}
    template <typename T>
    void put(int at, T value)
    {
        for (size_t i = 0; i < sizeof(T); ++i)
            bytes[at + int(i)] = char((quint64(value) >> (8 * i)) & 0xFF);
    }
};

// One record of format 30 as a receiver writes it, and what each plotted field is by the
// format's own words: the integer the record carries times its unit.
struct ReceiverRecord
{
    QByteArray bytes;
    QMap<QString, double> truth;   // by line name
    QMap<QString, double> unit;    // the unit the record carries it in
};

// `i`: the record's number at 200 records a second. The receiver has no fix for its first 30 s:
// latitude and longitude 0, heights 0x7FFFFFFF, speeds and track 0; its pressure reads 0 until
// then; `spikes`: the first records carry extreme sensor words and a heading word of 65535.
ReceiverRecord receiverRecord(int i, bool spikes, quint16 magScale)
{
    ReceiverRecord r;
    RecordWriter w(129);
    const bool fix = i >= 6000;
    const int k = i % 37;
    auto field = [&](const char* name, double integer, double unit) {
        r.truth[QString::fromLatin1(name)] = integer * unit;
        r.unit[QString::fromLatin1(name)] = unit;
    };
    const bool spike = spikes && i < 3;
    const quint16 heading = spike ? 65535 : quint16(9000 + (i * 7) % 2000);
    const qint16 pitch = qint16(-150 + k), roll = qint16(230 - k);
    w.put(0, heading);
    w.put(2, pitch);
    w.put(4, roll);
    field("TALVO heading (deg)", heading, 0.01);
    field("TALVO pitch (deg)", pitch, 0.01);
    field("TALVO roll (deg)", roll, 0.01);
    const char* gyros[] = {"Gyro X (deg/s)", "Gyro Y (deg/s)", "Gyro Z (deg/s)"};
    const char* accs[] = {"Accelerometer X (g)", "Accelerometer Y (g)", "Accelerometer Z (g)"};
    const char* mags[] = {"Magnetometer X (nT)", "Magnetometer Y (nT)", "Magnetometer Z (nT)"};
    double field2 = 0.0;
    for (int a = 0; a < 3; ++a) {
        const qint32 g = spike ? (a == 0 ? 2000000000 : -2000000000) : qint32(1234 * (a + 1) + 37 * ((i * (a + 3)) % 101) - 1800);
        const qint32 acc = spike ? 2100000000 : qint32((a == 2 ? 1000000 : 0) + 97 * ((i * (a + 5)) % 53) - 2500);
        const qint16 m = qint16((a == 0 ? 10000 : a == 1 ? -1500 : 22500) + 3 * ((i * (a + 7)) % 89));
        w.put(6 + 4 * a, g);
        w.put(18 + 4 * a, acc);
        w.put(30 + 2 * a, m);
        field(gyros[a], g, 1e-5);
        field(accs[a], acc, 1e-6);
        field(mags[a], m, magScale);
        field2 += double(m) * magScale * double(m) * magScale;
    }
    r.truth["Magnetic module (nT)"] = std::sqrt(field2);
    r.unit["Magnetic module (nT)"] = 0.0;
    w.put(36, quint16(0));
    w.put(38, quint16(0x0C00));
    const qint16 temperature = qint16(253 + k % 5);
    w.put(40, temperature);
    field("Temperature (deg C)", temperature, 0.1);
    // INS position and speeds.
    const qint64 lat = fix ? qint64(55755812300LL) + qint64(i - 6000) * 180 + k % 5 : 0;
    const qint64 lon = fix ? qint64(37617300000LL) - qint64(i - 6000) * 40 + k % 3 : 0;
    const qint32 height = fix ? 150124 + (i - 6000) / 20 + k : 0x7FFFFFFF;
    const qint32 ve = fix ? -120 + k : 0, vn = fix ? 400 + k % 7 : 0, vu = fix ? 5 - k % 11 : 0;
    w.put(42, lat);
    w.put(50, lon);
    w.put(58, height);
    w.put(62, ve);
    w.put(66, vn);
    w.put(70, vu);
    field("Latitude  (deg)", double(lat), 1e-9);
    field("Longitude (deg)", double(lon), 1e-9);
    field("Altitude (m)", height, 1e-3);
    field("V_E (m/s)", ve, 0.01);
    field("V_N (m/s)", vn, 0.01);
    field("V_V (m/s)", vu, 0.01);
    // GNSS position, speed and track.
    const qint64 glat = fix ? lat + 3 : 0, glon = fix ? lon - 2 : 0;
    const qint32 gheight = fix ? height + 210 : 0x7FFFFFFF;
    const qint32 hor = fix ? 403 + k % 4 : 0, ver = fix ? vu : 0;
    const quint16 track = fix ? quint16(1700 + k) : 0;
    w.put(74, glat);
    w.put(82, glon);
    w.put(90, gheight);
    w.put(94, hor);
    w.put(98, track);
    w.put(100, ver);
    field("Latitude GNSS (deg)", double(glat), 1e-9);
    field("Longitude GNSS (deg)", double(glon), 1e-9);
    field("Height GNSS (m)", gheight, 1e-3);
    field("Trk_gnd (deg)", track, 0.01);
    const double radians = track * 0.01 * 3.14159265358979323846 / 180.0;
    r.truth["V_N GNSS (m/s)"] = hor * 0.01 * std::cos(radians);
    r.truth["V_E GNSS (m/s)"] = hor * 0.01 * std::sin(radians);
    r.unit["V_N GNSS (m/s)"] = r.unit["V_E GNSS (m/s)"] = 0.0;
    field("V_V GNSS (m/s)", ver, 0.01);
    w.put(104, quint32(i * 5));
    // GNSS heading, barometer.
    const quint16 gnssHeading = fix ? quint16(9100 + k) : 0;
    w.put(114, gnssHeading);
    field("Heading GNSS (deg)", gnssHeading, 0.01);
    const quint16 pressure = i >= 6000 ? quint16(50662 + k % 3) : 0;
    const qint32 baroHeight = fix ? 15012 + k : 0x7FFFFFFF;
    w.put(122, pressure);
    w.put(124, baroHeight);
    field("Baro Press. (Pa)", pressure, 2.0);
    field("Baro Alt.   (m)", baroHeight, 0.01);
    w.put(128, quint8(fix ? 1 : 0));
    r.bytes = w.bytes;
    return r;
}

} // namespace

void TestFileDataViewer::receiverFileKeptToItsResolution_data()
{
    QTest::addColumn<bool>("spikes");
    QTest::newRow("no fix for 30 s") << false;
    QTest::newRow("no fix for 30 s, spikes in the first records") << true;
}

// A file a receiver writes (format 30, 200 records a second): no fix for its first 30 s
// (latitude and longitude 0, heights 0x7FFFFFFF), no-data words repeated, then a fix on the
// move. Every value the viewer keeps is the one its record carries to half the format's unit
// (decoded here from the words the test wrote), and the legend's mean and deviation are those
// of a pass in extended precision over those values.
void TestFileDataViewer::receiverFileKeptToItsResolution()
{
    QFETCH(bool, spikes);
    constexpr int records = 18000;
    Viewer v;
    PParam image;
    image.image.Params.Period = 200;
    image.image.OutputDataFormat = 30;
    writeFile(v.path("receiver.prm"), QByteArray(reinterpret_cast<const char*>(&image.image), int(sizeof image.image)));
    // The magnetometer words' scale: the parameter set's, by its sensor set.
    PParam loaded;
    QVERIFY(loaded.loadPrm(v.path("receiver.prm"), false));
    const quint16 magScale = loaded.image.magScale;
    QVERIFY(magScale > 0);
    QByteArray bin = sim::noise(50, 0xBE65E7);
    QList<ReceiverRecord> truth;
    truth.reserve(records);
    for (int i = 0; i < records; ++i) {
        truth.append(receiverRecord(i, spikes, magScale));
        bin += truth.last().bytes;
        truth.last().bytes.clear();
    }
    writeFile(v.path("receiver.bin"), bin);
    v.page.loadFile(v.path("receiver.bin"));
    QCOMPARE(v.page.recordsRead(), records);

    // The fields the data model computes from others (the angles from the accelerometers and
    // magnetometers, the barometer's temperature) come from the data model itself, decoded apart.
    PKernel apart;
    QVERIFY(apart.deviceParam()->loadPrm(v.path("receiver.prm"), false));
    apart.data()->curParamChanged();
    {
        QMutexLocker lock(apart.data()->mutex());
        apart.data()->reset();
    }
    const QList<PlotLineDef> set = plotDataLineSet(*apart.deviceParam(), 30);
    QCOMPARE(v.page.lines().size(), set.size());
    QList<QList<double>> computed(set.size());
    {
        QMutexLocker lock(apart.data()->mutex());
        for (int i = 0; i < records; ++i) {
            outputFormat(30).decoder.fn(*apart.data(), bin.constData() + 50 + i * 129);
            for (int l = 0; l < set.size(); ++l)
                computed[l].append(set[l].value(apart.data()->current));
        }
    }

    int independent = 0;
    for (int l = 0; l < set.size(); ++l) {
        const PlotLine* line = v.page.lines()[l];
        QCOMPARE(line->points.size(), records);
        const bool byWords = truth[0].truth.contains(line->name);
        independent += byWords ? 1 : 0;
        // Half the format's unit; a value computed from others to half the line's resolution.
        const double tolerance = byWords && truth[0].unit[line->name] > 0.0 ? truth[0].unit[line->name] * 0.5
                                                                            : set[l].unit * 0.5;
        long double sum = 0;
        int off = 0;
        QString first;
        QList<double> want(records);
        for (int i = 0; i < records; ++i) {
            want[i] = byWords ? truth[i].truth[line->name] : computed[l][i];
            sum += want[i];
            const double got = line->points.at(i).y();
            if (!(std::fabs(got - want[i]) <= tolerance + 1e-12 * std::fabs(want[i])) && off++ == 0)
                first = QString("record %1: %2, not %3").arg(i).arg(got, 0, 'g', 17).arg(want[i], 0, 'g', 17);
        }
        QVERIFY2(off == 0, qPrintable(QString("%1: %2 of %3 values off by more than %4; %5")
                                          .arg(line->name).arg(off).arg(records).arg(tolerance).arg(first)));
        const long double mean = sum / records;
        long double squares = 0;
        for (double y : std::as_const(want))
            squares += (y - mean) * (y - mean);
        const double exactMean = double(mean), exactStd = double(std::sqrt(squares / records));
        QVERIFY2(std::fabs(line->mean - exactMean) <= 1e-12 * std::max(1.0, std::fabs(exactMean))
                     && std::fabs(line->std - exactStd) <= 1e-9 * std::max(1.0, exactStd),
                 qPrintable(QString("%1: legend %2 / %3, by hand %4 / %5").arg(line->name)
                                .arg(line->mean, 0, 'f', 6).arg(line->std, 0, 'f', 6)
                                .arg(exactMean, 0, 'f', 6).arg(exactStd, 0, 'f', 6)));
    }
    QVERIFY(independent >= 25);
}

QTEST_MAIN(TestFileDataViewer)
#include "tst_filedataviewer.moc"
