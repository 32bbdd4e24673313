// Every bound widget of every option dialog, in every program type, moves exactly its own field:
// from an image that OK leaves unchanged, one widget at a time is set to a value other than the
// one it shows, OK is pressed, and the image must differ from the start by that field's expected
// bytes (and the fields its interlocks move) and by nothing else. The field of a widget comes from
// the fixture's own reading of the forms (the widget names the field, or its tables say
// which), never from the dialogs' binding tables, so two swapped bindings show.

#include "bindingsfixture.h"

using namespace bindingstest;

class TestOptionsBindings : public QObject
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

    void eachWidgetMovesItsOwnField_data()
    {
        QTest::addColumn<QByteArray>("dialog");
        QTest::addColumn<int>("type");
        for (const DialogRow &d : dialogRows())
            for (int type : kTypes)
                QTest::addRow("%s %d", d.name, type) << QByteArray(d.name) << type;
    }
    void eachWidgetMovesItsOwnField()
    {
        QFETCH(QByteArray, dialog);
        QFETCH(int, type);
        const DialogRow &row = *std::find_if(dialogRows().begin(), dialogRows().end(),
                                             [&](const DialogRow &r) { return dialog == r.name; });
        const quint8 t = quint8(type);

        // A start that OK leaves as it is.
        const TPrmData start = okWith(row.make, row.sample(t), nullptr);
        QCOMPARE(differences(start, okWith(row.make, start, nullptr)).join(u' '), QString());

        // The edits, and every editing widget of the dialog among them.
        QList<Edit> edits;
        QStringList unbound;
        {
            Bench b;
            b.set()->image = start;
            b.dialog.reset(row.make(b));
            if (dialog == "OptionsDevices") {
                for (const DevicesEdit &d : devicesEdits())
                    if (d.types.isEmpty() || d.types.contains(type))
                        edits << d.edit;
                unbound = kDevicesUnbound;
            } else if (dialog == "OptionsTest") {
                edits = testOptionsEdits();
            } else {
                for (const QString &name : editingWidgets(b.dialog.get())) {
                    QWidget *w = b.dialog->findChild<QWidget *>(name);
                    if (std::optional<Edit> special = specialEdit(w)) {
                        edits << *special;
                        continue;
                    }
                    const std::optional<Binding> binding = bindingOf(name);
                    QVERIFY2(binding, qPrintable(QStringLiteral("no field known for %1").arg(name)));
                    if (std::optional<Edit> e = algorithmEdit(w, *binding, start)) {
                        e->mayChange = derivedFrom(binding->field);
                        edits << *e;
                    } else {
                        unbound << name;
                    }
                }
            }
            QStringList missing;
            for (const QString &name : editingWidgets(b.dialog.get()))
                if (!unbound.contains(name)
                    && std::none_of(edits.begin(), edits.end(), [&](const Edit &e) { return e.widget == name; }))
                    missing << name;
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
            if (differences(from, expected).isEmpty()) {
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
};

QTEST_MAIN(TestOptionsBindings)
#include "tst_optionsbindings.moc"
