#pragma once

// The test of every bound widget moving exactly its own field, over a start of a given kind: an
// image OK leaves as it is (its fields within their boxes or not), a device's parameter file,
// erased memory, or every field one step past its box. The field of a widget comes from the
// fixture's own reading of the forms (the widget names the field, or its tables say which), never
// from the dialogs' binding tables, so two swapped bindings show.

#include "bindingsfixture.h"

#include "options/rangemark.h"

#include <QDateTimeEdit>

namespace bindingstest {

enum class Start { Consistent, Populated, Erased, OneStepPast };

// The range of every spin box of a dialog of its own (a box widened to show a value beyond it
// taken back to it first).
inline QHash<QString, UsualRange> usualRanges(const QDialog *dialog)
{
    QHash<QString, UsualRange> out;
    for (QAbstractSpinBox *box : dialog->findChildren<QAbstractSpinBox *>())
        RangeMark::drop(box);
    for (const QString &name : editingWidgets(dialog)) {
        if (const auto *d = dialog->findChild<QDoubleSpinBox *>(name))
            out.insert(name, {d->minimum(), d->maximum()});
        else if (const auto *i = dialog->findChild<QSpinBox *>(name))
            out.insert(name, {double(i->minimum()), double(i->maximum())});
    }
    return out;
}

// Every field shown by a spin box one step past the box's range (above where the field holds it).
inline void stepPast(TPrmData &image, const QDialog *dialog, const QHash<QString, UsualRange> &usual)
{
    const bool devices = QByteArray(dialog->metaObject()->className()) == "OptionsDevices";
    for (auto it = usual.cbegin(); it != usual.cend(); ++it) {
        const std::optional<Binding> b = devices ? devicesBinding(it.key()) : bindingOf(it.key());
        const PParamField *f = b ? findImageField(b->field) : nullptr;
        if (!f)
            continue;
        const auto *d = dialog->findChild<QDoubleSpinBox *>(it.key());
        const double unit = d ? std::pow(10.0, -d->decimals()) : 1.0;
        const double scale = b->scale > 0 ? b->scale : 1.0;
        double low, high;
        OptionBinder::fieldRange(*f, OptionBinding::integer("", "", -1e300, 1e300), low, high);
        const auto counts = [&](double v) { return f->isFloat() ? v : std::round(v / scale); };
        const double above = counts(it->high + unit), below = counts(it->low - unit);
        if (above <= high)
            setParamFieldValue(&image, *f, b->element, above);
        else if (below >= low)
            setParamFieldValue(&image, *f, b->element, below);
    }
}

// Sets every editing widget of `dialog` in program type `type`, one at a time over a start of the
// kind given, and checks that OK moves its own field (and the fields its interlocks move) alone.
inline void eachWidgetMovesItsOwnField(const QByteArray &dialog, int type, int kind)
{
    const DialogRow &row = *std::find_if(dialogRows().begin(), dialogRows().end(),
                                         [&](const DialogRow &r) { return dialog == r.name; });
    const quint8 t = quint8(type);
    const Start startKind = Start(kind);
    const bool consistent = startKind == Start::Consistent;

    // A start that OK leaves as it is, and the boxes' own ranges over values within them.
    TPrmData start = okWith(row.make, row.sample(t), nullptr);
    QHash<QString, UsualRange> usual;
    {
        Bench b;
        b.set()->image = start;
        b.dialog.reset(row.make(b));
        usual = usualRanges(b.dialog.get());
        if (startKind == Start::OneStepPast)
            stepPast(start, b.dialog.get(), usual);
    }
    if (startKind == Start::Populated) {
        start = devicestest::devicePrm(t);
    } else if (startKind == Start::Erased) {
        std::memset(&start, 0xFF, sizeof start);
        start.ProgramType = t;
    }
    QCOMPARE(differences(start, okWith(row.make, start, nullptr)).join(u' '), QString());

    // The edits, and every editing widget of the dialog among them. Over a start beyond the
    // boxes the devices and test options' fixed edits (worked out for a start within them)
    // are their spin boxes' alone.
    QList<Edit> edits;
    QStringList unbound;
    {
        Bench b;
        b.set()->image = start;
        b.dialog.reset(row.make(b));
        const auto boxOnly = [&](const Edit &e) {
            const QWidget *w = b.dialog->findChild<QWidget *>(e.widget);
            return consistent || (qobject_cast<const QAbstractSpinBox *>(w) && !qobject_cast<const QDateTimeEdit *>(w));
        };
        if (dialog == "OptionsDevices") {
            for (const DevicesEdit &d : devicesEdits())
                if ((d.types.isEmpty() || d.types.contains(type)) && boxOnly(d.edit))
                    edits << d.edit;
            unbound = kDevicesUnbound;
        } else if (dialog == "OptionsTest") {
            for (const Edit &e : testOptionsEdits())
                if (boxOnly(e))
                    edits << e;
        } else {
            for (const QString &name : editingWidgets(b.dialog.get())) {
                QWidget *w = b.dialog->findChild<QWidget *>(name);
                if (std::optional<Edit> special = specialEdit(w)) {
                    // The range byte's halves are worked out from the start's other half.
                    if (consistent || name == QLatin1String("T_Ins_Max_SB"))
                        edits << *special;
                    else
                        unbound << name;
                    continue;
                }
                const std::optional<Binding> binding = bindingOf(name);
                QVERIFY2(binding, qPrintable(QStringLiteral("no field known for %1").arg(name)));
                const auto range = usual.constFind(name);
                if (std::optional<Edit> e = algorithmEdit(w, *binding, start,
                                                          range != usual.cend() ? std::optional(*range) : std::nullopt)) {
                    e->mayChange = derivedFrom(binding->field);
                    // Choices the Parts tie to others: the heading correction type sets the
                    // magnetometers flag, a correction type or the estimator the value 5.
                    if (!consistent) {
                        if (binding->field == QLatin1String("KF_H_meas"))
                            e->mayChange << QStringLiteral("Use_mags");
                        if (binding->field == QLatin1String("cor_G") || binding->field == QLatin1String("cor_A")
                            || binding->field == QLatin1String("Estimator"))
                            e->mayChange << QStringLiteral("cor_G") << QStringLiteral("cor_A")
                                         << QStringLiteral("Estimator");
                    }
                    edits << *e;
                } else {
                    unbound << name;
                }
            }
        }
        // The sensors options' 180 matrix and vector elements: over a start beyond the boxes
        // every fifth stands for its group (each dialog reads the whole image again per edit).
        if (!consistent && dialog == "OptionsSensors") {
            QList<Edit> some;
            for (int i = 0; i < edits.size(); ++i) {
                if (i % 5 == 0 || !b.dialog->findChild<QDoubleSpinBox *>(edits[i].widget))
                    some << edits[i];
                else
                    unbound << edits[i].widget;
            }
            edits = some;
        }
        QStringList missing;
        for (const QString &name : editingWidgets(b.dialog.get())) {
            const QWidget *w = b.dialog->findChild<QWidget *>(name);
            if (!consistent && (dialog == "OptionsDevices" || dialog == "OptionsTest")
                && !(qobject_cast<const QAbstractSpinBox *>(w) && !qobject_cast<const QDateTimeEdit *>(w)))
                continue;
            if (!unbound.contains(name)
                && std::none_of(edits.begin(), edits.end(), [&](const Edit &e) { return e.widget == name; }))
                missing << name;
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no edit for ") + missing.join(u' ')));
    }

    QStringList faults;
    Bench open;
    for (const Edit &e : std::as_const(edits)) {
        TPrmData from = start;
        for (const auto &[key, value] : e.start)
            setExpected(from, key, value);
        bool applied = false;
        const TPrmData out = okWith(row.make, from, &e, &applied, row.newForEachEdit ? nullptr : &open);
        if (!applied) {
            faults << QStringLiteral("%1: cannot be set to %2").arg(e.widget, e.value.toString());
            continue;
        }
        TPrmData expected = from;
        for (const auto &[key, value] : e.expected)
            setExpected(expected, key, value);
        // Over erased memory a scale matrix (or the g-sensitivity) with one element set keeps the
        // others not set: OK refuses it and stores nothing.
        const QString stem = e.widget.left(3);
        if (startKind == Start::Erased && dialog == "OptionsSensors"
            && (stem == QLatin1String("N_c") || stem == QLatin1String("Q_c") || stem == QLatin1String("M_c")
                || stem == QLatin1String("B_c"))) {
            if (!differences(from, out).isEmpty())
                faults << QStringLiteral("%1 = %2: a matrix with elements not set was stored").arg(e.widget, e.value.toString());
            continue;
        }
        if (differences(from, expected).isEmpty()) {
            // Over a start beyond the boxes the value may be the one held already.
            if (consistent)
                faults << QStringLiteral("%1 = %2: the edit changes nothing").arg(e.widget, e.value.toString());
            continue;
        }
        const QList<int> stray = differencesOutside(expected, out, e.mayChange);
        if (!stray.isEmpty()) {
            QStringList at;
            for (int i : stray)
                at << QString::number(i);
            faults << QStringLiteral("%1 = %2: bytes %3 differ from the expected image")
                          .arg(e.widget, e.value.toString(), at.join(u','));
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// Rows for every dialog in every program type over the starts given.
inline void addEachWidgetRows(std::initializer_list<Start> kinds)
{
    QTest::addColumn<QByteArray>("dialog");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("kind");
    const char *names[] = {"consistent", "populated", "erased", "one step past"};
    for (const DialogRow &d : dialogRows())
        for (int type : kTypes)
            for (Start k : kinds)
                QTest::addRow("%s %d %s", d.name, type, names[int(k)]) << QByteArray(d.name) << type << int(k);
}

} // namespace bindingstest
