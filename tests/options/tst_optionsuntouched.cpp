// OK on an option dialog the user did not touch, in every dialog and program type. Over images with
// odd values in every bound field (codes without an item, nibbles beyond their lists, radio values
// without a button, NaN and negative-zero floats, numbers out of range, a port the system does not
// list): every widget shows again what it showed, a second OK stores the same bytes, codes and
// radio values without an item or button are kept, and bytes without a widget never change. Over
// images whose every bound field holds what its box shows only rounded or not at all (floats of
// full precision, a negative zero, finer counts than the decimals, dates 0, NaN and before the
// box's first day, values under disabled boxes, codes without items): OK stores the very bytes it
// read. Over images no program derived (a device's parameter file, erased memory, values one step
// past each box's range, random bytes): OK stores every byte as read, and every box holding a value
// beyond its range or finer than it shows shows it as it is (rounded), marked, erased memory as not
// set.

#include "bindingsfixture.h"

#include "options/rangemark.h"

#include <QRandomGenerator>
#include <QTabWidget>

using namespace bindingstest;

namespace {

// Rows of every dialog in every program type, three image variants each.
void everyDialogTypeAndVariant(const char *variantName)
{
    QTest::addColumn<QByteArray>("dialog");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("variant");
    for (const DialogRow &d : dialogRows())
        for (int type : kTypes)
            for (int variant = 0; variant < 3; ++variant)
                QTest::addRow("%s %d %s %d", d.name, type, variantName, variant) << QByteArray(d.name) << type << variant;
}

const DialogRow &dialogRow(const QByteArray &name)
{
    return *std::find_if(dialogRows().begin(), dialogRows().end(), [&](const DialogRow &r) { return name == r.name; });
}

// ---- images no program derived: what a device or a file may hold

enum class Foreign { Factory, Zero, Ones, Random, Populated, OneStepPast };

TPrmData oneStepPast(const DialogRow &row, quint8 type);

TPrmData foreignImage(const DialogRow &row, Foreign kind, quint8 type, quint32 seed)
{
    TPrmData image{};
    switch (kind) {
    case Foreign::Factory: return devicestest::factoryCalibrated(type);
    case Foreign::Populated: return devicestest::devicePrm(type);
    case Foreign::OneStepPast: return oneStepPast(row, type);
    case Foreign::Zero: break;
    case Foreign::Ones: std::memset(&image, 0xFF, sizeof image); break;
    case Foreign::Random: {
        QRandomGenerator random(seed);
        auto *bytes = reinterpret_cast<unsigned char *>(&image);
        for (std::size_t i = 0; i < sizeof image; ++i)
            bytes[i] = static_cast<unsigned char>(random.bounded(256));
        break;
    }
    }
    image.ProgramType = type;
    return image;
}

// A spin box of a dialog with the field element it shows, and the range it has over values it
// holds (the "usual" range, as a dialog opened on a sample within every range gives it).
struct SpinField
{
    QString widget;
    QString field; // or a setting of the test options; "t_INS_max" for the maximum INS time
    int element = 0;
    double scale = 1; // the value of one count, for a fixed-point field
    double low = 0, high = 0;
    double unit = 1;  // the box's smallest step of its shown value
};

QList<SpinField> spinFields(const QDialog *dialog, QStringList &unbound)
{
    QList<SpinField> out;
    const QByteArray name = dialog->metaObject()->className();
    if (name == "OptionsTest") {
        const auto *average = dialog->findChild<QSpinBox *>("averageData");
        out.append({"averageData", "averagingCount", 0, 1, double(average->minimum()), double(average->maximum()), 1});
        out.append({"recordTime", "recordDuration", 0, 1, 0, 86399, 1});
        return out;
    }
    for (const QString &widget : editingWidgets(dialog)) {
        const auto *w = dialog->findChild<QAbstractSpinBox *>(widget);
        if (!w || qobject_cast<const QDateTimeEdit *>(w))
            continue;
        SpinField f;
        f.widget = widget;
        if (const auto *d = qobject_cast<const QDoubleSpinBox *>(w)) {
            f.low = d->minimum();
            f.high = d->maximum();
            f.unit = std::pow(10.0, -d->decimals());
        } else {
            const auto *i = static_cast<const QSpinBox *>(w);
            f.low = i->minimum();
            f.high = i->maximum();
        }
        if (widget == QLatin1String("T_Ins_Max_SB")) {
            f.field = QStringLiteral("t_INS_max");
            out << f;
            continue;
        }
        const std::optional<Binding> b = name == "OptionsDevices" ? devicesBinding(widget) : bindingOf(widget);
        if (!b) {
            unbound << widget;
            continue;
        }
        f.field = b->field;
        f.element = b->element;
        f.scale = b->scale > 0 ? b->scale : 1.0;
        out << f;
    }
    return out;
}

// The value a box is to show for what an image holds, in the box's units.
double shownValue(const TPrmData &image, const SpinField &f)
{
    if (f.field == QLatin1String("averagingCount"))
        return image.averagingCount;
    if (f.field == QLatin1String("recordDuration"))
        return image.recordDuration;
    if (f.field == QLatin1String("t_INS_max"))
        return image.Params.t_INS_max_new != 0 ? image.Params.t_INS_max_new : image.Params.t_INS_max;
    const double v = paramFieldValue(&image, *findImageField(f.field), f.element);
    // The dispersion threshold is a signed 32-bit number to the device (2^31 and more negative).
    if (f.field == QLatin1String("ClbMagDispThreshold") && v >= 2147483648.0)
        return v - 4294967296.0;
    return v * f.scale;
}

// The usual ranges of a dialog's boxes in a program type.
QList<SpinField> usualSpinFields(const DialogRow &row, quint8 type)
{
    // Once per dialog and program type.
    static QHash<QPair<QByteArray, int>, QList<SpinField>> known;
    const QPair<QByteArray, int> key{QByteArray(row.name), type};
    if (const auto it = known.constFind(key); it != known.cend())
        return *it;
    Bench b;
    b.set()->image = row.sample(type);
    b.dialog.reset(row.make(b));
    // A box widened to show a value beyond its range taken back to it.
    for (QAbstractSpinBox *box : b.dialog->findChildren<QAbstractSpinBox *>())
        RangeMark::drop(box);
    QStringList unbound;
    return known[key] = spinFields(b.dialog.get(), unbound);
}

// Every box's field one step past the box's range: above it where the field holds that, else below.
TPrmData oneStepPast(const DialogRow &row, quint8 type)
{
    TPrmData image = row.sample(type);
    for (const SpinField &f : usualSpinFields(row, type)) {
        if (f.field == QLatin1String("averagingCount")) {
            image.averagingCount = quint16(f.high + 1);
            continue;
        }
        if (f.field == QLatin1String("recordDuration")) {
            image.recordDuration = 86400;
            continue;
        }
        if (f.field == QLatin1String("t_INS_max")) {
            image.Params.t_INS_max_new = 0;
            image.Params.t_INS_max = 0;
            continue;
        }
        const PParamField *pf = findImageField(f.field);
        double low, high;
        OptionBinder::fieldRange(*pf, OptionBinding::integer("", "", -1e300, 1e300), low, high);
        const double above = (f.high + f.unit) / f.scale, below = (f.low - f.unit) / f.scale;
        const auto counts = [&](double v) { return pf->isFloat() ? v : std::round(v); };
        if (counts(above) <= high)
            setParamFieldValue(&image, *pf, f.element, counts(above));
        else if (counts(below) >= low)
            setParamFieldValue(&image, *pf, f.element, counts(below));
    }
    return image;
}

// Boxes that do not show what the image holds as the rule says: within its usual range as it is
// (rounded to its decimals, a float truncated in an integer box), unmarked unless it is finer than
// the box shows; beyond it as it is in a box widened to hold it, or as its text where no box holds
// it, marked; NaN and infinities as not set; an averaging count of 0 as 1.
QStringList misshown(const QDialog *dialog, const TPrmData &read, const QList<SpinField> &usual)
{
    QStringList wrong;
    for (const SpinField &f : usual) {
        auto *w = dialog->findChild<QAbstractSpinBox *>(f.widget);
        const double v = shownValue(read, f);
        const RangeMark *mark = RangeMark::of(w);
        const QString what = QStringLiteral("%1 (%2 in %3..%4)").arg(f.widget).arg(v, 0, 'g', 10).arg(f.low).arg(f.high);
        if (!std::isfinite(v)) {
            if (!mark || w->text() != RangeMark::notSetText())
                wrong << what + QStringLiteral(": not \"not set\" but ") + w->text();
            continue;
        }
        // The averaging count a cleared set holds, 0, is the program's own default (no
        // averaging, as 1 is): shown as 1, unmarked.
        if (f.field == QLatin1String("averagingCount") && v == 0) {
            if (mark || w->text() != QLatin1String("1"))
                wrong << what + QStringLiteral(": not shown as 1 but ") + w->text();
            continue;
        }
        const bool within = v >= f.low && v <= f.high;
        // Finer than the box shows: the value rounded to the box's unit is another float, or
        // another count of the field; a float with a fraction in a box of whole numbers.
        bool finer = false;
        if (const PParamField *pf = findImageField(f.field)) {
            if (qobject_cast<const QDoubleSpinBox *>(w)) {
                const double rounded = std::round(v / f.unit) * f.unit;
                finer = pf->isFloat() ? float(rounded) != float(v) : std::round(rounded / f.scale) != std::round(v / f.scale);
            } else {
                finer = pf->isFloat() && v != std::trunc(v);
            }
        }
        if ((within && !finer) != !mark) {
            wrong << what + (mark ? QStringLiteral(": marked") : QStringLiteral(": not marked"));
            continue;
        }
        if (mark && mark->showsStandIn()) {
            // The number as text, where no box holds it; a duration as hours, minutes, seconds.
            bool number = false;
            const double text = w->locale().toDouble(w->text(), &number);
            const qint64 d = f.field == QLatin1String("recordDuration") ? std::abs(qint64(v)) : 0;
            const QString duration = QStringLiteral("%1%2:%3:%4")
                                         .arg(v < 0 ? "-" : "")
                                         .arg(d / 3600, 2, 10, QLatin1Char('0'))
                                         .arg(d / 60 % 60, 2, 10, QLatin1Char('0'))
                                         .arg(d % 60, 2, 10, QLatin1Char('0'));
            const bool right = f.field == QLatin1String("recordDuration")
                                   ? w->text() == duration
                                   : number && std::abs(text - v) <= 1e-9 * std::abs(v);
            if (!right)
                wrong << what + QStringLiteral(": shows ") + w->text();
            continue;
        }
        double shown = 0;
        if (const auto *d = qobject_cast<const QDoubleSpinBox *>(w))
            shown = d->value();
        else if (const auto *i = qobject_cast<const QSpinBox *>(w))
            shown = i->value();
        else
            continue; // the record time: within a day, its own tests
        const double expect = qobject_cast<const QSpinBox *>(w) ? std::trunc(v) : v;
        if (std::abs(shown - expect) > f.unit / 2 + 1e-9 * std::abs(expect))
            wrong << what + QStringLiteral(": shows %1").arg(shown, 0, 'g', 10);
    }
    return wrong;
}

} // namespace

class TestOptionsUntouched : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        OptionsTest::setPortLister([] {
            return QStringList{QStringLiteral("ttyS0"), QStringLiteral("ttyS1"), QStringLiteral("ttyUSB0")};
        });
    }
    void cleanupTestCase() { OptionsTest::setPortLister({}); }

    // OK on what the user did not touch, over values the widgets have no item, button or range
    // for: every widget shows again what it showed (so what was stored), a second OK stores the
    // same bytes, codes and radio values without an item or button are kept, and bytes without a
    // widget never change.
    void untouchedOkKeepsOddValues_data() { everyDialogTypeAndVariant("odd"); }
    void untouchedOkKeepsOddValues()
    {
        QFETCH(QByteArray, dialog);
        QFETCH(int, type);
        QFETCH(int, variant);
        const DialogRow &row = dialogRow(dialog);
        const quint8 t = quint8(type);

        // The odd image, the fields OK must keep and the fields the dialog's widgets edit.
        TPrmData odd;
        QStringList kept, edited;
        if (dialog == "OptionsDevices") {
            odd = oddDevicesImage(t, variant, kept);
            edited = devicestest::mappedFields();
        } else if (dialog == "OptionsTest") {
            odd = oddTestImage(t, variant, kept);
            for (const ProgramSetting &s : kProgramSettings)
                edited << QLatin1String(s.name);
        } else {
            odd = row.sample(t);
            Bench b;
            b.set()->image = odd;
            b.dialog.reset(row.make(b));
            for (const QString &name : editingWidgets(b.dialog.get())) {
                const QWidget *w = b.dialog->findChild<QWidget *>(name);
                if (std::optional<Edit> special = specialEdit(w)) {
                    for (const auto &[key, value] : special->expected)
                        edited << key.section(QLatin1Char('['), 0, 0);
                    continue;
                }
                const std::optional<Binding> binding = bindingOf(name);
                QVERIFY2(binding, qPrintable(name));
                edited << binding->field << derivedFrom(binding->field);
                setOdd(odd, w, *binding, variant, kept);
            }
            // The range byte: a gyro code beyond its list, both codes beyond, an accelerometer code 0.
            const quint8 ranges[] = {0x95, 0x9C, 0x60};
            odd.Params.sensorsSet = ranges[variant];
            if (dialog == "OptionsSensors" && variant < 2)
                kept << "sensorsSet";
        }
        kept.removeDuplicates();

        Bench first;
        first.set()->image = odd;
        first.dialog.reset(row.make(first));
        const QVariantMap shownFirst = everythingShown(first.dialog.get());
        first.host.questionAnswers = {QMessageBox::No};
        first.dialog->accept();
        const TPrmData once = first.set()->image;

        const QStringList outside = changedOutside(odd, once, coveredBytes(edited));
        QVERIFY2(outside.isEmpty(), qPrintable(QStringLiteral("bytes without a widget changed: ") + outside.join(u',')));
        for (const QString &key : std::as_const(kept)) {
            QList<bool> bytes = coveredBytes({key.section(QLatin1Char('['), 0, 0)});
            if (const PParamField *f = findImageField(key.section(QLatin1Char('['), 0, 0)); f && key.contains(u'[')) {
                // Only the element's own bytes.
                const int width = f->size() / f->count;
                const int from = f->offset + key.section(QLatin1Char('['), 1).chopped(1).toInt() * width;
                for (int i = 0; i < bytes.size(); ++i)
                    bytes[i] = i >= from && i < from + width;
            }
            const auto *po = reinterpret_cast<const unsigned char *>(&once);
            const auto *pp = reinterpret_cast<const unsigned char *>(&odd);
            bool same = true;
            for (int i = 0; i < bytes.size(); ++i)
                if (bytes[i] && po[i] != pp[i])
                    same = false;
            QVERIFY2(same, qPrintable(QStringLiteral("%1 not kept").arg(key)));
        }

        Bench second;
        second.set()->image = once;
        second.dialog.reset(row.make(second));
        const QVariantMap shownSecond = everythingShown(second.dialog.get());
        QStringList differ;
        for (auto it = shownFirst.cbegin(); it != shownFirst.cend(); ++it) {
            const QVariant other = shownSecond.value(it.key());
            const bool bothNan = it.value().typeId() == QMetaType::Double && std::isnan(it.value().toDouble())
                              && std::isnan(other.toDouble());
            if (other != it.value() && !bothNan)
                differ << QStringLiteral("%1: %2 then %3").arg(it.key(), it.value().toString(), other.toString());
        }
        QVERIFY2(differ.isEmpty(), qPrintable(differ.join(QLatin1Char('\n'))));
        second.host.questionAnswers = {QMessageBox::No};
        second.dialog->accept();
        QCOMPARE(differences(once, second.set()->image).join(u' '), QString());
    }

    // OK on what the user did not touch, in every dialog and program type, over images no program
    // derived (a factory calibration, all zero, erased memory, random bytes, a device's parameter
    // file, every box one step past its range): every byte stays as read, every box shows what it
    // holds as it is (marked beyond its range, not set for erased memory), no device field is
    // derived, and the dialogs report nothing (the test options alone warn about the rate and
    // format a run would start with).
    void untouchedOkKeepsAnImageNoProgramDerived_data()
    {
        QTest::addColumn<QByteArray>("dialog");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("kind");
        const struct { Foreign kind; const char *name; } kinds[] = {
            {Foreign::Factory, "factory calibration"}, {Foreign::Zero, "zero"}, {Foreign::Ones, "erased (all ones)"},
            {Foreign::Random, "random"}, {Foreign::Populated, "populated"}, {Foreign::OneStepPast, "one step past"}};
        for (const DialogRow &d : dialogRows())
            for (int type : kTypes)
                for (const auto &k : kinds)
                    QTest::addRow("%s %d %s", d.name, type, k.name) << QByteArray(d.name) << type << int(k.kind);
    }
    void untouchedOkKeepsAnImageNoProgramDerived()
    {
        QFETCH(QByteArray, dialog);
        QFETCH(int, type);
        QFETCH(int, kind);
        const DialogRow &row = dialogRow(dialog);
        const TPrmData read =
            foreignImage(row, Foreign(kind), quint8(type), quint32(qHash(dialog) ^ quint32(type * 977)));
        const QList<SpinField> usual = usualSpinFields(row, quint8(type));

        Bench b;
        b.set()->image = read;
        b.dialog.reset(row.make(b));
        QStringList unbound;
        spinFields(b.dialog.get(), unbound);
        QVERIFY2(unbound.isEmpty(), qPrintable(unbound.join(u',')));
        const QStringList wrongShown = misshown(b.dialog.get(), read, usual);
        QVERIFY2(wrongShown.isEmpty(), qPrintable(wrongShown.join(QLatin1Char('\n'))));
        b.host.questionAnswers = {QMessageBox::No, QMessageBox::No};
        b.dialog->accept();
        QCOMPARE(b.dialog->result(), int(QDialog::Accepted));
        const QStringList changed = changedFields(read, b.set()->image);
        QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QLatin1Char('\n'))));
        if (dialog != "OptionsTest") {
            QStringList reported;
            for (const auto &m : std::as_const(b.messages.messages))
                reported << m.text;
            QVERIFY2(reported.isEmpty(), qPrintable(reported.join(QLatin1Char('\n'))));
        }
    }

    // OK on what the user did not touch stores the image it read, byte for byte: every digit a
    // box rounds away, a date it cannot show, a value under a box its choice disables.
    void untouchedOkStoresTheBytesItRead_data() { everyDialogTypeAndVariant("variant"); }
    void untouchedOkStoresTheBytesItRead()
    {
        QFETCH(QByteArray, dialog);
        QFETCH(int, type);
        QFETCH(int, variant);
        const DialogRow &row = dialogRow(dialog);
        const quint8 t = quint8(type);

        TPrmData read;
        if (dialog == "OptionsDevices") {
            read = unshowableDevicesImage(t, variant);
        } else if (dialog == "OptionsTest") {
            read = unshowableTestImage(t, variant);
        } else {
            read = row.sample(t);
            Bench b;
            b.set()->image = read;
            b.dialog.reset(row.make(b));
            int salt = variant * 1000;
            for (const QString &name : editingWidgets(b.dialog.get())) {
                const QWidget *w = b.dialog->findChild<QWidget *>(name);
                if (specialEdit(w))
                    continue;
                const std::optional<Binding> binding = bindingOf(name);
                QVERIFY2(binding, qPrintable(name));
                setUnshowable(read, w, *binding, variant, ++salt);
            }
            TVEMParamPayload &p = read.Params;
            // The range byte: legacy codes and a code 0 where type 60 disables its boxes, codes
            // beyond the lists elsewhere.
            const quint8 ranges[] = {0x03, 0x60, 0x05};
            const quint8 beyond[] = {0x95, 0x9C, 0xFF};
            p.sensorsSet = t == 60 ? ranges[variant] : beyond[variant];
            if (dialog == "OptionsCorrection") {
                // "Magnetometers" disables Use_mags, here 0; the maximum INS time from either field.
                p.KF_H_meas = 0;
                p.Use_mags = 0;
                const int ins[][2] = {{0, 40}, {600, 3}, {65535, 0}};
                p.t_INS_max_new = quint16(ins[variant][0]);
                p.t_INS_max = quint8(ins[variant][1]);
            }
        }

        Bench b;
        b.set()->image = read;
        b.dialog.reset(row.make(b));
        b.host.questionAnswers = {QMessageBox::No};
        b.dialog->accept();
        QCOMPARE(b.dialog->result(), int(QDialog::Accepted));
        const QStringList changed = changedFields(read, b.set()->image);
        QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QLatin1Char('\n'))));
        // Nothing asked either: an untouched OK is within every limit it was within.
        QCOMPARE(b.host.questions.size(), 0);
    }
};

QTEST_MAIN(TestOptionsUntouched)
#include "tst_optionsuntouched.moc"
