// The binder between option-dialog widgets and parameter fields: what a widget shows for a
// stored value, what OK stores for what it shows, and how its range follows the field.

#include "optionsfixture.h"

#include "options/optionbinder.h"
#include "options/optionsform.h"

#include <QTabWidget>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace optionstest;
using B = OptionBinding;

// Runs bindings against small forms built in code, mostly by one path: the binder reads an image
// into the widgets, a test changes some of them as a user or the dialog would, the binder writes,
// and the image is compared with a copy. What the widgets show once read or settle is done is the
// baseline; write stores a widget that differs from it and gives back the read bytes for one that
// does not. Where configure is called it comes before read, since it sets the ranges that read may
// have to widen.
class TestOptionBinder : public QObject
{
    Q_OBJECT

private slots:
    void storedValueShownAndStoredBack_data();
    void storedValueShownAndStoredBack();
    void rangeNeverExceedsTheField_data();
    void rangeNeverExceedsTheField();
    void radioGroup_data();
    void radioGroup();
    void elementsAreNamedByRowAndColumn();
    void hiddenAndRemovedWidgetsKeepTheBytesRead();
    void settleTakesWhatTheDialogShowed();
    void radioGroupOfThreeStoresTheOneChecked();
    void rulesRunForWhatTheUserChanged();
    void unboundRowsAreReported();
};

namespace {

// A form holding one widget of the row's kind, named as the row says.
std::unique_ptr<QWidget> formFor(const B &row)
{
    // The form owns the widget made below, so the caller has to keep the form for as long as its
    // binder is used.
    auto form = std::make_unique<QWidget>();
    QWidget *w = nullptr;
    switch (row.kind) {
    case B::Integer: w = new QSpinBox(form.get()); break;
    case B::Decimal: w = new QDoubleSpinBox(form.get()); break;
    case B::Combo: {
        auto *c = new QComboBox(form.get());
        // Five items give the indexes 0 to 4, so an item added for an unknown stored value lands
        // at index 5, which the rows below expect.
        c->addItems({"a", "b", "c", "d", "e"});
        w = c;
        break;
    }
    case B::Check: w = new QCheckBox(form.get()); break;
    case B::Radio: w = new QRadioButton(form.get()); break;
    }
    w->setObjectName(QLatin1StringView(row.widget));
    return form;
}

QVariant shown(const QWidget *w)
{
    if (auto *s = qobject_cast<const QSpinBox *>(w))
        return s->value();
    if (auto *d = qobject_cast<const QDoubleSpinBox *>(w))
        return d->value();
    if (auto *c = qobject_cast<const QComboBox *>(w))
        return c->currentIndex();
    return static_cast<const QAbstractButton *>(w)->isChecked();
}

// Enters a value, or each value of a list in turn.
void enter(QWidget *w, const QVariant &v)
{
    if (v.typeId() == QMetaType::QVariantList) {
        // The steps go in one after the other, so that the binder meets the value in between:
        // {45.5, 45.4} leaves the shown number and then returns to it.
        for (const QVariant &one : v.toList())
            enter(w, one);
        return;
    }
    // setValue works within the range the box has been given: 40000 entered in a box that ends at
    // 32767 becomes 32767.
    if (auto *s = qobject_cast<QSpinBox *>(w))
        s->setValue(v.toInt());
    else if (auto *d = qobject_cast<QDoubleSpinBox *>(w))
        d->setValue(v.toDouble());
    else if (auto *c = qobject_cast<QComboBox *>(w))
        c->setCurrentIndex(v.toInt());
    else
        static_cast<QAbstractButton *>(w)->setChecked(v.toBool());
}

} // namespace

// Lets a binding travel in a QVariant, which the table columns and QFETCH need; the macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(OptionBinding)

void TestOptionBinder::storedValueShownAndStoredBack_data()
{
    QTest::addColumn<OptionBinding>("row");
    QTest::addColumn<double>("stored");
    QTest::addColumn<QVariant>("shown");
    QTest::addColumn<QVariant>("entered"); // typed by the user after opening (a list: in turn); null: nothing
    QTest::addColumn<double>("after");     // the field after OK

    // A null QVariant, which the test tells apart from entering 0 or false: with it, no widget is
    // changed between read and write.
    const QVariant none;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // This range is wider than the signed 16-bit field, so the box has to end at -32768 and 32767
    // instead.
    const B signedInt = B::integer("T_Nominal_0", "T_Nominal_0", -50000, 50000);
    const B wideU16 = B::integer("Period", "Period", 0, 100000);
    const B narrowU16 = B::integer("Period", "Period", 0, 1000);
    const B dispSigned = B::integer("ClbMagDispThreshold", "ClbMagDispThreshold", 0, 1000000, 1000, B::AsSigned32);
    const B dispUnsigned = B::integer("ClbMagDispThreshold", "ClbMagDispThreshold", 0, 1000000, 1000);
    // One count is 0.01 and the box has one decimal, so it cannot show each stored count exactly:
    // 4537 is 45.37 and appears as 45.4.
    const B hundredths = B::fixedPoint("ClbInclinationThreshold", "ClbInclinationThreshold", 0.01, 1, 0, 90);
    // One count is 0.1 but the box takes two decimals, which makes it possible to enter half a
    // count, such as 0.25 for 2.5 counts.
    const B tenths = B::fixedPoint("T_Nominal_0", "T_Nominal_0", 0.1, 2, -100, 100);
    const B floatField = B::decimal("Mdec", "Mdec", 2, -1000, 1000);
    const B firstItem = B::combo("InitClbType", "InitClbType");
    const B check = B::check("rotated_sensors", "rotated_sensors");
    const B inverted = B::check("rotated_sensors", "rotated_sensors", B::Inverted);

    QTest::newRow("signed field keeps its sign") << signedInt << -1.0 << QVariant(-1) << none << -1.0;
    QTest::newRow("signed field's lowest value") << signedInt << -32768.0 << QVariant(-32768) << none << -32768.0;
    QTest::newRow("entry beyond the field is not offered") << signedInt << 0.0 << QVariant(0) << QVariant(40000) << 32767.0;
    QTest::newRow("unsigned field never negative") << wideU16 << 65535.0 << QVariant(65535) << none << 65535.0;
    // A value beyond the box's range is shown as it is (the box widened, or the number as text
    // where no box holds it) and kept; one the user changes is held within the range.
    QTest::newRow("stored beyond the form's range, kept") << narrowU16 << 5000.0 << QVariant(5000) << none << 5000.0;
    // 4000 is nearer the range than the stored 5000 but still outside it; once the user has
    // changed the box its own end applies and 1000 is stored.
    QTest::newRow("stored beyond the form's range, changed") << narrowU16 << 5000.0 << QVariant(5000) << QVariant(4000)
                                                             << 1000.0;
    // Read as signed, 2147483648 is 2147483648 - 4294967296 = -2147483648. It is written as a
    // difference because the literal 2147483648 does not fit an int.
    QTest::newRow("32-bit read as signed: 2^31 shown, kept") << dispSigned << 2147483648.0 << QVariant(-2147483647 - 1)
                                                              << none << 2147483648.0;
    QTest::newRow("32-bit read as signed: all ones shows -1, kept") << dispSigned << 4294967295.0 << QVariant(-1) << none
                                                                    << 4294967295.0;
    // 3000000000 is above 2147483647, the most a QSpinBox holds. A string in the shown column
    // makes the test compare the box's text instead of its value.
    QTest::newRow("32-bit unsigned: large shown as text, kept") << dispUnsigned << 3000000000.0
                                                                << QVariant(QStringLiteral("3000000000")) << none
                                                                << 3000000000.0;
    QTest::newRow("32-bit unsigned: large, changed") << dispUnsigned << 3000000000.0
                                                     << QVariant(QStringLiteral("3000000000")) << QVariant(7000) << 7000.0;
    // A number left as shown keeps every digit its box rounds away; one the user changes stores
    // the box's value, also when it is changed back to what was shown.
    const B floatInIntegerBox = B::integer("T_begin_est", "T_begin_est", 0, 1000);
    // The column holds a QVariant, so the list goes in as one QVariant; enter() takes it apart
    // again.
    const auto inTurn = [](QVariantList values) { return QVariant(values); };
    QTest::newRow("hundredths shown with one decimal, kept") << hundredths << 4537.0 << QVariant(45.4) << none << 4537.0;
    // 45.5 / 0.01 = 4550: a changed box stores its own number, and the digits it had rounded away
    // from 45.37 are gone.
    QTest::newRow("hundredths changed") << hundredths << 4537.0 << QVariant(45.4) << QVariant(45.5) << 4550.0;
    // Back at 45.4 the box shows what it showed after read, so it counts as untouched and 4537
    // returns, not the 4540 that 45.4 would give.
    QTest::newRow("hundredths changed back to the shown value")
        << hundredths << 4537.0 << QVariant(45.4) << inTurn({45.5, 45.4}) << 4537.0;
    QTest::newRow("hundredths set to what was shown") << hundredths << 4537.0 << QVariant(45.4) << QVariant(45.4) << 4537.0;
    QTest::newRow("float in an integer box, kept") << floatInIntegerBox << 12.75 << QVariant(12) << none << 12.75;
    QTest::newRow("float in an integer box, changed") << floatInIntegerBox << 12.75 << QVariant(12) << QVariant(13) << 13.0;
    QTest::newRow("float in an integer box, changed back")
        << floatInIntegerBox << 12.75 << QVariant(12) << inTurn({13, 12}) << 12.75;
    QTest::newRow("hundredths beyond 90 degrees, kept") << hundredths << 65535.0 << QVariant(655.4) << none << 65535.0;
    // 100 is held at 90, and 90 / 0.01 = 9000, although the box was widened to show 655.35.
    QTest::newRow("hundredths beyond 90 degrees, changed: 90 at most") << hundredths << 65535.0 << QVariant(655.4)
                                                                      << QVariant(100.0) << 9000.0;
    // A half goes toward the larger number, not away from zero: 2.5 gives 3, -2.5 gives -2 and
    // -0.5 gives 0.
    QTest::newRow("half up: 2.5 counts give 3") << tenths << 0.0 << QVariant(0.0) << QVariant(0.25) << 3.0;
    QTest::newRow("half up: -2.5 counts give -2") << tenths << 0.0 << QVariant(0.0) << QVariant(-0.25) << -2.0;
    QTest::newRow("half up: -0.5 counts give 0") << tenths << 7.0 << QVariant(0.7) << QVariant(-0.05) << 0.0;
    // In doubles 0.15 / 0.1 comes out just below 1.5, so flooring the bare quotient plus 0.5 would
    // give 1; this row needs 2.
    QTest::newRow("half up: 1.5 counts give 2") << tenths << 0.0 << QVariant(0.0) << QVariant(0.15) << 2.0;
    QTest::newRow("float shown rounded, kept") << floatField << 12.345 << QVariant(12.35) << none << double(12.345f);
    QTest::newRow("float at the range's edge, kept") << floatField << -999.996 << QVariant(-1000.0) << none
                                                   << double(-999.996f);
    QTest::newRow("float changed") << floatField << 12.345 << QVariant(12.35) << QVariant(12.36) << double(12.36f);
    QTest::newRow("float changed back") << floatField << 12.345 << QVariant(12.35) << inTurn({-3.0, 12.35})
                                        << double(12.345f);
    QTest::newRow("float tiny negative, kept") << floatField << -1e-7 << QVariant(0.0) << none << double(-1e-7f);
    QTest::newRow("float beyond the range, kept") << floatField << 2000.0 << QVariant(2000.0) << none << 2000.0;
    QTest::newRow("float beyond the range, changed back within") << floatField << 2000.0 << QVariant(2000.0)
                                                                 << QVariant(999.5) << 999.5;
    QTest::newRow("float infinite: not set, kept") << floatField << std::numeric_limits<double>::infinity()
                                                   << QVariant(QStringLiteral("not set")) << none
                                                   << std::numeric_limits<double>::infinity();
    // Erased memory reads as NaN floats: shown as not set, kept while the box is left alone; any
    // value entered is stored, 0 included.
    const QVariant notSet(QStringLiteral("not set"));
    QTest::newRow("float NaN not set, kept") << floatField << nan << notSet << none << nan;
    QTest::newRow("float NaN, a number typed") << floatField << nan << notSet << QVariant(2.5) << 2.5;
    // 0 is a value like any other here: entering it ends the "not set" state, so the field gets 0
    // and loses its NaN.
    QTest::newRow("float NaN, 0 entered") << floatField << nan << notSet << QVariant(0.0) << 0.0;
    QTest::newRow("float NaN, changed, then 0") << floatField << nan << notSet << inTurn({1.0, 0.0}) << 0.0;
    QTest::newRow("float NaN in an integer box, kept") << floatInIntegerBox << nan << notSet << none << nan;
    QTest::newRow("float NaN in an integer box, changed") << floatInIntegerBox << nan << notSet << QVariant(7) << 7.0;
    QTest::newRow("float NaN in an integer box, 0") << floatInIntegerBox << nan << notSet << QVariant(0) << 0.0;
    // Five items: a value without one is shown as a sixth, which stores it back.
    QTest::newRow("unknown index shown as an extra item, kept") << firstItem << 9.0 << QVariant(5) << none << 9.0;
    QTest::newRow("unknown index replaced by a pick") << firstItem << 9.0 << QVariant(5) << QVariant(2) << 2.0;
    QTest::newRow("unknown index picked again") << firstItem << 255.0 << QVariant(5) << QVariant(5) << 255.0;
    QTest::newRow("known index") << firstItem << 4.0 << QVariant(4) << none << 4.0;
    QTest::newRow("first index") << firstItem << 0.0 << QVariant(0) << none << 0.0;
    // Nonzero means checked, but the 7 itself comes back while the box is left alone; a check made
    // by hand stores 1, as the next row shows.
    QTest::newRow("flag other than 1 keeps its value") << check << 7.0 << QVariant(true) << none << 7.0;
    QTest::newRow("flag set by hand stores 1") << check << 0.0 << QVariant(false) << QVariant(true) << 1.0;
    QTest::newRow("flag cleared") << check << 7.0 << QVariant(true) << QVariant(false) << 0.0;
    QTest::newRow("inverted flag: 0 checks") << inverted << 0.0 << QVariant(true) << none << 0.0;
    QTest::newRow("inverted flag: 3 unchecks, kept") << inverted << 3.0 << QVariant(false) << none << 3.0;
    // An inverted box is checked for 0, so checking it by hand writes 0 over the 3, and unchecking
    // it writes 1.
    QTest::newRow("inverted flag: 3 checked by hand stores 0") << inverted << 3.0 << QVariant(false) << QVariant(true) << 0.0;
    QTest::newRow("inverted flag: 0 unchecked by hand stores 1") << inverted << 0.0 << QVariant(true) << QVariant(false) << 1.0;
}

void TestOptionBinder::storedValueShownAndStoredBack()
{
    QFETCH(OptionBinding, row);
    QFETCH(double, stored);
    QFETCH(QVariant, shown);
    QFETCH(QVariant, entered);
    QFETCH(double, after);

    auto form = formFor(row);
    QWidget *w = form->findChild<QWidget *>(QLatin1StringView(row.widget));
    OptionBinder binder(form.get(), {row});
    QVERIFY2(binder.problems().isEmpty(), qPrintable(binder.problems().join(", ")));
    binder.configure();

    TPrmData image;
    // A pattern in the image lets a write outside the row's field show up in the comparison at the
    // end.
    fillPattern(image);
    setField(image, row.field, 0, stored);
    TPrmData expected = image;
    binder.read(image);
    // Text is expected where the number does not fit the box or is not set; those rows use spin
    // boxes, which the cast relies on.
    if (shown.typeId() == QMetaType::QString)
        QCOMPARE(static_cast<QAbstractSpinBox *>(w)->text(), shown.toString());
    else if (shown.typeId() == QMetaType::Double)
        QCOMPARE(::shown(w).toDouble(), shown.toDouble());
    else
        QCOMPARE(::shown(w), shown);

    if (!entered.isNull())
        enter(w, entered);
    binder.write(image);
    const PParamField *f = findImageField(QLatin1StringView(row.field));
    // A float field holds fewer digits than the table's double, so both sides are compared as
    // float. QCOMPARE takes two NaNs as equal, which the erased-memory rows depend on.
    if (f->isFloat())
        QCOMPARE(float(field(image, row.field)), float(after));
    else
        QCOMPARE(field(image, row.field), after);
    // Nothing but the field is touched.
    copyFields(expected, image, {row.field});
    QCOMPARE(differences(expected, image), QStringList());
}

void TestOptionBinder::rangeNeverExceedsTheField_data()
{
    QTest::addColumn<OptionBinding>("row");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("decimals");

    QTest::newRow("i16") << B::integer("T_Nominal_0", "T_Nominal_0", -50000, 50000) << -32768.0 << 32767.0 << 0;
    QTest::newRow("u8") << B::integer("T_H", "T_H", -5, 1000) << 0.0 << 255.0 << 0;
    QTest::newRow("inside the field") << B::integer("T_H", "T_H", 0, 100, 5) << 0.0 << 100.0 << 0;
    // The u8 field holds 255 counts at most, and 255 x 0.1 = 25.5 undercuts the asked 100.
    QTest::newRow("tenths in a u8") << B::fixedPoint("T_H", "T_H", 0.1, 1, 0, 100) << 0.0 << 25.5 << 1;
    QTest::newRow("hundredths in a u16") << B::fixedPoint("Period", "Period", 0.01, 2, -10, 1000) << 0.0 << 655.35 << 2;
    QTest::newRow("float") << B::decimal("Mdec", "Mdec", 10, -100000, 100000) << -100000.0 << 100000.0 << 10;
    // Three limits meet: 5e9 is asked, the field ends at 4294967295 and a QSpinBox at 2147483647;
    // the smallest one counts.
    QTest::newRow("u32 beyond what a spin box holds") << B::integer("ClbMagDispThreshold", "ClbMagDispThreshold", 0, 5e9)
                                                     << 0.0 << 2147483647.0 << 0;
    QTest::newRow("u32 read as signed") << B::integer("ClbMagDispThreshold", "ClbMagDispThreshold", -1, 1000000, 1, B::AsSigned32)
                                        << -1.0 << 1000000.0 << 0;
}

void TestOptionBinder::rangeNeverExceedsTheField()
{
    QFETCH(OptionBinding, row);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(int, decimals);

    auto form = formFor(row);
    OptionBinder binder(form.get(), {row});
    binder.configure();
    QWidget *w = form->findChild<QWidget *>(QLatin1StringView(row.widget));
    if (auto *s = qobject_cast<QSpinBox *>(w)) {
        QCOMPARE(s->minimum(), int(minimum));
        QCOMPARE(s->maximum(), int(maximum));
        QCOMPARE(s->singleStep(), int(row.step));
    } else {
        auto *d = static_cast<QDoubleSpinBox *>(w);
        QCOMPARE(d->minimum(), minimum);
        QCOMPARE(d->maximum(), maximum);
        QCOMPARE(d->decimals(), decimals);
    }
}

void TestOptionBinder::radioGroup_data()
{
    QTest::addColumn<int>("firstFlags"); // flags of the button standing for 0
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("firstChecked");
    QTest::addColumn<bool>("secondChecked");
    QTest::addColumn<int>("after");

    QTest::newRow("value of the second button") << int(B::NoFlags) << 1 << false << true << 1;
    QTest::newRow("value of the first button") << int(B::NoFlags) << 0 << true << false << 0;
    // 2 belongs to no button. With no flag the group shows nothing checked, and the 2 must survive
    // the write.
    QTest::newRow("no button: none checked, byte kept") << int(B::NoFlags) << 2 << false << false << 2;
    // CheckedForOthers makes the first button stand in for 5 on screen; writing its own 0 would
    // lose the stored byte, so an untouched group gives 5 back.
    QTest::newRow("no button: the one for others checked, byte kept") << int(B::CheckedForOthers) << 5 << true << false
                                                                      << 5;
    QTest::newRow("the one for others, its own value") << int(B::CheckedForOthers) << 0 << true << false << 0;
    QTest::newRow("the one for others beside the other's value") << int(B::CheckedForOthers) << 1 << false << true << 1;
}

void TestOptionBinder::radioGroup()
{
    QFETCH(int, firstFlags);
    QFETCH(int, stored);
    QFETCH(bool, firstChecked);
    QFETCH(bool, secondChecked);
    QFETCH(int, after);

    QWidget form;
    auto *a = new QRadioButton(&form);
    a->setObjectName("first");
    auto *p = new QRadioButton(&form);
    p->setObjectName("second");
    OptionBinder binder(&form, {B::radio("first", "ThermoCompType", 0, quint8(firstFlags)),
                                B::radio("second", "ThermoCompType", 1)});
    QVERIFY(binder.problems().isEmpty());

    TPrmData image;
    fillPattern(image);
    // A button checked before reading does not survive a value without a button.
    p->setChecked(true);
    image.Params.ThermoCompType = quint8(stored);
    binder.read(image);
    // In a Qt exclusive group setChecked(false) does not uncheck the checked button, so the row
    // with none checked asks more than that of read, and the group must still be exclusive
    // afterwards.
    QCOMPARE(a->isChecked(), firstChecked);
    QCOMPARE(p->isChecked(), secondChecked);
    binder.write(image);
    QCOMPARE(int(image.Params.ThermoCompType), after);
    // Still one group: checking one button unchecks the other.
    a->setChecked(true);
    p->setChecked(true);
    QVERIFY(!a->isChecked());
}

void TestOptionBinder::elementsAreNamedByRowAndColumn()
{
    QWidget form;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            (new QDoubleSpinBox(&form))->setObjectName(QStringLiteral("N_c_%1%2").arg(r).arg(c));
    for (int i = 0; i < 8; ++i)
        (new QSpinBox(&form))->setObjectName(QStringLiteral("T_Nominal_1_8_%1").arg(i));
    // With Elements, one row binds a box per element, found as the name plus row and column for
    // the matrix (N_c_12) and plus one index for the array (T_Nominal_1_8_7).
    OptionBinder binder(&form, {B::decimal("N_c", "N_c", 6, -100000, 100000, 1, B::Elements),
                                B::integer("T_Nominal_1_8", "T_Nominal_1_8", -50000, 50000, 1, B::Elements)});
    QVERIFY2(binder.problems().isEmpty(), qPrintable(binder.problems().join(", ")));
    binder.configure();

    TPrmData image;
    fillPattern(image);
    // Distinct values tell a row from a column: N_c_12 is k = 3 x 1 + 2 = 5 and shows 5.5, while
    // N_c_21 is k = 7 and shows 7.5.
    for (int k = 0; k < 9; ++k)
        image.N_c[k / 3][k % 3] = float(k) + 0.5f;
    for (int i = 0; i < 8; ++i)
        image.Params.T_Nominal_1_8[i] = qint16(-100 * i);
    binder.read(image);
    QCOMPARE(form.findChild<QDoubleSpinBox *>("N_c_12")->value(), 5.5);
    QCOMPARE(form.findChild<QDoubleSpinBox *>("N_c_21")->value(), 7.5);
    QCOMPARE(form.findChild<QSpinBox *>("T_Nominal_1_8_7")->value(), -700);

    form.findChild<QDoubleSpinBox *>("N_c_12")->setValue(-3.25);
    form.findChild<QSpinBox *>("T_Nominal_1_8_3")->setValue(1234);
    binder.write(image);
    // Row 1, column 2 lies 4 x (3 x 1 + 2) bytes after the field's first byte (2048).
    float v;
    // Reads the raw bytes, so the check depends on the image's layout and not on the indexing used
    // to fill it.
    std::memcpy(&v, reinterpret_cast<const char *>(&image) + 2068, sizeof v);
    QCOMPARE(v, -3.25f);
    qint16 t;
    std::memcpy(&t, reinterpret_cast<const char *>(&image) + 482 + 6, sizeof t);
    QCOMPARE(t, qint16(1234));
}

// A widget the user cannot see (hidden, on a removed page) gives back the bytes read, even a
// value its box cannot hold, as does one on a page behind another tab. One the dialog changed
// stores what it shows.
void TestOptionBinder::hiddenAndRemovedWidgetsKeepTheBytesRead()
{
    QWidget form;
    auto *tabs = new QTabWidget(&form);
    auto *page = new QWidget;
    auto *behind = new QWidget;
    tabs->addTab(page, "page");
    tabs->addTab(behind, "behind");
    auto *onPage = new QSpinBox(page);
    onPage->setObjectName("Period");
    auto *onBehind = new QSpinBox(behind);
    onBehind->setObjectName("ptnv");
    auto *hidden = new QSpinBox(&form);
    hidden->setObjectName("T_H");
    auto *set = new QSpinBox(&form);
    set->setObjectName("PR_treshold_LC");
    OptionBinder binder(&form, {B::integer("Period", "Period", 0, 1000), B::integer("ptnv", "ptnv", 0, 600),
                                B::integer("T_H", "T_H", 0, 100), B::integer("PR_treshold_LC", "PR_treshold_LC", 0, 100)});
    binder.configure();

    TPrmData image;
    fillPattern(image);
    image.Params.Period = 2000; // beyond the widget
    image.Params.ptnv = 700;
    image.Params.T_H = 142;
    image.Params.PR_treshold_LC = 133;
    binder.read(image);
    tabs->removeTab(0);
    hidden->hide();
    set->hide();
    // Differs from what read showed, so this box is stored although it is hidden.
    set->setValue(12); // by the dialog, not by what was read
    TPrmData expected = image;
    // Cleared after expected was copied: 142 can now come back from what the binder kept of the
    // read, not from write leaving the field alone.
    image.Params.T_H = 0;
    binder.write(image);
    QCOMPARE(int(image.Params.Period), 2000);
    QCOMPARE(int(image.Params.ptnv), 700);
    QCOMPARE(int(image.Params.T_H), 142);
    QCOMPARE(int(image.Params.PR_treshold_LC), 12);
    expected.Params.PR_treshold_LC = 12;
    QCOMPARE(differences(expected, image), QStringList());
    // removeTab takes a page out without deleting it, so the page lived through write and is
    // deleted here.
    delete page;
}

// What the dialog shows after read() (its own handlers, items a program type removes) is what the
// user has not touched once the dialog settles; a change after that is the user's.
void TestOptionBinder::settleTakesWhatTheDialogShowed()
{
    QWidget form;
    auto *combo = new QComboBox(&form);
    combo->setObjectName("InitClbType");
    combo->addItems({"a", "b", "c", "d", "e"});
    auto *check = new QCheckBox(&form);
    check->setObjectName("rotated_sensors");
    OptionBinder binder(&form, {B::combo("InitClbType", "InitClbType"), B::check("rotated_sensors", "rotated_sensors")});
    TPrmData image;
    fillPattern(image);
    image.Params.InitClbType = 4;
    image.Params.rotated_sensors = 0;
    binder.read(image);
    // The dialog's own rule: "e" not offered, the value shown by an extra item; a handler checks.
    combo->removeItem(4);
    // Item 4 is gone, so the stored 4 gets an extra item that is selected; after this the last
    // index stands for it.
    optionsform::selectStoredValueItem(combo, 4, "e");
    check->setChecked(true);
    // Makes the widgets as they stand the new baseline. Without it the check box, stored as 0 and
    // now checked, would count as changed and store 1.
    binder.settle();
    QVERIFY(!binder.touched(combo));
    QVERIFY(!binder.touched(check));
    TPrmData out = image;
    binder.write(out);
    QCOMPARE(differences(image, out), QStringList());

    // Changed and changed back: left alone; changed: stored.
    combo->setCurrentIndex(1);
    combo->setCurrentIndex(combo->count() - 1);
    QVERIFY(!binder.touched(combo));
    check->setChecked(false);
    // Touched is judged against the checked state settle saw, not against the stored 0, though
    // unchecking happens to store 0 as well.
    QVERIFY(binder.touched(check));
    binder.write(out);
    QCOMPARE(int(out.Params.InitClbType), 4);
    QCOMPARE(int(out.Params.rotated_sensors), 0);
    combo->setCurrentIndex(2);
    binder.write(out);
    QCOMPARE(int(out.Params.InitClbType), 2);
}

// A group of three buttons: checking one unchecks another while the third stays unchecked; the
// group stores the button checked, not the bytes read behind it.
void TestOptionBinder::radioGroupOfThreeStoresTheOneChecked()
{
    QWidget form;
    QList<QRadioButton *> buttons;
    for (const char *name : {"zero", "one", "two"}) {
        auto *r = new QRadioButton(&form);
        r->setObjectName(name);
        buttons << r;
    }
    OptionBinder binder(&form, {B::radio("zero", "cor_G", 0), B::radio("one", "cor_G", 1), B::radio("two", "cor_G", 2)});
    TPrmData image;
    fillPattern(image);
    for (int from = 0; from < 3; ++from) {
        for (int to = 0; to < 3; ++to) {
            image.Params.cor_G = quint16(from);
            // Sets a new baseline on each pass, so the button checked in the pass before does not
            // count as touched.
            binder.read(image);
            buttons[to]->setChecked(true);
            // The copy still holds the old value, so a group that was not written would leave from
            // in it instead of to.
            TPrmData out = image;
            binder.write(out);
            QCOMPARE(int(out.Params.cor_G), to);
        }
    }
}

// Rules of the dialog's own: run only when one of their widgets was touched or marked edited. A
// value shown beyond a box's range (the box widened, marked) is no change; the user's edit of
// that box is one, even where the box then shows the value it showed.
void TestOptionBinder::rulesRunForWhatTheUserChanged()
{
    QWidget form;
    auto *a = new QSpinBox(&form);
    auto *b = new QComboBox(&form);
    b->addItems({"x", "y"});
    auto *c = new QSpinBox(&form);
    c->setRange(1, 10);
    // No rows: the rules added below are all this binder has to run, and the widgets need no
    // names.
    OptionBinder binder(&form, {});
    // Counts how often each rule ran; the counts are never reset, so the expected lists add up
    // from one write to the next.
    int stores[3] = {};
    binder.addRule({a, b}, [&](TPrmData &) { ++stores[0]; });
    binder.addRule({c}, [&](TPrmData &) { ++stores[1]; });
    binder.addRule({c}, [&](TPrmData &) { ++stores[2]; });
    TPrmData image;
    fillPattern(image);
    const auto write = [&] {
        TPrmData out = image;
        binder.write(out);
        return QList<int>{stores[0], stores[1], stores[2]};
    };
    // 0 lies below the range 1 to 10, so the box is widened to a minimum of 0 to show it.
    binder.showNumber(c, 0);
    QCOMPARE(c->value(), 0);
    QCOMPARE(c->minimum(), 0);
    binder.settle();
    QCOMPARE(write(), QList<int>({0, 0, 0}));
    b->setCurrentIndex(1);
    QCOMPARE(write(), QList<int>({1, 0, 0}));
    binder.settle();
    QCOMPARE(write(), QList<int>({1, 0, 0}));
    // Up on the marked box: its own range, from its nearest end.
    QTest::keyClick(c, Qt::Key_Up);
    // The step from 0 ends at 1, the near end of 1 to 10, and the minimum returns from 0 to 1.
    QCOMPARE(c->value(), 1);
    QCOMPARE(c->minimum(), 1);
    // Both rules on c run, as two rules may share a widget; the first counter stays, since b was
    // settled.
    QCOMPARE(write(), QList<int>({1, 1, 1}));
    binder.settle(); // a settle forgets the edit
    QCOMPARE(write(), QList<int>({1, 1, 1}));
    // Counts as an edit though the value is unchanged, so both rules on c run once more.
    binder.markEdited(c);
    QCOMPARE(write(), QList<int>({1, 2, 2}));
}

void TestOptionBinder::unboundRowsAreReported()
{
    QWidget form;
    (new QSpinBox(&form))->setObjectName("T_H");
    (new QComboBox(&form))->setObjectName("Period");
    // The second row names a widget the form lacks, the third wants a spin box where Period is a
    // combo box, the fourth an unknown field, and the last index 8 of an array that ends at 7.
    OptionBinder binder(&form, {B::integer("T_H", "T_H", 0, 255), B::integer("Missing", "T_H", 0, 255),
                                B::integer("Period", "Period", 0, 1000), B::integer("T_H", "NoSuchField", 0, 1),
                                B::integer("T_H", "T_Nominal_1_8", 0, 1).at(8)});
    QCOMPARE(binder.problems(), QStringList({"widget Missing", "widget Period", "field NoSuchField",
                                             "element 8 of T_Nominal_1_8"}));
    // The sound row still works.
    TPrmData image;
    fillPattern(image);
    image.Params.T_H = 17;
    binder.configure();
    binder.read(image);
    // 17 arrives although four other rows failed: a bad row is left out and does not stop the
    // binder.
    QCOMPARE(form.findChild<QSpinBox *>("T_H")->value(), 17);
}

QTEST_MAIN(TestOptionBinder)
#include "tst_optionbinder.moc"
