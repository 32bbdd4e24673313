#include <QTest>
class TestAngleStats : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestAngleStats)
#include "tst_anglestats.moc"
