// Every bound widget of every option dialog, in every program type, moves exactly its own field
// over images whose fields lie beyond their boxes: a device's parameter file, every field one step
// past its box (erased memory: tst_optionsbindingserased). Values are set within the boxes' own ranges; OK must
// change that field (and what the Parts derive from it) and nothing else.

#include "bindingsedits.h"

using namespace bindingstest;

class TestOptionsBindingsBeyond : public QObject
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

    void eachWidgetMovesItsOwnField_data() { addEachWidgetRows({Start::Populated, Start::OneStepPast}); }
    void eachWidgetMovesItsOwnField()
    {
        QFETCH(QByteArray, dialog);
        QFETCH(int, type);
        QFETCH(int, kind);
        bindingstest::eachWidgetMovesItsOwnField(dialog, type, kind);
    }
};

QTEST_MAIN(TestOptionsBindingsBeyond)
#include "tst_optionsbindingsbeyond.moc"
