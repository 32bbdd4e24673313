// The angle window with its evaluation, pictures and camera: the charts and result texts after
// runs of simulated devices, the pictures written when the window closes (fixed clock), a data
// folder that cannot be written, the camera preview on Ctrl + double click, and the camera calls
// of a run (the test's search path holds a fake camera library that records them).

#include "anglesfixture.h"
#include "plugins/accuracy/anglestats.h"
#include "plugins/accuracy/camera.h"
#include "tests/support/simdevice.h"
#include "tests/support/simpacker.h"

#include <QChartView>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLibrary>
#include <QLineSeries>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QValueAxis>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using accuracy::TAnglesWindow;
using fixture::child;

namespace {

// One format-0 sample repeated: heading in hundredths of a degree, the rest 0.
SimStream headingStream(int hundredths)
{
    std::array<qint16, 17> w{};
    w[0] = qint16(quint16(hundredths));
    QByteArray payload(34, '\0');
    std::memcpy(payload.data(), w.data(), 34);
    SimStream s;
    s.first = sim::begsetPackage(200);
    s.units.append(sim::pack(1, 0x80, payload));
    s.rateHz = 200;
    s.firstDelayMs = 60;
    s.firstAfterRead = true; // after the program has taken the acknowledgement
    return s;
}

// Simulated devices scanned into a shown window of the heading test.
struct Rig
{
    fixture::AngleEnvironment env;
    fixture::Boxes boxes;
    std::vector<std::unique_ptr<SimDevice>> devs;
    std::unique_ptr<fixture::Ports> ports;
    std::unique_ptr<TAnglesWindow> window;

    explicit Rig(int devices)
    {
        QStringList names;
        for (int k = 0; k < devices; ++k) {
            devs.push_back(std::make_unique<SimDevice>());
            fixture::Memory m;
            m.period = 50;
            m.idn = QByteArray("D") + QByteArray::number(k + 1);
            devs.back()->setParamMemory(fixture::paramMemory(m));
            names << devs.back()->portName();
        }
        ports = std::make_unique<fixture::Ports>(names);
        window = std::make_unique<TAnglesWindow>();
        window->SetDataPath(env.path());
        window->show();
        window->AnglesDialog()->timekalibr->setValue(1);
        accuracy::TFDeviceProperties* dialog = window->DeviceProperties();
        fixture::answerModal(
            dialog,
            [&] {
                dialog->DeviceNum->setValue(int(names.size()));
                for (int k = 0; k < names.size(); ++k)
                    child<QComboBox>(dialog, QStringLiteral("VEMCOM%1").arg(k + 1, 2, 10, QLatin1Char('0')))
                        ->setCurrentText(names.at(k));
                dialog->VEMScanClick();
                dialog->VEMOKClick();
            },
            [&] { window->VEMPropertiesClick(); });
    }
    TAnglesWindow& w() { return *window; }
    // One run at the selected position with the devices' headings (hundredths of a degree).
    bool run(const QList<int>& headings)
    {
        for (int k = 0; k < headings.size(); ++k)
            devs[std::size_t(k)]->setStream(0x80, headingStream(headings[k]));
        w().btnAcc->click();
        return w().IsRunning()
               && QTest::qWaitFor([&] { return !w().IsRunning() && w().btnAcc->isEnabled(); }, fixture::ConditionWaitMs);
    }
};

QList<QPointF> points(QChartView* chart, int k)
{
    return TAnglesWindow::Series(chart, k)->points();
}

bool near(const QList<QPointF>& got, const QList<QPointF>& expected)
{
    if (got.size() != expected.size())
        return false;
    for (int i = 0; i < got.size(); ++i)
        if (got[i].x() != expected[i].x() || std::fabs(got[i].y() - expected[i].y()) > 1e-3)
            return false;
    return true;
}

QString dump(const QList<QPointF>& pts)
{
    QStringList s;
    for (const QPointF& p : pts)
        s << QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
    return s.join(QLatin1Char(' '));
}

QStringList pictures(const QString& path)
{
    return QDir(path).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
}

// The device dialog answered with names only (no scan), the coil box as given.
void nameDevices(TAnglesWindow& window, const QStringList& names, bool coils)
{
    accuracy::TFDeviceProperties* dialog = window.DeviceProperties();
    fixture::answerModal(
        dialog,
        [&] {
            dialog->DeviceNum->setValue(int(names.size()));
            for (int k = 0; k < names.size(); ++k)
                dialog->VEMName[std::size_t(k)]->setText(names.at(k));
            dialog->cbHCC->setChecked(coils);
            dialog->accept();
        },
        [&] { window.VEMPropertiesClick(); });
}

} // namespace

class TestAnglesEvaluation : public QObject
{
    Q_OBJECT
private slots:
    void init() { fixture::shortWaits(); }
    void cleanupTestCase() { devicelib::Timings() = devicelib::TTimings{}; }
    void chartsHoldOnePointPerMeasuredPosition();
    void errorChartSpansThePointsAndDropsOverlappingLabels();
    void picturesOnClose_data();
    void picturesOnClose();
    void unwritableFolderIsReportedOnceAndTheWindowCloses();
    void previewOnControlDoubleClick();
    void cameraRunsFromTheStartOfARunToItsStatistics();
};

void TestAnglesEvaluation::chartsHoldOnePointPerMeasuredPosition()
{
    Rig rig(2);
    TAnglesWindow& w = rig.w();
    // All four temperature points (the box cannot be changed after a run).
    w.Temper_clb_CB->click();
    // Position 0 (point 0), then position 1 (point 30), at temperature point 0.
    QVERIFY(rig.run({5, 35990}));
    QVERIFY(rig.run({3020, 2990}));
    QVERIFY2(rig.boxes.texts.isEmpty(), qPrintable(rig.boxes.texts.join('\n')));

    w.mas_name_VEM[0]->click();
    QVERIFY2(near(points(w.Chart1, 0), {{0, 0.05}, {30, 0.2}}), qPrintable(dump(points(w.Chart1, 0))));
    for (int k = 1; k < 4; ++k)
        QVERIFY(points(w.Chart1, k).isEmpty());
    QCOMPARE(w.TrevantMinMax->text(), QStringLiteral(" 0.050..0.200 (+/-0.075)"));
    QCOMPARE(w.TrevantRMS->text(), QStringLiteral(" 0.15"));
    QCOMPARE(points(w.Chart4, 0).size(), 2);
    QCOMPARE(points(w.Chart2, 0).size(), 2);

    w.mas_name_VEM[1]->click();
    QVERIFY2(near(points(w.Chart1, 0), {{0, -0.1}, {30, -0.1}}), qPrintable(dump(points(w.Chart1, 0))));
    QCOMPARE(w.TrevantMinMax->text(), QStringLiteral(" -0.100..-0.100 (+/-0.000)"));

    // A third temperature point: its own series, the first one kept.
    w.Mas_TermoSB[2]->click();
    w.masPosAngles[0]->click();
    QVERIFY(rig.run({10, 20}));
    w.mas_name_VEM[0]->click();
    QVERIFY2(near(points(w.Chart1, 2), {{0, 0.1}}), qPrintable(dump(points(w.Chart1, 2))));
    QCOMPARE(points(w.Chart1, 0).size(), 2);
    QVERIFY(points(w.Chart1, 1).isEmpty());
    QCOMPARE(w.TrevantMinMax->text(), QStringLiteral(" 0.050..0.200 (+/-0.075)"));
}

// The x axis runs over the checking points (0 to 360, half a tick of room at either end), and a
// point label that would overlap one drawn before it is left out: the second temperature point's
// label at point 0 (0.101 beside 0.100), but not its label at 180 (0.3, far from -0.3).
void TestAnglesEvaluation::errorChartSpansThePointsAndDropsOverlappingLabels()
{
    fixture::AngleEnvironment env;
    fixture::Boxes boxes;
    TAnglesWindow w;
    w.SetDataPath(env.path());
    w.resize(794, 584);
    w.show();
    nameDevices(w, {"A1"}, false);
    w.Temper_clb_CB->click();
    accuracy::TAnglesTables results;
    QStringList lines;
    const struct { int position, temperature; float heading; } measured[] = {
        {0, 0, 0.1f}, {6, 0, 179.7f}, {12, 0, 0.2f}, {0, 1, 0.101f}, {6, 1, 180.3f}};
    for (const auto& m : measured) {
        results.TrevantData[0][m.position][m.temperature][0] = m.heading;
        lines << accuracy::FormatResultLine(results, "A1", m.position, m.temperature, 0);
    }
    const QString file = env.path() + "results.txt";
    QVERIFY(devicelib::SaveTextFile(file, lines));
    w.SetOpenFileDialog([&](QWidget*, const QString&, const QString&, const QString&) { return file; });
    w.btnLoadClick();
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    w.PCAccuracy->setCurrentIndex(0);
    QVERIFY2(near(points(w.Chart1, 0), {{0, 0.1}, {180, -0.3}, {360, 0.2}}), qPrintable(dump(points(w.Chart1, 0))));
    QVERIFY2(near(points(w.Chart1, 1), {{0, 0.101}, {180, 0.3}}), qPrintable(dump(points(w.Chart1, 1))));

    auto* x = qobject_cast<QValueAxis*>(w.Chart1->chart()->axes(Qt::Horizontal).value(0));
    QVERIFY(x);
    QCOMPARE(x->min(), -15.0);
    QCOMPARE(x->max(), 375.0);
    QCOMPARE(x->tickType(), QValueAxis::TicksDynamic);
    QCOMPARE(x->tickAnchor(), 0.0);
    QCOMPARE(x->tickInterval(), 30.0);

    // Once the chart is laid out on its page: the labels it shows, each beside its own marker
    // (clear of every marker, its middle at the point's height, its near edge a few pixels from
    // the marker's), none on another.
    QChart* chart = w.Chart1->chart();
    auto shown = [&] {
        QSet<QPair<int, int>> keys;
        for (const TAnglesWindow::PointLabel& l : TAnglesWindow::PointLabels(w.Chart1))
            keys.insert({l.series, l.point});
        return keys;
    };
    const QSet<QPair<int, int>> expected{{0, 0}, {0, 1}, {0, 2}, {1, 1}};
    QTRY_COMPARE_WITH_TIMEOUT(shown(), expected, fixture::ConditionWaitMs);
    const QList<TAnglesWindow::PointLabel> labels = TAnglesWindow::PointLabels(w.Chart1);
    QList<QRectF> markers;
    for (int k = 0; k < 2; ++k) {
        QLineSeries* series = TAnglesWindow::Series(w.Chart1, k);
        const double r = series->markerSize() / 2.0;
        for (const QPointF& p : series->points()) {
            const QPointF at = chart->mapToPosition(p, series);
            markers.append(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r));
        }
    }
    for (const TAnglesWindow::PointLabel& l : labels) {
        QLineSeries* series = TAnglesWindow::Series(w.Chart1, l.series);
        const QPointF point = series->points().at(l.point);
        const QPointF at = chart->mapToPosition(point, series);
        const double r = series->markerSize() / 2.0;
        const QString where = QString("label \"%1\" of point %2 at %3,%4: %5,%6 %7x%8")
                                  .arg(l.text).arg(l.point).arg(at.x()).arg(at.y()).arg(l.rect.x()).arg(l.rect.y())
                                  .arg(l.rect.width()).arg(l.rect.height());
        QCOMPARE(l.text, QString::number(point.y()));
        for (const QRectF& m : std::as_const(markers))
            QVERIFY2(!m.intersects(l.rect), qPrintable(where));
        QVERIFY2(l.rect.top() < at.y() && l.rect.bottom() > at.y(), qPrintable(where));
        const double apart = l.rect.left() >= at.x() ? l.rect.left() - (at.x() + r) : (at.x() - r) - l.rect.right();
        QVERIFY2(apart >= 0.0 && apart <= 6.0, qPrintable(where));
        QVERIFY2(chart->plotArea().contains(l.rect), qPrintable(where));
        for (const TAnglesWindow::PointLabel& o : labels)
            QVERIFY2(&o == &l || !o.rect.intersects(l.rect), qPrintable(where));
    }
}

void TestAnglesEvaluation::picturesOnClose_data()
{
    QTest::addColumn<int>("test"); // index of the tested angle
    QTest::addColumn<bool>("coils");
    QTest::addColumn<QString>("second"); // name of the second device
    QTest::addColumn<QStringList>("files");

    QTest::newRow("roll test, two devices")
        << 2 << false << QStringLiteral("A2")
        << QStringList{"A1-2016-03-03-09-05-P.jpg", "A1-2016-03-03-09-05-R.jpg", "A2-2016-03-03-09-05-P.jpg",
                       "A2-2016-03-03-09-05-R.jpg"};
    QTest::newRow("heading test with the coil tab")
        << 0 << true << QStringLiteral("A2")
        << QStringList{"A1-2016-03-03-09-05-H.jpg", "A1-2016-03-03-09-05-HwoI.jpg", "A2-2016-03-03-09-05-H.jpg",
                       "A2-2016-03-03-09-05-HwoI.jpg"};
    QTest::newRow("heading test, unsafe name")
        << 0 << false << QStringLiteral("B/2") << QStringList{"A1-2016-03-03-09-05-H.jpg", "B_2-2016-03-03-09-05-H.jpg"};
}

void TestAnglesEvaluation::picturesOnClose()
{
    QFETCH(int, test);
    QFETCH(bool, coils);
    QFETCH(QString, second);
    QFETCH(QStringList, files);

    fixture::AngleEnvironment env;
    env.now = QDateTime(QDate(2016, 3, 3), QTime(9, 5, 40));
    fixture::Boxes boxes;
    TAnglesWindow w;
    w.SetDataPath(env.path());
    w.show();
    nameDevices(w, {QStringLiteral("A1"), second}, coils);
    w.AccuracyType->setCurrentIndex(test);
    w.AccuracyTypeChange();
    // Closed without any measurement: the pictures show empty charts.
    w.close();
    QVERIFY(!w.isVisible());
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    QCOMPARE(pictures(env.path()), files);
    for (const QString& f : files) {
        const QImage image(env.path() + f);
        QVERIFY2(!image.isNull(), qPrintable(f));
        QCOMPARE(image.size(), w.size());
    }
}

void TestAnglesEvaluation::unwritableFolderIsReportedOnceAndTheWindowCloses()
{
    fixture::AngleEnvironment env;
    QFile blocker(env.path() + QStringLiteral("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    fixture::Boxes boxes;
    TAnglesWindow w;
    w.SetDataPath(blocker.fileName() + QStringLiteral("/data/"));
    w.show();
    nameDevices(w, {QStringLiteral("A1"), QStringLiteral("A2")}, false);
    w.AccuracyType->setCurrentIndex(1);
    w.AccuracyTypeChange();
    w.close();
    QVERIFY(!w.isVisible());
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY(boxes.texts.first().contains(QStringLiteral("A1-")));
}

void TestAnglesEvaluation::previewOnControlDoubleClick()
{
    fixture::AngleEnvironment env;
    TAnglesWindow w;
    w.SetDataPath(env.path());
    w.show();
    auto* preview = w.findChild<accuracy::TICubePreview*>(QStringLiteral("ICubePreview"));
    QVERIFY(preview);
    QVERIFY(!preview->isVisible());
    QTest::mouseDClick(w.pbMain, Qt::LeftButton);
    QVERIFY(!preview->isVisible());
    QTest::mouseDClick(w.pbMain, Qt::LeftButton, Qt::ControlModifier);
    QVERIFY(preview->isVisible());
    QVERIFY(!preview->isModal());
    QCOMPARE(preview->size(), QSize(746, 451));
}

void TestAnglesEvaluation::cameraRunsFromTheStartOfARunToItsStatistics()
{
    // The window loads "ICubeSDK" by name; this test's search path holds the recording fake.
    QLibrary fake(QStringLiteral(FAKE_ICUBE_FULL));
    QVERIFY(fake.load());
    using TCalls = const char* (*)();
    using TReset = void (*)(int, int, int);
    auto calls = reinterpret_cast<TCalls>(fake.resolve("FakeICube_Calls"));
    auto reset = reinterpret_cast<TReset>(fake.resolve("FakeICube_Reset"));
    QVERIFY(calls && reset);

    Rig rig(2);
    reset(1, 0, 0);
    QVERIFY(rig.run({100, 200}));
    const qint32 window = qint32(quint32(rig.w().Preview()->winId()));
    QCOMPARE(QString::fromLatin1(calls()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{"Init", "Open 0", QStringLiteral("Start 0 %1 1 0").arg(window), "Stop 0", "Close 0"}));

    // A camera that does not open stays off for the run; it is still stopped afterwards.
    reset(1, 7, 0);
    QVERIFY(rig.run({100, 200}));
    QCOMPARE(QString::fromLatin1(calls()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{"Init", "Open 0", "Stop 0", "Close 0"}));
}

QTEST_MAIN(TestAnglesEvaluation)
#include "tst_anglesevaluation.moc"
