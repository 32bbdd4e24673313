/*
 * Builds the settings dialog of the angle test in code and turns its edit texts into checking
 * points. The constructor lays out the widgets, with captions from the message table, and ties the
 * OK button to btnOKClick. The edits and the point table are not linked while the dialog is open:
 * texts reach BasicAccurAngles only on OK, in the row that ProgSetPoint selects at that moment.
 * ProgramType is read each time the dialog is shown, so it has to be set before that.
 */
#include "plugins/accuracy/anglesdialog.h"

#include "plugins/accuracy/tilter.h"
#include "plugins/devicelib/mui.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace accuracy {

// Checks characters one by one, not the number as a whole: an empty text or "--" is acceptable
// here and is sorted out by btnOKClick.
QValidator::State TAngleTextValidator::validate(QString& input, int&) const
{
    const QString point = QLocale().decimalPoint();
    for (QChar c : input) {
        if (!c.isDigit() && c != QLatin1Char('-') && c != QLatin1Char('.') && QString(c) != point)
            return Invalid;
        // isDigit also accepts digits of other scripts; this limits the input to Latin-1.
        if (c.unicode() > 255)
            return Invalid;
    }
    return Acceptable;
}

TAnglesDialog::TAnglesDialog(QWidget* owner) : QDialog(owner), FMUI(std::make_unique<devicelib::TMUI>())
{
    setObjectName(QStringLiteral("AnglesDialog"));
    setWindowTitle(FMUI->text(279));

    Label2 = new QLabel(FMUI->text(280));
    Label2->setObjectName(QStringLiteral("Label2"));
    auto* points = new QGridLayout;
    auto* validator = new TAngleTextValidator(this);
    for (int i = 0; i < Edits; ++i) {
        // The first 13 edits start at 0, 30, 60 up to 360 and the rest start empty, which means no
        // point.
        auto* edit = new QLineEdit(i < 13 ? QString::number(30 * i) : QString());
        edit->setObjectName(QStringLiteral("ACP%1").arg(i, 2, 10, QLatin1Char('0')));
        edit->setValidator(validator);
        edit->setMaxLength(10);
        edit->setMinimumWidth(56);
        masACP[std::size_t(i)] = edit;
        points->addWidget(edit, i / 4, i % 4);
    }

    Label5 = new QLabel(FMUI->text(246));
    Label5->setObjectName(QStringLiteral("Label5"));
    timekalibr = new QSpinBox;
    timekalibr->setObjectName(QStringLiteral("timekalibr"));
    timekalibr->setRange(1, 600);
    timekalibr->setSingleStep(10);
    timekalibr->setValue(30);
    auto* time = new QHBoxLayout;
    time->addWidget(Label5);
    time->addWidget(timekalibr);
    time->addStretch(1);

    Label1 = new QLabel(FMUI->text(281));
    Label1->setObjectName(QStringLiteral("Label1"));
    rgTempSensor = new QGroupBox;
    rgTempSensor->setObjectName(QStringLiteral("rgTempSensor"));
    FTempSensorGroup = new QButtonGroup(this);
    auto* sensors = new QGridLayout(rgTempSensor);
    const int kinds[3] = {32, 33, 34};
    const char* axes[3] = {" X", " Y", " Z"};
    for (int i = 0; i < 9; ++i) {
        auto* item = new QRadioButton(FMUI->text(kinds[i / 3]) + QLatin1String(axes[i % 3]));
        item->setObjectName(QStringLiteral("rgTempSensor%1").arg(i));
        // The button id is the channel number, so TempSensorIndex can return checkedId directly; i
        // = 5 is the second kind with axis Z.
        FTempSensorGroup->addButton(item, i);
        FTempSensorItems[std::size_t(i)] = item;
        sensors->addWidget(item, i / 3, i % 3);
    }
    FTempSensorItems[5]->setChecked(true);

    btnOK = new QPushButton(FMUI->text(68));
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &TAnglesDialog::btnOKClick);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);

    auto* main = new QVBoxLayout(this);
    main->addWidget(Label2);
    main->addLayout(points);
    main->addLayout(time);
    main->addWidget(Label1);
    main->addWidget(rgTempSensor);
    main->addLayout(buttons);

    ResetCheckingPoints(BasicAccurAngles);
}

TAnglesDialog::~TAnglesDialog() = default;

void TAnglesDialog::showEvent(QShowEvent* event)
{
    // Channels 6..8 are only hidden for program type 60; a hidden button that was checked stays
    // checked and is still returned by TempSensorIndex.
    const bool magnetometers = ProgramType != 60;
    for (int i = 6; i < 9; ++i)
        FTempSensorItems[std::size_t(i)]->setVisible(magnetometers);
    QDialog::showEvent(event);
}

int TAnglesDialog::TempSensorIndex() const
{
    return FTempSensorGroup->checkedId();
}

void TAnglesDialog::SetTempSensorIndex(int index)
{
    // button() gives null for an id outside 0..8, and the selection then stays as it was.
    if (QAbstractButton* item = FTempSensorGroup->button(index))
        item->setChecked(true);
}

void TAnglesDialog::btnOKClick()
{
    // Tested angles 1..3 become rows 0..2; any other value falls back to row 0.
    const int angle = ProgSetPoint >= 1 && ProgSetPoint <= 3 ? ProgSetPoint - 1 : 0;
    for (int p = 0; p < Points; ++p) {
        bool ok = false;
        const QString text = masACP[std::size_t(p)]->text();
        const float value = QLocale().toFloat(text, &ok);
        // A text such as "-" passes the validator but is no number, so it is stored as NoPoint.
        BasicAccurAngles[angle][p] = ok && !text.isEmpty() ? value : NoPoint;
    }
    accept();
}

} // namespace accuracy
