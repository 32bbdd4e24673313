// OK on an option dialog the user did not touch, in every dialog and program type. Over images with
// odd values in every bound field (codes without an item, nibbles beyond their lists, radio values
// without a button, NaN and negative-zero floats, numbers out of range, a port the system does not
// list): every widget shows again what it showed, a second OK stores the same bytes, codes and
// radio values without an item or button are kept, and bytes without a widget never change. Over
// images whose every bound field holds what its box shows only rounded or not at all (floats of
// full precision, a negative zero, finer counts than the decimals, dates 0, NaN and before the
// box's first day, values under disabled boxes, codes without items): OK stores the very bytes it
// read.

#include "bindingsfixture.h"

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

enum class Foreign { Factory, Zero, Ones, Random, Populated };

TPrmData foreignImage(Foreign kind, quint8 type, quint32 seed)
{
    TPrmData image{};
    switch (kind) {
    case Foreign::Factory: return devicestest::factoryCalibrated(type);
    case Foreign::Populated: return devicestest::devicePrm(type);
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

// Whether a person sees `w` in the dialog: no widget on the way up hidden, no page holding it
// taken out of its tabs (a page behind another tab is one click away).
bool seenInDialog(const QWidget *w, const QWidget *dialog)
{
    for (; w && w != dialog; w = w->parentWidget()) {
        const QWidget *stack = w->parentWidget();
        if (const auto *tabs = stack ? qobject_cast<const QTabWidget *>(stack->parentWidget()) : nullptr) {
            if (tabs->indexOf(const_cast<QWidget *>(w)) < 0)
                return false;
            continue;
        }
        if (w->isHidden())
            return false;
    }
    return true;
}

// The spin boxes of the devices options whose names are not their fields'.
std::optional<Binding> devicesBinding(const QString &widget)
{
    static const QHash<QString, Binding> table = {
        {"roGpsRight_SB", {"ro_gps", 0, 0.01}},    {"roGpsForward_SB", {"ro_gps", 1, 0.01}},
        {"roGpsUp_SB", {"ro_gps", 2, 0.01}},       {"CANDeviceIdentifier_HSB", {"CAN_dev_ID"}},
        {"STD_h_bar_DSB", {"STD_h_bar", 0, 0.01}}, {"Fgps_SB", {"Fgps"}},
        {"markOffset_SB", {"MARK_timebias"}},      {"markPeriod_SB", {"MARK_timeguard"}},
        {"ppsControlPulseWidth_SB", {"PPS_pulse_width"}}, {"COM4_DataRate_SB", {"ODOM_COM4_data_rate"}},
        {"k_Sigma_V_ODOM_SB", {"k_Sigma_V_ODOM"}}, {"STD_Vh_ODOM_DSB", {"STD_Vh_ODOM", 0, 0.01}},
    };
    if (const auto it = table.constFind(widget); it != table.cend())
        return *it;
    return bindingOf(widget);
}

// The normalisations an untouched OK may make: each field element shown by a spin box the user
// sees whose range does not hold the value read, with the value the box shows (in the field's counts);
// the INS time of two zero fields shown as 1; a record time the box cannot show and an averaging
// count beyond its box, as shown. Keys as changedFields() names them.
QHash<QString, double> shownNormalisations(const QDialog *dialog, const TPrmData &read, QStringList &unbound)
{
    QHash<QString, double> out;
    const QByteArray name = dialog->metaObject()->className();
    if (name == "OptionsTest") {
        // A day or more is shown as the box's last second, never as no limit (0).
        const auto *time = dialog->findChild<QTimeEdit *>(QStringLiteral("recordTime"));
        const qint32 d = read.recordDuration;
        if (d >= 86400)
            out.insert(QStringLiteral("recordDuration"), 86399);
        else if (d < 0)
            out.insert(QStringLiteral("recordDuration"), QTime(0, 0).secsTo(time->time()));
        if (read.averagingCount < 1 || read.averagingCount > 1000)
            out.insert(QStringLiteral("averagingCount"), dialog->findChild<QSpinBox *>("averageData")->value());
        return out;
    }
    for (const QString &widget : editingWidgets(dialog)) {
        const auto *w = dialog->findChild<QAbstractSpinBox *>(widget);
        if (!w || qobject_cast<const QDateTimeEdit *>(w) || !seenInDialog(w, dialog))
            continue;
        if (widget == QLatin1String("T_Ins_Max_SB")) {
            if (read.Params.t_INS_max_new == 0 && read.Params.t_INS_max == 0) {
                out.insert(QStringLiteral("t_INS_max_new[0]"), 1);
                out.insert(QStringLiteral("t_INS_max[0]"), 1);
            }
            continue;
        }
        const std::optional<Binding> b = name == "OptionsDevices" ? devicesBinding(widget) : bindingOf(widget);
        if (!b) {
            unbound << widget;
            continue;
        }
        const PParamField *f = findImageField(b->field);
        const double stored = paramFieldValue(&read, *f, b->element);
        double low, high, shown;
        if (const auto *d = qobject_cast<const QDoubleSpinBox *>(w)) {
            low = d->minimum();
            high = d->maximum();
            shown = d->value();
        } else {
            const auto *i = static_cast<const QSpinBox *>(w);
            low = i->minimum();
            high = i->maximum();
            shown = i->value();
        }
        const double scale = b->scale > 0 ? b->scale : 1.0;
        const double asShown = stored * scale;
        // A NaN (erased memory) is kept like a value shown rounded.
        if (std::isnan(asShown) || (asShown >= low && asShown <= high))
            continue;
        out.insert(QStringLiteral("%1[%2]").arg(b->field).arg(b->element),
                   b->scale > 0 ? std::round(shown / b->scale) : f->isFloat() ? double(float(shown)) : shown);
    }
    return out;
}

double settingOrField(const TPrmData &image, const QString &key)
{
    if (key == QLatin1String("recordDuration"))
        return image.recordDuration;
    if (key == QLatin1String("averagingCount"))
        return image.averagingCount;
    const QString name = key.section(QLatin1Char('['), 0, 0);
    return paramFieldValue(&image, *findImageField(name), key.section(QLatin1Char('['), 1).chopped(1).toInt());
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
    // derived (a factory calibration, all zero, all ones, random bytes, a device's parameter file):
    // the whole image stays as read but for the values beyond the range of a box the user sees,
    // stored as that box shows them; no device field is derived from them, and the dialogs report
    // nothing (the test options alone warn about the rate and format a run would start with).
    void untouchedOkKeepsAnImageNoProgramDerived_data()
    {
        QTest::addColumn<QByteArray>("dialog");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("kind");
        const struct { Foreign kind; const char *name; } kinds[] = {
            {Foreign::Factory, "factory calibration"}, {Foreign::Zero, "zero"}, {Foreign::Ones, "all ones"},
            {Foreign::Random, "random"}, {Foreign::Populated, "populated"}};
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
        const TPrmData read = foreignImage(Foreign(kind), quint8(type), quint32(qHash(dialog) ^ quint32(type * 977)));

        Bench b;
        b.set()->image = read;
        b.dialog.reset(row.make(b));
        QStringList unbound;
        const QHash<QString, double> normalised = shownNormalisations(b.dialog.get(), read, unbound);
        QVERIFY2(unbound.isEmpty(), qPrintable(unbound.join(u',')));
        b.host.questionAnswers = {QMessageBox::No, QMessageBox::No};
        b.dialog->accept();
        QCOMPARE(b.dialog->result(), int(QDialog::Accepted));
        const TPrmData &stored = b.set()->image;

        // What a box shows is what is stored.
        QStringList wrong;
        for (auto it = normalised.cbegin(); it != normalised.cend(); ++it) {
            const double v = settingOrField(stored, it.key());
            if (v != it.value())
                wrong << QStringLiteral("%1 stored as %2, not as shown: %3").arg(it.key()).arg(v).arg(it.value());
        }
        // Nothing else changed.
        for (const QString &change : changedFields(read, stored))
            if (!normalised.contains(change.section(QLatin1Char(' '), 0, 0)))
                wrong << change;
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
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
