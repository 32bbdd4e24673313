// Every bound widget of every option dialog, in every program type, moves exactly its own field:
// from an image that OK leaves unchanged, one widget at a time is set to a value other than the
// one it shows, OK is pressed, and the image must differ from the start by that field's expected
// bytes (and the fields its interlocks move) and by nothing else.

#include "bindingsedits.h"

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

    void eachWidgetMovesItsOwnField_data() { addEachWidgetRows({Start::Consistent}); }
    void eachWidgetMovesItsOwnField()
    {
        QFETCH(QByteArray, dialog);
        QFETCH(int, type);
        QFETCH(int, kind);
        bindingstest::eachWidgetMovesItsOwnField(dialog, type, kind);
    }
};

QTEST_MAIN(TestOptionsBindings)
#include "tst_optionsbindings.moc"
