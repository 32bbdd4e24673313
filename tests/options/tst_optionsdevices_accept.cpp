// OK of the devices options: the measurement-rate question (answered by the test) and the
// declination the Calculate button takes from the World Magnetic Model.

#include "devicesfixture.h"

#include "kernel/link/pgeomagmodel.h"

#include <QDateEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <cmath>

using namespace devicestest;


class TestOptionsDevicesAccept : public QObject
{
    Q_OBJECT

private slots:
    void rateCheck_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("com1");      // stored port code
        QTest::addColumn<int>("format");    // output data format
        QTest::addColumn<int>("stored");    // stored Period
        QTest::addColumn<int>("typed");     // typed Period, -1 for none
        QTest::addColumn<int>("answer");    // QMessageBox::Yes or No
        QTest::addColumn<int>("limit");     // in the question, -1 for no question
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("shownAfter");
        QTest::addColumn<int>("storedAfter");
        QTest::addColumn<int>("picked");    // port code picked in COM1_bps_CB, -1 for none
        // 9600 bits/s and 42-byte frames allow 20 Hz.
        QTest::newRow("Yes keeps the dialog open with the limit") << 117 << 2 << 0 << 10 << 25 << int(QMessageBox::Yes) << 20
                                                                 << false << 20 << 10 << -1;
        QTest::newRow("No stores the rate") << 117 << 2 << 0 << 10 << 25 << int(QMessageBox::No) << 20 << true << 25 << 25
                                            << -1;
        QTest::newRow("rate at the limit passes") << 117 << 2 << 0 << 10 << 20 << int(QMessageBox::Yes) << -1 << true << 20
                                                  << 20 << -1;
        // The question checks the rate OK would store: a stored rate beyond the spin box as it
        // is (the box shows it and keeps it), at the port code OK stores.
        QTest::newRow("rate beyond the spin box shown and kept")
            << 96 << 9 << 0 << 1000 << -1 << int(QMessageBox::No) << 990 << true << 1000 << 1000 << -1;
        QTest::newRow("Yes over a rate beyond the spin box") << 96 << 2 << 0 << 1000 << -1 << int(QMessageBox::Yes) << 20
                                                            << false << 20 << 1000 << -1;
        // Code 10 is kept and checked at its own rate, 921600 bit/s: 185-byte frames allow
        // floor(921600 / 2035) = 452, that is 450 Hz (at the 4800 of a first item, 2 Hz).
        QTest::newRow("port code 10 checked at 921600") << 117 << 10 << 36 << 800 << -1 << int(QMessageBox::No) << 450
                                                       << true << 800 << 800 << -1;
        QTest::newRow("port code 10: Yes gives 921600's limit") << 117 << 10 << 36 << 800 << -1
                                                               << int(QMessageBox::Yes) << 450 << false << 450 << 800 << -1;
        QTest::newRow("port code 10 with 42-byte frames: no question") << 117 << 10 << 0 << 800 << -1
                                                                       << int(QMessageBox::No) << -1 << true << 800 << 800 << -1;
        // The rate OK will store: 9600 picked over a stored 921600 (where 25 Hz passes) is
        // checked at 9600.
        QTest::newRow("9600 picked over 921600 asks") << 117 << 10 << 0 << 25 << -1 << int(QMessageBox::No) << 20 << true
                                                      << 25 << 25 << 2;
        QTest::newRow("9600 picked over 921600: Yes gives its limit") << 117 << 10 << 0 << 25 << -1
                                                                      << int(QMessageBox::Yes) << 20 << false << 20 << 25
                                                                      << 2;
        QTest::newRow("921600 kept: 25 Hz passes") << 117 << 10 << 0 << 25 << -1 << int(QMessageBox::Yes) << -1 << true
                                                   << 25 << 25 << -1;
        QTest::newRow("460800 picked over 9600: no question") << 117 << 2 << 0 << 25 << -1 << int(QMessageBox::Yes) << -1
                                                              << true << 25 << 25 << 9;
        // Type 60 offers no 4800 item; its code 1 is checked at 4800 bits/s, not at 0.
        QTest::newRow("type 60 code without an item") << 60 << 1 << 0 << 10 << 30 << int(QMessageBox::No) << 10 << true
                                                      << 30 << 30 << -1;
    }
    void rateCheck()
    {
        QFETCH(int, type);
        QFETCH(int, com1);
        QFETCH(int, format);
        QFETCH(int, stored);
        QFETCH(int, typed);
        QFETCH(int, answer);
        QFETCH(int, limit);
        QFETCH(bool, closes);
        QFETCH(int, shownAfter);
        QFETCH(int, storedAfter);
        QFETCH(int, picked);
        TPrmData image = representableImage(quint8(type));
        image.OutputDataFormat = quint8(format);
        image.Params.COM1_bps_TALVO = quint8(com1);
        image.Params.Period = quint16(stored);
        DevicesBench b;
        b.open(image);
        auto *period = b.widget<QSpinBox>("Period");
        if (typed >= 0)
            period->setValue(typed);
        if (picked >= 0) {
            auto *port = b.widget<QComboBox>("COM1_bps_CB");
            const int item = port->findText(QString::number(PParam::baudRateFromCode(picked)));
            QVERIFY(item >= 0);
            port->setCurrentIndex(item);
        }
        QSignalSpy accepted(b.dialog.get(), &QDialog::accepted);
        b.host.questionAnswers = {QMessageBox::StandardButton(answer)};
        b.dialog->accept();

        if (limit < 0) {
            QVERIFY(b.host.questions.isEmpty());
        } else {
            QCOMPARE(b.host.questions.size(), 1);
            const RecordingDialogHost::Question q = b.host.questions.first();
            QCOMPARE(q.icon, QMessageBox::Warning);
            QCOMPARE(q.title, QString());
            QCOMPARE(q.text, QStringLiteral("Measurement rate exceeds %1Hz.\nDo you want to correct it?").arg(limit));
            QCOMPARE(q.buttons, QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(q.defaultButton, QMessageBox::Yes);
        }
        QCOMPARE(accepted.size(), closes ? 1 : 0);
        QCOMPARE(period->value(), shownAfter);
        QCOMPARE(int(b.image().Params.Period), storedAfter);
        if (!closes) {
            // Still open: nothing stored; the corrected rate passes the next OK.
            QCOMPARE(optionstest::differences(image, b.image()), QStringList());
            b.dialog->accept();
            QCOMPARE(accepted.size(), 1);
            QCOMPARE(b.host.questions.size(), 1);
            QCOMPARE(int(b.image().Params.Period), qMin(limit, period->maximum()));
        }
        QCOMPARE(int(b.image().Params.COM1_bps_TALVO), picked >= 0 ? picked : com1);
    }

    // Calculate takes the place and date as shown, not as stored, and stores nothing before OK.
    void calculateFillsTheDeclinationFromTheShownPlace()
    {
        TPrmData image = representableImage(117);
        image.Params.Latitude = 0.0f;
        image.Params.Longitude = 0.0f;
        image.Params.Altitude = 0.0f;
        DevicesBench b;
        b.open(image);
        b.widget<QDoubleSpinBox>("Latitude")->setValue(55.75);
        b.widget<QDoubleSpinBox>("Longitude")->setValue(37.6);
        b.widget<QDoubleSpinBox>("Altitude")->setValue(150.0);
        b.widget<QDateEdit>("Mdec_date")->setDate(QDate(2020, 6, 15));
        const TPrmData before = b.image();
        auto *button = b.widget<QPushButton>("autoButton");
        button->click();
        QVERIFY(button->isEnabled());

        PGeoMagModel model(55.75, 37.6, 150.0, 2020, 6, 15);
        model.calculate();
        const double shown = b.widget<QDoubleSpinBox>("Mdec")->value();
        QCOMPARE(shown, std::round(model.declination() * 100) / 100);
        // Central Russia lies well east of the agonic line; the stored (0, 0) would not.
        QVERIFY2(shown > 8 && shown < 15, qPrintable(QString::number(shown)));
        QCOMPARE(optionstest::differences(before, b.image()), QStringList());

        b.host.questionAnswers = {QMessageBox::No};
        b.dialog->accept();
        const float mdec = b.image().Params.Mdec, latitude = b.image().Params.Latitude;
        QCOMPARE(mdec, float(shown));
        QCOMPARE(latitude, 55.75f);
        QCOMPARE(int(b.image().Params.Mdec_AUTO), int(image.Params.Mdec_AUTO));
    }

    // Calculate where no date is set ("--.--.----", a stored 0 or NaN) or the box holds none of
    // its own (a date before its first day, shown in its place): the declination of today, as with
    // today's date picked by hand, and the box shows that date; OK stores both. Central Russia's
    // declination is about 12 degrees east; that of the box's first day (1752), which the model
    // extrapolates centuries back, about 16 west.
    void calculateWhereNoDateIsSetTakesToday_data()
    {
        QTest::addColumn<float>("stored");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0.0f << "--.--.----";
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << "--.--.----";
        QTest::newRow("before the box's first day") << 1700.5f << "01.07.1700";
    }
    void calculateWhereNoDateIsSetTakesToday()
    {
        QFETCH(float, stored);
        QFETCH(QString, text);
        TPrmData image = representableImage(117);
        image.Params.Latitude = 55.75f;
        image.Params.Longitude = 37.625f;
        image.Params.Altitude = 150.5f;
        image.Params.Mdec = 0.0f;
        image.Params.Mdec_date = stored;
        QList<qsizetype> asked;
        const auto calculated = [&](bool pickToday, QString &opened, QDate &shown) {
            DevicesBench b;
            b.open(image);
            auto *date = b.widget<QDateEdit>("Mdec_date");
            opened = date->text();
            if (pickToday)
                date->setDate(QDate::currentDate());
            // Where no date is shown, the user is asked for today's (the host answers Yes).
            b.widget<QPushButton>("autoButton")->click();
            asked << b.host.questions.size();
            shown = date->date();
            b.host.questionAnswers = {QMessageBox::No};
            b.dialog->accept();
            return b.image();
        };
        QString opened, openedToo;
        QDate day, picked;
        const TPrmData left = calculated(false, opened, day);
        const TPrmData today = calculated(true, openedToo, picked);
        QCOMPARE(opened, text);
        QCOMPARE(asked, (QList<qsizetype>{1, 0}));
        QCOMPARE(day, picked); // (a run across midnight aside)
        // (Copied out of the packed image before they are compared.)
        const float mdec = left.Params.Mdec, mdecToday = today.Params.Mdec;
        const float year = left.Params.Mdec_date, yearToday = today.Params.Mdec_date;
        QCOMPARE(mdec, mdecToday);
        QVERIFY2(mdec > 8 && mdec < 15, qPrintable(QString::number(mdec)));
        QCOMPARE(year, yearToday);
        QCOMPARE(decimalYearToDate(year), day);
    }

    // The automatic-start table both ways.
    void autoStartNamesAndBytes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        const QList<QPair<const char *, int>> table = {
            {"TALVO Sensors", 0x50}, {"TALVO OPVT Output", 0x52}, {"TALVO OPVT2A Output", 0x57},
            {"TALVO OPVT2AHR Output", 0x58}, {"TALVO OPVT2AW Output", 0x59}, {"TALVO OPVTHSS Output", 0x60},
            {"TALVO OPVTHSSHR Output", 0x64}, {"TALVO OPVTAD Output", 0x61}, {"TALVO QPVT Output", 0x56},
            {"TALVO Minimal Data", 0x53}, {"TALVO ADC Data", 0x51}, {"TALVO NMEA", 0x54}, {"INS Sensors NMEA", 0x55},
            {"Quillet Calibrated Data", 0x32}, {"Quillet Calibrated HR Data", 0x37}, {"Quillet Quaternion Data", 0x36},
            {"Quillet Minimal Data", 0x33}, {"Quillet ADC Data", 0x31}, {"Quillet NMEA", 0x34}, {"TSS1", 0x35},
            {"TSS1+HEHDT", 0x42}, {"Seatex Data", 0x43}, {"IMU ADC Data", 0x8C}, {"IMU Calibrated Data", 0x8D},
            {"IMU GA Data", 0x8F}, {"IMU NMEA", 0x8E}, {"No Auto start", 0}};
        for (const auto &[name, code] : table)
            QTest::newRow(name) << QString::fromLatin1(name) << code;
    }
    void autoStartNamesAndBytes()
    {
        QFETCH(QString, name);
        QFETCH(int, code);
        QCOMPARE(int(OptionsDevices::autoStartCodeFromName(name)), code);
        QCOMPARE(OptionsDevices::autoStartNameFromCode(quint8(code)), name);
    }

    void autoStartUnknowns()
    {
        QCOMPARE(int(OptionsDevices::autoStartCodeFromName(QStringLiteral("TALVO Unknown"))), 0);
        QCOMPARE(int(OptionsDevices::autoStartCodeFromName(QString())), 0);
        for (int code : {0x01, 0x30, 0x65, 0x90, 0xFF})
            QCOMPARE(OptionsDevices::autoStartNameFromCode(quint8(code)), QStringLiteral("No Auto start"));
    }

    void autoStartListsByProgramType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("names");
        const QStringList talvo = {"TALVO Sensors", "TALVO OPVT Output", "TALVO OPVT2A Output", "TALVO OPVT2AHR Output",
                                   "TALVO OPVT2AW Output", "TALVO OPVTHSS Output", "TALVO OPVTHSSHR Output",
                                   "TALVO OPVTAD Output", "TALVO QPVT Output", "TALVO Minimal Data", "TALVO ADC Data",
                                   "TALVO NMEA", "INS Sensors NMEA"};
        const QStringList quillet = {"Quillet Calibrated Data", "Quillet Calibrated HR Data", "Quillet Quaternion Data",
                                     "Quillet Minimal Data", "Quillet ADC Data", "Quillet NMEA"};
        const QStringList imu = {"IMU ADC Data", "IMU Calibrated Data", "IMU GA Data", "IMU NMEA"};
        const QStringList sentences = {"TSS1", "TSS1+HEHDT", "Seatex Data"};
        const auto without = [](QStringList list, const QStringList &gone) {
            for (const QString &g : gone)
                list.removeAll(g);
            return list;
        };
        const QString none = "No Auto start";
        QTest::newRow("117") << 117 << QStringList{none} + talvo + quillet + sentences + imu;
        QTest::newRow("60") << 60 << QStringList{none} + imu;
        QTest::newRow("96") << 96
                            << QStringList{none}
                                   + without(talvo, {"TALVO OPVTHSS Output", "TALVO OPVTHSSHR Output", "TALVO ADC Data"})
                                   + QStringList{"TSS1"};
        QTest::newRow("226") << 226
                             << QStringList{none}
                                    + without(talvo, {"TALVO OPVT2AHR Output", "TALVO OPVT2AW Output", "TALVO OPVTAD Output",
                                                      "TALVO OPVTHSS Output", "TALVO ADC Data"})
                                    + sentences;
        QTest::newRow("215") << 215 << QStringList{none} + without(quillet, {"Quillet Calibrated Data"}) + sentences;
        QTest::newRow("222") << 222 << QStringList{none} + without(quillet, {"Quillet Calibrated HR Data"}) + QStringList{"TSS1"};
    }
    void autoStartListsByProgramType()
    {
        QFETCH(int, type);
        QFETCH(QStringList, names);
        QCOMPARE(OptionsDevices::autoStartNames(type), names);
        DevicesBench b;
        b.open(typeImage(type));
        auto *combo = b.widget<QComboBox>("autoStart_CB");
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i)
            shown << combo->itemText(i);
        QCOMPARE(shown, names);
    }
};

QTEST_MAIN(TestOptionsDevicesAccept)
#include "tst_optionsdevices_accept.moc"
