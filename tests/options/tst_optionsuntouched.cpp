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
