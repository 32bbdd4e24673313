// The hexadecimal spin box: what it shows, what typed text gives, what its validator refuses.

#include "options/hexspinbox.h"

#include <QLineEdit>
#include <QTest>

namespace {

// Reaches the conversions the spin box overrides.
class Probe : public HexSpinBox
{
public:
    using HexSpinBox::textFromValue;
    using HexSpinBox::validate;
    using HexSpinBox::valueFromText;
};

} // namespace

// Checks the conversions and the validator directly through Probe, then the whole widget by
// sending keys to its line edit. Qt Test runs a slot once per row of the table filled by the slot
// of the same name ending in _data, so a new case is a new row there.
class TestHexSpinBox : public QObject
{
    Q_OBJECT

private slots:
    void startsAtZeroUpTo127()
    {
        HexSpinBox box;
        QCOMPARE(box.minimum(), 0);
        QCOMPARE(box.maximum(), 127);
        QCOMPARE(box.value(), 0);
        QCOMPARE(box.text(), QStringLiteral("0x0"));
    }

    void shownInUpperCaseHex_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "0x0";
        QTest::newRow("10") << 10 << "0xA";
        QTest::newRow("31") << 31 << "0x1F";
        QTest::newRow("127") << 127 << "0x7F";
    }
    void shownInUpperCaseHex()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        Probe box;
        QCOMPARE(box.textFromValue(value), text);
        box.setValue(value);
        QCOMPARE(box.text(), text);
    }

    void textGivesValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("lower-case digits") << "0x1f" << 31;
        QTest::newRow("upper-case digits") << "0x7F" << 127;
        // Digits count where exactly one x stands before them: 0x1f gives 1 x 16 + 15 = 31, while
        // text with no x, or with two, gives 0 instead of an error.
        QTest::newRow("no x") << "1F" << 0;
        QTest::newRow("x first") << "x1F" << 31;
        QTest::newRow("first part ignored") << "7x10" << 16;
        QTest::newRow("prefix alone") << "0x" << 0;
        QTest::newRow("two x") << "0x1x" << 0;
        // The conversion does not bound its result, 15 x 16 + 15 = 255 here; the box does that
        // when it takes the text over, as the 0xFF row of typedTextIsInterpreted shows.
        QTest::newRow("beyond the maximum") << "0xFF" << 255;
    }
    void textGivesValue()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        Probe box;
        QCOMPARE(box.valueFromText(text), value);
    }

    void validatorVerdicts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");
        // Not Invalid, or the line edit would refuse to be emptied before new text is typed.
        QTest::newRow("empty") << "" << int(QValidator::Intermediate);
        QTest::newRow("0x1f") << "0x1f" << int(QValidator::Acceptable);
        // A text can pass here and still be worth 0: its characters and length are allowed, but
        // valueFromText gives 0 for two x.
        QTest::newRow("x anywhere, twice") << "1xx0" << int(QValidator::Acceptable);
        QTest::newRow("four characters") << "0x7F" << int(QValidator::Acceptable);
        QTest::newRow("five characters") << "0x7FF" << int(QValidator::Invalid);
        QTest::newRow("upper-case X") << "0X1F" << int(QValidator::Invalid);
        QTest::newRow("letter beyond F") << "0x1G" << int(QValidator::Invalid);
        QTest::newRow("minus") << "-1" << int(QValidator::Invalid);
    }
    void validatorVerdicts()
    {
        QFETCH(QString, text);
        QFETCH(int, state);
        Probe box;
        // validate takes the cursor position by reference, so it needs a variable; the end of the
        // text is where typing leaves it.
        int pos = int(text.size());
        QCOMPARE(int(box.validate(text, pos)), state);
    }

    // Typed through the keyboard: invalid keys are refused, the value is bounded to the range
    // and shown back in the spin box's own form.
    void typedTextIsInterpreted_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0x1f") << "0x1f" << 31 << "0x1F";
        QTest::newRow("0xFF bounded") << "0xFF" << 127 << "0x7F";
        QTest::newRow("upper-case X refused") << "0X1F" << 0 << "0x0"; // "01F": no x
        QTest::newRow("fifth character refused") << "0x7FF" << 127 << "0x7F";
    }
    void typedTextIsInterpreted()
    {
        QFETCH(QString, typed);
        QFETCH(int, value);
        QFETCH(QString, shown);
        HexSpinBox box;
        // A start value unlike any expected result, so a box that ignored the keys would fail in
        // each row.
        box.setValue(5);
        auto *edit = box.findChild<QLineEdit *>();
        QVERIFY(edit);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, typed);
        QTest::keyClick(&box, Qt::Key_Enter);
        QCOMPARE(box.value(), value);
        box.clearFocus();
        QCOMPARE(box.text(), shown);
    }
};

QTEST_MAIN(TestHexSpinBox)
#include "tst_hexspinbox.moc"
