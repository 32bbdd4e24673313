// Every bound widget of every option dialog, in every program type, moves exactly its own field
// over erased memory (all ones: NaN floats, 255 and 65535 counters). Values are set within the
// boxes' own ranges; OK must change that field (and what the Parts derive from it) and nothing
// else.

#include "bindingsedits.h"

using namespace bindingstest;

class TestOptionsBindingsErased : public QObject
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

    void eachWidgetMovesItsOwnField_data() { addEachWidgetRows({Start::Erased}); }
    void eachWidgetMovesItsOwnField()
    {
        QFETCH(QByteArray, dialog);
        QFETCH(int, type);
        QFETCH(int, kind);
        bindingstest::eachWidgetMovesItsOwnField(dialog, type, kind);
    }
};

QTEST_MAIN(TestOptionsBindingsErased)
#include "tst_optionsbindingserased.moc"
