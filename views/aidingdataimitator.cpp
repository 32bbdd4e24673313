/*
 * Builds a window with one checkable group of spin boxes per kind of aiding data and passes what
 * is entered to a PAidingDataImitator. The groups are filled from SpinRow tables, and a change in
 * a spin box calls its group's slot, which finds the boxes again by object name and hands over the
 * whole measurement. Ticking a group takes a separate path that carries only the kind and the
 * tick. Starting and stopping hang on the checked state of the Imitate button. The constructor has
 * to connect the slots before it sets the defaults, because the generator learns the values
 * through those signals.
 */
#include "views/aidingdataimitator.h"

#include "kernel/link/pserial.h"
#include "kernel/paidingdataimitator.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// One label and spin box pair. The fields label and spin are object names; spin has to equal the
// name a slot passes to AidingDataImitator::spin, since the values are read back that way.
struct SpinRow
{
    const char* label;
    // QT_TRANSLATE_NOOP in the tables only marks this text. fillGrid translates it when the label
    // is made, so the context there and the one in the macro must stay the same.
    const char* labelText;
    const char* spin;
    int decimals;
    double minimum;
    double maximum;
    double step;
    // The default. fillGrid does not apply it: the constructor sets the values once the slots are
    // connected.
    double value;
    // Grid row, ignored in a side by side group. Gaps are allowed: the position table skips rows 3
    // and 7.
    int row;
};

// An unticked checkable group box disables its children, including those added later, so the user
// can edit a kind's fields only after ticking it. Code can still set them, which the defaults rely
// on.
QGroupBox* makeGroup(QWidget* parent, const char* name, const QString& title)
{
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setCheckable(true);
    g->setChecked(false);
    return g;
}

// Label in column 0 and spin box in column 1 of the group's grid.
QList<QDoubleSpinBox*> fillGrid(QGroupBox* group, const QList<SpinRow>& rows, bool sideBySide)
{
    QList<QDoubleSpinBox*> spins;
    QGridLayout* grid = nullptr;
    QHBoxLayout* line = nullptr;
    // A layout constructed with the group as parent becomes the group's layout at once. Exactly
    // one of the two pointers is set, and a non-null line selects the side by side branch in the
    // loop.
    if (sideBySide)
        line = new QHBoxLayout(group);
    else
        grid = new QGridLayout(group);
    // The returned list keeps the order of rows, so the constructor can pair spins[i] with rows[i]
    // when it sets the defaults.
    for (const SpinRow& r : rows) {
        auto* label = new QLabel(QCoreApplication::translate("AidingDataImitator", r.labelText), group);
        label->setObjectName(QString::fromLatin1(r.label));
        auto* spin = new QDoubleSpinBox(group);
        spin->setObjectName(QString::fromLatin1(r.spin));
        // Decimals go first because setRange rounds its limits to the decimals in force. Under the
        // default of two, the latency limit 65.535 would lose its third decimal.
        spin->setDecimals(r.decimals);
        spin->setRange(r.minimum, r.maximum);
        spin->setSingleStep(r.step);
        if (line) {
            line->addWidget(label);
            line->addWidget(spin);
        } else {
            grid->addWidget(label, r.row, 0);
            grid->addWidget(spin, r.row, 1);
        }
        spins.append(spin);
    }
    return spins;
}

} // namespace

// A null serial is accepted here: the finished signal is then not connected, and
// imitate_PB_clicked refuses to start.
AidingDataImitator::AidingDataImitator(PSerial* serial, QWidget* parent)
    : QDialog(parent), m_serial(serial)
{
    setObjectName(QStringLiteral("AidingDataImitator"));
    resize(507, 503);
    setWindowTitle(tr("Aiding data imitator"));
    // A window of its own: it must not keep the program alive once the main window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);

    // Created before any connection that names it as receiver, and owned by this window as its
    // child.
    m_generator = new PAidingDataImitator(serial, this);

    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    auto* gridLayout4 = new QGridLayout;
    gridLayout4->setObjectName(QStringLiteral("gridLayout_4"));
    verticalLayout->addLayout(gridLayout4);

    QGroupBox* odometer = makeGroup(this, "odometer_GB", tr("Odometer"));
    QGroupBox* airSpeed = makeGroup(this, "airSpeed_GB", tr("Air speed"));
    QGroupBox* wind = makeGroup(this, "windData_GB", tr("Wind data"));
    QGroupBox* extPosition = makeGroup(this, "extPosition_GB", tr("External position"));
    QGroupBox* doppler = makeGroup(this, "dopplerShift_GB", tr("Doppler shift from locator"));
    gridLayout4->addWidget(odometer, 0, 0);
    // Wind spans two rows, so its four fields stand beside the odometer and air speed groups
    // stacked on the left.
    gridLayout4->addWidget(wind, 0, 1, 2, 1);
    gridLayout4->addWidget(airSpeed, 1, 0);
    gridLayout4->addWidget(extPosition, 2, 0);
    gridLayout4->addWidget(doppler, 2, 1);

    // This row list is a temporary, unlike the named lists below, so the default has to be written
    // again at the setValue call. Change both together; the same goes for the air speed.
    const QList<QDoubleSpinBox*> odometerSpins = fillGrid(odometer,
        {{"odometer_LB", QT_TRANSLATE_NOOP("AidingDataImitator", "Odometer (m)"), "odometer_DSB", 3, -2147480, 2147480, 0.001, 2356.456, 0}},
        true);
    const QList<QDoubleSpinBox*> airSpeedSpins = fillGrid(airSpeed,
        {{"airSpeed_LB", QT_TRANSLATE_NOOP("AidingDataImitator", "Air speed (kt)"), "airSpeed_DSB", 2, 0, 99.99, 0.01, 30.01, 0}},
        true);
    const QList<SpinRow> windRows = {
        {"nWind_LB", QT_TRANSLATE_NOOP("AidingDataImitator", "N_Wind (kt)"), "nWind_DSB", 2, -327.6, 327.6, 0.01, 10.01, 0},
        {"eWind_LB", QT_TRANSLATE_NOOP("AidingDataImitator", "E_Wind (kt)"), "eWind_DSB", 2, -32.76, 32.76, 0.01, -5.01, 1},
        {"nWind_STD_LB", QT_TRANSLATE_NOOP("AidingDataImitator", "N_Wind STD (kt)"), "nWind_STD_DSB", 2, 0, 655.35, 0.01, 0.52, 2},
        {"eWind_STD_LB", QT_TRANSLATE_NOOP("AidingDataImitator", "E_Wind STD (kt)"), "eWind_STD_DSB", 2, 0, 655.35, 0.01, 0.42, 3},
    };
    const QList<QDoubleSpinBox*> windSpins = fillGrid(wind, windRows, false);
    const QList<SpinRow> positionRows = {
        {"latitude_LB", QT_TRANSLATE_NOOP("AidingDataImitator", "Latitude (deg)"), "latitude_DSB", 7, -90, 90, 0.001, 39.9451452, 1},
        {"longitude_LB", QT_TRANSLATE_NOOP("AidingDataImitator", "Longitude (deg)"), "longitude_DSB", 7, -180, 180, 0.001, -77.1465547, 2},
        {"altitude_LB", QT_TRANSLATE_NOOP("AidingDataImitator", "Altitude (m)"), "altitude_DSB", 3, -2147480, 2147480, 0.001, 152.034, 4},
        {"latitude_STD_LB", QT_TRANSLATE_NOOP("AidingDataImitator", "Latitude STD (m)"), "latitude_STD_DSB", 2, 0, 655.35, 0.01, 1.25, 5},
        {"longitude_STD_LB", QT_TRANSLATE_NOOP("AidingDataImitator", "Longitude STD (m)"), "longitude_STD_DSB", 2, 0, 655.35, 0.01, 5.62, 6},
        {"altitude_STD_LB", QT_TRANSLATE_NOOP("AidingDataImitator", "Altitude STD (m)"), "altitude_STD_DSB", 2, 0, 655.35, 0.01, 10.54, 8},
        {"latency_LB", QT_TRANSLATE_NOOP("AidingDataImitator", "Latency (s)"), "latency_DSB", 3, 0, 65.535, 1, 0.3, 9},
    };
    const QList<QDoubleSpinBox*> positionSpins = fillGrid(extPosition, positionRows, false);
    const QList<SpinRow> dopplerRows = {
        {"locator_latitude_LB", QT_TRANSLATE_NOOP("AidingDataImitator", "Latitude (deg)"), "locatorLatitude_DSB", 7, -90, 90, 0.001, 39.9451452, 0},
        {"locator_longitude_LB", QT_TRANSLATE_NOOP("AidingDataImitator", "Longitude (deg)"), "locatorLongitude_DSB", 7, -180, 180, 0.001, -77.1465547, 1},
        {"locator_altitude_LB", QT_TRANSLATE_NOOP("AidingDataImitator", "Altitude (m)"), "locatorAltitude_DSB", 3, -2147480, 2147480, 0.001, 152.034, 4},
        {"dopplerShift_LB", QT_TRANSLATE_NOOP("AidingDataImitator", "Doppler shift (cm/s)"), "dopplerShift_DSB", 2, -327.67, 327.67, 0.01, -10.5, 5},
        {"dopplerShift_STD_LB", QT_TRANSLATE_NOOP("AidingDataImitator", "Doppler shift STD (cm/s)"), "dopplerShift_STD_DSB", 2, 0, 655.35, 0.01, 0.5, 6},
    };
    const QList<QDoubleSpinBox*> dopplerSpins = fillGrid(doppler, dopplerRows, false);

    auto* horizontalLayout7 = new QHBoxLayout;
    horizontalLayout7->setObjectName(QStringLiteral("horizontalLayout_7"));
    auto* wrongCS = new QCheckBox(tr("Wrong CS"), this);
    wrongCS->setObjectName(QStringLiteral("wrongCS_ChB"));
    auto* garbage = new QCheckBox(tr("Garbage"), this);
    garbage->setObjectName(QStringLiteral("garbage_ChB"));
    horizontalLayout7->addWidget(wrongCS);
    horizontalLayout7->addWidget(garbage);
    horizontalLayout7->addStretch();
    verticalLayout->addLayout(horizontalLayout7);

    auto* horizontalLayout5 = new QHBoxLayout;
    horizontalLayout5->setObjectName(QStringLiteral("horizontalLayout_5"));
    horizontalLayout5->addStretch();
    auto* intervalLabel = new QLabel(tr("Set interval"), this);
    intervalLabel->setObjectName(QStringLiteral("interval_LB"));
    auto* interval = new QSpinBox(this);
    interval->setObjectName(QStringLiteral("interval_SB"));
    interval->setRange(50, 10000);
    interval->setSingleStep(10);
    // Set before valueChanged is connected, so the generator does not hear of it here; the
    // setInterval call near the end passes it on.
    interval->setValue(1000);
    m_imitate = new QPushButton(tr("Imitate"), this);
    m_imitate->setObjectName(QStringLiteral("imitate_PB"));
    // Because the button is checkable, toggled fires for setChecked from code as well as for
    // clicks. stopImitation depends on that.
    m_imitate->setCheckable(true);
    horizontalLayout5->addWidget(intervalLabel);
    horizontalLayout5->addWidget(interval);
    horizontalLayout5->addWidget(m_imitate);
    horizontalLayout5->addStretch();
    verticalLayout->addLayout(horizontalLayout5);

    auto* buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setCenterButtons(false);
    verticalLayout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // QDialog emits rejected for the Close button, for Escape and for closing the window, so each
    // of these ways out stops the imitation.
    connect(this, &QDialog::rejected, this, &AidingDataImitator::closeButtonClicked);
    connect(interval, &QSpinBox::valueChanged, m_generator, &PAidingDataImitator::setInterval);
    connect(m_imitate, &QPushButton::toggled, this, &AidingDataImitator::imitate_PB_clicked);
    connect(wrongCS, &QCheckBox::toggled, m_generator, &PAidingDataImitator::setWrongCS);
    connect(garbage, &QCheckBox::toggled, m_generator, &PAidingDataImitator::setGarbage);
    connect(odometer, &QGroupBox::toggled, this, &AidingDataImitator::insertOdometerDataType);
    connect(airSpeed, &QGroupBox::toggled, this, &AidingDataImitator::insertAirSpeedDataType);
    connect(wind, &QGroupBox::toggled, this, &AidingDataImitator::insertWindDataType);
    connect(extPosition, &QGroupBox::toggled, this, &AidingDataImitator::insertExternalPositionDataType);
    connect(doppler, &QGroupBox::toggled, this, &AidingDataImitator::insertDopplerShiftDataType);
    // A group's spin boxes share one slot, which rereads the entire group, so it does not matter
    // which box changed or what value the signal carried.
    auto connectAll = [this](const QList<QDoubleSpinBox*>& spins, void (AidingDataImitator::*slot)(double)) {
        for (QDoubleSpinBox* s : spins)
            connect(s, &QDoubleSpinBox::valueChanged, this, slot);
    };
    connectAll(odometerSpins, &AidingDataImitator::odometerValuesChanged);
    connectAll(airSpeedSpins, &AidingDataImitator::airSpeedValuesChanged);
    connectAll(windSpins, &AidingDataImitator::windDataValuesChanged);
    connectAll(positionSpins, &AidingDataImitator::externalPositionValuesChanged);
    connectAll(dopplerSpins, &AidingDataImitator::dopplerShiftValuesChanged);

    // The defaults go through the connections, so the generator holds all five measurements.
    odometerSpins[0]->setValue(2356.456);
    airSpeedSpins[0]->setValue(30.01);
    // Each setValue that changes a box calls the slot, so the generator first receives half-filled
    // sets. For wind the first call gives (10.01, 0, 0, 0) and the fourth (10.01, -5.01, 0.52,
    // 0.42), which is the one that stays. A default of 0 would emit nothing, as a new box already
    // holds 0.
    for (int i = 0; i < windSpins.size(); ++i)
        windSpins[i]->setValue(windRows[i].value);
    for (int i = 0; i < positionSpins.size(); ++i)
        positionSpins[i]->setValue(positionRows[i].value);
    for (int i = 0; i < dopplerSpins.size(); ++i)
        dopplerSpins[i]->setValue(dopplerRows[i].value);

    // These three widgets got their starting state before or without a signal, so it is handed
    // over explicitly.
    m_generator->setInterval(interval->value());
    m_generator->setWrongCS(wrongCS->isChecked());
    m_generator->setGarbage(garbage->isChecked());

    // The port closes (end of an operation, a lost line): nothing more is queued for it.
    if (m_serial)
        connect(m_serial, &QThread::finished, this, &AidingDataImitator::stopImitation);
}

AidingDataImitator::~AidingDataImitator()
{
    // The generator is a child and is deleted only later, by the base class destructors, so the
    // pointer is still valid here.
    m_generator->stop();
}

// Searches the whole tree below the window, as the boxes are children of the groups. An unknown
// name gives null, and the slots use the result unchecked, so renaming a box means changing its
// table row and its slot together.
QDoubleSpinBox* AidingDataImitator::spin(const char* name) const
{
    return findChild<QDoubleSpinBox*>(QString::fromLatin1(name));
}

// Also called when the serial thread finishes. That signal is emitted in the worker thread, and Qt
// queues the call to this window's thread, where widgets may be touched.
void AidingDataImitator::stopImitation()
{
    m_imitate->setChecked(false);
    // Needed when the button was already unchecked: setChecked(false) then emits nothing and
    // imitate_PB_clicked does not run. Otherwise the generator is stopped twice.
    m_generator->stop();
}

// Follows the button's toggled signal, so on is its new state, whether a click or setChecked
// caused it.
void AidingDataImitator::imitate_PB_clicked(bool on)
{
    if (!on) {
        m_generator->stop();
        return;
    }
    if (!m_serial || !m_serial->isPortOpen()) {
        // No line to send on: queued packages would go out inside the next operation.
        m_imitate->setChecked(false);
        // The setChecked(false) above has already called this slot again with on false, so the
        // generator was told to stop and the button has sprung back.
        return;
    }
    m_generator->start();
}

void AidingDataImitator::closeButtonClicked()
{
    stopImitation();
}

// The tick is passed on as it is, so unticking reaches the generator too. The values travel
// separately and are handed over even while the group is unticked. The four slots below work the
// same way.
void AidingDataImitator::insertOdometerDataType(bool on)
{
    m_generator->insertAidingDataType(AidingOdometer, on);
}

void AidingDataImitator::insertAirSpeedDataType(bool on)
{
    m_generator->insertAidingDataType(AidingAirSpeed, on);
}

void AidingDataImitator::insertWindDataType(bool on)
{
    m_generator->insertAidingDataType(AidingWind, on);
}

void AidingDataImitator::insertExternalPositionDataType(bool on)
{
    m_generator->insertAidingDataType(AidingExternalPosition, on);
}

void AidingDataImitator::insertDopplerShiftDataType(bool on)
{
    m_generator->insertAidingDataType(AidingDopplerShift, on);
}

void AidingDataImitator::odometerValuesChanged(double)
{
    // Kept as double: near the limit of 2147480 a float moves in steps of 0.25, far coarser than
    // the three decimals of the box.
    m_generator->setOdometerMeasurement(Odometer{spin("odometer_DSB")->value()});
}

void AidingDataImitator::airSpeedValuesChanged(double)
{
    m_generator->setAirSpeedMeasurement(AirSpeed{float(spin("airSpeed_DSB")->value())});
}

void AidingDataImitator::windDataValuesChanged(double)
{
    // The order is that of WindData's members, both wind components before both deviations; a swap
    // would compile unnoticed, since all four are floats.
    m_generator->setWindDataMeasurement(WindData{float(spin("nWind_DSB")->value()), float(spin("eWind_DSB")->value()),
                                                 float(spin("nWind_STD_DSB")->value()),
                                                 float(spin("eWind_STD_DSB")->value())});
}

void AidingDataImitator::externalPositionValuesChanged(double)
{
    // Coordinates stay double, because a float near 39.9451452 has steps of about 0.000004 and
    // would spoil the last decimals. The deviations and the latency, with two or three decimals
    // and smaller ranges, are narrowed to float.
    m_generator->setExternalPositionMeasurement(ExternalPosition{
        spin("latitude_DSB")->value(), spin("longitude_DSB")->value(), spin("altitude_DSB")->value(),
        float(spin("latitude_STD_DSB")->value()), float(spin("longitude_STD_DSB")->value()),
        float(spin("altitude_STD_DSB")->value()), float(spin("latency_DSB")->value())});
}

void AidingDataImitator::dopplerShiftValuesChanged(double)
{
    // Reads the locator's own boxes, whose names differ from those of the external position, since
    // findChild searches both groups.
    m_generator->setDopplerShiftMeasurement(DopplerShift{
        spin("locatorLatitude_DSB")->value(), spin("locatorLongitude_DSB")->value(),
        spin("locatorAltitude_DSB")->value(), float(spin("dopplerShift_DSB")->value()),
        float(spin("dopplerShift_STD_DSB")->value())});
}
