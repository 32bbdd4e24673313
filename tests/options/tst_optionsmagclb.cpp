// "Magnetometers calibration options": what it shows and stores for each field, what each program
// type offers, and that Cancel and the close button change nothing.

#include "optionsfixture.h"

#include "options/optionsmagclb.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace optionstest;

// Builds OptionsMagClb over a parameter image held in a local PParam, reads or edits its widgets
// by object name, ends it, and compares the image with a copy taken before the dialog existed. A
// set built by magClbImage differs from the dialog's defaults nearly everywhere, so a stray write
// shows up as a difference. Object names matter: apart from the labels, the tests use one name for
// both the widget and the image field it edits. The dialogs are mostly driven without being shown;
// only the cancel test needs a visible window.
class TestOptionsMagClb : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot once for each row of the slot named the same plus _data, so the two must
    // be renamed together.
    void storedValueShownAndStoredBack_data();
    void storedValueShownAndStoredBack();
    void okChangesNoOtherByte_data();
    void okChangesNoOtherByte();
    void cancelAndCloseChangeNothing_data();
    void cancelAndCloseChangeNothing();
    void programTypeOffers_data();
    void programTypeOffers();
    void unknownStartShowsItself_data();
    void unknownStartShowsItself();
};

namespace {

// An image whose fields hold values the dialog shows exactly, everything else a byte pattern.
TPrmData magClbImage(quint8 programType)
{
    TPrmData image;
    // The pattern goes in first, because it would overwrite the fields set below it.
    fillPattern(image);
    image.ProgramType = programType;
    // Start 2 is offered by the three-item list as well as the five-item one, so this image never
    // adds an extra item to the combo box and the item counts in programTypeOffers hold.
    image.Params.InitClbType = 2;
    image.Params.ClbMagDispThreshold = 250000;
    // Shown in whole units with one decimal, 4530 is exactly 45.3; a value such as 4537 would be
    // shown rounded.
    image.Params.ClbInclinationThreshold = 4530;
    image.Params.ClbSuccessThreshold = 9500;
    image.Params.T_H = 37;
    image.Params.PR_treshold_LC = 15;
    image.Params.Az_Zone_min = 33;
    image.Params.P_Zone_min = 44;
    image.Params.Zone_ctr_lim = 55;
    return image;
}

} // namespace

void TestOptionsMagClb::storedValueShownAndStoredBack_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("name"); // widget and field
    // A double holds any unsigned 32-bit number exactly, so one column serves the byte fields and
    // the dispersion threshold alike.
    QTest::addColumn<double>("stored");
    // For InitClbType this is the index of the current item, not the stored number: start 4 is
    // index 4 in type 117, which offers five, but index 3 in type 96, where it is the item added
    // after the three offered.
    QTest::addColumn<QVariant>("shown");
    // Equal to the stored value in every row: OK without an edit must neither clip nor round what
    // the image held.
    QTest::addColumn<double>("after");

    // A start the type does not offer stays, as the item naming it after the three offered.
    QTest::newRow("start 3 in type 96") << 96 << QByteArray("InitClbType") << 3.0 << QVariant(3) << 3.0;
    QTest::newRow("start 4 in type 96") << 96 << QByteArray("InitClbType") << 4.0 << QVariant(3) << 4.0;
    QTest::newRow("start 4 in type 60") << 60 << QByteArray("InitClbType") << 4.0 << QVariant(3) << 4.0;
    QTest::newRow("start 2 in type 226") << 226 << QByteArray("InitClbType") << 2.0 << QVariant(2) << 2.0;
    QTest::newRow("start 4 in type 117") << 117 << QByteArray("InitClbType") << 4.0 << QVariant(4) << 4.0;
    QTest::newRow("start 7 in type 117: shown as itself, kept") << 117 << QByteArray("InitClbType") << 7.0 << QVariant(5)
                                                                << 7.0;
    QTest::newRow("start 200 in type 96: shown as itself, kept") << 96 << QByteArray("InitClbType") << 200.0
                                                                 << QVariant(3) << 200.0;
    QTest::newRow("inclination 4537 shown rounded, kept") << 117 << QByteArray("ClbInclinationThreshold") << 4537.0
                                                          << QVariant(45.4) << 4537.0;
    // A value beyond its box is shown as it is (the box widened, marked) and kept, seen or not.
    QTest::newRow("inclination beyond 90") << 117 << QByteArray("ClbInclinationThreshold") << 65535.0 << QVariant(655.4)
                                           << 65535.0;
    QTest::newRow("H filter 255") << 117 << QByteArray("T_H") << 255.0 << QVariant(25.5) << 255.0;
    QTest::newRow("H filter 1") << 96 << QByteArray("T_H") << 1.0 << QVariant(0.1) << 1.0;
    QTest::newRow("dispersion above 1000000") << 117 << QByteArray("ClbMagDispThreshold") << 1500000.0
                                              << QVariant(1500000) << 1500000.0;
    QTest::newRow("dispersion 1.94e9") << 117 << QByteArray("ClbMagDispThreshold") << 1936557598.0
                                       << QVariant(1936557598) << 1936557598.0;
    // Read as a signed 32-bit number: 2^31 and more are negative.
    QTest::newRow("dispersion 2^31") << 117 << QByteArray("ClbMagDispThreshold") << 2147483648.0
                                     << QVariant(-2147483647 - 1) << 2147483648.0;
    // All 32 bits set read as -1 when signed; OK has to give back the same bits, 4294967295.
    QTest::newRow("dispersion 2^32 - 1") << 117 << QByteArray("ClbMagDispThreshold") << 4294967295.0 << QVariant(-1)
                                         << 4294967295.0;
    // A value between two steps of the box must not be pulled to the nearest step.
    QTest::newRow("dispersion off the step") << 117 << QByteArray("ClbMagDispThreshold") << 123457.0 << QVariant(123457) << 123457.0;
    QTest::newRow("success above 10000") << 117 << QByteArray("ClbSuccessThreshold") << 60000.0 << QVariant(60000)
                                         << 60000.0;
    QTest::newRow("pitch/roll above 100") << 117 << QByteArray("PR_treshold_LC") << 250.0 << QVariant(250) << 250.0;
    // shownValues reports hidden boxes too, so the value can be checked although the user does not
    // see it.
    QTest::newRow("zone centre hidden in type 215, kept") << 215 << QByteArray("Zone_ctr_lim") << 250.0 << QVariant(250)
                                                          << 250.0;
    QTest::newRow("zone azimuth hidden in type 96, kept") << 96 << QByteArray("Az_Zone_min") << 139.0 << QVariant(139)
                                                          << 139.0;
    QTest::newRow("zone centre shown in type 117") << 117 << QByteArray("Zone_ctr_lim") << 250.0 << QVariant(250) << 250.0;
    QTest::newRow("pitch/roll above 100 in type 96") << 96 << QByteArray("PR_treshold_LC") << 133.0 << QVariant(133)
                                                     << 133.0;
}

void TestOptionsMagClb::storedValueShownAndStoredBack()
{
    QFETCH(int, type);
    QFETCH(QByteArray, name);
    QFETCH(double, stored);
    QFETCH(QVariant, shown);
    QFETCH(double, after);

    PParam set;
    set.image = magClbImage(quint8(type));
    setField(set.image, name.constData(), 0, stored);
    // Copied before the dialog is built, so a write made by its constructor is found as well as
    // one made by OK.
    TPrmData expected = set.image;
    OptionsMagClb dialog(&set, nullptr);
    const QVariant value = shownValues(&dialog).value(QString::fromLatin1(name));
    // Comparing as doubles uses the tolerance of QCOMPARE for floating point, which a decimal such
    // as 45.4 needs.
    if (shown.typeId() == QMetaType::Double)
        QCOMPARE(value.toDouble(), shown.toDouble());
    else
        QCOMPARE(value, shown);

    dialog.accept();
    QCOMPARE(field(set.image, name.constData()), after);
    // The field under test has been checked just above; taking it over leaves only changes to
    // other fields for the comparison that follows.
    copyFields(expected, set.image, {name.constData()});
    QCOMPARE(differences(expected, set.image), QStringList());
}

void TestOptionsMagClb::okChangesNoOtherByte_data()
{
    QTest::addColumn<int>("type");
    for (int type : {117, 60, 96, 215, 222, 226})
        QTest::addRow("type %d", type) << type;
}

void TestOptionsMagClb::okChangesNoOtherByte()
{
    QFETCH(int, type);
    PParam set;
    set.image = magClbImage(quint8(type));
    const TPrmData before = set.image;
    // Connected after the image is filled, so it counts only what the dialog causes. OK with
    // nothing edited must not announce a change.
    QSignalSpy changed(&set, &PParam::changed);

    // Declared outside the block because it is compared with a second dialog after the first is
    // destroyed.
    QVariantMap first;
    {
        OptionsMagClb dialog(&set, nullptr);
        first = shownValues(&dialog);
        dialog.accept();
    }
    QCOMPARE(differences(before, set.image), QStringList());
    QCOMPARE(changed.count(), 0);

    // Opening again shows the same, and every field is written also where it is hidden.
    OptionsMagClb again(&set, nullptr);
    QCOMPARE(shownValues(&again), first);
    for (const char *name : {"Az_Zone_min", "P_Zone_min", "Zone_ctr_lim"})
        again.findChild<QSpinBox *>(name)->setValue(7);
    // The value 8 differs from the 7 given to the zone boxes, so a pitch/roll box wired to a zone
    // field would be noticed. Both differ from the image's 15, 33, 44 and 55.
    again.findChild<QSpinBox *>("PR_treshold_LC")->setValue(8);
    again.accept();
    QCOMPARE(int(set.image.Params.Az_Zone_min), 7);
    QCOMPARE(int(set.image.Params.P_Zone_min), 7);
    QCOMPARE(int(set.image.Params.Zone_ctr_lim), 7);
    QCOMPARE(int(set.image.Params.PR_treshold_LC), 8);
}

void TestOptionsMagClb::cancelAndCloseChangeNothing_data()
{
    QTest::addColumn<bool>("close");
    QTest::newRow("Cancel") << false;
    QTest::newRow("close button") << true;
}

void TestOptionsMagClb::cancelAndCloseChangeNothing()
{
    QFETCH(bool, close);
    PParam set;
    set.image = magClbImage(117);
    // Type 117 has no item for 9, so this also proves that moving off the added item is undone by
    // Cancel.
    set.image.Params.InitClbType = 9;
    const TPrmData before = set.image;
    OptionsMagClb dialog(&set, nullptr);
    dialog.show();
    // QDialog turns close() into reject() only while it is visible, so the window has to be up
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.findChild<QComboBox *>("InitClbType")->setCurrentIndex(1);
    dialog.findChild<QSpinBox *>("ClbSuccessThreshold")->setValue(500);
    // Each edit differs from the image (here 3.3 against 37 tenths, 3.7); otherwise a wrongly
    // stored edit would leave no difference.
    dialog.findChild<QDoubleSpinBox *>("T_H")->setValue(3.3);
    if (close)
        dialog.close();
    else
        dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    // Rejected is also the result a QDialog starts with, so the comparison of the images is what
    // proves the edits were dropped.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(differences(before, set.image), QStringList());
}

void TestOptionsMagClb::programTypeOffers_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("items");
    QTest::addColumn<bool>("zone");
    QTest::newRow("TALVO Pro") << 117 << 5 << true;
    for (int type : {60, 96, 215, 222, 226})
        QTest::addRow("type %d", type) << type << 3 << false;
    // A type the dialog does not know gets the full list of five starts but no zone boxes, so the
    // two columns vary independently.
    QTest::newRow("unknown type") << 0 << 5 << false;
}

void TestOptionsMagClb::programTypeOffers()
{
    QFETCH(int, type);
    QFETCH(int, items);
    QFETCH(bool, zone);
    PParam set;
    set.image = magClbImage(quint8(type));
    OptionsMagClb dialog(&set, nullptr);
    auto *start = dialog.findChild<QComboBox *>("InitClbType");
    QCOMPARE(start->count(), items);
    QCOMPARE(start->itemText(0), QStringLiteral("Last TALVO Clb"));
    QCOMPARE(start->itemText(items - 1), items == 5 ? QStringLiteral("Previous Auto Clb") : QStringLiteral("2D/2T, 3D, VG3D, 2D Clb"));
    // The dialog is not shown here, so isVisible() would be false for everything; isHidden() tells
    // whether the widget itself was hidden.
    QVERIFY(!dialog.findChild<QWidget *>("magFieldClb")->isHidden());
    for (const char *name : {"Az_Zone_min", "lblZoneAzimuthMin", "P_Zone_min", "lblZonePitchMin", "Zone_ctr_lim",
                             "lblZoneCentreThreshold"})
        QVERIFY2(dialog.findChild<QWidget *>(name)->isHidden() != zone, name);
    for (const char *name : {"InitClbType", "ClbMagDispThreshold", "ClbInclinationThreshold", "ClbSuccessThreshold",
                             "T_H", "PR_treshold_LC", "lblPitchRollThreshold"}) {
        QVERIFY2(!dialog.findChild<QWidget *>(name)->isHidden(), name);
        QVERIFY2(dialog.findChild<QWidget *>(name)->isEnabled(), name);
    }
}

// A start without an item is shown as its number, one the type does not offer by its name;
// another choice replaces it.
void TestOptionsMagClb::unknownStartShowsItself_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("9") << 9 << QStringLiteral("9");
    QTest::newRow("zone start in type 96") << 3 << QStringLiteral("Zone Clb");
    QTest::newRow("previous auto start in type 96") << 4 << QStringLiteral("Previous Auto Clb");
}

void TestOptionsMagClb::unknownStartShowsItself()
{
    QFETCH(int, stored);
    QFETCH(QString, shown);
    PParam set;
    set.image = magClbImage(96);
    set.image.Params.InitClbType = quint8(stored);
    OptionsMagClb dialog(&set, nullptr);
    auto *start = dialog.findChild<QComboBox *>("InitClbType");
    // Type 96 offers three starts; the stored one is added as a fourth, at index 3, and selected.
    QCOMPARE(start->count(), 4);
    QCOMPARE(start->currentIndex(), 3);
    QCOMPARE(start->currentText(), shown);
    // Moves off the added item to an offered one, whose index 1 is also the number stored, so OK
    // must replace 9, 3 or 4 by 1.
    start->setCurrentIndex(1);
    dialog.accept();
    QCOMPARE(int(set.image.Params.InitClbType), 1);
}

// The class with Q_OBJECT is declared in this .cpp, so its moc output has to be included after it
// for the test to link.
QTEST_MAIN(TestOptionsMagClb)
#include "tst_optionsmagclb.moc"
