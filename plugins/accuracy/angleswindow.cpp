/*
 * Runs the measuring window: it picks devices, checking points, references and temperature points,
 * records samples from the devices in parallel and shows the resulting errors as charts and
 * figures. A run starts in btnAccClick with one thread per device; samples arrive in WMShtatData,
 * ends in WMShtatEnd, and the last end leads to CalcPositionStatistics, which fills the tables,
 * writes result lines and moves to the next position. The selection in I_Point, I_Pos and I_Temper
 * indexes the shared tables in FTables, and CalcAccuracy turns those into what is displayed. Slots
 * that react to programmatic changes are held back by NextTrevant and AnglesMasLogic, while is_run
 * and FClosing decide which events still count.
 */
#include "plugins/accuracy/angleswindow.h"

#include "plugins/accuracy/accuracyeval.h"
#include "plugins/accuracy/anglesdialog.h"
#include "plugins/accuracy/anglestats.h"
#include "plugins/accuracy/devicesdialog.h"
#include "plugins/accuracy/camera.h"
#include "plugins/accuracy/shtatthread.h"
#include "plugins/accuracy/snapshots.h"
#include "plugins/accuracy/soundthread.h"
#include "plugins/accuracy/state.h"
#include "plugins/accuracy/termosettings.h"
#include "plugins/accuracy/tilter.h"
#include "plugins/devicelib/helpers.h"
#include "plugins/devicelib/mui.h"
#include "plugins/devicelib/services.h"
#include "plugins/devicelib/timings.h"
#include "plugins/devicelib/trevantcom.h"

#include <QApplication>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QGraphicsSimpleTextItem>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QLineSeries>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSerialPort>
#include <QSet>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace accuracy {

namespace {

// Button text colours: red marks the selected button, grey a position already measured at the
// current temperature point, black the others.
const QColor Black(0, 0, 0);
const QColor Red(255, 0, 0);
const QColor Grey(128, 128, 128);

// Sets both text roles of a copy of the button's palette and hands it back, so the other colours
// of the button stay as they were.
void setTextColour(QAbstractButton* button, const QColor& colour)
{
    QPalette p = button->palette();
    p.setColor(QPalette::ButtonText, colour);
    p.setColor(QPalette::WindowText, colour);
    button->setPalette(p);
}

// The marker of temperature point k: circle, star, rectangle, triangle.
QImage markerImage(int k, const QColor& colour)
{
    // The image is 9 pixels square to match the marker size of 9 that makeChart sets, and
    // transparent so that the line shows around the shape.
    QImage image(9, 9, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(colour);
    switch (k) {
    case 0:
        p.drawEllipse(QRectF(0.5, 0.5, 8, 8));
        break;
    case 1: {
        QPainterPath star;
        for (int i = 0; i < 10; ++i) {
            // Ten corners, 36 degrees apart, alternate between the outer radius 4.4 and the inner
            // radius 1.8, which gives a five-pointed star.
            const double r = i % 2 ? 1.8 : 4.4;
            const double a = M_PI / 2 + i * M_PI / 5;
            // The sine is subtracted because image y grows downwards: corner 0 at 90 degrees lands
            // at (4.5, 0.1), the top of the image.
            const QPointF pt(4.5 + r * std::cos(a), 4.5 - r * std::sin(a));
            i ? star.lineTo(pt) : star.moveTo(pt);
        }
        star.closeSubpath();
        p.drawPath(star);
        break;
    }
    case 2:
        p.drawRect(QRectF(1, 1, 7, 7));
        break;
    default: {
        const QPointF tri[3] = {{4.5, 0.5}, {8.5, 8.5}, {0.5, 8.5}};
        p.drawPolygon(tri, 3);
        break;
    }
    }
    return image;
}

// A tick step of the checking-point axis: the first of these that divides `span` degrees into
// at most 12 steps.
double tickStep(double span)
{
    // Steps are tried from small to large. A span of 330 fails at 15 (180 at most) and takes 30
    // (360 at most); a span of 100 takes 10.
    for (double step : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 45.0, 60.0, 90.0, 180.0})
        if (span <= 12.0 * step)
            return step;
    // Spans above 2160 degrees, twelve steps of 180, get whole multiples of 360: 5000 / 4320
    // rounds up to 2, so the step is 720.
    return 360.0 * std::ceil(span / (12.0 * 360.0));
}

// The key under which a chart's point labels carry their series and point.
constexpr int kLabelSeries = 0;
constexpr int kLabelPoint = 1;

// Whether a series has its points labelled (the chart draws the labels, not the series).
bool labelled(const QAbstractSeries* series)
{
    return series->property("pointLabels").toBool();
}

// Puts the value of each point of the labelled series beside its marker: right of it, vertically
// centred on the point, or left of it where the right runs out of the plot area. A label that
// would cover another label drawn before it (the first series first, each from left to right) or
// any point's marker, or would leave the plot area, is left out. The text is the point's value as
// the chart prints numbers.
void placePointLabels(QChart* chart)
{
    // Old labels go first, so a repeated call does not pile them up. Axes, legend and other
    // children lack the key and stay. The loop runs over a returned copy of the child list, so
    // deleting items does not disturb it.
    for (QGraphicsItem* item : chart->childItems()) {
        if (item->data(kLabelSeries).isValid())
            delete item;
    }
    // Before the first layout there is no plot area to place labels in; the plotAreaChanged
    // connection made in makeChart calls again once there is one.
    const QRectF area = chart->plotArea();
    if (area.isEmpty())
        return;
    // Every marker shown, as the room it takes.
    QList<QRectF> taken;
    // Markers of all visible series are collected before the first label is placed, including
    // series without labels, so a label of the first series also keeps clear of markers of the
    // fourth.
    for (QAbstractSeries* any : chart->series()) {
        auto* series = qobject_cast<QXYSeries*>(any);
        if (!series || !series->isVisible() || !series->pointsVisible())
            continue;
        const double r = series->markerSize() / 2.0;
        for (const QPointF& p : series->points()) {
            // The position depends on the current axis ranges, so a caller that changes ranges has
            // to do that before placing the labels.
            const QPointF at = chart->mapToPosition(p, series);
            taken.append(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r));
        }
    }
    const QList<QAbstractSeries*> all = chart->series();
    for (int k = 0; k < all.size(); ++k) {
        auto* series = qobject_cast<QXYSeries*>(all[k]);
        if (!series || !series->isVisible() || !labelled(series))
            continue;
        const QFont font = series->pointLabelsFont();
        const QFontMetricsF metrics(font);
        // A labelled series without visible markers has nothing to keep clear of, so the label
        // moves in by the marker's radius.
        const double r = series->pointsVisible() ? series->markerSize() / 2.0 : 0.0;
        const double gap = 3.0;
        const QList<QPointF> points = series->points();
        for (int i = 0; i < points.size(); ++i) {
            const QPointF at = chart->mapToPosition(points.at(i), series);
            const QString text = QString::number(points.at(i).y());
            // The ink rectangle is measured from the base line, so its top is negative. With top
            // -9 and bottom 0 the base line goes 4.5 below the point, and the digits are centred
            // on it.
            const QRectF ink = metrics.tightBoundingRect(text);
            const double width = metrics.horizontalAdvance(text);
            // The text's base line puts its digits' middle on the point's.
            const double baseline = at.y() - (ink.top() + ink.bottom()) / 2.0;
            // With a point at x = 100, a marker of 9 and a text width of 30, the right place
            // starts at 107.5 and the left one at 62.5, ending at 92.5.
            const QRectF right(at.x() + r + gap, baseline - metrics.ascent(), width, metrics.height());
            const QRectF left(at.x() - r - gap - width, baseline - metrics.ascent(), width, metrics.height());
            const auto free = [&](const QRectF& place) {
                // One pixel of air is demanded on each side. The gap of 3 is larger than that, so
                // a label does not collide with its own point's marker.
                const QRectF room = place.adjusted(-1, -1, 1, 1);
                return area.contains(place) && std::none_of(taken.cbegin(), taken.cend(), [&](const QRectF& other) {
                           return other.intersects(room);
                       });
            };
            const QRectF* place = free(right) ? &right : free(left) ? &left : nullptr;
            if (!place)
                continue;
            // Recording the place is what makes later labels avoid this one; the order of the
            // loops therefore decides which label wins.
            taken.append(*place);
            // The chart is the parent, so it owns the label and the label's position is in chart
            // coordinates.
            auto* label = new QGraphicsSimpleTextItem(text, chart);
            label->setFont(font);
            label->setBrush(series->pointLabelsColor());
            label->setPos(place->topLeft());
            label->setZValue(100); // above the series and their markers
            // The two keys mark the item as a label for the next clean-up and let PointLabels tell
            // which series and point it belongs to.
            label->setData(kLabelSeries, k);
            label->setData(kLabelPoint, i);
        }
    }
}

// Builds a chart with one horizontal and one vertical value axis. With temperatures set it gets
// four series whose index is the temperature point, which Series() and ShowSeries() rely on;
// otherwise a single red line for the running measurement. The view owns the chart, and the chart
// owns its axes and series.
QChartView* makeChart(const char* name, bool temperatures)
{
    auto* chart = new QChart;
    chart->setMargins(QMargins(2, 2, 2, 2));
    auto* x = new QValueAxis;
    auto* y = new QValueAxis;
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    if (temperatures) {
        static const QColor colours[4] = {QColor(0, 0, 200), QColor(200, 0, 0), QColor(0, 140, 0),
                                          QColor(200, 120, 0)};
        for (int k = 0; k < 4; ++k) {
            auto* series = new QLineSeries;
            series->setName(QStringLiteral("Temper #%1").arg(k + 1));
            series->setColor(colours[k]);
            series->setPointsVisible(true);
            series->setMarkerSize(9);
            series->setLightMarker(markerImage(k, colours[k]));
            // The chart puts the labels beside the markers (the series would draw them on them).
            if (k < 2)
                series->setProperty("pointLabels", true);
            // The series has to be in the chart before its axes are attached, since an axis can
            // only be attached to a series of the same chart.
            chart->addSeries(series);
            series->attachAxis(x);
            series->attachAxis(y);
        }
        chart->legend()->setAlignment(Qt::AlignTop);
        chart->legend()->setVisible(true);
        // The labels' places change with the chart's layout.
        QObject::connect(chart, &QChart::plotAreaChanged, chart, [chart] { placePointLabels(chart); });
    } else {
        auto* series = new QLineSeries;
        series->setColor(Qt::red);
        chart->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
        chart->legend()->setVisible(false);
    }
    auto* view = new QChartView(chart);
    view->setObjectName(QLatin1String(name));
    view->setRenderHint(QPainter::Antialiasing);
    return view;
}

// Makes a tab page filled by the content widget. The extra widget shares the same grid cell and is
// added later, so it lies centred on top of the content.
QWidget* page(const char* name, QWidget* content, QWidget* extra = nullptr)
{
    auto* w = new QWidget;
    w->setObjectName(QLatin1String(name));
    auto* l = new QGridLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(content, 0, 0);
    if (extra)
        l->addWidget(extra, 0, 0, Qt::AlignCenter);
    return w;
}

// A temperature point's caption in a file name: the program's one rule for names from typed text
// (letters, digits, '-' and '_'), its leading sign kept as written ("+27"), which every disk takes.
QString temperatureForFileName(const QString& caption)
{
    // The plus is taken off before the cleaning and put back after it, because it is not among the
    // characters the cleaning keeps; a minus needs no such detour.
    if (caption.startsWith(QLatin1Char('+')))
        return QLatin1Char('+') + devicelib::fileNameSafe(caption.mid(1));
    return devicelib::fileNameSafe(caption);
}

} // namespace

// Builds the window in a fixed order: texts, helper dialogs, widgets, captions, start values,
// result file and camera. What depends on ProgramType waits for FormShow, because ExecAnglesWindow
// sets that field after construction.
TAnglesWindow::TAnglesWindow(QWidget* parent) : QDialog(parent), FTables(std::make_unique<TAnglesTables>())
{
    setObjectName(QStringLiteral("AnglesWindow"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // The window's own objects and dialogs.
    FDataPath = devicelib::GetDataFolder();
    // The text table must exist before the first call of t(), which reads through this pointer.
    FMUI = std::make_unique<devicelib::TMUI>();
    FSoundThread = new TSoundThread(TSoundThread::ProgramSoundDir(), this);
    FDeviceProperties = new TFDeviceProperties(this);
    FTermoSettings = new TFTermoSettings(this);
    FAnglesDialog = new TAnglesDialog(this);
    // The widgets are created here, so the caption and state lines below must stay after this
    // call.
    BuildForm();

    // Captions.
    lbInitAlign->setText(t(42) + QStringLiteral(". ") + t(123));
    setWindowTitle(t(299));
    AccuracyType->addItems({t(29), t(30), t(31)});
    AccuracyType->setCurrentIndex(0);
    VEMProperties->setText(t(179));
    AccPropert->setText(t(227));
    TempSettings->setText(t(228));
    Temper_clb_CB->setText(t(229));
    btnAcc->setText(t(102));
    btnStopAcc->setText(t(103));
    btnLoad->setText(t(230));
    lbAccuracy->setText(t(157));
    lbMinMax->setText(t(231));
    lbRMS->setText(t(232));
    lbNoise->setText(t(233) + QLatin1Char(' ') + t(215) + QLatin1Char(' ') + t(59));
    gbReference->setTitle(t(234));
    rbC00->setText(t(235));
    rbC01->setText(t(236) + QLatin1Char(':'));
    // The last character of the caption is cut off, then the unit and "):" are appended. The qMin
    // keeps the cut at zero for an empty caption, where chopping one character would be out of
    // range.
    rbC02->setText(t(237).chopped(qMin<qsizetype>(1, t(237).size())) + QLatin1Char(' ') + t(59) + QStringLiteral("):"));
    lbTilter->setText(t(234) + QStringLiteral(" \u2116"));
    lbPosition->setText(t(238));
    bLumetra->setText(t(305));
    gbErrors->setTitle(t(29));

    // Page captions (the heading test's).
    PCAccuracy->setTabText(0, t(239) + QLatin1Char(' ') + t(59));
    PCAccuracy->setTabText(1, t(30) + QLatin1Char(' ') + t(59));
    PCAccuracy->setTabText(2, t(31) + QLatin1Char(' ') + t(59));
    PCAccuracy->setTabEnabled(2, true);
    PCAccuracy->setTabText(3, t(242) + QLatin1Char(' ') + t(29) + QLatin1Char(' ') + t(59));
    PCAccuracy->setTabText(4, t(21) + QLatin1Char(' ') + t(22));

    // Devices, references and tables start empty.
    ClearChart3();
    // Text 293 stands for a device without a name. Other methods compare a button's text with it
    // to decide whether a name is shown and whether a run may start.
    for (QToolButton* b : mas_name_VEM) {
        b->setText(t(293));
        b->setVisible(false);
    }
    mas_name_VEM[0]->setVisible(true);
    Temper_clb_CB->setEnabled(true);
    Temper_clb_CB->setChecked(false);
    se01->setValue(1);
    se02->setMaximum(4);
    se02->setValue(1);

    // Nothing to run before the devices are known.
    btnAcc->setEnabled(false);
    btnStopAcc->setEnabled(false);
    btnLoad->setEnabled(false);
    VEMProperties->setEnabled(true);
    AccPropert->setEnabled(true);
    // btnAccClick multiplies this field by a device's Period to get the planned number of samples.
    FAnglesDialog->timekalibr->setValue(20);
    TrevantMinMax->setText(QStringLiteral(" -0.000..+0.000 (+/-0.000)"));
    TrevantRMS->setText(QStringLiteral(" 0.00"));
    lbInitAlign->setVisible(false);

    // One result file per opening of the window.
    FCreated = devicelib::Now();
    // FCreated must be set by now, because each result store is created with it; a later change of
    // folder thus keeps the same creation time.
    SetDataPath(FDataPath);
    pbMain->setValue(0);
    LoadICubeLib();
}

// Threads are ended before the members they write into are destroyed, and the camera is released
// last.
TAnglesWindow::~TAnglesWindow()
{
    // Set before the wait below, whose event loop still delivers thread messages: WMBegset and
    // WMShtatEnd then ignore them, and btnAccClick starts nothing.
    FClosing = true;
    StopThreadsAndWait();
    if (FSoundThread)
        FSoundThread->TerminateAndWait();
    FreeICubeLib();
}

QString TAnglesWindow::t(int n) const
{
    return FMUI->text(n);
}

// Creates the widgets, lays them out and makes the connections at the very end, so that values set
// while building do not reach the slots. Button ids in the three groups equal the array indexes,
// which is what the click slots receive.
void TAnglesWindow::BuildForm()
{
    setFixedSize(794, 584);

    // Makes a checkable button whose id in the group is its array index, so idClicked hands the
    // slot a device, position or temperature index directly.
    auto tool = [](const QString& name, QButtonGroup* group, int id) {
        auto* b = new QToolButton;
        b->setObjectName(name);
        b->setCheckable(true);
        b->setAutoRaise(false);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        group->addButton(b, id);
        return b;
    };

    // Devices.
    gbDevices = new QGroupBox;
    gbDevices->setObjectName(QStringLiteral("gbDevices"));
    VEMGroup = new QButtonGroup(this);
    VEMGroup->setExclusive(true);
    auto* devices = new QGridLayout(gbDevices);
    devices->setSpacing(2);
    devices->setContentsMargins(4, 4, 4, 4);
    for (int i = 0; i < Devices; ++i) {
        // The number is padded to two digits, so index 0 is named VEM01. With four buttons to a
        // row, index 5 goes to row 1, column 1.
        QToolButton* b = tool(QStringLiteral("VEM%1").arg(i + 1, 2, 10, QLatin1Char('0')), VEMGroup, i);
        b->setMinimumWidth(60);
        mas_name_VEM[std::size_t(i)] = b;
        devices->addWidget(b, i / 4, i % 4);
    }
    mas_name_VEM[0]->setChecked(true);
    VEMProperties = new QPushButton;
    VEMProperties->setObjectName(QStringLiteral("VEMProperties"));
    devices->addWidget(VEMProperties, 4, 0, 1, 4);

    // Positions.
    gbPositions = new QGroupBox;
    gbPositions->setObjectName(QStringLiteral("gbPositions"));
    AccGroup = new QButtonGroup(this);
    AccGroup->setExclusive(true);
    auto* positions = new QGridLayout(gbPositions);
    positions->setSpacing(2);
    positions->setContentsMargins(4, 4, 4, 4);
    for (int i = 0; i < Positions; ++i) {
        QToolButton* b = tool(QStringLiteral("Acc%1").arg(i, 2, 10, QLatin1Char('0')), AccGroup, i);
        // The first thirteen captions run from 0 to 360 in steps of 30. They are placeholders
        // until UpdateAccuracyPoints writes the real checking points.
        b->setText(i < 13 ? QString::number(30 * i) : QStringLiteral("0"));
        b->setMinimumWidth(60);
        masPosAngles[std::size_t(i)] = b;
        positions->addWidget(b, i / 4, i % 4);
    }
    masPosAngles[0]->setChecked(true);
    AccPropert = new QPushButton;
    AccPropert->setObjectName(QStringLiteral("AccPropert"));
    positions->addWidget(AccPropert, 4, 0, 1, 4);

    AccuracyType = new QComboBox;
    AccuracyType->setObjectName(QStringLiteral("AccuracyType"));

    // Reference.
    gbReference = new QGroupBox;
    gbReference->setObjectName(QStringLiteral("gbReference"));
    rbC00 = new QRadioButton;
    rbC00->setObjectName(QStringLiteral("rbC00"));
    rbC01 = new QRadioButton;
    rbC01->setObjectName(QStringLiteral("rbC01"));
    rbC02 = new QRadioButton;
    rbC02->setObjectName(QStringLiteral("rbC02"));
    rbC00->setChecked(true);
    se01 = new QSpinBox;
    se01->setObjectName(QStringLiteral("se01"));
    se01->setRange(1, kTilters);
    se01->setEnabled(false);
    se02 = new QSpinBox;
    se02->setObjectName(QStringLiteral("se02"));
    se02->setRange(1, 4);
    se02->setEnabled(false);
    lbTilter = new QLabel;
    lbTilter->setObjectName(QStringLiteral("lbTilter"));
    lbPosition = new QLabel;
    lbPosition->setObjectName(QStringLiteral("lbPosition"));
    auto* validator = new TAngleTextValidator(this);
    const char* angleNames[3] = {"psi", "teta", "gamma"};
    const QString angleLabels[3] = {QStringLiteral("\u03C8"), QStringLiteral("\u03B8"), QStringLiteral("\u03B3")};
    auto* angles = new QHBoxLayout;
    for (int k = 0; k < 3; ++k) {
        auto* e = new QLineEdit(QStringLiteral("0.000"));
        e->setObjectName(QLatin1String(angleNames[k]));
        e->setValidator(validator);
        e->setEnabled(false);
        e->setMaxLength(12);
        AnglesMas[std::size_t(k)] = e;
        angles->addWidget(new QLabel(angleLabels[k]));
        angles->addWidget(e, 1);
    }
    psi = AnglesMas[0];
    teta = AnglesMas[1];
    gamma = AnglesMas[2];
    auto* reference = new QGridLayout(gbReference);
    reference->setSpacing(3);
    reference->setContentsMargins(4, 4, 4, 4);
    reference->addWidget(rbC00, 0, 0);
    reference->addWidget(rbC01, 1, 0);
    reference->addWidget(lbTilter, 1, 1);
    reference->addWidget(se01, 1, 2);
    reference->addWidget(lbPosition, 2, 1);
    reference->addWidget(se02, 2, 2);
    reference->addWidget(rbC02, 3, 0, 1, 3);
    reference->addLayout(angles, 4, 0, 1, 3);

    // Results.
    gbErrors = new QGroupBox;
    gbErrors->setObjectName(QStringLiteral("gbErrors"));
    auto readOnly = [](const char* name, const QString& text) {
        auto* e = new QLineEdit(text);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(true);
        return e;
    };
    TrevantSTD = readOnly("TrevantSTD", QStringLiteral(" 0.000"));
    TrevantRMS = readOnly("TrevantRMS", QStringLiteral(" 0.00"));
    TrevantMinMax = readOnly("TrevantMinMax", QStringLiteral(" -0.000..+0.000 (+/-0.000)"));
    lbNoise = new QLabel;
    lbNoise->setObjectName(QStringLiteral("lbNoise"));
    lbAccuracy = new QLabel;
    lbAccuracy->setObjectName(QStringLiteral("lbAccuracy"));
    lbRMS = new QLabel;
    lbRMS->setObjectName(QStringLiteral("lbRMS"));
    lbMinMax = new QLabel;
    lbMinMax->setObjectName(QStringLiteral("lbMinMax"));
    auto* errors = new QGridLayout(gbErrors);
    errors->setSpacing(3);
    errors->setContentsMargins(4, 4, 4, 4);
    errors->addWidget(lbNoise, 0, 0, 1, 2);
    errors->addWidget(TrevantSTD, 0, 2);
    errors->addWidget(lbAccuracy, 1, 0);
    errors->addWidget(lbRMS, 1, 1);
    errors->addWidget(TrevantRMS, 1, 2);
    errors->addWidget(lbMinMax, 2, 1);
    errors->addWidget(TrevantMinMax, 2, 2);
    errors->setColumnStretch(2, 1);

    // Temperatures.
    gbTemperature = new QGroupBox;
    gbTemperature->setObjectName(QStringLiteral("gbTemperature"));
    TermoGroup = new QButtonGroup(this);
    TermoGroup->setExclusive(true);
    // Start captions of the temperature points. They also serve as series names and go into the
    // names of the sample files, so TempSettingsClick changes those as well.
    const char* temperatures[4] = {"+27", "-30", "+50", "+27"};
    auto* termo = new QGridLayout(gbTemperature);
    termo->setSpacing(2);
    termo->setContentsMargins(4, 4, 4, 4);
    for (int i = 0; i < Temperatures; ++i) {
        QToolButton* b = tool(QStringLiteral("TermoPointSB%1").arg(i + 1), TermoGroup, i);
        b->setText(QLatin1String(temperatures[i]));
        b->setVisible(false);
        Mas_TermoSB[std::size_t(i)] = b;
        termo->addWidget(b, 1, i);
    }
    Mas_TermoSB[0]->setChecked(true);
    Temper_clb_CB = new QCheckBox;
    Temper_clb_CB->setObjectName(QStringLiteral("Temper_clb_CB"));
    TempSettings = new QPushButton;
    TempSettings->setObjectName(QStringLiteral("TempSettings"));
    TempSettings->setEnabled(false);
    TempSettings->setVisible(false);
    bLumetra = new QPushButton;
    bLumetra->setObjectName(QStringLiteral("bLumetra"));
    bLumetra->setVisible(false);
    termo->addWidget(Temper_clb_CB, 0, 0, 1, 4);
    termo->addWidget(TempSettings, 2, 0, 1, 2);
    termo->addWidget(bLumetra, 2, 2, 1, 2);

    // Run buttons, pages and progress.
    btnAcc = new QPushButton;
    btnAcc->setObjectName(QStringLiteral("btnAcc"));
    btnLoad = new QPushButton;
    btnLoad->setObjectName(QStringLiteral("btnLoad"));
    btnStopAcc = new QPushButton;
    btnStopAcc->setObjectName(QStringLiteral("btnStopAcc"));

    // The chart numbers do not follow the page order: pages 0 to 5 hold Chart1, Chart4, Chart5,
    // Chart3, Chart2 and Chart6. Other methods address pages by index, so the order of the addTab
    // calls below matters.
    Chart1 = makeChart("Chart1", true);
    Chart4 = makeChart("Chart4", true);
    Chart5 = makeChart("Chart5", true);
    Chart3 = makeChart("Chart3", false);
    Chart2 = makeChart("Chart2", true);
    Chart6 = makeChart("Chart6", true);
    lbInitAlign = new QLabel;
    lbInitAlign->setObjectName(QStringLiteral("lbInitAlign"));
    QFont bold = lbInitAlign->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    lbInitAlign->setFont(bold);
    lbFailed = new QLabel;
    lbFailed->setObjectName(QStringLiteral("lbFailed"));
    lbFailed->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold"));
    lbFailed->setVisible(false);
    PCAccuracy = new QTabWidget;
    PCAccuracy->setObjectName(QStringLiteral("PCAccuracy"));
    TabSheet1 = page("TabSheet1", Chart1);
    TabSheet2 = page("TabSheet2", Chart4);
    TabSheet3 = page("TabSheet3", Chart5);
    TabSheet4 = page("TabSheet4", Chart3, lbInitAlign);
    // The failure label goes into the same cell as the chart and the alignment label, but at the
    // top, so it can be read while the chart keeps running below it.
    static_cast<QGridLayout*>(TabSheet4->layout())->addWidget(lbFailed, 0, 0, Qt::AlignTop | Qt::AlignHCenter);
    TabSheet5 = page("TabSheet5", Chart2);
    WoInclTabGraph = page("WoInclTabGraph", Chart6);
    PCAccuracy->addTab(TabSheet1, QString());
    PCAccuracy->addTab(TabSheet2, QString());
    PCAccuracy->addTab(TabSheet3, QString());
    PCAccuracy->addTab(TabSheet4, QString());
    PCAccuracy->addTab(TabSheet5, QString());
    PCAccuracy->addTab(WoInclTabGraph, QStringLiteral("Heading Error Wo Inclination (deg)"));
    // Page 5 stays hidden until VEMPropertiesClick finds the coil box checked while ProgSetPoint
    // is 1.
    PCAccuracy->setTabVisible(5, false);
    pbMain = new QProgressBar;
    pbMain->setObjectName(QStringLiteral("pbMain"));
    pbMain->setRange(0, 100);
    pbMain->setTextVisible(false);

    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(gbDevices);
    left->addWidget(AccuracyType);
    left->addWidget(gbPositions);
    left->addWidget(gbReference);
    left->addStretch(1);
    auto* leftWidget = new QWidget;
    leftWidget->setLayout(left);
    leftWidget->setFixedWidth(244);
    // Page captions are long: a slightly smaller font keeps all five in view.
    QFont tabFont = PCAccuracy->tabBar()->font();
    tabFont.setPointSizeF(tabFont.pointSizeF() * 0.85);
    PCAccuracy->tabBar()->setFont(tabFont);
    PCAccuracy->tabBar()->setStyleSheet(QStringLiteral(
        "QTabBar::tab { padding: 3px 3px; border: 1px solid #a8a8a8; border-bottom: none;"
        " border-top-left-radius: 3px; border-top-right-radius: 3px; background: #e4e4e4; margin-right: 1px; }"
        "QTabBar::tab:selected { background: #ffffff; }"));
    auto* top = new QHBoxLayout;
    top->addWidget(leftWidget);
    top->addWidget(PCAccuracy, 1);

    auto* runButtons = new QVBoxLayout;
    runButtons->setSpacing(3);
    runButtons->addWidget(btnAcc);
    runButtons->addWidget(btnStopAcc);
    runButtons->addWidget(btnLoad);
    runButtons->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(gbErrors, 4);
    bottom->addWidget(gbTemperature, 4);
    bottom->addLayout(runButtons, 2);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(6, 6, 6, 6);
    main->setSpacing(4);
    main->addLayout(top, 1);
    main->addLayout(bottom);
    main->addWidget(pbMain);

    // The activated signal comes from the user's choice, not from setCurrentIndex, so FormShow has
    // to call AccuracyTypeChange itself.
    connect(AccuracyType, &QComboBox::activated, this, [this] { AccuracyTypeChange(); });
    connect(VEMProperties, &QPushButton::clicked, this, &TAnglesWindow::VEMPropertiesClick);
    connect(VEMGroup, &QButtonGroup::idClicked, this, &TAnglesWindow::VEM01Click);
    connect(AccGroup, &QButtonGroup::idClicked, this, &TAnglesWindow::Acc00Click);
    connect(TermoGroup, &QButtonGroup::idClicked, this, &TAnglesWindow::TermoPointSB1Click);
    connect(Temper_clb_CB, &QCheckBox::clicked, this, &TAnglesWindow::Temper_clb_CBClick);
    connect(TempSettings, &QPushButton::clicked, this, &TAnglesWindow::TempSettingsClick);
    connect(bLumetra, &QPushButton::clicked, this, &TAnglesWindow::bLumetraClick);
    connect(AccPropert, &QPushButton::clicked, this, &TAnglesWindow::AccPropertClick);
    // Like activated above, clicked is not emitted by setChecked; ShowReference therefore calls
    // rbC00Click after it has set a radio button.
    for (QRadioButton* rb : {rbC00, rbC01, rbC02})
        connect(rb, &QRadioButton::clicked, this, &TAnglesWindow::rbC00Click);
    // valueChanged also fires when code sets the value. NextTrevant tells the two slots that a
    // device is being shown, not edited.
    connect(se01, &QSpinBox::valueChanged, this, &TAnglesWindow::se01Change);
    connect(se02, &QSpinBox::valueChanged, this, &TAnglesWindow::se02Change);
    // textChanged fires for setText too. SetAngleEdits uses that to store values, while
    // ShowReference blocks it with AnglesMasLogic.
    for (QLineEdit* e : AnglesMas)
        connect(e, &QLineEdit::textChanged, this, &TAnglesWindow::psiChange);
    connect(btnAcc, &QPushButton::clicked, this, &TAnglesWindow::btnAccClick);
    connect(btnStopAcc, &QPushButton::clicked, this, &TAnglesWindow::btnStopAccClick);
    connect(btnLoad, &QPushButton::clicked, this, &TAnglesWindow::btnLoadClick);
}

// Switches to another folder and carries the lines gathered so far into the new result store, so
// the store in the new folder holds the complete session and not just what follows.
void TAnglesWindow::SetDataPath(const QString& path)
{
    FDataPath = path;
    // The path is later joined with file names by plain concatenation, so it must end in a slash;
    // an empty path stays empty.
    if (!FDataPath.isEmpty() && !FDataPath.endsWith(QLatin1Char('/')))
        FDataPath += QLatin1Char('/');
    auto store = std::make_unique<TResultFile>(FDataPath, FCreated);
    FTempFilename = store->fileName();
    // The lines are copied before the old store is replaced, since the assignment below destroys
    // it. On the first call there is no store and the list is empty.
    const QStringList kept = FResultFile ? FResultFile->lines() : QStringList();
    FResultFile = std::move(store);
    if (!kept.isEmpty())
        AddResultLines(kept);
}

// The list is handed out by reference and SetDataPath replaces the store, so a caller that needs
// the lines across such a call should copy them.
const QStringList& TAnglesWindow::ResultLines() const
{
    return FResultFile->lines();
}

// Reads back the labels that placePointLabels left in the chart, each with series index, point
// index, text and rectangle in chart coordinates. Points whose label found no room are absent; a
// null chart gives an empty list.
QList<TAnglesWindow::PointLabel> TAnglesWindow::PointLabels(QChartView* chart)
{
    QList<PointLabel> labels;
    if (!chart || !chart->chart())
        return labels;
    for (QGraphicsItem* item : chart->chart()->childItems()) {
        auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item);
        if (text && text->data(kLabelSeries).isValid())
            labels.append({text->data(kLabelSeries).toInt(), text->data(kLabelPoint).toInt(), text->text(),
                           text->mapRectToParent(text->boundingRect())});
    }
    return labels;
}

// Returns null for a missing chart, for an index out of range and for a series that is not a line,
// so callers test the result before using it.
QLineSeries* TAnglesWindow::Series(QChartView* chart, int k)
{
    if (!chart || !chart->chart())
        return nullptr;
    const QList<QAbstractSeries*> all = chart->chart()->series();
    return k >= 0 && k < all.size() ? qobject_cast<QLineSeries*>(all.at(k)) : nullptr;
}

// Show events come again whenever the window is hidden and shown; FShown limits the preparation to
// the first one, so later ones do not reset the selection and tables.
void TAnglesWindow::showEvent(QShowEvent* event)
{
    if (!FShown) {
        FShown = true;
        FormShow();
    }
    QDialog::showEvent(event);
}

// Brings the window to its start state once ProgramType is known: angle type, first position,
// first temperature point, fresh tables and series names.
void TAnglesWindow::FormShow()
{
    FDeviceProperties->ProgramType = ProgramType;
    FAnglesDialog->ProgramType = ProgramType;
    // With ProgramType 60 the first angle type is removed, and AccuracyTypeChange adds one to the
    // index to make up for it. The test for three entries prevents a second removal.
    if (ProgramType == 60 && AccuracyType->count() == 3)
        AccuracyType->removeItem(0);
    AccuracyType->setCurrentIndex(0);
    AccuracyTypeChange();
    AccuracyType->setEnabled(true);
    FAnglesDialog->SetTempSensorIndex(ProgramType == 60 ? 3 : 6);
    masPosAngles[0]->setChecked(true);
    Acc00Click(0);
    Mas_TermoSB[0]->setChecked(true);
    TermoPointSB1Click(0);
    // The temperature buttons appear when Temper_clb_CBClick finds the box checked; until then
    // point 0 is used silently.
    for (QToolButton* b : Mas_TermoSB)
        b->setVisible(false);
    UpdateAccuracyPoints();
    PCAccuracy->setCurrentIndex(0);
    ClearChart3();
    SetSeriesTitles();
}

// Values other than 2 and 3 give the name that belongs to 1.
QString TAnglesWindow::AngleName(int progSetPoint) const
{
    return t(progSetPoint == 2 ? 30 : progSetPoint == 3 ? 31 : 29);
}

QString TAnglesWindow::CurrentPageCaption() const
{
    return t(242) + QLatin1Char(' ') + AngleName(ProgSetPoint) + QLatin1Char(' ') + t(59);
}

// Translates the chosen list entry into ProgSetPoint, renames the pages, chooses the temperature
// sensor and the file name part, and reloads the checking points. Reloading resets the measured
// angles in the tables.
void TAnglesWindow::AccuracyTypeChange()
{
    // No selection becomes 99, which the clamp below turns into 2. Otherwise entry 0 gives 1,
    // entry 1 gives 2 and entry 2 gives 3.
    int set = AccuracyType->currentIndex() < 0 ? 99 : AccuracyType->currentIndex() + 1;
    // Here the list lacks its first entry, so entry 0 must give 2 and entry 1 must give 3.
    if (ProgramType == 60)
        ++set;
    ProgSetPoint = quint16(set > 3 ? 2 : set);

    const QString deg = QLatin1Char(' ') + t(59);
    switch (ProgSetPoint) {
    case 1:
        PCAccuracy->setTabText(0, t(239) + deg);
        PCAccuracy->setTabText(1, t(30) + deg);
        PCAccuracy->setTabText(2, t(31) + deg);
        // The third error page is shown for ProgSetPoint 1 and hidden for the two others. Its
        // index stays the same either way, so pages 3 and 4 keep their numbers.
        PCAccuracy->setTabVisible(2, true);
        FAnglesDialog->SetTempSensorIndex(6);
        AccurType = QStringLiteral("-H");
        break;
    case 2:
        PCAccuracy->setTabText(0, t(240) + deg);
        PCAccuracy->setTabText(1, t(31) + deg);
        PCAccuracy->setTabText(2, t(29) + deg);
        PCAccuracy->setTabVisible(2, false);
        FAnglesDialog->SetTempSensorIndex(3);
        AccurType = QStringLiteral("-P");
        break;
    default:
        PCAccuracy->setTabText(0, t(241) + deg);
        PCAccuracy->setTabText(1, t(30) + deg);
        PCAccuracy->setTabText(2, t(29) + deg);
        PCAccuracy->setTabVisible(2, false);
        FAnglesDialog->SetTempSensorIndex(3);
        AccurType = QStringLiteral("-R");
        break;
    }
    QString current = CurrentPageCaption();
    if (mas_name_VEM[0]->text() != t(293))
        current += QStringLiteral(" (") + mas_name_VEM[0]->text() + QLatin1Char(')');
    PCAccuracy->setTabText(3, current);
    PCAccuracy->setTabText(4, t(21) + QLatin1Char(' ') + t(22));
    gbErrors->setTitle(AngleName(ProgSetPoint));

    // The samples on the live chart belong to the previous angle. The points must be reloaded
    // before CalcAccuracy, which reads the dialog's fields that UpdateAccuracyPoints fills.
    ClearChart3();
    Chart3->repaint();
    UpdateAccuracyPoints();
    CalcAccuracy();
}

int TAnglesWindow::DeviceCount() const
{
    return FDeviceProperties->DeviceNum->value();
}

// Number of devices a run may use, from 1 to Devices. It differs from DeviceCount after loading
// results: with two devices set up and a file holding four, DeviceCount gives 4 and this gives 2.
// Until the device dialog has been used, the dialog's own number counts.
int TAnglesWindow::ConnectedDeviceCount() const
{
    return qBound(1, FConnectedDevices > 0 ? FConnectedDevices : DeviceCount(), int(Devices));
}

// Puts the names from the device dialog back on the buttons and resets the device number, which
// undoes what btnLoadClick has shown for other devices.
void TAnglesWindow::ShowConnectedDevices(int devices)
{
    for (int k = 0; k < Devices; ++k) {
        QToolButton* b = mas_name_VEM[std::size_t(k)];
        b->setText(FDeviceProperties->VEMName[std::size_t(k)]->text());
        b->setVisible(k < devices);
    }
    FDeviceProperties->DeviceNum->setValue(devices);
}

// Resets the device buttons, lets the user set up the devices and then takes over names and count.
// Running and loading stay disabled unless the first device has a name afterwards.
void TAnglesWindow::VEMPropertiesClick()
{
    // A new set of devices does not continue an interrupted coil sequence, so the next run starts
    // at the first position.
    FSequenceBroken = false;
    for (int i = 0; i < Devices; ++i) {
        mas_name_VEM[std::size_t(i)]->setText(t(293));
        mas_name_VEM[std::size_t(i)]->setVisible(i == 0);
    }
    mas_name_VEM[0]->setChecked(true);
    VEM01Click(0);
    repaint();

    const QString current = CurrentPageCaption();
    PCAccuracy->setTabText(3, current);
    PCAccuracy->setTabText(4, t(21) + QLatin1Char(' ') + t(22));
    btnAcc->setEnabled(false);
    btnLoad->setEnabled(false);

    // The dialog's result decides just about page 5; the names and the count below are read from
    // the dialog's fields in either case.
    if (FDeviceProperties->exec() == QDialog::Accepted)
        PCAccuracy->setTabVisible(5, FDeviceProperties->cbHCC->isChecked() && ProgSetPoint == 1);

    // Remembered apart from the dialog's number, because btnLoadClick overwrites that number with
    // the one from a file.
    FConnectedDevices = DeviceCount();
    for (int k = 0; k < Devices; ++k) {
        QToolButton* b = mas_name_VEM[std::size_t(k)];
        b->setText(FDeviceProperties->VEMName[std::size_t(k)]->text());
        b->setVisible(k < FConnectedDevices);
    }

    if (mas_name_VEM[0]->text() != t(293)) {
        btnAcc->setEnabled(true);
        btnLoad->setEnabled(true);
        PCAccuracy->setTabText(3, current + QStringLiteral(" (") + mas_name_VEM[0]->text() + QLatin1Char(')'));
        // A value of exactly 1 selects text 22 for the noise page, any other value text 23.
        const bool degrees = FDeviceProperties->PrmData[0].Params.SFG != 1.0f;
        PCAccuracy->setTabText(4, t(21) + QLatin1Char(' ') + t(degrees ? 23 : 22));
    }
}

// Selects a device, shows its stored reference and recalculates the figures for it. An index
// outside the buttons is ignored.
void TAnglesWindow::VEM01Click(int device)
{
    if (device < 0 || device >= Devices)
        return;
    for (int i = 0; i < Devices; ++i)
        setTextColour(mas_name_VEM[std::size_t(i)], i == device ? Red : Black);
    // During a run the colours change but I_Point keeps its value, so reference and results on
    // view stay those of the device chosen before.
    if (is_run)
        return;
    I_Point = quint16(device);
    // While the reference is being shown, the spin box and radio slots must not write into the
    // tables. Without the flag they would replace the stored reference with half-updated values.
    NextTrevant = true;
    ShowReference(device);
    NextTrevant = false;
    CalcAccuracy();
    ShowNoise();
}

// Fills the reference group from the tables for one device. The caller sets NextTrevant around it;
// the fields change one after another, and their slots would otherwise store each intermediate
// state.
void TAnglesWindow::ShowReference(int device)
{
    const TReference code = DecodeReference(FTables->ValueCanter[device]);
    // The tilter goes first: its slot sets the position back to 1 and adjusts the maximum, so a
    // position set earlier would be lost.
    se01->setValue(code.tilter);
    // Repeated here because the slot does not run when the tilter number is unchanged.
    se02->setMaximum(qMax(1, TilterPositions(se01->value())));
    se02->setValue(code.position);
    // Seven digits are shown, and psiChange would store this text for I_Point; the flag keeps the
    // table as it is.
    AnglesMasLogic = true;
    for (int k = 0; k < 3; ++k)
        AnglesMas[std::size_t(k)]->setText(QLocale().toString(double(FTables->CanterAnglesText[k][device]), 'g', 7));
    AnglesMasLogic = false;
    QRadioButton* mode = code.mode == 2 ? rbC01 : code.mode == 3 ? rbC02 : rbC00;
    // The mode numbers are 2 for a tilter and 3 for typed angles; any other value selects the
    // first button, which stands for zero angles.
    mode->setChecked(true);
    rbC00Click();
}

void TAnglesWindow::Temper_clb_CBClick()
{
    const bool on = Temper_clb_CB->isChecked();
    for (QToolButton* b : Mas_TermoSB)
        b->setVisible(on);
    TempSettings->setVisible(on);
    TempSettings->setEnabled(true);
    bLumetra->setVisible(on);
}

// Accepted captions go onto the buttons, and from there into the series names and the sample file
// names of later runs.
void TAnglesWindow::TempSettingsClick()
{
    if (FTermoSettings->exec() == QDialog::Accepted)
        for (int k = 0; k < Temperatures; ++k)
            Mas_TermoSB[std::size_t(k)]->setText(FTermoSettings->MasTempSet[std::size_t(k)]->text());
    SetSeriesTitles();
}

// Selects a temperature point and keeps the current position. The position's click handler is
// called again because its grey marks depend on the temperature point.
void TAnglesWindow::TermoPointSB1Click(int point)
{
    if (point < 0 || point >= Temperatures)
        return;
    for (int i = 0; i < Temperatures; ++i)
        setTextColour(Mas_TermoSB[std::size_t(i)], i == point ? Red : Black);
    if (point != I_Temper)
        FSequenceBroken = false; // another temperature point: a sequence of its own
    // Must be set before Acc00Click below, which looks up AnglesDone with it.
    I_Temper = quint16(point);
    masPosAngles[I_Pos]->setChecked(true);
    Acc00Click(I_Pos);
    CalcAccuracy();
    ShowNoise();
}

void TAnglesWindow::bLumetraClick()
{
    RunLumetra();
}

// Chart3 is not in the list: it has one series for the running measurement, not one per
// temperature point.
void TAnglesWindow::SetSeriesTitles()
{
    for (QChartView* chart : {Chart1, Chart2, Chart4, Chart5, Chart6})
        for (int k = 0; k < Temperatures; ++k)
            if (QLineSeries* s = Series(chart, k))
                s->setName(Mas_TermoSB[std::size_t(k)]->text());
}

// Shows the stored deviation for the selected position, temperature point and device. CalcAccuracy
// does not touch this field, so a slot that changes one of these indexes calls both.
void TAnglesWindow::ShowNoise()
{
    TrevantSTD->setText(QLatin1Char(' ')
                        + devicelib::FormatFloat(double(FTables->STDAccur[0][I_Pos][I_Temper][I_Point]), 2));
}

// Collects the settings from the dialogs, lets EvaluateAccuracy work on the tables for the
// selected device and spreads the result over buttons, charts and result fields. Nearly every slot
// ends here, so it must cope with half-edited settings.
void TAnglesWindow::CalcAccuracy()
{
    TAccuracyInputs in;
    in.ProgSetPoint = ProgSetPoint;
    in.TermoAccuracy = Temper_clb_CB->isChecked();
    in.TemperatureChannel = FAnglesDialog->TempSensorIndex();
    in.Coils = FDeviceProperties->cbHCC->isChecked();
    for (QLineEdit* edit : FAnglesDialog->masACP)
        in.Points << edit->text();
    // Without parameters for this device the default-constructed ones in the input remain.
    if (I_Point < FDeviceProperties->PrmData.size())
        in.PrmData = FDeviceProperties->PrmData[I_Point];
    // The evaluation gets the tilter angles through this function, converted from the structure
    // used here to an array in the order psi, teta, gamma.
    in.TilterAngles = [](int tilter, int position) -> std::array<double, 3> {
        const TMisalignment m = TilterMisalignment(tilter, position);
        return {double(m.psi), double(m.teta), double(m.gamma)};
    };
    const TAccuracyResult r = EvaluateAccuracy(*FTables, I_Point, in);

    NumOfPoints = quint16(r.NumOfPoints);
    NumOfTD = quint16(r.NumOfTD);
    for (int m = 3; m <= 8; ++m)
        FDeviceProperties->Termonominal[std::size_t(m)] = r.Termonominal[std::size_t(m)];
    // If nothing was evaluated, the position buttons keep their captions and visibility.
    if (r.Evaluated)
        for (int k = 0; k < Positions; ++k) {
            if (k < NumOfPoints)
                masPosAngles[std::size_t(k)]->setText(FAnglesDialog->masACP[std::size_t(k)]->text());
            masPosAngles[std::size_t(k)]->setVisible(k < NumOfPoints);
        }
    // The x axis spans the checking points in use.
    double first = 0, last = 0;
    // Tells a real minimum from the start value 0; without it, points from 30 to 90 would give an
    // axis beginning at 0.
    bool anyPoint = false;
    for (int k = 0; k < NumOfPoints && k < Positions; ++k) {
        bool ok = false;
        const double a = devicelib::ParseFloat(FAnglesDialog->masACP[std::size_t(k)]->text(), &ok);
        if (!ok)
            continue;
        // Minimum and maximum are kept, so the points need not be entered in rising order. Text
        // that is not a number was skipped above.
        first = anyPoint ? qMin(first, a) : a;
        last = anyPoint ? qMax(last, a) : a;
        anyPoint = true;
    }
    const std::pair<QChartView*, const std::array<TAccuracyResult::TSeries, Temperatures>*> charts[] = {
        {Chart1, &r.Chart1}, {Chart2, &r.Chart2}, {Chart4, &r.Chart4}, {Chart5, &r.Chart5}, {Chart6, &r.Chart6}};
    for (const auto& [view, series] : charts)
        ShowSeries(view, *series, first, anyPoint ? last : first);
    TrevantRMS->setText(r.TrevantRMS);
    TrevantMinMax->setText(r.TrevantMinMax);
}

// Puts one curve per temperature point into a chart, fits both axes and places the labels last,
// because their positions depend on the final axis ranges.
void TAnglesWindow::ShowSeries(QChartView* view, const std::array<QList<QPointF>, Temperatures>& series,
                               double firstPoint, double lastPoint)
{
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool any = false;
    for (int k = 0; k < Temperatures; ++k) {
        // Shown with three decimals, as the marks on the points print them.
        QList<QPointF> shown = series[std::size_t(k)];
        // A label prints the stored y value, so rounding must be done on the data: 1.23456 becomes
        // 1.235 in both curve and label.
        for (QPointF& p : shown)
            p.setY(std::round(p.y() * 1000.0) / 1000.0);
        if (QLineSeries* s = Series(view, k))
            s->replace(shown);
        for (const QPointF& p : shown) {
            // The first point sets all four limits; starting from zero would drag the axes to the
            // origin.
            x0 = any ? qMin(x0, p.x()) : p.x();
            x1 = any ? qMax(x1, p.x()) : p.x();
            y0 = any ? qMin(y0, p.y()) : p.y();
            y1 = any ? qMax(y1, p.y()) : p.y();
            any = true;
        }
    }
    // With no points the axes keep their old ranges, but the labels of the previous curves still
    // have to be removed.
    if (!any) {
        placePointLabels(view->chart());
        return;
    }
    if (auto* x = qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Horizontal).value(0))) {
        // From the first to the last checking point, ticks from the first one on, and half a
        // tick of room at either end so that no point or label sits on the frame; around the
        // points when there is only one.
        const double from = qMin(firstPoint, x0);
        // Both the checking points and the measured points count, so a point lying outside the
        // planned range still fits on the axis.
        const double to = qMax(lastPoint, x1);
        if (to > from) {
            // For points from 0 to 330 the step is 30, so the axis runs from -15 to 345 with ticks
            // at 0, 30 and so on up to 330.
            const double step = tickStep(to - from);
            x->setRange(from - step / 2, to + step / 2);
            x->setTickType(QValueAxis::TicksDynamic);
            // Without the anchor the ticks would not be tied to the first checking point, for
            // example when that is 10 and the step is 30.
            x->setTickAnchor(from);
            x->setTickInterval(step);
            x->setLabelFormat(QStringLiteral("%g"));
        } else {
            x->setTickType(QValueAxis::TicksFixed);
            // A single point at 30 gets the range 25 to 35, which is then rounded to even tick
            // values.
            x->setRange(from - 5.0, to + 5.0);
            x->applyNiceNumbers();
        }
    }
    // Room above and below the points, so that none sits on the frame.
    const double dy = qMax((y1 - y0) * 0.1, 0.01);
    // The margin is a tenth of the spread but at least 0.01, so a perfectly flat curve still gets
    // a range of some height.
    if (auto* y = qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Vertical).value(0))) {
        y->setRange(y0 - dy, y1 + dy);
        y->applyNiceNumbers();
    }
    // Called directly as well, because plotAreaChanged is not emitted when new ranges leave the
    // plot area at its old size.
    placePointLabels(view->chart());
}

// --- Camera and pictures ----------------------------------------------------------------

void TAnglesWindow::LoadICubeLib()
{
    ICubePreview = new TICubePreview(this);
    FCamera = std::make_unique<TICubeCamera>();
    FCamera->LoadICubeLib();
    // The progress bar's events pass through eventFilter, which offers the preview window on a
    // double click with Ctrl.
    pbMain->installEventFilter(this);
}

// The camera goes before the preview window, because StartCamera gave it that window's handle.
// Cleared pointers make a second call harmless.
void TAnglesWindow::FreeICubeLib()
{
    if (FCamera)
        FCamera->FreeICubeLib();
    FCamera.reset();
    delete ICubePreview;
    ICubePreview = nullptr;
}

// Does nothing when the camera library is not loaded. Asking for winId creates the native window,
// so the camera has a handle even if the preview has not been shown.
void TAnglesWindow::StartCamera()
{
    if (FCamera && FCamera->ICubeLibLoaded())
        FCamera->StartCamera(quintptr(ICubePreview->winId()));
}

void TAnglesWindow::StopCamera()
{
    if (FCamera)
        FCamera->StopCamera();
}

// A plain Escape would close the dialog through QDialog. It is swallowed during a run and between
// the runs of a coil sequence; with a modifier it is passed on.
void TAnglesWindow::keyPressEvent(QKeyEvent* event)
{
    if ((is_run || IsStarted) && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Ctrl and a double click on the progress bar open the camera preview. The event is not consumed
// but handed on to QDialog.
bool TAnglesWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pbMain && event->type() == QEvent::MouseButtonDblClick
        && (static_cast<QMouseEvent*>(event)->modifiers() & Qt::ControlModifier) && ICubePreview)
        ICubePreview->show();
    return QDialog::eventFilter(watched, event);
}

// Has pictures of the pages taken for the devices on closing. The snapshot code drives this window
// through two callbacks, one selecting a device and one turning to a page.
void TAnglesWindow::FormClose()
{
    TSnapshotWindow target;
    target.Window = this;
    target.DeviceCount = qBound(0, DeviceCount(), int(Devices));
    // Selecting works through the normal click handler, which changes the shown device only while
    // is_run is false; done() clears that flag beforehand.
    target.SelectDevice = [this](int i) {
        mas_name_VEM[std::size_t(i)]->setChecked(true);
        VEM01Click(i);
        return mas_name_VEM[std::size_t(i)]->text();
    };
    target.ShowPage = [this](int page) { PCAccuracy->setCurrentIndex(page); };
    const QString failure = TakeSnapshots(target, FDataPath, ProgSetPoint, PCAccuracy->isTabVisible(5));
    if (!failure.isEmpty())
        ShowErrorBox(this, failure);
}

// Removes the samples but leaves the axis ranges, which btnAccClick and the first new sample set.
void TAnglesWindow::ClearChart3()
{
    if (QLineSeries* s = Series(Chart3, 0))
        s->clear();
}

// --- Checking points and references -------------------------------------------------------

void TAnglesWindow::UpdateAccuracyPoints()
{
    // ProgSetPoint counts from 1 and the rows of the basic angles from 0; a value outside 1 to 3
    // takes the first row.
    const int angle = ProgSetPoint >= 1 && ProgSetPoint <= 3 ? ProgSetPoint - 1 : 0;
    for (QLineEdit* e : FAnglesDialog->masACP)
        e->clear();
    for (int p = 0; p < TAnglesDialog::Points; ++p) {
        const float a = FAnglesDialog->BasicAccurAngles[angle][p];
        if (a != TAnglesDialog::NoPoint)
            FAnglesDialog->masACP[std::size_t(p)]->setText(devicelib::FormatFloat(double(a), 2));
    }
    // Points are counted up to the first empty field. Fields 0 to 11 filled give 12, whereas a gap
    // at field 3 would end the count at 3 whatever follows.
    NumOfPoints = 0;
    while (NumOfPoints < Positions && !FAnglesDialog->masACP[NumOfPoints]->text().isEmpty())
        ++NumOfPoints;

    TAnglesTables& tb = *FTables;
    for (int i = 0; i < Positions; ++i) {
        QToolButton* b = masPosAngles[std::size_t(i)];
        b->setText(FAnglesDialog->masACP[std::size_t(i)]->text());
        b->setVisible(!b->text().isEmpty());
        bool ok = false;
        const float a = QLocale().toFloat(b->text(), &ok);
        const TNominalAngles nominal = NominalAngles(ProgSetPoint, a);
        const float angles[3] = {nominal.heading, nominal.pitch, nominal.roll};
        for (int p = 0; p < Temperatures; ++p)
            for (int j = 0; j < Devices; ++j) {
                // Earlier results of the position are wiped for every temperature point and
                // device. An unused position keeps these zeros.
                for (int r = 0; r < kAngleRows; ++r)
                    tb.TrevantData[r][i][p][j] = 0;
                if (!ok || b->text().isEmpty())
                    continue;
                for (int k = 0; k < 3; ++k) {
                    // The first three rows and the three after them both start with the nominal
                    // angles, so a position not yet measured shows no difference between them.
                    tb.TrevantData[k][i][p][j] = angles[k];
                    tb.TrevantData[k + 3][i][p][j] = angles[k];
                }
            }
    }
    // The corrected angles start from the same nominal values. Temperature point 0 can stand for
    // all of them, since the loop above gave them equal values.
    for (int i = 0; i < Positions; ++i)
        for (int j = 0; j < Devices; ++j)
            for (int k = 0; k < 3; ++k) {
                tb.AnglesCorrTilter[k][i][j] = tb.TrevantData[k][i][0][j];
                tb.AnglesCorrTilter_WoIncl[k][i][j] = tb.TrevantData[k][i][0][j];
            }
    std::fill(std::begin(tb.PositionCounter), std::end(tb.PositionCounter), quint16(0));
}

// Lets the user edit the checking points, then loads them anew. The reload resets the tables, so
// measurements made with the earlier points are gone afterwards.
void TAnglesWindow::AccPropertClick()
{
    for (QToolButton* b : masPosAngles)
        b->setVisible(false);
    // The dialog needs to know which angle's points to edit before it opens.
    FAnglesDialog->ProgSetPoint = ProgSetPoint;
    FAnglesDialog->exec();
    for (int i = 0; i < NumOfPoints && i < Positions; ++i) {
        masPosAngles[std::size_t(i)]->setText(FAnglesDialog->masACP[std::size_t(i)]->text());
        masPosAngles[std::size_t(i)]->setVisible(true);
    }
    UpdateAccuracyPoints();
    CalcAccuracy();
}

// Selects a checking point, recolours the buttons and refreshes figures and noise for it. It does
// not check the button itself, so callers in code do that first.
void TAnglesWindow::Acc00Click(int position)
{
    if (position < 0 || position >= Positions)
        return;
    I_Pos = quint16(position);
    for (int i = 0; i < Positions; ++i) {
        // The selected position is red even if it has been measured; grey applies to the
        // temperature point now selected and changes with it.
        const QColor c = i == position                        ? Red
                         : FTables->AnglesDone[i][I_Temper] ? Grey
                                                              : Black;
        setTextColour(masPosAngles[std::size_t(i)], c);
    }
    CalcAccuracy();
    ShowNoise();
}

// Writing the fields also stores the values: each changed text triggers psiChange, which puts the
// angles into the table for I_Point. The table therefore receives them rounded to three decimals.
void TAnglesWindow::SetAngleEdits(float psiValue, float tetaValue, float gammaValue)
{
    psi->setText(devicelib::FormatFloat(double(psiValue), 3));
    teta->setText(devicelib::FormatFloat(double(tetaValue), 3));
    gamma->setText(devicelib::FormatFloat(double(gammaValue), 3));
}

// Enables the fields that belong to the chosen reference and, unless a device is just being shown,
// stores the mode and its angles for the selected device.
void TAnglesWindow::rbC00Click()
{
    const int mode = rbC01->isChecked() ? 2 : rbC02->isChecked() ? 3 : 1;
    se01->setEnabled(mode == 2);
    // Tilters 2 and 3 leave no position to choose, so the position field stays disabled for them,
    // as in se01Change.
    se02->setEnabled(mode == 2 && se01->value() != 2 && se01->value() != 3);
    for (QLineEdit* e : AnglesMas)
        e->setEnabled(mode == 3);
    if (!NextTrevant) {
        // The stored code is read, changed and written back, so tilter and position survive a
        // change of mode and are there again when the tilter mode returns.
        TReference code = DecodeReference(FTables->ValueCanter[I_Point]);
        code.mode = mode;
        FTables->ValueCanter[I_Point] = EncodeReference(code);
        if (mode == 1) {
            // Mode 1 means zero angles. Mode 3 has no branch here: the fields keep the last angles
            // as a start for typing.
            SetAngleEdits(0, 0, 0);
        } else if (mode == 2) {
            const TMisalignment a = TilterMisalignment(code.tilter, code.position);
            SetAngleEdits(a.psi, a.teta, a.gamma);
        }
    }
    CalcAccuracy();
}

// A change of tilter is applied to all devices shown, not just to the selected one, whereas
// se02Change affects the selected one alone.
void TAnglesWindow::se01Change(int tilter)
{
    // The position returns to 1 before the maximum is lowered; otherwise a position of 4 would be
    // clamped to the new maximum instead of going to the first.
    se02->setValue(1);
    se02->setMaximum(qMax(1, TilterPositions(tilter)));
    se02->setEnabled(tilter != 2 && tilter != 3);
    if (!NextTrevant) {
        const int n = DeviceCount();
        for (int d = 0; d < n && d < Devices; ++d) {
            // A position the new tilter does not have becomes its first.
            FTables->ValueCanter[d] = MoveToTilter(FTables->ValueCanter[d], tilter);
            const TReference code = DecodeReference(FTables->ValueCanter[d]);
            // Devices with zero or typed angles keep them; their stored tilter has changed all the
            // same.
            if (code.mode == 2) {
                const TMisalignment a = TilterMisalignment(code.tilter, code.position);
                FTables->CanterAnglesText[0][d] = a.psi;
                FTables->CanterAnglesText[1][d] = a.teta;
                FTables->CanterAnglesText[2][d] = a.gamma;
            }
        }
        // The three fields show the selected device, so they get the angles of the new tilter at
        // the position now displayed.
        const TMisalignment a = TilterMisalignment(tilter, se02->value());
        SetAngleEdits(a.psi, a.teta, a.gamma);
    }
    CalcAccuracy();
}

// Stores the new position for the selected device and looks up the angles belonging to it.
void TAnglesWindow::se02Change(int position)
{
    if (!NextTrevant) {
        TReference code = DecodeReference(FTables->ValueCanter[I_Point]);
        code.position = position;
        FTables->ValueCanter[I_Point] = EncodeReference(code);
        const TMisalignment a = TilterMisalignment(code.tilter, position);
        SetAngleEdits(a.psi, a.teta, a.gamma);
        // Read back from the fields and stored here as well, since a field whose text did not
        // change sends no signal to psiChange.
        for (int k = 0; k < 3; ++k) {
            bool ok = false;
            const float v = QLocale().toFloat(AnglesMas[std::size_t(k)]->text(), &ok);
            if (ok)
                FTables->CanterAnglesText[k][I_Point] = v;
        }
    }
    CalcAccuracy();
}

// Takes typed angles over for the selected device. All three fields are read on each change,
// whichever one was edited.
void TAnglesWindow::psiChange()
{
    if (!AnglesMasLogic) {
        for (int k = 0; k < 3; ++k) {
            const QString text = AnglesMas[std::size_t(k)]->text();
            // An empty field or a lone minus is a number being typed; the old value stays and the
            // other fields are still read.
            if (text.isEmpty() || text == QLatin1String("-"))
                continue;
            bool ok = false;
            const float v = QLocale().toFloat(text, &ok);
            // Not a number (yet): the previous angle stays.
            if (!ok)
                return;
            FTables->CanterAnglesText[k][I_Point] = v;
        }
    }
    CalcAccuracy();
}

// --- Runs ----------------------------------------------------------------------------------

QStringList TAnglesWindow::CoilCommands(double degrees)
{
    // The angle becomes a vector of length 20000, with y turned negative and a fixed Z: 0 degrees
    // gives X20000, Y0 and 90 degrees gives X0, Y-20000.
    const float r = float(degrees * M_PI / 180.0);
    const qint64 x = devicelib::Round(std::cos(double(r)) * 20000.0);
    const qint64 y = -devicelib::Round(std::sin(double(r)) * 20000.0);
    return {QStringLiteral("X%1").arg(x), QStringLiteral("Y%1").arg(y), QStringLiteral("Z46000")};
}

// Sets the coil field for the current position and waits for it to settle. False means that the
// port or a command failed, and btnAccClick then starts no run.
bool TAnglesWindow::CommandCoils()
{
    repaint();
    // A sequence starts at the first position; one that ended before its last point goes on
    // from the selected position, so that positions measured already are not measured again.
    if (!IsStarted && !FSequenceBroken) {
        masPosAngles[0]->setChecked(true);
        Acc00Click(0);
    }
    // The flag holds for one start; CalcPositionStatistics sets it again if this sequence also
    // ends early.
    FSequenceBroken = false;
    bool isNumber = false;
    const int rate = FDeviceProperties->BaudHCC->currentText().toInt(&isNumber);
    std::unique_ptr<QSerialPort> port = devicelib::TTrevantCOM::InitCom(
        FDeviceProperties->ComHCC->currentText(), isNumber && rate > 0 ? quint32(rate) : 0, false);
    if (!port) {
        ShowErrorBox(this, t(125));
        return false;
    }
    // I_Pos may have been reset to 0 a few lines above, so the angle has to be read from the
    // button at this point. On a failed command the port is released by its unique_ptr.
    for (const QString& command : CoilCommands(QLocale().toDouble(masPosAngles[I_Pos]->text())))
        if (!FDeviceProperties->SendHelmholtsCoils(port.get(), command))
            return false;
    port->close();
    // Blocks the window on purpose of order: no device may start measuring before the pause is
    // over.
    QThread::msleep(devicelib::Timings().CoilSettlePauseMs);
    return true;
}

// Two devices may not stand on the same tilter at the same position. Equal codes matter in mode 2
// alone; zero or typed angles may be shared.
bool TAnglesWindow::ReferencesDistinct(int n)
{
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b) {
            const qint32 ca = FTables->ValueCanter[a];
            if (ca == FTables->ValueCanter[b] && DecodeReference(ca).mode == 2)
                return false;
        }
    return true;
}

// Starts the measurement of one position on the connected devices: sets the coils, checks the
// references, resets the run state and starts one thread per device. It returns while the threads
// work; CalcPositionStatistics calls it again for the next position of a coil sequence.
void TAnglesWindow::btnAccClick()
{
    if (FClosing || is_run)
        return;
    const int n = ConnectedDeviceCount();
    if (FDeviceProperties->cbHCC->isChecked() && !CommandCoils())
        return;
    if (!ReferencesDistinct(n)) {
        ShowErrorBox(this, t(291));
        return;
    }
    // Threads of the last run that have reported their end may not have returned yet.
    StopThreadsAndWait();

    // The run measures the connected devices under their own names, also when loaded results
    // have shown other devices since.
    ShowConnectedDevices(n);
    // Set before the device button is clicked below, so that VEM01Click only recolours and leaves
    // I_Point alone.
    is_run = true;
    for (QWidget* w : std::initializer_list<QWidget*>{AccuracyType, VEMProperties, AccPropert, TempSettings,
                                                      Temper_clb_CB, btnAcc, btnLoad})
        w->setEnabled(false);
    // The enabled Stop button also tells WMShtatEnd that a run is waiting to be evaluated.
    btnStopAcc->setEnabled(true);
    StartCamera();
    mas_name_VEM[std::size_t(n - 1)]->setChecked(true);
    VEM01Click(n - 1);
    QCoreApplication::processEvents();
    // Handling events may have let the user close the window; done() has then cleared the flag and
    // put the buttons back.
    if (!is_run)
        return;
    CntThread = 0;
    FRunDevices = n;
    FStored.fill(0);
    // The ends start as Finished, so this value means something only once a device is no longer
    // running. RefollowDevice therefore checks the alignment first.
    FEnds.fill(TTrevantShtatThread::Finished);
    FCounts.fill(0);
    FRunning.fill(false);
    FAligned.fill(false);
    FAlignedOrder.fill(0);
    FAlignedCount = 0;
    FMeasured = false;
    FStopped = false;
    lbFailed->clear();
    lbFailed->setVisible(false);
    // The counts are zero by now, so the first device is followed with an empty chart instead of
    // samples from the last run.
    FollowDevice(0);
    devicelib::CreateDirIfMissing(FDataPath);

    // Taken once, so the files of all devices in this run carry the same start time.
    const QString started = devicelib::Now().toString(QStringLiteral("hhmmss"));
    const QString position = masPosAngles[I_Pos]->text();
    const QString temperature = temperatureForFileName(Mas_TermoSB[I_Temper]->text());
    const auto samplesOf = [this](int j) {
        // Computed in 64 bits and limited to the int range, because the progress bar takes an int.
        // A field value of 20 and a Period of 50 give 1000 samples.
        const qint64 samples = qint64(FAnglesDialog->timekalibr->value())
                               * qint64(FDeviceProperties->PrmData[std::size_t(j)].Params.Period);
        return quint32(qBound(qint64(0), samples, qint64(0x7fffffff)));
    };
    // The chart's axis and the bar run to the last device's count. Set before any device starts:
    // a device that aligns while the others are still being started is shown from its start.
    Timer = samplesOf(n - 1);
    ClearChart3();
    // At least 1 wide, since a planned count of zero would leave the axis without a range.
    if (auto* x = qobject_cast<QValueAxis*>(Chart3->chart()->axes(Qt::Horizontal).value(0)))
        x->setRange(0, qMax<quint32>(Timer, 1));
    pbMain->setRange(0, int(Timer));
    pbMain->setValue(0);
    // Two devices of one name would write into the same files.
    QSet<QString> taken;
    for (int j = 0; j < n; ++j) {
        // The thread gets a copy of the parameters, so the dialog's own values can change without
        // affecting a run in progress.
        FRunPrmData[std::size_t(j)] = FDeviceProperties->PrmData[std::size_t(j)];
        Timer = samplesOf(j);
        // The 17 columns get their full length before the thread starts. Their size later serves
        // as the planned count in CalcPositionStatistics.
        FData[std::size_t(j)].assign(17, std::vector<qint16>(Timer, 0));
        FBegSets[std::size_t(j)] = {};

        // The thread has no parent; it is freed by its finished handler or by StopThreadsAndWait.
        // The pointers given to it lead into members of this window, so it must end before they
        // are refilled or destroyed.
        auto* thread = new TTrevantShtatThread;
        thread->PrmData = &FRunPrmData[std::size_t(j)];
        thread->Begset = &FBegSets[std::size_t(j)];
        thread->Data = &FData[std::size_t(j)];
        thread->SerialName = FDeviceProperties->mas_ComPort_all[std::size_t(j)].Port;
        thread->SerialRate = quint32(qMax(0, FDeviceProperties->mas_ComPort_all[std::size_t(j)].Rate));
        thread->UserId = j;
        // A name A1, angle part -H, position 30 and temperature +27 started at 10:15:00 give
        // A1-H(30)_T(+27)_101500.bin.
        thread->WriteFilename = FDataPath + DistinctFileName(mas_name_VEM[std::size_t(j)]->text(), &taken)
                                + AccurType + QLatin1Char('(') + position + QStringLiteral(")_T(") + temperature
                                + QStringLiteral(")_") + started + QStringLiteral(".bin");
        thread->WriteToFile = true;
        // The thread waits until the window has handled the sample, so the window reads that
        // column without a lock. In return the window must keep its event loop going while it
        // waits for a thread.
        connect(thread, &TTrevantShtatThread::ShtatData, this, &TAnglesWindow::WMShtatData,
                Qt::BlockingQueuedConnection);
        connect(thread, &TTrevantShtatThread::BegsetReceived, this, &TAnglesWindow::WMBegset, Qt::QueuedConnection);
        connect(thread, &TTrevantShtatThread::ShtatEnd, this, &TAnglesWindow::WMShtatEnd, Qt::QueuedConnection);
        connect(thread, &TTrevantShtatThread::WriteFailed, this,
                [this](int, const QString& file, const QString& reason) {
                    ShowErrorBox(this, QStringLiteral("Cannot write the file %1 (%2)").arg(QDir::toNativeSeparators(file), reason));
                },
                Qt::QueuedConnection);
        // StopThreadsAndWait may delete the thread before this queued handler runs; the guard is
        // then null and nothing is touched.
        QPointer<TTrevantShtatThread> guard(thread);
        connect(thread, &QThread::finished, this, [this, j, guard] {
            if (!guard)
                return;
            // The slot is cleared just when it still holds this thread, so a late finish cannot
            // drop the thread of a newer run.
            if (FThreads[std::size_t(j)] == guard)
                FThreads[std::size_t(j)] = nullptr;
            guard->deleteLater();
        });
        FThreads[std::size_t(j)] = thread;
        FRunning[std::size_t(j)] = true;
        thread->start(TTrevantShtatThread::RunPriority);
        // Devices already started need their blocking sample reports answered while the next ones
        // are being prepared.
        QCoreApplication::processEvents();
        // Closed meanwhile: no further device is started.
        if (!is_run)
            return;
    }

    PCAccuracy->setCurrentIndex(3);
    ShowRunProgress();
}

// Turns a stored sample, in hundredths of a degree, into the angle under test: column 0 for
// ProgSetPoint 1, column 1 for 2 and column 2 otherwise.
double TAnglesWindow::CurrentAngle(int device, int index) const
{
    const std::vector<std::vector<qint16>>& data = FData[std::size_t(device)];
    const std::size_t s = std::size_t(index);
    // A heading of 359.99 is stored as 35999, which reads as -29537 in a signed 16-bit value; the
    // unsigned cast restores it. The other two angles are signed, so -1234 means -12.34.
    if (ProgSetPoint == 1)
        return quint16(data[0][s]) / 100.0; // heading read unsigned: 359.99, not negative
    if (ProgSetPoint == 2)
        return data[1][s] / 100.0;
    return data[2][s] / 100.0;
}

// Takes note of a new sample and, if its device is being followed, adds it to the live chart. The
// thread stands still meanwhile, so this should stay short. Reports that do not fit the current
// run or its matrix are dropped.
void TAnglesWindow::WMShtatData(int userId, int index)
{
    if (userId < 0 || userId >= FRunDevices || index < 0)
        return;
    const std::vector<std::vector<qint16>>& data = FData[std::size_t(userId)];
    if (data.size() < 3 || std::size_t(index) >= data[0].size())
        return;
    // Set before DeviceAligned, because FollowDevice draws as many samples as this count says.
    FCounts[std::size_t(userId)] = index + 1;
    if (userId == 0)
        Timer = quint32(index) + 1;
    FMeasured = true;
    // A sample proves that the device has started, even if the message about its start record has
    // not been handled yet.
    if (!FAligned[std::size_t(userId)])
        DeviceAligned(userId);
    if (userId == FFollowed) {
        const double value = CurrentAngle(userId, index);
        if (QLineSeries* series = Series(Chart3, 0)) {
            series->append(index, value);
            if (auto* y = qobject_cast<QValueAxis*>(Chart3->chart()->axes(Qt::Vertical).value(0))) {
                // The first sample gets a window of one degree around it. After that the range
                // only grows, with 0.1 to spare beyond the value that left it.
                if (series->count() == 1)
                    y->setRange(value - 0.5, value + 0.5);
                else if (value < y->min() || value > y->max())
                    y->setRange(qMin(y->min(), value - 0.1), qMax(y->max(), value + 0.1));
            }
        }
    }
    ShowRunProgress();
}

// The message is queued, so it can arrive after the device has ended or while the window is
// closing; it is then ignored.
void TAnglesWindow::WMBegset(int userId)
{
    if (FClosing || userId < 0 || userId >= FRunDevices || !FRunning[std::size_t(userId)])
        return;
    if (!FAligned[std::size_t(userId)])
        DeviceAligned(userId);
    ShowRunProgress();
}

// Numbers the devices in the order in which they align, starting at 1, and lets RefollowDevice
// decide whether the chart moves to this one.
void TAnglesWindow::DeviceAligned(int device)
{
    FAligned[std::size_t(device)] = true;
    FAlignedOrder[std::size_t(device)] = ++FAlignedCount;
    RefollowDevice();
}

// Updates the alignment notice and the progress bar from the run state. Once the last device has
// ended it leaves both alone.
void TAnglesWindow::ShowRunProgress()
{
    bool running = false;
    for (int d = 0; d < FRunDevices; ++d)
        running = running || FRunning[std::size_t(d)];
    if (!running)
        return; // every device has ended
    // The notice disappears with the first sample from any device, not only from the one on the
    // chart.
    lbInitAlign->setVisible(!FMeasured);
    if (!FAligned[std::size_t(FFollowed)])
        return; // no device has sent its start record yet
    // A device that took over from a failed one may have stored less: the bar stays where it was
    // until it passes it.
    const int value = qMax(pbMain->value(), FCounts[std::size_t(FFollowed)] - 1);
    if (pbMain->value() != value) {
        pbMain->setValue(value);
        pbMain->repaint();
    }
}

// Chooses the device for the live chart and bar. If device 0 fails and devices 1 and 2 aligned as
// third and second, device 2 takes over.
void TAnglesWindow::RefollowDevice()
{
    // The device followed stays while it measures or has finished its count, also when others
    // align after it.
    const std::size_t f = std::size_t(FFollowed);
    if (FAligned[f] && (FRunning[f] || FEnds[f] == TTrevantShtatThread::Finished))
        return;
    // Else the running device that sent its start record first; while none has, the chart keeps
    // what it shows.
    int target = -1;
    for (int d = 0; d < FRunDevices; ++d) {
        const std::size_t k = std::size_t(d);
        if (FRunning[k] && FAligned[k] && (target < 0 || FAlignedOrder[k] < FAlignedOrder[std::size_t(target)]))
            target = d;
    }
    if (target >= 0 && target != FFollowed)
        FollowDevice(target);
}

// Moves the live chart to a device: names it in the page caption and redraws what it has measured
// so far, so that the curve does not begin in the middle.
void TAnglesWindow::FollowDevice(int device)
{
    FFollowed = device;
    QString caption = CurrentPageCaption();
    const QString name = mas_name_VEM[std::size_t(device)]->text();
    if (name != t(293))
        caption += QStringLiteral(" (") + name + QLatin1Char(')');
    PCAccuracy->setTabText(3, caption);
    ClearChart3();
    // What the device has stored so far (columns its thread has reported, never written again).
    QList<QPointF> points;
    double low = 0;
    double high = 0;
    for (int k = 0; k < FCounts[std::size_t(device)]; ++k) {
        const double value = CurrentAngle(device, k);
        low = k == 0 ? value : qMin(low, value);
        high = k == 0 ? value : qMax(high, value);
        points.append(QPointF(k, value));
    }
    QLineSeries* series = Series(Chart3, 0);
    if (!series || points.isEmpty())
        return;
    series->replace(points);
    // The margins match those in WMShtatData, half a degree for a single sample and 0.1 otherwise,
    // so the axis does not jump when the next sample arrives.
    if (auto* y = qobject_cast<QValueAxis*>(Chart3->chart()->axes(Qt::Vertical).value(0)))
        y->setRange(low - (points.size() == 1 ? 0.5 : 0.1), high + (points.size() == 1 ? 0.5 : 0.1));
}

// Gives the reason for an end other than Finished. A port that could not be opened has the same
// text as a coil port that could not be opened; a lost line has its own.
QString TAnglesWindow::EndText(TTrevantShtatThread::TEnd end) const
{
    // A device that went is said as such; its name before it says whose part was cut.
    if (end == TTrevantShtatThread::LineLost)
        return QStringLiteral("Connection to the device was lost!");
    return t(end == TTrevantShtatThread::NotOpened ? 125 : 133);
}

// Gives a prefix such as "A1 (COM3): " to put before a reason, so that messages about several
// devices can be told apart.
QString TAnglesWindow::NamedDevice(int device) const
{
    return mas_name_VEM[std::size_t(device)]->text() + QStringLiteral(" (")
           + FDeviceProperties->mas_ComPort_all[std::size_t(device)].Port + QStringLiteral("): ");
}

// Records how a device ended, reports a failure at once and starts the evaluation when the last
// device is done. The message is queued, so while the window closes it is ignored.
void TAnglesWindow::WMShtatEnd(int userId, int count, TTrevantShtatThread::TEnd end)
{
    if (FClosing)
        return;
    if (userId >= 0 && userId < Devices) {
        FStored[std::size_t(userId)] = count;
        FEnds[std::size_t(userId)] = end;
    }
    // The flag limits the failure text to one per device and run.
    if (userId >= 0 && userId < FRunDevices && FRunning[std::size_t(userId)]) {
        FRunning[std::size_t(userId)] = false;
        if (end != TTrevantShtatThread::Finished) {
            // Said as it fails, not only when the run has ended: the others measure on.
            lbFailed->setText((lbFailed->text().isEmpty() ? QString() : lbFailed->text() + QLatin1Char('\n'))
                              + NamedDevice(userId) + EndText(end));
            lbFailed->setVisible(true);
            // A device that finished its count stays on the chart; the view moves on only if the
            // followed one failed.
            if (userId == FFollowed)
                RefollowDevice();
        }
        ShowRunProgress();
    }
    repaint();
    ++CntThread;
    // A device that fails ends only its own part: the others measure on.
    if (CntThread >= FRunDevices && btnStopAcc->isEnabled()) {
        // Stopped before the statistics, which in coil mode start the next run (and the camera).
        StopCamera();
        CalcPositionStatistics();
    }
}

// Asks the running threads to end and returns at once. The evaluation follows by the usual way
// through WMShtatEnd, where FStopped makes the sequence end.
void TAnglesWindow::btnStopAccClick()
{
    if (is_run)
        FStopped = true;
    for (TTrevantShtatThread* thread : FThreads)
        if (thread && thread->isRunning())
            thread->Terminate();
}

// Ends the threads and returns when none is running any more, with events being handled in
// between. Callers must therefore expect that other slots have run during the call.
void TAnglesWindow::StopThreadsAndWait()
{
    std::array<QPointer<TTrevantShtatThread>, Devices> threads;
    for (int j = 0; j < Devices; ++j) {
        // Local guarded pointers are needed because the finished handler can clear FThreads and
        // delete a thread while the loop below runs.
        threads[std::size_t(j)] = FThreads[std::size_t(j)];
        if (threads[std::size_t(j)])
            threads[std::size_t(j)]->Terminate();
    }
    // A thread may be blocked in its sample report until this window handles it: wait with the
    // event loop running.
    for (QPointer<TTrevantShtatThread>& thread : threads) {
        while (thread && thread->isRunning()) {
            QEventLoop loop;
            // The timer bounds the wait: a thread that finishes between the test above and the
            // connect below would otherwise never end this loop.
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }
    for (int j = 0; j < Devices; ++j) {
        FThreads[std::size_t(j)] = nullptr;
        delete threads[std::size_t(j)].data(); // removes a pending deleteLater too
    }
}

// The usual ways of closing a QDialog pass through here. The order is: end the threads, drop the
// current run, take the pictures, then close.
void TAnglesWindow::done(int result)
{
    FClosing = true;
    StopThreadsAndWait();
    // The interrupted position is not evaluated: end messages still queued find no run.
    if (is_run) {
        is_run = false;
        IsStarted = false;
        btnStopAcc->setEnabled(false);
        btnAcc->setEnabled(true);
        btnLoad->setEnabled(true);
        StopCamera();
    }
    // Needs is_run cleared, so that devices can be selected, and the window still open, so that
    // its pages can be pictured.
    FormClose();
    QDialog::done(result);
    // Cleared again so that the same window object can run measurements if it is opened once more.
    FClosing = false;
}

// --- Statistics and the result file -------------------------------------------------------

void TAnglesWindow::AddResultLines(const QStringList& lines)
{
    // Reported once; the lines stay and are written with the next line.
    if (FResultFile->add(lines) == TResultFile::Failed)
        ShowErrorBox(this, QStringLiteral("Cannot write the result file %1 (%2)")
                               .arg(QDir::toNativeSeparators(FTempFilename), FResultFile->failure().reason));
}

// Evaluates the position just measured, writes one result line for each device with a full set of
// samples, chooses the next position and, with coils, starts the next run.
void TAnglesWindow::CalcPositionStatistics()
{
    if (CntThread != FRunDevices)
        return;
    is_run = false;
    devicelib::CreateDirIfMissing(FDataPath);
    // Per device, in order: why it has no result at this position (true: cut short by a Stop).
    QList<std::pair<bool, QString>> missing;
    int failed = 0;
    int measured = 0;
    // Every device is evaluated over the first device's planned count, within its own matrix.
    const qint64 firstPlanned = FData[0].empty() ? 0 : qint64(FData[0][0].size());
    for (int d = 0; d < FRunDevices; ++d) {
        const QString name = mas_name_VEM[std::size_t(d)]->text();
        const TTrevantShtatThread::TEnd end = FEnds[std::size_t(d)];
        // Only a device that measured its planned count has a result at this position: samples
        // of a failed or stopped device are never averaged, nor the zero columns it did not fill.
        const int stored = FStored[std::size_t(d)];
        const qint64 planned = FData[std::size_t(d)].empty() ? 0 : qint64(FData[std::size_t(d)][0].size());
        if (end != TTrevantShtatThread::Finished) {
            missing.append({false, NamedDevice(d) + EndText(end)});
            ++failed;
            continue;
        }
        if (stored <= 0 || stored < planned) {
            if (FStopped)
                missing.append({true, NamedDevice(d) + QStringLiteral("Stopped after %1 of %2 samples").arg(stored).arg(planned)});
            continue;
        }
        // If the first device planned 2000 samples and this one stored 4000, the first 2000 are
        // used; if it stored 1000, all 1000 are.
        const int samples = int(qMin<qint64>(firstPlanned > 0 ? firstPlanned : planned, stored));
        CalcDeviceStatistics(*FTables, FData[std::size_t(d)], samples, ProgSetPoint, I_Pos, I_Temper, d);
        // Written after each device, so earlier results are already with the store when a later
        // device is evaluated.
        AddResultLines({FormatResultLine(*FTables, name, I_Pos, I_Temper, d)});
        ++measured;
    }
    PCAccuracy->setCurrentIndex(0);
    lbFailed->setVisible(false);

    if (measured == 0) {
        // Nothing measured: the position stays as it was, to be measured again.
        IsStarted = false;
    } else if (I_Pos + 1 < NumOfPoints) {
        // Marked before the click handler runs, which then paints the position just left in grey.
        FTables->AnglesDone[I_Pos][I_Temper] = true;
        masPosAngles[std::size_t(I_Pos + 1)]->setChecked(true);
        Acc00Click(I_Pos + 1);
    } else {
        if (NumOfPoints > 0)
            FTables->AnglesDone[NumOfPoints - 1][I_Temper] = true;
        // After the last point the selection returns to the first. I_Pos is then 0, which is how
        // the lines below see that a sequence is complete.
        masPosAngles[0]->setChecked(true);
        Acc00Click(0);
        IsStarted = false;
    }
    // A failed device, or a Stop, ends a sequence of runs: the user is told and decides.
    if (failed > 0 || FStopped)
        IsStarted = false;

    is_run = false;
    btnAcc->setEnabled(true);
    btnLoad->setEnabled(true);
    btnStopAcc->setEnabled(false);
    CalcAccuracy();
    pbMain->setValue(0);

    const bool coils = FDeviceProperties->cbHCC->isChecked();
    // A sequence needs coils, a position left to measure, at least one result, and neither a
    // failure nor a Stop.
    const bool goesOn = coils && I_Pos != 0 && measured > 0 && failed == 0 && !FStopped;
    // A sequence that ends before its last point goes on from here when Accumulate is pressed.
    FSequenceBroken = coils && !goesOn && I_Pos != 0;
    if (goesOn) {
        // Tells CommandCoils to keep the position chosen above instead of going back to the first.
        IsStarted = true;
        // Resets the run state and returns with the next run under way. The lines below therefore
        // use the local counts and list, which still describe the finished position.
        btnAccClick();
    }
    FSoundThread->Play(failed == 0 && measured > 0 ? SOUND_DONE : SOUND_ERROR);
    // A device cut short by a Stop is named where others have measured the position: it has no
    // result there although the position counts as measured.
    QStringList box;
    // When a Stop left no device with a result, the entries about cut devices are dropped, since
    // the position then simply counts as not measured.
    for (const auto& [cut, text] : missing)
        if (!cut || measured > 0)
            box << text;
    if (!box.isEmpty())
        ShowErrorBox(this, box.join(QLatin1Char('\n')));
}

// Loads result lines from a text file into the tables, adds them to the current result file and
// shows the first device and position. Lines that cannot be used are reported and the rest is
// kept.
void TAnglesWindow::btnLoadClick()
{
    devicelib::CreateDirIfMissing(FDataPath);
    const QString filter = t(216) + QStringLiteral(" (*.txt)");
    // A dialog function set in FOpenFileDialog replaces the standard one; both return an empty
    // name when nothing was chosen.
    const QString file = FOpenFileDialog ? FOpenFileDialog(this, QString(), FDataPath, filter)
                                         : QFileDialog::getOpenFileName(this, QString(), FDataPath, filter);
    if (file.isEmpty())
        return;

    QStringList lines;
    // Reading the file comes before any change to the tables, so a file that cannot be read leaves
    // the present results alone.
    if (!devicelib::LoadTextFile(file, &lines)) {
        ShowErrorBox(this, QStringLiteral("Cannot read the file %1").arg(QDir::toNativeSeparators(file)));
        return;
    }
    const TLoadResult loaded = LoadResultLines(*FTables, lines);
    if (loaded.empty) {
        ShowErrorBox(this, QStringLiteral("The file %1 holds no result line").arg(QDir::toNativeSeparators(file)));
        return;
    }
    // Names from the file may appear on buttons beyond the connected devices. ShowConnectedDevices
    // restores the real ones when a run starts.
    for (auto it = loaded.names.cbegin(); it != loaded.names.cend(); ++it) {
        mas_name_VEM[std::size_t(it.key())]->setText(it.value());
        mas_name_VEM[std::size_t(it.key())]->setVisible(true);
    }
    AddResultLines(loaded.lines);
    if (!loaded.errors.isEmpty()) {
        QStringList report{QStringLiteral("Lines of %1 skipped:").arg(QDir::toNativeSeparators(file))};
        for (const TLoadError& error : loaded.errors) {
            // The heading counts as one entry, so up to 20 errors are listed. With 25 of them, 20
            // are shown, followed by a line giving the total of 25.
            if (report.size() > 20) {
                report << QStringLiteral("... (%1 lines in all)").arg(loaded.errors.size());
                break;
            }
            report << QStringLiteral("line %1: %2").arg(error.line).arg(error.message);
        }
        ShowErrorBox(this, report.join(QLatin1Char('\n')));
    }
    // Makes the loaded devices count in DeviceCount, while FConnectedDevices still limits a run to
    // the devices that were set up.
    if (loaded.highestDevice >= 0)
        FDeviceProperties->DeviceNum->setValue(loaded.highestDevice + 1);
    // Loaded results start a new view at the first device and position, so an interrupted sequence
    // is not continued from there.
    FSequenceBroken = false;
    I_Point = 0;
    mas_name_VEM[0]->setChecked(true);
    VEM01Click(0);
    masPosAngles[0]->setChecked(true);
    Acc00Click(0);
    CalcAccuracy();
}

// Opens the window modally in the middle of the primary screen. It returns 0 if there is no
// QApplication, 1 if the dialog was accepted and 2 for any other way of closing.
int ExecAnglesWindow()
{
    // Widgets need a QApplication; a plain QCoreApplication or none at all fails the cast.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    TAnglesWindow window;
    // Must be set before exec, since the first show event reads it to decide which angle types are
    // offered.
    window.ProgramType = ModuleState().ProgramType;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    const int result = window.exec();
    return result == QDialog::Accepted ? 1 : 2;
}

} // namespace accuracy
